#pragma once

#include "AbstractOperation.h"
#include "ExperimentChain.h"
#include "UnitPolling.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class Instrument;
class InstrumentConfig;
class LoadFrame;
class PortWatch;
class QTimer;
class RestartWatch;
class SensorWatch;
class StepperUnit;

// The names the single and the double sequencer give their callers.
struct SequencerTypes
{
    using State = ExperimentChain::State;
    static constexpr int DelayedStartMs = 5000;
    // The period of the stop sent again to a drive the board left running
    // at a test's end.
    static constexpr int StopRetryMs = 3000;
    // What an instrument error (a unit overloaded or at its end stop, an
    // unknown error) does to a run that has not started.
    enum class IdleOnError {
        // Said in the run's log; the test is finished, so that nothing
        // starts on the faulted instrument.
        Finish,
        // The same, unsaid: another sequencer of the same test, the one the
        // operator follows, says it.
        FinishUntold,
        // A resumed run waiting for its start: said in its log with the loads
        // the loading units read on the specimen; the run fails (failed(),
        // then finished()) and stays idle, for the operator to start it again.
        Fail,
    };
    // The same record the operations give: an error flag and the messages.
    using SanityCheckResult = AbstractOperation::SanityCheckResult;
};

// What a test's sequencer does toward the instrument it runs on, in one place
// for the single sequencer (one run) and the double one (a run per frame on
// one instrument): the instrument's state through the runs (Running from a
// start, Ready at an end while no other run is under way, Failed after a
// failed operation or an instrument error), the reaction to instrument errors
// (communication, mechanical, other: one error stops every run, and the error
// state stays unless a run reached its end and none was cut short; an
// overload the instrument's watch caught fails the run under way that drives
// the overloaded unit instead, as its loading's own check would), the soft
// restore after a quiet interval of "pollPeriodPort" × 10 + 200 ms once every
// polled value has been read again, the port's error and return (PortWatch),
// the board's restart (RestartWatch), a sensor whose reads the board refuses or
// leaves unread (SensorWatch), the delayed start and a start asked for
// while the connection is away, which waits until it is restored.
//
// GUI thread only.
class InstrumentGuard : public QObject, public SequencerTypes
{
    Q_OBJECT

public:
    // One chain of operations the guard watches over, with its start.
    struct Run
    {
        Run(QObject *owner, const char *reportSlot)
            : chain(owner, reportSlot)
        {
        }
        ExperimentChain chain;
        // The owner's start of the run: the delayed start and a start that
        // waited for the connection call it.
        std::function<void()> start;
        QTimer *delayedStart = nullptr; // made by the guard
        bool startWaiting = false;      // asked to start while the connection was away
        // The start waits for the loading units' forces it asked for
        // (awaitForceReadings); the next start judges what came. While they
        // are on their way a start (the operator's click) waits with it.
        bool forceReadsAsked = false;
        bool forceReadsPending = false;
        // The drives the run's test moves: every drive of the instrument when not set.
        std::function<QList<StepperUnit *>()> drives;
        // The end waits for these drives (see drivesAtRest).
        QList<QMetaObject::Connection> driveWatch;
        bool refusalTold = false;   // the operator knows which of them the board left running
        // The stop sent again while the board reports a drive of the held
        // end running (made by the guard), and how many times so far.
        QTimer *stopRetry = nullptr;
        int stopRetries = 0;
        // Meanwhile the rows go on: the operation that left the drive
        // moving stores one at its pace (made by the guard), and one more
        // once the board reports the drives stopped, read after the stop.
        QTimer *rowScan = nullptr;
        QTimer *lastRow = nullptr;
        QPointer<AbstractOperation> rowSource;
        bool endAfterError = false; // the end held came from an instrument error's stop
        // The failed end waits for the overload's row (overloadRowIn).
        QMetaObject::Connection overloadRowWatch;
        // What a board restart took from the resumed test, as its record
        // says: the run's next start brings it back held (RestartWatch::holdResumed).
        QStringList resumedHold;
        // What an instrument error does to the run before its start, and
        // the owner's signals of a run that fails so (IdleOnError::Fail).
        IdleOnError idleOnError = IdleOnError::Finish;
        std::function<void()> failedBeforeStart;
        // A failed operation cut the last run short (in this program run, or
        // before a restart as its record says): the test waits for the
        // operator, who runs it again (runAgainIfFailed) or ends it (stop).
        bool failed = false;
        // What the operator calls the run where the owner has more than one
        // (a frame of the double test, as its tab names it); empty for the
        // one run of a single test.
        QString name;
    };

