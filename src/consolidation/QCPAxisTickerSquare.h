#pragma once

// The tick labeller of the square-root time axis: the axis runs along √t and
// each tick is labelled with the time itself. The ticks stand at round times
// (AxisTicks::squareRootTicks), so the labels are short and kept apart where
// √t crowds the times; each reads the decimals of its own time.

#include <qcustomplot.h>

class QCPAxisTickerSquare : public QCPAxisTicker
{
public:
    QCPAxisTickerSquare() = default;

protected:
    QVector<double> createTickVector(double tickStep, const QCPRange &range) override;
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision) override;
};
