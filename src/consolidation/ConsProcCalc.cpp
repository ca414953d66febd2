#include "ConsProcCalc.h"

#include "ConsProcOptimizer.h"
#include "Dialogs.h"

#include <QDebug>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int MinimumPoints = 20;
// The straight start of the square-root method: at least MinimumStretch
// readings; it has bent once its bow below the chord exceeds StraightBend of
// its rise and BendSignificance standard errors, and stays so while it grows
// by BendPersists readings (or a quarter more). Its line is drawn through
// the first StraightShare of it over √t.
constexpr int MinimumStretch = 5;
constexpr double StraightBend = 0.01;
constexpr double BendSignificance = 4.0;
constexpr int BendPersists = 3;
constexpr double StraightShare = 0.75;
// The consolidation's straight run after a fast initial component (see
// straightStart()): later starts are tried every LaterStartStep over √t; a
// run counts when it reaches LongRun times as far over √t as where it
// begins, and replaces the first stretch when its line explains more than
// LaterStartRise times as much of the curve; a run that explains more than
// OverlapRise times as much but is not that long leaves no straight start.
// A stretch bends up once its bow above the chord exceeds ConvexBend of its
// rise and BendSignificance standard errors while it is within the first
// FastStartMinutes of the step (a fast initial component flattens within a
// minute).
constexpr double LaterStartStep = 1.25;
constexpr double LongRun = 2.0;
constexpr double LaterStartRise = 1.5;
constexpr double OverlapRise = 1.25;
constexpr double ConvexBend = 0.005;
constexpr double FastStartMinutes = 1.0;
// After its 90 % point the curve runs at most FlatShare of the AB slope
// (about 0.4 on a Terzaghi curve at 90 %, AC itself 0.87), after its 100 %
// point at most FlatShare100 (about a tenth without secondary compression, a
// third with a strong one); judged over at most FlatReadings readings.
constexpr double FlatShare = 0.7;
constexpr double FlatShare100 = 0.5;
constexpr int FlatReadings = 200;
// The load jump is looked for among the first JumpReadings readings of a
// step, each against the straight line through the JumpLine readings after it.
constexpr int JumpReadings = 5;
constexpr int JumpLine = 6;
// The first readings of a step resolve no result.
constexpr int CredibleFromReading = 5;
// A load that took a while to arrive acts, counted from the middle of its
// approach, as if applied at once there; the curve forgets how the load
// arrived by SettledApproaches approaches after the step's start (within
// half a percent on a Terzaghi curve; at the end of the approach it still
// lies 6 % below). A result counts when its t90 is at least ApproachFactor
// times the approach; Method 2 asks that of the t90 its t50 stands for.
constexpr double SettledApproaches = 2.0;
constexpr double ApproachFactor = 5.0;
// A load known only within spans (when it was applied, when it arrived:
// setLoadReached) is timed from the middle of both, its origin off by at most
// a quarter of their sum; its results count only when that sum is at most
// SpanShare of their t90: the square-root construction's straight start
// lies early in the step, where an origin a little off bends it. A span of
// a twenty-fourth of the t90 moves that t90 by up to 7 %, within the
// accuracy the processing is held to (12 %); one of a fifth of it (a
// program that stood still for 0.85 min as the load of a 4.2 min step came)
// by up to a fifth.
constexpr double SpanShare = 0.05;
// The straight start is the primary consolidation's first part: its line,
// drawn by the automatic search, ends within PrimaryStartShare of the primary
// consolidation the construction finds (d0 to 100 %; a Terzaghi curve is
// straight over √t to about 60 %). A line through readings beyond it (a
// step whose early readings an outage took, the line drawn through the
// flattening ones after it) leans too flat and puts t90 late.
constexpr double PrimaryStartShare = 0.8;
// A straight start after an outage of the step's readings begins within
// OutageStartShare of the primary consolidation: one that begins later
// stands on the flattening readings after the outage, the step's own
// straight run missing.
constexpr double OutageStartShare = 0.4;
constexpr double T50PerT90 = 0.197 / 0.848;
// An outlying reading: further from the median of the DespikeHalf readings
// on each side than DespikeSpread times their median deviation.
constexpr int DespikeHalf = 2;
constexpr double DespikeSpread = 5.0;
// The steepest stretch of the logarithmic method: local slopes over
// ±LocalSlopeHalfWidth tenfolds of time; they count when they exceed
// SlopeSignificance standard errors and SlopeFloor of the steepest one; the
// primary curve's steepest point is passed once the slope has fallen below
// DescentShare of it; the stretch is where the slopes stay within SteepShare
// of it.
constexpr double LocalSlopeHalfWidth = 0.1;
constexpr int LocalSlopeNeighbours = 2;
constexpr double SlopeSignificance = 6.0;
constexpr double SlopeFloor = 0.5;
constexpr double DescentShare = 0.85;
constexpr double SteepShare = 0.8;
// The degree of consolidation where a Terzaghi curve is steepest over log t
// (time factor 0.405).
constexpr double InflectionDegree = 0.70;
// The lines' meeting point fixes the 100 % point while the late line rises
// at no more than ParallelShare of the steep one's slope. Secondary
// compression that sets in as a Terzaghi curve's primary part ends lifts the
// meeting point above that end by 0.031·r/(1 − r) of the primary
// consolidation (r the ratio of the slopes): t50 comes out 6 % late at
// r = 0.5, 16 % at 0.7 and 28 % at 0.8. Beyond it the lines are nearly
// parallel and the meeting point is no result of its own.
constexpr double ParallelShare = 0.5;
// A 100 % point taken from the steepest point stands when the readings have
// joined the late line half a tenfold of time after it (SecondaryReach): they
// lie off it by no more than JoinShare of the primary consolidation and
// JoinSignificance standard errors of the line's level and of a reading.
constexpr double JoinShare = 0.02;
constexpr double JoinSignificance = 3.0;
// The late straight stretch is never shorter than MinimumC2Span tenfolds;
// a bow smaller than LateBowFloor of the curve's whole span of deformation
// is no primary curve.
constexpr double MinimumC2Span = 0.25;
constexpr int MinimumC2Readings = 10;
constexpr double LateBowFloor = 0.002;
// The late line stands on a secondary part of the curve only once the
// readings go on SecondaryReach tenfolds of time past the 100 % point it
// gives: before that it is a chord of the primary curve's own tail (whose
// bend the scatter of a few readings hides), and it meets the steep line
// well before the primary consolidation ends.
constexpr double SecondaryReach = 0.5;
// The logarithmic t100 and t50 count while the scatter of the readings
// leaves them within ResultSpread tenfolds of time (a standard error of
// ±10 %).
constexpr double ResultSpread = 0.04;
constexpr int MaxFitPoints = 100;
constexpr double Pi = 3.14159265354;
constexpr double HalfPi = 1.57079632677;

bool isFinite(double v)
{
    return std::isfinite(v);
}

