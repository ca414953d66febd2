#pragma once

#include "AbstractOperation.h"
#include "FailedStep.h"
#include "OperationResult.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class LoadFrame;
class Logger;
class ProcessVariables;
class QJsonObject;
class QObject;

// The running machinery of one experiment chain, shared by every sequencer:
// three operation lists run in the states Preparing, Running and Finishing,
// one enabled operation at a time, each handed the data of the result before
// it. The owning experiment keeps one chain per specimen, forwards the
// operations' reports from its executeNextOperation slot to report(), and is
// told through ended() when the chain reaches Finished.
//
// Rules the chain keeps:
//  - an operation may report synchronously from inside its start() or stop():
//    such a report is taken up by the loop already running, so a list of
//    operations that end at once never nests calls;
//  - a report from any operation but the current one is ignored, and so is
//    every report once the chain is Finished, so the end comes once per run;
//  - an emergency stop stops the running operation and starts nothing more;
//  - a help tip confirmed after the chain moved on starts nothing.
class ExperimentChain
{
    Q_GADGET

public:
    // The state of a chain, and of the experiment it runs. Restore files store
    // the numbers.
    enum class State { Idle = 0, Preparing = 1, Running = 2, Finishing = 3, Finished = 4 };
    Q_ENUM(State)
    // How a run ended: its lists used up, a failed operation, or an emergency
    // stop, which either cut the run short (EmergencyStopped) or found no
    // enabled operation left to run (EmergencyStoppedAtEnd: the run had
    // reached its end).
    enum class End { Normal, Failed, EmergencyStopped, EmergencyStoppedAtEnd };

    // owner: the experiment; reportSlot: its slot taking the operations'
    // finished(OperationResult), as made by SLOT().
    ExperimentChain(QObject *owner, const char *reportSlot);

    // The enumerator's name ("Running").
    static QString stateName(State state);
    // The line that ends a run a failed operation cut short.
    static QString failedEndText();
    // The start checks every sequencer shares. The sanity errors and a data
    // file that cannot be created are shown as the help tip "Невозможно
    // запустить испытание"; the file's with the reason its logger gave.
    static void showSanityErrors(const QStringList &messages, const QString &instrumentName);
    static void showFileError(const Logger *logger, const QString &fileName);
    // "<instrument>-<yyyy-MM-dd-HH-mm>[-<tag>][-<specimen>]" at the current time.
    static QString baseName(const QString &instrumentName, const QString &specimenName,
                            const QString &tag = QString());
    // Whether the set-up object makes the experiment a stage of a chained test.
    static bool isChained(const QJsonObject *description);
    // The folder below the data folder that a chained test writes into,
    // created there when missing: the folder a resumed data file name
    // ("folder/name", as Logger::relativeFileName gives it) already names,
    // else the given name made one file-name-safe path component. Never empty.
    static QString chainFolder(const QString &name, const QString &resumedFileName);
    // Deletes the owner's children at once, none of them reaching the owner's
    // slots any more: for an owner whose children use data it holds itself.
    static void deleteChildren(QObject *owner);

