// The latest-request worker: a newer request cancels the one under way and
// refuses its results, requests that wait collapse to the last one, and
// nothing is posted after Cancel or Stop.
#include "platform/LatestRequestWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Worker = platform::LatestRequestWorker<int>;

// Work that holds request 1 until released, then posts it; other requests
// post at once. Posts land in `posted`.
struct Fixture
{
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, released = false;
    bool firstCancelled = false, firstPostWent = true;
    std::vector<int> posted;
    Worker worker{[this](int n, Worker::Job &job) {
        if (n == 1) {
            std::unique_lock l(lock);
            started = true;
            changed.notify_all();
            changed.wait(l, [this] { return released; });
            firstCancelled = job.Cancelled();
        }
        const bool went = job.Post([&] {
            std::lock_guard l(lock);
            posted.push_back(n);
            changed.notify_all();
        });
        if (n == 1) {
            std::lock_guard l(lock);
            firstPostWent = went;
        }
    }};

    void waitStarted()
    {
        std::unique_lock l(lock);
        ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(10), [this] { return started; }));
    }
    void release()
    {
        std::lock_guard l(lock);
        released = true;
        changed.notify_all();
    }
    std::vector<int> waitPosted(size_t count)
    {
        std::unique_lock l(lock);
        changed.wait_for(l, std::chrono::seconds(10), [&] { return posted.size() >= count; });
        return posted;
    }
};

TEST(LatestRequestWorker, ANewerRequestCancelsTheOneUnderWayAndWaitingOnesCollapse)
{
    Fixture f;
    f.worker.Request(1);
    f.waitStarted();
    f.worker.Request(2);
    f.worker.Request(3); // replaces 2 before it began
    f.release();
    EXPECT_EQ(f.waitPosted(1), std::vector<int>{3});
    f.worker.Stop();
    EXPECT_TRUE(f.firstCancelled);
    EXPECT_FALSE(f.firstPostWent);
    EXPECT_EQ(f.posted, std::vector<int>{3});
}

TEST(LatestRequestWorker, NothingIsPostedAfterCancelOrStop)
{
    {
        Fixture f;
        f.worker.Request(1);
        f.waitStarted();
        f.worker.Cancel();
        f.release();
        f.worker.Request(4); // served after a cancel
        EXPECT_EQ(f.waitPosted(1), std::vector<int>{4});
        f.worker.Stop();
        EXPECT_FALSE(f.firstPostWent);
    }
    {
        Fixture f;
        f.worker.Request(1);
        f.waitStarted();
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            f.release();
        });
        f.worker.Stop(); // waits for the job under way, which posts nothing
        releaser.join();
        f.worker.Request(5); // ignored once stopped
        EXPECT_TRUE(f.posted.empty());
        EXPECT_FALSE(f.firstPostWent);
    }
}

} // namespace
