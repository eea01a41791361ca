#pragma once

#include <zomra/PlatformExport.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <QString>

#include <zomra/framework/NonCopyable.h>

namespace zomra {

// A job split into steps. do_init() prepares the run and says how many steps
// there are; do_step(i) performs step i. A run is started either
// synchronously with manage() or in the background with start().
//
// Running steps (manage() or start() with `threads`):
//  - do_init runs first, on the thread that runs the worker;
//  - threads <= 1: steps 0..n-1 in index order on that same thread;
//  - threads > 1: step 0 alone first (later steps may rely on it), then the
//    other steps on up to `threads` threads of their own, claimed in index
//    order;
//  - no further step is started after a step returns false or throws, after
//    stop(), or once serviceProgress()->shouldStop() is true; steps already
//    running finish;
//  - an exception from do_init or do_step never leaves the run: it is logged
//    at error level, its what() becomes message() and the run fails.
//    std::bad_alloc also raises the progress service's memoryAllocationFailed().
// Runs of different workers may nest (a step may manage() another worker).
// A worker runs one run at a time; it may be run again once a run has ended.
//
// Observers (noSteps, step, message, state, stop) may be called from any
// thread while a run goes on.
class ZOMRA_PLATFORM_EXPORT Worker : private NonCopyable {
public:
    // Values of state().
    enum State : int {
        Idle = 0,     // never run
        Running = 1,
        Stopping = 2, // stop() was called during the run
        Finished = 3, // every step returned true
        Failed = 4,   // do_init or a step returned false or threw
        Stopped = 5   // ended early by stop() or the progress service's stop request
    };

    // `threads` is the budget for parallel loops inside a step (m_threads);
    // the number of steps run at once is the argument of manage()/start().
    explicit Worker(unsigned long threads);
    // Derived classes whose runs may still be going call stopAndWait() in
    // their own destructor, while their members exist. The base destructor
    // only joins an ended background run so that its thread is not leaked.
    virtual ~Worker();

    // Prepares a run and sets the number of steps; false fails the run.
    virtual bool do_init(unsigned long& steps) = 0;
    // Performs step i; false fails the run. With a step count above 1 and
    // more than one thread, calls for different i run concurrently.
    virtual bool do_step(unsigned long i) = 0;

    // The step count of the current or last run (0 until do_init returned).
    unsigned long noSteps() const;
    // Steps completed successfully in the current or last run.
    unsigned long step() const;
    // The text set by setMessage() or by a caught exception; cleared when a run starts.
    QString message() const;
    // One of State.
    int state() const;

    // Starts a run on a thread of its own (and, with threads > 1, a pool) and
    // returns at once. Does nothing while a run of this worker is going on.
    void start(unsigned long threads);
    // Blocks until the run started by start() has ended. Returns at once when
    // there is none. Must not be called from this worker's own steps.
    void wait();
    // Asks the current run to start no further step. Returns at once.
    void stop();
    // stop(), then wait().
    void stopAndWait();

    // Runs `worker` to its end and returns then; init and the sequential
    // steps run on the calling thread (see above). The title
    // labels its progress: after each step the progress service gets
    // setProgress(steps done, step count, title). True exactly when every
    // step succeeded; false on a failure, a stop, or when the worker is
    // already running.
    static bool manage(Worker& worker, const QString& title, unsigned long threads);

protected:
    void setMessage(const QString& message);
    // True once the current run will start no further step (stop(), the
    // progress service's stop request, or a failed step). A step that waits
    // for other steps polls it so that it does not wait for steps that will
    // never run.
    bool stopRequested() const;

    unsigned long m_threads;

private:
    void beginRun();
    bool execute(const QString& title, unsigned long threads, bool reportProgress) noexcept;
    bool mayDispatch() const;
    bool runInit(const QString& title, unsigned long& steps) noexcept;
    bool runStep(const QString& title, unsigned long i, bool reportProgress) noexcept;
    void runPool(const QString& title, unsigned long threads, bool reportProgress) noexcept;
    void recordException(const QString& title, const QString& where, const char* what,
                         bool outOfMemory) noexcept;

    std::atomic<unsigned long> m_noSteps{0};
    std::atomic<unsigned long> m_done{0};
    std::atomic<int> m_state{Idle};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};

    mutable std::mutex m_messageMutex;
    QString m_message;

    std::mutex m_runnerMutex; // guards m_runner (start, wait)
    std::thread m_runner;
};

} // namespace zomra
