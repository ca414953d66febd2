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

double valueOf(int v) { return v; }
double valueOf(double v) { return v; }
template <typename M>
double valueOf(const M &m) { return m.value(); }

void assign(int &field, double v) { field = int(v); }
void assign(double &field, double v) { field = v; }
template <typename M>
void assign(M &field, double v) { field = M(v); }

template <typename S>
struct Field
{
    QString name;
    std::function<double(const S &)> get;
    std::function<void(S &, double)> set;
};

#define FIELD(S, f) \
    Field<S> { QStringLiteral(#f), [](const S &s) { return valueOf(s.f); }, [](S &s, double v) { assign(s.f, v); } }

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
    S s;
    for (const Field<S> &f : fields) {
        if (changes.contains(f.name))
            f.set(s, changes.value(f.name));
    }
    return s;
}

template <typename Model>
StepTableRig stepRig(const QString &name, Model *model, const QVector<Field<typename Model::Step>> &fields,
                     int criterionColumn, const QString &markField)
{
    using S = typename Model::Step;
    StepTableRig rig;
    rig.name = name;
    rig.model.reset(model);
    rig.stepped = model;
    rig.record = [model, fields](int row) { return toRecord(fields, model->step(row)); };
    rig.setRecordAt = [model, fields](const QModelIndex &index, const Record &r) {
        model->setStep(index, toStep(fields, r));
    };
    rig.count = [model] { return model->stepCount(); };
    rig.defaults = toRecord(fields, S());
    rig.criterionColumn = criterionColumn;
    rig.markField = markField;
    return rig;
}

template <typename Model>
void withAddStep(StepTableRig &rig, Model *model, const QVector<Field<typename Model::Step>> &fields)
{
    rig.addRecord = [model, fields](const Record &r) { return model->addStep(toStep(fields, r)); };
}

template <typename Model>
void withSetStepByRow(StepTableRig &rig, Model *model, const QVector<Field<typename Model::Step>> &fields)
{
    rig.setRecordByRow = [model, fields](int row, const Record &r) { model->setStep(row, toStep(fields, r)); };
}

using LoadingStep = SteppedLoadingModel::Step;
const QVector<Field<LoadingStep>> loadingFields{
    FIELD(LoadingStep, pressure),
    FIELD(LoadingStep, force),
    FIELD(LoadingStep, criterion),
    FIELD(LoadingStep, stabilisationType),
    FIELD(LoadingStep, loadUnit),
    FIELD(LoadingStep, stabilisationAbsolute),
    FIELD(LoadingStep, stabilisationRelative),
    FIELD(LoadingStep, duration),
    FIELD(LoadingStep, stabilisationTime),
};

using PressuriseStep = SteppedPressuriseModel::Step;
const QVector<Field<PressuriseStep>> pressuriseFields{
    FIELD(PressuriseStep, cellPressure),
    FIELD(PressuriseStep, criterion),
    FIELD(PressuriseStep, stabilisationType),
    FIELD(PressuriseStep, stabilisationAbsolute),
    FIELD(PressuriseStep, stabilisationRelative),
    FIELD(PressuriseStep, duration),
    FIELD(PressuriseStep, stabilisationTime),
};

using SaturationStep = AdvancedSaturationModel::Step;
const QVector<Field<SaturationStep>> saturationFields{
    FIELD(SaturationStep, cellPressure),
    FIELD(SaturationStep, diffPressure),
    FIELD(SaturationStep, criterion),
    FIELD(SaturationStep, stabilisationType),
    FIELD(SaturationStep, stabilisationAbsolute),
    FIELD(SaturationStep, stabilisationRelative),
    FIELD(SaturationStep, duration),
};

using ConsolidationStep = ConsolidationModel::Step;
const QVector<Field<ConsolidationStep>> consolidationFields{
    FIELD(ConsolidationStep, cellPressure),
    FIELD(ConsolidationStep, criterion),
    FIELD(ConsolidationStep, stabilisation),
    FIELD(ConsolidationStep, duration),
    FIELD(ConsolidationStep, finalDuration),
};

using AltStep = ConsolidationAltModel::Step;
const QVector<Field<AltStep>> altFields{
    FIELD(AltStep, cellPressure),
    FIELD(AltStep, criterion),
    FIELD(AltStep, stabilisationType),
    FIELD(AltStep, stabilisationAbsolute),
    FIELD(AltStep, stabilisationRelative),
    FIELD(AltStep, duration),
    FIELD(AltStep, stabilisationTime),
};

using DeformStep = DeformModel::Step;
const QVector<Field<DeformStep>> deformFields{
    FIELD(DeformStep, criterion),
    FIELD(DeformStep, stabilisationType),
    FIELD(DeformStep, stabilisationAbsolute),
    FIELD(DeformStep, stabilisationRelative),
    FIELD(DeformStep, stabilisationPressure),
    FIELD(DeformStep, duration),
    FIELD(DeformStep, stabilisationTime),
};

using RelaxationStep = RelaxationLoadingModel::Step;
const QVector<Field<RelaxationStep>> relaxationFields{
    FIELD(RelaxationStep, pressure),
    FIELD(RelaxationStep, pressureRelative),
    FIELD(RelaxationStep, deformation),
    FIELD(RelaxationStep, targetType),
    FIELD(RelaxationStep, duration),
    FIELD(RelaxationStep, stabilisationTime),
    FIELD(RelaxationStep, stabilisationPressure),
    FIELD(RelaxationStep, criterion),
};

using KinematicStep = AdvancedKinematicLoadingModel::Step;
const QVector<Field<KinematicStep>> kinematicFields{
    FIELD(KinematicStep, loadingSpeed),
    FIELD(KinematicStep, pressureCriterion),
    FIELD(KinematicStep, deformationCriterion),
    FIELD(KinematicStep, criterion),
};

template <typename Model>
StepTableRig loadingRig(const QString &name)
{
    auto *model = new Model(nullptr);
    StepTableRig rig = stepRig<SteppedLoadingModel>(name, model, loadingFields, SteppedLoadingModel::CriterionColumn,
                                                    QStringLiteral("pressure"));
    withAddStep<SteppedLoadingModel>(rig, model, loadingFields);
    withSetStepByRow<SteppedLoadingModel>(rig, model, loadingFields);
    return rig;
}

template <typename Model>
StepTableRig oneRowKinematicRig(const QString &name)
{
    auto *model = new Model(nullptr);
    StepTableRig rig;
    rig.name = name;
    rig.model.reset(model);
    rig.record = [model](int) {
        return Record{{QStringLiteral("loadingSpeed"), model->loadingSpeed().value()},
                      {QStringLiteral("targetDeform"), model->targetDeform().value()},
                      {QStringLiteral("targetDeformRelative"), model->targetDeformRelative()},
                      {QStringLiteral("deformUnit"), double(model->deformUnit())}};
    };
    return rig;
}

StepTableRig limitRig(const QString &name, QAbstractItemModel *model)
{
    StepTableRig rig;
    rig.name = name;
    rig.model.reset(model);
    rig.record = [](int) { return Record(); };
    return rig;
}

} // namespace

