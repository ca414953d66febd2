#include "AxisTicks.h"

#include <algorithm>
#include <cmath>

namespace AxisTicks {

namespace {
constexpr double RelativeSpan = 1e-3;
constexpr double SmallestSpan = 1e-6;
constexpr int MostDecimals = 12;
} // namespace

double leastSpan(double lower, double upper)
{
    const double magnitude = std::max(std::fabs(lower), std::fabs(upper));
    // Values that are all exactly zero (a curve's first, zeroed reading) say
    // nothing of their scale: a unit span, not ticks a millionth apart.
    if (magnitude == 0.0)
        return 1.0;
    return std::max(SmallestSpan, RelativeSpan * magnitude);
}

void widen(double &lower, double &upper)
{
    if (!std::isfinite(lower) || !std::isfinite(upper))
        return;
    if (lower > upper)
        std::swap(lower, upper);
    const double least = leastSpan(lower, upper);
    if (upper - lower >= least)
        return;
    const double middle = 0.5 * (lower + upper);
    lower = middle - 0.5 * least;
    upper = middle + 0.5 * least;
}

int decimals(double step)
{
    step = std::fabs(step);
    if (!std::isfinite(step) || step == 0.0)
        return 0;
    // The fewest decimals in which the step is a whole number of units (a
    // step below the unit is no whole number of it, however near to 0).
    for (int d = 0; d < MostDecimals; ++d) {
        const double scaled = step * std::pow(10.0, d);
        if (std::round(scaled) >= 1.0 && std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled)
            return d;
    }
    return MostDecimals;
}

QString label(double value, int decimals, const QLocale &locale)
{
    const double unit = std::pow(10.0, -decimals);
    if (std::fabs(value) < 0.5 * unit)
        return QStringLiteral("0");
    return locale.toString(value, 'f', decimals);
}

int fittingCount(double axisPixels, double labelPixels, double gapPixels)
{
    const double pitch = labelPixels + gapPixels;
    if (!(pitch > 0.0) || !(axisPixels > 0.0))
        return 2;
    return std::max(2, int(std::floor(axisPixels / pitch)) + 1);
}

QVector<double> squareRootTicks(double lower, double upper, int count)
{
    QVector<double> ticks;
    if (!std::isfinite(lower) || !std::isfinite(upper) || !(upper > lower) || count < 1)
        return ticks;
    const double low = std::max(0.0, lower);
    if (!(upper > low))
        return ticks;
    const double gap = (upper - lower) / count;
    const double tLow = low * low;
    const double tHigh = upper * upper;
    // Candidates: multiples m·10^k (m = 1…9) in every decade of the range.
    int decade = int(std::floor(std::log10(std::max(tLow, tHigh * 1e-9))));
    const int top = int(std::ceil(std::log10(tHigh)));
    double last = -1.0;
    if (tLow == 0.0) {
        ticks << 0.0;
        last = 0.0;
    }
    for (; decade <= top; ++decade) {
        const double power = std::pow(10.0, decade);
        for (int m = 1; m <= 9; ++m) {
            // Within a decade only the rounder multiples where ticks are few.
            const double t = m * power;
            if (t < tLow || t > tHigh)
                continue;
            const double position = std::sqrt(t);
            if (last >= 0.0 && position - last < gap)
                continue;
            ticks << position;
            last = position;
        }
    }
    return ticks;
}

} // namespace AxisTicks
