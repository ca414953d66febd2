#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QtNumeric>

// The test's time (minutes) at which a runner announced the step, from its
// first "step N at T" line; NaN when there is none.
inline double stepAt(const QByteArray &output, int step)
{
    const QRegularExpression pattern(QStringLiteral("^step %1 at ([0-9.]+)$").arg(step));
    for (const QByteArray &line : output.split('\n')) {
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line).trimmed());
        if (match.hasMatch())
            return match.captured(1).toDouble();
    }
    return qQNaN();
}
