#pragma once

#include "Measurements.h"
#include "SensorUnit.h"

// The auxiliary pressure sensor of an instrument (sensor 0); no drive, no name.
class AuxDevices : public SensorUnit
{
    Q_OBJECT

public:
    AuxDevices(Sensor *sensor, QObject *parent);

    bool setPressureZero();
    bool resetPressureZero();
    Measurements::Pressure pressure() const { return m_auxPressure; }

signals:
    void auxPressureChanged(Measurements::Pressure pressure);

private slots:
    void onAuxPressureSensorValueChanged(double pressurePascals);

private:
    Measurements::Pressure m_auxPressure = Measurements::Pressure::fromPascals(0.0);
};