    void setLogger(Logger *logger) { m_logger = logger; }
    // The test's process variables: a fresh run notes the loads held before
    // it, and the end names the loads the test leaves held.
    void setProcessVariables(ProcessVariables *processVariables) { m_processVariables = processVariables; }
    ProcessVariables *processVariables() const { return m_processVariables; }
    // A later stage of the test takes over the loads this run leaves held:
    // its normal end, unless stopped, names none of them. Taken back after
    // such an end (the operator ended the test in the pause before the later
    // stage), the loads held are named then.
    void setLoadsHandedOn(bool handedOn);
    Logger *logger() const { return m_logger; }
    void setInstrumentName(std::function<QString()> name) { m_instrumentName = std::move(name); }
    // Turns a signature text of the owner into the one its debug lines show.
    void setSignatureText(std::function<QString(const char *)> text) { m_signatureText = std::move(text); }
    // Called once the chain is Finished and its log line is written.
    void setEndHandler(std::function<void(End)> handler) { m_ended = std::move(handler); }
    // Asked as the chain reaches its end, before anything says so: false
    // holds the end (the chain stays Finishing, starts nothing and takes no
    // report) until completeEnd().
    void setEndGate(std::function<bool(End)> gate) { m_endGate = std::move(gate); }
    // Asked once a run, stopped or through its main list, is about to begin
    // its finishing list (before its first operation, also when the list is
    // empty): false holds the chain there as the end gate does, Finishing
    // with nothing started, until completeEnd() begins the list. An
    // emergency stop meanwhile makes the hold the end's (asking the end
    // gate): the finishing list never runs.
    void setFinishingGate(std::function<bool()> gate) { m_finishingGate = std::move(gate); }
    // Called as the run turns to its end, its state Finishing: at the
    // operator's stop, and as each operation of the finishing list is
    // picked, before it starts (the cell volume count ended). A record of
    // the run then says so at once: a run cut after it goes on with its
    // ending, never with its loading again. Not called on a failure or an
    // emergency stop.
    void setFinishingHandler(std::function<void()> handler) { m_finishingHandler = std::move(handler); }
    // What a gate held now goes on, as it would have gone then: the
    // finishing list begins, or the end comes.
    void completeEnd(const char *function);
    // The chain reached its end, or the beginning of its finishing list, and
    // a gate holds it.
    bool isEndHeld() const { return m_endHeld; }
    // The finishing gate holds the chain (isEndHeld() as well).
    bool isHeldBeforeFinishing() const { return m_endHeld && m_heldBeforeFinishing; }
    // A failed operation ended the run, and the end gate holds that end.
    bool isFailedEndHeld() const { return m_endHeld && !m_heldBeforeFinishing && m_heldEnd == End::Failed; }

    const QList<AbstractOperation *> &initialOperations() const { return m_initial; }
    const QList<AbstractOperation *> &mainOperations() const { return m_main; }
    const QList<AbstractOperation *> &finishingOperations() const { return m_finishing; }
    void setInitialOperations(const QList<AbstractOperation *> &list) { m_initial = list; }
    void setMainOperations(const QList<AbstractOperation *> &list) { m_main = list; }
    void setFinishingOperations(const QList<AbstractOperation *> &list) { m_finishing = list; }
    QList<AbstractOperation *> allOperations() const;

    State state() const { return m_state; }
    void setState(State state) { m_state = state; }
    // The operation this run launched last (null before its first): at an
    // end held for a drive, the one whose run left it moving.
    AbstractOperation *lastLaunched() const { return m_lastLaunched; }
    // The operation the operator's stop cut short in this run, running when
    // it came (null when none was): the run went on to its ending from there.
    AbstractOperation *stoppedOperation() const { return m_stopped; }
    int nextOperation() const { return m_next; }
    int currentOperationIndex() const { return m_next - 1; }
    bool isIdle() const { return m_state == State::Idle; }
    bool isFinished() const { return m_state == State::Finished; }
    // How many operations of the initial list the last run had gone through
    // (done, or passed by as switched off) when a failed operation ended it:
    // the failed one's position while preparing, the whole list after; -1
    // when the last run did not fail.
    int initialPassedAtFailure() const { return m_initialPassedAtFailure; }
    // The steps the operations a failure cut short stood at (the failed one,
    // and the one the operator's stop cut short before a failed ending): the
    // steps the run again takes up. Those a record handed back
    // (standAtFailedSteps) while the run waits for its run again; empty when
    // the last run did not fail or stood in no step.
    FailedSteps failedSteps() const;
    // A run that failed before a restart, as its record says: its operations
    // stand at those steps again, and the run again takes them up
    // (takeUpFailedSteps). Steps of no operation of the chain are passed by.
    void standAtFailedSteps(const FailedSteps &steps);
    // The run again after a failure: each operation the failure cut short,
    // in this program run or before a restart, takes up the step it stood
    // at (AbstractOperation::takeUpFailedStep), that step not done.
    void takeUpFailedSteps();
    // Why the failed operation that ended the last run failed, for the
    // operator (OperationResult::reason, which the operation wrote in the
    // log); empty when the run did not fail or no reason is known.
    const QString &failureReason() const { return m_failureReason; }
    // "m_nextOperation=%1    m_state=%2"
    QString stateTrace() const;

