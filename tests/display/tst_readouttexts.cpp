// The shared readout texts: exact characters, no surrounding blanks, and the
// two-placeholder title patterns of the panels.

#include "ReadoutTexts.h"

#include <QtTest>

// Compares the shared text constants with literals, character by character. texts_data fills a
// table with one row per constant, and texts runs once for each row, so a wrong constant is
// reported under its row name. titlePatterns then puts two of the constants into panel titles
// through chained arg() calls.
class TestReadoutTexts : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void titlePatterns();
};

void TestReadoutTexts::texts_data()
{
    // Each constant is wrapped in QString below because Qt Test checks the type of a streamed
    // value against the type of its column.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("calibrate") << QString(strCalibrate) << QStringLiteral("Тарировать");
    QTest::newRow("zero") << QString(strZero) << QStringLiteral("Обнулить");
    QTest::newRow("reset zero") << QString(strResetZero) << QStringLiteral("Сбросить ноль");
    QTest::newRow("force") << QString(strForce) << QStringLiteral("усилие");
    QTest::newRow("deform") << QString(strDeform) << QStringLiteral("деформация");
    QTest::newRow("pressure") << QString(strPressure) << QStringLiteral("давление");
    QTest::newRow("position") << QString(strPosition) << QStringLiteral("положение");
    QTest::newRow("temperature top") << QString(strTemperatureTop) << QStringLiteral("температура верха");
    QTest::newRow("temperature controller") << QString(strTemperatureController)
                                            << QStringLiteral("температура контроллера");
    QTest::newRow("temperature bottom") << QString(strTemperatureBottom) << QStringLiteral("температура низа");
    QTest::newRow("kPa") << QString(strKPa) << QStringLiteral("кПа");
    QTest::newRow("kN") << QString(strKN) << QStringLiteral("кН");
    QTest::newRow("N") << QString(strN) << QStringLiteral("Н");
    QTest::newRow("mm") << QString(strMm) << QStringLiteral("мм");
    // The expected superscript three is given by its code point, so a plain digit 3 in the
    // constant fails.
    QTest::newRow("mm3") << QString(strMm3) << (QStringLiteral("мм") + QChar(0x00b3));
    QTest::newRow("cm3") << QString(strCm3) << (QStringLiteral("см") + QChar(0x00b3));
    QTest::newRow("percent") << QString(strPercent) << QStringLiteral("%");
    QTest::newRow("mm per min") << QString(strMmPerMin) << QStringLiteral("мм/мин");
    QTest::newRow("kPa per s") << QString(strKPaPerSec) << QStringLiteral("кПа/с");
    QTest::newRow("sigma") << QString(strSigma) << QString(QChar(0x03c3));
    QTest::newRow("epsilon") << QString(strEpsilon) << QString(QChar(0x03b5));
    // U+0422 is the Cyrillic capital Te, which looks the same as a Latin T on screen.
    QTest::newRow("degree Te") << QString(strDegreeT) << (QString(QChar(0x00b0)) + QChar(0x0422));
}

void TestReadoutTexts::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
    // This looks at the text alone, so a blank that slipped into both columns of a row still
    // fails.
    QCOMPARE(text.trimmed(), text);
    QVERIFY(!text.isEmpty());
}

void TestReadoutTexts::titlePatterns()
{
    // Each arg() replaces the lowest numbered marker left: "%1%2" becomes "ε%2" and then "ε1".
    QCOMPARE(QStringLiteral("Относительная деформация, %1%2").arg(strEpsilon).arg(1),
             QStringLiteral("Относительная деформация, ") + QChar(0x03b5) + QLatin1Char('1'));
    QCOMPARE(QStringLiteral("Поровое давление (%1%2)").arg(strSigma).arg(3),
             QStringLiteral("Поровое давление (") + QChar(0x03c3) + QStringLiteral("3)"));
    // A Latin T is another text.
    QVERIFY(QString(strDegreeT) != QString(QChar(0x00b0)) + QLatin1Char('T'));
}

QTEST_GUILESS_MAIN(TestReadoutTexts)
#include "tst_readouttexts.moc"
