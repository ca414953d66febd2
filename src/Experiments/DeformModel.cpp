#include "DeformModel.h"

using namespace Measurements;
using namespace StepCells;

DeformModel::DeformModel(QObject *parent)
    : AbstractSteppedModel(parent)
{
}

int DeformModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_steps.size();
}

int DeformModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeformModel::data(const QModelIndex &index, int role) const
{
    if (!isValueRole(role) || !hasRow(m_steps, index.row()))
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
        if (s.criterion == Duration)
            return cell(s.duration);
        if (s.criterion == Stabilisation)
            return cell(s.stabilisationTime);
        return {};
    default:
        return {};
    }
}

bool DeformModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isValueRole(role) || !hasRow(m_steps, index.row()))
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
        if (s.criterion == Duration && !readExactly(value, &s.duration))
            return false;
        if (s.criterion == Stabilisation && !readExactly(value, &s.stabilisationTime))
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

QVariant DeformModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return headerFromList(headerList(), section, orientation, role);
}

Qt::ItemFlags DeformModel::flags(const QModelIndex &index) const
{
    Q_UNUSED(index)
    return editableFlags();
}

int DeformModel::insertStep(const QModelIndex &index)
{
    return insertStepInto(m_steps, index, [](const Step *) { return Step(); });
}

int DeformModel::removeStep(const QModelIndex &index)
{
    return removeStepFrom(m_steps, index);
}

int DeformModel::moveStep(const QModelIndex &index, int delta)
{
    return moveStepWithin(m_steps, index, delta);
}

int DeformModel::duplicateStep(const QModelIndex &index)
{
    return duplicateStepIn(m_steps, index);
}

DeformModel::Step DeformModel::step(int row) const
{
    return m_steps.value(row);
}

int DeformModel::stepCount() const
{
    return m_steps.size();
}

void DeformModel::setStep(const QModelIndex &index, const Step &step)
{
    replaceStep(m_steps, index.row(), step);
}

bool DeformModel::isLastStep(int row) const
{
    return row + 1 == m_steps.size();
}
