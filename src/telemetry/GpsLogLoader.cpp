/*
 * Each request is loaded on the worker's thread into a new CGpsTelemetry, with its path treated as
 * readable. The result carries the request's count back and is handed to `post` through the job.
 */
#include "telemetry/GpsLogLoader.h"

namespace telemetry {

GpsLogLoader::GpsLogLoader(Post post)
    : m_post(std::move(post)), m_worker([this](GpsLogRequest request, auto &job) {
          GpsLogResult result;
          result.request = request.request;
          result.path = request.path;
          result.telemetry = std::make_shared<CGpsTelemetry>();
          result.telemetry->SetWorkFolder(request.workFolder);
          result.telemetry->LoadGpsLog(request.path, 1, request.total, result.firstLat, result.firstLng);
          job.Post([&] { m_post(std::move(result)); });
      })
{
}

GpsLogLoader::~GpsLogLoader()
{
    m_worker.Stop();
}

void GpsLogLoader::Request(GpsLogRequest request)
{
    m_worker.Request(std::move(request));
}

} // namespace telemetry
