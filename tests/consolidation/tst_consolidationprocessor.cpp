// The processor on a running experiment's series: three loading steps on one
// cumulative series, with a resume in the middle of the second, checked
// against Terzaghi curves with known t50.

#include "ConsOracle.h"
#include "ConsProcPluginInstance.h"
#include "ConsolidationProcessor.h"
#include "ExperimentData.h"
#include "Specimen.h"
#include "TestClock.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace Measurements;

namespace {

const double StepCv[] = {0.05, 0.01, 0.2};
const double StepHeightMm[] = {20.0, 19.5, 19.0};

struct StepOutcome
{
    double t50 = 0;            // the specimen's t50 at the end of the step
    double firstTrueTime = -1; // step time of the first lineT100Plotted(true)
    bool lastFlag = false;
    int trueBeforeTwentyPoints = 0;
};

QDateTime base()
{
    return QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
}

QVector<QVector<ConsOracle::Point>> program()
{
    QVector<ConsOracle::Step> steps;
    for (int i = 0; i < 3; ++i) {
        ConsOracle::Step step;
        step.cv = StepCv[i];
        step.h = StepHeightMm[i] / 10;
        step.zeroPoint = i == 0; // the series starts with the first point of step 1
        steps.append(step);
    }
    return ConsOracle::chain(steps);
}

double trueT50(int step)
{
    const double h = StepHeightMm[step] / 10;
    return 0.197 * h * h / StepCv[step];
}

// Runs the three steps; with interruptAt >= 0, step 2 is interrupted after
// that many of its points: the processing is saved, a new processor loads
// it and carries on with a fresh series.
QVector<StepOutcome> run(Specimen &specimen, int interruptAt, const QString &file)
{
    const auto steps = program();
    QVector<StepOutcome> outcomes;
    auto processor = std::make_unique<ConsolidationProcessor>(&specimen);
    processor->createWidget(nullptr);
    auto series = std::make_unique<ExperimentData>();
    processor->setExperimentData(series.get());
    // The fresh series after a resume starts at the last stored point.
    double valueOffset = 0;

    for (int s = 0; s < 3; ++s) {
        specimen.setHeight(Length::fromMillimeters(StepHeightMm[s]));
        processor->clearData();
        StepOutcome outcome;
        bool last = false;
        int pointsInStep = 0;
        double stepTime = 0;
        auto connection = QObject::connect(processor.get(), &ConsolidationProcessor::lineT100Plotted, [&](bool flag) {
            last = flag;
            if (flag && outcome.firstTrueTime < 0)
                outcome.firstTrueTime = stepTime;
            if (flag && pointsInStep < 20)
                ++outcome.trueBeforeTwentyPoints;
            return flag;
        });
        const qint64 stepStart = s == 0 ? 0 : steps[s - 1].last().seconds;
        for (int i = 0; i < steps[s].size(); ++i) {
            const ConsOracle::Point &p = steps[s][i];
            if (s == 1 && i == interruptAt) {
                QObject::disconnect(connection);
                processor->saveData(file);
                const ConsOracle::Point &previous = steps[s][i - 1];
                processor = std::make_unique<ConsolidationProcessor>(&specimen);
                processor->createWidget(nullptr);
                processor->loadData(file);
                processor->setRestored(true);
                if (!processor->restoreState())
                    return {};
                series = std::make_unique<ExperimentData>();
                processor->setExperimentData(series.get());
                valueOffset = previous.eps;
                connection = QObject::connect(processor.get(), &ConsolidationProcessor::lineT100Plotted,
                                              [&](bool flag) {
                                                  last = flag;
                                                  return flag;
                                              });
                series->addPoint(0.0, base().addSecs(previous.seconds));
            }
            ++pointsInStep;
            stepTime = (p.seconds - stepStart) / 60.0;
            series->addPoint(p.eps - valueOffset, base().addSecs(p.seconds));
        }
        QObject::disconnect(connection);
        outcome.lastFlag = last;
        outcome.t50 = specimen.t50();
        outcomes.append(outcome);
    }
    return outcomes;
}

} // namespace

