#pragma once

#include "ExperimentManager.h"

#include <QMutex>
#include <QWidget>

class AbstractExperiment;
class AbstractExperimentM1;
class ExperimentSequencer;
class Instrument;
class QJsonObject;
class QSplitter;
class Specimen;

// The base of every test panel. It fixes what a panel offers the objects
// around it: the container that creates and resumes it, the template row that
// asks it to clear, load and store its settings, the run-control row, and the
// experiment that reports start, finish and reconnection. The base holds the
// set-up description (owned by the container), six state flags under a
// non-recursive mutex and the auto-start timer; the virtual slots do nothing
// (or log) until a panel overrides them.
class AbstractExperimentView : public QWidget
{
    Q_OBJECT

public:
    // How long after setAutoStart(true) a resumed experiment starts by itself.
    static constexpr int AutoStartDelayMs = 3000;

    AbstractExperimentView(QJsonObject *experimentDescription, QWidget *parent);
    // Both also lock the panel's controls while the experiment runs
    // (setControlsLocked(true) on started, false on finished).
    AbstractExperimentView(AbstractExperiment *experiment, QJsonObject *experimentDescription, QWidget *parent);
    AbstractExperimentView(AbstractExperimentM1 *experiment, QJsonObject *experimentDescription, QWidget *parent);
    ~AbstractExperimentView() override;

    bool isRestored();
    void setRestored(bool restored);
    bool restoreStateError();
    void setRestoreStateError(bool error);
    bool restoreStateErrorSecond();
    void setRestoreStateErrorSecond(bool error);
    bool templateError();
    void setTemplateError(bool error);
    bool templateErrorSecond();
    void setTemplateErrorSecond(bool error);

    // Stores `on`; with true, autoStartRequsted() follows once,
    // AutoStartDelayMs later (false does not cancel a pending one).
    void setAutoStart(bool on);

    // Lock (true) or unlock the controls that must not change while the
    // experiment runs.
    virtual void setControlsLocked(bool locked);
    // Top-level panels call it at the end of their constructor and warn when
    // the instrument's chamber does not suit the test.
    virtual void checkChamberType();

    // Shows the operator that the instrument's port is away: from its loss
    // until every polled value has been read again after its return, every
    // run-control row of the panel (its stage panels' too) is in the
    // communication-interrupted mode and every readout is marked as not
    // current; the curves of its plots break where the loss came, so that the
    // outage stands as a gap. The container calls it for the panel it builds.
    void followConnection(Instrument *instrument);

    // Shows the operator that a board restart holds the panel's test: from the
    // hold until its end every readout is marked as not current, as while the
    // port is away, for it counts from zeros the board has lost. The panel
    // kit calls it (PanelBox::followBoardRestart).
    void showBoardRestartHold(bool held);
    // The panel resumes a test (setRestored): its readouts count from the
    // zeros the test took before, none is marked as counted from an earlier
    // test's zero.
    void takeRecordedZeros();

    // Whether the panel's host sets up a new test when the panel asks for one
    // (newTestRequested is connected).
    bool offersNewTest() const;

signals:
    void goBackRequested();
    // The test is over and the operator asked for a new one of the same type
    // (the experiment reset of the run-control row).
    void newTestRequested();
    void settingsStored(QString filename);
    void autoStartRequsted();

public slots:
    virtual void enableExperimentUI();
    virtual void disableExperimentUI();
    virtual void clearExperimentSettings();
    // Appends the panel's settings section to the template file begun by the
    // template row, then emits settingsStored(filename).
    virtual void getExperimentSettings(QString filename);
    virtual void setExperimentSettings(QString filename);
    virtual void onExperimentStart();
    virtual void onExperimentFinished();
    virtual void onEmergencyStop();
    virtual void onExperimentReset();
    virtual void onSpecimenReset(Specimen *newSpecimen);
    virtual ExperimentManager::Experiment getExperimentStatus();
    // Puts panel and experiment into the state of the record (the base only
    // marks the panel restored and does not read the record, which may be null).
    virtual void setRestoredState(ExperimentManager::Experiment *r_experiment);
    virtual void saveCurrentData();
    // Writes the panel's restore record at once, where it keeps one (the
    // panel kit calls it as a run turns to its end).
    virtual void writeRecord() {}
    virtual void onReconnectionEvent(int reason);

private slots:
    void lock();
    void unlock();

protected:
    QJsonObject *experimentDescription() const { return m_experimentDescription; }
    // The panel's programme, the scroll area its form puts first in
    // `splitter`, scrolls where the tab is lower than it, never sideways:
    // the pane keeps the width of what it holds, whenever that changes, and
    // the plots and run buttons beside it stay in sight. The pane's journal
    // stands under the scrolled programme, always in sight. Where the tab
    // has room, the programme is as wide as its step tables' columns want,
    // and what stands beside it keeps the width it asks for.
    void fitProgrammeWidth(QSplitter *splitter);
    QMutex &mutex() { return m_mutex; }

private:
    void lockWhileRunning(ExperimentSequencer *experiment);
    void showConnectionInterrupted(bool interrupted);
    // Each readout current unless the port is away or a board restart holds the test.
    void showRunButtons();
    void markReadouts();

    QJsonObject *m_experimentDescription;
    bool m_autoStart = false;
    bool m_restored = false;
    bool m_restoreStateError = false;
    bool m_restoreStateErrorSecond = false;
    bool m_templateError = false;
    bool m_templateErrorSecond = false;
    bool m_connectionInterrupted = false; // shown since a port loss, until the values are read again
    bool m_restartHeld = false;           // shown from a board restart's hold to its end
    QMutex m_mutex;
};
