// A FIFO planted where code expects a file. Should the code under test wait
// on it (opening it for reading blocks until a writer comes), the guard opens
// the writing end after a patience of some seconds so the test goes on, and
// reports that it had to.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class FifoGuard
{
public:
    explicit FifoGuard(std::string path, std::chrono::milliseconds patience = std::chrono::seconds(3))
        : m_path(std::move(path))
    {
        m_made = ::mkfifo(m_path.c_str(), 0600) == 0;
        m_watcher = std::thread([this, patience] {
            std::unique_lock lock(m_mutex);
            if (m_cv.wait_for(lock, patience, [this] { return m_done; }))
                return;
            while (!m_done) {
                // Succeeds only while someone holds the reading end.
                const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_released = true;
                    ::close(fd);
                }
                m_cv.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_done; });
            }
        });
    }
    ~FifoGuard()
    {
        done();
        ::unlink(m_path.c_str());
    }
    FifoGuard(const FifoGuard &) = delete;
    FifoGuard &operator=(const FifoGuard &) = delete;

    bool made() const { return m_made; }
    // The code under test has returned.
    void done()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        if (m_watcher.joinable())
            m_watcher.join();
    }
    // True when the code under test waited on the FIFO.
    bool hadToRelease() const { return m_released; }

private:
    std::string m_path;
    bool m_made = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;            // guarded by m_mutex
    std::atomic<bool> m_released{false};
    std::thread m_watcher;
};
