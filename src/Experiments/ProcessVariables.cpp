/*
 * Derives a test's pressures, deformations and volumes from the raw readings of the instrument's
 * units, the specimen and the stored offsets. Unit signals enter the slots at the end, which
 * compute the value anew and emit it, so nothing but the offsets, the cell volume state and the
 * run marks is carried between readings. The marks tell which loads and zeros belong to the
 * present run; noteLoadsHeldBefore() has to come before beginForceZeros(), which clears the flag
 * it reads. A missing unit gives an invalid value, not a zero.
 */
#include "ProcessVariables.h"

#include "AuxDevices.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "SettingsManager.h"
#include "Specimen.h"
#include "TriaxialTestType.h"
#include "Volumeter.h"

#include <QDebug>
#include <cmath>
#include <cstdio>
#include <utility>

using namespace Measurements;

namespace {

// Force that the piston seal holds against the cell pressure, in newtons.
constexpr double PistonSealForce = 20.0;
// Density assumed for the depth pressure when the specimen has none, kg/m3.
constexpr double DefaultSoilDensity = 2000.0;
constexpr double Gravity = 9.81;

const Specimen &emptySpecimen()
{
    static const Specimen specimen;
    return specimen;
}

const UnitConfig &defaultLoadFrameConfig()
{
    static const UnitConfig config(QStringLiteral("loadFrame"));
    return config;
}

// `to` gains what of `from` it lacks, in order.
template <typename T>
void addMissing(QList<T> &to, const QList<T> &from)
{
    // An item that occurs twice in `from` is added once, since `to` is searched again for each
    // item.
    for (const T &item : from) {
        if (!to.contains(item))
            to.append(item);
    }
}

} // namespace

ProcessVariables::ProcessVariables(Instrument *instrument, Specimen *specimen, QJsonObject *experimentDescription,
                                   QObject *parent)
    : QObject(parent), experimentDescription(experimentDescription), m_instrument(instrument), m_specimen(specimen)
{
    if (!m_instrument) {
        qWarning().noquote() << Q_FUNC_INFO << "no instrument: the process values stay invalid";
        return;
    }
    const InstrumentUnits units = m_instrument->units();
    if (units.loadFrame) {
        connect(units.loadFrame, &LoadFrame::forceChanged, this, &ProcessVariables::onLoadFrameForceChanged);
        connect(units.loadFrame, &LoadFrame::deformChanged, this, &ProcessVariables::onLoadFrameDeformChanged);
        connect(units.loadFrame, &LoadFrame::needUpdateVolume, this, &ProcessVariables::onUpdateVolume);
    }
    if (units.shearDevice) {
        connect(units.shearDevice, &LoadFrame::forceChanged, this, &ProcessVariables::onShearDeviceForceChanged);
        connect(units.shearDevice, &LoadFrame::deformChanged, this, &ProcessVariables::onShearDeviceDeformChanged);
    }
    // Both load units report to one slot, which finds out from sender() which of them changed.
    for (LoadFrame *unit : {units.loadFrame, units.shearDevice}) {
        if (unit)
            connect(unit, &LoadFrame::stateChanged, this, &ProcessVariables::onLoadUnitStateChanged);
    }
    if (units.cellVolumeter) {
        connect(units.cellVolumeter, &Volumeter::volumeChanged, this, &ProcessVariables::onUpdateVolume);
        connect(units.cellVolumeter, &Volumeter::pressureChanged, this, &ProcessVariables::onCellPressureChanged);
        // The piston force, and with it the vertical pressure, follows the cell pressure.
        connect(units.cellVolumeter, &Volumeter::pressureChanged, this, &ProcessVariables::onLoadFrameForceChanged);
    }
    if (units.poreVolumeter)
        connect(units.poreVolumeter, &Volumeter::pressureChanged, this, &ProcessVariables::onPorePressureChanged);
    if (units.auxDevices)
        connect(units.auxDevices, &AuxDevices::auxPressureChanged, this, &ProcessVariables::onAuxPressureChanged);
}

