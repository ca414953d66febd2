/*
 * Finds the maximum of a function over an interval by golden section, alternates that search
 * between two variables, narrows a bracket around a level, and solves small linear systems for
 * polynomial fits. The searches over one variable read the function through evaluate(), steered by
 * the mode and the fixed coordinate; maximize2D sets these before each pass and puts the mode back
 * to 0. Objective and ranges must be set before a search. For a fit, PolynomialSums gathers power
 * sums and passes them to solveLinearSystem.
 */
#include "ConsProcOptimizer.h"

#include <cmath>
#include <algorithm>

namespace {
// The fractions add up to 1 and the square of GoldenHigh is GoldenLow, so a cut leaves one inner
// point where the next step needs it: 0 to 1 cut at 0.618034 puts the new d at 0.381966, the old
// c.
constexpr double GoldenLow = 0.381966;
constexpr double GoldenHigh = 0.618034;
// PolynomialSums holds arrays of 41 (2 * 20 + 1) and 21 elements; a higher degree needs both
// enlarged as well.
constexpr int MaxDegree = 20;
constexpr int MaxSize = MaxDegree + 1;
} // namespace

void ConsProcOptimizer::setXRange(double lower, double upper)
{
    m_xLower = lower;
    m_xUpper = upper;
}

void ConsProcOptimizer::setYRange(double lower, double upper)
{
    m_yLower = lower;
    m_yUpper = upper;
}

double ConsProcOptimizer::evaluate(double v) const
{
    switch (m_mode) {
    case 0:
        return m_objective1D ? m_objective1D(v) : 0.0;
    case 1:
        return m_objective2D ? m_objective2D(v, m_fixedY) : 0.0;
    case 2:
        return m_objective2D ? m_objective2D(m_fixedX, v) : 0.0;
    default:
        return 0.0;
    }
}

void ConsProcOptimizer::maximize1D(double &x, double &value, double xTolerance, double valueTolerance,
                                   int stepLimit)
{
    double a = m_mode == 2 ? m_yLower : m_xLower;
    double b = m_mode == 2 ? m_yUpper : m_xUpper;
    double fa = evaluate(a);
    double fb = evaluate(b);
    double c = a + GoldenLow * (b - a);
    double d = a + GoldenHigh * (b - a);
    double fc = evaluate(c);
    double fd = evaluate(d);
    int k = 0;
    for (;;) {
        ++k;
        if (k > stepLimit)
            break;
        if (std::fabs(c - d) <= xTolerance)
            break;
        // Nearly equal inner values end the search only when c is no lower than either end;
        // otherwise the maximum may still lie toward an end.
        if (std::fabs(fc - fd) <= valueTolerance && fc >= fa && fc >= fb)
            break;
        bool keepLeft;
        // An end above the other samples draws the interval to itself, whatever c and d say: with
        // fa = 5, fc = 1, fd = 2, fb = 3 the left part stays although d beats c.
        if (fa > fd && fa > fc && fa > fb)
            keepLeft = true;
        else if (fb > fc && fb > fd)
            keepLeft = false;
        else
            keepLeft = fc > fd;
        // The surviving inner point changes its role and keeps its value, so a step costs one new
        // evaluation.
        if (keepLeft) {
            b = d;
            fb = fd;
            d = c;
            fd = fc;
            c = a + GoldenLow * (b - a);
            fc = evaluate(c);
        } else {
            a = c;
            fa = fc;
            c = d;
            fc = fd;
            d = a + GoldenHigh * (b - a);
            fd = evaluate(d);
        }
    }
    m_lastSteps = std::min(k, stepLimit);
    x = (c + d) / 2;
    // This is the mean of the two inner samples, not the objective evaluated at x.
    value = (fc + fd) / 2;
}

void ConsProcOptimizer::maximize2D(double &xOut, double &yOut, double xTolerance, double yTolerance,
                                   double valueTolerance, int sweepLimit)
{
    m_lastSweeps = 0;
    if (!m_objective2D)
        return;
    const auto &F = m_objective2D;
    double x = m_xLower + GoldenLow * (m_xUpper - m_xLower);
    double y = m_yLower + GoldenLow * (m_yUpper - m_yLower);
    const double f0 = F(x, y);
    double fmax = f0;
    // The value test below can end the sweeps only with a result above all nine samples: the
    // start, the corners and the edge points in line with the start.
    for (double v : {F(m_xLower, m_yLower), F(m_xUpper, m_yLower), F(m_xLower, m_yUpper), F(m_xUpper, m_yUpper),
                     F(x, m_yLower), F(x, m_yUpper), F(m_xLower, y), F(m_xUpper, y)}) {
        if (v > fmax)
            fmax = v;
    }
    int k = 0;
    for (;;) {
        double x1 = 0, y1 = 0, f1 = 0, unused = 0;
        m_mode = 1;
        m_fixedY = y;
        maximize1D(x1, unused, 1e-6, 1e-8, 10000);
        m_mode = 2;
        // The y pass runs at the x just found, so f1 belongs to the new pair x1, y1.
        m_fixedX = x1;
        maximize1D(y1, f1, 1e-6, 1e-8, 10000);
        const double dx = std::fabs(x1 - x);
        const double dy = std::fabs(y1 - y);
        const double df = std::fabs(f1 - f0);
        ++k;
        // The limit is tested after the sweep: a sweepLimit of 3 lets a fourth sweep run, and its
        // result is kept.
        const bool done = k > sweepLimit || (dx < xTolerance && dy < yTolerance) || (df < valueTolerance && f1 > fmax);
        x = x1;
        y = y1;
        if (done)
            break;
    }
    m_lastSweeps = k;
    m_mode = 0;
    xOut = x;
    yOut = y;
}

