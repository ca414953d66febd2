/*
 * Runs a request as a small state machine driven by bus replies: execute() starts the first
 * transaction, each transaction raises the stage, and the subclass's reply slot chooses the next
 * move by that stage. Reply slots first go through successfulReply(), which sorts out foreign,
 * lost and failed replies, so the subclasses handle success alone. The request's own endings, from
 * the bus or from the instrument client, store their outcome through finishWith() before
 * finished() is emitted.
 */
#include "InstrumentRequest.h"

#include "MinibusClient.h"
#include "MinibusReply.h"

#include <QDebug>
#include <QElapsedTimer>
#include <cstring>

namespace {

// Lets QVariant compare the value types of set requests (isSame).
void registerValueComparators()
{
    // The static makes this run once, at the first request; Qt warns about a second registration.
    // Without a comparator QVariant does not look inside these types, and isSame would miss equal
    // values.
    static const bool registered = [] {
        QMetaType::registerEqualsComparator<CalData>();
        QMetaType::registerEqualsComparator<QVector<quint16>>();
        return true;
    }();
    Q_UNUSED(registered)
}

// Low half first: 70000 is 0x00011170 and becomes 0x1170, 0x0001.
void appendWords(QVector<quint16> &words, quint32 pattern)
{
    words << quint16(pattern & 0xFFFF) << quint16(pattern >> 16);
}

quint32 floatPattern(float value)
{
    quint32 pattern;
    // Copies the bits instead of converting the number: 1.0 gives 0x3F800000, where a cast to an
    // integer would give 1.
    std::memcpy(&pattern, &value, sizeof pattern);
    return pattern;
}

} // namespace

InstrumentRequest::InstrumentRequest(quint16 command, quint16 reg, const QVariant &value, int id)
    : QObject(nullptr), m_id(id), m_command(command), m_register(reg), m_value(value)
{
    registerValueComparators();
}

InstrumentRequest::~InstrumentRequest() = default;

// The id is left out of the comparison, so requests with different ids can still be twins. A null
// argument is never the same.
bool InstrumentRequest::isSame(const InstrumentRequest *other) const
{
    return other && m_command == other->m_command && m_register == other->m_register
           && m_value == other->m_value;
}

void InstrumentRequest::setFinished(bool finished)
{
    if (finished && m_finished)
        return;
    m_finished = finished;
    // The parameter hides the signal of the same name, hence the this-> in the emit.
    if (finished)
        emit this->finished();
}

QVector<quint16> InstrumentRequest::valueToWords(const QVariant &value)
{
    QVector<quint16> words;
    const int type = value.userType();
    if (type == qMetaTypeId<QVector<quint16>>()) {
        words = value.value<QVector<quint16>>();
    } else if (type == QMetaType::Float || type == QMetaType::Double) {
        // A double is narrowed to float first, so it goes out with single precision in two words.
        appendWords(words, floatPattern(value.toFloat()));
    } else if (type == QMetaType::Int || type == QMetaType::UInt) {
        // Negative values keep their two's complement pattern: -1 becomes 0xFFFF, 0xFFFF.
        appendWords(words, quint32(value.toInt()));
    } else if (type == qMetaTypeId<CalData>()) {
        // The slope takes words 0 and 1, the intercept words 2 and 3.
        const CalData cal = value.value<CalData>();
        appendWords(words, floatPattern(cal.slope));
        appendWords(words, floatPattern(cal.intercept));
    }
    return words;
}

void InstrumentRequest::finishAsDuplicate(int twinError, const QVector<quint16> &twinResult)
{
    if (m_finished)
        return;
    // Needs words as well as success: a command that reads nothing leaves no result, so its
    // duplicate ends with Duplicate even when the twin succeeded.
    if (twinError == NoError && !twinResult.isEmpty()) {
        m_result = twinResult;
        finishWith(NoError);
        return;
    }
    // A twin that was never sent did not ask in this one's place either.
    finishWith(twinError == Withheld ? Withheld : Duplicate);
}

void InstrumentRequest::giveUp()
{
    if (m_finished)
        return;
    // Cut off before the request ends; the reply may also be gone already, which the guarded
    // pointer shows as null.
    if (m_reply)
        disconnect(m_reply, nullptr, this, nullptr);
    m_reply = nullptr;
    finishWith(GivenUp);
}

void InstrumentRequest::withhold()
{
    if (!m_finished)
        finishWith(Withheld);
}

void InstrumentRequest::setTriedOnceEach(int tries)
{
    // At least 1, because 0 means that the mode is off. With 1 there is a single try and no
    // tryUnanswered().
    m_triesLeft = qMax(1, tries);
}

bool InstrumentRequest::readRegisters(quint16 start, quint16 count)
{
    // Raised before the transaction starts, so the reply to the first one finds stage 1.
    ++m_stage;
    return m_client && startTransaction(m_client->read(m_address, start, count, m_triesLeft > 0 ? 1 : 0));
}

bool InstrumentRequest::writeRegisters(quint16 start, const QVector<quint16> &words)
{
    ++m_stage;
    return m_client && startTransaction(m_client->write(m_address, start, words, m_triesLeft > 0 ? 1 : 0));
}

bool InstrumentRequest::startTransaction(MinibusReply *reply)
{
    // A reply that is finished on return has emitted its signal before anyone could connect;
    // waiting for it would leave the request open for good, so it counts as refused.
    if (!reply || reply->isFinished())
        return false;
    m_reply = reply;
    connect(reply, &MinibusReply::finished, this, &InstrumentRequest::onMinibusReplyFinished);
    return true;
}

