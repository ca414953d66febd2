#include "ConsolidationAltModel.h"

#include "ConsolidationModel.h"

using namespace Measurements;
using namespace StepCells;

ConsolidationAltModel::ConsolidationAltModel(QObject *parent)
    : AbstractSteppedModel(parent)
{
}

int ConsolidationAltModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_steps.size();
}

int ConsolidationAltModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ConsolidationAltModel::data(const QModelIndex &index, int role) const
{
    if (!isValueRole(role) || !hasRow(m_steps, index.row()))
        return {};
    const Step s = m_steps.at(index.row());
    switch (index.column()) {
    case CellPressureColumn:
        return s.cellPressure.toKilopascals();
    case CriterionColumn:
        return s.criterion;
    case StabilisationColumn:
        if (s.criterion != Stabilisation)
            return {};
        if (s.stabilisationType == AbsoluteStabilisation)
            return weighted(s.stabilisationType, s.stabilisationAbsolute.toCubicCentimeters());
        if (s.stabilisationType == RelativeStabilisation)
            return weighted(s.stabilisationType, s.stabilisationRelative * 100.0);
        return {};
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

bool ConsolidationAltModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isValueRole(role) || !hasRow(m_steps, index.row()))
        return false;
    Step s = m_steps.at(index.row());
    switch (index.column()) {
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
    case StabilisationColumn: {
        WeightedValue parameter;
        if (!readWeighted(value, &parameter))
            return false;
        if (parameter.first == AbsoluteStabilisation) {
            s.stabilisationType = AbsoluteStabilisation;
            s.stabilisationAbsolute = Volume::fromCubicCentimeters(parameter.second == 0.0 ? 0.15 : parameter.second);
        } else if (parameter.first == RelativeStabilisation) {
            s.stabilisationType = RelativeStabilisation;
            s.stabilisationRelative = parameter.second == 0.0 ? 0.0015 : parameter.second / 100.0;
        }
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

QVariant ConsolidationAltModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QStringList titles{tr("Всестороннее давление,\nσ3"), tr("Критерий перехода\nк следующей ступени"),
                             tr("Параметр стабилизации"), tr("Время")};
    return headerFromList(titles, section, orientation, role);
}

Qt::ItemFlags ConsolidationAltModel::flags(const QModelIndex &index) const
{
    Q_UNUSED(index)
    return editableFlags();
}

int ConsolidationAltModel::insertStep(const QModelIndex &index)
{
    return insertStepInto(m_steps, index, [](const Step *) { return Step(); });
}

int ConsolidationAltModel::removeStep(const QModelIndex &index)
{
    return removeStepFrom(m_steps, index);
}

int ConsolidationAltModel::moveStep(const QModelIndex &index, int delta)
{
    return moveStepWithin(m_steps, index, delta);
}

int ConsolidationAltModel::duplicateStep(const QModelIndex &index)
{
    return duplicateStepIn(m_steps, index);
}

ConsolidationAltModel::Step ConsolidationAltModel::step(int row) const
{
    return m_steps.value(row);
}

int ConsolidationAltModel::stepCount() const
{
    return m_steps.size();
}

int ConsolidationAltModel::addStep(const Step &step)
{
    return appendStep(m_steps, step);
}

void ConsolidationAltModel::setStep(const QModelIndex &index, const Step &step)
{
    replaceStep(m_steps, index.row(), step);
}

bool ConsolidationAltModel::isLastStep(int row) const
{
    return row + 1 == m_steps.size();
}
