/*
 * Builds fixed experiment records for tests and reports where two records disagree. singleRecord()
 * and doubleFrame() fill an Experiment by value from a type, a state and a few selectors, setting
 * just the fields that apply to that combination and leaving the rest at their defaults. A test
 * can then compare such a record with one it got elsewhere by calling difference(), which names
 * the first mismatch and relies on sameReal() for numbers. Specimens are allocated with new and
 * held by plain pointer, so somebody has to delete them; release() does so for heap-allocated
 * records.
 */
#pragma once

// Records as the test panels report them, for the restore file tests, and a
// field-by-field comparison of records.

#include "ExperimentManager.h"
#include "RestoreFileNames.h"
#include "Specimen.h"

#include <QDateTime>
#include <QString>
#include <cmath>

namespace RestoreSamples {

using Experiment = ExperimentManager::Experiment;
using namespace Measurements;

inline double nan() { return std::numeric_limits<double>::quiet_NaN(); }

// A constant local time keeps the derived file names repeatable. The protocol names in
// singleRecord() spell out the same date and time as literals, so change them together.
inline QDateTime sampleStart() { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); }

// A specimen of 71.4 x 20 mm that has lost 0.5 mm of height (stepped
// compression) or, with uniform, shrunk evenly to 19.5 mm.
inline Specimen *sampleSpecimen(bool uniform = false)
{
    auto *s = new Specimen;
    s->setId(42);
    s->setSoilType(3);
    s->setDepth(Length::fromMeters(2.5));
    s->setDiameter(Length::fromMillimeters(71.4));
    s->setHeight(Length::fromMillimeters(20.0));
    const double k = 19.5 / 20.0;
    // The volume is read after diameter and height are set. With k = 0.975, k cubed is about
    // 0.92686, so about 7.3 % of the volume is taken away; in the uniform case that is the loss
    // that scales both height and diameter by 0.975.
    const Volume lost(s->volume().toCubicMeters() * (1.0 - k * k * k));
    if (uniform)
        s->applyVolumeChange(lost);
    else
        s->applyVolumeChangeToHeight(lost);
    s->setSpeedCD(Speed::fromMillimetersPerMinute(0.05));
    s->setSpeedCU(Speed::fromMillimetersPerMinute(0.25));
    s->setNaturalPressure(Pressure::fromKilopascals(150.0));
    return s;
}

// The record a single-specimen panel of `type` reports in `state`;
// `variant` picks the operation (shear: 0 vertical loading, 1 shear phase)
// or the stage (triaxial), `criterion` the running step's criterion.
inline Experiment singleRecord(int type, int state, int variant = 0, int criterion = 2,
                               const QString &instrument = QStringLiteral("INSTR3@COM4"))
{
    Experiment r;
    const QString code = RestoreFileNames::testCode(type);
    r.fileName = RestoreFileNames::restoreFileName(instrument, sampleStart(), code);
    r.instrumentName = instrument;
    r.startTime = sampleStart();
    // Derived from r.fileName, which therefore has to be set first.
    r.templateName = RestoreFileNames::templateCompanion(r.fileName);
    r.protocolName = type == 37 ? QStringLiteral("2024-03-05-14-07/Clay-7-TriaxialConsolidation")
                                : QStringLiteral("Clay-7-2024-03-05");
    r.type = type;
    r.state = state;
    // Only type 37 has a stage, and there variant is stored as it is; the other types keep -1 and
    // may use variant for the operation below.
    r.stage = type == 37 ? variant : -1;
    // State 0 has no operation yet (-1), state 4 gives 6 and the others 2. For types 65 and 66 in
    // state 2 the index is replaced just below by 0 or 3.
    r.operationIndex = state == 0 ? -1 : (state == 4 ? 6 : 2);
    if (state == 2) {
        if (type == 65 || type == 66)
            r.operationIndex = variant == 0 ? 0 : 3;
        // Type 18 is kinematic whatever the variant, type 66 only with variant 1. Type 65 with
        // variant 1 gets operation 3 but still takes the static branch, with step and criterion.
        const bool kinematic = type == 18 || (type == 66 && variant == 1);
        if (kinematic) {
            r.stabilisationType = 1;
            r.stabilisationParameter = 2.5;
            r.timeReal = 33.5;
        } else {
            r.step = 3;
            r.stepBeginTime = 125.5;
            r.criterion = criterion;
            r.timeReal = 140.25;
            // A criterion other than 1 or 2 leaves durationTime and the stabilisation fields at
            // their defaults.
            if (criterion == 1) {
                r.durationTime = 30.0;
            } else if (criterion == 2) {
                // Type 19 leaves stabilisationType at its default and carries a parameter of
                // another size, 12.5 instead of 0.15.
                if (type != 19)
                    r.stabilisationType = 1;
                r.stabilisationParameter = type == 19 ? 12.5 : 0.15;
                r.durationTime = 45.0;
            }
        }
        if (type == 37) {
            r.cellPressure = Pressure::fromKilopascals(300.0);
            // A tiny value with six significant digits: rounded to three decimals in kilopascals
            // it would become 0, and difference() compares this field without tolerance.
            r.porePressure = Pressure::fromKilopascals(0.000123457);
            r.cellVolume = Volume::fromCubicCentimeters(12.75);
        } else {
            r.verticalPressure = Pressure::fromKilopascals(250.0);
            r.verticalDeform = Length::fromMillimeters(1.2345);
            if (type == 65 || type == 66)
                r.shearPressure = Pressure::fromKilopascals(85.5);
            // shearDeform stays without a value: written "nan".
        }
    }
    // Each call allocates a new specimen, and copies of the record share the pointer, so it must
    // be deleted just once.
    r.specimen = sampleSpecimen(type == 19);
    return r;
}

