// The calculation record, the solvers, the line constructions and Method 1
// on the hand-made curves whose answers are worked out by hand.

#include "ConsOracle.h"
#include "ConsProcCalc.h"
#include "ConsProcOptimizer.h"
#include "Dialogs.h"
#include "LiveChoices.h"

#include <QtTest>
#include <cmath>

namespace {

QList<ConsProcRecord> records(const QVector<double> &t, const QVector<double> &eps)
{
    QList<ConsProcRecord> list;
    for (int i = 0; i < t.size(); ++i)
        list.append({i, eps.at(i), t.at(i)});
    return list;
}

// Points one at a time, so that nothing is smoothed.
void addAll(ConsProcCalc &calc, const QVector<double> &t, const QVector<double> &eps)
{
    for (int i = 0; i < t.size(); ++i)
        calc.addPoint({i, eps.at(i), t.at(i)});
}

// The worked example: √t = 0.5 … 10 in steps of 0.5, eps = 0.01·√t up to
// √t = 5, then 0.05 + 0.002·(√t − 5).
void taylorCurve(QVector<double> &t, QVector<double> &eps, int count = 20)
{
    for (int i = 1; i <= count; ++i) {
        const double s = 0.5 * i;
        t.append(s * s);
        eps.append(s <= 5 ? 0.01 * s : 0.05 + 0.002 * (s - 5));
    }
}

} // namespace

class TestConsProcCalc : public QObject
{
    Q_OBJECT

private slots:
    void smoothing_data();
    void smoothing();
    void findEpsPoint_data();
    void findEpsPoint();
    void halfPoint_data();
    void halfPoint();
    void epsAtTime_data();
    void epsAtTime();
    void addPointOrderAndOrigin();
    void wholeSeriesIsSmoothedAndNumbered();
    void temperatureTable_data();
    void temperatureTable();
    void resets();

    void maximize1D_data();
    void maximize1D();
    void maximize2D();
    void findLevel_data();
    void findLevel();
    void linearSystems_data();
    void linearSystems();
    void polynomialFit();

    void recognition_data();
    void recognition();
    void recognitionPasses();
    void thinning_data();
    void thinning();
    void lineConstructions();

    void method1WorkedExample_data();
    void method1WorkedExample();
    void method1ComputesNothingOnShortCurves_data();
    void method1ComputesNothingOnShortCurves();
    void method1LevelsFromTheIntercept();
    void boundPastTheDataShowsOneMessage();
    void loadJumpAndApproach_data();
    void loadJumpAndApproach();

    void method2D0FromTheEarlyCurve();
    void method2Crossing_data();
    void method2Crossing();
    void method2FirstConfirmedCrossingOfEps50();
    void method2MeetingPointOrSteepestPoint_data();
    void method2MeetingPointOrSteepestPoint();
};

void TestConsProcCalc::smoothing_data()
{
    QTest::addColumn<QVector<double>>("input");
    QTest::addColumn<QVector<double>>("expected");
    QTest::newRow("six values stay") << QVector<double>{1, 5, 2, 8, 3, 9} << QVector<double>{1, 5, 2, 8, 3, 9};
    QTest::newRow("a spike") << QVector<double>{0, 0, 0, 42, 0, 0, 0} << QVector<double>{-4, 6, 12, 14, 12, 6, -4};
    QTest::newRow("a straight line stays") << QVector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}
                                           << QVector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("a cubic stays") << QVector<double>{0, 1, 8, 27, 64, 125, 216, 343}
                                   << QVector<double>{0, 1, 8, 27, 64, 125, 216, 343};
}

void TestConsProcCalc::smoothing()
{
    QFETCH(QVector<double>, input);
    QFETCH(QVector<double>, expected);
    smoothSavitzkyGolay7(input);
    QCOMPARE(input.size(), expected.size());
    for (int i = 0; i < input.size(); ++i)
        QVERIFY2(std::fabs(input[i] - expected[i]) < 1e-9, qPrintable(QString::number(i)));
}

void TestConsProcCalc::findEpsPoint_data()
{
    QTest::addColumn<QVector<double>>("series");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("snapped");
    const QVector<double> ramp{0, 1, 2, 3};
    QTest::newRow("forward snaps to the near point") << ramp << 1.5 << 0 << false << 1 << 1.0;
    QTest::newRow("backward snaps to the near point") << ramp << 1.5 << 3 << true << 2 << 2.0;
    QTest::newRow("exact far point") << ramp << 2.0 << 0 << false << 2 << 2.0;
    QTest::newRow("one value") << QVector<double>{1} << 1.0 << 0 << false << -1 << 1.0;
    QTest::newRow("start below") << ramp << 1.5 << -1 << false << -1 << 1.5;
    QTest::newRow("start past the end") << ramp << 1.5 << 4 << false << -1 << 1.5;
    QTest::newRow("outside the range") << ramp << 7.0 << 0 << false << -1 << 7.0;
}

void TestConsProcCalc::findEpsPoint()
{
    QFETCH(QVector<double>, series);
    QFETCH(double, value);
    QFETCH(int, start);
    QFETCH(bool, backward);
    QFETCH(int, index);
    ConsProcCalc calc;
    QVector<double> t;
    for (int i = 0; i < series.size(); ++i)
        t.append(i + 1);
    addAll(calc, t, series);
    QCOMPARE(calc.findEpsPoint(value, start, backward), index);
    QTEST(value, "snapped");
}