class TestConsolidationProcessor : public QObject
{
    Q_OBJECT

private slots:
    void threeStepsOnOneSeries();
    void twentiethPointNeverPlotsTheLine();
    void speedsFromT50();
    void stopAndNonFinitePoints();
    void restoreWithoutData();
    void resumedStepTakesItsRowsBefore_data();
    void resumedStepTakesItsRowsBefore();
    void stepTimedFromItsStart();
    void loadKnownWithinASpan_data();
    void loadKnownWithinASpan();
};

void TestConsolidationProcessor::threeStepsOnOneSeries()
{
    QTemporaryDir dir;
    Specimen specimen;
    specimen.setDiameter(Length::fromMillimeters(38));
    const QVector<StepOutcome> straight = run(specimen, -1, QString());
    QCOMPARE(straight.size(), 3);
    for (int s = 0; s < 3; ++s) {
        const StepOutcome &o = straight[s];
        const double truth = trueT50(s);
        qInfo().noquote() << "step" << s + 1 << ": t50" << o.t50 << "true" << truth << "error"
                          << QString::number(100 * (o.t50 - truth) / truth, 'f', 2) << "%, t100 line from"
                          << o.firstTrueTime << "min";
        QVERIFY(o.lastFlag);
        QCOMPARE(o.trueBeforeTwentyPoints, 0);
        const double t90 = 0.848 * std::pow(StepHeightMm[s] / 10, 2) / StepCv[s];
        QVERIFY2(o.firstTrueTime >= t90, qPrintable(QString::number(o.firstTrueTime)));
        QVERIFY(std::fabs(o.t50 - truth) / truth <= 0.03);
    }
    // The speeds follow the last t50 and the specimen's height.
    const double h = specimen.height().toMillimeters();
    QVERIFY(std::fabs(specimen.speedCD().toMillimetersPerMinute() - 0.1 * h / (34 * specimen.t50())) < 1e-12);
    QVERIFY(std::fabs(specimen.speedCU().toMillimetersPerMinute() - 0.1 * h / (2.1 * specimen.t50())) < 1e-12);

    // Resumed before t90 of step 2 and long after its t100.
    const int stepTwoPoints = program().at(1).size();
    for (int at : {stepTwoPoints / 6, stepTwoPoints * 2 / 3}) {
        Specimen resumed;
        resumed.setDiameter(Length::fromMillimeters(38));
        const QVector<StepOutcome> interrupted = run(resumed, at, dir.filePath("step2.xml"));
        QCOMPARE(interrupted.size(), 3);
        for (int s = 1; s < 3; ++s) {
            const double change = std::fabs(interrupted[s].t50 - straight[s].t50) / straight[s].t50;
            qInfo().noquote() << "step" << s + 1 << "after a resume at point" << at << "of step 2: t50"
                              << interrupted[s].t50 << "change" << QString::number(100 * change, 'f', 4) << "%";
            QVERIFY(change < 0.001);
            QVERIFY(interrupted[s].lastFlag);
        }
    }
}

// The 20th point of a series is numbered 19: whatever the calculation says,
// the line counts as drawn from the 21st point on.
void TestConsolidationProcessor::twentiethPointNeverPlotsTheLine()
{
    Specimen specimen;
    specimen.setHeight(Length::fromMillimeters(20));
    ConsolidationProcessor processor(&specimen);
    processor.createWidget(nullptr);
    auto *instance = static_cast<ConsProcPluginInstance *>(processor.instance());
    instance->calc().setAbLimitValtype(LimitAuto);
    instance->calc().setAbMethod(LineByTwoPoints);
    instance->calc().commitUserChoice();
    ExperimentData series;
    processor.setExperimentData(&series);
    processor.setExperimentData(&series); // connected once
    QVector<bool> flags;
    connect(&processor, &ConsolidationProcessor::lineT100Plotted, [&](bool flag) {
        flags.append(flag);
        return flag;
    });
    // The worked square-root curve, √t = 0.5 … 10.5, timed from its first point.
    for (int i = 1; i <= 21; ++i) {
        const double s = 0.5 * i;
        const double eps = s <= 5 ? 0.01 * s : 0.05 + 0.002 * (s - 5);
        series.addPoint(eps, base().addSecs(15LL * i * i - 15));
        if (i == 20)
            QVERIFY(instance->method1Results().t100Valid);
    }
    QCOMPARE(flags.size(), 21);
    QVERIFY(!flags.at(19));
    QVERIFY(flags.at(20));
    QVERIFY(specimen.t50() > 0);
}

