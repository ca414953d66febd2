/*
 * Translates between table cells and compaction steps. The pressure column is handled here, while
 * the criterion, stabilisation and time columns go to the shared ending-cell helpers.
 */
#include "ConsolidationAltModel.h"

#include "ConsolidationModel.h"

using namespace Measurements;
using namespace StepCells;

ConsolidationAltModel::ConsolidationAltModel(QObject *parent)
    : SteppedTable(ColumnCount, parent)
{
}

QVariant ConsolidationAltModel::cellData(const Step &s, int row, int column) const
{
    Q_UNUSED(row)
    if (column == CellPressureColumn)
        return s.cellPressure.toKilopascals();
    // The helpers count columns from the criterion, so StabilisationColumn, 2 here, is passed as
    // 1.
    return endingCell(s, column - CriterionColumn, s.stabilisationAbsolute.toCubicCentimeters());
}

bool ConsolidationAltModel::setCellData(Step &s, int row, int column, const QVariant &value)
{
    Q_UNUSED(row)
    if (column != CellPressureColumn) {
        // A threshold of nought would never be met: it stands for the default.
        return readEndingCell(
            s, column - CriterionColumn, value,
            [&s](double cubicCentimeters) {
                // An entered 0 becomes 0.15 cm3. The relative threshold is entered in percent and
                // stored as a fraction, so 0.2 becomes 0.002.
                s.stabilisationAbsolute = Volume::fromCubicCentimeters(cubicCentimeters == 0.0 ? 0.15 : cubicCentimeters);
            },
            [&s](double percent) { s.stabilisationRelative = percent == 0.0 ? 0.0015 : percent / 100.0; });
    }
    double kilopascals = 0.0;
    if (!readNumber(value, &kilopascals))
        return false;
    // The entered pressure goes through the limit shared with ConsolidationModel.
    s.cellPressure = ConsolidationModel::limitedCellPressure(kilopascals);
    return true;
}

std::optional<double> ConsolidationAltModel::highestTaken(int column) const
{
    // Other columns report no upper limit.
    if (column != CellPressureColumn)
        return std::nullopt;
    return ConsolidationModel::highestCellPressure().toKilopascals();
}

QStringList ConsolidationAltModel::headerList() const
{
    return {tr("Всестороннее давление,\nσ3"), tr("Критерий перехода\nк следующей ступени"),
            tr("Параметр стабилизации"), tr("Время")};
}