void StepTableRig::fill(int n) const
{
    while (rows() < n)
        stepped->insertStep(model->index(rows() - 1, 0));
}

void StepTableRig::fillMarked(int n) const
{
    fill(n);
    for (int i = 0; i < n; ++i)
        setRecord(i, marked(i));
}

Record StepTableRig::marked(int seed) const
{
    return Record{{markField, (seed + 1) * 1000.0}};
}

StepTableRig makeRig(const QString &name)
{
    if (name == QLatin1String("loading"))
        return loadingRig<StaticCompressionModel>(name);
    if (name == QLatin1String("shear"))
        return loadingRig<StaticShearModel>(name);
    if (name == QLatin1String("deviator"))
        return loadingRig<StaticDeviatorModel>(name);
    if (name == QLatin1String("pressurise")) {
        auto *model = new SteppedPressuriseModel(Pressure::fromKilopascals(1500), Pressure::fromKilopascals(1000));
        StepTableRig rig = stepRig(name, model, pressuriseFields, SteppedPressuriseModel::CriterionColumn,
                                   QStringLiteral("cellPressure"));
        withAddStep(rig, model, pressuriseFields);
        return rig;
    }
    if (name == QLatin1String("saturation")) {
        auto *model = new AdvancedSaturationModel(Pressure::fromKilopascals(1500), Pressure::fromKilopascals(1000));
        StepTableRig rig = stepRig(name, model, saturationFields, AdvancedSaturationModel::CriterionColumn,
                                   QStringLiteral("cellPressure"));
        withAddStep(rig, model, saturationFields);
        withSetStepByRow(rig, model, saturationFields);
        return rig;
    }
    if (name == QLatin1String("consolidation")) {
        auto *model = new ConsolidationModel;
        StepTableRig rig = stepRig(name, model, consolidationFields, ConsolidationModel::CriterionColumn,
                                   QStringLiteral("cellPressure"));
        withAddStep(rig, model, consolidationFields);
        return rig;
    }
    if (name == QLatin1String("consolidationAlt")) {
        auto *model = new ConsolidationAltModel;
        StepTableRig rig = stepRig(name, model, altFields, ConsolidationAltModel::CriterionColumn,
                                   QStringLiteral("cellPressure"));
        withAddStep(rig, model, altFields);
        return rig;
    }
    if (name == QLatin1String("deform"))
        return stepRig(name, new DeformModel, deformFields, DeformModel::CriterionColumn,
                       QStringLiteral("stabilisationPressure"));
    if (name == QLatin1String("relaxation"))
        return stepRig(name, new RelaxationLoadingModel, relaxationFields, RelaxationLoadingModel::CriterionColumn,
                       QStringLiteral("pressure"));
    if (name == QLatin1String("advancedKinematic")) {
        auto *model = new AdvancedKinematicLoadingModel;
        StepTableRig rig = stepRig(name, model, kinematicFields, AdvancedKinematicLoadingModel::CriterionColumn,
                                   QStringLiteral("pressureCriterion"));
        withAddStep(rig, model, kinematicFields);
        withSetStepByRow(rig, model, kinematicFields);
        return rig;
    }
    if (name == QLatin1String("kinematic"))
        return oneRowKinematicRig<KinematicLoadingModel>(name);
    if (name == QLatin1String("pressurised"))
        return oneRowKinematicRig<KinematicPressurisedLoadingModel>(name);
    if (name == QLatin1String("maxDeform"))
        return limitRig(name, new MaxDeformModel);
    if (name == QLatin1String("maxPressure"))
        return limitRig(name, new MaxPressureModel(QStringLiteral("Критерий давления завершения эксперимента")));
    qFatal("no step table rig named %s", qPrintable(name));
    return {};
}

