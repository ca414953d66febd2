#include "CompressionViews.h"
#include "Dialogs.h"
#include "FramePrompts.h"
#include "Laboratory.h"
#include "MainWindow.h"
#include "ProgramLock.h"
#include "ProgramLog.h"
#include "Resources.h"
#include "ShearViews.h"
#include "TriaxialViews.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

namespace {

int refuseSecondCopy(const ProgramLock &lock)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(lock.filePath()).absolutePath());
    const QString text = QStringLiteral("Программа уже запущена (процесс %1) с папкой настроек \"%2\". "
                                        "Второй экземпляр не будет запущен: продолжайте работу в окне уже "
                                        "запущенной программы.")
                             .arg(lock.ownerPid())
                             .arg(folder);
    qWarning().noquote() << "program already running:" << text;
    FramePrompts prompts;
    Dialogs::critical(nullptr, QStringLiteral("Программа уже запущена"), text);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer startup;
    startup.start();
    // Every window is drawn by the raster engine: nothing draws with OpenGL,
    // and without this the first window loads the system's OpenGL driver to
    // choose its visual (a software renderer took minutes to start on a busy
    // machine with no graphics card).
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    // The name a window without a title of its own shows, the refusal of a
    // second copy's box too.
    QApplication::setApplicationName(QStringLiteral("ROTVA"));
    // A second copy on the same settings folder leaves the instruments, the
    // ports, the restore files and the program log to the first: it says so
    // and ends before it touches any of them.
    ProgramLock lock;
    if (!lock.isHeld())
        return refuseSecondCopy(lock);
    installProgramLog();
    qInfo().noquote() << Q_FUNC_INFO << "start:" << QCoreApplication::arguments().join(QLatin1Char(' '));

    // The framework's own texts (standard buttons, dialogs) in the program's
    // language, Russian, whatever the system's locale: a box whose text is
    // Russian offers "Да"/"Нет", not "Yes"/"No". The translations come with
    // Qt; without them the framework's English stays.
    const QString translations = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    const QLocale programLanguage(QLocale::Russian, QLocale::Russia);
    QTranslator qtTranslator;
    if (qtTranslator.load(programLanguage, QStringLiteral("qt"), QStringLiteral("_"), translations))
        app.installTranslator(&qtTranslator);
    QTranslator qtBaseTranslator;
    if (qtBaseTranslator.load(programLanguage, QStringLiteral("qtbase"), QStringLiteral("_"), translations))
        app.installTranslator(&qtBaseTranslator);
    qInfo().noquote() << Q_FUNC_INFO << "system locale" << QLocale::system().name() << "translations:"
                      << (qtTranslator.isEmpty() ? "no qt" : "qt")
                      << (qtBaseTranslator.isEmpty() ? "no qtbase" : "qtbase");

    app.setStyleSheet(Resources::styleSheet());

    QCommandLineParser parser;
    QCommandLineOption restoreOption(QStringLiteral("restore"), QStringLiteral("restore unfinished experiments"));
    parser.addOption(restoreOption);
    parser.process(app);
    qInfo().noquote() << Q_FUNC_INFO << "restore option:" << (parser.isSet(restoreOption) ? "on" : "off");

    // The test types a tab can set up: each test panel library registers its
    // codes here (ExperimentRegistry::add).
    registerCompressionViews();
    registerShearViews();
    registerTriaxialViews();

    // Help tips and message boxes of every layer are shown by the frame.
    FramePrompts prompts;
    // The managers and the search for instruments; the window shows them.
    Laboratory lab;
    const bool settingsRead = lab.start();
    MainWindow window(lab, settingsRead);
    window.setRestoreOption(parser.isSet(restoreOption));
    // Without a window manager (a bare X server) maximising does nothing:
    // start with the screen's whole working area anyway.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    QTimer::singleShot(0, &window, [&startup] {
        qInfo().noquote() << Q_FUNC_INFO << QStringLiteral("main window shown after %1 ms").arg(startup.elapsed());
    });
    return app.exec();
}
