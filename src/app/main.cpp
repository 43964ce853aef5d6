/*
 * Starts the viewer. It parses the command line and, when --set or --get comes first, runs the
 * settings command and exits. Otherwise it makes the paths absolute and, unless --new-window is
 * given, hands them to a running viewer through StartOrHandOver. Only after that does it set up
 * the display, Qt and CVireoApp. `lock` lives until main returns, so the viewer lock taken by
 * StartOrHandOver stays with this process for the whole run.
 */
#include "app/SettingsCommand.h"
#include "platform/DisplayChoice.h"
#include "app/SingleViewer.h"
#include "platform/FileDialogsQt.h"
#include "platform/MessageBoxQt.h"
#include "telemetry/view/MapScheme.h"
#include "ui/VireoApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

const char kVersion[] = "1.0.2.00";

void printUsage(FILE *to)
{
    std::fprintf(to,
                 "Usage: trivex-viewer [--play] [--new-window] [PATH...]\n"
                 "       trivex-viewer --set NAME=VALUE | --get NAME ...\n"
                 "Plays dashboard-camera recordings with their map, speed and G-sensor readouts.\n"
                 "\n"
                 "  PATH       a folder lists its clips (.MOV, .AVI, .MP4); a clip file is added\n"
                 "  --play     start playing the first listed clip\n"
                 "  --new-window\n"
                 "             open a viewer of its own; without it, a viewer already running\n"
                 "             for this user lists the paths (and plays with --play) instead\n"
                 "  --help     show this help and exit\n"
                 "  --version  show the version and exit\n"
                 "\n"
                 "TRIVEX_TRACE=stderr (or a file path) shows the playback trace.\n"
                 "\n");
    // The settings table follows the usage text, so --help lists every settable name.
    app::PrintSettingsHelp(to);
}

} // namespace

int main(int argc, char **argv)
{
    CVireoApp::Request request;
    bool newWindow = false;
    bool options = true;
    // Every argument after "--" is a path, even one that begins with '-'.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (options && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            printUsage(stdout);
            return 0;
        } else if (options && std::strcmp(arg, "--version") == 0) {
            std::printf("trivex-viewer %s\n", kVersion);
            return 0;
        } else if (options && app::IsSettingsOption(arg)) {
            // A settings option is accepted only as the first argument, so it never mixes with
            // paths or viewer options.
            if (i != 1) {
                std::fprintf(stderr, "trivex-viewer: --set and --get come first and take the whole command line\n");
                return 2;
            }
            // This argument and all the rest go to RunSettingsCommand, whose exit code becomes the
            // program's.
            return app::RunSettingsCommand({argv + i, size_t(argc - i)}, stdout, stderr);
        } else if (options && std::strcmp(arg, "--play") == 0) {
            request.play = true;
        } else if (options && std::strcmp(arg, "--new-window") == 0) {
            newWindow = true;
        } else if (options && arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "trivex-viewer: unknown option %s\n", arg);
            printUsage(stderr);
            return 2;
        } else {
            request.paths.emplace_back(arg);
        }
    }

    // Paths as the running viewer (another working folder) can use them.
    for (std::string &path : request.paths)
        path = QFile::encodeName(QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath()).toStdString();
    app::ViewerLock lock;
    if (!newWindow) {
        // Only the play flag and the paths are handed over; besideAnotherViewer is set later, and
        // only for --new-window.
        switch (app::StartOrHandOver(lock, {request.play, request.paths})) {
        case app::StartRole::Run:
            break;
        case app::StartRole::HandedOver:
            return 0;
        case app::StartRole::NoAnswer:
            std::fprintf(stderr, "trivex-viewer: a viewer runs but does not answer; --new-window opens another\n");
            return 1;
        case app::StartRole::TooLong:
            std::fprintf(stderr, "trivex-viewer: too many paths to hand to the running viewer\n");
            return 1;
        }
    }

    // The display is prepared after the hand-over, so a start that only hands its paths over never
    // touches the display.
    if (!platform::PrepareDisplay("trivex-viewer"))
        return 1;
    mapview::RegisterMapScheme();
    // The web engine's start-up report (GL type, its switches) is for its
    // own developers; a user's terminal stays quiet.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

    // The map view's web engine shares its GL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // This is set after QApplication, which can take the locale from the environment, so numbers
    // keep '.' as their decimal point.
    std::setlocale(LC_NUMERIC, "C");
    platform::InstallQtMessageBoxes();
    platform::InstallQtFileDialogs();
    // Another viewer runs: open off its place rather than exactly over it.
    if (newWindow) {
        app::ViewerLock probe; // held only for this look: --new-window stays out of reach
        // When probe cannot be acquired, another process holds the session's viewer lock.
        request.besideAnotherViewer = !probe.Acquire();
    }
    CVireoApp theApp;
    theApp.InitInstance({}, request);
    return theApp.ExitInstance();
}
