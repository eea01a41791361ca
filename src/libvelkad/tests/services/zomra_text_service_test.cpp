#include "libvelkad/services/zomra_text_service.h"

#include "libvelkad/tests/services/log_line_recorder.h"
#include "velkad/test/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

} // namespace

TEST(TextService, ListsLanguagesSortedWithEnglishLast)
{
    const QString dir = velkad::test::tempDir();
    velkad::TextService none(dir);
    EXPECT_EQ(none.languages(), QStringList{"en"});
    EXPECT_FALSE(none.selectLanguage("de"));
    EXPECT_EQ(none.selectedLanguage(), "en");

    for (const char* name : {"qt_de.qm", "common_text_pt_BR.qm", "common_text_de.qm"})
        touch(dir + "/" + name);
    velkad::TextService text(dir);
    EXPECT_EQ(text.languages(), (QStringList{"de", "pt_BR", "en"}));
    EXPECT_EQ(text.selectedLanguage(), "en");
    EXPECT_FALSE(text.selectLanguage("en")); // already selected
}

// A stray .qm file is skipped with a warning instead of failing start-up.
TEST(TextService, StrayTranslationFileIsSkipped)
{
    const QString dir = velkad::test::tempDir();
    touch(dir + "/readme.qm");
    touch(dir + "/common_text_de.qm");
    velkad::test::LogLineRecorder log;
    std::unique_ptr<velkad::TextService> text;
    ASSERT_NO_THROW(text = std::make_unique<velkad::TextService>(dir));
    EXPECT_EQ(text->languages(), (QStringList{"de", "en"}));
    EXPECT_TRUE(log.contains("6:Translation file doesn't have proper name: readme.qm"));
}

TEST(TextService, FailedSelectionsFallBackToEnglish)
{
    const QString dir = velkad::test::tempDir();
    touch(dir + "/common_text_de.qm"); // empty: does not load
    velkad::TextService text(dir);
    velkad::test::LogLineRecorder log;
    EXPECT_FALSE(text.selectLanguage("de_DE"));
    EXPECT_TRUE(log.contains("Could not load strings for language <de_DE/de>! Defaulting to English."));
    EXPECT_EQ(text.selectedLanguage(), "en");
    EXPECT_FALSE(text.selectLanguage("de"));
    EXPECT_TRUE(log.contains("Unable to load zomra translation file <de>"));
    EXPECT_EQ(text.selectedLanguage(), "de");
    EXPECT_FALSE(text.selectLanguage("de")); // no retry
    EXPECT_EQ(velkad::TextService::Impl::getMainLocale("pt_BR"), "pt");
    EXPECT_EQ(velkad::TextService::Impl::getMainLocale("de"), "de");
}
