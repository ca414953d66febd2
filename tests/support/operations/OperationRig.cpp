#include "OperationRig.h"

#include "Controller.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "LogMessages.h"
#include "ProcessVariables.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "Stepper.h"
#include "Volumeter.h"

#include <cstring>

using namespace Measurements;

QVector<quint16> intWords(qint32 value)
{
    const quint32 bits = quint32(value);
    return {quint16(bits & 0xFFFF), quint16(bits >> 16)};
}

QVector<quint16> floatWords(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {quint16(bits & 0xFFFF), quint16(bits >> 16)};
}

namespace {

// A ceiling for the scripted board's answers, not a measurement: a busy
// machine may take seconds.
constexpr int AnswerWaitMs = 15000;

void configure(InstrumentConfig *config)
{
    config->pollPeriodPort = 20;
    for (const char *unit : {"loadFrame", "shearDevice", "cellVolumeter"})
        config->unitConfig(QLatin1String(unit))->reducer.stepDistance = Length::fromMicrometers(1.0);
}

bool readSensor(OperationRig &rig, Sensor *sensor, float value)
{
    rig.reportFloat(sensor->functionIndex(), value);
    sensor->subscribe(1, true);
    // The value a sensor starts with is no reading of the board's.
    const bool read =
        QTest::qWaitFor([&] { return sensor->hasReading() && sensor->value() == double(value); }, AnswerWaitMs);
    sensor->subscribe(1, false);
    return read;
}

} // namespace

OperationRig::OperationRig(const std::function<void(InstrumentConfig *)> &configureMore)
    : UnitRig([&configureMore](InstrumentConfig *config) {
        configure(config);
        if (configureMore)
            configureMore(config);
    })
    , logger(&json)
{
    // The tests of the operations script single functions and set registers directly.
    reportAll = false;
    // A regulator reports its target reached only when the test says so (settleRegulator).
    for (LoadFrame *unit : {units().loadFrame, units().shearDevice})
        report(unit->controller()->functionIndex(), 0);
    instrument->updatePollInterval();
    specimen.setDiameter(Length::fromMillimeters(38.0));
    specimen.setHeight(Length::fromMillimeters(76.0));
    pv.reset(new ProcessVariables(instrument.get(), &specimen, &json));
    // The operations run as within a run of a test: the cell volume counts.
    pv->beginCellVolumeCount();
    logger.setInstrumentName([this] { return pv->instrumentName(); });
}

OperationRig::~OperationRig() = default;

QStringList OperationRig::messages() const
{
    return logMessages(logger);
}

bool OperationRig::logged(const QString &text) const
{
    for (const QString &message : messages()) {
        if (message.contains(text))
            return true;
    }
    return false;
}

bool OperationRig::readForce(LoadFrame *unit, double newtons)
{
    return readSensor(*this, unit->sensor(0), float(newtons));
}

bool OperationRig::readDeform(LoadFrame *unit, double micrometres)
{
    return readSensor(*this, unit->sensor(1), float(micrometres));
}

bool OperationRig::readPressure(Volumeter *unit, double pascals)
{
    return readSensor(*this, unit->sensor(0), float(pascals));
}

bool OperationRig::reportDriveStatus(LoadFrame *unit, int status)
{
    Stepper *stepper = unit->stepper();
    report(stepper->functionIndex(), status);
    stepper->requestStatus();
    return QTest::qWaitFor([&] { return stepper->status() == status; }, AnswerWaitMs);
}

bool OperationRig::settleRegulator(StepperUnit *unit)
{
    const int index = unit->controller()->functionIndex();
    report(index, 1);
    const bool locked = QTest::qWaitFor([&] { return unit->state() == StepperUnit::Locked; }, AnswerWaitMs);
    // Later targets are not reached before the test says so.
    report(index, 0);
    return locked;
}

QList<SentCommand> OperationRig::takeCommands()
{
    waitQueued();
    const QList<SentCommand> result = sent;
    sent.clear();
    return result;
}

QList<double> OperationRig::takeForceTargets(LoadFrame *unit)
{
    const int index = unit->controller()->functionIndex();
    QList<double> targets;
    for (const SentCommand &command : takeCommands()) {
        if (command.code() == ControllerCommand::ControllerSet && command.index() == index)
            targets << command.floatValue();
    }
    return targets;
}
