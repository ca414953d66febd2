#include "Volumeter.h"

#include "Controller.h"
#include "InstrumentConfig.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "Stepper.h"

#include <QDebug>
#include <cmath>

using Measurements::Length;
using Measurements::Pressure;
using Measurements::Volume;

Volumeter::Volumeter(const QString &name, Sensor *pressureSensor, Stepper *stepper, Controller *controller,
                     QObject *parent)
    : StepperUnit({pressureSensor}, stepper, controller, parent)
{
    qDebug() << "--------------Volumeter----------------";
    setName(name);
    const QList<UnitNameResolver *> functions{stepper, controller, pressureSensor};
    for (UnitNameResolver *function : functions) {
        function->setName(name);
        qDebug().noquote() << instrumentName() << function->name();
    }
    qDebug() << "---------------------------------------";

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

    const double bandPa = SettingsManager::instance().rangePressureVolumeter() * 1000.0;
    const double controllerTarget = m_pressure.toPascals() < targetPa ? targetPa + bandPa : targetPa - bandPa;
    return setTarget(controllerTarget);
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
    const double current = m_pressure.toPascals();
    if (std::isnan(current) || std::isnan(targetPa))
        return false;
    return std::abs(current - targetPa) <= pressureTolerancePa;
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
