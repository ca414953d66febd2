/*
 * Turns the steps of the kinematic loading into table cells and back. SteppedTable holds the
 * steps, cellData reads them, and setCellData applies the limits on entered values. The target
 * cell carries the criterion code along with its number, so writing a target also sets the
 * criterion. editStep writes through the same cells, while addStep passes the step on as it is
 * given.
 */
#include "AdvancedKinematicLoadingModel.h"

#include <QStringList>

using namespace Measurements;
using namespace StepCells;

namespace {

// The first two steps never load faster than this.
constexpr double firstStepsFastestMmPerMinute = 0.02;

// Pairs the criterion code with its number: a pressure step at 100 kPa gives code 0 with 100. An
// unknown code gives an invalid QVariant, for which editStep leaves the target cell unwritten.
QVariant targetCell(const AdvancedKinematicLoadingModel::Step &s)
{
    if (s.criterion == AdvancedKinematicLoadingModel::TargetPressure)
        return weighted(s.criterion, s.pressureCriterion.toKilopascals());
    if (s.criterion == AdvancedKinematicLoadingModel::TargetDeformation)
        return weighted(s.criterion, s.deformationCriterion);
    return {};
}

} // namespace

AdvancedKinematicLoadingModel::AdvancedKinematicLoadingModel(QObject *parent)
    : SteppedTable(ColumnCount, parent)
{
}

QVariant AdvancedKinematicLoadingModel::cellData(const Step &s, int row, int column) const
{
    Q_UNUSED(row)
    switch (column) {
    case SpeedColumn:
        return s.loadingSpeed.toMillimetersPerMinute();
    case CriterionColumn:
        return s.criterion;
    case TargetColumn:
        return targetCell(s);
    default:
        return {};
    }
}

bool AdvancedKinematicLoadingModel::setCellData(Step &s, int row, int column, const QVariant &value)
{
    switch (column) {
    case SpeedColumn: {
        double mmPerMinute = 0.0;
        if (!readNumber(value, &mmPerMinute))
            return false;
        // The cap goes by row: an entry of 0.05 mm/min becomes 0.02 in rows 0 and 1 and stays 0.05
        // from row 2 on.
        if (row <= 1 && mmPerMinute >= firstStepsFastestMmPerMinute)
            mmPerMinute = firstStepsFastestMmPerMinute;
        s.loadingSpeed = Speed::fromMillimetersPerMinute(mmPerMinute);
        break;
    }
    case CriterionColumn:
        if (!readInt(value, &s.criterion))
            return false;
        break;
    case TargetColumn: {
        WeightedValue target;
        if (!readWeighted(value, &target))
            return false;
        s.criterion = target.first;
        if (target.first == TargetPressure) {
            s.pressureCriterion = Pressure::fromKilopascals(target.second);
        } else {
            // The division serves the range test alone; the stored number stays in per cent. 0.15
            // gives 0.0015 and is kept as 0.15, while zero, a negative number or 100 and above is
            // replaced by 15.0.
            const double fraction = target.second / 100.0;
            s.deformationCriterion = fraction > 0.0 && fraction < 1.0 ? target.second : 15.0;
        }
        break;
    }
    default:
        return false;
    }
    return true;
}

AdvancedKinematicLoadingModel::Step AdvancedKinematicLoadingModel::newStep(const Step *current) const
{
    // A new step loads at the speed of the step it follows.
    Step step;
    // With no step to follow, the speed keeps its default of 0.03 mm/min; criterion and targets
    // start from their defaults either way.
    if (current)
        step.loadingSpeed = current->loadingSpeed;
    return step;
}

QVector<int> AdvancedKinematicLoadingModel::changedRoles() const
{
    return {Qt::EditRole};
}

QStringList AdvancedKinematicLoadingModel::headerList() const
{
    return {tr("Скорость нагружения"), tr("Критерий завершения"), tr("Целевое значение")};
}

int AdvancedKinematicLoadingModel::addStep(const Step &step)
{
    const int count = SteppedTable::addStep(step);
    emit dataChanged(QModelIndex(), QModelIndex());
    return count;
}

void AdvancedKinematicLoadingModel::clear()
{
    beginResetModel();
    m_steps.clear();
    endResetModel();
    // Sent in addition to the reset, so that a listener to dataChanged alone also hears of the
    // clearing.
    emit dataChanged(QModelIndex(), QModelIndex());
}

bool AdvancedKinematicLoadingModel::editStep(int row, const Step &step)
{
    if (!hasRow(row))
        return false;
    setData(index(row, SpeedColumn), step.loadingSpeed.toMillimetersPerMinute(), Qt::EditRole);
    setData(index(row, CriterionColumn), step.criterion, Qt::EditRole);
    const QVariant target = targetCell(step);
    if (target.isValid())
        setData(index(row, TargetColumn), target, Qt::EditRole);
    emit dataChanged(index(row, SpeedColumn), index(row, TargetColumn));
    return true;
}