QList<LoadFrame *> ProcessVariables::loadUnits() const
{
    // A separate flag marks a list that was set, so an empty list means no load units and does not
    // fall back to those of the instrument.
    if (m_loadUnitsSet)
        return m_loadUnits;
    QList<LoadFrame *> found;
    const InstrumentUnits all = units();
    for (LoadFrame *unit : {all.loadFrame, all.shearDevice}) {
        if (unit)
            found << unit;
    }
    return found;
}

void ProcessVariables::setLoadUnits(const QList<LoadFrame *> &units)
{
    m_loadUnits = units;
    m_loadUnitsSet = true;
}

// Notes which regulated loads were there before the run. Each is stored with its regulation
// serial, so that holdsOwnLoad() can tell an old regulation from one begun later on the same unit.
// After keepForRunAgain() the loads the run already carried stay its own and are left out of the
// list.
void ProcessVariables::noteLoadsHeldBefore()
{
    QList<const LoadFrame *> kept;
    // The kept units are gathered first, because carriesOwnLoad() reads the two lists that are
    // replaced below.
    if (m_ownLoadsKept) {
        for (const LoadFrame *unit : loadUnits()) {
            if (carriesOwnLoad(unit))
                kept.append(unit);
        }
    }
    m_heldBefore.clear();
    m_ownLoads = kept;
    m_beganFresh = true;
    for (const LoadFrame *unit : loadUnits()) {
        if (unit->isRegulated() && !kept.contains(unit))
            m_heldBefore.append({unit, unit->regulationSerial()});
    }
}

// A regulated load is the run's own unless the same regulation was noted before. A unit noted with
// serial 4 is foreign while its serial is still 4, and own once a new regulation makes it 5.
bool ProcessVariables::holdsOwnLoad(const LoadFrame *unit) const
{
    if (!unit || !unit->isRegulated())
        return false;
    for (const auto &held : m_heldBefore) {
        if (held.first == unit && held.second == unit->regulationSerial())
            return false;
    }
    return true;
}

// Wider than holdsOwnLoad(): a unit in m_ownLoads still counts when it is no longer regulated.
bool ProcessVariables::carriesOwnLoad(const LoadFrame *unit) const
{
    return holdsOwnLoad(unit) || (unit && m_ownLoads.contains(unit));
}

void ProcessVariables::takeOwnLoad(const LoadFrame *unit)
{
    // The cast only serves the lookup in a list of non-const pointers; a unit outside loadUnits()
    // is not taken.
    if (unit && !m_ownLoads.contains(unit) && loadUnits().contains(const_cast<LoadFrame *>(unit)))
        m_ownLoads.append(unit);
}

// True as soon as noteForceZero() has noted the zero, before any answer; forceZeroAnswered() also
// needs the answer that it was taken.
bool ProcessVariables::forceZeroTaken(const LoadFrame *unit) const
{
    return unit && m_zeroedUnits.contains(unit);
}

bool ProcessVariables::forceZeroAnswered(const LoadFrame *unit) const
{
    return unit && m_answeredZeros.contains(unit);
}

void ProcessVariables::noteForceZero(const LoadFrame *unit)
{
    if (unit && !m_zeroedUnits.contains(unit))
        m_zeroedUnits.append(unit);
}

void ProcessVariables::answerForceZero(const LoadFrame *unit, bool taken)
{
    // An answer to a zero that this run no longer counts (dropped, or sent
    // by a run before it) changes nothing.
    if (!unit || !m_zeroedUnits.contains(unit) || m_answeredZeros.contains(unit))
        return;
    // A zero that was not taken loses its note, so forceZeroTaken() is false again and a new zero
    // can be noted.
    if (!taken) {
        m_zeroedUnits.removeAll(unit);
        return;
    }
    m_answeredZeros.append(unit);
    emit unitMarksChanged();
}

