#pragma once

#include "AbstractExperimentView.h"
#include "Measurements.h"
#include "PanelRestoreFile.h"
#include "ResumeTime.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QTimer>

class AbstractOperation;
class CompressionDoubleExperiment;
class ConsolidationProcessor;
class PanelCurves;
class DecoratedPlot;
class DeformOperation;
class ExperimentControlWidget;
class KinematicLoadingOperation;
class KinematicLoadingModelEditor;
class LoadAdjustOperation;
class LogView;
class Logger;
class ProcessVariables;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QTabWidget;
class QXmlStreamReader;
class ReadoutLabel;
class StaticCompressionOperation;
class StaticLoadingOperation;
class SteppedModelEditor;
class TemplateWidget;
class Ui_CompressionDoubleExperimentView;

// The panel of the double compression test (thawed soils, 20; frozen soils,
// 21): two specimens under two load frames of one instrument, each frame a tab
// of its own with its programme, mode and automation boxes, log, templates,
// run buttons, readouts and curves. The first frame is the instrument's load
// frame and the experiment's first chain; the second is the shear-device place
// serving as a second load frame (model 5 only; on any other instrument the
// panel has the first frame alone). One restore file serves both frames, with
// a companion template per frame.
//
// Every per-frame handler exists twice (the second frame's name carries
// "Second"); both run one helper that takes the frame's index.
class CompressionDoubleExperimentView : public AbstractExperimentView
{
    Q_OBJECT

public:
    // From the answer to a prompt to the next step.
    static constexpr int PromptRunDelayMs = 5000;
    // From a normal finish to the deletion of the restore file.
    static constexpr int DeleteFileDelayMs = 2000;
    // The periodic rewrite of the restore file while a frame runs.
    static constexpr int RestoreIntervalMs = 10000;
    // From a resume to the release of a subsidence or thawing step.
    static constexpr int ResumePhaseDelayMs = 1000;

    // Which operation of a frame "next step" addresses.
    enum NextStepTarget { SwellingTarget = 0, AdjustmentTarget = 1, StaticTarget = 2, KinematicTarget = 3 };

    // `unused` is what the container passes (1).
    CompressionDoubleExperimentView(CompressionDoubleExperiment *experiment, int unused, QJsonObject *description,
                                    QWidget *parent);
    ~CompressionDoubleExperimentView() override;

    void checkChamberType() override;

    bool secondFrameAbsent() const { return m_secondFrameAbsent; }
    bool isRunning(int frame) const { return m_frames[frame].running; }
    bool specialStepInProgress(int frame) const { return m_frames[frame].specialStep; }
    int compressionType(int frame) const { return m_frames[frame].compressionType; }
    int nextStepTarget(int frame) const { return m_frames[frame].nextStepTarget; }
    double stepBeginTime(int frame) const { return m_frames[frame].stepBeginTime; }
    void setStepBeginTimeFirst(double minutes) { m_frames[0].stepBeginTime = minutes; }
    void setStepBeginTimeSecond(double minutes) { m_frames[1].stepBeginTime = minutes; }
    bool isRestoreTimerActive() const { return m_restoreTimer.isActive(); }
    // The restore file's path; empty before the first start or resume.
    QString restoreFileName() const { return m_restoreFile.path(); }

