/*
 * Fills a three-column table with messages, stamping each with the computer's local time as it is
 * added.
 */
#include "LogModel.h"

#include <QDateTime>

LogModel::LogModel(QObject *parent)
    : QStandardItemModel(0, 3, parent)
{
    setHorizontalHeaderLabels({tr("Приоритет"), tr("Время"), tr("Сообщение")});
}

QStringList LogModel::priorityNames()
{
    return {tr("ИНФО"), tr("ОШИБКА"), tr("ВСЕ")};
}

// A priority outside the named ones is shown as its number, so 7 appears as "7".
void LogModel::addMessage(const QString &text, int priority)
{
    const QStringList names = priorityNames();
    const QString priorityText = priority >= 0 && priority < names.size() ? names.at(priority)
                                                                           : QString::number(priority);
    QList<QStandardItem *> row;
    for (const QString &cell :
         {priorityText, QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss"), text}) {
        auto *item = new QStandardItem;
        item->setData(cell, Qt::EditRole);
        row.append(item);
    }
    appendRow(row);
}

// Hides QStandardItemModel::clear(), which would drop the header titles too.
void LogModel::clear()
{
    removeRows(0, rowCount());
}
