// korven-simsettings [--relaxation] <folder> <port>=<addresses>[:model=<index>][:chamber=<type>]...
//
// Makes the "settings.ini" in <folder> probe the given ports: each port's
// address list ("Network"/"addresses") is set, the other ports and every other
// value are kept; a missing file is created with the defaults. When no
// restore or data folder is set, <folder>/restore and <folder>/data are used. The file is written by the
// program's own settings store, so its format is the program's.
//
// "model" and "chamber" set the model index and the chamber type (2 the
// odometer) of every instrument at that port's addresses; --relaxation offers
// the relaxation compression test in the test menu. The drives of every
// listed instrument, the volumeters' too, get the reducer of the simulated
// board's step (0.3125 µm, "1:10", with its highest speed), so that a
// volumeter's piston measures a volume and every drive moves by hand; the
// frame's highest force is that of the model's capacity; and its second
// unit (a shear carriage, or the double compression frame's second frame) the
// board's second loading axis: its own force and deformation sensors, drive
// and regulator, never the load frame's.

#include "ApplicationDir.h"
#include "DriveTables.h"
#include "InstrumentConfig.h"
#include "SettingsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// The simulated board's drives: 0.3125 µm a step, the reducer "1:10" with its
// travel and highest speed, so that the slow speeds of the compression
// loadings are valid, a volumeter's steps are the volume the board's piston
// displaced and every drive can be moved by hand.
const char BoardRatio[] = "1:10";
constexpr double ForcePerTonne = 9500.0; // N

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QStringList arguments = app.arguments().mid(1);
    const bool relaxation = arguments.removeAll(QStringLiteral("--relaxation")) > 0;
    if (arguments.size() < 2) {
        err << "usage: korven-simsettings [--relaxation] <folder> "
               "<port>=<addresses>[:model=<index>][:chamber=<type>]...\n";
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
    const ReducerConfig BoardReducer = reducerTable().value(QLatin1String(BoardRatio));
    QVariantMap addresses = settings.addresses();
    QStringList listed;
    for (const QString &argument : arguments.mid(1)) {
        QStringList parts = argument.split(QLatin1Char(':'));
        const QString entry = parts.takeFirst();
        const int equals = entry.indexOf(QLatin1Char('='));
        const QString port = entry.left(equals);
        if (equals < 1 || port.contains(QLatin1Char('/'))) {
            err << "korven-simsettings: not <port>=<addresses>: " << entry << "\n";
            return 2;
        }
        const QString list = entry.mid(equals + 1);
        addresses.insert(port, list);
        const QStringList numbers = list.split(QRegularExpression(QStringLiteral("[^0-9]+")), Qt::SkipEmptyParts);
        for (const QString &address : numbers) {
            const QString name = QStringLiteral("INSTR%1@%2").arg(address.toInt()).arg(port);
            listed << name;
            InstrumentConfig *config = settings.instrumentConfig(name);
            for (const char *unit : {"loadFrame", "shearDevice", "cellVolumeter", "poreVolumeter"})
                config->unitConfig(QLatin1String(unit))->reducer = BoardReducer;
            config->unitConfig(QStringLiteral("shearDevice"))->channels =
                UnitChannels(QStringLiteral("SensLoad1"), QStringLiteral("SensDeform1"), QStringLiteral("ActShear0"),
                             QStringLiteral("CtrlShear0"));
        }
        for (const QString &part : qAsConst(parts)) {
            const QString key = part.section(QLatin1Char('='), 0, 0);
            bool ok = false;
            const int value = part.section(QLatin1Char('='), 1).toInt(&ok);
            if (!ok || (key != QLatin1String("model") && key != QLatin1String("chamber"))) {
                err << "korven-simsettings: not model=<index> or chamber=<type>: " << part << "\n";
                return 2;
            }
            for (const QString &address : numbers) {
                InstrumentConfig *config =
                    settings.instrumentConfig(QStringLiteral("INSTR%1@%2").arg(address.toInt()).arg(port));
                if (key == QLatin1String("model"))
                    config->instrumentType = value;
                else
                    config->chamber.triaxialChamberType = value;
            }
        }
    }
    // The highest force of the frame (and of the second loading unit) is
    // the model's capacity, at the 9.5 kN a tonne of the 1 t frame.
    for (const QString &name : qAsConst(listed)) {
        InstrumentConfig *config = settings.instrumentConfig(name);
        const double tonnes = instrumentModelCapacityTonnes(config->instrumentType);
        if (tonnes <= 0.0)
            continue;
        for (const char *unit : {"loadFrame", "shearDevice"})
            config->unitConfig(QLatin1String(unit))->maxForce = Measurements::Force::fromNewtons(ForcePerTonne * tonnes);
    }
    settings.setAddresses(addresses);
    if (relaxation)
        settings.setRelaxationExperimentEnabled(true);
    if (settings.restorePath().isEmpty()) {
        const QString restore = QDir(folder).filePath(QStringLiteral("restore"));
        QDir().mkpath(restore);
        settings.setRestorePath(restore);
    }
    if (settings.templatePath().isEmpty()) {
        const QString templates = QDir(folder).filePath(QStringLiteral("templates"));
        QDir().mkpath(templates);
        settings.setTemplatePath(templates);
    }
    if (settings.testDataPath().isEmpty()) {
        const QString data = QDir(folder).filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        settings.setTestDataPath(data);
    }
    if (settings.save() == SettingsManager::SaveResult::Failed) {
        err << "korven-simsettings: cannot write " << settings.settingsFilePath() << "\n";
        return 1;
    }
    return 0;
}
