#include <gtest/gtest.h>

#include "libzomra/params/zomra_file_copier.h"

#include <velkad/test/TestSupport.h>

#include <zomra/file/File.h>
#include <zomra/framework/ServiceRecorders.h>
#include <zomra/framework/Services.h>

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

using namespace zomra;

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

QString root()
{
    return velkad::test::tempDir();
}

bool run(FileCopier& copier)
{
    return Worker::manage(copier, QStringLiteral("Copying"), 1);
}

// --- pairs -------------------------------------------------------------------

struct PairCase {
    const char* what;
    const char* destination; // below the test root
    const char* expectedFile; // where the copy must land, below the test root
};

TEST(FileCopier, PairsLandWhereTheDestinationSays)
{
    const std::vector<PairCase> cases = {
        {"plain file", "out/copy.txt", "out/copy.txt"},
        {"directory with slash", "out/dirA/", "out/dirA/a.txt"},
        {"directory with slash and dot", "out/dirB/.", "out/dirB/a.txt"},
        {"missing directories are created", "out/new/deep/b.txt", "out/new/deep/b.txt"},
        {"existing destination is replaced", "out/old.txt", "out/old.txt"},
    };
    const QString source = root() + "/in/a.txt";
    velkad::test::putText(source, QStringLiteral("alpha"));
    velkad::test::putText(root() + "/out/old.txt", QStringLiteral("stale"));

    for (const PairCase& c : cases) {
        const QString destination = root() + "/" + c.destination;
        FileCopier copier(QStringList{source}, QStringList{destination});
        ASSERT_TRUE(run(copier)) << c.what << ": " << s(copier.message());
        const QString expected = file::cleanup(root() + "/" + c.expectedFile);
        EXPECT_EQ(s(velkad::test::fileText(expected)), "alpha") << c.what;
        EXPECT_EQ(s(file::cleanup(copier.destinations().at(0))), s(expected)) << c.what;
    }
    EXPECT_EQ(s(velkad::test::fileText(source)), "alpha"); // the source is never touched
}

TEST(FileCopier, ListIntoDirectoryKeepsFileNamesAndReportsProgress)
{
    servicetest::ScopedFreshServices fresh;
    servicetest::ProgressRecorder recorder;
    const QStringList sources = {root() + "/in/one.txt", root() + "/in/sub/two.txt",
                                 root() + "/other/three.txt"};
    for (const QString& f : sources)
        velkad::test::putText(f, file::filename(f));

    FileCopier copier(sources, root() + "/dest");
    ASSERT_EQ(copier.destinations().size(), 3);
    EXPECT_EQ(s(copier.destinations().at(1)), s(file::cleanup(root() + "/dest/two.txt")));
    ASSERT_TRUE(run(copier)) << s(copier.message());
    for (const QString& f : sources)
        EXPECT_EQ(s(velkad::test::fileText(root() + "/dest/" + file::filename(f))), s(file::filename(f)));

    EXPECT_EQ(copier.noSteps(), 3u);
    EXPECT_EQ(copier.step(), 3u);
    const auto progress = recorder.progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().percent, 100);
    EXPECT_EQ(s(progress.back().text), "Copying");
}

// --- trees -------------------------------------------------------------------

struct TreeCase {
    const char* what;
    std::vector<const char*> files;    // below <root>/tree
    std::vector<const char*> expected; // below <root>/copy, same order
};

TEST(FileCopier, TreeKeepsPathsBelowTheCommonBase)
{
    const std::vector<TreeCase> cases = {
        {"all in one subdirectory", {"sub/a.txt", "sub/b.txt"}, {"a.txt", "b.txt"}},
        {"several depths", {"a.txt", "x/b.txt", "x/y/c.txt"}, {"a.txt", "x/b.txt", "x/y/c.txt"}},
        {"deeper common base", {"p/q/a.txt", "p/q/r/b.txt"}, {"a.txt", "r/b.txt"}},
        // A sibling whose name extends the first directory's name is not
        // inside it: the base must be their parent.
        {"sibling sharing a name prefix", {"sub/a.txt", "sub2/b.txt"}, {"sub/a.txt", "sub2/b.txt"}},
    };
    int n = 0;
    for (const TreeCase& c : cases) {
        const QString tree = root() + "/tree" + QString::number(n);
        const QString copy = root() + "/copy" + QString::number(n);
        ++n;
        for (const char* f : c.files)
            velkad::test::putText(tree + "/" + f, QString::fromUtf8(f));

        FileCopier copier(tree, copy);
        ASSERT_TRUE(run(copier)) << c.what << ": " << s(copier.message());
        ASSERT_EQ(copier.sources().size(), static_cast<int>(c.files.size())) << c.what;
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(s(velkad::test::fileText(copy + "/" + c.expected[i])), c.files[i]) << c.what;
    }
}

