/*
 * Exercises a time series of measured points: adding, replacing and clearing points, the minimum
 * and maximum, and the look-back that finds the point a given span before the last one. Each test
 * builds its own series from one fixed start time plus offsets, so results depend neither on the
 * wall clock nor on another test. The look-back is checked twice, with hand-written rows that name
 * the expected index and on random series against a plain linear search used as the reference. In
 * both, a point's value tells which point was returned.
 */
#include "ExperimentData.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace Measurements;

class TestExperimentData : public QObject
{
    Q_OBJECT

private slots:
    void emptySeries();
    void baseValueShiftsOnlyLaterPoints();
    void pointBefore_data();
    void pointBefore();
    void pointBeforeLongAndZeroSpan();
    void pointBeforeMatchesBackwardWalk_data();
    void pointBeforeMatchesBackwardWalk();
    void minMax();
    void replacePoint();
    void clearAndRelease();
    void accessors();

private:
    static const QDateTime &t0();
};

// The static local is built on the first call, so no date object is created during static
// initialisation, and callers share one instance by reference.
const QDateTime &TestExperimentData::t0()
{
    static const QDateTime t(QDate(2026, 3, 1), QTime(10, 0, 0));
    return t;
}

// The plain reading of the look-back: walk from the last point backwards and
// take the first point whose time is not after the target.
static int backwardWalk(const ExperimentData &series, double spanSeconds)
{
    if (series.isEmpty())
        return -1;
    // The walk would give the same answer, because the last point's own time equals the target.
    if (spanSeconds == 0.0)
        return series.size() - 1;
    // The cast cuts the fraction towards zero, so 2.7 looks back 2 s and 0.5 looks back 0 s.
    // Milliseconds of the last point stay in the target.
    const QDateTime target = series.lastPoint().time.addSecs(-qint64(spanSeconds));
    for (int i = series.size() - 1; i >= 0; --i) {
        if (series.pointAt(i).time <= target)
            return i;
    }
    return -1;
}

void TestExperimentData::emptySeries()
{
    ExperimentData series;
    QVERIFY(series.isEmpty());
    QCOMPARE(series.size(), 0);
    // Reading the last point of an empty series is allowed and gives an invalid point with value
    // 0.
    QCOMPARE(series.lastPoint().value, 0.0);
    QVERIFY(!series.lastPoint().isValid());
    QVERIFY(!series.pointBefore(TimeInterval(10.0)).isValid());
    QVERIFY(!series.pointBefore(TimeInterval(0.0)).isValid());
    QCOMPARE(series.duration().value(), 0.0);
    QCOMPARE(series.minValue(), 0.0);
    QCOMPARE(series.maxValue(), 0.0);
    QCOMPARE(series.lastIncrement(), 0.0);
    QVERIFY(!series.firstPointTime().isValid());
    QVERIFY(!series.lastPointTime().isValid());
    QVERIFY(series.values().isEmpty());
}

void TestExperimentData::baseValueShiftsOnlyLaterPoints()
{
    ExperimentData series;
    QSignalSpy inserted(&series, &ExperimentData::pointInserted);
    series.addPoint(1.0, t0());
    series.addPoint(2.0, t0().addSecs(1));
    // The base is added when a point is stored, not when it is read: 3.0 becomes 8.0, while 1.0
    // and 2.0 stay. Setting it emits no pointInserted, hence three signals for three additions.
    series.setBaseValue(5.0);
    series.addPoint(3.0, t0().addSecs(2));
    QCOMPARE(inserted.count(), 3);
    QCOMPARE(series.values(), (QVector<double>{1.0, 2.0, 8.0}));
    QCOMPARE(series.maxValue(), 8.0);
    QCOMPARE(series.lastIncrement(), 6.0);
}

