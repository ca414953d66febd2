/*
 * Serves simulated controller boards on a serial line as Modbus RTU slaves, while moving their
 * hardware model along with the clock. A single-threaded loop waits briefly for serial bytes or
 * control lines on standard input, advances the boards to the present, then cuts complete frames
 * out of a buffer and handles them one at a time. A request passes a chain of checks (address,
 * silence, injected fault, armed restart, loss, refusal) before a board carries it out, and its
 * answer may still be delayed, garbled or cut on the way out. Control lines change the state those
 * checks read, so they act on the requests handled after them. The device must be opened
 * successfully before the loop runs.
 */
#include "BusServer.h"

#include <QStringList>
#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <modbus.h>
#include <sys/select.h>
#include <unistd.h>

namespace BoardSim {

namespace {

// A frame that stays incomplete this long is dropped; an unknown function
// code is taken as a whole frame once the line has been quiet this long.
constexpr double StaleFrameSeconds = 0.05;
constexpr double FrameGapSeconds = 0.01;
constexpr double PhysicsStepSeconds = 0.001;
constexpr double LongestPhysicsStepSeconds = 0.005;

// Modbus sends addresses, counts and register words high byte first, so the bytes 01 F4 give 500.
// The caller must make sure that at + 1 lies inside the array.
quint16 be16(const QByteArray &bytes, int at)
{
    // The casts to quint8 matter where char is signed: a byte of 0x80 or more would otherwise
    // extend its sign into the high byte.
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

void appendBe16(QByteArray *bytes, quint16 value)
{
    bytes->append(char(value >> 8));
    bytes->append(char(value & 0xFF));
}

// The table is indexed by the number of a Fault value, so its order has to follow that
// enumeration. The counters printed at the end of run() use the same numbers.
const char *faultName(int fault)
{
    static const char *const names[] = {"none", "silence", "garbage", "crc", "late"};
    return names[fault];
}

} // namespace

// All boards draw their sensor noise from one generator, which each Board keeps by reference, so
// the server must stay where it is while they exist. Faults have a generator of their own, seeded
// one higher, so that drawing a fault does not shift the noise sequence.
BusServer::BusServer(const SimConfig &config, const Trace &trace)
    : m_config(config), m_trace(trace), m_noiseRandom(config.seed), m_faultRandom(config.seed + 1)
{
    for (int address : config.addresses)
        m_boards.push_back(std::make_unique<Board>(address, config, trace, m_noiseRandom));
}

BusServer::~BusServer()
{
    closeDevice();
}

// Can be called repeatedly, because the context is cleared afterwards. The context has to be
// closed before it is freed, and the descriptor in m_fd belongs to it, so m_fd becomes invalid at
// the same time.
void BusServer::closeDevice()
{
    if (m_context) {
        modbus_close(m_context);
        modbus_free(m_context);
    }
    m_context = nullptr;
    m_fd = -1;
}

// The CRC of Modbus RTU, worked out bit by bit from the lowest bit up. The result goes on the wire
// low byte first, the reverse of the register words, and callers append or compare it in that
// order.
quint16 BusServer::crc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

// Sets up the line with 8 data bits and 1 stop bit. On failure the error text is filled in and no
// context is left behind, so the call can be repeated, as awaitDevice() does.
bool BusServer::open(QString *error)
{
    const QByteArray device = m_config.device.toLocal8Bit();
    m_context = modbus_new_rtu(device.constData(), m_config.baud, m_config.parity, 8, 1);
    if (!m_context) {
        *error = QStringLiteral("cannot set up %1: %2").arg(m_config.device, QString::fromLocal8Bit(modbus_strerror(errno)));
        return false;
    }
    if (modbus_connect(m_context) == -1) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_config.device, QString::fromLocal8Bit(modbus_strerror(errno)));
        closeDevice();
        return false;
    }
    // The descriptor is used directly for waiting, reading and raw writes, while the library
    // context is used for sending good answers.
    m_fd = modbus_get_socket(m_context);
    // The model starts from this moment, so the time between construction and opening is not
    // simulated.
    m_lastAdvance = m_trace.seconds();
    return true;
}

Board *BusServer::board(int address) const
{
    for (const auto &b : m_boards)
        if (b->address() == address)
            return b.get();
    return nullptr;
}

