/*
 * Passes subscriptions and poll settings on to every sensor of a group and turns the sensors'
 * request errors into unit errors. The constructor connects each sensor to one handler, which logs
 * the error and emits it again, so a listener can connect to the unit alone.
 */
#include "SensorUnit.h"

#include "Sensor.h"

#include <QDebug>

SensorUnit::SensorUnit(const QList<Sensor *> &sensors, QObject *parent)
    : UnitNameResolver(parent), m_sensors(sensors)
{
    for (Sensor *sensor : m_sensors)
        connect(sensor, &Sensor::errorOccured, this, &SensorUnit::onFunctionErrorOccured);
}

void SensorUnit::subscribeSensors(bool on)
{
    for (Sensor *sensor : m_sensors)
        sensor->subscribe(1, on);
}

void SensorUnit::setPollInterval(int ms)
{
    for (Sensor *sensor : m_sensors)
        sensor->setPollInterval(ms);
}

void SensorUnit::unsubscribeAll()
{
    for (Sensor *sensor : m_sensors)
        sensor->unsubscribeAll();
}

void SensorUnit::onFunctionErrorOccured(int error)
{
    // Both bus codes give the same unit error; only the log line keeps them apart.
    switch (error) {
    case 0:
        qCritical().noquote() << logHead() << "SensorUnit::onFunctionErrorOccured() : Request Error";
        emit errorOccured(CommunicationError);
        break;
    case 1:
        qCritical().noquote() << logHead() << "SensorUnit::onFunctionErrorOccured() : Network Error";
        emit errorOccured(CommunicationError);
        break;
    default:
        qCritical().noquote() << logHead() << "SensorUnit::onFunctionErrorOccured() : Unknown Error";
        emit errorOccured(UnknownError);
        break;
    }
}

QString SensorUnit::logHead() const
{
    // A unit without a name logs under the instrument name alone, with no trailing space.
    return name().isEmpty() ? instrumentName() : instrumentName() + QLatin1Char(' ') + name();
}