void TestConsolidationProcessor::speedsFromT50()
{
    Specimen specimen;
    specimen.setHeight(Length::fromMillimeters(20));
    // t50 = 5 min on a 20 mm specimen.
    ConsolidationProcessor processor(&specimen);
    auto *instance = static_cast<ConsProcPluginInstance *>(processor.instance());
    Meth1Results r;
    r.published = true;
    r.t50 = 5;
    r.t50Valid = true;
    instance->calc().setPublishedMeth1Results(r);
    QMetaObject::invokeMethod(&processor, "onT100Recalculated");
    QVERIFY(std::fabs(specimen.speedCD().toMillimetersPerMinute() - 0.0117647) < 1e-6);
    QVERIFY(std::fabs(specimen.speedCU().toMillimetersPerMinute() - 0.190476) < 1e-6);
    QCOMPARE(specimen.t50(), 5.0);
    // A t50 that is not valid does not reach the specimen.
    r.t50 = 9;
    r.t50Valid = false;
    instance->calc().setPublishedMeth1Results(r);
    QMetaObject::invokeMethod(&processor, "onT100Recalculated");
    QCOMPARE(specimen.t50(), 5.0);
}

void TestConsolidationProcessor::stopAndNonFinitePoints()
{
    Specimen specimen;
    specimen.setHeight(Length::fromMillimeters(20));
    ConsolidationProcessor processor(&specimen);
    QSignalSpy spy(&processor, &ConsolidationProcessor::lineT100Plotted);
    ExperimentData series;
    processor.setExperimentData(&series);
    processor.onStopRequested();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.last().at(0).toBool(), false);
    series.addPoint(0.001, base());
    series.addPoint(std::nan(""), base().addSecs(1)); // a transition interval
    series.addPoint(0.002, base().addSecs(2));
    QCOMPARE(spy.size(), 3);
    QList<ConsProcRecord> stored;
    processor.instance()->experimentData(stored);
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.last().tMin, 2.0 / 60);

    // A series given later replaces the first one.
    ExperimentData other;
    processor.setExperimentData(&other);
    series.addPoint(0.003, base().addSecs(3));
    processor.instance()->experimentData(stored);
    QCOMPARE(stored.size(), 2);
    processor.detachExperimentData(&other);
    other.addPoint(0.003, base());
    processor.instance()->experimentData(stored);
    QCOMPARE(stored.size(), 2);
}

void TestConsolidationProcessor::restoreWithoutData()
{
    Specimen specimen;
    ConsolidationProcessor processor(&specimen);
    processor.setRestored(true);
    QVERIFY(!processor.restoreState());
    // A new step before any series: timed from 0, h from the specimen.
    specimen.setHeight(Length::fromMillimeters(18));
    processor.clearData();
    QCOMPARE(processor.instance()->timeOrigin(), 0.0);
    QVERIFY(std::fabs(processor.instance()->h() - 1.8) < 1e-12);
}