// Returns 0 when asked to stop and 3 when the device is lost for good or waiting on it fails. The
// stop flag is looked at once per round, so a round held up by a slow answer ends first.
int BusServer::run(const volatile std::sig_atomic_t *stop)
{
    int exitCode = 0;
    char chunk[512];
    while (!*stop) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_fd, &readable);
        // A descriptor at its end of input counts as readable all the time. Leaving it out once
        // the controls have ended keeps select() from returning at once in every round.
        if (m_controlsOpen)
            FD_SET(STDIN_FILENO, &readable);
        // The wait is at most 2 ms, so the model goes on and half-received frames age even when
        // nothing arrives. It is set up afresh each round because select() may change it.
        timeval wait{0, 2000};
        const int ready = ::select(std::max(m_fd, int(STDIN_FILENO)) + 1, &readable, nullptr, nullptr, &wait);
        // One time stamp serves the whole round: for the arrival of the bytes, the advance of the
        // model and the age of the buffer in takeFrame().
        const double now = m_trace.seconds();
        if (ready > 0 && m_controlsOpen && FD_ISSET(STDIN_FILENO, &readable))
            readControls();
        if (ready > 0 && FD_ISSET(m_fd, &readable)) {
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.append(chunk, int(n));
                m_lastByteAt = now;
                m_trace.line(2, QStringLiteral("rx %1").arg(Trace::hex(QByteArray(chunk, int(n)))));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                std::fprintf(stderr, "korven-boardsim: %s went away (%s)\n", qPrintable(m_config.device),
                             n == 0 ? "end of file" : std::strerror(errno));
                // After reattaching, the round starts over, because the descriptor set and the
                // time stamp belong to the old device.
                if (m_config.reattach && awaitDevice(stop))
                    continue;
                exitCode = 3;
                break;
            }
        } else if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "korven-boardsim: waiting on %s failed: %s\n", qPrintable(m_config.device),
                         std::strerror(errno));
            exitCode = 3;
            break;
        }
        // The boards are brought up to the present before any frame is handled, so a read answers
        // with the state at its arrival rather than that of the previous round.
        advanceTo(now);
        QByteArray frame;
        while (takeFrame(&frame, now))
            handleFrame(frame);
    }
    // Garbled and damaged answers count as answered too, since writeRaw() also raises that
    // counter; silent faults do not.
    std::fprintf(stderr,
                 "korven-boardsim: %lld requests, %lld answered; faults: %lld silence, %lld garbage, %lld crc, %lld late\n",
                 m_requests, m_answered, m_faultCounts[1], m_faultCounts[2], m_faultCounts[3], m_faultCounts[4]);
    return exitCode;
}

// Reads whatever is there and carries out each full line. A line that arrives in pieces stays in
// the buffer until its newline comes.
void BusServer::readControls()
{
    char chunk[256];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
        // No more controls (end of input or an error): the bus goes on.
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            m_controlsOpen = false;
        return;
    }
    m_controlBuffer.append(chunk, int(n));
    int end;
    while ((end = m_controlBuffer.indexOf('\n')) >= 0) {
        handleControl(m_controlBuffer.left(end).trimmed());
        m_controlBuffer.remove(0, end + 1);
    }
}

