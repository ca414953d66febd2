// The deviator page: the loading types it offers for each triaxial test type
// and the "experiment"."deviator" object Finish writes.

#include "DeviatorPage.h"
#include "PageFinder.h"

#include <QJsonObject>
#include <QtTest>

namespace {

// The three button labels carry the "&" mnemonic marker, while the "type" strings expected in the
// JSON are written without it, so the two spellings cannot be swapped.
const QString Kinematic = QStringLiteral("&Кинематическое нагружение");
const QString Static = QStringLiteral("&Статическое нагружение");
const QString Unloading = QStringLiteral("&Кинематическое нагружение с разгрузкой");
const QString Deformation = QStringLiteral("КД (Деформационные характеристики)");

// Builds both the page's input and the base of the expected result. An Undefined argument leaves
// the "TriaxialExperimentType" key out altogether.
QJsonObject setUpOf(const QJsonValue &triaxialType)
{
    QJsonObject experiment{{"type", "TriaxialExperimentAuto"}, {"autoTransitStage", 1}, {"deviator", QJsonObject()}};
    if (!triaxialType.isUndefined())
        experiment.insert("TriaxialExperimentType", triaxialType);
    return QJsonObject{{"experiment", experiment}};
}

} // namespace

// Each test builds its own set-up object and a page pointing to it, so no state passes between
// tests. Qt Test finds the slots by name and runs a test once per row of its matching _data slot.
class TestDeviatorPage : public QObject
{
    Q_OBJECT

private slots:
    void thirdTypeOffered_data();
    void thirdTypeOffered();
    void finishWrites_data();
    void finishWrites();
    void reentryResetsTheChoice();
};

void TestDeviatorPage::thirdTypeOffered_data()
{
    QTest::addColumn<QJsonValue>("triaxialType");
    QTest::addColumn<bool>("offered");
    QTest::newRow("deformation") << QJsonValue(Deformation) << true;
    QTest::newRow("strength") << QJsonValue("КД (Прочностные характеристики)") << false;
    QTest::newRow("НН") << QJsonValue("НН") << false;
    QTest::newRow("no type") << QJsonValue(QJsonValue::Undefined) << false;
    // Here the key is present but holds a number, unlike the row above, where it is absent.
    QTest::newRow("not a string") << QJsonValue(3) << false;
}

void TestDeviatorPage::thirdTypeOffered()
{
    QFETCH(QJsonValue, triaxialType);
    QFETCH(bool, offered);
    QJsonObject json = setUpOf(triaxialType);
    DeviatorPage page(&json, nullptr);
    // The page must be shown first: isVisible() is false for any child of a hidden window, so the
    // checks for true would fail.
    page.show();
    page.initializePage();
    QCOMPARE(PageFinder::button(&page, Unloading)->isVisible(), offered);
    QVERIFY(PageFinder::button(&page, Kinematic)->isVisible());
    QVERIFY(PageFinder::button(&page, Static)->isVisible());
}

void TestDeviatorPage::finishWrites_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("soilClass");
    QTest::addColumn<QJsonObject>("deviator");
    // An empty button or soil class means that finishWrites leaves that control untouched, so this
    // row checks what the page writes with no choice made.
    QTest::newRow("defaults") << QString() << QString() << QJsonObject{{"type", "Кинематическое нагружение"}};
    QTest::newRow("static") << Static << QString() << QJsonObject{{"type", "Статическое нагружение"}};
    // Only the button is clicked; the steps 0.06, 0.15 and 0.06 come from the soil class selected
    // initially.
    QTest::newRow("unloading, first class")
        << Unloading << QString()
        << QJsonObject{{"type", "Кинематическое нагружение с разгрузкой"},
                       {"stepVertPressure", QJsonObject{{"1step", 0.06}, {"2-6step", 0.15}, {"7-step", 0.06}}}};
    QTest::newRow("unloading, sands")
        << Unloading << QStringLiteral("Пески")
        << QJsonObject{{"type", "Кинематическое нагружение с разгрузкой"},
                       {"stepVertPressure", QJsonObject{{"1step", 0.3}, {"2-6step", 0.3}, {"7-step", 0.15}}}};
}

void TestDeviatorPage::finishWrites()
{
    QFETCH(QString, button);
    QFETCH(QString, soilClass);
    QFETCH(QJsonObject, deviator);

    QJsonObject json = setUpOf(Deformation);
    DeviatorPage page(&json, nullptr);
    page.show();
    page.initializePage();
    if (!button.isEmpty())
        PageFinder::click(PageFinder::button(&page, button));
    if (!soilClass.isEmpty())
        PageFinder::combo(&page, soilClass)->setCurrentText(soilClass);
    QVERIFY(page.validatePage());

    // The whole object is compared, so a change to any key outside "deviator" fails the test too.
    QJsonObject expected = setUpOf(Deformation);
    QJsonObject experiment = expected.value("experiment").toObject();
    experiment.insert("deviator", deviator);
    expected.insert("experiment", experiment);
    QCOMPARE(json, expected);
}

void TestDeviatorPage::reentryResetsTheChoice()
{
    // The deformation type is needed because the unloading button clicked below is offered for it.
    QJsonObject json = setUpOf(Deformation);
    DeviatorPage page(&json, nullptr);
    page.show();
    page.initializePage();
    QComboBox *soil = PageFinder::combo(&page, QStringLiteral("Пески"));
    QCOMPARE(soil->currentText(), QStringLiteral("Глины с Il <= 0.5"));
    QVERIFY(soil->isHidden());
    PageFinder::click(PageFinder::button(&page, Unloading));
    QVERIFY(soil->isVisible());
    soil->setCurrentText(QStringLiteral("Супеси"));

    // Entering the page again returns the button to kinematic and hides the soil box, yet the soil
    // class chosen before survives.
    page.initializePage();
    QVERIFY(PageFinder::button(&page, Kinematic)->isChecked());
    QVERIFY(soil->isHidden());
    QCOMPARE(soil->currentText(), QStringLiteral("Супеси"));
}

QTEST_MAIN(TestDeviatorPage)
#include "tst_deviatorpage.moc"
