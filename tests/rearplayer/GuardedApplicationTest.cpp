// An exception that escapes an event handler of the rear player is shown in
// an error box, as plain text, and the event loop goes on.
#include "platform/MessageBox.h"
#include "rearplayer/GuardedApplication.h"

#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

// Throws a std::runtime_error whose text holds markup for QEvent::User, and a plain int for User +
// 1, so both kinds of escaped exception are met.
class Thrower : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("cannot open <b>clip</b> & more");
        if (e->type() == QEvent::User + 1)
            throw 42;
        return QObject::event(e);
    }
};

// Counted by check; any failure makes main print FAILED and return 1.
int failures = 0;
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

} // namespace

int main(int argc, char **argv)
{
    rear::GuardedApplication app(argc, argv);
    // Boxes are recorded here instead of shown, so their text and type can be checked.
    platform::CapturingMessageBoxes boxes;
    Thrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(QEvent::User + 1)));
    bool loopWentOn = false;
    // The timer fires only if the loop goes on after both throws; it then ends the loop.
    QTimer::singleShot(50, [&] {
        loopWentOn = true;
        QCoreApplication::quit();
    });
    app.exec();
    check(loopWentOn, "the loop goes on after an escaped exception");
    const auto shown = boxes.shown();
    check(shown.size() == 2, "one box per escaped exception");
    if (shown.size() == 2) {
        // The text is shown as given, markup included, not interpreted.
        check(shown[0].text == "cannot open <b>clip</b> & more", "the exception's own text");
        // The icon bits are masked with 0xF0 before comparing.
        check((shown[0].type & 0xF0) == platform::MB_ICONERROR, "an error box");
        // An exception without text gets this fixed message.
        check(shown[1].text == "An unknown error occurred.", "an exception without text");
    }
    std::printf("%s\n", failures ? "FAILED" : "PASSED");
    return failures ? 1 : 0;
}
