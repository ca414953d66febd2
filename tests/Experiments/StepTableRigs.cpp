/*
 * Puts different table models behind one interface, so the same test can run over all the step
 * tables. A field list pairs names with step members; toRecord() and toStep() walk it to turn a
 * step into a Record of doubles and back. stepRig() wraps a model in closures built on these two,
 * and makeRig() picks model, field list and mark field by name. The closures hold a plain pointer
 * to the model the rig owns, so they are valid only while that model lives. sameRecord() and
 * sameCell() compare with a relative tolerance, and describeCell() words a cell as text.
 */
#include "StepTableRigs.h"

#include "AdvancedKinematicLoadingModel.h"
#include "AdvancedSaturationModel.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationModel.h"
#include "DeformModel.h"
#include "KinematicLoadingModel.h"
#include "MaxDeformModel.h"
#include "MaxPressureModel.h"
#include "RelaxationLoadingModel.h"
#include "SteppedLoadingModel.h"
#include "SteppedPressuriseModel.h"

#include <QStringList>
#include <cmath>

using namespace Measurements;

namespace {

// Plain numbers pass through these two overloads and quantity classes through value() below, which
// lets field() take members of either kind.
double valueOf(int v) { return v; }
double valueOf(double v) { return v; }
template <typename M>
double valueOf(const M &m) { return m.value(); }

// The conversion cuts towards zero, so 2.9 is stored as 2; records should carry whole numbers for
// int members.
void assign(int &field, double v) { field = int(v); }
void assign(double &field, double v) { field = v; }
// A value survives the trip through a record only if M's constructor takes the same unit that
// value() returns.
template <typename M>
void assign(M &field, double v) { field = M(v); }

// Hides the member's type behind two functions of double, so members of different types can stand
// in one vector.
template <typename S>
struct Field
{
    QString name;
    std::function<double(const S &)> get;
    std::function<void(S &, double)> set;
};

// A record field by its name in the record and the step member it stands for.
template <typename S, typename T>
Field<S> field(const char *name, T S::*member)
{
    // The pointer to member is captured by value, so the functions stay usable after field()
    // returns and work on whichever step they are given.
    return {QString::fromLatin1(name), [member](const S &s) { return valueOf(s.*member); },
            [member](S &s, double v) { assign(s.*member, v); }};
}

// Produces an entry for every listed field, so two records made from the same list have the same
// keys.
template <typename S>
Record toRecord(const QVector<Field<S>> &fields, const S &s)
{
    Record r;
    for (const Field<S> &f : fields)
        r.insert(f.name, f.get(s));
    return r;
}

template <typename S>
S toStep(const QVector<Field<S>> &fields, const Record &changes)
{
    // Starts from a default step, not from the row being written. A record holding only "pressure"
    // therefore sets the other listed fields of that row to their defaults, and names not in the
    // list are ignored.
    S s;
    for (const Field<S> &f : fields) {
        if (changes.contains(f.name))
            f.set(s, changes.value(f.name));
    }
    return s;
}

// Every step table takes whole records by index and by row, and appends them.
template <typename Model>
StepTableRig stepRig(const QString &name, Model *model, const QVector<Field<typename Model::Step>> &fields,
                     const QString &markField)
{
    using S = typename Model::Step;
    StepTableRig rig;
    rig.name = name;
    // The rig takes ownership of the model here; the closures below must not outlive it.
    rig.model.reset(model);
    // The same object under its stepped type, which fill() needs for insertStep().
    rig.stepped = model;
    // The field list is copied into each closure, so the rig does not depend on the caller's
    // vector.
    rig.record = [model, fields](int row) { return toRecord(fields, model->step(row)); };
    // Writing by index and writing by row go through separate setStep() overloads, and the rig
    // offers both so that each can be tested.
    rig.setRecordAt = [model, fields](const QModelIndex &index, const Record &r) {
        model->setStep(index, toStep(fields, r));
    };
    rig.setRecordByRow = [model, fields](int row, const Record &r) { model->setStep(row, toStep(fields, r)); };
    rig.addRecord = [model, fields](const Record &r) { return model->addStep(toStep(fields, r)); };
    rig.count = [model] { return model->stepCount(); };
    // Equals what toStep() writes for an empty record, read back through the same fields.
    rig.defaults = toRecord(fields, S());
    rig.criterionColumn = Model::CriterionColumn;
    rig.markField = markField;
    return rig;
}

using LoadingStep = SteppedLoadingModel::Step;
// The names are the keys of the records, and a mark field given in makeRig() must be among them,
// since toStep() passes over names it does not find. These vectors are filled during static
// initialisation, so makeRig() must not be called from another source file's static initialiser.
const QVector<Field<LoadingStep>> loadingFields{
    field("pressure", &LoadingStep::pressure),
    field("force", &LoadingStep::force),
    field("criterion", &LoadingStep::criterion),
    field("stabilisationType", &LoadingStep::stabilisationType),
    field("loadUnit", &LoadingStep::loadUnit),
    field("stabilisationAbsolute", &LoadingStep::stabilisationAbsolute),
    field("stabilisationRelative", &LoadingStep::stabilisationRelative),
    field("duration", &LoadingStep::duration),
    field("stabilisationTime", &LoadingStep::stabilisationTime),
};

using PressuriseStep = SteppedPressuriseModel::Step;
const QVector<Field<PressuriseStep>> pressuriseFields{
    field("cellPressure", &PressuriseStep::cellPressure),
    field("criterion", &PressuriseStep::criterion),
    field("stabilisationType", &PressuriseStep::stabilisationType),
    field("stabilisationAbsolute", &PressuriseStep::stabilisationAbsolute),
    field("stabilisationRelative", &PressuriseStep::stabilisationRelative),
    field("duration", &PressuriseStep::duration),
    field("stabilisationTime", &PressuriseStep::stabilisationTime),
};

using SaturationStep = AdvancedSaturationModel::Step;
// Two pressures are listed here; makeRig() marks rows by cellPressure, so diffPressure stays at
// its default in marked rows.
const QVector<Field<SaturationStep>> saturationFields{
    field("cellPressure", &SaturationStep::cellPressure),
    field("diffPressure", &SaturationStep::diffPressure),
    field("criterion", &SaturationStep::criterion),
    field("stabilisationType", &SaturationStep::stabilisationType),
    field("stabilisationAbsolute", &SaturationStep::stabilisationAbsolute),
    field("stabilisationRelative", &SaturationStep::stabilisationRelative),
    field("duration", &SaturationStep::duration),
};

const QVector<Field<ConsolidationStep>> consolidationFields{
    field("cellPressure", &ConsolidationStep::cellPressure),
    field("criterion", &ConsolidationStep::criterion),
    field("stabilisation", &ConsolidationStep::stabilisation),
    field("duration", &ConsolidationStep::duration),
    field("finalDuration", &ConsolidationStep::finalDuration),
};

using AltStep = ConsolidationAltModel::Step;
const QVector<Field<AltStep>> altFields{
    field("cellPressure", &AltStep::cellPressure),
    field("criterion", &AltStep::criterion),
    field("stabilisationType", &AltStep::stabilisationType),
    field("stabilisationAbsolute", &AltStep::stabilisationAbsolute),
    field("stabilisationRelative", &AltStep::stabilisationRelative),
    field("duration", &AltStep::duration),
    field("stabilisationTime", &AltStep::stabilisationTime),
};

// There is no load pressure among these fields, which is why makeRig() marks the rows by
// stabilisationPressure.
const QVector<Field<DeformStep>> deformFields{
    field("criterion", &DeformStep::criterion),
    field("stabilisationType", &DeformStep::stabilisationType),
    field("stabilisationAbsolute", &DeformStep::stabilisationAbsolute),
    field("stabilisationRelative", &DeformStep::stabilisationRelative),
    field("stabilisationPressure", &DeformStep::stabilisationPressure),
    field("duration", &DeformStep::duration),
    field("stabilisationTime", &DeformStep::stabilisationTime),
};

using RelaxationStep = RelaxationLoadingModel::Step;
const QVector<Field<RelaxationStep>> relaxationFields{
    field("pressure", &RelaxationStep::pressure),
    field("pressureRelative", &RelaxationStep::pressureRelative),
    field("deformation", &RelaxationStep::deformation),
    field("targetType", &RelaxationStep::targetType),
    field("duration", &RelaxationStep::duration),
    field("stabilisationTime", &RelaxationStep::stabilisationTime),
    field("stabilisationPressure", &RelaxationStep::stabilisationPressure),
    field("criterion", &RelaxationStep::criterion),
};

using KinematicStep = AdvancedKinematicLoadingModel::Step;
// Marked by pressureCriterion, the one pressure in this list.
const QVector<Field<KinematicStep>> kinematicFields{
    field("loadingSpeed", &KinematicStep::loadingSpeed),
    field("pressureCriterion", &KinematicStep::pressureCriterion),
    field("deformationCriterion", &KinematicStep::deformationCriterion),
    field("criterion", &KinematicStep::criterion),
};

// For models whose values are read through getters instead of a Step. Only the name, the model and
// the reader are set, so fill() and the record writers are not for these rigs. The getters' names
// serve as record keys, and the unit is cast to double to fit a Record.
template <typename Model>
StepTableRig oneRowKinematicRig(const QString &name)
{
    auto *model = new Model(nullptr);
    StepTableRig rig;
    rig.name = name;
    rig.model.reset(model);
    // The row is ignored: whatever number is asked for, the same single set of values comes back.
    rig.record = [model](int) {
        return Record{{QStringLiteral("loadingSpeed"), model->loadingSpeed().value()},
                      {QStringLiteral("targetDeform"), model->targetDeform().value()},
                      {QStringLiteral("targetDeformRelative"), model->targetDeformRelative()},
                      {QStringLiteral("deformUnit"), double(model->deformUnit())}};
    };
    return rig;
}

// For models examined through their cells alone. The record is empty for any row, so sameRecord()
// finds two of them equal and says nothing about the model's contents.
StepTableRig limitRig(const QString &name, QAbstractItemModel *model)
{
    StepTableRig rig;
    rig.name = name;
    rig.model.reset(model);
    rig.record = [](int) { return Record(); };
    return rig;
}

} // namespace