    // The sanity check of every enabled operation, initial, main and finishing list in order.
    bool checkSanity(QStringList &messages) const;
    // Why an enabled operation of the initial or main list would refuse to
    // begin (AbstractOperation::startRefusal: for whatever it would meet on a
    // unit whose load no operation before it changes, as on a carriage the
    // vertical loading before it leaves alone; otherwise for a force sensor
    // under a load a regulator holds since before the test), asked as a run beginning now
    // (prepare(goesOn)) would find things; empty when none would. Nothing
    // the run notes stays.
    QString startRefusal(bool goesOn) const;
    // Why a volumeter would refuse a pressure the programme of an enabled
    // operation of the initial or main list asks of it
    // (AbstractOperation::pressureRefusal), asked before an earlier stage of
    // the test starts (`earlierStagePending`: that stage is still to run
    // before this one, LoadsBefore::setEarlierStagePending). Empty when
    // every one is taken.
    QString pressureRefusal(bool earlierStagePending) const;
    // The loading units whose force that check judges.
    QList<LoadFrame *> judgedForces() const;
    // Why a resumed run does not go on by itself (AbstractOperation::
    // resumeRefusal of an enabled initial operation), asked as the resumed
    // run would find things; empty when it goes on.
    QString resumeRefusal() const;
    void setConnectionLost(bool lost);

    // State Preparing, first index 0; the owner then emits its started signal
    // and calls report() with a default result. A run that does not go on
    // with a test begun before (resumed, or a later stage of a chain) counts
    // no load held now as its own. Every run starts with no force zero taken
    // but those its resumed record says it took.
    void prepare(bool goesOn);
    // The report of the operation that ended (sender), or the first pick (sender null).
    void report(const OperationResult &result, QObject *sender, const char *function);
    // From Preparing or Running: to Finishing; the running operation is stopped
    // and its report starts the finishing list.
    void stop(const char *function);
    // From Preparing, before any operation ran: straight to Finishing, as a
    // stop would go, so that only the finishing list runs (the end the
    // operator asks of a run he never started, its programme ended before).
    void finishUnstarted(const char *function);
    // Stops the running operation of any phase and ends the chain without
    // starting another operation. An Idle chain becomes Finished when asked.
    void emergencyStop(const char *function, bool finishWhenIdle);
    // A run under way (Preparing or Running, no end held) fails for a reason
    // found outside its operations: the running operation fails with it
    // (AbstractOperation::abort), stopping its units, and the chain ends as
    // after a failed operation (End::Failed, failureReason() the reason,
    // said once in the log). False, nothing done, for a run in any other state.
    bool fail(const QString &reason, const char *function);
    // The same for an overload of `unit` the instrument's watch caught
    // (`reason` says so): the running operation stores the readings that
    // tripped it as the run's last row and fails (AbstractOperation::failOnOverload).
    bool failOnOverload(const LoadFrame *unit, const QString &reason, const char *function);
    // The operator ends a test a failed operation cut short, in this run or
    // in one before a restart (the chain Finished or Idle): nothing runs, the
    // drives already stopped; the end is told as a stop's end is, with the
    // loads left held, and reached as a normal one.
    void endAfterFailure(const char *function);
    // The last end was the operator's end of a failed run (endAfterFailure):
    // reached as a normal one, it is no normal end of the test's programme.
    bool endedAfterFailure() const { return m_endedAfterFailure; }
    // Back to Idle: reports of the lists' operations no longer reach the owner.
    void reset();

private:
    QString trace(const char *function) const;
    // The first refusal `ask` finds among the enabled operations, asked as a
    // run beginning now would find things; nothing the run notes stays.
    QString firstRefusal(bool goesOn, const QList<AbstractOperation *> &operations,
                         const std::function<QString(const AbstractOperation *, const AbstractOperation::LoadsBefore &)> &ask) const;
    void loop(OperationResult result, const char *function);
    AbstractOperation *pick(const OperationResult &result, const char *function);
    void launch(AbstractOperation *operation, const char *function);
    void release(AbstractOperation *operation, quint64 ticket, const char *function);
    void end(End kind, const char *function);
    // Ends the run failed for `reason`, noting how far its preparation came.
    void endFailed(const QString &reason, const char *function);
    // fail()'s course, the running operation failed by `abort`.
    bool failWith(const QString &reason, const std::function<void(AbstractOperation *)> &abort,
                  const char *function);
    void finishEnd(End kind, const char *function);
    // Whether the picking would still find an enabled operation to run after
    // the current one, going on with this result.
    bool hasEnabledOperationLeft(const OperationResult &result) const;
    void endEmergencyStop(const OperationResult &result, const char *function);
    void withdrawTip();
    QString info(const QString &text, const char *function);
    QString warning(const QString &text, const char *function);
    // What the operator is to know that is no fault: information in the
    // message table, a warning in the program log.
    QString notice(const QString &text, const char *function);
    // The loads the units hold for this test, named in the log; nothing when
    // none. The end of a programme (`programmeEnd`: a normal end, not the
    // operator's end of a failed run) names the pressures left with them;
    // a failure's end leaves the pressures to the end the operator gives it.
    void warnHeldLoads(const char *function, bool programmeEnd);

