/*
 * Holds a pressure limit whose cell is read and written in kilopascals.
 */
#include "MaxPressureModel.h"

using namespace Measurements;
using namespace StepCells;

MaxPressureModel::MaxPressureModel(const QString &caption, QObject *parent)
    : WholeTestLimitModel(caption, parent)
{
}

QVariant MaxPressureModel::valueCell() const
{
    return m_value.toKilopascals();
}

bool MaxPressureModel::setValueCell(const QVariant &value)
{
    double kilopascals = 0.0;
    // A value that cannot be read as a number returns here, so the old pressure stays and no
    // change is announced.
    if (!readNumber(value, &kilopascals))
        return false;
    m_value = Pressure::fromKilopascals(kilopascals);
    emit dataChanged(QModelIndex(), QModelIndex(), {Qt::EditRole});
    return true;
}

void MaxPressureModel::setValue(double kilopascals)
{
    setData(index(0, ValueColumn), kilopascals, Qt::EditRole);
}