// Grows the table to n rows, handing insertStep() the last row's index on each pass. It never
// removes rows, so a longer table keeps its length, and it needs at least one row at the start,
// because with none the index would be for row -1.
void StepTableRig::fill(int n) const
{
    while (rows() < n)
        stepped->insertStep(model->index(rows() - 1, 0));
}

void StepTableRig::fillMarked(int n) const
{
    fill(n);
    // Only the first n rows are marked; rows a longer table already had beyond them keep their
    // values.
    for (int i = 0; i < n; ++i)
        setRecord(i, marked(i));
}

Record StepTableRig::marked(int seed) const
{
    // Gives each row its own value: seed 0 makes 1000 and seed 2 makes 3000. Adding 1 keeps the
    // first row from being marked with 0.
    return Record{{markField, (seed + 1) * 1000.0}};
}

StepTableRig makeRig(const QString &name)
{
    // These two limits go to the pressurising and saturation models; the other models are built
    // without them.
    const Pressure cellMaximum = Pressure::fromKilopascals(1500);
    const Pressure poreMaximum = Pressure::fromKilopascals(1000);
    // Naming the base class as the template argument turns the pointer into a SteppedLoadingModel
    // one, so compression, shear and deviator share one instantiation and one field list.
    if (name == QLatin1String("loading"))
        return stepRig<SteppedLoadingModel>(name, new StaticCompressionModel, loadingFields, QStringLiteral("pressure"));
    if (name == QLatin1String("shear"))
        return stepRig<SteppedLoadingModel>(name, new StaticShearModel, loadingFields, QStringLiteral("pressure"));
    if (name == QLatin1String("deviator"))
        return stepRig<SteppedLoadingModel>(name, new StaticDeviatorModel, loadingFields, QStringLiteral("pressure"));
    if (name == QLatin1String("pressurise"))
        return stepRig(name, new SteppedPressuriseModel(cellMaximum, poreMaximum), pressuriseFields,
                       QStringLiteral("cellPressure"));
    if (name == QLatin1String("saturation"))
        return stepRig(name, new AdvancedSaturationModel(cellMaximum, poreMaximum), saturationFields,
                       QStringLiteral("cellPressure"));
    if (name == QLatin1String("consolidation"))
        return stepRig(name, new ConsolidationModel, consolidationFields, QStringLiteral("cellPressure"));
    if (name == QLatin1String("consolidationAlt"))
        return stepRig(name, new ConsolidationAltModel, altFields, QStringLiteral("cellPressure"));
    // The last argument must name a member of deformFields, or the marked rows would all hold the
    // same defaults.
    if (name == QLatin1String("deform"))
        return stepRig(name, new DeformModel, deformFields, QStringLiteral("stabilisationPressure"));
    if (name == QLatin1String("relaxation"))
        return stepRig(name, new RelaxationLoadingModel, relaxationFields, QStringLiteral("pressure"));
    if (name == QLatin1String("advancedKinematic"))
        return stepRig(name, new AdvancedKinematicLoadingModel, kinematicFields, QStringLiteral("pressureCriterion"));
    // From here on the rigs have no step functions; tests that fill or write rows should take
    // their names from stepTableNames().
    if (name == QLatin1String("kinematic"))
        return oneRowKinematicRig<KinematicLoadingModel>(name);
    if (name == QLatin1String("pressurised"))
        return oneRowKinematicRig<KinematicPressurisedLoadingModel>(name);
    if (name == QLatin1String("maxDeform"))
        return limitRig(name, new MaxDeformModel);
    if (name == QLatin1String("maxPressure"))
        return limitRig(name, new MaxPressureModel(QStringLiteral("Критерий давления завершения эксперимента")));
    // qFatal() ends the program, so a misspelt name stops the test run at once; the return below
    // only completes the function for the compiler.
    qFatal("no step table rig named %s", qPrintable(name));
    return {};
}

