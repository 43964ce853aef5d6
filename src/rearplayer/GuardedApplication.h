// The rear player's application object: an exception that escapes an event
// handler is shown in an error box (its text as plain text) and the program
// goes on, instead of unwinding through Qt, which does not allow it.
// User-interface thread only.
#pragma once

#include <QApplication>

#include <exception>
#include <string>

namespace rear {

// The text of an escaped exception, as the box shows it.
std::string EscapedExceptionText(std::exception_ptr error);
// Shows that text in an error box.
void ShowEscapedException(std::exception_ptr error);

class GuardedApplication : public QApplication
{
public:
    GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace rear
