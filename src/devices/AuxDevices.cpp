/*
 * Passes zeroing on to sensor 0 and caches its pascal readings as a pressure, stored before
 * auxPressureChanged goes out so that listeners calling pressure() see the new value.
 */
#include "AuxDevices.h"

#include "Sensor.h"

AuxDevices::AuxDevices(Sensor *sensor, QObject *parent) : SensorUnit({sensor}, parent)
{
    connect(sensor, &Sensor::valueChanged, this, &AuxDevices::onAuxPressureSensorValueChanged);
}

bool AuxDevices::setPressureZero()
{
    return sensor(0)->setZero();
}

bool AuxDevices::resetPressureZero()
{
    return sensor(0)->resetZero();
}

void AuxDevices::onAuxPressureSensorValueChanged(double pressurePascals)
{
    m_auxPressure = Measurements::Pressure::fromPascals(pressurePascals);
    emit auxPressureChanged(m_auxPressure);
}
