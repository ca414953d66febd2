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
// chamber on the simulated instrument, and every box answered "Ok".
inline void takeRunnerArguments(SimulatedInstrument &simulated, const QStringList &args)
{
    SettingsManager &settings = SettingsManager::instance();
    settings.setTestDataPath(args.at(2));
    settings.setRestorePath(args.at(3));
    settings.instrumentConfig(simulated.instrument->name())->chamber.triaxialChamberType = int(ChamberType::Odometer);
    Dialogs::setResponder([](const Dialogs::Request &) { return Dialogs::Ok; });
}

// With --positions-read a resumed record gets the reason the program gives
// it: every drive it watches (both loading units and both volumeters) asked
// where it stands, and once all have told (15 s at most), lost positions
// when each reads exactly 0 mm.
inline void takeResumeReason(const QStringList &args, Instrument *instrument, ExperimentManager::Experiment *record)
{
    if (!args.contains(QStringLiteral("--positions-read")) || !record)
        return;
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
    while (!allKnown() && clock.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    record->restoreReason = int(resumeReason(watched));
}
