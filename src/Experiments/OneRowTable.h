#pragma once

// Base of the one-row parameter tables: a single row of editable cells, each
// answering the display and the edit role alike. A table gives the values of
// its cells (data, setData) and names its columns.

#include "StepCells.h"

#include <QAbstractTableModel>
#include <QStringList>

class OneRowTable : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The column titles, left to right.
    virtual QStringList headerList() const = 0;

protected:
    OneRowTable(int columnCount, QObject *parent);

private:
    int m_columnCount;
};
