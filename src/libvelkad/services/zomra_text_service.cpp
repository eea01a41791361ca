#include "libvelkad/services/zomra_text_service.h"

#include <zomra/file/File.h>
#include <zomra/log/Log.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QRegExp>
#include <QTranslator>

#include <algorithm>

namespace velkad {

namespace {
QString defaultTranslationDir()
{
    return QString("%1/%2").arg(QCoreApplication::applicationDirPath(), "resources/translations");
}
} // namespace

TextService::Impl::Impl(const QString& dir) : translationDir(dir)
{
    findLanguages();
    selectedLanguage = "en";
}

TextService::Impl::~Impl()
{
    delete translatorQt;
    delete translatorZomra;
}

void TextService::Impl::findLanguages()
{
    QStringList files = zomra::file::find(translationDir, "*.qm", true);
    std::sort(files.begin(), files.end());
    const QRegExp zomraFile("common_text_(.+).qm", Qt::CaseSensitive);
    const QRegExp qtFile("qt_(.+).qm", Qt::CaseSensitive);
    for (const QString& path : files) {
        const QString name = zomra::file::filename(path);
        if (zomraFile.indexIn(name) != -1) {
            zomra::log_debug() << "Found zomra translation file" << " <" << name << "> ...";
            languages << zomraFile.cap(1);
        } else if (qtFile.indexIn(name) != -1) {
            zomra::log_debug() << "Found qt translation file" << " <" << name << "> ...";
        } else {
            // One stray file must not keep the program from starting.
            zomra::log_warning() << "Translation file doesn't have proper name: " << name;
        }
    }
    languages << "en";
}

QString TextService::Impl::getMainLocale(const QString& language)
{
    return language.split('_', Qt::KeepEmptyParts).first();
}

bool TextService::Impl::selectLanguage(const QString& language)
{
    if (language == selectedLanguage)
        return false;
    if (translatorZomra)
        removeTranslatorZomra();
    if (translatorQt)
        removeTranslatorQt();
    const QString mainLocale = getMainLocale(language);
    auto fallback = [&] {
        zomra::log_debug() << "Could not load strings for language <" << language << "/" << mainLocale
                           << ">! Defaulting to English.";
    };
    if (!languages.contains(language, Qt::CaseSensitive)) {
        fallback();
        return false;
    }
    selectedLanguage = language;
    if (language == "en") {
        zomra::log_debug() << "Original English strings loaded loaded";
        return true;
    }
    translatorZomra = new QTranslator;
    if (!translatorZomra->load(QString("common_text_%1").arg(language), translationDir)) {
        zomra::log_debug() << "Unable to load zomra translation file <" << language << ">";
        delete translatorZomra;
        translatorZomra = nullptr;
        fallback();
        return false;
    }
    QCoreApplication::installTranslator(translatorZomra);
    zomra::log_debug() << "zomra translation file <" << language << "> loaded";
    selectQtLanguage();
    return true;
}

bool TextService::Impl::selectQtLanguage()
{
    delete translatorQt;
    translatorQt = new QTranslator;
    const QString name = QString("qt_%1").arg(getMainLocale(selectedLanguage));
    if (translatorQt->load(name, QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translatorQt);
        zomra::log_debug() << "qt translation file <" << selectedLanguage << "> loaded";
        return true;
    }
    zomra::log_debug() << "Unable to load Qt translation <" << selectedLanguage << ">";
    delete translatorQt;
    translatorQt = nullptr;
    return false;
}

void TextService::Impl::removeTranslatorZomra()
{
    QCoreApplication::removeTranslator(translatorZomra);
    delete translatorZomra;
    translatorZomra = nullptr;
    zomra::log_debug() << "Unload Zomra translation <" << selectedLanguage << ">";
}

void TextService::Impl::removeTranslatorQt()
{
    QCoreApplication::removeTranslator(translatorQt);
    delete translatorQt;
    translatorQt = nullptr;
    zomra::log_debug() << "Unload Qt translation <" << selectedLanguage << ">";
}

TextService::TextService() : TextService(defaultTranslationDir()) {}

TextService::TextService(const QString& translationDir) : m_impl(std::make_unique<Impl>(translationDir)) {}

TextService::~TextService() = default;

QStringList TextService::languages() const { return m_impl->languages; }

QString TextService::selectedLanguage() const { return m_impl->selectedLanguage; }

bool TextService::selectLanguage(const QString& language) { return m_impl->selectLanguage(language); }

} // namespace velkad
