#pragma once

#include "InstrumentGuard.h"
#include "OperationResult.h"
#include "UnitPolling.h"

#include <QJsonObject>
#include <QMutex>
#include <QObject>

class Logger;
class ProcessVariables;
class Specimen;

// Two tests on two specimens side by side on one instrument (the double
// compression test). Each chain has its own specimen, process variables,
// Logger, data file ("-D1" and "-D2" in its name), operation lists, state and
// next-operation index, and starts, stops, finishes and resets on its own.
// The chains share the instrument: each is a run of the one InstrumentGuard
// that the single sequencer uses too (its state, its errors, its port, the
// soft restore, the board's restart, the error count and the critical flag),
// so one instrument error stops both, the instrument is Ready when a chain
// ends while the other is Idle or Finished, and a board that restarts under
// either chain holds both chains under way (one reconnectionEvent with
// ResumeReason::BoardRestarted) until the operator ends them.
//
// GUI thread only; the mutex makes each accessor atomic and is never held
// across a call into another object.
class AbstractDoubleExperiment : public QObject, public SequencerTypes
{
    Q_OBJECT

public:
    // Only the first chain sees the set-up object (json, not owned).
    AbstractDoubleExperiment(Instrument *instrument, Specimen *first, Specimen *second, QJsonObject *json,
                             QObject *parent = nullptr);
    ~AbstractDoubleExperiment() override;

    Instrument *instrument() const;
    Specimen *specimen() const;
    Specimen *specimenSecond() const;
    ProcessVariables *processVariables() const;
    ProcessVariables *processVariablesSecond() const;
    Logger *logger() const;
    Logger *loggerSecond() const;

    // Copies taken under the lock: a list may be replaced while the caller reads it.
    // Each list of the first chain, then of the second.
    QList<AbstractOperation *> initialOperations() const;
    QList<AbstractOperation *> initialSecondOperations() const;
    void setInitialOperations(const QList<AbstractOperation *> &operations);
    void setInitialSecondOperations(const QList<AbstractOperation *> &operations);
    QList<AbstractOperation *> mainOperations() const;
    QList<AbstractOperation *> mainSecondOperations() const;
    void setMainOperations(const QList<AbstractOperation *> &operations);
    void setMainSecondOperations(const QList<AbstractOperation *> &operations);
    QList<AbstractOperation *> finishingOperations() const;
    QList<AbstractOperation *> finishingSecondOperations() const;
    void setFinishingOperations(const QList<AbstractOperation *> &operations);
    void setFinishingSecondOperations(const QList<AbstractOperation *> &operations);

    State state() const;
    State stateSecond() const;
    void setState(State state);
    void setStateSecond(State state);
    int currentOperationIndex() const;
    int currentOperationIndexSecond() const;
    void setFileName(const QString &fileName);
    void setFileNameSecond(const QString &fileName);
    QString fileName() const;
    QString fileNameSecond() const;
    void setRestored(bool restored);
    bool isCritical() const { return m_guard->isCritical(); }
    void resetCritical() { m_guard->resetCritical(); }
    void resetErrorCount() { m_guard->resetErrorCount(); }
    void setExperimentType(int type);
    void setExperimentTypeFirst(int type);
    void setExperimentTypeSecond(int type);
    int experimentType() const;
    int experimentTypeFirst() const;
    int experimentTypeSecond() const;
    int softRestoreInterval() const { return m_guard->softRestoreInterval(); }
    bool isDelayedStartPending() const { return m_guard->isDelayedStartPending(); }
    // From the port's error to its return.
    bool isPortLost() const { return m_guard->isPortLost(); }
    // The board restarted under a running chain and the test waits for the operator.
    bool isHeldAfterRestart() const { return m_guard->isHeldAfterRestart(); }
    // What tells the restart, holds the chains and ends them at the operator's word.
    RestartWatch *restartWatch() const { return m_guard->restartWatch(); }
    // A frame's resumed record says a board restart held it, and what the
    // restart took: that frame's next start brings it back held, with nothing
    // sent to the board, until the operator ends it.
    void setResumedHold(const QStringList &losses) { m_first.resumedHold = losses; }
    void setResumedHoldSecond(const QStringList &losses) { m_second.resumedHold = losses; }

