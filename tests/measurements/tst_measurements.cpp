/*
 * Pins down the numbers and texts that the measurement types produce. The expected values show
 * that value() is in SI units: metres per second, square and cubic metres, pascals, kilograms per
 * cubic metre. Three rules run through the tests: a divisor close to zero gives 0, NaN marks an
 * invalid measurement and spreads through sums, and a default-constructed quantity is a valid
 * zero. The time types are also turned into Russian texts and read back, including the cases in
 * which the text loses part of the value.
 */
#include "Measurements.h"

#include <QtTest>
#include <cmath>

using namespace Measurements;

// The slots share no state, so each can be run alone. registerMetaTypes() is needed by
// metaTypeNames() only, which calls it itself.
class TestMeasurements : public QObject
{
    Q_OBJECT

private slots:
    void conversions_data();
    void conversions();
    void guardedDivision_data();
    void guardedDivision();
    void nanIsInvalidEverywhere();
    void defaultsAreValidZero();
    void timeTexts_data();
    void timeTexts();
    void timeParsing_data();
    void timeParsing();
    void totalHours_data();
    void totalHours();
    void fromMinutes();
    void metaTypeNames();
};

void TestMeasurements::conversions_data()
{
    // The conversions are evaluated while the table is filled. conversions() then only compares
    // two plain numbers, each row with a tolerance suited to its size.
    QTest::addColumn<double>("actual");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");

    // 60 mm/min is 1 mm/s, that is 0.001 m/s or 1000 um/s.
    const Speed sixty = Speed::fromMillimetersPerMinute(60);
    QTest::newRow("60 mm/min is 0.001 m/s") << sixty.value() << 0.001 << 1e-15;
    QTest::newRow("and back to 60 mm/min") << sixty.toMillimetersPerMinute() << 60.0 << 1e-9;
    QTest::newRow("speed in um/s") << sixty.toMicrometersPerSecond() << 1000.0 << 1e-9;

    // The diameter is 0.038 m, so the area is pi x 0.038 x 0.038 / 4 = 0.0011341149 square metres.
    // diameter() has to undo exactly this step.
    const Area a38 = Area::fromDiameter(Length::fromMillimeters(38));
    QTest::newRow("area of 38 mm") << a38.value() << 0.0011341149 << 1e-10;
    QTest::newRow("diameter back") << a38.diameter().toMillimeters() << 38.0 << 1e-9;
    QTest::newRow("area in cm2") << Area::fromSquareCentimeters(10).value() << 1e-3 << 1e-15;

    // The area above times the height of 0.076 m gives 8.6192736e-5 cubic metres, and the factor
    // 1e6 to cubic centimetres gives 86.192736.
    const Volume v = Volume::fromDiameterAndHeight(Length::fromMillimeters(38), Length::fromMillimeters(76));
    QTest::newRow("cylinder 38x76") << v.value() << 8.6192736e-5 << 1e-12;
    QTest::newRow("cylinder in cm3") << v.toCubicCentimeters() << 86.192736 << 1e-5;
    QTest::newRow("mm3") << Volume::fromCubicMillimeters(1000).toCubicCentimeters() << 1.0 << 1e-12;

    // A tolerance of 0 asks for the exact double. It works here because 2.5 and 2500 both have
    // exact binary forms.
    QTest::newRow("kPa") << Pressure::fromKilopascals(2.5).value() << 2500.0 << 0.0;
    QTest::newRow("MPa") << Pressure::fromMegapascals(1.2).toKilopascals() << 1200.0 << 1e-9;
    QTest::newRow("force over area")
        << Pressure::fromForceAndArea(Force::fromNewtons(100), Area(0.01)).value() << 10000.0 << 1e-9;
    // This area lies just above the limit under which a divisor counts as zero, so the division
    // must take place: 1 / 2e-8 = 5e7. The wider tolerance fits the size of the result.
    QTest::newRow("area 2e-8 divides")
        << Pressure::fromForceAndArea(Force::fromNewtons(1), Area(2e-8)).value() << 5e7 << 1e-3;
    QTest::newRow("pressure to force") << Pressure(1000).toForce(Area(0.5)).toNewtons() << 500.0 << 0.0;
    QTest::newRow("um") << Length::fromMicrometers(312.5).toMillimeters() << 0.3125 << 1e-15;
    QTest::newRow("cm") << Length::fromMillimeters(25).toCentimeters() << 2.5 << 1e-15;
    QTest::newRow("kN") << Force::fromKilonewtons(1.5).toNewtons() << 1500.0 << 0.0;
    QTest::newRow("g/cm3") << Density::fromGramsPerCubicCentimeter(2.65).value() << 2650.0 << 1e-9;
}

