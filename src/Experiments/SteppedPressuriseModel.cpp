#include "SteppedPressuriseModel.h"

using namespace Measurements;
using namespace StepCells;

void SteppedPressuriseModel::Step::setCriterion(const QString &word)
{
    const int code = criterionFromWord(word);
    if (code >= 0)
        criterion = code;
}

Pressure SteppedPressuriseModel::limitedCellPressure(double kilopascals, const Pressure &maximum)
{
    const Pressure pressure = Pressure::fromKilopascals(kilopascals);
    if (!(pressure > Pressure()))
        return Pressure::fromKilopascals(50.0);
    if (pressure >= maximum)
        return maximum - Pressure::fromKilopascals(50.0);
    return pressure;
}

SteppedPressuriseModel::SteppedPressuriseModel(const Pressure &maxCellPressure, const Pressure &maxPorePressure,
                                               QObject *parent)
    : AbstractSteppedModel(parent)
    , m_maxCellPressure(maxCellPressure)
    , m_maxPorePressure(maxPorePressure)
{
}

int SteppedPressuriseModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_steps.size();
}

int SteppedPressuriseModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SteppedPressuriseModel::data(const QModelIndex &index, int role) const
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
            return weighted(s.stabilisationType, s.stabilisationAbsolute.toKilopascals());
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

bool SteppedPressuriseModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isValueRole(role) || !hasRow(m_steps, index.row()))
        return false;
    Step s = m_steps.at(index.row());
    switch (index.column()) {
    case CellPressureColumn: {
        double kilopascals = 0.0;
        if (!readNumber(value, &kilopascals))
            return false;
        s.cellPressure = limitedCellPressure(kilopascals, m_maxPorePressure);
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
            s.stabilisationAbsolute = Pressure::fromKilopascals(parameter.second);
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

QVariant SteppedPressuriseModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QStringList titles{tr("Всестороннее давление,\nσ3"), tr("Критерий перехода\nк следующей ступени"),
                                    tr("Параметр стабилизации"), tr("Время")};
    return headerFromList(titles, section, orientation, role);
}

Qt::ItemFlags SteppedPressuriseModel::flags(const QModelIndex &index) const
{
    Q_UNUSED(index)
    return editableFlags();
}

int SteppedPressuriseModel::insertStep(const QModelIndex &index)
{
    // Each new step lies a default step's pressure above the one it follows.
    return insertStepInto(m_steps, index, [](const Step *current) {
        Step step;
        if (current)
            step.cellPressure += current->cellPressure;
        return step;
    });
}

int SteppedPressuriseModel::removeStep(const QModelIndex &index)
{
    return removeStepFrom(m_steps, index);
}

int SteppedPressuriseModel::moveStep(const QModelIndex &index, int delta)
{
    return moveStepWithin(m_steps, index, delta);
}

int SteppedPressuriseModel::duplicateStep(const QModelIndex &index)
{
    return duplicateStepIn(m_steps, index);
}

SteppedPressuriseModel::Step SteppedPressuriseModel::step(int row) const
{
    return m_steps.value(row);
}

int SteppedPressuriseModel::stepCount() const
{
    return m_steps.size();
}

int SteppedPressuriseModel::addStep(const Step &step)
{
    return appendStep(m_steps, step);
}

void SteppedPressuriseModel::setStep(const QModelIndex &index, const Step &step)
{
    replaceStep(m_steps, index.row(), step);
}
