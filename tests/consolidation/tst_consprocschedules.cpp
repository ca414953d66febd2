// The calculation on lab test schedules (tools/consoracle, read as a lab
// logger reads: every 2 s up to 2 min, 10 s up to 30 min, a minute up to
// 6 h, then 5 min, with a reading at the load instant): long steps, an
// immediate settlement, secondary compression, noise, an outlying reading
// and heights that are no heights. The wider figures come from
// tools/consaccuracy.

#include "ConsOracle.h"
#include "ConsProcCalc.h"
#include "ConsProcPluginInstance.h"
#include "ConsolidationProcessor.h"
#include "ExperimentData.h"
#include "LiveChoices.h"
#include "Specimen.h"
#include "TestClock.h"

#include <QtTest>
#include <cmath>
#include <functional>

using namespace Measurements;

namespace {

// A step of a specimen drained at both ends: c in cm²/min, H in mm.
ConsOracle::Step labStep(double c, double heightMm, double endFactor)
{
    ConsOracle::Step step;
    step.cv = 4 * c;
    step.h = heightMm / 10;
    step.delta = 0.02;
    step.calpha = 0.0;
    step.tpFactor = 1 / 0.848;
    step.endFactor = endFactor;
    step.zeroPoint = true;
    step.schedule = ConsOracle::Schedule::Logger;
    return step;
}

double noiseOf(double micrometres, double heightMm)
{
    return micrometres * 1e-3 / heightMm;
}

void load(ConsProcCalc &calc, const QVector<ConsOracle::Point> &points, double hCm)
{
    calc.setH(hCm);
    setLiveChoices(calc);
    for (const ConsOracle::Point &p : points)
        calc.addPoint({0, p.eps, p.tMin});
}

QDateTime base()
{
    return QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
}

double error(double value, double truth)
{
    return value / truth - 1;
}

// A processor on a specimen of the given height as a compression view sets
// it up, at the start of a loading step.
struct Rig
{
    explicit Rig(double heightMm)
    {
        specimen.setHeight(Length::fromMillimeters(heightMm));
        processor.createWidget(nullptr);
        processor.setExperimentData(&series);
        processor.clearData();
    }
    // The readings of a step as the logger stores them; onReading before each.
    void feed(const ConsOracle::Step &step, const std::function<void(double)> &onReading = {})
    {
        for (const ConsOracle::Point &p : ConsOracle::generate(step)) {
            if (onReading)
                onReading(p.tMin);
            series.addPoint(p.eps, base().addSecs(p.seconds));
        }
    }
    Meth1Results results() { return processor.instance()->method1Results(); }

    Specimen specimen;
    ConsolidationProcessor processor{&specimen};
    ExperimentData series;
};

} // namespace

Q_DECLARE_METATYPE(ConsOracle::Step)

namespace {

// What a step leaves: both methods' results and the step time of the first
// lineT100Plotted(true) (-1: none).
struct Outcome
{
    Meth1Results m1;
    Meth2Results m2;
    double firstLine = -1;
};

// The clock of the running tests replaced for one test.
struct ClockGuard
{
    ~ClockGuard() { TestClock::setSources({}, {}); }
};

} // namespace

class TestConsProcSchedules : public QObject
{
    Q_OBJECT

private slots:
    void loadJumpMakesNoResult();
    void noLineBeforeT90WithNoise_data();
    void noLineBeforeT90WithNoise();
    void exactCurveHasT50_data();
    void exactCurveHasT50();
    void t90DoesNotDriftWithTheStepLength_data();
    void t90DoesNotDriftWithTheStepLength();
    void lateLineOfTheLogMethod_data();
    void lateLineOfTheLogMethod();
    void oneOutlyingReading();
    void heightsThatAreNoHeights_data();
    void heightsThatAreNoHeights();
    void laterStepsUseThePresentHeight();
    void badInputMakesNoResult_data();
    void badInputMakesNoResult();
    void rampGivesCredibleT90OrNone_data();
    void rampGivesCredibleT90OrNone();
    void clockChangeMidStepChangesNoResult_data();
    void clockChangeMidStepChangesNoResult();
    void fastStartIsNoStraightStart_data();
    void fastStartIsNoStraightStart();
    void crossingBetweenSparseReadings_data();
    void crossingBetweenSparseReadings();
    void loggedIncrementIsReadWithinBounds_data();
    void loggedIncrementIsReadWithinBounds();
    void straightStartLineOfScatteredReadings_data();
    void straightStartLineOfScatteredReadings();
    void rampedLoadGivesRightResultOrNone_data();
    void rampedLoadGivesRightResultOrNone();
    void incrementOfARealShapeAsByHand_data();
    void incrementOfARealShapeAsByHand();
    void strongSecondaryCompressionGivesRightResultOrNone_data();
    void strongSecondaryCompressionGivesRightResultOrNone();
    void logT100WaitsForTheSecondaryPart_data();
    void logT100WaitsForTheSecondaryPart();
};

// c 1 cm²/min, H0 25 mm, an immediate settlement of 20 %: the load jump and
// the reading before it are no straight start (t90 80 s, not 2.9 s).
void TestConsProcSchedules::loadJumpMakesNoResult()
{
    Rig rig(25);
    ConsOracle::Step step = labStep(1.0, 25, 1440 / 1.325);
    step.epsI = 0.2 * step.delta;
    step.calpha = 0.002;
    rig.feed(step);
    const Meth1Results r = rig.results();
    qInfo().noquote() << "t90" << r.t90 * 60 << "s, true" << step.t90() * 60 << "s; t50" << r.t50 * 60 << "s, true"
                      << step.t50() * 60 << "s";
    QVERIFY(r.t90Valid && r.t50Valid && r.CvValid);
    QVERIFY(std::fabs(error(r.t90, step.t90())) <= 0.08);
    QVERIFY(std::fabs(error(r.t50, step.t50())) <= 0.10);
    const double speed = 0.1 * 25 / (34 * step.t50());
    QVERIFY(std::fabs(error(rig.specimen.speedCD().toMillimetersPerMinute(), speed)) <= 0.10);
}

