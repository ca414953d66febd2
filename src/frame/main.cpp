/*
 * Installs the program log, then shows an empty maximized window until Qt's event loop ends.
 */
#include "ProgramLog.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installProgramLog();
    QApplication::setApplicationName(QStringLiteral("nv-test"));
    qInfo() << "KORVEN started";

    // Declared after app, so it is destroyed first, as Qt widgets must be.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ROTVA"));
    window.showMaximized();
    return app.exec();
}
