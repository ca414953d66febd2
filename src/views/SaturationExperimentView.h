#pragma once

#include "AbstractExperimentView.h"
#include "Measurements.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class AdvancedSaturationModel;
class QXmlStreamReader;
class SteppedModelEditor;
class SteppedPressuriseModel;
class TriaxialSaturationExperiment;
class PanelCurves;
class Ui_SaturationExperimentView;

// The saturation stage ("Метод ВФС") of the automatic triaxial test, a tab of
// the triaxial panel, which creates it with its stage experiment and drives
// it. The operator edits the two step programmes of the stage (cell-pressure
// steps with Skempton's B check, main [0]; back-pressure steps, main [1], run
// only while their group is checked), sets the options of both, and follows
// four process readouts, B, three plots and the log. The panel keeps its
// section of the combined template, hands the triaxial panel its status for
// the restore file and resumes from the record read back; it writes no
// template head and no restore file of its own.
class SaturationExperimentView : public AbstractExperimentView
{
    Q_OBJECT

public:
    SaturationExperimentView(TriaxialSaturationExperiment *experiment, QJsonObject *description, QWidget *parent);
    ~SaturationExperimentView() override;

    // Gates the reading of templates.
    void setStageEnabled(bool enabled) { m_stageEnabled = enabled; }
    bool isStageEnabled() const { return m_stageEnabled; }
    // The back-pressure group usable (the test type allows it) or not.
    void setAdvancedSaturationEnabled(bool enabled);
    // Checks the back-pressure group, which switches its operation.
    void setAdvancedSaturation(bool checked);
    // The elapsed time (minutes) at which the running step of either method began.
    void setStepBeginTime(double minutes) { m_stepBeginTime = minutes; }
    double stepBeginTime() const { return m_stepBeginTime; }
    // The four process readouts and their separators; B stays.
    void setReadoutsVisible(bool visible);
    TriaxialSaturationExperiment *experiment() const { return m_experiment; }

    // The "SaturationSettings" section of the present settings, one line.
    QByteArray settingsSection() const;
    // The status of the stage at its main operation `operationIndex` (0 the
    // cell-pressure steps, 1 the back pressure, another: no step), with `now`
    // as the moment of TimeReal.
    ExperimentManager::Experiment status(const QDateTime &now, int operationIndex) const;

public slots:
    void enableExperimentUI() override;
    void disableExperimentUI() override;
    void clearExperimentSettings() override;
    void getExperimentSettings(QString filename) override;
    void setExperimentSettings(QString filename) override;
    ExperimentManager::Experiment getExperimentStatus() override;
    void setRestoredState(ExperimentManager::Experiment *r_experiment) override;
    void saveCurrentData() override;
    void onReconnectionEvent(int reason) override;

private slots:
    void onBetaRecalculated(double value);
    void onBigBRecalculated(double value);
    void on_chkAddStepToRise300_toggled(bool checked);
    void on_chkDisableSkepmpton_toggled(bool checked);

private:
    void setupReadouts();
    void setupModels();
    void setupConnections();
    void setupPlots();
    QString instrumentName() const;
    SteppedPressuriseModel *simpleModel() const;
    AdvancedSaturationModel *advancedModel() const;
    void recordStepBegin();
    // The template reading; false with the reader's error raised.
    bool readTemplate(QXmlStreamReader &xml);
    bool readSimpleSteps(QXmlStreamReader &xml);
    bool readAdvancedSteps(QXmlStreamReader &xml);
    static void removeAllSteps(SteppedModelEditor *editor, int count);
    // A non-modal warning over the panel, titled with the instrument's name.
    void warn(const QString &title, const QString &text);

    TriaxialSaturationExperiment *m_experiment;
    Ui_SaturationExperimentView *ui;
    PanelCurves *m_curves = nullptr;
    double m_stepBeginTime = -1.0;
    bool m_stageEnabled = false;
};
