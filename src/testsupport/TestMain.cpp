// The main of every test executable: reseeds the random generators before each
// test and gives each test its own temporary directory.
#include "velkad/test/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace velkad::test {

namespace {

std::mt19937& generator()
{
    static std::mt19937 g(kTestSeed);
    return g;
}

std::unique_ptr<QTemporaryDir>& currentTempDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

class PerTestSetup : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        generator().seed(kTestSeed);
        std::srand(kTestSeed);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { currentTempDir().reset(); }
};

} // namespace

std::mt19937& rng() { return generator(); }

QString tempDir()
{
    auto& dir = currentTempDir();
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/velkad-test-XXXXXX");
        if (!dir->isValid())
            ADD_FAILURE() << "cannot create a temporary directory";
    }
    return dir->path();
}

} // namespace velkad::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    // Qt's offscreen platform is used by any test that needs a GUI class.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new velkad::test::PerTestSetup);
    return RUN_ALL_TESTS();
}