    // A frame's whole template file, one line.
    QByteArray frameTemplate(int frame) const;
    // Where a frame stands, as the restore file stores it; `now` is the
    // moment of TimeReal.
    ExperimentManager::Experiment frameStatus(int frame, const QDateTime &now) const;
    // The name of a frame's companion template, relative to the restore folder.
    QString companionName(int frame) const;
    // Test hook: the delays above, shortened (the values keep their order).
    void setDelayScale(double scale) { m_delayScale = scale; }

public slots:
    void enableExperimentUI() override;
    void disableExperimentUI() override;
    void clearExperimentSettings() override;
    void getExperimentSettings(QString filename) override;
    void setExperimentSettings(QString filename) override;
    void onExperimentStart() override;
    void onExperimentFinished() override;
    void onEmergencyStop() override;
    void onExperimentReset() override;
    void onSpecimenReset(Specimen *newSpecimen) override;
    void onExperimentStartSecond();
    void onExperimentFinishedSecond();
    void onEmergencyStopSecond();
    void onExperimentResetSecond();
    void onSpecimenResetSecond(Specimen *newSpecimen);
    void setRestoredState(ExperimentManager::Experiment *r_experiment) override;
    void setRestoredSecondState(ExperimentManager::Experiment *r_experiment);
    void saveCurrentData() override;
    void writeRecord() override { writeExperimentFile(); }
    void onReconnectionEvent(int reason) override;

private slots:
    void firstExperimentStarted();
    void firstExperimentFinished();
    void secondExperimentStarted();
    void secondExperimentFinished();
    void steppedOperationStarted();
    void steppedOperationFinished();
    void steppedOperationStartDelay();
    void steppedOperationSecondStarted();
    void SteppedOperationSecondFinished();
    void steppedOperationSecondStartDelay();
    void subsidenceFirst();
    void subsidenceSecond();
    void subsidenceRunFirst();
    void subsidenceRunSecond();
    void thawingFirst();
    void thawingSecond();
    void thawingRunFirst();
    void thawingRunSecond();
    void setFrozenFirst();
    void setFrozenSecond();
    void nextOperationStep();
    void nextOperationStepSecond();
    void nextOperation();
    void nextOperationSecond();
    void setThawingFirst(bool enabled);
    void setThawingSecond(bool enabled);
    void on_cmb_firstCompressionType_currentIndexChanged(int index);
    void on_cmb_secondCompressionType_currentIndexChanged(int index);
    void writeExperimentFile();
    void deleteExperimentFile();
    void on_btnSpecimenView_clicked();
    void on_btnSpecimenViewSecond_clicked();
    void on_chkSwellingFirst_stateChanged(int arg1);
    void on_chkSwellingSecond_stateChanged(int arg1);

private:
    // The widgets and the run state of one frame.
    struct Frame
    {
        QTabWidget *plotTabs = nullptr;
        QComboBox *compressionSelector = nullptr;
        SteppedModelEditor *deformEditor = nullptr;
        SteppedModelEditor *staticEditor = nullptr;
        KinematicLoadingModelEditor *kinematicEditor = nullptr;
        QCheckBox *subsidence = nullptr;
        QCheckBox *thawing = nullptr;
        QCheckBox *swelling = nullptr;
        QCheckBox *adjust = nullptr;
        QCheckBox *park = nullptr;
        QGroupBox *editorGroup = nullptr;
        QGroupBox *modeGroup = nullptr;
        QGroupBox *automationGroup = nullptr;
        QGroupBox *controlGroup = nullptr;
        LogView *log = nullptr;
        TemplateWidget *templates = nullptr;
        ExperimentControlWidget *buttons = nullptr;
        ReadoutLabel *pressure = nullptr;
        ReadoutLabel *deform = nullptr;

        DecoratedPlot *timePlot = nullptr;
        DecoratedPlot *xyPlot = nullptr;
        ConsolidationProcessor *processor = nullptr;
        PanelCurves *curves = nullptr;
        QPointer<QWidget> processorWidget;

        bool running = false;
        // Resumed from the restore file and about to start again: its
        // programme stays locked as a running frame's.
        bool resuming = false;
        bool specialStep = false;
        int compressionType = -1;
        double stepBeginTime = -1.0;
        // The step a resume takes up again keeps its begin.
        ResumeTime::StepBegin resumedStepBegin;
        int nextStepTarget = StaticTarget;
        // A run a failed operation cut short, which waits for the operator
        // (frameFailed): its data file and how far its preparation had come,
        // for the record, before and after a restart.
        QString failedFile;
        int preparedAtFailure = -1;
        // The links of one run: made once at its start, removed at its end,
        // emergency stop or reset.
        QList<QMetaObject::Connection> runConnections;
        QMetaObject::Connection emergencyConnection;
        QMetaObject::Connection thawingPause;
    };

