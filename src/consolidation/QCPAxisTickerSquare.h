#pragma once

// The tick labeller of the square-root time axis: the ticks stand where the
// plain ticker puts them on the axis of √t, and each is labelled with the
// time itself, tick × tick (the tick at √t = 2.5 reads 6.25).

#include <qcustomplot.h>

class QCPAxisTickerSquare : public QCPAxisTicker
{
public:
    QCPAxisTickerSquare() = default;

protected:
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;
};