// Carries out one control line for all boards. A line that is not understood is reported on
// standard error, and the bus carries on.
void BusServer::handleControl(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    // simplified() reduces runs of blanks to one, so the split gives no empty words and the word
    // counts below can be relied on.
    const QList<QByteArray> words = line.simplified().split(' ');
    // value() gives an empty word where there is none, while at() requires the word to exist; the
    // code below uses at() after checking the count.
    const QString command = QString::fromLatin1(words.value(0));
    const QString function = QString::fromLatin1(words.value(1));
    bool ok = false;
    if (command == QLatin1String("pin") && words.size() == 3) {
        bool number = false;
        const double value = words.at(2).toDouble(&number);
        ok = number;
        // The value of ok is tested first, so a bad number reaches no board, and the first board
        // that rejects the name ends the attempts on the others.
        for (const auto &b : m_boards)
            ok = ok && b->pinSensor(function, value);
    } else if (command == QLatin1String("release") && words.size() == 2) {
        ok = true;
        for (const auto &b : m_boards)
            ok = ok && b->releaseSensor(function);
    } else if (command == QLatin1String("counter") && words.size() == 3) {
        bool number = false;
        const qint64 steps = words.at(2).toLongLong(&number);
        ok = number;
        for (const auto &b : m_boards)
            ok = ok && b->setDriveCounter(function, steps);
    } else if (command == QLatin1String("specimen") && words.size() == 1) {
        // Answered on standard error whatever the verbosity.
        ok = true;
        for (const auto &b : m_boards)
            m_trace.line(0, QStringLiteral("board %1: specimen volume change %2 mm3 of %3 mm3")
                                .arg(b->address())
                                .arg(b->specimenVolumeChange(), 0, 'f', 3)
                                .arg(b->specimenFinalVolumeChange(), 0, 'f', 3));
    } else if (command == QLatin1String("loads") && words.size() == 1) {
        // Answered on standard error whatever the verbosity.
        ok = true;
        for (const auto &b : m_boards)
            m_trace.line(0, QStringLiteral("board %1: specimen loads SensLoad0 %2 N, SensLoad1 %3 N; "
                                           "highest SensLoad0 %4 N, SensLoad1 %5 N")
                                .arg(b->address())
                                .arg(b->specimenForce(0), 0, 'f', 3)
                                .arg(b->specimenForce(1), 0, 'f', 3)
                                .arg(b->specimenPeakForce(0), 0, 'f', 3)
                                .arg(b->specimenPeakForce(1), 0, 'f', 3));
    } else if (handleRefusalControl(words) || handleDamageControl(words)) {
        ok = true;
    } else if (command == QLatin1String("mute") && words.size() == 1) {
        // The board's bus side is cut: it hears nothing and answers nothing,
        // its hardware goes on as it was.
        ok = true;
        m_muted = true;
    } else if (command == QLatin1String("unmute") && words.size() == 1) {
        ok = true;
        m_muted = false;
    } else if (command == QLatin1String("slow") && words.size() == 2) {
        // A slow board: every answer goes out MS later (0: at once again),
        // the line not read meanwhile.
        bool number = false;
        const int ms = words.at(1).toInt(&number);
        ok = number && ms >= 0;
        if (ok)
            m_answerDelayMs = ms;
    } else if (command == QLatin1String("restart") && (words.size() <= 2 || words.size() == 4)) {
        // A power cycle: every board loses what it held at once (drives stop,
        // step counters read 0, regulators unlocked, zeros dropped) and hears
        // nothing until it has come up again, SECONDS of real time later.
        // "restart SECONDS after CODE": the same, right after a board has
        // carried out the next command of that code (a motor's start dips
        // the supply); "restart SECONDS after identity": right after a board
        // has answered the next read of its identity register; "restart
        // SECONDS before CODE": as a board hears the next command of that
        // code, which it neither carries out nor answers.
        bool number = words.size() == 1;
        // A bare "restart" means 0 seconds: the boards lose their state but are heard again
        // straight away.
        const double seconds = number ? 0.0 : words.at(1).toDouble(&number);
        ok = number && seconds >= 0.0;
        int code = -1;
        const bool afterIdentity = words.size() == 4 && words.at(3) == "identity";
        const bool before = words.size() == 4 && words.at(2) == "before";
        if (ok && words.size() == 4 && !afterIdentity) {
            // Command codes are hexadecimal in every control that takes one, so "10" means code
            // 16, which is compared with the high byte of the command word.
            code = words.at(3).toInt(&number, 16);
            ok = (words.at(2) == "after" || before) && number && code >= 0 && code <= 0xFF;
        } else if (ok && afterIdentity) {
            ok = words.at(2) == "after";
        }
        // The armed restarts share one delay, so arming a second kind also changes the delay of
        // one still waiting. Each kind fires once and then disarms itself.
        if (ok && afterIdentity) {
            m_restartAfterIdentity = true;
            m_restartSeconds = seconds;
        } else if (ok && before) {
            m_restartBeforeCode = code;
            m_restartSeconds = seconds;
        } else if (ok && code >= 0) {
            m_restartAfterCode = code;
            m_restartSeconds = seconds;
        } else if (ok) {
            powerCycle(seconds);
        }
    } else if (command == QLatin1String("lose") && words.size() >= 2 && words.size() <= 5) {
        // The next command of that code (for that function, the next `count`
        // of them, those that would consume `value`) is heard but lost on the
        // line: the board neither carries it out nor answers, and goes on as
        // it was.
        bool number = false;
        const int code = words.at(1).toInt(&number, 16);
        ok = number && code >= 0 && code <= 0xFF;
        // An index of -1 stands for any function. It is accepted when no name was given, and the
        // next line rejects a name that is not known.
        const int function = words.size() >= 3 ? functionNames().indexOf(QString::fromLatin1(words.at(2))) : -1;
        ok = ok && (words.size() < 3 || function >= 0);
        int count = 1;
        if (ok && words.size() >= 4) {
            count = words.at(3).toInt(&number);
            ok = number && count > 0;
        }
        qint32 value = 0;
        if (ok && words.size() == 5) {
            value = words.at(4).toInt(&number);
            ok = number;
        }
        // Nothing is stored until every word has been checked, so a faulty line leaves an earlier
        // loss in force. A good one replaces it completely, including its remaining count.
        if (ok) {
            m_loseCode = code;
            m_loseFunction = function;
            m_loseCount = count;
            m_loseByValue = words.size() == 5;
            m_loseValue = value;
        }
    } else if (command == QLatin1String("drives") && words.size() == 1) {
        // Answered on standard error whatever the verbosity.
        ok = true;
        for (const auto &b : m_boards) {
            for (const QString &drive : b->driveReport())
                m_trace.line(0, QStringLiteral("board %1: %2").arg(b->address()).arg(drive));
        }
    }
    if (!ok)
        std::fprintf(stderr, "korven-boardsim: control not understood: %s\n", line.constData());
    else
        m_trace.line(1, QStringLiteral("control: %1").arg(QString::fromLatin1(line)));
}

