#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Trivex Orla Mk7 "));
    window.resize(995, 559);
    window.show();
    return app.exec();
}
