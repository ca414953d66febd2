#pragma once

#include "StepperUnit.h"

// A pressure-volume controller: a cylinder whose piston the drive moves, with a
// pressure sensor (sensor 0). Reports the pressure and the volume of the piston
// stroke, and holds a pressure through its regulator (targets in Pa).
class Volumeter : public StepperUnit
{
    Q_OBJECT

public:
    static constexpr double pistonDiameterMm = 50.0;
    static constexpr double pressureTolerancePa = 3000.0;

    Volumeter(const QString &name, Sensor *pressureSensor, Stepper *stepper, Controller *controller,
              QObject *parent);

    // Aims the regulator the pressure band ("rangePressureVolumeter") past the
    // target on the side it is approached from, never past the unit's
    // maximum pressure (aimPast). Refused (false, nothing sent) for a target
    // that is not a number, is negative, or is above that maximum.
    bool setPressure(Measurements::Pressure target);
    // True at once when Locked on the current pressure; otherwise the
    // regulator is given again the aim it was last given (holdAim), or, when
    // it was given none, the present pressure itself.
    bool holdPressure();
    bool releasePressure() { return unsetTarget(); }
    bool setPressureZero();
    bool resetPressureZero();

    // Within 3000 Pa of the current pressure (inclusive); false when either is NaN.
    bool isTargetReached(double targetPa) const override;
    double releaseTarget() const override { return 0.0; }
    // The unit's maximum pressure, Pa.
    double maxTarget() const override;

    Measurements::Pressure pressure() const { return m_pressure; }
    Measurements::Volume volume() const { return m_volume; }

signals:
    void pressureChanged(Measurements::Pressure pressure);
    void volumeChanged();

private slots:
    void onPressureSensorValueChanged(double pressurePascals);
    void onPistonPositionChanged(Measurements::Length position);

private:
    // The "rangePressureVolumeter" setting, in Pa.
    static double bandPa();

    Measurements::Pressure m_pressure = Measurements::Pressure::fromPascals(0.0);
    Measurements::Volume m_volume = Measurements::Volume::fromCubicMillimeters(0.0);
};