void TestMeasurements::conversions()
{
    QFETCH(double, actual);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    // With <= a tolerance of 0 still accepts equal values, and a NaN result fails because its
    // comparison is false.
    QVERIFY2(std::fabs(actual - expected) <= tolerance,
             qPrintable(QStringLiteral("%1 != %2").arg(actual, 0, 'g', 12).arg(expected, 0, 'g', 12)));
}

void TestMeasurements::guardedDivision_data()
{
    QTest::addColumn<double>("divisor");
    QTest::addColumn<bool>("divides");
    // The limit is a magnitude of 1e-8 and belongs to the refused side: 1e-8 and -1e-8 give 0,
    // while 2e-8 divides and gives 4 / 2e-8 = 2e8. A NaN divisor also gives 0, so it does not turn
    // the result into NaN.
    QTest::newRow("zero") << 0.0 << false;
    QTest::newRow("1e-9") << 1e-9 << false;
    QTest::newRow("1e-8") << 1e-8 << false;
    QTest::newRow("-1e-8") << -1e-8 << false;
    QTest::newRow("nan") << std::nan("") << false;
    QTest::newRow("2e-8") << 2e-8 << true;
    QTest::newRow("-2e-8") << -2e-8 << true;
    QTest::newRow("2") << 2.0 << true;
}

void TestMeasurements::guardedDivision()
{
    QFETCH(double, divisor);
    QFETCH(bool, divides);
    // Every dividend below is 4, so one expected quotient serves all six divisions, whether by a
    // number or by another quantity. QCOMPARE allows doubles a relative error only, so an expected
    // 0 is met by nothing but zero.
    const double q = divides ? 4.0 / divisor : 0.0;
    QCOMPARE(Force(4).operator/(divisor).value(), q);
    QCOMPARE(Speed(4).operator/(divisor).value(), q);
    QCOMPARE(Pressure(4).operator/(divisor).value(), q);
    QCOMPARE(Pressure::fromForceAndArea(Force(4), Area(divisor)).value(), q);
    QCOMPARE(Length(4).ratio(Length(divisor)), q);
    QCOMPARE(Volume(4) / Volume(divisor), q);
}

void TestMeasurements::nanIsInvalidEverywhere()
{
    // NaN is the single mark of an invalid measurement: invalid() returns it, and building a
    // quantity from NaN by constructor or by unit gives the same state.
    const double n = std::nan("");
    QVERIFY(!Pressure(n).isValid());
    QVERIFY(!Length::fromMillimeters(n).isValid());
    QVERIFY(!Volume::invalid().isValid());
    QVERIFY(!Density(n).isValid());
    QVERIFY(std::isnan(Force::invalid().value()));

    // Every comparison with NaN is false; only "not equal" is true.
    QVERIFY(!(Pressure(n) == Pressure(n)));
    // Since < and >= are both false with NaN, neither operator may be written as the negation of
    // the other. The pairs of checks here would catch that.
    QVERIFY(!(Pressure(n) < Pressure(1)) && !(Pressure(n) >= Pressure(1)) && !(Pressure(n) > Pressure(1)));
    QVERIFY(!(Length(n) <= Length(1)) && !(Length(n) >= Length(1)) && !(Length(n) == Length(n)));
    QVERIFY(!(Force::invalid() < Force(1)) && !(Force::invalid() >= Force(1)));
    QVERIFY(!(Speed(n) == Speed(n)) && !(Speed(n) >= Speed(0)) && !(Speed(n) <= Speed(0)));
    // An invalid value differs even from itself, so equality cannot be used to look for one.
    // isValid() is the way to ask.
    QVERIFY(Speed(n) != Speed(n));
    QVERIFY(!(TimeInterval(n) >= TimeInterval(0)) && !(TimeInterval(n) < TimeInterval(0)));

    // NaN propagates through arithmetic.
    QVERIFY(!(Pressure(n) + Pressure(1)).isValid());
    // One invalid operand is enough to make the result invalid, on either operator.
    QVERIFY(!(Volume::invalid() - Volume(1)).isValid());
}