// The median of the readings around i within [lo, hi]: five of them inside
// the range, fewer towards its ends. A single outlying reading does not move
// it; on a monotone curve it is the reading itself.
double median5(const QVector<double> &y, int i, int lo, int hi)
{
    const int half = std::min({2, i - lo, hi - i});
    if (half <= 0)
        return y[i];
    double v[5];
    int k = 0;
    for (int j = i - half; j <= i + half; ++j)
        v[k++] = y[j];
    std::nth_element(v, v + k / 2, v + k);
    return v[k / 2];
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

namespace {

// Clears the fit points; the first point of i0..i1 whose abscissa is finite
// (i1 + 1: none).
int startStretch(const QVector<double> &abscissa, int i0, int i1, QVector<double> &fitX, QVector<double> &fitY)
{
    fitX.clear();
    fitY.clear();
    int first = i0;
    while (first <= i1 && !isFinite(abscissa.at(first)))
        ++first;
    return first;
}

} // namespace

void thinStretch(const QVector<double> &abscissa, const QVector<double> &eps, int i0, int i1, QVector<double> &fitX,
                 QVector<double> &fitY)
{
    const int first = startStretch(abscissa, i0, i1, fitX, fitY);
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

void evenStretch(const QVector<double> &abscissa, const QVector<double> &eps, int i0, int i1, QVector<double> &fitX,
                 QVector<double> &fitY)
{
    const int first = startStretch(abscissa, i0, i1, fitX, fitY);
    if (first >= i1)
        return;
    const double x0 = abscissa.at(first), x1 = abscissa.at(i1);
    if (!(x1 > x0))
        return;
    int j = first;
    for (int k = 0; k <= MaxFitPoints; ++k) {
        const double x = k == MaxFitPoints ? x1 : x0 + (x1 - x0) * k / MaxFitPoints;
        while (j + 1 < i1 && abscissa.at(j + 1) <= x)
            ++j;
        const double xa = abscissa.at(j), xb = abscissa.at(j + 1);
        const double share = xb > xa ? std::max(0.0, std::min(1.0, (x - xa) / (xb - xa))) : 1.0;
        fitX.append(x);
        fitY.append(eps.at(j) + share * (eps.at(j + 1) - eps.at(j)));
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
    m_despikedValid = 0;
    ++m_seriesVersion;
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
    m_approach = 0.0;
    m_originShift = 0.0;
    m_loadSpan = 0.0;
    m_loadReached = false;
    m_outages.clear();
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

// A reading before the origin (the first half of a load's approach) stands
// at the origin on the √t axis and has no place on the log axis.
void ConsProcCalc::appendPoint(double t, double eps)
{
    ++m_seriesVersion;
    m_timeMin.append(t);
    m_timeMinSqrt.append(std::sqrt(std::max(t, 0.0)));
    m_timeMinLog.append(std::log10(std::max(t, 0.0)));
    m_epsylon.append(eps);
}

void ConsProcCalc::setLoadReached(double t, double from, double appliedBy)
{
    if (m_loadReached)
        return;
    m_loadReached = true;
    const double approach = t - m_timeOrigin;
    if (!isFinite(approach) || !(approach > 0))
        return;
    m_approach = approach;
    // Applied somewhere from the step's start to appliedBy, arrived
    // somewhere from `from` to t: the middle of each is wrong by at most
    // half its span.
    const double appliedLatest = isFinite(appliedBy) ? std::clamp(appliedBy, m_timeOrigin, t) : m_timeOrigin;
    const double arrivedEarliest = isFinite(from) ? std::clamp(from, appliedLatest, t) : t;
    const double applied = (m_timeOrigin + appliedLatest) / 2;
    const double arrived = (arrivedEarliest + t) / 2;
    const double shift = applied - m_timeOrigin + (arrived - applied) / 2;
    m_originShift = shift;
    m_loadSpan = (appliedLatest - m_timeOrigin) + (t - arrivedEarliest);
    m_timeOrigin += shift;
    ++m_seriesVersion;
    for (int i = 0; i < m_timeMin.size(); ++i) {
        const double moved = m_timeMin[i] - shift;
        m_timeMin[i] = moved;
        m_timeMinSqrt[i] = std::sqrt(std::max(moved, 0.0));
        m_timeMinLog[i] = std::log10(std::max(moved, 0.0));
    }
    m_despikedValid = 0;
}

// The first reading of the consolidation: the first one of positive time,
// after a reported approach the first one that no longer feels it.
int ConsProcCalc::firstAtFullLoad() const
{
    int i = firstPositiveTime();
    if (m_approach > 0)
        while (i < m_timeMin.size() && m_timeMin[i] < SettledApproaches * m_approach - m_originShift - 1e-9)
            ++i;
    return i;
}

bool ConsProcCalc::longerThanApproach(double t90) const
{
    return !(m_approach > 0) || (t90 >= ApproachFactor * m_approach && m_loadSpan <= SpanShare * t90);
}

void ConsProcCalc::setOutage(double t)
{
    if (isFinite(t))
        m_outages.append(t);
}

// On the readings' scale an outage lies where a reading that arrived at its
// time would (addPoint).
bool ConsProcCalc::acrossOutage(int i0, int i1) const
{
    const int n = m_timeMin.size();
    if (i0 < 0 || i1 < 0 || i0 >= n || i1 >= n)
        return false;
    for (const double arrived : m_outages) {
        const double t = m_timeOrigin > 0 ? arrived - m_timeOrigin : arrived;
        if (m_timeMin[std::min(i0, i1)] <= t + 1e-9 && m_timeMin[std::max(i0, i1)] > t + 1e-9)
            return true;
    }
    return false;
}

// After a reported approach the curve is read from twice its length on: a
// consolidation that was mostly over by then (the settlement before that
// reading larger than the primary one the construction finds, from d0 to
// 100 %) leaves only its tail, whose line is no straight start.
bool ConsProcCalc::readBeforeItEnded(double d0, double eps100) const
{
    if (!(m_approach > 0) || m_epsylon.isEmpty())
        return true;
    const int from = firstAtFullLoad();
    if (from >= m_epsylon.size())
        return false;
    const double before = std::fabs(m_epsylon[from] - m_epsylon.first());
    return isFinite(d0) && isFinite(eps100) && before <= std::fabs(eps100 - d0);
}

void ConsProcCalc::setStoredData(const QList<ConsProcRecord> &list)
{
    clearSeries();
    m_timeOrigin = 0.0;
    m_approach = 0.0;
    m_originShift = 0.0;
    m_loadSpan = 0.0;
    m_loadReached = false;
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
    m_approach = 0.0;
    m_originShift = 0.0;
    m_loadSpan = 0.0;
    m_loadReached = false;
    for (const ConsProcRecord &record : list)
        appendPoint(record.tMin, record.eps);
    smoothSavitzkyGolay7(m_epsylon);
    ++m_seriesVersion;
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
    // The readings whose window holds the new one are cleaned again.
    m_despikedValid = std::min(m_despikedValid, std::max(0, index - DespikeHalf));
    if (index == m_timeMin.size()) {
        appendPoint(t, point.eps);
        return;
    }
    ++m_seriesVersion;
    m_timeMin.insert(index, t);
    m_timeMinSqrt.insert(index, std::sqrt(std::max(t, 0.0)));
    m_timeMinLog.insert(index, std::log10(std::max(t, 0.0)));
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

// The readings with single outlying ones replaced by the median of their
// five: a reading counts as outlying when it lies further from that median
// than DespikeSpread times the window's own median deviation. On a smooth or
// monotone stretch no reading does. Kept from one recalculation to the next
// and cleaned again only where readings came in.
const QVector<double> &ConsProcCalc::despiked() const
{
    const int n = m_epsylon.size();
    const int first = firstPositiveTime();
    if (first != m_despikedFirst || m_despiked.size() != n) {
        m_despikedValid = std::min(m_despikedValid, first == m_despikedFirst ? m_despiked.size() : 0);
        m_despikedFirst = first;
        m_despiked.resize(n);
    }
    m_despikedValid = std::max(0, std::min(m_despikedValid, n - DespikeHalf));
    for (int i = m_despikedValid; i < n; ++i) {
        const double y = m_epsylon[i];
        m_despiked[i] = y;
        if (i < first)
            continue;
        const int half = std::min({DespikeHalf, i - first, n - 1 - i});
        if (half < 2)
            continue;
        double window[2 * DespikeHalf + 1];
        int k = 0;
        for (int j = i - half; j <= i + half; ++j)
            window[k++] = m_epsylon[j];
        std::nth_element(window, window + k / 2, window + k);
        const double median = window[k / 2];
        for (int j = 0; j < k; ++j)
            window[j] = std::fabs(window[j] - median);
        std::nth_element(window, window + k / 2, window + k);
        const double spread = window[k / 2];
        if (std::fabs(y - median) > DespikeSpread * spread)
            m_despiked[i] = median;
    }
    m_despikedValid = n;
    return m_despiked;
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
                                                 int degree, QVector<double> *coefficients, int *at) const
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
    if (at)
        *at = h;
    return true;
}

bool ConsProcCalc::polynomialEndTangentLine(QVector<double> x, QVector<double> y, double &ka, double &kb, int degree,
                                            QVector<double> *coefficients, int *at) const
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
            if (at)
                *at = k;
            return true;
        }
    }
    return false;
}

// The stretch procedure shared by the three lines.
// An automatic stretch is drawn through the medians of its readings, so
// that a single outlying reading does not tilt the line.
void ConsProcCalc::medianStretch(const QVector<double> &abscissa, int i0, int i1, QVector<double> &fitX,
                                 QVector<double> &fitY, bool even) const
{
    QVector<double> eps = m_epsylon;
    const int first = firstPositiveTime();
    const int last = std::min(m_epsylon.size(), abscissa.size()) - 1;
    const QVector<double> &clean = despiked();
    for (int i = std::max(i0, first); i <= i1; ++i)
        eps[i] = median5(clean, i, first, last);
    if (even)
        evenStretch(abscissa, eps, i0, i1, fitX, fitY);
    else
        thinStretch(abscissa, eps, i0, i1, fitX, fitY);
}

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
    else
        (c1 ? m_c1Response : m_c2Response) = LineResponse();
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
    const int limitType = ab ? m_choice.ABLimitValtype : c1 ? m_choice.C1LimitValtype : m_choice.C2LimitValtype;
    const bool even = limitType == LimitAuto && (c1 || (!ab && i1 - i0 + 1 < MinimumPoints));
    if (limitType == LimitAuto) {
        // The steepest stretch over log t reaches from readings a second
        // apart into ones a minute apart: its line weighs the stretch by its
        // length over log t, wherever the schedule changes. A late stretch
        // of readings an hour apart holds fewer readings than a polynomial
        // needs: it is spread evenly over log t as well.
        medianStretch(abscissa, i0, i1, fitX, fitY, even);
    } else {
        thinStretch(abscissa, m_epsylon, i0, i1, fitX, fitY);
    }

    double ka = 0, kb = 0;
    bool ok = false;
    QVector<double> coefficients;
    int tangentAt = -1;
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
        // An automatic AB stretch is straight by its choice: its line is
        // the least-squares line through it. A polynomial of the fourth
        // degree follows the scatter of the readings, and its tangent turns
        // with it, most where a few readings a minute apart carry the line.
        if (ab && limitType == LimitAuto)
            ok = leastSquaresLine(fitX, fitY, ka, kb);
        else if (ab)
            ok = polynomialTangentLine(fitX, fitY, ka, kb, 4, &coefficients);
        else if (c1)
            ok = polynomialSteepestTangentLine(fitX, fitY, ka, kb, 3, &coefficients, &tangentAt);
        else
            ok = polynomialEndTangentLine(fitX, fitY, ka, kb, 2, &coefficients, &tangentAt);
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
    if (!ab)
        measureLineResponse(line, abscissa, i0, i1, even, fitX, method, tangentAt, coefficients, ka, kb);
    if (ab) {
        d.Meth1ACLineCoefKa = ka / 1.15;
        d.Meth1ACLineCoefKb = kb;
        d.Meth1ACLineCoefValid = true;
    }
}

