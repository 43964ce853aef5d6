// The upload worker against the HTTPS fake and the stand-in preparation
// program: the request byte for byte, preparation failures, cancels, and
// answers that are not success.
#include "UploadTestSupport.h"
#include "platform/Profile.h"
#include "upload/UploadRequest.h"
#include "upload/UploadWorker.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace upload;
using testsupport::FakeHttpsServer;

namespace {

class UploadWorkerTest : public ::testing::Test, public UploadFixture
{
protected:
    UploadWorker worker;

    UploadJob job(const std::string &clip, const std::string &title = "A_00001.MOV")
    {
        UploadJob j;
        j.token = "TOKEN-1";
        j.title = title;
        j.clipPath = clip;
        j.settings = settings();
        j.preparerPath = preparer();
        j.tempParent = home.path("tmp");
        return j;
    }

    UploadOutcome runToEnd(UploadJob j)
    {
        EXPECT_TRUE(worker.start(std::move(j)));
        worker.join();
        return worker.outcome();
    }

    bool tmpIsEmpty() const { return std::filesystem::is_empty(home.path("tmp")); }
};

} // namespace

TEST_F(UploadWorkerTest, RequestByteForByteForEachKind)
{
    struct Case
    {
        const char *name;
        const char *contentType;
    } cases[] = {{"A_00001.MOV", "video/quicktime"}, {"B_00002.AVI", "video/avi"}, {"c.mp4", "video/quicktime"}};
    size_t n = 0;
    std::set<std::string> boundaries;
    for (const auto &c : cases) {
        std::string bytes;
        const std::string clip = makeClip(c.name, 3 * 1024 * 1024 + 17, &bytes);
        const std::string title = std::string("Drive \"5\" <") + c.name + "> 100%";
        ASSERT_EQ(runToEnd(job(clip, title)), UploadOutcome::Answered) << c.name;
        EXPECT_EQ(worker.status(), 201);
        EXPECT_DOUBLE_EQ(worker.progress(), 1.0);

        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), ++n);
        const auto &r = reqs.back();
        // A fresh boundary per upload, which the clip's bytes do not hold.
        const std::string contentType = r.header("Content-Type");
        const std::string prefix = "multipart/related; boundary=\"";
        ASSERT_EQ(contentType.rfind(prefix, 0), 0u) << contentType;
        const std::string boundary = contentType.substr(prefix.size(), contentType.size() - prefix.size() - 1);
        EXPECT_EQ(boundary.rfind("trivex-", 0), 0u) << boundary;
        EXPECT_TRUE(boundaries.insert(boundary).second) << boundary;
        EXPECT_EQ(bytes.find("\n--" + boundary), std::string::npos);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, kUploadPath);
        // Our header lines in our order, among those the transfer adds (Host, Accept, Content-Length).
        const std::vector<std::string> ours = {
            "Authorization: GoogleLogin auth=TOKEN-1",
            "GData-Version: 2",
            "X-GData-Client: ytapi-Trivex-Viewer-abc123-0",
            "X-GData-Key: key=AI39si-test-key-0123456789",
            std::string("Slug: Drive \"5\" <") + c.name + "> 100%25",
            "Content-Type: multipart/related; boundary=\"" + boundary + "\"",
        };
        std::vector<std::string> seen;
        for (const auto &line : r.headerLines)
            if (std::find(ours.begin(), ours.end(), line) != ours.end())
                seen.push_back(line);
        EXPECT_EQ(seen, ours) << c.name;
        EXPECT_EQ(r.header("Expect"), "");
        const ClipKind kind = *ClipKindOf(c.name);
        const std::string expected = BodyHead(kind, title, boundary) + bytes + BodyTail(boundary);
        EXPECT_EQ(r.header("Content-Length"), std::to_string(expected.size()));
        EXPECT_TRUE(r.complete);
        EXPECT_TRUE(r.body == expected) << c.name << ": body differs";
        EXPECT_NE(expected.find(std::string("Content-Type: ") + c.contentType + "\n"), std::string::npos);
        EXPECT_EQ(platform::GetPrivateProfileString("VIDEO", "Path", "", "setting.ini", 4096), clip);
    }

    // The preparation ran in a private folder (0700) per upload, removed
    // afterwards; nothing landed in the folder we run from.
    auto starts = preparerStarts();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_NE(starts[0].second, starts[1].second);
    for (const auto &[pid, cwd] : starts)
        EXPECT_EQ(cwd.rfind(home.path("tmp/trivex-upload."), 0), 0u) << cwd;
    EXPECT_TRUE(tmpIsEmpty());
    for (const char *name : {"temp.mov", "temp.avi", "temp.dat"})
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
}

