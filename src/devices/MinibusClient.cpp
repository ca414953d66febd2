#include "MinibusClient.h"

#include "ControllerProtocol.h"
#include "PreciseDelay.h"
#include "SerialPorts.h"
#include "thread_dumper.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <climits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

const int DumpTextWidth = 24;

bool isPortFailure(QSerialPort::SerialPortError error)
{
    // The failures the port's connection has to be restored from.
    switch (error) {
    case QSerialPort::PermissionError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::TimeoutError:
        return true;
    default:
        return false;
    }
}

// The dump's text of a command word given as four hex digits: the code's
// text and, directly after it, the short name of the function block.
QString commandWordText(const QString &hexWord)
{
    bool codeOk = false;
    bool indexOk = false;
    const int code = hexWord.mid(0, 2).toInt(&codeOk, 16);
    const int index = hexWord.mid(2, 2).toInt(&indexOk, 16);
    QString text;
    if (codeOk && hexWord.size() >= 2) {
        if (const char *codeText = ControllerCommand::text(code))
            text = QString::fromUtf8(codeText);
    }
    if (indexOk && hexWord.size() >= 4 && index < ControllerRegister::functionCount) {
        const ControllerRegister::RegisterName *row =
            ControllerRegister::find(ControllerRegister::functionRegister(index));
        if (row && row->dumpName)
            text += QLatin1Char('-') + QLatin1String(row->dumpName);
    }
    return text;
}

} // namespace

MinibusClient::Request::Request(qint64 requestId, const MinibusDataUnit &unit, int retries)
    : id(requestId)
    , reply(new MinibusReply)
    , frame(unit.toByteArray())
    , retriesLeft(retries)
    , address(unit.address())
    , function(unit.function())
{
    reply->setId(id);
    replyHead = frame.left(2);
    if (function == MinibusDataUnit::ReadHoldingRegisters)
        replyHead.append(char((2 * unit.count()) & 0xFF));
    else if (function == MinibusDataUnit::WriteMultipleRegisters)
        replyHead.append(frame.mid(2, 4));
}

MinibusClient::Request::~Request()
{
    reply->deleteLater();
}

