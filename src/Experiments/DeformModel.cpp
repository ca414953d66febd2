#include "DeformModel.h"

using namespace Measurements;
using namespace StepCells;

DeformModel::DeformModel(QObject *parent)
    : SteppedTable(ColumnCount, parent)
{
}

QVariant DeformModel::data(const QModelIndex &index, int role) const
{
    if (!isValueRole(role) || !hasRow(index.row()))
        return {};
    const Step s = m_steps.at(index.row());
    switch (index.column()) {
    case CriterionColumn:
        return s.criterion;
    case StabilisationColumn:
        if (s.criterion != Stabilisation)
            return {};
        switch (s.stabilisationType) {
        case AbsoluteStabilisation:
            return weighted(s.stabilisationType, s.stabilisationAbsolute.toMillimeters());
        case RelativeStabilisation:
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

bool DeformModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isValueRole(role) || !hasRow(index.row()))
        return false;
    Step s = m_steps.at(index.row());
    switch (index.column()) {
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
            setStep(index, s);
            return true;
        }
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
    setStep(index, s);
    return true;
}

QStringList DeformModel::headerList() const
{
    return {tr("Критерий перехода\nк следующей ступени"), tr("Параметр стабилизации"), tr("Время")};
}

