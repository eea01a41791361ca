#include <gtest/gtest.h>

#include <zomra/framework/ServiceRecorders.h>

#include <QCoreApplication>

#include <climits>
#include <thread>

using zomra::ApplicationStateService;
using zomra::ProcessingStep;
using zomra::serviceApplicationState;
using zomra::servicetest::ApplicationStateRecorder;
using zomra::servicetest::ScopedFreshServices;
using State = ApplicationStateService::State;

namespace {

class ApplicationStateServiceTest : public ::testing::Test {
protected:
    ScopedFreshServices fresh;
};

} // namespace

TEST_F(ApplicationStateServiceTest, ProcessingStatesAndNames)
{
    struct Case {
        State state;
        bool processing;
        const char* name;
    };
    const Case cases[] = {
        {ApplicationStateService::NoProject, false, "NoProject"},
        {ApplicationStateService::Loading, false, "Loading"},
        {ApplicationStateService::Loaded, false, "Loaded"},
        {ApplicationStateService::Step1Running, true, "Step1Running"},
        {ApplicationStateService::Step1Done, false, "Step1Done"},
        {ApplicationStateService::Step2Running, true, "Step2Running"},
        {ApplicationStateService::Step2Done, false, "Step2Done"},
        {ApplicationStateService::Step3Running, true, "Step3Running"},
        {ApplicationStateService::Step3Done, false, "Step3Done"},
        {ApplicationStateService::TaskRunning, true, "TaskRunning"},
    };
    ApplicationStateService* app = serviceApplicationState();
    EXPECT_EQ(app->state(), ApplicationStateService::NoProject);
    for (const Case& c : cases) {
        app->setState(c.state);
        EXPECT_EQ(app->state(), c.state);
        EXPECT_EQ(app->isProcessing(), c.processing) << c.name;
        EXPECT_EQ(app->stateString(), QLatin1String(c.name));
    }
}

TEST_F(ApplicationStateServiceTest, EverySetEmitsAndPreviousRestores)
{
    ApplicationStateService* app = serviceApplicationState();
    ApplicationStateRecorder rec;
    app->setState(ApplicationStateService::Loaded);
    app->setState(ApplicationStateService::Loaded); // unchanged: still announced
    app->setState(ApplicationStateService::TaskRunning);
    app->setState(ApplicationStateService::Previous); // a task's end: back to before it
    EXPECT_EQ(rec.states(), (std::vector<State>{ApplicationStateService::Loaded, ApplicationStateService::Loaded,
                                                ApplicationStateService::TaskRunning, ApplicationStateService::Loaded}));
    EXPECT_FALSE(app->isProcessing());
}

TEST_F(ApplicationStateServiceTest, StepChangesCarryOldAndNew)
{
    ApplicationStateService* app = serviceApplicationState();
    ApplicationStateRecorder rec;
    EXPECT_EQ(app->processingStep(), zomra::NoProcessingStep);
    app->setProcessingStep(0);
    app->setProcessingStep(ProcessingStep(9));
    app->setProcessingStep(-1);
    using Change = ApplicationStateRecorder::StepChange;
    EXPECT_EQ(rec.steps(), (std::vector<Change>{{ProcessingStep(-1), ProcessingStep(0)},
                                                {ProcessingStep(0), ProcessingStep(9)},
                                                {ProcessingStep(9), ProcessingStep(-1)}}));
}

TEST_F(ApplicationStateServiceTest, FailureIsKeptUntilCleared)
{
    ApplicationStateService* app = serviceApplicationState();
    EXPECT_EQ(app->procFailCode(), 0);

    app->setProcFailure(7, QStringLiteral("/p/a.jpg"), QStringLiteral("Permission denied"));
    // Other state changes leave the record alone.
    app->setState(ApplicationStateService::Loaded);
    app->setProcessingStep(-1);
    serviceApplicationState()->setCommandLineMode(true);
    EXPECT_EQ(app->procFailCode(), 7);
    EXPECT_EQ(app->procFailArg(0), QStringLiteral("/p/a.jpg"));
    EXPECT_EQ(app->procFailArg(1), QStringLiteral("Permission denied"));
    EXPECT_TRUE(app->procFailArg(2).isEmpty());
    EXPECT_TRUE(app->procFailArg(-1).isEmpty());

    // A later failure replaces the record, so its message is the one logged.
    app->setProcFailure(17, QString(), QString());
    EXPECT_EQ(app->procFailCode(), 17);
    EXPECT_TRUE(app->procFailArg(0).isEmpty());

    app->clearProcFailure();
    EXPECT_EQ(app->procFailCode(), 0);
    EXPECT_TRUE(app->procFailArg(1).isEmpty());
}

TEST_F(ApplicationStateServiceTest, RunModeFlags)
{
    ApplicationStateService* app = serviceApplicationState();
    EXPECT_FALSE(app->commandLineMode());
    EXPECT_FALSE(app->closeGuiMode());
    app->setCommandLineMode(true);
    app->setCloseGuiAfterProcessing(true);
    EXPECT_TRUE(app->commandLineMode());
    EXPECT_TRUE(app->closeGuiAfterProcessing());
    EXPECT_TRUE(app->closeGuiMode());
}

TEST_F(ApplicationStateServiceTest, SignalsFromAWorkerReachTheMainThreadQueued)
{
    ApplicationStateService* app = serviceApplicationState();
    QObject receiver; // lives in this (the main) thread
    std::vector<std::pair<int, int>> steps;
    int stateChanges = 0;
    QObject::connect(app, &ApplicationStateService::processingStepChanged, &receiver,
                     [&](ProcessingStep o, ProcessingStep n) { steps.emplace_back(o, n); }, Qt::QueuedConnection);
    QObject::connect(app, &ApplicationStateService::stateChanged, &receiver, [&] { ++stateChanges; },
                     Qt::QueuedConnection);

    std::thread([app] {
        app->setState(ApplicationStateService::Step2Running);
        app->setProcessingStep(12);
    }).join();
    EXPECT_TRUE(steps.empty()); // nothing runs until the main loop delivers
    QCoreApplication::processEvents();
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{-1, 12}}));
}

TEST(ProcessingStepText, RoundTripsAndRejectsUnknownText)
{
    for (int v = -1; v <= 31; ++v) {
        const QString t = zomra::text::toString(ProcessingStep(v));
        EXPECT_FALSE(t.isEmpty()) << v;
        EXPECT_EQ(zomra::text::fromString<ProcessingStep>(t), ProcessingStep(v)) << t.toStdString();
    }
    struct Case {
        int value;
        const char* text;
    };
    const Case fixed[] = {{-1, "None"}, {9, "Densification"}, {11, "11"}, {100, "100"}, {INT_MIN, "-2147483648"}};
    for (const Case& c : fixed) {
        EXPECT_EQ(zomra::text::toString(ProcessingStep(c.value)), QLatin1String(c.text));
        EXPECT_EQ(zomra::text::fromString<ProcessingStep>(QLatin1String(c.text)), ProcessingStep(c.value));
    }
    for (const char* bad : {"", "densification", "Step 9", "9.5"})
        EXPECT_THROW(zomra::text::fromString<ProcessingStep>(QLatin1String(bad)), zomra::text::bad_cast) << bad;
}