// The signal follows only the loss of an answered zero. One still waiting for its answer is
// dropped without it, just as noteForceZero() added it without one.
void ProcessVariables::dropForceZero(const LoadFrame *unit)
{
    m_zeroedUnits.removeAll(unit);
    if (m_answeredZeros.removeAll(unit) > 0)
        emit unitMarksChanged();
}

// Lays the zeros aside for the next run; they count only after beginForceZeros(). Null entries,
// duplicates and units outside loadUnits() are left out.
void ProcessVariables::resumeForceZeros(const QList<const LoadFrame *> &taken)
{
    m_restoredZeros.clear();
    const QList<LoadFrame *> units = loadUnits();
    for (const LoadFrame *unit : taken) {
        if (unit && !m_restoredZeros.contains(unit) && units.contains(const_cast<LoadFrame *>(unit)))
            m_restoredZeros.append(unit);
    }
    m_resumePending = true;
}

// Carries only answered force zeros over to the next run. A zero noted but still unanswered is not
// kept, so that run begins with it untaken.
void ProcessVariables::keepForRunAgain()
{
    addMissing(m_restoredZeros, m_answeredZeros);
    addMissing(m_restoredDeformZeros, m_deformZeros);
    m_resumePending = true;
    m_ownLoadsKept = true;
}

// The operation's address is the key, so a zero is found again only through the same object.
void ProcessVariables::noteDeformZero(const QObject *operation)
{
    addMissing(m_deformZeros, {operation});
}

bool ProcessVariables::deformZeroTaken(const QObject *operation) const
{
    return m_deformZeros.contains(operation);
}

// Makes the zeros laid aside the marks of the run that begins. They enter both lists, because
// answerForceZero() relies on an answered unit also being a noted one.
void ProcessVariables::beginForceZeros()
{
    m_ownLoadsKept = false;
    m_zeroedUnits = m_restoredZeros;
    m_answeredZeros = m_restoredZeros;
    m_restoredZeros.clear();
    // std::exchange empties what was laid aside, so a later run that nobody prepared starts
    // without zeros and does not count as resumed.
    m_deformZeros = std::exchange(m_restoredDeformZeros, {});
    m_resumedRun = std::exchange(m_resumePending, false);
}

ProcessVariables::RunMarks ProcessVariables::runMarks() const
{
    // The values are matched by position: the order must follow the members of RunMarks, and two
    // exchanged flags would still compile.
    return {m_heldBefore,    m_ownLoads,      m_beganFresh,   m_zeroedUnits,  m_answeredZeros, m_restoredZeros,
            m_resumePending, m_resumedRun, m_ownLoadsKept, m_deformZeros, m_restoredDeformZeros};
}

// Puts back every mark that runMarks() copies; a mark added to one has to be added to the other.
// No unitMarksChanged() is emitted.
void ProcessVariables::restoreRunMarks(const RunMarks &marks)
{
    m_heldBefore = marks.heldBefore;
    m_ownLoads = marks.ownLoads;
    m_beganFresh = marks.beganFresh;
    m_zeroedUnits = marks.zeroedUnits;
    m_answeredZeros = marks.answeredZeros;
    m_restoredZeros = marks.restoredZeros;
    m_resumePending = marks.resumePending;
    m_resumedRun = marks.resumedRun;
    m_ownLoadsKept = marks.ownLoadsKept;
    m_deformZeros = marks.deformZeros;
    m_restoredDeformZeros = marks.restoredDeformZeros;
}

void ProcessVariables::onLoadUnitStateChanged()
{
    const auto *unit = qobject_cast<const LoadFrame *>(sender());
    // Once a unit is seen holding a load of this run it enters m_ownLoads, so the load still
    // counts as the run's own after the regulation ends. The first test keeps the signal to one
    // per unit.
    if (unit && !m_ownLoads.contains(unit) && loadUnits().contains(const_cast<LoadFrame *>(unit))
        && holdsOwnLoad(unit)) {
        m_ownLoads.append(unit);
        emit unitMarksChanged();
    }
}

