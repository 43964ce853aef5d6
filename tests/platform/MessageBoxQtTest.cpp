// The windowed message box shows its text as plain text: a path or a server
// answer that looks like markup must show as written and never load anything.
#include "platform/MessageBoxQt.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class MessageBoxQtTest : public QObject
{
    Q_OBJECT

private slots:
    void markupInTheTextShowsAsWritten()
    {
        platform::InstallQtMessageBoxes();
        const QString text =
            QStringLiteral("Cannot read the GPS log /media/<img src=/dev/zero>/<b>REC</b>_0001.nmea");

        Qt::TextFormat format = Qt::AutoText;
        QString shownText;
        bool seen = false;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            timer.stop();
            seen = true;
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                format = label->textFormat();
                shownText = label->text();
            }
            box->accept();
        });
        timer.start(20);
        const int answer = platform::MessageBox(text.toStdString(), "Trivex", platform::MB_OK | platform::MB_ICONERROR);

        QVERIFY(seen);
        QCOMPARE(answer, platform::IDOK);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shownText, text);
    }
};

QTEST_MAIN(MessageBoxQtTest)
#include "MessageBoxQtTest.moc"