void TestConsProcCalc::halfPoint_data()
{
    QTest::addColumn<QVector<double>>("series");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("half");
    QTest::newRow("0..4") << QVector<double>{0, 1, 2, 3, 4} << 2 << 2.0;
    QTest::newRow("0,1,3,4") << QVector<double>{0, 1, 3, 4} << 1 << 1.0;
}

void TestConsProcCalc::halfPoint()
{
    QFETCH(QVector<double>, series);
    ConsProcCalc calc;
    QVector<double> t;
    for (int i = 0; i < series.size(); ++i)
        t.append(i + 1);
    addAll(calc, t, series);
    calc.computeRanges();
    QTEST(calc.internalData().Idx_HalfEpsylon, "index");
    QTEST(calc.internalData().HalfEpsylon, "half");
}

void TestConsProcCalc::epsAtTime_data()
{
    QTest::addColumn<QVector<double>>("times");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("eps");
    QTest::newRow("inside") << QVector<double>{1, 2} << 1.5 << 15.0;
    QTest::newRow("after the last") << QVector<double>{1, 2} << 3.0 << 30.0;
    QTest::newRow("before the first") << QVector<double>{1, 2} << 0.0 << 0.0;
    QTest::newRow("zero-length end segment") << QVector<double>{1, 1} << 1.0 << -1.0;
}

void TestConsProcCalc::epsAtTime()
{
    QFETCH(QVector<double>, times);
    QFETCH(double, t);
    QFETCH(double, eps);
    ConsProcCalc calc;
    addAll(calc, times, {10, 20});
    QCOMPARE(calc.epsAtTime(t), eps);
}

void TestConsProcCalc::addPointOrderAndOrigin()
{
    ConsProcCalc calc;
    calc.addPoint({0, 1.0, 5.0});
    QCOMPARE(calc.timeMin(), QVector<double>({5.0}));
    calc.addPoint({0, 2.0, 5.0}); // equal time: after it
    calc.addPoint({0, 3.0, 1.0}); // earliest: first
    QCOMPARE(calc.epsylon(), QVector<double>({3.0, 1.0, 2.0}));

    ConsProcCalc origin;
    origin.setTimeOrigin(10);
    origin.addPoint({0, 0.0, 12.5});
    origin.setTimeOrigin(-3);
    origin.addPoint({0, 0.0, 12.5});
    origin.addPoint({0, 0.0, 0.0});
    QCOMPARE(origin.timeMin(), QVector<double>({0.0, 2.5, 12.5}));
    QCOMPARE(origin.timeMinSqrt().first(), 0.0);
    QVERIFY(std::isinf(origin.timeMinLog().first()) && origin.timeMinLog().first() < 0);
}

void TestConsProcCalc::wholeSeriesIsSmoothedAndNumbered()
{
    ConsProcCalc calc;
    calc.setTimeOrigin(4);
    calc.setExperimentData(records({1, 2, 3, 4, 5, 6}, {1, 5, 2, 8, 3, 9}));
    QCOMPARE(calc.epsylon(), QVector<double>({1, 5, 2, 8, 3, 9}));
    QCOMPARE(calc.timeOrigin(), 0.0);
    calc.setExperimentData(records({1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 42, 0, 0, 0}));
    QCOMPARE(calc.epsylon().at(3), 14.0);
    QList<ConsProcRecord> out{{7, 7, 7}};
    calc.experimentData(out);
    QCOMPARE(out.size(), 7);
    QCOMPARE(out.first().n, 1);
    QCOMPARE(out.last().n, 7);
    QCOMPARE(out.last().tMin, 7.0);
}

void TestConsProcCalc::temperatureTable_data()
{
    QTest::addColumn<double>("celsius");
    QTest::addColumn<double>("ft");
    QTest::newRow("0") << 0.0 << 1.45;
    QTest::newRow("5") << 5.0 << 1.45;
    QTest::newRow("12") << 12.0 << 1.24;
    QTest::newRow("20") << 20.0 << 1.0;
    QTest::newRow("22.5") << 22.5 << 0.95;
    QTest::newRow("30") << 30.0 << 0.8;
    QTest::newRow("35") << 35.0 << 0.7;
    QTest::newRow("40") << 40.0 << 0.7;
}

void TestConsProcCalc::temperatureTable()
{
    QFETCH(double, celsius);
    QFETCH(double, ft);
    ConsProcCalc calc;
    calc.setTemperature(celsius);
    QVERIFY(std::fabs(calc.ft() - ft) < 1e-9);
    const double back = qBound(5.0, celsius, 35.0);
    QVERIFY2(std::fabs(calc.temperature() - back) < 1e-9, qPrintable(QString::number(calc.temperature())));
    calc.setFt(2.0);
    QCOMPARE(calc.ft(), 1.45);
    calc.setFt(0.5);
    QCOMPARE(calc.ft(), 0.7);
}

