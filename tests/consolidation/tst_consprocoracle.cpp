// Both methods against Terzaghi curves with known answers (tools/consoracle):
// the coefficient of consolidation, t50 and the secondary compression over
// four decades of cv, with and without an earlier deformation, an immediate
// settlement and measurement noise. Every case prints its figures.

#include "ConsOracle.h"
#include "ConsProcCalc.h"
#include "LiveChoices.h"

#include <QtTest>
#include <cmath>

namespace {

constexpr double NoiseSigma = 2e-5;

struct Case
{
    ConsOracle::Step step;
    QString name;
};

QVector<Case> cases(bool noise)
{
    QVector<Case> result;
    for (double cv : {0.002, 0.01, 0.05, 0.2, 1.0})
        for (double eps0 : {0.0, 0.03})
            for (double epsI : {0.0, 0.004}) {
                ConsOracle::Step step;
                step.cv = cv;
                step.h = 2.0;
                step.eps0 = eps0;
                step.epsI = epsI;
                step.noise = noise ? NoiseSigma : 0.0;
                step.seed = unsigned(cv * 1000 + eps0 * 100 + epsI * 1000 + 1);
                result.append({step, QStringLiteral("cv %1 eps0 %2 epsI %3").arg(cv).arg(eps0).arg(epsI)});
            }
    return result;
}

void load(ConsProcCalc &calc, const ConsOracle::Step &step)
{
    calc.setH(step.h);
    for (const ConsOracle::Point &p : ConsOracle::generate(step))
        calc.addPoint({0, p.eps, p.tMin});
}

double error(double value, double truth)
{
    return (value - truth) / truth;
}

QString percent(double e)
{
    return QString::number(100 * e, 'f', 2) + QLatin1Char('%');
}

void addRows(bool noise)
{
    QTest::addColumn<ConsOracle::Step>("step");
    for (const Case &c : cases(noise))
        QTest::newRow(qPrintable(c.name)) << c.step;
}

// The square-root method with the bounds at 10 % and 50 % of the primary
// consolidation; returns Cv and t50 (0 when not valid).
void sqrtByUserBounds(const ConsOracle::Step &step, int method, double &cv, double &t50)
{
    ConsProcCalc calc;
    load(calc, step);
    const double start = step.eps0 + step.epsI;
    calc.setAbLimitValtype(LimitUserPoints);
    calc.setAbMethod(method);
    calc.internalData().Meth1ABLineP0_Y = start + 0.1 * step.delta;
    calc.internalData().Meth1ABLineP1_Y = start + 0.5 * step.delta;
    calc.recalcMethod1();
    const Meth1Results r = calc.meth1Results();
    cv = r.CvValid ? r.Cv : 0.0;
    t50 = r.t50Valid ? r.t50 : 0.0;
}

// The logarithmic method with C1 over 30-70 % of the primary consolidation
// and C2 from twice its end to the last point.
void logByUserBounds(const ConsOracle::Step &step, int method, double &cv, double &calpha)
{
    ConsProcCalc calc;
    load(calc, step);
    const double start = step.eps0 + step.epsI;
    calc.setC1LimitValtype(LimitUserPoints);
    calc.setC2LimitValtype(LimitUserPoints);
    calc.setC1Method(method);
    calc.setC2Method(method);
    InternalCalcData &d = calc.internalData();
    d.Meth2C1LineP0_Y = start + 0.3 * step.delta;
    d.Meth2C1LineP1_Y = start + 0.7 * step.delta;
    d.Meth2C2LineP0_Y = step.eps(2 * step.tp());
    d.Meth2C2LineP1_Y = calc.epsylon().last();
    calc.recalcMethod2();
    const Meth2Results r = calc.meth2Results();
    cv = r.CvValid ? r.Cv : 0.0;
    calpha = r.CalphaValid ? r.Calpha : 0.0;
}

} // namespace

Q_DECLARE_METATYPE(ConsOracle::Step)

class TestConsProcOracle : public QObject
{
    Q_OBJECT

private slots:
    void oracleItself();
    void oracleWithSecondaryCompression_data();
    void oracleWithSecondaryCompression();
    void sqrtUserBounds_data() { addRows(false); }
    void sqrtUserBounds();
    void sqrtUserBoundsWithNoise_data() { addRows(true); }
    void sqrtUserBoundsWithNoise();
    void logUserBounds_data() { addRows(false); }
    void logUserBounds();
    void logUserBoundsWithNoise_data() { addRows(true); }
    void logUserBoundsWithNoise();
    void liveSqrt_data();
    void liveSqrt();
    void liveLog_data() { addRows(false); }
    void liveLog();
    void printedOnly();
};