void TestMeasurements::defaultsAreValidZero()
{
    // An untouched quantity reads as a measured zero and not as a missing value. Code that needs
    // to say "unknown" has to set invalid() itself.
    QCOMPARE(Pressure().value(), 0.0);
    QVERIFY(Pressure().isValid());
    QVERIFY(Length().isValid());
    QVERIFY(Volume().isValid());
    QVERIFY(Density().isValid());
    QCOMPARE(Force().value(), 0.0);
    QCOMPARE(Speed().value(), 0.0);
    QCOMPARE(Area().value(), 0.0);
    QCOMPARE(TimeInterval().value(), 0.0);
    QCOMPARE(TimeLongInterval().value(), 0.0);
}

void TestMeasurements::timeTexts_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("shortText");
    QTest::addColumn<QString>("longText");
    // This is 90061 s, or 25 h 1 min 1 s. The short form wraps hours at 24 and shows 01, while the
    // long form carries the day separately.
    const double dhms = 86400 + 3600 + 60 + 1;
    QTest::newRow("one of each, hours wrap") << dhms << QString::fromUtf8("01 ч 01 м 01 с")
                                             << QString::fromUtf8("01 д 01 ч 01 м 01 c");
    QTest::newRow("7 s") << 7.0 << QString::fromUtf8("00 ч 00 м 07 с") << QString::fromUtf8("00 д 00 ч 00 м 07 c");
    // The long form counts days modulo 104, so 105 days show as 01 and the 104 days of the next
    // row as 00.
    QTest::newRow("105 days wrap at 104") << 105 * 86400.0 << QString::fromUtf8("00 ч 00 м 00 с")
                                          << QString::fromUtf8("01 д 00 ч 00 м 00 c");
    QTest::newRow("104 days") << 104 * 86400.0 << QString::fromUtf8("00 ч 00 м 00 с")
                              << QString::fromUtf8("00 д 00 ч 00 м 00 c");
    // Negative times are split by truncation towards zero: -61 s is -1 min and -1 s. The minus
    // sign takes up one of the two places, so no zero is added.
    QTest::newRow("negative") << -61.0 << QString::fromUtf8("00 ч -1 м -1 с")
                              << QString::fromUtf8("00 д 00 ч -1 м -1 c");
}

void TestMeasurements::timeTexts()
{
    QFETCH(double, seconds);
    QFETCH(QString, shortText);
    QFETCH(QString, longText);
    QCOMPARE(TimeInterval(seconds).toString(), shortText);
    QCOMPARE(TimeLongInterval(seconds).toString(), longText);
    // The long form ends with a Latin c, the short one with a Cyrillic с.
    QCOMPARE(longText.back(), QChar('c'));
    QCOMPARE(shortText.back(), QChar(0x0441));
}

// Step durations of days keep their days: the hours are not wrapped, and
// the text reads back to the same duration.
void TestMeasurements::totalHours_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("readBack");
    QTest::newRow("7 s") << 7.0 << QString::fromUtf8("00 ч 00 м 07 с") << 7.0;
    QTest::newRow("26 h") << 26 * 3600.0 << QString::fromUtf8("26 ч 00 м 00 с") << 26 * 3600.0;
    // 30 days are 30 x 24 = 720 h. The hours field simply grows to three digits, and fromString()
    // reads them back without a limit of 24.
    QTest::newRow("30 days 1 min 1 s") << 30 * 86400.0 + 61 << QString::fromUtf8("720 ч 01 м 01 с")
                                       << 30 * 86400.0 + 61;
    // Seconds are cut and not rounded, so 59.9 s shows as 59 and never as a full minute.
    QTest::newRow("fraction of a second dropped") << 59.9 << QString::fromUtf8("00 ч 00 м 59 с") << 59.0;
    // The text has no form for an invalid time. NaN is written as zeros and reads back as a valid
    // 0.
    QTest::newRow("not a number") << qQNaN() << QString::fromUtf8("00 ч 00 м 00 с") << 0.0;
}

