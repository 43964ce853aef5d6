// The upload button, timer and display rules, with a recording view in place
// of the window, the HTTPS fake and the stand-in preparation program.
#include "UploadTestSupport.h"
#include "upload/SignIn.h"
#include "upload/UploadController.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace upload;
using testsupport::FakeHttpsServer;

namespace {

// Stores every call the controller makes on the view in public fields so that each test can check
// afterwards what would have been shown; nothing is drawn.
class RecordingView : public UploadView
{
public:
    std::string signInToken = "TOKEN-1";
    std::optional<Clip> clip;
    Button button = Button::SignIn;
    // Stays empty until setConnectionPicture is called, so a test can tell "never set" apart from
    // an offline picture.
    std::optional<bool> online;
    std::set<int> marked;
    // Holds only the latest bitmap per control, while imageDraws counts every call; four draws
    // after the first tick means one call for each of the four percent controls.
    std::map<int, int> images; // control -> bitmap
    int imageDraws = 0;
    // -1 means the controller never set the bar; the tests expect 0 once an upload has ended.
    int progressBar = -1;
    // tickUntilTimerStops loops on this flag, so a controller that never stops its timer makes
    // that loop run to its deadline.
    bool timerRunning = false;
    int signIns = 0;
    std::vector<std::string> messages;

    void setUploadButton(Button b) override { button = b; }
    void setConnectionPicture(bool on) override { online = on; }
    void markEntry(int index) override { marked.insert(index); }
    void clearEntryMarks() override { marked.clear(); }
    void setPercentImage(int control, int bitmap) override
    {
        images[control] = bitmap;
        ++imageDraws;
    }
    void showPercentControls() override {}
    void setProgressBar(int percent) override { progressBar = percent; }
    void startTimer() override { timerRunning = true; }
    void stopTimer() override { timerRunning = false; }
    // Counts each dialog run and returns signInToken, so a test can check that a second press with
    // a token does not ask again.
    std::string runSignIn() override
    {
        ++signIns;
        return signInToken;
    }
    void showMessage(const std::string &text) override { messages.push_back(text); }
    // An empty optional stands for no entry selected, which the last case of
    // NoUploadWithoutTokenReachOrKnownKind uses.
    std::optional<Clip> selectedClip() override { return clip; }
};

// Bases are built before members, so the fixture's home, certificates and server exist when the
// constructor body wires the controller to them; members go in reverse order, so controller is
// destroyed before view.
class UploadControllerTest : public ::testing::Test, public UploadFixture
{
protected:
    RecordingView view;
    // Read through the reachable lambda on every press, so a test can change it between presses.
    bool reachable = true;
    std::unique_ptr<UploadController> controller;

    UploadControllerTest()
    {
        UploadController::Environment env;
        // Calls settings() at each use, so the controller always gets the running server's URLs
        // and test certificates.
        env.settings = [this] { return settings(); };
        env.reachable = [this](const std::string &) { return reachable; };
        env.preparerPath = preparer();
        // The fixture creates this folder; the worker is expected to make its private folder under
        // it.
        env.tempParent = home.path("tmp");
        controller = std::make_unique<UploadController>(view, env);
        // Entry index 2 is what markEntry must receive: SignInThenUploadThenQuietEnd expects
        // marked to be {2} while uploading.
        view.clip = UploadView::Clip{2, "A_00001.MOV", makeClip("A_00001.MOV", 2 * 1024 * 1024)};
    }

