// A private home, the HTTPS fake and a clip for upload tests.
#pragma once

#include "FakeHttpsServer.h"
#include "TempHome.h"
#include "upload/ServiceSettings.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

// Shared by settings() and by the tests that check the request's target.
inline constexpr const char *kUploadPath = "/feeds/api/users/default/uploads";

// Members are built in declaration order: the certificates go under the home, the server uses
// them, and the preparation program's log lives in the home.
class UploadFixture
{
public:
    TempHome home;
    testsupport::TestCertificates certs = testsupport::TestCertificates::make(home.root());
    testsupport::FakeHttpsServer server{certs};
    std::string clipsLog = home.path("clipsender.log");

    // Every test starts with clips/ and tmp/, the preparation program in "copy" mode and a 201
    // reply.
    UploadFixture()
    {
        std::filesystem::create_directories(home.path("clips"));
        std::filesystem::create_directories(home.path("tmp"));
        ::setenv("TRIVEX_FAKE_CLIPSENDER_LOG", clipsLog.c_str(), 1);
        setPreparerMode("copy");
        server.setReply(testsupport::FakeHttpsServer::Reply::answer(201, "<entry/>"));
    }
    // Unsets both variables so that the next test does not inherit a mode or a log path.
    ~UploadFixture()
    {
        ::unsetenv("TRIVEX_FAKE_CLIPSENDER_LOG");
        ::unsetenv("TRIVEX_FAKE_CLIPSENDER");
    }

    // Overwrites a process-wide variable; only preparation programs started after this call see
    // the new mode.
    static void setPreparerMode(const char *mode) { ::setenv("TRIVEX_FAKE_CLIPSENDER", mode, 1); }
    static std::string preparer() { return std::string(TRIVEX_BUILD_DIR) + "/tests/support/fake-clipsender"; }

    upload::ServiceSettings settings() const
    {
        upload::ServiceSettings s;
        s.signInUrl = server.url();
        s.uploadUrl = server.url(kUploadPath);
        s.probeUrl = server.url("/");
        s.clientId = "ytapi-Trivex-Viewer-abc123-0";
        s.developerKey = "AI39si-test-key-0123456789";
        s.caFile = certs.caFile;
        return s;
    }

    // A clip of `size` random bytes under clips/.
    std::string makeClip(const std::string &name, size_t size, std::string *bytes = nullptr)
    {
        std::string data(size, '\0');
        // Seeded with the size, so two clips of the same size hold the same bytes; the same name
        // overwrites the earlier file.
        std::mt19937 rng{unsigned(size)};
        for (auto &c : data)
            c = char(rng());
        std::string path = home.path("clips/" + name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary) << data;
        if (bytes)
            *bytes = data;
        return path;
    }

    // What the preparation program logged: one "pid cwd" line per start.
    std::vector<std::pair<int, std::string>> preparerStarts() const
    {
        // A missing log gives an empty list; reading stops at the first line that is not a pid and
        // a folder.
        std::vector<std::pair<int, std::string>> out;
        std::ifstream in(clipsLog);
        int pid;
        std::string cwd;
        while (in >> pid >> cwd)
            out.emplace_back(pid, cwd);
        return out;
    }
};

// Polls every 20 ms and returns false once the timeout, 60 seconds by default, has passed without
// done() being true.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