void TestConsProcOracle::oracleItself()
{
    QVERIFY(std::fabs(ConsOracle::degree(0.197) - 0.5) < 1e-3);
    QVERIFY(std::fabs(ConsOracle::degree(0.848) - 0.9) < 1e-3);
    // The series and the early approximation meet at T = 0.002.
    QVERIFY(std::fabs(ConsOracle::degree(0.00199999) - ConsOracle::degree(0.002)) < 1e-6);
    const QVector<qint64> s = ConsOracle::sampleSeconds(180, true);
    QCOMPARE(s.first(), 0);
    QCOMPARE(s.at(600), 600);
    QCOMPARE(s.at(601), 610);
    QVERIFY(s.contains(7200) && s.contains(7260) && !s.contains(7210));
    // A lab logger: every 2 s, 10 s from 2 min, a minute from 30 min, 5 min from 6 h.
    const QVector<qint64> logged = ConsOracle::sampleSeconds(400, true, ConsOracle::Schedule::Logger);
    QCOMPARE(logged.mid(0, 3), QVector<qint64>({0, 2, 4}));
    QVERIFY(logged.contains(120) && logged.contains(130) && !logged.contains(122));
    QVERIFY(logged.contains(1800) && logged.contains(1860) && !logged.contains(1810));
    QVERIFY(logged.contains(21600) && logged.contains(21900) && !logged.contains(21660));
    // A ramp: the mean of U over its increments; a short one is nearly the
    // instant load, a long one lags; once it is over, U is reached as if
    // loaded at its middle while T is large against it.
    QVERIFY(std::fabs(ConsOracle::rampDegree(0.5, 1e-6) - ConsOracle::degree(0.5)) < 1e-5);
    double mean = 0;
    for (int k = 0; k < 2000; ++k)
        mean += ConsOracle::degree(0.3 - 0.1 * (k + 0.5) / 2000) / 2000;
    QVERIFY(std::fabs(ConsOracle::rampDegree(0.3, 0.1) - mean) < 1e-6);
    QVERIFY(std::fabs(ConsOracle::rampDegree(2.0, 0.05) - ConsOracle::degree(2.0 - 0.025)) < 1e-4);
    QVERIFY(ConsOracle::rampDegree(0.05, 0.05) < ConsOracle::degree(0.05) / 1.4);
    ConsOracle::Step a, b;
    a.cv = 0.2;
    b.cv = 0.5;
    const auto chained = ConsOracle::chain({a, b});
    QCOMPARE(chained.at(1).first().seconds, chained.at(0).last().seconds + 1);
    QVERIFY(chained.at(1).first().eps > chained.at(0).last().eps);
}

void TestConsProcOracle::oracleWithSecondaryCompression_data()
{
    // The late line's slope over the steepest slope of the primary curve
    // (0.687 of the primary consolidation per tenfold); where the exact
    // construction meets U = 100 % and where its 50 % level is reached, in
    // times of Tv 1.101 and 0.197.
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("t100Shift");
    QTest::addColumn<double>("t50Shift");
    QTest::newRow("no secondary compression") << 0.0 << 1.0 << 1.0;
    QTest::newRow("slopes 0.2") << 0.2 << 1.024 << 1.015;
    QTest::newRow("slopes 0.5") << 0.5 << 1.101 << 1.059;
    QTest::newRow("slopes 0.7") << 0.7 << 1.251 << 1.141;
}

