#pragma once

// The calculation record of one consolidation curve: the points (relative
// deformation over time), the parameters (specimen height h, the time
// factors, the temperature coefficient), the user's choices for the lines,
// the internal values of both methods and their results, each in a working
// copy that the methods write, a committed copy that the windows and the data
// file keep, and (for the results) a published copy that is in force.
//
// Method 1 is Taylor's square-root-of-time construction, Method 2
// Casagrande's logarithm-of-time construction. Every computed value has a
// validity flag; a step clears its own flags first and sets them on success.

#include "ConsProcTypes.h"

#include <QString>
#include <cmath>
#include <limits>

class QPixmap;

// Coefficients in ascending powers; the powers are built by products.
double polynomialValue(const QVector<double> &coefficients, double x);
double polynomialSlope(const QVector<double> &coefficients, double x);
// The negated sum of squared residuals of eps = a·x + b.
double lineFitObjective(const QVector<double> &x, const QVector<double> &y, double a, double b);
bool lineByTwoPoints(const QVector<double> &x, const QVector<double> &y, double &ka, double &kb);
// The closed-form least-squares line; false for fewer than two points or
// points that all share one abscissa.
bool leastSquaresLine(const QVector<double> &x, const QVector<double> &y, double &ka, double &kb);
// Savitzky-Golay smoothing over seven points (cubic weights), in place.
void smoothSavitzkyGolay7(QVector<double> &series);
// The points i0..i1 of a stretch that a line is fitted to: all of them up to
// 100 points, else the ends and at most 100 inner points evenly spread over
// the abscissa. Points whose abscissa is not finite (log10 of t <= 0) are
// passed over.
void thinStretch(const QVector<double> &abscissa, const QVector<double> &eps, int i0, int i1, QVector<double> &fitX,
                 QVector<double> &fitY);
// The curve through the points i0..i1 (straight between neighbours) at 101
// abscissas evenly spread from the first finite one to the last: a fit over
// them weighs every part of the stretch by its length over the abscissa, not
// by how many readings fell there (the readings thin out as a step goes on).
void evenStretch(const QVector<double> &abscissa, const QVector<double> &eps, int i0, int i1, QVector<double> &fitX,
                 QVector<double> &fitY);

class ConsProcCalc
{
public:
    ConsProcCalc();
    ~ConsProcCalc();
    ConsProcCalc(const ConsProcCalc &) = delete;
    ConsProcCalc &operator=(const ConsProcCalc &) = delete;

    void resetAll();
    void resetData();
    // A new loading step: the points, the internal data and all results go;
    // the parameters and the user's choices (the committed ones become the
    // working ones) stay.
    void clearStep();

    // Data input
    void setExperimentData(const QList<ConsProcRecord> &list);
    // As setExperimentData without the smoothing: the points as they were
    // stored (the data file).
    void setStoredData(const QList<ConsProcRecord> &list);
    void experimentData(QList<ConsProcRecord> &out) const;
    void addPoint(const ConsProcRecord &point);
    int size() const { return m_timeMin.size(); }
    const QVector<double> &timeMin() const { return m_timeMin; }
    const QVector<double> &timeMinSqrt() const { return m_timeMinSqrt; }
    const QVector<double> &timeMinLog() const { return m_timeMinLog; }
    const QVector<double> &epsylon() const { return m_epsylon; }

