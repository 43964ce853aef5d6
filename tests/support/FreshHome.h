// Starts a program as a new user would meet it: HOME, the XDG config, data
// and runtime folders all fresh under `home` (made 0700), its output in
// `home`/viewer.log. For benches and tests that time or watch the shipped
// programs; each call is a first start.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// The child's process id, or -1 when it could not be forked.
inline pid_t StartWithFreshHome(const std::string &program, const std::string &home,
                                const std::vector<std::string> &args)
{
    for (const char *sub : {"", "/config", "/data", "/runtime"})
        mkdir((home + sub).c_str(), 0700);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    if (FILE *log = std::fopen((home + "/viewer.log").c_str(), "w")) {
        dup2(fileno(log), STDOUT_FILENO);
        dup2(fileno(log), STDERR_FILENO);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
}

} // namespace testsupport
