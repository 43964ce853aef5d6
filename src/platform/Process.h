// Starting other programs. No shell is involved: arguments go to the program
// as given, one by one, so nothing in them is interpreted.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Finds the program: a name with a "/" is taken as it is; a bare name is looked
// up in the absolute folders of PATH (relative entries are skipped). Empty
// when there is no executable file. Started programs get default signal
// handling and no blocked signals, whatever the starting thread had.
std::string ResolveProgram(const std::string &program);

// Starts the program detached (its own session, not a child we wait for),
// with stdin from /dev/null. `workDir` empty = ours. False when it cannot be
// started (not found, not executable). `pid`, when given, receives the
// started program's process id.
bool StartDetached(const std::string &program, const std::vector<std::string> &args,
                   const std::string &workDir = {}, pid_t *pid = nullptr);

// A program whose standard output and standard error are joined into one pipe
// that the caller drains (or it may block writing). It runs in a process
// group of its own, which kill() ends whole.
class PipedProcess
{
public:
    PipedProcess() = default;
    ~PipedProcess(); // closes the pipe and waits for the program
    PipedProcess(const PipedProcess &) = delete;
    PipedProcess &operator=(const PipedProcess &) = delete;

    bool start(const std::string &program, const std::vector<std::string> &args,
               const std::string &workDir = {});
    // Reads what is there, waiting up to timeoutMs (-1 = until data or end).
    // Appends to `out`; false once the pipe has ended (all writers closed).
    bool read(std::string &out, int timeoutMs = -1);
    // Reads and drops everything until the pipe ends, then waits for the exit.
    int drainAndWait();
    // Exit status (exit code, or 128 + signal); waits for the program to end.
    int wait();
    void kill();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    int m_status = -1;
};

} // namespace platform
