/*
 * Turns subscriptions into timed polls of one function block and records how its requests were
 * answered. Each send method ORs the function index into the command word, queues it through the
 * client and gives the request to watch(). watch() connects its handlers in a set order: the read
 * stamps, the derived class's onRequestFinished(), the success signals, then the caller's
 * callback. The stamps feed readSince(), readWithin() and the Late state that otherFunctionRead()
 * sets. The read counter is shared by the functions, so a mark taken before one function's read
 * can be compared with another's.
 */
#include "InstrumentFunction.h"

#include "ControllerProtocol.h"
#include "InstrumentClient.h"
#include "InstrumentConfig.h"
#include "InstrumentRequest.h"

#include <QDebug>
#include <QElapsedTimer>
#include <algorithm>
#include <cstring>

namespace {

// Reads answered so far, over all functions; the function objects live in the GUI thread.
quint64 answeredReads = 0;

qint64 monotonicMs()
{
    // The clock starts with the first call and is shared by the functions; its values are only
    // good for differences within this run.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

InstrumentFunction::InstrumentFunction(int reg, int pollKinds, InstrumentClient *client, QObject *parent)
    : UnitNameResolver(parent), m_client(client), m_pollTimer(this),
      m_subscribers(qMax(0, pollKinds), 0), m_register(reg)
{
    // Without a configuration the default period applies. The timer is only prepared here;
    // subscribe() starts it.
    const InstrumentConfig *config = instrumentConfig();
    m_pollTimer.setInterval(config ? config->pollPeriodPort : defaultPollPeriod);
    connect(&m_pollTimer, &QTimer::timeout, this, &InstrumentFunction::poll);
}

void InstrumentFunction::subscribe(int mask, bool on)
{
    for (int kind = 0; kind < m_subscribers.size(); ++kind) {
        if (!(mask & (1 << kind)))
            continue;
        // Mask 5 changes kinds 0 and 2. An unsubscribe too many stays at 0, so that the next
        // subscriber still counts as one.
        m_subscribers[kind] = on ? m_subscribers[kind] + 1 : qMax(0, m_subscribers[kind] - 1);
    }

    // The mask ~0 sums over the kinds. When the last subscriber leaves, nothing is polled or
    // emitted any more.
    if (subscriberCount(~0) < 1) {
        m_pollTimer.stop();
        return;
    }
    if (!m_pollTimer.isActive())
        m_pollTimer.start();
    // Without this poll a new subscriber would wait a whole period for a fresh value; the cached
    // one follows to bridge the time until the answer.
    poll();
    emitCachedValues(mask);
}

int InstrumentFunction::subscriberCount(int mask) const
{
    int sum = 0;
    for (int kind = 0; kind < m_subscribers.size(); ++kind) {
        if (mask & (1 << kind))
            sum += m_subscribers[kind];
    }
    return sum;
}

void InstrumentFunction::unsubscribeAll()
{
    m_subscribers.fill(0);
    m_pollTimer.stop();
}

void InstrumentFunction::putFirst(bool on)
{
    if (on) {
        // Only the first holder and the last release reach the client, so nested calls cost it
        // nothing. The release uses the index stored here, as functionIndex() may have moved on
        // with the register, and the client counts per index. A release without a holder is
        // ignored.
        if (m_firstHolders++ == 0) {
            m_firstIndex = functionIndex();
            m_client->putFirst(m_firstIndex, true);
        }
        return;
    }
    if (m_firstHolders > 0 && --m_firstHolders == 0)
        m_client->putFirst(m_firstIndex, false);
}

void InstrumentFunction::setPollInterval(int ms)
{
    // QTimer::setInterval restarts a running timer with the new period.
    m_pollTimer.setInterval(ms);
}

bool InstrumentFunction::sendSimpleCommand(quint16 command, Answered answered)
{
    // For register 10 the index is (10 - 6) / 2 = 2, so 0x1400 goes out as 0x1402.
    return watch(m_client->sendSimpleCommand(command | functionIndex()), std::move(answered));
}

bool InstrumentFunction::sendGetCommand(quint16 command)
{
    const quint16 word = command | functionIndex();
    if (m_client->isQueued(word, m_register)) {
        qWarning().noquote() << Q_FUNC_INFO << " rejected! command " << QString::number(command, 16)
                             << " already is in queue";
        return true;
    }
    // A poll that finds this function's own read of the same words still
    // waiting adds nothing: that read answers it, and its value is handled once.
    const QPointer<InstrumentRequest> previous = m_lastGets.value(word);
    // The pointer is null once the request is deleted, and a read that has already started no
    // longer waits; in both cases a new read is queued.
    if (previous && m_client->isWaiting(previous))
        return true;
    InstrumentRequest *request = m_client->sendGetCommand(word, m_register);
    if (!watch(request, {}, true))
        return false;
    m_lastGets.insert(word, request);
    return true;
}

bool InstrumentFunction::sendGetCommand(quint16 command, Answered answered)
{
    // Not entered in m_lastGets, which only spares polls that repeat one another.
    return watch(m_client->sendGetCommand(command | functionIndex(), m_register), std::move(answered), true);
}

bool InstrumentFunction::sendSetCommand(quint16 command, const QVariant &value, Answered answered)
{
    return watch(m_client->sendSetCommand(command | functionIndex(), m_register, value), std::move(answered));
}

bool InstrumentFunction::sendSetCommand(quint16 command, quint16 reg, const QVariant &value)
{
    return watch(m_client->sendSetCommand(command | functionIndex(), reg, value));
}

bool InstrumentFunction::watch(InstrumentRequest *request, Answered answered, bool read)
{
    // A finished request would not signal again, so its handlers would never run. It is deleted
    // here, and the false tells the caller that the callback will not come.
    if (!request)
        return false;
    if (request->isFinished()) {
        delete request;
        return false;
    }
    // Stamped before the function's own handler, so that whatever a new
    // value sets off finds the function read.
    connect(request, &InstrumentRequest::finished, this, [this, request, read] {
        // Must come before the error branch below, which returns: a refusal ends with BusError
        // too.
        if (read && request->isRefused())
            setReadState(ReadState::Refused);
        if (request->error() == InstrumentRequest::BusError || request->error() == InstrumentRequest::GivenUp) {
            emit requestUnanswered();
            return;
        }
        if (request->error() != InstrumentRequest::NoError || request->result().isEmpty())
            return;
        // If the counter stood at 41, this answer becomes number 42 and satisfies a mark of 41.
        // The number per command code lets readSince() tell one polled value from another.
        m_lastRead = ++answeredReads;
        if (read)
            m_lastReadOf.insert(codeOf(request->command()), m_lastRead);
        m_lastReadAt = monotonicMs();
        // A twin's answer (the request never ran) keeps the time of the last one that did.
        if (read && request->commandWrittenAt() >= 0)
            m_lastReadTakenAt = request->commandWrittenAt();
        m_everRead = true;
        m_othersReadSince = -1;
    });
    connect(request, &InstrumentRequest::finished, this, &InstrumentFunction::onRequestFinished);
    // Told after the handler has taken the value in: whoever hears of a
    // read finds the unit showing it. (The request is deleted later.)
    connect(request, &InstrumentRequest::finished, this, [this, request] {
        if (request->error() == InstrumentRequest::NoError && !request->result().isEmpty()) {
            setReadState(ReadState::Current);
            emit readSucceeded();
        }
    });
    if (answered)
        connect(request, &InstrumentRequest::finished, this, [this, request, answered] {
            // The flag holds only during the callback, so commandAnswer() called later would
            // report a refusal as Unanswered.
            m_answerRefused = request->isRefused();
            answered(request->error());
            m_answerRefused = false;
        });
    return true;
}

InstrumentFunction::CommandAnswer InstrumentFunction::commandAnswer(int error) const
{
    if (error == InstrumentRequest::NoError || error == InstrumentRequest::Duplicate)
        return CommandAnswer::Taken;
    return m_answerRefused ? CommandAnswer::Refused : CommandAnswer::Unanswered;
}

bool InstrumentFunction::sendZeroCommand(quint16 command, Answered answered)
{
    const QPointer<InstrumentFunction> guarded(this);
    // The callback is connected last in watch(), so forgetReads() also wipes the stamp that the
    // command's own answer has just set. The count goes down on errors as well, otherwise
    // zeroOnItsWay() would stay true after a failed zeroing.
    const bool ok = sendSimpleCommand(command, [guarded, answered](int error) {
        if (guarded) {
            guarded->m_zerosUnanswered = std::max(0, guarded->m_zerosUnanswered - 1);
            if (error == int(InstrumentRequest::NoError))
                guarded->forgetReads();
        }
        if (answered)
            answered(error);
    });
    // Counted only when queued: a request that watch() turned down has no callback to count it
    // back.
    if (ok)
        ++m_zerosUnanswered;
    return ok;
}

void InstrumentFunction::setReadState(ReadState state)
{
    if (state == m_readState)
        return;
    m_readState = state;
    emit readStateChanged(state);
}

QString InstrumentFunction::readStateReason(ReadState state)
{
    switch (state) {
    case ReadState::Current: return QString();
    case ReadState::Refused: return tr("контроллер отклоняет опрос датчика");
    case ReadState::Late: return tr("нет новых показаний датчика");
    }
    return QString();
}

int InstrumentFunction::currentWindowMs() const
{
    // A 1000 ms period gives 5000 ms; a 200 ms period would give 1000 ms and is raised to 2000 ms.
    return qMax(MinimumCurrentMs, CurrentReadPeriods * pollInterval());
}

void InstrumentFunction::otherFunctionRead()
{
    const qint64 now = monotonicMs();
    // A gap in the board's answers (a silence, a lost port, a program
    // held up) starts the count again: only a board that kept answering
    // while this value went unread makes it late.
    const qint64 gapMs = qMax(qint64(1000), 2 * qint64(pollInterval()));
    // With a 1000 ms period the allowed gap is 2000 ms, so answers 2500 ms apart begin the count
    // anew.
    if (m_othersReadSince < 0 || now - m_othersReadLast > gapMs)
        m_othersReadSince = now;
    m_othersReadLast = now;
    // A Refused state is kept, as it names the cause more exactly than Late would.
    if (m_readState != ReadState::Current || !isPolling() || !m_everRead)
        return;
    const int window = currentWindowMs();
    // Both times must exceed the window. After a long silence the own read is old at once, but the
    // others' count has just restarted, which gives this value a full window to be read again.
    if (!readWithin(window) && now - m_othersReadSince > window)
        setReadState(ReadState::Late);
}

quint64 InstrumentFunction::readCount()
{
    return answeredReads;
}

qint64 InstrumentFunction::lastReadAgeMs() const
{
    // Measured on the request's clock, which made the stamp; monotonicMs() has another starting
    // point.
    return m_lastReadTakenAt < 0 ? -1 : InstrumentRequest::clockMs() - m_lastReadTakenAt;
}

bool InstrumentFunction::readSince(quint64 mark) const
{
    bool polled = false;
    for (int kind = 0; kind < m_subscribers.size(); ++kind) {
        if (m_subscribers[kind] <= 0)
            continue;
        polled = true;
        const quint8 code = pollCode(1 << kind);
        // With mark 10, a position read as number 12 and a status last read as number 9, the
        // result is false while both are subscribed. A kind without a code is judged by the latest
        // read of the function.
        if ((code ? m_lastReadOf.value(code) : m_lastRead) <= mark)
            return false;
    }
    // With no subscribers, one read after the mark is enough.
    return polled || m_lastRead > mark;
}

bool InstrumentFunction::readWithin(qint64 ms) const
{
    return m_everRead && monotonicMs() - m_lastReadAt <= ms;
}

int InstrumentFunction::registerFromName(const QString &name)
{
    for (const ControllerRegister::RegisterName &row : ControllerRegister::Names) {
        if (name == QLatin1String(row.name))
            return row.reg;
    }
    return 0;
}

QString InstrumentFunction::registerName(quint16 reg)
{
    const ControllerRegister::RegisterName *row = ControllerRegister::find(reg);
    return row ? QString::fromLatin1(row->name) : QStringLiteral("this is not register");
}

InstrumentRequest *InstrumentFunction::takeFinishedRequest() const
{
    // sender() is set only while a slot runs from a signal. The deletion is deferred because later
    // handlers of the same finished() still use the request.
    auto *request = qobject_cast<InstrumentRequest *>(sender());
    if (request)
        request->deleteLater();
    return request;
}

bool InstrumentFunction::resultToInt(const QVector<quint16> &words, qint32 &value)
{
    if (words.size() < 2)
        return false;
    // Words 0x5678, 0x1234 give 0x12345678. The high word is widened to unsigned before the shift,
    // so a set top bit does not overflow an int.
    value = qint32(quint32(words.at(0)) | (quint32(words.at(1)) << 16));
    return true;
}

bool InstrumentFunction::resultToFloat(const QVector<quint16> &words, float &value)
{
    qint32 pattern;
    if (!resultToInt(words, pattern))
        return false;
    // Copies the bits without converting the number: words 0x0000, 0x3F80 give 1.0.
    std::memcpy(&value, &pattern, sizeof value);
    return true;
}