void TestConsProcSchedules::noLineBeforeT90WithNoise_data()
{
    QTest::addColumn<double>("micrometres");
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed : {1u, 2u, 3u}) {
        QTest::newRow(qPrintable(QStringLiteral("1 um, seed %1").arg(seed))) << 1.0 << seed;
        QTest::newRow(qPrintable(QStringLiteral("5 um, seed %1").arg(seed))) << 5.0 << seed;
    }
}

// Early readings scatter about the AC line's start: the curve's first
// crossings of it are no 90 % point, and nothing ends the step before t90.
void TestConsProcSchedules::noLineBeforeT90WithNoise()
{
    QFETCH(double, micrometres);
    QFETCH(unsigned, seed);
    Rig rig(20);
    ConsOracle::Step step = labStep(0.002, 20, 3);
    step.calpha = 0.002;
    step.noise = noiseOf(micrometres, 20);
    step.seed = seed;
    double now = 0, first = -1;
    connect(&rig.processor, &ConsolidationProcessor::lineT100Plotted, [&](bool flag) {
        if (flag && first < 0)
            first = now;
        return flag;
    });
    rig.feed(step, [&](double t) { now = t; });
    qInfo().noquote() << "first t100 line at" << first << "min, true t90" << step.t90() << "min";
    QVERIFY(first < 0 || first >= 0.8 * step.t90());
}

void TestConsProcSchedules::exactCurveHasT50_data()
{
    QTest::addColumn<double>("c");
    QTest::addColumn<double>("ends");
    QTest::newRow("c 0.01, 20 t90") << 0.01 << 20.0;
    QTest::newRow("c 0.1, a day") << 0.1 << 1440 / 8.48;
    QTest::newRow("c 1, a day") << 1.0 << 1440 / 0.848;
}

// Without secondary compression the curve never reaches the 100 % level; t50
// needs only d0 and d90.
void TestConsProcSchedules::exactCurveHasT50()
{
    QFETCH(double, c);
    QFETCH(double, ends);
    ConsOracle::Step step = labStep(c, 20, ends);
    ConsProcCalc calc;
    load(calc, ConsOracle::generate(step), step.h);
    calc.recalcMethod1();
    const Meth1Results r = calc.meth1Results();
    qInfo().noquote() << "t90" << r.t90 << "true" << step.t90() << "t50" << r.t50 << "true" << step.t50();
    QVERIFY(r.t90Valid && r.t50Valid);
    QVERIFY(std::fabs(error(r.t50, step.t50())) <= 0.08);
    QVERIFY(std::fabs(error(r.t90, step.t90())) <= 0.08);
}

void TestConsProcSchedules::t90DoesNotDriftWithTheStepLength_data()
{
    QTest::addColumn<double>("c");
    QTest::addColumn<double>("calpha");
    QTest::newRow("c 0.01, Calpha 0.01") << 0.01 << 0.01;
    QTest::newRow("c 0.1, Calpha 0.002") << 0.1 << 0.002;
    QTest::newRow("c 1, Calpha 0") << 1.0 << 0.0;
}

// The straight start is found from the start: a longer tail does not widen
// it and move t90.
void TestConsProcSchedules::t90DoesNotDriftWithTheStepLength()
{
    QFETCH(double, c);
    QFETCH(double, calpha);
    double t90[2] = {0, 0};
    const double ends[2] = {20, 200};
    for (int i = 0; i < 2; ++i) {
        ConsOracle::Step step = labStep(c, 20, ends[i]);
        step.calpha = calpha;
        ConsProcCalc calc;
        load(calc, ConsOracle::generate(step), step.h);
        calc.recalcMethod1();
        const Meth1Results r = calc.meth1Results();
        QVERIFY(r.t90Valid);
        t90[i] = r.t90;
        qInfo().noquote() << "ends at" << ends[i] << "t90: t90" << r.t90 << "true" << step.t90();
        QVERIFY(std::fabs(error(r.t90, step.t90())) <= 0.08);
    }
    QVERIFY(std::fabs(t90[1] / t90[0] - 1) <= 0.03);
}

void TestConsProcSchedules::lateLineOfTheLogMethod_data()
{
    QTest::addColumn<double>("calpha");
    QTest::addColumn<double>("micrometres");
    QTest::addColumn<double>("delta");
    QTest::newRow("Calpha 0.002") << 0.002 << 0.0 << 0.02;
    QTest::newRow("Calpha 0.01") << 0.01 << 0.0 << 0.02;
    QTest::newRow("Calpha 0.002, 1 um") << 0.002 << 1.0 << 0.02;
    QTest::newRow("noise only, 1 um") << 0.0 << 1.0 << 0.0;
}

