#pragma once

// Base of the step tables: one row per step of a stepped program, one column
// per editable quantity. The four step edits behind the editor's buttons are
// written once here; a table only says which record a new step starts from.

#include "StepCells.h"

#include <QAbstractTableModel>
#include <QList>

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

protected:
    template <typename Step>
    static bool hasRow(const QList<Step> &steps, int row)
    {
        return row >= 0 && row < steps.size();
    }

    // makeStep(current) builds the new record; current is the record of the
    // index's row, or null when there is no such row (the new step then goes
    // to row 0).
    template <typename Step, typename MakeStep>
    int insertStepInto(QList<Step> &steps, const QModelIndex &index, MakeStep makeStep)
    {
        const bool current = hasRow(steps, index.row());
        const Step step = current ? makeStep(&steps.at(index.row())) : makeStep(nullptr);
        const int row = current ? index.row() + 1 : 0;
        beginInsertRows(QModelIndex(), row, row);
        steps.insert(row, step);
        endInsertRows();
        return row;
    }

    template <typename Step>
    int removeStepFrom(QList<Step> &steps, const QModelIndex &index)
    {
        const int row = index.row();
        if (!hasRow(steps, row))
            return -1;
        beginRemoveRows(QModelIndex(), row, row);
        steps.removeAt(row);
        endRemoveRows();
        return row == steps.size() ? row - 1 : row;
    }

    // Exchanges the row with the one delta rows away (clamped to the table);
    // the rows between stay where they are.
    template <typename Step>
    int moveStepWithin(QList<Step> &steps, const QModelIndex &index, int delta)
    {
        const int row = index.row();
        if (!hasRow(steps, row))
            return -1;
        const int target = int(qBound<qint64>(0, qint64(row) + delta, steps.size() - 1));
        if (target == row)
            return -1;
        steps.swapItemsAt(row, target);
        emit dataChanged(QModelIndex(), QModelIndex());
        return target;
    }

    template <typename Step>
    int duplicateStepIn(QList<Step> &steps, const QModelIndex &index)
    {
        const int row = index.row();
        if (!hasRow(steps, row))
            return -1;
        const Step copy = steps.at(row);
        beginInsertRows(QModelIndex(), row + 1, row + 1);
        steps.insert(row + 1, copy);
        endInsertRows();
        return row + 1;
    }

    // Appends inside the row-insertion notifications; returns the new count.
    template <typename Step>
    int appendStep(QList<Step> &steps, const Step &step)
    {
        beginInsertRows(QModelIndex(), steps.size(), steps.size());
        steps.append(step);
        endInsertRows();
        return steps.size();
    }

    // Replaces a whole record and has every attached view repaint the table.
    // A row that is not in the table is left alone.
    template <typename Step>
    void replaceStep(QList<Step> &steps, int row, const Step &step, const QVector<int> &roles = {})
    {
        if (!hasRow(steps, row))
            return;
        steps[row] = step;
        emit dataChanged(QModelIndex(), QModelIndex(), roles);
    }

    // The horizontal titles from the table's list; everything else (the
    // 1-based row numbers of the vertical header) from the base.
    QVariant headerFromList(const QStringList &titles, int section, Qt::Orientation orientation,
                            int role) const;
};
