/*
 * Shows and edits the cell-pressure steps of a saturation. An edit travels from
 * SteppedTable::setData() to setCellData(), which works on a copy of the record: a value
 * readNumber() cannot take is refused, while a number outside the range is replaced by a pressure
 * the table can use and the edit still succeeds.
 */
#include "SteppedPressuriseModel.h"

using namespace Measurements;
using namespace StepCells;

void SteppedPressuriseStep::setCriterion(const QString &word)
{
    setCriterionFromWord(&criterion, word);
}

Pressure SteppedPressuriseModel::limitedCellPressure(double kilopascals, const Pressure &maximum)
{
    const Pressure pressure = Pressure::fromKilopascals(kilopascals);
    if (!(pressure > Pressure()))
        return Pressure::fromKilopascals(50.0);
    // With a maximum of 1000 kPa, entries of 1000 and 1200 both become 950; 0 and -20 have already
    // become 50 above.
    if (pressure >= maximum)
        return highestCellPressure(maximum);
    return pressure;
}

Pressure SteppedPressuriseModel::highestCellPressure(const Pressure &maximum)
{
    return maximum - Pressure::fromKilopascals(50.0);
}

SteppedPressuriseModel::SteppedPressuriseModel(const Pressure &maxCellPressure, const Pressure &maxPorePressure,
                                               QObject *parent)
    : SteppedTable(ColumnCount, parent)
    , m_maxCellPressure(maxCellPressure)
    , m_maxPorePressure(maxPorePressure)
{
}

QVariant SteppedPressuriseModel::cellData(const Step &s, int row, int column) const
{
    Q_UNUSED(row)
    if (column == CellPressureColumn)
        return s.cellPressure.toKilopascals();
    return endingCell(s, column - CriterionColumn, s.stabilisationAbsolute.toKilopascals());
}

bool SteppedPressuriseModel::setCellData(Step &s, int row, int column, const QVariant &value)
{
    Q_UNUSED(row)
    if (column != CellPressureColumn) {
        // The lambda stores the absolute stabilisation in this table's own unit, kilopascals,
        // where SteppedLoadingModel stores millimeters.
        return readEndingCell(s, column - CriterionColumn, value, [&s](double kilopascals) {
            s.stabilisationAbsolute = Pressure::fromKilopascals(kilopascals);
        });
    }
    double kilopascals = 0.0;
    if (!readNumber(value, &kilopascals))
        return false;
    s.cellPressure = limitedCellPressure(kilopascals, m_maxPorePressure);
    return true;
}

std::optional<double> SteppedPressuriseModel::highestTaken(int column) const
{
    if (column != CellPressureColumn)
        return std::nullopt;
    return highestCellPressure(m_maxPorePressure).toKilopascals();
}

SteppedPressuriseModel::Step SteppedPressuriseModel::newStep(const Step *current) const
{
    // Each new step lies a default step's pressure above the one it follows.
    Step step;
    // Below a step of 150 kPa the new one starts at 50 + 150 = 200 kPa; at row 0, where current is
    // null, it starts at 50 kPa. The criterion, the stabilisation and the times come from the
    // default record, not from the step above.
    if (current)
        step.cellPressure += current->cellPressure;
    return step;
}

QStringList SteppedPressuriseModel::headerList() const
{
    return {tr("Всестороннее давление,\nσ3"), tr("Критерий перехода\nк следующей ступени"),
            tr("Параметр стабилизации"), tr("Время")};
}
