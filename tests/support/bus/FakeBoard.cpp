/*
 * Serves a small register set over a pseudo-terminal from the event loop. Incoming bytes gather in
 * one buffer, are cut into CRC-checked frames and handed on one by one; a frame is logged, applied
 * to the registers or refused, signalled, and then answered at once or after a delay. A separate
 * part hooks the Qt message handler and keeps the logged texts in a mutex-guarded list that tests
 * can search.
 */
#include "FakeBoard.h"

#include <QDebug>
#include <QMutex>
#include <QTimer>

#include "RtuCrc.h"

#include <unistd.h>

FakeBoard::FakeBoard(const QList<quint8> &addresses, QObject *parent) : QObject(parent)
{
    for (quint8 address : addresses)
        m_registers.insert(address, QVector<quint16>(36, 0));
    if (!m_pty.isOpen())
        qFatal("FakeBoard: no pseudo-terminal");
    m_notifier = new QSocketNotifier(m_pty.masterFd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FakeBoard::onReadable);
}

FakeBoard::~FakeBoard()
{
    // Deleted here because child objects go in ~QObject, after m_pty has closed the descriptor
    // this notifier watches.
    delete m_notifier;
}

void FakeBoard::setRegisters(quint8 address, quint16 start, const QVector<quint16> &words)
{
    // An address not yet known gets an entry here and is served from then on. Words past register
    // 35 are dropped: start 34 with four words sets 34 and 35.
    QVector<quint16> &regs = m_registers[address];
    regs.resize(36);
    for (int i = 0; i < words.size() && start + i < regs.size(); ++i)
        regs[start + i] = words.at(i);
}

void FakeBoard::onReadable()
{
    char chunk[512];
    ssize_t n;
    // The master is non-blocking, so the loop ends once the line is drained; an incomplete frame
    // stays in m_buffer for the next activation.
    while ((n = ::read(m_pty.masterFd(), chunk, sizeof chunk)) > 0)
        m_buffer.append(chunk, int(n));

    auto u8 = [this](int i) { return quint8(m_buffer.at(i)); };
    auto u16 = [&](int i) { return quint16((u8(i) << 8) | u8(i + 1)); };
    while (m_buffer.size() >= 2) {
        int length = 0;
        if (u8(1) == 0x03) {
            length = 8;
        } else if (u8(1) == 0x10) {
            if (m_buffer.size() < 7)
                return;
            // Seven bytes up to and including the byte count, then the data and two CRC bytes: two
            // registers give 9 + 4 = 13.
            length = 9 + u8(6);
        } else {
            m_buffer.remove(0, 1);
            continue;
        }
        if (m_buffer.size() < length)
            return;
        // A failed CRC costs one byte, not the whole candidate, so a real frame beginning inside
        // it is still found.
        if (!RtuCrc::holds(m_buffer.left(length))) {
            m_buffer.remove(0, 1);
            continue;
        }
        Frame frame;
        frame.address = u8(0);
        frame.function = u8(1);
        frame.start = u16(2);
        frame.count = u16(4);
        if (frame.function == 0x10) {
            for (int i = 0; i < frame.count; ++i)
                frame.words << u16(7 + 2 * i);
        }
        // Removed before handle(), which runs test callbacks and slots while the buffer must
        // already start at the next frame.
        m_buffer.remove(0, length);
        handle(frame);
    }
}

void FakeBoard::handle(const Frame &frame)
{
    m_frames << frame;
    const bool served = m_registers.contains(frame.address);

    QByteArray out;
    out.append(char(frame.address));
    const bool refused = served && frame.function == 0x10 && frame.start == 0 && !frame.words.isEmpty()
                         && refusesCommand && refusesCommand(frame.address, frame.words.first());
    // A pending exception comes before refusesCommand and is used up by served addresses only.
    // Either way the registers stay unchanged and bit 7 of the function is set: 0x10 becomes 0x90.
    if (served && m_exceptions > 0) {
        --m_exceptions;
        out.append(char(frame.function | 0x80)).append(char(2));
    } else if (refused) {
        out.append(char(frame.function | 0x80)).append(char(2));
    } else if (served && frame.function == 0x10) {
        QVector<quint16> &regs = m_registers[frame.address];
        for (int i = 0; i < frame.words.size() && frame.start + i < regs.size(); ++i)
            regs[frame.start + i] = frame.words.at(i);
        // GetID: the identity register holds the board's own address from then on.
        if (frame.start == 0 && !frame.words.isEmpty() && frame.words.first() == 0xF100 && regs.size() > 1)
            regs[1] = frame.address;
        // The registers are already updated, so the callback can read or overwrite them.
        if (frame.start == 0 && !frame.words.isEmpty() && onCommand)
            onCommand(frame.address, frame.words.first());
        out.append(char(0x10));
        out.append(char(frame.start >> 8)).append(char(frame.start & 0xFF));
        out.append(char(frame.count >> 8)).append(char(frame.count & 0xFF));
    } else if (served && frame.function == 0x03) {
        const QVector<quint16> &regs = m_registers[frame.address];
        const int count = m_readLength >= 0 ? m_readLength : frame.count;
        out.append(char(0x03)).append(char(2 * count));
        for (int i = 0; i < count; ++i) {
            // value() yields 0 past the last register: reading two from 35 returns register 35 and
            // a zero.
            const quint16 value = regs.value(frame.start + i);
            out.append(char(value >> 8)).append(char(value & 0xFF));
        }
    }
    // Emitted for unserved and silenced frames too, and before m_silent is read, so a slot can
    // still suppress the answer.
    emit frameReceived();

    if (!served || m_silent)
        return;
    out = RtuCrc::appended(out);
    if (m_answerDelay > 0)
        QTimer::singleShot(m_answerDelay, this, [this, out] { answer(out); });
    else
        answer(out);
}

void FakeBoard::answer(QByteArray bytes)
{
    if (!m_pty.writeMaster(bytes))
        qWarning() << Q_FUNC_INFO << "short write";
}

// ---------------------------------------------------------------------------

namespace {
// The handler is a plain function without an object, so this state is global and the lifetimes of
// two recorders must not overlap.
QMutex g_messagesMutex;
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        // The lock covers just the append; the previous handler runs without it.
        QMutexLocker lock(&g_messagesMutex);
        g_messages << text;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}
} // namespace

MessageRecorder::MessageRecorder()
{
    clear();
    g_previousHandler = qInstallMessageHandler(recordMessage);
}

MessageRecorder::~MessageRecorder()
{
    qInstallMessageHandler(g_previousHandler);
}

QStringList MessageRecorder::messages() const
{
    QMutexLocker lock(&g_messagesMutex);
    return g_messages;
}

int MessageRecorder::count(const QString &text) const
{
    int n = 0;
    for (const QString &message : messages())
        n += message.contains(text) ? 1 : 0;
    return n;
}

void MessageRecorder::clear()
{
    QMutexLocker lock(&g_messagesMutex);
    g_messages.clear();
}
