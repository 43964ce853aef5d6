// The trip summary worked out on the worker's thread: the latest request is
// answered with the same text as on the caller's thread, and nothing is
// posted once the worker is being destroyed.
#include "TestLogs.h"

#include "sample-drive/NmeaGen.h"
#include "telemetry/TripSummaryWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace telemetry;
using namespace testlogs;
namespace gen = trivex::nmeagen;

TEST(TripSummaryWorker, AnswersOnItsOwnThread)
{
    TempDir dir;
    gen::NmeaOptions o;
    o.seconds = 20;
    for (int clip = 0; clip < 3; ++clip) {
        o.driveOffset = 20 * clip;
        ASSERT_TRUE(gen::WriteNmeaLog(dir / ("REC_0000" + std::to_string(clip + 1) + ".nmea"), o));
    }
    const std::string clip = dir / "REC_00002.MOV";
    const std::string expected = TripSummaryText(clip);
    ASSERT_EQ(expected.rfind("Trip: ", 0), 0u) << expected;
    EXPECT_EQ(TripSummaryText(dir / "NONE_00001.MOV"), "");

    std::mutex lock;
    std::vector<TripSummaryResult> results;
    std::thread::id caller = std::this_thread::get_id(), poster;
    {
        TripSummaryWorker worker([&](TripSummaryResult r) {
            std::lock_guard guard(lock);
            poster = std::this_thread::get_id();
            results.push_back(std::move(r));
        });
        for (int i = 0; i < 5; ++i)
            worker.Request(dir / "REC_00001.MOV");
        worker.Request(clip);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            {
                std::lock_guard guard(lock);
                if ((!results.empty() && results.back().clip == clip) || std::chrono::steady_clock::now() > deadline)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Destroyed with a request waiting: it is dropped, the thread joins.
        worker.Request(dir / "REC_00003.MOV");
    }
    std::lock_guard guard(lock);
    ASSERT_FALSE(results.empty());
    EXPECT_LE(results.size(), 7u);
    const auto last = std::find_if(results.begin(), results.end(), [&](const auto &r) { return r.clip == clip; });
    ASSERT_NE(last, results.end());
    EXPECT_EQ(last->text, expected);
    EXPECT_GE(last->milliseconds, 0.0);
    EXPECT_NE(poster, caller);
}
