#include "ConsProcCalc.h"

#include "ConsProcOptimizer.h"
#include "Dialogs.h"

#include <QDebug>
#include <QPixmap>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr int MinimumPoints = 20;
constexpr int MaxFitPoints = 100;
constexpr double Pi = 3.14159265354;
constexpr double HalfPi = 1.57079632677;

bool isFinite(double v)
{
    return std::isfinite(v);
}

QString boundError(const char *pointText)
{
    return QString::fromUtf8("Ошибка!\n") + QString::fromUtf8(pointText)
           + QString::fromUtf8("не соответствует имеющимся данным эксперимента\n")
           + QString::fromUtf8("Возможно, данные эксперимента не загружены");
}

// 100 samples of the fitted polynomial over the fit points, for display.
void sampleCurve(const QVector<double> &coefficients, const QVector<double> &fitX, int fitCount, bool logAxis,
                 QVector<double> &curveX, QVector<double> &curveY)
{
    const int m = fitCount - 1;
    if (m <= 0)
        return;
    const double first = fitX.at(0);
    const double last = fitX.at(m);
    for (int j = 0; j < 100; ++j) {
        const double x = first + (last - first) / 100 * j;
        curveX.append(logAxis ? std::pow(10.0, x) : x);
        curveY.append(polynomialValue(coefficients, x));
    }
}

bool fitInto(const QVector<double> &x, const QVector<double> &y, int n, int degree, QVector<double> &coefficients)
{
    QVector<double> c(degree + 1, 0.0);
    if (!fitPolynomial(n, x.constData(), y.constData(), degree, c.data()))
        return false;
    coefficients = c;
    return true;
}

// The getters of the windows: a bound, a line and a point of the working data.
int readBound(double x, double y, int index, double &outX, double &outY)
{
    outX = x;
    outY = y;
    return index;
}

bool readLine(double a, double b, bool valid, double &ka, double &kb)
{
    ka = a;
    kb = b;
    return valid;
}

bool readPoint(double (*axis)(double), double eps, double t, bool valid, double &outAxis, double &outEps,
               double &outT)
{
    outAxis = axis(t);
    outEps = eps;
    outT = t;
    return valid;
}

} // namespace

double polynomialValue(const QVector<double> &coefficients, double x)
{
    double sum = 0.0;
    double power = 1.0;
    for (double c : coefficients) {
        sum += c * power;
        power *= x;
    }
    return sum;
}

double polynomialSlope(const QVector<double> &coefficients, double x)
{
    double sum = 0.0;
    double power = 1.0;
    for (int k = 1; k < coefficients.size(); ++k) {
        sum += k * coefficients.at(k) * power;
        power *= x;
    }
    return sum;
}

double lineFitObjective(const QVector<double> &x, const QVector<double> &y, double a, double b)
{
    double sum = 0.0;
    for (int i = 0; i < x.size() && i < y.size(); ++i) {
        const double r = a * x.at(i) + b - y.at(i);
        sum += r * r;
    }
    return -sum;
}

bool lineByTwoPoints(const QVector<double> &x, const QVector<double> &y, double &ka, double &kb)
{
    const int n = std::min(x.size(), y.size());
    if (x.size() < 2 || y.size() < 2)
        return false;
    const double x0 = x.at(0), y0 = y.at(0), xe = x.at(n - 1), ye = y.at(n - 1);
    ka = xe - x0 > 0.0001 ? (ye - y0) / (xe - x0) : 0.0;
    kb = y0 - x0 * ka;
    return true;
}

bool leastSquaresLine(const QVector<double> &x, const QVector<double> &y, double &ka, double &kb)
{
    const int n = std::min(x.size(), y.size());
    if (n < 2)
        return false;
    // Centred sums keep the fit exact for abscissas far from zero.
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        mx += x.at(i);
        my += y.at(i);
    }
    mx /= n;
    my /= n;
    double sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        const double dx = x.at(i) - mx;
        sxx += dx * dx;
        sxy += dx * (y.at(i) - my);
    }
    if (!(sxx > 0.0) || !isFinite(sxy))
        return false;
    ka = sxy / sxx;
    kb = my - ka * mx;
    return true;
}

void smoothSavitzkyGolay7(QVector<double> &series)
{
    const int n = series.size();
    if (n < 7)
        return;
    static const double head[3][7] = {{39, 8, -4, -4, 1, 4, -2}, {8, 19, 16, 6, -4, -7, 4}, {-4, 16, 19, 12, 2, -4, 1}};
    const QVector<double> y = series;
    QVector<double> out(n);
    for (int i = 3; i <= n - 4; ++i)
        out[i] = (-2 * y[i - 3] + 3 * y[i - 2] + 6 * y[i - 1] + 7 * y[i] + 6 * y[i + 1] + 3 * y[i + 2] - 2 * y[i + 3])
                 / 21;
    for (int k = 0; k < 3; ++k) {
        double first = 0, last = 0;
        for (int j = 0; j < 7; ++j) {
            first += head[k][j] * y[j];
            last += head[k][j] * y[n - 1 - j];
        }
        out[k] = first / 42;
        out[n - 1 - k] = last / 42;
    }
    series = out;
}

void thinStretch(const QVector<double> &abscissa, const QVector<double> &eps, int i0, int i1, QVector<double> &fitX,
                 QVector<double> &fitY)
{
    fitX.clear();
    fitY.clear();
    int first = i0;
    while (first <= i1 && !isFinite(abscissa.at(first)))
        ++first;
    if (first > i1)
        return;
    const bool thin = i1 - first + 1 > MaxFitPoints;
    const double step = thin ? (abscissa.at(i1) - abscissa.at(first)) / 101 : 0.0;
    double level = abscissa.at(first) + step;
    for (int i = first; i <= i1; ++i) {
        const double x = abscissa.at(i);
        if (!isFinite(x))
            continue;
        const bool end = i == first || i == i1;
        if (!end && thin) {
            if ((step > 0 && x < level) || (step < 0 && x > level))
                continue;
            level += step;
        }
        fitX.append(x);
        fitY.append(eps.at(i));
    }
}

ConsProcCalc::ConsProcCalc()
{
    resetAll();
    m_tableTemperature = {10, 15, 20, 25, 30};
    m_tableFactor = {1.3, 1.15, 1.0, 0.9, 0.8};
    m_lowestTemperature = 5.0;
    m_highestTemperature = 35.0;
}

ConsProcCalc::~ConsProcCalc()
{
    delete m_meth1Picture;
    delete m_meth2Picture;
}

void ConsProcCalc::clearSeries()
{
    m_timeMin.clear();
    m_timeMinSqrt.clear();
    m_timeMinLog.clear();
    m_epsylon.clear();
}

void ConsProcCalc::clearCurves()
{
    m_meth1ABCurveX.clear();
    m_meth1ABCurveY.clear();
    m_meth2C1CurveX.clear();
    m_meth2C1CurveY.clear();
    m_meth2C2CurveX.clear();
    m_meth2C2CurveY.clear();
}

