#include <velkad/test/LogCapture.h>
#include <velkad/test/TestSupport.h>

#include <zomra/framework/ProgressStatusService.h>
#include <zomra/framework/Worker.h>
#include <zomra/log/Log.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using zomra::Worker;

// A worker whose steps run a test-supplied action and record what happened.
class ScriptedWorker : public Worker {
public:
    using Step = std::function<bool(ScriptedWorker&, unsigned long)>;

    ScriptedWorker(unsigned long steps, Step step = {})
        : Worker(1)
        , m_steps(steps)
        , m_step(std::move(step))
    {
    }
    ~ScriptedWorker() override { stopAndWait(); }

    bool do_init(unsigned long& steps) override
    {
        initThread = std::this_thread::get_id();
        if (initAction)
            initAction();
        steps = m_steps;
        return initResult;
    }

    bool do_step(unsigned long i) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        }
        return m_step ? m_step(*this, i) : true;
    }

    std::vector<unsigned long> ran() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }
    std::vector<unsigned long> ranSorted() const
    {
        auto r = ran();
        std::sort(r.begin(), r.end());
        return r;
    }

    using Worker::setMessage;
    using Worker::stopRequested;

    std::function<void()> initAction;
    bool initResult = true;
    std::thread::id initThread;
    mutable std::mutex mutex;
    std::vector<unsigned long> order;
    std::set<std::thread::id> threads;

private:
    unsigned long m_steps;
    Step m_step;
};

std::vector<unsigned long> iota(unsigned long from, unsigned long to)
{
    std::vector<unsigned long> v;
    for (unsigned long i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

// A one-shot gate that steps (or the test) wait on; never times out.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

struct Progress {
    int percent;
    QString text;
};

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zomra::serviceProgress()->start();
        m_progressConnection = QObject::connect(
            zomra::serviceProgress(), &zomra::ProgressStatusService::updateProcProgress,
            [this](int percent, const QString& text) {
                std::lock_guard<std::mutex> lock(m_progressMutex);
                m_progress.push_back({percent, text});
            });
        m_oomConnection = QObject::connect(zomra::serviceProgress(),
                                           &zomra::ProgressStatusService::memoryAllocationFailed,
                                           [this] { ++m_oomSignals; });
    }
    void TearDown() override
    {
        QObject::disconnect(m_progressConnection);
        QObject::disconnect(m_oomConnection);
        zomra::serviceProgress()->start(); // clear any stop request for the next test
    }

    std::vector<Progress> progress()
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
        return m_progress;
    }
    std::vector<Progress> progressTitled(const QString& title)
    {
        std::vector<Progress> out;
        for (const auto& p : progress())
            if (p.text == title)
                out.push_back(p);
        return out;
    }

    std::atomic<int> m_oomSignals{0};

private:
    QMetaObject::Connection m_progressConnection;
    QMetaObject::Connection m_oomConnection;
    std::mutex m_progressMutex;
    std::vector<Progress> m_progress;
};

TEST_F(WorkerTest, OneThreadRunsStepsInOrderOnTheCallingThread)
{
    for (unsigned long threads : {0ul, 1ul}) {
        ScriptedWorker worker(5);
        EXPECT_EQ(worker.state(), Worker::Idle);
        EXPECT_TRUE(Worker::manage(worker, QStringLiteral("Sequential"), threads));
        EXPECT_EQ(worker.ran(), iota(0, 5));
        EXPECT_EQ(worker.initThread, std::this_thread::get_id());
        EXPECT_EQ(worker.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_EQ(worker.state(), Worker::Finished);
        EXPECT_EQ(worker.noSteps(), 5u);
        EXPECT_EQ(worker.step(), 5u);
    }
    // One progress report per step, under the title, as a percentage.
    const auto reports = progressTitled(QStringLiteral("Sequential"));
    ASSERT_EQ(reports.size(), 10u);
    const int expected[] = {20, 40, 60, 80, 100};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reports[5 + i].percent, expected[i]);

    ScriptedWorker empty(0);
    EXPECT_TRUE(Worker::manage(empty, QStringLiteral("Empty"), 4));
    EXPECT_EQ(empty.state(), Worker::Finished);
    EXPECT_TRUE(empty.ran().empty());
}

