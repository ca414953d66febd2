#pragma once

// The message table of an experiment: one row per message with its priority
// name, the time it was added and the text.

#include <QStandardItemModel>
#include <QStringList>

class LogModel : public QStandardItemModel
{
    Q_OBJECT

public:
    // A message's priority; the values are the positions of their names in
    // priorityNames() (and of the log views' filter choices).
    enum Priority { Info = 0, Error = 1, Warning = 2, All = 3 };

    explicit LogModel(QObject *parent = nullptr);

    // "ИНФО", "ОШИБКА", "ВНИМАНИЕ" and "ВСЕ" (the last only for the log
    // views' filter), in the order of Priority.
    static QStringList priorityNames();
    // The name of a priority; an unknown one reads as its number.
    static QString priorityName(int priority);

    void addMessage(const QString &text, int priority);
    void info(const QString &text) { addMessage(text, Info); }
    void error(const QString &text) { addMessage(text, Error); }
    void warning(const QString &text) { addMessage(text, Warning); }
    // Removes the messages; the columns and their titles stay.
    void clear();
};
