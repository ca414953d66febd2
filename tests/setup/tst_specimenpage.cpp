// The specimen page of the wizard: the natural pressure from depth and
// density, the size boxes with their remembered lists in "settings.ini", and
// what Next writes into the set-up object (or why it stays on the page).

#include "ApplicationDir.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "SpecimenPage.h"
#include "WizardExperiment.h"
#include "WizardRig.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class TestSpecimenPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void naturalPressure_data();
    void naturalPressure();
    void returnNormalisesTheSize();
    void returnOnEmptyTextTakesTheFirstItem();
    void saveRemembersTheList();
    void removeTakesEveryEqualItem();
    void typedDepthSurvivesBack();
    void sizes_data();
    void sizes();

private:
    // A wizard of a shear test on its specimen page, shown and active.
    void openWizard();
    template<typename T>
    T *child(const char *name) const
    {
        T *widget = m_wizard->currentPage()->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }
    QDoubleSpinBox *spin(const char *name) const { return child<QDoubleSpinBox>(name); }
    QComboBox *diameter() const { return child<QComboBox>("cmbDiameter"); }
    QComboBox *height() const { return child<QComboBox>("cmbHeight"); }
    static QStringList items(const QComboBox *box);
    // The remembered lists as a fresh manager reads them from the file.
    static QStringList storedDiameters();

    std::unique_ptr<QTemporaryDir> m_dir;
    QJsonObject m_json;
    std::unique_ptr<WizardExperiment> m_wizard;
};

void TestSpecimenPage::initTestCase()
{
    Resources::init();
    // The decimal comma of the lab's computers.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestSpecimenPage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    ApplicationDir::setOverride(m_dir->path());
    SettingsManager::instance().resetForTesting();
    m_json = QJsonObject{{"experiment", QJsonObject{{"type", "ShearStatic"}}}};
}

void TestSpecimenPage::cleanup()
{
    m_wizard.reset();
    ApplicationDir::setOverride(QString());
}

void TestSpecimenPage::openWizard()
{
    m_wizard = std::make_unique<WizardExperiment>(&m_json, nullptr);
    m_wizard->show();
    m_wizard->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_wizard.get()));
    QCOMPARE(m_wizard->currentId(), 0);
}

QStringList TestSpecimenPage::items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

QStringList TestSpecimenPage::storedDiameters()
{
    SettingsManager &settings = SettingsManager::instance();
    settings.resetForTesting();
    if (!settings.load())
        return {QStringLiteral("<no file>")};
    return settings.specimenDiameters();
}

void TestSpecimenPage::naturalPressure_data()
{
    QTest::addColumn<double>("depth");
    QTest::addColumn<double>("density");
    QTest::addColumn<double>("pressure");
    QTest::newRow("start") << 10.0 << 2100.0 << 206.01;
    QTest::newRow("lighter soil") << 10.0 << 1900.0 << 186.39;
    QTest::newRow("surface") << 0.0 << 2100.0 << 0.0;
    QTest::newRow("deeper") << 25.5 << 2000.0 << 500.31;
}

// Density x depth x 9.81 / 1000, after every change of either; a pressure
// typed in between stands until then.
void TestSpecimenPage::naturalPressure()
{
    QFETCH(double, depth);
    QFETCH(double, density);
    QFETCH(double, pressure);
    openWizard();
    QCOMPARE(spin("spinDepth")->value(), 10.0);
    QCOMPARE(spin("spinNaturalPressure")->value(), 206.01);
    spin("spinDensity")->setValue(density);
    spin("spinNaturalPressure")->setValue(99.0);
    spin("spinDepth")->setValue(depth + 1.0);
    QVERIFY(spin("spinNaturalPressure")->value() != 99.0);
    spin("spinDepth")->setValue(depth);
    QCOMPARE(spin("spinNaturalPressure")->value(), pressure);
    spin("spinNaturalPressure")->setValue(99.0);
    spin("spinDensity")->setValue(density + 100.0);
    spin("spinDensity")->setValue(density);
    QCOMPARE(spin("spinNaturalPressure")->value(), pressure);
    QVERIFY(WizardRig::forward(m_wizard.get()));
    QCOMPARE(m_json.value("specimen").toObject().value("pressureGround_kPa").toDouble(), pressure);
}

// Typed "45,5" and Return: the box reads "45,5 мм", which is added once
// however often Return is pressed; Next writes 45.5.
void TestSpecimenPage::returnNormalisesTheSize()
{
    openWizard();
    QComboBox *box = diameter();
    box->setFocus();
    QVERIFY(box->hasFocus());
    box->lineEdit()->clear();
    QTest::keyClicks(box, QStringLiteral("45,5"));
    QCOMPARE(box->currentText(), QStringLiteral("45,5"));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->currentText(), QStringLiteral("45,5 мм"));
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter);
    QCOMPARE(box->currentText(), QStringLiteral("45,5 мм"));
    QCOMPARE(items(box), QStringList({"38 мм", "45,5 мм"}));
    QCOMPARE(m_wizard->currentId(), 0); // Return presses no button
    QCOMPARE(items(height()), QStringList({"76 мм"}));
    QCOMPARE(SettingsManager::instance().specimenDiameters(), QStringList({"38 мм"})); // not saved

    QVERIFY(WizardRig::forward(m_wizard.get()));
    QCOMPARE(m_json.value("specimen").toObject().value("specimenDiamber_src_mm").toDouble(), 45.5);
}