TEST_F(WorkerTest, ManyThreadsRunStepZeroFirstThenTheRestInParallel)
{
    const unsigned long steps = 40;
    const unsigned long threads = 4;
    std::atomic<bool> zeroDone{false};
    std::atomic<int> startedBeforeZero{0};
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    // Steps 1 and 2 each wait for the other: only a parallel run gets past.
    Gate oneStarted, twoStarted;

    ScriptedWorker worker(steps, [&](ScriptedWorker&, unsigned long i) {
        const int now = ++inside;
        int seen = maxInside;
        while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
        }
        if (i == 0) {
            // Gives other threads every chance to start too early.
            for (int k = 0; k < 2000; ++k)
                std::this_thread::yield();
            zeroDone = true;
        } else {
            if (!zeroDone)
                ++startedBeforeZero;
            if (i == 1) {
                oneStarted.open();
                twoStarted.wait();
            } else if (i == 2) {
                twoStarted.open();
                oneStarted.wait();
            }
        }
        --inside;
        return true;
    });

    EXPECT_TRUE(Worker::manage(worker, QStringLiteral("Parallel"), threads));
    EXPECT_EQ(worker.ran().front(), 0u);
    EXPECT_EQ(worker.ranSorted(), iota(0, steps)); // each step exactly once
    EXPECT_EQ(startedBeforeZero, 0);
    EXPECT_LE(maxInside.load(), static_cast<int>(threads));
    EXPECT_GE(maxInside.load(), 2);
    EXPECT_EQ(worker.initThread, std::this_thread::get_id());
    EXPECT_EQ(worker.state(), Worker::Finished);
    EXPECT_EQ(worker.step(), steps);

    const auto reports = progressTitled(QStringLiteral("Parallel"));
    ASSERT_EQ(reports.size(), steps);
    EXPECT_EQ(std::max_element(reports.begin(), reports.end(),
                               [](const Progress& a, const Progress& b) { return a.percent < b.percent; })
                  ->percent,
              100);
}

// How a run is ended early, with the thread counts it is checked under.
enum class Ender { ServiceStop, WorkerStop, FalseStep };

TEST_F(WorkerTest, DispatchEndsAfterStopOrFailedStep)
{
    struct Case {
        Ender ender;
        unsigned long threads;
        unsigned long endingStep;
        int state;
    };
    const Case cases[] = {
        {Ender::ServiceStop, 1, 2, Worker::Stopped},  {Ender::ServiceStop, 3, 0, Worker::Stopped},
        {Ender::WorkerStop, 1, 2, Worker::Stopped},   {Ender::WorkerStop, 3, 0, Worker::Stopped},
        {Ender::FalseStep, 1, 2, Worker::Failed},     {Ender::FalseStep, 3, 0, Worker::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ender " << static_cast<int>(c.ender) << ", threads "
                                          << c.threads);
        zomra::serviceProgress()->start();
        ScriptedWorker worker(10, [&](ScriptedWorker& w, unsigned long i) {
            if (i != c.endingStep)
                return true;
            switch (c.ender) {
            case Ender::ServiceStop:
                zomra::serviceProgress()->stop();
                return true;
            case Ender::WorkerStop:
                w.stop();
                EXPECT_TRUE(w.stopRequested());
                return true;
            case Ender::FalseStep:
                return false;
            }
            return true;
        });
        EXPECT_FALSE(Worker::manage(worker, QStringLiteral("Ended"), c.threads));
        EXPECT_EQ(worker.ran(), iota(0, c.endingStep + 1));
        EXPECT_EQ(worker.state(), c.state);
    }

    // A stop request pending before the run lets no step start.
    zomra::serviceProgress()->stop();
    ScriptedWorker late(3);
    EXPECT_FALSE(Worker::manage(late, QStringLiteral("Late"), 1));
    EXPECT_TRUE(late.ran().empty());
    EXPECT_EQ(late.state(), Worker::Stopped);
    zomra::serviceProgress()->start();

    // A failed init runs no step.
    ScriptedWorker refused(3);
    refused.initResult = false;
    EXPECT_FALSE(Worker::manage(refused, QStringLiteral("Refused"), 2));
    EXPECT_TRUE(refused.ran().empty());
    EXPECT_EQ(refused.state(), Worker::Failed);
}

