/*
 * Catches any exception that escapes Qt's event dispatch, prints its text to stderr and shows it
 * in an error box.
 */
#include "rearplayer/GuardedApplication.h"

#include "platform/MessageBox.h"

#include <cstdio>

namespace rear {

std::string EscapedExceptionText(std::exception_ptr error)
{
    // Rethrowing is the only way to reach the object; a null pointer or a non-std exception gives
    // the fixed unknown-error text.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
    }
    return "An unknown error occurred.";
}

void ShowEscapedException(std::exception_ptr error)
{
    const std::string text = EscapedExceptionText(error);
    std::fprintf(stderr, "tailcam: %s\n", text.c_str());
    platform::MessageBox(text, {}, platform::MB_OK | platform::MB_ICONERROR);
}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowEscapedException(std::current_exception());
        // false reports the event as not handled.
        return false;
    }
}

} // namespace rear
