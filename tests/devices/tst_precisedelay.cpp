/*
 * Runs PreciseDelay on a real event loop, with a signal spy counting its timeouts and an elapsed
 * timer measuring the wait. Together the tests pin down three rules: a delay fires once and not
 * early, a second start replaces the first, and a stopped delay stays quiet.
 */
#include "PreciseDelay.h"

#include <QtTest>

class TestPreciseDelay : public QObject
{
    Q_OBJECT
private slots:
    void firesOnceNotEarly_data();
    void firesOnceNotEarly();
    void restartReplacesPendingDelay();
    void stopCancels();
};

void TestPreciseDelay::firesOnceNotEarly_data()
{
    // The delay wakes a little early and waits out the rest; shorter delays
    // than that lead, too.
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("0 ms") << 0;
    QTest::newRow("1 ms") << 1;
    QTest::newRow("3 ms (write delay)") << 3;
    QTest::newRow("10 ms (resend delay)") << 10;
}

void TestPreciseDelay::firesOnceNotEarly()
{
    QFETCH(int, milliseconds);
    PreciseDelay delay;
    QSignalSpy fired(&delay, &PreciseDelay::timeout);
    QElapsedTimer clock;
    clock.start();
    delay.start(milliseconds);
    QVERIFY(delay.isActive());
    QVERIFY(fired.wait(15000));
    // Compared in nanoseconds because elapsed() drops fractions: 3 ms must reach 3000000 ns.
    // Lateness is tolerated up to the 15 s wait.
    QVERIFY(clock.nsecsElapsed() >= 1000000LL * milliseconds);
    QVERIFY(!delay.isActive());
    QTest::qWait(30);
    QCOMPARE(fired.count(), 1);
}

void TestPreciseDelay::restartReplacesPendingDelay()
{
    PreciseDelay delay;
    QSignalSpy fired(&delay, &PreciseDelay::timeout);
    QElapsedTimer clock;
    clock.start();
    delay.start(3);
    // If the 3 ms start survived, the wait would end on it and the 40 ms check would fail.
    delay.start(40);
    QVERIFY(fired.wait(15000));
    QVERIFY(clock.elapsed() >= 40);
    QTest::qWait(30);
    QCOMPARE(fired.count(), 1);
}

void TestPreciseDelay::stopCancels()
{
    PreciseDelay delay;
    QSignalSpy fired(&delay, &PreciseDelay::timeout);
    delay.start(5);
    QTest::qSleep(10); // expired meanwhile, not yet seen by the event loop
    delay.stop();
    // The event loop first runs here, so an expiry that stop() left pending would be counted.
    QTest::qWait(40);
    QCOMPARE(fired.count(), 0);
    QVERIFY(!delay.isActive());
}

QTEST_GUILESS_MAIN(TestPreciseDelay)
#include "tst_precisedelay.moc"