void TestConsProcCalc::resets()
{
    ConsProcCalc calc;
    calc.setH(2.0);
    calc.setAbMethod(LinePolynomial);
    calc.commitUserChoice();
    calc.addPoint({0, 1, 1});
    calc.resetData();
    QCOMPARE(calc.h(), 2.0);
    QCOMPARE(calc.size(), 0);
    QCOMPARE(calc.committedUserChoice().ABMethod, 0);
    calc.resetAll();
    QCOMPARE(calc.h(), 5.0);

    // A new step keeps the parameters and the committed choice.
    calc.setH(2.0);
    calc.setTimeFactor90(0.9);
    calc.setAbMethod(LineLeastSquares);
    calc.commitUserChoice();
    calc.addPoint({0, 1, 1});
    calc.internalData().Meth1ABLineCoefValid = true;
    calc.commitInternalData();
    calc.clearStep();
    QCOMPARE(calc.size(), 0);
    QCOMPARE(calc.h(), 2.0);
    QCOMPARE(calc.timeFactor90(), 0.9);
    QCOMPARE(calc.committedUserChoice().ABMethod, int(LineLeastSquares));
    QCOMPARE(calc.userChoice().ABMethod, int(LineLeastSquares));
    QVERIFY(!calc.committedInternalData().Meth1ABLineCoefValid);
}

void TestConsProcCalc::maximize1D_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("stepLimit");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("steps");
    QTest::newRow("parabola: the value test ends it") << 0 << 10000 << 0.29998 << 1e-5 << 17;
    QTest::newRow("rising line: maximum at the end") << 1 << 10000 << 0.999998 << 2e-6 << -1;
    QTest::newRow("no steps: the middle") << 0 << 0 << 0.5 << 1e-12 << 0;
}

void TestConsProcCalc::maximize1D()
{
    QFETCH(int, function);
    QFETCH(int, stepLimit);
    QFETCH(double, x);
    QFETCH(double, tolerance);
    QFETCH(int, steps);
    ConsProcOptimizer optimizer;
    if (function == 0)
        optimizer.setObjective1D([](double v) { return -(v - 0.3) * (v - 0.3); });
    else
        optimizer.setObjective1D([](double v) { return v; });
    double found = -1, value = 0;
    optimizer.maximize1D(found, value, 1e-6, 1e-8, stepLimit);
    QVERIFY2(std::fabs(found - x) < tolerance, qPrintable(QString::number(found, 'g', 10)));
    if (steps >= 0)
        QCOMPARE(optimizer.lastSteps(), steps);
}

void TestConsProcCalc::maximize2D()
{
    ConsProcOptimizer optimizer;
    optimizer.setXRange(-10, 10);
    optimizer.setYRange(-10, 10);
    double x = 42, y = 43;
    optimizer.maximize2D(x, y, 1e-6, 1e-6, 1e-8, 10000);
    QCOMPARE(x, 42.0); // no objective: untouched
    QCOMPARE(y, 43.0);
    optimizer.setObjective2D([](double a, double b) { return -(a - 1) * (a - 1) - (b + 2) * (b + 2); });
    optimizer.maximize2D(x, y, 1e-6, 1e-6, 1e-8, 10000);
    QVERIFY(std::fabs(x - 0.99996) < 1e-4);
    QVERIFY(std::fabs(y + 1.99996) < 1e-4);
    QCOMPARE(optimizer.lastSweeps(), 2);
}

void TestConsProcCalc::findLevel_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("inside") << 0.25 << 0.2500001 << 1e-6;
    QTest::newRow("above both ends: the middle") << 2.0 << 0.5 << 1e-12;
    QTest::newRow("at the lower end") << 0.0 << 0.690983 << 1e-6;
}

void TestConsProcCalc::findLevel()
{
    QFETCH(double, level);
    QFETCH(double, x);
    QFETCH(double, tolerance);
    ConsProcOptimizer optimizer;
    optimizer.setObjective1D([](double v) { return v; });
    optimizer.setXRange(0, 1);
    double found = -1;
    optimizer.findLevel(found, level, 1e-6, 1e-8, 10000);
    QVERIFY2(std::fabs(found - x) < tolerance, qPrintable(QString::number(found, 'g', 10)));
}

void TestConsProcCalc::linearSystems_data()
{
    QTest::addColumn<QVector<double>>("matrix");
    QTest::addColumn<bool>("solved");
    QTest::newRow("swapped rows are repaired") << QVector<double>{0, 1, 1, 0} << true;
    QTest::newRow("two equal rows with a zero column") << QVector<double>{0, 1, 0, 1} << false;
    QTest::newRow("singular: the last pivot") << QVector<double>{1, 2, 2, 4} << false;
}

void TestConsProcCalc::linearSystems()
{
    QFETCH(QVector<double>, matrix);
    const double rhs[2] = {3, 5};
    double solution[2] = {-7, -7};
    QFETCH(bool, solved);
    const int result = solveLinearSystem(2, matrix.constData(), rhs, solution);
    QCOMPARE(result == 1, solved);
    if (result) {
        QCOMPARE(solution[0], 5.0);
        QCOMPARE(solution[1], 3.0);
    } else {
        QCOMPARE(solution[0], -7.0);
    }
}

void TestConsProcCalc::polynomialFit()
{
    const double x[3] = {0, 1, 2}, y[3] = {1, 3, 5};
    double c[22] = {};
    QCOMPARE(fitPolynomial(3, x, y, 0, c), 0);
    QCOMPARE(fitPolynomial(3, x, y, 21, c), 0);
    QCOMPARE(fitPolynomial(3, x, y, 1, c), 1);
    QVERIFY(std::fabs(c[0] - 1) < 1e-12 && std::fabs(c[1] - 2) < 1e-12);
    QCOMPARE(fitPolynomial(0, x, y, 2, c), 0); // no points
}