TEST(FileCopier, EmptyTreeGivesNoPairs)
{
    ASSERT_TRUE(file::mkdir(root() + "/empty"));
    FileCopier copier(root() + "/empty", root() + "/copy");
    EXPECT_TRUE(copier.sources().isEmpty());
    EXPECT_TRUE(run(copier));
    EXPECT_FALSE(file::exists(root() + "/copy"));
}

// --- failures ----------------------------------------------------------------

TEST(FileCopier, CopyOntoItselfFailsAndLeavesTheFile)
{
    const QString file = root() + "/in/a.txt";
    velkad::test::putText(file, QStringLiteral("alpha"));
    for (const QString& destination : {file, root() + "/in/./a.txt", root() + "/in/"}) {
        FileCopier copier(QStringList{file}, QStringList{destination});
        EXPECT_FALSE(run(copier));
        EXPECT_EQ(s(copier.message()), "file copier: source and destination identical: " + s(file))
            << s(destination);
        EXPECT_EQ(s(velkad::test::fileText(file)), "alpha");
    }
}

TEST(FileCopier, FailedCopyStopsTheRunAndKeepsEarlierCopies)
{
    velkad::test::putText(root() + "/in/a.txt", QStringLiteral("alpha"));
    const QString missing = root() + "/in/missing.txt";
    FileCopier copier(QStringList{root() + "/in/a.txt", missing, root() + "/in/a.txt"},
                      QStringList{root() + "/out/1.txt", root() + "/out/2.txt", root() + "/out/3.txt"});
    EXPECT_FALSE(run(copier));
    EXPECT_EQ(copier.state(), Worker::Failed);
    EXPECT_TRUE(s(copier.message()).rfind(s(missing + " -> " + root() + "/out/2.txt: "), 0) == 0)
        << s(copier.message());
    EXPECT_TRUE(file::exists(root() + "/out/1.txt"));
    EXPECT_FALSE(file::exists(root() + "/out/2.txt"));
    EXPECT_FALSE(file::exists(root() + "/out/3.txt"));
}

TEST(FileCopier, UnequalListsDoNotStart)
{
    velkad::test::putText(root() + "/in/a.txt", QStringLiteral("alpha"));
    FileCopier copier(QStringList{root() + "/in/a.txt"}, QStringList{});
    EXPECT_FALSE(run(copier));
    EXPECT_EQ(copier.state(), Worker::Failed);

    // Refilled with matching lists, the same copier runs.
    copier.clear();
    copier.add(root() + "/in/a.txt", root() + "/out/a.txt");
    EXPECT_TRUE(run(copier)) << s(copier.message());
    EXPECT_EQ(s(velkad::test::fileText(root() + "/out/a.txt")), "alpha");
}

// Asks the process to stop once its first file is copied.
class StoppingCopier : public FileCopier {
public:
    using FileCopier::FileCopier;
    bool do_step(unsigned long i) override
    {
        const bool ok = FileCopier::do_step(i);
        serviceProgress()->stop();
        return ok;
    }
};

TEST(FileCopier, StopRequestEndsTheRunBetweenFiles)
{
    servicetest::ScopedFreshServices fresh;
    const QStringList sources = {root() + "/in/1.txt", root() + "/in/2.txt", root() + "/in/3.txt"};
    for (const QString& f : sources)
        velkad::test::putText(f, file::filename(f));
    serviceProgress()->start();
    StoppingCopier copier(sources, root() + "/out");
    EXPECT_FALSE(run(copier));
    EXPECT_EQ(copier.state(), Worker::Stopped);
    EXPECT_TRUE(file::exists(root() + "/out/1.txt"));
    EXPECT_FALSE(file::exists(root() + "/out/2.txt"));
    EXPECT_FALSE(file::exists(root() + "/out/3.txt"));
}

} // namespace