MinibusClient::MinibusClient(QString portName, bool dumpingEnabled, int retryCount, QObject *parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
    , m_requestTimer(new QTimer(this))
    , m_responseTimer(new QTimer(this))
    , m_writeTimer(new PreciseDelay(this))
{
    m_portName = portName;
    setDumpingEnabled(dumpingEnabled);
    dump(QStringLiteral("CREATE_CLIENT"), QLatin1Char('m'));
    m_retryCount = retryCount;

    m_port->setPortName(m_portName);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_port->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    m_port->setParity(QSerialPort::EvenParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setDataBits(QSerialPort::Data8);

    m_requestTimer->setSingleShot(true);
    m_responseTimer->setSingleShot(true);

    connect(m_port, &QSerialPort::readyRead, this, &MinibusClient::onSerialReadyRead);
    connect(m_port, &QSerialPort::bytesWritten, this, &MinibusClient::onSerialBytesWritten);
    connect(m_port, &QSerialPort::errorOccurred, this, &MinibusClient::onSerialError);
    connect(m_requestTimer, &QTimer::timeout, this, &MinibusClient::onTimeoutRequest);
    connect(m_responseTimer, &QTimer::timeout, this, &MinibusClient::onTimeoutResponse);
    connect(m_writeTimer, &PreciseDelay::timeout, this, &MinibusClient::writeToPort);
}

MinibusClient::~MinibusClient()
{
    m_destroying = true;
    m_port->disconnect(this);
    // Every request still pending is answered, also those that owners queue
    // from their finished() handlers while this runs.
    while ((m_current && !m_current->reply->isFinished()) || !m_queue.empty())
        failAllRequests();
    disconnectDevice();
    dump(QStringLiteral("DELETE_CLIENT"), QLatin1Char('m'));
    if (m_dumpingEnabled)
        stopDumper();
    qDebug() << Q_FUNC_INFO << m_portName;
}

MinibusReply *MinibusClient::read(quint8 address, quint16 startRegister, quint16 count, int tries)
{
    return enqueueRequest(MinibusDataUnit(address, startRegister, count), tries);
}

MinibusReply *MinibusClient::write(quint8 address, quint16 startRegister, const QVector<quint16> &words, int tries)
{
    return enqueueRequest(MinibusDataUnit(address, startRegister, words), tries);
}

MinibusReply *MinibusClient::enqueueRequest(const MinibusDataUnit &unit, int tries)
{
    const qint64 id = m_nextRequestId++;
    m_queue.push_back(std::make_unique<Request>(id, unit, tries > 0 ? tries : m_retryCount));
    MinibusReply *reply = m_queue.back()->reply;
    emit queueSizeChanged(queueSize());
    emit requestCounterChanged(int(m_nextRequestId));
    if (m_state == Idle)
        schedule();
    return reply;
}

void MinibusClient::setDumpingEnabled(bool on)
{
    if (on && !m_dumpingEnabled) {
        m_dumpingEnabled = true;
        startDumper();
    } else if (!on && m_dumpingEnabled) {
        stopDumper();
        m_dumpingEnabled = false;
    } else if (on) {
        qDebug() << Q_FUNC_INFO << "ERROR: m_enable_dumping already enabled";
    } else {
        qDebug() << Q_FUNC_INFO << "ERROR: m_enable_dumping already disabled";
    }
}

void MinibusClient::startDumper()
{
    m_dumper = new thread_dumper(m_portName, this);
    m_dumper->start(QThread::InheritPriority);
}

void MinibusClient::stopDumper()
{
    if (!m_dumper)
        return;
    m_dumper->enqueue(QString());
    m_dumper->wait();
    m_dumper->deleteLater();
    m_dumper = nullptr;
}

bool MinibusClient::connectDevice()
{
    if (m_port->isOpen())
        return true;
    m_port->setParity(QSerialPort::EvenParity);
    bool opened = m_port->open(QIODevice::ReadWrite);
    if (!opened && m_port->error() == QSerialPort::UnsupportedOperationError
        && SerialPorts::isPseudoTerminal(m_portName)) {
        // A pseudo-terminal drops the parity bit, and the C library then
        // refuses settings whose only change was that bit: so it goes when
        // the terminal still holds our settings, as a program killed on it
        // leaves them. Its line has no parity to keep: opened without.
        qDebug() << Q_FUNC_INFO << m_portName << "pseudo-terminal: opened without parity";
        m_port->setParity(QSerialPort::NoParity);
        opened = m_port->open(QIODevice::ReadWrite);
    }
    if (!opened) {
        qDebug() << Q_FUNC_INFO << m_portName << "device not open:" << m_port->errorString();
        return false;
    }
    m_port->setBreakEnabled(false);
    m_portFailureReported = false;
    qDebug() << Q_FUNC_INFO << m_portName << "OPEN";
    dump(QStringLiteral("OPEN_PORT"), QLatin1Char('m'));
    return true;
}

void MinibusClient::disconnectDevice()
{
    if (m_port->isOpen()) {
        m_port->close();
        dump(QStringLiteral("CLOSE_PORT"), QLatin1Char('m'));
        qDebug() << Q_FUNC_INFO << m_portName << "disconnected and CLOSE";
    } else {
        qDebug() << Q_FUNC_INFO << m_portName << "already CLOSED";
    }
    const bool unsent = m_state == Schedule;
    m_requestTimer->stop();
    m_responseTimer->stop();
    m_writeTimer->stop();
    m_unreadTurns = 0;
    setState(Idle);
    if (unsent && m_current && !m_current->reply->isFinished()) {
        // Taken but not yet written: it waits for the port at the head of
        // the queue.
        m_queue.push_front(std::move(m_current));
        emit queueSizeChanged(queueSize());
    }
    // A transmission cut short by the close is answered with PortError; the
    // requests still waiting reopen the port.
    QPointer<MinibusClient> alive(this);
    if (m_current && !m_current->reply->isFinished()) {
        m_current->reply->setError(MinibusReply::PortError);
        setError(MinibusReply::PortError);
        m_current->reply->setFinished(true);
        if (!alive)
            return;
    }
    if (!m_queue.empty() && m_state == Idle)
        schedule();
}

QString MinibusClient::stateName(int state) const
{
    const QString name = stateToString(state);
    return name.isEmpty() ? QStringLiteral("State_not_defined") : name;
}

QString MinibusClient::stateToString(int state)
{
    static const QStringList names
        = {QStringLiteral("Idle"), QStringLiteral("Schedule"), QStringLiteral("Send"), QStringLiteral("Receive")};
    return state >= 0 && state < names.size() ? names.at(state) : QString();
}

void MinibusClient::setState(int state)
{
    m_state = state;
    emit stateChanged(m_state);
}

void MinibusClient::schedule()
{
    if (m_destroying)
        return;
    setState(Schedule);
    // One pending call at a time: a second one would take a further request
    // while the first is still waiting for its write delay.
    if (m_processPosted)
        return;
    m_processPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_processPosted = false;
            processQueue();
        },
        Qt::QueuedConnection);
}

