#pragma once

#include "UnitNameResolver.h"

#include <QList>

class Sensor;

// A named group of sensor functions of one instrument, the part of the
// instrument that the experiments watch. Base of every unit.
//
// Unit errors (errorOccured), which the instrument turns into its own error
// report (Instrument::onUnitError):
//   CommunicationError (0)  a request of one of the unit's functions failed on
//                           the bus (the functions' error codes 0 "request
//                           error" and 1 "network error");
//   OverloadError (1)       a load frame was stopped by the overload watch of
//                           its force sensor (LoadFrame);
//   EndstopError (2)        the drive ran into an end stop while its regulator
//                           was driving it (Setting, Unsetting, Locked;
//                           StepperUnit): the target lies beyond the travel;
//   UnknownError (3)        a function reported an error code of no known kind.
// The units never raise an error for commands they refuse (those return false).
class SensorUnit : public UnitNameResolver
{
    Q_OBJECT

public:
    enum UnitError { CommunicationError = 0, OverloadError = 1, EndstopError = 2, UnknownError = 3 };

    SensorUnit(const QList<Sensor *> &sensors, QObject *parent);

    // Counted subscription of every sensor's calibrated value (poll kind bit 0).
    void subscribeSensors(bool on);
    // Sets the poll interval of every sensor.
    void setPollInterval(int ms);
    // The caller passes an index inside the list.
    Sensor *sensor(int index) const { return m_sensors.at(index); }
    QList<Sensor *> sensors() const { return m_sensors; }
    // Head of the unit's log lines: the instrument name and the unit name.
    QString logHead() const;

public slots:
    // Every poll subscription of the unit's functions cleared, poll timers stopped.
    virtual void unsubscribeAll();

signals:
    void errorOccured(int error);

protected slots:
    // Errors of the unit's functions: a critical log line, then the unit error.
    void onFunctionErrorOccured(int error);

private:
    QList<Sensor *> m_sensors;
};