namespace {

// A line and a parabola fitted together to a window of points that grows
// one point at a time. The window counts as straight while the parabola's
// bow (how far its middle lies off the chord over the window) is not both
// noticeable against the window's rise and significant against the scatter.
class BowTest
{
public:
    BowTest(double x0, double y0)
        : m_x0(x0)
        , m_y0(y0)
    {
    }

    void add(double x, double y)
    {
        const double u = x - m_x0, v = y - m_y0;
        double p = 1;
        for (double &s : m_s) {
            s += p;
            p *= u;
        }
        m_t[0] += v;
        m_t[1] += u * v;
        m_t[2] += u * u * v;
        m_syy += v * v;
        ++m_n;
        m_span = std::max(m_span, u);
    }

    int count() const { return m_n; }

    // bend > 0: the window bends down below its chord (a rising curve that
    // flattens); error: its standard error, from the scatter about the
    // parabola but not below what the given scatter of single readings
    // gives (a few readings can lie on a parabola by chance); rise: the
    // line's rise over the window. False when the fit cannot be made.
    bool fit(double &bend, double &error, double &rise, double scatter = 0) const
    {
        if (m_n < 4 || !(m_span > 0))
            return false;
        // Sums over u / span, so that the normal matrix is well scaled.
        double s[5], t[3];
        double p = 1;
        for (int k = 0; k < 5; ++k) {
            s[k] = m_s[k] / p;
            if (k < 3)
                t[k] = m_t[k] / p;
            p *= m_span;
        }
        const double a00 = s[0], a01 = s[1], a02 = s[2], a11 = s[2], a12 = s[3], a22 = s[4];
        const double c00 = a11 * a22 - a12 * a12, c01 = a02 * a12 - a01 * a22, c02 = a01 * a12 - a02 * a11;
        const double c11 = a00 * a22 - a02 * a02, c12 = a01 * a02 - a00 * a12, c22 = a00 * a11 - a01 * a01;
        const double det = a00 * c00 + a01 * c01 + a02 * c02;
        if (!(std::fabs(det) > 1e-300))
            return false;
        const double a = (c00 * t[0] + c01 * t[1] + c02 * t[2]) / det;
        const double b = (c01 * t[0] + c11 * t[1] + c12 * t[2]) / det;
        const double c = (c02 * t[0] + c12 * t[1] + c22 * t[2]) / det;
        const double ssr = std::max(0.0, m_syy - (a * t[0] + b * t[1] + c * t[2]));
        const double variance = std::max(m_n > 3 ? ssr / (m_n - 3) : 0.0, scatter * scatter);
        const double lineDenominator = s[0] * s[2] - s[1] * s[1];
        if (!(lineDenominator > 0))
            return false;
        const double lineSlope = (s[0] * t[1] - s[1] * t[0]) / lineDenominator;
        // On the unit interval the bow of c·u² is c/4.
        bend = -c / 4;
        error = std::sqrt(std::max(0.0, variance * c22 / det)) / 4;
        rise = lineSlope;
        return isFinite(bend) && isFinite(error) && isFinite(rise);
    }

private:
    double m_x0, m_y0;
    double m_s[5] = {};
    double m_t[3] = {};
    double m_syy = 0;
    int m_n = 0;
    double m_span = 0;
};

// The scatter of single readings: from the second differences of the
// readings from `first` on (at most NoiseReadings of them), whose median a
// smooth curve barely moves.
constexpr int NoiseReadings = 400;
double readingScatter(const QVector<double> &y, int first, int n)
{
    const int last = std::min(n - 1, first + NoiseReadings);
    std::vector<double> d;
    for (int i = first + 1; i < last; ++i) {
        const double v = std::fabs(y[i + 1] - 2 * y[i] + y[i - 1]);
        if (isFinite(v))
            d.push_back(v);
    }
    if (d.size() < 5)
        return 0.0;
    std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
    // A normal scatter sigma gives second differences of sigma·√6, whose
    // median absolute value is 0.6745 of that.
    return d[d.size() / 2] / (0.6745 * std::sqrt(6.0));
}

// A stretch of readings that stays straight over √t from `start`: its last
// straight reading (-1: none) and the reading from which it stayed bent (-1:
// straight up to the last reading).
struct Stretch
{
    int start = -1;
    int straight = -1;
    int bentFrom = -1;
    // It bent up within the first minute (a fast initial component).
    bool convex = false;
};

// The stretch grows while it stays straight over √t: at least
// MinimumStretch readings; it has bent once the bow stays beyond the limits
// while the stretch grows by a few more readings (a bow of the scatter alone
// does not last); it bent at the first reading of that run. Over the medians
// of the readings: the median of five scatters about half as much as a
// single reading, but neighbours share four of their five, so that a fit over
// them is about as certain as one over the single readings.
Stretch growStraight(const QVector<double> &x, const QVector<double> &clean, int start, int first, int n,
                     double scatter)
{
    Stretch stretch;
    stretch.start = start;
    BowTest test(x[start], median5(clean, start, first, n - 1));
    for (int e = start; e < n; ++e) {
        test.add(x[e], median5(clean, e, first, n - 1));
        if (test.count() < MinimumStretch)
            continue;
        double bend = 0, error = 0, rise = 0;
        if (!test.fit(bend, error, rise, scatter))
            break;
        if (x[e] * x[e] <= FastStartMinutes && -bend > ConvexBend * std::fabs(rise)
            && -bend > BendSignificance * error)
            stretch.convex = true;
        if (bend > StraightBend * std::fabs(rise) && bend > BendSignificance * error) {
            if (stretch.bentFrom < 0)
                stretch.bentFrom = e;
            if (e - stretch.bentFrom + 1 >= std::max(BendPersists, (stretch.bentFrom - start) / 4))
                break;
        } else {
            stretch.bentFrom = -1;
            stretch.straight = e;
        }
    }
    return stretch;
}

// Readings that confirm a crossing: of the ones after it (up to Confirm of
// them), at least MinConfirm, and three in four on the new side.
constexpr int Confirm = 8;
constexpr int MinConfirm = 3;

// The first crossing, at or after `from`, of the median curve with the line
// level = a·x + b that the following readings confirm: rising from below the
// line to on or above it, or falling from on or above it to below it. The
// index i of the segment (i, i + 1), or -1.
int confirmedCrossing(const QVector<double> &x, const QVector<double> &y, int lo, int hi, int from, int to,
                      double a, double b, bool rising)
{
    auto residual = [&](int i) { return median5(y, i, lo, hi) - (a * x[i] + b); };
    auto onNewSide = [&](double r) { return rising ? r >= 0 : r < 0; };
    from = std::max(from, lo);
    to = std::min(to, hi);
    if (from >= to)
        return -1;
    double r0 = residual(from);
    for (int i = from; i < to; ++i) {
        const double r1 = residual(i + 1);
        if (!onNewSide(r0) && onNewSide(r1)) {
            int seen = 0, agree = 0;
            for (int j = i + 1; j <= hi && seen < Confirm; ++j, ++seen)
                if (onNewSide(residual(j)))
                    ++agree;
            if (seen >= MinConfirm && 4 * agree >= 3 * seen)
                return i;
        }
        r0 = r1;
    }
    return -1;
}

// Where the median curve meets the line level = a·x + b within the segment
// (i, i + 1) that confirmedCrossing() found, in the construction's own
// abscissa: on the smooth curve through the readings (a monotone cubic
// through the two readings around the crossing, its slopes from their
// neighbours), as a hand construction reads it, not the middle of the two
// readings. Readings a minute or an hour apart would move that middle by up
// to half the gap, and a straight chord across an hour lies well inside a
// curve that bends.
double crossingAbscissa(const QVector<double> &x, const QVector<double> &y, int lo, int hi, int i, double a, double b)
{
    auto at = [&](int k) { return median5(y, k, lo, hi); };
    const double x0 = x[i], x1 = x[i + 1];
    const double y0 = at(i), y1 = at(i + 1);
    const double h = x1 - x0;
    if (!(h > 0) || !isFinite(h))
        return x0;
    const double secant = (y1 - y0) / h;
    // Fritsch and Carlson: the weighted harmonic mean of the secants on
    // either side, none where they differ in sign; the secant at an end. A
    // side's secant reaches at least as far as the gap (the scatter of
    // readings a second apart says nothing of a slope across an hour).
    int left = i - 1, right = i + 2;
    while (left > lo && x[i] - x[left] < h)
        --left;
    while (right < hi && x[right] - x[i + 1] < h)
        ++right;
    auto slope = [&](int k, int before, int after) {
        if (before < lo || after > hi || !isFinite(x[before]))
            return secant;
        const double hl = x[k] - x[before], hr = x[after] - x[k];
        if (!(hl > 0) || !(hr > 0))
            return secant;
        const double dl = (at(k) - at(before)) / hl, dr = (at(after) - at(k)) / hr;
        if (!(dl * dr > 0))
            return 0.0;
        const double w1 = 2 * hr + hl, w2 = hr + 2 * hl;
        return (w1 + w2) / (w1 / dl + w2 / dr);
    };
    const double m0 = slope(i, left, i + 1), m1 = slope(i + 1, i, right);
    auto residual = [&](double u) {
        const double s = (u - x0) / h, s2 = s * s, s3 = s2 * s;
        const double curve = (2 * s3 - 3 * s2 + 1) * y0 + (s3 - 2 * s2 + s) * h * m0 + (-2 * s3 + 3 * s2) * y1
                             + (s3 - s2) * h * m1;
        return curve - (a * u + b);
    };
    double u0 = x0, u1 = x1;
    const double r0 = residual(u0);
    if (r0 == 0)
        return x0;
    if (!(r0 * residual(u1) <= 0))
        return x0 + h * std::max(0.0, std::min(1.0, r0 / (r0 - residual(u1))));
    for (int k = 0; k < 60; ++k) {
        const double mid = (u0 + u1) / 2;
        if ((residual(mid) > 0) == (r0 > 0))
            u0 = mid;
        else
            u1 = mid;
    }
    return (u0 + u1) / 2;
}

} // namespace

