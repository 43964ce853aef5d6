// trivex-play [OPTIONS] FILE: plays a clip with the engine in a window of its
// own, taking the engine settings as ffplay-style options.
#include "engine/Engine.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

namespace {
std::atomic<bool> g_signalled{false};

// A host without a window: the run draws into its own window and ends at the
// end of the clip, as a player on the command line should.
class CommandLineHost : public EngineHost
{
public:
    explicit CommandLineHost(std::string path) : m_path(std::move(path)) {}
    std::string EngineClipPath() const override { return m_path; }
    unsigned long EngineVideoWindow() const override { return 0; }
    PlayState PlayStatus() const override { return m_status; }
    void SetPlayStatus(PlayState status) override { m_status = status; }
    void OnEngineMediaInfo(float) override {}
    void OnEngineTime(int, int, int, int) override { m_status = m_status == PlayState::Idle ? PlayState::Playing : m_status.load(); }
    void OnEngineFinished(EndReason) override {}

private:
    std::string m_path;
    std::atomic<PlayState> m_status{PlayState::Idle};
};

void onSignal(int)
{
    g_signalled = true;
}
} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help") ||
            !std::strcmp(argv[i], "-help")) {
            std::cout << "usage: trivex-play [options] input_file\n" << engine_options_help();
            return 0;
        }
    std::string file, error;
    EngineSettings &settings = engine_settings();
    if (!engine_parse_options(argc, argv, &settings, &file, &error)) {
        std::cerr << error << "\nusage: trivex-play [options] input_file (-h for help)\n";
        return 1;
    }
    CommandLineHost host(file);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::atomic<bool> done{false};
    std::thread engine([&, run = engine_reserve_run()] {
        engine_run(&host, run);
        done = true;
    });
    while (!done) {
        if (g_signalled.exchange(false))
            engine_stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    engine.join();
    return 0;
}
