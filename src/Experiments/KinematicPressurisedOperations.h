#pragma once

#include "AbstractOperation.h"
#include "LoadingRateRegulator.h"
#include "Measurements.h"

class ExperimentData;
class KinematicPressurisedLoadingModel;
class LoadFrame;
class QTimer;

// A constant-rate loading in the pressurised cell: the frame moves down,
// from its current speed on, at the speed that keeps the stress rate set in
// the model (a LoadingRateRegulator fed with each scan's vertical pressure,
// within the frame's speed limits), and halts while the cell pressure is
// above its limit; the speed reached is the current speed, which a resumed
// loading starts from.
// The loading ends when the target deformation, or (with unloading enabled)
// the unloading pressure, has held on three consecutive scans; both
// volumeters are then released. The rate each scan sends again goes to the
// board only once its identity register, read after the scan, shows it the
// board the test began on: a board that restarted meanwhile hears no motion
// before the test's restart watch has held the test.
class KinematicPressurisedLoadingOperation : public AbstractOperation
{
    Q_OBJECT

public:
    static constexpr int ScanIntervalMs = 1000;
    // An end condition must hold on more scans than this.
    static constexpr int HitsBeforeEnd = 2;
    // The loading rates the check accepts, kPa/s: above the first, up to the second.
    static constexpr double MinRateKpaPerS = 99.0;
    static constexpr double MaxRateKpaPerS = 5000.0;

    KinematicPressurisedLoadingOperation(ProcessVariables *processVariables, Logger *logger,
                                         QObject *parent = nullptr);

    SanityCheckResult checkSanity() const override;

    KinematicPressurisedLoadingModel *model() const { return m_model; }
    QTimer *scanTimer() const { return m_scanTimer; }
    const QTimer *storeTimer() const { return m_storeTimer; }
    // The speed the loading starts from before it is regulated.
    static Measurements::Speed startSpeed() { return Measurements::Speed::fromMillimetersPerMinute(1.0); }
    void setCurrentSpeed(Measurements::Speed speed) { m_currentSpeed = speed; }
    Measurements::Speed currentSpeed() const { return m_currentSpeed; }
    // The slowest and fastest speeds of the frame: a step of its drive a
    // second, and the drive's maximum speed setting (none when not set).
    static LoadingRateRegulator::Limits speedLimits(const LoadFrame *frame);
    void setMaxCellPressure(Measurements::Pressure pressure) { m_maxCellPressure = pressure; }
    Measurements::Pressure maxCellPressure() const { return m_maxCellPressure; }
    bool readAllSensorsEnabled() const { return m_readAllSensors; }
    void setReadAllSensorsState(bool enable) { m_readAllSensors = enable; }

    virtual LoadFrame *unit() const = 0;

signals:
    // The regulation gave the frame another speed: a record of the test
    // keeps it, so that a resumed loading goes on from it.
    void currentSpeedChanged();

public slots:
    void setTargetForcePressureUnload(double kilopascals);
    void setEnableUnload(bool value) { m_enableUnload = value; }
    // Releases both volumeters and ends the run with success; nothing outside a run.
    void finishOperation();

protected:
    virtual ExperimentData *deformCurve() const = 0;
    virtual ExperimentData *relativeDeformCurve() const = 0;
    virtual ExperimentData *pressureCurve() const = 0;
    void writeDataPoint() override = 0;

    bool begin() override;
    bool stopUnits() override;

    bool m_readAllSensors = false;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onScanTimeout();
    void onIdentityRead(bool kept);

private:
    bool targetDeformReached() const;
    bool targetPressureMet();
    // The next speed from this scan's stress (the regulator's answer).
    void regulateSpeed();
    // Asks for the board's identity; the rate follows once it is confirmed.
    void sendRateOnceConfirmed();