QStringList stepTableNames()
{
    // Each name here must have a stepRig() branch in makeRig(). "shear" and "deviator" have one
    // too but are listed only in allTableNames(), as they use the same step type and fields as
    // "loading".
    return {QStringLiteral("loading"),       QStringLiteral("pressurise"), QStringLiteral("saturation"),
            QStringLiteral("consolidation"), QStringLiteral("consolidationAlt"), QStringLiteral("deform"),
            QStringLiteral("relaxation"),    QStringLiteral("advancedKinematic")};
}

QStringList allTableNames()
{
    // Every name makeRig() accepts; a new branch there needs its name added here or in
    // stepTableNames() to be covered by tests that walk the lists.
    return stepTableNames()
        + QStringList{QStringLiteral("shear"), QStringLiteral("deviator"), QStringLiteral("kinematic"),
                      QStringLiteral("pressurised"), QStringLiteral("maxDeform"), QStringLiteral("maxPressure")};
}

namespace {

// The tolerance is relative: 1000 and 1000.0000005 agree, since the gap of 5e-7 is below 1e-6,
// while 0 and 1e-12 do not. The exact comparison comes first because two equal infinities would
// subtract to NaN. NaN is near nothing, itself included.
bool near(double a, double b)
{
    if (a == b)
        return true;
    return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

} // namespace

// The pointer must be valid, as it is written without a check on a mismatch; when the records
// agree the text is left as it was.
bool sameRecord(const Record &a, const Record &b, QString *difference)
{
    // With the same keys on both sides, the lookups in b below cannot fall back to a default
    // value.
    if (a.keys() != b.keys()) {
        *difference = QStringLiteral("fields differ");
        return false;
    }
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        // Stops at the first differing field. The text uses 17 significant digits, enough to tell
        // any two doubles apart, where a shorter form could print both alike.
        if (!near(it.value(), b.value(it.key()))) {
            *difference = QStringLiteral("%1: %2 against %3")
                              .arg(it.key())
                              .arg(it.value(), 0, 'g', 17)
                              .arg(b.value(it.key()), 0, 'g', 17);
            return false;
        }
    }
    return true;
}

