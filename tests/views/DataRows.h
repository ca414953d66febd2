#pragma once

// What the runs of whole tests read back from a data file.

#include "TestSupport.h"

#include <QByteArray>
#include <QList>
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

} // namespace DataRows
