/*
 * Narrows a log table row by row, judging the text its cells display. Each setter stores one
 * criterion and invalidates the filter, so that filterAcceptsRow() judges the source rows again.
 * Priority and time bounds count only in advanced mode, but keep their values outside it.
 */
#include "LogProxyModel.h"

#include "LogModel.h"

namespace {
const char TimeFormat[] = "dd.MM.yyyy hh:mm:ss";
} // namespace

LogProxyModel::LogProxyModel(QObject *parent) : QSortFilterProxyModel(parent) {}

void LogProxyModel::setAdvancedMode(bool advanced)
{
    m_advancedMode = advanced;
    invalidateFilter();
}

void LogProxyModel::setPriority(int index)
{
    m_priority = index;
    invalidateFilter();
}

void LogProxyModel::setDateMin(const QDateTime &dateMin)
{
    m_dateMin = dateMin;
    invalidateFilter();
}

void LogProxyModel::setDateMax(const QDateTime &dateMax)
{
    m_dateMax = dateMax;
    invalidateFilter();
}

QVariant LogProxyModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::ToolTipRole && index.column() == MessageColumn)
        return QSortFilterProxyModel::data(index, Qt::DisplayRole);
    return QSortFilterProxyModel::data(index, role);
}

bool LogProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    auto text = [&](int column) { return source->index(sourceRow, column, sourceParent).data().toString(); };

    // An invalid pattern (an unmatched parenthesis) matches nothing.
    const QRegularExpression pattern = filterRegularExpression();
    if (!pattern.isValid() || !text(MessageColumn).contains(pattern))
        return false;
    if (!m_advancedMode)
        return true;

    const QStringList names = LogModel::priorityNames();
    if (m_priority != LogModel::All) {
        // An index outside the list accepts no row; the range test must come before at().
        if (m_priority < 0 || m_priority >= names.size() || text(PriorityColumn) != names.at(m_priority))
            return false;
    }
    // The text holds whole seconds, so a message at 12:00:05 passes an upper bound of 12:00:05.300
    // but fails the same value as lower bound.
    const QDateTime time = QDateTime::fromString(text(TimeColumn), QLatin1String(TimeFormat));
    return time >= m_dateMin && time <= m_dateMax;
}