// How a line of the logarithmic method follows its readings. Every way of
// drawing it is linear in the fit points once the point a tangent touches
// is fixed: the change of slope and intercept per unit change of each fit
// point (a polynomial's through the polynomials fitted to the unit
// vectors), carried to the readings each fit point was taken from (one, or
// the two it lies between). The scatter is the readings' own about the
// curve the line was drawn from (robust: the median of the absolute
// residuals), never below that of single readings from the step's start.
void ConsProcCalc::measureLineResponse(Line line, const QVector<double> &abscissa, int i0, int i1, bool even,
                                       const QVector<double> &fitX, int method, int tangentAt,
                                       const QVector<double> &coefficients, double ka, double kb)
{
    LineResponse &response = line == Line::C1 ? m_c1Response : m_c2Response;
    response = LineResponse();
    const int count = fitX.size();
    if (count < 2 || i0 < 0 || i1 < i0)
        return;
    QVector<double> dSlope(count, 0.0), dIntercept(count, 0.0), dSteepest(count, 0.0);
    const bool polynomial = method == LinePolynomial && tangentAt >= 0 && tangentAt < count
                            && coefficients.size() >= 2;
    if (polynomial) {
        const int degree = coefficients.size() - 1;
        const double xt = fitX[tangentAt];
        QVector<double> unit(count, 0.0), c;
        for (int j = 0; j < count; ++j) {
            unit[j] = 1.0;
            if (!fitInto(fitX, unit, count, degree, c))
                return;
            unit[j] = 0.0;
            const double slope = polynomialSlope(c, xt);
            dSlope[j] = slope;
            // The steepest tangent goes through its fit point, the end one
            // through the polynomial.
            const double level = line == Line::C1 ? (j == tangentAt ? 1.0 : 0.0) : polynomialValue(c, xt);
            dIntercept[j] = level - xt * slope;
            // Where a cubic is steepest, x = −c2 / (3·c3), moves by
            // (−δc2 − 3·x·δc3) / (3·c3).
            if (degree == 3 && coefficients[3] != 0) {
                const double x = -coefficients[2] / (3 * coefficients[3]);
                dSteepest[j] = (-c[2] - 3 * x * c[3]) / (3 * coefficients[3]);
            }
        }
        response.tangentX = xt;
        response.tangentY = ka * xt + kb;
    } else if (method == LineLeastSquares || method == LineRecognition || method == LinePolynomial) {
        // A recognised line is judged as the least-squares line of its points.
        double mx = 0;
        for (double x : fitX)
            mx += x;
        mx /= count;
        double sxx = 0;
        for (double x : fitX)
            sxx += (x - mx) * (x - mx);
        if (!(sxx > 0))
            return;
        for (int j = 0; j < count; ++j) {
            dSlope[j] = (fitX[j] - mx) / sxx;
            dIntercept[j] = 1.0 / count - mx * dSlope[j];
        }
    } else {
        const double x0 = fitX.first(), xe = fitX.last();
        if (xe - x0 > 0.0001) {
            dSlope.first() = -1 / (xe - x0);
            dSlope.last() = 1 / (xe - x0);
        }
        dIntercept.first() += 1 - x0 * dSlope.first();
        dIntercept.last() -= x0 * dSlope.last();
    }
    // Which readings each fit point was taken from: the same stretch drawn
    // over the readings' indices.
    QVector<double> index(abscissa.size());
    for (int i = 0; i < index.size(); ++i)
        index[i] = i;
    QVector<double> mapX, mapIndex;
    if (even)
        evenStretch(abscissa, index, i0, i1, mapX, mapIndex);
    else
        thinStretch(abscissa, index, i0, i1, mapX, mapIndex);
    if (mapIndex.size() != count)
        return;
    response.first = i0;
    response.slope.fill(0.0, i1 - i0 + 1);
    response.intercept.fill(0.0, i1 - i0 + 1);
    QVector<double> steepest(i1 - i0 + 1, 0.0);
    for (int j = 0; j < count; ++j) {
        const int k = std::max(i0, std::min(i1, int(std::floor(mapIndex[j] + 1e-9))));
        const double share = std::max(0.0, std::min(1.0, mapIndex[j] - k));
        response.slope[k - i0] += (1 - share) * dSlope[j];
        response.intercept[k - i0] += (1 - share) * dIntercept[j];
        steepest[k - i0] += (1 - share) * dSteepest[j];
        if (share > 1e-9 && k < i1) {
            response.slope[k + 1 - i0] += share * dSlope[j];
            response.intercept[k + 1 - i0] += share * dIntercept[j];
            steepest[k + 1 - i0] += share * dSteepest[j];
        }
    }
    const QVector<double> &clean = despiked();
    const int n = std::min({clean.size(), abscissa.size(), m_epsylon.size()});
    std::vector<double> residuals;
    for (int i = i0; i <= i1 && i < n; ++i) {
        const double x = abscissa[i];
        if (!isFinite(x))
            continue;
        const double curve = polynomial ? polynomialValue(coefficients, x) : ka * x + kb;
        const double r = std::fabs(clean[i] - curve);
        if (isFinite(r))
            residuals.push_back(r);
    }
    double scatter = 0;
    if (residuals.size() >= 5) {
        std::nth_element(residuals.begin(), residuals.begin() + residuals.size() / 2, residuals.end());
        scatter = residuals[residuals.size() / 2] / 0.6745;
    }
    response.scatter = std::max(scatter, readingScatter(m_epsylon, firstPositiveTime(), n));
    if (polynomial && line == Line::C1 && coefficients.size() == 4 && coefficients[3] != 0) {
        double sum = 0;
        for (double v : steepest)
            sum += v * v;
        response.steepestError = response.scatter * std::sqrt(sum);
    }
}

double ConsProcCalc::lineError(Line line, double x) const
{
    const LineResponse &response = line == Line::C1 ? m_c1Response : m_c2Response;
    if (response.first < 0 || !isFinite(x))
        return std::nan("");
    double sum = 0;
    for (int k = 0; k < response.slope.size(); ++k) {
        const double v = x * response.slope[k] + response.intercept[k];
        sum += v * v;
    }
    return response.scatter * std::sqrt(sum);
}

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
    // No time span is asked for beyond √t: a fast curve has its 90 % point
    // within minutes, and the results are checked against the readings.
    if (!(spanSqrt >= 1) || !(spanEps >= 1e-5))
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
    checkMeth1Credibility();
}

// The straight start of the curve, found from the start alone, so that it
// does not move as the step goes on: from the first reading of the step
// (after the load: not a reading at the load instant, nor one that the load
// jump follows), the stretch grows while it stays straight over √t. At
// least five readings; it ends where the curve bends away below its chord.
// The degree and the threshold of the whole-curve search are not used: that
// search widened the stretch, and moved t90, as the step went on.
bool ConsProcCalc::findMeth1ABLimitsAuto(int, double)
{
    InternalCalcData &d = m_data;
    d.Meth1ABLineP0_Idx = d.Meth1ABLineP1_Idx = -1;
    int start = -1, end = -1;
    if (!straightStart(start, end))
        return false;
    const QVector<double> &x = m_timeMinSqrt;
    d.Meth1ABLineP0_Idx = start;
    d.Meth1ABLineP0_X = x[start];
    d.Meth1ABLineP0_Y = m_epsylon[start];
    d.Meth1ABLineP1_Idx = end;
    d.Meth1ABLineP1_X = x[end];
    d.Meth1ABLineP1_Y = m_epsylon[end];
    return true;
}

// A real curve is seldom a Terzaghi curve at its start: seating and a fast
// initial component make a short steep run that soon flattens, after which
// the consolidation's own straight run follows, long and straight over √t.
// As a hand construction does, the straight start is taken on that run:
// where the first stretch bends, stretches are grown from later starts
// (from its bend on, every LaterStartStep over √t); one counts when it
// reaches at least LongRun times as far over √t as where it begins (a
// Terzaghi curve is straight from the origin to about 60 % consolidation,
// so a start on it before a quarter of that run reaches that far; a stretch
// of the tail or of the fast component's end does not), and it is the
// straight start when its line explains more than LaterStartRise times as
// much of the curve (its slope times the √t of its end) as the first
// stretch's. On a Terzaghi curve the first stretch holds the whole straight
// run and no later one counts. There is no straight start when the first
// stretch bends up within the first minute (the fast component's own start;
// no consolidation does) and no later run is taken, nor when a later run
// explains more than OverlapRise times as much as the first stretch without
// being long (the component lasts into the consolidation's straight run).
// later: the straight start is not the first stretch.
bool ConsProcCalc::straightStart(int &i0, int &i1, bool *later) const
{
    // Both methods ask for it after every reading: searched once per change
    // of the readings.
    StartSearch &found = m_startSearch;
    if (found.version != m_seriesVersion) {
        found.version = m_seriesVersion;
        found.found = searchStraightStart(found.i0, found.i1, found.later);
    }
    i0 = found.i0;
    i1 = found.i1;
    if (later)
        *later = found.later;
    return found.found;
}

