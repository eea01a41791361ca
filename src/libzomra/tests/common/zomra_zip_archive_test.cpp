#include "libzomra/common/zomra_zip_archive.h"

#include <velkad/test/LogCapture.h>

#include <velkad/test/TestSupport.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

namespace {

using velkad::test::LogCapture;

// A tar archive with entries of our choosing, links and special files
// included.
struct RawEntry {
    const char* name;
    QByteArray data;
    const char* linkTarget; // non-null: a symbolic link
    unsigned type = AE_IFREG; // without a link target
};

QString writeRawArchive(const QString& path, const std::vector<RawEntry>& entries)
{
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    EXPECT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const RawEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name);
        if (e.linkTarget) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.linkTarget);
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, e.type);
            archive_entry_set_size(entry, e.type == AE_IFREG ? e.data.size() : 0);
        }
        archive_entry_set_perm(entry, 0644);
        archive_write_header(a, entry);
        if (!e.linkTarget && e.type == AE_IFREG)
            archive_write_data(a, e.data.constData(), e.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return path;
}

TEST(ZipArchive, RoundTripKeepsEveryFileFlat)
{
    const QString dir = velkad::test::tempDir();
    QByteArray big(20000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    const QStringList files = {
        velkad::test::putFile(dir + "/src/mesh.obj", "v 0 0 0\n"),
        velkad::test::putFile(dir + "/src/empty.mtl", QByteArray()),
        velkad::test::putFile(dir + "/src/texture_ü.jpg", big), // larger than one copy block, non-ASCII name
    };
    const QString zip = dir + "/out.zip";
    ASSERT_TRUE(zomra::writeZip(files, zip));

    QStringList written;
    ASSERT_TRUE(zomra::readZip(zip, dir + "/x", &written));
    EXPECT_EQ(written, QStringList({dir + "/x/mesh.obj", dir + "/x/empty.mtl", dir + QString::fromUtf8("/x/texture_ü.jpg")}));
    EXPECT_EQ(velkad::test::fileBytes(dir + "/x/mesh.obj"), QByteArray("v 0 0 0\n"));
    EXPECT_EQ(velkad::test::fileBytes(dir + "/x/empty.mtl"), QByteArray());
    EXPECT_EQ(velkad::test::fileBytes(dir + QString::fromUtf8("/x/texture_ü.jpg")), big);

    // A trailing slash on the destination makes no difference.
    ASSERT_TRUE(zomra::readZip(zip, dir + "/y/", &written));
    EXPECT_EQ(written.first(), dir + "/y/mesh.obj");

    ASSERT_TRUE(zomra::writeZip({}, dir + "/empty.zip"));
    ASSERT_TRUE(zomra::readZip(dir + "/empty.zip", dir + "/z", &written));
    EXPECT_TRUE(written.isEmpty());
}

TEST(ZipArchive, WriteFailuresAreReported)
{
    const QString dir = velkad::test::tempDir();
    const QString a = velkad::test::putFile(dir + "/a.txt", "a");
    LogCapture log;
    EXPECT_FALSE(zomra::writeZip({a, dir + "/missing.txt"}, dir + "/out.zip"));
    EXPECT_TRUE(log.has(zomra::log::error, "Cannot read file: " + dir + "/missing.txt"));

    EXPECT_FALSE(zomra::writeZip({a}, dir + "/no/such/dir/out.zip"));
    EXPECT_TRUE(log.has(zomra::log::error, "Cannot write to file: " + dir + "/no/such/dir/out.zip"));
}

TEST(ZipArchive, HostileEntriesStayInsideTheDestination)
{
    const QString dir = velkad::test::tempDir();
    const QString archivePath = writeRawArchive(dir + "/evil.tar", {
        {"../escaped.txt", "x", nullptr},
        {"sub/../../escaped2.txt", "x", nullptr},
        {"/tmp/velkad-absolute.txt", "x", nullptr},
        {"link", QByteArray(), "/"},
        {"link/through.txt", "x", nullptr},
        {"project/a.zrd", "<zrd/>", nullptr},
    });
    LogCapture log;
    QStringList written;
    ASSERT_TRUE(zomra::readZip(archivePath, dir + "/demo", &written));
    EXPECT_EQ(written, QStringList({dir + "/demo/link/through.txt", dir + "/demo/project/a.zrd"}));
    EXPECT_EQ(velkad::test::fileBytes(dir + "/demo/project/a.zrd"), QByteArray("<zrd/>"));
    EXPECT_FALSE(QFile::exists(dir + "/escaped.txt"));
    EXPECT_FALSE(QFile::exists(dir + "/escaped2.txt"));
    EXPECT_FALSE(QFile::exists("/tmp/velkad-absolute.txt"));
    EXPECT_FALSE(QFileInfo(dir + "/demo/link").isSymLink());
    EXPECT_TRUE(log.has(zomra::log::warning, "Skipped archive entry: ../escaped.txt"));
    EXPECT_TRUE(log.has(zomra::log::warning, "Skipped archive entry: link"));
}

TEST(ZipArchive, DestinationUnderALinkedFolderIsExtracted)
{
    // The workspace lies under a linked folder: the link in the destination's
    // own path is followed, links met through the entries are not.
    const QString dir = velkad::test::tempDir();
    ASSERT_TRUE(QDir().mkpath(dir + "/real/ws"));
    ASSERT_TRUE(QDir().mkpath(dir + "/elsewhere"));
    ASSERT_TRUE(QFile::link(dir + "/real", dir + "/linked"));
    ASSERT_TRUE(QFile::link(dir + "/elsewhere", dir + "/real/ws/out"));
    const QString archivePath = writeRawArchive(dir + "/a.tar", {
        {"mesh.obj", "v 0 0 0\n", nullptr},
        {"out/escaped.txt", "x", nullptr},
        {"sub/b.txt", "b", nullptr},
    });

    LogCapture log;
    QStringList written;
    EXPECT_FALSE(zomra::readZip(archivePath, dir + "/linked/ws", &written));
    EXPECT_EQ(written, QStringList({dir + "/linked/ws/mesh.obj", dir + "/linked/ws/sub/b.txt"}));
    EXPECT_EQ(velkad::test::fileBytesOrMissing(dir + "/real/ws/mesh.obj"), QByteArray("v 0 0 0\n"));
    EXPECT_EQ(velkad::test::fileBytesOrMissing(dir + "/real/ws/sub/b.txt"), QByteArray("b"));
    EXPECT_FALSE(QFile::exists(dir + "/elsewhere/escaped.txt"));
    EXPECT_EQ(log.messages(zomra::log::error).size(), 1);

    // The destination itself may be the link.
    ASSERT_TRUE(zomra::writeZip({dir + "/real/ws/mesh.obj"}, dir + "/m.zip"));
    ASSERT_TRUE(zomra::readZip(dir + "/m.zip", dir + "/linked/", &written));
    EXPECT_EQ(written, QStringList({dir + "/linked/mesh.obj"}));
    EXPECT_EQ(velkad::test::fileBytesOrMissing(dir + "/real/mesh.obj"), QByteArray("v 0 0 0\n"));
}

TEST(ZipArchive, OnlyFilesAndFoldersAreCreated)
{
    const QString dir = velkad::test::tempDir();
    // A zip entry "pipe.mtl" whose Unix mode says character device.
    const QString device = velkad::test::putFile(dir + "/device.zip", QByteArray::fromBase64(
        "UEsDBBQAAAAAAAAAIQAAAAAAAAAAAAAAAAAIAAAAcGlwZS5tdGxQSwECFAMUAAAAAAAAACEAAAAAAAAAAAAAAAAACAAAAAAAAAAAAAAApCEA"
        "AAAAcGlwZS5tdGxQSwUGAAAAAAEAAQA2AAAAJgAAAAAA"));
    const QString special = writeRawArchive(dir + "/special.tar", {
        {"pipe.mtl", QByteArray(), nullptr, AE_IFIFO},
        {"tty", QByteArray(), nullptr, AE_IFCHR},
        {"disk", QByteArray(), nullptr, AE_IFBLK},
    });
    for (const QString& archivePath : {device, special}) {
        SCOPED_TRACE(archivePath.toStdString());
        const QString dest = dir + "/dest";
        LogCapture log;
        QStringList written = {"stale"};
        EXPECT_TRUE(zomra::readZip(archivePath, dest, &written));
        EXPECT_TRUE(written.isEmpty());
        EXPECT_TRUE(QDir(dest).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        struct stat st;
        EXPECT_NE(::lstat(QFile::encodeName(dest + "/pipe.mtl").constData(), &st), 0);
        EXPECT_TRUE(log.has(zomra::log::warning, "Skipped archive entry: pipe.mtl"));
    }
}

TEST(ZipArchive, EntryNamingTheDestinationIsRefused)
{
    // A regular file entry named ".".
    const QByteArray dot = QByteArray::fromBase64(
        "UEsDBBQAAAAAAAAAIQAAAAAAAAAAAAAAAAABAAAALlBLAQIUAxQAAAAAAAAAIQAAAAAAAAAAAAAAAAABAAAAAAAAAAAAAACkgQAAAAAuUEsF"
        "BgAAAAABAAEALwAAAB8AAAAAAA==");
    const QString dir = velkad::test::tempDir();
    const QString archivePath = velkad::test::putFile(dir + "/dot.zip", dot);
    for (const QString& dest : {dir + "/dest", dir + "/dest/"}) {
        ASSERT_TRUE(QDir().mkpath(dir + "/dest"));
        LogCapture log;
        QStringList written;
        EXPECT_TRUE(zomra::readZip(archivePath, dest, &written));
        EXPECT_TRUE(written.isEmpty());
        EXPECT_TRUE(QFileInfo(dir + "/dest").isDir());
        EXPECT_TRUE(log.has(zomra::log::warning, "Skipped archive entry: ."));
    }
    // The same through other spellings of the destination.
    const QString archive2 = writeRawArchive(dir + "/dots.tar", {{"./", "", nullptr}, {"a/..", "", nullptr}, {"./.", "", nullptr}});
    LogCapture log;
    QStringList written;
    EXPECT_TRUE(zomra::readZip(archive2, dir + "/dest", &written));
    EXPECT_TRUE(written.isEmpty());
    EXPECT_TRUE(QFileInfo(dir + "/dest").isDir());
    EXPECT_EQ(log.messages(zomra::log::warning).size(), 3);
}

TEST(ZipArchive, MissingArchiveGivesFalseAndAnEmptyList)
{
    QStringList written = {"stale"};
    LogCapture log;
    EXPECT_FALSE(zomra::readZip(velkad::test::tempPath("none.zip"), velkad::test::tempDir(), &written));
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(log.messages(zomra::log::error).size(), 1);
}

} // namespace