// C2 lies on the late straight part: it neither reaches back into the
// primary curve nor shrinks to the scatter of the last readings.
void TestConsProcSchedules::lateLineOfTheLogMethod()
{
    QFETCH(double, calpha);
    QFETCH(double, micrometres);
    QFETCH(double, delta);
    ConsOracle::Step step = labStep(0.1, 20, 1440 / 8.48);
    step.calpha = calpha;
    step.delta = delta;
    step.noise = noiseOf(micrometres, 20);
    ConsProcCalc calc;
    const QVector<ConsOracle::Point> points = ConsOracle::generate(step);
    load(calc, points, step.h);
    calc.recalcMethod2();
    const Meth2Results r = calc.meth2Results();
    qInfo().noquote() << "t100" << r.t100 << (r.t100Valid ? "" : "(not valid)") << "t50" << r.t50 << "true"
                      << step.t50() << "Calpha" << r.Calpha << (r.CalphaValid ? "" : "(not valid)");
    QVERIFY(!r.t100Valid || r.t100 <= points.last().tMin);
    if (delta == 0) {
        QVERIFY(!r.t100Valid && !r.t50Valid);
        return;
    }
    QVERIFY(r.t50Valid && r.CalphaValid);
    QVERIFY(std::fabs(error(r.t50, step.t50())) <= (calpha > 0.002 ? 0.20 : 0.10));
    QVERIFY(std::fabs(error(r.Calpha, calpha)) <= 0.25);
}

// One reading 1 mm high at 102 min of a day's step moves no result by more
// than 10 %.
void TestConsProcSchedules::oneOutlyingReading()
{
    ConsOracle::Step step = labStep(0.01, 20, 1440 / 84.8);
    step.calpha = 0.002;
    QVector<ConsOracle::Point> points = ConsOracle::generate(step);
    ConsProcCalc plain;
    load(plain, points, step.h);
    plain.recalcMethod1();
    plain.recalcMethod2();
    for (ConsOracle::Point &p : points)
        if (p.tMin >= 102) {
            p.eps += 1.0 / 20;
            break;
        }
    ConsProcCalc hit;
    load(hit, points, step.h);
    hit.recalcMethod1();
    hit.recalcMethod2();
    const Meth1Results a = plain.meth1Results(), b = hit.meth1Results();
    const Meth2Results a2 = plain.meth2Results(), b2 = hit.meth2Results();
    qInfo().noquote() << "t50" << a.t50 << "->" << b.t50 << ", t90" << a.t90 << "->" << b.t90 << ", log t50"
                      << a2.t50 << "->" << b2.t50;
    QVERIFY(a.t50Valid && b.t50Valid && a.t90Valid && b.t90Valid && a2.t50Valid && b2.t50Valid);
    QVERIFY(std::fabs(error(b.t50, a.t50)) <= 0.10);
    QVERIFY(std::fabs(error(b.t90, a.t90)) <= 0.10);
    QVERIFY(std::fabs(error(b2.t50, a2.t50)) <= 0.10);
}

void TestConsProcSchedules::heightsThatAreNoHeights_data()
{
    QTest::addColumn<double>("millimetres");
    QTest::newRow("0") << 0.0;
    QTest::newRow("-20 mm") << -20.0;
    QTest::newRow("NaN") << double(NAN);
}

// No Cv and no speeds from a height that is not a positive number; t50 and
// t90 stand.
void TestConsProcSchedules::heightsThatAreNoHeights()
{
    QFETCH(double, millimetres);
    Rig rig(millimetres);
    const Speed before = rig.specimen.speedCD();
    ConsOracle::Step step = labStep(0.1, 20, 20);
    step.calpha = 0.002;
    rig.feed(step);
    const Meth1Results r = rig.results();
    QVERIFY(r.t90Valid && r.t50Valid);
    QVERIFY(!r.CvValid);
    Meth2Results r2;
    rig.processor.instance()->recalcMethod2(&r2);
    QVERIFY(!r2.CvValid);
    QVERIFY(rig.specimen.speedCD() == before);
}

// Each step is computed with the height at its start: the specimen's height
// less the settlement so far.
void TestConsProcSchedules::laterStepsUseThePresentHeight()
{
    Rig rig(20);
    QVERIFY(std::fabs(rig.processor.instance()->h() - 2.0) < 1e-12);
    rig.series.addPoint(0.0, base());
    rig.series.addPoint(0.1, base().addSecs(60));
    rig.processor.clearData();
    QVERIFY(std::fabs(rig.processor.instance()->h() - 1.8) < 1e-12);
}

void TestConsProcSchedules::badInputMakesNoResult_data()
{
    QTest::addColumn<QVector<double>>("times");
    QTest::addColumn<QVector<double>>("eps");
    QVector<double> t, equal, one, rising;
    for (int i = 0; i < 60; ++i) {
        t << i * 0.5;
        equal << 0.01;
        one << 5.0;
        rising << 0.001 * i;
    }
    QVector<double> falling, backwards, withNan = rising;
    for (int i = 0; i < 60; ++i) {
        falling << 0.05 - 0.02 * (1 - std::exp(-i / 10.0));
        backwards << 30 - i * 0.5;
    }
    withNan[30] = std::nan("");
    QTest::newRow("no points") << QVector<double>() << QVector<double>();
    QTest::newRow("one point") << QVector<double>{1.0} << QVector<double>{0.01};
    QTest::newRow("equal readings") << t << equal;
    QTest::newRow("one time stamp") << one << rising;
    QTest::newRow("clock backwards") << backwards << rising;
    QTest::newRow("a reading not a number") << t << withNan;
    QTest::newRow("swelling") << t << falling;
}

// Nothing breaks and nothing that the readings cannot back is flagged valid.
void TestConsProcSchedules::badInputMakesNoResult()
{
    QFETCH(QVector<double>, times);
    QFETCH(QVector<double>, eps);
    ConsProcCalc calc;
    calc.setH(2.0);
    setLiveChoices(calc);
    for (int i = 0; i < times.size(); ++i)
        calc.addPoint({i, eps[i], times[i]});
    calc.recalcMethod1();
    calc.recalcMethod2();
    const Meth1Results r1 = calc.meth1Results();
    const Meth2Results r2 = calc.meth2Results();
    QVERIFY(!r1.t90Valid && !r1.t50Valid && !r1.t100Valid && !r1.CvValid);
    QVERIFY(!r2.t100Valid && !r2.t50Valid && !r2.CvValid);
}

