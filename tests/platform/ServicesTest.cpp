// Small platform services: folders, language, trace, message boxes, protected
// storage, resources, connectivity and starting programs.
#include "TempHome.h"
#include "ScopedEnv.h"
#include "platform/Connectivity.h"
#include "platform/KnownFolders.h"
#include "platform/Language.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/ProtectedStorage.h"
#include "platform/Resources.h"
#include "platform/Settings.h"
#include "platform/Trace.h"

#include <arpa/inet.h>
#include <csignal>
#include <pthread.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

TEST(KnownFolders, DocumentsFollowUserDirsElseHome)
{
    TempHome home;
    // With no user-dirs file, Documents falls back to home/Documents under TempHome.
    EXPECT_EQ(DocumentsFolder(), home.path("home/Documents"));
    std::ofstream(home.path("config/user-dirs.dirs")) << "# written by xdg-user-dirs-update\n"
                                                         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    // $HOME in the value is expanded, and the comment and the desktop entry are ignored.
    EXPECT_EQ(DocumentsFolder(), home.path("home/Dokumente"));
    std::ofstream(home.path("config/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n";
    // An absolute value is used as is, without its trailing slash.
    EXPECT_EQ(DocumentsFolder(), "/srv/docs");
    std::ofstream(home.path("config/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"; // disabled
    // A value that is $HOME alone disables the entry, so the default is used again.
    EXPECT_EQ(DocumentsFolder(), home.path("home/Documents"));
}

// Without a usable HOME every folder of ours comes from the account's entry
// in the password database, never from a shared folder such as /tmp.
TEST(KnownFolders, WithoutHomeTheAccountsOwnHomeIsUsed)
{
    TempHome home;
    // The account's home from the password database is the expected answer in every case below.
    const passwd *entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const std::string own = entry->pw_dir;
    // The config and data variables are cleared so every folder must be derived from the home
    // folder.
    ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr), noData("XDG_DATA_HOME", nullptr);
    // Unset, empty and relative HOME are each treated as unusable.
    for (const char *value : {static_cast<const char *>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        ScopedEnv env("HOME", value);
        EXPECT_EQ(HomeFolder(), own);
        EXPECT_EQ(ConfigFolder(), own + "/.config/trivex");
        EXPECT_EQ(ProfilePath("setting.ini"), own + "/.config/trivex/setting.ini");
        EXPECT_EQ(DataFolder(), own + "/.local/share/trivex");
        // Documents may be named by a user-dirs file, so the test only requires it to lie inside
        // the account's home.
        EXPECT_EQ(DocumentsFolder().rfind(own + "/", 0), 0u) << DocumentsFolder();
    }
}

TEST(KnownFolders, TempAndProgramFoldersEndInASeparator)
{
    {
        ScopedEnv env("TMPDIR", nullptr);
        // In each block the result ends in exactly one slash: unset gives /tmp/, doubled slashes
        // collapse to one, and a relative TMPDIR is ignored.
        EXPECT_EQ(TempFolder(), "/tmp/");
    }
    {
        ScopedEnv env("TMPDIR", "/var/tmp//");
        EXPECT_EQ(TempFolder(), "/var/tmp/");
    }
    {
        ScopedEnv env("TMPDIR", "relative");
        EXPECT_EQ(TempFolder(), "/tmp/");
    }
    // ProgramFolder is the folder of the running test binary, with a trailing slash so a file name
    // can be appended directly.
    std::string self = ProgramFolder();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(self + "platform_services_test"));
}

TEST(Language, LocaleGivesTheLanguageIdentifier)
{
    // Only the part before '.' or '@' matters. "ja" alone gives the same identifier as ja_JP, and
    // C, POSIX, C.UTF-8 and an unknown locale all give the same identifier as en_US.
    const std::pair<const char *, uint16_t> cases[] = {
        {"ja_JP.UTF-8", 0x0411}, {"ja_JP", 0x0411},      {"ja", 0x0411},      {"en_US.UTF-8", 0x0409},
        {"en_GB.UTF-8", 0x0809}, {"de_AT@euro", 0x0C07}, {"de_LU", 0x0407},   {"zh_TW.Big5", 0x0404},
        {"C", 0x0409},           {"POSIX", 0x0409},      {"C.UTF-8", 0x0409}, {"xx_YY", 0x0409},
    };
    for (auto [locale, id] : cases)
        EXPECT_EQ(LangIdFromLocale(locale), id) << locale;

    // With LC_ALL unset, LC_MESSAGES takes precedence over LANG.
    ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", "ja_JP.UTF-8"), lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0411);
    {
        // LC_ALL, when set, overrides both.
        ScopedEnv overrideAll("LC_ALL", "fr_FR.UTF-8");
        EXPECT_EQ(GetSystemDefaultLangID(), 0x040C);
    }
    // An empty LC_MESSAGES is skipped and LANG decides; with LANG also unset, the result is the
    // fallback.
    ScopedEnv noMessages("LC_MESSAGES", "");
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
    ScopedEnv noLang("LANG", nullptr);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
}

TEST(Trace, SilentUnlessAskedThenAppendsLines)
{
    TempHome home;
    std::string file = home.path("trace.log");
    {
        // The variable names the trace file; ReloadTraceSettings reads it again, so it must be
        // called after the variable changes.
        ScopedEnv env("TRIVEX_TRACE", file.c_str());
        ReloadTraceSettings();
        OutputDebugString("===>Initial Finish");
        // Each message is written as given plus one newline, embedded CR LF included.
        OutputDebugString("\r\n ==> IE Version : 102.0 [102]");
    }
    // The variable is restored when the scope ends, and reloading turns tracing off, so "not
    // written" must not appear.
    ReloadTraceSettings();
    OutputDebugString("not written");
    EXPECT_EQ(*ReadWholeFile(file), "===>Initial Finish\n\r\n ==> IE Version : 102.0 [102]\n");
}

TEST(MessageBox, CapturedWithCaptionAndAnswer)
{
    // outer records what reaches it once the inner capture ends and answers with its default;
    // captures nest like a stack.
    CapturingMessageBoxes outer;
    {
        // Every box shown while this capture is active gets IDCANCEL as its answer.
        CapturingMessageBoxes boxes(IDCANCEL);
        EXPECT_EQ(MessageBox("Save File Failed"), IDCANCEL);
        // A box shown from another thread is captured too.
        std::thread([] { MessageBox("respones:500", "Upload", MB_OK | MB_ICONERROR); }).join();
        auto shown = boxes.shown();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].text, "Save File Failed");
        // When no caption is given, the default caption is used.
        EXPECT_EQ(shown[0].caption, DefaultMessageBoxCaption());
        EXPECT_EQ(shown[1].caption, "Upload");
        EXPECT_EQ(shown[1].type, MB_OK | MB_ICONERROR);
    }
    // The previous provider is back.
    EXPECT_EQ(MessageBox("Error(0x02)"), IDOK);
    ASSERT_EQ(outer.shown().size(), 1u);
    EXPECT_EQ(outer.shown()[0].text, "Error(0x02)");
}

TEST(ProtectedStorage, RoundTripsAndRejectsWhatIsNotOurs)
{
    TempHome home;
    // An ordinary secret, an empty one, punctuation, embedded NUL and high bytes, and a long one.
    const std::string secrets[] = {"hunter2", "", "p&s=w+o%r d", std::string("\0\xff\x01", 3),
                                   std::string(5000, 'z')};
    for (const auto &secret : secrets) {
        auto sealed = ProtectString(secret);
        ASSERT_TRUE(sealed);
        // The sealed text must not contain the secret in plain form; for the empty secret, a 0x01
        // byte is searched for instead.
        EXPECT_EQ(sealed->find(secret.empty() ? "\x01" : secret), std::string::npos);
        auto opened = UnprotectString(*sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, secret);
    }
    EXPECT_NE(*ProtectString("same"), *ProtectString("same")); // fresh nonce each time

    struct stat st
    {
    };
    // Protecting created a 32-byte key file readable only by its owner, inside a folder closed to
    // others.
    ASSERT_EQ(::stat(home.path("data/trivex/protect.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ::stat(home.path("data/trivex").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string sealed = *ProtectString("hunter2");
    std::string tampered = sealed;
    // One character is flipped to 'A', or to 'B' if it already was 'A', so the copy always
    // differs.
    tampered[20] = tampered[20] == 'A' ? 'B' : 'A';
    const std::string foreign[] = {"hunter2", "", "aGVsbG8=", tampered, sealed.substr(0, sealed.size() - 4),
                                   "!!!!"};
    for (const auto &text : foreign)
        EXPECT_FALSE(UnprotectString(text)) << text;

    // Unprotect reports all of these as NotProtected.
    for (const auto &text : foreign)
        EXPECT_EQ(Unprotect(text).status, UnprotectStatus::NotProtected) << text;

    // A damaged key file, a missing one and text that is not ours are told
    // apart, and reading never makes a key.
    const std::string keyFile = home.path("data/trivex/protect.key");
    const std::string goodKey = *ReadWholeFile(keyFile);
    // Each case replaces the key file, then checks the status, that text is returned only on Ok,
    // and that Unprotect neither creates nor removes the key file.
    struct Case
    {
        const char *name;
        std::optional<std::string> key; // nothing: no key file
        UnprotectStatus expected;
    } cases[] = {
        {"sound key", goodKey, UnprotectStatus::Ok},
        {"key cut short", goodKey.substr(0, 31), UnprotectStatus::DamagedKey},
        {"key too long", goodKey + "x", UnprotectStatus::DamagedKey},
        {"no key file", std::nullopt, UnprotectStatus::NoKey},
        {"another key", std::string(32, 'k'), UnprotectStatus::NotProtected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(keyFile);
        if (c.key) {
            ASSERT_TRUE(WriteFileAtomically(keyFile, *c.key, 0600));
        }
        const UnprotectResult r = Unprotect(sealed);
        EXPECT_EQ(r.status, c.expected);
        EXPECT_EQ(r.text, c.expected == UnprotectStatus::Ok ? "hunter2" : "");
        EXPECT_EQ(std::filesystem::exists(keyFile), c.key.has_value());
    }
    // Protecting makes the key that was missing.
    ASSERT_TRUE(ProtectString("again"));
    EXPECT_TRUE(std::filesystem::exists(keyFile));
    // Protecting with the key file missing creates it afresh.
    EXPECT_EQ(Unprotect(sealed).status, UnprotectStatus::NotProtected); // made with the old key
}

// Protecting with a damaged key file sets it aside and makes a new key,
// whatever the damage; nothing of the old file is lost.
TEST(ProtectedStorage, DamagedKeyIsSetAsideAndReplaced)
{
    // The key file can be too short, a FIFO, a link to a system file, or a file of the right
    // length owned by another user.
    const auto plant = [](const std::string &keyFile, const std::string &how) {
        if (how == "cut short")
            ASSERT_TRUE(WriteFileAtomically(keyFile, std::string(5, 'k'), 0600));
        else if (how == "a FIFO")
            ASSERT_EQ(::mkfifo(keyFile.c_str(), 0600), 0);
        else if (how == "a link")
            ASSERT_EQ(::symlink("/etc/hostname", keyFile.c_str()), 0);
        else if (how == "another user's") {
            ASSERT_TRUE(WriteFileAtomically(keyFile, std::string(32, 'k'), 0600));
            // Handing the file to another user needs root.
            ASSERT_EQ(::chown(keyFile.c_str(), 65534, 65534), 0);
        }
    };
    for (const char *how : {"cut short", "a FIFO", "a link", "another user's"}) {
        SCOPED_TRACE(how);
        TempHome home;
        const std::string folder = home.path("data/trivex");
        std::filesystem::create_directories(folder);
        plant(folder + "/protect.key", how);
        // Protect followed by Unprotect must succeed with the new key.
        EXPECT_EQ(Unprotect(*ProtectString("x")).status, UnprotectStatus::Ok);
        std::vector<std::string> aside;
        // Exactly one entry named protect.key.damaged-… must exist: the old file was moved aside,
        // not deleted.
        for (const auto &e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().rfind("protect.key.damaged-", 0) == 0)
                aside.push_back(e.path().string());
        EXPECT_EQ(aside.size(), 1u);
        struct stat st
        {
        };
        // lstat is used so a remaining link would show as a link; the new key must be a regular
        // 32-byte file owned by the current user.
        ASSERT_EQ(::lstat((folder + "/protect.key").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 32);
        EXPECT_EQ(st.st_uid, ::getuid());
    }
}

TEST(Resources, ExtractedByteForByte)
{
    TempHome home;
    // The reference file in the source tree holds the expected bytes for both resources below.
    auto expected = ReadWholeFile(TRIVEX_SOURCE_DIR "/tests/platform/resource.bin");
    ASSERT_TRUE(expected);
    EXPECT_EQ(LoadResource("VIDEO", 283), *expected);
    EXPECT_TRUE(ExtractResource("STRING", 286, home.path("StringEng.ini")));
    EXPECT_EQ(ReadWholeFile(home.path("StringEng.ini")), *expected);
    std::ofstream(home.path("old.bin")) << std::string(5000, 'x'); // longer file is truncated
    EXPECT_TRUE(ExtractResource("VIDEO", 283, home.path("old.bin")));
    EXPECT_EQ(ReadWholeFile(home.path("old.bin")), *expected);

    // An id with no resource gives nothing, and extracting one must not leave a file behind.
    EXPECT_FALSE(LoadResource("VIDEO", 284));
    EXPECT_FALSE(ExtractResource("STRING", 287, home.path("StringJap.ini")));
    EXPECT_FALSE(std::filesystem::exists(home.path("StringJap.ini")));
    // A missing folder is not created, so the extraction fails.
    EXPECT_FALSE(ExtractResource("VIDEO", 283, home.path("no/such/folder/x")));
}

// A listening socket on 127.0.0.1 and its port.
int listenLocal(int &port)
{
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays 0 from the zeroing, so bind picks a free port and getsockname reads back
    // which one it chose.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(fd, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

TEST(Connectivity, ConnectsOnlyWhereSomebodyListens)
{
    int port = 0;
    int fd = listenLocal(port);
    std::string p = std::to_string(port);
    EXPECT_TRUE(CheckConnection("http://127.0.0.1:" + p + "/"));
    // An upper-case scheme, user info, a host name, and a path with a query are all accepted.
    EXPECT_TRUE(CheckConnection("HTTP://user@localhost:" + p + "/maps?x=1"));
    ::close(fd); // now nobody listens on that port
    // The second argument bounds how long a check may wait.
    EXPECT_FALSE(CheckConnection("http://127.0.0.1:" + p + "/", 2000));
    // Rejected: no scheme, a scheme other than http, an empty host, port 0, a port above 65535, a
    // non-digit port, and an unclosed bracket.
    for (const char *bad : {"", "127.0.0.1:80", "ftp://127.0.0.1/", "http://:80/", "http://127.0.0.1:0/",
                            "http://127.0.0.1:99999/", "http://127.0.0.1:8a/", "http://[::1/"})
        EXPECT_FALSE(CheckConnection(bad, 1000)) << bad;
}

TEST(Process, DetachedStartPassesArgumentsLiterally)
{
    TempHome home;
    std::string out = home.path("out.txt");
    // Quotes, blanks, $() and ; reach the program untouched.
    const std::string tricky = "\"a b\"; $(touch " + home.path("pwned") + ") `x` *";
    // sh -c takes "sh" as $0, so $1 is the output path and $2 the tricky text, which printf '%s'
    // writes without interpreting it. pwd records the working folder given as the third argument.
    ASSERT_TRUE(StartDetached(
        "sh", {"-c", "pwd > \"$1\".dir; printf '%s' \"$2\" > \"$1\"", "sh", out, tricky}, home.path("home")));
    // The program runs detached, so the test polls up to 500 times every 10 ms, then waits 50 ms
    // more for the write to finish.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadWholeFile(out), tricky);
    EXPECT_EQ(ReadWholeFile(out + ".dir"), home.path("home") + "\n");
    // No command substitution ran, so the text never reached a shell as code.
    EXPECT_FALSE(std::filesystem::exists(home.path("pwned")));

    // An unknown program, a folder in place of a program, and a missing working folder each fail.
    EXPECT_FALSE(StartDetached("no-such-program-here", {}));
    EXPECT_FALSE(StartDetached(home.path("home"), {})); // a folder
    EXPECT_FALSE(StartDetached("sh", {}, home.path("missing-folder")));
    // ResolveProgram gives an absolute path found through PATH.
    EXPECT_EQ(ResolveProgram("sh").back(), 'h');
    EXPECT_EQ(ResolveProgram("sh")[0], '/');
}

TEST(Process, PipeJoinsOutputAndErrorAndReportsTheExit)
{
    PipedProcess p;
    ASSERT_TRUE(p.start("sh", {"-c", "echo out; echo err >&2; exit 3"}));
    std::string all;
    // read appends to all and returns false once nothing more will come; 5000 bounds each wait.
    while (p.read(all, 5000)) {
    }
    EXPECT_NE(all.find("out\n"), std::string::npos);
    EXPECT_NE(all.find("err\n"), std::string::npos);
    // wait returns the program's exit code, here the 3 from exit 3.
    EXPECT_EQ(p.wait(), 3);

    // Much more output than a pipe holds does not stall a draining caller.
    PipedProcess big;
    // 3000000 bytes on each stream far exceeds a pipe's buffer, so a caller draining only one
    // stream while the other filled would block.
    ASSERT_TRUE(big.start("sh", {"-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2"}));
    EXPECT_EQ(big.drainAndWait(), 0);

    PipedProcess missing;
    EXPECT_FALSE(missing.start("no-such-program-here", {}));
    // A working folder that does not exist makes start fail as well.
    EXPECT_FALSE(missing.start("sh", {}, "/no/such/folder"));
}

// Read from /proc/self/status of the started program itself (no shell).
TEST(Process, StartedProgramsGetDefaultSignals)
{
    // SIGTERM is blocked and SIGPIPE ignored in this process while the program starts, because a
    // blocked mask and ignored signals are inherited across exec.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
    struct sigaction ignore
    {
    }, oldPipe{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &oldPipe), 0);

    PipedProcess p;
    const bool started = p.start("cat", {"/proc/self/status"});
    // Both are restored right after start so the rest of the test program is unaffected.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    ASSERT_TRUE(started);
    std::string status;
    while (p.read(status, 5000)) {
    }
    EXPECT_EQ(p.wait(), 0);
    // cat reads its own status, so these lines show the started program's blocked and ignored
    // sets, which must be empty.
    EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
    EXPECT_NE(status.find("SigIgn:\t0000000000000000\n"), std::string::npos) << status;
}

TEST(Process, RelativePathEntriesAreNotSearched)
{
    TempHome home;
    std::filesystem::create_directories(home.path("work/bin"));
    // Executables with the same name in work/bin and in work, reachable only through relative PATH
    // entries.
    for (const char *rel : {"work/bin/tvx-probe", "work/tvx-probe"}) {
        std::ofstream(home.path(rel)) << "#!/bin/sh\n";
        ::chmod(home.path(rel).c_str(), 0755);
    }
    const auto cwd = std::filesystem::current_path();
    // The working folder is changed so relative entries would resolve here; it is restored at the
    // end.
    std::filesystem::current_path(home.path("work"));
    for (const std::string &path : {std::string("bin"), std::string("."), std::string(":bin:."),
                                    std::string("bin:") + home.path("work/bin")}) {
        SCOPED_TRACE(path);
        ScopedEnv env("PATH", path.c_str());
        const std::string found = ResolveProgram("tvx-probe");
        EXPECT_TRUE(found.empty() || found == home.path("work/bin/tvx-probe")) << found;
        // The program is found only when PATH has an absolute entry, and then only in that folder:
        // relative entries, empty entries and '.' are skipped.
        EXPECT_EQ(found.empty(), path.find('/') == std::string::npos);
    }
    std::filesystem::current_path(cwd);
}

} // namespace
