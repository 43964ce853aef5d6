// The foreground window on the test's X screen (no window manager there: the
// input focus decides): read it, and hand it to another window.
#include "platform/Foreground.h"

#include <QWidget>
#include <QtTest>

class ForegroundTest : public QObject
{
    Q_OBJECT

private slots:
    void readAndHandOver()
    {
        QWidget first, second;
        first.setGeometry(10, 10, 200, 100);
        second.setGeometry(250, 10, 200, 100);
        first.show();
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        const auto idOf = [](QWidget &w) { return static_cast<uint32_t>(w.winId()); };

        for (QWidget *target : {&first, &second, &first}) {
            QVERIFY(platform::SetForegroundWindow(idOf(*target)));
            QVERIFY2(QTest::qWaitFor([&] { return platform::ForegroundWindow() == idOf(*target); }, 3000),
                     qPrintable(QString::number(platform::ForegroundWindow(), 16)));
        }
        QVERIFY(!platform::SetForegroundWindow(0));
    }
};

QTEST_MAIN(ForegroundTest)
#include "ForegroundTest.moc"