void TestConsProcSchedules::rampGivesCredibleT90OrNone_data()
{
    QTest::addColumn<double>("c");
    QTest::addColumn<double>("immediate");
    QTest::addColumn<double>("rampSeconds");
    QTest::newRow("c 0.01, 20 % immediate, 60 s") << 0.01 << 0.2 << 60.0;
    QTest::newRow("c 0.01, 60 s") << 0.01 << 0.0 << 60.0;
    QTest::newRow("c 0.1, 20 % immediate, 60 s") << 0.1 << 0.2 << 60.0;
    QTest::newRow("c 0.1, 60 s") << 0.1 << 0.0 << 60.0;
    QTest::newRow("c 1, 20 % immediate, 60 s") << 1.0 << 0.2 << 60.0;
    QTest::newRow("c 0.001, 300 s") << 0.001 << 0.2 << 300.0;
}

// A load that the frame takes a minute to reach (the exact response to a
// linear ramp, the loading reporting the load reached as it locks on it):
// the ramp is no straight start. Where the true t90 is at least ten times the
// ramp, t90 comes within 8 %; where the ramp is too long against the step to
// tell, there is no t90, no speeds and no lineT100Plotted(true) before
// 0.8·t90.
void TestConsProcSchedules::rampGivesCredibleT90OrNone()
{
    QFETCH(double, c);
    QFETCH(double, immediate);
    QFETCH(double, rampSeconds);
    Rig rig(20);
    const Speed speedBefore = rig.specimen.speedCD();
    ConsOracle::Step step = labStep(c, 20, 20);
    step.epsI = immediate * step.delta;
    step.rampMinutes = rampSeconds / 60;
    double now = 0, firstLine = -1;
    connect(&rig.processor, &ConsolidationProcessor::lineT100Plotted, [&](bool flag) {
        if (flag && firstLine < 0)
            firstLine = now;
        return flag;
    });
    bool reached = false;
    rig.feed(step, [&](double t) {
        if (!reached && t > step.rampMinutes) {
            reached = true;
            rig.processor.loadReached();
        }
        now = t;
    });
    const Meth1Results r = rig.results();
    qInfo().noquote() << "t90" << (r.t90Valid ? "" : "!") << r.t90 << "true" << step.t90() << "; t50"
                      << (r.t50Valid ? "" : "!") << r.t50 << "true" << step.t50() << "; first line at"
                      << firstLine / step.t90() << "t90";
    const bool longStep = step.t90() >= 10 * step.rampMinutes;
    if (longStep)
        QVERIFY(r.t90Valid);
    if (r.t90Valid)
        QVERIFY2(std::fabs(error(r.t90, step.t90())) <= 0.08, qPrintable(QString::number(r.t90)));
    if (r.t50Valid)
        QVERIFY2(std::fabs(error(r.t50, step.t50())) <= 0.10, qPrintable(QString::number(r.t50)));
    QVERIFY2(firstLine < 0 || firstLine >= 0.8 * step.t90(), qPrintable(QString::number(firstLine)));
    if (rig.specimen.speedCD() != speedBefore) {
        const double speed = 0.1 * 20 / (34 * step.t50());
        QVERIFY(std::fabs(error(rig.specimen.speedCD().toMillimetersPerMinute(), speed)) <= 0.10);
    }
}

void TestConsProcSchedules::clockChangeMidStepChangesNoResult_data()
{
    QTest::addColumn<double>("atT90");
    QTest::addColumn<int>("jumpSeconds");
    for (double at : {0.3, 1.0, 3.0}) {
        QTest::newRow(qPrintable(QStringLiteral("set back 1 h at %1 t90").arg(at))) << at << -3600;
        QTest::newRow(qPrintable(QStringLiteral("set forward 1 h at %1 t90").arg(at))) << at << 3600;
    }
}

// The computer's clock set back or forward by an hour during a step (the
// readings stamped as a running test stamps them): every result of both
// methods and the moment the step's t100 is reported are those of the
// undisturbed step.
void TestConsProcSchedules::clockChangeMidStepChangesNoResult()
{
    QFETCH(double, atT90);
    QFETCH(int, jumpSeconds);
    ConsOracle::Step step = labStep(0.01, 20, 20);
    step.epsI = 0.05 * step.delta;
    step.calpha = 0.002;
    const QVector<ConsOracle::Point> points = ConsOracle::generate(step);
    auto run = [&](bool moved) {
        ClockGuard guard;
        qint64 steadyMs = 0;
        bool changed = false;
        TestClock::setSources(
            [&] { return base().addMSecs(steadyMs + (changed ? jumpSeconds * 1000 : 0)); }, [&] { return steadyMs; });
        Rig rig(20);
        Outcome o;
        double now = 0;
        connect(&rig.processor, &ConsolidationProcessor::lineT100Plotted, [&](bool flag) {
            if (flag && o.firstLine < 0)
                o.firstLine = now;
            return flag;
        });
        for (const ConsOracle::Point &p : points) {
            now = p.tMin;
            steadyMs = p.seconds * 1000;
            changed = moved && p.tMin >= atT90 * step.t90();
            rig.series.addPoint(p.eps, TestClock::now());
        }
        o.m1 = rig.results();
        rig.processor.instance()->recalcMethod2(&o.m2);
        return o;
    };
    const Outcome plain = run(false);
    const Outcome moved = run(true);
    QVERIFY(plain.m1.t90Valid && plain.m1.t50Valid && plain.m2.t50Valid && plain.m2.CalphaValid);
    auto same = [](bool va, double a, bool vb, double b) { return va == vb && (!va || std::fabs(b / a - 1) <= 1e-9); };
    QVERIFY(same(plain.m1.t90Valid, plain.m1.t90, moved.m1.t90Valid, moved.m1.t90));
    QVERIFY(same(plain.m1.t50Valid, plain.m1.t50, moved.m1.t50Valid, moved.m1.t50));
    QVERIFY(same(plain.m1.t100Valid, plain.m1.t100, moved.m1.t100Valid, moved.m1.t100));
    QVERIFY(same(plain.m2.t50Valid, plain.m2.t50, moved.m2.t50Valid, moved.m2.t50));
    QVERIFY(same(plain.m2.t100Valid, plain.m2.t100, moved.m2.t100Valid, moved.m2.t100));
    QVERIFY(same(plain.m2.CalphaValid, plain.m2.Calpha, moved.m2.CalphaValid, moved.m2.Calpha));
    QCOMPARE(moved.firstLine, plain.firstLine);
}