ProcessVariables::~ProcessVariables()
{
    qDebug().noquote() << Q_FUNC_INFO;
    std::fflush(stderr);
}

QString ProcessVariables::instrumentName() const
{
    return m_instrument ? m_instrument->name() : QString();
}

InstrumentConfig *ProcessVariables::instrumentConfig() const
{
    return SettingsManager::instance().instrumentConfig(instrumentName());
}

InstrumentUnits ProcessVariables::units() const
{
    return m_instrument ? m_instrument->units() : InstrumentUnits();
}

const Specimen &ProcessVariables::specimenRecord() const
{
    return m_specimen ? *m_specimen : emptySpecimen();
}

const UnitConfig *ProcessVariables::loadFrameConfig() const
{
    // Falls back both when there is no load frame and when the frame has no configuration, so the
    // result is not null.
    LoadFrame *loadFrame = units().loadFrame;
    const UnitConfig *config = loadFrame ? loadFrame->unitConfig() : nullptr;
    return config ? config : &defaultLoadFrameConfig();
}

// ---- pressures

Pressure ProcessVariables::verticalPressureUnscaled() const
{
    LoadFrame *loadFrame = units().loadFrame;
    if (!loadFrame)
        return Pressure(detail::nan());
    // The offset is added, not subtracted, so taring 5 N away needs an offset of -5 N: a reading
    // of 200 N over 0.002 m2 then gives 195 N, or 97.5 kPa.
    return Pressure::fromForceAndArea(loadFrame->force() + m_verticalForceOffset, specimenRecord().area());
}

Pressure ProcessVariables::verticalPressure() const
{
    return verticalPressureUnscaled() * deviatorFactor(*loadFrameConfig(), specimenRecord().triaxialType);
}

Pressure ProcessVariables::shearPressure() const
{
    LoadFrame *shearDevice = units().shearDevice;
    if (!shearDevice)
        return Pressure(detail::nan());
    // The offset is applied to the raw force, before the piston force is taken off. m_instrument
    // needs no check below, since a shear device was found through it.
    Force force = shearDevice->force() + m_shearForceOffset;
    // The double load frame's shear axis carries the cell pressure on the
    // piston as well.
    if (m_instrument->type() == int(InstrumentModel::DoubleFrame))
        force = force - pistonForce();
    return Pressure::fromForceAndArea(force, specimenRecord().area());
}

Pressure ProcessVariables::cellPressure() const
{
    Volumeter *volumeter = units().cellVolumeter;
    return volumeter ? volumeter->pressure() : Pressure(detail::nan());
}

Pressure ProcessVariables::porePressure() const
{
    Volumeter *volumeter = units().poreVolumeter;
    return volumeter ? volumeter->pressure() : Pressure(detail::nan());
}

Pressure ProcessVariables::porePressureAux() const
{
    AuxDevices *aux = units().auxDevices;
    return aux ? aux->pressure() : Pressure(detail::nan());
}

// Needs both volumeters: if either is missing, its NaN makes the difference NaN as well.
Pressure ProcessVariables::differentialPressure() const
{
    return cellPressure() - porePressure();
}

// A specimen from the database whose natural pressure is missing or not above
// 0 gets the pressure of the soil above it at its depth. A missing (NaN) value
// is filled in once; a stored 0 stays as the operator's record has it.
Pressure ProcessVariables::naturalPressure() const
{
    const Specimen &specimen = specimenRecord();
    const Pressure stored = specimen.naturalPressure();
    // A specimen without an id keeps whatever pressure it has, even an invalid one.
    if (!specimen.hasId())
        return stored;
    if (stored.isValid() && stored > Pressure())
        return stored;
    const double density =
        specimen.density().isValid() ? specimen.density().toKilogramsPerCubicMeter() : DefaultSoilDensity;
    // At a depth of 5 m with the default density this is 5 * 2000 * 9.81 = 98100 Pa, or 98.1 kPa.
    const Pressure computed = Pressure::fromPascals(specimen.depth().toMeters() * density * Gravity);
    // Although the method is const, it writes to the specimen here. Later calls find the stored
    // value, so a change of depth or density afterwards no longer alters it, provided it is above
    // 0.
    if (!stored.isValid() && m_specimen)
        m_specimen->setNaturalPressure(computed);
    return computed;
}

