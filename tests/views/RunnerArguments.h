#pragma once

#include "Dialogs.h"
#include "InstrumentConfig.h"
#include "InstrumentModel.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"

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
