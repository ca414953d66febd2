// The range a plot's axis shows about values that barely vary: widened about
// their middle so that its ticks differ in the digits a label shows, and a
// unit span about values that are all zero (the zeroed first reading of every
// curve), not ticks a millionth apart.

#include "AxisTicks.h"

#include <QtTest>

class TestAxisTicks : public QObject
{
    Q_OBJECT

private slots:
    void widened_data();
    void widened();
};

void TestAxisTicks::widened_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("widenedLower");
    QTest::addColumn<double>("widenedUpper");
    QTest::newRow("all zero") << 0.0 << 0.0 << -0.5 << 0.5;
    QTest::newRow("a constant") << 200.0 << 200.0 << 199.9 << 200.1;
    QTest::newRow("wandering in its last digits") << 5.0 << 5.001 << 4.9979995 << 5.0030005;
    QTest::newRow("near zero, not zero") << 1e-9 << 1e-9 << 1e-9 - 5e-7 << 1e-9 + 5e-7;
    QTest::newRow("wide enough, left alone") << -3.0 << 7.0 << -3.0 << 7.0;
    QTest::newRow("reversed") << 7.0 << -3.0 << -3.0 << 7.0;
}

void TestAxisTicks::widened()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, widenedLower);
    QFETCH(double, widenedUpper);
    AxisTicks::widen(lower, upper);
    QVERIFY2(std::abs(lower - widenedLower) < 1e-12 && std::abs(upper - widenedUpper) < 1e-12,
             qPrintable(QStringLiteral("%1 … %2").arg(lower, 0, 'g', 12).arg(upper, 0, 'g', 12)));
}

QTEST_GUILESS_MAIN(TestAxisTicks)
#include "tst_axisticks.moc"