void TestExperimentData::pointBefore_data()
{
    QTest::addColumn<QVector<int>>("secondsOfPoints");
    QTest::addColumn<double>("span");
    QTest::addColumn<int>("expectedIndex"); // -1: the empty point

    const QVector<int> evenly{0, 1, 2, 3};
    // The last point is at 3 s and 2.7 is cut to 2, so the target is 1 s, which is index 1.
    QTest::newRow("2.7 s looks back 2 s") << evenly << 2.7 << 1;
    QTest::newRow("3 s reaches the first") << evenly << 3.0 << 0;
    // 4.5 is cut to 4, so the target lies 1 s before the first point and no point qualifies.
    QTest::newRow("longer than the series") << evenly << 3.5 + 1.0 << -1;
    QTest::newRow("under a second gives the last") << evenly << 0.4 << 3;
    // The target lies 5 s after the last point, so the last point already qualifies.
    QTest::newRow("negative span gives the last") << evenly << -5.0 << 3;
    QTest::newRow("equal times: highest index") << QVector<int>{0, 5, 5, 5, 9} << 4.0 << 3;
    QTest::newRow("equal times at the end") << QVector<int>{0, 5, 5} << 0.5 << 2;
    // The target is 30 - 12 = 18 s. Index 4 (6 s) is the highest index not after it, although
    // index 1 (10 s) is nearer in time.
    QTest::newRow("out of order after a resume") << QVector<int>{0, 10, 20, 5, 6, 30} << 12.0 << 4;
    QTest::newRow("out of order, answer before the dip") << QVector<int>{0, 10, 20, 5, 6, 30} << 26.0 << 0;
    // The target is 30 - 25 = 5 s. Index 4 at 6 s is too late, and index 3 matches exactly.
    QTest::newRow("out of order, answer at the dip") << QVector<int>{0, 10, 20, 5, 6, 30} << 25.5 << 3;
    QTest::newRow("single point, span 1") << QVector<int>{7} << 1.0 << -1;
    // NaN and 1e300 have no qint64 value, and casting them is undefined in C++, so these spans
    // appear here and not in the comparison with backwardWalk().
    QTest::newRow("NaN span") << evenly << double(NAN) << -1;
    QTest::newRow("huge span") << evenly << 1e300 << -1;
}

// Values start at 100 so that index 0 cannot be mistaken for the empty point, whose value is 0.
void TestExperimentData::pointBefore()
{
    QFETCH(QVector<int>, secondsOfPoints);
    QFETCH(double, span);
    QFETCH(int, expectedIndex);
    ExperimentData series;
    for (int i = 0; i < secondsOfPoints.size(); ++i)
        series.addPoint(100.0 + i, t0().addSecs(secondsOfPoints[i]));

    const ExperimentData::Point p = series.pointBefore(TimeInterval(span));
    if (expectedIndex < 0) {
        QVERIFY(!p.isValid());
        QCOMPARE(p.value, 0.0);
    } else {
        QVERIFY(p.isValid());
        QCOMPARE(p.value, 100.0 + expectedIndex);
    }
}

void TestExperimentData::pointBeforeLongAndZeroSpan()
{
    ExperimentData series;
    for (int i = 0; i < 5; ++i)
        series.addPoint(i, t0().addDays(i));
    // The last point is on day 4, so the target is day 1.5 and the point of day 1 is found.
    // Exactly 4 days still reaches day 0, and one minute more finds nothing.
    QCOMPARE(series.pointBeforeLong(TimeLongInterval::fromDaysHoursMinutes(2, 12, 0)).value, 1.0);
    QCOMPARE(series.pointBeforeLong(TimeLongInterval::fromDaysHoursMinutes(4, 0, 0)).value, 0.0);
    QVERIFY(!series.pointBeforeLong(TimeLongInterval::fromDaysHoursMinutes(4, 0, 1)).isValid());
    QCOMPARE(series.pointBefore(TimeInterval(0.0)).value, 4.0);
}

void TestExperimentData::pointBeforeMatchesBackwardWalk_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("disorder"); // percent of points stepping back in time
    QTest::addColumn<bool>("withReplacements");
    QTest::newRow("in order") << 1u << 0 << false;
    QTest::newRow("some out of order") << 2u << 5 << false;
    QTest::newRow("mostly out of order") << 3u << 60 << false;
    QTest::newRow("out of order with replacements") << 4u << 10 << true;
}

void TestExperimentData::pointBeforeMatchesBackwardWalk()
{
    QFETCH(quint32, seed);
    QFETCH(int, disorder);
    QFETCH(bool, withReplacements);
    // A fixed seed gives the same sequence on each run, so a failing i and span can be reproduced.
    QRandomGenerator rng(seed);
    ExperimentData series;
    qint64 clockMs = 0;
    for (int i = 0; i < 3000; ++i) {
        // Steps of 0 to 3 s with milliseconds; sometimes a jump back (a resume).
        if (int(rng.bounded(100)) < disorder)
            clockMs -= rng.bounded(60000);
        else
            clockMs += rng.bounded(3000) + (rng.bounded(4) == 0 ? 0 : 1000);
        series.addPoint(i, t0().addMSecs(clockMs));
        if (withReplacements && rng.bounded(50) == 0) {
            const int at = int(rng.bounded(series.size()));
            // The negative value is different for each i and cannot equal that of an added point.
            // The time lies up to 90 s back, at a random index, which disturbs the order in the
            // middle of the series too.
            series.replacePoint({-1.0 - i, t0().addMSecs(clockMs - rng.bounded(90000))}, at);
        }
        // Look-backs are mixed with additions, so anything the series remembers between calls is
        // tested as it grows. Checking each seventh step limits the cost of the linear reference
        // walk.
        if (i % 7 == 0) {
            for (double span : {0.0, 0.5, 1.0, 2.7, 5.0, 17.9, 60.0, 600.0, 4000.0}) {
                const int expected = backwardWalk(series, span);
                const ExperimentData::Point got = series.pointBefore(TimeInterval(span));
                if (expected < 0) {
                    QVERIFY2(!got.isValid(), qPrintable(QString("i=%1 span=%2").arg(i).arg(span)));
                } else {
                    const ExperimentData::Point want = series.pointAt(expected);
                    QVERIFY2(got.value == want.value && got.time == want.time,
                             qPrintable(QString("i=%1 span=%2 want #%3").arg(i).arg(span).arg(expected)));
                }
            }
        }
    }
}