Pressure ProcessVariables::buildingPressure() const
{
    return specimenRecord().buildingPressure();
}

// With a natural pressure of 100 kPa, a building pressure of 150 and a cell pressure of 80 this
// gives 170 kPa. The result is invalid without a cell volumeter.
Pressure ProcessVariables::anisotropicDeviatorPressure() const
{
    return naturalPressure() + buildingPressure() - cellPressure();
}

// ---- deformations

Length ProcessVariables::verticalDeform() const
{
    LoadFrame *loadFrame = units().loadFrame;
    return loadFrame ? loadFrame->deform() + m_verticalDeformOffset : Length(detail::nan());
}

double ProcessVariables::verticalDeformRelative() const
{
    // A fraction, not a percentage: 2 mm on a height of 100 mm gives 0.02.
    return verticalDeform().ratio(specimenRecord().height());
}

Length ProcessVariables::shearDeform() const
{
    LoadFrame *shearDevice = units().shearDevice;
    return shearDevice ? shearDevice->deform() + m_shearDeformOffset : Length(detail::nan());
}

double ProcessVariables::shearDeformRelative() const
{
    // Taken against the diameter; shearDeformRelativeToHeight() divides the same path by the
    // height.
    return shearDeform().ratio(specimenRecord().diameter());
}

double ProcessVariables::shearDeformRelativeToHeight() const
{
    return shearDeform().ratio(specimenRecord().height());
}

// ---- volumes

Volume ProcessVariables::cellVolume() const
{
    // After endCellVolumeCount() the stored volume is returned, so later movements of the
    // volumeter or the frame no longer alter the result. An open transition interval hides it, as
    // it hides the live volume.
    if (m_cellVolumeCountEnded)
        return m_cellState.active ? Volume::invalid() : m_cellVolumeAtEnd;
    return countedCellVolume();
}

// The live volume on the present offset, whether or not the count has ended. It is invalid before
// the first count and during an open transition interval, so callers that need a number have to
// change those flags first.
Volume ProcessVariables::countedCellVolume() const
{
    // Before a run the volumeter's position counts from nothing the test set.
    if (!m_cellVolumeCounted || m_cellState.active)
        return Volume::invalid();
    Volumeter *volumeter = units().cellVolumeter;
    if (!volumeter)
        return Volume::invalid();
    const Volume volumeterVolume = volumeter->volume();
    const ChamberConfig &chamber = instrumentConfig()->chamber;
    switch (ChamberType(chamber.triaxialChamberType)) {
    case ChamberType::TypeA: {
        // The piston entering the cell displaces its own volume.
        const Volume sum =
            volumeterVolume + Volume::fromDiameterAndHeight(chamber.triaxialPistonDiameter, verticalDeform());
        if (!sum.isValid()) {
            qDebug().noquote() << instrumentName() << Q_FUNC_INFO << "stop volumeterVolume + pistonVolume = "
                               << sum.toCubicMeters();
            // The last valid reading stands in; it stays invalid until there is one.
            return m_lastValidCellSum - m_cellState.offset;
        }
        m_lastValidCellSum = sum;
        return sum - m_cellState.offset;
    }
    case ChamberType::TypeB:
        // The specimen itself moves into the cell as it is compressed.
        return volumeterVolume + Volume::fromDiameterAndHeight(specimenRecord().diameter(), verticalDeform())
               - m_cellState.offset;
    // A valid zero, not an invalid volume, so onUpdateVolume() still announces it.
    case ChamberType::Odometer:
        return Volume();
    default:
        return Volume::invalid();
    }
}

