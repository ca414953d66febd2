/*
 * Sends read, zero and calibration commands of a sensor to the controller board and takes the
 * answers in. Reads, whether polled or asked for singly, end in onRequestFinished(): a calibrated
 * reading passes the zero check, the optional filter and the overload watch before it is stored,
 * while a raw count is stored directly. The setters emit only on a change, so subscribers are not
 * called again for a repeated value. Filter state and last value belong to the sensor, the
 * overload count to the watched unit.
 */
#include "Sensor.h"

#include "InstrumentConfig.h"
#include "InstrumentContext.h"
#include "InstrumentRequest.h"
#include "SettingsManager.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

using ControllerRegister::functionIndex;

// Trace names of the filtered sensors by function index; the others are not filtered.
QString filterTraceName(int index)
{
    switch (index) {
    case functionIndex(ControllerRegister::SensPress0): return QStringLiteral("SensPressure0");
    case functionIndex(ControllerRegister::SensPress1): return QStringLiteral("SensPressure1");
    case functionIndex(ControllerRegister::SensLoad0): return QStringLiteral("SensLoad0");
    case functionIndex(ControllerRegister::SensLoad1): return QStringLiteral("SensLoad1");
    default: return QString();
    }
}

// The force sensors whose readings watch a loading unit for overload.
constexpr int LoadFrameForce = functionIndex(ControllerRegister::SensLoad0);
constexpr int ShearDeviceForce = functionIndex(ControllerRegister::SensLoad1);

} // namespace

Sensor::Sensor(int reg, InstrumentClient *client, QObject *parent)
    : InstrumentFunction(reg, 2, client, parent)
{
}

bool Sensor::read()
{
    return sendGetCommand(ControllerCommand::word(ControllerCommand::SensorRead));
}

bool Sensor::read(Answered answered)
{
    return sendGetCommand(ControllerCommand::word(ControllerCommand::SensorRead), std::move(answered));
}

bool Sensor::readRaw()
{
    return sendGetCommand(ControllerCommand::word(ControllerCommand::SensorReadRaw));
}

bool Sensor::setZero(Answered answered)
{
    // The result tells whether the command went out; how the board took it is heard through
    // answered.
    const bool ok = sendZeroCommand(ControllerCommand::word(ControllerCommand::SensorNull), std::move(answered));
    // The value drops to 0 at once, without waiting for the board. A reading that arrives while
    // the zero is still on its way is discarded in onRequestFinished(), or it would bring the old
    // value back.
    if (ok)
        setValue(0.0);
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO << tr("success = %1").arg(ok ? 1 : 0);
    if (ok)
        emit zeroTaken();
    return ok;
}

bool Sensor::resetZero(Answered answered)
{
    // Unlike setZero(), this leaves the stored value alone: it changes with the next accepted
    // reading.
    const bool ok = sendSimpleCommand(ControllerCommand::word(ControllerCommand::SensorReset), std::move(answered));
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO << tr("result = %1").arg(ok ? 1 : 0);
    return ok;
}

bool Sensor::setCalibration(const CalData &calibration)
{
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO
                       << QStringLiteral("intercept=%1    slope=%2").arg(calibration.intercept).arg(calibration.slope);
    return sendSetCommand(ControllerCommand::word(ControllerCommand::SensorCalStore), ControllerRegister::Calib0,
                          QVariant::fromValue(calibration));
}

float Sensor::filter(float z, float R, float Q, QString name)
{
    // On a fresh sensor with R = 2 and Q = 1 the predicted variance is 1 + 1 = 2, the gain 2 / 4 =
    // 0.5 and the corrected variance 1 again, so two readings of 10 give the estimates 5 and 7.5.
    // A larger R lowers the gain and smooths more; a larger Q raises it and follows faster.
    m_predictedVariance = m_correctedVariance + Q;
    m_gain = m_predictedVariance / (m_predictedVariance + R);
    m_correctedVariance = (1.0f - m_gain) * m_predictedVariance;
    m_previousEstimate = m_estimate;
    m_previousEstimateCopy = m_estimate;
    m_estimate = m_previousEstimate + m_gain * (z - m_previousEstimate);

    if (!name.isEmpty() && SettingsManager::instance().enableDebugFilter()) {
        qDebug().noquote() << instrumentName() << Q_FUNC_INFO << name << "src =" << QString::number(z, 'g', 7)
                           << " prep =" << QString::number(m_estimate, 'g', 7);
    }
    return m_estimate;
}