void TestMeasurements::totalHours()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QFETCH(double, readBack);
    QCOMPARE(TimeInterval(seconds).toTotalHoursString(), text);
    QCOMPARE(TimeInterval::fromString(text).toSeconds(), readBack);
}

void TestMeasurements::timeParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("shortSeconds");
    QTest::addColumn<double>("longSeconds");
    // A text is split at spaces into numbers and units, six parts for the short form: 1 x 3600 + 2
    // x 60 + 3 = 3723 s. The long type reads this form as well.
    QTest::newRow("short form") << QString::fromUtf8("01 ч 02 м 03 с") << 3723.0 << 3723.0;
    QTest::newRow("short form unpadded") << QString::fromUtf8("5 ч 30 м 0 с") << 19800.0 << 19800.0;
    // A text with too few parts gives 0 as a whole. The hours and minutes that are there are not
    // used.
    QTest::newRow("four parts") << QString::fromUtf8("5 ч 30 м") << 0.0 << 0.0;
    // The eight parts give 3600 + 60 + 1 = 3661 s in the short type and 86400 s more, 90061 s, in
    // the long one.
    QTest::newRow("long form") << QString::fromUtf8("01 д 01 ч 01 м 01 c") << 3600.0 * 1 + 60 + 1 + 0.0
                               << 90061.0;
    // A part that is no number counts as 0 and the rest is still used, so only the 2 minutes
    // remain.
    QTest::newRow("not numbers count 0") << QString::fromUtf8("x ч 2 м y с") << 120.0 << 120.0;
    QTest::newRow("empty") << QString() << 0.0 << 0.0;
    // The second space adds an empty part. That makes five, which neither form accepts.
    QTest::newRow("double spaces keep empty parts") << QString::fromUtf8("1  ч 2 м") << 0.0 << 0.0;
}

void TestMeasurements::timeParsing()
{
    QFETCH(QString, text);
    QFETCH(double, shortSeconds);
    QFETCH(double, longSeconds);
    QCOMPARE(TimeInterval::fromString(text).toSeconds(), shortSeconds);
    QCOMPARE(TimeLongInterval::fromString(text).toSeconds(), longSeconds);
}

void TestMeasurements::fromMinutes()
{
    // 90.5 min would be 5430 s, but the fraction of a minute is dropped and 90 x 60 = 5400 s
    // remain.
    QCOMPARE(TimeLongInterval::fromMinutes(90.5).toSeconds(), 5400.0);
    QCOMPARE(TimeLongInterval::fromMinutes(1441).toSeconds(), 86460.0);
    // Round trip through the long text form.
    const TimeLongInterval t = TimeLongInterval::fromDaysHoursMinutesSeconds(3, 4, 5, 6);
    // The trip through the text is exact because 3 days stay below the wrap at 104 and the seconds
    // are whole.
    QCOMPARE(TimeLongInterval::fromString(t.toString()).toSeconds(), t.toSeconds());
    // This time stays under 24 hours, since the short text would lose anything beyond a day.
    const TimeInterval s = TimeInterval::fromHoursMinutesSeconds(23, 59, 58);
    QCOMPARE(TimeInterval::fromString(s.toString()).toSeconds(), s.toSeconds());
}

void TestMeasurements::metaTypeNames()
{
    // QMetaType::type() finds a type by its registered name, so registration has to come before
    // the lookups. The names are spelled with their namespace, and the variant below must report
    // the same spelling.
    registerMetaTypes();
    for (const char *name : {"Measurements::TimeInterval", "Measurements::TimeLongInterval",
                             "Measurements::Volume", "Measurements::Pressure"})
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    const QVariant v = QVariant::fromValue(Pressure::fromKilopascals(12.5));
    QCOMPARE(v.value<Pressure>().toKilopascals(), 12.5);
    QCOMPARE(QByteArray(v.typeName()), QByteArray("Measurements::Pressure"));
}

// No application object is created, as the tested types need no event loop.
QTEST_APPLESS_MAIN(TestMeasurements)
#include "tst_measurements.moc"