    // Ticks as the window's timer would (faster) until it stops.
    void tickUntilTimerStops()
    {
        // Generous: a loaded machine under the sanitizers is slow.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Also ends after 120 seconds, so a controller that never stops its timer fails the
        // following EXPECT instead of hanging the run.
        while (view.timerRunning && std::chrono::steady_clock::now() < end) {
            controller->onTick();
            // A quarter of the window's second: six equal ticks still mean a
            // stall of well over a second, not a slow sanitizer build.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
};

} // namespace

TEST_F(UploadControllerTest, SignInThenUploadThenQuietEnd)
{
    // An empty token makes the press run the sign-in dialog first; with TOKEN-1 back, the same
    // press goes on to start the upload.
    controller->setToken("");
    controller->onButton();
    EXPECT_EQ(view.signIns, 1);
    EXPECT_EQ(controller->token(), "TOKEN-1");
    EXPECT_EQ(view.online, true);
    EXPECT_TRUE(controller->uploading());
    EXPECT_EQ(view.button, UploadView::Button::Cancel);
    EXPECT_EQ(view.marked, std::set<int>{2});
    EXPECT_TRUE(view.timerRunning);

    controller->onTick(); // the first tick draws every control
    EXPECT_EQ(view.imageDraws, 4);
    tickUntilTimerStops();
    EXPECT_FALSE(view.timerRunning);
    EXPECT_FALSE(controller->uploading());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(view.marked.empty());
    EXPECT_EQ(view.button, UploadView::Button::Upload);
    // When an upload ends, the bar goes back to 0 and all four digit controls are blanked.
    EXPECT_EQ(view.progressBar, 0);
    for (int control : kPercentControls)
        EXPECT_EQ(view.images[control], kBlankBitmap);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].complete);

    // Signed in already: the next press uploads without the dialog.
    controller->onButton();
    EXPECT_EQ(view.signIns, 1);
    tickUntilTimerStops();
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UploadControllerTest, EveryOtherResultIsReportedAndEndsTheUpload)
{
    struct Case
    {
        const char *what;
        const char *mode;
        FakeHttpsServer::Reply reply;
        std::string message;
    } cases[] = {
        {"500 after the body", "copy", FakeHttpsServer::Reply::answer(500, "no", 1500), "respones:500"},
        {"no answer", "copy", FakeHttpsServer::Reply::partial(FakeHttpsServer::Reply::CloseMidBody, 1000), "respones:0"},
        {"preparation failed", "fail", FakeHttpsServer::Reply::answer(201), "Error(0x02)"},
    };
    // Set once: each case must end with uploading() false, or the next press would cancel instead
    // of start.
    controller->setToken("TOKEN-1");
    for (const auto &c : cases) {
        // Both mode and reply are set before the press, because the preparation program reads its
        // mode when it starts.
        setPreparerMode(c.mode);
        server.setReply(c.reply);
        // Cleared so that each case compares only the one message its own result produced.
        view.messages.clear();
        controller->onButton();
        ASSERT_TRUE(controller->uploading()) << c.what;
        tickUntilTimerStops();
        EXPECT_EQ(view.messages, std::vector<std::string>{c.message}) << c.what;
        EXPECT_TRUE(view.marked.empty()) << c.what;
        EXPECT_EQ(view.button, UploadView::Button::Upload) << c.what;
        EXPECT_FALSE(controller->uploading());
    }
}

TEST_F(UploadControllerTest, PressDuringTransferCancelsAndOneWorkerAtATime)
{
    // The server stops reading after 64 KiB, so a 16 MiB clip cannot finish and the worker stays
    // in its transfer.
    server.setReply(FakeHttpsServer::Reply::partial(FakeHttpsServer::Reply::StopReading, 64 * 1024));
    view.clip->path = makeClip("A_00001.MOV", 16 * 1024 * 1024);
    controller->setToken("TOKEN-1");
    controller->onButton();
    // Waiting for the transfer makes the next press cancel a send, not the preparation.
    ASSERT_TRUE(waitUntil([&] { return controller->worker().transferring(); }));

    // The display resets at once, even though the worker thread may still be ending.
    controller->onButton(); // cancel
    EXPECT_FALSE(controller->uploading());
    EXPECT_TRUE(view.marked.empty());
    EXPECT_EQ(view.button, UploadView::Button::Upload);
    if (controller->workerBusy()) { // too early for a second worker while the first ends
        controller->onButton();
        EXPECT_FALSE(controller->uploading());
    }
    // The timer keeps running until the ended worker has been collected, which workerBusy() then
    // confirms.
    tickUntilTimerStops();
    EXPECT_FALSE(controller->workerBusy());
    EXPECT_TRUE(view.messages.empty());

    // A small clip and a 201 reply let the new upload finish quickly once the old worker is gone.
    server.setReply(FakeHttpsServer::Reply::answer(201, ""));
    view.clip->path = makeClip("A_00001.MOV", 256 * 1024);
    controller->onButton(); // now it may start again
    EXPECT_TRUE(controller->uploading());
    tickUntilTimerStops();
    EXPECT_TRUE(server.requests().back().complete);
}

