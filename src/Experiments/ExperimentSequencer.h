#pragma once

#include "InstrumentGuard.h"
#include "OperationResult.h"
#include "UnitPolling.h"

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>

class Logger;
class ProcessVariables;
class Specimen;

// The sequencer of one test on one specimen and one instrument, common to
// AbstractExperiment and AbstractExperimentM1: the three operation lists and
// their states ("Idle", "Preparing", "Running", "Finishing", "Finished") and
// the data file opened through the Logger. What it does toward the instrument
// (the 5000 ms delayed start, the instrument errors, the soft restore, its
// port's error and return, which it hears by itself once it is bound to an
// instrument, the board's restart, a start that waits for the connection and
// the instrument's state) is its InstrumentGuard's, with this test as its one
// run. finished() ends every run; a run cut short by a failed operation emits
// failed() right before it. An emergency stop before the start finishes the
// test, so a faulted instrument cannot be started on, unless the test is set
// to take an instrument error before its start otherwise (IdleOnError).
//
// Everything runs on the GUI thread. The mutex makes each accessor atomic and
// is never held across a call into another object.
class ExperimentSequencer : public QObject, public SequencerTypes
{
    Q_OBJECT

public:
    ~ExperimentSequencer() override;

    ProcessVariables *processVariables() const;
    Logger *logger() const;
    Instrument *instrument() const;
    Specimen *specimen() const;
    // Copies taken under the lock: a list may be replaced while the caller reads it.
    QList<AbstractOperation *> initialOperations() const;
    QList<AbstractOperation *> mainOperations() const;
    QList<AbstractOperation *> finishingOperations() const;
    void setInitialOperations(const QList<AbstractOperation *> &operations);
    void setMainOperations(const QList<AbstractOperation *> &operations);
    void setFinishingOperations(const QList<AbstractOperation *> &operations);
    State state() const;
    // The board restarted under the running test (reconnectionEvent with
    // ResumeReason::BoardRestarted) and the test waits for the operator.
    bool isHeldAfterRestart() const { return m_guard->isHeldAfterRestart(); }
    // What tells the restart, holds the test and ends it at the operator's word.
    RestartWatch *restartWatch() const { return m_guard->restartWatch(); }
    // The resumed test's record says a board restart held it, and what the
    // restart took: its next start brings it back held, with nothing sent to
    // the board, until the operator ends it.
    void setResumedHold(const QStringList &losses) { m_run.resumedHold = losses; }
    int currentOperationIndex() const;
    bool isCritical() const { return m_guard->isCritical(); }
    void setRestored(bool restored);
    // The run goes on with a test an earlier run began (a later stage of a
    // chained test): the loads the units hold when it starts are the test's own.
    void setContinuesTest(bool continues) { m_continuesTest = continues; }
    // A later stage of the test takes over the loads this run leaves held:
    // only a stop or a failure names them in the log.
    void setHandsLoadsOn(bool handsOn) { m_run.chain.setLoadsHandedOn(handsOn); }
    void setFileName(const QString &fileName);
    QString fileName() const;
    void resetErrorCount() { m_guard->resetErrorCount(); }
    void resetCritical() { m_guard->resetCritical(); }
    SanityCheckResult checkSanity() const;
    int softRestoreInterval() const { return m_guard->softRestoreInterval(); }
    bool isDelayedStartPending() const { return m_guard->isDelayedStartPending(); }
    // A start asked for while the instrument's connection is away waits for it.
    bool isStartWaiting() const { return m_run.startWaiting; }
    // A start waits for the first force readings its check judges.
    bool isAwaitingForceReadings() const { return m_run.forceReadsPending; }
    // From the port's error to its return.
    bool isPortLost() const { return m_guard->isPortLost(); }
    // The last run ended through a failed operation (failed() was emitted);
    // false from the next start on.
    bool hasFailed() const;
    // The resumed test's record says a failed operation cut it short before
    // the restart: it waits, failed, for the operator's start or end. Its
    // operations stand at the steps the record kept (`steps`, see
    // ExperimentChain::standAtFailedSteps), which the run again takes up.
    void setFailedBeforeRestart(const FailedSteps &steps = {});
    // See ExperimentChain::failedSteps: what a record of the failed run keeps.
    FailedSteps failedSteps() const;
    // See ExperimentChain::initialPassedAtFailure.
    int initialPassedAtFailure() const;
    // What an instrument error does to the test before its start (see
    // IdleOnError); Finish unless set.
    void setIdleOnError(IdleOnError what);
    // See ExperimentChain::pressureRefusal.
    QString pressureRefusal(bool earlierStagePending) const
    {
        return m_run.chain.pressureRefusal(earlierStagePending);
    }
    // What the runs of a test that follow this one would refuse of the
    // pressures their programmes ask (one message each): asked with this
    // run's own refusal before it starts, so that a test whose later stage
    // cannot go on is refused at the start.
    void setFollowingRefusals(std::function<QStringList()> refusals) { m_followingRefusals = std::move(refusals); }