    // Parameters
    double h() const { return m_h; }
    void setH(double h) { m_h = h; }
    double timeFactor90() const { return m_t90Factor; }
    void setTimeFactor90(double value) { m_t90Factor = value; }
    double timeFactor50() const { return m_t50Factor; }
    void setTimeFactor50(double value) { m_t50Factor = value; }
    double ft() const { return m_ft; }
    void setFt(double value);
    double temperature() const;
    void setTemperature(double celsius);
    double temperatureFactor(double celsius) const;
    double temperatureFromFactor(double factor) const;
    double timeOrigin() const { return m_timeOrigin; }
    void setTimeOrigin(double minutes) { m_timeOrigin = minutes; }
    // The step's load was reached at t (on the scale of the points as they
    // arrive, before the origin is taken off): a load that took a while to
    // arrive acted, as a whole, from the middle of its approach, which
    // becomes the time origin; the constructions start from the first
    // reading that no longer feels the approach (twice its length after the
    // step's start). Once per step: a load held from the step's start (a t
    // not after the origin) changes nothing, nor does a later report.
    // A load whose arrival the reads tell only within a span (`from` to t:
    // its hold read only after the program stood still) or that was applied
    // only somewhere from the step's start to `appliedBy` (its command's
    // answer read after the program stood still) is timed from the middle of
    // both spans; its approach counts as the longest they allow, from the
    // step's start to t, for the readings that feel it and for the results
    // it lets count (ApproachFactor); and the results count only where both
    // spans together are short against their t90 (SpanShare: the origin off
    // by at most a quarter of them). A span of an ordinary poll is no span:
    // t alone dates the load. NaN: none.
    void setLoadReached(double t, double from = std::numeric_limits<double>::quiet_NaN(),
                        double appliedBy = std::numeric_limits<double>::quiet_NaN());
    // The length of the approach to the load (minutes; 0 for a load that
    // acted at once or was not reported): the longest the reads allow.
    double approach() const { return m_approach; }
    // The step's readings broke off after t (on the scale of the points as
    // they arrive; the program was cut) and came back only after an outage:
    // a line drawn through readings on both sides of it (the square-root
    // method's straight start, the logarithmic method's steep line) stands
    // on readings from after the outage where the step's own ones are
    // missing, and gives no result; so does a straight start that begins
    // after it well into the primary consolidation. The step's start
    // forgets them.
    void setOutage(double t);
    ConsProcHoughParams houghParams;

    // User choice (working copy)
    int abLimitValtype() const { return m_choice.ABLimitValtype; }
    void setAbLimitValtype(int value) { m_choice.ABLimitValtype = value; }
    int abMethod() const { return m_choice.ABMethod; }
    void setAbMethod(int value) { m_choice.ABMethod = value; }
    int c1LimitValtype() const { return m_choice.C1LimitValtype; }
    void setC1LimitValtype(int value);
    int c1Method() const { return m_choice.C1Method; }
    void setC1Method(int value);
    int c2LimitValtype() const { return m_choice.C2LimitValtype; }
    void setC2LimitValtype(int value);
    int c2Method() const { return m_choice.C2Method; }
    void setC2Method(int value);

    // Ranges (working internal data)
    double minEpsylon() const { return m_data.MinEpsylon; }
    double maxEpsylon() const { return m_data.MaxEpsylon; }
    double maxTimeMin() const { return m_data.MaxTimeMin; }
    double maxTimeMinSqrt() const { return m_data.MaxTimeMinSQRT; }
    double minTimeMinLog() const { return m_data.MinTimeMinLog; }
    double maxTimeMinLog() const { return m_data.MaxTimeMinLog; }

    // Results and copies
    Meth1Results meth1Results() const { return m_meth1; }
    Meth2Results meth2Results() const { return m_meth2; }
    Meth1Results publishedMeth1Results() const { return m_publishedMeth1; }
    Meth2Results publishedMeth2Results() const { return m_publishedMeth2; }
    void setPublishedMeth1Results(const Meth1Results &results) { m_publishedMeth1 = results; }
    void setPublishedMeth2Results(const Meth2Results &results) { m_publishedMeth2 = results; }
    const InternalCalcData &internalData() const { return m_data; }
    InternalCalcData &internalData() { return m_data; }
    InternalCalcData committedInternalData() const { return m_committedData; }
    void setCommittedInternalData(const InternalCalcData &data) { m_committedData = data; }
    ConsProcUserChoice userChoice() const { return m_choice; }
    ConsProcUserChoice committedUserChoice() const { return m_committedChoice; }
    void setCommittedUserChoice(int abLimit, int c1Limit, int c2Limit, int abMethod, int c1Method, int c2Method);
    void commitInternalData() { m_committedData = m_data; }
    void commitUserChoice() { m_committedChoice = m_choice; }
    void commitMeth1Results();
    void commitMeth2Results();
    void restoreCommittedState();
    void setMeth1Picture(QPixmap *picture);
    void setMeth2Picture(QPixmap *picture);
    const QPixmap *meth1Picture() const { return m_meth1Picture; }
    const QPixmap *meth2Picture() const { return m_meth2Picture; }

    // A modal critical box with one Close button.
    static void showError(const QString &text);

    // Curve operations
    void computeRanges();
    void computeHalfPoint();
    // first: the lowest index the search may reach (the whole series: 0).
    int findEpsPoint(double &eps, int start, bool backwardFirst, int first = 0) const;
    double epsAtTime(double t) const;

    // Boundary setters: snap a point to the data by its eps; the index or -1.
    int setMeth1ABLineP0(const double *x, const double *eps);
    int setMeth1ABLineP1(const double *x, const double *eps);
    int setMeth2C1LineP0(const double *x, const double *eps);
    int setMeth2C1LineP1(const double *x, const double *eps);
    int setMeth2C2LineP0(const double *x, const double *eps);
    int setMeth2C2LineP1(const double *x, const double *eps);