namespace {

// The t90 of one loading step, its points fed as the panels feed them: all
// on one series, or cut at `cutMinutes` and resumed the way a panel resumes
// a step, the rows before the cut read back from the data file
// (takeStepRows) and the rest on the fresh series of the resumed run, which
// resumes `outageMinutes` after the cut: the readings of the outage are
// missing.
// A processor on the series of a 38 mm specimen 20 mm high.
struct ProcessorRig
{
    ProcessorRig()
    {
        specimen.setDiameter(Length::fromMillimeters(38));
        specimen.setHeight(Length::fromMillimeters(20));
        processor.setExperimentData(&series);
    }
    Specimen specimen;
    ConsolidationProcessor processor{&specimen};
    ExperimentData series;
};

Meth1Results stepResults(const QVector<ConsOracle::Point> &points, double cutMinutes, double outageMinutes = 0.0)
{
    ProcessorRig rig;
    ConsolidationProcessor &processor = rig.processor;
    ExperimentData &series = rig.series;
    int first = 0;
    if (cutMinutes >= 0.0) {
        QVector<double> minutes;
        QVector<double> values;
        while (first < points.size() && points.at(first).tMin < cutMinutes) {
            minutes << points.at(first).tMin;
            values << points.at(first).eps;
            ++first;
        }
        while (first < points.size() && points.at(first).tMin < cutMinutes + outageMinutes)
            ++first;
        processor.resumeAt(cutMinutes + outageMinutes, 0.0);
        processor.takeStepRows(minutes, values);
    }
    processor.clearData();
    // After a resume the series' points are stamped from the moment the
    // test resumed at, the test's clock.
    const QDateTime origin =
        cutMinutes >= 0.0 ? TestClock::now().addMSecs(qint64(-(cutMinutes + outageMinutes) * 60000.0)) : base();
    for (int i = first; i < points.size(); ++i)
        series.addPoint(points.at(i).eps, origin.addSecs(points.at(i).seconds));
    return processor.instance()->method1Results();
}

} // namespace

void TestConsolidationProcessor::resumedStepTakesItsRowsBefore_data()
{
    QTest::addColumn<double>("cutInT90");
    QTest::addColumn<double>("outageInT90"); // until the test resumed; no readings then
    QTest::addColumn<bool>("shown");         // false: the resumed step shows no t90
    QTest::newRow("cut at half its t90") << 0.5 << 0.0 << true;
    QTest::newRow("cut at a fifth of its t90") << 0.2 << 0.0 << true;
    QTest::newRow("cut at twice its t90") << 2.0 << 0.0 << true;
    // This step's straight start has its readings by a fifth of its t90,
    // not by a tenth: there it would be drawn across the outage.
    QTest::newRow("cut at half its t90, back after an outage") << 0.5 << 0.1 << true;
    QTest::newRow("cut at a fifth of its t90, back after an outage") << 0.2 << 0.1 << true;
    QTest::newRow("cut at a tenth of its t90, back after an outage") << 0.1 << 0.1 << false;
    // Cut before the step's first reading: the straight start after the
    // outage would stand on the flattening curve (+17 % at 0.4 of its t90).
    QTest::newRow("cut at its start, back at 0.4 of its t90") << 0.0 << 0.4 << false;
    QTest::newRow("cut at its start, back at 0.7 of its t90") << 0.0 << 0.7 << false;
}

// A step cut by a crash and resumed gives the t90 of the whole step: the
// processing takes the step's rows from before the cut as well. A straight
// start that would need readings from after an outage, where the step's own
// are missing, gives none.
void TestConsolidationProcessor::resumedStepTakesItsRowsBefore()
{
    QFETCH(double, cutInT90);
    QFETCH(double, outageInT90);
    QFETCH(bool, shown);
    const QDateTime fixed = base().addDays(1);
    TestClock::setSources([fixed] { return fixed; }, [] { return qint64(0); });
    ConsOracle::Step step;
    step.cv = 0.05;
    step.h = 2.0;
    step.zeroPoint = true;
    step.schedule = ConsOracle::Schedule::Logger;
    const QVector<ConsOracle::Point> points = ConsOracle::generate(step);
    const Meth1Results whole = stepResults(points, -1.0);
    const Meth1Results resumed = stepResults(points, cutInT90 * step.t90(), outageInT90 * step.t90());
    TestClock::setSources({}, {});
    QVERIFY(whole.t90Valid);
    qInfo().noquote() << "t90 whole" << whole.t90 << "resumed" << resumed.t90 << resumed.t90Valid << "true"
                      << step.t90();
    QCOMPARE(resumed.t90Valid, shown);
    if (!shown)
        return;
    QVERIFY2(std::fabs(resumed.t90 - whole.t90) <= 0.03 * whole.t90, qPrintable(QString::number(resumed.t90)));
}