// The two frames of a double-compression test of `type` (20 or 21): the
// first frame static, the second kinematic, both in `state`.
inline Experiment doubleFrame(int type, int state, int frame, int criterion = 2)
{
    Experiment r;
    // The name does not depend on frame, so both frames of a test carry the same fileName; the
    // companion name below is what takes the frame into account.
    r.fileName = RestoreFileNames::restoreFileName(QStringLiteral("INSTR5@ttyUSB0"), sampleStart(), "CD");
    r.instrumentName = QStringLiteral("INSTR5@ttyUSB0");
    r.startTime = sampleStart();
    r.type = type;
    const bool kinematic = frame == 1;
    r.templateName = RestoreFileNames::doubleCompanion(r.fileName, frame, kinematic, type);
    r.protocolName = frame == 0 ? QStringLiteral("Sand-1-first") : QStringLiteral("Sand-2-second");
    r.state = state;
    r.stage = kinematic ? 18 : 17;
    // Outside states 0 and 4 the frames differ: frame 0 is at operation 1, frame 1 at operation 2.
    r.operationIndex = state == 0 ? -1 : (state == 4 ? 5 : 1 + frame);
    if (state == 1)
        r.initialStep = frame == 0 ? -1 : 2;
    if (state == 2) {
        if (kinematic) {
            r.stabilisationType = 0;
            r.stabilisationParameter = 4.0;
            r.timeReal = 61.0;
        } else {
            r.step = 1;
            r.stepBeginTime = 20.0;
            r.criterion = criterion;
            if (criterion == 1) {
                r.durationTime = 15.0;
            } else if (criterion == 2) {
                r.stabilisationType = 0;
                r.stabilisationParameter = 0.01;
                r.durationTime = 60.0;
            }
            r.phaseInProgress = true;
            r.timeReal = 75.5;
        }
        // 100 kPa for frame 0 and 101 kPa for frame 1, so swapped frames show up in a comparison.
        r.verticalPressure = Pressure::fromKilopascals(100.0 + frame);
        r.verticalDeform = Length::fromMillimeters(0.5);
    }
    auto *s = new Specimen;
    s->setId(frame == 0 ? 10 : -1);
    s->setSoilType(1);
    s->setDepth(Length::fromMeters(1.0));
    s->setDiameter(Length::fromMillimeters(71.4));
    s->setHeight(Length::fromMillimeters(frame == 0 ? 20.0 : 25.0));
    s->setNaturalPressure(Pressure::fromKilopascals(50.0));
    r.specimen = s;
    return r;
}

// Deletes a record that a reading returned, with what it points to.
inline void release(Experiment *record)
{
    if (!record)
        return;
    // Goes one level deep: a second frame's own secondExperiment is not followed. The record
    // itself must come from new, so the address of a by-value result of singleRecord() must not be
    // passed here.
    if (record->secondExperiment) {
        delete record->secondExperiment->specimen;
        delete record->secondExperiment;
    }
    delete record->specimen;
    delete record;
}

// Two NaNs count as equal, a NaN and a number do not. The a == b test comes first because equal
// infinities would give a NaN difference. The tolerance is relative to the larger magnitude: at
// 1e-9, 20 and 20.00000001 agree, since 1e-8 is below 2e-8. The default of 0 demands equality.
inline bool sameReal(double a, double b, double relative = 0.0)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b || std::fabs(a - b) <= relative * std::max(std::fabs(a), std::fabs(b));
}

