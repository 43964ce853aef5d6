#include "platform/MessageBoxQt.h"
#include "telemetry/view/MapScheme.h"
#include "ui/VireoApp.h"

#include <QApplication>

#include <clocale>

int main(int argc, char **argv)
{
    mapview::RegisterMapScheme();
    // The map view's web engine shares its GL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    platform::InstallQtMessageBoxes();
    CVireoApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
