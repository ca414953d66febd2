#pragma once

// The records of a step table and the edits every step table makes alike:
// one row per record, the four step edits, whole-record access and the
// column titles. A table adds its cells (cellData, setCellData), its titles and,
// where a new step does not start as the default record, newStep().
//
// A table's record may still be incomplete where the table names this base;
// it only has to be complete where the table's members are defined.

#include "AbstractSteppedModel.h"

#include <QList>
#include <QStringList>
#include <QVector>

#include <optional>

template <typename Step>
class SteppedTable : public AbstractSteppedModel
{
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_steps.size();
    }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_columnCount;
    }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (role == StepCells::HighestTakenRole) {
            const std::optional<double> highest = hasRow(index.row()) ? highestTaken(index.column()) : std::nullopt;
            return highest ? QVariant(*highest) : QVariant();
        }
        if (!StepCells::isValueRole(role) || !hasRow(index.row()))
            return {};
        return cellData(m_steps.at(index.row()), index.row(), index.column());
    }

    // An accepted edit replaces the row's record as setStep does.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override
    {
        if (!StepCells::isValueRole(role) || !hasRow(index.row()))
            return false;
        Step step = m_steps.at(index.row());
        if (!setCellData(step, index.row(), index.column(), value))
            return false;
        setStep(index.row(), step);
        return true;
    }

    // The horizontal titles from headerList(); everything else (the 1-based
    // row numbers of the vertical header) as any table model gives it.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        return StepCells::header(this, headerList(), section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Q_UNUSED(index)
        return StepCells::editableFlags();
    }

    // The column titles, left to right.
    virtual QStringList headerList() const = 0;

    // The new step goes below the index's row, or to row 0 when there is no
    // such row.
    int insertStep(const QModelIndex &index) override
    {
        const bool current = hasRow(index.row());
        const Step step = newStep(current ? &m_steps.at(index.row()) : nullptr);
        const int row = current ? index.row() + 1 : 0;
        beginInsertRows(QModelIndex(), row, row);
        m_steps.insert(row, step);
        endInsertRows();
        return row;
    }

    int removeStep(const QModelIndex &index) override
    {
        const int row = index.row();
        if (!hasRow(row))
            return -1;
        beginRemoveRows(QModelIndex(), row, row);
        m_steps.removeAt(row);
        endRemoveRows();
        return row == m_steps.size() ? row - 1 : row;
    }

    // Exchanges the row with the one delta rows away (clamped to the table);
    // the rows between stay where they are.
    int moveStep(const QModelIndex &index, int delta) override
    {
        const int row = index.row();
        if (!hasRow(row))
            return -1;
        const int target = int(qBound<qint64>(0, qint64(row) + delta, m_steps.size() - 1));
        if (target == row)
            return -1;
        m_steps.swapItemsAt(row, target);
        emit dataChanged(QModelIndex(), QModelIndex());
        return target;
    }

    int duplicateStep(const QModelIndex &index) override
    {
        const int row = index.row();
        if (!hasRow(row))
            return -1;
        const Step copy = m_steps.at(row);
        beginInsertRows(QModelIndex(), row + 1, row + 1);
        m_steps.insert(row + 1, copy);
        endInsertRows();
        return row + 1;
    }

    // The default record for a row outside the table.
    Step step(int row) const { return m_steps.value(row); }
    int stepCount() const { return m_steps.size(); }

    // Appends inside the row-insertion notifications; returns the new count.
    int addStep(const Step &step)
    {
        beginInsertRows(QModelIndex(), m_steps.size(), m_steps.size());
        m_steps.append(step);
        endInsertRows();
        return m_steps.size();
    }

    // Whole records go in as they are: no limits apply. Every attached view
    // repaints the table; a row that is not in the table is left alone.
    void setStep(const QModelIndex &index, const Step &step) { setStep(index.row(), step); }
    void setStep(int row, const Step &step)
    {
        if (!hasRow(row))
            return;
        m_steps[row] = step;
        emit dataChanged(QModelIndex(), QModelIndex(), changedRoles());
    }

    bool isLastStep(int row) const { return row + 1 == m_steps.size(); }

protected:
    SteppedTable(int columnCount, QObject *parent)
        : AbstractSteppedModel(parent)
        , m_columnCount(columnCount)
    {
    }

    bool hasRow(int row) const { return row >= 0 && row < m_steps.size(); }

    // The value of a cell of the record s at the given row; none for a column
    // the table does not have.
    virtual QVariant cellData(const Step &s, int row, int column) const = 0;
    // Writes an edit of a cell into s, the record of the given row; false when
    // the table refuses the value (the row then stays as it was).
    virtual bool setCellData(Step &s, int row, int column, const QVariant &value) = 0;

    // The record a new step starts from; current is the record it goes below,
    // null when it goes to row 0.
    virtual Step newStep(const Step *current) const
    {
        Q_UNUSED(current)
        return Step();
    }

    // The highest number the column's cells store as typed, where the table
    // stores a greater one as another value (StepCells::HighestTakenRole).
    virtual std::optional<double> highestTaken(int column) const
    {
        Q_UNUSED(column)
        return std::nullopt;
    }

    // The roles setStep announces as changed (none named: all of them).
    virtual QVector<int> changedRoles() const { return {}; }

    QList<Step> m_steps;

private:
    int m_columnCount;
};
