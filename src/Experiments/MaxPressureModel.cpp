#include "MaxPressureModel.h"

#include <QStringList>

using namespace Measurements;
using namespace StepCells;

MaxPressureModel::MaxPressureModel(const QString &caption, QObject *parent)
    : QAbstractTableModel(parent)
    , m_caption(caption)
{
    StepCells::registerMetaTypes();
}

int MaxPressureModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

int MaxPressureModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MaxPressureModel::data(const QModelIndex &index, int role) const
{
    if (!isValueRole(role))
        return {};
    switch (index.column()) {
    case CaptionColumn:
        return m_caption;
    case ValueColumn:
        return m_value.toKilopascals();
    default:
        return {};
    }
}

bool MaxPressureModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isValueRole(role))
        return false;
    switch (index.column()) {
    case CaptionColumn:
        return true;
    case ValueColumn: {
        double kilopascals = 0.0;
        if (!readNumber(value, &kilopascals))
            return false;
        m_value = Pressure::fromKilopascals(kilopascals);
        emit dataChanged(QModelIndex(), QModelIndex(), {Qt::EditRole});
        return true;
    }
    default:
        return false;
    }
}

QVariant MaxPressureModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QStringList titles{tr("Общие критерии действующие на протяжении\n всего времени эксперимента"),
                             tr("Значение")};
    return header(this, titles, section, orientation, role);
}

Qt::ItemFlags MaxPressureModel::flags(const QModelIndex &index) const
{
    Q_UNUSED(index)
    return editableFlags();
}

void MaxPressureModel::setValue(double kilopascals)
{
    setData(index(0, ValueColumn), kilopascals, Qt::EditRole);
}
