#include "zomra/framework/Worker.h"

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

#include <zomra/framework/Services.h>
#include <zomra/log/Log.h>

namespace zomra {

Worker::Worker(unsigned long threads)
    : m_threads(threads)
{
}

Worker::~Worker()
{
    try {
        std::lock_guard<std::mutex> lock(m_runnerMutex);
        // A joinable std::thread destroyed un-joined aborts the program.
        if (m_runner.joinable() && m_runner.get_id() != std::this_thread::get_id()) {
            m_stop = true;
            m_runner.join();
        } else if (m_runner.joinable()) {
            m_runner.detach();
        }
    } catch (...) {
    }
}

unsigned long Worker::noSteps() const { return m_noSteps; }
unsigned long Worker::step() const { return m_done; }
int Worker::state() const { return m_state; }

QString Worker::message() const
{
    std::lock_guard<std::mutex> lock(m_messageMutex);
    return m_message;
}

void Worker::setMessage(const QString& message)
{
    std::lock_guard<std::mutex> lock(m_messageMutex);
    m_message = message;
}

bool Worker::stopRequested() const { return !mayDispatch(); }

bool Worker::mayDispatch() const
{
    return !m_failed && !m_stop && !serviceProgress()->shouldStop();
}

void Worker::beginRun()
{
    m_stop = false;
    m_failed = false;
    m_done = 0;
    m_noSteps = 0;
    setMessage(QString());
    m_state = Running;
}

void Worker::start(unsigned long threads)
{
    std::lock_guard<std::mutex> lock(m_runnerMutex);
    bool idle = false;
    if (!m_busy.compare_exchange_strong(idle, true))
        return;
    // The thread of an earlier run has ended; release it before reuse.
    if (m_runner.joinable())
        m_runner.join();
    beginRun();
    try {
        m_runner = std::thread([this, threads] { execute(QString(), threads, false); });
    } catch (const std::exception& e) {
        recordException(QString(), QStringLiteral("start"), e.what(), false);
        m_state = Failed;
        m_busy = false;
    }
}

void Worker::wait()
{
    std::lock_guard<std::mutex> lock(m_runnerMutex);
    if (m_runner.joinable() && m_runner.get_id() != std::this_thread::get_id())
        m_runner.join();
}

void Worker::stop()
{
    m_stop = true;
    int running = Running;
    m_state.compare_exchange_strong(running, Stopping);
}

void Worker::stopAndWait()
{
    stop();
    wait();
}

bool Worker::manage(Worker& worker, const QString& title, unsigned long threads)
{
    bool idle = false;
    if (!worker.m_busy.compare_exchange_strong(idle, true)) {
        try {
            zomra::log_error() << title << ": the worker is already running";
        } catch (...) {
        }
        return false;
    }
    worker.beginRun();
    return worker.execute(title, threads, true);
}

bool Worker::execute(const QString& title, unsigned long threads, bool reportProgress) noexcept
{
    bool complete = false;
    unsigned long steps = 0;
    if (runInit(title, steps)) {
        m_noSteps = steps;
        if (steps > 0 && mayDispatch() && runStep(title, 0, reportProgress)) {
            if (threads <= 1) {
                for (unsigned long i = 1; i < steps && mayDispatch(); ++i)
                    if (!runStep(title, i, reportProgress))
                        break;
            } else if (steps > 1) {
                runPool(title, threads, reportProgress);
            }
        }
        complete = !m_failed && m_done == steps;
    }

    bool stopped = m_stop;
    if (!complete && !stopped) {
        try {
            stopped = serviceProgress()->shouldStop();
        } catch (...) {
        }
    }
    m_state = complete ? Finished : (stopped ? Stopped : Failed);
    m_busy = false;
    return complete;
}

bool Worker::runInit(const QString& title, unsigned long& steps) noexcept
{
    bool ok = false;
    try {
        ok = do_init(steps);
    } catch (const std::bad_alloc& e) {
        recordException(title, QStringLiteral("initialisation"), e.what(), true);
    } catch (const std::exception& e) {
        recordException(title, QStringLiteral("initialisation"), e.what(), false);
    } catch (...) {
        recordException(title, QStringLiteral("initialisation"), "unknown exception", false);
    }
    if (!ok)
        m_failed = true;
    return ok;
}

bool Worker::runStep(const QString& title, unsigned long i, bool reportProgress) noexcept
{
    bool ok = false;
    try {
        ok = do_step(i);
    } catch (const std::bad_alloc& e) {
        recordException(title, QStringLiteral("step %1").arg(i), e.what(), true);
    } catch (const std::exception& e) {
        recordException(title, QStringLiteral("step %1").arg(i), e.what(), false);
    } catch (...) {
        recordException(title, QStringLiteral("step %1").arg(i), "unknown exception", false);
    }
    if (!ok) {
        m_failed = true;
        return false;
    }
    const unsigned long done = ++m_done;
    if (reportProgress) {
        try {
            serviceProgress()->setProgress(done, static_cast<unsigned long>(m_noSteps), title);
        } catch (...) {
        }
    }
    return true;
}

void Worker::runPool(const QString& title, unsigned long threads, bool reportProgress) noexcept
{
    const unsigned long steps = m_noSteps;
    std::mutex dispatchMutex;
    unsigned long next = 1;

    // Claiming under one mutex starts steps in index order and lets no step
    // start once a failure or a stop has been seen.
    auto body = [&]() noexcept {
        try {
            for (;;) {
                unsigned long i = 0;
                {
                    std::lock_guard<std::mutex> lock(dispatchMutex);
                    if (next >= steps || !mayDispatch())
                        return;
                    i = next++;
                }
                if (!runStep(title, i, reportProgress))
                    return;
            }
        } catch (...) {
            m_failed = true;
        }
    };

    const unsigned long wanted = std::min(threads, steps - 1);
    std::vector<std::thread> pool;
    try {
        pool.reserve(wanted);
        for (unsigned long t = 0; t < wanted; ++t)
            pool.emplace_back(body);
    } catch (const std::exception& e) {
        // Out of threads: the ones created carry on; with none, run here.
        try {
            zomra::log_warning() << title << ": could only start " << pool.size() << " of "
                                 << wanted << " threads: " << e.what();
        } catch (...) {
        }
    }
    if (pool.empty())
        body();
    for (std::thread& thread : pool)
        thread.join();
}

void Worker::recordException(const QString& title, const QString& where, const char* what,
                             bool outOfMemory) noexcept
{
    try {
        setMessage(QString::fromUtf8(what));
    } catch (...) {
    }
    try {
        zomra::log_error() << (title.isEmpty() ? QStringLiteral("Worker") : title) << ": exception in "
                           << where << ": " << what;
    } catch (...) {
    }
    if (outOfMemory) {
        try {
            serviceProgress()->notifyMemoryAllocationFailed();
        } catch (...) {
        }
    }
}

} // namespace zomra
