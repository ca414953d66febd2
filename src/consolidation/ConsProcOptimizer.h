#pragma once

// The numeric tools of the consolidation calculation: golden-section search
// for a maximum in one variable, alternating searches in two, a bracketing
// search for a level, and a least-squares polynomial through the normal
// equations. An optimizer is a local value made for one task; its objectives
// carry whatever data they read, so no two calculations share any.

#include <functional>

class ConsProcOptimizer
{
public:
    using Objective1D = std::function<double(double)>;
    using Objective2D = std::function<double(double, double)>;

    void setObjective1D(Objective1D objective) { m_objective1D = std::move(objective); }
    void setObjective2D(Objective2D objective) { m_objective2D = std::move(objective); }
    void setXRange(double lower, double upper);
    void setYRange(double lower, double upper);

    // The objective that the one-variable searches see in the current mode:
    // 0 the one-variable objective, 1 the two-variable one along x, 2 along y.
    double evaluate(double v) const;

    void maximize1D(double &x, double &value, double xTolerance, double valueTolerance, int stepLimit);
    void maximize2D(double &x, double &y, double xTolerance, double yTolerance, double valueTolerance,
                    int sweepLimit);
    void findLevel(double &x, double level, double xTolerance, double valueTolerance, int stepLimit);

    // Steps of the last one-variable search (the step that stopped it
    // counted, at most the step limit), sweeps of the last two-variable one.
    int lastSteps() const { return m_lastSteps; }
    int lastSweeps() const { return m_lastSweeps; }

private:
    double m_xLower = 0.0;
    double m_xUpper = 1.0;
    Objective1D m_objective1D;
    double m_yLower = 0.0;
    double m_yUpper = 1.0;
    Objective2D m_objective2D;
    double m_fixedX = 0.0;
    double m_fixedY = 0.0;
    int m_mode = 0;
    int m_lastSteps = 0;
    int m_lastSweeps = 0;
};

// Gaussian elimination with a repair of zero diagonal elements; 1 on success,
// 0 when a pivot is zero (the solution is then not written).
int solveLinearSystem(int n, const double *matrix, const double *rhs, double *solution);

// Least-squares polynomial of the given degree (1 to 20), coefficients in
// ascending powers; 1 on success, 0 otherwise (the coefficients are then not
// written).
int fitPolynomial(int n, const double *x, const double *y, int degree, double *coefficients);

// The normal equations of a polynomial fit, summed point by point, so that a
// caller can grow a window of points without summing it again.
class PolynomialSums
{
public:
    explicit PolynomialSums(int degree);
    void add(double x, double y);
    int count() const { return m_count; }
    // Solves for the coefficients (degree + 1 of them); 0 when it cannot.
    int solve(double *coefficients) const;

private:
    int m_degree;
    int m_count = 0;
    double m_s[41] = {};
    double m_t[21] = {};
};