void ConsProcCalc::resetData()
{
    clearSeries();
    m_timeOrigin = 0.0;
    m_choice = ConsProcUserChoice();
    m_committedChoice = ConsProcUserChoice();
    m_data = InternalCalcData();
    m_committedData = InternalCalcData();
    m_meth1 = Meth1Results();
    m_meth2 = Meth2Results();
    m_publishedMeth1 = Meth1Results();
    m_publishedMeth2 = Meth2Results();
    setMeth1Picture(nullptr);
    setMeth2Picture(nullptr);
    clearCurves();
}

void ConsProcCalc::resetAll()
{
    resetData();
    m_h = 5.0;
    m_t90Factor = 0.848;
    m_t50Factor = 0.197;
    m_ft = 1.0;
}

void ConsProcCalc::clearStep()
{
    const ConsProcUserChoice choice = m_committedChoice;
    resetData();
    m_choice = choice;
    m_committedChoice = choice;
}

void ConsProcCalc::appendPoint(double t, double eps)
{
    m_timeMin.append(t);
    m_timeMinSqrt.append(std::sqrt(t));
    m_timeMinLog.append(std::log10(t));
    m_epsylon.append(eps);
}

void ConsProcCalc::setStoredData(const QList<ConsProcRecord> &list)
{
    clearSeries();
    m_timeOrigin = 0.0;
    m_timeMin.reserve(list.size());
    m_timeMinSqrt.reserve(list.size());
    m_timeMinLog.reserve(list.size());
    m_epsylon.reserve(list.size());
    for (const ConsProcRecord &record : list)
        appendPoint(record.tMin, record.eps);
    computeRanges();
}

void ConsProcCalc::setExperimentData(const QList<ConsProcRecord> &list)
{
    clearSeries();
    m_timeOrigin = 0.0;
    for (const ConsProcRecord &record : list)
        appendPoint(record.tMin, record.eps);
    smoothSavitzkyGolay7(m_epsylon);
    computeRanges();
}

void ConsProcCalc::experimentData(QList<ConsProcRecord> &out) const
{
    out.clear();
    const int n = std::min(m_timeMin.size(), m_epsylon.size());
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append({i + 1, m_epsylon.at(i), m_timeMin.at(i)});
}

void ConsProcCalc::addPoint(const ConsProcRecord &point)
{
    double t = point.tMin;
    if (m_timeOrigin > 0)
        t -= m_timeOrigin;
    int index = 0;
    for (int i = m_timeMin.size() - 1; i >= 0; --i) {
        if (m_timeMin.at(i) <= t) {
            index = i + 1;
            break;
        }
    }
    if (index == m_timeMin.size()) {
        appendPoint(t, point.eps);
        return;
    }
    m_timeMin.insert(index, t);
    m_timeMinSqrt.insert(index, std::sqrt(t));
    m_timeMinLog.insert(index, std::log10(t));
    m_epsylon.insert(index, point.eps);
}

double ConsProcCalc::temperatureFactor(double celsius) const
{
    const QVector<double> &T = m_tableTemperature;
    const QVector<double> &f = m_tableFactor;
    const int n = std::min(T.size(), f.size());
    if (n < 3)
        return -1;
    const double t = std::max(m_lowestTemperature, std::min(m_highestTemperature, celsius));
    int i;
    if (t >= T[n - 1])
        i = n - 2;
    else if (t <= T[0])
        i = 0;
    else {
        i = 0;
        while (i < n - 2 && !(T[i] <= t && t < T[i + 1]))
            ++i;
    }
    if (std::fabs(T[i + 1] - T[i]) < 1e-5)
        return -1;
    return f[i] + (t - T[i]) * (f[i + 1] - f[i]) / (T[i + 1] - T[i]);
}

double ConsProcCalc::temperatureFromFactor(double factor) const
{
    const QVector<double> &T = m_tableTemperature;
    const QVector<double> &f = m_tableFactor;
    const int n = std::min(T.size(), f.size());
    if (n < 3)
        return -1;
    for (int i = 0; i < n - 1; ++i) {
        if ((f[i] >= factor && factor >= f[i + 1]) || (f[i] <= factor && factor <= f[i + 1])) {
            if (std::fabs(f[i + 1] - f[i]) < 1e-5)
                return -1;
            return T[i] + (factor - f[i]) * (T[i + 1] - T[i]) / (f[i + 1] - f[i]);
        }
    }
    const double flo = temperatureFactor(m_lowestTemperature);
    const double fhi = temperatureFactor(m_highestTemperature);
    if ((flo >= factor && factor > f[0]) || (flo <= factor && factor < f[0])) {
        if (std::fabs(f[0] - flo) < 1e-5)
            return -1;
        return m_lowestTemperature + (factor - flo) * (T[0] - m_lowestTemperature) / (f[0] - flo);
    }
    if ((fhi >= factor && factor > f[n - 1]) || (fhi <= factor && factor < f[n - 1])) {
        if (std::fabs(fhi - f[n - 1]) < 1e-5)
            return -1;
        return T[n - 1] + (factor - f[n - 1]) * (m_highestTemperature - T[n - 1]) / (fhi - f[n - 1]);
    }
    return -1;
}

void ConsProcCalc::setFt(double value)
{
    double lo = temperatureFactor(m_lowestTemperature);
    double hi = temperatureFactor(m_highestTemperature);
    if (lo > hi)
        std::swap(lo, hi);
    m_ft = std::max(lo, std::min(hi, value));
}

double ConsProcCalc::temperature() const
{
    return temperatureFromFactor(m_ft);
}

void ConsProcCalc::setTemperature(double celsius)
{
    m_ft = temperatureFactor(celsius);
}

void ConsProcCalc::setC1LimitValtype(int value)
{
    m_choice.C1LimitValtype = value;
    computeMeth2C1Line();
}

void ConsProcCalc::setC1Method(int value)
{
    m_choice.C1Method = value;
    computeMeth2C1Line();
}

void ConsProcCalc::setC2LimitValtype(int value)
{
    m_choice.C2LimitValtype = value;
    computeMeth2C2Line();
}

void ConsProcCalc::setC2Method(int value)
{
    m_choice.C2Method = value;
    computeMeth2C2Line();
}

void ConsProcCalc::setCommittedUserChoice(int abLimit, int c1Limit, int c2Limit, int abMethod, int c1Method,
                                          int c2Method)
{
    m_committedChoice = {abLimit, c1Limit, c2Limit, abMethod, c1Method, c2Method};
}

void ConsProcCalc::commitMeth1Results()
{
    m_publishedMeth1 = m_meth1;
    m_publishedMeth1.published = true;
}

void ConsProcCalc::commitMeth2Results()
{
    m_publishedMeth2 = m_meth2;
    m_publishedMeth2.published = true;
}

void ConsProcCalc::restoreCommittedState()
{
    m_data = m_committedData;
    m_choice = m_committedChoice;
    m_meth1 = m_publishedMeth1;
    m_meth2 = m_publishedMeth2;
}