void TestConsProcSchedules::fastStartIsNoStraightStart_data()
{
    QTest::addColumn<double>("c");
    QTest::addColumn<double>("heightMm");
    QTest::addColumn<double>("share");
    QTest::addColumn<double>("tauSeconds");
    QTest::addColumn<int>("schedule");
    const int dense = int(ConsOracle::Schedule::Dense), increment = int(ConsOracle::Schedule::Increment);
    for (double share : {0.05, 0.15})
        for (double tau : {5.0, 60.0}) {
            const QString what = QString("%1 % in %2 s").arg(100 * share).arg(tau);
            QTest::newRow(qPrintable("c 0.01, every second, " + what)) << 0.01 << 20.0 << share << tau << dense;
            // An 18-mm specimen's increment as it is often logged: a true t90
            // of 5.45 min.
            QTest::newRow(qPrintable("increment, c 0.126, " + what)) << 0.126 << 18.0 << share << tau << increment;
        }
    // The fast component lasts as long as the consolidation's straight run.
    QTest::newRow("c 0.1, every second, 15 % in 60 s") << 0.1 << 20.0 << 0.15 << 60.0 << dense;
}

// A real curve is no Terzaghi curve at its start: a fast initial component
// (seating, a fast part of the settlement) of 5 to 15 % of the primary
// settlement, read every second, makes a short steep run that is no
// straight start. The constructions take the consolidation's own: the
// square-root t90 within 10 % of the consolidation's exact t90, the
// logarithmic t50 within 15 %, wherever the fast component is over (three
// time constants) by a tenth of t90; where it lasts longer the start cannot
// be told apart, and a result that is there is as close.
void TestConsProcSchedules::fastStartIsNoStraightStart()
{
    QFETCH(double, c);
    QFETCH(double, heightMm);
    QFETCH(double, share);
    QFETCH(double, tauSeconds);
    QFETCH(int, schedule);
    Rig rig(heightMm);
    ConsOracle::Step step = labStep(c, heightMm, 20);
    step.epsI = 0.05 * step.delta;
    step.calpha = 0.002;
    step.fastShare = share;
    step.fastTau = tauSeconds / 60;
    step.schedule = ConsOracle::Schedule(schedule);
    if (step.schedule == ConsOracle::Schedule::Increment)
        step.endFactor = 23 * 60 / step.t90();
    rig.feed(step);
    const Meth1Results r = rig.results();
    Meth2Results m2;
    rig.processor.instance()->recalcMethod2(&m2);
    if (3 * step.fastTau <= step.t90() / 10)
        QVERIFY(r.t90Valid && m2.t50Valid);
    if (r.t90Valid)
        QVERIFY2(std::fabs(error(r.t90, step.t90())) <= 0.10, qPrintable(QString::number(r.t90)));
    if (m2.t50Valid)
        QVERIFY2(std::fabs(error(m2.t50, step.t50())) <= 0.15, qPrintable(QString::number(m2.t50)));
}

void TestConsProcSchedules::crossingBetweenSparseReadings_data()
{
    QTest::addColumn<double>("t90Minutes");
    for (double t90 : {40.0, 50.0, 60.0, 75.0})
        QTest::newRow(qPrintable(QStringLiteral("t90 %1 min").arg(t90))) << t90;
}

// The 90 % point falls between readings an hour apart (an 18-mm increment
// logged every second, then every minute, after 30 min every hour): it is
// read on the curve between them, within 10 % of the true t90, not at the
// middle of the two readings.
void TestConsProcSchedules::crossingBetweenSparseReadings()
{
    QFETCH(double, t90Minutes);
    ConsOracle::Step step = labStep(0.848 * 0.81 / t90Minutes, 18, 23 * 60 / t90Minutes);
    step.calpha = 0.002;
    step.schedule = ConsOracle::Schedule::Increment;
    ConsProcCalc calc;
    load(calc, ConsOracle::generate(step), step.h);
    calc.recalcMethod1();
    const Meth1Results r = calc.meth1Results();
    qInfo().noquote() << "t90" << (r.t90Valid ? "" : "!") << r.t90 << "true" << step.t90();
    QVERIFY(r.t90Valid);
    QVERIFY2(std::fabs(error(r.t90, step.t90())) <= 0.10, qPrintable(QString::number(r.t90)));
}

