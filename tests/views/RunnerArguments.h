#pragma once

#include "Dialogs.h"
#include "ExperimentManager.h"
#include "InstrumentConfig.h"
#include "InstrumentModel.h"
#include "LoadFrame.h"
#include "ResumeReason.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"
#include "Stepper.h"
#include "Volumeter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

// What every panel runner takes from its command line (the board's port, then
// the data and restore folders): the folders into the settings, an odometer
// chamber on the simulated instrument, and every box answered "Ok"; with
// --poll-ms MS the instrument's "pollPeriodPort" (a test whose clock runs
// faster than real time polls as often in that time as a laboratory does).
inline void takeRunnerArguments(SimulatedInstrument &simulated, const QStringList &args)
{
    SettingsManager &settings = SettingsManager::instance();
    settings.setTestDataPath(args.at(2));
    settings.setRestorePath(args.at(3));
    InstrumentConfig *config = settings.instrumentConfig(simulated.instrument->name());
    config->chamber.triaxialChamberType = int(ChamberType::Odometer);
    const int pollAt = args.indexOf(QStringLiteral("--poll-ms"));
    if (pollAt > 0 && pollAt + 1 < args.size() && args.at(pollAt + 1).toInt() > 0) {
        config->pollPeriodPort = args.at(pollAt + 1).toInt();
        settings.setInstrumentConfig(simulated.instrument->name(), config);
        simulated.instrument->updatePollInterval();
    }
    Dialogs::setResponder([](const Dialogs::Request &) { return Dialogs::Ok; });
}

// The reason the program gives a resumed record, found as its main window
// finds it: every drive it watches (both loading units and both volumeters)
// asked where it stands, and once all have told (15 s at most), lost
// positions when each reads exactly 0 mm. A drive not yet heard from reads
// 0 mm: asked at once, the reason would be lost positions on a board that
// kept them. One drive that tells it stands off 0 mm settles it (kept
// positions, whatever the others tell): a drive the board does not serve
// would hold the resume for the whole wait, minutes of a fast test clock.
inline int readResumeReason(Instrument *instrument)
{
    const InstrumentUnits units = instrument->units();
    const QList<const StepperUnit *> watched{units.loadFrame, units.shearDevice, units.cellVolumeter,
                                             units.poreVolumeter};
    for (const StepperUnit *unit : watched) {
        if (unit)
            unit->stepper()->requestPosition();
    }
    QElapsedTimer clock;
    clock.start();
    auto allKnown = [&watched] {
        for (const StepperUnit *unit : watched) {
            if (unit && !unit->stepper()->positionKnown())
                return false;
        }
        return true;
    };
    auto oneKept = [&watched] {
        for (const StepperUnit *unit : watched) {
            if (unit && unit->stepper()->positionKnown() && unit->position().toMillimeters() != 0.0)
                return true;
        }
        return false;
    };
    while (!allKnown() && !oneKept() && clock.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return int(resumeReason(watched));
}

// With --positions-read a resumed record gets the reason the program gives
// it (readResumeReason).
inline void takeResumeReason(const QStringList &args, Instrument *instrument, ExperimentManager::Experiment *record)
{
    if (!args.contains(QStringLiteral("--positions-read")) || !record)
        return;
    record->restoreReason = readResumeReason(instrument);
}
