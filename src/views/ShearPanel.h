#pragma once

#include "AbstractExperimentView.h"
#include "ExperimentType.h"
#include "Measurements.h"
#include "PanelRestoreFile.h"
#include "ResumeTime.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimer>

class ConsolidationProcessor;
class PanelCurves;
class ExperimentControlWidget;
class ExperimentSequencer;
class KinematicLoadingModelEditor;
class KinematicLoadingOperation;
class LogView;
class MaxDeformModelEditor;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QSplitter;
class QTabWidget;
class QXmlStreamReader;
class ReadoutLabel;
class StaticLoadingOperation;
class SteppedModelEditor;
class TemplateWidget;

// The direct-shear panel of both sequencer variants: the vertical loading
// (main [0]) and the shear programme, the two parking switches, four readouts,
// four plots and the consolidation tab of the vertical steps, the
// "ShearSettings" template section and the restore file of a running test.
//
// The variants differ in their experiment class and in the place of the shear
// in the main list (3 in the first, 4 in the second, which zeroes the carriage's
// force first); both reach everything through the sequencer they share. The
// panel's type code is the first variant's, 65 or 66, in both: it names the
// templates and the restore file. A test of the second variant is written as
// the first one, with its shear at operation 4 and a mark of its variant, and
// resumes as itself; a file written before the mark resumes as the first one.
//
// A panel class builds its own form and hands its widgets over in a Form.
class ShearPanel : public AbstractExperimentView
{
    Q_OBJECT

public:
    static constexpr int RestoreWriteMs = 10000;

    // The widgets the panel works with; every shear form has them.
    struct Form
    {
        QSplitter *splitter;
        QGroupBox *grpVerticalEditor;
        QGroupBox *grpEditor;
        QGroupBox *grpAddingStep;
        QGroupBox *grpAutomation;
        QGroupBox *grpTemplates;
        SteppedModelEditor *wgtStaticEditorLoad;
        SteppedModelEditor *wgtStaticEditor;
        KinematicLoadingModelEditor *wgtKinematicEditor;
        MaxDeformModelEditor *wgtMaxDeformModelEditor;
        QCheckBox *chkAddStepShearLoad;
        QDoubleSpinBox *spinAddStepShearLoad;
        QCheckBox *chkParkLoad;
        QCheckBox *chkParkShear;
        LogView *viewLog;
        TemplateWidget *templateControlWidget;
        ExperimentControlWidget *wgtControlButtons;
        ReadoutLabel *lblDisplayPressure;
        ReadoutLabel *lblDisplayDeform;
        ReadoutLabel *lblDisplayPressureShear;
        ReadoutLabel *lblDisplayDeformShear;
        QTabWidget *tabWidget;

        template <typename Ui>
        static Form of(Ui *ui)
        {
            return Form{ui->splitter,
                        ui->grpVerticalEditor,
                        ui->grpEditor,
                        ui->grpAddingStep,
                        ui->grpAutomation,
                        ui->grpTemplates,
                        ui->wgtStaticEditorLoad,
                        ui->wgtStaticEditor,
                        ui->wgtKinematicEditor,
                        ui->wgtMaxDeformModelEditor,
                        ui->chkAddStepShearLoad,
                        ui->spinAddStepShearLoad,
                        ui->chkParkLoad,
                        ui->chkParkShear,
                        ui->viewLog,
                        ui->templateControlWidget,
                        ui->wgtControlButtons,
                        ui->lblDisplayPressure,
                        ui->lblDisplayDeform,
                        ui->lblDisplayPressureShear,
                        ui->lblDisplayDeformShear,
                        ui->tabWidget};
        }
    };

    // 65 static, 66 kinematic: the code of the templates and restore files.
    ExperimentType experimentType() const { return m_experimentType; }
    // The place of the shear in the main list.
    int shearIndex() const { return m_shearIndex; }
    ExperimentSequencer *experiment() const { return m_experiment; }
    ~ShearPanel() override;

