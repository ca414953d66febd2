/*
 * Turns the consolidation steps into an editable table and corrects what the operator enters. A
 * row is treated by its position: inner rows use a pressure and a duration, while the last row
 * also has a criterion, which decides what its other cells show and accept. cellData() and
 * setCellData() convert between the units shown and those stored, and flags() applies the edit
 * tables below. Because the rules depend on isLastStep(), the same step is shown and edited
 * differently once its row stops being the last.
 */
#include "ConsolidationModel.h"

using namespace Measurements;
using namespace StepCells;

namespace {

// Which cells the operator may edit: on an inner row its pressure and its
// time; on the last row those its criterion uses, and every cell under a code
// of none of the three.
constexpr bool innerRowEditable[ConsolidationModel::ColumnCount] = {true, false, false, true};

struct LastRowCells
{
    int criterion;
    bool editable[ConsolidationModel::ColumnCount];
};

// The rows are found by their criterion code, not by their position, so their order here is free.
constexpr LastRowCells lastRowEditable[] = {
    {ConsolidationModel::Manual, {true, true, false, false}},
    {ConsolidationModel::Stabilisation, {true, true, true, true}},
    {ConsolidationModel::Time, {true, true, false, true}},
};

constexpr bool lastRowOtherCode[ConsolidationModel::ColumnCount] = {true, true, true, true};

} // namespace

// Entries between the two limits pass unchanged: 2799 kPa stays 2799, while 2800 kPa becomes 2795.
Pressure ConsolidationModel::limitedCellPressure(double kilopascals)
{
    if (kilopascals == 0.0)
        return Pressure::fromKilopascals(50.0);
    const Pressure pressure = Pressure::fromKilopascals(kilopascals);
    if (pressure >= Pressure::fromKilopascals(2800.0))
        return highestCellPressure();
    return pressure;
}

Pressure ConsolidationModel::highestCellPressure()
{
    return Pressure::fromKilopascals(2795.0);
}

std::optional<double> ConsolidationModel::highestTaken(int column) const
{
    // The other columns report no upper limit here; the time limit of inner rows is applied in
    // setCellData().
    if (column != CellPressureColumn)
        return std::nullopt;
    return highestCellPressure().toKilopascals();
}

ConsolidationModel::ConsolidationModel(QObject *parent)
    : SteppedTable(ColumnCount, parent)
{
}

QVariant ConsolidationModel::cellData(const Step &s, int row, int column) const
{
    const bool last = isLastStep(row);
    switch (column) {
    case CellPressureColumn:
        return s.cellPressure.toKilopascals();
    case CriterionColumn:
        return last ? QVariant(s.criterion) : QVariant();
    // The value is stored as a fraction and shown in percent, so 0.05 appears as 5. It is left
    // blank unless the last row ends by stabilisation.
    case StabilisationColumn:
        return last && s.criterion == Stabilisation ? QVariant(s.stabilisation * 100.0) : QVariant();
    // An inner row shows its duration and the last row its finalDuration, two separate fields. For
    // the criteria without a set time a text takes the place of the number.
    case TimeColumn:
        if (!last)
            return cell(s.duration);
        if (s.criterion == Manual || s.criterion == Stabilisation)
            return tr("100% консолидация");
        if (s.criterion == Time)
            return cell(s.finalDuration);
        return {};
    default:
        return {};
    }
}

// Returns false for a value that cannot be read or an unknown column. A value out of range is
// replaced and still counts as accepted.
bool ConsolidationModel::setCellData(Step &s, int row, int column, const QVariant &value)
{
    const Step defaults;
    switch (column) {
    case CellPressureColumn: {
        double kilopascals = 0.0;
        if (!readNumber(value, &kilopascals))
            return false;
        s.cellPressure = limitedCellPressure(kilopascals);
        break;
    }
    case CriterionColumn:
        if (!readInt(value, &s.criterion))
            return false;
        // The fields the chosen criterion does not use go back to their defaults.
        if (s.criterion == Manual || s.criterion == Stabilisation)
            s.finalDuration = defaults.finalDuration;
        if (s.criterion == Manual || s.criterion == Time)
            s.stabilisation = defaults.stabilisation;
        break;
    case StabilisationColumn: {
        double percent = 0.0;
        if (!readNumber(value, &percent))
            return false;
        // An entry of 0 restores the default of 0.05; an entry of 5 is stored as 0.05 too, being 5
        // percent.
        s.stabilisation = percent == 0.0 ? defaults.stabilisation : percent / 100.0;
        break;
    }
    case TimeColumn: {
        const bool last = isLastStep(row);
        // A time entered while the criterion is not Time changes nothing, yet the method still
        // returns true.
        if (last && s.criterion != Time)
            break;
        TimeLongInterval time;
        if (!readExactly(value, &time))
            return false;
        if (!last) {
            const TimeLongInterval longest = TimeLongInterval::fromHoursMinutesSeconds(12, 0, 0);
            // The cut begins a minute above the limit it sets: 12:00:30 is kept, 12:01:00 becomes
            // 12:00:00.
            s.duration = time >= TimeLongInterval::fromHoursMinutesSeconds(12, 1, 0) ? longest : time;
        } else {
            const TimeLongInterval shortest = TimeLongInterval::fromHoursMinutesSeconds(0, 30, 0);
            // The lower limit has the same margin: 0:28:59 is raised to 0:30:00, while 0:29:00 is
            // kept.
            s.finalDuration = time < TimeLongInterval::fromHoursMinutesSeconds(0, 29, 0) ? shortest : time;
        }
        break;
    }
    default:
        return false;
    }
    return true;
}

QStringList ConsolidationModel::headerList() const
{
    return {tr("Всестороннее давление,\nσ3"), tr("Критерий завершения\n ступени"),
            tr("Параметр\nстабилизации"), tr("Время")};
}

Qt::ItemFlags ConsolidationModel::flags(const QModelIndex &index) const
{
    const int row = index.row();
    const int column = index.column();
    if (!hasRow(row) || column < 0 || column >= ColumnCount)
        return Qt::NoItemFlags;
    // The last row starts from the set for an unknown code, and the loop replaces it when the
    // step's criterion is listed.
    const bool *editable = isLastStep(row) ? lastRowOtherCode : innerRowEditable;
    if (isLastStep(row)) {
        for (const LastRowCells &entry : lastRowEditable) {
            if (entry.criterion == m_steps.at(row).criterion)
                editable = entry.editable;
        }
    }
    return editable[column] ? editableFlags() : Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