bool ConsProcCalc::searchStraightStart(int &i0, int &i1, bool &later) const
{
    later = false;
    const QVector<double> &clean = despiked();
    const int n = std::min({m_timeMin.size(), m_timeMinSqrt.size(), m_epsylon.size()});
    const int first = firstPositiveTime();
    const int start = afterLoadJump(firstAtFullLoad(), n);
    if (start < 0 || n - start < MinimumStretch)
        return false;
    const QVector<double> &x = m_timeMinSqrt;
    const double scatter = readingScatter(m_epsylon, first, n);
    auto explained = [&](const Stretch &s) {
        const double span = x[s.straight] - x[s.start];
        if (!(span > 0))
            return 0.0;
        return (median5(clean, s.straight, first, n - 1) - median5(clean, s.start, first, n - 1)) / span
               * x[s.straight];
    };
    Stretch chosen = growStraight(x, clean, start, first, n, scatter);
    const bool convex = chosen.convex;
    bool isLater = false, overlapped = false;
    double firstExplained = 0;
    if (chosen.bentFrom >= 0) {
        double best = chosen.straight < 0 ? 0.0 : explained(chosen);
        firstExplained = best;
        int s = chosen.bentFrom;
        for (double at = x[s]; s < n && LongRun * x[s] <= x[n - 1]; at *= LaterStartStep) {
            while (s < n && x[s] < at)
                ++s;
            if (n - s < MinimumStretch)
                break;
            const Stretch candidate = growStraight(x, clean, s, first, n, scatter);
            if (candidate.straight < 0)
                continue;
            const double r = explained(candidate);
            if (!(r > OverlapRise * best && r > 0))
                continue;
            if (x[candidate.straight] >= LongRun * x[candidate.start] && r > LaterStartRise * best) {
                best = r;
                chosen = candidate;
                isLater = true;
            } else if (r > OverlapRise * firstExplained) {
                overlapped = true;
            }
        }
    }
    if (chosen.straight < 0 || (!isLater && (convex || overlapped)))
        return false;
    // The line is drawn through the part of the stretch that is still
    // straight when the bow is only just noticeable: its first three
    // quarters over √t (about 60 % consolidation on a Terzaghi curve).
    int end = chosen.straight;
    if (chosen.bentFrom >= 0) {
        const double limit = x[chosen.start] + StraightShare * (x[chosen.straight] - x[chosen.start]);
        while (end > chosen.start + MinimumStretch - 1 && x[end] > limit)
            --end;
    }
    i0 = chosen.start;
    i1 = end;
    later = isLater;
    return true;
}