    // The frame's chain in the experiment.
    int chainState(int frame) const;
    QList<AbstractOperation *> initialOperations(int frame) const;
    QList<AbstractOperation *> mainOperations(int frame) const;
    QList<AbstractOperation *> finishingOperations(int frame) const;
    Logger *frameLogger(int frame) const;
    ProcessVariables *frameVariables(int frame) const;
    Specimen *frameSpecimen(int frame) const;
    StaticLoadingOperation *loadingOperation(int frame) const;
    StaticCompressionOperation *staticCompression(int frame) const;
    KinematicLoadingOperation *kinematicOperation(int frame) const;
    DeformOperation *deformOperation(int frame) const;
    LoadAdjustOperation *adjustOperation(int frame) const;
    int testType() const;
    QString instrumentName() const;
    int delay(int ms) const;
    bool framePresent(int frame) const { return frame == 0 || !m_secondFrameAbsent; }
    // The frame whose tab is current; -1 for none.
    int currentFrame() const;

    void setupFrameWidgets();
    void setupFirstEditors();
    void setupSecondEditors();
    void setupFirstPlots();
    void setupSecondPlots();
    void setupFirstReadouts();
    void setupSecondReadouts();
    void setupFirstConnections();
    void setupSecondConnections();
    void setupEditors(int frame);
    void setupPlots(int frame);
    void setupReadouts(int frame);
    void setupConnections(int frame);
    void applyWizardPreset();

    void frameStarted(int frame);
    void frameFinished(int frame);
    void experimentStart(int frame);
    void experimentFinished(int frame);
    void emergencyStop(int frame);
    void experimentReset(int frame);
    void specimenReset(int frame, Specimen *newSpecimen);
    void resetDisplay(int frame);
    void steppedStarted(int frame);
    void unwireRun(int frame);
    void startDelay(int frame);
    void nextStep(int frame);
    void advanceTarget(int frame);
    void applyCompressionType(int frame, int index);
    // The selector, the adjust box and the park box acted on the operations.
    void applyBoxes(int frame);
    void applyExperimentType(int frame);
    void setSwelling(int frame, bool swelling);
    void setFrozen(int frame);
    void setThawing(int frame, bool enabled);
    void subsidence(int frame);
    void subsidenceRun(int frame);
    void thawing(int frame);
    void thawingRun(int frame);
    void showSpecimen(int frame);

    void clearFrame(int frame);
    // The frame's operations back before their first step: a new specimen's
    // test, or a run a failed operation cut short, begins at its beginning.
    void rewindOperations(int frame);
    // A failed operation cut the frame's last run short (its test waits for the operator).
    bool frameFailed(int frame) const;
    // The frame's test waits for the operator's start or end, or runs: its
    // restore record and companion stay.
    bool frameKept(int frame) const;
    // The failed frame's programme and boxes stay as its run left them, and
    // its row offers its run again and its end.
    void holdFailed(int frame);
    void readFrameFile(int frame, const QString &fileName);
    bool readSection(int frame, QXmlStreamReader &xml, bool *subsidence, bool *thawing);
    bool readDeformSteps(int frame, QXmlStreamReader &xml);
    void setTemplateErrorOf(int frame, bool error);
    bool templateErrorOf(int frame);
    void setRestoreStateErrorOf(int frame, bool error);
    bool restoreStateErrorOf(int frame);
    void restoreFrame(int frame, ExperimentManager::Experiment *record);
    void restoreMessage(int frame, const QString &text);

    Ui_CompressionDoubleExperimentView *ui;
    CompressionDoubleExperiment *m_experiment;
    Frame m_frames[2];
    bool m_secondFrameAbsent = false;
    // The resumed record's reason (ResumeReason), for the second frame's.
    int m_restoreReason = 0;
    double m_delayScale = 1.0;
    PanelRestoreFile m_restoreFile;
    QTimer m_restoreTimer;
    QMutex m_restoreFileMutex;
};
