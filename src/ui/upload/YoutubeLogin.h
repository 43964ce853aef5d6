// The account dialog: ID and password (remembered in "setting.ini" when the
// box is checked, the password protected), LOGIN and EXIT.
//
// The sign-in request runs on a thread of its own, so the dialog stays
// responsive; its result comes back to the dialog's thread as a queued call.
// EXIT, Esc or closing the dialog cancels a running request; the destructor
// waits for the thread, which the cancel ends within about a second.
#pragma once

#include "upload/Credentials.h"
#include "upload/ServiceSettings.h"
#include "upload/SignIn.h"

#include <QDialog>

#include <atomic>
#include <string>
#include <thread>

class QCheckBox;
class QLineEdit;

namespace trivex {
class CButtonST;
}

class YoutubeLogin : public QDialog
{
    Q_OBJECT
public:
    enum ControlId { IDC_LOGIN = 1045, IDC_EXIT = 1046, IDC_ID = 1047, IDC_PASSWORD = 1048, IDC_REMEMBER = 1051,
                     IDC_FAILED = 1054 };

    explicit YoutubeLogin(QWidget *parent = nullptr, upload::ServiceSettings settings = upload::LoadServiceSettings(),
                          std::string iniFile = upload::kSettingsIni);
    ~YoutubeLogin() override;

    // Empty before any sign-in, "NULL" after a failed one, else the service's token.
    const std::string &token() const { return m_token; }
    bool signingIn() const { return m_thread.joinable(); }
    // The last sign-in's outcome (for the caller's log; the dialog shows only the picture).
    const upload::SignInResult &lastResult() const { return m_lastResult; }

    void OnLogin();
    void OnExit();

    QLineEdit *idEdit() const { return m_id; }
    QLineEdit *passwordEdit() const { return m_password; }
    QCheckBox *rememberBox() const { return m_remember; }
    trivex::CButtonST *loginButton() const { return m_login; }
    trivex::CButtonST *failurePicture() const { return m_failed; }

signals:
    // A sign-in request has ended (whatever its outcome).
    void signInEnded();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void finishSignIn(const upload::SignInResult &result);
    void stopRequest();

    upload::ServiceSettings m_settings;
    std::string m_iniFile;
    std::string m_token;
    std::string m_signInId, m_signInPassword; // what the running or last request sent
    upload::SignInResult m_lastResult;
    QLineEdit *m_id = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_remember = nullptr;
    trivex::CButtonST *m_login = nullptr;
    trivex::CButtonST *m_exit = nullptr;
    trivex::CButtonST *m_failed = nullptr;
    std::thread m_thread;              // the running request; joined on the dialog's thread
    std::atomic<bool> m_cancel{false}; // set by the dialog, read by the request
};
