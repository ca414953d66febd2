#pragma once

// What the runs of whole tests read back from a data file.

#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QList>
#include <QtNumeric>
#include <QString>

namespace DataRows {

// The time column of every whole row after the header.
inline QList<double> rowTimes(const QByteArray &content)
{
    QList<double> times;
    QList<QByteArray> lines = content.split('\n');
    lines.removeLast(); // after the last newline: nothing, or a row cut short
    for (int i = 1; i < lines.size(); ++i)
        times << lines.at(i).left(lines.at(i).indexOf('\t')).replace(',', '.').toDouble();
    return times;
}

// Whole rows of the data file after its header, each with every column of
// the header; -1 when one lacks some.
inline int wholeRows(const QString &path)
{
    const QList<QByteArray> lines = TestSupport::readFile(path).split('\n');
    int rows = 0;
    for (int i = 1; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty())
            continue;
        if (lines.at(i).count('\t') != lines.first().count('\t'))
            return -1;
        ++rows;
    }
    return rows;
}

// The cells of every whole row after the header, decimal commas read as
// points.
inline QList<QList<QByteArray>> rowCells(const QByteArray &content)
{
    QList<QList<QByteArray>> rows;
    QList<QByteArray> lines = content.split('\n');
    lines.removeLast(); // after the last newline: nothing, or a row cut short
    for (int i = 1; i < lines.size(); ++i)
        rows << QByteArray(lines.at(i)).replace(',', '.').split('\t');
    return rows;
}

// The column of the header whose name begins with `name`; -1 when none does.
inline int column(const QByteArray &content, const QByteArray &name)
{
    const QList<QByteArray> header = content.left(content.indexOf('\n')).split('\t');
    for (int i = 0; i < header.size(); ++i) {
        if (header.at(i).startsWith(name))
            return i;
    }
    return -1;
}

// The values of one column in every whole row.
inline QList<double> columnValues(const QByteArray &content, const QByteArray &name)
{
    const int index = column(content, name);
    QList<double> values;
    for (const QList<QByteArray> &cells : rowCells(content))
        values << (index >= 0 && index < cells.size() ? cells.at(index).toDouble() : qQNaN());
    return values;
}

// Every data file below the folder, subfolders included, sorted.
inline QStringList dataFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The first row whose time runs back, or empty.
inline QString timeRunningBack(const QList<double> &times)
{
    for (int i = 1; i < times.size(); ++i) {
        if (times.at(i) < times.at(i - 1))
            return QStringLiteral("row %1: %2 after %3").arg(i).arg(times.at(i)).arg(times.at(i - 1));
    }
    return QString();
}

} // namespace DataRows
