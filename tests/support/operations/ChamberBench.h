#pragma once

#include "Logger.h"
#include "Specimen.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Instrument;
class InstrumentConfig;
class MinibusClient;
class ProcessVariables;
class StepperUnit;

// The triaxial cell on the simulated board: the instrument at address 1 on
// the simulator's port (polling every 50 ms, every drive at the board's
// 0.3125 µm a step), a 38 × 76 mm specimen, its process variables and a
// logger, with the load frame, both volumeters and the auxiliary sensor
// polled as a triaxial stage polls them.
struct ChamberBench
{
    static constexpr double BoardStepUm = 0.3125;

    // `configure` edits the instrument's configuration before the instrument is built.
    explicit ChamberBench(const QString &portName, const std::function<void(InstrumentConfig *)> &configure = {});
    ~ChamberBench();

    // Every message of the log, its cells joined by a blank.
    QStringList messages() const;
    // How many messages contain the text.
    int count(const QString &text) const;
    bool logged(const QString &text) const { return count(text) > 0; }
    // Waits until the unit reports the state (StepperUnit::State).
    static bool waitForState(StepperUnit *unit, int state, int timeoutMs = 15000);

    std::unique_ptr<MinibusClient> bus;
    std::unique_ptr<Instrument> instrument;
    Specimen specimen;
    QJsonObject json;
    Logger logger;
    std::unique_ptr<ProcessVariables> pv;
};
