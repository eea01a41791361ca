#include "libvelkad/services/zomra_processing_service.h"

#include <zomra/framework/ProgressStatusService.h>

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <stdexcept>

using zomra::ApplicationStateService;

namespace {

class Receiver : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    bool value = false;
    bool finishedBefore = false;
    QSignalSpy* spy = nullptr;
public slots:
    void done(bool ok)
    {
        ++calls;
        value = ok;
        finishedBefore = spy && spy->count() == 1;
    }
};

// Waits (bounded) for the service's finished() and the queued slot call.
void waitFinished(QSignalSpy& spy)
{
    if (spy.isEmpty())
        ASSERT_TRUE(spy.wait(10000));
    QCoreApplication::processEvents();
}

} // namespace

TEST(ProcessingService, SuccessRestoresPreviousStateAndCallsSlot)
{
    auto* state = zomra::serviceApplicationState();
    state->setState(ApplicationStateService::Loaded);
    state->setProcessingStep(4);
    zomra::ProcessingService service;
    QSignalSpy finished(&service, &zomra::ProcessingService::finished);
    QSignalSpy progress(&service, &zomra::ProcessingService::progress);
    Receiver receiver;
    receiver.spy = &finished;
    ASSERT_TRUE(service.startProgress(zomra::Task(
        [] {
            zomra::serviceProgress()->setProgress(50, QString("half"));
            return true;
        },
        "job", &receiver, "done", true, ApplicationStateService::TaskRunning, ApplicationStateService::Previous,
        ApplicationStateService::Previous, "all done")));
    EXPECT_EQ(state->state(), ApplicationStateService::TaskRunning);
    EXPECT_FALSE(service.startProgress(zomra::Task([] { return true; }, "", nullptr, nullptr, false,
                                                   ApplicationStateService::TaskRunning, ApplicationStateService::Previous,
                                                   ApplicationStateService::Previous)));
    waitFinished(finished);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].value<zomra::ProcessingStatus>(), zomra::Succeeded);
    EXPECT_EQ(finished[0][1].toString(), "all done");
    EXPECT_EQ(state->state(), ApplicationStateService::Loaded);
    EXPECT_EQ(state->processingStep(), zomra::NoProcessingStep);
    EXPECT_EQ(receiver.calls, 1);
    EXPECT_TRUE(receiver.value);
    EXPECT_TRUE(receiver.finishedBefore);
    QCoreApplication::processEvents();
    int halves = 0;
    for (const auto& args : progress)
        halves += args[1].toString() == "half" ? 1 : 0;
    EXPECT_EQ(halves, 1); // relayed once
}

// An exception escaping the work function ends the task as failed instead of
// ending the process.
TEST(ProcessingService, ThrowingWorkFails)
{
    zomra::ProcessingService service;
    QSignalSpy finished(&service, &zomra::ProcessingService::finished);
    service.startProgress(zomra::Task([]() -> bool { throw std::runtime_error("boom"); }, "", nullptr, nullptr, false,
                                      ApplicationStateService::Step1Running, ApplicationStateService::Step1Done,
                                      ApplicationStateService::Loaded));
    waitFinished(finished);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].value<zomra::ProcessingStatus>(), zomra::Failed);
    EXPECT_EQ(zomra::serviceApplicationState()->state(), ApplicationStateService::Loaded);
}

TEST(ProcessingService, CancelledAndIgnoredCancel)
{
    zomra::ProcessingService service;
    service.cancel(); // idle: nothing
    EXPECT_FALSE(zomra::serviceProgress()->shouldStop());
    QSignalSpy finished(&service, &zomra::ProcessingService::finished);
    QSignalSpy started(&service, &zomra::ProcessingService::started);
    service.startProgress(zomra::Task(
        [] {
            while (!zomra::serviceProgress()->shouldStop())
                QThread::yieldCurrentThread();
            return false;
        },
        "", nullptr, nullptr, true, ApplicationStateService::TaskRunning, ApplicationStateService::Previous,
        ApplicationStateService::Previous));
    EXPECT_EQ(started.count(), 1);
    service.cancel();
    waitFinished(finished);
    EXPECT_EQ(finished[0][0].value<zomra::ProcessingStatus>(), zomra::Cancelled);
}

#include "zomra_processing_service_test.moc"
