#pragma once

// The message table of an experiment: one row per message with its priority
// name, the time it was added and the text.

#include <QStandardItemModel>
#include <QStringList>

class LogModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum Priority { Info = 0, Error = 1, All = 2 };

    explicit LogModel(QObject *parent = nullptr);

    // "ИНФО", "ОШИБКА" and "ВСЕ" (the last only for the log views' filter).
    static QStringList priorityNames();

    void addMessage(const QString &text, int priority);
    void info(const QString &text) { addMessage(text, Info); }
    void warning(const QString &text) { addMessage(text, Error); }
    // Removes the messages; the columns and their titles stay.
    void clear();
};
