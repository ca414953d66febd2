// korven-simsettings <folder> <port>=<addresses>...
//
// Makes the "settings.ini" in <folder> probe the given ports: each port's
// address list ("Network"/"addresses") is set, the other ports and every other
// value are kept; a missing file is created with the defaults. When no
// restore folder is set, <folder>/restore is used. The file is written by the
// program's own settings store, so its format is the program's.

#include "ApplicationDir.h"
#include "SettingsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        err << "usage: korven-simsettings <folder> <port>=<addresses>...\n";
        return 2;
    }
    const QString folder = QDir(arguments.first()).absolutePath();
    if (!QDir(folder).exists()) {
        err << "korven-simsettings: no folder " << folder << "\n";
        return 2;
    }
    ApplicationDir::setOverride(folder);

    SettingsManager &settings = SettingsManager::instance();
    settings.load(); // a missing file keeps the defaults
    QVariantMap addresses = settings.addresses();
    for (const QString &entry : arguments.mid(1)) {
        const int equals = entry.indexOf(QLatin1Char('='));
        const QString port = entry.left(equals);
        if (equals < 1 || port.contains(QLatin1Char('/'))) {
            err << "korven-simsettings: not <port>=<addresses>: " << entry << "\n";
            return 2;
        }
        addresses.insert(port, entry.mid(equals + 1));
    }
    settings.setAddresses(addresses);
    if (settings.restorePath().isEmpty()) {
        const QString restore = QDir(folder).filePath(QStringLiteral("restore"));
        QDir().mkpath(restore);
        settings.setRestorePath(restore);
    }
    if (settings.save() == SettingsManager::SaveResult::Failed) {
        err << "korven-simsettings: cannot write " << settings.settingsFilePath() << "\n";
        return 1;
    }
    return 0;
}