void MinibusClient::processQueue()
{
    switch (m_state) {
    case Idle:
        break;
    case Schedule:
        if (m_queue.empty()) {
            setState(Idle);
            break;
        }
        if (m_current && !m_current->reply->isFinished()) {
            // Never dropped unanswered.
            QPointer<MinibusClient> alive(this);
            m_current->reply->setError(MinibusReply::PortError);
            m_current->reply->setFinished(true);
            if (!alive || m_state != Schedule || m_queue.empty())
                return;
        }
        {
            std::unique_ptr<Request> previous = std::move(m_current);
            m_current = std::move(m_queue.front());
            m_queue.pop_front();
            if (queueSize() > LongQueueWarning)
                qDebug() << Q_FUNC_INFO << QStringLiteral("m_queue.size=%1").arg(queueSize());
            emit queueSizeChanged(queueSize());
            // The delay runs from the take; the previous record, released
            // here, only posts its reply's deletion, which need not come
            // first.
            if (m_state == Schedule && m_current)
                m_writeTimer->start(delayBeyondLateReplySpell(m_writeDelay));
        }
        break;
    case Send:
        // The request timer expired.
        if (m_current && m_current->bytesWritten > 0)
            startLateReplySpell();
        if (m_current)
            retryOrFinish(QStringLiteral("sendRetryCount++"), m_writeDelay, m_sendRetryCount,
                          m_current->bytesWritten == 0 ? MinibusReply::PortError
                                                       : MinibusReply::RequestTimeoutError);
        break;
    case Receive:
        // The response timer expired.
        startLateReplySpell();
        if (m_current) {
            QPointer<MinibusClient> alive(this);
            emit transmissionUnanswered(m_current->address, m_current->sentAtMs);
            if (!alive || m_state != Receive || !m_current)
                return;
        }
        if (m_current)
            retryOrFinish(QStringLiteral("receiveRetryCount++"), ResendDelayMs, m_receiveRetryCount,
                          MinibusReply::ResponseTimeoutError);
        break;
    default:
        break;
    }
}

void MinibusClient::retryOrFinish(const QString &dumpText, int delayMs, int &retryCounter,
                                  MinibusReply::Error finalError)
{
    if (m_current->retriesLeft > 0) {
        dump(dumpText, QLatin1Char('m'));
        m_writeTimer->start(delayBeyondLateReplySpell(delayMs));
        ++retryCounter;
        emitStat();
    } else {
        finishCurrent(finalError);
    }
}

void MinibusClient::startLateReplySpell()
{
    m_lateReplySpellEnd = QDeadlineTimer(lateReplySpell(), Qt::PreciseTimer);
}

int MinibusClient::delayBeyondLateReplySpell(int delayMs) const
{
    const qint64 leftNs = m_lateReplySpellEnd.remainingTimeNSecs();
    const int leftMs = int((leftNs + 999999) / 1000000);
    return qMax(delayMs, leftMs);
}

