#pragma once

#include "AbstractOperation.h"
#include "ExperimentChain.h"
#include "OperationResult.h"

#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTimer>

class Instrument;
class Logger;
class PortWatch;
class RestartWatch;
class ProcessVariables;
class Specimen;

// Two tests on two specimens side by side on one instrument (the double
// compression test). Each chain has its own specimen, process variables,
// Logger, data file ("-D1" and "-D2" in its name), operation lists, state and
// next-operation index, and starts, stops, finishes and resets on its own.
// The chains share the instrument (its state, its errors and its port), the
// soft-restore timer, the error count and the critical flag: one instrument
// error stops both. The instrument's state is Running from either start, Ready when a
// chain ends normally while the other is Idle or Finished, Failed after a
// failed operation or an instrument error (Ready only when the emergency stops
// that follow the error cut no chain short and one of them reaches its end).
// A board that restarts under either chain holds both chains under way (one
// reconnectionEvent with ResumeReason::BoardRestarted) until the operator
// ends them.
//
// GUI thread only; the mutex makes each accessor atomic and is never held
// across a call into another object.
class AbstractDoubleExperiment : public QObject
{
    Q_OBJECT

public:
    using State = ExperimentChain::State;
    static constexpr int DelayedStartMs = 5000;

    // The same record the operations give: an error flag and the messages.
    using SanityCheckResult = AbstractOperation::SanityCheckResult;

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
    QList<AbstractOperation *> initialOperations() const;
    QList<AbstractOperation *> mainOperations() const;
    QList<AbstractOperation *> finishingOperations() const;
    QList<AbstractOperation *> initialSecondOperations() const;
    QList<AbstractOperation *> mainSecondOperations() const;
    QList<AbstractOperation *> finishingSecondOperations() const;
    void setInitialOperations(const QList<AbstractOperation *> &operations);
    void setMainOperations(const QList<AbstractOperation *> &operations);
    void setFinishingOperations(const QList<AbstractOperation *> &operations);
    void setInitialSecondOperations(const QList<AbstractOperation *> &operations);
    void setMainSecondOperations(const QList<AbstractOperation *> &operations);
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
    bool isCritical() const;
    void resetCritical();
    void resetErrorCount();
    void setExperimentType(int type);
    void setExperimentTypeFirst(int type);
    void setExperimentTypeSecond(int type);
    int experimentType() const;
    int experimentTypeFirst() const;
    int experimentTypeSecond() const;
    int softRestoreInterval() const { return m_softRestoreTimer->interval(); }
    bool isDelayedStartPending() const;
    // From the port's error to its return.
    bool isPortLost() const;
    // The board restarted under a running chain and the test waits for the operator.
    bool isHeldAfterRestart() const;
    // What tells the restart, holds the chains and ends them at the operator's word.
    RestartWatch *restartWatch() const { return m_restart; }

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
    virtual void subscribeSensors(bool on);
    QString trace(const char *function) const;

protected slots:
    virtual void onSoftRestoreTimerTimeout();

private slots:
    void executeNextOperation(OperationResult prevResult);
    void executeNextOperationSecond(OperationResult prevResult);
    void onInstrumentErrorOccured(int error);
    void onInstrumentCommunicationErrorOccured();
    void onInstrumentConnectionRestored();
    void onQuietSpellEnded();
    void onReadingsRefreshed();

private:
    // The port's error (true) or return (false) heard through m_port.
    void onPortChanged(bool lost);
    // One specimen's chain with what belongs to it alone.
    struct Side
    {
        Side(QObject *owner, const char *reportSlot)
            : chain(owner, reportSlot)
        {
        }
        ExperimentChain chain;
        ProcessVariables *processVariables = nullptr;
        Logger *logger = nullptr;
        QTimer *delayedStart = nullptr;
        QString fileName;
        int type = -1;
        bool startWaiting = false; // asked to start while the connection was away
    };

    void setUpSide(Side &side, Side &other, void (AbstractDoubleExperiment::*finishedSignal)(),
                   void (AbstractDoubleExperiment::*failedSignal)());
    bool isChained() const;
    bool openChainedDataFile();
    void enterChainFolder(Side &side);
    bool openDataFile(Side &side, const char *tag, SanityCheckResult (AbstractDoubleExperiment::*check)() const);
    void begin(Side &side, bool resumed, const QString &preparingText, void (AbstractDoubleExperiment::*startedSignal)());
    void resetSide(Side &side, Specimen *newSpecimen);
    void setAuxPolling(bool on);
    // The connection is back and every polled value read again since.
    void restoreConnection();
    // The soft restore's end once the board is known to be the same.
    void finishSoftRestore();
    // The board restarted: the chains are held, the panel told (reconnectionEvent).
    void holdAfterRestart();
    bool isConnectionAway() const;
    // True (the start waits, said once in the side's log) while the connection is away.
    bool holdStart(Side &side);
    QString instrumentName() const;
    static SanityCheckResult sanityOf(const ExperimentChain &chain);

    QJsonObject m_secondDescription;
    QString m_chainFolder; // below the data folder, for a test prepared by the wizard
    Instrument *m_instrument;
    Side m_first;
    Side m_second;
    QTimer *m_softRestoreTimer;
    PortWatch *m_port;
    RestartWatch *m_restart;
    int m_type = -1;
    int m_errorCount = 0;
    bool m_critical = false;
    bool m_connectionAway = false;   // from a lost port or communication error until the values are read again
    bool m_awaitingReadings = false; // the quiet spell is over, a polled value is not yet read again
    bool m_restored = false;
    // While the emergency stops of an instrument error run: how the chains ended.
    bool m_stoppingOnError = false;
    bool m_errorStopReachedEnd = false;
    bool m_errorStopCutShort = false;
    mutable QMutex m_mutex;
};
