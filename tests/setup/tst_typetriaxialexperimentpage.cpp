// The triaxial test-type page: the stresses and the stage scheme Next writes
// into "experiment", the stages of each test type, and the controls that
// follow one another (Sr and the saturation class, the soil group and K0).

#include "Dialogs.h"
#include "PageFinder.h"
#include "TypeTriaxialExperimentPage.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QtTest>
#include <cmath>

namespace {

// Drives one page without its wizard: a test sets the page's controls, calls validatePage() as
// Next would, and reads what was written into the JSON object. The page keeps the address of
// m_json and reads the natural pressure from it at validatePage(), so a test may change or replace
// the object's content after the page is built. Each test and each data row starts with a new page
// at 206.01 kPa. A refused Next must leave the object exactly as it was.
const QString Uu = QStringLiteral("&Неконсолидированно-недренированное");
const QString Cu = QStringLiteral("&Консолидированно-недренированное");
const QString CdStrength = QStringLiteral("&Консолидированно-дренированное, прочностные характеристики");
const QString CdDeformation = QStringLiteral("&Консолидированно-дренированное, деформационные характеристики");

// Three decimals, for products such as 0.7 * 206.01, which in binary may differ from 144.207 in
// the last digits. Both sides of a comparison are brought to the same value.
double rounded(double value)
{
    return std::round(value * 1000.0) / 1000.0;
}

// The least the page needs: the natural pressure under "specimen", and a "type" under "experiment"
// that the page must leave alone.
QJsonObject specimenAt(double pressureGround)
{
    QJsonObject specimen;
    specimen.insert(QStringLiteral("pressureGround_kPa"), pressureGround);
    QJsonObject experiment;
    experiment.insert(QStringLiteral("type"), QStringLiteral("TriaxialExperimentAuto"));
    QJsonObject json;
    json.insert(QStringLiteral("specimen"), specimen);
    json.insert(QStringLiteral("experiment"), experiment);
    return json;
}

// The stage keys of "experiment" that the page writes.
QStringList stages(const QJsonObject &experiment)
{
    // The result follows the order of the list below, not the order of writing, so expected lists
    // must name the stages in that same order.
    QStringList found;
    for (const char *key : {"VFS", "VPD", "consolidation", "consolidationAlt", "deviator"})
        if (experiment.contains(QLatin1String(key)))
            found.append(QLatin1String(key));
    return found;
}

} // namespace

class TestTypeTriaxialExperimentPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saturationSteps_data();
    void saturationSteps();
    void stagesByType_data();
    void stagesByType();
    void laterChoiceReplacesTheStages();
    void hiddenLevelStillCounts();
    void soilGroupGivesPressuresAndK0();
    void srChoosesTheClass();
    void classChangeRefusesNext();
    void missingNaturalPressure();
    void tooManySaturationSteps_data();
    void tooManySaturationSteps();
    void k0CaptionAndKey();

private:
    // Returns a copy. A change to it reaches the page only when it is inserted into m_json again.
    QJsonObject experiment() const { return m_json.value(QStringLiteral("experiment")).toObject(); }
    void click(const QString &caption) { PageFinder::click(PageFinder::button(m_page, caption)); }

    QJsonObject m_json;
    // Owned by the test object: made in init(), deleted in cleanup(). It points at m_json, which
    // therefore has to outlive it.
    TypeTriaxialExperimentPage *m_page = nullptr;
};

void TestTypeTriaxialExperimentPage::init()
{
    m_json = specimenAt(206.01);
    m_page = new TypeTriaxialExperimentPage(&m_json, nullptr);
    // isVisible() is true only when the parents are shown too, so the visibility checks need the
    // page on screen.
    m_page->show();
}

void TestTypeTriaxialExperimentPage::cleanup()
{
    delete m_page;
    m_page = nullptr;
}