TEST_F(WorkerTest, ExceptionsFailTheRunWithoutEscaping)
{
    struct Case {
        const char* title;
        unsigned long threads;
        long throwingStep; // -1: do_init throws
        bool standard;     // a std::exception, or some other thrown value
        const char* message;
        std::vector<unsigned long> ran;
    };
    const Case cases[] = {
        {"Init throws", 1, -1, true, "no cameras", {}},
        {"Step zero throws", 4, 0, true, "bad image", {0}},
        {"Middle step throws", 1, 3, true, "bad image", {0, 1, 2, 3}},
        {"Odd value thrown", 1, 1, false, "unknown exception", {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        velkad::test::LogCapture sink;
        const auto thrower = [&] {
            if (c.standard)
                throw std::runtime_error(c.message);
            throw 42;
        };
        ScriptedWorker worker(8, [&](ScriptedWorker&, unsigned long i) {
            if (static_cast<long>(i) == c.throwingStep)
                thrower();
            return true;
        });
        if (c.throwingStep < 0)
            worker.initAction = thrower;
        bool result = true;
        EXPECT_NO_THROW(result = Worker::manage(worker, QString::fromLatin1(c.title), c.threads));
        EXPECT_FALSE(result);
        EXPECT_EQ(worker.state(), Worker::Failed);
        EXPECT_EQ(worker.message(), QString::fromLatin1(c.message));
        EXPECT_EQ(worker.ran(), c.ran);
        const QStringList errors = sink.messages(zomra::log::error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].contains(QLatin1String(c.title)));
        EXPECT_TRUE(errors[0].contains(QLatin1String(c.message)));
    }

    // An exception in a parallel step stops dispatch the same way. Steps
    // after it hold until the failure is recorded, so with 3 threads at most
    // two of them (6 and 7) can have been claimed.
    ScriptedWorker parallel(200, [](ScriptedWorker& w, unsigned long i) -> bool {
        if (i == 5)
            throw std::runtime_error("tile unreadable");
        while (i > 5 && !w.stopRequested())
            std::this_thread::yield();
        return true;
    });
    EXPECT_FALSE(Worker::manage(parallel, QStringLiteral("Parallel throw"), 3));
    EXPECT_EQ(parallel.message(), QStringLiteral("tile unreadable"));
    const auto ran = parallel.ranSorted();
    ASSERT_GE(ran.size(), 6u);
    EXPECT_LE(ran.size(), 8u);
    EXPECT_EQ(std::vector<unsigned long>(ran.begin(), ran.begin() + 6), iota(0, 6));
    EXPECT_LE(ran.back(), 7u);
    EXPECT_EQ(m_oomSignals, 0);

    // A message from an earlier run does not survive a new one.
    int run = 0;
    ScriptedWorker again(2, [&](ScriptedWorker& w, unsigned long i) {
        if (i == 1 && run == 0)
            w.setMessage(QStringLiteral("step 1 refused"));
        return i == 0;
    });
    EXPECT_FALSE(Worker::manage(again, QStringLiteral("Again"), 1));
    EXPECT_EQ(again.message(), QStringLiteral("step 1 refused"));
    run = 1;
    EXPECT_FALSE(Worker::manage(again, QStringLiteral("Again"), 1));
    EXPECT_EQ(again.message(), QString());
}

TEST_F(WorkerTest, OutOfMemoryIsReportedToTheProgressService)
{
    for (unsigned long threads : {1ul, 3ul}) {
        ScriptedWorker worker(6, [](ScriptedWorker&, unsigned long i) -> bool {
            if (i == 4)
                throw std::bad_alloc();
            return true;
        });
        EXPECT_FALSE(Worker::manage(worker, QStringLiteral("Big"), threads));
        EXPECT_EQ(worker.state(), Worker::Failed);
        EXPECT_EQ(worker.message(), QString::fromLatin1(std::bad_alloc().what()));
    }
    EXPECT_EQ(m_oomSignals, 2);
}

TEST_F(WorkerTest, StartRunsInTheBackgroundAndReportsItsState)
{
    Gate entered, release;
    ScriptedWorker worker(4, [&](ScriptedWorker&, unsigned long i) {
        if (i == 1) {
            entered.open();
            release.wait();
        }
        return true;
    });
    worker.stopAndWait(); // never started: returns at once
    EXPECT_EQ(worker.state(), Worker::Idle);

    worker.start(1);
    entered.wait();
    EXPECT_EQ(worker.state(), Worker::Running);
    EXPECT_EQ(worker.noSteps(), 4u);
    EXPECT_EQ(worker.step(), 1u);
    worker.start(1); // already running: ignored
    EXPECT_FALSE(Worker::manage(worker, QStringLiteral("Twice"), 1));
    release.open();
    worker.wait();
    worker.wait(); // a second wait returns at once
    EXPECT_EQ(worker.state(), Worker::Finished);
    EXPECT_EQ(worker.ran(), iota(0, 4));
    EXPECT_EQ(worker.threads.count(std::this_thread::get_id()), 0u);
    EXPECT_NE(worker.initThread, std::this_thread::get_id());
    // The background run reports no progress of its own.
    EXPECT_TRUE(progressTitled(QString()).empty());

    // Runs again from the start; with several threads too.
    worker.order.clear();
    worker.start(3);
    worker.wait();
    EXPECT_EQ(worker.state(), Worker::Finished);
    EXPECT_EQ(worker.ranSorted(), iota(0, 4));
}

TEST_F(WorkerTest, StopEndsABackgroundRunAndAWaitingStep)
{
    // Step 1 holds until released; stop() lets it finish, nothing after runs.
    Gate entered, release;
    ScriptedWorker held(5, [&](ScriptedWorker&, unsigned long i) {
        if (i == 1) {
            entered.open();
            release.wait();
        }
        return true;
    });
    held.start(1);
    entered.wait();
    held.stop();
    EXPECT_EQ(held.state(), Worker::Stopping);
    release.open();
    held.wait();
    EXPECT_EQ(held.state(), Worker::Stopped);
    EXPECT_EQ(held.ran(), iota(0, 2));

    // A step that waits for other steps polls stopRequested() and ends.
    Gate waiting;
    ScriptedWorker waiter(3, [&](ScriptedWorker& w, unsigned long i) {
        if (i == 0) {
            waiting.open();
            while (!w.stopRequested())
                std::this_thread::yield();
            return false;
        }
        return true;
    });
    waiter.start(2);
    waiting.wait();
    waiter.stopAndWait();
    EXPECT_EQ(waiter.state(), Worker::Stopped);
    EXPECT_EQ(waiter.ran(), iota(0, 1));

    // stop() leaves no trace on the next run.
    ScriptedWorker fresh(3);
    fresh.stop();
    EXPECT_TRUE(Worker::manage(fresh, QStringLiteral("Fresh"), 1));
    EXPECT_EQ(fresh.state(), Worker::Finished);
}

TEST_F(WorkerTest, RunsNestAndEachReportsUnderItsOwnTitle)
{
    struct Case {
        unsigned long innerThreads;
        bool innerFails;
    };
    for (const Case c : {Case{1, false}, Case{3, false}, Case{1, true}, Case{3, true}}) {
        SCOPED_TRACE(::testing::Message() << "inner threads " << c.innerThreads << ", fails "
                                          << c.innerFails);
        ScriptedWorker inner(4, [&](ScriptedWorker&, unsigned long i) {
            return !(c.innerFails && i == 2);
        });
        ScriptedWorker outer(3, [&](ScriptedWorker&, unsigned long i) {
            if (i == 1)
                return Worker::manage(inner, QStringLiteral("Inner"), c.innerThreads);
            return true;
        });
        EXPECT_EQ(Worker::manage(outer, QStringLiteral("Outer"), 1), !c.innerFails);
        EXPECT_EQ(outer.ran(), c.innerFails ? iota(0, 2) : iota(0, 3));
        EXPECT_EQ(outer.state(), c.innerFails ? Worker::Failed : Worker::Finished);
        EXPECT_EQ(inner.state(), c.innerFails ? Worker::Failed : Worker::Finished);
    }
    // Inner reports count against its own 4 steps, outer's against 3.
    for (const auto& p : progressTitled(QStringLiteral("Inner")))
        EXPECT_TRUE(p.percent == 25 || p.percent == 50 || p.percent == 75 || p.percent == 100);
    for (const auto& p : progressTitled(QStringLiteral("Outer")))
        EXPECT_TRUE(p.percent == 33 || p.percent == 66 || p.percent == 100);
}

} // namespace