bool sameCell(const QVariant &a, const QVariant &b)
{
    // An int 5 matches a double 5.0, but the string "5" matches neither, although QVariant could
    // convert it. An empty cell against a filled one also ends here as different, because an
    // invalid QVariant has no conversion to double.
    if (a.userType() != b.userType()) {
        // A number may come as an int or a double.
        const bool numbers = a.canConvert<double>() && b.canConvert<double>()
            && a.userType() != qMetaTypeId<WeightedValue>() && b.userType() != qMetaTypeId<WeightedValue>()
            && a.userType() != QMetaType::QString && b.userType() != QMetaType::QString;
        return numbers && near(a.toDouble(), b.toDouble());
    }
    // The types are known to be equal by now, so both cells are empty.
    if (!a.isValid())
        return true;
    // The first part must match exactly; only the second gets the tolerance.
    if (a.userType() == qMetaTypeId<WeightedValue>()) {
        const WeightedValue x = a.value<WeightedValue>();
        const WeightedValue y = b.value<WeightedValue>();
        return x.first == y.first && near(x.second, y.second);
    }
    // Both interval types are compared by their values under the tolerance, as a plain == would
    // also reject a rounding difference.
    if (a.userType() == qMetaTypeId<TimeInterval>())
        return near(a.value<TimeInterval>().value(), b.value<TimeInterval>().value());
    if (a.userType() == qMetaTypeId<TimeLongInterval>())
        return near(a.value<TimeLongInterval>().value(), b.value<TimeLongInterval>().value());
    if (a.userType() == QMetaType::Double)
        return near(a.toDouble(), b.toDouble());
    // The remaining types, text and whole numbers among them, have to be exactly equal.
    return a == b;
}

// The type is part of the text, so cells that differ only in type, such as an int and a string
// both showing 5, can be told apart.
QString describeCell(const QVariant &v)
{
    if (!v.isValid())
        return QStringLiteral("(empty)");
    // The 17 digits show a difference in the second part that sameCell() has rejected but a
    // shorter form would round away.
    if (v.userType() == qMetaTypeId<WeightedValue>()) {
        const WeightedValue w = v.value<WeightedValue>();
        return QStringLiteral("(%1, %2)").arg(w.first).arg(w.second, 0, 'g', 17);
    }
    if (v.userType() == qMetaTypeId<TimeInterval>())
        return QStringLiteral("TimeInterval %1 s").arg(v.value<TimeInterval>().value());
    if (v.userType() == qMetaTypeId<TimeLongInterval>())
        return QStringLiteral("TimeLongInterval %1 s").arg(v.value<TimeLongInterval>().value());
    // A type without a text form gives an empty string here, so its name is then all that shows.
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(v.typeName()), v.toString());
}