// The volumeter's own reading: neither the cell offset nor a transition interval affects it.
Volume ProcessVariables::poreVolume() const
{
    Volumeter *volumeter = units().poreVolumeter;
    return volumeter ? volumeter->volume() : Volume::invalid();
}

double ProcessVariables::cellVolumeRelative() const
{
    return cellVolume().ratio(specimenRecord().volume());
}

double ProcessVariables::poreVolumeRelative() const
{
    return poreVolume().ratio(specimenRecord().volume());
}

// ---- forces and speeds

Force ProcessVariables::pistonForce() const
{
    // The force on the piston that is not the specimen's. In a TypeA chamber 200 kPa on a piston
    // of 300 mm2 gives 60 N; with 20 N for the seal and a piston weight of 5 N the result is 75 N.
    // The other two known types leave out the pressure term.
    const ChamberConfig &chamber = instrumentConfig()->chamber;
    switch (ChamberType(chamber.triaxialChamberType)) {
    case ChamberType::TypeA:
        // With the force zeroed there is nothing left to correct, so even the seal and the weight
        // are left out.
        if (m_forceZeroed)
            return Force();
        return cellPressure().toForce(Area::fromDiameter(chamber.triaxialPistonDiameter))
               + Force::fromNewtons(PistonSealForce) - chamber.pistonWeight;
    case ChamberType::TypeB:
    case ChamberType::Odometer:
        return Force::fromNewtons(PistonSealForce) - chamber.pistonWeight;
    default:
        return Force::invalid();
    }
}

Speed ProcessVariables::defaultDeviatorSpeed()
{
    return Speed::fromMillimetersPerMinute(0.2);
}

// A tenth of the specimen's height spread over a multiple of t50. With 76 mm and a t50 of 10 min,
// kind 1 gives 7.6 / 21, about 0.36 mm/min, and kind 2 gives 7.6 / 340, about 0.022 mm/min. Any
// other kind gets the default speed.
Speed ProcessVariables::deviatorSpeed(int kind) const
{
    double divisor = 0.0;
    if (kind == 1)
        divisor = 2.1;
    else if (kind == 2)
        divisor = 34.0;
    else
        return defaultDeviatorSpeed();
    const Specimen &specimen = specimenRecord();
    const double mmPerMinute = 0.1 * specimen.height().toMillimeters() / (divisor * specimen.t50());
    // Without a consolidation time (t50 of 0, or not a number) the formula has
    // no answer; a negative or zero speed would stall the loading.
    if (!std::isfinite(mmPerMinute) || mmPerMinute <= 0.0) {
        qWarning().noquote() << instrumentName() << Q_FUNC_INFO
                             << QStringLiteral("kind=%1 t50=%2(min) height=%3(mm): no speed, %4 mm/min used")
                                    .arg(kind)
                                    .arg(specimen.t50())
                                    .arg(specimen.height().toMillimeters())
                                    .arg(defaultDeviatorSpeed().toMillimetersPerMinute());
        return defaultDeviatorSpeed();
    }
    return Speed::fromMillimetersPerMinute(mmPerMinute);
}

// ---- offsets

void ProcessVariables::setVerticalForceOffset(const Force &force)
{
    // Like the other three offset setters this emits nothing; listeners get the shifted value with
    // the unit's next signal.
    m_verticalForceOffset = force;
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO << QStringLiteral("force=%1(H)").arg(force.toNewtons());
}

void ProcessVariables::setShearForceOffset(const Force &force)
{
    m_shearForceOffset = force;
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO << QStringLiteral("force=%1(H)").arg(force.toNewtons());
}

void ProcessVariables::setVerticalDeformOffset(const Length &deform)
{
    m_verticalDeformOffset = deform;
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO
                       << QStringLiteral("deform=%1(mm)").arg(deform.toMillimeters());
}

