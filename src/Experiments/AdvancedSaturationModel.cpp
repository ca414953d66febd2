/*
 * Presents the saturation steps as table cells and limits what is entered into them. SteppedTable
 * keeps the steps, cellData and setCellData translate between a step and its cells, and the step's
 * criterion decides whether the stabilisation and time cells show a value. An entered cell
 * pressure is bounded through SteppedPressuriseModel by the pore maximum, the bound that
 * highestTaken reports. editStep takes the running step back and bypasses that bound for the cell
 * pressure alone.
 */
#include "AdvancedSaturationModel.h"

#include "SteppedPressuriseModel.h"

using namespace Measurements;
using namespace StepCells;

void AdvancedSaturationStep::setCriterion(const QString &word)
{
    setCriterionFromWord(&criterion, word);
}

AdvancedSaturationModel::AdvancedSaturationModel(const Pressure &maxCellPressure, const Pressure &maxPorePressure,
                                                 QObject *parent)
    : SteppedTable(ColumnCount, parent)
    , m_maxCellPressure(maxCellPressure)
    , m_maxPorePressure(maxPorePressure)
{
}

namespace {

QVariant stabilisationOf(const AdvancedSaturationModel::Step &s)
{
    return stabilisationCell(s.stabilisationType, s.stabilisationAbsolute.toKilopascals(), s.stabilisationRelative);
}

} // namespace

QVariant AdvancedSaturationModel::cellData(const Step &s, int row, int column) const
{
    Q_UNUSED(row)
    switch (column) {
    case CellPressureColumn:
        return s.cellPressure.toKilopascals();
    case DiffPressureColumn:
        return s.diffPressure.toKilopascals();
    case CriterionColumn:
        return s.criterion;
    case StabilisationColumn:
        // A cell the criterion does not use is blank, but its value stays in the step and shows
        // again once the criterion is changed back.
        return s.criterion == Stabilisation ? stabilisationOf(s) : QVariant();
    case TimeColumn:
        return s.criterion == Duration || s.criterion == Stabilisation ? cell(s.duration) : QVariant();
    default:
        return {};
    }
}

bool AdvancedSaturationModel::setCellData(Step &s, int row, int column, const QVariant &value)
{
    Q_UNUSED(row)
    switch (column) {
    case CellPressureColumn: {
        double kilopascals = 0.0;
        if (!readNumber(value, &kilopascals))
            return false;
        // Limited by the pore maximum, as the cell-pressure steps are.
        s.cellPressure = SteppedPressuriseModel::limitedCellPressure(kilopascals, m_maxPorePressure);
        break;
    }
    case DiffPressureColumn: {
        double kilopascals = 0.0;
        if (!readNumber(value, &kilopascals))
            return false;
        s.diffPressure = Pressure::fromKilopascals(kilopascals);
        break;
    }
    case CriterionColumn:
        if (!readInt(value, &s.criterion))
            return false;
        break;
    case StabilisationColumn:
        // A relative limit is entered in per cent and kept as a fraction, so 10 is stored as 0.1;
        // an absolute one stays a pressure in kilopascals.
        if (!readStabilisation(
                value, &s.stabilisationType,
                [&s](double kilopascals) { s.stabilisationAbsolute = Pressure::fromKilopascals(kilopascals); },
                [&s](double percent) { s.stabilisationRelative = percent / 100.0; }))
            return false;
        break;
    case TimeColumn:
        // Under the manual criterion the value is not even read: the duration stays as it was and
        // the write still reports success.
        if ((s.criterion == Duration || s.criterion == Stabilisation) && !readExactly(value, &s.duration))
            return false;
        break;
    default:
        return false;
    }
    return true;
}

// The cell pressure under the same bound as the cell-pressure steps'.
std::optional<double> AdvancedSaturationModel::highestTaken(int column) const
{
    if (column != CellPressureColumn)
        return std::nullopt;
    return SteppedPressuriseModel::highestCellPressure(m_maxPorePressure).toKilopascals();
}

QStringList AdvancedSaturationModel::headerList() const
{
    // The texts stand in the order of the Column enum; a column added there needs its text at the
    // same place here.
    return {tr("Всестороннее\nдавление, σ3"), tr("Дифференциальное\nдавление, σ3 - u"),
            tr("Критерий перехода\nк следующей ступени"), tr("Параметр\nстабилизации"),
            tr("Время")};
}

void AdvancedSaturationModel::editStep(int row, const Step &step)
{
    if (!hasRow(row))
        return;
    const QVariant stabilisation = stabilisationOf(step);
    // The cell pressure written back is the one the running step applies: the
    // limit below the pore maximum is for what the operator enters, and an
    // applied pressure moved by it would no longer be the one the step holds.
    Step written = m_steps.at(row);
    written.cellPressure = step.cellPressure;
    // The stored row goes back with its cell pressure replaced; the setData calls below then
    // change the other cells of that same row.
    setStep(row, written);
    setData(index(row, DiffPressureColumn), step.diffPressure.toKilopascals(), Qt::EditRole);
    // The criterion has to be in the row before the time: while the row still stands at manual,
    // the time cell would drop the duration.
    setData(index(row, CriterionColumn), step.criterion, Qt::EditRole);
    if (stabilisation.isValid())
        setData(index(row, StabilisationColumn), stabilisation, Qt::EditRole);
    setData(index(row, TimeColumn), cell(step.duration), Qt::EditRole);
    emit dataChanged(index(row, CellPressureColumn), index(row, TimeColumn));
}