void ConsProcCalc::setMeth1Picture(QPixmap *picture)
{
    if (picture != m_meth1Picture)
        delete m_meth1Picture;
    m_meth1Picture = picture;
}

void ConsProcCalc::setMeth2Picture(QPixmap *picture)
{
    if (picture != m_meth2Picture)
        delete m_meth2Picture;
    m_meth2Picture = picture;
}

void ConsProcCalc::showError(const QString &text)
{
    Dialogs::critical(nullptr, QString(), text, Dialogs::Close);
}

// ---- Curve operations -------------------------------------------------------

void ConsProcCalc::computeRanges()
{
    auto range = [](const QVector<double> &series, double &lo, double &hi) {
        lo = 1e10;
        hi = -1e10;
        for (double v : series) {
            // log10 of a time at or before the origin has no place on a log axis.
            if (!isFinite(v))
                continue;
            if (v < lo)
                lo = v;
            if (v > hi)
                hi = v;
        }
    };
    range(m_timeMin, m_data.MinTimeMin, m_data.MaxTimeMin);
    range(m_timeMinSqrt, m_data.MinTimeMinSQRT, m_data.MaxTimeMinSQRT);
    range(m_timeMinLog, m_data.MinTimeMinLog, m_data.MaxTimeMinLog);
    range(m_epsylon, m_data.MinEpsylon, m_data.MaxEpsylon);
    computeHalfPoint();
}

void ConsProcCalc::computeHalfPoint()
{
    m_data.Idx_HalfEpsylon = m_data.Idx_HalfTimeMinSQRT = m_data.Idx_HalfTimeMinLog = -1;
    double v = m_data.MinEpsylon + (m_data.MaxEpsylon - m_data.MinEpsylon) * 0.5;
    const int i = findEpsPoint(v, 0, false);
    if (i >= 0 && i < m_epsylon.size() && i < m_timeMinSqrt.size() && i < m_timeMinLog.size()) {
        m_data.Idx_HalfEpsylon = m_data.Idx_HalfTimeMinSQRT = m_data.Idx_HalfTimeMinLog = i;
        m_data.HalfEpsylon = m_epsylon.at(i);
        m_data.HalfTimeMinSQRT = m_timeMinSqrt.at(i);
        if (isFinite(m_timeMinLog.at(i)))
            m_data.HalfTimeMinLog = m_timeMinLog.at(i);
    }
}

int ConsProcCalc::findEpsPoint(double &eps, int start, bool backwardFirst, int first) const
{
    const int n = m_epsylon.size();
    if (start < first || start > n - 1 || n < 2)
        return -1;
    const double v = eps;
    auto encloses = [&](int j, int k) {
        const double a = m_epsylon.at(j), b = m_epsylon.at(k);
        return (a <= v && v <= b) || (a >= v && v >= b);
    };
    auto found = [&](int j, int k) {
        if (v == m_epsylon.at(k))
            return k;
        eps = m_epsylon.at(j);
        return j;
    };
    auto forward = [&]() {
        for (int j = start; j <= n - 2; ++j)
            if (encloses(j, j + 1))
                return found(j, j + 1);
        return -1;
    };
    auto backward = [&]() {
        for (int j = start; j >= first + 1; --j)
            if (encloses(j, j - 1))
                return found(j, j - 1);
        return -1;
    };
    int result = backwardFirst ? backward() : forward();
    if (result < 0)
        result = backwardFirst ? forward() : backward();
    return result;
}

double ConsProcCalc::epsAtTime(double t) const
{
    const int n = std::min(m_timeMin.size(), m_epsylon.size());
    if (n == 0)
        return -1;
    if (n == 1)
        return t == m_timeMin.at(0) ? m_epsylon.at(0) : -1;
    int a;
    bool extrapolating = false;
    if (t <= m_timeMin.at(0)) {
        a = 0;
        extrapolating = true;
    } else if (t >= m_timeMin.at(n - 1)) {
        a = n - 2;
        extrapolating = true;
    } else {
        a = 0;
        for (int i = 0; i < n - 1; ++i)
            if (m_timeMin.at(i) <= t && t <= m_timeMin.at(i + 1))
                a = i;
    }
    const double ta = m_timeMin.at(a), tb = m_timeMin.at(a + 1);
    const double ea = m_epsylon.at(a), eb = m_epsylon.at(a + 1);
    const double dt = tb - ta;
    if (dt >= 1e-6)
        return ea + (eb - ea) / dt * (t - ta);
    return extrapolating ? -1 : (ea + eb) / 2;
}

int ConsProcCalc::firstPositiveTime() const
{
    const int n = std::min(m_timeMinLog.size(), m_epsylon.size());
    int i = 0;
    while (i < n && !(m_timeMin.at(i) > 0 && isFinite(m_timeMinLog.at(i))))
        ++i;
    return i;
}

// ---- Bounds -----------------------------------------------------------------

int ConsProcCalc::snapBound(Line line, bool end, double eps)
{
    double *x = nullptr, *y = nullptr;
    int *idx = nullptr;
    const QVector<double> *abscissa = &m_timeMinLog;
    InternalCalcData &d = m_data;
    switch (line) {
    case Line::AB:
        abscissa = &m_timeMinSqrt;
        x = end ? &d.Meth1ABLineP1_X : &d.Meth1ABLineP0_X;
        y = end ? &d.Meth1ABLineP1_Y : &d.Meth1ABLineP0_Y;
        idx = end ? &d.Meth1ABLineP1_Idx : &d.Meth1ABLineP0_Idx;
        break;
    case Line::C1:
        x = end ? &d.Meth2C1LineP1_X : &d.Meth2C1LineP0_X;
        y = end ? &d.Meth2C1LineP1_Y : &d.Meth2C1LineP0_Y;
        idx = end ? &d.Meth2C1LineP1_Idx : &d.Meth2C1LineP0_Idx;
        break;
    case Line::C2:
        x = end ? &d.Meth2C2LineP1_X : &d.Meth2C2LineP0_X;
        y = end ? &d.Meth2C2LineP1_Y : &d.Meth2C2LineP0_Y;
        idx = end ? &d.Meth2C2LineP1_Idx : &d.Meth2C2LineP0_Idx;
        break;
    }
    *idx = -1;
    if (d.Idx_HalfEpsylon < 0)
        return -1;
    double v = eps;
    const int i = findEpsPoint(v, d.Idx_HalfEpsylon, !end);
    if (i < 0 || i >= m_timeMin.size() || i >= abscissa->size() || i >= m_epsylon.size())
        return -1;
    *idx = i;
    *x = line == Line::AB ? m_timeMinSqrt.at(i) : m_timeMin.at(i);
    *y = m_epsylon.at(i);
    return i;
}

int ConsProcCalc::setMeth1ABLineP0(const double *, const double *eps)
{
    return snapBound(Line::AB, false, *eps);
}

int ConsProcCalc::setMeth1ABLineP1(const double *, const double *eps)
{
    return snapBound(Line::AB, true, *eps);
}

