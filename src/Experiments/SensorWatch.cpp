/*
 * Turns changes in the sensors' read state into messages in the logs of the running chains.
 * listen() connects the sensors to onReadStateChanged(), which checks each change against m_told
 * and so speaks only when a sensor stops being current or becomes current again. begin() puts the
 * sensors already stale at a chain's start into the same set, so their recovery is announced too.
 * The instrument is asked of the owner at each call, and listen() connects only the sensors it has
 * at that moment.
 */
#include "SensorWatch.h"

#include "AuxDevices.h"
#include "ExperimentChain.h"
#include "ForceSeating.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "Sensor.h"
#include "Volumeter.h"

#include <QCoreApplication>

namespace {

// What each sensor of a unit measures, by its index in the unit.
const char *const LoadingSensors[] = {QT_TRANSLATE_NOOP("SensorWatch", "Датчик силы"),
                                      QT_TRANSLATE_NOOP("SensorWatch", "Датчик деформации")};
const char *const VolumeterSensor = QT_TRANSLATE_NOOP("SensorWatch", "Датчик давления");
const char *const AuxSensor = QT_TRANSLATE_NOOP("SensorWatch", "Доп. датчик давления");

// The texts above are only marked for translation, in the context "SensorWatch". The lookup has to
// name the same context, or the source text comes back untranslated.
QString translated(const char *text)
{
    return QCoreApplication::translate("SensorWatch", text);
}

} // namespace

SensorWatch::SensorWatch(Owner owner, QObject *parent)
    : QObject(parent)
    , m_owner(std::move(owner))
{
}

void SensorWatch::listen()
{
    // The lambda carries the sensor to the handler, and with this as context the connection ends
    // with the watch.
    for (Sensor *sensor : sensors(m_owner.instrument()))
        connect(sensor, &InstrumentFunction::readStateChanged, this, [this, sensor] { onReadStateChanged(sensor); });
}

QList<Sensor *> SensorWatch::sensors(const Instrument *instrument)
{
    QList<Sensor *> list;
    if (!instrument)
        return list;
    const InstrumentUnits units = instrument->units();
    const SensorUnit *const all[] = {units.loadFrame, units.shearDevice, units.cellVolumeter, units.poreVolumeter,
                                     units.auxDevices};
    for (const SensorUnit *unit : all) {
        for (Sensor *sensor : unit ? unit->sensors() : QList<Sensor *>()) {
            // A sensor listed by two units is taken once, so it gets one connection and one
            // warning per chain start.
            if (!list.contains(sensor))
                list << sensor;
        }
    }
    return list;
}

QString SensorWatch::caption(const Sensor *sensor, const Instrument *instrument)
{
    if (!sensor || !instrument)
        return QString();
    const InstrumentUnits units = instrument->units();
    for (LoadFrame *unit : {units.loadFrame, units.shearDevice}) {
        // The bound matches the two entries of LoadingSensors. value() gives null past the end of
        // a shorter list, which cannot equal the sensor checked above.
        for (int index = 0; unit && index < 2; ++index) {
            if (unit->sensors().value(index) == sensor)
                return QStringLiteral("%1 (%2)").arg(translated(LoadingSensors[index]),
                                                     ForceSeating::unitCaption(unit, instrument));
        }
    }
    for (Volumeter *unit : {units.cellVolumeter, units.poreVolumeter}) {
        if (unit && unit->sensors().value(0) == sensor)
            return QStringLiteral("%1 (%2)").arg(translated(VolumeterSensor), ForceSeating::unitCaption(unit, instrument));
    }
    if (units.auxDevices && units.auxDevices->sensors().value(0) == sensor)
        return translated(AuxSensor);
    return QString();
}

QString SensorWatch::staleText(const Sensor *sensor, const Instrument *instrument)
{
    return tr("%1: %2. Показание не обновляется, запись данных приостановлена до его новых показаний.")
        .arg(caption(sensor, instrument), InstrumentFunction::readStateReason(sensor->readState()));
}

void SensorWatch::onReadStateChanged(Sensor *sensor)
{
    const Instrument *instrument = m_owner.instrument();
    const QString name = caption(sensor, instrument);
    if (name.isEmpty())
        return;
    const bool current = sensor->readState() == InstrumentFunction::ReadState::Current;
    if (!current && !m_told.contains(sensor)) {
        // Remembered even when no chain runs, as begin() tells a later chain. A change from one
        // stale state to another finds the sensor here already and stays silent.
        m_told.insert(sensor);
        for (ExperimentChain *chain : qAsConst(m_owner.chains))
            tell(chain, staleText(sensor, instrument), true);
    } else if (current && m_told.remove(sensor)) {
        // remove() succeeds only for a sensor reported stale before, so one that was current all
        // along is not announced.
        for (ExperimentChain *chain : qAsConst(m_owner.chains))
            tell(chain, tr("%1 снова опрашивается. Запись данных продолжится.").arg(name), false);
    }
}

void SensorWatch::begin(ExperimentChain *chain)
{
    const Instrument *instrument = m_owner.instrument();
    if (!chain->logger())
        return;
    for (const Sensor *sensor : sensors(instrument)) {
        if (sensor->readState() == InstrumentFunction::ReadState::Current)
            continue;
        // For a sensor already in the set this changes nothing, but the new chain still gets its
        // own warning.
        m_told.insert(sensor);
        chain->logger()->warning(staleText(sensor, instrument));
    }
}

void SensorWatch::tell(ExperimentChain *chain, const QString &text, bool warning) const
{
    if (!runs(chain) || !chain->logger())
        return;
    if (warning)
        chain->logger()->warning(text);
    else
        chain->logger()->info(text);
}

bool SensorWatch::runs(const ExperimentChain *chain)
{
    return !chain->isIdle() && !chain->isFinished();
}
