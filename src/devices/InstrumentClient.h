#pragma once

#include "MinibusClient.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

class InstrumentRequest;

// The command queue of one instrument: runs its requests strictly one after
// another through the bus client of the instrument's port, in the order they
// came, but that a drive's stop overtakes the sensor reads that wait, and so
// do the requests of a function put first (putFirst).
//
// Request lifetime: the client adopts every request it returns as a Qt child, so
// none outlives the client; the receiver deletes a request after finished().
// Every request returned by a send operation finishes exactly once: a duplicate
// of a waiting request finishes with InstrumentRequest::Duplicate right after its
// twin, and a request given up by the watchdog with InstrumentRequest::GivenUp.
//
// Set commands of all instruments on one port run one at a time (the value write
// of one board is never followed by another board's set command before its own
// command word), so a set command always finds its value where it left it.
class InstrumentClient : public QObject
{
    Q_OBJECT

public:
    enum State { Idle = 0, Busy = 1 };
    enum CommunicationState { OK = 0, Error = 1 };

    static constexpr int watchdogInterval = 15000;

    InstrumentClient(quint8 address, MinibusClient *minibusClient, QObject *parent = nullptr);
    ~InstrumentClient() override;

    InstrumentRequest *sendSimpleCommand(quint16 command);
    InstrumentRequest *sendGetCommand(quint16 command, quint16 reg);
    InstrumentRequest *sendSetCommand(quint16 command, quint16 reg, const QVariant &value);
    // A read of the identity register (IdentityReadRequest).
    InstrumentRequest *sendIdentityRead();

    // With "avoidIdenticalRequestKey" set: a waiting request has this command word and
    // register (the value is not compared). Always false without the setting.
    bool isQueued(quint16 command, quint16 reg) const;
    // A request of this client that has not started: it waits in the queue,
    // or it was merged with an identical request that has not ended yet.
    bool isWaiting(const InstrumentRequest *request) const;

    // While the board's identity is in doubt (it may have restarted since its
    // last answer), only what leaves its state as it is goes out: reads, the
    // identity read first (after a GetID queued before it), GetID and drive
    // stops. Whatever else is queued waits until the doubt is lifted, also
    // the next try of a command whose try went unanswered (tryUnanswered()).
    void holdCommands(bool hold);
    bool holdsCommands() const { return m_commandsHeld; }
    // While a function is put first (a drive that is to stop at the first
    // reading of a contact, and the sensor that reads it), its requests go
    // out before the reads of the other functions that wait ahead of them,
    // never before a command: its commands at once, its reads one after each
    // read of the others, so that the others' polls still have half the bus
    // and are read on. Whether a request goes first is decided as it is
    // queued. Counted per function index: each call with true is ended by
    // one with false.
    void putFirst(int functionIndex, bool on);
    bool isPutFirst(int functionIndex) const { return m_putFirst.value(functionIndex) > 0; }

    // The queued requests the doubt holds back now.
    QList<InstrumentRequest *> heldCommands() const;
    // Ends each of these that still waits in the queue, unsent, with Withheld.
    void withhold(const QList<InstrumentRequest *> &requests);

    int state() const { return m_state; }
    int communicationState() const { return m_communicationState; }
    int queueSize() const { return m_queue.size(); }
    MinibusClient *minibusClient() const { return m_minibusClient; }
    quint8 address() const { return m_address; }

    // Test seam: the watchdog period (watchdogInterval unless a test changes it).
    void setWatchdogInterval(int ms) { m_watchdog.setInterval(ms); }

    static QString stateName(int state);
    static QString communicationStateName(int state);

signals:
    // A command's try went unanswered: it waits at the queue's front for
    // its next try (holdCommands() set from here keeps it behind the
    // identity read).
    void tryUnanswered();
    void queueSizeChanged(int size);
    void stateChanged(int state);
    void communicationStateChanged(int state);

private slots:
    void processQueue();
    void tolkatelQueue();

private:
    InstrumentRequest *enqueue(InstrumentRequest *request);
    // Where a new request joins the queue: at its end, a drive's stop
    // before the reads that wait at the end.
    int queuePlace(const InstrumentRequest *request) const;
    void onRequestFinished(InstrumentRequest *request);
    void onTryUnanswered(InstrumentRequest *request);
    void setState(int state);
    // Gives the port's set-command gate up once this client's set request ends.
    void releaseSetGate();
    // The gate handed to this client (it waited for it) while no set request
    // of its own is to run with it now: its set command was dropped or is
    // held for the board's identity, or a read goes first, or nothing waits.
    // Passed on at once: kept, every other set command on the port, and
    // whatever waits behind it, would wait for this client's next one.
    void passOnSetGate();
    // The next request to run: the first in the queue, or one put first that
    // goes before the reads waiting ahead of it (overtakingIndex()), or while
    // commands are held the identity read (or a GetID queued before it) or
    // else the first request that may pass.
    int nextIndex() const;
    // The request put first that goes before the reads of other functions
    // queued ahead of it; -1 when none does now.
    int overtakingIndex() const;

    quint8 m_address;
    QPointer<MinibusClient> m_minibusClient;
    QList<InstrumentRequest *> m_queue;
    int m_state = Idle;
    int m_communicationState = OK;
    QTimer m_watchdog;
    int m_nextRequestNumber = 0;
    QPointer<InstrumentRequest> m_running;
    bool m_holdsSetGate = false;
    bool m_commandsHeld = false;
    QHash<int, int> m_putFirst; // function index: how many hold it first
    // The request started last was a read put first that went before others' reads.
    bool m_readWentFirst = false;
};