int ConsProcCalc::setMeth2C1LineP0(const double *, const double *eps)
{
    return snapBound(Line::C1, false, *eps);
}

int ConsProcCalc::setMeth2C1LineP1(const double *, const double *eps)
{
    return snapBound(Line::C1, true, *eps);
}

int ConsProcCalc::setMeth2C2LineP0(const double *, const double *eps)
{
    return snapBound(Line::C2, false, *eps);
}

int ConsProcCalc::setMeth2C2LineP1(const double *, const double *eps)
{
    return snapBound(Line::C2, true, *eps);
}

// ---- Line constructions -----------------------------------------------------

bool ConsProcCalc::recognizeLine(QVector<double> x, QVector<double> y, double &ka, double &kb, double &rho,
                                 double &phi, int *passes) const
{
    if (passes)
        *passes = 0;
    const int nPhi = std::max(houghParams.phiCount, 2);
    const int nRho = std::max(houghParams.rhoCount, 2);
    const double exitPhi = houghParams.phiWidthExit;
    const int limit = houghParams.iterLimit;
    const int n = std::min(x.size(), y.size());

    double maxX = -1e8, maxY = -1e8;
    for (int i = 0; i < n; ++i) {
        if (x[i] > maxX)
            maxX = x[i];
        if (y[i] > maxY)
            maxY = y[i];
    }
    double sx = 1, sy = 1, extent;
    if (maxY <= maxX) {
        if (maxY >= 1e-5)
            sy = maxX / maxY;
        extent = maxX;
    } else {
        if (maxX >= 1e-5)
            sx = maxY / maxX;
        extent = maxY;
    }
    QVector<double> X(n), Y(n);
    for (int i = 0; i < n; ++i) {
        X[i] = x[i] * sx;
        Y[i] = y[i] * sy;
    }
    const double rhoMax = 1.5 * std::sqrt(extent * extent + extent * extent);
    const double exitRho = rhoMax / 100;
    smoothSavitzkyGolay7(Y);

    double phiLo = -Pi, phiHi = Pi, rhoLo = 0, rhoHi = rhoMax;
    double wPhi = phiHi - phiLo, wRho = rhoHi - rhoLo;
    if (!(wRho >= 1e-8) || !(wPhi >= 1e-8))
        return false;

    const size_t cells = size_t(nPhi) * size_t(nRho);
    std::unique_ptr<int[]> votes(new (std::nothrow) int[cells]);
    std::unique_ptr<double[]> cosines(new (std::nothrow) double[size_t(nPhi)]);
    std::unique_ptr<double[]> sines(new (std::nothrow) double[size_t(nPhi)]);
    if (!votes || !cosines || !sines) {
        qWarning() << Q_FUNC_INFO << "no memory for a recognition grid of" << nPhi << "x" << nRho << "cells";
        return false;
    }

    double phiBest = 0, rhoBest = 0;
    int k = 0;
    for (;;) {
        const double stepPhi = (phiHi - phiLo) / nPhi;
        const double stepRho = (rhoHi - rhoLo) / nRho;
        std::fill(votes.get(), votes.get() + cells, 0);
        double angle = phiLo;
        for (int p = 0; p < nPhi; ++p) {
            cosines[p] = std::cos(angle);
            sines[p] = std::sin(angle);
            angle += stepPhi;
        }
        for (int p = 0; p < nPhi; ++p) {
            int *row = votes.get() + size_t(p) * nRho;
            for (int i = 0; i < n; ++i) {
                const double v = X[i] * cosines[p] + Y[i] * sines[p];
                if (v < 0)
                    continue;
                const int r = int((v - rhoLo) * nRho / wRho);
                if (r >= 0 && r < nRho)
                    ++row[r];
            }
        }
        size_t best = 0;
        for (size_t c = 1; c < cells; ++c)
            if (votes[c] > votes[best])
                best = c;
        const int pBest = int(best / nRho);
        const int rBest = int(best % nRho);
        phiBest = pBest * stepPhi + phiLo;
        rhoBest = rBest * stepRho + rhoLo;
        phi = phiBest;
        rho = rhoBest;
        if (passes)
            ++*passes;
        if (k > limit)
            break;
        if (wPhi <= exitPhi && wRho <= exitRho)
            break;
        ++k;
        if (wPhi > exitPhi)
            wPhi /= 1.5;
        if (wRho > exitRho)
            wRho /= 1.5;
        phiLo = std::max(phiBest - wPhi / 2, -Pi);
        phiHi = phiLo + wPhi;
        if (phiHi > Pi) {
            phiHi = Pi;
            phiLo = Pi - wPhi;
        }
        rhoLo = std::max(rhoBest - wRho / 2, 0.0);
        rhoHi = rhoLo + wRho;
        if (rhoHi > rhoMax) {
            rhoHi = rhoMax;
            rhoLo = rhoMax - wRho;
        }
    }

    const double normal = phiBest - HalfPi;
    const double c = std::cos(normal);
    if (c > -1e-8 && c < 1e-8)
        return false;
    ka = std::tan(normal) / sy * sx;
    kb = rhoBest / c / sy;
    return true;
}

bool ConsProcCalc::polynomialTangentLine(QVector<double> x, QVector<double> y, double &ka, double &kb, int degree,
                                         QVector<double> *coefficients) const
{
    const int n = std::min(x.size(), y.size());
    if (n < 2 || n < degree)
        return false;
    QVector<double> c;
    if (!fitInto(x, y, n, degree, c))
        return false;
    const double level = (y[0] + y[n - 1]) / 2;
    ConsProcOptimizer optimizer;
    optimizer.setObjective1D([&c](double v) { return polynomialValue(c, v); });
    optimizer.setXRange(x[0], x[n - 1]);
    double at = 0;
    optimizer.findLevel(at, level, 1e-6, 1e-8, 10000);
    ka = polynomialSlope(c, at);
    kb = level - at * ka;
    if (coefficients)
        *coefficients = c;
    return true;
}

bool ConsProcCalc::polynomialSteepestTangentLine(QVector<double> x, QVector<double> y, double &ka, double &kb,
                                                 int degree, QVector<double> *coefficients) const
{
    const int n = std::min(x.size(), y.size());
    if (n < 20 || n < degree)
        return false;
    QVector<double> c;
    if (!fitInto(x, y, n, degree, c))
        return false;
    const double mid = (y[0] + y[n - 1]) / 2;
    int s = -1;
    for (int k = 0; k <= n - 2; ++k) {
        if ((y[k] <= mid && mid <= y[k + 1]) || (y[k] >= mid && mid >= y[k + 1])) {
            s = mid == y[k + 1] ? k + 1 : k;
            break;
        }
    }
    if (s < 0)
        return false;
    double best = polynomialSlope(c, x[s]);
    int h = s;
    for (int k = s - 1; k >= 0 && polynomialSlope(c, x[k]) > best; --k) {
        best = polynomialSlope(c, x[k]);
        h = k;
    }
    for (int k = s + 1; k <= n - 1 && polynomialSlope(c, x[k]) > best; ++k) {
        best = polynomialSlope(c, x[k]);
        h = k;
    }
    ka = best;
    kb = y[h] - x[h] * ka;
    if (coefficients)
        *coefficients = c;
    return true;
}

