/*
 * Starts other programs without a shell, either detached or with their output piped back to the
 * caller. Both paths resolve the program first, then fork; the child runs execChild, which reports
 * a failed chdir or exec by writing errno into a close-on-exec pipe. The parent reads that pipe
 * with execSucceeded, where end-of-file means exec replaced the child. StartDetached forks twice
 * and learns the grandchild's id through a second pipe. PipedProcess keeps the child's id, the
 * read end of its output pipe and the cached exit status; the pipe has to be drained before wait,
 * or a program with much output blocks on its write.
 */
#include "platform/Process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

bool isExecutableFile(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Holds the argument strings and the char* array that points into them. The pointers are taken
// only after every string is stored, so no later insertion can move the text they point at.
// Argument 0 is the program as given, not the resolved path.
struct Argv
{
    std::vector<std::string> storage;
    std::vector<char *> ptrs;
    Argv(const std::string &program, const std::vector<std::string> &args)
    {
        storage.push_back(program);
        storage.insert(storage.end(), args.begin(), args.end());
        for (auto &s : storage)
            ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
};

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(const std::string &path, char *const *argv, const char *workDir, int errFd)
{
    // A failed chdir is reported like a failed exec: errno goes down errFd and the child exits
    // with 127. The close_range below only marks descriptors 3 and up close-on-exec instead of
    // closing them, so errFd stays writable until exec succeeds and closes it.
    if (workDir && ::chdir(workDir) != 0) {
        int e = errno;
        (void)!::write(errFd, &e, sizeof e);
        ::_exit(127);
    }
    // Nothing of ours leaks into the program but its three standard streams.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    // Nor the starting thread's blocked or ignored signals (exec keeps both):
    // a program with SIGTERM blocked could not be stopped.
    struct sigaction dfl
    {
    };
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            (void)::sigaction(sig, &dfl, nullptr); // fails harmlessly for the C library's own
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(path.c_str(), argv);
    // Reaching this line means execv failed; errno is saved first because write may change it.
    int e = errno;
    (void)!::write(errFd, &e, sizeof e);
    ::_exit(127);
}

// Reads the exec error pipe: true when the program was started (pipe closed by exec).
bool execSucceeded(int errRead)
{
    // Blocks until an errno arrives or every write end is gone. The caller must already have
    // closed its own copy of the write end, or this read would never see end-of-file. Only n == 0
    // (end-of-file) counts as started; a received errno or a failed read does not.
    int e = 0;
    ssize_t n;
    do {
        n = ::read(errRead, &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    ::close(errRead);
    return n == 0;
}

// Exit code 3 stays 3, death by signal 9 gives 128 + 9 = 137, and anything else gives -1.
int exitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

std::string ResolveProgram(const std::string &program)
{
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return isExecutableFile(program) ? program : std::string();
    const char *pathEnv = std::getenv("PATH");
    std::string path = pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The <= lets a trailing empty entry be visited and skipped. Example: PATH "/opt/x/bin::bin"
    // splits into "/opt/x/bin", "" and "bin", and only the first is searched.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        // Empty and relative entries ("", ".", "bin") would search from the
        // current folder: never searched.
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + program;
            if (isExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool StartDetached(const std::string &program, const std::vector<std::string> &args,
                   const std::string &workDir, pid_t *startedPid)
{
    if (startedPid)
        *startedPid = 0;
    std::string path = ResolveProgram(program);
    if (path.empty())
        return false;
    Argv argv(program, args);
    // errPipe carries the exec errno from the grandchild, and pidPipe carries the grandchild's id
    // from the middle child. Both are close-on-exec, so the started program inherits neither.
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return false;
    int pidPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) {
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        return false;
    }
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const char *dir = workDir.empty() ? nullptr : workDir.c_str();
    pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {errPipe[0], errPipe[1], pidPipe[0], pidPipe[1]})
            ::close(fd);
        if (devNull >= 0)
            ::close(devNull);
        return false;
    }
    // Middle child: new session, stdin from /dev/null when it could be opened, then a second fork.
    // It writes the grandchild's id and exits 0, or exits 127 when that fork failed, which the
    // parent reads as not started.
    if (pid == 0) {
        ::close(errPipe[0]);
        ::close(pidPipe[0]);
        ::setsid();
        if (devNull >= 0)
            ::dup2(devNull, 0);
        // The grandchild runs the program; the child ends at once, so the
        // program is nobody's child here and needs no waiting for.
        pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild > 0)
                (void)!::write(pidPipe[1], &grandchild, sizeof grandchild);
            ::_exit(grandchild < 0 ? 127 : 0);
        }
        ::close(pidPipe[1]);
        execChild(path, argv.ptrs.data(), dir, errPipe[1]);
    }
    ::close(errPipe[1]);
    ::close(pidPipe[1]);
    if (devNull >= 0)
        ::close(devNull);
    int status = 0;
    // The middle child is reaped first, so the read below finds either the id it wrote or
    // end-of-file when it wrote none.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t grandchild = 0;
    while (::read(pidPipe[0], &grandchild, sizeof grandchild) < 0 && errno == EINTR) {
    }
    ::close(pidPipe[0]);
    // Started only when exec succeeded and the middle child exited 0; only then is the id handed
    // out.
    bool started = execSucceeded(errPipe[0]);
    started = started && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (started && startedPid)
        *startedPid = grandchild;
    return started;
}

// The pipe is closed before waiting, so a program that is still writing gets a broken pipe instead
// of blocking with no reader.
PipedProcess::~PipedProcess()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_pid > 0)
        wait();
}

