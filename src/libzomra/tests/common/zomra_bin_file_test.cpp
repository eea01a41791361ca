#include "libzomra/common/zomra_bin_file.h"

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <QFile>

#include <stdexcept>

using namespace zomra;

// A body that fails half-way, for any reason, must leave the previous file
// as it was and report the failure.
TEST(BinFile, FailingBodyKeepsThePreviousFile)
{
    const QString path = velkad::test::tempPath(QStringLiteral("binfile_keep.zrb"));
    velkad::test::putFile(path, QByteArray("previous"));

    QString reported;
    const bool ok = writeBinFile(
        path,
        [](BinWriter& w) {
            w.write<std::int32_t>(26);
            throw std::logic_error("body gave up");
        },
        [&](const std::exception& e, const char*) { reported = QString::fromUtf8(e.what()); });

    EXPECT_FALSE(ok);
    EXPECT_EQ(reported, QStringLiteral("body gave up"));
    EXPECT_EQ(velkad::test::fileBytes(path), QByteArray("previous"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));
}

TEST(BinFile, CompleteBodyReplacesTheFile)
{
    const QString path = velkad::test::tempPath(QStringLiteral("binfile_new.zrb"));
    velkad::test::putFile(path, QByteArray("previous"));
    const bool ok = writeBinFile(
        path, [](BinWriter& w) { w.write<std::int32_t>(7); }, [](const std::exception&, const char*) {});
    EXPECT_TRUE(ok);
    EXPECT_EQ(velkad::test::fileBytes(path), QByteArray("\x07\x00\x00\x00", 4));
}
