// The GPS log read on the loader's thread: the same columns and first fix as
// a load on the caller's thread, the request's number handed back, and
// nothing posted once the loader is being destroyed.
#include "TestLogs.h"

#include "sample-drive/NmeaGen.h"
#include "telemetry/GpsLogLoader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace telemetry;
using namespace testlogs;
namespace gen = trivex::nmeagen;

TEST(GpsLogLoader, LoadsOnItsOwnThreadAsTheCallerWould)
{
    TempDir dir;
    gen::NmeaOptions o;
    o.seconds = 30;
    ASSERT_TRUE(gen::WriteNmeaLog(dir / "REC_00001.nmea", o));
    CGpsTelemetry here;
    double lat = 0, lng = 0;
    here.LoadGpsLog(dir / "REC_00001.nmea", 1, 30, lat, lng);
    ASSERT_EQ(here.m_hasGps, 1);

    std::mutex lock;
    std::vector<GpsLogResult> results;
    std::thread::id caller = std::this_thread::get_id(), poster;
    {
        GpsLogLoader loader([&](GpsLogResult r) {
            std::lock_guard guard(lock);
            poster = std::this_thread::get_id();
            results.push_back(std::move(r));
        });
        loader.Request({1, dir / "missing_00001.nmea", 30, {}});
        loader.Request({2, dir / "REC_00001.nmea", 30, dir.path()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            {
                std::lock_guard guard(lock);
                if ((!results.empty() && results.back().request == 2) || std::chrono::steady_clock::now() > deadline)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        loader.Request({3, dir / "REC_00001.nmea", 30, {}}); // dropped or answered, never after the end
    }
    std::lock_guard guard(lock);
    ASSERT_FALSE(results.empty());
    const GpsLogResult *last = nullptr;
    for (const GpsLogResult &r : results)
        if (r.request == 2)
            last = &r;
    ASSERT_NE(last, nullptr);
    EXPECT_NE(poster, caller);
    EXPECT_EQ(last->firstLat, lat);
    EXPECT_EQ(last->firstLng, lng);
    EXPECT_EQ(last->telemetry->m_hasGps, 1);
    for (auto c : {CGpsTelemetry::kLat, CGpsTelemetry::kSpeed, CGpsTelemetry::kAccelZ, CGpsTelemetry::kRouteLat}) {
        ASSERT_EQ(last->telemetry->GetColumn(c).Size(), here.GetColumn(c).Size()) << CGpsTelemetry::ColumnName(c);
        for (std::int64_t i = 0; i < here.GetColumn(c).Size(); ++i)
            EXPECT_EQ(last->telemetry->GetColumn(c).At(i), here.GetColumn(c).At(i));
    }
    EXPECT_FALSE(ReadFile(dir / "data_path.xml").empty()); // the route file, in the work folder asked for
}
