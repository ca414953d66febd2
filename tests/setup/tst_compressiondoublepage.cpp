// The double-compression page: the first-step pressure and stabilisation time
// it proposes from the soil and its state indices, the Pe + P3 pressure, and
// the four keys Finish writes.

#include "CompressionDoublePage.h"
#include "PageFinder.h"

#include <QJsonObject>
#include <QtTest>

namespace {

// Makes the two inputs the page reads: ground and building pressure in kPa, which together give
// the proposed Pe.
QJsonObject specimenWith(double ground, double building)
{
    return QJsonObject{{"specimen", QJsonObject{{"pressureGround_kPa", ground}, {"pressureBuilding_kPa", building}}},
                       {"experiment", QJsonObject{{"type", "CompressionDouble"}}}};
}

} // namespace

// Each test gets a fresh page on a fresh document. Tests type into the page's boxes and then read
// either the other boxes, for the proposals, or m_json, for what validatePage wrote.
class TestCompressionDoublePage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void untouchedFinish();
    void stabilisationTime_data();
    void stabilisationTime();
    void rangeProposals_data();
    void rangeProposals();
    void typedVoidRatioSwitchesTheRange();
    void soilKeepsTheFirstStepPressure();
    void porePressureAboveTheSum();
    void specimenWithoutPressures();
    void otherModesStillWrite();

private:
    QDoubleSpinBox *number(const char *name) { return PageFinder::number(m_page, name); }
    QComboBox *soil() { return PageFinder::combo(m_page, QStringLiteral("Суглинки")); }

    // The page holds a pointer to this object. init() assigns new content in place, so the address
    // stays the same, and tests can change the input behind the page.
    QJsonObject m_json;
    CompressionDoublePage *m_page = nullptr;
};

void TestCompressionDoublePage::init()
{
    // The .01 lets the tests see that Pe loses its decimals: 206.01 + 50 = 256.01, which comes out
    // as 256.
    m_json = specimenWith(206.01, 50);
    m_page = new CompressionDoublePage(&m_json, nullptr);
    // A child widget is not visible until its page is shown, so the isVisible() checks need this.
    // No wizard runs here, so initializePage() is called by hand.
    m_page->show();
    m_page->initializePage();
}

void TestCompressionDoublePage::cleanup()
{
    delete m_page;
    m_page = nullptr;
}

// The whole document is compared, so an additional key or a changed input would fail as well as a
// wrong value.
void TestCompressionDoublePage::untouchedFinish()
{
    QVERIFY(m_page->validatePage());
    QJsonObject expected = specimenWith(206.01, 50);
    expected.insert("nameGround", "Пески");
    expected.insert("pressureFirstStep_kPa", 15);
    expected.insert("pressure_Pe", 256);
    expected.insert("timeStabilizationHours_hours", 0.5);
    QCOMPARE(m_json, expected);
    QVERIFY(number("voidRatio")->isVisible());
    QVERIFY(number("liquidityIndex")->isHidden());
    QVERIFY(number("plasticityIndex")->isHidden());
}

void TestCompressionDoublePage::stabilisationTime_data()
{
    QTest::addColumn<QString>("soilName");
    QTest::addColumn<double>("ip");
    QTest::addColumn<double>("hours");
    // The rows sit on both sides of each limit, and the limit itself belongs to the longer time:
    // loam changes from 6 to 12 hours at Ip 12, clay from 12 to 18 at Ip 22.
    QTest::newRow("loam Ip 12") << "Суглинки" << 12.0 << 12.0;
    QTest::newRow("loam Ip 11.9") << "Суглинки" << 11.9 << 6.0;
    QTest::newRow("clay Ip 22") << "Глины" << 22.0 << 18.0;
    QTest::newRow("clay Ip 21.9") << "Глины" << 21.9 << 12.0;
    // Ip 30 lies above both limits, yet these two soils get the time of their own row.
    QTest::newRow("sandy loam") << "Супеси" << 30.0 << 3.0;
    QTest::newRow("organic") << "Органоминеральные и органические" << 30.0 << 24.0;
}

void TestCompressionDoublePage::stabilisationTime()
{
    QFETCH(QString, soilName);
    QFETCH(double, ip);
    QFETCH(double, hours);
    soil()->setCurrentText(soilName);
    number("plasticityIndex")->setValue(ip);
    QCOMPARE(number("stabilisationTime")->value(), hours);

    // A typed time gives way to the table when Ip changes again.
    number("stabilisationTime")->setValue(50);
    // setValue() with an unchanged value sends no signal, so Ip has to move away and come back.
    // For loam at 11.9 it goes to 12 and returns, and the time must end at 6 hours instead of the
    // typed 50.
    number("plasticityIndex")->setValue(ip + 0.1);
    number("plasticityIndex")->setValue(ip);
    QCOMPARE(number("stabilisationTime")->value(), hours);
}

