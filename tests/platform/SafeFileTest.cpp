// Private folders and writes that never follow a link. Tests run as root, so
// a folder "of another user" is made by handing it to nobody.
#include "platform/SafeFile.h"

#include "TempHome.h"

#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Owner and group given to planted files and folders so they belong to another account; chown to
// it needs root, which these tests run as.
constexpr uid_t kNobody = 65534;

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

mode_t ModeOf(const std::string &path)
{
    // lstat reports the name itself, not a link's target; if it fails, st stays zeroed and the
    // result is 0.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// What a case places at the preferred folder's name before a private folder is asked for.
enum class Planted { Nothing, PrivateFolder, OpenFolder, OthersFolder, LinkToPrivateFolder, PlainFile };

// aside is used only for the link case, as the real folder the link points at. An ASSERT failing
// inside this void helper returns from Plant only, not from the calling test.
void Plant(Planted what, const std::string &path, const std::string &aside)
{
    switch (what) {
    case Planted::Nothing:
        break;
    case Planted::PrivateFolder:
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        break;
    case Planted::OpenFolder:
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        // chmod is needed after mkdir because mkdir's mode is narrowed by the umask.
        ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
        break;
    case Planted::OthersFolder:
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        break;
    case Planted::LinkToPrivateFolder:
        ASSERT_EQ(::mkdir(aside.c_str(), 0700), 0);
        ASSERT_EQ(::symlink(aside.c_str(), path.c_str()), 0);
        break;
    case Planted::PlainFile:
        std::ofstream(path) << "x";
        break;
    }
}

TEST(SafeFile, WorkingFolderIsUsedOnlyWhenPrivate)
{
    struct Case
    {
        const char *name;
        Planted planted;
        bool usable;
    } cases[] = {
        {"missing: made private", Planted::Nothing, true},
        {"ours, 0700", Planted::PrivateFolder, true},
        {"ours, 0777", Planted::OpenFolder, false},
        {"another user's", Planted::OthersFolder, false},
        {"a link to a private folder", Planted::LinkToPrivateFolder, false},
        {"a plain file", Planted::PlainFile, false},
    };
    // Each case gets a fresh TempHome, so planted names never carry over.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const std::string preferred = home.path("Trivex");
        Plant(c.planted, preferred, home.path("elsewhere"));
        // The state is recorded before the calls so the rejected cases can show that neither mode
        // nor owner was touched.
        const struct stat before = [&] {
            struct stat st {};
            ::lstat(preferred.c_str(), &st);
            return st;
        }();

        // EnsurePrivateFolder reports whether the preferred name is usable. PrivateWorkingFolder
        // must still return a private folder either way, falling back to a name that begins with
        // the preferred name and '-'.
        EXPECT_EQ(EnsurePrivateFolder(preferred), c.usable);
        const std::string chosen = PrivateWorkingFolder(preferred);
        ASSERT_FALSE(chosen.empty());
        EXPECT_TRUE(IsPrivateFolder(chosen));
        if (c.usable) {
            EXPECT_EQ(chosen, preferred);
        } else {
            EXPECT_NE(chosen, preferred);
            EXPECT_EQ(chosen.rfind(preferred + "-", 0), 0u) << chosen;
            // What was there is left exactly as it was.
            struct stat after {};
            ::lstat(preferred.c_str(), &after);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
        // Whichever folder was chosen must also accept an atomic write.
        EXPECT_TRUE(WriteFileAtomic(chosen + "/probe", "ok"));
        EXPECT_EQ(Slurp(chosen + "/probe"), "ok");
    }
    // An empty name and the root folder yield no folder at all.
    EXPECT_EQ(PrivateWorkingFolder(""), "");
    EXPECT_EQ(PrivateWorkingFolder("/"), "");
}

TEST(SafeFile, FreshWorkingFolderGoesAtExit)
{
    TempHome home;
    const std::string preferred = home.path("Trivex");
    // Both names taken: an open folder under the shared name, a file under ours.
    ASSERT_EQ(::mkdir(preferred.c_str(), 0755), 0);
    // The shared name is taken by an open folder and the per-user name preferred-<euid> by a plain
    // file, so a fresh folder must be made under yet another name.
    std::ofstream(preferred + "-" + std::to_string(::geteuid())) << "squatted";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The folder is chosen in a child process so the parent can observe what happens to it when
    // that process exits.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string chosen = PrivateWorkingFolder(preferred);
        const bool ok = !chosen.empty() && WriteFileAtomic(chosen + "/page.html", "x");
        (void)!::write(pipeFds[1], chosen.data(), chosen.size());
        // std::exit rather than _exit, so exit-time cleanup runs before the parent checks.
        std::exit(ok ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string chosen;
    char buf[512];
    // The parent closed its copy of the write end first, so read returns 0 once the child has
    // exited instead of blocking.
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        chosen.append(buf, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit status 0 means the child got a folder and wrote a file into it.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(chosen.rfind(preferred + "-", 0), 0u) << chosen;
    EXPECT_FALSE(std::filesystem::exists(chosen)) << chosen;
    // What others own is left alone.
    EXPECT_TRUE(std::filesystem::is_directory(preferred));
    EXPECT_TRUE(std::filesystem::is_regular_file(preferred + "-" + std::to_string(::geteuid())));
}

TEST(SafeFile, AtomicWriteReplacesLinksInsteadOfFollowingThem)
{
    TempHome home;
    const std::string target = home.path("target");
    std::ofstream(target) << "precious";
    const std::string viaLink = home.path("captions.ini");
    // One link points at an existing file and one at a name that does not exist; a write that
    // followed either would change target or create created-by-link.
    ASSERT_EQ(::symlink(target.c_str(), viaLink.c_str()), 0);
    const std::string dangling = home.path("clip.mov");
    const std::string danglingTarget = home.path("created-by-link");
    ASSERT_EQ(::symlink(danglingTarget.c_str(), dangling.c_str()), 0);

    EXPECT_TRUE(WriteFileAtomic(viaLink, "[captions]\n"));
    EXPECT_TRUE(WriteFileAtomic(dangling, "clip"));

    EXPECT_EQ(Slurp(target), "precious");
    EXPECT_FALSE(fs::exists(danglingTarget));
    // The link itself is replaced by a regular file holding the new data.
    EXPECT_FALSE(fs::is_symlink(viaLink));
    EXPECT_EQ(Slurp(viaLink), "[captions]\n");
    EXPECT_EQ(Slurp(dangling), "clip");
    // No temporary file is left behind.
    int entries = 0;
    // Counting every entry catches any leftover temporary file.
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(home.root()))
        ++entries;
    EXPECT_EQ(entries, 3 + 4); // target and the two names above, and TempHome's four folders
}

TEST(SafeFile, AtomicWriteSetsTheModeAskedOrWhatTheUmaskLeaves)
{
    TempHome home;
    // With umask 0, a resulting mode of 0600 shows that the writer sets the mode itself rather
    // than relying on the mask.
    const mode_t oldMask = ::umask(0);
    EXPECT_TRUE(WriteFileAtomic(home.path("key-page"), "secret"));
    EXPECT_EQ(ModeOf(home.path("key-page")), 0600u);
    ::umask(077);
    // Under umask 077, an explicit 0644 is still applied in full.
    EXPECT_TRUE(WriteFileAtomic(home.path("route"), "route", 0644));
    EXPECT_EQ(ModeOf(home.path("route")), 0644u);
    // Rewriting a file that had wider permissions narrows them.
    ASSERT_EQ(::chmod(home.path("route").c_str(), 0666), 0);
    EXPECT_TRUE(WriteFileAtomic(home.path("route"), "route2"));
    EXPECT_EQ(ModeOf(home.path("route")), 0600u);
    ::umask(oldMask);

    // A document the user keeps gets what the umask leaves of 0666.
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        ::umask(mask);
        const std::string path = home.path("export-" + std::to_string(mask));
        EXPECT_TRUE(WriteUserFileAtomic(path, "track"));
        // For example, umask 027 gives 0666 & ~027 = 0640.
        EXPECT_EQ(ModeOf(path), 0666u & ~mask) << mask;
    }
    ::umask(oldMask);

    // Failures leave the old file and nothing else.
    EXPECT_FALSE(WriteFileAtomic(home.path("no-such-folder/file"), "x"));
    // A path ending in a slash cannot be written as a file.
    EXPECT_FALSE(WriteFileAtomic(home.path("dir/"), "x"));
    // route still holds its last good contents after the failed writes.
    EXPECT_EQ(Slurp(home.path("route")), "route2");
}

// The working folder is checked once; what is written there later lands in
// that folder even when its name has been swapped for a link to someone
// else's folder, or for another folder.
TEST(SafeFile, WorkingFolderIsUsedThroughItsDescriptor)
{
    for (const bool swapForLink : {true, false}) {
        SCOPED_TRACE(swapForLink ? "swapped for a link" : "swapped for a folder");
        TempHome home;
        const std::string name = home.path("Trivex");
        // Open checks the folder once and keeps it; path() is what later writes go through, and
        // name() is the name it was opened under.
        const PrivateFolder folder = PrivateFolder::Open(name);
        ASSERT_TRUE(folder.valid());
        EXPECT_EQ(folder.name(), name);
        EXPECT_TRUE(WriteFileAtomic(folder.path() + "/data.xml", "first"));

        // Someone moves the checked folder away and puts their own in its place.
        ASSERT_EQ(::rename(name.c_str(), home.path("moved").c_str()), 0);
        ASSERT_EQ(::mkdir(home.path("theirs").c_str(), 0777), 0);
        if (swapForLink)
            ASSERT_EQ(::symlink(home.path("theirs").c_str(), name.c_str()), 0);
        else
            ASSERT_EQ(::rename(home.path("theirs").c_str(), name.c_str()), 0);

        // The second write still lands in the original folder, now at moved, and nothing appears
        // in the replacement at the old name.
        EXPECT_TRUE(WriteFileAtomic(folder.path() + "/data.xml", "second"));
        EXPECT_EQ(Slurp(home.path("moved/data.xml")), "second");
        EXPECT_FALSE(fs::exists(name + "/data.xml"));
    }
    // The root folder cannot be opened as a private folder.
    EXPECT_FALSE(PrivateFolder::Open("/").valid());
}

// Only regular files are opened for their contents; a FIFO is refused at
// once instead of waiting for a writer that never comes.
TEST(SafeFile, OnlyRegularFilesOpenForReading)
{
    TempHome home;
    std::ofstream(home.path("log.nmea")) << "$GPRMC\n";
    ASSERT_EQ(::mkfifo(home.path("fifo.nmea").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(home.path("log.nmea").c_str(), home.path("link.nmea").c_str()), 0);
    struct Case
    {
        const char *name;
        std::string path;
        int extraFlags;
        bool opens;
    } cases[] = {
        {"a regular file", home.path("log.nmea"), 0, true},
        {"a link to one", home.path("link.nmea"), 0, true},
        {"a link, links refused", home.path("link.nmea"), O_NOFOLLOW, false},
        {"a FIFO", home.path("fifo.nmea"), 0, false},
        {"a folder", home.path("home"), 0, false},
        {"a device", "/dev/null", 0, false},
        {"nothing", home.path("missing.nmea"), 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // UniqueFd closes the descriptor at the end of each iteration.
        const UniqueFd fd(OpenRegularFile(c.path, c.extraFlags));
        EXPECT_EQ(fd.get() >= 0, c.opens);
        if (fd.get() >= 0) {
            char buf[16];
            // 7 is the length of "$GPRMC\n", so the descriptor reads the file's own contents.
            EXPECT_EQ(::read(fd.get(), buf, sizeof buf), 7);
            // The descriptor handed back must be blocking, so later reads wait for data instead of
            // failing at once.
            EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
        }
    }
}

} // namespace
