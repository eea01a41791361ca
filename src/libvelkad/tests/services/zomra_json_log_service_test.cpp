#include "libvelkad/services/zomra_json_log_service.h"

#include <zomra/framework/ApplicationStateService.h>
#include <zomra/log/Log.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <thread>
#include <vector>

#include <cstdio>

namespace {

// Prints into a temporary file with a fixed timestamp.
class TestJsonLog : public velkad::JsonLogService {
public:
    explicit TestJsonLog(FILE* f) : JsonLogService(nullptr, f) {}
    qint64 computeTimestamp() const override { return 1700000000123; }
};

class JsonLogServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_file = std::tmpfile();
        ASSERT_NE(m_file, nullptr);
        m_log = std::make_unique<TestJsonLog>(m_file);
        zomra::log::addSink(m_log.get());
    }
    void TearDown() override
    {
        m_log.reset();
        std::fclose(m_file);
        zomra::serviceApplicationState()->setState(zomra::ApplicationStateService::NoProject);
        zomra::serviceApplicationState()->setProcessingStep(zomra::NoProcessingStep);
    }
    std::string output()
    {
        std::fflush(m_file);
        std::rewind(m_file);
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            text.append(buf, n);
        return text;
    }
    static std::string line(const char* code, const char* err, const char* step, const char* msg, const char* pct,
                            const char* sub)
    {
        return std::string(R"({"exit":{"code":")") + code + R"(","errorMessage":")" + err
               + R"("},"status":{"currentStep":")" + step + R"(","detailedMessage":")" + msg
               + R"(","overallProgress":")" + pct + R"(","substep":")" + sub + R"("},"timestamp":"1700000000123"})"
               + "\n";
    }
    FILE* m_file = nullptr;
    std::unique_ptr<TestJsonLog> m_log;
};

} // namespace

TEST_F(JsonLogServiceTest, ScriptedRunPrintsExactLines)
{
    auto* state = zomra::serviceApplicationState();
    zomra::log_info() << "nothing changed"; // prints nothing
    zomra::log_processing() << "Loading";   // before any state change
    m_log->setupProcessingSteps(false, false, false);
    state->setState(zomra::ApplicationStateService::Step1Running);
    QCoreApplication::processEvents();
    zomra::log_processing() << "Computing keypoints";
    zomra::log_processing() << "Computing keypoints"; // repeated: nothing
    zomra::log_error() << "Error e0046: Processing failed. ";
    zomra::log_error() << "disk full";
    m_log->processingFinished();
    zomra::log_info() << "done";
    zomra::log_warning() << "later"; // no change since: nothing

    const std::string expected = line("0", "", "Unknown", "Loading", "0", "Unknown")
                                 + line("0", "", "initial", "Computing keypoints", "0", "")
                                 + line("e0046", "Processing failed. ", "initial", "Computing keypoints", "0", "")
                                 + line("1", "disk full", "initial", "Computing keypoints", "0", "")
                                 + line("1", "disk full", "initial", "Processing finished", "100", "");
    EXPECT_EQ(output(), expected);
}

TEST_F(JsonLogServiceTest, SubStepsDrivePercentage)
{
    auto* state = zomra::serviceApplicationState();
    m_log->setupProcessingSteps(false, false, false);
    state->setState(zomra::ApplicationStateService::Step1Running);
    state->setProcessingStep(0);
    state->setProcessingStep(9);
    QCoreApplication::processEvents();
    m_log->setDetailedMessage("x");
    zomra::log_debug() << "tick";
    state->setState(zomra::ApplicationStateService::Step2Running);
    QCoreApplication::processEvents();
    m_log->processingCancelled();
    zomra::log_debug() << "tick";
    const std::string sub9 = zomra::text::toString(zomra::ProcessingStep(9)).toStdString();
    EXPECT_EQ(output(), line("0", "", "initial", "x", "0", sub9.c_str())
                            + line("0", "", "dense", "Processing cancelled", "0", ""));
}

// Lines from several logging threads and slot calls on this thread never
// interleave: every printed line is one whole JSON object.
TEST_F(JsonLogServiceTest, LinesFromManyThreadsStayWhole)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                zomra::log_processing() << "thread " << t << " line " << i;
        });
    for (int i = 0; i < 200; ++i) {
        m_log->setErrorMessage(QString("Error e%1: x").arg(i));
        m_log->processingFinished();
    }
    for (auto& th : threads)
        th.join();
    const QList<QByteArray> lines = QByteArray::fromStdString(output()).split('\n');
    ASSERT_GE(lines.size(), 800);
    for (const QByteArray& l : lines) {
        if (l.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(l);
        ASSERT_TRUE(doc.isObject()) << l.constData();
        EXPECT_EQ(doc.object().keys(), (QStringList{"exit", "status", "timestamp"}));
    }
}
