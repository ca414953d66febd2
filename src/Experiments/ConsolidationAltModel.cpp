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
    switch (column) {
    case CellPressureColumn:
        return s.cellPressure.toKilopascals();
    case CriterionColumn:
        return s.criterion;
    case StabilisationColumn:
        if (s.criterion != Stabilisation)
            return {};
        return stabilisationCell(s.stabilisationType, s.stabilisationAbsolute.toCubicCentimeters(),
                                 s.stabilisationRelative);
    case TimeColumn:
        return timeCell(s.criterion, s.duration, s.stabilisationTime);
    default:
        return {};
    }
}

bool ConsolidationAltModel::setCellData(Step &s, int row, int column, const QVariant &value)
{
    Q_UNUSED(row)
    switch (column) {
    case CellPressureColumn: {
        double kilopascals = 0.0;
        if (!readNumber(value, &kilopascals))
            return false;
        s.cellPressure = ConsolidationModel::limitedCellPressure(kilopascals);
        break;
    }
    case CriterionColumn:
        if (!readInt(value, &s.criterion))
            return false;
        break;
    case StabilisationColumn:
        // A threshold of nought would never be met: it stands for the default.
        if (!readStabilisation(
                value, &s.stabilisationType,
                [&s](double cubicCentimeters) {
                    s.stabilisationAbsolute = Volume::fromCubicCentimeters(cubicCentimeters == 0.0 ? 0.15 : cubicCentimeters);
                },
                [&s](double percent) { s.stabilisationRelative = percent == 0.0 ? 0.0015 : percent / 100.0; }))
            return false;
        break;
    case TimeColumn:
        if (!readTimeCell(value, s.criterion, &s.duration, &s.stabilisationTime))
            return false;
        break;
    default:
        return false;
    }
    return true;
}

QStringList ConsolidationAltModel::headerList() const
{
    return {tr("Всестороннее давление,\nσ3"), tr("Критерий перехода\nк следующей ступени"),
            tr("Параметр стабилизации"), tr("Время")};
}
