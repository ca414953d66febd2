#pragma once

#include "Logger.h"
#include "Specimen.h"
#include "UnitRig.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include <memory>

class LoadFrame;
class StepperUnit;
class Volumeter;
class ProcessVariables;

// Two registers holding a 32-bit value the way the board stores it: low word first.
QVector<quint16> intWords(qint32 value);
QVector<quint16> floatWords(float value);

// An operation's world without the simulator: a scripted board at address 1 on
// a pseudo-terminal, the instrument on it (polling every 20 ms, every drive one
// micrometre a step), a 38 × 76 mm specimen, its process variables (counting
// the cell volume as within a run of a test) and the experiment's logger. Tests script the board's registers and command answers;
// the board records the commands it receives (UnitRig).
struct OperationRig : UnitRig
{
    // `configureMore` edits the instrument's configuration further before the
    // instrument is built.
    explicit OperationRig(const std::function<void(InstrumentConfig *)> &configureMore = {});
    ~OperationRig();

    // Every message of the log, its cells joined by a blank.
    QStringList messages() const;
    // Whether a message contains the text.
    bool logged(const QString &text) const;

    // The unit reads this force (N) / deformation (µm) from the board; false
    // when the reading did not arrive.
    bool readForce(LoadFrame *unit, double newtons);
    bool readDeform(LoadFrame *unit, double micrometres);
    // The volumeter reads this pressure (Pa) from the board.
    bool readPressure(Volumeter *unit, double pascals);
    // The drive reports this status word (bit 0 and bit 1: the end stops).
    bool reportDriveStatus(LoadFrame *unit, int status);
    // The regulator reports its target reached: a Setting unit turns Locked.
    bool settleRegulator(StepperUnit *unit);
    // The commands received since the last call, once every request queued
    // before it has been carried out (a running operation polls, so the queue
    // is never idle).
    QList<SentCommand> takeCommands();
    // The force targets (N) the unit's regulator received since the last call.
    QList<double> takeForceTargets(LoadFrame *unit);

    QJsonObject json;
    Logger logger;
    Specimen specimen;
    std::unique_ptr<ProcessVariables> pv;
};
