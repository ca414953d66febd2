/*
 * Sets up the instrument, specimen and process variables on the simulator's port, then subscribes
 * the units' sensors so that polling feeds the process variables. Construction order matters: the
 * bus names the instrument, the name finds the configuration, and the configuration is edited
 * before the instrument is built from it.
 */
#include "ChamberBench.h"

#include "AuxDevices.h"
#include "BoardBus.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "LogMessages.h"
#include "MinibusClient.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "Volumeter.h"

#include <QtTest>

using namespace Measurements;

ChamberBench::ChamberBench(const QString &portName, const std::function<void(InstrumentConfig *)> &configure)
    : bus(newBoardBus(portName))
    , logger(&json)
{
    InstrumentConfig *config = SettingsManager::instance().instrumentConfig(Instrument::makeName(1, bus.get()));
    config->pollPeriodPort = 50;
    // At 0.3125 µm a step, 3200 steps make one millimetre.
    for (const QString &unit : InstrumentConfig::unitNames())
        config->unitConfig(unit)->reducer.stepDistance = Length::fromMicrometers(BoardStepUm);
    if (configure)
        configure(config);
    instrument.reset(new Instrument(1, bus.get()));
    instrument->updatePollInterval();
    specimen.setDiameter(Length::fromMillimeters(38.0));
    specimen.setHeight(Length::fromMillimeters(76.0));
    pv.reset(new ProcessVariables(instrument.get(), &specimen, &json));
    // The operations run as within a run of a test: the cell volume counts.
    pv->beginCellVolumeCount();
    const InstrumentUnits units = instrument->units();
    units.loadFrame->subscribeSensors(true);
    units.cellVolumeter->subscribeSensors(true);
    units.cellVolumeter->subscribeStepper(true);
    units.poreVolumeter->subscribeSensors(true);
    units.auxDevices->subscribeSensors(true);
}

ChamberBench::~ChamberBench()
{
    // The process variables point at the instrument, so they go before it; the bus, declared
    // first, outlives both.
    pv.reset();
    instrument.reset();
}

QStringList ChamberBench::messages() const
{
    return logMessages(logger);
}

int ChamberBench::count(const QString &text) const
{
    int n = 0;
    // A message holding the text twice still counts once.
    for (const QString &message : messages())
        n += message.contains(text) ? 1 : 0;
    return n;
}

bool ChamberBench::waitForState(StepperUnit *unit, int state, int timeoutMs)
{
    // qWaitFor keeps the event loop running, so polling goes on during the wait.
    return QTest::qWaitFor([&] { return unit->state() == state; }, timeoutMs);
}
