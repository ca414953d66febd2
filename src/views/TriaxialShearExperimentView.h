#pragma once

#include "AbstractExperimentView.h"
#include "DeviatorSection.h"
#include "Measurements.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaObject>

class TriaxialShearExperiment;
class PanelCurves;
class Ui_TriaxialShearExperimentView;

// The deviator loading stage of the automatic triaxial test, shown in one of
// the triaxial panel's stage tabs. The operator chooses one of the loadings
// of the stage experiment (kinematic, kinematic with unloading, static, and in
// the rock layout the pressurised one) and edits its programme; the panel
// switches the preparation and the finishing of the stage on and off, shows
// six readouts, the plots and the log, keeps its section of the combined
// template and hands the triaxial panel its status for the restore file.
//
// The triaxial panel carries the test type, the preceding stages, the
// consolidation's results and a wizard's presets into the stage through the
// public members below; it writes no restore file of its own.
//
// The operations are reached by their places in the stage's lists (see
// TriaxialShearExperiment): the frame's approach at initial [0], the gap
// correction at [1], the gap compensation at [3], the drainage at [4], the
// cell pressure at [5]; the four loadings at main [0] to [3]; the pore and
// cell pressure resets and the parking at finishing [0] to [2].
class TriaxialShearExperimentView : public AbstractExperimentView
{
    Q_OBJECT

public:

    TriaxialShearExperimentView(TriaxialShearExperiment *experiment, QJsonObject *description, QWidget *parent);
    ~TriaxialShearExperimentView() override;

    TriaxialShearExperiment *experiment() const { return m_experiment; }
    void setStageEnabled(bool enabled) { m_stageEnabled = enabled; }
    bool isStageEnabled() const { return m_stageEnabled; }
    void setStepBeginTime(double minutes) { m_stepBeginTime = minutes; }
    double stepBeginTime() const { return m_stepBeginTime; }
    int experimentType() const { return m_experimentType; }

    // What the triaxial panel sets.
    void setPrecedingStage(bool present, int stage);
    // Selects the loading type by its caption (a caption the combo lacks
    // changes nothing), then enables or disables the combo.
    void setShearType(const QString &text, bool enabled);
    void setFinishingOperations(bool parkLoad, bool pressureReset);
    void setAnisotropyOptions(bool checked, bool enabled, bool visible);
    void setDeviatorSpeedUpdateOptions(bool checked, bool enabled, bool visible);
    void setDeformAdjustOptions(bool checked, bool visible);
    // The anisotropy criterion of the kinematic, static and stepped kinematic loadings.
    void setPressureCriterion(Measurements::Pressure pressure);
    // The anisotropy criterion worked out from the present cell and pore
    // pressures and K0, unless the operator has set one already.
    void updateAnizotropiaPressure();
    // The speed the chosen loading starts with.
    Measurements::Speed loadingSpeed() const;

    // The "DeviatorLoadingSettings" section of the present settings, one line.
    QByteArray settingsSection() const;
    // The status with `now` as the moment of TimeReal, while the stage runs
    // the operation at `operationIndex` of its list.
    ExperimentManager::Experiment status(const QDateTime &now, int operationIndex) const;

    void setControlsLocked(bool locked) override;

public slots:
    void enableExperimentUI() override;
    void disableExperimentUI() override;
    void setAutoMode();
    void updateLoadingSpeed();
    void onDrainageTypeChanged(int type);
    void setConsolidationState(int type);
    void setExperimentType(int idx);
    void setExperimentMode(int mode);
    int experimentMode() const { return int(m_mode); }
    void clearExperimentSettings() override;
    void getExperimentSettings(QString filename) override;
    void setExperimentSettings(QString filename) override;
    ExperimentManager::Experiment getExperimentStatus() override;
    void setRestoredState(ExperimentManager::Experiment *r_experiment) override;
    void saveCurrentData() override;
    void onReconnectionEvent(int reason) override;

private slots:
    void onShearTypeChanged(int type);
    void onchkDeviatorSpeedUpdateChanged(bool toggled);
    void on_cmbPressureSetup_currentIndexChanged(int index);
    void steppedOperationStartDelay();
    void on_chkAnizotropic_stateChanged(int state);
    void on_chkAddStepShearLoad_toggled(bool checked);
    void on_spinAddStepShearLoad_valueChanged(double value);

private:
    void setupReadouts();
    void setupModels();
    void setupConnections();
    void setupPlots();
    void setupKinematicLoading();
    void setupAdvancedKinematicExperiment();
    void setupStaticLoading();
    void setupKinematicPressurisedLoading();
    void addStressStrainPlot(const QString &xSeries, const QString &ySeries);
    // The speed the consolidation worked out for the test type (КН, КД for
    // the strength); 0 without a credible result or for another type.
    Measurements::Speed consolidationSpeed(int type) const;
    // The consolidation's speed for the type, when there is one and the box
    // asks for it; the operator's speed stays otherwise.
    void setLoadingSpeedFromSpecimen(int type);
    void applyLoadingSpeed(Measurements::Speed speed);
    // The test type of the enclosing triaxial panel; -1 outside one.
    int enclosingTestType() const;
    QString instrumentName() const;
    DeviatorSection::Controls controls() const;

    Ui_TriaxialShearExperimentView *ui;
    PanelCurves *m_curves = nullptr;
    TriaxialShearExperiment *m_experiment;
    double m_stepBeginTime = -1.0;
    DeviatorSection::Mode m_mode = DeviatorSection::Mode::Soil;
    bool m_autoMode = false;
    bool m_stageEnabled = false;
    bool m_precedingSaturation = false;
    bool m_precedingConsolidation = false;
    int m_experimentType = 0;
    QMetaObject::Connection m_poreResetConnection;
};