void TestConsProcCalc::recognition_data()
{
    QTest::addColumn<QVector<double>>("x");
    QTest::addColumn<QVector<double>>("y");
    QTest::addColumn<double>("ka");
    QTest::addColumn<double>("kb");
    QTest::addColumn<double>("kaTolerance");
    QTest::addColumn<double>("kbTolerance");
    QVector<double> x, y;
    for (int i = 1; i <= 30; ++i) {
        x.append(i);
        y.append(0.01 + 0.002 * i);
    }
    QTest::newRow("square-root stretch") << x << y << 0.002 << 0.01 << 1e-5 << 1e-4;
    x.clear();
    y.clear();
    for (int i = 0; i < 50; ++i) {
        x.append(-1 + 4.0 * i / 49);
        y.append(0.03 + 0.01 * x.last());
    }
    QTest::newRow("log-time stretch") << x << y << 0.01 << 0.03 << 1e-4 << 1e-4;
    QTest::newRow("two points") << QVector<double>{1, 5} << QVector<double>{0.01, 0.02} << 0.0025 << 0.0075 << 1e-4
                                << 1e-4;
}

void TestConsProcCalc::recognition()
{
    QFETCH(QVector<double>, x);
    QFETCH(QVector<double>, y);
    QFETCH(double, ka);
    QFETCH(double, kb);
    QFETCH(double, kaTolerance);
    QFETCH(double, kbTolerance);
    ConsProcCalc calc;
    double a = 0, b = 0, rho = 0, phi = 0;
    QVERIFY(calc.recognizeLine(x, y, a, b, rho, phi));
    QVERIFY2(std::fabs(a - ka) < kaTolerance, qPrintable(QString::number(a, 'g', 8)));
    QVERIFY2(std::fabs(b - kb) < kbTolerance, qPrintable(QString::number(b, 'g', 8)));
    // The distance exit width is not read.
    calc.houghParams.rhoWidthExit = 5;
    double a2 = 0, b2 = 0;
    QVERIFY(calc.recognizeLine(x, y, a2, b2, rho, phi));
    QCOMPARE(a2, a);
    QCOMPARE(b2, b);
}

void TestConsProcCalc::recognitionPasses()
{
    QVector<double> x, y;
    for (int i = 1; i <= 30; ++i) {
        x.append(i);
        y.append(0.01 + 0.002 * i);
    }
    ConsProcCalc calc;
    double a = 0, b = 0, rho = 0, phi = 0;
    int passes = 0;
    QVERIFY(calc.recognizeLine(x, y, a, b, rho, phi, &passes));
    QCOMPARE(passes, 17);
    calc.houghParams.iterLimit = 0;
    QVERIFY(calc.recognizeLine(x, y, a, b, rho, phi, &passes));
    QCOMPARE(passes, 2);
    // Counts below 2 count as 2.
    calc.houghParams = ConsProcHoughParams();
    calc.houghParams.phiCount = 1;
    calc.houghParams.rhoCount = 0;
    double a1 = 0, b1 = 0;
    const bool one = calc.recognizeLine(x, y, a1, b1, rho, phi);
    calc.houghParams.phiCount = 2;
    calc.houghParams.rhoCount = 2;
    double a2 = 0, b2 = 0;
    QCOMPARE(calc.recognizeLine(x, y, a2, b2, rho, phi), one);
    QCOMPARE(a1, a2);
    // Degenerate data: no line, nothing written.
    double untouched = 7;
    QVERIFY(!calc.recognizeLine({0, 0}, {0, 0}, untouched, untouched, rho, phi));
    QCOMPARE(untouched, 7.0);
}

void TestConsProcCalc::thinning_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("fitted");
    QTest::newRow("100 points whole") << 100 << 100;
    QTest::newRow("101 points thinned") << 101 << 101;
    QTest::newRow("1000 points") << 1000 << 102;
}

void TestConsProcCalc::thinning()
{
    QFETCH(int, count);
    QVector<double> x, y;
    for (int i = 0; i < count; ++i) {
        x.append(i);
        y.append(0.001 * i);
    }
    QVector<double> fx, fy;
    thinStretch(x, y, 0, count - 1, fx, fy);
    QTEST(fx.size(), "fitted");
    QCOMPARE(fx.size(), fy.size());
    if (count == 1000) {
        QCOMPARE(fx.mid(0, 12), QVector<double>({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 99, 109}));
        QCOMPARE(fx.last(), 999.0);
        QCOMPARE(fx.at(fx.size() - 2), 990.0);
    }
    // A point at t = 0 has no logarithm and is passed over.
    QVector<double> logs{-INFINITY, 0, 1, 2};
    thinStretch(logs, {0, 1, 2, 3}, 0, 3, fx, fy);
    QCOMPARE(fx, QVector<double>({0, 1, 2}));
}

