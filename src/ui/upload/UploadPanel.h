// The window side of the upload: the main window's upload button (1044),
// connection picture (1052), percentage controls (1031 to 1034), progress bar
// (1049) and clip list (1014), driven by an UploadController, with the
// one-second timer. The window creates one after its controls exist and
// keeps it for its lifetime (it must go before the window's controls).
// User-interface thread only.
#pragma once

#include "upload/UploadController.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;

namespace trivex {
class CColorListBox;
}

class UploadPanel : public QObject, public upload::UploadView
{
    Q_OBJECT
public:
    struct Hooks
    {
        // The window's control of that number (nullptr when none).
        std::function<QWidget *(int id)> control;
        // The selected clip (list index, displayed text, full path).
        std::function<std::optional<Clip>()> selectedClip;
        // Whether the percentage controls are shown (the Google map is active).
        std::function<bool()> percentVisible;
        // Shows or hides a control so that the window's next layout keeps it so.
        std::function<void(int id, bool visible)> setVisible;
    };

    UploadPanel(QWidget *window, Hooks hooks, upload::UploadController::Environment env = {});
    ~UploadPanel() override;

    upload::UploadController &controller() { return *m_controller; }
    QTimer &timer() { return m_timer; }
    // Draws the upload button as the controller last asked (after a layout
    // has given it its default look).
    void reapplyButton() { setUploadButton(m_button); }

    // upload::UploadView
    void setUploadButton(Button button) override;
    void setConnectionPicture(bool online) override;
    void markEntry(int index) override;
    void clearEntryMarks() override;
    void setPercentImage(int controlId, int bitmap) override;
    void showPercentControls() override;
    void setProgressBar(int percent) override;
    void startTimer() override;
    void stopTimer() override;
    std::string runSignIn() override;
    void showMessage(const std::string &text) override;
    std::optional<Clip> selectedClip() override;

private:
    trivex::CColorListBox *clipList() const;
    void show(int id);

    QWidget *m_window;
    Hooks m_hooks;
    Button m_button = Button::SignIn;
    QTimer m_timer;
    std::unique_ptr<upload::UploadController> m_controller;
};