    struct Owner
    {
        // The instrument name and the signature text that begin a debug line.
        std::function<QString(const char *)> trace;
        std::function<Instrument *()> instrument;
        std::function<QString()> instrumentName;
        // The owner's sensor polls: off while the connection is away.
        std::function<void(bool on)> subscribeSensors;
        // The drives whose positions tell, once a lost connection is back,
        // whether the board kept them (the reason of reconnectionEvent).
        std::function<QList<const StepperUnit *>()> watchedDrives;
        // The owner's soft restore, which ends in softRestore().
        std::function<void()> softRestore;
        // The runs, each with its start set.
        QList<Run *> runs;
    };

    InstrumentGuard(Owner owner, QObject *parent);

    // With the instrument's poll period; hears the instrument, its port and
    // its board when there is an instrument.
    void setUp(const InstrumentConfig *config);

    // ---- a run's start, end and stops
    // The run is a resumed one waiting for its start, which fails rather than
    // starts when something found then keeps it from going on (IdleOnError::Fail).
    static bool failsBeforeStart(const Run &run);
    // The run waits for the operator as a failed one, nothing of it started.
    static void failBeforeStart(Run &run);
    // True (the start waits, said once in the run's log) while the connection
    // is away; true (refused, said in the run's log) while a board restart
    // holds the test, unless the run resumes that hold.
    bool holdStart(Run &run);
    // True while a start of the idle run waits for the force of a loading
    // unit its check judges (ExperimentChain::judgedForces) that has not
    // been read since the program began (a start clicked
    // before the first poll): each such force is read, and the run's start
    // comes again once the board has answered them all, so that the check
    // before the start judges the load the specimen carries.
    bool awaitForceReadings(Run &run);
    // A run a failed operation cut short is run again, in this program run
    // or after a restart (its record keeps the steps it stood at): its chain
    // Idle again, the failed operation taking up the step it failed in (and
    // the one an operator's stop cut short), the operations it had finished
    // passed over, and a data file of
    // that run that holds no row taken over by the next one
    // (Logger::setRunAgainOf), on the specimen as the failed run left it:
    // the zeros it took stand and the loads it set are the test's own
    // (ProcessVariables::keepForRunAgain). Called first on every start.
    // The run again never appends to the failed run's rows, a resumed run's
    // included: its logger opens a file of its own beside them. Returns the
    // failed run's data file (Logger::relativeFileName) when the run failed
    // in this program run, else empty: the owner's resumed file name goes
    // with it.
    QString runAgainIfFailed(Run &run);
    // The common beginning of a start: the run leaves Idle with the
    // instrument Running; the owner then emits its started signal and, when
    // this returns true, reports to the chain. A run resumed held
    // (Run::resumedHold) is under way held at once and runs no operation
    // (false).
    bool begin(Run &run, bool goesOn, const QString &preparingText);
    // The instrument's state at a run's end; the owner then emits its signals.
    void chainEnded(Run &run, ExperimentChain::End kind);
    // The stop of a run under way while the board is silent (or its port
    // away) ends it at once without the board, said in its log: no finishing
    // operation, no wait for an answer; the instrument halts at the return
    // the drives that ran (Instrument::setState).
    // The run's end waits until the rows its logger holds for the board's
    // identity are settled by a read of the register (rowsSettled), and
    // while a drive of its test runs at a free speed as the board last
    // confirmed: until the board has answered the stop, and after a stop
    // the board did not take until the drive is known to stand.
    // Such a test is not ended: its log names the units still moving
    // (stopRefused tells the panel, once), the instrument keeps its state,
    // the guard sends the stop again every StopRetryMs while the board
    // reports the drive running and the connection is there, and at once
    // when the connection comes back; the run's stop (or an emergency stop)
    // sends it again at once, said anew. Meanwhile the rows go on at the
    // pace of the operation that left the drive moving, and one more is
    // read after the board took the stop. The test ends as soon as the
    // board reports the drives stopped and that row is stored. A stop
    // that reaches the finishing list is held the same way before its
    // first operation: nothing of the end's sequence (parking, unloading,
    // zeroing) runs while a drive the board did not stop moves. The stop
    // of a run a board restart holds ends it as the hold's box does: no
    // finishing operation, nothing sent to the regulators. The stop of a
    // run that failed and waits (Run::failed, its chain Finished or Idle)
    // ends the test there: nothing is left to run and its drives were
    // stopped at the failure, so nothing goes to the board
    // (ExperimentChain::endAfterFailure).
    void stop(Run &run, const char *function);
    void emergencyStop(Run &run, const char *function);
    void delayedStart(Run &run);
    void stopDelayedStart(Run &run);
    bool isDelayedStartPending() const;
    // The board's hard reset, said in every run's log.
    void emergencyReset();
    Instrument *instrument() const { return m_owner.instrument(); }