// Each row gives a range, the index box it belongs to, the index value it proposes and the
// first-step pressure in kPa.
void TestCompressionDoublePage::rangeProposals_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("firstStep");
    QTest::newRow("Il <= 0.25") << "Il <= 0.25" << QByteArray("liquidityIndex") << 0.25 << 100.0;
    QTest::newRow("0.5 > Il > 0.25") << "0.5 > Il > 0.25" << QByteArray("liquidityIndex") << 0.4 << 50.0;
    QTest::newRow("e <= 0.6") << "e <= 0.6" << QByteArray("voidRatio") << 0.6 << 50.0;
    QTest::newRow("0.75 > e > 0.6") << "0.75 > e > 0.6" << QByteArray("voidRatio") << 0.7 << 25.0;
}

void TestCompressionDoublePage::rangeProposals()
{
    QFETCH(QString, range);
    QFETCH(QByteArray, box);
    QFETCH(double, value);
    QFETCH(double, firstStep);
    QComboBox *ranges = PageFinder::combo(m_page, range);
    ranges->setCurrentText(range);
    // setCurrentText() ignores text that a fixed list lacks. This check shows that the range was
    // really selected, before its proposals are compared.
    QCOMPARE(ranges->currentText(), range);
    QCOMPARE(number(box.constData())->value(), value);
    QCOMPARE(number("firstStepPressure")->value(), firstStep);
}

// The other direction of the link between range and index: here the value is typed and the range
// has to follow.
void TestCompressionDoublePage::typedVoidRatioSwitchesTheRange()
{
    QComboBox *ranges = PageFinder::combo(m_page, QStringLiteral("e >= 1.0"));
    QCOMPARE(ranges->currentText(), QStringLiteral("e >= 1.0"));
    number("voidRatio")->setValue(0.9);
    // 0.9 lies outside "e >= 1.0", so the range below it is selected. That selection then proposes
    // its own index, 0.75, which replaces the typed 0.9, and its own pressure, 12.5.
    QCOMPARE(number("voidRatio")->value(), 0.75);
    QCOMPARE(ranges->currentText(), QStringLiteral("1.0 > e >= 0.75"));
    QCOMPARE(number("firstStepPressure")->value(), 12.5);
    number("firstStepPressure")->setValue(40);
    // 0.8 lies in the range already selected, so no new proposal is made: both the typed index and
    // the typed pressure of 40 are kept.
    number("voidRatio")->setValue(0.8);
    QCOMPARE(number("voidRatio")->value(), 0.8);
    QCOMPARE(ranges->currentText(), QStringLiteral("1.0 > e >= 0.75"));
    QCOMPARE(number("firstStepPressure")->value(), 40.0);
}

// A typed first-step pressure survives a change of soil. The boxes do follow the soil: clay shows
// the liquidity and plasticity indices, and the void ratio is hidden.
void TestCompressionDoublePage::soilKeepsTheFirstStepPressure()
{
    number("firstStepPressure")->setValue(35);
    soil()->setCurrentText(QStringLiteral("Глины"));
    QCOMPARE(number("firstStepPressure")->value(), 35.0);
    QVERIFY(number("liquidityIndex")->isVisible());
    QVERIFY(number("plasticityIndex")->isVisible());
    QVERIFY(number("voidRatio")->isHidden());
}

void TestCompressionDoublePage::porePressureAboveTheSum()
{
    number("porePressure")->setValue(56);
    // The pore pressure is taken off the sum: 256.01 - 56 gives 200. With 300 the difference would
    // be negative, and the page stops at 0.
    QCOMPARE(number("pressurePe")->value(), 200.0);
    number("porePressure")->setValue(300);
    QCOMPARE(number("pressurePe")->value(), 0.0);
}

void TestCompressionDoublePage::specimenWithoutPressures()
{
    m_json.insert("specimen", QJsonObject());
    // The page reads the document again here, so missing pressures must bring Pe from 256 down to
    // 0 and not leave the old value.
    m_page->initializePage();
    QCOMPARE(number("pressurePe")->value(), 0.0);
}

void TestCompressionDoublePage::otherModesStillWrite()
{
    PageFinder::click(PageFinder::button(m_page, QStringLiteral("Определение набухания и усадки")));
    QVERIFY(!number("voidRatio")->isVisible());
    QVERIFY(number("pressurePe")->isVisible());
    QVERIFY(number("stabilisationTime")->isVisible());
    QVERIFY(m_page->validatePage());
    // The void ratio is hidden in this mode, but the first-step pressure and the soil name are
    // still written with their starting values.
    QCOMPARE(m_json.value("pressureFirstStep_kPa").toDouble(), 15.0);
    QCOMPARE(m_json.value("nameGround").toString(), QStringLiteral("Пески"));
}

QTEST_MAIN(TestCompressionDoublePage)
#include "tst_compressiondoublepage.moc"
