/*
 * Checks the specimen's geometry and default state through its public interface, without a window.
 * A cylinder is built from its diameter and height, a volume change is applied either to both
 * dimensions or to the height alone, and the resulting sizes are compared with a cube root worked
 * out independently here. The initial dimensions must survive each accepted change, since the
 * reported changes are measured from them, and a refused change must leave the current dimensions
 * as they were.
 */
#include "Specimen.h"

#include <QtTest>
#include <cmath>

using namespace Measurements;

class TestSpecimen : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void setDimensionsKeepsInitial();
    void applyVolumeChange_data();
    void applyVolumeChange();
    void zeroVolumeStaysZero();
    void wholeVolumeOrMoreIsRefused_data();
    void wholeVolumeOrMoreIsRefused();
    void setFrozen();
};

// Sets both dimensions on a new specimen, so these values also become the initial ones that later
// changes are measured against.
static Specimen cylinder(double diameterMm, double heightMm)
{
    Specimen s;
    s.setDiameter(Length::fromMillimeters(diameterMm));
    s.setHeight(Length::fromMillimeters(heightMm));
    return s;
}

void TestSpecimen::defaults()
{
    Specimen s;
    QCOMPARE(s.triaxialType, 0);
    QCOMPARE(s.loadingType, 0);
    // The unset id is -1 because 0 is a real id: setId(0) below must make hasId() true.
    QCOMPARE(s.id(), -1);
    QVERIFY(!s.hasId());
    QVERIFY(s.name().isEmpty());
    QCOMPARE(s.soilType(), -1);
    QCOMPARE(s.frozenState(), -1);
    QCOMPARE(s.area().value(), 0.0);
    QCOMPARE(s.volume().value(), 0.0);
    QCOMPARE(s.depth().value(), 0.0);
    // Density and natural pressure start as invalid rather than zero, so a missing measurement can
    // be told from a measured 0.
    QVERIFY(!s.density().isValid());
    QVERIFY(!s.naturalPressure().isValid());
    QCOMPARE(s.buildingPressure().value(), 0.0);
    QCOMPARE(s.k0(), 0.7);
    QCOMPARE(s.t50(), 0.0);
    QCOMPARE(s.speedCD().toMillimetersPerMinute(), 0.2);
    QCOMPARE(s.speedCU().toMillimetersPerMinute(), 0.2);
    QCOMPARE(s.loadingSpeed().toMillimetersPerMinute(), 0.2);
    // A stress from a record without dimensions is 0 Pa.
    QCOMPARE(Pressure::fromForceAndArea(Force(100.0), s.area()).value(), 0.0);

    s.setId(0);
    QVERIFY(s.hasId());
}

void TestSpecimen::setDimensionsKeepsInitial()
{
    Specimen s = cylinder(38.0, 76.0);
    QCOMPARE(s.initialDiameter().toMillimeters(), 38.0);
    QCOMPARE(s.initialHeight().toMillimeters(), 76.0);
    QCOMPARE(s.diameterChange().value(), 0.0);
    QCOMPARE(s.heightChange().value(), 0.0);
    QCOMPARE(s.volumeChange().value(), 0.0);
    // Values are in SI units: 38 mm across gives a radius of 0.019 m.
    QVERIFY(qAbs(s.area().value() - Pi * 0.019 * 0.019) < 1e-15);
    QVERIFY(qAbs(s.volume().value() - Pi * 0.019 * 0.019 * 0.076) < 1e-15);
}

void TestSpecimen::applyVolumeChange_data()
{
    QTest::addColumn<bool>("heightOnly");
    QTest::addColumn<double>("lostFraction");
    QTest::newRow("both dimensions, 10 %") << false << 0.1;
    QTest::newRow("height only, 10 %") << true << 0.1;
    QTest::newRow("both dimensions, swelling 5 %") << false << -0.05;
    // The factor is cbrt(0.01) = 0.2154, so the height falls from 76 to about 16.37 mm and the
    // volume keeps 21.5 %, not 1 %.
    QTest::newRow("height only, 99 %") << true << 0.99;
}

