#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class ExperimentChain;
class Instrument;
class QTimer;
class StepperUnit;

// Whether the board under a running test restarted (its supply dipped: the
// regulators unlocked, the step counters at 0, the sensor zeros gone), the
// one handler the single and double sequencers share. The first start of a
// chain gives the board its identity (GetID); while a chain is under way the
// identity register is read every CheckPeriods poll periods, and the soft
// restore of a lost connection asks it before any row (waitsForIdentity()).
// Every row of a chain waits in its logger for an identity read that ends
// after it (Logger::setRowConfirmation): written when the board is the same,
// let go when it restarted, so no row holds a restarted board's values.
//
// A board that reads another identity holds every chain under way: no row,
// no step (their connection counts as lost), every drive of the instrument
// stopped with its regulation forgotten, and held() tells the owner and the
// panel what was lost. The test stays held until the operator ends it
// (end(), or endChain() for one chain): the owner's emergency stop, with
// nothing sent to the regulators. A test resumed from a record written
// during a hold comes back held (holdResumed()).
class RestartWatch : public QObject
{
    Q_OBJECT

public:
    // How often a running test reads its board's identity register, in poll periods.
    static constexpr int CheckPeriods = 3;

    struct Owner
    {
        std::function<QString(const char *)> trace;
        std::function<Instrument *()> instrument;
        QList<ExperimentChain *> chains;
        // The connection is away: the register is not read meanwhile.
        std::function<bool()> connectionAway;
        // The board read after a lost connection is the test's own: the soft restore ends.
        std::function<void()> confirmed;
        // The operator ended the held test: these chains stop.
        std::function<void(const QList<ExperimentChain *> &chains)> end;
    };

    RestartWatch(Owner owner, QObject *parent);

    // Hears the identity register of the owner's instrument.
    void listen();
    void setPollPeriod(int milliseconds);
    // At a chain's start, before it is under way.
    void begin();
    // At a chain's end: the watch ends with the last chain under way.
    void chainEnded();
    // The soft restore waits: the test is held, or the identity is being read.
    bool waitsForIdentity();

    bool isHeld() const { return m_held; }
    // What the restart took from the test, one text each: the loads the
    // regulators held (value and unit), the motions under way (the drive and,
    // for a frame, loading or unloading), the sensor zeros, the positions.
    QStringList losses() const { return m_losses; }
    Instrument *instrument() const;
    // The chains the restart held, for their logs.
    QList<ExperimentChain *> heldChains() const;

    // A run resumed from the record of a held test, under way again (the
    // owner set it Running) without an operation: held as the restart left
    // it, with what the record says was lost; the identity is not read and
    // the board hears nothing. held() follows once the runs resumed in the
    // same turn of the event loop are all under way.
    void holdResumed(ExperimentChain *chain, const QStringList &losses);
    // The operator ended one held chain (its own "Завершить"): it stops with
    // no command to the regulators; the others stay held.
    void endChain(ExperimentChain *chain);

public slots:
    // The operator's answer to the restart: the test ends with no command to the regulators.
    void end();

signals:
    // The board restarted under the test, which is held from now on.
    void held();
    // The hold is over: the held test ended, or a new one starts.
    void released();

private:
    void onTimeout();
    void onIdentityRead(bool kept);
    void hold();
    void endChains(const QList<ExperimentChain *> &chains);
    // The motion a drive was making when the restart stopped it, for the losses.
    static QString motionText(const StepperUnit *unit, int state, const Instrument *instrument);
    bool isUnderWay() const;
    static bool isUnderWay(const ExperimentChain *chain);

    Owner m_owner;
    QTimer *m_timer;
    bool m_confirming = false; // the soft restore waits for the identity register
    bool m_held = false;
    // The chains the last hold marked as without connection, until a chain starts again.
    QList<ExperimentChain *> m_lostChains;
    QStringList m_losses;
    bool m_resumedHoldToTell = false; // a resumed hold's held() is on its way
};