void TestConsProcSchedules::loggedIncrementIsReadWithinBounds_data()
{
    QTest::addColumn<double>("t90Minutes");
    QTest::addColumn<double>("micrometres");
    for (double noise : {0.0, 1.0})
        for (double t90 : {1.5, 2.5, 5.0, 20.0, 60.0, 120.0})
            QTest::newRow(qPrintable(QStringLiteral("t90 %1 min, %2 um").arg(t90).arg(noise))) << t90 << noise;
}

// An 18-mm specimen's increment as it is logged: every second for 170 s,
// then every minute, after 30 min every hour, for 23 h. Wherever its t90
// falls (among the readings a second, a minute or an hour apart), the
// square-root t90 comes within 10 %, the logarithmic t50 within 15 % and
// Calpha within 25 %: a crossing is read between the two readings around
// it, and the steepest line over log t does not end where the readings thin
// out.
void TestConsProcSchedules::loggedIncrementIsReadWithinBounds()
{
    QFETCH(double, t90Minutes);
    QFETCH(double, micrometres);
    Rig rig(18);
    ConsOracle::Step step = labStep(0.848 * 0.81 / t90Minutes, 18, 23 * 60 / t90Minutes);
    step.epsI = 0.05 * step.delta;
    step.calpha = 0.002;
    step.noise = noiseOf(micrometres, 18);
    step.seed = unsigned(t90Minutes * 10);
    step.schedule = ConsOracle::Schedule::Increment;
    rig.feed(step);
    const Meth1Results r = rig.results();
    Meth2Results m2;
    rig.processor.instance()->recalcMethod2(&m2);
    qInfo().noquote() << "t90" << (r.t90Valid ? "" : "!") << r.t90 << "true" << step.t90() << "; log t50"
                      << (m2.t50Valid ? "" : "!") << m2.t50 << "true" << step.t50() << "; Calpha"
                      << (m2.CalphaValid ? "" : "!") << m2.Calpha;
    QVERIFY(r.t90Valid && m2.t50Valid && m2.CalphaValid);
    QVERIFY2(std::fabs(error(r.t90, step.t90())) <= 0.10, qPrintable(QString::number(r.t90)));
    QVERIFY2(std::fabs(error(m2.t50, step.t50())) <= 0.15, qPrintable(QString::number(m2.t50)));
    QVERIFY2(std::fabs(error(m2.Calpha, step.calpha)) <= 0.25, qPrintable(QString::number(m2.Calpha)));
}

void TestConsProcSchedules::straightStartLineOfScatteredReadings_data()
{
    QTest::addColumn<double>("t90Minutes");
    QTest::addColumn<unsigned>("seed");
    for (double t90 : {60.0, 120.0})
        for (unsigned seed : {840070u, 420070u, 5u, 6u})
            QTest::newRow(qPrintable(QStringLiteral("t90 %1 min, seed %2").arg(t90).arg(seed))) << t90 << seed;
}

// A slow increment logged every second, then every minute, with readings
// that scatter by 1 um: its straight start over the square root of time is
// carried by a dozen readings a minute apart. The line drawn through that
// stretch is the line of its readings, as steep as the one through the same
// increment read without scatter, and the t90 it gives comes within 10 %.
void TestConsProcSchedules::straightStartLineOfScatteredReadings()
{
    QFETCH(double, t90Minutes);
    QFETCH(unsigned, seed);
    auto run = [&](double micrometres, double &slope) {
        Rig rig(18);
        ConsOracle::Step step = labStep(0.848 * 0.81 / t90Minutes, 18, 23 * 60 / t90Minutes);
        step.calpha = 0.002;
        step.noise = noiseOf(micrometres, 18);
        step.seed = seed;
        step.schedule = ConsOracle::Schedule::Increment;
        rig.feed(step);
        const ConsProcCalc &calc = static_cast<ConsProcPluginInstance *>(rig.processor.instance())->calc();
        double kb = 0;
        slope = 0;
        if (!calc.meth1ABLineCoef(slope, kb))
            slope = std::nan("");
        return rig.results();
    };
    double exactSlope = 0, slope = 0;
    run(0, exactSlope);
    const Meth1Results r = run(1, slope);
    const double truth = t90Minutes; // 0.848 (H/2)² / c
    qInfo().noquote() << "slope" << slope << "without scatter" << exactSlope << "; t90" << (r.t90Valid ? "" : "!")
                      << r.t90 << "true" << truth;
    QVERIFY2(std::fabs(error(slope, exactSlope)) <= 0.02, qPrintable(QString::number(error(slope, exactSlope))));
    QVERIFY(r.t90Valid);
    QVERIFY2(std::fabs(error(r.t90, truth)) <= 0.10, qPrintable(QString::number(r.t90)));
}

void TestConsProcSchedules::rampedLoadGivesRightResultOrNone_data()
{
    QTest::addColumn<double>("rampSeconds");
    QTest::addColumn<double>("ramps");
    QTest::addColumn<double>("immediate");
    for (double ramp : {10.0, 60.0, 300.0})
        for (double ramps : {2.0, 5.0, 10.0, 30.0, 100.0})
            for (double immediate : {0.0, 0.2})
                if (ramp != 300 || ramps < 100)
                    QTest::newRow(qPrintable(QStringLiteral("%1 s, t90 %2 ramps, %3 % immediate")
                                                 .arg(ramp)
                                                 .arg(ramps)
                                                 .arg(100 * immediate)))
                        << ramp << ramps << immediate;
}

