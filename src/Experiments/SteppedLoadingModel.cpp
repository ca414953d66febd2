#include "SteppedLoadingModel.h"

using namespace Measurements;
using namespace StepCells;

Pressure SteppedLoadingModel::loadLimit()
{
    return Pressure::fromForceAndArea(Force::fromKilonewtons(220.0),
                                      Area::fromDiameter(Length::fromMillimeters(20.0)));
}

SteppedLoadingModel::SteppedLoadingModel(QObject *parent)
    : AbstractSteppedModel(parent)
{
}

int SteppedLoadingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_steps.size();
}

int SteppedLoadingModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SteppedLoadingModel::data(const QModelIndex &index, int role) const
{
    if (!isValueRole(role) || !hasRow(m_steps, index.row()))
        return {};
    const Step s = m_steps.at(index.row());
    switch (index.column()) {
    case LoadColumn:
        return s.loadUnit == PressureLoad ? weighted(s.loadUnit, s.pressure.toKilopascals())
                                          : weighted(s.loadUnit, s.force.toNewtons());
    case CriterionColumn:
        return s.criterion;
    case StabilisationColumn:
        if (s.criterion != Stabilisation)
            return {};
        if (s.stabilisationType == AbsoluteStabilisation)
            return weighted(s.stabilisationType, s.stabilisationAbsolute.toMillimeters());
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

bool SteppedLoadingModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isValueRole(role) || !hasRow(m_steps, index.row()))
        return false;
    Step s = m_steps.at(index.row());
    switch (index.column()) {
    case LoadColumn: {
        WeightedValue load;
        if (!readWeighted(value, &load))
            return false;
        if (load.first == PressureLoad) {
            const Pressure pressure = Pressure::fromKilopascals(load.second);
            const bool inRange = pressure >= Pressure() && pressure <= loadLimit();
            s.pressure = inRange ? pressure : Step().pressure;
        } else {
            s.force = Force::fromNewtons(load.second);
        }
        s.loadUnit = load.first;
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
            s.stabilisationAbsolute = Length::fromMillimeters(parameter.second);
        } else if (parameter.first == RelativeStabilisation) {
            s.stabilisationType = RelativeStabilisation;
            s.stabilisationRelative = parameter.second / 100.0;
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

QVariant SteppedLoadingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return headerFromList(headerList(), section, orientation, role);
}

Qt::ItemFlags SteppedLoadingModel::flags(const QModelIndex &index) const
{
    Q_UNUSED(index)
    return editableFlags();
}

int SteppedLoadingModel::insertStep(const QModelIndex &index)
{
    return insertStepInto(m_steps, index, [](const Step *) { return Step(); });
}

int SteppedLoadingModel::removeStep(const QModelIndex &index)
{
    return removeStepFrom(m_steps, index);
}

int SteppedLoadingModel::moveStep(const QModelIndex &index, int delta)
{
    return moveStepWithin(m_steps, index, delta);
}

int SteppedLoadingModel::duplicateStep(const QModelIndex &index)
{
    return duplicateStepIn(m_steps, index);
}

SteppedLoadingModel::Step SteppedLoadingModel::step(int row) const
{
    return m_steps.value(row);
}

int SteppedLoadingModel::stepCount() const
{
    return m_steps.size();
}

int SteppedLoadingModel::addStep(const Step &step)
{
    return appendStep(m_steps, step);
}

void SteppedLoadingModel::setStep(const QModelIndex &index, const Step &step)
{
    replaceStep(m_steps, index.row(), step);
}

void SteppedLoadingModel::setStep(int row, const Step &step)
{
    replaceStep(m_steps, row, step);
}

bool SteppedLoadingModel::isLastStep(int row) const
{
    return row + 1 == m_steps.size();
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