// The first field in which the records differ (the shown texts excepted),
// empty when they agree; specimen dimensions agree to 1e-9, initial
// diameters (derived from the rounded volume change) to 1e-6.
inline QString difference(const Experiment &a, const Experiment &b)
{
// Returns from the enclosing function at the first mismatch, with the field's name as the result.
#define KORVEN_FIELD(f)                                                                                                \
    if (!(a.f == b.f))                                                                                                 \
        return QStringLiteral(#f);
// Needed for reals because == would report two unset NaN values as different. Seventeen
// significant digits show even a difference in the last bit of a double.
#define KORVEN_REAL(f, tolerance)                                                                                      \
    if (!sameReal(a.f, b.f, tolerance))                                                                                \
        return QStringLiteral(#f " %1 != %2").arg(a.f, 0, 'g', 17).arg(b.f, 0, 'g', 17);
    // The order here decides which mismatch is reported first. A field added to Experiment must be
    // listed too, or differences in it go unnoticed.
    KORVEN_FIELD(unfinished) KORVEN_FIELD(specimenComplete) KORVEN_FIELD(fileName) KORVEN_FIELD(instrumentName)
    KORVEN_FIELD(templateName) KORVEN_FIELD(protocolName) KORVEN_FIELD(startTime) KORVEN_FIELD(type)
    KORVEN_FIELD(state) KORVEN_FIELD(stage) KORVEN_FIELD(operationIndex) KORVEN_FIELD(initialStep)
    KORVEN_FIELD(step) KORVEN_REAL(stepBeginTime, 0) KORVEN_FIELD(criterion) KORVEN_FIELD(stabilisationType)
    KORVEN_REAL(stabilisationParameter, 0) KORVEN_REAL(durationTime, 0) KORVEN_FIELD(phaseInProgress)
    KORVEN_REAL(timeReal, 0) KORVEN_REAL(verticalPressure.value(), 0) KORVEN_REAL(shearPressure.value(), 0)
    KORVEN_REAL(cellPressure.value(), 0) KORVEN_REAL(porePressure.value(), 0)
    KORVEN_REAL(porePressureAux.value(), 0) KORVEN_REAL(verticalDeform.value(), 0)
    KORVEN_REAL(shearDeform.value(), 0) KORVEN_REAL(cellVolume.value(), 0) KORVEN_REAL(poreVolume.value(), 0)
    KORVEN_FIELD(restoreReason)
    if (!a.specimen || !b.specimen) {
        // Inside this branch at least one pointer is null, so unequal pointers mean that just one
        // record has a specimen; two missing specimens agree.
        if (a.specimen != b.specimen)
            return QStringLiteral("specimen");
    } else {
        const Specimen &x = *a.specimen;
        const Specimen &y = *b.specimen;
        if (x.id() != y.id() || x.soilType() != y.soilType())
            return QStringLiteral("specimen id or soil type");
        const struct { const char *name; double p, q, tolerance; } values[] = {
            {"depth", x.depth().value(), y.depth().value(), 1e-12},
            {"height", x.height().value(), y.height().value(), 1e-9},
            {"diameter", x.diameter().value(), y.diameter().value(), 1e-9},
            {"initialHeight", x.initialHeight().value(), y.initialHeight().value(), 1e-9},
            {"initialDiameter", x.initialDiameter().value(), y.initialDiameter().value(), 1e-6},
            {"speedCD", x.speedCD().value(), y.speedCD().value(), 1e-12},
            {"speedCU", x.speedCU().value(), y.speedCU().value(), 1e-12},
            {"naturalPressure", x.naturalPressure().value(), y.naturalPressure().value(), 1e-12},
        };
        for (const auto &v : values) {
            if (!sameReal(v.p, v.q, v.tolerance))
                return QStringLiteral("specimen %1 %2 != %3").arg(v.name).arg(v.p, 0, 'g', 17).arg(v.q, 0, 'g', 17);
        }
    }
    // Compares presence only, which makes both pointers valid in the recursion below.
    if (!a.secondExperiment != !b.secondExperiment)
        return QStringLiteral("secondExperiment");
    if (a.secondExperiment) {
        const QString second = difference(*a.secondExperiment, *b.secondExperiment);
        if (!second.isEmpty())
            return QStringLiteral("second frame: ") + second;
    }
    return QString();
#undef KORVEN_FIELD
#undef KORVEN_REAL
}

} // namespace RestoreSamples
