/*
 * Plays a Modbus slave whose answers a test scripts in advance. Bytes from the line are buffered
 * and split by the length each request implies; a frame is recorded first, then checked for CRC
 * and address, and only a request passing both takes the next scripted answer. The answer decides
 * whether the registers are used, how the response is distorted and when its pieces are written.
 * Everything runs in the event loop, with timers for the delays.
 */
#include "ScriptedSlave.h"

#include "PtyPair.h"
#include "RtuCrc.h"

#include <QSocketNotifier>
#include <QTimer>
#include <unistd.h>

namespace {

quint16 wordAt(const QByteArray &frame, int position)
{
    return quint16((quint8(frame.at(position)) << 8) | quint8(frame.at(position + 1)));
}

void appendWord(QByteArray &frame, quint16 word)
{
    frame.append(char(word >> 8));
    frame.append(char(word & 0xFF));
}

// Length of the request frame at the start of the buffer, 0 while unknown,
// -1 when the buffer does not start with a request of function 3 or 16.
int requestLength(const QByteArray &buffer)
{
    if (buffer.size() < 2)
        return 0;
    const quint8 function = quint8(buffer.at(1));
    if (function == 0x03)
        return 8;
    // The byte count at index 6 completes the length: two registers give 9 + 4 = 13.
    if (function == 0x10)
        return buffer.size() < 7 ? 0 : 9 + quint8(buffer.at(6));
    return -1;
}

} // namespace

ScriptedSlave::ScriptedSlave(PtyPair *pty, quint8 address, QObject *parent)
    : QObject(parent)
    , m_pty(pty)
    , m_address(address)
    , m_registers(0x10000, 0)
{
    m_clock.start();
    m_notifier = new QSocketNotifier(m_pty->masterFd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ScriptedSlave::onReadable);
}

ScriptedSlave::~ScriptedSlave() = default;

void ScriptedSlave::sendRaw(const QByteArray &bytes)
{
    // After the master is closed, pieces still waiting on timers end here, neither counted nor
    // signalled.
    if (!m_pty->writeMaster(bytes))
        return;
    ++m_writes;
    emit bytesSent(bytes);
}

void ScriptedSlave::vanish()
{
    // The notifier must stop before its descriptor is closed.
    m_notifier->setEnabled(false);
    m_pty->closeMaster();
}

void ScriptedSlave::onReadable()
{
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(m_pty->masterFd(), chunk, sizeof chunk);
        if (n <= 0)
            break;
        m_buffer.append(chunk, int(n));
    }
    for (;;) {
        const int length = requestLength(m_buffer);
        if (length < 0) {
            // An unknown function discards the whole buffer and counts as one bad request, without
            // an entry in the received list.
            ++m_badRequests;
            m_buffer.clear();
            return;
        }
        if (length == 0 || m_buffer.size() < length)
            return;
        const QByteArray frame = m_buffer.left(length);
        m_buffer.remove(0, length);
        handleRequest(frame);
        // A slot run during handleRequest() may have called vanish(), after which no further
        // request is handled.
        if (!m_pty->isOpen())
            return;
    }
}

QByteArray ScriptedSlave::responseTo(const QByteArray &request)
{
    QByteArray response;
    response.append(request.at(0));
    response.append(request.at(1));
    const quint16 start = wordAt(request, 2);
    const quint16 count = wordAt(request, 4);
    if (quint8(request.at(1)) == 0x03) {
        response.append(char((2 * count) & 0xFF));
        // Register numbers wrap at 16 bits: two from 0xFFFF are 0xFFFF and 0.
        for (int i = 0; i < count; ++i)
            appendWord(response, m_registers.at((start + i) & 0xFFFF));
    } else {
        // The second condition keeps the loop out of the CRC: a 13-byte frame holds two values,
        // whatever its count field says.
        for (int i = 0; i < count && 7 + 2 * i + 1 < request.size() - 2; ++i)
            m_registers[(start + i) & 0xFFFF] = wordAt(request, 7 + 2 * i);
        appendWord(response, start);
        appendWord(response, count);
    }
    return RtuCrc::appended(response);
}

void ScriptedSlave::handleRequest(const QByteArray &frame)
{
    m_received.append({frame, now()});
    emit requestReceived(frame);
    if (!RtuCrc::holds(frame)) {
        ++m_badRequests;
        return;
    }
    if (quint8(frame.at(0)) != m_address)
        return;
    const SlaveAnswer answer = m_script.isEmpty() ? m_defaultAnswer : m_script.takeFirst();
    switch (answer.kind) {
    case SlaveAnswer::Silent:
        return;
    case SlaveAnswer::Vanish:
        // Even with no delay this goes through the timer, so the master is not closed in the
        // middle of onReadable().
        QTimer::singleShot(answer.delayMs, this, &ScriptedSlave::vanish);
        return;
    case SlaveAnswer::Exception: {
        QByteArray response;
        response.append(char(answer.address >= 0 ? answer.address : m_address));
        response.append(char(answer.function >= 0 ? answer.function : (quint8(frame.at(1)) | 0x80)));
        response.append(char(answer.exceptionCode));
        deliver(RtuCrc::appended(response), answer);
        return;
    }
    case SlaveAnswer::Correct: {
        // A write takes effect here even if the response is damaged or delayed later; silent and
        // exception answers leave the registers alone.
        QByteArray response = responseTo(frame);
        if (answer.address >= 0 || answer.function >= 0) {
            // The CRC is removed and recomputed, so a changed address or function still arrives in
            // a frame with a valid CRC.
            response.chop(2);
            if (answer.address >= 0)
                response[0] = char(answer.address);
            if (answer.function >= 0)
                response[1] = char(answer.function);
            response = RtuCrc::appended(response);
        }
        deliver(response, answer);
        return;
    }
    }
}

void ScriptedSlave::deliver(const QByteArray &response, const SlaveAnswer &answer)
{
    QByteArray bytes = response;
    // Done before the extra bytes are added, so the damage hits the CRC and not the trailing
    // garbage. XOR with a nonzero value is sure to change the byte.
    if (answer.badCrc)
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x5A);
    bytes = answer.leading + bytes + answer.trailing;
    const int chunks = qMax(1, answer.chunks);
    // Rounded up: 8 bytes in 3 chunks go as 3, 3 and 2. Short responses may need fewer pieces than
    // asked: 5 bytes in 4 chunks go as 2, 2 and 1.
    const int size = (bytes.size() + chunks - 1) / chunks;
    int delay = answer.delayMs;
    for (int offset = 0; offset < bytes.size(); offset += size) {
        const QByteArray piece = bytes.mid(offset, size);
        // Without a delay the first piece leaves within this call; the others wait for timers, at
        // 30 and 60 ms with the default gap.
        if (delay == 0 && offset == 0)
            sendRaw(piece);
        else
            QTimer::singleShot(delay, this, [this, piece] { sendRaw(piece); });
        delay += answer.chunkGapMs;
    }
}