    // A failed operation cut that frame's last run short: its test waits for
    // the operator, who starts it again or ends it (see InstrumentGuard::Run::failed).
    bool hasFailed() const;
    bool hasFailedSecond() const;
    // The resumed record says a failed operation cut that frame's run short
    // before the restart: the frame waits, failed, for the operator's start
    // or end, as it did before the restart. Its run again is a fresh run
    // beside the failed run's data file `failedFile` (as relativeFileName
    // gave it): in its folder, and in its place when it holds no row.
    // Its operations stand at the steps the record kept (`steps`, see
    // ExperimentChain::standAtFailedSteps), which the run again takes up.
    void setFailedBeforeRestart(const QString &failedFile, const FailedSteps &steps = {});
    void setFailedBeforeRestartSecond(const QString &failedFile, const FailedSteps &steps = {});
    // See ExperimentChain::failedSteps, of each frame's chain.
    FailedSteps failedSteps() const;
    FailedSteps failedStepsSecond() const;
    // See ExperimentChain::initialPassedAtFailure, of each frame's chain.
    int initialPassedAtFailure() const;
    int initialPassedAtFailureSecond() const;

    SanityCheckResult checkSanity() const;
    SanityCheckResult checkSanitySecond() const;

public slots:
    void start();
    void stop();
    void emergencyStop();
    void emergencyReset();
    void reset(Specimen *newSpecimen);
    void startSecond();
    void stopSecond();
    void emergencyStopSecond();
    void resetSecond(Specimen *newSpecimen);
    void delayedStartFirst();
    void delayedStartSecond();
    void onPortError(QString portName);
    void onPortReconnected(QString portName);

signals:
    void started();
    // A start of that frame refused before anything ran or opened (see
    // ExperimentSequencer::startRefused).
    void startRefused();
    void startSecondRefused();
    // Right before finished() (finishedSecond()) when a failed operation
    // ended that specimen's run: cut short, not completed.
    void failed();
    void finished();
    void startedSecond();
    void failedSecond();
    void finishedSecond();
    void operationCurrentStepChanged();
    void operationSecondCurrentStepChanged();
    void emergencyStopEvent();
    void emergencyStopSecondEvent();
    void resetEvent();
    void resetSecondEvent();
    void reconnectionEvent(int reason);
    void portReconnectionRequested(QString portName);

protected:
    // The units both tests poll from the construction on, held once however
    // often they are asked for (resets, soft restores, the port's returns)
    // and ended with the sequencer: none unless set.
    void setPolledUnits(const QList<UnitPolling::Unit> &units) { m_polling.setUnits(units, UnitPolling::NeverWidened); }
    // The polling on or off (UnitPolling::switchTo).
    virtual void subscribeSensors(bool on);
    QString trace(const char *function) const;

protected slots:
    // The soft restore of the one guard both chains share.
    virtual void onSoftRestoreTimerTimeout();

private slots:
    void executeNextOperation(OperationResult prevResult);
    void executeNextOperationSecond(OperationResult prevResult);
    // The guard's handlers under the names the instrument's reports had here.
    void onInstrumentErrorOccured(int error) { m_guard->onInstrumentErrorOccured(error); }
    void onInstrumentCommunicationErrorOccured() { m_guard->onInstrumentCommunicationErrorOccured(); }
    void onInstrumentConnectionRestored() { m_guard->onInstrumentConnectionRestored(); }

private:
    // One specimen's chain with what belongs to it alone.
    struct Side : InstrumentGuard::Run
    {
        using InstrumentGuard::Run::Run;
        ProcessVariables *processVariables = nullptr;
        Logger *logger = nullptr;
        QString fileName;
        int type = -1;
    };

    void setUpSide(Side &side, void (AbstractDoubleExperiment::*finishedSignal)(),
                   void (AbstractDoubleExperiment::*failedSignal)());
    bool isChained() const;
    bool openChainedDataFile();
    void enterChainFolder(Side &side);
    // goesOn: a resumed run, which goes on with the loads it set.
    bool openDataFile(Side &side, const char *tag, SanityCheckResult (AbstractDoubleExperiment::*check)() const,
                      bool goesOn);
    void begin(Side &side, bool resumed, const QString &preparingText, void (AbstractDoubleExperiment::*startedSignal)());
    void resetSide(Side &side, Specimen *newSpecimen);
    void failBeforeRestart(Side &side, const QString &failedFile, const FailedSteps &steps);
    // The side's next run writes a file of its own beside `failedFile`, the
    // file of its run that failed; the caller holds m_mutex.
    void runAgainBeside(Side &side, const QString &failedFile);
    // The side's run again when its run failed in this program run
    // (InstrumentGuard::runAgainIfFailed).
    void runAgainIfFailed(Side &side);
    QString instrumentName() const;
    static SanityCheckResult sanityOf(const ExperimentChain &chain);

    QJsonObject m_secondDescription;
    QString m_chainFolder; // below the data folder, for a test prepared by the wizard
    Instrument *m_instrument;
    Side m_first;
    Side m_second;
    InstrumentGuard *m_guard;
    int m_type = -1;
    bool m_restored = false;
    mutable QMutex m_mutex;
    UnitPolling m_polling;
};