void MinibusClient::writeToPort()
{
    if (!m_current)
        return;
    if (!m_port->isOpen() && !connectDevice()) {
        // The request cannot be sent: it is answered at once, and the next
        // one tries to open the port again.
        finishCurrent(MinibusReply::PortError);
        return;
    }
    if (m_requestTimer->isActive() || m_responseTimer->isActive()) {
        qDebug() << Q_FUNC_INFO
                 << QStringLiteral("m_requestTimer->isActive=%1   m_responseTimer->isActive=%2   m_state=%3")
                        .arg(int(m_requestTimer->isActive()))
                        .arg(int(m_responseTimer->isActive()))
                        .arg(stateName(m_state));
        return;
    }
    if (m_current->reply->isFinished())
        return;

    // A late reply still in the descriptor is left to the port's own read:
    // the event loop may already hold the port's notification of it, and
    // bytes taken from under that notification leave the port's read empty,
    // which it reports as a failure with whatever errno was left (the device
    // lost, when that was EAGAIN). The write waits a turn of the loop, or a
    // few, while they are there; the port's read drops them.
    if (bytesInTheDescriptor() > 0 && m_unreadTurns < UnreadTurns) {
        ++m_unreadTurns;
        m_writeTimer->start(1);
        return;
    }
    m_unreadTurns = 0;

    setState(Send);
    m_receiveBuffer.clear();
    // A late reply may wait unread: it is heard before the write clears it.
    const QByteArray unread = takeUnread();
    if (!unread.isEmpty()) {
        QPointer<MinibusClient> alive(this);
        noteDropped(unread);
        if (!alive || !m_current || m_current->reply->isFinished())
            return;
    }
    m_dropped.clear();
    m_port->clear();
    m_current->bytesWritten = 0;
    m_current->sentAtMs = clockMs();
    --m_current->retriesLeft;
    if (m_dumpingEnabled)
        dump(QString::fromLatin1(m_current->frame.toHex()), QLatin1Char('w'));
    const qint64 taken = writeFrameAtOnce(m_current->frame);
    if (taken == m_current->frame.size()) {
        // Confirmed as written: no request timer to run.
        onSerialBytesWritten(taken);
        return;
    }
    // Started before the write: the port may confirm the bytes at once.
    m_requestTimer->start(m_requestTimeout);
    m_port->write(m_current->frame.mid(int(taken)));
    m_port->flush();
    if (taken > 0)
        onSerialBytesWritten(taken);
}

qint64 MinibusClient::writeFrameAtOnce(const QByteArray &frame)
{
#ifdef Q_OS_UNIX
    // Straight to the descriptor while the port holds nothing unwritten:
    // the frame leaves now, and what the driver took is confirmed now,
    // without a turn of the event loop for the port's write notification.
    // Anything left, and any failure, takes the port's own way, which
    // reports its errors as usual.
    if (m_port->bytesToWrite() > 0)
        return 0;
    const int fd = int(m_port->handle());
    if (fd < 0)
        return 0;
    ssize_t written = -1;
    do {
        written = ::write(fd, frame.constData(), size_t(frame.size()));
    } while (written < 0 && errno == EINTR);
    return written > 0 ? qint64(written) : 0;
#else
    Q_UNUSED(frame);
    return 0;
#endif
}

void MinibusClient::onSerialBytesWritten(qint64 bytes)
{
    if (!m_current || m_state != Send)
        return;
    m_current->bytesWritten += bytes;
    if (m_current->bytesWritten >= m_current->frame.size()) {
        m_requestTimer->stop();
        setState(Receive);
        m_responseGraceGiven = false;
        m_responseTimer->start(m_responseTimeout);
        // A fast slave may have answered before the confirmation came.
        if (m_port->bytesAvailable() > 0)
            processReceiveBuffer();
    } else {
        qDebug() << Q_FUNC_INFO << "bytesWritten = " << m_current->bytesWritten
                 << "   requestData.size =" << m_current->frame.size() << "   bytes =" << bytes;
    }
}

void MinibusClient::onSerialReadyRead()
{
    if (m_unreadTurns > 0 && m_writeTimer->isActive()) {
        // Unread at the write, which waits for them: dropped as the write
        // would have dropped them.
        noteDropped(m_port->readAll());
        return;
    }
    if (m_state == Receive) {
        processReceiveBuffer();
        return;
    }
    // The frame is out but its confirmation has not been handled yet: these
    // bytes are the beginning of the response; they are taken on Receive.
    if (m_state == Send && m_current && !m_current->reply->isFinished() && m_requestTimer->isActive())
        return;
    setError(MinibusReply::UnexpectedReadyRead);
    if (m_current && !m_current->reply->isFinished())
        m_current->reply->setError(MinibusReply::UnexpectedReadyRead);
    // Dropped now rather than at the next transmission, so that a noisy line
    // cannot fill memory while the bus is idle.
    noteDropped(m_port->readAll());
}