bool ConsProcCalc::polynomialEndTangentLine(QVector<double> x, QVector<double> y, double &ka, double &kb, int degree,
                                            QVector<double> *coefficients) const
{
    const int n = std::min(x.size(), y.size());
    if (n < 20 || n < degree)
        return false;
    QVector<double> c;
    if (!fitInto(x, y, n, degree, c))
        return false;
    for (int k = n - 1; k >= 0; --k) {
        const double s = polynomialSlope(c, x[k]);
        if (s >= 0) {
            ka = s;
            kb = polynomialValue(c, x[k]) - x[k] * s;
            if (coefficients)
                *coefficients = c;
            return true;
        }
    }
    return false;
}

// The stretch procedure shared by the three lines.
void ConsProcCalc::computeLine(Line line)
{
    InternalCalcData &d = m_data;
    const bool ab = line == Line::AB;
    const bool c1 = line == Line::C1;
    QVector<double> &curveX = ab ? m_meth1ABCurveX : c1 ? m_meth2C1CurveX : m_meth2C2CurveX;
    QVector<double> &curveY = ab ? m_meth1ABCurveY : c1 ? m_meth2C1CurveY : m_meth2C2CurveY;
    const QVector<double> &abscissa = ab ? m_timeMinSqrt : m_timeMinLog;
    const int i0 = ab ? d.Meth1ABLineP0_Idx : c1 ? d.Meth2C1LineP0_Idx : d.Meth2C2LineP0_Idx;
    const int i1 = ab ? d.Meth1ABLineP1_Idx : c1 ? d.Meth2C1LineP1_Idx : d.Meth2C2LineP1_Idx;
    double &coefKa = ab ? d.Meth1ABLineCoefKa : c1 ? d.Meth2C1LineCoefKa : d.Meth2C2LineCoefKa;
    double &coefKb = ab ? d.Meth1ABLineCoefKb : c1 ? d.Meth2C1LineCoefKb : d.Meth2C2LineCoefKb;
    bool &valid = ab ? d.Meth1ABLineCoefValid : c1 ? d.Meth2C1LineCoefValid : d.Meth2C2LineCoefValid;
    const int method = ab ? m_choice.ABMethod : c1 ? m_choice.C1Method : m_choice.C2Method;

    curveX.clear();
    curveY.clear();
    valid = false;
    if (ab)
        d.Meth1ACLineCoefValid = false;
    const int count = i1 - i0 + 1;
    if (i0 < 0 || i1 < 0 || count <= 1)
        return;
    auto outside = [&](int i) { return i >= m_timeMin.size() || i >= abscissa.size() || i >= m_epsylon.size(); };
    static const char *const startTexts[] = {"Начальная точка линейного участка\n",
                                             "Начальная точка первого линейного участка\n",
                                             "Начальная точка второго линейного участка\n"};
    static const char *const endTexts[] = {"Конечная точка линейного участка\n",
                                           "Конечная точка первого линейного участка\n",
                                           "Конечная точка второго линейного участка\n"};
    const int textIndex = ab ? 0 : c1 ? 1 : 2;
    if (outside(i0)) {
        showError(boundError(startTexts[textIndex]));
        return;
    }
    if (outside(i1)) {
        showError(boundError(endTexts[textIndex]));
        return;
    }
    QVector<double> fitX, fitY;
    thinStretch(abscissa, m_epsylon, i0, i1, fitX, fitY);

    double ka = 0, kb = 0;
    bool ok = false;
    switch (method) {
    case LineLeastSquares:
        ok = leastSquaresLine(fitX, fitY, ka, kb);
        break;
    case LineRecognition: {
        double rho = 0, phi = 0;
        ok = recognizeLine(fitX, fitY, ka, kb, rho, phi);
        break;
    }
    case LinePolynomial: {
        QVector<double> coefficients;
        if (ab)
            ok = polynomialTangentLine(fitX, fitY, ka, kb, 4, &coefficients);
        else if (c1)
            ok = polynomialSteepestTangentLine(fitX, fitY, ka, kb, 3, &coefficients);
        else
            ok = polynomialEndTangentLine(fitX, fitY, ka, kb, 2, &coefficients);
        if (ok)
            sampleCurve(coefficients, fitX, std::min(fitX.size(), fitY.size()), !ab, curveX, curveY);
        break;
    }
    default:
        ok = lineByTwoPoints(fitX, fitY, ka, kb);
        break;
    }
    if (!ok || !isFinite(ka) || !isFinite(kb))
        return;
    coefKa = ka;
    coefKb = kb;
    valid = true;
    if (ab) {
        d.Meth1ACLineCoefKa = ka / 1.15;
        d.Meth1ACLineCoefKb = kb;
        d.Meth1ACLineCoefValid = true;
    }
}

namespace {

// The run of points around the centre over which the fitted polynomial rises
// at least as steeply as the threshold: its start is the lowest index of the
// first such run met walking back from the centre (else the first such point
// after it), its end the last point of the unbroken run from the start.
bool steepRun(const QVector<double> &coefficients, const QVector<double> &x, int first, int n, int centre,
              double threshold, int &start, int &end)
{
    start = -1;
    for (int k = centre; k >= first; --k) {
        if (polynomialSlope(coefficients, x[k]) >= threshold)
            start = k;
        else if (start >= 0)
            break;
    }
    if (start < 0) {
        for (int k = centre; k < n; ++k) {
            if (polynomialSlope(coefficients, x[k]) >= threshold) {
                start = k;
                break;
            }
        }
    }
    if (start < 0)
        return false;
    end = start;
    for (int k = start; k < n && polynomialSlope(coefficients, x[k]) >= threshold; ++k)
        end = k;
    return true;
}

} // namespace

// ---- Method 1 ---------------------------------------------------------------

void ConsProcCalc::recalcMethod1()
{
    m_publishedMeth1 = Meth1Results();
    computeRanges();
    const int n = std::min({m_timeMin.size(), m_timeMinSqrt.size(), m_epsylon.size()});
    if (n < MinimumPoints)
        return;
    const double spanSqrt = m_timeMinSqrt.last() - m_timeMinSqrt.first();
    const double spanEps = m_epsylon.last() - m_epsylon.first();
    const double spanT = m_timeMin.last() - m_timeMin.first();
    if (!(spanSqrt >= 1) || !(spanEps >= 1e-5) || !(spanT >= 30))
        return;
    switch (m_choice.ABLimitValtype) {
    case LimitAuto:
        findMeth1ABLimitsAuto(3, (spanEps / spanSqrt) / 0.85);
        break;
    case LimitWholeCurve:
        setMeth1ABLimitsWholeCurve();
        break;
    default: {
        const double x0 = m_data.Meth1ABLineP0_X, y0 = m_data.Meth1ABLineP0_Y;
        setMeth1ABLineP0(&x0, &y0);
        const double x1 = m_data.Meth1ABLineP1_X, y1 = m_data.Meth1ABLineP1_Y;
        setMeth1ABLineP1(&x1, &y1);
        break;
    }
    }
    computeMeth1ABLine();
    computeMeth1Point90();
    computeMeth1Point100();
    computeMeth1Point50();
    computeMeth1Results();
}

