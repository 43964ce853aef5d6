#include "export/ExportWorker.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace exporter {

namespace {

// Passes progress on, no more often than every 100 ms, with the time left.
class TimedObserver final : public ExportObserver
{
public:
    TimedObserver(const std::atomic<bool> &cancel, const ExportWorker::Callbacks &callbacks)
        : m_cancel(cancel), m_callbacks(callbacks), m_start(Clock::now()), m_last(m_start)
    {
    }
    void OnProgress(double fraction) override
    {
        const Clock::time_point now = Clock::now();
        if (fraction < 1.0 && now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        const double elapsed = std::chrono::duration<double>(now - m_start).count();
        const double left = fraction > 0.01 && elapsed > 0.3 ? elapsed * (1.0 - fraction) / fraction : -1.0;
        if (m_callbacks.progress)
            m_callbacks.progress(fraction, left);
    }
    bool Cancelled() override { return m_cancel; }

private:
    using Clock = std::chrono::steady_clock;
    const std::atomic<bool> &m_cancel;
    const ExportWorker::Callbacks &m_callbacks;
    Clock::time_point m_start, m_last;
};

} // namespace

ExportWorker::~ExportWorker()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool ExportWorker::Start(ExportRequest request, Callbacks callbacks)
{
    if (m_running)
        return false;
    if (m_thread.joinable())
        m_thread.join(); // the last run has ended; its thread is done but not yet joined
    m_cancel = false;
    m_running = true;
    const int ownerNiceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    m_thread = std::thread([this, ownerNiceness, request = std::move(request), callbacks = std::move(callbacks)] {
        // Behind playback: the encoder's threads start from this one and
        // inherit its niceness, so the picture beside an export keeps its pace.
        ::pthread_setname_np(::pthread_self(), "trivex-export");
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), ExportNiceness(ownerNiceness));
        TimedObserver observer(m_cancel, callbacks);
        const ExportOutcome outcome = RunExport(request, observer);
        m_running = false;
        if (callbacks.finished)
            callbacks.finished(outcome);
    });
    return true;
}

} // namespace exporter
