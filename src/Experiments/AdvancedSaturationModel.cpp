#include "AdvancedSaturationModel.h"

#include "SteppedPressuriseModel.h"

using namespace Measurements;
using namespace StepCells;

void AdvancedSaturationModel::Step::setCriterion(const QString &word)
{
    const int code = criterionFromWord(word);
    if (code >= 0)
        criterion = code;
}

AdvancedSaturationModel::AdvancedSaturationModel(const Pressure &maxCellPressure, const Pressure &maxPorePressure,
                                                 QObject *parent)
    : AbstractSteppedModel(parent)
    , m_maxCellPressure(maxCellPressure)
    , m_maxPorePressure(maxPorePressure)
{
}

int AdvancedSaturationModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_steps.size();
}

int AdvancedSaturationModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

namespace {

QVariant stabilisationCell(const AdvancedSaturationModel::Step &s)
{
    if (s.stabilisationType == AdvancedSaturationModel::AbsoluteStabilisation)
        return weighted(s.stabilisationType, s.stabilisationAbsolute.toKilopascals());
    if (s.stabilisationType == AdvancedSaturationModel::RelativeStabilisation)
        return weighted(s.stabilisationType, s.stabilisationRelative * 100.0);
    return {};
}

} // namespace

QVariant AdvancedSaturationModel::data(const QModelIndex &index, int role) const
{
    if (!isValueRole(role) || !hasRow(m_steps, index.row()))
        return {};
    const Step s = m_steps.at(index.row());
    switch (index.column()) {
    case CellPressureColumn:
        return s.cellPressure.toKilopascals();
    case DiffPressureColumn:
        return s.diffPressure.toKilopascals();
    case CriterionColumn:
        return s.criterion;
    case StabilisationColumn:
        return s.criterion == Stabilisation ? stabilisationCell(s) : QVariant();
    case TimeColumn:
        return s.criterion == Duration || s.criterion == Stabilisation ? cell(s.duration) : QVariant();
    default:
        return {};
    }
}

bool AdvancedSaturationModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isValueRole(role) || !hasRow(m_steps, index.row()))
        return false;
    Step s = m_steps.at(index.row());
    switch (index.column()) {
    case CellPressureColumn: {
        double kilopascals = 0.0;
        if (!readNumber(value, &kilopascals))
            return false;
        // Limited by the pore maximum, as the cell-pressure steps are.
        s.cellPressure = SteppedPressuriseModel::limitedCellPressure(kilopascals, m_maxPorePressure);
        break;
    }
    case DiffPressureColumn: {
        double kilopascals = 0.0;
        if (!readNumber(value, &kilopascals))
            return false;
        s.diffPressure = Pressure::fromKilopascals(kilopascals);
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
        if ((s.criterion == Duration || s.criterion == Stabilisation) && !readExactly(value, &s.duration))
            return false;
        break;
    default:
        return false;
    }
    setStep(index, s);
    return true;
}

QVariant AdvancedSaturationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QStringList titles{tr("Всестороннее\nдавление, σ3"), tr("Дифференциальное\nдавление, σ3 - u"),
                             tr("Критерий перехода\nк следующей ступени"), tr("Параметр\nстабилизации"),
                             tr("Время")};
    return headerFromList(titles, section, orientation, role);
}

Qt::ItemFlags AdvancedSaturationModel::flags(const QModelIndex &index) const
{
    Q_UNUSED(index)
    return editableFlags();
}

int AdvancedSaturationModel::insertStep(const QModelIndex &index)
{
    return insertStepInto(m_steps, index, [](const Step *) { return Step(); });
}

int AdvancedSaturationModel::removeStep(const QModelIndex &index)
{
    return removeStepFrom(m_steps, index);
}

int AdvancedSaturationModel::moveStep(const QModelIndex &index, int delta)
{
    return moveStepWithin(m_steps, index, delta);
}

int AdvancedSaturationModel::duplicateStep(const QModelIndex &index)
{
    return duplicateStepIn(m_steps, index);
}

AdvancedSaturationModel::Step AdvancedSaturationModel::step(int row) const
{
    return m_steps.value(row);
}

int AdvancedSaturationModel::stepCount() const
{
    return m_steps.size();
}

int AdvancedSaturationModel::addStep(const Step &step)
{
    return appendStep(m_steps, step);
}

void AdvancedSaturationModel::setStep(const QModelIndex &index, const Step &step)
{
    replaceStep(m_steps, index.row(), step);
}

void AdvancedSaturationModel::setStep(int row, const Step &step)
{
    replaceStep(m_steps, row, step);
}

void AdvancedSaturationModel::editStep(int row, const Step &step)
{
    if (!hasRow(m_steps, row))
        return;
    const QVariant stabilisation = stabilisationCell(step);
    setData(index(row, CellPressureColumn), step.cellPressure.toKilopascals(), Qt::EditRole);
    setData(index(row, DiffPressureColumn), step.diffPressure.toKilopascals(), Qt::EditRole);
    setData(index(row, CriterionColumn), step.criterion, Qt::EditRole);
    if (stabilisation.isValid())
        setData(index(row, StabilisationColumn), stabilisation, Qt::EditRole);
    setData(index(row, TimeColumn), cell(step.duration), Qt::EditRole);
    emit dataChanged(index(row, CellPressureColumn), index(row, TimeColumn));
}
