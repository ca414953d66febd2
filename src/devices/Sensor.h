#pragma once

#include "ControllerProtocol.h"
#include "InstrumentFunction.h"

// A sensor of the controller board: calibrated reading (poll kind bit 0), raw
// converter count (bit 1), zeroing (the value reads 0 from the command on; a
// reading the board answers before it took the zero is left out), calibration
// store, the optional scalar Kalman filter of the pressure and force
// readings, and the overload watch of the two force sensors.
class Sensor : public InstrumentFunction
{
    Q_OBJECT

public:
    Sensor(int reg, InstrumentClient *client, QObject *parent);

    bool read();
    // One read of its own; `answered` hears the board's answer once the
    // value is taken in.
    bool read(Answered answered);
    bool readRaw();
    // The board's answer to the zero, when given, is handed on (its error,
    // InstrumentRequest::NoError when the board took it).
    bool setZero(Answered answered = {});
    // The same for the drop of the zero.
    bool resetZero(Answered answered = {});
    bool setCalibration(const CalData &calibration);

    double value() const { return m_value; }
    // The board has answered a read of the value: value() is not merely the
    // 0 a sensor starts with (which a subscription hands on as it is).
    bool hasReading() const { return m_hasReading; }
    int adcValue() const { return m_adcValue; }

    // One step of the filter on this sensor's state: reading z, measurement
    // variance R, process variance Q; name labels the debug trace.
    float filter(float z, float R, float Q, QString name);

public slots:
    void emitCachedValues(int mask) override;

signals:
    void valueChanged(double value);
    void adcValueChanged(int value);
    // A zero was sent to the board (setZero): the value counts from it.
    void zeroTaken();

protected:
    quint8 pollCode(int kindMask) const override
    {
        return kindMask == 1 ? ControllerCommand::SensorRead : kindMask == 2 ? ControllerCommand::SensorReadRaw : 0;
    }

protected slots:
    void poll() override;
    void onRequestFinished() override;

private:
    void setValue(double value);
    void setAdcValue(int value);
    void watchOverload(int index, double reading);

    // Filter state.
    float m_predictedVariance = 0.0f;
    float m_gain = 0.0f;
    float m_correctedVariance = 1.0f;
    float m_previousEstimate = 0.0f;
    float m_previousEstimateCopy = 0.0f;
    float m_estimate = 0.0f;

    double m_value = 0.0;
    bool m_hasReading = false;
    int m_adcValue = 0;
};