    static QString stateName(State state) { return ExperimentChain::stateName(state); }

    // The operator's end of a run that never started, whose test he ended
    // before it (a later stage of a chain he stopped): only its finishing
    // list runs, as a stop runs it, so that the end the test's options ask
    // (the pressures released, the frame parked) is done and told as a
    // stop's end is; finished() follows. No data file opens and started()
    // is not emitted: nothing of its programme runs. `why` opens its log.
    // False, nothing done, for a run that is not idle or whose board does
    // not answer (said in the log).
    bool endUnstarted(const QString &why);

public slots:
    void start();
    void stop();
    void emergencyStop();
    void emergencyReset();
    void delayedStart();
    void stopDelayedStart();
    void onPortError(QString portName);
    void onPortReconnected(QString portName);

signals:
    void started();
    // A start asked for was refused before anything ran or opened (a set-up
    // or an operation that would refuse it, a data file that did not open):
    // the test is as ready to start as before.
    void startRefused();
    // Right before finished() when a failed operation ended the run: the
    // test was cut short, not completed.
    void failed();
    void finished();
    void operationStarted();
    void operationCurrentStepChanged();
    void emergencyStopEvent();
    void reconnectionEvent(int reason);
    void portReconnectionRequested(QString portName);

protected:
    // className: the sequencer's name shown in the signatures of its debug lines.
    ExperimentSequencer(const char *className, QObject *parent);
    // Completes the construction once the process variables exist.
    void setUp(ProcessVariables *processVariables, Logger *logger);

    // The units the test polls from its construction on, held once however
    // often it is asked for (soft restores, the port's returns, starts) and
    // ended with the sequencer: none unless set.
    void setPolledUnits(const QList<UnitPolling::Unit> &units,
                        UnitPolling::Extras extras = UnitPolling::NeverWidened);
    UnitPolling &polling() { return m_polling; }
    // The test's polling on or off (UnitPolling::switchTo), read-all-sensors not asked for.
    virtual void subscribeSensors(bool on);
    // The drives whose positions tell, once a lost connection is back,
    // whether the board kept them (the reason of reconnectionEvent): the
    // load frame unless a test watches others.
    virtual QList<const StepperUnit *> watchedDrives() const;
    // Opens the data file for a start; false when the start is refused (the
    // reason already reported).
    virtual bool openDataFile();
    // A resumed run that failed runs again (InstrumentGuard::runAgainIfFailed)
    // in a file of its own beside `failedFile`, the file it went on in: the
    // resumed name is forgotten, and the run again starts as a fresh run's
    // run again does.
    virtual void runAgainBeside(const QString &failedFile);
    // At the normal end, after the instrument state 0 and before finished().
    // Not called at the operator's end of a failed run (ExperimentChain::endedAfterFailure).
    virtual void onFinishedNormally() {}
    // What in the instrument's set-up refuses a start of this test, one
    // message for the operator each; checked by start().
    virtual QStringList setupProblems() const { return {}; }

    // The normal-mode start checks: sanity, Idle, then the file name and the Logger.
    bool openNormalDataFile();
    bool isRestored() const { return m_restored; }
    ExperimentChain &chain() { return m_run.chain; }
    // The instrument name and the signature text that begin every debug line.
    QString trace(const char *function) const;

protected slots:
    // Once the connection is back and every polled value read again: the
    // operations take up their work, every drive is asked its status again
    // and reconnectionEvent tells the view whether the board kept the
    // positions of the watched drives. A test that overrides it calls it.
    virtual void onSoftRestoreTimerTimeout();

private slots:
    void executeNextOperation(OperationResult prevResult);
    // The guard's handlers under the names the instrument's reports had here.
    void onInstrumentErrorOccured(int error) { m_guard->onInstrumentErrorOccured(error); }
    void onInstrumentCommunicationErrorOccured() { m_guard->onInstrumentCommunicationErrorOccured(); }
    void onInstrumentConnectionRestored() { m_guard->onInstrumentConnectionRestored(); }

private:
    void onChainEnded(ExperimentChain::End kind);
    QString instrumentName() const;

    QString m_className;
    InstrumentGuard::Run m_run;
    InstrumentGuard *m_guard;
    ProcessVariables *m_processVariables = nullptr;
    Logger *m_logger = nullptr;
    QString m_fileName;
    bool m_restored = false;
    bool m_continuesTest = false;
    mutable QMutex m_mutex;
    UnitPolling m_polling;
    std::function<QStringList()> m_followingRefusals;
};
