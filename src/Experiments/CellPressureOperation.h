#pragma once

#include "AbstractOperation.h"
#include "Measurements.h"

class AuxDevices;
class LoadFrame;
class QTimer;
class Volumeter;

// What the two cell-pressure stages share: the target, the units, the start
// of a pressure by a volumeter or by a hand pump, and units that keep
// holding at the end.
class AbstractCellPressureOperation : public AbstractOperation
{
    Q_OBJECT

public:
    Measurements::Pressure targetPressure() const { return m_targetPressure; }
    // A target the driven volumeter would not take refuses the start: said
    // before anything opens or moves, as the volumeter's own refusal.
    QString pressureRefusal(const LoadsBefore &before) const override;
    // The target: the cell holds it when the operation has run.
    std::optional<Measurements::Pressure> cellPressureSet() const override { return m_targetPressure; }

public slots:
    void setTargetCellPressure(double pressureKPa);

protected:
    AbstractCellPressureOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent);

    bool stopUnits() override;

    // The load frame unlocked and the driven volumeter given the command; the
    // target announced and the transition begun.
    bool startPressure(Volumeter *driven, const Measurements::Pressure &command);
    // The load frame unlocked and the operator asked for the target.
    bool askForHandPump();
    // The volumeter the run drives and the pressure it asks of it; null
    // for a hand pump.
    virtual Volumeter *drivenVolumeter() const = 0;
    virtual Measurements::Pressure command() const { return m_targetPressure; }

    LoadFrame *const m_loadFrame;
    Volumeter *const m_cellVolumeter;
    AuxDevices *const m_auxDevices;
    Measurements::Pressure m_targetPressure = Measurements::Pressure::fromKilopascals(50.0);
};

// Raises the pressure in the triaxial cell to a target, then compensates the
// force with which the cell pressure pushes the loading piston: the load
// frame holds the piston force, and the operation ends when it does. The
// pressure comes from the cell volumeter (mode 0), from the cell volumeter
// through a pressure multiplier (mode 1: the target over the multiplier's
// coefficient) or from a hand pump (mode 2: the auxiliary sensor tells when
// the target is reached). The units keep holding at the end.
class CellPressureOperation : public AbstractCellPressureOperation
{
    Q_OBJECT

public:
    enum OperationMode { WithoutMultiplier = 0, Multiplier = 1, HandPump = 2 };

    static constexpr double LoadFrameSpeedScaling = 100.0;

    CellPressureOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    SanityCheckResult checkSanity() const override;

    int operationMode() const { return m_operationMode; }

public slots:
    void setOperationMode(int type);

protected:
    bool begin() override;
    bool setSpeedScaling(bool on) override;
    Volumeter *drivenVolumeter() const override;
    Measurements::Pressure command() const override;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onLoadFrameStateChanged(int state);
    void onCellVolumeterStateChanged(int state);
    void onAuxPressureChanged(Measurements::Pressure pressure);

private:
    // The multiplier's coefficient of the cell volumeter (1.0 without a configuration).
    double multiplicationCoefficient() const;
    QString multiplierRefusal() const;
    void compensate();

    int m_operationMode = WithoutMultiplier;
};

// Raises the cell pressure of the rock triaxial test to a target without a
// force compensation: through the cell volumeter (mode 0), through the pore
// volumeter driving a multiplier to the full target (mode 1, which also ends
// on a scan that finds the pore pressure at the target) or by a hand pump
// (mode 2, which ends when either volumeter holds its target or when the
// experiment stops it). The volumeters keep holding at the end.
class CellSimplePressureOperation : public AbstractCellPressureOperation
{
    Q_OBJECT

public:
    enum OperationMode { WithoutMultiplier = 0, Multiplier = 1, HandPump = 2 };
    Q_ENUM(OperationMode)

    static constexpr int ScanIntervalMs = 1000;

    CellSimplePressureOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    OperationMode operationMode() const { return m_operationMode; }
    const QTimer *pressureTimer() const { return m_pressureTimer; }

public slots:
    void setOperationMode(CellSimplePressureOperation::OperationMode type);

protected:
    bool begin() override;
    bool setSpeedScaling(bool on) override;
    Volumeter *drivenVolumeter() const override;

private slots:
    void connectSlots() override;
    void disconnectSlots() override;
    void onScanTimeout();
    void onCellVolumeterStateChanged(int state);

private:
    bool stopOperation();

    OperationMode m_operationMode = WithoutMultiplier;
    Volumeter *const m_poreVolumeter;
    QTimer *m_pressureTimer;
};
