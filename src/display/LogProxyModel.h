#pragma once

// The filter between an experiment's message table and its log view: the
// simple search matches the message column against the filter regular
// expression (an empty pattern matches all); the advanced mode also asks for
// a priority (unless "ВСЕ") and a time between two bounds, both inclusive.
// A message too long for its column shows in full as the cell's tool tip.

#include <QDateTime>
#include <QSortFilterProxyModel>

class LogProxyModel : public QSortFilterProxyModel
{
public:
    enum Column { PriorityColumn = 0, TimeColumn = 1, MessageColumn = 2 };

    explicit LogProxyModel(QObject *parent = nullptr);

    void setAdvancedMode(bool advanced);
    // An index into LogModel::priorityNames().
    void setPriority(int index);
    void setDateMin(const QDateTime &dateMin);
    void setDateMax(const QDateTime &dateMax);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool m_advancedMode = false;
    int m_priority = 0;
    QDateTime m_dateMin;
    QDateTime m_dateMax;
};
