#include "RelaxationLoadingModel.h"

#include <cmath>

using namespace Measurements;
using namespace StepCells;

namespace {

QString twoDigits(long long value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

bool readTime(const QVariant &value, TimeInterval *out)
{
    if (readExactly(value, out))
        return true;
    if (value.userType() != QMetaType::QString)
        return false;
    *out = TimeInterval::fromString(value.toString());
    return true;
}

} // namespace

QString RelaxationLoadingModel::timeText(const TimeInterval &time)
{
    const double seconds = time.toSeconds();
    const long long whole = std::isfinite(seconds) && std::fabs(seconds) < 9e15 ? static_cast<long long>(seconds) : 0;
    return QStringLiteral("%1 ч %2 м %3 с")
        .arg(twoDigits(whole / 3600), twoDigits(whole / 60 % 60), twoDigits(whole % 60));
}

RelaxationLoadingModel::RelaxationLoadingModel(QObject *parent)
    : AbstractSteppedModel(parent)
{
}

int RelaxationLoadingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_steps.size();
}

int RelaxationLoadingModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RelaxationLoadingModel::data(const QModelIndex &index, int role) const
{
    if (!isValueRole(role) || !hasRow(m_steps, index.row()))
        return {};
    const Step s = m_steps.at(index.row());
    switch (index.column()) {
    case TargetColumn:
        if (s.targetType == DeformationTarget)
            return weighted(s.targetType, s.deformation.toMillimeters());
        if (s.targetType == RelativeTarget)
            return weighted(s.targetType, s.pressureRelative);
        return {};
    case CriterionColumn:
        return s.criterion;
    case StabilisationColumn:
        return s.criterion == Stabilisation ? QVariant(s.stabilisationPressure.toKilopascals()) : QVariant();
    case TimeColumn:
        if (s.criterion == Duration)
            return timeText(s.duration);
        if (s.criterion == Stabilisation)
            return timeText(s.stabilisationTime);
        return {};
    default:
        return {};
    }
}

bool RelaxationLoadingModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isValueRole(role) || !hasRow(m_steps, index.row()))
        return false;
    Step s = m_steps.at(index.row());
    switch (index.column()) {
    case TargetColumn: {
        WeightedValue target;
        if (!readWeighted(value, &target))
            return false;
        if (target.first == DeformationTarget)
            s.deformation = Length::fromMillimeters(target.second);
        else if (target.first == RelativeTarget)
            s.pressureRelative = target.second; // as entered, not a fraction
        else
            return false;
        s.targetType = target.first;
        break;
    }
    case CriterionColumn:
        if (!readInt(value, &s.criterion))
            return false;
        break;
    case StabilisationColumn:
        if (s.criterion == Stabilisation) {
            double kilopascals = 0.0;
            if (!readNumber(value, &kilopascals))
                return false;
            s.stabilisationPressure = Pressure::fromKilopascals(kilopascals);
        }
        break;
    case TimeColumn:
        if (s.criterion == Duration && !readTime(value, &s.duration))
            return false;
        if (s.criterion == Stabilisation && !readTime(value, &s.stabilisationTime))
            return false;
        break;
    default:
        return false;
    }
    setStep(index, s);
    return true;
}

QVariant RelaxationLoadingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QStringList titles{tr("Целевое значение"), tr("Критерий перехода\nк следующей ступени"),
                             tr("Параметр стабилизации\nКПа"), tr("Время")};
    return headerFromList(titles, section, orientation, role);
}

Qt::ItemFlags RelaxationLoadingModel::flags(const QModelIndex &index) const
{
    Q_UNUSED(index)
    return editableFlags();
}

int RelaxationLoadingModel::insertStep(const QModelIndex &index)
{
    // A new step starts at the deformation target of the step it follows.
    return insertStepInto(m_steps, index, [](const Step *current) {
        Step step;
        if (current)
            step.deformation = current->deformation;
        return step;
    });
}

int RelaxationLoadingModel::removeStep(const QModelIndex &index)
{
    return removeStepFrom(m_steps, index);
}

int RelaxationLoadingModel::moveStep(const QModelIndex &index, int delta)
{
    return moveStepWithin(m_steps, index, delta);
}

int RelaxationLoadingModel::duplicateStep(const QModelIndex &index)
{
    return duplicateStepIn(m_steps, index);
}

RelaxationLoadingModel::Step RelaxationLoadingModel::step(int row) const
{
    return m_steps.value(row);
}

int RelaxationLoadingModel::stepCount() const
{
    return m_steps.size();
}

void RelaxationLoadingModel::setStep(const QModelIndex &index, const Step &step)
{
    replaceStep(m_steps, index.row(), step);
}