// The first reading after the load jump among the first readings of the
// step: a reading whose rise to the next one is far above what the straight
// start that follows gives over that interval (and above its scatter) was
// taken before the load had fully acted. -1 when the step has too few readings.
int ConsProcCalc::afterLoadJump(int first, int n) const
{
    const QVector<double> &x = m_timeMinSqrt;
    const QVector<double> &y = m_epsylon;
    int start = first;
    for (int j = first; j < first + JumpReadings && j + 1 + JumpLine <= n; ++j) {
        QVector<double> lx, ly;
        for (int i = j + 1; i < j + 1 + JumpLine; ++i) {
            lx.append(x[i]);
            ly.append(y[i]);
        }
        double ka = 0, kb = 0;
        if (!leastSquaresLine(lx, ly, ka, kb))
            continue;
        double scatter = 0;
        for (int i = 0; i < lx.size(); ++i)
            scatter = std::max(scatter, std::fabs(ly[i] - (ka * lx[i] + kb)));
        const double rise = y[j + 1] - y[j];
        const double expected = std::max(0.0, ka) * (x[j + 1] - x[j]);
        if (rise > 3 * expected + 3 * scatter && rise > 0)
            start = j + 1;
    }
    return start < n ? start : -1;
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

// The 90 % point: the first crossing of the AC line after the straight
// stretch that the readings after it confirm, as the curve bends down
// through it. Near the start the curve runs close to AC and scattered
// readings cross it either way; a later crossing is the long tail's.
void ConsProcCalc::computeMeth1Point90()
{
    const QVector<double> &clean = despiked();
    InternalCalcData &d = m_data;
    d.Meth1Epsylon90Valid = d.Meth1TimeMin90Valid = false;
    if (!d.Meth1ACLineCoefValid)
        return;
    const int n = std::min({m_timeMin.size(), m_timeMinSqrt.size(), m_epsylon.size()});
    const int first = firstPositiveTime();
    const int from = m_choice.ABLimitValtype == LimitWholeCurve ? first : std::max(first, d.Meth1ABLineP1_Idx);
    const int i = confirmedCrossing(m_timeMinSqrt, clean, first, n - 1, from, n - 1, d.Meth1ACLineCoefKa,
                                    d.Meth1ACLineCoefKb, false);
    if (i < 0 || !flattensAfter(i + 1, d.Meth1ABLineCoefKa, FlatShare))
        return;
    const double x = crossingAbscissa(m_timeMinSqrt, clean, first, n - 1, i, d.Meth1ACLineCoefKa, d.Meth1ACLineCoefKb);
    d.Meth1TimeMin90 = x * x;
    d.Meth1Epsylon90 = d.Meth1ACLineCoefKa * x + d.Meth1ACLineCoefKb;
    d.Meth1Epsylon90Valid = d.Meth1TimeMin90Valid = true;
}

// Whether the curve after reading `from` runs clearly flatter than the AB
// line (slope ka over √t), as it does once it has crossed AC by bending:
// the least-squares slope of the next readings (at least MinConfirm),
// two standard errors added, below the given share of ka. A curve that only
// crosses AC or the 100 % level by its scatter rises on as steeply.
bool ConsProcCalc::flattensAfter(int from, double ka, double share) const
{
    const QVector<double> &clean = despiked();
    const int n = std::min(m_timeMinSqrt.size(), m_epsylon.size());
    const int first = firstPositiveTime();
    if (from < first || n - from < MinConfirm || !(ka > 0))
        return false;
    QVector<double> x, y;
    for (int i = from; i < n && i < from + FlatReadings; ++i) {
        x.append(m_timeMinSqrt[i]);
        y.append(median5(clean, i, first, n - 1));
    }
    double slope = 0, intercept = 0;
    if (!leastSquaresLine(x, y, slope, intercept))
        return false;
    double mean = 0;
    for (double v : x)
        mean += v;
    mean /= x.size();
    double sxx = 0;
    for (double v : x)
        sxx += (v - mean) * (v - mean);
    const double error = readingScatter(m_epsylon, first, n) / std::sqrt(sxx);
    return slope + 2 * error < share * ka;
}

// The automatic straight start's line ends within PrimaryStartShare of the
// primary consolidation (d0 to the 100 % level its 90 % point gives), and
// after an outage begins within OutageStartShare of it; a line the operator
// placed is the operator's.
bool ConsProcCalc::straightStartInPrimary(double eps90) const
{
    const InternalCalcData &d = m_data;
    if (m_choice.ABLimitValtype != LimitAuto)
        return true;
    const int end = d.Meth1ABLineP1_Idx;
    if (!d.Meth1ABLineCoefValid || end < 0 || end >= m_timeMinSqrt.size() || !isFinite(eps90))
        return false;
    const double primary = (eps90 - d.Meth1ABLineCoefKb) / 0.9;
    auto share = [&](int i) { return std::fabs(d.Meth1ABLineCoefKa * m_timeMinSqrt[i]) / std::fabs(primary); };
    if (!(share(end) <= PrimaryStartShare))
        return false;
    const int begin = d.Meth1ABLineP0_Idx;
    if (begin < 0 || begin > end)
        return false;
    for (const double arrived : m_outages) {
        const double t = m_timeOrigin > 0 ? arrived - m_timeOrigin : arrived;
        if (t < m_timeMin[begin] - 1e-9 && !(share(begin) <= OutageStartShare))
            return false;
    }
    return true;
}

// The index of the reading at which the 90 % point was found, or -1.
int ConsProcCalc::meth1Index90() const
{
    if (!m_data.Meth1TimeMin90Valid)
        return -1;
    const double x = std::sqrt(m_data.Meth1TimeMin90);
    for (int i = 0; i + 1 < m_timeMinSqrt.size(); ++i)
        if (m_timeMinSqrt[i + 1] >= x)
            return i;
    return -1;
}

// Both levels are measured from the AB line's intercept, the deformation at
// the start of consolidation (d0): with an immediate settlement or a series
// that carries the earlier steps that intercept is far from zero. 100 % lies
// a ninth beyond the 90 % point and is found after it; 50 % lies at five
// ninths of the way to the 90 % point, so it needs only d0 and d90 (the
// exact Terzaghi curve never reaches the 100 % level).
void ConsProcCalc::computeMeth1Point100()
{
    InternalCalcData &d = m_data;
    d.Meth1Epsylon100Valid = d.Meth1TimeMin100Valid = false;
    if (!d.Meth1TimeMin90Valid || !d.Meth1Epsylon90Valid || !d.Meth1ABLineCoefValid)
        return;
    const double start = d.Meth1ABLineCoefKb;
    const double level = start + (d.Meth1Epsylon90 - start) / 0.9;
    const int n = std::min(m_timeMinSqrt.size(), m_epsylon.size());
    const int first = firstPositiveTime();
    const int i = confirmedCrossing(m_timeMinSqrt, despiked(), first, n - 1, meth1Index90(), n - 1, 0.0, level, true);
    if (i < 0 || !flattensAfter(i + 1, d.Meth1ABLineCoefKa, FlatShare100))
        return;
    const double x = crossingAbscissa(m_timeMinSqrt, despiked(), first, n - 1, i, 0.0, level);
    d.Meth1TimeMin100 = x * x;
    d.Meth1Epsylon100 = level;
    d.Meth1Epsylon100Valid = d.Meth1TimeMin100Valid = true;
}

void ConsProcCalc::computeMeth1Point50()
{
    InternalCalcData &d = m_data;
    d.Meth1Epsylon50Valid = d.Meth1TimeMin50Valid = false;
    if (!d.Meth1TimeMin90Valid || !d.Meth1Epsylon90Valid || !d.Meth1ABLineCoefValid)
        return;
    const double start = d.Meth1ABLineCoefKb;
    const double level = start + 5.0 / 9.0 * (d.Meth1Epsylon90 - start);
    const int n = std::min(m_timeMinSqrt.size(), m_epsylon.size());
    const int first = firstPositiveTime();
    const int i = confirmedCrossing(m_timeMinSqrt, despiked(), first, n - 1, first, meth1Index90(), 0.0, level, true);
    if (i < 0)
        return;
    const double x = crossingAbscissa(m_timeMinSqrt, despiked(), first, n - 1, i, 0.0, level);
    d.Meth1TimeMin50 = x * x;
    d.Meth1Epsylon50 = level;
    d.Meth1Epsylon50Valid = d.Meth1TimeMin50Valid = true;
}

// A time is credible when the readings resolve it: after the first five
// readings, after a load that took a while to arrive had fully acted (the
// first reading that no longer feels its approach), and not beyond the last
// reading.
bool ConsProcCalc::credibleTime(double t) const
{
    const int n = m_timeMin.size();
    const int from = std::max(CredibleFromReading - 1, m_approach > 0 ? firstAtFullLoad() : 0);
    return isFinite(t) && n > from + 1 && t > m_timeMin[from] && t <= m_timeMin[n - 1];
}

bool ConsProcCalc::credibleHeight() const
{
    return isFinite(m_h) && m_h > 0;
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
    if (d.Meth1TimeMin90Valid && d.Meth1TimeMin90 > 1e-5 && credibleHeight()) {
        r.Cv = m_t90Factor * m_h * m_h / d.Meth1TimeMin90 * m_ft;
        r.CvValid = true;
    } else {
        r.Cv = 0;
        r.CvValid = false;
    }
}

// What the readings cannot back is not handed on: a time outside them or
// within the first readings, points out of order, a deformation outside the
// curve's range, a Cv that is not a positive number.
void ConsProcCalc::checkMeth1Credibility()
{
    const InternalCalcData &d = m_data;
    Meth1Results &r = m_meth1;
    const double slack = 0.01 * (d.MaxEpsylon - d.MinEpsylon);
    auto inRange = [&](double eps) { return eps >= d.MinEpsylon - slack && eps <= d.MaxEpsylon + slack; };
    r.t90Valid = r.t90Valid && credibleTime(r.t90) && inRange(r.Epsylon90) && longerThanApproach(r.t90)
                 && readBeforeItEnded(d.Meth1ABLineCoefKb, d.Meth1ABLineCoefKb + (r.Epsylon90 - d.Meth1ABLineCoefKb) / 0.9)
                 && !acrossOutage(d.Meth1ABLineP0_Idx, d.Meth1ABLineP1_Idx) && straightStartInPrimary(r.Epsylon90);
    r.Epsylon90Valid = r.Epsylon90Valid && r.t90Valid;
    r.t100Valid = r.t100Valid && r.t90Valid && credibleTime(r.t100) && r.t100 > r.t90 && inRange(r.Epsylon100);
    r.Epsylon100Valid = r.Epsylon100Valid && r.t100Valid;
    r.t50Valid = r.t50Valid && r.t90Valid && credibleTime(r.t50) && r.t50 < r.t90;
    r.Epsylon50Valid = r.Epsylon50Valid && r.t50Valid;
    r.CvValid = r.CvValid && r.t90Valid && isFinite(r.Cv) && r.Cv > 0;
    if (!r.CvValid)
        r.Cv = 0;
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
    m_meth2Inflection = -1;
    m_meth2PeakPassed = false;
    m_meth2PeakSpread = 0;
    m_meth2PeakSlope = m_meth2PeakSlopeError = 0;
    m_meth2Limited = false;
    m_meth2D0Error = 0;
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
    limitMeth2Point100();
    computeMeth2Point50();
    computeMeth2Results();
    checkMeth2Credibility();
}

// The lines' meeting point is the construction's 100 % point wherever it is
// one: the lines meet at a clear angle (the late line rises at no more than
// ParallelShare of the steep one's slope), after the point where the steep
// line touches the curve, and within the readings. (Its level may lie above
// every reading: a curve without secondary compression nears its 100 %
// level from below.) Otherwise the 100 % point is taken from the steepest
// point. On a Terzaghi curve the steepest point over log t lies at
// 70 % of the primary consolidation, so the primary curve ends no higher
// than d0 + (eps there - d0) / 0.7: lines nearly parallel meet too high and
// too late where secondary compression sets in before the primary curve has
// ended, and the 100 % point is taken on C1 at that deformation when they
// meet above it; a meeting point off the curve's own course gives way to it
// wherever it lies. A curve whose primary part is not a Terzaghi one is
// steepest elsewhere; checkMeth2Credibility() judges a point so taken by the
// same rules as a meeting point, and besides by whether the readings have
// joined the late line after it. Only with automatic C1 bounds, which know
// the steepest point.
void ConsProcCalc::limitMeth2Point100()
{
    InternalCalcData &d = m_data;
    const int n = std::min({m_timeMin.size(), m_timeMinLog.size(), m_epsylon.size()});
    const int i = m_meth2Inflection;
    if (m_choice.C1LimitValtype != LimitAuto || i < 0 || i >= n || !d.Meth2D0Valid || !d.Meth2Epsylon100Valid
        || !d.Meth2TimeMin100Valid || !d.Meth2C1LineCoefValid || !(d.Meth2C1LineCoefKa > 0))
        return;
    // A steep line drawn as the tangent where a polynomial through the
    // stretch is steepest touches the curve there: that point, found from
    // the whole stretch, lies where the steepest reading lies without the
    // scatter of the single local slopes.
    const bool tangent = isFinite(m_c1Response.tangentX) && isFinite(m_c1Response.tangentY);
    const int first = firstPositiveTime();
    const double steepest = tangent ? m_c1Response.tangentY : median5(despiked(), i, first, n - 1);
    const double steepestAt = tangent ? m_c1Response.tangentX : m_timeMinLog[i];
    const bool onCourse = std::log10(d.Meth2TimeMin100) > steepestAt && d.Meth2TimeMin100 <= m_timeMin[n - 1];
    // Lines that meet at a clear angle fix their meeting point themselves,
    // as a hand construction takes it (a real primary curve is often drawn
    // out at its end, beyond the Terzaghi bound, and steepest below 70 %).
    const bool clearAngle = d.Meth2C2LineCoefValid && d.Meth2C2LineCoefKa <= ParallelShare * d.Meth2C1LineCoefKa;
    if (onCourse && clearAngle)
        return;
    const double end = d.Meth2D0 + (steepest - d.Meth2D0) / InflectionDegree;
    if (onCourse && !(end < d.Meth2Epsylon100))
        return;
    d.Meth2Epsylon100 = end;
    d.Meth2TimeMin100 = std::pow(10.0, (end - d.Meth2C1LineCoefKb) / d.Meth2C1LineCoefKa);
    m_meth2Limited = true;
}

// d0 continues the parabolic start of the curve back to the origin: eps at
// 0.1 min minus the rise from 0.1 to 0.4 min (from the full load on, when
// the load took longer to arrive, and four times that). After a fast
// initial component the consolidation's parabolic start comes later: d0 is
// where its straight run over √t meets the origin.
void ConsProcCalc::computeD0()
{
    m_data.Meth2D0Valid = false;
    m_meth2D0Error = 0;
    if (m_epsylon.size() < MinimumPoints)
        return;
    const double scatter = readingScatter(m_epsylon, firstPositiveTime(), m_epsylon.size());
    int i0 = -1, i1 = -1;
    bool later = false;
    if (straightStart(i0, i1, &later) && later) {
        QVector<double> fitX, fitY;
        medianStretch(m_timeMinSqrt, i0, i1, fitX, fitY);
        double ka = 0, kb = 0;
        if (leastSquaresLine(fitX, fitY, ka, kb)) {
            m_data.Meth2D0 = kb;
            m_data.Meth2D0Valid = true;
            // The intercept's standard error.
            double mx = 0, sxx = 0;
            for (double x : fitX)
                mx += x;
            mx /= fitX.size();
            for (double x : fitX)
                sxx += (x - mx) * (x - mx);
            m_meth2D0Error = scatter * std::sqrt(1.0 / fitX.size() + mx * mx / sxx);
        }
        return;
    }
    // The moment the load was reached, on the readings' scale.
    const double t1 = std::max(0.1, m_approach - m_originShift);
    const double e1 = epsAtTime(t1);
    const double e4 = epsAtTime(4 * t1);
    if (e1 < 0 || e4 < 0)
        return;
    m_data.Meth2D0 = e1 - (e4 - e1);
    m_data.Meth2D0Valid = true;
    // 2·e1 − e4, each a reading or between two.
    m_meth2D0Error = scatter * std::sqrt(5.0);
}

// The steepest stretch of the curve over log t, found from local slopes
// (straight lines over a fifth of a tenfold of time around each reading):
// the readings around the primary curve's steepest one whose local slope
// stays within a fifth of it, at least the twenty a polynomial line needs.
// Unlike a cubic over the whole curve this does not drift towards the
// secondary part as the step goes on. The degree and threshold of that
// search are not used.
bool ConsProcCalc::findMeth2C1LimitsAuto(int, double)
{
    const QVector<double> &clean = despiked();
    InternalCalcData &d = m_data;
    d.Meth2C1LineP0_Idx = d.Meth2C1LineP1_Idx = -1;
    const int m = std::min({m_timeMin.size(), m_timeMinLog.size(), m_epsylon.size()});
    // The approach of a load that took a while to arrive is no part of the
    // consolidation: with 20 % of immediate settlement following the load,
    // it is the steepest stretch of all over log t.
    const int first = firstAtFullLoad();
    if (m - first < MinimumPoints)
        return false;
    const QVector<double> &x = m_timeMinLog;
    QVector<double> y(m, 0.0);
    for (int i = first; i < m; ++i)
        y[i] = median5(clean, i, first, m - 1);
    // Prefix sums about the curve's first log t keep the slopes exact.
    const double x0 = x[first], y0 = y[first];
    QVector<double> sx(m + 1, 0.0), sy(m + 1, 0.0), sxx(m + 1, 0.0), sxy(m + 1, 0.0);
    for (int i = first; i < m; ++i) {
        const double u = x[i] - x0, v = y[i] - y0;
        sx[i + 1] = sx[i] + u;
        sy[i + 1] = sy[i] + v;
        sxx[i + 1] = sxx[i] + u * u;
        sxy[i + 1] = sxy[i] + u * v;
    }
    QVector<double> slope(m, -1e300), error(m, 1e300);
    const double scatter = readingScatter(m_epsylon, first, m);
    int lo = first, hi = first;
    for (int i = first; i < m; ++i) {
        while (x[lo] < x[i] - LocalSlopeHalfWidth)
            ++lo;
        while (hi + 1 < m && x[hi + 1] <= x[i] + LocalSlopeHalfWidth)
            ++hi;
        // Where the readings thin out (a minute, then an hour apart) the
        // window reaches as far as the two nearest readings on each side,
        // so that the curve has a slope there too, as it has where the
        // readings are dense.
        const int a = std::max(first, std::min(lo, i - LocalSlopeNeighbours));
        const int b = std::min(m - 1, std::max(hi, i + LocalSlopeNeighbours));
        const int k = b - a + 1;
        if (k < 4)
            continue;
        const double Sx = sx[b + 1] - sx[a], Sy = sy[b + 1] - sy[a];
        const double Sxx = sxx[b + 1] - sxx[a], Sxy = sxy[b + 1] - sxy[a];
        const double den = k * Sxx - Sx * Sx;
        if (den > 0) {
            slope[i] = (k * Sxy - Sx * Sy) / den;
            error[i] = scatter * std::sqrt(k / den);
        }
    }
    // Only slopes well above their scatter and a good part of the steepest
    // one count: early readings of a slow curve rise by little more than
    // their scatter, and their slopes peak by chance.
    double steepest = 0;
    for (int i = first; i < m; ++i)
        if (slope[i] > SlopeSignificance * error[i])
            steepest = std::max(steepest, slope[i]);
    auto counts = [&](int i) {
        return slope[i] > SlopeSignificance * error[i] && slope[i] >= SlopeFloor * steepest;
    };
    // The first peak of the slope: a strong secondary compression that sets
    // in after the primary one can be steeper still, but it is no part of
    // the S-shaped primary curve.
    int best = -1;
    m_meth2PeakPassed = false;
    for (int i = first; i < m; ++i) {
        if (counts(i) && (best < 0 || slope[i] > slope[best])) {
            best = i;
        } else if (best >= 0 && slope[i] + 2 * error[i] < DescentShare * slope[best]
                   && x[i] - x[best] >= 2 * LocalSlopeHalfWidth) {
            m_meth2PeakPassed = true;
            break;
        }
    }
    if (best < 0)
        return false;
    m_meth2Inflection = best;
    const double threshold = SteepShare * slope[best];
    int start = best, end = best;
    while (start > first && slope[start - 1] >= threshold)
        --start;
    while (end + 1 < m && slope[end + 1] >= threshold)
        ++end;
    // The steepest reading is known only as well as the local slopes tell it
    // from the others of its stretch: it may lie anywhere among those whose
    // slope stays within a standard error of its own (the slopes of
    // neighbouring readings scatter too, so that these need not adjoin it).
    int below = best, above = best;
    for (int i = start; i <= end; ++i)
        if (slope[best] - slope[i] <= std::hypot(error[best], error[i])) {
            below = std::min(below, i);
            above = std::max(above, i);
        }
    m_meth2PeakSpread = (x[above] - x[below]) / 2;
    m_meth2PeakSlope = slope[best];
    m_meth2PeakSlopeError = error[best];
    // At least the readings a line needs, over at least a fifth of a tenfold
    // where they are sparse (the line is drawn over the stretch evenly
    // spread over log t).
    auto tooShort = [&] {
        return end - start + 1 < MinimumStretch
               || (end - start + 1 < MinimumPoints && x[end] - x[start] < 2 * LocalSlopeHalfWidth);
    };
    while (tooShort() && (start > first || end + 1 < m)) {
        if (start > first && (end + 1 >= m || slope[start - 1] >= slope[end + 1]))
            --start;
        else
            ++end;
    }
    d.Meth2C1LineP0_Idx = start;
    d.Meth2C1LineP0_X = m_timeMin[start];
    d.Meth2C1LineP0_Y = m_epsylon[start];
    d.Meth2C1LineP1_Idx = end;
    d.Meth2C1LineP1_X = m_timeMin[end];
    d.Meth2C1LineP1_Y = m_epsylon[end];
    return true;
}

// The late straight part of the curve over log t: the last tenfold of time,
// halved towards the end for as long as it still bends (the primary curve's
// tail), but never shorter than a quarter of a tenfold nor fewer than the
// first window's readings, so that it does not shrink to the scatter of the
// last readings. It must lie after the steepest stretch. The tolerance of
// the growing window is not used: that window reached back into the primary
// curve whenever the secondary compression was real.
bool ConsProcCalc::findMeth2C2LimitsAuto(int firstWindow, int, double)
{
    const QVector<double> &clean = despiked();
    InternalCalcData &d = m_data;
    d.Meth2C2LineP0_Idx = d.Meth2C2LineP1_Idx = -1;
    const int m = std::min({m_timeMin.size(), m_timeMinLog.size(), m_epsylon.size()});
    const int first = firstPositiveTime();
    if (firstWindow < 2 || m - first < firstWindow)
        return false;
    const QVector<double> &x = m_timeMinLog;
    const int last = m - 1;
    // Before the curve has passed its steepest point the late part is the
    // primary curve itself.
    if (m_choice.C1LimitValtype == LimitAuto && !m_meth2PeakPassed)
        return false;
    const double scatter = readingScatter(m_epsylon, first, m);
    double lo = 1e300, hi = -1e300;
    for (int i = first; i < m; ++i) {
        lo = std::min(lo, clean[i]);
        hi = std::max(hi, clean[i]);
    }
    // Readings an hour apart put fewer than the first window's readings in
    // the last quarter of a tenfold: there the window asks for as many as
    // that quarter holds, never fewer than MinimumC2Readings.
    int inQuarter = 0;
    for (int i = last; i >= first && x[i] >= x[last] - MinimumC2Span; --i)
        ++inQuarter;
    firstWindow = std::min(firstWindow, std::max(MinimumC2Readings, inQuarter));
    double span = 1.0;
    int start = -1;
    for (;;) {
        int s = last;
        while (s > first && x[s - 1] >= x[last] - span)
            --s;
        s = std::min(s, last - firstWindow + 1);
        if (s < first)
            return false;
        BowTest test(x[s], median5(clean, s, first, last));
        for (int i = s; i <= last; ++i)
            test.add(x[i], median5(clean, i, first, last));
        double bend = 0, error = 0, rise = 0;
        if (!test.fit(bend, error, rise, scatter))
            return false;
        // Either way: the primary curve's tail bends down, its steep part
        // (before the curve has bent at all) up.
        const double bow = std::fabs(bend);
        const bool bends = bow > StraightBend * std::fabs(rise) && bow > BendSignificance * error
                           && bow > LateBowFloor * (hi - lo);
        if (!bends) {
            start = s;
            break;
        }
        // Still the primary curve's tail: the later half, unless that is
        // too short to tell a line from the scatter.
        if (span / 2 < MinimumC2Span || last - s + 1 <= firstWindow)
            return false;
        span /= 2;
    }
    if (d.Meth2C1LineP1_Idx >= 0 && start <= d.Meth2C1LineP1_Idx)
        return false;
    d.Meth2C2LineP0_Idx = start;
    d.Meth2C2LineP0_X = m_timeMin[start];
    d.Meth2C2LineP0_Y = m_epsylon[start];
    d.Meth2C2LineP1_Idx = last;
    d.Meth2C2LineP1_X = m_timeMin[last];
    d.Meth2C2LineP1_Y = m_epsylon[last];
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

// t50: where the curve first reaches eps50 and the readings after it
// confirm it; a reading that scatters back through the level later does not
// move it. Interpolated over log t between the two readings that enclose it.
void ConsProcCalc::computeMeth2Point50()
{
    InternalCalcData &d = m_data;
    d.Meth2Epsylon50Valid = d.Meth2TimeMin50Valid = false;
    if (!d.Meth2D0Valid || !d.Meth2Epsylon100Valid || !d.Meth2TimeMin100Valid)
        return;
    const double level = (d.Meth2Epsylon100 + d.Meth2D0) / 2;
    const int n = std::min({m_timeMin.size(), m_timeMinLog.size(), m_epsylon.size()});
    const int first = firstPositiveTime();
    const bool rising = n > first && m_epsylon[n - 1] >= m_epsylon[first];
    const int i = confirmedCrossing(m_timeMinLog, despiked(), first, n - 1, first, n - 1, 0.0, level, rising);
    if (i < 0)
        return;
    d.Meth2TimeMin50 = std::pow(10.0, crossingAbscissa(m_timeMinLog, despiked(), first, n - 1, i, 0.0, level));
    d.Meth2Epsylon50 = level;
    d.Meth2Epsylon50Valid = d.Meth2TimeMin50Valid = true;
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
    if (d.Meth2TimeMin50Valid && d.Meth2TimeMin50 > 1e-5 && credibleHeight()) {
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

// Where the lines meet, x = log t100, moves as the lines' levels there move:
// by (δ2 − δ1) / (a1 − a2), and the 100 % level by (a1·δ2 − a2·δ1) / (a1 −
// a2); the 100 % level is uncertain as well by the secondary compression
// that may have acted within the corner. A 100 % point taken from the
// steepest point (where C1 touches the curve) moves with that point's level,
// with d0, with C1's level and with where the steepest point lies (a shift
// along the curve moves the level by a1 per tenfold). t50 moves with the 50 % level, (d0 + eps100) / 2, over
// the steep line's slope.
void ConsProcCalc::meth2Spread(double &t100Spread, double &t50Spread) const
{
    const InternalCalcData &d = m_data;
    t100Spread = t50Spread = std::nan("");
    if (!d.Meth2C1LineCoefValid || !d.Meth2TimeMin100Valid || !(d.Meth2TimeMin100 > 0))
        return;
    const double a1 = d.Meth2C1LineCoefKa;
    const double x = std::log10(d.Meth2TimeMin100);
    double e1 = lineError(Line::C1, x);
    if (!(a1 > 0) || !isFinite(e1))
        return;
    // A steep line drawn over a stretch that the scatter narrowed can be
    // steeper than the curve ever is: the part of its slope beyond the
    // steepest local slope (and that slope's standard error) tilts it about
    // the point it touches.
    if (m_meth2PeakSlope > 0 && isFinite(m_c1Response.tangentX)) {
        const double excess = std::max(0.0, std::fabs(a1 - m_meth2PeakSlope) - m_meth2PeakSlopeError);
        const double tilt = excess * (x - m_c1Response.tangentX);
        e1 = std::sqrt(e1 * e1 + tilt * tilt);
    }
    double levelVariance = 0, timeVariance = 0;
    if (m_meth2Limited) {
        // eps100 = d0 + (s − d0) / 0.7 with s the level of the steepest
        // point; t100 on C1 at that level.
        const double scatter = m_c1Response.scatter;
        const double share = 1 / InflectionDegree - 1;
        const bool tangent = isFinite(m_c1Response.steepestError);
        const double place = tangent ? m_c1Response.steepestError : m_meth2PeakSpread;
        const double shift = a1 * place / InflectionDegree;
        levelVariance = std::pow(share * m_meth2D0Error, 2) + std::pow(scatter / InflectionDegree, 2) + shift * shift;
        timeVariance = (levelVariance + e1 * e1) / (a1 * a1);
    } else {
        const double a2 = d.Meth2C2LineCoefKa;
        const double e2 = lineError(Line::C2, x);
        if (!d.Meth2C2LineCoefValid || !isFinite(e2) || !(a1 - a2 > 0))
            return;
        // Secondary compression that set in before the primary curve ended
        // has lifted the late line at the corner by its slope times the
        // time it acted there, which the readings do not tell: it may have
        // set in anywhere from the end of the steep stretch to the meeting
        // point, a lift anywhere between none and the whole, one way only.
        // The 100 % level counts half of it as an error of the late line's
        // level (checkMeth2Credibility() asks t100 to stand on that level
        // as well).
        const int end = d.Meth2C1LineP1_Idx;
        const double corner = end >= 0 && end < m_timeMinLog.size() ? std::max(0.0, x - m_timeMinLog[end]) : 0.0;
        const double e2Level = std::hypot(e2, std::max(0.0, a2) * corner / 2);
        const double angle = a1 - a2;
        timeVariance = (e1 * e1 + e2 * e2) / (angle * angle);
        levelVariance = (a1 * a1 * e2Level * e2Level + a2 * a2 * e1 * e1) / (angle * angle);
    }
    t100Spread = std::sqrt(timeVariance);
    t50Spread = std::sqrt(levelVariance + m_meth2D0Error * m_meth2D0Error) / 2 / a1;
}

// As for Method 1; besides, t100 lies between the start of the steepest
// stretch and the start of the late one (the two lines cross there when the
// construction holds), the late line is flatter than the steep one, the
// readings go on half a tenfold of time past t100, and Calpha is not above
// the whole curve's span of deformation per tenfold of time. The scatter of
// the readings leaves t100 and t50 within ResultSpread tenfolds (a standard
// error); t50 stands on the 100 % level, not on the time t100, which lines
// nearly parallel leave uncertain, and t100 on both. A 100 % point taken
// from the steepest point stands only where the readings have joined the
// late line after it (joinedLateLine()).
void ConsProcCalc::checkMeth2Credibility()
{
    const InternalCalcData &d = m_data;
    Meth2Results &r = m_meth2;
    const int n = m_timeMin.size();
    const double slack = 0.01 * (d.MaxEpsylon - d.MinEpsylon);
    auto inRange = [&](double eps) { return eps >= d.MinEpsylon - slack && eps <= d.MaxEpsylon + slack; };
    auto at = [&](int i) { return i >= 0 && i < n ? m_timeMin[i] : std::nan(""); };
    const bool between = !(r.t100 < at(d.Meth2C1LineP0_Idx)) && !(r.t100 > at(d.Meth2C2LineP0_Idx));
    const bool flatter = d.Meth2C2LineCoefKa < SteepShare * d.Meth2C1LineCoefKa;
    const bool secondaryReached = n > 0 && m_timeMin[n - 1] >= r.t100 * std::pow(10.0, SecondaryReach);
    const bool t100Stands = r.t100Valid && credibleTime(r.t100) && between && flatter && secondaryReached
                            && !acrossOutage(d.Meth2C1LineP0_Idx, d.Meth2C1LineP1_Idx)
                            && inRange(r.Epsylon100) && longerThanApproach(r.t100)
                            && readBeforeItEnded(d.Meth2D0, r.Epsylon100)
                            && (!m_meth2Limited || joinedLateLine(r.t100, r.Epsylon100));
    double t100Spread = 0, t50Spread = 0;
    meth2Spread(t100Spread, t50Spread);
    r.t100Valid = t100Stands && t100Spread <= ResultSpread && t50Spread <= ResultSpread;
    r.Epsylon100Valid = r.Epsylon100Valid && r.t100Valid;
    r.t50Valid = r.t50Valid && t100Stands && t50Spread <= ResultSpread && credibleTime(r.t50) && r.t50 < r.t100
                 && longerThanApproach(r.t50 / T50PerT90) && hasStraightStart();
    r.Epsylon50Valid = r.Epsylon50Valid && r.t50Valid;
    r.CvValid = r.CvValid && r.t50Valid && credibleHeight() && isFinite(r.Cv) && r.Cv > 0;
    if (!r.CvValid)
        r.Cv = 0;
    r.CalphaValid = r.CalphaValid && isFinite(r.Calpha) && r.Calpha <= d.MaxEpsylon - d.MinEpsylon;
    if (!r.CalphaValid)
        r.Calpha = 0;
}

// A Terzaghi curve has all but ended its primary part half a tenfold after
// its 100 % point (less than a thousandth of it is left): the readings there
// lie on the late line. A primary curve drawn out at its end, whose steepest
// point lies below 70 %, still lies below that line after a 100 % point
// taken from the steepest one: that point came too early and too low.
bool ConsProcCalc::joinedLateLine(double t100, double eps100) const
{
    const InternalCalcData &d = m_data;
    const int n = std::min({m_timeMin.size(), m_timeMinLog.size(), m_epsylon.size()});
    const int first = firstPositiveTime();
    if (!d.Meth2C2LineCoefValid || !d.Meth2D0Valid || !isFinite(t100) || !(t100 > 0))
        return false;
    const double t = t100 * std::pow(10.0, SecondaryReach);
    int i = first;
    while (i < n && m_timeMin[i] < t)
        ++i;
    if (i >= n)
        return false;
    const double x = m_timeMinLog[i];
    const double gap = std::fabs(d.Meth2C2LineCoefKa * x + d.Meth2C2LineCoefKb - median5(despiked(), i, first, n - 1));
    const double lineLevel = lineError(Line::C2, x);
    const double uncertain = std::hypot(isFinite(lineLevel) ? lineLevel : 0.0, readingScatter(m_epsylon, first, n));
    return gap <= JoinShare * std::fabs(eps100 - d.Meth2D0) + JoinSignificance * uncertain;
}

// The logarithmic construction stands on the consolidation's start as the
// square-root one does: where the curve has no straight start over √t (a
// fast initial component that cannot be told apart from the consolidation)
// its d0 and its steepest stretch are the fast component's as much as the
// consolidation's, and there is no t50.
bool ConsProcCalc::hasStraightStart() const
{
    int i0 = -1, i1 = -1;
    return m_choice.C1LimitValtype != LimitAuto || straightStart(i0, i1);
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