void ProcessVariables::setShearDeformOffset(const Length &deform)
{
    m_shearDeformOffset = deform;
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO
                       << QStringLiteral("deform=%1(mm)").arg(deform.toMillimeters());
}

// Goes on counting from the present offset. It also lifts the freeze set by endCellVolumeCount(),
// so cellVolume() is live again.
void ProcessVariables::beginCellVolumeCount()
{
    m_cellVolumeCountEnded = false;
    m_cellVolumeCounted = true;
    onUpdateVolume();
}

// Makes the present reading the new zero. With a raw volume of 1200 mm3 the offset becomes 1200
// and the count starts at 0; a later raw volume of 1350 then reads as 150. In an open interval the
// offset is left alone, as no volume can be read.
void ProcessVariables::beginCellVolumeCountHere()
{
    m_resumedCellVolumeAtEnd = Volume::invalid();
    if (!m_cellState.active) {
        // Cleared first, so that countedCellVolume() returns the volume without the old offset. If
        // that volume is invalid, the offset stays at zero.
        m_cellState.offset = Volume();
        m_cellVolumeCountEnded = false;
        // Has to be set before the next line, which would otherwise get an invalid volume.
        m_cellVolumeCounted = true;
        const Volume present = countedCellVolume();
        if (present.isValid())
            m_cellState.offset = present;
        traceCellState(Q_FUNC_INFO);
    }
    beginCellVolumeCount();
}

void ProcessVariables::restoreCellVolumeBase(const Volume &base)
{
    if (m_cellState.active)
        return;
    // An invalid base keeps the present offset, but the count still begins.
    if (base.isValid())
        m_cellState.offset = base;
    traceCellState(Q_FUNC_INFO);
    // The readouts show the volume on the restored base at once, not when
    // the volumeter next moves.
    beginCellVolumeCount();
}

void ProcessVariables::endCellVolumeCount()
{
    // A second call must not replace the frozen volume with a later reading.
    if (m_cellVolumeCountEnded)
        return;
    // A volume handed in through keepCellVolumeAtEnd() wins over the live one and is used up here.
    // With neither valid, for example in an open interval, the stored volume is invalid until
    // endTransitionInterval() sets it.
    m_cellVolumeAtEnd = m_resumedCellVolumeAtEnd.isValid() ? m_resumedCellVolumeAtEnd : countedCellVolume();
    m_resumedCellVolumeAtEnd = Volume::invalid();
    m_cellVolumeCountEnded = true;
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO
                       << QStringLiteral("cellVolume=%1(mm3)").arg(m_cellVolumeAtEnd.toCubicMillimeters());
    // Shown at once: a resumed ending's change is not the one read last.
    onUpdateVolume();
}

void ProcessVariables::keepCellVolumeAtEnd(const Volume &counted)
{
    if (!counted.isValid())
        return;
    // Only laid aside: it takes effect in endCellVolumeCount(), and beginCellVolumeCountHere()
    // discards it.
    m_resumedCellVolumeAtEnd = counted;
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO
                       << QStringLiteral("cellVolume=%1(mm3)").arg(counted.toCubicMillimeters());
}

// Clears the force and deformation offsets only; the cell volume has its own offset, which
// resetTransitionInterval() clears.
void ProcessVariables::resetOffsets()
{
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO;
    m_verticalForceOffset = Force();
    m_shearForceOffset = Force();
    m_verticalDeformOffset = Length();
    m_shearDeformOffset = Length();
}

// ---- transition interval

void ProcessVariables::traceCellState(const char *function) const
{
    qDebug().noquote() << instrumentName() << function
                       << QStringLiteral("cellState.prev=%1   cellState.offset=%2")
                              .arg(m_cellState.prev.toCubicMillimeters())
                              .arg(m_cellState.offset.toCubicMillimeters());
}

