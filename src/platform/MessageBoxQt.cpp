/*
 * Shows message boxes as QMessageBox windows on the application's thread. showHere maps the flag
 * bits to an icon and a button set and maps the clicked button back to an answer.
 * QtMessageBoxes::show calls showHere directly on the application's thread and carries calls from
 * other threads there, waiting for the answer.
 */
#include "platform/MessageBoxQt.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace platform {
namespace {

int showHere(const std::string &text, const std::string &caption, unsigned type)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(caption));
    box.setTextFormat(Qt::PlainText); // texts carry paths and outside text
    box.setText(QString::fromStdString(text));
    // Bits 0xF0 select the icon; MB_ICONERROR|MB_OKCANCEL (0x11) gives a Critical icon with Ok and
    // Cancel buttons.
    switch (type & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    switch (type & 0xF) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        // An Ok answer, or a close without any clicked button; in an OK/Cancel box the latter
        // counts as Cancel.
        return (type & 0xF) == MB_OKCANCEL && box.clickedButton() == nullptr ? IDCANCEL : IDOK;
    }
}

} // namespace

int QtMessageBoxes::show(const std::string &text, const std::string &caption, unsigned type)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object no window can be shown, so the answer is OK.
    if (!app)
        return IDOK;
    if (QThread::currentThread() == app->thread())
        return showHere(text, caption, type);
    int answer = IDOK;
    // The blocking connection runs the lambda on the application's thread and waits for it, so the
    // captured references stay valid until answer is set.
    QMetaObject::invokeMethod(
        app, [&] { answer = showHere(text, caption, type); }, Qt::BlockingQueuedConnection);
    return answer;
}

void InstallQtMessageBoxes()
{
    // A function-local static gives one provider for the process's lifetime; calling again
    // reinstalls that same object.
    static QtMessageBoxes boxes;
    SetMessageBoxProvider(&boxes);
}

} // namespace platform