    // The restore file's path; empty before the first start or resume.
    QString restoreFileName() const { return m_restoreFile.path(); }
    bool isRestoreTimerActive() const { return m_restoreTimer.isActive(); }
    double stepBeginTime() const { return m_stepBeginTime; }
    void setStepBeginTime(double minutes) { m_stepBeginTime = minutes; }
    // Test hook: the start lock shortened (1.0: as in the lab).
    void setDelayScale(double scale) { m_delayScale = scale; }

    // The "ShearSettings" section of the present settings, one line.
    QByteArray settingsSection() const;
    // Where the test stands, as the restore file stores it; `now` is the
    // moment of TimeReal.
    ExperimentManager::Experiment restoreStatus(const QDateTime &now) const;

    // Warns (non-modal) when the instrument's chamber is not an odometer.
    void checkChamberType() override;

public slots:
    void enableExperimentUI() override;
    void disableExperimentUI() override;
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

signals:
    void shearAuto(bool enabled);

protected:
    // `recordType` is the container's code (65 to 68), written into the
    // restore record; the panel's own code follows from it.
    ShearPanel(ExperimentSequencer *experiment, ExperimentType recordType, int shearIndex, QJsonObject *description,
               QWidget *parent);

    // The common construction, once the form is set up on the panel, then
    // the part of the static or of the kinematic test.
    void build(const Form &form);

    QString instrumentName() const;
    // Main [0] and the shear as stepped loadings; null when they are not.
    StaticLoadingOperation *verticalLoading() const;
    StaticLoadingOperation *staticShear() const;
    KinematicLoadingOperation *kinematicShear() const;
    // A normal end of a run (not one cut by an emergency stop).
    virtual void runFinishedNormally() {}
    // A delay of the lab, times the test scale.
    int delay(int ms) const;

private slots:
    void steppedLoadingOperationStarted();
    void steppedLoadingOperationFinished();
    void steppedShearOperationStarted();
    void steppedShearOperationFinished();
    void steppedOperationStartDelay();
    void writeExperimentFile();
    void deleteExperimentFile();
    void on_btnSpecimenView_clicked();
    void on_chkAddStepShearLoad_toggled(bool checked);
    void on_spinAddStepShearLoad_valueChanged(double value);

private:
    void buildStatic();
    void buildKinematic();
    void setupReadouts();
    void setupConnections();
    void setupPlots();
    // The begin of the step a loading announces; a resumed step keeps its
    // own and its scans go on at its age's pace.
    void recordStepBegin(int step);

    bool readSection(QXmlStreamReader &xml);
    // From the first step (or what stands in its place) to the token after
    // the last one.
    void readSteps(QXmlStreamReader &xml, SteppedModelEditor *editor, StaticLoadingOperation *operation);
    void restoreError();
    // Sends the last vertical step's force to the load frame; false (logged)
    // when there is none or the frame refuses it.
    bool reapplyVerticalLoad();
    void resumeStep(StaticLoadingOperation *operation, const ExperimentManager::Experiment &record, bool shorten);

    Form m_form{};
    ExperimentSequencer *m_experiment;
    const ExperimentType m_recordType;
    const ExperimentType m_experimentType;
    const int m_shearIndex;
    PanelRestoreFile m_restoreFile;
    QTimer m_restoreTimer;
    double m_stepBeginTime = -1.0;
    ResumeTime::StepBegin m_resumedStepBegin;
    double m_delayScale = 1.0;
    ConsolidationProcessor *m_consolidation = nullptr;
    PanelCurves *m_curves = nullptr;
    // A write of the restore file is under way.
    bool m_writing = false;
    // An emergency stop ended this run: its restore file stays for a resume.
    bool m_emergencyStopped = false;
    QMetaObject::Connection m_emergencyConnection;
    QMetaObject::Connection m_verticalNext;
    QMetaObject::Connection m_shearNext;
};