void ProcessVariables::beginTransitionInterval()
{
    // Closing the open interval first puts its jump into the offset; overwriting prev would lose
    // it.
    if (m_cellState.active)
        endTransitionInterval();
    // Read before active is set, because countedCellVolume() is invalid during an interval.
    m_cellState.prev = countedCellVolume();
    m_cellState.active = true;
    traceCellState(Q_FUNC_INFO);
}

// The cell volume continues from where it stopped: the jump of the reading
// during the interval goes into the offset. When either end has no valid
// volume the jump is unknown; the offset then stays as it was rather than
// turning every later cell volume invalid. Without an open interval there is
// no jump: the volume since the last one is the specimen's.
void ProcessVariables::endTransitionInterval()
{
    if (!m_cellState.active)
        return;
    // Cleared first, so that the volume can be read again on the next line. If it stood at 1000
    // mm3 with an offset of 200 and now reads 1300, the jump is 300, the offset becomes 500 and
    // the volume is back at 1000.
    m_cellState.active = false;
    const Volume jump = countedCellVolume() - m_cellState.prev;
    if (jump.isValid())
        m_cellState.offset = m_cellState.offset + jump;
    else
        qWarning().noquote() << instrumentName() << Q_FUNC_INFO
                             << "no valid cell volume at an end of the interval: offset kept";
    // An interval the unloading found open: the change counted is the one
    // it closes on.
    if (m_cellVolumeCountEnded)
        m_cellVolumeAtEnd = countedCellVolume();
    traceCellState(Q_FUNC_INFO);
    // Sent even when the offset was kept, so a listener cannot take it as proof of a new base.
    emit cellVolumeBaseChanged();
    onUpdateVolume();
}

// The volumeter is zeroed with it, the deformation before it: the base goes
// to nothing, and a restore record written before the next pressure change
// must not keep the old one (a resume would count the new zero's volumes
// from the old base).
void ProcessVariables::resetTransitionInterval()
{
    // An open interval keeps its start volume and offset, since endTransitionInterval() still
    // needs both; the call then only writes a trace.
    const bool reset = !m_cellState.active;
    if (reset) {
        m_cellState.prev = Volume();
        m_cellState.offset = Volume();
    }
    traceCellState(Q_FUNC_INFO);
    if (!reset)
        return;
    emit cellVolumeBaseChanged();
    // The change counts from the zeros at once, not when the volumeter or the
    // frame next moves: a volumeter already at its zero reports nothing.
    onUpdateVolume();
}

// ---- unit signals

void ProcessVariables::onLoadFrameForceChanged()
{
    // Emitted even when the pressure is invalid, unlike the volume in onUpdateVolume(), so
    // listeners have to expect NaN.
    emit verticalPressureChanged(verticalPressure());
}

void ProcessVariables::onLoadFrameForceChangedAlt()
{
    // Uses the same signal as onLoadFrameForceChanged() but without the deviator factor, so the
    // receiver cannot tell the two apart.
    emit verticalPressureChanged(verticalPressureUnscaled());
}

void ProcessVariables::onLoadFrameDeformChanged()
{
    emit verticalDeformChanged(verticalDeform());
}

void ProcessVariables::onShearDeviceForceChanged()
{
    emit shearPressureChanged(shearPressure());
}

void ProcessVariables::onShearDeviceDeformChanged()
{
    emit shearDeformChanged(shearDeform());
}

void ProcessVariables::onCellPressureChanged()
{
    emit cellPressureChanged(cellPressure());
}

void ProcessVariables::onPorePressureChanged()
{
    emit porePressureChanged(porePressure());
}

void ProcessVariables::onAuxPressureChanged()
{
    emit porePressureAuxChanged(porePressureAux());
}

void ProcessVariables::onUpdateVolume()
{
    // Goes through cellVolume(), so after the count has ended each movement of a unit announces
    // the frozen volume again. During an open interval nothing is sent, and listeners stay with
    // the last volume they were given.
    const Volume volume = cellVolume();
    if (volume.isValid())
        emit volumeChanged(volume);
}