    // Constructions on copies of the fit points
    bool recognizeLine(QVector<double> x, QVector<double> y, double &ka, double &kb, double &rho, double &phi,
                       int *passes = nullptr) const;
    bool polynomialTangentLine(QVector<double> x, QVector<double> y, double &ka, double &kb, int degree,
                               QVector<double> *coefficients = nullptr) const;
    // at: the fit point the tangent touches (the steepest one's line goes
    // through the point itself, the end one's through the polynomial).
    bool polynomialSteepestTangentLine(QVector<double> x, QVector<double> y, double &ka, double &kb, int degree,
                                       QVector<double> *coefficients = nullptr, int *at = nullptr) const;
    bool polynomialEndTangentLine(QVector<double> x, QVector<double> y, double &ka, double &kb, int degree,
                                  QVector<double> *coefficients = nullptr, int *at = nullptr) const;

    // Method 1
    void recalcMethod1();
    bool findMeth1ABLimitsAuto(int degree, double threshold);
    bool setMeth1ABLimitsWholeCurve();
    void computeMeth1ABLine();
    void computeMeth1Point90();
    void computeMeth1Point100();
    void computeMeth1Point50();
    void computeMeth1Results();
    // The results that the readings cannot back lose their flags.
    void checkMeth1Credibility();
    int meth1ABLineP0(double &x, double &y) const;
    int meth1ABLineP1(double &x, double &y) const;
    int halfPointSqrt(double &sqrtT, double &eps) const;
    bool meth1ABLineCoef(double &ka, double &kb) const;
    bool meth1ACLineCoef(double &ka, double &kb) const;
    bool meth1Point90(double &sqrtT, double &eps, double &t) const;
    bool meth1Point100(double &sqrtT, double &eps, double &t) const;
    const QVector<double> &meth1ABCurveX() const { return m_meth1ABCurveX; }
    const QVector<double> &meth1ABCurveY() const { return m_meth1ABCurveY; }

    // Method 2
    void recalcMethod2();
    void computeD0();
    bool findMeth2C1LimitsAuto(int degree, double threshold);
    bool findMeth2C2LimitsAuto(int firstWindow, int degree, double tolerance);
    void computeMeth2C1Line();
    void computeMeth2C2Line();
    void computeMeth2Point100();
    // Caps the 100 % point where secondary compression lifts the late line.
    void limitMeth2Point100();
    void computeMeth2Point50();
    void computeMeth2Results();
    void checkMeth2Credibility();
    // The standard errors, in tenfolds of time, of t100 and of t50 that the
    // scatter of the readings gives the construction (NaN: not known).
    void meth2Spread(double &t100Spread, double &t50Spread) const;
    bool meth2D0(double &d0) const;
    int meth2C1LineP0(double &x, double &eps) const;
    int meth2C1LineP1(double &x, double &eps) const;
    int meth2C2LineP0(double &x, double &eps) const;
    int meth2C2LineP1(double &x, double &eps) const;
    bool meth2C1LineCoef(double &ka, double &kb) const;
    bool meth2C2LineCoef(double &ka, double &kb) const;
    bool meth2Point100(double &logT, double &eps, double &t) const;
    bool meth2Point50(double &logT, double &eps, double &t) const;
    const QVector<double> &meth2C1CurveX() const { return m_meth2C1CurveX; }
    const QVector<double> &meth2C1CurveY() const { return m_meth2C1CurveY; }
    const QVector<double> &meth2C2CurveX() const { return m_meth2C2CurveX; }
    const QVector<double> &meth2C2CurveY() const { return m_meth2C2CurveY; }

private:
    enum class Line { AB, C1, C2 };
    // How a line of the logarithmic method follows its readings: the change
    // of its slope and of its intercept per unit change of each reading from
    // `first` on, and the scatter of those readings about the curve the line
    // was drawn from.
    struct LineResponse
    {
        int first = -1;
        QVector<double> slope, intercept;
        double scatter = 0;
        // A tangent to a polynomial: the point it touches, and for the
        // steepest one the standard error (tenfolds) of where the
        // polynomial is steepest.
        double tangentX = std::nan("");
        double tangentY = std::nan("");
        double steepestError = std::nan("");
    };
    void measureLineResponse(Line line, const QVector<double> &abscissa, int i0, int i1, bool even,
                             const QVector<double> &fitX, int method, int tangentAt,
                             const QVector<double> &coefficients, double ka, double kb);
    // The standard error of the line's level at x (NaN: not known).
    double lineError(Line line, double x) const;
    void clearSeries();
    void appendPoint(double t, double eps);
    void clearCurves();
    int snapBound(Line line, bool end, double eps);
    void computeLine(Line line);
    int firstPositiveTime() const;
    const QVector<double> &despiked() const;
    int afterLoadJump(int first, int n) const;
    bool straightStart(int &i0, int &i1, bool *later = nullptr) const;
    bool searchStraightStart(int &i0, int &i1, bool &later) const;
    int firstAtFullLoad() const;
    bool longerThanApproach(double t) const;
    // Whether the readings i0..i1 lie on both sides of an outage (setOutage).
    bool acrossOutage(int i0, int i1) const;
    bool readBeforeItEnded(double d0, double eps100) const;
    // Whether the straight start ends within the primary consolidation's
    // first part (PrimaryStartShare of it).
    bool straightStartInPrimary(double eps90) const;
    bool hasStraightStart() const;
    // Whether the readings half a tenfold after a 100 % point taken from the
    // steepest point lie on the late line (see limitMeth2Point100()).
    bool joinedLateLine(double t100, double eps100) const;
    // even: spread evenly over the abscissa (evenStretch) rather than thinned.
    void medianStretch(const QVector<double> &abscissa, int i0, int i1, QVector<double> &fitX, QVector<double> &fitY,
                       bool even = false) const;
    int meth1Index90() const;
    bool flattensAfter(int from, double ka, double share) const;
    bool credibleTime(double t) const;
    bool credibleHeight() const;

