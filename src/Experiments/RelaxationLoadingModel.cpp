/*
 * Presents each step of the loading program as a row of four cells and takes edits back into the
 * step. The step's target type picks which number the target cell shows, and its criterion decides
 * what the stabilisation and time cells mean. cellData() and setCellData() make the same choices,
 * so a change to one needs its match in the other.
 */
#include "RelaxationLoadingModel.h"

#include <cmath>

using namespace Measurements;
using namespace StepCells;

namespace {

// A typed TimeInterval is tried first, then text. The type test stops a number, which QVariant
// could convert to a string, from being parsed as a time.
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

RelaxationLoadingModel::RelaxationLoadingModel(QObject *parent)
    : SteppedTable(ColumnCount, parent)
{
}

QVariant RelaxationLoadingModel::cellData(const Step &s, int row, int column) const
{
    Q_UNUSED(row)
    switch (column) {
    case TargetColumn:
        // The type travels with the number, so the cell can be written back as it was read: a
        // default step gives type 0 with 0.1, a relative one type 1 with 25.0.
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
            return s.duration.toTotalHoursString();
        if (s.criterion == Stabilisation)
            return s.stabilisationTime.toTotalHoursString();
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
        // Set last, so a rejected value leaves the step untouched. The other target keeps its
        // number: writing type 1 with 30 leaves the deformation at 0.1 mm.
        s.targetType = target.first;
        break;
    }
    case CriterionColumn:
        if (!readInt(value, &s.criterion))
            return false;
        break;
    case StabilisationColumn:
        // Under another criterion the value is dropped and the write still succeeds. Code filling
        // a row must therefore set the criterion before this cell and the time cell.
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
    // Only the deformation carries over; after a 0.5 mm stabilisation step comes a 0.5 mm manual
    // one. Without a current step the default of 0.1 mm stays.
    if (current)
        step.deformation = current->deformation;
    return step;
}

QStringList RelaxationLoadingModel::headerList() const
{
    return {tr("Целевое значение"), tr("Критерий перехода\nк следующей ступени"),
            tr("Параметр стабилизации\nКПа"), tr("Время")};
}
