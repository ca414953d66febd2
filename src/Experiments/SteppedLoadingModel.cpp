/*
 * Turns the records of a stepped load program into table cells and typed values back into records.
 * SteppedTable::data() calls cellData(), while setData() hands setCellData() a copy of the record
 * and stores that copy once true comes back, so a refused value leaves the row untouched. A record
 * keeps a pressure and a force side by side, and loadUnit tells which of them the load cell shows.
 */
#include "SteppedLoadingModel.h"

using namespace Measurements;
using namespace StepCells;

Pressure SteppedLoadingModel::loadLimit()
{
    return Pressure::fromForceAndArea(Force::fromKilonewtons(220.0),
                                      Area::fromDiameter(Length::fromMillimeters(20.0)));
}

SteppedLoadingModel::SteppedLoadingModel(QObject *parent)
    : SteppedTable(ColumnCount, parent)
{
}

QVariant SteppedLoadingModel::cellData(const Step &s, int row, int column) const
{
    Q_UNUSED(row)
    if (column == LoadColumn) {
        return s.loadUnit == PressureLoad ? weighted(s.loadUnit, s.pressure.toKilopascals())
                                          : weighted(s.loadUnit, s.force.toNewtons());
    }
    // endingCell() counts from the criterion column, hence the subtraction: TimeColumn is 3 in
    // this table and goes in as 2.
    return endingCell(s, column - CriterionColumn, s.stabilisationAbsolute.toMillimeters());
}

bool SteppedLoadingModel::setCellData(Step &s, int row, int column, const QVariant &value)
{
    Q_UNUSED(row)
    if (column != LoadColumn) {
        return readEndingCell(s, column - CriterionColumn, value, [&s](double millimeters) {
            s.stabilisationAbsolute = Length::fromMillimeters(millimeters);
        });
    }
    WeightedValue load;
    if (!readWeighted(value, &load))
        return false;
    if (load.first == PressureLoad) {
        const Pressure pressure = Pressure::fromKilopascals(load.second);
        const bool inRange = pressure >= Pressure() && pressure <= loadLimit();
        // A pressure outside 0 to loadLimit() does not refuse the edit but falls back to the
        // default: -5 kPa is stored as 25 kPa, while 0 stays 0.
        s.pressure = inRange ? pressure : Step().pressure;
    } else {
        s.force = Force::fromNewtons(load.second);
    }
    s.loadUnit = load.first;
    return true;
}

QStringList SteppedLoadingModel::commonTitles()
{
    return {tr("Критерий перехода\nк следующей ступени"), tr("Параметр стабилизации"), tr("Время")};
}

QStringList StaticCompressionModel::headerList() const
{
    return QStringList{tr("Вертикальное давление,\nσ1")} + commonTitles();
}

QStringList StaticShearModel::headerList() const
{
    return QStringList{tr("Касательное напряжение")} + commonTitles();
}

QStringList StaticDeviatorModel::headerList() const
{
    return QStringList{tr("Осевое напряжение,\nσ1 - σ3")} + commonTitles();
}
