#pragma once

#include "UnitNameResolver.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <functional>

class InstrumentClient;
class InstrumentRequest;

// The program's handle on one function block of the controller board: sends its
// commands through the instrument's client, polls the subscribed values on a timer,
// caches the last values and announces changes.
//
// Poll kind k is selected by bit k of a mask; subscriptions are counted per kind.
// Every subscribe() that leaves a subscriber polls at once and re-emits the cached
// values of the kinds in its mask.
class InstrumentFunction : public UnitNameResolver
{
    Q_OBJECT

public:
    static constexpr int defaultPollPeriod = 1000;

    // The parent must be the instrument: the poll period is its "pollPeriodPort".
    InstrumentFunction(int reg, int pollKinds, InstrumentClient *client, QObject *parent);

    int functionIndex() const { return (m_register - 6) / 2; }
    int registerAddress() const { return m_register; }
    // Binds the function to another register: only the requests sent from
    // now on address it (polls and subscriptions go on as they are).
    void setRegisterAddress(int reg) { m_register = reg; }
    InstrumentClient *client() const { return m_client; }
    // The function's requests go out before the other functions' reads that
    // wait (InstrumentClient::putFirst) from putFirst(true) to the matching
    // putFirst(false); counted.
    void putFirst(bool on);

    void subscribe(int mask, bool on);
    int subscriberCount(int mask) const;
    void unsubscribeAll();
    void setPollInterval(int ms);
    int pollInterval() const { return m_pollTimer.interval(); }
    bool isPolling() const { return m_pollTimer.isActive(); }
    // The number of the last read answered without error, counted over every
    // function of the program (0: never read, or nothing read since the board
    // changed the value's meaning); readCount() is the latest.
    quint64 lastRead() const { return m_lastRead; }
    // Whether every value the polls ask for has been read after read number
    // `mark`: a poll kind with subscribers counts by the reads of its own
    // value (pollCode()), so that a status read does not pass for a
    // position nobody read since.
    bool readSince(quint64 mark) const;
    bool hasBeenRead() const { return m_everRead; }
    static quint64 readCount();
    // Whether the last answered read is at most `ms` milliseconds old (false
    // when never read).
    bool readWithin(qint64 ms) const;
    // When the board was asked for the value read last (InstrumentRequest::
    // clockMs()), the moment it took the value: -1 when never read. A value
    // handled late (the program kept from running, the reply waiting for it)
    // is older than its arrival says.
    qint64 lastReadTakenAt() const { return m_lastReadTakenAt; }
    // How long ago that was, ms; -1 when never read.
    qint64 lastReadAgeMs() const;

    // Whether the value is current as the board's reads of it say: read in
    // time (Current); its reads refused by a board that answers (Refused);
    // or polled, read before, and not read again for currentWindowMs()
    // while the board went on answering reads of the instrument's other
    // functions as long (Late: a board that answers nothing is silent, which
    // the instrument tells). A read answered without error makes it current.
    enum class ReadState { Current, Refused, Late };
    Q_ENUM(ReadState)
    ReadState readState() const { return m_readState; }
    // Why a value is not current, in the operator's words; empty for Current.
    static QString readStateReason(ReadState state);
    // How old the last read may be for the value to count as current:
    // CurrentReadPeriods poll periods, at least MinimumCurrentMs.
    static constexpr int CurrentReadPeriods = 5;
    static constexpr int MinimumCurrentMs = 2000;
    int currentWindowMs() const;
    // The board answered a read of another function of the instrument: a
    // value left unread meanwhile may be late.
    void otherFunctionRead();

    // Called once with the request's InstrumentRequest::Error when the board
    // has answered a command (or the request ended without an answer).
    using Answered = std::function<void(int error)>;
    // While an Answered callback runs: the board itself refused the request
    // (an exception response, which ends it with BusError), rather than
    // leaving it unanswered.
    bool answerRefused() const { return m_answerRefused; }
    // How the board answered a command, as an Answered callback learns it
    // from its `error` while it runs: taken (also by an identical request
    // that ran in its place), refused by the board, or left unanswered (a
    // silent board, a lost port, a request withheld from a restarted board).
    enum class CommandAnswer { Taken, Refused, Unanswered };
    CommandAnswer commandAnswer(int error) const;