void InstrumentRequest::finishWith(int error)
{
    // Stored before the signal, as receivers read error() in their slot. setFinished holds back a
    // second signal but not a second code, so callers that may come late check m_finished first.
    m_error = error;
    setFinished(true);
}

MinibusReply *InstrumentRequest::successfulReply()
{
    // Relies on sender(), so it works only when called from the slot the reply's signal has
    // invoked.
    auto *reply = qobject_cast<MinibusReply *>(sender());
    if (!reply || reply != m_reply || m_finished)
        return nullptr;
    // A try lost on the line (not a port gone) is made again from the
    // request's start, when its owner executes it again.
    const bool lost = reply->error() != MinibusReply::NoError && reply->error() != MinibusReply::PortError;
    // With 3 tries the first two losses lower the count to 2 and then 1; the third passes this
    // test and ends the request with BusError.
    if (lost && m_triesLeft > 1) {
        --m_triesLeft;
        disconnect(reply, nullptr, this, nullptr);
        m_reply = nullptr;
        // Back to 0 before the signal, so that an owner calling execute() directly from its slot
        // starts again at stage 1.
        m_stage = 0;
        emit tryUnanswered();
        return nullptr;
    }
    // An exception response passes the bus checks but means the board refused.
    if (reply->error() != MinibusReply::NoError || reply->dataUnit().isException()) {
        // A refusal can show up as a protocol error or as an exception in a reply without error.
        // It is set before finishWith so that isRefused() is right when finished() arrives.
        m_refused = reply->error() == MinibusReply::ProtocolError
                    || (reply->error() == MinibusReply::NoError && reply->dataUnit().isException());
        finishWith(BusError);
        return nullptr;
    }
    return reply;
}

void InstrumentRequest::start(quint8 address, MinibusClient *client)
{
    m_address = address;
    m_client = client;
}

// One clock for all requests, started at the first call: its values mean something only when
// compared with each other.
qint64 InstrumentRequest::clockMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void InstrumentRequest::writeCommandWord()
{
    // Taken before the write is handed over, so it is no later than the moment the board gets the
    // word. A repeated try overwrites it.
    m_commandWrittenAt = clockMs();
    if (!writeRegisters(ControllerRegister::Cmd, {m_command}))
        finishWith(WriteRefused);
}

// ---------------------------------------------------------------------------

SimpleCommandRequest::SimpleCommandRequest(quint16 command, int id)
    : InstrumentRequest(command, ControllerRegister::Cmd, QVariant(), id)
{
}

void SimpleCommandRequest::execute(quint8 address, MinibusClient *client)
{
    start(address, client);
    writeCommandWord();
}

void SimpleCommandRequest::onMinibusReplyFinished()
{
    if (successfulReply())
        finishWith(NoError);
}

// ---------------------------------------------------------------------------

GetCommandRequest::GetCommandRequest(quint16 command, quint16 reg, int id)
    : InstrumentRequest(command, reg, QVariant(), id)
{
}

void GetCommandRequest::execute(quint8 address, MinibusClient *client)
{
    start(address, client);
    writeCommandWord();
}

void GetCommandRequest::onMinibusReplyFinished()
{
    MinibusReply *reply = successfulReply();
    if (!reply)
        return;
    switch (m_stage) {
    case 1:
        // The read waits for the confirmed command write; sent earlier, it could fetch what the
        // block held before the command.
        if (!readRegisters(registerAddress(), 2))
            finishWith(ReadRefused);
        break;
    case 2:
        m_result = reply->dataUnit().data();
        finishWith(NoError);
        break;
    default:
        finishWith(UnexpectedStage);
        break;
    }
}

// ---------------------------------------------------------------------------

IdentityReadRequest::IdentityReadRequest(int id)
    : InstrumentRequest(0, ControllerRegister::IData, QVariant(), id)
{
}

void IdentityReadRequest::execute(quint8 address, MinibusClient *client)
{
    start(address, client);
    if (!readRegisters(ControllerRegister::IData, 1))
        finishWith(ReadRefused);
}

void IdentityReadRequest::onMinibusReplyFinished()
{
    if (MinibusReply *reply = successfulReply()) {
        m_result = reply->dataUnit().data();
        finishWith(NoError);
    }
}

// ---------------------------------------------------------------------------

SetCommandRequest::SetCommandRequest(quint16 command, quint16 reg, const QVariant &value, int id)
    : InstrumentRequest(command, reg, value, id)
{
}

void SetCommandRequest::execute(quint8 address, MinibusClient *client)
{
    start(address, client);
    const QVector<quint16> words = valueToWords(value());
    if (words.isEmpty()) {
        // Nothing to write: the command word must not consume whatever the block holds.
        qWarning() << Q_FUNC_INFO << "no register encoding for a value of type" << value().typeName();
        finishWith(WriteRefused);
        return;
    }
    // The stages reported are 0 before the value write, 1 after it, 2 after the command word and 3
    // for a reply nobody expected.
    traceStage(0);
    if (!writeRegisters(registerAddress(), words))
        finishWith(WriteRefused);
}

void SetCommandRequest::traceStage(int stage)
{
    if (m_client)
        m_client->setCommandGate().traceSetCommandStage(stage);
}

void SetCommandRequest::onMinibusReplyFinished()
{
    if (!successfulReply())
        return;
    switch (m_stage) {
    case 1:
        traceStage(1);
        // The command word follows only once the value write is confirmed; the other way round the
        // board would consume the block's former contents.
        writeCommandWord();
        break;
    case 2:
        traceStage(2);
        finishWith(NoError);
        break;
    default:
        traceStage(3);
        finishWith(UnexpectedStage);
        break;
    }
}
