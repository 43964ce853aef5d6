#include "telemetry/GpsLogLoader.h"

namespace telemetry {

GpsLogLoader::GpsLogLoader(Post post) : m_post(std::move(post)) {}

GpsLogLoader::~GpsLogLoader()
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

void GpsLogLoader::Request(GpsLogRequest request)
{
    {
        std::lock_guard lock(m_lock);
        m_pending = std::move(request);
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    m_wake.notify_one();
}

void GpsLogLoader::Run()
{
    for (;;) {
        GpsLogRequest request;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || m_pending.has_value(); });
            if (m_stop)
                return;
            request = std::move(*m_pending);
            m_pending.reset();
        }
        GpsLogResult result;
        result.request = request.request;
        result.path = request.path;
        result.telemetry = std::make_shared<CGpsTelemetry>();
        result.telemetry->SetWorkFolder(request.workFolder);
        result.telemetry->LoadGpsLog(request.path, 1, request.total, result.firstLat, result.firstLng);
        std::lock_guard lock(m_lock);
        if (m_stop)
            return;
        m_post(std::move(result));
    }
}

} // namespace telemetry