// A load the frame brings up linearly: once twice the ramp has passed, the
// curve over √t is straight for a long run. Wherever t90 is at least ten
// ramps there is a square-root t90 within 10 % and a logarithmic t50 within
// 15 %; where it is shorter a result that is there is as close.
void TestConsProcSchedules::rampedLoadGivesRightResultOrNone()
{
    QFETCH(double, rampSeconds);
    QFETCH(double, ramps);
    QFETCH(double, immediate);
    Rig rig(20);
    const double t90 = ramps * rampSeconds / 60;
    ConsOracle::Step step = labStep(0.848 / t90, 20, std::max(20.0, 1440 / t90));
    step.epsI = immediate * step.delta;
    step.calpha = 0.002;
    step.rampMinutes = rampSeconds / 60;
    bool reached = false;
    rig.feed(step, [&](double t) {
        if (!reached && t >= step.rampMinutes) {
            reached = true;
            rig.processor.loadReached();
        }
    });
    const Meth1Results r = rig.results();
    Meth2Results m2;
    rig.processor.instance()->recalcMethod2(&m2);
    qInfo().noquote() << "t90" << (r.t90Valid ? "" : "!") << r.t90 << "true" << step.t90() << "; log t50"
                      << (m2.t50Valid ? "" : "!") << m2.t50 << "true" << step.t50();
    if (ramps >= 10)
        QVERIFY(r.t90Valid && m2.t50Valid);
    if (r.t90Valid)
        QVERIFY2(std::fabs(error(r.t90, step.t90())) <= 0.10, qPrintable(QString::number(r.t90)));
    if (m2.t50Valid)
        QVERIFY2(std::fabs(error(m2.t50, step.t50())) <= 0.15, qPrintable(QString::number(m2.t50)));
}

void TestConsProcSchedules::incrementOfARealShapeAsByHand_data()
{
    QTest::addColumn<double>("micrometres");
    QTest::newRow("no noise") << 0.0;
    QTest::newRow("1 um") << 1.0;
}

// An increment as a laboratory logged it (18 mm, 0.44 mm in 23 h, the
// curve straight over √t from 1 s to about 50 s, its primary part drawn out
// at the end, secondary compression): hand constructions read t90 327-344 s
// over √t, t50 103 s and t100 830 s over log t. The processing reads them
// within 15 %, wherever the readings change from a second to a minute apart.
void TestConsProcSchedules::incrementOfARealShapeAsByHand()
{
    QFETCH(double, micrometres);
    Rig rig(18);
    ConsOracle::Step step = ConsOracle::realIncrement(0.02);
    step.noise = noiseOf(micrometres, 18);
    rig.feed(step);
    const Meth1Results r = rig.results();
    Meth2Results m2;
    rig.processor.instance()->recalcMethod2(&m2);
    qInfo().noquote() << "t90" << (r.t90Valid ? "" : "!") << r.t90 * 60 << "s; log t50" << (m2.t50Valid ? "" : "!")
                      << m2.t50 * 60 << "s, t100" << (m2.t100Valid ? "" : "!") << m2.t100 * 60 << "s";
    QVERIFY(r.t90Valid && m2.t50Valid && m2.t100Valid);
    QVERIFY2(r.t90 * 60 >= 0.85 * 327 && r.t90 * 60 <= 1.15 * 344, qPrintable(QString::number(r.t90 * 60)));
    QVERIFY2(std::fabs(error(m2.t50 * 60, 103)) <= 0.15, qPrintable(QString::number(m2.t50 * 60)));
    QVERIFY2(std::fabs(error(m2.t100 * 60, 830)) <= 0.15, qPrintable(QString::number(m2.t100 * 60)));
}

void TestConsProcSchedules::strongSecondaryCompressionGivesRightResultOrNone_data()
{
    QTest::addColumn<bool>("realShape");
    // Terzaghi curves: the late line's slope over the steep one's (whose
    // slope is 0.686 of the primary consolidation per tenfold); the real
    // increment's shape: its secondary compression in mm per tenfold.
    QTest::addColumn<double>("secondary");
    QTest::addColumn<double>("micrometres");
    for (double micrometres : {0.0, 1.0}) {
        for (double ratio : {0.2, 0.3, 0.4, 0.5})
            QTest::newRow(qPrintable(QStringLiteral("Terzaghi, slopes %1, %2 um").arg(ratio).arg(micrometres)))
                << false << ratio << micrometres;
        for (double mm : {0.05, 0.06, 0.07})
            QTest::newRow(qPrintable(QStringLiteral("real shape, %1 mm per tenfold, %2 um").arg(mm).arg(micrometres)))
                << true << mm << micrometres;
    }
}

