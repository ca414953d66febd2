#include "MaxDeformModel.h"

#include <QStringList>

using namespace Measurements;
using namespace StepCells;

MaxDeformModel::MaxDeformModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_caption(tr("Критерий деформации завершения эксперимента"))
{
    StepCells::registerMetaTypes();
}

int MaxDeformModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

int MaxDeformModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MaxDeformModel::data(const QModelIndex &index, int role) const
{
    if (!isValueRole(role))
        return {};
    switch (index.column()) {
    case CaptionColumn:
        return m_caption;
    case ValueColumn:
        if (m_deformUnit == Millimeters)
            return weighted(m_deformUnit, m_maxDeform.toMillimeters());
        if (m_deformUnit == Percent)
            return weighted(m_deformUnit, m_maxDeformRelative * 100.0);
        return {};
    default:
        return {};
    }
}

bool MaxDeformModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isValueRole(role))
        return false;
    switch (index.column()) {
    case CaptionColumn:
        return true;
    case ValueColumn: {
        WeightedValue deform;
        if (!readWeighted(value, &deform))
            return false;
        if (deform.first == Millimeters)
            m_maxDeform = Length::fromMillimeters(deform.second);
        else if (deform.first == Percent)
            m_maxDeformRelative = deform.second / 100.0;
        else
            return false; // an unknown unit leaves the criterion as it was
        m_deformUnit = deform.first;
        return true;
    }
    default:
        return false;
    }
}

QVariant MaxDeformModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QStringList titles{tr("Общие критерии действующие на протяжении\n всего времени эксперимента"),
                             tr("Значение")};
    return header(this, titles, section, orientation, role);
}

Qt::ItemFlags MaxDeformModel::flags(const QModelIndex &index) const
{
    Q_UNUSED(index)
    return editableFlags();
}
