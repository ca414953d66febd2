/*
 * Takes tick positions from AxisTicks and labels each with its square, so a tick at 3 reads 9.
 */
#include "QCPAxisTickerSquare.h"

#include "AxisTicks.h"

QVector<double> QCPAxisTickerSquare::createTickVector(double tickStep, const QCPRange &range)
{
    // The spacing follows from the range and tickCount() alone.
    Q_UNUSED(tickStep)
    return AxisTicks::squareRootTicks(range.lower, range.upper, tickCount());
}

QString QCPAxisTickerSquare::getTickLabel(double tick, const QLocale &locale, QChar formatChar, int precision)
{
    Q_UNUSED(formatChar)
    Q_UNUSED(precision)
    const double time = tick * tick;
    return AxisTicks::label(time, AxisTicks::decimals(time), locale);
}