void TestSpecimenPage::returnOnEmptyTextTakesTheFirstItem()
{
    SettingsManager::instance().setSpecimenHeights({"76 мм", "100 мм"});
    openWizard();
    QComboBox *box = height();
    box->setCurrentIndex(1);
    box->setFocus();
    box->lineEdit()->clear();
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->currentText(), QStringLiteral("76 мм"));
    QCOMPARE(box->count(), 2);
}

void TestSpecimenPage::saveRemembersTheList()
{
    openWizard();
    QComboBox *box = diameter();
    box->setEditText(QStringLiteral("50"));
    QTest::mouseClick(child<QPushButton>("btnSaveDiameter"), Qt::LeftButton);
    QCOMPARE(items(box), QStringList({"38 мм", "50 мм"}));
    QCOMPARE(box->currentText(), QStringLiteral("50 мм"));
    QCOMPARE(storedDiameters(), QStringList({"38 мм", "50 мм"}));
}

// Every item equal to the text goes, from the box and from the file; a text
// that matches nothing rewrites the list unchanged.
void TestSpecimenPage::removeTakesEveryEqualItem()
{
    SettingsManager::instance().setSpecimenDiameters({"38 мм", "40 мм", "38 мм", "50 мм"});
    openWizard();
    QComboBox *box = diameter();
    QCOMPARE(box->currentText(), QStringLiteral("38 мм"));
    QTest::mouseClick(child<QPushButton>("btnRemoveDiameter"), Qt::LeftButton);
    QCOMPARE(items(box), QStringList({"40 мм", "50 мм"}));
    QCOMPARE(box->currentText(), QStringLiteral("40 мм"));
    QCOMPARE(storedDiameters(), QStringList({"40 мм", "50 мм"}));

    box->setEditText(QStringLiteral("77 мм"));
    QTest::mouseClick(child<QPushButton>("btnRemoveDiameter"), Qt::LeftButton);
    QCOMPARE(items(box), QStringList({"40 мм", "50 мм"}));
    QCOMPARE(storedDiameters(), QStringList({"40 мм", "50 мм"}));
}

// The page is entered once per run: a depth typed before Next is still there
// after Back, and Next writes it again.
void TestSpecimenPage::typedDepthSurvivesBack()
{
    openWizard();
    spin("spinDepth")->setValue(3.5);
    QVERIFY(WizardRig::forward(m_wizard.get()));
    QCOMPARE(m_wizard->currentId(), 16);
    QVERIFY(WizardRig::back(m_wizard.get()));
    QCOMPARE(spin("spinDepth")->value(), 3.5);
    child<QLineEdit>("lineName")->setText(QStringLiteral("К-3"));
    QVERIFY(WizardRig::forward(m_wizard.get()));
    const QJsonObject specimen = m_json.value("specimen").toObject();
    QCOMPARE(specimen.value("deep_M").toDouble(), 3.5);
    QCOMPARE(specimen.value("name").toString(), QStringLiteral("К-3"));
}

void TestSpecimenPage::sizes_data()
{
    QTest::addColumn<QStringList>("remembered");
    QTest::addColumn<QString>("typed"); // no text typed: null
    QTest::addColumn<bool>("passes");
    QTest::addColumn<double>("written");
    QTest::newRow("remembered") << QStringList{"38 мм"} << QString() << true << 38.0;
    QTest::newRow("comma") << QStringList{"38 мм"} << "38,5" << true << 38.5;
    QTest::newRow("point") << QStringList{"38 мм"} << "38.25 мм" << true << 38.25;
    QTest::newRow("text up to the first blank") << QStringList{"38 мм"} << "40 50" << true << 40.0;
    QTest::newRow("empty") << QStringList{"38 мм"} << "" << false << 0.0;
    QTest::newRow("no number") << QStringList{"38 мм"} << "abc" << false << 0.0;
    QTest::newRow("remembered zero") << QStringList{"0 мм"} << QString() << false << 0.0;
    QTest::newRow("no list") << QStringList{} << QString() << false << 0.0;
}

// A diameter that is no positive number keeps Next on the page and writes
// nothing; the height box is read the same way.
void TestSpecimenPage::sizes()
{
    QFETCH(QStringList, remembered);
    QFETCH(QString, typed);
    QFETCH(bool, passes);
    QFETCH(double, written);
    SettingsManager::instance().setSpecimenDiameters(remembered);
    SettingsManager::instance().setSpecimenHeights(remembered);
    openWizard();
    if (!typed.isNull())
        diameter()->setEditText(typed);
    QCOMPARE(WizardRig::forward(m_wizard.get()), passes);
    if (!passes) {
        QCOMPARE(m_wizard->currentId(), 0);
        QVERIFY(!m_json.contains("specimen"));
        QVERIFY(!m_json.contains("masterTemplate"));
        return;
    }
    const QJsonObject specimen = m_json.value("specimen").toObject();
    QCOMPARE(specimen.value("specimenDiamber_src_mm").toDouble(), written);
    QCOMPARE(specimen.keys().size(), 8);
    QCOMPARE(m_json.value("masterTemplate").toString(), QStringLiteral("YES"));

    // The height box likewise.
    QVERIFY(WizardRig::back(m_wizard.get()));
    height()->setEditText(QStringLiteral("0"));
    QVERIFY(!WizardRig::forward(m_wizard.get()));
    height()->setEditText(QStringLiteral("20,5"));
    QVERIFY(WizardRig::forward(m_wizard.get()));
    QCOMPARE(m_json.value("specimen").toObject().value("specimenHeight_src_mm").toDouble(), 20.5);
}

QTEST_MAIN(TestSpecimenPage)
#include "tst_specimenpage.moc"
