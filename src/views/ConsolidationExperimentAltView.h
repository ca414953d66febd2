#pragma once

#include "AbstractExperimentView.h"
#include "Measurements.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QXmlStreamReader;
class TriaxialConsolidationAltExperiment;
class PanelCurves;
class Ui_ConsolidationExperimentAltView;

// The compaction stage ("Уплотнение") of the automatic triaxial test, a tab
// of the triaxial panel, which creates it with its stage experiment and
// drives it. The operator edits the compaction steps and the load-frame
// adjustment, runs the stage from the control row and follows four readouts,
// the cell pressure and the relative volume deformation over time and the
// log. The panel keeps its section of the combined template, hands the
// triaxial panel its status for the restore file and resumes from the record
// read back; it writes no restore file of its own.
//
// The adjustment is initial [0] of the stage, the compaction main [0].
class ConsolidationExperimentAltView : public AbstractExperimentView
{
    Q_OBJECT

public:

    ConsolidationExperimentAltView(TriaxialConsolidationAltExperiment *experiment, QJsonObject *description,
                                   QWidget *parent);
    ~ConsolidationExperimentAltView() override;

    void setStageEnabled(bool enabled) { m_stageEnabled = enabled; }
    bool isStageEnabled() const { return m_stageEnabled; }
    void setStepBeginTime(double minutes) { m_stepBeginTime = minutes; }
    double stepBeginTime() const { return m_stepBeginTime; }
    TriaxialConsolidationAltExperiment *experiment() const { return m_experiment; }

    // The "ConsolidationAltSettings" section of the present settings, one line.
    QByteArray settingsSection() const;
    // The status with `now` as the moment of TimeReal.
    ExperimentManager::Experiment status(const QDateTime &now) const;

public slots:
    void enableExperimentUI() override;
    void disableExperimentUI() override;
    void clearExperimentSettings() override;
    void getExperimentSettings(QString filename) override;
    void setExperimentSettings(QString filename) override;
    ExperimentManager::Experiment getExperimentStatus() override;
    void setRestoredState(ExperimentManager::Experiment *r_experiment) override;

private slots:
    void steppedOperationStartDelay();

private:
    void setupReadouts();
    void setupModels();
    void setupConnections();
    void setupPlots();
    QString instrumentName() const;
    bool readSection(QXmlStreamReader &xml);
    void restoreFailed();

    TriaxialConsolidationAltExperiment *m_experiment;
    Ui_ConsolidationExperimentAltView *ui;
    PanelCurves *m_curves = nullptr;
    double m_stepBeginTime = -1.0;
    bool m_stageEnabled = false;
};
