#pragma once

#include "AbstractExperiment.h"
#include "HelpTip.h"

class AdvancedKinematicDeviatorOperation;
class AdvancedSaturationOperation;
class CellPressureOperation;
class CellSimplePressureOperation;
class KinematicLoadingOperation;
class KinematicPressurisedDeviatorOperation;
class KinematicPressurisedLoadingOperation;
class KinematicUnPressurisedLoadingOperation;
class SaveResultOperation;
class SimpleSaturationOperation;
class Instrument;
class StaticLoadingOperation;

// The units a triaxial stage polls, switched on and off as one: the units it
// always polls, and the shear device and the auxiliary sensor when it reads
// all sensors. Switching to the state it is in does nothing, and switching
// off ends exactly the polls it switched on, so no unit is counted twice.
class StagePolling
{
public:
    enum Unit { LoadFrameSensors, CellSensors, CellStepper, PoreSensors, PoreStepper, ShearSensors, AuxSensors };

    explicit StagePolling(const QList<Unit> &always) : m_always(always) {}

    void switchTo(Instrument *instrument, bool on, bool readAllSensors);
    // Polls afresh with the read-all-sensors choice as the new set: switching
    // on widens the polling without counting a unit twice, switching off ends
    // every poll of the stage.
    void restart(Instrument *instrument, bool on);

private:
    QList<Unit> m_always;
    bool m_on = false;
    bool m_withExtras = false;
};

// The automatic triaxial test (type 37): it runs no operations of its own;
// the chain view builds the stage experiments beside it. After a reconnection
// it tells the view whether the board lost the positions of the load frame
// and both volumeters.
class TriaxialAutoExperiment : public AbstractExperiment
{
public:
    explicit TriaxialAutoExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

protected:
    void onSoftRestoreTimerTimeout() override;
};

// Stage 1 of the automatic triaxial test: the load frame is brought to the
// cell's piston, then the specimen is saturated by cell-pressure steps
// (main [0], on) or by back pressure (main [1], switched by the view); a
// completed saturation by cell-pressure steps ends the main list early, and
// the result is saved.
class TriaxialSaturationExperiment : public AbstractExperiment
{
    Q_OBJECT

public:
    enum InitialOperation { Adjustment = 0, DeformZero = 1 };
    enum MainOperation { SimpleSaturation = 0, AdvancedSaturation = 1 };
    enum FinishingOperation { SaveResult = 0 };

    explicit TriaxialSaturationExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);
    ~TriaxialSaturationExperiment() override;

    // The tip of the load-frame adjustment, built once and shared by every
    // saturation stage.
    static const HelpTip &adjustmentTip();

    // Main [0] and [1]; null when something else is there or the list is shorter.
    SimpleSaturationOperation *simpleSaturationOperation() const;
    AdvancedSaturationOperation *advancedSaturationOperation() const;
    // Finishing [0]; null when something else is there or the list is shorter.
    SaveResultOperation *saveResultOperation() const;

    void setReadAllSensorsState(bool on);

public slots:
    void nextStep();
    void setAutoMode(bool enabled);
    void onCurrentStepChanged();

protected:
    void subscribeSensors(bool on) override;

private:
    StagePolling m_polling;
};

// The deviator loadings the soil and the rock stages share at main [0] to
// [3] (static, kinematic, stepped kinematic, pressurised), with the
// operator's next step and automatic mode, the read-all-sensors switch and
// the stage's polling.
class TriaxialDeviatorExperiment : public AbstractExperiment
{
    Q_OBJECT

public:
    enum MainOperation { StaticDeviator = 0, KinematicDeviator = 1, AdvancedKinematicDeviator = 2, PressurisedDeviator = 3 };

    ~TriaxialDeviatorExperiment() override;

    StaticLoadingOperation *staticLoadingOperation() const;
    KinematicLoadingOperation *kinematicLoadingOperation() const;
    AdvancedKinematicDeviatorOperation *advancedKinematicDeviatorOperation() const;
    KinematicPressurisedLoadingOperation *kinematicPressurisedLoadingOperation() const;

    // With true, the extra series are created and every loading of the main
    // list stores the extra values.
    void setReadAllSensorsState(bool on);

public slots:
    void nextStep();
    void setAutoMode(bool enabled);
    void onCurrentStepChanged();
    void onOperationStarted();

protected:
    TriaxialDeviatorExperiment(ProcessVariables *processVariables, const QList<StagePolling::Unit> &polled,
                               QObject *parent);

    // Main [0] to [3], built with the stage as their parent.
    QList<AbstractOperation *> deviatorLoadings();
    void subscribeSensors(bool on) override;

private:
    StagePolling m_polling;
};

// The deviator loading of the soil triaxial test: preparation (gap, force
// zero, approach, drainage, cell pressure, zeros), one of four loadings, and
// the unloading of both volumeters and the parking of the load frame.
class TriaxialShearExperiment : public TriaxialDeviatorExperiment
{
    Q_OBJECT

public:
    enum InitialOperation {
        Adjustment = 0, GapCorrection = 1, ForceZero = 2, DeformAdjust = 3, Drainage = 4, CellPressure = 5,
        DeformZero = 6, VolumeDeformZero = 7
    };
    enum FinishingOperation { PoreReset = 0, CellReset = 1, Parking = 2, ForceReset = 3 };

    explicit TriaxialShearExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    CellPressureOperation *cellPressureOperation() const;
};

// The triaxial test of rock specimens (type 38): the cell pressure without a
// force compensation, a 1.0 mm gap, one of five loadings (the fifth without
// a pressure), and the unloading of the cell volumeter and the parking of the
// load frame.
class TriaxialRockyShearExperiment : public TriaxialDeviatorExperiment
{
    Q_OBJECT

public:
    static constexpr double GapMm = 1.0;
    static constexpr int UnPressurisedDeviator = 4;

    enum InitialOperation {
        CellPressure = 0, GapCorrection = 1, ForceZero = 2, Adjustment = 3, DeformZero = 4, VolumeDeformZero = 5
    };
    enum FinishingOperation { CellReset = 0, Parking = 1, ForceReset = 2 };

    explicit TriaxialRockyShearExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    CellSimplePressureOperation *cellSimplePressureOperation() const;
    KinematicPressurisedDeviatorOperation *kinematicPressurisedDeviatorOperation() const;
    KinematicUnPressurisedLoadingOperation *kinematicUnPressurisedLoadingOperation() const;
};
