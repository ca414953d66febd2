#pragma once

#include "AbstractExperimentView.h"
#include "ExperimentSequencer.h"
#include "PanelRestoreFile.h"

class AbstractExperiment;
class ConsolidationExperimentAltView;
class ConsolidationExperimentView;
class ExperimentControlWidget;
class ProcessVariables;
class QGroupBox;
class QJsonValue;
class QRadioButton;
class QTimer;
class QXmlStreamAttributes;
class SaturationExperimentView;
class TriaxialAutoExperiment;
class TriaxialConsolidationAltExperiment;
class TriaxialConsolidationExperiment;
class TriaxialSaturationExperiment;
class TriaxialShearExperiment;
class TriaxialShearExperimentView;
class Ui_TriaxialAutoExperimentView;

// The panel of the automatic triaxial test (type 37; on rock instruments,
// types 12 and 13, the deviator stage alone with the rock templates, 38). It
// owns the four stage experiments and their panels for its whole life and
// shows the stages the operator chose as tabs: saturation, consolidation or
// compaction, deviator loading. It hands the test type to the stages, runs
// them one after another (by hand or each 5 s after the previous one),
// writes the combined template and keeps the restore file "TA" from which an
// interrupted test resumes at its interrupted stage.
//
// The deviator panel reads the test type through the `experimentType`
// property of its parent named "TriaxialAutoExperimentView".
class TriaxialAutoExperimentView : public AbstractExperimentView
{
    Q_OBJECT
    Q_PROPERTY(int experimentType READ experimentType)

public:
    enum Stage { Saturation = 0, Consolidation = 1, Compaction = 2, Deviator = 3 };

    TriaxialAutoExperimentView(TriaxialAutoExperiment *experiment, ProcessVariables *processVariables,
                               QJsonObject *description, QWidget *parent);
    ~TriaxialAutoExperimentView() override;

    // The current index of the test-type combo box.
    int experimentType() const;

    void checkChamberType() override;

public slots:
    void clearExperimentSettings() override;
    void getExperimentSettings(QString filename) override;
    void setExperimentSettings(QString filename) override;
    void onExperimentStart() override;
    void onExperimentFinished() override;
    void onEmergencyStop() override;
    void setRestoredState(ExperimentManager::Experiment *r_experiment) override;
    void saveCurrentData() override;
    void writeRecord() override { writeExperimentFile(); }
    void onReconnectionEvent(int reason) override;

    void settingsStoredEvent(QString filename);
    void saveSettingsRequested();

private slots:
    void setAutomaticMode();
    void on_chkSaturation_stateChanged(int state);
    void on_chkConsolidation_toggled(bool checked);
    void on_chkConsolidationAlt_toggled(bool checked);
    void on_chkTriaxialShear_stateChanged(int state);
    void on_chkConsolidation_pressed();
    void on_chkConsolidationAlt_pressed();
    void on_cmbExperimentType_currentIndexChanged(int index);
    void on_btnSpecimenParams_clicked();
    void onConsolidationTypeChanged(int type);

    void onStageStarted(int stage);
    void onStageSelected(int stage);
    // Before its finished(): the stage was cut short by a failed operation.
    void onStageFailed(int stage);
    void onStageFinished(int stage);

    void writeExperimentFile();
    void deleteExperimentFile();

    // Stop requests of the running stage's control bar.
    void stopSaturationFollowers();
    void stopDeviatorDelayedStart();

private:
    void setupForInstrumentType();
    void setupConnections();
    void applyWizardData();
    // Not connected to the mode combo: the mode takes effect when a stage starts.
    void on_cmbExperimentModeChanged(int mode);
    void cutChain();
    // What a stage's start fixes of the test, and a resume of the stage
    // failed before it: its composition (the settings, the boxes of the
    // stages up to it) and the template row.
    void fixComposition(int stage);
    // The operator's stop of a running stage: the chain ends there.
    void endChainByOperator();
    // The test is over with `stage`: nothing is left to resume; the stage's
    // control box says so and offers a new test.
    void endTest(int stage);
    // A stage the resume finds ended: shown ended, its settings and the
    // test's composition fixed as its start fixed them, no step running.
    void showEndedOnResume(int stage);
    // The operator's "Завершить" of the resumed stage `stage`, waiting with
    // the chain he ended before: asked, the test ends as its last stage's
    // end does, its finishing run told in the log. False when not ended.
    bool endWaitingTest(int stage);