// The truth the accuracy targets take for a curve with secondary
// compression, worked out apart from the generator: U from its own series,
// the curve the generator draws checked against it, and the logarithmic
// construction drawn exactly on that curve (the tangent at its steepest
// point over log t, the late line through two readings a tenfold apart long
// after the primary part) meeting at Tv 10^(0.0418 / (1 − r)), t50 at the
// level halfway from d0 to there.
void TestConsProcOracle::oracleWithSecondaryCompression()
{
    QFETCH(double, ratio);
    QFETCH(double, t100Shift);
    QFETCH(double, t50Shift);
    auto degree = [](double tv) {
        double sum = 0;
        for (int m = 0; m < 400; ++m) {
            const double big = 3.14159265358979 * (2 * m + 1) / 2;
            sum += 2 / (big * big) * std::exp(-big * big * tv);
        }
        return 1 - sum;
    };
    ConsOracle::Step step;
    step.cv = 0.4;
    step.h = 2.0;
    step.eps0 = 0.01;
    step.epsI = 0.001;
    step.delta = 0.02;
    step.tpFactor = 1 / 0.848;
    step.calpha = ratio * 0.6868 * step.delta;
    const double unit = step.h * step.h / step.cv; // minutes per unit of Tv
    for (double tv : {0.02, 0.197, 0.405, 0.848, 1.0, 2.0, 10.0}) {
        const double expected = step.eps0 + step.epsI + step.delta * degree(tv)
                                + step.calpha * std::max(0.0, std::log10(tv));
        QVERIFY2(std::fabs(step.eps(tv * unit) - expected) < 1e-4 * step.delta, qPrintable(QString::number(tv)));
    }
    // The primary curve's steepest point over log t, on a grid of a
    // thousandth of a tenfold (a strong secondary compression is steeper
    // still where it sets in, at Tv 1, but is no part of the primary curve).
    auto slopeAt = [&](double x) {
        return (step.eps(std::pow(10.0, x + 1e-4)) - step.eps(std::pow(10.0, x - 1e-4))) / 2e-4;
    };
    double steepestX = 0, steepest = 0;
    for (double x = std::log10(0.05 * unit); x < std::log10(0.9 * unit); x += 1e-3)
        if (slopeAt(x) > steepest) {
            steepest = slopeAt(x);
            steepestX = x;
        }
    QVERIFY(std::fabs(std::pow(10.0, steepestX) / unit - 0.405) < 0.005);
    QVERIFY(std::fabs(steepest / step.delta - 0.6868) < 0.002);
    const double steepLevel = step.eps(std::pow(10.0, steepestX));
    // The late line: the primary part has ended by Tv 10 (U 1 − 2e-11).
    const double x1 = std::log10(10 * unit), x2 = std::log10(100 * unit);
    const double lateSlope = (step.eps(std::pow(10.0, x2)) - step.eps(std::pow(10.0, x1))) / (x2 - x1);
    QVERIFY(std::fabs(lateSlope - step.calpha) < 1e-9);
    const double lateLevel = step.eps(std::pow(10.0, x1)) - lateSlope * x1;
    const double meetX = (lateLevel - steepLevel + steepest * steepestX) / (steepest - lateSlope);
    const double t100 = std::pow(10.0, meetX) / unit;
    QVERIFY2(std::fabs(t100 / 1.101 - t100Shift) < 0.003, qPrintable(QString::number(t100)));
    QVERIFY(std::fabs(t100 - std::pow(10.0, 0.0418 / (1 - ratio))) < 0.003 * t100);
    // t50: where the curve reaches halfway between d0 and the 100 % level.
    const double d0 = step.eps0 + step.epsI;
    const double level = (d0 + lateLevel + lateSlope * meetX) / 2;
    double lo = 0.05 * unit, hi = unit;
    for (int k = 0; k < 60; ++k)
        (step.eps((lo + hi) / 2) < level ? lo : hi) = (lo + hi) / 2;
    const double t50 = lo / unit;
    QVERIFY2(std::fabs(t50 / 0.197 - t50Shift) < 0.004, qPrintable(QString::number(t50)));
}

void TestConsProcOracle::sqrtUserBounds()
{
    QFETCH(ConsOracle::Step, step);
    struct
    {
        int method;
        const char *name;
        double tolerance;
    } const methods[] = {{LineByTwoPoints, "two points", 0.02},
                         {LineLeastSquares, "least squares", 0.02},
                         {LineRecognition, "recognition", 0.03}};
    for (const auto &m : methods) {
        double cv = 0, t50 = 0;
        sqrtByUserBounds(step, m.method, cv, t50);
        const double e = error(cv, step.cv);
        qInfo().noquote() << "sqrt t," << m.name << ": Cv" << cv << percent(e) << "t50" << t50
                          << percent(error(t50, step.t50()));
        QVERIFY2(std::fabs(e) <= m.tolerance, m.name);
    }
}

void TestConsProcOracle::sqrtUserBoundsWithNoise()
{
    QFETCH(ConsOracle::Step, step);
    for (int method : {int(LineByTwoPoints), int(LineLeastSquares), int(LineRecognition)}) {
        double cv = 0, t50 = 0;
        sqrtByUserBounds(step, method, cv, t50);
        qInfo().noquote() << "sqrt t with noise, method" << method << ": Cv" << cv << percent(error(cv, step.cv))
                          << "t50" << t50 << percent(error(t50, step.t50()));
        QVERIFY(std::fabs(error(cv, step.cv)) <= 0.045);
        QVERIFY(std::fabs(error(t50, step.t50())) <= 0.04);
    }
}

