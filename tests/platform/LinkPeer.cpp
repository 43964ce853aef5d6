// A second program for the window-link tests: publishes one window under the
// caption given as its first argument and answers the test's messages.
#include "platform/Messages.h"
#include "platform/WindowLink.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <string>

using namespace platform;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    std::string partner = argc > 2 ? argv[2] : "";
    LRESULT posted = 0;
    HWND self = 0;
    self = RegisterWindow([&](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        switch (msg) {
        case 0x2000: // arithmetic, to see both parameters arrive
            return LRESULT(wParam) * 1000 + lParam;
        case 0x2001: // posted: keep a running check of the order
            posted = posted * 10 + lParam;
            return 0;
        case 0x2002:
            return posted;
        case 0x2003: { // call back into the partner while it waits on us
            HWND back = FindWindow(partner);
            return back ? SendMessage(back, 0x2005, 0, lParam) : -1;
        }
        case 0x2004: // busy for a while
            QThread::msleep(unsigned(lParam));
            return 1;
        case WM_COPYDATA: {
            auto *cds = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
            const char *text = static_cast<const char *>(cds->lpData);
            // kind, length as declared, and the text up to its NUL
            return LRESULT(cds->dwData) * 1000000 + LRESULT(cds->cbData) * 1000 + LRESULT(std::strlen(text));
        }
        case WM_CLOSE:
            UnregisterWindow(self);
            QCoreApplication::quit();
            return 7;
        }
        return 0;
    });
    if (!PublishWindow(self, argv[1]))
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
