/*
 * Computes settlement curves from the series solution of one-dimensional consolidation.
 * Step::eps() sums the settlement components at one time, taking the primary part from
 * rampDegree(); generate() evaluates it at the times of sampleSeconds() and adds noise, and
 * chain() joins such curves into one record. Times are in minutes except for the sampled whole
 * seconds.
 */
#include "ConsOracle.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace ConsOracle {

namespace {
constexpr double Pi = 3.14159265358979323846;
}

double degree(double T)
{
    if (T <= 0)
        return 0.0;
    // The series needs ever more terms as T nears 0, so the early square-root law takes over
    // there; at T = 0.002 it gives about 0.0505.
    if (T < 0.002)
        return 2.0 * std::sqrt(T / Pi);
    double sum = 0.0;
    for (int m = 0; m < 100000; ++m) {
        const double M = (2 * m + 1) * Pi / 2;
        const double term = 2.0 / (M * M) * std::exp(-M * M * T);
        sum += term;
        if (term < 1e-16)
            break;
    }
    return 1.0 - sum;
}

namespace {
// The integral of U over the time factor from 0 to T: T − 1/3 + Σ 2/M⁴·exp(−M²T)
// (Σ 2/M⁴ = 1/3), at small T that of 2·√(T/π).
double degreeIntegral(double T)
{
    if (T <= 0)
        return 0.0;
    if (T < 0.002)
        return 4.0 / 3.0 * T * std::sqrt(T / Pi);
    double sum = 0.0;
    for (int m = 0; m < 100000; ++m) {
        const double M = (2 * m + 1) * Pi / 2;
        const double term = 2.0 / (M * M * M * M) * std::exp(-M * M * T);
        sum += term;
        if (term < 1e-18)
            break;
    }
    return T - 1.0 / 3.0 + sum;
}
} // namespace

double rampDegree(double T, double rampFactor)
{
    if (!(rampFactor > 0))
        return degree(T);
    if (T <= 0)
        return 0.0;
    // Load applied at s has aged T − s, so the sum over the applied increments is a difference of
    // two integrals. Dividing by the whole ramp counts load still to come as zero settlement.
    const double spent = std::min(T, rampFactor);
    return (degreeIntegral(T) - degreeIntegral(T - spent)) / rampFactor;
}

double Step::eps(double tMin) const
{
    if (tMin <= 0)
        return eps0;
    const double secondary = tMin > tp() ? calpha * std::log10(tMin / tp()) : 0.0;
    const double load = rampMinutes > 0 ? std::min(1.0, tMin / rampMinutes) : 1.0;
    double primary = rampDegree(cv * tMin / (h * h), cv * rampMinutes / (h * h));
    if (slowShare > 0 && slowFactor > 0) {
        const double slowCv = cv / slowFactor;
        primary = (1 - slowShare) * primary
                  + slowShare * rampDegree(slowCv * tMin / (h * h), slowCv * rampMinutes / (h * h));
    }
    const double fast = fastShare > 0 && fastTau > 0 ? fastShare * delta * (1 - std::exp(-tMin / fastTau)) : 0.0;
    return eps0 + epsI * load + delta * primary + fast + secondary;
}

double Step::primaryT50() const
{
    if (!(slowShare > 0 && slowFactor > 0))
        return t50();
    // Bisection works because u only grows with t; the upper bound scales with slowFactor so that
    // the slow part has also finished by then.
    double lo = 0, hi = 100 * slowFactor * t90();
    for (int k = 0; k < 100; ++k) {
        const double t = (lo + hi) / 2;
        const double T = cv * t / (h * h);
        const double u = (1 - slowShare) * degree(T) + slowShare * degree(T / slowFactor);
        (u < 0.5 ? lo : hi) = t;
    }
    return (lo + hi) / 2;
}

QVector<qint64> sampleSeconds(double endMinutes, bool zeroPoint, Schedule schedule)
{
    QVector<qint64> seconds;
    if (zeroPoint)
        seconds.append(0);
    const qint64 end = qint64(std::ceil(endMinutes * 60));
    // The current time selects the next interval, so steps run on from the last sample rather than
    // from round times: Increment goes 170, 230, 290 and so on. The last sample may fall short of
    // the end by part of an interval.
    qint64 s = schedule == Schedule::Logger ? 2 : 1;
    while (s <= end) {
        seconds.append(s);
        switch (schedule) {
        case Schedule::Logger:
            s += s < 120 ? 2 : s < 1800 ? 10 : s < 21600 ? 60 : 300;
            break;
        case Schedule::Increment:
            s += s < 170 ? 1 : s < 1800 ? 60 : 3600;
            break;
        case Schedule::Dense:
            s += s < 600 ? 1 : s < 7200 ? 10 : 60;
            break;
        }
    }
    return seconds;
}

Step realIncrement(double secondaryMm)
{
    Step step;
    // Chosen so that t90 is exactly 5 min: 4 · 0.81 equals h² = 3.24, which cancels in
    // 0.848·h²/cv.
    step.cv = 4 * 0.848 * 0.81 / 5.0;
    step.h = 1.8;
    // Secondary compression from tp (about 5.9 min) to 23 h spans 2.37 tenfolds; taking it off
    // here keeps the total at 0.44 mm whatever secondaryMm is.
    step.delta = 0.44 / 18 - secondaryMm / 18 * std::log10(23 * 60 / (5.0 / 0.848));
    step.calpha = secondaryMm / 18;
    step.tpFactor = 1 / 0.848;
    step.endFactor = 23 * 60 / 5.0;
    step.slowShare = 0.25;
    step.slowFactor = 10;
    step.zeroPoint = true;
    step.schedule = Schedule::Increment;
    return step;
}

QVector<Point> generate(const Step &step)
{
    std::mt19937 random(step.seed);
    // The distribution requires a positive deviation, hence 1.0 without noise, when nothing is
    // drawn from it.
    std::normal_distribution<double> normal(0.0, step.noise > 0 ? step.noise : 1.0);
    QVector<Point> points;
    for (qint64 s : sampleSeconds(step.endFactor * step.t90(), step.zeroPoint, step.schedule)) {
        const double t = s / 60.0;
        double e = step.eps(t);
        if (step.noise > 0)
            e += normal(random);
        points.append({s, t, e});
    }
    return points;
}

QVector<QVector<Point>> chain(QVector<Step> steps)
{
    QVector<QVector<Point>> result;
    double eps0 = steps.isEmpty() ? 0.0 : steps.first().eps0;
    qint64 start = 0;
    for (Step step : steps) {
        step.eps0 = eps0;
        QVector<Point> points = generate(step);
        for (Point &p : points)
            p.seconds += start;
        if (!points.isEmpty()) {
            // Back to the step's own time, since eps() counts from the step's start while seconds
            // are already cumulative; tMin stays relative to the step.
            const qint64 last = points.last().seconds - start;
            eps0 = step.eps(last / 60.0);
            start = points.last().seconds;
        }
        result.append(points);
    }
    return result;
}

} // namespace ConsOracle
