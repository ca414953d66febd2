// The timer for spans of weeks: a span longer than a QTimer takes runs in
// pieces of at most a day and ends once, after the last piece; a repeating
// timer begins the whole span again. Pieces are passed by invoking the piece
// handler, so a month takes no time.

#include "LongTimer.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 DayMs = 24LL * 3600 * 1000;

// Passes the running piece at once.
bool passPiece(LongTimer &timer)
{
    return QMetaObject::invokeMethod(&timer, "onPieceTimeout");
}

} // namespace

class TestLongTimer : public QObject
{
    Q_OBJECT

private slots:
    void spanInPieces_data();
    void spanInPieces();
    void repeatingBeginsAgain();
    void stopDropsTheSpan();
    void spanOfAnyNumber_data();
    void spanOfAnyNumber();
};

void TestLongTimer::spanInPieces_data()
{
    QTest::addColumn<qint64>("spanMs");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("firstPieceMs");

    QTest::newRow("spent: ends at once") << qint64(0) << 1 << 0;
    QTest::newRow("3 s: one piece") << qint64(3000) << 1 << 3000;
    QTest::newRow("exactly a day: one piece") << DayMs << 1 << int(DayMs);
    QTest::newRow("a day and a second: two") << DayMs + 1000 << 2 << int(DayMs);
    QTest::newRow("30 days, past the int range") << 30 * DayMs << 30 << int(DayMs);
    QTest::newRow("a year") << 365 * DayMs + 5 << 366 << int(DayMs);
}

void TestLongTimer::spanInPieces()
{
    QFETCH(qint64, spanMs);
    QFETCH(int, pieces);
    QFETCH(int, firstPieceMs);

    LongTimer timer;
    QSignalSpy timeouts(&timer, &LongTimer::timeout);
    timer.start(spanMs);
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), spanMs);
    QCOMPARE(timer.pieceInterval(), firstPieceMs);
    // What is left counts the pieces still to come.
    QVERIFY(timer.remainingTime() <= spanMs);
    QVERIFY(timer.remainingTime() > spanMs - 1000);

    for (int piece = 1; piece < pieces; ++piece) {
        QVERIFY(passPiece(timer));
        QCOMPARE(timeouts.count(), 0);
        QVERIFY(timer.isActive());
        QVERIFY(timer.pieceInterval() <= LongTimer::PieceMs);
    }
    QVERIFY(passPiece(timer));
    QCOMPARE(timeouts.count(), 1);
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.remainingTime(), qint64(0));
}

void TestLongTimer::repeatingBeginsAgain()
{
    LongTimer timer;
    timer.setSingleShot(false);
    QSignalSpy timeouts(&timer, &LongTimer::timeout);
    timer.start(2 * DayMs);
    for (int round = 1; round <= 2; ++round) {
        QVERIFY(passPiece(timer));
        QVERIFY(passPiece(timer));
        QCOMPARE(timeouts.count(), round);
        QVERIFY(timer.isActive());
        QVERIFY(timer.remainingTime() > 2 * DayMs - 1000);
    }
}

void TestLongTimer::stopDropsTheSpan()
{
    LongTimer timer;
    QSignalSpy timeouts(&timer, &LongTimer::timeout);
    timer.start(40 * DayMs);
    QVERIFY(passPiece(timer));
    timer.stop();
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.remainingTime(), qint64(0));
    // Started again, the whole span runs afresh.
    timer.start(1500);
    QTRY_COMPARE_WITH_TIMEOUT(timeouts.count(), 1, 15000);
}

void TestLongTimer::spanOfAnyNumber_data()
{
    QTest::addColumn<double>("milliseconds");
    QTest::addColumn<qint64>("spanMs");

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("negative: spent") << -5000.0 << qint64(0);
    QTest::newRow("not a number: spent") << std::nan("") << qint64(0);
    QTest::newRow("rounded") << 1499.6 << qint64(1500);
    QTest::newRow("60 days") << 60.0 * DayMs << 60 * DayMs;
    QTest::newRow("endless: the longest span") << inf << qint64(9.0e15);
}

void TestLongTimer::spanOfAnyNumber()
{
    QFETCH(double, milliseconds);
    QFETCH(qint64, spanMs);
    QCOMPARE(LongTimer::spanMs(milliseconds), spanMs);
}

QTEST_GUILESS_MAIN(TestLongTimer)
#include "tst_longtimer.moc"