    // ---- the connection
    bool isCritical() const { return m_critical; }
    void resetCritical() { m_critical = false; }
    void resetErrorCount() { m_errorCount = 0; }
    int softRestoreInterval() const;
    // From the port's error to its return.
    bool isPortLost() const;
    bool isHeldAfterRestart() const;
    RestartWatch *restartWatch() const { return m_restart; }
    // The soft restore once the connection is back: ends unless the board's
    // identity is still to be read.
    void softRestore();
    void onPortError(const QString &portName);
    void onPortReconnected(const QString &portName);
    // What the instrument reports; the owners' slots of these names call them.
    void onInstrumentErrorOccured(int error);
    void onInstrumentCommunicationErrorOccured();
    void onInstrumentConnectionRestored();

signals:
    void emergencyStopEvent();
    void reconnectionEvent(int reason);
    void portReconnectionRequested(QString portName);
    // The board did not stop the drives of a run's ending test; `text` (in
    // the run's log already) names them for the operator.
    void stopRefused(QString text);
    // The board now reports those drives stopped: what stopRefused said holds no more.
    void refusedStopTaken();
    // A failed operation cut a run short; `reason` (in the run's log
    // already, ExperimentChain::failureReason) is empty when none is known;
    // `run` is the run's name (Run::name), empty for the one run of a single test.
    void runFailed(QString reason, QString run);
    // A run turns to its end (ExperimentChain::setFinishingHandler): the
    // panel writes its record at once. `run` as for runFailed.
    void runFinishing(QString run);

private:
    void onQuietSpellEnded();
    void onReadingsRefreshed();
    // The port's error (true) or return (false) heard through m_port.
    void onPortChanged(bool lost);
    // The connection is back and every polled value read again since.
    void restoreConnection();
    bool isConnectionAway() const;
    // The soft restore's end once the board is known to be the same.
    void finishSoftRestore();
    // The board restarted: the runs are held, the panel told (reconnectionEvent).
    void holdAfterRestart();
    static bool toldOfError(const Run &run);
    // The run is under way driving the unit whose overload the instrument's
    // watch caught: it fails rather than stops.
    bool failsOnOverload(const Run &run, const LoadFrame *unit) const;
    // The run is under way with drives of its own, none of them the unit
    // whose overload the watch caught (the other frame of a double test):
    // while another run fails on the overload, it goes on.
    bool goesOnPastOverload(const Run &run, const LoadFrame *unit) const;
    // Fails the run whose unit `overloaded` the watch found overloaded, its
    // failure saying what the specimen carries; false where its chain took
    // no failure.
    bool failOnOverload(Run &run, const LoadFrame *overloaded);
    // The refusal's words for the operator: "Контроллер не принял команду
    // регулятора силовой рамы: ступень нагружения 4 (60 кПа) не установлена."
    QString refusalFailure(const Run &run, const StepperUnit *unit, int command) const;
    // The board refused a command of `unit` (StepperUnit::commandRefused):
    // every run under way (Preparing, Running) that drives the unit fails at
    // once, its failure naming the command, the unit and what the running
    // operation leaves undone. A run whose operation failed on the refusal
    // itself (with its own words) has ended already and hears nothing more.
    void onCommandRefused(StepperUnit *unit, int command);
    // Held once: a communication error switches it on, every return off.
    void setAuxPolling(bool on);
    QList<ExperimentChain *> chains() const;
    QList<StepperUnit *> runDrives(const Run &run) const;
    // The stop of a run while the board cannot hear it (see stop()); false
    // when the board is there or the run is not under way.
    bool endWithoutBoard(Run &run, const char *function);
    // The end gate of a run's chain: true when no drive of the run runs.
    bool drivesAtRest(Run &run);
    // The end gate's second half: true when the run's logger holds no row
    // for the board's identity, else the register is read (a normal end is
    // no restart: the rows the read confirms are in the file before the end
    // is said). Not waited for while the connection is away or a restart
    // holds the test.
    bool rowsSettled(Run &run);
    // A third: true unless the operation an overload failed still owes the
    // row of the readings that tripped it (AbstractOperation::overloadRowDue)
    // while the board is there to give them; the end comes once it is
    // stored (or let go, AbstractOperation::OverloadRowWaitMs).
    bool overloadRowIn(Run &run);
    // The end gate whole: the drives, then the rows.
    bool endGateOpen(Run &run);
    // A drive of a run whose end waits was answered or changed its state, or
    // the identity register was read.
    void recheckEnd(Run &run);
    void recheckEnds();
    // The stop of every drive of the run that still runs, sent again.
    void stopDrivesAgain(Run &run);
    // The guard's own stop of those drives, every StopRetryMs while the
    // run's end is held and the board can hear it; said once in the program log.
    void retryStop(Run &run);
    // The stop of the drives still running, unless one is on its way
    // already; true when one was sent.
    bool sendStopAgain(Run &run);
    // The connection is back: a stop the board did not take goes again at
    // once, as a pulled port's return halts the drives that ran.
    void stopAgainAtReturn();
    // The rows of a held end while the board leaves a drive of it running
    // (Run::rowScan): started with the first refusal heard, and once the
    // drives stand, closed by the row read after the stop. False while that
    // row is still due.
    void keepRows(Run &run);
    bool rowsClosed(Run &run);
    void stopRows(Run &run);
    void storeHeldRow(Run &run);
    // The row read after the stop, once its time is free and the readings
    // are current; then the end goes on.
    void closeRows(Run &run);
    QString stateTrace() const;

    Owner m_owner;
    QTimer *m_softRestoreTimer;
    PortWatch *m_port;
    RestartWatch *m_restart;
    SensorWatch *m_sensors;
    int m_errorCount = 0;
    bool m_critical = false;
    bool m_connectionAway = false;   // from a lost port or communication error until the values are read again
    bool m_awaitingReadings = false; // the quiet spell is over, a polled value is not yet read again
    // While the emergency stops of an instrument error run: how the runs ended.
    bool m_stoppingOnError = false;
    bool m_errorStopReachedEnd = false;
    bool m_errorStopCutShort = false;
    bool m_endingWithoutBoard = false; // endWithoutBoard's stop: the end waits for no drive
    // The auxiliary sensor polled while the connection is away: a return
    // ends this poll only, not one of the tests' own.
    UnitPolling m_auxPolling{{UnitPolling::AuxSensors}, UnitPolling::NeverWidened};
    int m_pollPeriod = 0;
    QList<QMetaObject::Connection> m_refusalWatch; // the drives' commandRefused
};