// Handles "refuse FUNCTION [CODE [COUNT]]" and "accept FUNCTION". Refusals are kept under the pair
// of function and code, where code -1 covers every command of the function and count 0 lasts until
// it is accepted again.
bool BusServer::handleRefusalControl(const QList<QByteArray> &words)
{
    const QByteArray command = words.value(0);
    const int function = functionNames().indexOf(QString::fromLatin1(words.value(1)));
    if (function < 0)
        return false;
    if (command == "accept" && words.size() == 2) {
        // Drops the refusals of all codes of this function. erase() returns the entry that
        // follows, so the iterator must not be advanced a second time.
        for (auto it = m_refusals.begin(); it != m_refusals.end();)
            it = it.key().first == function ? m_refusals.erase(it) : std::next(it);
        return true;
    }
    if (command != "refuse" || words.size() > 4)
        return false;
    int code = -1;
    if (words.size() >= 3) {
        bool number = false;
        code = words.at(2).toInt(&number, 16);
        if (!number || code < 0 || code > 0xFF)
            return false;
    }
    int count = 0;
    if (words.size() == 4) {
        bool number = false;
        count = words.at(3).toInt(&number);
        if (!number || count <= 0)
            return false;
    }
    // Repeating a refusal for the same function and code sets its count anew; the counts do not
    // add up.
    m_refusals.insert(qMakePair(function, code), count);
    return true;
}

// Handles "damage KIND COUNT [FUNCTION [CODE]]". FUNCTION is the decimal Modbus function, not a
// board function, and CODE is a hexadecimal command code. A count of 0 switches the damage off.
bool BusServer::handleDamageControl(const QList<QByteArray> &words)
{
    static const QList<QByteArray> kinds{"crc", "tail", "cut"};
    if (words.value(0) != "damage" || words.size() < 3 || words.size() > 5)
        return false;
    const int kind = kinds.indexOf(words.at(1));
    bool number = false;
    const int count = words.at(2).toInt(&number);
    if (kind < 0 || !number || count < 0)
        return false;
    int function = -1;
    if (words.size() >= 4) {
        // Request functions end at 127, because the top bit of that byte marks an exception in an
        // answer.
        function = words.at(3).toInt(&number);
        if (!number || function < 1 || function > 127)
            return false;
    }
    int code = -1;
    if (words.size() == 5) {
        code = words.at(4).toInt(&number, 16);
        if (!number || code < 0 || code > 0xFF)
            return false;
    }
    // The added 1 steps over None, so the list of kinds above must stay in the order of the Damage
    // enumeration.
    m_damageKind = count > 0 ? Damage(kind + 1) : Damage::None;
    m_damageCount = count;
    m_damageFunction = function;
    m_damageCode = code;
    return true;
}

// Says how to damage the answer to this request and uses up one of the count. Requests that do not
// match the filters leave the count alone; with a code filter, requests without a command word,
// such as reads, never match.
BusServer::Damage BusServer::damageFor(const QByteArray &frame, int commandWord)
{
    if (m_damageKind == Damage::None || m_damageCount <= 0)
        return Damage::None;
    if (m_damageFunction >= 0 && quint8(frame[1]) != m_damageFunction)
        return Damage::None;
    if (m_damageCode >= 0 && (commandWord < 0 || (commandWord >> 8) != m_damageCode))
        return Damage::None;
    const Damage damage = m_damageKind;
    if (--m_damageCount == 0)
        m_damageKind = Damage::None;
    return damage;
}

// Gives the command word a write puts in register 0, or -1 if the frame does not write there. Its
// high byte is the command code and its low byte the function index: 0x1203 is code 0x12 for
// function 3.
int BusServer::commandWordOf(const QByteArray &frame)
{
    const int function = quint8(frame[1]);
    // The first data word stands at byte 4 in a single write, but at byte 7 in a multiple write,
    // behind the register count and the byte count.
    if ((function == 6 || function == 16) && frame.size() >= 8 && be16(frame, 2) == 0)
        return be16(frame, function == 6 ? 4 : 7);
    return -1;
}

// Looks at the first register alone, so a longer read that starts at the identity register counts,
// and one that starts at register 0 and runs across it does not.
bool BusServer::isIdentityRead(const QByteArray &frame)
{
    return quint8(frame[1]) == 3 && frame.size() == 8 && be16(frame, 2) == Board::IdentityRegister;
}

// Asking has a side effect: a counted refusal is used up by one and removed at zero, so this must
// be called once per request.
bool BusServer::isRefused(int commandWord)
{
    if (commandWord < 0)
        return false;
    const int function = commandWord & 0xFF;
    // The refusal for the exact code is tried before the one for all codes, and one entry at most
    // is used. With "refuse F 12 1" and "refuse F" both set, the first command 12 uses up the
    // former and the next one falls to the latter.
    for (const int code : {commandWord >> 8, -1}) {
        const auto it = m_refusals.find(qMakePair(function, code));
        if (it == m_refusals.end())
            continue;
        // A count of 0 never goes down, which makes that refusal permanent until it is accepted
        // again.
        if (it.value() > 0 && --it.value() == 0)
            m_refusals.erase(it);
        return true;
    }
    return false;
}