void TestTypeTriaxialExperimentPage::saturationSteps_data()
{
    QTest::addColumn<QString>("consistency");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("step");
    // The top pressure is 0.8 * 206.01 = 164.808 kPa, and the step count is rounded up: 164.808 /
    // 25 = 6.59 gives 7 steps of 23.544, and 164.808 / 50 = 3.30 gives 4 of 41.202. With 200 kPa
    // one step would do, but three is the least, so each is 54.936.
    QTest::newRow("soft plastic 25 kPa") << "Мягкопластичный" << 7 << 23.544;
    QTest::newRow("stiff plastic 50 kPa") << "Тугопластичный" << 4 << 41.202;
    QTest::newRow("hard 200 kPa, at least three") << "Полутвёрдый и твёрдый" << 3 << 54.936;
}

void TestTypeTriaxialExperimentPage::saturationSteps()
{
    QFETCH(QString, consistency);
    QFETCH(int, count);
    QFETCH(double, step);

    // The combo box is looked up by one of its entries, whichever is current, and then set to that
    // entry.
    PageFinder::combo(m_page, consistency)->setCurrentText(consistency);
    click(Cu);
    QVERIFY(m_page->validatePage());

    const QJsonObject e = experiment();
    QCOMPARE(e.value("TriaxialExperimentType").toString(), QStringLiteral("КН"));
    QCOMPARE(e.value("SigmaZgDerivative_kPa").toDouble(), 206.01);
    // The sideways stress is K0 times the natural one: 0.7 * 206.01 = 144.207.
    QCOMPARE(rounded(e.value("SigmaXg_kPa").toDouble()), 144.207);
    const QJsonObject vfs = e.value("VFS").toObject();
    QCOMPARE(rounded(vfs.value("maxPressure_kPa").toDouble()), 164.808);
    const QJsonArray model = vfs.value("model").toArray();
    QCOMPARE(model.size(), count);
    for (int i = 0; i < count; ++i) {
        const QJsonObject record = model.at(i).toObject();
        // The steps are equal and start one step above zero: with 23.544 the third record holds
        // 70.632.
        QCOMPARE(rounded(record.value("cellPressure_kPa").toDouble()), rounded(step * (i + 1)));
        QCOMPARE(record.value("criterion").toString(), QStringLiteral("Stabilisation"));
        QCOMPARE(record.value("time_short").toString(), QStringLiteral("00 ч 15 м 00 с"));
    }
    // The last step has to land on the maximum itself, whatever the count.
    QCOMPARE(rounded(model.last().toObject().value("cellPressure_kPa").toDouble()), 164.808);

    const QJsonArray vpd = e.value("VPD").toObject().value("model").toArray();
    QCOMPARE(vpd.size(), 2);
    // These two records go on from the last saturation step, 50 and 100 kPa above 164.808.
    QCOMPARE(rounded(vpd.at(0).toObject().value("cellPressure_kPa").toDouble()), 214.808);
    QCOMPARE(rounded(vpd.at(1).toObject().value("cellPressure_kPa").toDouble()), 264.808);
    QCOMPARE(vpd.at(1).toObject().value("time_short").toString(), QStringLiteral("00 ч 15 м 00 с"));

    const QJsonObject consistencyTable = e.value("consistency").toObject();
    QCOMPARE(consistencyTable.value("selected").toString(), consistency);
    // QJsonObject keeps its keys sorted, with Latin letters before Cyrillic ones. All three
    // classes are written, not just the selected one.
    QCOMPARE(consistencyTable.keys(), (QStringList{"selected", "Мягкопластичный", "Полутвёрдый и твёрдый", "Тугопластичный"}));
    // Compared as a QJsonValue so that the type counts too: true would not equal the number 1.
    QCOMPARE(e.value("autoTransitStage"), QJsonValue(1));
}

