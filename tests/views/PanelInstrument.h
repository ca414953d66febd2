#pragma once

// The instrument a panel test opens its panel on: a simulated board answering
// at address 1, found by the program's own search.

#include "DiscoveryRig.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentTestTools.h"
#include "RestoreManager.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"

// In a test function: starts the board with the options in `board`, gives the
// instrument the settings the operator left before the search (no triaxial
// chamber, the shear carriage on the board's second axis: an instrument binds
// its units to their channels when it is found), finds it, waits for it idle
// and points the data folder at `dataPath`; sets `found` and `port`, or
// skips / fails the test.
#define START_PANEL_INSTRUMENT(simulator, board, dataPath, port, found)                                                \
    do {                                                                                                               \
        ClientManager::instance().setPortNameSource(nullptr);                                                          \
        START_BOARD(simulator, QStringList({QStringLiteral("--addresses"), QStringLiteral("1")}) + (board),            \
                    QStringLiteral("1"), port);                                                                        \
        const QString instrumentName = QStringLiteral("INSTR1@") + port;                                               \
        InstrumentConfig *instrumentConfig = configureSimulatedInstrument(instrumentName);                             \
        instrumentConfig->chamber.triaxialChamberType = 0;                                                             \
        SimulatedInstrument::putSecondUnitOnSecondAxis(instrumentConfig);                                              \
        QVERIFY(DiscoveryRig::runScan());                                                                              \
        found = InstrumentManager::instance().instrument(instrumentName);                                              \
        QVERIFY(found);                                                                                                \
        found->updatePollInterval();                                                                                   \
        QVERIFY(waitInstrumentIdle(found));                                                                            \
        SettingsManager &panelSettings = SettingsManager::instance();                                                  \
        panelSettings.setTestDataPath(dataPath);                                                                       \
        panelSettings.setEnableTips(false);                                                                            \
        panelSettings.setRelaxationExperimentEnabled(true);                                                            \
        RestoreManager::instance().scan();                                                                             \
    } while (false)