// Waits for the device to come back while the boards run on and controls are still obeyed. Returns
// true once it is open again, false when asked to stop.
bool BusServer::awaitDevice(const volatile std::sig_atomic_t *stop)
{
    closeDevice();
    // Bytes left from the old connection would otherwise be joined to the first frame of the new
    // one.
    m_buffer.clear();
    std::fprintf(stderr, "korven-boardsim: the boards stay on; waiting for %s\n", qPrintable(m_config.device));
    double lastTry = 0.0;
    while (!*stop) {
        fd_set readable;
        FD_ZERO(&readable);
        if (m_controlsOpen)
            FD_SET(STDIN_FILENO, &readable);
        timeval wait{0, 2000};
        const int ready = ::select(STDIN_FILENO + 1, &readable, nullptr, nullptr, &wait);
        if (ready > 0 && m_controlsOpen && FD_ISSET(STDIN_FILENO, &readable))
            readControls();
        const double now = m_trace.seconds();
        advanceTo(now);
        // Opening is tried at most every 20 ms, while the model and the controls keep their round
        // of about 2 ms.
        if (now - lastTry < 0.02)
            continue;
        lastTry = now;
        // A path that does not exist yet is skipped cheaply, without setting up a library context.
        if (::access(m_config.device.toLocal8Bit().constData(), F_OK) != 0)
            continue;
        QString error;
        const double kept = m_lastAdvance;
        if (!open(&error))
            continue;
        m_lastAdvance = kept; // open() starts the clock afresh; the model has run all along
        std::printf("korven-boardsim ready on %s again\n", qPrintable(m_config.device));
        // Standard output is buffered when it goes to a pipe; without the flush a program waiting
        // for this line would not see it in time.
        std::fflush(stdout);
        return true;
    }
    return false;
}

// The model runs in the board's time: the real span times the time scale, in
// steps of PhysicsStepSeconds of real time but never longer than
// LongestPhysicsStepSeconds of the board's (a fast regulator stays stable).
void BusServer::advanceTo(double now)
{
    // Without any time gone by there would be 0 steps and a division by 0 below, so such calls end
    // here.
    const double span = (now - m_lastAdvance) * m_config.timeScale;
    if (span <= 0.0)
        return;
    const double step = std::min(PhysicsStepSeconds * m_config.timeScale, LongestPhysicsStepSeconds);
    // Rounding up keeps each step within the limit. At time scale 1, a span of 2.5 ms becomes 3
    // steps of 0.83 ms; at scale 10, 2.2 ms of real time is 22 ms for the board and becomes 5
    // steps of 4.4 ms.
    const int steps = int(std::min(100000.0, std::ceil(span / step)));
    const double dt = span / steps;
    for (int i = 0; i < steps; ++i)
        for (const auto &b : m_boards)
            b->advance(dt);
    m_lastAdvance = now;
}

// Takes the next complete frame with a good CRC off the buffer. Bytes that
// cannot start a good frame are dropped one by one.
bool BusServer::takeFrame(QByteArray *frame, double now)
{
    const bool quiet = now - m_lastByteAt >= FrameGapSeconds;
    const bool stale = now - m_lastByteAt >= StaleFrameSeconds;
    while (!m_buffer.isEmpty()) {
        int length = -1;
        if (m_buffer.size() >= 2) {
            const int function = quint8(m_buffer[1]);
            // Requests with functions 1 to 6 have a fixed size: address, function, two words and
            // the CRC.
            if (function >= 1 && function <= 6)
                length = 8;
            else if (function == 15 || function == 16)
                length = m_buffer.size() >= 7 ? 9 + quint8(m_buffer[6]) : -1;
            else if (quiet)
                length = m_buffer.size();
            else
                return false;
        }
        // An incomplete frame waits for more bytes, which later rounds append. Once the line has
        // been quiet for the stale time, the whole buffer goes, so that a broken start cannot
        // swallow the next request.
        if (length < 0 || m_buffer.size() < length) {
            if (stale) {
                m_trace.line(1, QStringLiteral("dropped an incomplete frame: %1").arg(Trace::hex(m_buffer)));
                m_buffer.clear();
            }
            return false;
        }
        const QByteArray candidate = m_buffer.left(length);
        const quint16 crc = quint16(quint8(candidate[length - 2]) | (quint8(candidate[length - 1]) << 8));
        // The shortest frame is address, function and CRC; the length is tested first so that the
        // CRC is not computed over less than that.
        if (length >= 4 && crc == crc16(candidate.left(length - 2))) {
            m_buffer.remove(0, length);
            *frame = candidate;
            return true;
        }
        m_trace.line(2, QStringLiteral("dropped byte %1").arg(Trace::hex(m_buffer.left(1))));
        // Dropping a single byte and trying again finds a good frame that follows stray bytes,
        // where dropping the whole candidate could take part of it along.
        m_buffer.remove(0, 1);
    }
    return false;
}

