/*
 * Turns a step of the deformation stage into table cells and reads edited cells back into it. Both
 * directions switch on the same columns and must agree on units: millimetres, per cent and
 * kilopascals in the cell, typed quantities and a plain fraction in the step. The kind of
 * stabilisation travels with its number in one weighted value, so a single edit can change both.
 */
#include "DeformModel.h"

using namespace Measurements;
using namespace StepCells;

DeformModel::DeformModel(QObject *parent)
    : SteppedTable(ColumnCount, parent)
{
}

QVariant DeformModel::cellData(const Step &s, int row, int column) const
{
    Q_UNUSED(row)
    switch (column) {
    case CriterionColumn:
        return s.criterion;
    case StabilisationColumn:
        if (s.criterion != Stabilisation)
            return {};
        switch (s.stabilisationType) {
        case AbsoluteStabilisation:
            return weighted(s.stabilisationType, s.stabilisationAbsolute.toMillimeters());
        case RelativeStabilisation:
            // The step keeps a fraction and the cell shows per cent: the default 0.15 appears as
            // 15, and setCellData divides by 100 on the way back.
            return weighted(s.stabilisationType, s.stabilisationRelative * 100.0);
        case PressureStabilisation:
            return weighted(s.stabilisationType, s.stabilisationPressure.toKilopascals());
        default:
            return {};
        }
    case TimeColumn:
        return timeCell(s.criterion, s.duration, s.stabilisationTime);
    default:
        return {};
    }
}

bool DeformModel::setCellData(Step &s, int row, int column, const QVariant &value)
{
    Q_UNUSED(row)
    switch (column) {
    case CriterionColumn:
        if (!readInt(value, &s.criterion))
            return false;
        break;
    case StabilisationColumn: {
        WeightedValue parameter;
        if (!readWeighted(value, &parameter))
            return false;
        switch (parameter.first) {
        case AbsoluteStabilisation:
            s.stabilisationAbsolute = Length::fromMillimeters(parameter.second);
            break;
        case RelativeStabilisation:
            s.stabilisationRelative = parameter.second / 100.0;
            break;
        case PressureStabilisation:
            s.stabilisationPressure = Pressure::fromKilopascals(parameter.second);
            break;
        default:
            return true;
        }
        // Stored only once the parameter was accepted; the parameters of the other two kinds keep
        // their values and show again when their kind is chosen.
        s.stabilisationType = parameter.first;
        break;
    }
    case TimeColumn:
        if (!readTimeCell(value, s.criterion, &s.duration, &s.stabilisationTime))
            return false;
        break;
    default:
        return false;
    }
    return true;
}

QStringList DeformModel::headerList() const
{
    return {tr("Критерий перехода\nк следующей ступени"), tr("Параметр стабилизации"), tr("Время")};
}

