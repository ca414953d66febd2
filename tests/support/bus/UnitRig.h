#pragma once

#include <QFile>

// An instrument on a board on a pseudo-terminal for the tests of the units and
// of the operations standing on them: the board records every command word it
// receives together with the value block of the function it addresses at that
// moment, and answers get commands with what the test made a function report.

#include "ControllerProtocol.h"
#include "FakeBoard.h"
#include "Instrument.h"
#include "InstrumentClient.h"
#include "InstrumentConfig.h"
#include "InstrumentTestTools.h"
#include "MinibusClient.h"
#include "SettingsManager.h"

#include <QElapsedTimer>
#include <QList>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

// A command word the board received, with the two registers of its function block.
struct SentCommand
{
    quint16 word = 0;
    QVector<quint16> block;

    int code() const { return ControllerCommand::codeOf(word); }
    int index() const { return ControllerCommand::indexOf(word); }
    int blockRegister() const { return ControllerRegister::functionRegister(index()); }
    qint32 intValue() const { return qint32(quint32(block.value(0)) | (quint32(block.value(1)) << 16)); }
    float floatValue() const
    {
        const quint32 bits = quint32(intValue());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

class UnitRig
{
public:
    static constexpr quint8 address = 1;

    // The port the instrument opens: the board's pseudo-terminal, or, when
    // KORVEN_RIG_PORT_LINK names a device (say "ttyUSB96"), a link to it in
    // /dev under that name, so that the instrument's name holds no path (as
    // on a real port) and the files named after it can be written.
    static QString portName(const FakeBoard &board)
    {
        const QString link = qEnvironmentVariable("KORVEN_RIG_PORT_LINK");
        if (link.isEmpty())
            return board.portName();
        const QString path = QStringLiteral("/dev/") + link;
        QFile::remove(path);
        if (!QFile::link(board.portName(), path))
            return board.portName();
        return link;
    }

    // `configure` edits the instrument's configuration before the instrument is built.
    explicit UnitRig(const std::function<void(InstrumentConfig *)> &configure = {})
        : bus(portName(board), false, 1)
    {
        SettingsManager::instance().resetForTesting();
        config = SettingsManager::instance().instrumentConfig(Instrument::makeName(address, &bus));
        if (configure)
            configure(config);
        instrument.reset(new Instrument(address, &bus));
        board.onCommand = [this](quint8 board, quint16 word) {
            const int index = ControllerCommand::indexOf(word);
            const int block = ControllerRegister::functionRegister(index);
            sent << SentCommand{word, this->board.registers(board).mid(block, 2)};
            // A get command reads back what the test made the function report.
            // Functions the test scripts nothing for keep the registers it set directly.
            if (isGetCommand(ControllerCommand::codeOf(word)) && (reportAll || reported.contains(index)))
                this->board.setRegisters(board, quint16(block), reported.value(index, {0, 0}));
        };
    }

    // What the next get command of a function (by index) reads: an int32 or a float32.
    void report(int functionIndex, qint32 value)
    {
        reported[functionIndex] = {quint16(quint32(value) & 0xFFFF), quint16(quint32(value) >> 16)};
    }
    void reportFloat(int functionIndex, float value)
    {
        quint32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        report(functionIndex, qint32(bits));
    }

    InstrumentUnits units() const { return instrument->units(); }
    InstrumentClient *client() const { return instrument->client(); }
    UnitConfig *unitConfig(const QString &unit) const { return config->unitConfig(unit); }

    // Runs the event loop until the instrument's queue is empty.
    bool waitIdle(int ms = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        do {
            QTest::qWait(5);
        } while (client()->state() != InstrumentClient::Idle && timer.elapsed() < ms);
        return client()->state() == InstrumentClient::Idle;
    }

    // Runs the event loop until every request queued so far has been carried
    // out (waitQueuedRequests).
    bool waitQueued(int ms = 10000) { return waitQueuedRequests(client(), ms); }

    // Everything queued so far carried out, and the record cleared (the
    // ceiling is for a starved machine: the wait ends with the queue).
    QList<SentCommand> takeSent()
    {
        waitIdle(30000);
        const QList<SentCommand> result = sent;
        sent.clear();
        return result;
    }

    // Codes of the commands received, in order.
    static QList<int> codes(const QList<SentCommand> &commands)
    {
        QList<int> result;
        for (const SentCommand &command : commands)
            result << command.code();
        return result;
    }

    static bool isGetCommand(int code)
    {
        using namespace ControllerCommand;
        return code == SensorRead || code == SensorReadRaw || code == StepperPos || code == StepperStatus
            || code == ControllerStatus;
    }

    FakeBoard board;
    QHash<int, QVector<quint16>> reported;
    // Get commands of functions that report nothing read 0 (the units' tests).
    bool reportAll = true;
    MinibusClient bus;
    InstrumentConfig *config = nullptr;
    QList<SentCommand> sent;
    std::unique_ptr<Instrument> instrument;
};
