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
    : SteppedTable(ColumnCount, parent)
{
}

QVariant RelaxationLoadingModel::cellData(const Step &s, int row, int column) const
{
    Q_UNUSED(row)
    switch (column) {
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

bool RelaxationLoadingModel::setCellData(Step &s, int row, int column, const QVariant &value)
{
    Q_UNUSED(row)
    switch (column) {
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
    return true;
}

RelaxationLoadingModel::Step RelaxationLoadingModel::newStep(const Step *current) const
{
    // A new step starts at the deformation target of the step it follows.
    Step step;
    if (current)
        step.deformation = current->deformation;
    return step;
}

QStringList RelaxationLoadingModel::headerList() const
{
    return {tr("Целевое значение"), tr("Критерий перехода\nк следующей ступени"),
            tr("Параметр стабилизации\nКПа"), tr("Время")};
}