void TestSpecimen::applyVolumeChange()
{
    QFETCH(bool, heightOnly);
    QFETCH(double, lostFraction);
    Specimen s = cylinder(38.0, 76.0);
    const Volume v0 = s.volume();
    // Each scaled dimension is multiplied by this factor. Losing 10 % gives cbrt(0.9) = 0.9655, so
    // 76 mm becomes about 73.38 mm; a negative loss gives a factor above 1.
    const double k = std::cbrt(1.0 - lostFraction);
    const Volume dV(v0.value() * lostFraction);

    QVERIFY(heightOnly ? s.applyVolumeChangeToHeight(dV) : s.applyVolumeChange(dV));

    QCOMPARE(s.initialDiameter().toMillimeters(), 38.0);
    QCOMPARE(s.initialHeight().toMillimeters(), 76.0);
    QVERIFY(qAbs(s.height().toMillimeters() - 76.0 * k) < 1e-9);
    const double d = heightOnly ? 38.0 : 38.0 * k;
    QVERIFY(qAbs(s.diameter().toMillimeters() - d) < 1e-9);
    QVERIFY(qAbs(s.heightChange().toMillimeters() - 76.0 * (1 - k)) < 1e-9);
    if (!heightOnly) {
        // Both dimensions scaled: the cylinder lost exactly dV.
        QVERIFY(qAbs(s.volumeChange().value() - dV.value()) < 1e-15);
    } else {
        // The factor is the cube root even when only the height is scaled.
        QVERIFY(qAbs(s.volume().value() - v0.value() * k) < 1e-15);
    }
}

void TestSpecimen::zeroVolumeStaysZero()
{
    // Without dimensions there is no volume to relate the change to. Both signs are accepted, and
    // the sizes stay exactly 0 instead of turning into NaN.
    Specimen s;
    QVERIFY(s.applyVolumeChange(Volume::fromCubicMillimeters(1000.0)));
    QVERIFY(s.applyVolumeChangeToHeight(Volume::fromCubicMillimeters(-1000.0)));
    QCOMPARE(s.diameter().value(), 0.0);
    QCOMPARE(s.height().value(), 0.0);
    QCOMPARE(s.volume().value(), 0.0);
}

void TestSpecimen::wholeVolumeOrMoreIsRefused_data()
{
    QTest::addColumn<bool>("heightOnly");
    QTest::addColumn<double>("lostFraction");
    QTest::newRow("both, twice the volume") << false << 2.0;
    QTest::newRow("height, twice the volume") << true << 2.0;
    // The limit itself is refused: a factor of 0 would leave a cylinder without size.
    QTest::newRow("both, exactly the volume") << false << 1.0;
    QTest::newRow("both, NaN") << false << double(NAN);
    QTest::newRow("height, NaN") << true << double(NAN);
}

void TestSpecimen::wholeVolumeOrMoreIsRefused()
{
    QFETCH(bool, heightOnly);
    QFETCH(double, lostFraction);
    Specimen s = cylinder(38.0, 76.0);
    s.setName("K-12");
    const Volume dV(s.volume().value() * lostFraction);

    // The expected warning must name the specimen; Qt Test fails the test if no such message
    // arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^bool Specimen::applyVolumeChange.*refused.*K-12"));
    QVERIFY(!(heightOnly ? s.applyVolumeChangeToHeight(dV) : s.applyVolumeChange(dV)));
    QCOMPARE(s.diameter().toMillimeters(), 38.0);
    QCOMPARE(s.height().toMillimeters(), 76.0);
}

void TestSpecimen::setFrozen()
{
    Specimen s;
    s.setFrozen(false);
    QCOMPARE(s.frozenState(), 0);
    s.setFrozen(true);
    QCOMPARE(s.frozenState(), 1);
}

QTEST_GUILESS_MAIN(TestSpecimen)
#include "tst_specimen.moc"
