/*
 * Plays the board's side for a test: floats go into register pairs that the units poll, and a
 * handler put in front of the board's present one notes each command word. The notes live in a
 * shared record, so the handler can go on writing while BoardCommands reads from it.
 */
#include "BoardScript.h"

#include "Controller.h"
#include "ControllerProtocol.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "Sensor.h"

#include <QTest>

#include <cstring>

void setReading(OperationRig &rig, const InstrumentFunction *sensor, float value)
{
    rig.board.setRegisters(1, ControllerRegister::functionRegister(sensor->functionIndex()), floatWords(value));
}

bool feedForce(OperationRig &rig, LoadFrame *unit, float newtons, int timeoutMs)
{
    setReading(rig, unit->sensor(0), newtons);
    return QTest::qWaitFor([unit, newtons] { return unit->force().toNewtons() == double(newtons); }, timeoutMs);
}

void rebuildInstrument(OperationRig &rig)
{
    // The process variables hold a pointer to the instrument, so they go first. The plain reset
    // destroys the old instrument before the new one is built; reset(new ...) alone would have
    // both on the bus for a moment.
    rig.pv.reset();
    rig.instrument.reset();
    rig.instrument.reset(new Instrument(1, &rig.bus));
    rig.instrument->updatePollInterval();
    rig.pv.reset(new ProcessVariables(rig.instrument.get(), &rig.specimen, &rig.json));
}

BoardCommands::BoardCommands(OperationRig &rig)
{
    auto record = std::make_shared<Record>();
    m_record = record;
    FakeBoard *board = &rig.board;
    auto previous = board->onCommand;
    // The handler holds the record itself and not the BoardCommands object, since it stays
    // installed after that object is gone.
    board->onCommand = [board, record, previous](quint8 address, quint16 word) {
        const int index = ControllerCommand::indexOf(word);
        const int reg = ControllerRegister::functionRegister(index);
        if (ControllerCommand::codeOf(word) == ControllerCommand::ControllerStatus)
            board->setRegisters(address, quint16(reg), intWords(record->regulatorStatus.value(index, 0)));
        const QVector<quint16> registers = board->registers(address);
        float value = 0.0f;
        // Low word first: 0x0000, 0x3F80 gives 0x3F800000, which is 1.0. A block reaching past the
        // registers is recorded as 0.
        if (reg + 1 < registers.size()) {
            const quint32 bits = quint32(registers.at(reg)) | (quint32(registers.at(reg + 1)) << 16);
            std::memcpy(&value, &bits, sizeof value);
        }
        // Recorded before the earlier handler runs, as that one may rewrite the block.
        record->commands.append({ControllerCommand::codeOf(word), index, value});
        if (previous)
            previous(address, word);
    };
}

QList<float> BoardCommands::values(quint8 code, const InstrumentFunction *function) const
{
    QList<float> found;
    for (const Command &command : m_record->commands) {
        if (command.code == code && command.index == function->functionIndex())
            found << command.value;
    }
    return found;
}

void BoardCommands::setRegulatorStatus(const InstrumentFunction *regulator, qint32 status)
{
    m_record->regulatorStatus.insert(regulator->functionIndex(), status);
}
