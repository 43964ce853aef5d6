// tailcam [--owner PID] [REAR-CLIP]: the rear camera's player window (see
// TMainForm.h). The viewer passes its own process id as the owner.
#include "platform/DisplayChoice.h"
#include "platform/MessageBoxQt.h"
#include "platform/WindowLink.h"
#include "rearplayer/GuardedApplication.h"
#include "rearplayer/TMainForm.h"
#include "rearplayer/RearRules.h"
#include "rearplayer/SingleInstance.h"

#include <QApplication>
#include <QEvent>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <cstdio>
#include <filesystem>
#include <optional>

int main(int argc, char **argv)
{
    // Taken before Qt removes the options it knows from argv.
    std::optional<std::string> clip;
    pid_t owner = 0;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--owner") == 0) {
        char *end = nullptr;
        const long pid = std::strtol(argv[2], &end, 10);
        if (pid <= 0 || *end != '\0' || pid > std::numeric_limits<pid_t>::max()) {
            std::fprintf(stderr, "tailcam: --owner takes a process id\n");
            return 2;
        }
        owner = pid_t(pid);
        first = 3;
    }
    if (argc > first)
        clip = argv[first];
    // The running rear window has a working folder of its own.
    if (clip && !clip->empty() && (*clip)[0] != '/') {
        std::error_code ec;
        const std::string here = std::filesystem::current_path(ec).string();
        const std::string resolved = rear::ClipPathForHandOver(*clip, ec ? std::string() : here);
        if (resolved.empty()) {
            std::fprintf(stderr, "tailcam: the working folder of %s cannot be found\n", clip->c_str());
            return 1;
        }
        clip = resolved;
    }

    if (!platform::PrepareDisplay("tailcam"))
        return 1;
    rear::GuardedApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // libmpv refuses other numeric locales
    QApplication::setQuitOnLastWindowClosed(false);
    platform::InstallQtMessageBoxes();
    platform::SetDefaultMessageBoxCaption("tailcam");

    rear::SingleInstance instance(owner);
    switch (rear::StartOrHandOver(instance, TMainForm::kCaption, clip ? *clip : std::string())) {
    case rear::StartRole::Run:
        break;
    case rear::StartRole::HandedOver:
        return 0; // another tailcam plays it
    case rear::StartRole::NoAnswer:
        std::fprintf(stderr, "tailcam: another rear window runs but does not answer\n");
        return 1;
    case rear::StartRole::PathTooLong:
        std::fprintf(stderr, "tailcam: the clip's path is too long to hand to the running rear window\n");
        return 1;
    }

    int code = 1;
    try {
        TMainForm form(std::make_unique<CMFPlayer>(), clip, owner);
        code = app.exec();
    } catch (...) {
        rear::ShowEscapedException(std::current_exception());
    }
    // What the last round and the window's end left to a deferred delete
    // (its message connections) goes now: no loop runs after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