    AbstractExperimentView *stageView(int stage) const;
    AbstractExperiment *stageExperiment(int stage) const;
    // From the test's first start on (or its resume), every stage goes on with it.
    void continueTestInStages();
    int stageTab(int stage) const;
    int lastPresentStage() const;
    QGroupBox *controlGroup(int stage) const;
    ExperimentControlWidget *controlBar(int stage) const;
    void removeStageTab(int index);
    bool hasSaturationStage() const { return stageTab(Saturation) != -1; }
    bool hasConsolidationStage() const { return stageTab(Consolidation) != -1; }
    bool hasConsolidationAltStage() const { return stageTab(Compaction) != -1; }
    bool hasDeviatorStage() const { return stageTab(Deviator) != -1; }
    void setTemplateConnections(AbstractExperimentView *view, bool on);
    void uncheckRadio(QRadioButton *button);
    void onStageRadioClicked(QRadioButton *button);
    void setStageCaption(int stage, const QString &suffix);
    // The stage whose turn it is says an instrument error that finds it
    // before its start (resumed: `how`, Fail, it fails then); the other
    // stages and the test itself, which share the instrument, leave it to it.
    void tellErrorsTo(int stage, ExperimentSequencer::IdleOnError how = ExperimentSequencer::IdleOnError::Finish);
    // What the stages present after `stage` would refuse of the pressures
    // their programmes ask, each message naming its stage: asked at every
    // start of `stage`, so that the test is refused before it begins.
    QStringList followingRefusals(int stage) const;

    QJsonObject experimentObject() const;
    void setExperimentValue(const QString &key, const QJsonValue &value);

    QString instrumentName() const;
    // A warning over the panel that does not wait, titled with the instrument's name.
    void warn(const QString &title, const QString &text);
    // The panel's own "TriaxialSettings" element of a template.
    void applyTemplateSettings(const QXmlStreamAttributes &attributes);
    QByteArray companionDocument();

    int m_enabledStageCount = 0;
    int m_storedSectionCount = 0;
    Ui_TriaxialAutoExperimentView *ui;
    PanelRestoreFile m_restoreFile{QStringLiteral("TriaxialAutoExperimentView")};
    QTimer *m_restoreTimer;
    AbstractExperiment *m_currentStageExperiment = nullptr;
    TriaxialSaturationExperiment *m_saturationExperiment;
    TriaxialConsolidationExperiment *m_consolidationExperiment;
    TriaxialConsolidationAltExperiment *m_consolidationAltExperiment;
    TriaxialShearExperiment *m_shearExperiment;
    AbstractExperimentView *m_currentStageView = nullptr;
    SaturationExperimentView *m_saturationView;
    ConsolidationExperimentView *m_consolidationView;
    ConsolidationExperimentAltView *m_consolidationAltView;
    TriaxialShearExperimentView *m_shearView;
    TriaxialAutoExperiment *m_experiment;

    // Template connections wait until the view's own ones are made, so that
    // its element and the counter reset precede every stage section.
    bool m_connectionsMade = false;
    // A rewrite is in progress (the panels are writing their sections).
    bool m_writing = false;
    // Stages stopped by an emergency: their finished() is not an end.
    bool m_emergencyStopped[4] = {false, false, false, false};
    // The stage a failed operation cut short, until it starts again; -1: none.
    int m_failedStage = -1;
    int m_heldStage = -1; // the stage a board restart holds, whose end ends the test
    bool m_testEnded = false; // endTest() removed the record: nothing writes it again
    // The operator ended the chain with a stage's stop; cleared when the
    // operator starts a stage again. Written into the restore file, so that
    // a resume starts nothing after the ended stage.
    bool m_operatorStopped = false;
    // The stage the operator had ended, resumed by itself to finish what it
    // was doing when the program went: its start keeps the chain ended.
    int m_resumedStoppedStage = -1;
    // The waiting stage the operator ends the test at, until its end has come.
    int m_endingWaitingStage = -1;
    // The stage button that was ticked when the mouse went down on it.
    QRadioButton *m_pressedTickedRadio = nullptr;
    ExperimentManager::Experiment *m_restoredRecord = nullptr;
};
