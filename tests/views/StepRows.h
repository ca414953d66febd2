#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The runners' "row R for step N" lines (the step table's highlighted row
// once it has caught up with step N) where the highlighted row is not the
// step that runs (or is resumed), or "no row reported" when no line came;
// empty when every row is the step's.
inline QString highlightedElsewhere(const QByteArray &output)
{
    QStringList wrong;
    int seen = 0;
    const QRegularExpression pattern(QStringLiteral("^row (-?\\d+) for step (\\d+)$"));
    for (const QByteArray &line : output.split('\n')) {
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            continue;
        ++seen;
        if (match.captured(1) != match.captured(2))
            wrong << QString::fromUtf8(line);
    }
    return seen == 0 ? QStringLiteral("no row reported") : wrong.join(QStringLiteral("; "));
}
