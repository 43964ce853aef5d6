// One worker thread that serves the latest request: a request replaces one
// still waiting and cancels the one being worked on, whose results are then
// refused. The clip list's details, a folder scan, a GPS log and a trip
// summary all read files that may take seconds, away from the user-interface
// thread, and only the newest ask matters.
//
// Threads: the constructor, Request, Cancel, Stop and the destructor run on
// the owner's thread; `work` runs on the worker thread, started by the first
// request. m_lock guards m_pending, m_serving and m_stop. Job::Post runs its
// hand-off under m_lock, so nothing is posted once Cancel, a newer Request or
// Stop has returned; the hand-off passes the result to the owner's thread (a
// queued call) and never runs window code there and then. Job::Cancelled is
// an atomic a long work may poll between steps.
//
// An owner whose `work` uses the owner's members calls Stop() first in its
// own destructor, before those members go.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace platform {

template <typename Ask> class LatestRequestWorker
{
public:
    class Job
    {
    public:
        // Runs `handOff` under the worker's lock unless this job was cancelled
        // or the worker stops; true when it ran.
        template <typename F> bool Post(F &&handOff)
        {
            std::lock_guard lock(m_worker.m_lock);
            if (m_worker.m_stop || m_worker.m_serving != m_serial)
                return false;
            std::forward<F>(handOff)();
            return true;
        }
        // Set once a newer request, Cancel or Stop came: the work may end early.
        const std::atomic<bool> &Cancelled() const { return m_worker.m_cancel; }

    private:
        friend class LatestRequestWorker;
        Job(LatestRequestWorker &worker, std::uint64_t serial) : m_worker(worker), m_serial(serial) {}
        LatestRequestWorker &m_worker;
        std::uint64_t m_serial;
    };
    using Work = std::function<void(Ask, Job &)>;

    explicit LatestRequestWorker(Work work) : m_work(std::move(work)) {}
    ~LatestRequestWorker() { Stop(); }
    LatestRequestWorker(const LatestRequestWorker &) = delete;
    LatestRequestWorker &operator=(const LatestRequestWorker &) = delete;

    void Request(Ask request)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_stop)
                return;
            m_pending = std::move(request);
            m_serving = 0; // the job under way posts nothing more
            m_cancel = true;
        }
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        m_wake.notify_one();
    }

    // Drops a waiting request and cancels the one under way.
    void Cancel()
    {
        std::lock_guard lock(m_lock);
        m_pending.reset();
        m_serving = 0;
        m_cancel = true;
    }

    // Cancels and waits for the worker thread; later requests are ignored.
    void Stop()
    {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
            m_pending.reset();
            m_serving = 0;
            m_cancel = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void Run()
    {
        for (std::uint64_t serial = 1;; ++serial) {
            Ask request;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [this] { return m_stop || m_pending.has_value(); });
                if (m_stop)
                    return;
                request = std::move(*m_pending);
                m_pending.reset();
                m_serving = serial;
                m_cancel = false;
            }
            Job job(*this, serial);
            m_work(std::move(request), job);
        }
    }

    Work m_work;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<Ask> m_pending; // guarded by m_lock
    std::uint64_t m_serving = 0;  // the job whose posts go through; 0: none; guarded by m_lock
    bool m_stop = false;          // guarded by m_lock
    std::atomic<bool> m_cancel{false};
    std::thread m_thread; // owner's thread only
};

} // namespace platform
