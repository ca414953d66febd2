#include "LogModel.h"

#include "CodeTable.h"

#include <QDateTime>

namespace {

struct PriorityRow
{
    LogModel::Priority priority;
    const char *name;
};

// The one table of the priorities' names, in the order of their values.
constexpr PriorityRow PriorityRows[] = {{LogModel::Info, QT_TRANSLATE_NOOP("LogModel", "ИНФО")},
                                        {LogModel::Error, QT_TRANSLATE_NOOP("LogModel", "ОШИБКА")},
                                        {LogModel::Warning, QT_TRANSLATE_NOOP("LogModel", "ВНИМАНИЕ")},
                                        {LogModel::All, QT_TRANSLATE_NOOP("LogModel", "ВСЕ")}};

} // namespace

LogModel::LogModel(QObject *parent)
    : QStandardItemModel(0, 3, parent)
{
    setHorizontalHeaderLabels({tr("Приоритет"), tr("Время"), tr("Сообщение")});
}

QStringList LogModel::priorityNames()
{
    QStringList names;
    for (const PriorityRow &row : PriorityRows)
        names << tr(row.name);
    return names;
}

QString LogModel::priorityName(int priority)
{
    const PriorityRow *row = codeRow(PriorityRows, &PriorityRow::priority, priority);
    return row ? tr(row->name) : QString::number(priority);
}

void LogModel::addMessage(const QString &text, int priority)
{
    const QString priorityText = priorityName(priority);
    QList<QStandardItem *> row;
    for (const QString &cell :
         {priorityText, QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss"), text}) {
        auto *item = new QStandardItem;
        item->setData(cell, Qt::EditRole);
        row.append(item);
    }
    appendRow(row);
}

void LogModel::clear()
{
    removeRows(0, rowCount());
}