void TestConsProcCalc::lineConstructions()
{
    double ka = 5, kb = 5;
    QVERIFY(lineByTwoPoints({2.0, 2.00005}, {0.3, 0.4}, ka, kb));
    QCOMPARE(ka, 0.0);
    QCOMPARE(kb, 0.3);
    ka = kb = 5;
    QVERIFY(!lineByTwoPoints({1.0}, {1.0}, ka, kb));
    QCOMPARE(ka, 5.0);

    // The least-squares line is not confined to a slope range.
    QVector<double> x, y;
    for (int i = 0; i < 10; ++i) {
        x.append(i);
        y.append(20 * i + 3 + (i % 2 ? 0.5 : -0.5));
    }
    QVERIFY(leastSquaresLine(x, y, ka, kb));
    QVERIFY(std::fabs(ka - 20.0) < 0.2);
    QVERIFY(!leastSquaresLine({1, 1, 1}, {1, 2, 3}, ka, kb));

    ConsProcCalc calc;
    QVector<double> x19, y19;
    for (int i = 0; i < 19; ++i) {
        x19.append(i);
        y19.append(i * 0.1);
    }
    QVERIFY(!calc.polynomialSteepestTangentLine(x19, y19, ka, kb, 3));
    QVERIFY(!calc.polynomialEndTangentLine(x19, y19, ka, kb, 2));
    QVERIFY(!calc.polynomialTangentLine({0, 1, 2}, {0, 1, 2}, ka, kb, 4));
    // A failed fit fails the construction: all abscissas equal.
    QVERIFY(!calc.polynomialTangentLine(QVector<double>(30, 1.0), y19 + y19, ka, kb, 4));
}

void TestConsProcCalc::method1WorkedExample_data()
{
    QTest::addColumn<int>("limits");
    QTest::addColumn<int>("p0");
    QTest::addColumn<int>("p1");
    QTest::newRow("user points") << int(LimitUserPoints) << 1 << 7;
    // Automatic: the straight start grown from the first point until it
    // bends (√t = 5), its first three quarters over √t.
    QTest::newRow("automatic bounds") << int(LimitAuto) << 0 << 8;
}

void TestConsProcCalc::method1WorkedExample()
{
    QFETCH(int, limits);
    QVector<double> t, eps;
    taylorCurve(t, eps);
    ConsProcCalc calc;
    calc.setH(2.0);
    addAll(calc, t, eps);
    calc.setAbLimitValtype(limits);
    calc.setAbMethod(LineByTwoPoints);
    calc.internalData().Meth1ABLineP0_Y = 0.01; // the points √t = 1 and √t = 4
    calc.internalData().Meth1ABLineP1_Y = 0.04;
    calc.recalcMethod1();

    QCOMPARE(calc.internalData().Idx_HalfEpsylon, 5); // √t = 3
    double x = 0, y = 0;
    QTEST(calc.meth1ABLineP0(x, y), "p0");
    QTEST(calc.meth1ABLineP1(x, y), "p1");
    double ka = 0, kb = 0;
    QVERIFY(calc.meth1ABLineCoef(ka, kb));
    QVERIFY(std::fabs(ka - 0.01) < 1e-12 && std::fabs(kb) < 1e-12);
    QVERIFY(calc.meth1ACLineCoef(ka, kb));
    QVERIFY(std::fabs(ka - 0.01 / 1.15) < 1e-12);
    const Meth1Results r = calc.meth1Results();
    QVERIFY(r.CvValid && r.t100Valid && r.Epsylon100Valid && r.t90Valid && r.Epsylon90Valid && r.t50Valid
            && r.Epsylon50Valid);
    // Each crossing is read on the curve between the two readings around it
    // (√t 5.5 and 6, 8.5 and 9, 2.5 and 3), the 90 % point on the AC line.
    QVERIFY(r.t90 > 5.5 * 5.5 && r.t90 < 36.0);
    QVERIFY(std::fabs(r.Epsylon90 - 0.01 / 1.15 * std::sqrt(r.t90)) < 1e-12);
    QVERIFY(r.t100 > 8.5 * 8.5 && r.t100 < 81.0);
    QVERIFY(std::fabs(r.Epsylon100 - r.Epsylon90 / 0.9) < 1e-12);
    QVERIFY(r.t50 > 2.5 * 2.5 && r.t50 < 9.0);
    QVERIFY(std::fabs(r.Cv - 0.848 * 4 / r.t90) < 1e-9);
    QVERIFY(!calc.publishedMeth1Results().published);
    if (limits == LimitAuto)
        QVERIFY(calc.internalData().Meth1ABLineP0_X == 0.5 && calc.internalData().Meth1ABLineP1_X == 4.5);
}

void TestConsProcCalc::method1ComputesNothingOnShortCurves_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("timeScale");
    QTest::newRow("19 points") << 19 << 1.0;
    QTest::newRow("a span of sqrt t under 1") << 20 << 2.9 / 99.75;
}

void TestConsProcCalc::method1ComputesNothingOnShortCurves()
{
    QFETCH(int, count);
    QFETCH(double, timeScale);
    QVector<double> t, eps;
    taylorCurve(t, eps, count);
    for (double &v : t)
        v = 1 + (v - 0.25) * timeScale;
    ConsProcCalc calc;
    addAll(calc, t, eps);
    Meth1Results before;
    before.t90 = 12345;
    calc.setPublishedMeth1Results(before);
    calc.restoreCommittedState();
    calc.recalcMethod1();
    QCOMPARE(calc.meth1Results().t90, 12345.0);
    QVERIFY(!calc.meth1Results().t90Valid);
    QCOMPARE(calc.publishedMeth1Results().t90, 0.0);
    QVERIFY(!calc.publishedMeth1Results().published);
}