void ConsProcOptimizer::findLevel(double &x, double level, double xTolerance, double valueTolerance, int stepLimit)
{
    m_mode = 0;
    double a = m_xLower;
    double b = m_xUpper;
    double fa = evaluate(a);
    double fb = evaluate(b);
    double c = a + GoldenLow * (b - a);
    double fc = evaluate(c);
    int k = 0;
    for (;;) {
        ++k;
        if (k > stepLimit)
            break;
        if (std::fabs(b - a) <= xTolerance)
            break;
        if (std::fabs(fa - fb) <= valueTolerance)
            break;
        // A level above or below both ends is not bracketed; x then becomes the middle of the
        // current interval, with no sign of failure to the caller.
        if ((level > fa && level > fb) || (fa > level && fb > level))
            break;
        // The inner point replaces the end on its own side of the level. For f(x) = x on 0 to 10
        // and level 7, c = 3.82 and then 6.18 move a up, and c = 7.64 moves b down.
        if (fa >= level) {
            if (fc >= level) {
                a = c;
                fa = fc;
            } else {
                b = c;
                fb = fc;
            }
        } else {
            if (fc <= level) {
                a = c;
                fa = fc;
            } else {
                b = c;
                fb = fc;
            }
        }
        c = a + GoldenLow * (b - a);
        fc = evaluate(c);
    }
    m_lastSteps = std::min(k, stepLimit);
    x = (a + b) / 2;
}

int solveLinearSystem(int n, const double *matrix, const double *rhs, double *solution)
{
    if (n <= 0 || n > MaxSize)
        return 0;
    double m[MaxSize][MaxSize];
    double r[MaxSize];
    double s[MaxSize] = {};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            m[i][j] = matrix[i * n + j];
        r[i] = rhs[i];
    }
    // Row k is swapped only with a row that leaves both diagonals nonzero. This runs before
    // elimination; a pivot that turns zero later makes the function return 0.
    for (int k = 0; k < n; ++k) {
        if (m[k][k] != 0.0)
            continue;
        for (int j = 0; j < n; ++j) {
            if (j != k && m[j][k] != 0.0 && m[k][j] != 0.0) {
                for (int q = 0; q < n; ++q)
                    std::swap(m[j][q], m[k][q]);
                std::swap(r[j], r[k]);
                break;
            }
        }
    }
    for (int k = 0; k < n; ++k) {
        if (m[k][k] == 0.0)
            return 0;
        for (int i = k + 1; i < n; ++i) {
            const double factor = m[i][k] / m[k][k];
            for (int j = k; j < n; ++j)
                m[i][j] -= m[k][j] * factor;
            r[i] -= r[k] * factor;
        }
    }
    // Back substitution goes upward, since each row needs the unknowns after it; the pivots were
    // checked above, so the division has a nonzero divisor.
    for (int i = n - 1; i >= 0; --i) {
        double sum = r[i];
        for (int j = i + 1; j < n; ++j)
            sum -= m[i][j] * s[j];
        s[i] = sum / m[i][i];
    }
    for (int i = 0; i < n; ++i)
        solution[i] = s[i];
    return 1;
}

PolynomialSums::PolynomialSums(int degree)
    : m_degree(degree)
{
}

void PolynomialSums::add(double x, double y)
{
    // The guard also keeps the indices inside the arrays, because the constructor accepts any
    // degree.
    if (m_degree < 1 || m_degree > MaxDegree)
        return;
    ++m_count;
    double power = 1.0;
    for (int p = 0; p <= 2 * m_degree; ++p) {
        m_s[p] += power;
        if (p <= m_degree)
            m_t[p] += power * y;
        power *= x;
    }
}

int PolynomialSums::solve(double *coefficients) const
{
    if (m_degree < 1 || m_degree > MaxDegree)
        return 0;
    const int size = m_degree + 1;
    double matrix[MaxSize * MaxSize];
    // Each element depends only on p + q. Degree 1 with points (1, 2) and (2, 3) gives rows 2 3
    // and 3 5, right side 5 8, hence y = 1 + x.
    for (int p = 0; p < size; ++p)
        for (int q = 0; q < size; ++q)
            matrix[p * size + q] = m_s[p + q];
    return solveLinearSystem(size, matrix, m_t, coefficients);
}

int fitPolynomial(int n, const double *x, const double *y, int degree, double *coefficients)
{
    if (degree < 1 || degree > MaxDegree)
        return 0;
    PolynomialSums sums(degree);
    for (int i = 0; i < n; ++i)
        sums.add(x[i], y[i]);
    // With no points the sums stay zero, and the solver's pivot test returns 0.
    return sums.solve(coefficients);
}