// In "hang" mode the preparation program keeps running until it is killed.
TEST_F(UploadControllerTest, CancelDuringPreparation)
{
    setPreparerMode("hang");
    controller->setToken("TOKEN-1");
    controller->onButton();
    // The program logs its pid when it starts, so the cancel is sure to reach a live process.
    ASSERT_TRUE(waitUntil([&] { return preparerStarts().size() == 1; }));
    controller->onButton();
    EXPECT_FALSE(controller->uploading());
    tickUntilTimerStops();
    EXPECT_FALSE(controller->workerBusy());
    // kill with signal 0 only checks whether the process exists; non-zero means the cancelled
    // program is gone.
    EXPECT_NE(::kill(preparerStarts()[0].first, 0), 0);
    EXPECT_TRUE(server.requests().empty());
}

// The server stops reading, so progress stands still; the controller must give up on its own after
// enough ticks.
TEST_F(UploadControllerTest, StalledTransferSignsOut)
{
    server.setReply(FakeHttpsServer::Reply::partial(FakeHttpsServer::Reply::StopReading, 64 * 1024));
    view.clip->path = makeClip("A_00001.MOV", 16 * 1024 * 1024);
    controller->setToken("TOKEN-1");
    controller->onButton();
    ASSERT_TRUE(waitUntil([&] { return controller->worker().transferring(); }));
    // At most 2400 ticks 50 ms apart, about 120 seconds, ending as soon as the controller drops
    // the upload.
    for (int i = 0; i < 2400 && controller->uploading(); ++i) {
        controller->onTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(controller->uploading());
    // Giving up on a stalled line also discards the token, so the next press signs in again.
    EXPECT_EQ(controller->token(), kNoToken);
    EXPECT_EQ(view.button, UploadView::Button::SignIn);
    EXPECT_EQ(view.online, false);
    tickUntilTimerStops();
    EXPECT_FALSE(controller->workerBusy());
    EXPECT_TRUE(view.messages.empty()); // the stopped worker's result is not shown
}

TEST_F(UploadControllerTest, NoUploadWithoutTokenReachOrKnownKind)
{
    view.signInToken = kNoToken; // the dialog failed or was left
    controller->setToken("");
    // The dialog returns kNoToken: no upload starts, the button stays SignIn and the picture shows
    // offline.
    controller->onButton();
    EXPECT_FALSE(controller->uploading());
    EXPECT_EQ(view.button, UploadView::Button::SignIn);
    EXPECT_EQ(view.online, false);

    controller->setToken("TOKEN-1");
    // With the server unreachable, the press discards the token as well.
    reachable = false;
    controller->onButton();
    EXPECT_FALSE(controller->uploading());
    EXPECT_EQ(controller->token(), kNoToken);
    EXPECT_EQ(view.online, false);

    reachable = true;
    controller->setToken("TOKEN-1");
    // A .mkv clip has no known kind, so the only result is kWrongKindText.
    view.clip = UploadView::Clip{0, "trip.mkv", makeClip("trip.mkv", 100)};
    controller->onButton();
    EXPECT_FALSE(controller->uploading());
    EXPECT_EQ(view.messages, std::vector<std::string>{kWrongKindText});

    view.clip.reset();
    view.messages.clear();
    controller->onButton();
    EXPECT_FALSE(controller->uploading());
    EXPECT_EQ(view.button, UploadView::Button::Upload);
    EXPECT_TRUE(view.messages.empty());
    // None of the four refused presses reached the server or started the preparation program.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(preparerStarts().empty());
}

TEST_F(UploadControllerTest, DisplayRestsAtOneHundredWhileTheAnswerIsAwaited)
{
    // The reply is held back, so the whole body is sent while the worker is still waiting for the
    // answer.
    server.setReply(FakeHttpsServer::Reply::answer(201, "", 4000));
    controller->setToken("TOKEN-1");
    controller->onButton();
    controller->onTick();
    ASSERT_TRUE(waitUntil([&] { return controller->worker().progress() >= 1.0; }));
    ASSERT_TRUE(controller->workerBusy()); // the answer is still on its way
    // A tick taken once everything has been sent but before the answer arrives.
    controller->onTick();
    EXPECT_EQ(view.progressBar, 0);
    for (int control : kPercentControls)
        EXPECT_EQ(view.images[control], kBlankBitmap) << control;
    EXPECT_TRUE(controller->uploading());
    EXPECT_TRUE(view.timerRunning); // so the answer is still handled
    tickUntilTimerStops();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.button, UploadView::Button::Upload);
}