void TestExperimentData::minMax()
{
    ExperimentData nanOnly;
    nanOnly.addPoint(std::nan(""), t0());
    nanOnly.addPoint(std::nan(""), t0().addSecs(1));
    // NaN never counts as an extreme. With nothing but NaN the opposite limits of double come
    // back, unlike the 0 of an empty series.
    QCOMPARE(nanOnly.minValue(), std::numeric_limits<double>::max());
    QCOMPARE(nanOnly.maxValue(), -std::numeric_limits<double>::max());

    ExperimentData series;
    const QVector<double> values{3.0, std::nan(""), -2.0, 7.5, 1.0};
    for (int i = 0; i < values.size(); ++i)
        series.addPoint(values[i], t0().addSecs(i));
    QCOMPARE(series.minValue(), -2.0);
    QCOMPARE(series.maxValue(), 7.5);

    // Replacing the extremes: they are found again among the remaining points.
    series.replacePoint({0.0, t0().addSecs(3)}, 3);
    series.replacePoint({0.5, t0().addSecs(2)}, 2);
    // The values are now 3, NaN, 0.5, 0 and 1, so the old extremes 7.5 and -2 must be gone.
    QCOMPARE(series.maxValue(), 3.0);
    QCOMPARE(series.minValue(), 0.0);
    series.addPoint(-9.0, t0().addSecs(9));
    QCOMPARE(series.minValue(), -9.0);
}

void TestExperimentData::replacePoint()
{
    ExperimentData series;
    series.addPoint(1.0, t0());
    series.addPoint(2.0, t0().addSecs(1));
    QSignalSpy inserted(&series, &ExperimentData::pointInserted);

    // With two points, index 2 is just past the end. It and -1 are ignored without a signal.
    series.replacePoint({9.0, t0().addSecs(5)}, 2);
    series.replacePoint({9.0, t0().addSecs(5)}, -1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(series.values(), (QVector<double>{1.0, 2.0}));

    series.replacePoint({9.0, t0().addSecs(5)}, 1);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(series.lastPoint().value, 9.0);
    QCOMPARE(series.lastPointTime(), t0().addSecs(5));
    // The last time moved to 5 s, so the target is 1 s. The replaced point no longer qualifies and
    // the first one does.
    QCOMPARE(series.pointBefore(TimeInterval(4.0)).value, 1.0);
}

void TestExperimentData::clearAndRelease()
{
    ExperimentData series;
    series.addPoint(1.0, t0());
    series.setBaseValue(2.0);
    QSignalSpy inserted(&series, &ExperimentData::pointInserted);
    series.clear();
    QVERIFY(series.isEmpty());
    QCOMPARE(series.minValue(), 0.0);
    series.addPoint(1.0, t0().addSecs(1));
    // clear() keeps the base value: 1.0 + 2.0 = 3.0.
    QCOMPARE(series.lastPoint().value, 3.0);
    QCOMPARE(series.minValue(), 3.0);
    series.release();
    QVERIFY(series.isEmpty());
    QVERIFY(!series.pointBefore(TimeInterval(1.0)).isValid());
    // Only the addition after clear() is counted, as neither clear() nor release() emits
    // pointInserted.
    QCOMPARE(inserted.count(), 1);
}

void TestExperimentData::accessors()
{
    ExperimentData series;
    series.addPoint(1.0, t0());
    series.addPoint(4.0, t0().addMSecs(1500));
    series.addPoint(2.0, t0().addMSecs(62900));
    QCOMPARE(series.pointFromEnd(0).value, 2.0);
    QCOMPARE(series.pointFromEnd(2).value, 1.0);
    QCOMPARE(series.pointAt(1).value, 4.0);
    QCOMPARE(series.firstPointTime(), t0());
    QCOMPARE(series.lastPointTime(), t0().addMSecs(62900));
    // 62.9 s between the first and last point is cut to 62, not rounded to 63.
    QCOMPARE(series.duration().value(), 62.0); // whole seconds
    QCOMPARE(series.lastIncrement(), -2.0);
}

QTEST_GUILESS_MAIN(TestExperimentData)
#include "tst_experimentdata.moc"