// With an immediate settlement the curve starts far from zero: the 100 % and
// 50 % levels are measured from the AB line's intercept.
void TestConsProcCalc::method1LevelsFromTheIntercept()
{
    QVector<double> t, eps;
    taylorCurve(t, eps);
    for (double &e : eps)
        e += 0.03;
    ConsProcCalc calc;
    calc.setH(2.0);
    addAll(calc, t, eps);
    calc.setAbLimitValtype(LimitAuto);
    calc.setAbMethod(LineByTwoPoints);
    calc.recalcMethod1();
    const Meth1Results r = calc.meth1Results();
    QVERIFY(r.t100Valid && r.t50Valid);
    QVERIFY(r.t90 > 5.5 * 5.5 && r.t90 < 36.0);
    QVERIFY(r.t100 > 8.5 * 8.5 && r.t100 < 81.0);
    QVERIFY(r.t50 > 2.5 * 2.5 && r.t50 < 9.0);
    QVERIFY(std::fabs(r.Epsylon50 - (0.03 + (r.Epsylon90 - 0.03) * 5 / 9)) < 1e-12);
}

void TestConsProcCalc::boundPastTheDataShowsOneMessage()
{
    QStringList shown;
    Dialogs::ScopedResponder responder([&](const Dialogs::Request &request) {
        shown << request.text;
        return Dialogs::Button(Dialogs::Close);
    });
    QVector<double> t, eps;
    taylorCurve(t, eps);
    ConsProcCalc calc;
    addAll(calc, t, eps);
    calc.internalData().Meth1ABLineP0_Idx = 40;
    calc.internalData().Meth1ABLineP1_Idx = 50;
    calc.internalData().Meth1ABLineCoefValid = true;
    calc.computeMeth1ABLine();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().startsWith(QString::fromUtf8("Ошибка!\nНачальная точка линейного участка\n")));
    QVERIFY(!calc.internalData().Meth1ABLineCoefValid);
    // An end before the start: no line, no message.
    calc.internalData().Meth1ABLineP0_Idx = 5;
    calc.internalData().Meth1ABLineP1_Idx = 5;
    calc.computeMeth1ABLine();
    QCOMPARE(shown.size(), 1);
}

// d0 continues the parabola back from 0.1 and 0.4 min, whatever the first
// point holds (here a point at t = 0 before the immediate settlement).
void TestConsProcCalc::method2D0FromTheEarlyCurve()
{
    QVector<double> t{0, 0.1, 0.4}, eps{0.0, 0.012, 0.014};
    for (int i = 1; i <= 17; ++i) {
        t.append(i);
        eps.append(0.014 + 0.001 * i);
    }
    ConsProcCalc calc;
    addAll(calc, t, eps);
    calc.computeD0();
    double d0 = -1;
    QVERIFY(calc.meth2D0(d0));
    QVERIFY(std::fabs(d0 - 0.010) < 1e-12);
    // Fewer than 20 points: no d0.
    ConsProcCalc shorter;
    addAll(shorter, t.mid(0, 19), eps.mid(0, 19));
    shorter.computeD0();
    QVERIFY(!shorter.meth2D0(d0));
}

void TestConsProcCalc::method2Crossing_data()
{
    QTest::addColumn<double>("c2Slope");
    QTest::addColumn<bool>("t100Valid");
    QTest::addColumn<bool>("calphaValid");
    QTest::newRow("crossing lines") << 0.001 << true << true;
    QTest::newRow("parallel within 1e-5") << 0.01 - 0.5e-5 << false << true;
    QTest::newRow("flat C2: Calpha 0") << 0.0 << true << true;
    QTest::newRow("falling C2: no Calpha") << -0.001 << true << false;
}

void TestConsProcCalc::method2Crossing()
{
    QFETCH(double, c2Slope);
    ConsProcCalc calc;
    InternalCalcData &d = calc.internalData();
    d.Meth2C1LineCoefKa = 0.01;
    d.Meth2C1LineCoefKb = 0.02;
    d.Meth2C1LineCoefValid = true;
    d.Meth2C2LineCoefKa = c2Slope;
    d.Meth2C2LineCoefKb = 0.03;
    d.Meth2C2LineCoefValid = true;
    calc.computeMeth2Point100();
    calc.computeMeth2Results();
    const Meth2Results r = calc.meth2Results();
    QTEST(r.t100Valid, "t100Valid");
    QTEST(r.CalphaValid, "calphaValid");
    QVERIFY(!r.CvValid);
    if (r.t100Valid) {
        const double x = 0.01 / (0.01 - c2Slope);
        QVERIFY(std::fabs(r.t100 - std::pow(10.0, x)) < 1e-9 * r.t100);
        QVERIFY(std::fabs(r.Epsylon100 - (c2Slope * x + 0.03)) < 1e-12);
    }
    if (r.CalphaValid)
        QCOMPARE(r.Calpha, c2Slope);
}

// A curve that passes eps50 more than once: the first crossing that the
// readings after it confirm gives t50, read between its pair; a reading
// that scatters back below the level later does not move it.
void TestConsProcCalc::method2FirstConfirmedCrossingOfEps50()
{
    ConsProcCalc calc;
    addAll(calc, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
           {0.0, 0.004, 0.008, 0.009, 0.012, 0.014, 0.016, 0.017, 0.002, 0.018, 0.019, 0.02});
    InternalCalcData &d = calc.internalData();
    d.Meth2D0 = 0.0;
    d.Meth2D0Valid = true;
    d.Meth2Epsylon100 = 0.02;
    d.Meth2Epsylon100Valid = d.Meth2TimeMin100Valid = true;
    calc.computeMeth2Point50();
    double logT = 0, eps = 0, t = 0;
    QVERIFY(calc.meth2Point50(logT, eps, t));
    QVERIFY(t > 4.0 && t < 5.0);
    QCOMPARE(eps, 0.01);
    calc.setH(2.0);
    calc.computeMeth2Results();
    QVERIFY(std::fabs(calc.meth2Results().Cv - 0.197 * 4 / t) < 1e-12);
    // A level that the curve reaches only at its last readings, with too few
    // readings after it to confirm: no t50.
    d.Meth2Epsylon100 = 0.0385;
    calc.computeMeth2Point50();
    QVERIFY(!calc.meth2Point50(logT, eps, t));
}