// Requests are counted before this is asked, so the first one is number 1: with every = 5,
// requests 5, 10 and 15 are struck.
bool BusServer::strikes(const FaultRule &rule)
{
    switch (rule.kind) {
    case FaultRule::EveryNth:
        return rule.every > 0 && m_requests % rule.every == 0;
    case FaultRule::OnlyNth:
        return m_requests == rule.every;
    case FaultRule::Probability:
        return std::uniform_real_distribution<double>(0.0, 1.0)(m_faultRandom) < rule.probability;
    default:
        return false;
    }
}

// The first rule that strikes wins and the later ones are not asked. With silence on every 2nd
// request and a CRC fault on every 4th, request 4 is silent and the CRC fault never shows.
BusServer::Fault BusServer::decideFault()
{
    const FaultConfig &f = m_config.faults;
    if (strikes(f.silence))
        return Fault::Silence;
    if (strikes(f.garbage))
        return Fault::Garbage;
    if (strikes(f.crc))
        return Fault::Crc;
    if (strikes(f.late))
        return Fault::Late;
    return Fault::None;
}

QString BusServer::describeRequest(const QByteArray &frame) const
{
    const int address = quint8(frame[0]);
    const int function = quint8(frame[1]);
    if (function == 3 && frame.size() == 8)
        return QStringLiteral("addr %1: read %2 x%3").arg(address).arg(be16(frame, 2)).arg(be16(frame, 4));
    if (function == 6 && frame.size() == 8)
        return QStringLiteral("addr %1: write %2 [%3]").arg(address).arg(be16(frame, 2)).arg(be16(frame, 4), 4, 16, QLatin1Char('0'));
    if (function == 16 && frame.size() >= 9) {
        QStringList words;
        // Stops before the two CRC bytes: in a frame of 13 bytes the words at 7 and 9 are listed.
        for (int at = 7; at + 1 < frame.size() - 2; at += 2)
            words << QStringLiteral("%1").arg(be16(frame, at), 4, 16, QLatin1Char('0'));
        return QStringLiteral("addr %1: write %2 [%3]").arg(address).arg(be16(frame, 2)).arg(words.join(QLatin1Char(' ')));
    }
    return QStringLiteral("addr %1: function %2, %3 bytes").arg(address).arg(function).arg(frame.size());
}