void TestTypeTriaxialExperimentPage::stagesByType_data()
{
    QTest::addColumn<double>("sr");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("НН") << 0.9 << Uu << "НН" << QStringList{"VFS", "deviator"};
    QTest::newRow("КН") << 0.9 << Cu << "КН" << QStringList{"VFS", "VPD", "consolidation", "deviator"};
    QTest::newRow("КД strength") << 0.9 << CdStrength << "КД (Прочностные характеристики)"
                                 << QStringList{"consolidation", "deviator"};
    // The same button gives different stages by saturation: 0.9 is above the limit and gives "VFS"
    // and "VPD", 0.5 is below it and gives "consolidationAlt" instead.
    QTest::newRow("КД deformation, saturated") << 0.9 << CdDeformation << "КД (Деформационные характеристики)"
                                               << QStringList{"VFS", "VPD", "deviator"};
    QTest::newRow("КД deformation, not saturated") << 0.5 << CdDeformation << "КД (Деформационные характеристики)"
                                                   << QStringList{"consolidationAlt", "deviator"};
}

void TestTypeTriaxialExperimentPage::stagesByType()
{
    QFETCH(double, sr);
    QFETCH(QString, button);
    QFETCH(QString, type);
    QFETCH(QStringList, expected);

    // Sr is set before the type is clicked, because a change of the saturation class clears the
    // type buttons and Next would then be refused.
    PageFinder::number(m_page, "srBox")->setValue(sr);
    click(button);
    QVERIFY(m_page->validatePage());
    const QJsonObject e = experiment();
    QCOMPARE(e.value("TriaxialExperimentType").toString(), type);
    QCOMPARE(stages(e), expected);
    // toObject() gives an empty object for a missing key as well; the stage list compared just
    // above shows that the key is there.
    QCOMPARE(e.value("deviator").toObject(), QJsonObject());
    if (e.contains("consolidation")) {
        QCOMPARE(e.value("consolidation").toObject().value("calcPressure").toString(), QStringLiteral("YES"));
        // The model is one empty record, not an empty array.
        QCOMPARE(e.value("consolidation").toObject().value("model").toArray(), QJsonArray{QJsonObject()});
    }
    if (e.contains("consolidationAlt"))
        QCOMPARE(e.value("consolidationAlt").toObject(), QJsonObject());
    QCOMPARE(e.value("type").toString(), QStringLiteral("TriaxialExperimentAuto"));
}

void TestTypeTriaxialExperimentPage::laterChoiceReplacesTheStages()
{
    click(Cu);
    QVERIFY(m_page->validatePage());
    QJsonObject e = experiment();
    // Stands for a deviator page already filled in before the user came back to this page.
    e.insert("deviator", QJsonObject{{"type", "Статическое нагружение"}});
    m_json.insert("experiment", e);

    click(Uu);
    QVERIFY(m_page->validatePage());
    // Writing the new type must also take away "VPD" and "consolidation" from the earlier choice,
    // and empty the deviator that was filled in.
    QCOMPARE(stages(experiment()), (QStringList{"VFS", "deviator"}));
    QCOMPARE(experiment().value("deviator").toObject(), QJsonObject());
}

void TestTypeTriaxialExperimentPage::hiddenLevelStillCounts()
{
    QComboBox *level = PageFinder::combo(m_page, QStringLiteral("Максимальное"));
    // isHidden() tells whether the control itself was hidden, so it does not depend on the window
    // being shown.
    QVERIFY(level->isHidden());
    click(Cu);
    QVERIFY(level->isVisible());
    level->setCurrentText(QStringLiteral("Максимальное"));
    click(Uu);
    QVERIFY(level->isHidden());
    QVERIFY(m_page->validatePage());
    // The level chosen while the box was visible is written though the box is now hidden: entry 2,
    // the maximum, with 0.5 MPa for the initial soil group.
    QCOMPARE(experiment().value("pressureConsolidationNum"), QJsonValue(2));
    QCOMPARE(experiment().value("effectivPressureConsolid_MPa").toDouble(), 0.5);
}