// The test's first step begins before its series has a reading: the first
// one comes 0.6 s later, the next ones at the scans' pace a fraction of a
// second after whole seconds, and the load ramped over the step's first 2 s
// is reported then. The step's readings and its load are timed from the
// moment it began, to the millisecond, as they came.
void TestConsolidationProcessor::stepTimedFromItsStart()
{
    const QDateTime begun = base().addDays(2);
    QDateTime now = begun;
    TestClock::setSources([&now] { return now; }, [&now, begun] { return begun.msecsTo(now); });
    Specimen specimen;
    specimen.setHeight(Length::fromMillimeters(20.0));
    ConsolidationProcessor processor(&specimen);
    processor.createWidget(nullptr);
    ExperimentData series;
    processor.setExperimentData(&series);
    processor.clearData();
    const QVector<qint64> readingsMs{600, 1600, 2900, 5300, 9800};
    for (int i = 0; i < readingsMs.size(); ++i) {
        if (readingsMs.at(i) > 2000 && now < begun.addMSecs(2000)) {
            now = begun.addMSecs(2000);
            processor.loadReached();
        }
        now = begun.addMSecs(readingsMs.at(i));
        series.addPoint(0.001 * (i + 1), now);
    }
    TestClock::setSources({}, {});
    auto *instance = static_cast<ConsProcPluginInstance *>(processor.instance());
    // The load acted, as a whole, from the middle of its approach.
    QCOMPARE(instance->calc().approach(), 2.0 / 60.0);
    QList<ConsProcRecord> points;
    instance->experimentData(points);
    QCOMPARE(points.size(), readingsMs.size());
    for (int i = 0; i < points.size(); ++i)
        QVERIFY2(std::fabs(points.at(i).tMin - (readingsMs.at(i) - 1000) / 60000.0) < 1e-9,
                 qPrintable(QStringLiteral("reading %1 at %2 min").arg(i).arg(points.at(i).tMin)));
}

namespace {

// A step whose frame takes its load `appliedAt` minutes after the step began
// and brings it over 3 s, read by a program that stood still (no readings,
// no reads) from `stillFrom` to `stillTo` minutes of the step. The loading
// reports the load as its unit tells it: a hold that came while the program
// stood still is read at its end and came no earlier than the read before
// it; a target taken while it stood still is known taken only by its end.
Meth1Results spannedStep(ConsOracle::Step step, double appliedAt, double stillFrom, double stillTo)
{
    const QDateTime begun = base().addDays(3);
    QDateTime now = begun;
    TestClock::setSources([&now] { return now; }, [&now, begun] { return begun.msecsTo(now); });
    const auto at = [&](double minutes) { return begun.addMSecs(qint64(std::llround(minutes * 60000.0))); };
    step.rampMinutes = 0.05;
    step.schedule = ConsOracle::Schedule::Logger;
    const QVector<ConsOracle::Point> points = ConsOracle::generate(step);
    ProcessorRig rig;
    ConsolidationProcessor &processor = rig.processor;
    ExperimentData &series = rig.series;
    processor.clearData();
    const bool stood = stillTo > stillFrom;
    const bool takenInStill = stood && appliedAt > 0.0 && appliedAt <= stillTo;
    const double arrived = appliedAt + step.rampMinutes;
    const bool heldInStill = stood && arrived > stillFrom && arrived < stillTo;
    const double heldRead = heldInStill ? stillTo : arrived;
    bool reported = false;
    const auto report = [&] {
        processor.loadReachedWithin(at(heldRead), heldInStill ? at(stillFrom) : at(heldRead),
                                    takenInStill ? at(stillTo) : QDateTime());
        reported = true;
    };
    for (const ConsOracle::Point &point : points) {
        const double t = appliedAt + point.tMin;
        if (stood && t >= stillFrom && t < stillTo)
            continue;
        if (!reported && t > heldRead) {
            now = at(heldRead);
            report();
        }
        now = at(t);
        series.addPoint(point.eps, now);
    }
    TestClock::setSources({}, {});
    return processor.instance()->method1Results();
}

} // namespace