void Sensor::emitCachedValues(int mask)
{
    // Emitted without comparing, so a new subscriber gets the current value even if it does not
    // change for a long time.
    if (mask & 1)
        emit valueChanged(m_value);
    if (mask & 2)
        emit adcValueChanged(m_adcValue);
}

void Sensor::poll()
{
    // Each kind is requested only while somebody subscribes to it, which keeps unwanted reads off
    // the bus.
    if (subscriberCount(1) > 0)
        read();
    if (subscriberCount(2) > 0)
        readRaw();
}

void Sensor::onRequestFinished()
{
    InstrumentRequest *request = takeFinishedRequest();
    if (!request)
        return;
    // A failed request leaves the value, the filter state and the overload count as they were.
    if (request->error() != InstrumentRequest::NoError)
        return;

    const quint16 command = request->command();
    switch (ControllerCommand::codeOf(command)) {
    case ControllerCommand::SensorRead: {
        // Read while a zero of the sensor was on its way: of the old zero.
        if (zeroOnItsWay())
            return;
        float word;
        if (!resultToFloat(request->result(), word))
            return; // a short answer is a failed read
        double reading = word;
        const int index = ControllerCommand::indexOf(command);
        const QString traceName = filterTraceName(index);
        const UnitConfig *config = unitConfig();
        // The configured range serves as the measurement variance R and speedReaction as the
        // process variance Q. The overload watch below therefore sees the filtered reading.
        if (!traceName.isEmpty() && config && config->filter.enabled)
            reading = filter(float(reading), config->filter.range, config->filter.speedReaction, traceName);
        // Has to run before setValue(), because the watch takes m_value for the previous reading;
        // afterwards each reading would equal it and a falling force would count as standing.
        watchOverload(index, reading);
        // Set before the signal, so a slot of valueChanged() already finds hasReading() true. A
        // first reading of 0 emits nothing but still counts as a reading.
        m_hasReading = true;
        setValue(reading);
        break;
    }
    case ControllerCommand::SensorReadRaw: {
        qint32 count;
        if (resultToInt(request->result(), count))
            setAdcValue(count);
        break;
    }
    default:
        break;
    }
}

void Sensor::watchOverload(int index, double reading)
{
    if (index != LoadFrameForce && index != ShearDeviceForce)
        return;
    const InstrumentContext *context = instrument();
    const UnitConfig *config = unitConfig();
    if (!context || !config)
        return;
    OverloadWatchedUnit *unit = index == LoadFrameForce ? context->loadFrameWatch() : context->shearDeviceWatch();
    if (!unit)
        return;

    const double maxForce = config->maxForce.toNewtons();
    const char *const frame = index == LoadFrameForce ? "loadFrame0" : "loadFrame1";
    // The watch is a step of the reading handler and logs under its name.
    const char *const where = "virtual void Sensor::onRequestFinished()";
    // A reading equal to the limit is no overload and ends the count.
    if (!(reading > maxForce)) {
        unit->setOverloadCount(0);
    } else if (reading >= m_value) {
        // Not below the reading just before (m_value until this reading is
        // set): the force still rises, or stands.
        unit->setOverloadCount(unit->overloadCount() + 1);
        // A single reading over the limit does not stop the unit. With a limit of 500 N, readings
        // of 490, 510, 520 count 0, 1, 2 and stop it at 520; 490, 510, 505, 507 count 0, 1, 1, 2,
        // since a falling reading over the limit neither counts nor resets.
        if (unit->overloadCount() >= 2) {
            qDebug().noquote() << instrumentName() << where
                               << QStringLiteral("Start stop %1, overload, curForce =").arg(QLatin1String(frame))
                               << reading << "  \tmaxForce" << maxForce;
            unit->stopOnOverload();
        }
    } else {
        qDebug().noquote()
            << instrumentName() << where
            << QStringLiteral("Force decreases, continue move %1, overload, curForce =").arg(QLatin1String(frame))
            << reading << "  \tmaxForce" << maxForce;
    }
}

void Sensor::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(value);
}

void Sensor::setAdcValue(int value)
{
    if (value == m_adcValue)
        return;
    m_adcValue = value;
    emit adcValueChanged(value);
}