void TestConsProcCalc::method2MeetingPointOrSteepestPoint_data()
{
    // A Terzaghi curve (c 0.1 cm²/min, 20 mm, secondary compression from
    // Tv 1): the late line's slope over the steep one's, whose slope is 0.686
    // of the primary consolidation per tenfold. The real increment's shape
    // (18 mm, 0.44 mm in 23 h logged every second, minute, then hour, a
    // quarter of its primary part ten times slower than the rest): its
    // secondary compression in mm per tenfold.
    QTest::addColumn<bool>("realShape");
    QTest::addColumn<double>("secondary");
    // Whether the lines meet at a clear angle on the curve's own course, and
    // whether the construction must give t50 and t100 (a meeting point in a
    // corner that the secondary compression may have lifted, or a point
    // taken from the steepest one, may be left without).
    QTest::addColumn<bool>("meets");
    QTest::addColumn<bool>("shown");
    // Where the secondary compression sets in (Tv).
    QTest::addColumn<double>("fromTv");
    QTest::newRow("Terzaghi, slopes 0.3") << false << 0.3 << true << true << 1.0;
    QTest::newRow("Terzaghi, slopes 0.45") << false << 0.45 << true << false << 1.0;
    QTest::newRow("real shape, 0.05 mm per tenfold") << true << 0.05 << true << true << 1.0;
    QTest::newRow("real shape, 0.06 mm per tenfold") << true << 0.06 << true << false << 1.0;
    QTest::newRow("Terzaghi, slopes 0.7") << false << 0.7 << false << true << 1.0;
    QTest::newRow("Terzaghi, slopes 0.85") << false << 0.85 << false << false << 1.0;
    QTest::newRow("real shape, 0.15 mm per tenfold") << true << 0.15 << false << false << 1.0;
    // A plateau after the primary curve, then a steady rise: the late line
    // meets the steep one before the point where it touches the curve.
    QTest::newRow("Terzaghi, slopes 0.4 from Tv 30") << false << 0.4 << false << false << 30.0;
}

// Where the lines meet at a clear angle their meeting point is the 100 %
// point, as a hand construction takes it, however strong the secondary
// compression; lines nearly parallel meet too high, and the 100 % point is
// taken from the steepest point, or there is none. Whatever is shown valid
// lies within the bounds of the accuracy targets: on a Terzaghi curve t50
// within 15 % of the exact one and t100 within 15 % of where the tangent at
// the steepest point reaches U = 100 % (Tv 1.101; secondary compression
// from Tv 1 moves the exact lines' meeting point by +2.4 % at a slope
// ratio of 0.2 to +10 % at 0.5); on the real shape t50 within 20 % of the
// whole primary part's (its hand construction reads 103 s) and t100 within
// 35 % of the hand construction's 830 s (of 0.05 mm per tenfold).
void TestConsProcCalc::method2MeetingPointOrSteepestPoint()
{
    QFETCH(bool, realShape);
    QFETCH(double, secondary);
    QFETCH(bool, meets);
    QFETCH(bool, shown);
    QFETCH(double, fromTv);
    ConsOracle::Step step;
    if (realShape) {
        step = ConsOracle::realIncrement(secondary);
    } else {
        step.delta = 0.02;
        step.zeroPoint = true;
        step.h = 2.0;
        step.cv = 0.4;
        step.endFactor = 1440 / 8.48;
        step.calpha = secondary * 0.686 * step.delta;
        step.schedule = ConsOracle::Schedule::Logger;
    }
    step.tpFactor = fromTv / 0.848;
    ConsProcCalc calc;
    calc.setH(step.h);
    setLiveChoices(calc);
    for (const ConsOracle::Point &p : ConsOracle::generate(step))
        calc.addPoint({0, p.eps, p.tMin});
    calc.recalcMethod2();
    const Meth2Results r = calc.meth2Results();
    const InternalCalcData &d = calc.internalData();
    const bool lines = d.Meth2C1LineCoefValid && d.Meth2C2LineCoefValid && d.Meth2C1LineCoefKa > 0;
    const double ratio = lines ? d.Meth2C2LineCoefKa / d.Meth2C1LineCoefKa : std::nan("");
    const double meetingX =
        lines ? (d.Meth2C2LineCoefKb - d.Meth2C1LineCoefKb) / (d.Meth2C1LineCoefKa - d.Meth2C2LineCoefKa) : 0.0;
    const bool meetingPoint =
        lines && d.Meth2TimeMin100Valid && std::fabs(std::log10(d.Meth2TimeMin100) - meetingX) < 1e-9;
    const double t50 = step.primaryT50();
    const double t100 = realShape ? 830.0 / 60 : 1.101 * step.h * step.h / step.cv;
    const QString seen = QStringLiteral("slopes %1, meeting point %2, t50 %3%4 min (true %5), t100 %6%7 min (true %8)")
                             .arg(ratio)
                             .arg(meetingPoint)
                             .arg(r.t50Valid ? "" : "!")
                             .arg(r.t50)
                             .arg(t50)
                             .arg(r.t100Valid ? "" : "!")
                             .arg(r.t100)
                             .arg(t100);
    qInfo().noquote() << seen;
    if (meets)
        QVERIFY2(lines && ratio <= 0.5 && meetingPoint, qPrintable(seen));
    else
        QVERIFY2(!meetingPoint || !r.t100Valid, qPrintable(seen));
    if (shown)
        QVERIFY2(r.t50Valid && r.t100Valid, qPrintable(seen));
    if (r.t50Valid)
        QVERIFY2(std::fabs(r.t50 / t50 - 1) <= (realShape ? 0.20 : 0.15), qPrintable(seen));
    if (r.t100Valid)
        QVERIFY2(std::fabs(r.t100 / t100 - 1) <= (realShape ? 0.35 : 0.15), qPrintable(seen));
}