void MinibusClient::processReceiveBuffer()
{
    const QByteArray bytes = m_port->readAll();
    if (!m_current)
        noteDropped(bytes);
    if (bytes.isEmpty() || !m_current)
        return;
    m_receiveBuffer.append(bytes);
    if (m_dumpingEnabled)
        dump(QString::fromLatin1(bytes.toHex()), QLatin1Char('r'));

    // Bytes that cannot begin the reply to this request (noise, a late reply
    // to an earlier one) are dropped one by one, so that the reply behind
    // them is still found.
    bool invalid = false;
    bool damaged = false;
    QByteArray dropped;
    const auto record = [this](MinibusReply::Error error) {
        m_current->reply->setError(error);
        setError(error);
        ++m_receiveRetryCount;
        emitStat();
    };
    const auto countDropped = [&] {
        if (invalid)
            record(MinibusReply::InvalidResponse);
        if (damaged)
            record(MinibusReply::CrcError);
    };
    const auto drop = [&](int count) {
        dropped.append(m_receiveBuffer.left(count));
        m_receiveBuffer.remove(0, count);
    };
    for (;;) {
        const QByteArray unstripped = m_receiveBuffer;
        stripLeadingBytes(m_receiveBuffer);
        dropped.append(unstripped.left(unstripped.size() - m_receiveBuffer.size()));
        if (m_receiveBuffer.isEmpty())
            break;
        if (!isValidFunction(m_receiveBuffer) || !matchesCurrentRequest(m_receiveBuffer)) {
            drop(1);
            // The bytes behind a damaged frame's first one are the rest of
            // that frame, counted with it.
            invalid = invalid || !damaged;
            continue;
        }
        const int expected = expectedLength(m_receiveBuffer);
        if (m_receiveBuffer.size() < expected)
            break;
        // A longer buffer is refused even when its CRC happens to hold: a
        // zero byte after a frame leaves the CRC of the whole buffer correct.
        // Its first byte goes, and the rest is looked at again: a late reply
        // and the retry's own may have come in one read.
        if (m_receiveBuffer.size() == expected && checkCrc(m_receiveBuffer)) {
            countDropped();
            QPointer<MinibusClient> alive(this);
            noteDropped(dropped);
            if (!alive || !m_current || m_current->reply->isFinished())
                return;
            emit replyHeard(m_current->address);
            if (!alive || !m_current || m_current->reply->isFinished())
                return;
            const MinibusDataUnit response(m_receiveBuffer);
            m_current->reply->setDataUnit(response);
            // An exception response is the slave's refusal, never a success.
            finishCurrent(response.isException() ? MinibusReply::ProtocolError : MinibusReply::NoError);
            return;
        }
        damaged = true;
        drop(1);
    }
    countDropped();
    noteDropped(dropped);
}

bool MinibusClient::matchesCurrentRequest(const QByteArray &buffer) const
{
    if (!buffer.isEmpty() && quint8(buffer.at(0)) != m_current->address)
        return false;
    if (buffer.size() < 2)
        return true;
    const quint8 function = quint8(buffer.at(1));
    if (function == (m_current->function | MinibusDataUnit::ExceptionBit))
        return true;
    const int compared = qMin(buffer.size(), m_current->replyHead.size());
    return buffer.left(compared) == m_current->replyHead.left(compared);
}

void MinibusClient::onSerialError(QSerialPort::SerialPortError error)
{
    // Every error signal of the port goes into the dump, "No error" included.
    dump(m_port->errorString(), QLatin1Char('e'));
    if (error == QSerialPort::NoError)
        return;
    if (error == QSerialPort::ResourceError && !m_portLostPending) {
        // Handled from the event loop, outside the port's own notification.
        m_portLostPending = true;
        QMetaObject::invokeMethod(this, &MinibusClient::onPortLost, Qt::QueuedConnection);
        return;
    }
    if (isPortFailure(error) && !m_portFailureReported) {
        m_portFailureReported = true;
        emit clientError(int(error));
    }
}

