#pragma once

#include "AbstractExperimentView.h"
#include "DeviatorSection.h"
#include "Measurements.h"

#include <QByteArray>
#include <QDateTime>

class TriaxialRockyShearExperiment;
class PanelCurves;
class Ui_TriaxialRockyShearExperimentView;

// The panel of the triaxial shear test of rock specimens (type 38), the
// top-level panel of an instrument's tab. The operator chooses one of four
// loadings (the pressure-rate loading of rock by default) and edits its
// programme, chooses how the cell pressure is produced, may set a cell
// pressure before the test and an unloading after the loading, and watches
// five readouts, three time plots and the stress-strain plot. Its templates
// hold the "DeviatorLoadingSettings" section alone; it keeps no restore file.
//
// The operations are reached by their places in the experiment's lists (see
// TriaxialRockyShearExperiment): the cell pressure at initial [0], the gap
// correction at [1]; the loadings at main [0] to [3], the unloading at main
// [4]; the cell pressure reset and the parking at finishing [0] and [1].
class TriaxialRockyShearExperimentView : public AbstractExperimentView
{
    Q_OBJECT

public:
    // The cell-pressure limits of the pressure-rate loading, kPa: with the
    // multiplier and without it.
    static constexpr double MultiplierCellLimitKpa = 18000.0;
    static constexpr double CellLimitKpa = 1500.0;

    TriaxialRockyShearExperimentView(TriaxialRockyShearExperiment *experiment, QJsonObject *description,
                                     QWidget *parent);
    ~TriaxialRockyShearExperimentView() override;

    TriaxialRockyShearExperiment *experiment() const { return m_experiment; }
    void setStepBeginTime(double minutes) { m_stepBeginTime = minutes; }
    double stepBeginTime() const { return m_stepBeginTime; }
    bool isStageEnabled() const { return m_stageEnabled; }
    void setPrecedingStage(bool present, int stage);
    Measurements::Speed loadingSpeed() const;

    // The "DeviatorLoadingSettings" section of the present settings, one line.
    QByteArray settingsSection() const;
    ExperimentManager::Experiment status(const QDateTime &now, int operationIndex) const;

    void setControlsLocked(bool locked) override;

public slots:
    void enableExperimentUI() override;
    void disableExperimentUI() override;
    void setExperiment();
    void clearExperimentSettings() override;
    void getExperimentSettings(QString filename) override;
    void setExperimentSettings(QString filename) override;
    ExperimentManager::Experiment getExperimentStatus() override;
    void setRestoredState(ExperimentManager::Experiment *r_experiment) override;
    void saveCurrentData() override;
    void onReconnectionEvent(int reason) override;

private slots:
    void onShearTypeChanged(int type);
    void on_cmbPressureSetup_currentIndexChanged(int index);
    void steppedOperationStartDelay();
    void on_btnSpecimenParams_clicked();

private:
    void setupReadouts();
    void setupModels();
    void setupConnections();
    void setupPlots();
    // Enables main [index] alone of the four loadings, shows its editor
    // alone, and the deformation limit of the stepped ones.
    void setupLoading(int index);
    void addStressStrainPlot(const QString &xSeries, const QString &ySeries);
    // The unloading's threshold ("от") and target ("до") as shown, on the
    // tick of the unloading; a value of 0 is refused and logged.
    void pushUnloading();
    void pushUnloadThreshold(double kilopascals);
    void pushUnloadTarget(double kilopascals);
    void unloadNow();
    QString instrumentName() const;
    DeviatorSection::Controls controls() const;

    Ui_TriaxialRockyShearExperimentView *ui;
    PanelCurves *m_curves = nullptr;
    TriaxialRockyShearExperiment *m_experiment;
    double m_stepBeginTime = -1.0;
    bool m_stageEnabled = false;
    bool m_precedingSaturation = false;
    bool m_precedingConsolidation = false;
};