bool ConsProcCalc::findMeth1ABLimitsAuto(int degree, double threshold)
{
    InternalCalcData &d = m_data;
    d.Meth1ABLineP0_Idx = d.Meth1ABLineP1_Idx = -1;
    const int n = std::min(m_timeMinSqrt.size(), m_epsylon.size());
    if (n <= 0)
        return false;
    QVector<double> c;
    if (!fitInto(m_timeMinSqrt, m_epsylon, n, degree, c))
        return false;
    double mid = (d.MinEpsylon + d.MaxEpsylon) / 2;
    const int w = findEpsPoint(mid, 0, false);
    if (w < 0)
        return false;
    int start = -1, end = -1;
    if (!steepRun(c, m_timeMinSqrt, 0, n, w, threshold, start, end))
        return false;
    d.Meth1ABLineP0_Idx = start;
    d.Meth1ABLineP0_X = m_timeMinSqrt[start];
    d.Meth1ABLineP0_Y = m_epsylon[start];
    d.Meth1ABLineP1_Idx = end;
    d.Meth1ABLineP1_X = m_timeMinSqrt[end];
    d.Meth1ABLineP1_Y = m_epsylon[end];
    return true;
}

bool ConsProcCalc::setMeth1ABLimitsWholeCurve()
{
    InternalCalcData &d = m_data;
    d.Meth1ABLineP0_Idx = d.Meth1ABLineP1_Idx = -1;
    const int last = std::min(m_timeMinSqrt.size(), m_epsylon.size()) - 1;
    if (last < 0)
        return false;
    d.Meth1ABLineP0_Idx = 0;
    d.Meth1ABLineP0_X = m_timeMinSqrt[0];
    d.Meth1ABLineP0_Y = m_epsylon[0];
    d.Meth1ABLineP1_Idx = last;
    d.Meth1ABLineP1_X = m_timeMinSqrt[last];
    d.Meth1ABLineP1_Y = m_epsylon[last];
    return true;
}

void ConsProcCalc::computeMeth1ABLine()
{
    computeLine(Line::AB);
}

void ConsProcCalc::computeMeth1Point90()
{
    InternalCalcData &d = m_data;
    d.Meth1Epsylon90Valid = d.Meth1TimeMin90Valid = false;
    if (!d.Meth1ACLineCoefValid)
        return;
    const double ka = d.Meth1ACLineCoefKa, kb = d.Meth1ACLineCoefKb;
    const int n = std::min(m_timeMinSqrt.size(), m_epsylon.size());
    for (int i = 0; i + 1 < n; ++i) {
        const double x0 = m_timeMinSqrt[i], x1 = m_timeMinSqrt[i + 1];
        const double y0 = m_epsylon[i], y1 = m_epsylon[i + 1];
        const double l0 = ka * x0 + kb, l1 = ka * x1 + kb;
        if ((y0 >= l0 && y1 <= l1) || (y0 <= l0 && y1 >= l1)) {
            const double x = (x0 + x1) / 2;
            d.Meth1TimeMin90 = x * x;
            d.Meth1Epsylon90 = (y0 + y1) / 2;
            d.Meth1Epsylon90Valid = d.Meth1TimeMin90Valid = true;
        }
    }
}

namespace {
// The last segment whose end eps enclose the level: its mean √t, squared.
bool crossingTime(const QVector<double> &sqrtT, const QVector<double> &eps, double level, double &t)
{
    const int n = std::min(sqrtT.size(), eps.size());
    bool found = false;
    for (int i = 0; i + 1 < n; ++i) {
        const double y0 = eps[i], y1 = eps[i + 1];
        if ((y0 >= level && level >= y1) || (y0 <= level && level <= y1)) {
            const double x = (sqrtT[i] + sqrtT[i + 1]) / 2;
            t = x * x;
            found = true;
        }
    }
    return found;
}
} // namespace

// Both levels are measured from the AB line's intercept, the deformation at
// the start of consolidation: with an immediate settlement or a series that
// carries the earlier steps that intercept is far from zero.
void ConsProcCalc::computeMeth1Point100()
{
    InternalCalcData &d = m_data;
    d.Meth1Epsylon100Valid = d.Meth1TimeMin100Valid = false;
    if (!d.Meth1TimeMin90Valid || !d.Meth1Epsylon90Valid || !d.Meth1ABLineCoefValid)
        return;
    const double start = d.Meth1ABLineCoefKb;
    const double level = start + (d.Meth1Epsylon90 - start) / 0.9;
    double t = 0;
    if (crossingTime(m_timeMinSqrt, m_epsylon, level, t)) {
        d.Meth1TimeMin100 = t;
        d.Meth1Epsylon100 = level;
        d.Meth1Epsylon100Valid = d.Meth1TimeMin100Valid = true;
    }
}

void ConsProcCalc::computeMeth1Point50()
{
    InternalCalcData &d = m_data;
    d.Meth1Epsylon50Valid = d.Meth1TimeMin50Valid = false;
    if (!d.Meth1TimeMin100Valid || !d.Meth1Epsylon100Valid || !d.Meth1ABLineCoefValid)
        return;
    const double level = (d.Meth1ABLineCoefKb + d.Meth1Epsylon100) / 2;
    double t = 0;
    if (crossingTime(m_timeMinSqrt, m_epsylon, level, t)) {
        d.Meth1TimeMin50 = t;
        d.Meth1Epsylon50 = level;
        d.Meth1Epsylon50Valid = d.Meth1TimeMin50Valid = true;
    }
}

void ConsProcCalc::computeMeth1Results()
{
    const InternalCalcData &d = m_data;
    Meth1Results &r = m_meth1;
    r.t100 = d.Meth1TimeMin100;
    r.Epsylon100 = d.Meth1Epsylon100;
    r.t100Valid = d.Meth1TimeMin100Valid;
    r.Epsylon100Valid = d.Meth1Epsylon100Valid;
    r.t90 = d.Meth1TimeMin90;
    r.Epsylon90 = d.Meth1Epsylon90;
    r.t90Valid = d.Meth1TimeMin90Valid;
    r.Epsylon90Valid = d.Meth1Epsylon90Valid;
    r.t50 = d.Meth1TimeMin50;
    r.Epsylon50 = d.Meth1Epsylon50;
    r.t50Valid = d.Meth1TimeMin50Valid;
    r.Epsylon50Valid = d.Meth1Epsylon50Valid;
    if (d.Meth1TimeMin90Valid && d.Meth1TimeMin90 > 1e-5) {
        r.Cv = m_t90Factor * m_h * m_h / d.Meth1TimeMin90 * m_ft;
        r.CvValid = true;
    } else {
        r.Cv = 0;
        r.CvValid = false;
    }
}

