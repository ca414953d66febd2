/*
 * Sets up the application object, log, translations and style sheet, then reads the command line,
 * shows the main window and runs the event loop until exit.
 */
#include "ProgramLog.h"
#include "Resources.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installProgramLog();

    const QString translations = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale::system(), QStringLiteral("qt"), QStringLiteral("_"), translations))
        app.installTranslator(&qtTranslator);
    // load() drops name parts until a file fits, such as qtbase_ru_RU and then qtbase_ru. The
    // application does not own translators, so both live in main until exec returns.
    QTranslator qtBaseTranslator;
    if (qtBaseTranslator.load(QStringLiteral("qtbase_") + QLocale::system().name(), translations))
        app.installTranslator(&qtBaseTranslator);

    app.setStyleSheet(Resources::styleSheet());
    QApplication::setApplicationName(QStringLiteral("nv-test"));

    QCommandLineParser parser;
    QCommandLineOption restoreOption(QStringLiteral("restore"), QStringLiteral("restore unfinished experiments"));
    parser.addOption(restoreOption);
    // An unknown option ends the program here, before a window exists.
    parser.process(app);
    qInfo() << "KORVEN started, restore option:" << parser.isSet(restoreOption);

    QMainWindow window;
    window.setObjectName(QStringLiteral("MainWindow"));
    window.setWindowTitle(QStringLiteral("ROTVA"));
    window.showMaximized();
    return app.exec();
}