void TestConsProcOracle::logUserBounds()
{
    QFETCH(ConsOracle::Step, step);
    double cv = 0, calpha = 0;
    logByUserBounds(step, LineLeastSquares, cv, calpha);
    qInfo().noquote() << "log t, least squares: Cv" << cv << percent(error(cv, step.cv)) << "Calpha" << calpha
                      << percent(error(calpha, step.calpha));
    QVERIFY(std::fabs(error(cv, step.cv)) <= 0.05);
    QVERIFY(std::fabs(error(calpha, step.calpha)) <= 0.02);
    logByUserBounds(step, LineByTwoPoints, cv, calpha);
    qInfo().noquote() << "log t, two points: Cv" << cv << percent(error(cv, step.cv)) << "Calpha" << calpha
                      << percent(error(calpha, step.calpha));
    QVERIFY(std::fabs(error(cv, step.cv)) <= 0.05);
}

void TestConsProcOracle::logUserBoundsWithNoise()
{
    QFETCH(ConsOracle::Step, step);
    double cv = 0, calpha = 0;
    logByUserBounds(step, LineLeastSquares, cv, calpha);
    qInfo().noquote() << "log t with noise, least squares: Cv" << cv << percent(error(cv, step.cv)) << "Calpha"
                      << calpha << percent(error(calpha, step.calpha));
    QVERIFY(std::fabs(error(cv, step.cv)) <= 0.05);
    QVERIFY(std::fabs(error(calpha, step.calpha)) <= 0.04);
}

void TestConsProcOracle::liveSqrt_data()
{
    QTest::addColumn<ConsOracle::Step>("step");
    for (bool noise : {false, true})
        for (const Case &c : cases(noise))
            if (c.step.t90() >= 10)
                QTest::newRow(qPrintable(c.name + (noise ? " noise" : ""))) << c.step;
}

void TestConsProcOracle::liveSqrt()
{
    QFETCH(ConsOracle::Step, step);
    ConsProcCalc calc;
    load(calc, step);
    setLiveChoices(calc);
    calc.recalcMethod1();
    const Meth1Results r = calc.meth1Results();
    qInfo().noquote() << "live sqrt t: Cv" << r.Cv << percent(error(r.Cv, step.cv)) << "t50" << r.t50
                      << percent(error(r.t50, step.t50()));
    QVERIFY(r.CvValid);
    QVERIFY(std::fabs(error(r.Cv, step.cv)) <= 0.03);
}

void TestConsProcOracle::liveLog()
{
    QFETCH(ConsOracle::Step, step);
    ConsProcCalc calc;
    load(calc, step);
    setLiveChoices(calc);
    calc.recalcMethod2();
    const Meth2Results r = calc.meth2Results();
    qInfo().noquote() << "live log t: Cv" << r.Cv << percent(error(r.Cv, step.cv)) << "Calpha" << r.Calpha
                      << percent(error(r.Calpha, step.calpha));
    QVERIFY(r.CvValid);
    QVERIFY(std::fabs(error(r.Cv, step.cv)) <= 0.10);
}

// Cases that have no agreed accuracy: their figures are shown, not checked.
void TestConsProcOracle::printedOnly()
{
    for (const Case &c : cases(true)) {
        ConsProcCalc calc;
        load(calc, c.step);
        setLiveChoices(calc);
        calc.recalcMethod2();
        const Meth2Results r = calc.meth2Results();
        qInfo().noquote() << c.name << "noise, live log t: Cv" << r.Cv << percent(error(r.Cv, c.step.cv))
                          << (r.CvValid ? "" : "(not valid)") << "Calpha" << r.Calpha
                          << percent(error(r.Calpha, c.step.calpha));
    }
    for (const Case &c : cases(false)) {
        ConsOracle::Step step = c.step;
        step.zeroPoint = true;
        ConsProcCalc calc;
        load(calc, step);
        setLiveChoices(calc);
        calc.recalcMethod1();
        calc.recalcMethod2();
        const Meth1Results r1 = calc.meth1Results();
        const Meth2Results r2 = calc.meth2Results();
        qInfo().noquote() << c.name << "t = 0 point: sqrt t Cv" << r1.Cv << percent(error(r1.Cv, step.cv))
                          << "log t Cv" << r2.Cv << percent(error(r2.Cv, step.cv)) << "automatic C2 Calpha"
                          << r2.Calpha << percent(error(r2.Calpha, step.calpha));
        QVERIFY(std::isfinite(calc.internalData().MinTimeMinLog));
    }
}

QTEST_MAIN(TestConsProcOracle)
#include "tst_consprocoracle.moc"