    QVector<double> m_timeMin;
    QVector<double> m_timeMinSqrt;
    QVector<double> m_timeMinLog;
    QVector<double> m_epsylon;
    QVector<double> m_meth1ABCurveX, m_meth1ABCurveY;
    QVector<double> m_meth2C1CurveX, m_meth2C1CurveY;
    QVector<double> m_meth2C2CurveX, m_meth2C2CurveY;
    double m_h = 5.0;
    double m_t90Factor = 0.848;
    double m_t50Factor = 0.197;
    double m_ft = 1.0;
    QVector<double> m_tableTemperature;
    QVector<double> m_tableFactor;
    double m_lowestTemperature = 5.0;
    double m_highestTemperature = 35.0;
    ConsProcUserChoice m_choice;
    ConsProcUserChoice m_committedChoice;
    double m_timeOrigin = 0.0;
    double m_approach = 0.0;
    // How far the origin moved to the middle of the approach, and the spans
    // the load's application and arrival were known within, summed.
    double m_originShift = 0.0;
    double m_loadSpan = 0.0;
    // The times the readings broke off after (setOutage), as they arrived.
    QVector<double> m_outages;
    bool m_loadReached = false;
    InternalCalcData m_data;
    InternalCalcData m_committedData;
    Meth1Results m_meth1;
    Meth2Results m_meth2;
    Meth1Results m_publishedMeth1;
    Meth2Results m_publishedMeth2;
    QPixmap *m_meth1Picture = nullptr;
    QPixmap *m_meth2Picture = nullptr;
    // The steepest reading of the last automatic C1 search (-1 when none),
    // and whether that search saw the slope fall well below it.
    int m_meth2Inflection = -1;
    bool m_meth2PeakPassed = false;
    // How far (tenfolds of time) on either side of the steepest reading the
    // local slopes cannot be told from its own; whether the 100 % point was
    // taken from the steepest reading (limitMeth2Point100()); the standard
    // error of d0.
    double m_meth2PeakSpread = 0;
    // The steepest local slope and its standard error (0: none).
    double m_meth2PeakSlope = 0;
    double m_meth2PeakSlopeError = 0;
    bool m_meth2Limited = false;
    double m_meth2D0Error = 0;
    LineResponse m_c1Response, m_c2Response;
    // The readings without single outlying ones, valid up to m_despikedValid.
    mutable QVector<double> m_despiked;
    mutable int m_despikedValid = 0;
    mutable int m_despikedFirst = -1;
    // Bumped whenever a reading or the time origin changes; the last straight
    // start found and the version it was found for.
    quint64 m_seriesVersion = 0;
    struct StartSearch
    {
        quint64 version = ~quint64(0);
        bool found = false;
        bool later = false;
        int i0 = -1;
        int i1 = -1;
    };
    mutable StartSearch m_startSearch;
};
