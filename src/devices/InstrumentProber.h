#pragma once

#include "MinibusDataUnit.h"
#include "SettingsManager.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

class MinibusReply;

// One pass over the configured bus addresses ("Network"/"addresses"), port by
// port in port-name order and address by address in ascending order, one
// request at a time: a controller counts as found when it accepts the GetID
// command and then reports its own address in its identity register.
//
// Every scan ends with scanFinished: each probe step ends when its reply
// finishes, when the bus client drops it, or at the latest when every request
// queued ahead of it and the step itself have used up all their
// transmissions (the step guard). The progress climbs from 0 and reaches 100
// when the last configured address has been dealt with.
class InstrumentProber : public QObject
{
    Q_OBJECT

public:
    // The targets are read from the settings here.
    InstrumentProber();

    QStringList foundInstruments() const { return m_found; }
    int progress() const { return m_progress; }
    bool isRunning() const { return m_running; }

public slots:
    void scan();

signals:
    void progressChanged(int percent);
    void scanFinished();

private slots:
    void probeNext();
    void onStepGuardTimeout();

private:
    enum StepKind { WriteStep, ReadStep };

    bool firstTarget();
    bool nextTarget();
    // Waits for the end of the reply of one probe step.
    void awaitStep(MinibusReply *reply, StepKind kind);
    // The end of the step `step`; a step that has ended already is ignored.
    void endStep(int step, StepKind kind, int error, const MinibusDataUnit &response);
    void onWriteRequestFinished(int error, const MinibusDataUnit &response);
    void onReadRequestFinished(int error, const MinibusDataUnit &response);
    void advanceProgress(int steps = 1);
    // The current address is done: its remaining progress steps are counted
    // and the probe goes on with the next one (or ends).
    void finishAddress();
    void finish();
    QString currentPort() const;
    int currentAddress() const;

    QStringList m_found;
    int m_addressCursor = 0;
    SettingsManager::AddressMap::const_iterator m_portCursor;
    SettingsManager::AddressMap m_targets;
    int m_progress = 0;
    int m_totalSteps = 0;
    int m_doneSteps = 0;
    int m_addressSteps = 0;
    bool m_running = false;
    int m_step = 0;
    bool m_stepOpen = false;
    StepKind m_stepKind = WriteStep;
    QTimer m_stepGuard;
};