TEST_F(UploadWorkerTest, PrivateFolderIsOursAlone)
{
    // Watch the folder while the preparation program sits in it.
    setPreparerMode("hang");
    const std::string clip = makeClip("A.MOV", 1000);
    ASSERT_TRUE(worker.start(job(clip)));
    ASSERT_TRUE(waitUntil([&] { return preparerStarts().size() == 1; }));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(preparerStarts()[0].second.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    worker.cancel();
    worker.join();
    EXPECT_EQ(worker.outcome(), UploadOutcome::Cancelled);
}

TEST_F(UploadWorkerTest, FailedPreparationSendsNothing)
{
    const std::string clip = makeClip("A_00001.MOV", 4096);
    // A first success leaves ProcessPathError at 1; it must not stand for the next clip.
    ASSERT_EQ(runToEnd(job(clip)), UploadOutcome::Answered);
    const size_t before = server.requests().size();

    struct Case
    {
        const char *mode;
        UploadOutcome outcome;
    } cases[] = {
        {"silent", UploadOutcome::PrepareFailed},  // exit 0 without reporting anything
        {"fail", UploadOutcome::PrepareFailed},    // reports failure
        {"nowrite", UploadOutcome::PrepareFailed}, // reports success but leaves no copy
        {"badexit", UploadOutcome::PrepareFailed}, // copy made, but the exit status says failure
    };
    for (const auto &c : cases) {
        setPreparerMode(c.mode);
        EXPECT_EQ(runToEnd(job(clip)), c.outcome) << c.mode;
    }
    UploadJob missing = job(clip);
    missing.preparerPath = home.path("no-such-program");
    EXPECT_EQ(runToEnd(missing), UploadOutcome::StartFailed);
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(UploadWorkerTest, NothingLeavesWithoutSettingsOrWithAnUnknownKind)
{
    const std::string clip = makeClip("A.MOV", 100);
    UploadJob j = job(clip);
    j.settings = ServiceSettings{};
    EXPECT_EQ(runToEnd(j), UploadOutcome::NotConfigured);
    j = job(makeClip("A.mkv", 100));
    EXPECT_EQ(runToEnd(j), UploadOutcome::NotConfigured);
    EXPECT_TRUE(preparerStarts().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UploadWorkerTest, CancelDuringPreparationKillsTheProgram)
{
    setPreparerMode("hang");
    ASSERT_TRUE(worker.start(job(makeClip("A.MOV", 100))));
    ASSERT_TRUE(waitUntil([&] { return preparerStarts().size() == 1; }));
    EXPECT_FALSE(worker.start(job(makeClip("B.MOV", 100)))); // one worker at a time
    const int pid = preparerStarts()[0].first;
    auto t0 = std::chrono::steady_clock::now();
    worker.cancel();
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(worker.outcome(), UploadOutcome::Cancelled);
    EXPECT_NE(::kill(pid, 0), 0); // gone (and reaped)
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(UploadWorkerTest, CancelEndsWhatThePreparationProgramStarted)
{
    setPreparerMode("family");
    ASSERT_TRUE(worker.start(job(makeClip("A.MOV", 100))));
    const std::string childLog = clipsLog + ".child";
    int child = 0;
    ASSERT_TRUE(waitUntil([&] { return bool(std::ifstream(childLog) >> child); }));
    worker.cancel();
    worker.join();
    EXPECT_EQ(worker.outcome(), UploadOutcome::Cancelled);
    // Gone, or a zombie left for whoever reaps orphans here.
    auto ended = [child] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    EXPECT_TRUE(waitUntil(ended, 10000)) << "child " << child << " still runs";
}

TEST_F(UploadWorkerTest, OneUploadPerUserAtATime)
{
    // The clip reaches the preparation program through the user's one
    // setting.ini: a second upload meanwhile would hand over its own clip.
    setPreparerMode("hang");
    const std::string first = makeClip("A.MOV", 100);
    ASSERT_TRUE(worker.start(job(first)));
    ASSERT_TRUE(waitUntil([&] { return preparerStarts().size() == 1; }));
    UploadWorker second;
    ASSERT_TRUE(second.start(job(makeClip("B.MOV", 100))));
    second.join();
    EXPECT_EQ(second.outcome(), UploadOutcome::OtherUploadRunning);
    EXPECT_EQ(preparerStarts().size(), 1u);
    EXPECT_EQ(platform::GetPrivateProfileString("VIDEO", "Path", "", "setting.ini", 4096), first);
    worker.cancel();
    worker.join();

    // Once the first has ended, the next may go.
    setPreparerMode("copy");
    EXPECT_EQ(runToEnd(job(makeClip("B.MOV", 100))), UploadOutcome::Answered);
}

TEST_F(UploadWorkerTest, CancelWhileTheServerStopsReading)
{
    server.setReply(FakeHttpsServer::Reply::partial(FakeHttpsServer::Reply::StopReading, 64 * 1024));
    ASSERT_TRUE(worker.start(job(makeClip("A.MOV", 16 * 1024 * 1024))));
    ASSERT_TRUE(waitUntil([&] { return worker.transferring() && server.bodyBytesRead() >= 64 * 1024; }));
    // The line is stuck: progress stands still short of the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double stuck = worker.progress();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(worker.progress(), stuck);
    EXPECT_LT(stuck, 1.0);
    // The clip is streamed from the prepared copy: no second copy of it in
    // the temporary folder while it is sent.
    ASSERT_EQ(preparerStarts().size(), 1u);
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(preparerStarts()[0].second))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"temp.mov"});
    auto t0 = std::chrono::steady_clock::now();
    worker.cancel();
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(worker.outcome(), UploadOutcome::Cancelled);
    EXPECT_FALSE(worker.transferring());
    EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(UploadWorkerTest, AnswersOtherThanCreated)
{
    const std::string clip = makeClip("A.MOV", 512 * 1024);
    struct Case
    {
        const char *what;
        FakeHttpsServer::Reply reply;
        long status;
    } cases[] = {
        {"500 after the last byte", FakeHttpsServer::Reply::answer(500, "oops", 300), 500},
        {"200", FakeHttpsServer::Reply::answer(200, ""), 200},
        {"closed mid-body", FakeHttpsServer::Reply::partial(FakeHttpsServer::Reply::CloseMidBody, 100 * 1024), 0},
    };
    for (const auto &c : cases) {
        server.setReply(c.reply);
        EXPECT_EQ(runToEnd(job(clip)), UploadOutcome::Answered) << c.what;
        EXPECT_EQ(worker.status(), c.status) << c.what;
    }
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_TRUE(reqs[0].complete); // the 500 came after the whole body
    EXPECT_FALSE(reqs[2].complete);
}
