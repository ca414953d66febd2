#pragma once

#include "AbstractExperimentView.h"
#include "ConsolidationType.h"
#include "Measurements.h"
#include "ResumeTime.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QJsonObject;

class ConsolidationProcessor;
class QXmlStreamReader;
class TriaxialConsolidationExperiment;
class Ui_ConsolidationExperimentView;

// The consolidation stage of the automatic triaxial test, shown in one of the
// stage tabs of the triaxial panel, which creates it with its stage
// experiment, enables the stage, sets its type and chains it with the other
// stages. The isotropic type consolidates by a table of cell-pressure steps (main [0]),
// the anisotropic type brings the specimen to an anisotropic stress state (main [1]). The
// panel edits both, shows four readouts and the log, feeds the consolidation
// processor the relative volume deformation, keeps its section of the
// combined template and hands the triaxial panel its status for the restore
// file, and resumes from the record read back. It writes no restore file of
// its own.
//
// The operations are reached by their places in the stage's lists: the
// load-frame adjustment at initial [0], the cell pressure at [1], the gap
// correction and the force zeroing at [2] and [3]; the consolidation at main
// [0], the anisotropic state at main [1].
class ConsolidationExperimentView : public AbstractExperimentView
{
    Q_OBJECT

public:

    ConsolidationExperimentView(TriaxialConsolidationExperiment *experiment, QJsonObject *description,
                                QWidget *parent);
    ~ConsolidationExperimentView() override;

    void setStageEnabled(bool enabled) { m_stageEnabled = enabled; }
    bool isStageEnabled() const { return m_stageEnabled; }
    // Selects the type; the switch runs only when the type changes.
    void setConsolidationType(int index);
    // Hiding unchecks the adjustment (so the stage skips it); showing it
    // again leaves it unchecked.
    void setFrameAutoAdjustHidden(bool hidden);
    void setAutoPressure(bool checked, bool enabled);
    int currentConsolidationType() const { return int(m_consolidationType); }
    double stepBeginTime() const { return m_stepBeginTime; }
    TriaxialConsolidationExperiment *experiment() const { return m_experiment; }

    // The "ConsolidationSettings" section of the present settings, one line.
    QByteArray settingsSection() const;
    // The status with `now` as the moment of TimeReal, while the stage runs
    // the operation at `operationIndex` of its list.
    ExperimentManager::Experiment status(const QDateTime &now, int operationIndex) const;
    // Appends the automatic consolidation step worked out from the set-up
    // description, when the automatic box asks for it in type 0.
    void calcConsolidationPressure();
    // The back pressure a calculated cell pressure may not fall below.
    Measurements::Pressure backPressure(const QJsonObject &experiment) const;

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

signals:
    void consolidationType(int type);

private slots:
    void on_cmbConsolidationType_currentIndexChanged(int index);
    void on_chkConsolidationAutoPressure_toggled(bool checked);
    void on_spinAnisotropicPressure_valueChanged(double arg1);
    void on_spinSoilWeight_valueChanged(double arg1);
    void on_spinObjectWeight_valueChanged(double arg1);
    void steppedOperationStartDelay();

private:
    void setupReadouts();
    void setupProcessor();
    void setupConnections();
    void showAnisotropicPressure();
    QString instrumentName() const;
    // Reads one "ConsolidationSettings" element (and the "PreparingOperation"
    // that belongs to it); false with the reader's error raised.
    bool readSection(QXmlStreamReader &xml);
    bool readSteps(QXmlStreamReader &xml);
    bool readPreparing(QXmlStreamReader &xml);
    void restoreStateFailed();

    Ui_ConsolidationExperimentView *ui;
    ConsolidationProcessor *m_processor = nullptr;
    double m_stepBeginTime = -1.0;
    // The step a resume takes up again keeps its begin.
    ResumeTime::StepBegin m_resumedStepBegin;
    ConsolidationType m_consolidationType = ConsolidationType::Isotropic;
    bool m_stageEnabled = false;
    // The step table holds the calculated step already: one resumed from a
    // record of a running or finishing stage, whose table was saved with it.
    bool m_calculatedStepInTable = false;
    TriaxialConsolidationExperiment *m_experiment;
};