void TestConsProcCalc::loadJumpAndApproach_data()
{
    QTest::addColumn<int>("jumpAfter");   // the reading the jump follows (-1: none)
    QTest::addColumn<double>("jumpSize"); // in the rise the curve itself makes there
    QTest::addColumn<double>("rampMinutes");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<int>("start");
    // Readings every 2 s from the load instant (reading 0, t = 0); the first
    // one after it is reading 1, the check looks at the rises after readings
    // 1 to 5.
    QTest::newRow("no jump") << -1 << 0.0 << 0.0 << false << 1;
    QTest::newRow("jump after the first reading") << 1 << 5.0 << 0.0 << false << 2;
    QTest::newRow("jump after the third") << 3 << 5.0 << 0.0 << false << 4;
    QTest::newRow("jump after the fifth, the last looked at") << 5 << 5.0 << 0.0 << false << 6;
    // Past the check a jump is a start that is not ideal: the stretch over it
    // bends, and the straight start is the long straight run after it, as a
    // hand construction takes it (from reading 29, √t 0.98, on a jump after
    // reading 6; from reading 18 on a smaller one).
    QTest::newRow("jump after the sixth, past the check") << 6 << 5.0 << 0.0 << false << 29;
    QTest::newRow("rise 2.5 times the curve's: no jump") << 3 << 1.5 << 0.0 << false << 18;
    QTest::newRow("rise 3.5 times the curve's: a jump") << 3 << 2.5 << 0.0 << false << 4;
    // A load that rises over a minute rises linearly in time: over √t the
    // stretch from the first reading bends up, which no consolidation does,
    // and unreported it leaves no straight start (-1); reported, the curve is
    // timed from the ramp's middle and read from twice the ramp on (reading
    // 60, 120 s).
    QTest::newRow("60 s ramp, not reported") << -1 << 0.0 << 1.0 << false << -1;
    QTest::newRow("60 s ramp, reported") << -1 << 0.0 << 1.0 << true << 60;
    QTest::newRow("10 s ramp, reported") << -1 << 0.0 << 1.0 / 6 << true << 10;
}

// The straight start of the square-root method begins after a load jump
// among the first readings of the step and after a reported approach.
void TestConsProcCalc::loadJumpAndApproach()
{
    QFETCH(int, jumpAfter);
    QFETCH(double, jumpSize);
    QFETCH(double, rampMinutes);
    QFETCH(bool, reported);
    QFETCH(int, start);
    auto curve = [&](double t) {
        if (rampMinutes <= 0)
            return 0.01 * std::sqrt(t);
        // Linear over the ramp, then straight over √t from its middle on.
        return t <= rampMinutes ? 0.02 * t / rampMinutes
                                : 0.02 + 0.01 * (std::sqrt(t - rampMinutes / 2) - std::sqrt(rampMinutes / 2));
    };
    QVector<double> t, eps;
    for (int i = 0; i < 120; ++i) {
        t.append(i / 30.0);
        eps.append(curve(t.last()));
    }
    if (jumpAfter >= 0) {
        const double rise = eps[jumpAfter + 1] - eps[jumpAfter];
        for (int i = jumpAfter + 1; i < eps.size(); ++i)
            eps[i] += jumpSize * rise;
    }
    ConsProcCalc calc;
    for (int i = 0; i < t.size(); ++i) {
        calc.addPoint({i, eps.at(i), t.at(i)});
        if (reported && std::fabs(t.at(i) - rampMinutes) < 1e-9)
            calc.setLoadReached(t.at(i));
    }
    // A later report of the step (the frame locking again) changes nothing.
    if (reported)
        calc.setLoadReached(t.last());
    if (start < 0) {
        QVERIFY(!calc.findMeth1ABLimitsAuto(3, 0));
        return;
    }
    QVERIFY(calc.findMeth1ABLimitsAuto(3, 0));
    QCOMPARE(calc.internalData().Meth1ABLineP0_Idx, start);
    if (reported) {
        QCOMPARE(calc.approach(), rampMinutes);
        QCOMPARE(calc.timeOrigin(), rampMinutes / 2);
        QVERIFY(std::fabs(calc.timeMin().at(start) - 1.5 * rampMinutes) < 1e-9);
    }
}

QTEST_MAIN(TestConsProcCalc)
#include "tst_consproccalc.moc"