    // Command words are the code in the high byte (e.g. 0x1400) combined with the
    // function index. True when the request is queued.
    bool sendSimpleCommand(quint16 command, Answered answered = {});
    bool sendGetCommand(quint16 command);
    // A read of its own, queued even when a poll of the same words waits
    // (the client answers both at once): `answered` hears it, after the
    // function has taken the value.
    bool sendGetCommand(quint16 command, Answered answered);
    bool sendSetCommand(quint16 command, const QVariant &value, Answered answered = {});
    bool sendSetCommand(quint16 command, quint16 reg, const QVariant &value);

    // Names of the register map ("Cmd", "IData", "Calib0", "Calib1", "ActVol0" ...
    // "CtrlShear0", "RegisterEnd"); 0 and "this is not register" for unknown ones.
    static int registerFromName(const QString &name);
    static QString registerName(quint16 reg);

public slots:
    virtual void emitCachedValues(int mask) = 0;

signals:
    void errorOccured(int error);
    // A read of the board was answered without error (a value is fresh, changed or not),
    // told once the function has taken the value in.
    void readSucceeded();
    // readState() changed.
    void readStateChanged(InstrumentFunction::ReadState state);
    // A request went out and the board did not answer it (the bus failed or
    // the request was given up).
    void requestUnanswered();
    // The board answered what a restart explains (a step counter back at 0):
    // its identity is to be read before what it reads counts.
    void restartSuspected();

protected:
    // The command code the poll of the kind in `kindMask` reads; 0 where the
    // function does not say (any read stands for it).
    virtual quint8 pollCode(int kindMask) const
    {
        Q_UNUSED(kindMask)
        return 0;
    }

protected slots:
    virtual void poll() = 0;
    virtual void onRequestFinished() = 0;

protected:
    // The request that sent finished(), deleted (later) by this call; null when the
    // sender is no request.
    InstrumentRequest *takeFinishedRequest() const;

    // The first two result words, low half first, as an int32 or a float32.
    // False when the result holds fewer than two words (nothing is read then).
    static bool resultToInt(const QVector<quint16> &words, qint32 &value);
    static bool resultToFloat(const QVector<quint16> &words, float &value);
    // What was read before counts as not read (lastRead() 0) until the next
    // answered read: the board has just changed what the value means (a
    // sensor zeroed), and a value read before says nothing of it.
    void forgetReads()
    {
        m_lastRead = 0;
        m_lastReadOf.clear();
    }
    // Sends the command that zeroes the function's value: reads answered
    // before the board took it are of the old zero (zeroOnItsWay() while
    // they come; none of them is to replace the 0 the value is from now
    // on), and once it is taken what was read before counts as not read.
    // `answered` hears how the board took it.
    bool sendZeroCommand(quint16 command, Answered answered = {});
    bool zeroOnItsWay() const { return m_zerosUnanswered > 0; }

private:
    // `read`: the request reads the function's value.
    bool watch(InstrumentRequest *request, Answered answered = {}, bool read = false);
    void setReadState(ReadState state);

    InstrumentClient *m_client;
    QTimer m_pollTimer;
    QVector<int> m_subscribers;
    int m_register;
    quint64 m_lastRead = 0;
    // The same, per command code read.
    QHash<quint8, quint64> m_lastReadOf;
    qint64 m_lastReadAt = 0; // ms on the monotonic clock of readWithin()
    qint64 m_lastReadTakenAt = -1;
    bool m_everRead = false;
    ReadState m_readState = ReadState::Current;
    // Since when (monotonic ms) the board has answered reads of other
    // functions without a gap while this one was not read; -1: not so.
    qint64 m_othersReadSince = -1;
    qint64 m_othersReadLast = -1;
    int m_zerosUnanswered = 0;
    int m_firstHolders = 0;
    int m_firstIndex = -1; // the function index put first, kept should the register change
    bool m_answerRefused = false;
    QHash<quint16, QPointer<InstrumentRequest>> m_lastGets; // this function's last get request per command word
};
