#include "telemetry/TripSummaryWorker.h"

#include "telemetry/TripSummary.h"

#include <chrono>

namespace telemetry {

std::string TripSummaryText(const std::string &clipPath)
{
    const TripSummary summary = SummariseDrive(clipPath);
    if (summary.fixSeconds == 0)
        return {};
    return "Trip: " + FormatTripSummary(summary);
}

TripSummaryWorker::TripSummaryWorker(Post post) : m_post(std::move(post)) {}

TripSummaryWorker::~TripSummaryWorker()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_pending.reset();
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void TripSummaryWorker::Request(const std::string &clip)
{
    {
        std::lock_guard lock(m_lock);
        m_pending = clip;
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    m_wake.notify_one();
}

void TripSummaryWorker::Run()
{
    for (;;) {
        TripSummaryResult result;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || m_pending.has_value(); });
            if (m_stop)
                return;
            result.clip = std::move(*m_pending);
            m_pending.reset();
        }
        const auto start = std::chrono::steady_clock::now();
        result.text = TripSummaryText(result.clip);
        result.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::lock_guard lock(m_lock);
        if (m_stop)
            return;
        m_post(std::move(result));
    }
}

} // namespace telemetry
