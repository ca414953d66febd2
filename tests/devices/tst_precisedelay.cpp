#include "PreciseDelay.h"

#include <QtTest>

class TestPreciseDelay : public QObject
{
    Q_OBJECT
private slots:
    void firesOnceNotEarly();
    void restartReplacesPendingDelay();
    void stopCancels();
};

void TestPreciseDelay::firesOnceNotEarly()
{
    PreciseDelay delay;
    QSignalSpy fired(&delay, &PreciseDelay::timeout);
    QElapsedTimer clock;
    clock.start();
    delay.start(3);
    QVERIFY(delay.isActive());
    QVERIFY(fired.wait(5000));
    QVERIFY(clock.nsecsElapsed() >= 3000000);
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
    delay.start(40);
    QVERIFY(fired.wait(5000));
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
    QTest::qWait(40);
    QCOMPARE(fired.count(), 0);
    QVERIFY(!delay.isActive());
}

QTEST_GUILESS_MAIN(TestPreciseDelay)
#include "tst_precisedelay.moc"