int ConsProcCalc::meth1ABLineP0(double &x, double &eps) const
{
    return readBound(m_data.Meth1ABLineP0_X, m_data.Meth1ABLineP0_Y, m_data.Meth1ABLineP0_Idx, x, eps);
}

int ConsProcCalc::meth1ABLineP1(double &x, double &eps) const
{
    return readBound(m_data.Meth1ABLineP1_X, m_data.Meth1ABLineP1_Y, m_data.Meth1ABLineP1_Idx, x, eps);
}

int ConsProcCalc::halfPointSqrt(double &sqrtT, double &eps) const
{
    sqrtT = m_data.HalfTimeMinSQRT;
    eps = m_data.HalfEpsylon;
    return m_data.Idx_HalfTimeMinSQRT;
}

bool ConsProcCalc::meth1ABLineCoef(double &ka, double &kb) const
{
    return readLine(m_data.Meth1ABLineCoefKa, m_data.Meth1ABLineCoefKb, m_data.Meth1ABLineCoefValid, ka, kb);
}

bool ConsProcCalc::meth1ACLineCoef(double &ka, double &kb) const
{
    return readLine(m_data.Meth1ACLineCoefKa, m_data.Meth1ACLineCoefKb, m_data.Meth1ACLineCoefValid, ka, kb);
}

bool ConsProcCalc::meth1Point90(double &sqrtT, double &eps, double &t) const
{
    return readPoint(std::sqrt, m_data.Meth1Epsylon90, m_data.Meth1TimeMin90,
                     m_data.Meth1TimeMin90Valid && m_data.Meth1Epsylon90Valid, sqrtT, eps, t);
}

bool ConsProcCalc::meth1Point100(double &sqrtT, double &eps, double &t) const
{
    return readPoint(std::sqrt, m_data.Meth1Epsylon100, m_data.Meth1TimeMin100,
                     m_data.Meth1TimeMin100Valid && m_data.Meth1Epsylon100Valid, sqrtT, eps, t);
}

// ---- Method 2 ---------------------------------------------------------------
// The logarithmic axis has no place for t <= 0 (every series starts at t = 0):
// the spans, counts, fits and scans of this method pass such points over,
// while the indices keep counting the whole series.

void ConsProcCalc::recalcMethod2()
{
    computeRanges();
    m_publishedMeth2 = Meth2Results();
    const int n = std::min({m_timeMin.size(), m_timeMinLog.size(), m_epsylon.size()});
    const int first = firstPositiveTime();
    if (n - first < MinimumPoints)
        return;
    const double logSpan = m_timeMinLog[n - 1] - m_timeMinLog[first];
    const double epsSpan = m_epsylon[n - 1] - m_epsylon[first];
    if (!(logSpan >= 1) || !(epsSpan >= 1e-5))
        return;
    computeD0();
    if (m_choice.C1LimitValtype == LimitAuto) {
        findMeth2C1LimitsAuto(3, (epsSpan / logSpan) / 0.85);
    } else {
        const double x0 = m_data.Meth2C1LineP0_X, y0 = m_data.Meth2C1LineP0_Y;
        setMeth2C1LineP0(&x0, &y0);
        const double x1 = m_data.Meth2C1LineP1_X, y1 = m_data.Meth2C1LineP1_Y;
        setMeth2C1LineP1(&x1, &y1);
    }
    if (m_choice.C2LimitValtype == LimitAuto) {
        findMeth2C2LimitsAuto(20, 2, (epsSpan / logSpan) / 7.5);
    } else {
        const double x0 = m_data.Meth2C2LineP0_X, y0 = m_data.Meth2C2LineP0_Y;
        setMeth2C2LineP0(&x0, &y0);
        const double x1 = m_data.Meth2C2LineP1_X, y1 = m_data.Meth2C2LineP1_Y;
        setMeth2C2LineP1(&x1, &y1);
    }
    computeMeth2C1Line();
    computeMeth2C2Line();
    computeMeth2Point100();
    computeMeth2Point50();
    computeMeth2Results();
}

// d0 continues the parabolic start of the curve back to the origin: eps at
// 0.1 min minus the rise from 0.1 to 0.4 min.
void ConsProcCalc::computeD0()
{
    m_data.Meth2D0Valid = false;
    if (m_epsylon.size() < MinimumPoints)
        return;
    const double e1 = epsAtTime(0.1);
    const double e4 = epsAtTime(0.4);
    if (e1 < 0 || e4 < 0)
        return;
    m_data.Meth2D0 = e1 - (e4 - e1);
    m_data.Meth2D0Valid = true;
}

bool ConsProcCalc::findMeth2C1LimitsAuto(int degree, double threshold)
{
    InternalCalcData &d = m_data;
    d.Meth2C1LineP0_Idx = d.Meth2C1LineP1_Idx = -1;
    const int m = std::min(m_timeMinLog.size(), m_epsylon.size());
    const int first = firstPositiveTime();
    if (m - first <= 0)
        return false;
    PolynomialSums sums(degree);
    double lo = 1e10, hi = -1e10;
    for (int i = first; i < m; ++i) {
        sums.add(m_timeMinLog[i], m_epsylon[i]);
        lo = std::min(lo, m_epsylon[i]);
        hi = std::max(hi, m_epsylon[i]);
    }
    QVector<double> c(degree + 1, 0.0);
    if (!sums.solve(c.data()))
        return false;
    double mid = (lo + hi) / 2;
    const int centre = findEpsPoint(mid, first, false, first);
    if (centre < 0)
        return false;
    int start = -1, end = -1;
    if (!steepRun(c, m_timeMinLog, first, m, centre, threshold, start, end))
        return false;
    d.Meth2C1LineP0_Idx = start;
    d.Meth2C1LineP0_X = m_timeMin[start];
    d.Meth2C1LineP0_Y = m_epsylon[start];
    d.Meth2C1LineP1_Idx = end;
    d.Meth2C1LineP1_X = m_timeMin[end];
    d.Meth2C1LineP1_Y = m_epsylon[end];
    return true;
}

