// A stand-in for clipsender in tests. TRIVEX_FAKE_CLIPSENDER chooses:
//   copy    (default) copy [VIDEO] Path byte for byte to temp.mov / temp.avi,
//           ProcessPathError = 1, exit 0; chatters 256 KiB on stdout and stderr
//   fail    ProcessPathError = 0, exit 1
//   nowrite ProcessPathError = 1, exit 0, no copy
//   badexit copy as above, then exit 3
//   silent  exit 0 without writing anything
//   hang    sleep until killed
//   family  start a child that appends its pid to "<log>.child", both sleep until killed
// When TRIVEX_FAKE_CLIPSENDER_LOG is set, "pid cwd" is appended to that file first.
#include "platform/Profile.h"
#include "upload/UploadRequest.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

int main()
{
    const char *modeEnv = std::getenv("TRIVEX_FAKE_CLIPSENDER");
    const std::string mode = modeEnv ? modeEnv : "copy";
    if (const char *log = std::getenv("TRIVEX_FAKE_CLIPSENDER_LOG")) {
        char cwd[4096] = "";
        (void)!::getcwd(cwd, sizeof cwd);
        std::ofstream(log, std::ios::app) << ::getpid() << ' ' << cwd << '\n' << std::flush;
    }
    if (mode == "family") {
        const char *log = std::getenv("TRIVEX_FAKE_CLIPSENDER_LOG");
        if (::fork() == 0 && log)
            std::ofstream(std::string(log) + ".child", std::ios::app) << ::getpid() << '\n' << std::flush;
        for (;;)
            ::pause();
    }
    if (mode == "hang") {
        for (;;)
            ::pause();
    }
    if (mode == "silent")
        return 0;
    if (mode == "fail") {
        platform::WritePrivateProfileString("VIDEO", "ProcessPathError", "0", "setting.ini");
        return 1;
    }
    if (mode == "nowrite") {
        platform::WritePrivateProfileString("VIDEO", "ProcessPathError", "1", "setting.ini");
        return 0;
    }
    const std::string chatter(1024, 'x');
    for (int i = 0; i < 256; ++i) {
        std::fwrite(chatter.data(), 1, chatter.size(), stdout);
        std::fwrite(chatter.data(), 1, chatter.size(), stderr);
    }
    std::fflush(stdout);
    const std::string path = platform::GetPrivateProfileString("VIDEO", "Path", "", "setting.ini", 65536);
    auto kind = upload::ClipKindOf(path);
    std::ifstream in(path, std::ios::binary);
    if (!kind || !in)
        return 1;
    std::ofstream(upload::PreparedCopyName(*kind), std::ios::binary) << in.rdbuf();
    platform::WritePrivateProfileString("VIDEO", "ProcessPathError", "1", "setting.ini");
    return mode == "badexit" ? 3 : 0;
}
