/*
 * Runs the modal sign-in dialog. It loads a remembered account into the fields, starts a sign-in
 * on a worker thread from LOGIN or Enter, and handles the queued result on the dialog's thread.
 * There it sets the token, shows the failure picture, and stores or forgets the account. EXIT, Esc
 * and closing all go through OnExit, which cancels and joins a running request, while a successful
 * sign-in closes the dialog itself.
 */
#include "ui/upload/YoutubeLogin.h"

#include "platform/MessageBox.h"
#include "widgets/CButtonST.h"
#include "widgets/SkinImages.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

using trivex::CButtonST;

namespace {
constexpr int kWidth = 486;
constexpr int kHeight = 240;
constexpr int kBackgroundBitmap = 163;
constexpr int kExitBitmap = 164, kExitOverBitmap = 165;
constexpr int kLoginBitmap = 166, kLoginOverBitmap = 167;
constexpr int kFailedBitmap = 173;
} // namespace

YoutubeLogin::YoutubeLogin(QWidget *parent, upload::ServiceSettings settings, std::string iniFile)
    : QDialog(parent), m_settings(std::move(settings)), m_iniFile(std::move(iniFile))
{
    setWindowTitle(QStringLiteral("YOUTUBE"));
    setFixedSize(kWidth, kHeight);

    m_login = new CButtonST(this, IDC_LOGIN);
    m_login->setGeometry(266, 164, 96, 54);
    m_login->setBitmaps(kLoginOverBitmap, trivex::skin::kTransparentColor, kLoginBitmap);
    m_login->setTooltipText(QStringLiteral("LOGIN"));
    m_exit = new CButtonST(this, IDC_EXIT);
    m_exit->setGeometry(362, 164, 96, 54);
    m_exit->setBitmaps(kExitOverBitmap, trivex::skin::kTransparentColor, kExitBitmap);
    m_exit->setTooltipText(QStringLiteral("EXIT"));
    m_failed = new CButtonST(this, IDC_FAILED);
    m_failed->setGeometry(42, 164, 104, 27);
    m_failed->setBitmaps(kFailedBitmap, trivex::skin::kFailureTransparentColor);
    m_failed->hide();
    for (CButtonST *b : {m_login, m_exit, m_failed}) {
        b->drawBorder(false, false);
        b->drawTransparent(false);
    }

    m_id = new QLineEdit(this);
    m_id->setGeometry(158, 69, 294, 23);
    m_password = new QLineEdit(this);
    m_password->setGeometry(158, 113, 294, 23);
    m_password->setEchoMode(QLineEdit::Password);
    m_remember = new QCheckBox(this);
    m_remember->setGeometry(20, 202, 15, 15);

    // Filtering the children makes Enter and Esc act the same whichever field or button has focus.
    for (QWidget *w : std::initializer_list<QWidget *>{m_id, m_password, m_remember, m_login, m_exit, m_failed})
        w->installEventFilter(this);
    connect(m_login, &CButtonST::clicked, this, &YoutubeLogin::OnLogin);
    connect(m_exit, &CButtonST::clicked, this, &YoutubeLogin::OnExit);

    // Only SAVE = 1 fills the fields; otherwise they start empty and the box unchecked.
    const upload::StoredAccount stored = upload::LoadStoredAccount(m_iniFile);
    if (stored.remembered) {
        m_id->setText(QString::fromStdString(stored.id));
        m_password->setText(QString::fromStdString(stored.password));
        m_remember->setChecked(true);
    }
}

YoutubeLogin::~YoutubeLogin()
{
    stopRequest();
}

void YoutubeLogin::stopRequest()
{
    // Set before joining so that the request, which was given m_cancel, can end; the join then
    // waits for the thread.
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void YoutubeLogin::OnLogin()
{
    // A request counts as running until finishSignIn joins it, so repeated LOGIN or Enter presses
    // start no second thread.
    if (signingIn())
        return;
    m_login->setBitmaps(kLoginOverBitmap);
    m_signInId = m_id->text().toStdString();
    m_signInPassword = m_password->text().toStdString();
    // The thread gets its own copies, so it never reads the members. m_signInId and
    // m_signInPassword stay behind for RememberAccount after success.
    const std::string id = m_signInId, password = m_signInPassword;
    m_cancel = false;
    m_thread = std::thread([this, id, password] {
        upload::SignInResult result = upload::SignIn(m_settings, id, password, &m_cancel);
        // Queued to the dialog's thread; dropped with the dialog if it is gone.
        QMetaObject::invokeMethod(
            this, [this, result] { finishSignIn(result); }, Qt::QueuedConnection);
    });
}

void YoutubeLogin::finishSignIn(const upload::SignInResult &result)
{
    // The thread queues this call as its last step, so the join waits only for it to return from
    // there, and signingIn turns false.
    if (m_thread.joinable())
        m_thread.join();
    m_lastResult = result;
    m_login->setBitmaps(kLoginOverBitmap, trivex::skin::kTransparentColor, kLoginBitmap);
    // A cancelled request leaves the token and the failure picture as they were.
    if (result.outcome == upload::SignInResult::Cancelled) {
        emit signInEnded();
        return;
    }
    if (result.outcome != upload::SignInResult::SignedIn) {
        m_token = upload::kNoToken;
        m_failed->show();
        emit signInEnded();
        return;
    }
    m_failed->hide();
    m_token = result.token;
    if (m_remember->isChecked()) {
        // The account is stored only after a successful sign-in; an unchecked box erases any
        // earlier remembered one.
        if (!upload::RememberAccount(m_signInId, m_signInPassword, m_iniFile))
            platform::MessageBox(upload::kNotRememberedText, {}, platform::MB_OK | platform::MB_ICONWARNING);
    } else
        upload::ForgetAccount(m_iniFile);
    emit signInEnded();
    // Calls the base reject, not the override, so this close neither cancels nor forgets the
    // account just stored.
    QDialog::reject(); // the caller looks only at the token
}

void YoutubeLogin::OnExit()
{
    stopRequest();
    if (!m_remember->isChecked())
        upload::ForgetAccount(m_iniFile);
    QDialog::reject();
}

void YoutubeLogin::reject()
{
    // Esc and closing the dialog reach here, so each such close cancels a running request and
    // applies the remember box.
    OnExit();
}

bool YoutubeLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OnLogin();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            OnExit();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void YoutubeLogin::keyPressEvent(QKeyEvent *event)
{
    // Keys sent to the dialog itself take the same Enter and Esc path as keys sent to its
    // children.
    if (!eventFilter(this, event))
        QDialog::keyPressEvent(event);
}

void YoutubeLogin::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The whole background is one skin image scaled to the fixed dialog size.
    p.drawImage(QRect(0, 0, kWidth, kHeight), trivex::skin::bitmap(kBackgroundBitmap));
}