bool ConsProcCalc::findMeth2C2LimitsAuto(int firstWindow, int degree, double tolerance)
{
    InternalCalcData &d = m_data;
    d.Meth2C2LineP0_Idx = d.Meth2C2LineP1_Idx = -1;
    const int m = std::min(m_timeMinLog.size(), m_epsylon.size());
    const int usable = m - std::min(firstPositiveTime(), m);
    if (usable < firstWindow || firstWindow <= 0)
        return false;
    // The windows end at the last point and grow towards the start, so the
    // sums of the normal equations grow with them.
    PolynomialSums sums(degree);
    int summed = 0;
    QVector<double> c(degree + 1, 0.0);
    auto slopeOfLast = [&](int w, double &q) {
        while (summed < w) {
            const int i = m - 1 - summed;
            sums.add(m_timeMinLog[i], m_epsylon[i]);
            ++summed;
        }
        if (!sums.solve(c.data()))
            return false;
        q = polynomialSlope(c, (m_timeMinLog[m - w] + m_timeMinLog[m - 1]) / 2);
        return true;
    };
    int w = firstWindow;
    int start = -1;
    double q0 = 0;
    for (;;) {
        w = std::min(w, usable);
        double q = 0;
        if (!slopeOfLast(w, q))
            return false;
        if (q > 0) {
            start = m - w;
            q0 = q;
            break;
        }
        if (w >= usable)
            return false;
        w += firstWindow / 2;
    }
    for (;;) {
        w = std::min(w + firstWindow / 2, usable);
        double q = 0;
        if (!slopeOfLast(w, q) || std::fabs(q - q0) > tolerance)
            break;
        start = m - w;
        if (w >= usable)
            break;
    }
    d.Meth2C2LineP0_Idx = start;
    d.Meth2C2LineP0_X = m_timeMin[start];
    d.Meth2C2LineP0_Y = m_epsylon[start];
    d.Meth2C2LineP1_Idx = m - 1;
    d.Meth2C2LineP1_X = m_timeMin[m - 1];
    d.Meth2C2LineP1_Y = m_epsylon[m - 1];
    return true;
}

void ConsProcCalc::computeMeth2C1Line()
{
    computeLine(Line::C1);
}

void ConsProcCalc::computeMeth2C2Line()
{
    computeLine(Line::C2);
}

void ConsProcCalc::computeMeth2Point100()
{
    InternalCalcData &d = m_data;
    d.Meth2Epsylon100Valid = d.Meth2TimeMin100Valid = false;
    if (!d.Meth2C1LineCoefValid || !d.Meth2C2LineCoefValid)
        return;
    const double dKa = d.Meth2C1LineCoefKa - d.Meth2C2LineCoefKa;
    if (dKa > -1e-5 && dKa < 1e-5)
        return;
    const double x = (d.Meth2C2LineCoefKb - d.Meth2C1LineCoefKb) / dKa;
    d.Meth2Epsylon100 = d.Meth2C2LineCoefKa * x + d.Meth2C2LineCoefKb;
    d.Meth2TimeMin100 = std::pow(10.0, x);
    d.Meth2Epsylon100Valid = d.Meth2TimeMin100Valid = true;
}

void ConsProcCalc::computeMeth2Point50()
{
    InternalCalcData &d = m_data;
    d.Meth2Epsylon50Valid = d.Meth2TimeMin50Valid = false;
    if (!d.Meth2D0Valid || !d.Meth2Epsylon100Valid || !d.Meth2TimeMin100Valid)
        return;
    const double level = (d.Meth2Epsylon100 + d.Meth2D0) / 2;
    const int n = std::min(m_timeMin.size(), m_epsylon.size());
    for (int i = firstPositiveTime(); i + 1 < n; ++i) {
        const double a = m_epsylon[i], b = m_epsylon[i + 1];
        if ((a <= level && level <= b) || (a >= level && level >= b)) {
            d.Meth2TimeMin50 = (m_timeMin[i] + m_timeMin[i + 1]) / 2;
            d.Meth2Epsylon50 = level;
            d.Meth2Epsylon50Valid = d.Meth2TimeMin50Valid = true;
        }
    }
}

void ConsProcCalc::computeMeth2Results()
{
    const InternalCalcData &d = m_data;
    Meth2Results &r = m_meth2;
    r.t100 = d.Meth2TimeMin100;
    r.t100Valid = d.Meth2TimeMin100Valid;
    r.Epsylon100 = d.Meth2Epsylon100;
    r.Epsylon100Valid = d.Meth2Epsylon100Valid;
    r.t50 = d.Meth2TimeMin50;
    r.t50Valid = d.Meth2TimeMin50Valid;
    r.Epsylon50 = d.Meth2Epsylon50;
    r.Epsylon50Valid = d.Meth2Epsylon50Valid;
    if (d.Meth2TimeMin50Valid && d.Meth2TimeMin50 > 1e-5) {
        r.Cv = m_t50Factor * m_h * m_h / d.Meth2TimeMin50;
        r.CvValid = true;
    } else {
        r.Cv = 0;
        r.CvValid = false;
    }
    if (d.Meth2C2LineCoefValid && d.Meth2C2LineCoefKa >= 0) {
        r.Calpha = d.Meth2C2LineCoefKa;
        r.CalphaValid = true;
    } else {
        r.Calpha = 0;
        r.CalphaValid = false;
    }
}

bool ConsProcCalc::meth2D0(double &d0) const
{
    d0 = m_data.Meth2D0;
    return m_data.Meth2D0Valid;
}

int ConsProcCalc::meth2C1LineP0(double &x, double &eps) const
{
    return readBound(m_data.Meth2C1LineP0_X, m_data.Meth2C1LineP0_Y, m_data.Meth2C1LineP0_Idx, x, eps);
}

int ConsProcCalc::meth2C1LineP1(double &x, double &eps) const
{
    return readBound(m_data.Meth2C1LineP1_X, m_data.Meth2C1LineP1_Y, m_data.Meth2C1LineP1_Idx, x, eps);
}

int ConsProcCalc::meth2C2LineP0(double &x, double &eps) const
{
    return readBound(m_data.Meth2C2LineP0_X, m_data.Meth2C2LineP0_Y, m_data.Meth2C2LineP0_Idx, x, eps);
}

int ConsProcCalc::meth2C2LineP1(double &x, double &eps) const
{
    return readBound(m_data.Meth2C2LineP1_X, m_data.Meth2C2LineP1_Y, m_data.Meth2C2LineP1_Idx, x, eps);
}

bool ConsProcCalc::meth2C1LineCoef(double &ka, double &kb) const
{
    return readLine(m_data.Meth2C1LineCoefKa, m_data.Meth2C1LineCoefKb, m_data.Meth2C1LineCoefValid, ka, kb);
}

bool ConsProcCalc::meth2C2LineCoef(double &ka, double &kb) const
{
    return readLine(m_data.Meth2C2LineCoefKa, m_data.Meth2C2LineCoefKb, m_data.Meth2C2LineCoefValid, ka, kb);
}

bool ConsProcCalc::meth2Point100(double &logT, double &eps, double &t) const
{
    return readPoint(std::log10, m_data.Meth2Epsylon100, m_data.Meth2TimeMin100,
                     m_data.Meth2Epsylon100Valid && m_data.Meth2TimeMin100Valid, logT, eps, t);
}

bool ConsProcCalc::meth2Point50(double &logT, double &eps, double &t) const
{
    return readPoint(std::log10, m_data.Meth2Epsylon50, m_data.Meth2TimeMin50,
                     m_data.Meth2Epsylon50Valid && m_data.Meth2TimeMin50Valid, logT, eps, t);
}
