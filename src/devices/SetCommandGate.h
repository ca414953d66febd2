#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// The set commands of one port, one at a time: a set command writes its value
// into the board's registers and then the command word that consumes it, so
// no other board's set command may run on the same port in between. Held by
// the instrument client whose set request is running; the clients that wait
// for it get it in the order they asked. Every bus client owns one gate.
//
// The gate also checks the order of the set-command stages on its port: each
// set request reports its stages 0 (value write started), 1 (command write
// started) and 2 (done), 3 for a reply in an unexpected stage. A report that
// differs from the stage expected next logs "stop": a set command began before
// the previous one on this port had ended, or a stage was skipped. The check
// only logs. The holder's release ends its set command, whatever stage it
// reached. GUI thread only.
class SetCommandGate
{
public:
    SetCommandGate() = default;
    SetCommandGate(const SetCommandGate &) = delete;
    SetCommandGate &operator=(const SetCommandGate &) = delete;

    // True when the holder holds the gate now. Otherwise it is queued, and
    // granted is called (queued, in the holder's thread) once the gate is
    // handed to it; a holder destroyed while waiting is passed over.
    bool acquire(QObject *holder, std::function<void()> granted);
    // Gives the gate up (to the first still waiting, its granted queued), or
    // leaves the queue of those waiting for it.
    void release(QObject *holder);
    QObject *holder() const { return m_holder; }

    void traceSetCommandStage(int stage);
    // The stage the check expects next (0 at start).
    int expectedSetCommandStage() const { return m_expectedStage; }

private:
    struct Waiter
    {
        QPointer<QObject> holder;
        std::function<void()> granted;
    };

    QPointer<QObject> m_holder;
    QList<Waiter> m_waiting;
    int m_expectedStage = 0;
};
