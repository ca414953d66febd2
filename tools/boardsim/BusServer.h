#pragma once

#include "Board.h"
#include "SimConfig.h"
#include "Trace.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <csignal>
#include <memory>
#include <random>
#include <vector>

struct _modbus;

namespace BoardSim {

// The slave side of one serial device: splits the incoming bytes into RTU
// frames, hands the requests addressed to one of its boards (or broadcast to
// all) to that board, answers through libmodbus and injects the configured
// faults.
class BusServer
{
public:
    BusServer(const SimConfig &config, const Trace &trace);
    ~BusServer();
    BusServer(const BusServer &) = delete;
    BusServer &operator=(const BusServer &) = delete;

    bool open(QString *error);
    // Serves until *stop becomes non-zero (0) or the device goes away (3);
    // with SimConfig::reattach a device that goes away is waited for instead.
    int run(const volatile std::sig_atomic_t *stop);

    static quint16 crc16(const QByteArray &bytes);

private:
    enum class Fault { None, Silence, Garbage, Crc, Late };
    // How the "damage" control spoils an answer on the line.
    enum class Damage { None, Crc, Tail, Cut };

    bool takeFrame(QByteArray *frame, double now);
    void handleFrame(const QByteArray &frame);
    // Reads the test controls on standard input: "pin FUNCTION VALUE" and
    // "release FUNCTION", applied to every board.
    void readControls();
    void handleControl(const QByteArray &line);
    // "refuse FUNCTION [CODE [COUNT]]": a command word for that function
    // (with that command code, hexadecimal as in the trace; any without one)
    // is not carried out and is answered with exception 4, the next COUNT
    // of them (decimal) when given, else until "accept FUNCTION", which ends
    // every refusal of the function. False for a line that is neither.
    bool handleRefusalControl(const QList<QByteArray> &words);
    // "damage KIND COUNT [FUNCTION [CODE]]": false for a line that is not one.
    bool handleDamageControl(const QList<QByteArray> &words);
    // The damage the next answer to this request takes (counted down), or None.
    Damage damageFor(const QByteArray &frame, int commandWord);
    // Writes the answer with its CRC, spoilt as `damage` says.
    void sendDamaged(const QByteArray &pdu, Damage damage);
    // The command word a request writes to register 0, or -1.
    static int commandWordOf(const QByteArray &frame);
    // A read of the identity register.
    static bool isIdentityRead(const QByteArray &frame);
    // Counts a counted refusal down.
    bool isRefused(int commandWord);
    // Every board loses what it held and hears nothing for `seconds`.
    void powerCycle(double seconds);
    // The board is busy for ms of real time: the model runs on, the line is
    // not read (the controls are, with hearControls: a slow board is made
    // quick again without waiting for what its line holds).
    void busyFor(int ms, bool hearControls = false);
    // The device went away: closes it, keeps the model running and the
    // controls read until it is back and opened again (true), or until *stop.
    bool awaitDevice(const volatile std::sig_atomic_t *stop);
    void closeDevice();
    QByteArray buildAnswer(Board *board, const QByteArray &frame);
    void send(const QByteArray &pdu, Fault fault);
    void writeRaw(const QByteArray &bytes);
    Fault decideFault();
    bool strikes(const FaultRule &rule);
    void advanceTo(double now);
    Board *board(int address) const;
    QString describeRequest(const QByteArray &frame) const;

    const SimConfig &m_config;
    const Trace &m_trace;
    _modbus *m_context = nullptr;
    int m_fd = -1;
    std::mt19937 m_noiseRandom;
    std::mt19937 m_faultRandom;
    std::vector<std::unique_ptr<Board>> m_boards;
    QByteArray m_buffer;
    QByteArray m_controlBuffer;
    bool m_controlsOpen = true;
    double m_lastByteAt = 0.0;
    double m_lastAdvance = 0.0;
    // The test controls "mute" and "restart": requests are not heard while
    // muted or until the board has come up again (trace time, s).
    bool m_muted = false;
    double m_downUntil = 0.0;
    // "restart ... after CODE": the command code that sets the power cycle off (-1: none).
    int m_restartAfterCode = -1;
    // "restart ... before CODE": the command code whose frame sets the power cycle off, unanswered (-1: none).
    int m_restartBeforeCode = -1;
    // "lose CODE [FUNCTION [COUNT [VALUE]]]": the next command of that code (of that
    // function, -1: any), or the next COUNT of them, go unanswered and not
    // carried out (-1: none).
    int m_loseCode = -1;
    int m_loseFunction = -1;
    int m_loseCount = 0;
    // "lose CODE FUNCTION COUNT VALUE": only a command that would consume
    // VALUE from its block (an int32, a lock's mode) is lost.
    bool m_loseByValue = false;
    qint32 m_loseValue = 0;
    // "damage KIND COUNT [FUNCTION [CODE]]": the next COUNT answers (to
    // requests of that Modbus function, -1: any; writing a command word of
    // that code, -1: any) go out spoilt: a wrong CRC, stray bytes behind a
    // good frame, or cut short.
    Damage m_damageKind = Damage::None;
    int m_damageCount = 0;
    int m_damageFunction = -1;
    int m_damageCode = -1;
    // "slow MS": every answer goes out MS later (0: none).
    int m_answerDelayMs = 0;
    // "restart ... after identity": the next read of the identity register sets it off.
    bool m_restartAfterIdentity = false;
    double m_restartSeconds = 0.0;
    qint64 m_requests = 0;
    qint64 m_answered = 0;
    qint64 m_faultCounts[5] = {};
    // Refused command words: (function index, command code or -1 for every
    // code) -> the refusals left (0: until accepted).
    QMap<QPair<int, int>, int> m_refusals;
};

} // namespace BoardSim