void TestTypeTriaxialExperimentPage::soilGroupGivesPressuresAndK0()
{
    QComboBox *group = PageFinder::combo(m_page, QStringLiteral("Органоминеральные и органические грунты"));
    QCOMPARE(group->currentText(), QStringLiteral("Глины с показателем текучести Il <= 0.25"));
    QCOMPARE(PageFinder::number(m_page, "k0Box")->value(), 0.7);
    group->setCurrentText(QStringLiteral("Пески пылеватые независимо от плотности"));
    QCOMPARE(PageFinder::number(m_page, "k0Box")->value(), 0.5);
    // Going from sand to the organic group has to bring K0 back from 0.5 to 0.7, which the written
    // "K0" confirms below.
    group->setCurrentText(QStringLiteral("Органоминеральные и органические грунты"));
    PageFinder::combo(m_page, QStringLiteral("Среднее"))->setCurrentText(QStringLiteral("Среднее"));

    QVERIFY(m_page->validatePage());
    // With the middle level chosen, the effective pressure and the middle pressure are the same
    // number.
    QCOMPARE(experiment().value("effectivPressureConsolid_MPa").toDouble(), 0.075);
    QCOMPARE(experiment().value("middleEffectivPressureConsolidation_MPa").toDouble(), 0.075);
    QCOMPARE(experiment().value("K0").toDouble(), 0.7);
    QCOMPARE(experiment().value("pressureConsolidationNum"), QJsonValue(1));
}

void TestTypeTriaxialExperimentPage::srChoosesTheClass()
{
    QComboBox *saturation = PageFinder::combo(m_page, QStringLiteral("Неводонасыщенный"));
    QCOMPARE(saturation->currentText(), QStringLiteral("Водонасыщенный"));
    QDoubleSpinBox *sr = PageFinder::number(m_page, "srBox");
    // The limit belongs to the lower class: 0.8 is still not saturated, 0.81 is. The undrained
    // types are offered for saturated soil only, so their buttons come and go with the class.
    sr->setValue(0.8);
    QCOMPARE(saturation->currentText(), QStringLiteral("Неводонасыщенный"));
    QVERIFY(PageFinder::button(m_page, Uu)->isHidden());
    QVERIFY(PageFinder::button(m_page, Cu)->isHidden());
    sr->setValue(0.81);
    QCOMPARE(saturation->currentText(), QStringLiteral("Водонасыщенный"));
    QVERIFY(PageFinder::button(m_page, Uu)->isVisible());
    QVERIFY(PageFinder::button(m_page, Cu)->isVisible());
}

void TestTypeTriaxialExperimentPage::classChangeRefusesNext()
{
    click(CdStrength);
    PageFinder::number(m_page, "srBox")->setValue(0.5);
    // An exclusive set of buttons in Qt does not normally let its checked button be cleared, so an
    // empty choice has to be brought about on purpose. The clicks further down check that the
    // exclusion works again afterwards.
    for (const QString &caption : {Uu, Cu, CdStrength, CdDeformation})
        QVERIFY(!PageFinder::button(m_page, caption)->isChecked());
    const QJsonObject before = m_json;
    QVERIFY(!m_page->validatePage());
    QCOMPARE(m_json, before);

    // A type clicked again lets the page go on; the buttons still exclude one another.
    click(CdDeformation);
    click(CdStrength);
    QVERIFY(!PageFinder::button(m_page, CdDeformation)->isChecked());
    QVERIFY(m_page->validatePage());
    QCOMPARE(experiment().value("waterSaturated").toString(), QStringLiteral("Неводонасыщенный"));
}