void TestConsolidationProcessor::loadKnownWithinASpan_data()
{
    QTest::addColumn<double>("t90");       // the step's, minutes
    QTest::addColumn<double>("appliedAt"); // the frame took the load, minutes into the step
    QTest::addColumn<double>("stillFrom"); // the program stood still from
    QTest::addColumn<double>("stillTo");   // to, minutes into the step
    QTest::addColumn<bool>("shown");
    // The hold read only after 0.83 min of standing still, the load still
    // away from its level at the read before: a span of a fifth of a t90 of
    // 4.24 min, a twenty-fourth of one of 20 min.
    QTest::newRow("hold read after a long still time") << 4.24 << 0.0 << 0.02 << 0.85 << false;
    QTest::newRow("hold read after a long still time, a slow step") << 20.0 << 0.0 << 0.02 << 0.85 << true;
    // The same still time before the board took the target: the load may
    // have been applied anywhere in it.
    QTest::newRow("target taken after a long still time") << 4.24 << 0.8 << 0.0 << 0.85 << false;
    QTest::newRow("target taken after a long still time, a slow step") << 20.0 << 0.8 << 0.0 << 0.85 << true;
    // Standing still for 5 s: the span is small against the t90, the
    // results those of the step read on schedule.
    QTest::newRow("hold read after a short still time") << 4.24 << 0.0 << 0.02 << 0.1 << true;
    QTest::newRow("target taken after a short still time") << 4.24 << 0.08 << 0.0 << 0.1 << true;
}

// The load's arrival known only within a span: the step is timed from the
// middle of it and its results count only where the longest approach the
// span allows is short against the t90; those that count are the step's own.
void TestConsolidationProcessor::loadKnownWithinASpan()
{
    QFETCH(double, t90);
    QFETCH(double, appliedAt);
    QFETCH(double, stillFrom);
    QFETCH(double, stillTo);
    QFETCH(bool, shown);
    ConsOracle::Step step;
    step.h = 2.0;
    step.cv = 0.848 * step.h * step.h / t90;
    // The same step read on schedule, its load taken as it was given.
    const Meth1Results plain = spannedStep(step, 0.0, 0.0, 0.0);
    const Meth1Results spanned = spannedStep(step, appliedAt, stillFrom, stillTo);
    qInfo().noquote() << "t90 read on schedule" << plain.t90 << plain.t90Valid << "with the span" << spanned.t90
                      << spanned.t90Valid << "true" << step.t90();
    QVERIFY(plain.t90Valid);
    QVERIFY2(std::fabs(plain.t90 / step.t90() - 1.0) <= 0.05, qPrintable(QString::number(plain.t90)));
    QCOMPARE(spanned.t90Valid, shown);
    if (!shown)
        return;
    if (stillTo - stillFrom < 0.2)
        QVERIFY2(std::fabs(spanned.t90 / plain.t90 - 1.0) <= 0.03, qPrintable(QString::number(spanned.t90)));
    // Within the accuracy the processing is held to (12 %).
    QVERIFY2(std::fabs(spanned.t90 / step.t90() - 1.0) <= 0.12, qPrintable(QString::number(spanned.t90)));
}

QTEST_MAIN(TestConsolidationProcessor)
#include "tst_consolidationprocessor.moc"
