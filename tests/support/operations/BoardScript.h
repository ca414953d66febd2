#pragma once

#include <QHash>
#include <QList>
#include <QtGlobal>

#include <memory>

struct OperationRig;
class InstrumentFunction;
class LoadFrame;

// Scripting the rig's board from a test: readings put into the registers the
// units poll, and a record of the commands the board received.

// Puts a calibrated reading into a sensor's register; a subscribed unit sees
// it on its next poll.
void setReading(OperationRig &rig, const InstrumentFunction *sensor, float value);
// Puts a force into the unit's force register and waits until the unit
// reports it (the unit's sensors must be subscribed). False on a timeout.
bool feedForce(OperationRig &rig, LoadFrame *unit, float newtons, int timeoutMs = 3000);
// Builds the instrument and its process variables afresh, after a test has
// changed the configuration that the instrument reads once (the channels).
void rebuildInstrument(OperationRig &rig);

// Records every command word the rig's board receives from its construction,
// with the function block's first register pair read as a float at that
// moment: the value a set command carries. Like the real board it answers a
// regulator's status request with the status of the moment, 0 (not held)
// unless scripted, instead of whatever the block last held (the target).
// Any command handler the board had is still called.
class BoardCommands
{
public:
    struct Command
    {
        quint8 code;
        int index;
        float value;
    };

    explicit BoardCommands(OperationRig &rig);

    QList<Command> all() const { return m_record->commands; }
    // The values of one command code sent to one function, in order.
    QList<float> values(quint8 code, const InstrumentFunction *function) const;
    int count(quint8 code, const InstrumentFunction *function) const
    {
        return values(code, function).size();
    }
    // A non-zero status tells a unit that is Setting that its target is held (Locked).
    void setRegulatorStatus(const InstrumentFunction *regulator, qint32 status);

private:
    struct Record
    {
        QList<Command> commands;
        QHash<int, qint32> regulatorStatus; // by function index
    };
    // Shared with the board's handler that fills it.
    std::shared_ptr<Record> m_record;
};