// Takes one frame with a good CRC through to its answer. The order of the checks decides which of
// several armed disturbances acts, and those that return early leave the later ones armed and
// their counts untouched.
void BusServer::handleFrame(const QByteArray &frame)
{
    const int address = quint8(frame[0]);
    Board *target = board(address);
    if (address != MODBUS_BROADCAST_ADDRESS && !target) {
        m_trace.line(2, QStringLiteral("not for us: %1").arg(Trace::hex(frame)));
        return;
    }
    // Requests not heard return before the count goes up, so rules that strike by request number
    // count heard requests only.
    if (m_muted || m_trace.seconds() < m_downUntil) {
        m_trace.line(1, describeRequest(frame) + QStringLiteral(" (not heard: the board is silent)"));
        return;
    }
    if (address == MODBUS_BROADCAST_ADDRESS) {
        // Writes to every board, no answer.
        m_trace.line(1, describeRequest(frame) + QStringLiteral(" (broadcast)"));
        // The answers are built for their effect on the boards and thrown away. Faults, losses,
        // refusals and armed restarts do not touch a broadcast.
        for (const auto &b : m_boards)
            buildAnswer(b.get(), frame);
        return;
    }
    ++m_requests;
    const Fault fault = decideFault();
    m_trace.line(1, describeRequest(frame));
    if (fault != Fault::None) {
        ++m_faultCounts[int(fault)];
        m_trace.line(1, QStringLiteral("fault: %1 (request %2)").arg(QLatin1String(faultName(int(fault)))).arg(m_requests));
    }
    // A silent request is not carried out at all. With a garbage or CRC fault the board does carry
    // it out and just the answer is spoilt, so a master that repeats the request has it done
    // twice.
    if (fault == Fault::Silence)
        return;
    const int commandWord = commandWordOf(frame);
    if (m_restartBeforeCode >= 0 && commandWord >= 0 && (commandWord >> 8) == m_restartBeforeCode) {
        // Disarmed before the restart, so that the same command is carried out when the master
        // repeats it.
        m_restartBeforeCode = -1;
        m_trace.line(1, QStringLiteral("addr %1: command %2 not carried out: the supply dips")
                            .arg(address)
                            .arg(commandWord, 4, 16, QLatin1Char('0')));
        powerCycle(m_restartSeconds);
        return;
    }
    // The value is compared with what the board's registers hold now, before the words of this
    // frame are stored.
    if (m_loseCode >= 0 && commandWord >= 0 && (commandWord >> 8) == m_loseCode
        && (m_loseFunction < 0 || (commandWord & 0xFF) == m_loseFunction)
        && (!m_loseByValue || target->blockValue(commandWord & 0xFF) == m_loseValue)) {
        if (--m_loseCount <= 0)
            m_loseCode = -1;
        m_trace.line(1, QStringLiteral("addr %1: command %2 lost on the line")
                            .arg(address)
                            .arg(commandWord, 4, 16, QLatin1Char('0')));
        return;
    }
    // A refused write is not passed to the board, so none of its words reach the registers.
    if (isRefused(commandWord)) {
        m_trace.line(1, QStringLiteral("addr %1: command %2 refused").arg(address).arg(commandWord, 4, 16, QLatin1Char('0')));
        QByteArray refusal;
        refusal.append(char(address));
        // An exception answer repeats the function with its top bit set, followed by the exception
        // code: a refused multiple write (16) is answered with 0x90 and 4.
        refusal.append(char(quint8(frame[1]) | 0x80));
        refusal.append(char(4));
        const Damage damage = fault == Fault::None ? damageFor(frame, commandWord) : Damage::None;
        if (damage != Damage::None)
            sendDamaged(refusal, damage);
        else
            send(refusal, fault);
        return;
    }
    // The request takes effect before any delay below, so a drive it starts is already moving
    // while the master waits for the answer.
    const QByteArray answer = buildAnswer(target, frame);
    // The board is busy: time goes on, the line is not read.
    if (fault == Fault::Late)
        busyFor(m_config.faults.lateMs);
    if (const int delayMs = m_answerDelayMs; delayMs > 0) {
        busyFor(delayMs, true);
        m_trace.line(1, QStringLiteral("addr %1: answered %2 ms late (slow)").arg(address).arg(delayMs));
    }
    // Damage is not asked for when a fault has struck, so its count is spent on answers that would
    // otherwise have gone out whole.
    const Damage damage = fault == Fault::None ? damageFor(frame, commandWord) : Damage::None;
    if (damage != Damage::None)
        sendDamaged(answer, damage);
    else
        send(answer, fault);
    // Reached after the answer has gone out, so the master sees the command accepted and then
    // finds the board restarted. Lost and refused commands have returned by now and do not set it
    // off.
    if (m_restartAfterCode >= 0 && commandWord >= 0 && (commandWord >> 8) == m_restartAfterCode) {
        m_restartAfterCode = -1;
        powerCycle(m_restartSeconds);
    } else if (m_restartAfterIdentity && isIdentityRead(frame)) {
        m_restartAfterIdentity = false;
        powerCycle(m_restartSeconds);
    }
}

// Lets time pass for the model without reading the line; requests arriving meanwhile are left for
// run() to read. With hearControls set, control lines are obeyed during the wait, and "slow 0"
// ends it early.
void BusServer::busyFor(int ms, bool hearControls)
{
    const double until = m_trace.seconds() + ms / 1000.0;
    // A slow board made quick again answers at once.
    while (m_trace.seconds() < until && (!hearControls || m_answerDelayMs > 0)) {
        ::usleep(2000);
        advanceTo(m_trace.seconds());
        if (!hearControls || !m_controlsOpen)
            continue;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(STDIN_FILENO, &readable);
        // A zero timeout makes this a mere look, since the sleep above already sets the pace.
        timeval now{0, 0};
        if (::select(STDIN_FILENO + 1, &readable, nullptr, nullptr, &now) > 0)
            readControls();
    }
}

// The state is lost at once, whereas the silence is a deadline that handleFrame() checks. The
// model keeps advancing during it, and a later power cycle sets the deadline anew.
void BusServer::powerCycle(double seconds)
{
    for (const auto &b : m_boards)
        b->powerCycle();
    m_downUntil = m_trace.seconds() + seconds;
    m_trace.line(1, QStringLiteral("power cycle: every board restarts, heard again after %1 s").arg(seconds));
}

