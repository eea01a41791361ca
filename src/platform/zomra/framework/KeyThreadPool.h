#pragma once
// A fixed set of worker threads running keyed jobs in the order they were
// enqueued. A job that throws a std::exception stops the pool: its text is
// kept (error()), the jobs not yet started are dropped, running ones finish.
// wait() blocks until the queue is empty and no job runs; the destructor
// stops the pool and joins its threads (queued jobs are dropped).

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zomra {

template <class Key>
class key_thread_pool
{
public:
    explicit key_thread_pool(int threads)
    {
        for (int i = 0; i < (threads < 1 ? 1 : threads); ++i)
            m_threads.emplace_back([this] { loop(); });
    }
    key_thread_pool(const key_thread_pool&) = delete;
    key_thread_pool& operator=(const key_thread_pool&) = delete;
    ~key_thread_pool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_queue.clear();
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    // Ignored once the pool has stopped.
    void enqueue(const Key& key, std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            m_queue.emplace_back(key, std::move(job));
        }
        m_wake.notify_one();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
    }

    // The text of the exception that stopped the pool; empty when none did.
    std::string error() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }

private:
    void loop()
    {
        for (;;) {
            std::pair<Key, std::function<void()>> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
                ++m_running;
            }
            std::string failure;
            try {
                job.second();
            } catch (const std::exception& e) {
                failure = e.what();
                if (failure.empty())
                    failure = "exception";
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_running;
                if (!failure.empty() && m_error.empty()) {
                    m_error = failure;
                    m_stop = true;
                    m_queue.clear();
                }
            }
            m_idle.notify_all();
            m_wake.notify_all();
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<std::pair<Key, std::function<void()>>> m_queue;
    std::vector<std::thread> m_threads;
    int m_running = 0;
    bool m_stop = false;
    std::string m_error;
};

} // namespace zomra
