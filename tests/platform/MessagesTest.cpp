/*
 * Tests the window-message layer. RegisterWindow turns a handler into an HWND, and every message
 * reaches that handler on the registering thread whenever it pumps through PumpMessages or
 * PumpUntil. PostMessage queues a message and returns at once. SendMessage waits for the handler's
 * result, and if it is called from another thread it only finishes while the window's thread
 * pumps. Timers arrive as WM_TIMER carrying their identifier. Unregistering drops queued posts and
 * releases blocked senders with 0. Each test calls qtApp() first.
 */
#include "platform/Messages.h"
#include "QtApp.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace platform;

namespace {

class Messages : public ::testing::Test
{
protected:
    void SetUp() override { qtApp(); }
};

TEST_F(Messages, PostedFromAnotherThreadArriveOnTheWindowThreadInOrder)
{
    std::vector<LPARAM> seconds;
    bool closed = false, offThread = false;
    QThread *ui = QThread::currentThread();
    HWND w = RegisterWindow([&](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // The |= keeps a single stray delivery on another thread visible after thousands of
        // correct ones.
        offThread |= QThread::currentThread() != ui;
        if (msg == WM_PLAYER_TIME) {
            EXPECT_EQ(wParam, 2000u);
            seconds.push_back(lParam);
        } else if (msg == WM_PLAYER_CLOSED) {
            closed = true;
        }
        return 0;
    });
    ASSERT_NE(w, 0u);
    std::thread engine([w] {
        // Each post carries its index as lParam, so the check below catches any loss or reordering
        // among the 2000 posts.
        for (int i = 0; i < 2000; ++i)
            PostMessage(w, WM_PLAYER_TIME, 2000, i);
        PostMessage(w, WM_PLAYER_CLOSED, 0, 0);
    });
    // WM_PLAYER_CLOSED is posted last, so if posts keep their order, every time message has
    // already been handled once closed is true.
    EXPECT_TRUE(PumpUntil([&] { return closed; }, 500, 10));
    engine.join();
    EXPECT_FALSE(offThread);
    ASSERT_EQ(seconds.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(seconds[size_t(i)], i);
    UnregisterWindow(w);
}

TEST_F(Messages, SentMessagesRunSynchronouslyFromAnyThread)
{
    QThread *ui = QThread::currentThread();
    HWND w = RegisterWindow([&](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        EXPECT_EQ(QThread::currentThread(), ui);
        return msg == 0x2000 ? LRESULT(wParam) * 10 + lParam : -1;
    });
    // Sent from the window's own thread, the handler runs directly: 4 * 10 + 2 = 42.
    EXPECT_EQ(SendMessage(w, 0x2000, 4, 2), 42);

    std::atomic<LRESULT> fromWorker{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // This call blocks until the main thread pumps, and then returns 7 * 10 + 3 = 73.
        fromWorker = SendMessage(w, 0x2000, 7, 3);
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 500, 5));
    worker.join();
    EXPECT_EQ(fromWorker.load(), 73);

    // Unknown windows and what cannot be posted.
    EXPECT_EQ(SendMessage(w + 1000, 0x2000, 1, 1), 0);
    EXPECT_FALSE(PostMessage(w + 1000, 0x2000, 1, 1));
    EXPECT_FALSE(PostMessage(w, WM_COPYDATA, 0, 0));
    EXPECT_FALSE(PostMessage(0, 0x2000, 0, 0));
    UnregisterWindow(w);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(Messages, UnregisteringDropsPendingMessagesAndReleasesSenders)
{
    int handled = 0;
    // The handler counts every delivery, so handled staying 0 proves that none of the five posts
    // and not the send ran.
    HWND w = RegisterWindow([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; });
    for (int i = 0; i < 5; ++i)
        PostMessage(w, 0x2000, 0, 0);
    std::atomic<LRESULT> sent{-1};
    std::thread sender([&] { sent = SendMessage(w, 0x2001, 0, 0); });
    // The send is queued behind the posts; the window goes before anything runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The sender is still blocked here; unregistering must wake it with 0, or the join below
    // hangs.
    UnregisterWindow(w);
    sender.join();
    EXPECT_EQ(sent.load(), 0);
    PumpMessages();
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(PostMessage(w, 0x2000, 0, 0));
}

TEST_F(Messages, AWindowMayCloseItselfInsideItsHandler)
{
    HWND w = 0;
    int after = 0;
    // w is captured by reference, so the handler sees the value assigned once RegisterWindow
    // returns.
    w = RegisterWindow([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_CLOSE)
            UnregisterWindow(w);
        else
            ++after;
        return 0;
    });
    PostMessage(w, WM_CLOSE, 0, 0);
    // This post is queued behind WM_CLOSE. Once the handler unregisters the window it must be
    // dropped, and the two pumps give it the chance to slip through.
    PostMessage(w, 0x2000, 0, 0);
    PumpMessages();
    PumpMessages();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(after, 0);
}

TEST_F(Messages, TimersTickWithTheirIdentifiersUntilKilled)
{
    int upload = 0, watchdog = 0;
    HWND w = RegisterWindow([&](UINT msg, WPARAM id, LPARAM) -> LRESULT {
        if (msg == WM_TIMER && id == TIMER_UPLOAD)
            ++upload;
        if (msg == WM_TIMER && id == TIMER_WATCHDOG)
            ++watchdog;
        return 0;
    });
    EXPECT_EQ(SetTimer(w, TIMER_UPLOAD, 10), TIMER_UPLOAD);
    EXPECT_EQ(SetTimer(w, TIMER_WATCHDOG, 10), TIMER_WATCHDOG);
    // Setting an identifier that already runs returns the same identifier.
    EXPECT_EQ(SetTimer(w, TIMER_WATCHDOG, 10), TIMER_WATCHDOG); // restart, not a second timer
    // Identifier 0 and an unknown window both give 0.
    EXPECT_EQ(SetTimer(w, 0, 10), 0u);
    EXPECT_EQ(SetTimer(w + 1000, 5, 10), 0u);
    EXPECT_TRUE(PumpUntil([&] { return upload >= 3 && watchdog >= 3; }, 300, 10));
    EXPECT_TRUE(KillTimer(w, TIMER_UPLOAD));
    EXPECT_FALSE(KillTimer(w, TIMER_UPLOAD));
    // Ticks already queued before the kill are flushed here, so frozen holds the final count.
    PumpMessages();
    int frozen = upload;
    PumpUntil([] { return false; }, 5, 10);
    EXPECT_EQ(upload, frozen);
    // The watchdog has kept ticking after the upload timer was killed.
    EXPECT_GT(watchdog, 3);

    // Timers of a window that is a gone stop with it; a timer set from another thread is refused.
    uintptr_t fromThread = 99;
    std::thread([&] { fromThread = SetTimer(w, 7, 10); }).join();
    EXPECT_EQ(fromThread, 0u);
    UnregisterWindow(w);
    frozen = watchdog;
    PumpUntil([] { return false; }, 5, 10);
    EXPECT_EQ(watchdog, frozen);
}

TEST_F(Messages, PumpUntilGivesUpAfterItsBound)
{
    auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    // The condition stays false, so PumpUntil returns false, and it must do so well within two
    // seconds.
    EXPECT_FALSE(PumpUntil([&] { return ++rounds > 1000; }, 3, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    bool flag = false;
    // The handler returns the assignment flag = true, so one delivery ends the wait below.
    HWND w = RegisterWindow([&](UINT, WPARAM, LPARAM) -> LRESULT { return flag = true; });
    PostMessage(w, 0x2000, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return flag; }, 3, 1));
    UnregisterWindow(w);
}

} // namespace
