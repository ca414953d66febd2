#pragma once

// The one rule of the plots' axes, whatever draws them: tick labels stay
// readable at any range. A range narrower than its least span (a constant
// value, or one that wanders in its last digits) is widened about its middle,
// so that ticks never differ below the digits a label shows; a label shows
// the decimals its tick step needs and no more; and an axis carries no more
// major ticks than labels of its widest text fit along it with a gap.

#include <QLocale>
#include <QString>
#include <QVector>

namespace AxisTicks {

// The least span an axis shows about values around `lower`…`upper`: a
// thousandth of their magnitude, and never below 1e-6; 1 about values that
// are all zero.
double leastSpan(double lower, double upper);

// `lower` and `upper` widened about their middle to leastSpan() when they
// are closer (or equal); left alone otherwise, and when not finite.
void widen(double &lower, double &upper);

// The decimals that show every multiple of `step` (a tick step) exactly:
// 0 for 1, 5 or 20; 1 for 0.5; 4 for 0.0002 (at most 12).
int decimals(double step);

// The tick at `value` labelled with `decimals` decimals in `locale`; a value
// that rounds to zero reads "0".
QString label(double value, int decimals, const QLocale &locale = QLocale());

// The most major ticks an axis `axisPixels` long takes for labels
// `labelPixels` wide, each with a gap of `gapPixels` to the next; at least 2.
int fittingCount(double axisPixels, double labelPixels, double gapPixels);

// Ticks of a square-root axis (one that runs along √t and is labelled with
// t): the positions √t of round values of t (1, 2 or 5 times a power of ten
// and their multiples) in `lower`…`upper` (√t), no two closer than the
// axis' span over `count`, starting at the lowest. Labels of round times
// are short, and the spacing keeps them apart where √t crowds the times.
QVector<double> squareRootTicks(double lower, double upper, int count);

} // namespace AxisTicks