TEST_F(UploadControllerTest, UnreadableWorkingFolderIsToldAndTheUploadGoesOn)
{
    // The folder the program runs in is removed under it.
    const std::filesystem::path before = std::filesystem::current_path();
    // The folder is entered and then removed, so the process's current directory no longer exists.
    const std::string gone = home.path("gone");
    std::filesystem::create_directories(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    controller->setToken("TOKEN-1");
    controller->onButton();
    tickUntilTimerStops();
    // Restored before the assertions, because a failing ASSERT_EQ would return and leave the
    // process in a removed folder.
    std::filesystem::current_path(before);
    // Exactly one message, yet the request still went out and was complete.
    EXPECT_EQ(view.messages, std::vector<std::string>{kWorkingFolderText});
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].complete);
}

TEST_F(UploadControllerTest, FailuresOfTheirOwnHaveMessagesOfTheirOwn)
{
    controller->setToken("TOKEN-1");

    // No private folder in the temporary-files folder.
    UploadController::Environment env;
    env.settings = [this] { return settings(); };
    env.reachable = [](const std::string &) { return true; };
    env.preparerPath = preparer();
    // A parent folder that does not exist, so the worker cannot make its private folder.
    env.tempParent = home.path("no-such-folder");
    // A second view keeps these messages apart from those of the fixture's view.
    RecordingView other;
    other.clip = view.clip;
    {
        // The block destroys this controller before other.messages is checked, and other outlives
        // it.
        UploadController noFolder(other, env);
        noFolder.setToken("TOKEN-1");
        noFolder.onButton();
        // Joining the worker and then taking one tick is enough for the controller to pick up and
        // show the result.
        noFolder.worker().join();
        noFolder.onTick();
    }
    EXPECT_EQ(other.messages, std::vector<std::string>{kNoFolderText});
    EXPECT_NE(std::string(kNoFolderText), std::string(kWorkingFolderText));

    // A second upload of the same user while one is being prepared.
    setPreparerMode("hang");
    controller->onButton();
    ASSERT_TRUE(waitUntil([&] { return preparerStarts().size() == 1; }));
    // A folder that exists, so the only reason left to refuse is the running upload.
    env.tempParent = home.path("tmp");
    other.messages.clear();
    {
        UploadController second(other, env);
        second.setToken("TOKEN-1");
        second.onButton();
        second.worker().join();
        second.onTick();
    }
    EXPECT_EQ(other.messages, std::vector<std::string>{kOtherUploadText});
    controller->onButton(); // cancel the first
    tickUntilTimerStops();
    // The refused second upload never started the preparation program.
    EXPECT_EQ(preparerStarts().size(), 1u);
}
