#include <velkad/test/TestSupport.h>

#include <zomra/file/EphemeralDir.h>
#include <zomra/file/File.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <unistd.h>

using namespace zomra;
using velkad::test::tempDir;
using velkad::test::tempPath;

TEST(FilePaths, ComponentsTable)
{
    const struct {
        QString path, dirname, filename, basename, basepath, extension, withSuffix;
    } cases[] = {
        {"a/b/c.tar.gz", "a/b", "c.tar.gz", "c.tar", "a/b/c.tar", ".gz", "a/b/c.tar_s.gz"},
        {"c", ".", "c", "c", "c", "", "c_s"},
        {"/x/y.zrd", "/x", "y.zrd", "y", "/x/y", ".zrd", "/x/y_s.zrd"},
        {"/y.zrd", "/", "y.zrd", "y", "/y", ".zrd", "/y_s.zrd"},
        {"dir.d/file", "dir.d", "file", "file", "dir.d/file", "", "dir.d/file_s"},
        {"a/.profile", "a", ".profile", ".profile", "a/.profile", "", "a/.profile_s"},
        {"a//b.txt", "a", "b.txt", "b", "a//b", ".txt", "a//b_s.txt"},
        {"a/b/", "a/b", "", "", "a/b/", "", "a/b/_s"},
        {"a/x.", "a", "x.", "x", "a/x", ".", "a/x_s."},
        {"../..", "..", "..", "..", "../..", "", "../.._s"},
        {"Žluťoučký/ñ.bin", "Žluťoučký", "ñ.bin", "ñ", "Žluťoučký/ñ", ".bin", "Žluťoučký/ñ_s.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(file::dirname(c.path), c.dirname);
        EXPECT_EQ(file::filename(c.path), c.filename);
        EXPECT_EQ(file::basename(c.path), c.basename);
        EXPECT_EQ(file::basepath(c.path), c.basepath);
        EXPECT_EQ(file::extension(c.path), c.extension);
        EXPECT_EQ(file::basepath(c.path) + file::extension(c.path), c.path);
        EXPECT_EQ(file::addSuffixBeforeExtension(c.path, "_s"), c.withSuffix);
    }
    EXPECT_EQ(file::addSuffixBeforeExtension("site.shp", "_lines"), "site_lines.shp");
}

TEST(FilePaths, CleanupBaseDirRelativeAndLookup)
{
    EXPECT_EQ(file::cleanup("/a/./b//c/../d/"), "/a/b/d");
    EXPECT_EQ(file::absolute_filepath("x/../y.txt"), QDir::current().absolutePath() + "/y.txt");

    const struct {
        QStringList paths;
        QString base;
    } bases[] = {
        {{}, ""},
        {{"/a/b/c.jpg"}, "/a/b"},
        {{"/a/b/c.jpg", "/a/b/d/e.jpg", "/a/bb/f.jpg"}, "/a"},
        {{"/a/b/c.jpg", "/x/d.jpg"}, "/"},
        {{"/p/day1/1.jpg", "/p/day1/./2.jpg", "/p/day2/../day1/3.jpg"}, "/p/day1"},
        {{"1.jpg", "2.jpg"}, "."},
        {{"/a/1.jpg", "b/2.jpg"}, ""},
    };
    for (const auto& b : bases)
        EXPECT_EQ(file::baseDir(b.paths), b.base) << b.paths.join('|').toStdString();

    EXPECT_EQ(file::relativePath("/a/b", "/a/b/c/d.jpg"), "c/d.jpg");
    EXPECT_EQ(file::relativePath("/a/b", "/a/c/d.jpg"), "../c/d.jpg");

    const QStringList list{"/p/a.jpg", "/p/sub/../b.jpg", "/p/c.jpg"};
    EXPECT_EQ(file::findPathInList(list, "/p/b.jpg"), 1);
    EXPECT_EQ(file::findPathInList(list, "/p//c.jpg"), 2);
    EXPECT_EQ(file::findPathInList(list, "/p/B.jpg"), -1);
}

TEST(FileSystem, FindMatchesCommaSeparatedWildcardsSorted)
{
    const QString d = tempPath("find");
    for (const char* f : {"b.JPG", "a.jpg", "c.tif", ".hidden.jpg", "notes.txt", "sub/e.jpg", "sub/f.txt",
                          "sub/deeper/g.tif", "Žluť/ñ.jpg"})
        velkad::test::putFile(d + "/" + QString::fromUtf8(f), "x");
    QDir().mkpath(d + "/folder.jpg"); // directories never match
    ASSERT_EQ(::symlink(d.toUtf8().constData(), (d + "/sub/loop").toUtf8().constData()), 0);

    EXPECT_EQ(file::find(d, "*.jpg, *.tif", false),
              (QStringList{d + "/.hidden.jpg", d + "/a.jpg", d + "/b.JPG", d + "/c.tif"}));
    EXPECT_EQ(file::find(d, "*.jpg,*.tif", true),
              (QStringList{d + "/.hidden.jpg", d + "/a.jpg", d + "/b.JPG", d + "/c.tif", d + "/sub/deeper/g.tif",
                           d + "/sub/e.jpg", d + QString::fromUtf8("/Žluť/ñ.jpg")}));
    EXPECT_EQ(file::find(d, "?.txt,notes.*", true), (QStringList{d + "/notes.txt", d + "/sub/f.txt"}));
    EXPECT_EQ(file::find(d + "/sub/", "*", false), (QStringList{d + "/sub/e.jpg", d + "/sub/f.txt"}));
    EXPECT_TRUE(file::find(d, "", true).isEmpty());
    EXPECT_TRUE(file::find(d + "/missing", "*", true).isEmpty());

    // A relative folder gives absolute paths that open as they are.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(d));
    const QStringList rel = file::find("sub", "*.jpg", false);
    QDir::setCurrent(saved);
    EXPECT_EQ(rel, QStringList{d + "/sub/e.jpg"});
}

TEST(FileSystem, RemoveFilesTreesPatternsAndLinks)
{
    const QString d = tempPath("rm");
    for (const char* f : {"a.tmp", "B.TMP", "keep.txt", "sub/c.tmp"})
        velkad::test::putFile(d + "/" + f, "x");

    EXPECT_TRUE(file::remove(d, "*.tmp"));
    EXPECT_FALSE(file::exists(d + "/a.tmp"));
    EXPECT_FALSE(file::exists(d + "/B.TMP"));
    EXPECT_TRUE(file::exists(d + "/keep.txt"));
    EXPECT_TRUE(file::exists(d + "/sub/c.tmp")); // not recursive
    EXPECT_TRUE(file::remove(d + "/missing", "*"));

    // A link to a directory is removed without touching the directory.
    const QString target = tempPath("target");
    velkad::test::putFile(target + "/precious.txt", "x");
    ASSERT_EQ(::symlink(target.toUtf8().constData(), (d + "/link").toUtf8().constData()), 0);
    EXPECT_TRUE(file::remove(d + "/link"));
    EXPECT_TRUE(file::exists(target + "/precious.txt"));
    // The same when the link is named as a directory, with a trailing "/".
    ASSERT_EQ(::symlink(target.toUtf8().constData(), (d + "/link").toUtf8().constData()), 0);
    EXPECT_TRUE(file::remove(d + "/link/"));
    EXPECT_FALSE(QFileInfo(d + "/link").isSymLink());
    EXPECT_TRUE(file::exists(target + "/precious.txt"));

    // A tree, holding a link into another tree, goes as a whole; the other stays.
    ASSERT_EQ(::symlink(target.toUtf8().constData(), (d + "/sub/link").toUtf8().constData()), 0);
    EXPECT_TRUE(file::remove(d));
    EXPECT_FALSE(file::exists(d));
    EXPECT_TRUE(file::exists(target + "/precious.txt"));

    EXPECT_TRUE(file::remove(d)); // nothing left is success
    EXPECT_FALSE(file::remove(QString()));
    velkad::test::putFile(tempPath("l1"), "x");
    EXPECT_TRUE(file::remove(QStringList{tempPath("l1"), tempPath("never")}));
    EXPECT_FALSE(file::exists(tempPath("l1")));
}

TEST(FileSystem, MkdirExistsAndEmpty)
{
    const QString deep = tempPath("m/n/o");
    EXPECT_TRUE(file::empty(deep)); // missing counts as empty
    EXPECT_TRUE(file::mkdir(deep));
    EXPECT_TRUE(file::mkdir(deep)); // already there
    EXPECT_TRUE(file::exists(deep));
    EXPECT_TRUE(file::empty(deep));
    velkad::test::putFile(deep + "/.hidden", "x");
    EXPECT_FALSE(file::empty(deep));
    EXPECT_FALSE(file::mkdir(deep + "/.hidden")); // a file is in the way
    EXPECT_TRUE(file::allExist({deep, deep + "/.hidden"}));
    EXPECT_FALSE(file::allExist({deep, deep + "/nope"}));
    EXPECT_FALSE(file::exists(QString()));
}

TEST(FileSystem, SamePathByCanonicalOrCleanedPath)
{
    velkad::test::putFile(tempPath("d/f.txt"), "x");
    velkad::test::putFile(tempPath("d/g.txt"), "x");
    ASSERT_EQ(::symlink(tempPath("d").toUtf8().constData(), tempPath("alias").toUtf8().constData()), 0);

    EXPECT_TRUE(file::samepath(tempPath("d/f.txt"), tempPath("d/./sub/../f.txt")));
    EXPECT_TRUE(file::samepath(tempPath("d/f.txt"), tempPath("alias/f.txt")));
    EXPECT_FALSE(file::samepath(tempPath("d/f.txt"), tempPath("d/g.txt")));
    EXPECT_TRUE(file::samepath(tempPath("none/x.zrb"), tempPath("none//y/../x.zrb")));
    EXPECT_FALSE(file::samepath(tempPath("none/x.zrb"), tempPath("none/y.zrb")));
    EXPECT_FALSE(file::samepath(QString(), QString()));
}

TEST(FileSystem, CopyReplacesAndFailsCleanly)
{
    const QString src = tempPath("Žluťoučký/ñ.bin");
    const QString dst = tempPath("out/copy.bin");
    velkad::test::putFile(src, "new content");
    velkad::test::putFile(dst, "old content");

    QString err;
    EXPECT_TRUE(file::copy(src, dst, &err)) << err.toStdString();
    EXPECT_EQ(velkad::test::fileBytes(dst), "new content");

    // A failing copy reports why and leaves the destination as it was.
    velkad::test::putFile(dst, "old content");
    EXPECT_FALSE(file::copy(tempPath("missing.bin"), dst, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(velkad::test::fileBytes(dst), "old content");
    EXPECT_FALSE(file::copy(tempPath("out"), tempPath("dir-copy"))); // a directory is not a file
    EXPECT_FALSE(file::copy(src, tempPath("no/such/dir/x.bin"), nullptr));

    EXPECT_TRUE(file::copy(src, src)); // onto itself: unchanged
    EXPECT_EQ(velkad::test::fileBytes(src), "new content");
    EXPECT_EQ(QDir(tempPath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"copy.bin"});
}

TEST(FileSystem, TextFilesAndStreams)
{
    const QString p = tempPath("Žluťoučký/ñ.txt");
    ASSERT_TRUE(file::mkdir(file::dirname(p)));
    const QString text = QString::fromUtf8("první řádek\nzweite Zeile ß\n");
    EXPECT_TRUE(file::writeText(p, text));
    EXPECT_TRUE(file::writeText(p, text + "3")); // replaces
    QString back = "unchanged";
    EXPECT_TRUE(file::readText(p, back));
    EXPECT_EQ(back, text + "3");
    EXPECT_EQ(file::size(p), (text + "3").toUtf8().size());
    EXPECT_EQ(QDir(file::dirname(p)).entryList(QDir::Files | QDir::Hidden), QStringList{"ñ.txt"});

    back = "unchanged";
    EXPECT_FALSE(file::readText(tempPath("missing.txt"), back));
    EXPECT_EQ(back, "unchanged");
    EXPECT_FALSE(file::writeText(tempPath("no/dir/x.txt"), "x"));
    EXPECT_EQ(file::size(tempPath("missing.txt")), -1);
    EXPECT_EQ(file::size(file::dirname(p)), -1);
    EXPECT_TRUE(file::isRegularReadableFile(p));
    EXPECT_FALSE(file::isRegularReadableFile(file::dirname(p)));
    EXPECT_FALSE(file::readonly(p));
    EXPECT_FALSE(file::readonly(tempPath("missing.txt")));
    if (::geteuid() != 0) { // root may write anything
        QFile::setPermissions(p, QFileDevice::ReadOwner);
        EXPECT_TRUE(file::readonly(p));
        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    const QString s = tempPath("Žluťoučký/stream.dat");
    std::ofstream out;
    ASSERT_TRUE(file::openStdFstream(s, out, std::ios::out | std::ios::binary));
    out << "42 7";
    out.close();
    std::ifstream in;
    ASSERT_TRUE(file::openStdFstream(s, in));
    int a = 0, b = 0;
    in >> a >> b;
    EXPECT_EQ(a + b, 49);
    std::fstream io;
    EXPECT_FALSE(file::openStdFstream(tempPath("no/dir/x"), io, std::ios::in | std::ios::out));

    EXPECT_TRUE(file::rename(s, p)); // replaces the existing file
    EXPECT_EQ(velkad::test::fileBytes(p), "42 7");
    EXPECT_FALSE(file::exists(s));
    EXPECT_FALSE(file::rename(s, p));
}

TEST(FileEphemeralDir, LivesForItsScope)
{
    QString inside;
    {
        file::EphemeralDir dir(tempPath("orthoplane/tmp")); // parent created on demand
        ASSERT_TRUE(dir.isValid());
        inside = dir.path();
        EXPECT_TRUE(inside.startsWith(tempPath("orthoplane/tmp/")));
        EXPECT_FALSE(inside.endsWith('/'));
        velkad::test::putFile(inside + "/sub/mosaic.tif", "x");
    }
    EXPECT_FALSE(file::exists(inside));
    EXPECT_TRUE(file::exists(tempPath("orthoplane/tmp")));

    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tempDir().toUtf8());
    {
        file::EphemeralDir a;
        file::EphemeralDir b;
        EXPECT_TRUE(a.path().startsWith(tempDir() + "/"));
        EXPECT_NE(a.path(), b.path());
    }
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);

    velkad::test::putFile(tempPath("blocker"), "x");
    file::EphemeralDir bad(tempPath("blocker/below"));
    EXPECT_FALSE(bad.isValid());
    EXPECT_TRUE(bad.path().isEmpty());
}