    KinematicPressurisedLoadingModel *m_model;
    QTimer *m_scanTimer;
    QTimer *m_storeTimer;
    bool m_enableUnload = false;
    Measurements::Pressure m_targetForcePressureUnload = Measurements::Pressure::fromKilopascals(1000.0);
    Measurements::Pressure m_maxCellPressure = Measurements::Pressure::fromKilopascals(1500.0);
    Measurements::Speed m_currentSpeed = startSpeed();
    LoadingRateRegulator m_rate;
    int m_targetHitCount = 0;
    int m_unloadHitCount = 0;
    bool m_rateDue = false; // a scan's rate waits for the identity read
    QMetaObject::Connection m_identityHeard;
    // Every force reading is checked against the frame's maximum, not the scans' only.
    QMetaObject::Connection m_forceWatch;
};

// The deviator loadings in the cell drive the load frame and watch its
// vertical series.
template<class Loading>
class LoadFrameDeviator : public Loading
{
public:
    using Loading::Loading;

    LoadFrame *unit() const override;

protected:
    ExperimentData *deformCurve() const override;
    ExperimentData *relativeDeformCurve() const override;
    ExperimentData *pressureCurve() const override;
};

// The pressurised deviator loading on the load frame.
class KinematicPressurisedDeviatorOperation : public LoadFrameDeviator<KinematicPressurisedLoadingOperation>
{
    Q_OBJECT

public:
    KinematicPressurisedDeviatorOperation(ProcessVariables *processVariables, Logger *logger,
                                          QObject *parent = nullptr);

    // 1: the chamber pressure comes through the pore volumeter (a multiplier).
    void setPressureSetup(int setup) { m_pressureSetup = setup; }
    int pressureSetup() const { return m_pressureSetup; }

protected:
    void writeDataPoint() override;

private:
    int m_pressureSetup = 0;
};

// Unloads the specimen in the cell at a constant rate: one volumeter holds the
// chamber pressure present at the start, the frame moves up, and the run ends
// on the first scan whose vertical pressure is below the unloading pressure.
class KinematicUnPressurisedLoadingOperation : public AbstractOperation
{
    Q_OBJECT

public:
    static constexpr int ScanIntervalMs = 1000;

    KinematicUnPressurisedLoadingOperation(ProcessVariables *processVariables, Logger *logger,
                                           QObject *parent = nullptr);

    SanityCheckResult checkSanity() const override { return {}; }

    QTimer *scanTimer() const { return m_scanTimer; }
    const QTimer *storeTimer() const { return m_storeTimer; }
    void setPressureSetup(int setup) { m_pressureSetup = setup; }
    int pressureSetup() const { return m_pressureSetup; }
    // The vertical pressure (kPa) below which the unloading ends.
    void setTargetUnloadPressure(double kilopascals);
    Measurements::Pressure targetUnloadPressure() const { return m_unloadPressure; }
    bool readAllSensorsEnabled() const { return m_readAllSensors; }
    void setReadAllSensorsState(bool enable) { m_readAllSensors = enable; }

    virtual LoadFrame *unit() const = 0;

protected:
    virtual ExperimentData *deformCurve() const = 0;
    virtual ExperimentData *relativeDeformCurve() const = 0;
    virtual ExperimentData *pressureCurve() const = 0;
    void writeDataPoint() override = 0;

    bool begin() override;
    bool stopUnits() override;

    bool m_readAllSensors = false;
    int m_pressureSetup = 0;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onScanTimeout();

private:
    QTimer *m_scanTimer;
    QTimer *m_storeTimer;
    Measurements::Pressure m_unloadPressure = Measurements::Pressure::fromKilopascals(300.0);
    Measurements::Speed m_unloadSpeed = Measurements::Speed::fromMillimetersPerMinute(0.4);
};

// The unloading of the deviator test on the load frame.
class KinematicUnPressurisedDeviatorOperation : public LoadFrameDeviator<KinematicUnPressurisedLoadingOperation>
{
    Q_OBJECT

public:
    KinematicUnPressurisedDeviatorOperation(ProcessVariables *processVariables, Logger *logger,
                                            QObject *parent = nullptr);

protected:
    void writeDataPoint() override;
};