// Carries out one request on one board and returns the answer without CRC.
QByteArray BusServer::buildAnswer(Board *board, const QByteArray &frame)
{
    const char address = frame[0];
    const int function = quint8(frame[1]);
    QByteArray answer;
    answer.append(address);
    int exception = 0;
    if (function == 3 && frame.size() == 8) {
        QVector<quint16> words;
        // The board reports an exception code and the words separately, so the body of the answer
        // is added after the code is known to be 0.
        exception = board->readRegisters(be16(frame, 2), be16(frame, 4), &words);
        if (!exception) {
            answer.append(char(3));
            answer.append(char(words.size() * 2));
            for (quint16 word : words)
                appendBe16(&answer, word);
        }
    } else if (function == 6 && frame.size() == 8) {
        // Accepted for generic masters that write one register this way.
        exception = board->writeRegisters(be16(frame, 2), {be16(frame, 4)});
        if (!exception)
            answer = frame.left(6);
    } else if (function == 16 && frame.size() >= 9) {
        const int count = be16(frame, 4);
        const int byteCount = quint8(frame[6]);
        // The number of registers and the number of bytes are sent separately and must agree;
        // otherwise the request is answered with exception 3 and nothing is written.
        if (byteCount != 2 * count || frame.size() != 9 + byteCount) {
            exception = 3;
        } else {
            QVector<quint16> words;
            for (int i = 0; i < count; ++i)
                words.append(be16(frame, 7 + 2 * i));
            exception = board->writeRegisters(be16(frame, 2), words);
        }
        if (!exception)
            answer.append(frame.mid(1, 5));
    } else {
        exception = 1;  // illegal function
    }
    if (exception) {
        // Keeps the address alone, so an exception has the same three-byte form whatever was tried
        // before: a failed read (3) gives the address, 0x83 and the code.
        answer.truncate(1);
        answer.append(char(function | 0x80));
        answer.append(char(exception));
        m_trace.line(1, QStringLiteral("addr %1: exception %2").arg(quint8(address)).arg(exception));
    }
    return answer;
}

// Sends an answer given without CRC. Garbage and CRC faults are written raw, because the library
// would add a correct CRC; any other fault value goes out as a good answer, a late one having had
// its delay already.
void BusServer::send(const QByteArray &pdu, Fault fault)
{
    if (fault == Fault::Garbage) {
        std::uniform_int_distribution<int> length(3, 12), byte(0, 255);
        QByteArray junk;
        for (int i = length(m_faultRandom); i > 0; --i)
            junk.append(char(byte(m_faultRandom)));
        writeRaw(junk);
        return;
    }
    if (fault == Fault::Crc) {
        QByteArray bad = pdu;
        // Combining with a constant other than 0 guarantees that the CRC differs from the right
        // one.
        const quint16 crc = crc16(pdu) ^ 0xA5A5;
        bad.append(char(crc & 0xFF));
        bad.append(char(crc >> 8));
        writeRaw(bad);
        return;
    }
    if (modbus_send_raw_request(m_context, reinterpret_cast<const uint8_t *>(pdu.constData()), pdu.size()) == -1) {
        m_trace.line(1, QStringLiteral("sending failed: %1").arg(QString::fromLocal8Bit(modbus_strerror(errno))));
        return;
    }
    ++m_answered;
    // The library adds the CRC itself and does not hand it back, so the full frame is rebuilt for
    // the trace, and only when that level is shown.
    if (m_trace.enabled(2)) {
        QByteArray full = pdu;
        const quint16 crc = crc16(pdu);
        full.append(char(crc & 0xFF));
        full.append(char(crc >> 8));
        m_trace.line(2, QStringLiteral("tx %1").arg(Trace::hex(full)));
    }
}

// Completes the frame with its correct CRC first and then spoils it, so each kind of damage starts
// from what a good board would have sent.
void BusServer::sendDamaged(const QByteArray &pdu, Damage damage)
{
    QByteArray frame = pdu;
    const quint16 crc = crc16(pdu);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    const char *what = "";
    switch (damage) {
    case Damage::Crc:
        // One bit of the CRC flipped by the line.
        frame[frame.size() - 1] = char(quint8(frame[frame.size() - 1]) ^ 0x10);
        what = "a wrong CRC";
        break;
    case Damage::Tail:
        // Stray bytes right behind the frame, in the same burst.
        frame.append(QByteArray::fromHex("5aa5"));
        what = "stray bytes behind it";
        break;
    case Damage::Cut:
        // The last bytes never arrive: the CRC and a byte before it.
        frame.chop(3);
        what = "cut short";
        break;
    case Damage::None:
        break;
    }
    m_trace.line(1, QStringLiteral("addr %1: answer damaged on the line: %2")
                        .arg(quint8(pdu[0]))
                        .arg(QLatin1String(what)));
    writeRaw(frame);
}

// Writes the bytes exactly as given. write() may take just a part of them, so the loop goes on
// from the first byte not yet taken.
void BusServer::writeRaw(const QByteArray &bytes)
{
    m_trace.line(2, QStringLiteral("tx %1").arg(Trace::hex(bytes)));
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // A full output buffer or a signal is passing trouble: the loop waits a moment and
            // tries the same bytes again. Any other error gives up the rest, and the answer is not
            // counted.
            if (errno == EAGAIN || errno == EINTR) {
                ::usleep(1000);
                continue;
            }
            m_trace.line(1, QStringLiteral("write failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        done += int(n);
    }
    ++m_answered;
}

} // namespace BoardSim