void TestTypeTriaxialExperimentPage::missingNaturalPressure()
{
    m_json.insert("specimen", QJsonObject());
    // No type was clicked: the page opens with one already chosen, so Next is not refused. The
    // missing pressure is read as 0.
    QVERIFY(m_page->validatePage());
    QCOMPARE(experiment().value("SigmaZgDerivative_kPa").toDouble(), 0.0);
    const QJsonArray model = experiment().value("VFS").toObject().value("model").toArray();
    // Three steps is the least even when there is nothing to divide, and each of them is then 0
    // kPa.
    QCOMPARE(model.size(), 3);
    for (const QJsonValue &record : model)
        QCOMPARE(record.toObject().value("cellPressure_kPa").toDouble(), 0.0);
}

void TestTypeTriaxialExperimentPage::tooManySaturationSteps_data()
{
    QTest::addColumn<double>("pressureGround");
    QTest::addColumn<QString>("consistency");
    QTest::addColumn<int>("count"); // 0: refused

    // (1 + 2 K0) / 3 = 0.8 of the natural pressure, in 25 kPa steps.
    QTest::newRow("ordinary: 206.01 kPa") << 206.01 << "Мягкопластичный" << 7;
    // 0.8 * 9360 = 7488 kPa, and 7488 / 25 = 299.52 rounds up to 300, the last count allowed. The
    // next row gives 7512 / 25 = 300.48, so 301, and is refused.
    QTest::newRow("the most a test holds") << 9360.0 << "Мягкопластичный" << 300;
    QTest::newRow("one step more") << 9390.0 << "Мягкопластичный" << 0;
    QTest::newRow("1e7 kPa") << 1e7 << "Мягкопластичный" << 0;
    QTest::newRow("1e7 kPa in 200 kPa steps") << 1e7 << "Полутвёрдый и твёрдый" << 0;
    // About 800 million kPa in 50 kPa steps would be some 16 million records, so the count has to
    // be checked before the records are built.
    QTest::newRow("the spin box's maximum") << 999999999.0 << "Тугопластичный" << 0;
}

void TestTypeTriaxialExperimentPage::tooManySaturationSteps()
{
    QFETCH(double, pressureGround);
    QFETCH(QString, consistency);
    QFETCH(int, count);

    // The page was built for 206.01 kPa and is not told of the new object; it finds the new
    // pressure through the address it holds.
    m_json = specimenAt(pressureGround);
    const QJsonObject before = m_json;
    PageFinder::combo(m_page, consistency)->setCurrentText(consistency);
    click(Cu);
    // Declared before the responder, whose lambda fills it by reference, so the list outlives the
    // responder.
    QList<Dialogs::Request> boxes;
    Dialogs::ScopedResponder responder([&boxes](const Dialogs::Request &request) {
        boxes << request;
        return Dialogs::Ok;
    });

    QCOMPARE(m_page->validatePage(), count > 0);
    if (count > 0) {
        // An accepted count must pass without a message.
        QVERIFY(boxes.isEmpty());
        QCOMPARE(experiment().value("VFS").toObject().value("model").toArray().size(), count);
        return;
    }
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(int(boxes.first().kind), int(Dialogs::Kind::Warning));
    QVERIFY2(boxes.first().text.contains(QStringLiteral("испытание вмещает не более 300")), qPrintable(boxes.first().text));
    // No records: the set-up object is as it was.
    QCOMPARE(m_json, before);
}

void TestTypeTriaxialExperimentPage::k0CaptionAndKey()
{
    bool captionFound = false;
    // The caption's first letter is written as two UTF-8 bytes, so it is not the one-byte Latin K
    // of the JSON key: caption and key are different strings. The literal is split before the 0
    // because a hex escape would take that digit in as well.
    for (QLabel *label : m_page->findChildren<QLabel *>())
        captionFound = captionFound || label->text() == QString::fromUtf8("\xD0\x9A" "0");
    QVERIFY(captionFound);
    QVERIFY(m_page->validatePage());
    QVERIFY(experiment().contains(QLatin1String("K0")));
}

QTEST_MAIN(TestTypeTriaxialExperimentPage)
#include "tst_typetriaxialexperimentpage.moc"
