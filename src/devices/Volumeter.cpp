#include "Volumeter.h"

#include "Controller.h"
#include "InstrumentConfig.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "Stepper.h"


using Measurements::Length;
using Measurements::Pressure;
using Measurements::Volume;

Volumeter::Volumeter(const QString &name, Sensor *pressureSensor, Stepper *stepper, Controller *controller,
                     QObject *parent)
    : StepperUnit({pressureSensor}, stepper, controller, parent)
{
    nameUnit("Volumeter", name, {stepper, controller, pressureSensor});

    connect(pressureSensor, &Sensor::valueChanged, this, &Volumeter::onPressureSensorValueChanged);
    connect(this, &StepperUnit::positionChanged, this, &Volumeter::onPistonPositionChanged);
}

bool Volumeter::setPressure(Pressure target)
{
    const double targetPa = target.toPascals();
    if (!isValidTarget(targetPa, Q_FUNC_INFO, "targetPressure") || !(targetPa <= maxTarget()))
        return refuseTarget(targetPa);

    // A regulator that stops at the edge of its band holds the asked
    // pressure only when aimed past it; a step set again keeps the side of
    // its first setting, so the board gets one and the same target.
    return aimPast(targetPa, m_pressure.toPascals(), bandPa());
}

bool Volumeter::holdPressure()
{
    double pressurePa = m_pressure.toPascals();
    // A line open to the air reads about zero, with the converter's noise a
    // little below it: held at zero. Further below, the reading is not a
    // pressure to hold.
    if (pressurePa < 0.0 && pressurePa >= -bandPa())
        pressurePa = 0.0;
    if (isTargetReached(pressurePa) && state() == Locked)
        return true;
    if (aimSide() == AimUnknown && !isValidTarget(pressurePa, Q_FUNC_INFO, "pressure"))
        return false;
    return holdAim(pressurePa, bandPa());
}

double Volumeter::bandPa()
{
    return SettingsManager::instance().rangePressureVolumeter() * 1000.0;
}

bool Volumeter::setPressureZero()
{
    return sensor(0)->setZero();
}

bool Volumeter::resetPressureZero()
{
    return sensor(0)->resetZero();
}

double Volumeter::maxTarget() const
{
    return configuration().maxPressure.toPascals();
}

bool Volumeter::isTargetReached(double targetPa) const
{
    return isWithin(m_pressure.toPascals(), targetPa, pressureTolerancePa);
}

void Volumeter::onPressureSensorValueChanged(double pressurePascals)
{
    m_pressure = Pressure::fromPascals(pressurePascals);
    emit pressureChanged(m_pressure);
}

void Volumeter::onPistonPositionChanged(Length position)
{
    m_volume = Volume::fromDiameterAndHeight(Length::fromMillimeters(pistonDiameterMm), position);
    emit volumeChanged();
}
