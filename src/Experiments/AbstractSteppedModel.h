#pragma once

// Base of the step tables: one row per step of a stepped program, one column
// per editable quantity. The editor drives every table through the four step
// edits behind its buttons; the tables keep their records in SteppedTable.

#include "StepCells.h"

#include <QAbstractTableModel>

class AbstractSteppedModel : public QAbstractTableModel
{
public:
    explicit AbstractSteppedModel(QObject *parent = nullptr);

    // Each returns the row the editor highlights next, -1 for none. An index
    // whose row is not a row of the table (none current, or rows removed
    // since the editor took it) counts as no index.
    virtual int insertStep(const QModelIndex &index) = 0;
    virtual int removeStep(const QModelIndex &index) = 0;
    virtual int moveStep(const QModelIndex &index, int delta) = 0;
    virtual int duplicateStep(const QModelIndex &index) = 0;
};
