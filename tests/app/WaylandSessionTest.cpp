// The shipped programs on a Wayland desktop: a headless Wayland compositor
// with XWayland (weston), the viewer started as a user's session would start
// it (WAYLAND_DISPLAY and DISPLAY set, no platform chosen), playing a drive.
// Both the front picture in the main window and the rear picture in the rear
// window must draw, read back from the X server by their frame marks.
#include "ScratchFolder.h"
#include "sample-drive/MediaGen.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "XScreen.h" // after gtest: Xlib's macros clash with its names

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace mg = trivex::mediagen;

namespace {

using Clock = std::chrono::steady_clock;

struct Child
{
    pid_t pid = -1;
    ~Child() { stop(); }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

// Spawns argv with the current environment changed by `set` ("NAME=VALUE",
// or "NAME" alone to remove it), output to `log`.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &set, const std::string &log)
{
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) {
        const std::string kv = *e;
        bool replaced = false;
        for (const std::string &s : set)
            replaced = replaced || kv.substr(0, kv.find('=')) == s.substr(0, s.find('='));
        if (!replaced)
            envs.push_back(kv);
    }
    for (const std::string &s : set)
        if (s.find('=') != std::string::npos)
            envs.push_back(s);
    std::vector<char *> a, e;
    for (const std::string &s : argv)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    for (std::string &s : envs)
        e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mark of `camera` drawn in some viewable window titled `title` or below it.
bool cameraShows(Display *d, const std::string &title, mg::Camera camera)
{
    for (Window top : xscreen::FindWindowsTitled(d, title))
        if (xscreen::FindMark(d, top, camera, 120, 68).index >= 0)
            return true;
    return false;
}

int ignoreErrors(Display *, XErrorEvent *) { return 0; } // windows come and go while we look

class WaylandSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (access("/usr/bin/weston", X_OK) != 0)
            GTEST_SKIP() << "weston is not installed";
        ASSERT_TRUE(m_scratch.ok());
        m_dir = m_scratch.path();
        m_runtime = m_dir + "/runtime";
        ASSERT_EQ(mkdir(m_runtime.c_str(), 0700), 0);
        m_socket = "trivex-test-" + std::to_string(getpid());
        m_weston.pid = spawn({"/usr/bin/weston", "--backend=headless-backend.so", "--xwayland",
                              "--socket=" + m_socket, "--width=1366", "--height=768", "--idle-time=0"},
                             {"XDG_RUNTIME_DIR=" + m_runtime, "XDG_CONFIG_HOME=" + m_dir, "WAYLAND_DISPLAY"},
                             m_dir + "/weston.log");
        ASSERT_GT(m_weston.pid, 0);
        const std::string listening = "xserver listening on display :";
        for (int i = 0; i < 200 && m_display.empty(); ++i) {
            const std::string log = readFile(m_dir + "/weston.log");
            const size_t at = log.find(listening);
            if (at != std::string::npos) {
                const size_t from = at + listening.size() - 1;
                m_display = log.substr(from, log.find_first_not_of("0123456789", from + 1) - from);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ASSERT_FALSE(m_display.empty()) << readFile(m_dir + "/weston.log");
    }

    void TearDown() override
    {
        m_weston.stop(); // before its folder goes with m_scratch
    }

    // The environment of a program started in this Wayland session.
    std::vector<std::string> session(bool withX) const
    {
        return {"XDG_RUNTIME_DIR=" + m_runtime,
                "WAYLAND_DISPLAY=" + m_socket,
                withX ? "DISPLAY=" + m_display : "DISPLAY",
                "QT_QPA_PLATFORM",
                "TRIVEX_TAILCAM",
                "HOME=" + m_dir,
                "XDG_CONFIG_HOME=" + m_dir + "/config",
                "XDG_DATA_HOME=" + m_dir + "/data",
                "ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0"};
    }

    testsupport::ScratchFolder m_scratch{"trivex-wayland"};
    std::string m_dir, m_runtime, m_socket, m_display;
    Child m_weston;
};

const std::string kViewer = TRIVEX_BUILD_DIR "/src/app/trivex-viewer";

TEST_F(WaylandSession, FrontAndRearPicturesDrawThroughXWayland)
{
    mg::DriveOptions d;
    d.outDir = m_dir + "/drive";
    d.clips = 1;
    d.clip.width = 320;
    d.clip.height = 180;
    d.clip.seconds = 30; // outlasts the look on a busy machine
    std::string error;
    ASSERT_TRUE(mg::WriteDrive(d, nullptr, &error)) << error;

    Child viewer;
    viewer.pid = spawn({kViewer, "--play", d.outDir}, session(true), m_dir + "/viewer.log");
    ASSERT_GT(viewer.pid, 0);
    Display *x = XOpenDisplay(m_display.c_str());
    ASSERT_NE(x, nullptr);
    XSetErrorHandler(ignoreErrors);
    bool front = false, rear = false;
    for (const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
         Clock::now() < end && !(front && rear) && waitpid(viewer.pid, nullptr, WNOHANG) == 0;) {
        front = front || cameraShows(x, "Trivex Orla Mk7 ", mg::Camera::Front);
        rear = rear || cameraShows(x, "Rear Video", mg::Camera::Rear);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    XCloseDisplay(x);
    EXPECT_TRUE(front) << "no front picture in the main window\n" << readFile(m_dir + "/viewer.log");
    EXPECT_TRUE(rear) << "no rear picture in the rear window";
}

TEST_F(WaylandSession, WithoutAnXServerTheViewerSaysSoInOneLine)
{
    Child viewer;
    viewer.pid = spawn({kViewer}, session(false), m_dir + "/viewer.log");
    ASSERT_GT(viewer.pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(viewer.pid, &status, 0), viewer.pid);
    viewer.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(readFile(m_dir + "/viewer.log"),
              "trivex-viewer: plays video in X11 windows and needs an X server (on Wayland: XWayland); "
              "DISPLAY is not set\n");
}

} // namespace