// The device is gone: close the port, answer everything pending and report
// the failure once.
void MinibusClient::onPortLost()
{
    m_portLostPending = false;
    if (m_port->isOpen()) {
        m_port->close();
        dump(QStringLiteral("CLOSE_PORT"), QLatin1Char('m'));
        qDebug() << Q_FUNC_INFO << m_portName << "disconnected and CLOSE";
    }
    setError(MinibusReply::PortError);
    if (!failAllRequests())
        return;
    if (!m_portFailureReported) {
        m_portFailureReported = true;
        emit clientError(int(QSerialPort::ResourceError));
    }
}

void MinibusClient::onTimeoutRequest()
{
    processQueue();
}

void MinibusClient::onTimeoutResponse()
{
    // A starved event loop can reach the response timer before the port's
    // notification of a reply that came in time: while the reply waits in
    // the port, the timeout counts only after that notification was handled.
    if (m_state == Receive && !m_responseGraceGiven && replyWaitsInThePort()) {
        m_responseGraceGiven = true;
        m_responseTimer->start(qMax(1, m_responseTimeout / 4));
        return;
    }
    processQueue();
}

bool MinibusClient::replyWaitsInThePort() const
{
    return m_port->bytesAvailable() > 0 || bytesInTheDescriptor() > 0;
}

int MinibusClient::bytesInTheDescriptor() const
{
#ifdef Q_OS_UNIX
    const int fd = int(m_port->handle());
    int waiting = 0;
    return m_port->isOpen() && fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 ? qMax(0, waiting) : 0;
#else
    return 0;
#endif
}

QByteArray MinibusClient::takeUnread()
{
    QByteArray unread = m_port->readAll();
#ifdef Q_OS_UNIX
    // Reached with bytes in the descriptor only when the port's own read did
    // not come for them within the write's turns.
    const int fd = int(m_port->handle());
    const int waiting = bytesInTheDescriptor();
    if (waiting > 0) {
        QByteArray more(waiting, Qt::Uninitialized);
        ssize_t got = -1;
        do {
            got = ::read(fd, more.data(), size_t(more.size()));
        } while (got < 0 && errno == EINTR);
        if (got > 0)
            unread.append(more.constData(), int(got));
    }
#endif
    return unread;
}

void MinibusClient::noteDropped(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    m_dropped.append(bytes);
    // Whole replies only: an address, a reply's function, its length and a
    // CRC that holds. A reply cut by a read is found once its rest is here.
    QList<quint8> heard;
    int consumed = 0;
    for (int at = 0; at + 5 <= m_dropped.size(); ++at) {
        const quint8 address = quint8(m_dropped.at(at));
        if (address == 0 || address > 247)
            continue;
        const QByteArray rest = m_dropped.mid(at);
        if (!isValidFunction(rest))
            continue;
        const int length = expectedLength(rest);
        if (length == INT_MAX || length > rest.size() || !checkCrc(rest.left(length)))
            continue;
        heard << address;
        at += length - 1;
        consumed = at + 1;
    }
    m_dropped.remove(0, consumed);
    // A reply is at most 255 data bytes and five more.
    if (m_dropped.size() > 260)
        m_dropped.remove(0, m_dropped.size() - 260);
    QPointer<MinibusClient> alive(this);
    for (const quint8 address : qAsConst(heard)) {
        emit replyHeard(address);
        if (!alive)
            return;
    }
}

qint64 MinibusClient::clockMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void MinibusClient::finishCurrent(MinibusReply::Error error)
{
    m_requestTimer->stop();
    m_responseTimer->stop();
    m_writeTimer->stop();
    m_unreadTurns = 0;
    if (m_current && !m_current->reply->isFinished()) {
        m_current->reply->setError(error);
        setError(error);
        QPointer<MinibusClient> alive(this);
        m_current->reply->setFinished(true);
        if (!alive)
            return;
    }
    schedule();
}

