#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "PtyPair.h"

// A controller board for the tests of the instrument protocol: a Modbus RTU slave
// on the master end of a pseudo-terminal, served from the GUI thread's event loop.
// It keeps the 36 holding registers of the register map per bus address, answers
// functions 3 and 16, and records every frame it receives. A GetID command
// word puts the address into the identity register, as a real board does.
// The program's bus client opens portName().
class FakeBoard : public QObject
{
    Q_OBJECT

public:
    struct Frame
    {
        quint8 address = 0;
        quint8 function = 0;
        quint16 start = 0;
        quint16 count = 0;
        QVector<quint16> words; // values of a write

        bool isWrite(quint16 reg, const QVector<quint16> &values) const
        {
            return function == 0x10 && start == reg && words == values;
        }
        bool isRead(quint16 reg, quint16 n) const { return function == 0x03 && start == reg && count == n; }
    };

    explicit FakeBoard(const QList<quint8> &addresses = {1}, QObject *parent = nullptr);
    ~FakeBoard() override;

    QString portName() const { return m_pty.slavePath(); }

    void setRegisters(quint8 address, quint16 start, const QVector<quint16> &words);
    QVector<quint16> registers(quint8 address) const { return m_registers.value(address); }

    // Called for every command word written to register 0, before the answer.
    std::function<void(quint8 address, quint16 command)> onCommand;

    void setSilent(bool silent) { m_silent = silent; }
    void setAnswerDelay(int ms) { m_answerDelay = ms; }
    // Answer the next n frames with a Modbus exception (code 2).
    void setExceptions(int n) { m_exceptions = n; }
    // Command words written to register 0 for which this holds are answered
    // with a Modbus exception (code 2) and not carried out; reads and other
    // commands are served.
    std::function<bool(quint8 address, quint16 command)> refusesCommand;
    // Answer reads with this many registers, whatever was asked (-1: as asked).
    void setReadLength(int registers) { m_readLength = registers; }

    QList<Frame> frames() const { return m_frames; }
    void clearFrames() { m_frames.clear(); }

signals:
    void frameReceived();

private:
    void onReadable();
    void handle(const Frame &frame);
    void answer(QByteArray bytes);

    PtyPair m_pty;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_buffer;
    QHash<quint8, QVector<quint16>> m_registers;
    QList<Frame> m_frames;
    bool m_silent = false;
    int m_answerDelay = 0;
    int m_exceptions = 0;
    int m_readLength = -1;
};

// Records the messages of the Qt message handler while it lives.
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    QStringList messages() const;
    int count(const QString &text) const;
    void clear();
};