// Secondary compression strong enough that the late line rises at 0.2 to
// 0.5 of the steep one's slope: the lines still meet at a clear angle, and
// their meeting point, not a rule for Terzaghi curves, gives the 100 %
// point, unless the corner leaves it uncertain. Every valid logarithmic t50
// lies within 15 % of the exact one on a Terzaghi curve and within 20 % of
// the whole primary part's on the real increment's shape (103 s, as the
// hand construction reads it), every valid t100 there within 35 % of the
// hand construction's 830 s (of 0.05 mm per tenfold); a step without noise whose late line rises at
// no more than 0.3 of the steep one's slope has its t50.
void TestConsProcSchedules::strongSecondaryCompressionGivesRightResultOrNone()
{
    QFETCH(bool, realShape);
    QFETCH(double, secondary);
    QFETCH(double, micrometres);
    const double heightMm = realShape ? 18 : 20;
    ConsOracle::Step step;
    if (realShape) {
        step = ConsOracle::realIncrement(secondary);
    } else {
        step = labStep(0.1, 20, 1440 / 8.48);
        step.calpha = secondary * 0.686 * step.delta;
    }
    step.noise = noiseOf(micrometres, heightMm);
    step.seed = 11;
    Rig rig(heightMm);
    rig.feed(step);
    Meth2Results m2;
    rig.processor.instance()->recalcMethod2(&m2);
    const InternalCalcData &d = static_cast<ConsProcPluginInstance *>(rig.processor.instance())->calc().internalData();
    QVERIFY(d.Meth2C1LineCoefValid && d.Meth2C2LineCoefValid && d.Meth2C1LineCoefKa > 0);
    const double ratio = d.Meth2C2LineCoefKa / d.Meth2C1LineCoefKa;
    const double t50 = step.primaryT50();
    qInfo().noquote() << "slopes" << ratio << "; log t50" << (m2.t50Valid ? "" : "!") << m2.t50 * 60 << "s (true"
                      << t50 * 60 << "s), t100" << (m2.t100Valid ? "" : "!") << m2.t100 * 60 << "s";
    QVERIFY2(ratio >= 0.15 && ratio <= 0.55, qPrintable(QString::number(ratio)));
    if (m2.t50Valid)
        QVERIFY2(std::fabs(error(m2.t50, t50)) <= (realShape ? 0.20 : 0.15), qPrintable(QString::number(m2.t50 * 60)));
    if (realShape && m2.t100Valid)
        QVERIFY2(std::fabs(error(m2.t100 * 60, 830)) <= 0.35, qPrintable(QString::number(m2.t100 * 60)));
    if (micrometres == 0 && ratio <= 0.3)
        QVERIFY(m2.t50Valid);
}

void TestConsProcSchedules::logT100WaitsForTheSecondaryPart_data()
{
    QTest::addColumn<double>("c");
    QTest::addColumn<double>("heightMm");
    QTest::addColumn<double>("calpha");
    QTest::addColumn<double>("micrometres");
    QTest::addColumn<unsigned>("seed");
    // The step ends with a valid t100 (where the scatter leaves its end
    // uncertain it may end without one).
    QTest::addColumn<bool>("endsWithOne");
    QTest::newRow("c 0.1, 20 mm") << 0.1 << 20.0 << 0.002 << 1.0 << 3u << true;
    QTest::newRow("c 0.5, 25 mm") << 0.5 << 25.0 << 0.002 << 1.0 << 3u << true;
    QTest::newRow("c 1, 25 mm") << 1.0 << 25.0 << 0.002 << 1.0 << 3u << true;
    // Scatter of 5 um: the steep stretch narrows to a few readings whose
    // line is too steep.
    for (unsigned seed : {1u, 2u})
        for (double c : {0.1, 1.0})
            for (double calpha : {0.0, 0.002})
                QTest::newRow(qPrintable(QStringLiteral("5 um, c %1, Calpha %2, seed %3").arg(c).arg(calpha).arg(seed)))
                    << c << 20.0 << calpha << 5.0 << seed << false;
    // A strong secondary compression at 1 um: the late line nearly parallel
    // to the steep one, the 100 % point taken from the steepest reading,
    // whose place the scatter leaves uncertain.
    for (unsigned seed : {2u, 3u})
        for (double c : {0.1, 1.0})
            for (double h : {20.0, 25.0})
                QTest::newRow(qPrintable(QStringLiteral("Calpha 0.01, 1 um, c %1, %2 mm, seed %3").arg(c).arg(h).arg(seed)))
                    << c << h << 0.01 << 1.0 << seed << false;
}

// A day's step read with scatter, the logarithmic construction redrawn at
// every reading as the live view redraws it: until the curve has a secondary
// part the late line is a chord of the primary curve's tail and meets the
// steep line early, and where the scatter leaves the lines' meeting point
// uncertain it is no result. Every valid t100 of the step lies within 15 %
// of the one the whole noise-free step gives.
void TestConsProcSchedules::logT100WaitsForTheSecondaryPart()
{
    QFETCH(double, c);
    QFETCH(double, heightMm);
    QFETCH(double, calpha);
    QFETCH(double, micrometres);
    QFETCH(unsigned, seed);
    QFETCH(bool, endsWithOne);
    ConsOracle::Step step = labStep(c, heightMm, 1440 / (0.848 * (heightMm / 20) * (heightMm / 20) / c));
    step.calpha = calpha;
    double reference = 0;
    {
        Rig rig(heightMm);
        rig.feed(step);
        Meth2Results m2;
        rig.processor.instance()->recalcMethod2(&m2);
        QVERIFY(m2.t100Valid);
        reference = m2.t100;
    }
    step.noise = noiseOf(micrometres, heightMm);
    step.seed = seed;
    Rig rig(heightMm);
    double worst = 0, worstAt = -1, worstT100 = 0;
    int valid = 0;
    Meth2Results m2;
    for (const ConsOracle::Point &p : ConsOracle::generate(step)) {
        rig.series.addPoint(p.eps, base().addSecs(p.seconds));
        rig.processor.instance()->recalcMethod2(&m2);
        valid += m2.t100Valid;
        if (m2.t100Valid && std::fabs(error(m2.t100, reference)) > worst) {
            worst = std::fabs(error(m2.t100, reference));
            worstAt = p.tMin;
            worstT100 = m2.t100;
        }
    }
    qInfo().noquote() << "t100 of the noise-free step" << reference << "min; furthest valid one" << worstT100
                      << "min at" << worstAt << "min (t90" << step.t90() << "min);" << valid
                      << "readings with a valid one, the last" << (m2.t100Valid ? "valid" : "not valid");
    QVERIFY2(worst <= 0.15, qPrintable(QString::number(worstT100)));
    if (endsWithOne)
        QVERIFY(m2.t100Valid);
}

QTEST_MAIN(TestConsProcSchedules)
#include "tst_consprocschedules.moc"