bool MinibusClient::failAllRequests()
{
    m_requestTimer->stop();
    m_responseTimer->stop();
    m_writeTimer->stop();
    m_unreadTurns = 0;
    std::deque<std::unique_ptr<Request>> pending;
    pending.swap(m_queue);
    setState(Idle);
    emit queueSizeChanged(queueSize());

    QPointer<MinibusClient> alive(this);
    if (m_current && !m_current->reply->isFinished()) {
        m_current->reply->setError(MinibusReply::PortError);
        m_current->reply->setFinished(true);
        if (!alive)
            return false;
    }
    for (const std::unique_ptr<Request> &request : pending) {
        request->reply->setError(MinibusReply::PortError);
        request->reply->setFinished(true);
        if (!alive)
            return false;
    }
    return true;
}

void MinibusClient::setError(MinibusReply::Error error)
{
    if (!m_errorCounts.contains(error))
        m_errorCounts.insert(error, 0);
    if (error != MinibusReply::NoError) {
        const QString name = MinibusReply::errorName(error);
        if (m_current)
            qDebug() << Q_FUNC_INFO << name << m_current->frame.toHex();
        else
            qDebug() << Q_FUNC_INFO << name;
        dump(name, QLatin1Char('m'));
    }
    ++m_errorCounts[error];
    emitStat();
}

void MinibusClient::emitStat()
{
    emit statChanged(m_errorCounts, m_sendRetryCount, m_receiveRetryCount);
}

void MinibusClient::stripLeadingBytes(QByteArray &buffer)
{
    int first = 0;
    while (first < buffer.size() && (quint8(buffer.at(first)) == 0 || quint8(buffer.at(first)) > 32))
        ++first;
    if (first > 0)
        buffer.remove(0, first);
}

bool MinibusClient::isValidFunction(const QByteArray &buffer)
{
    if (buffer.size() < 2)
        return true;
    const quint8 function = quint8(buffer.at(1));
    return function == MinibusDataUnit::ReadHoldingRegisters || function == MinibusDataUnit::WriteMultipleRegisters
        || (function & MinibusDataUnit::ExceptionBit);
}

int MinibusClient::expectedLength(const QByteArray &buffer)
{
    if (buffer.size() < 2)
        return INT_MAX;
    const quint8 function = quint8(buffer.at(1));
    if (function & MinibusDataUnit::ExceptionBit)
        return 5;
    if (function == MinibusDataUnit::ReadHoldingRegisters)
        return buffer.size() >= 3 ? quint8(buffer.at(2)) + 5 : INT_MAX;
    if (function == MinibusDataUnit::WriteMultipleRegisters)
        return 8;
    return INT_MAX;
}

bool MinibusClient::checkCrc(const QByteArray &buffer)
{
    if (buffer.size() < 2)
        return false;
    const int n = buffer.size();
    const quint16 received = quint16(quint8(buffer.at(n - 2)) | (quint8(buffer.at(n - 1)) << 8));
    return received == crc16(buffer.left(n - 2));
}

quint16 MinibusClient::crc16(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QString MinibusClient::describeFrame(const QString &hexFrame)
{
    if (hexFrame.mid(2, 2) != QLatin1String("10"))
        return QString();
    bool ok = false;
    const int byteCount = hexFrame.mid(12, 2).toInt(&ok, 16);
    if (!ok)
        return QString();
    const QString data = hexFrame.mid(14, 2 * byteCount);
    return commandWordText(data);
}

void MinibusClient::dump(const QString &text, QChar kind)
{
    if (!m_dumpingEnabled || !m_dumper)
        return;
    QString line = QStringLiteral("%1,%2,%3,%4")
                       .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.hh:mm:ss.zzz")),
                            QString(kind), QStringLiteral("%1").arg(text, -DumpTextWidth),
                            QString::number(queueSize()));
    if (m_current)
        line += QLatin1Char(',') + QString::number(m_current->id);
    if (kind == QLatin1Char('w'))
        line += QStringLiteral(",INSTR%1:%2").arg(text.left(2), describeFrame(text));
    line += QLatin1Char('\n');
    m_dumper->enqueue(line);
}
