#include "Volumeter.h"

#include "Controller.h"
#include "InstrumentConfig.h"
#include "Sensor.h"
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
    if (!isValidTarget(targetPa, Q_FUNC_INFO, "targetPressure"))
        return false;
    if (!(targetPa <= configuration().maxPressure.toPascals()))
        return false;

    // The regulator holds what it is given: the pressure the step asks for,
    // the same whichever side the pressure is on, so a step started afresh
    // and the same step resumed give the board one and the same target.
    return setTarget(targetPa);
}

bool Volumeter::holdPressure()
{
    if (isTargetReached(m_pressure.toPascals()) && state() == Locked)
        return true;
    return setPressure(m_pressure);
}

bool Volumeter::setPressureZero()
{
    return sensor(0)->setZero();
}

bool Volumeter::resetPressureZero()
{
    return sensor(0)->resetZero();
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