bool PipedProcess::start(const std::string &program, const std::vector<std::string> &args,
                         const std::string &workDir)
{
    // A second start is refused while a program is held. After wait, m_pid is -1 and the object
    // can start again.
    if (m_pid > 0)
        return false;
    std::string path = ResolveProgram(program);
    if (path.empty())
        return false;
    Argv argv(program, args);
    int out[2], errPipe[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const char *dir = workDir.empty() ? nullptr : workDir.c_str();
    pid_t pid = ::fork();
    // Child: stdout and stderr both become the write end of the same pipe, so their output arrives
    // mixed in the order it was written.
    if (pid == 0) {
        // A group of its own, so that kill() reaches whatever it starts too.
        ::setpgid(0, 0);
        ::close(out[0]);
        ::close(errPipe[0]);
        if (devNull >= 0)
            ::dup2(devNull, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        execChild(path, argv.ptrs.data(), dir, errPipe[1]);
    }
    ::close(out[1]);
    ::close(errPipe[1]);
    if (devNull >= 0)
        ::close(devNull);
    // The parent's pipe ends and /dev/null are closed before this check, so the failure path and
    // the success path share that cleanup.
    if (pid < 0) {
        ::close(out[0]);
        ::close(errPipe[0]);
        return false;
    }
    ::setpgid(pid, pid); // also here: kill() may come before the child has run
    m_pid = pid;
    m_status = -1;
    // On exec failure the child has already exited with 127. wait reaps it and keeps that status,
    // and the object is left with no program and no pipe.
    if (!execSucceeded(errPipe[0])) {
        ::close(out[0]);
        wait();
        m_pid = -1;
        return false;
    }
    m_fd = out[0];
    return true;
}

// poll returning 0 means a timeout: true comes back with `out` unchanged. A read of 0 bytes is
// end-of-file, which only arrives once the program and everything holding the pipe have closed it.
// The descriptor is then closed, so later calls return false at once. At most 4096 bytes are
// appended per call.
bool PipedProcess::read(std::string &out, int timeoutMs)
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return true; // nothing yet
    char buf[4096];
    ssize_t n;
    do {
        n = ::read(m_fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    out.append(buf, size_t(n));
    return true;
}

int PipedProcess::drainAndWait()
{
    std::string sink;
    // Draining comes first because waiting on a full pipe would leave the program blocked on its
    // write and waitpid never returning.
    while (read(sink, -1))
        sink.clear();
    return wait();
}

int PipedProcess::wait()
{
    // After one wait the status is cached and returned again; it is -1 when no program was ever
    // started.
    if (m_pid <= 0)
        return m_status;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // A waitpid failure other than EINTR also gives -1, and the id is forgotten either way.
    m_status = r == m_pid ? exitStatus(status) : -1;
    m_pid = -1;
    return m_status;
}

void PipedProcess::kill()
{
    // The negative id signals the whole process group. kill does not reap, so wait is still needed
    // afterwards.
    if (m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL); // in case the group could not be made
    }
}

} // namespace platform
