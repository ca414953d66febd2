#include "ProcessReadouts.h"

#include "AuxDevices.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "ProcessVariables.h"
#include "ReadoutLabel.h"
#include "ReadoutTexts.h"
#include "Sensor.h"
#include "Stepper.h"
#include "Volumeter.h"

#include <QPointer>

#include <memory>

using namespace Measurements;

namespace ProcessReadouts {
namespace {

// How each kind of value is written.
struct Written
{
    double number;
    int decimals;
};
Written written(const Pressure &pressure) { return {pressure.toKilopascals(), 0}; }
Written written(const Length &length) { return {length.toMillimeters(), 3}; }
Written written(const Volume &volume) { return {volume.toCubicCentimeters(), 2}; }

// The board function whose reading the value is made of; null without the unit.
InstrumentFunction *source(const ProcessVariables *variables, Value value)
{
    const Instrument *instrument = variables->instrument();
    if (!instrument)
        return nullptr;
    const InstrumentUnits units = instrument->units();
    auto sensor = [](const SensorUnit *unit, int index) -> InstrumentFunction * {
        return unit ? unit->sensor(index) : nullptr;
    };
    switch (value) {
    case Value::VerticalPressure: return sensor(units.loadFrame, 0);
    case Value::VerticalDeform: return sensor(units.loadFrame, 1);
    case Value::ShearPressure: return sensor(units.shearDevice, 0);
    case Value::ShearDeform: return sensor(units.shearDevice, 1);
    case Value::CellPressure: return sensor(units.cellVolumeter, 0);
    case Value::PorePressure: return sensor(units.poreVolumeter, 0);
    case Value::AuxPressure: return sensor(units.auxDevices, 0);
    // The cell volume is counted from the volumeter's piston stroke.
    case Value::CellVolume: return units.cellVolumeter ? units.cellVolumeter->stepper() : nullptr;
    }
    return nullptr;
}

// The readout is marked while its sensor is not read (its reads refused, or
// left unread by a board that answers), the reason in its tooltip.
void markReading(ReadoutLabel *label, InstrumentFunction *source)
{
    const auto mark = [label, source] {
        const InstrumentFunction::ReadState state = source->readState();
        label->setReadingCurrent(state == InstrumentFunction::ReadState::Current,
                                 QObject::tr("Показание не обновляется: %1")
                                     .arg(InstrumentFunction::readStateReason(state)));
    };
    QObject::connect(source, &InstrumentFunction::readStateChanged, label, mark);
    mark();
}

template <class Quantity>
void bind(ReadoutLabel *label, ProcessVariables *variables, InstrumentFunction *source,
          void (ProcessVariables::*changed)(Quantity), Quantity (ProcessVariables::*present)() const)
{
    auto show = [label](const Quantity &quantity) {
        const Written text = written(quantity);
        label->setValue(text.number, text.decimals);
    };
    QObject::connect(variables, changed, label, show);
    if (!source)
        return;
    markReading(label, source);
    if (source->hasBeenRead()) {
        show((variables->*present)());
        return;
    }
    // The first reading shows even when it leaves the unit's value as it was.
    // Queued: the function announces the reading before the unit takes it.
    const QPointer<ProcessVariables> guarded(variables);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        source, &InstrumentFunction::readSucceeded, label,
        [connection, guarded, present, show] {
            QObject::disconnect(*connection);
            if (guarded)
                show((guarded.data()->*present)());
        },
        Qt::QueuedConnection);
}

// A deformation counts from the zero the board holds, which a new test sets
// as it runs: until then the zero is an earlier test's (the frame parked at
// the top reads tens of millimetres), and the readout is marked.
void markEarlierZero(ReadoutLabel *label, InstrumentFunction *source)
{
    auto *sensor = qobject_cast<Sensor *>(source);
    if (!sensor)
        return;
    label->setZeroCurrent(false);
    QObject::connect(sensor, &Sensor::zeroTaken, label, [label] { label->setZeroCurrent(true); });
}

void bind(ProcessVariables *variables, const Readout &readout)
{
    InstrumentFunction *from = source(variables, readout.value);
    if (readout.value == Value::VerticalDeform || readout.value == Value::ShearDeform)
        markEarlierZero(readout.label, from);
    const auto to = [&](auto changed, auto present) { bind(readout.label, variables, from, changed, present); };
    using PV = ProcessVariables;
    switch (readout.value) {
    case Value::VerticalPressure: return to(&PV::verticalPressureChanged, &PV::verticalPressure);
    case Value::VerticalDeform: return to(&PV::verticalDeformChanged, &PV::verticalDeform);
    case Value::ShearPressure: return to(&PV::shearPressureChanged, &PV::shearPressure);
    case Value::ShearDeform: return to(&PV::shearDeformChanged, &PV::shearDeform);
    case Value::CellPressure: return to(&PV::cellPressureChanged, &PV::cellPressure);
    case Value::PorePressure: return to(&PV::porePressureChanged, &PV::porePressure);
    case Value::AuxPressure: return to(&PV::porePressureAuxChanged, &PV::porePressureAux);
    case Value::CellVolume: return to(&PV::volumeChanged, &PV::cellVolume);
    }
}

} // namespace

void show(ProcessVariables *variables, std::initializer_list<Readout> readouts)
{
    if (!variables)
        return;
    for (const Readout &readout : readouts)
        bind(variables, readout);
}

void showStage(ProcessVariables *variables, ReadoutLabel *cell, ReadoutLabel *pore, ReadoutLabel *vertical,
               ReadoutLabel *volume, const char *volumeTitle)
{
    cell->setTitleAndUnit(QStringLiteral("Всестороннее давление"), strKPa);
    pore->setTitleAndUnit(QStringLiteral("Поровое давление"), strKPa);
    vertical->setTitleAndUnit(QStringLiteral("Вертикальное давление"), strKPa);
    volume->setTitleAndUnit(QString::fromUtf8(volumeTitle), strCm3);
    show(variables, {{cell, Value::CellPressure},
                     {pore, Value::PorePressure},
                     {vertical, Value::VerticalPressure},
                     {volume, Value::CellVolume}});
}

} // namespace ProcessReadouts