QStringList stepTableNames()
{
    return {QStringLiteral("loading"),       QStringLiteral("pressurise"), QStringLiteral("saturation"),
            QStringLiteral("consolidation"), QStringLiteral("consolidationAlt"), QStringLiteral("deform"),
            QStringLiteral("relaxation"),    QStringLiteral("advancedKinematic")};
}

QStringList allTableNames()
{
    return stepTableNames()
        + QStringList{QStringLiteral("shear"), QStringLiteral("deviator"), QStringLiteral("kinematic"),
                      QStringLiteral("pressurised"), QStringLiteral("maxDeform"), QStringLiteral("maxPressure")};
}

namespace {

bool near(double a, double b)
{
    if (a == b)
        return true;
    return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

} // namespace

bool sameRecord(const Record &a, const Record &b, QString *difference)
{
    if (a.keys() != b.keys()) {
        *difference = QStringLiteral("fields differ");
        return false;
    }
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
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
    if (a.userType() != b.userType()) {
        // A number may come as an int or a double.
        const bool numbers = a.canConvert<double>() && b.canConvert<double>()
            && a.userType() != qMetaTypeId<WeightedValue>() && b.userType() != qMetaTypeId<WeightedValue>()
            && a.userType() != QMetaType::QString && b.userType() != QMetaType::QString;
        return numbers && near(a.toDouble(), b.toDouble());
    }
    if (!a.isValid())
        return true;
    if (a.userType() == qMetaTypeId<WeightedValue>()) {
        const WeightedValue x = a.value<WeightedValue>();
        const WeightedValue y = b.value<WeightedValue>();
        return x.first == y.first && near(x.second, y.second);
    }
    if (a.userType() == qMetaTypeId<TimeInterval>())
        return near(a.value<TimeInterval>().value(), b.value<TimeInterval>().value());
    if (a.userType() == qMetaTypeId<TimeLongInterval>())
        return near(a.value<TimeLongInterval>().value(), b.value<TimeLongInterval>().value());
    if (a.userType() == QMetaType::Double)
        return near(a.toDouble(), b.toDouble());
    return a == b;
}

QString describeCell(const QVariant &v)
{
    if (!v.isValid())
        return QStringLiteral("(empty)");
    if (v.userType() == qMetaTypeId<WeightedValue>()) {
        const WeightedValue w = v.value<WeightedValue>();
        return QStringLiteral("(%1, %2)").arg(w.first).arg(w.second, 0, 'g', 17);
    }
    if (v.userType() == qMetaTypeId<TimeInterval>())
        return QStringLiteral("TimeInterval %1 s").arg(v.value<TimeInterval>().value());
    if (v.userType() == qMetaTypeId<TimeLongInterval>())
        return QStringLiteral("TimeLongInterval %1 s").arg(v.value<TimeLongInterval>().value());
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(v.typeName()), v.toString());
}