    QObject *m_owner;
    const char *m_reportSlot;
    Logger *m_logger = nullptr;
    ProcessVariables *m_processVariables = nullptr;
    std::function<QString()> m_instrumentName;
    std::function<QString(const char *)> m_signatureText;
    std::function<void(End)> m_ended;
    std::function<bool(End)> m_endGate;
    std::function<bool()> m_finishingGate;
    std::function<void()> m_finishingHandler;

    QList<AbstractOperation *> m_initial;
    QList<AbstractOperation *> m_main;
    QList<AbstractOperation *> m_finishing;
    State m_state = State::Idle;
    int m_next = 0;
    int m_initialPassedAtFailure = -1;
    QString m_failureReason;

    AbstractOperation *m_current = nullptr;     // picked last; running or waiting for its tip
    AbstractOperation *m_waitingForTip = nullptr;
    AbstractOperation *m_lastLaunched = nullptr;
    AbstractOperation *m_stopped = nullptr;     // see stoppedOperation()
    // The operations a record of a run failed before a restart left at
    // their steps (standAtFailedSteps), till the run again takes them up.
    QList<AbstractOperation *> m_standingFailed;
    quint64 m_tipTicket = 0;                    // a confirmation counts only for the ticket it was queued with
    bool m_emergencyStopping = false;
    bool m_endHeld = false;                     // the gate holds the end of kind m_heldEnd
    End m_heldEnd = End::Normal;
    bool m_heldBeforeFinishing = false;         // the finishing gate holds the chain, with m_heldResult
    bool m_finishingGatePassed = false;         // the finishing gate let this run's finishing list begin
    OperationResult m_heldResult;
    bool m_loadsHandedOn = false;
    bool m_loadsPassed = false;                 // the run ended handing its loads on
    bool m_stopAsked = false;                   // stop() came during this run
    bool m_endedAfterFailure = false;           // see endedAfterFailure()
    bool m_dispatching = false;                 // inside loop() or a released start
    bool m_hasPending = false;                  // a report arrived while dispatching
    OperationResult m_pending;
};
