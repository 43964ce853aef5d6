// Runs a command line as a user would in a shell: its standard output is
// captured, its standard error dropped.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

struct ToolRun
{
    std::string out;
    int status = -1; // exit code; -1 when it did not start or exit normally
};

inline ToolRun RunTool(const std::string &commandLine)
{
    ToolRun r;
    FILE *p = popen((commandLine + " 2>/dev/null").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
