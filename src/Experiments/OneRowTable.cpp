/*
 * Gives single-row tables their fixed shape, header and editable flags; a subclass supplies the
 * titles.
 */
#include "OneRowTable.h"

OneRowTable::OneRowTable(int columnCount, QObject *parent)
    : QAbstractTableModel(parent)
    , m_columnCount(columnCount)
{
    StepCells::registerMetaTypes();
}

int OneRowTable::rowCount(const QModelIndex &parent) const
{
    // Cells have no children: for a valid parent both counts are 0, so the model stays a flat
    // table.
    return parent.isValid() ? 0 : 1;
}

int OneRowTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columnCount;
}

QVariant OneRowTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    return StepCells::header(this, headerList(), section, orientation, role);
}

Qt::ItemFlags OneRowTable::flags(const QModelIndex &index) const
{
    Q_UNUSED(index)
    return StepCells::editableFlags();
}
