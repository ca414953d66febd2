// The manual specimen editor: the template and default size of each test type
// and instrument model, the specimen built from the form or from the set-up
// object, the cancelled wizard, and the first specimen shown beside the form.

#include "Dialogs.h"
#include "RangeGuard.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "SimpleSpecimenEditor.h"
#include "Specimen.h"
#include "WizardRig.h"

#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QWizard>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>

using Measurements::Length;
using Measurements::Pressure;

Q_DECLARE_METATYPE(Specimen *)
Q_DECLARE_METATYPE(QJsonObject *)

namespace {

template<typename T>
T *child(QWidget *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no %s", name);
    return widget;
}

// The editor shown with the application's guard on its boxes, the guard's
// warnings answered and kept ("<title>|<text>").
struct GuardedEditor
{
    GuardedEditor() { RangeGuard::install(QCoreApplication::instance()); }

    QStringList asked;
    Dialogs::ScopedResponder answers{[this](const Dialogs::Request &request) {
        asked << request.title + QLatin1Char('|') + request.text;
        return Dialogs::Button(Dialogs::Ok);
    }};
    QJsonObject json;
    SimpleSpecimenEditor editor{&json, nullptr};
};

// The operator clicks into the box and selects what it holds to type anew.
bool selectAllByMouse(QWidget *box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
    if (!QTest::qWaitFor([box] { return box->hasFocus(); }))
        return false;
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    return true;
}

double height(QWidget *editor)
{
    return child<QDoubleSpinBox>(editor, "spinSpecimenHeight")->value();
}

double diameter(QWidget *editor)
{
    return child<QDoubleSpinBox>(editor, "spinSpecimenDiameter")->value();
}

// The specimen of the one specimenSelected the spy holds, owned by the test.
std::unique_ptr<Specimen> takeSpecimen(QSignalSpy &spy)
{
    if (spy.count() != 1)
        return nullptr;
    return std::unique_ptr<Specimen>(spy.takeFirst().at(0).value<Specimen *>());
}

// One notch of the wheel away from the operator, over the widget's middle,
// delivered as the application delivers it (to the parents when not taken).
void wheelOver(QWidget *widget)
{
    const QPoint local(widget->width() / 2, widget->height() / 2);
    QWheelEvent event(QPointF(local), QPointF(widget->mapToGlobal(local)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestSimpleSpecimenEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void newPage();
    void templates_data();
    void templates();
    void formPath_data();
    void formPath();
    void lowerCaseFlagTakesTheForm();
    void jsonPath();
    void cancelledWizardEmptiesTheObject();
    void secondSpecimen();
    void restoreHeading();
    void wheelTakenOnlyWhenFocused();
    void numberBeyondTheRangeRefused_data();
    void numberBeyondTheRangeRefused();
    void labNumberBeyondItsLengthTold_data();
    void labNumberBeyondItsLengthTold();
    void wizardStartsFromTheEditorsSpecimen_data();
    void wizardStartsFromTheEditorsSpecimen();
};

void TestSimpleSpecimenEditor::initTestCase()
{
    Resources::init();
    qRegisterMetaType<Specimen *>();
    qRegisterMetaType<QJsonObject *>();
}

void TestSimpleSpecimenEditor::init()
{
    SettingsManager::instance().resetForTesting();
}

// The constructor runs the template slot with "Компрессия" and then with
// "Трёхосное", which leaves the triaxial size of model 0.
void TestSimpleSpecimenEditor::newPage()
{
    QJsonObject json;
    SimpleSpecimenEditor editor(&json, nullptr);
    QCOMPARE(child<QComboBox>(&editor, "cmbExperimentType")->currentText(), QStringLiteral("Трёхосное"));
    QCOMPARE(height(&editor), 76.0);
    QCOMPARE(diameter(&editor), 38.0);
    QCOMPARE(child<QComboBox>(&editor, "cmbFrostType")->currentText(), QStringLiteral("Талый"));
    QCOMPARE(child<QComboBox>(&editor, "cmbSoilType")->currentText(), QStringLiteral("Другой"));
    QCOMPARE(child<QComboBox>(&editor, "cmbSoilType")->count(), 18);
    QCOMPARE(child<QDoubleSpinBox>(&editor, "spinK0_second")->value(), 0.7);
    QCOMPARE(child<QDoubleSpinBox>(&editor, "spinNaturalPressure")->value(), 0.0);
    QVERIFY(child<QLineEdit>(&editor, "lineId")->text().isEmpty());
    QCOMPARE(child<QLabel>(&editor, "lblOutlineTitle")->text(), QStringLiteral("Введите параметры нового образца"));
    QVERIFY(child<QWidget>(&editor, "wgtFirstSpecimen")->isHidden());
    QVERIFY(child<QWidget>(&editor, "spinSpecimenDensity")->isHidden());
    // The pressure suffixes as the form has them: the natural and the object
    // pressure with a Latin K, the pore pressure with a Cyrillic one.
    QCOMPARE(child<QDoubleSpinBox>(&editor, "spinNaturalPressure")->suffix(), QStringLiteral(" KПа"));
    QCOMPARE(child<QDoubleSpinBox>(&editor, "spinObjectPressure")->suffix(), QStringLiteral(" KПа"));
    QCOMPARE(child<QDoubleSpinBox>(&editor, "spinPorovoeSecond")->suffix(), QStringLiteral(" КПа"));
    QVERIFY(child<QDoubleSpinBox>(&editor, "spinNaturalPressure")->suffix().at(1) == QLatin1Char('K'));
}

void TestSimpleSpecimenEditor::templates_data()
{
    QTest::addColumn<QList<int>>("codes"); // given in this order
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("state");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("diameter");
    // Before the codes the boxes hold 55 x 33, so "unchanged" shows.
    QTest::newRow("20 compression") << QList<int>{20} << 0 << "Компрессия" << "Талый" << 20.0 << 71.4;
    QTest::newRow("17 compression") << QList<int>{17} << 8 << "Компрессия" << "Талый" << 20.0 << 71.4;
    QTest::newRow("21 frozen") << QList<int>{21} << 0 << "Компрессия" << "Мёрзлый" << 20.0 << 71.4;
    QTest::newRow("21 kept by 37") << QList<int>{21, 37} << 0 << "Трёхосное" << "Мёрзлый" << 76.0 << 38.0;
    QTest::newRow("37 model 0") << QList<int>{37} << 0 << "Трёхосное" << "Талый" << 76.0 << 38.0;
    QTest::newRow("37 model 6") << QList<int>{37} << 6 << "Трёхосное" << "Талый" << 76.0 << 38.0;
    QTest::newRow("37 model 8") << QList<int>{37} << 8 << "Трёхосное" << "Талый" << 200.0 << 100.0;
    QTest::newRow("37 model 10") << QList<int>{37} << 10 << "Трёхосное" << "Талый" << 200.0 << 100.0;
    QTest::newRow("37 model 11") << QList<int>{37} << 11 << "Трёхосное" << "Талый" << 300.0 << 150.0;
    QTest::newRow("37 model 12") << QList<int>{37} << 12 << "Трёхосное" << "Талый" << 84.0 << 42.0;
    QTest::newRow("38 model 13") << QList<int>{38} << 13 << "Трёхосное" << "Талый" << 84.0 << 42.0;
    QTest::newRow("37 model 7 unchanged") << QList<int>{37} << 7 << "Трёхосное" << "Талый" << 55.0 << 33.0;
    QTest::newRow("37 model 14 unchanged") << QList<int>{37} << 14 << "Трёхосное" << "Талый" << 55.0 << 33.0;
    QTest::newRow("65 shear") << QList<int>{65} << 0 << "Срез" << "Талый" << 35.0 << 71.4;
    QTest::newRow("68 shear") << QList<int>{68} << 4 << "Срез" << "Талый" << 35.0 << 71.4;
    QTest::newRow("16 other") << QList<int>{16} << 0 << "Другой" << "Талый" << 55.0 << 33.0;
    QTest::newRow("32 other") << QList<int>{32} << 0 << "Другой" << "Талый" << 55.0 << 33.0;
    QTest::newRow("64 other") << QList<int>{64} << 0 << "Другой" << "Талый" << 55.0 << 33.0;
}

void TestSimpleSpecimenEditor::templates()
{
    QFETCH(QList<int>, codes);
    QFETCH(int, model);
    QFETCH(QString, templateText);
    QFETCH(QString, state);
    QFETCH(double, height);
    QFETCH(double, diameter);
    QJsonObject json;
    SimpleSpecimenEditor editor(&json, nullptr);
    child<QDoubleSpinBox>(&editor, "spinSpecimenHeight")->setValue(55.0);
    child<QDoubleSpinBox>(&editor, "spinSpecimenDiameter")->setValue(33.0);
    editor.setInstrumentType(model);
    for (int code : codes)
        editor.setExperimentType(code);
    QCOMPARE(child<QComboBox>(&editor, "cmbExperimentType")->currentText(), templateText);
    QCOMPARE(child<QComboBox>(&editor, "cmbFrostType")->currentText(), state);
    QCOMPARE(::height(&editor), height);
    QCOMPARE(::diameter(&editor), diameter);
}

void TestSimpleSpecimenEditor::formPath_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("frozen");
    QTest::newRow("thawed") << 0 << 0;
    QTest::newRow("frozen") << 1 << 1;
    QTest::newRow("other counts as frozen") << 2 << 1;
}

void TestSimpleSpecimenEditor::formPath()
{
    QFETCH(int, state);
    QFETCH(int, frozen);
    QJsonObject json{{"specimen", QJsonObject{{"name", "from the wizard"}, {"deep_M", 4.0}}}};
    SimpleSpecimenEditor editor(&json, nullptr);
    editor.setExperimentType(65);
    QSignalSpy selected(&editor, &SimpleSpecimenEditor::specimenSelected);
    child<QLineEdit>(&editor, "lineId")->setText(QStringLiteral("К-7"));
    child<QComboBox>(&editor, "cmbSoilType")->setCurrentIndex(3);
    child<QComboBox>(&editor, "cmbFrostType")->setCurrentIndex(state);
    child<QDoubleSpinBox>(&editor, "spinSpecimenDiameter")->setValue(38.5);
    child<QDoubleSpinBox>(&editor, "spinSpecimenHeight")->setValue(77.0);
    child<QDoubleSpinBox>(&editor, "spinNaturalPressure")->setValue(120.0);
    child<QDoubleSpinBox>(&editor, "spinObjectPressure")->setValue(300.0);
    child<QDoubleSpinBox>(&editor, "spinK0_second")->setValue(0.55);
    child<QDoubleSpinBox>(&editor, "spinPorovoeSecond")->setValue(999.0);
    child<QDoubleSpinBox>(&editor, "spinPorovoe")->setValue(888.0);
    QTest::mouseClick(child<QPushButton>(&editor, "btnHugeReady"), Qt::LeftButton);

    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(1).value<QJsonObject *>(), &json);
    const std::unique_ptr<Specimen> specimen = takeSpecimen(selected);
    QCOMPARE(specimen->name(), QStringLiteral("К-7"));
    QCOMPARE(specimen->soilType(), 3);
    QCOMPARE(specimen->frozenState(), frozen);
    QCOMPARE(specimen->diameter().toMillimeters(), 38.5);
    QCOMPARE(specimen->initialDiameter().toMillimeters(), 38.5);
    QCOMPARE(specimen->height().toMillimeters(), 77.0);
    QCOMPARE(specimen->initialHeight().toMillimeters(), 77.0);
    QCOMPARE(specimen->naturalPressure().toKilopascals(), 120.0);
    QCOMPARE(specimen->buildingPressure().toKilopascals(), 300.0);
    QCOMPARE(specimen->k0(), 0.55);
    QCOMPARE(specimen->speedCD().toMillimetersPerMinute(), 0.2);
    QCOMPARE(specimen->speedCU().toMillimetersPerMinute(), 0.2);
    // Not on the form: depth and density keep the record's defaults.
    QCOMPARE(specimen->depth().toMeters(), 0.0);
    QVERIFY(!specimen->density().isValid());
    QCOMPARE(json.value("specimen").toObject().value("name").toString(), QStringLiteral("from the wizard"));
}

// Only the exact "YES" makes the set-up object the source.
void TestSimpleSpecimenEditor::lowerCaseFlagTakesTheForm()
{
    QJsonObject json{{"masterTemplate", "yes"},
                     {"specimen", QJsonObject{{"name", "json"}, {"specimenDiamber_src_mm", 10.0}}}};
    SimpleSpecimenEditor editor(&json, nullptr);
    QSignalSpy selected(&editor, &SimpleSpecimenEditor::specimenSelected);
    child<QLineEdit>(&editor, "lineId")->setText(QStringLiteral("form"));
    QTest::mouseClick(child<QPushButton>(&editor, "btnHugeReady"), Qt::LeftButton);
    const std::unique_ptr<Specimen> specimen = takeSpecimen(selected);
    QVERIFY(specimen);
    QCOMPARE(specimen->name(), QStringLiteral("form"));
    QCOMPARE(specimen->diameter().toMillimeters(), 38.0);
    QCOMPARE(specimen->soilType(), 0);
}

// What the wizard wrote, with the frozen state of the page's own box; no
// soil type, no density, and K0 0 when the wizard wrote none.
void TestSimpleSpecimenEditor::jsonPath()
{
    QJsonObject json{{"masterTemplate", "YES"},
                     {"specimen", QJsonObject{{"name", "K-12"},
                                              {"typeGround", "Скальный"},
                                              {"deep_M", 12.5},
                                              {"ro_kg-M3", 1900.0},
                                              {"pressureGround_kPa", 233.0},
                                              {"specimenDiamber_src_mm", 45.5},
                                              {"specimenHeight_src_mm", 90.0},
                                              {"pressureBuilding_kPa", 70.0}}},
                     {"experiment", QJsonObject{{"type", "ShearStatic"}}}};
    SimpleSpecimenEditor editor(&json, nullptr);
    child<QComboBox>(&editor, "cmbFrostType")->setCurrentIndex(1);
    child<QComboBox>(&editor, "cmbSoilType")->setCurrentIndex(5);
    child<QDoubleSpinBox>(&editor, "spinK0_second")->setValue(0.9);
    QSignalSpy selected(&editor, &SimpleSpecimenEditor::specimenSelected);
    QTest::mouseClick(child<QPushButton>(&editor, "btnHugeReady"), Qt::LeftButton);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(1).value<QJsonObject *>(), &json);
    const std::unique_ptr<Specimen> specimen = takeSpecimen(selected);
    QCOMPARE(specimen->name(), QStringLiteral("K-12"));
    QCOMPARE(specimen->soilType(), -1);
    QCOMPARE(specimen->frozenState(), 1);
    QCOMPARE(specimen->diameter().toMillimeters(), 45.5);
    QCOMPARE(specimen->height().toMillimeters(), 90.0);
    QCOMPARE(specimen->depth().toMeters(), 12.5);
    QCOMPARE(specimen->naturalPressure().toKilopascals(), 233.0);
    QCOMPARE(specimen->buildingPressure().toKilopascals(), 70.0);
    QCOMPARE(specimen->k0(), 0.0);
    QVERIFY(!specimen->density().isValid());
    QCOMPARE(specimen->speedCD().toMillimetersPerMinute(), 0.2);

    // With a K0 from the triaxial page.
    QJsonObject experiment = json.value("experiment").toObject();
    experiment.insert("K0", 0.45);
    json.insert("experiment", experiment);
    editor.hugeReadyClicked(&json);
    QCOMPARE(takeSpecimen(selected)->k0(), 0.45);
}

// Cancel empties the set-up object, the specimen page's keys included, and
// emits nothing; the next run starts from a fresh "experiment", and the
// manual button then builds from the form.
void TestSimpleSpecimenEditor::cancelledWizardEmptiesTheObject()
{
    QJsonObject json{{"nameGround", "Пески"}, {"experiment", QJsonObject{{"TriaxialExperimentType", "КН"}}}};
    SimpleSpecimenEditor editor(&json, nullptr);
    editor.setExperimentType(65);
    QSignalSpy selected(&editor, &SimpleSpecimenEditor::specimenSelected);
    QList<QJsonObject> seen;
    Dialogs::ScopedResponder operatorCancels({}, WizardRig::responder([&](QWizard *wizard) {
        seen << json;
        QVERIFY(WizardRig::forward(wizard)); // the specimen page writes its keys
        QVERIFY(json.contains("specimen"));
        WizardRig::cancel(wizard);
    }));
    QTest::mouseClick(child<QPushButton>(&editor, "btnHugeReady_2"), Qt::LeftButton);
    QCOMPARE(json, QJsonObject());
    QCOMPARE(selected.count(), 0);

    QTest::mouseClick(child<QPushButton>(&editor, "btnHugeReady_2"), Qt::LeftButton);
    QCOMPARE(seen.size(), 2);
    const QJsonObject fresh{{"type", "ShearStatic"}, {"experimentStarted", 0}, {"currentStage", -1}};
    QCOMPARE(seen.at(0).value("experiment").toObject(), fresh);
    QCOMPARE(seen.at(0).value("nameGround").toString(), QStringLiteral("Пески")); // other keys stay
    // The wizard starts from the editor's specimen (no lab number, the
    // shear size, no pressures).
    const QJsonObject held{{"name", ""},
                           {"specimenDiamber_src_mm", 71.4},
                           {"specimenHeight_src_mm", 35.0},
                           {"pressureGround_kPa", 0.0},
                           {"pressureBuilding_kPa", 0.0}};
    QCOMPARE(seen.at(1), QJsonObject({{"experiment", fresh}, {"specimen", held}}));
    QCOMPARE(json, QJsonObject());
    QCOMPARE(selected.count(), 0);

    child<QLineEdit>(&editor, "lineId")->setText(QStringLiteral("form"));
    QTest::mouseClick(child<QPushButton>(&editor, "btnHugeReady"), Qt::LeftButton);
    QCOMPARE(takeSpecimen(selected)->name(), QStringLiteral("form"));
}

// The first specimen of a double test, read-only beside an empty form; the
// size boxes of the form cannot hold 0, those of the first specimen can.
void TestSimpleSpecimenEditor::secondSpecimen()
{
    Specimen first;
    first.setName(QStringLiteral("К-1"));
    first.setSoilType(2);
    first.setFrozen(true);
    first.setHeight(Length::fromMillimeters(20.0));
    first.setDiameter(Length::fromMillimeters(71.4));
    first.setNaturalPressure(Pressure::fromKilopascals(150.0));
    first.setBuildingPressure(Pressure::fromKilopascals(250.0));
    QJsonObject json;
    SimpleSpecimenEditor editor(&json, nullptr);
    editor.setExperimentType(20);
    editor.setSecondSpecimenMode(&first);
    QWidget *panel = child<QWidget>(&editor, "wgtFirstSpecimen");
    QVERIFY(!panel->isHidden());
    QVERIFY(!panel->isEnabled());
    QVERIFY(child<QWidget>(&editor, "cmbFirstExperimentType")->isHidden());
    QCOMPARE(child<QLabel>(&editor, "lblOutlineTitle")->text(), QStringLiteral("Введите параметры второго образца"));
    QCOMPARE(child<QLineEdit>(&editor, "lineFirstId")->text(), QStringLiteral("К-1"));
    QCOMPARE(child<QComboBox>(&editor, "cmbFirstSoilType")->currentText(), QStringLiteral("Суглинок"));
    QCOMPARE(child<QComboBox>(&editor, "cmbFirstFrostType")->currentText(), QStringLiteral("Мёрзлый"));
    QCOMPARE(child<QDoubleSpinBox>(&editor, "spinFirstSpecimenHeight")->value(), 20.0);
    QCOMPARE(child<QDoubleSpinBox>(&editor, "spinFirstSpecimenDiameter")->value(), 71.4);
    QCOMPARE(child<QDoubleSpinBox>(&editor, "spinFirstNaturalPressure")->value(), 150.0);
    QCOMPARE(child<QDoubleSpinBox>(&editor, "spinFirstSpecimenObjectPressure")->value(), 250.0);
    QVERIFY(child<QLineEdit>(&editor, "lineId")->text().isEmpty());

    auto *height = child<QDoubleSpinBox>(&editor, "spinSpecimenHeight");
    auto *diameter = child<QDoubleSpinBox>(&editor, "spinSpecimenDiameter");
    height->setValue(0.0);
    diameter->setValue(-3.0);
    QCOMPARE(height->value(), 0.01);
    QCOMPARE(diameter->value(), 0.01);
    QCOMPARE(child<QDoubleSpinBox>(&editor, "spinFirstSpecimenHeight")->minimum(), 0.0);
}

void TestSimpleSpecimenEditor::restoreHeading()
{
    QJsonObject json;
    SimpleSpecimenEditor editor(&json, nullptr);
    editor.setRestoreMode(true);
    QCOMPARE(child<QLabel>(&editor, "lblOutlineTitle")->text(),
             QStringLiteral("В ходе восстановления не удалось\nполучить параметры образца\n"
                            "Введите актуальные параметры образца"));
}

// Scrolling the editor with the pointer over a number box leaves the value
// (the form scrolls instead); a box clicked into takes the wheel. The same in
// the wizard the editor opens.
void TestSimpleSpecimenEditor::wheelTakenOnlyWhenFocused()
{
    QJsonObject json;
    QScrollArea area;
    auto *editor = new SimpleSpecimenEditor(&json, nullptr);
    area.setWidget(editor);
    area.setWidgetResizable(true);
    area.resize(500, 300);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    auto *k0 = child<QDoubleSpinBox>(editor, "spinK0_second");
    k0->setValue(0.7);
    area.ensureWidgetVisible(k0);
    wheelOver(k0);
    QCOMPARE(k0->value(), 0.7);
    auto *type = child<QComboBox>(editor, "cmbExperimentType");
    const int typeIndex = type->currentIndex();
    area.ensureWidgetVisible(type);
    wheelOver(type);
    QCOMPARE(type->currentIndex(), typeIndex);

    area.ensureWidgetVisible(k0);
    QTest::mouseClick(k0, Qt::LeftButton, Qt::NoModifier, QPoint(5, k0->height() / 2));
    QTRY_VERIFY(k0->hasFocus());
    wheelOver(k0);
    QVERIFY(k0->value() < 0.7);

    QList<double> seen;
    Dialogs::ScopedResponder wizardOpen({}, WizardRig::responder([&](QWizard *wizard) {
        const QList<QDoubleSpinBox *> boxes = wizard->currentPage()->findChildren<QDoubleSpinBox *>();
        for (QDoubleSpinBox *box : boxes) {
            if (!box->isVisible() || !box->isEnabled() || box->hasFocus())
                continue;
            const double before = box->value();
            wheelOver(box);
            seen << box->value() - before;
        }
        WizardRig::cancel(wizard);
    }));
    QTest::mouseClick(child<QPushButton>(editor, "btnHugeReady_2"), Qt::LeftButton);
    QVERIFY(!seen.isEmpty());
    QVERIFY2(std::all_of(seen.begin(), seen.end(), [](double change) { return change == 0.0; }),
             qPrintable(QString::number(seen.size())));
}

// The height box holds at most 1000 mm: typed 1234, the operator is told the
// range and the box keeps the 20 mm it had, instead of 123 mm without a word
// (the number boxes of every window of the program, RangeGuard).
void TestSimpleSpecimenEditor::numberBeyondTheRangeRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("value"); // what the box holds after it
    QTest::addColumn<QString>("told"); // the warning's text, empty: none
    QTest::newRow("beyond the maximum") << QStringLiteral("1234") << 20.0
                                        << QStringLiteral("Значение 1234.00\u00a0мм не принято: допустимо от 0.01 до "
                                                          "1000.00\u00a0мм. Оставлено прежнее значение 20.00\u00a0мм.");
    QTest::newRow("within the range") << QStringLiteral("999.5") << 999.5 << QString();
    QTest::newRow("a decimal too many") << QStringLiteral("12.345") << 12.34 << QString();
}

void TestSimpleSpecimenEditor::numberBeyondTheRangeRefused()
{
    QFETCH(QString, typed);
    QFETCH(double, value);
    QFETCH(QString, told);
    GuardedEditor guarded;
    QStringList &asked = guarded.asked;
    SimpleSpecimenEditor &editor = guarded.editor;
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    auto *box = child<QDoubleSpinBox>(&editor, "spinSpecimenHeight");
    box->setValue(20.0);
    QVERIFY(selectAllByMouse(box));
    QTest::keyClicks(box, typed);
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(box->value(), value);
    if (told.isEmpty()) {
        QTest::qWait(50);
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(QLatin1Char('\n'))));
        return;
    }
    QTRY_COMPARE(asked.size(), 1);
    QCOMPARE(asked.first(), QStringLiteral("Недопустимое значение|") + told);
}

// The lab number holds at most 30 characters: the operator who types or
// pastes more is told so, and the number keeps what it had before the
// refused key, instead of losing the rest without a word.
void TestSimpleSpecimenEditor::labNumberBeyondItsLengthTold_data()
{
    QTest::addColumn<QString>("typed");  // typed key by key after Ctrl+A
    QTest::addColumn<QString>("pasted"); // then pasted with Ctrl+V; empty: none
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("told"); // warnings shown
    const QString thirty = QStringLiteral("ОБР-2026-0001-Скв.12-гл.4,5м-А");
    const QString seventyTwo = thirty + QStringLiteral("-повтор после уплотнения, серия Б, №2, копия");
    QTest::newRow("72 typed") << seventyTwo.left(72) << QString() << thirty << 1;
    QTest::newRow("30 typed") << thirty << QString() << thirty << 0;
    QTest::newRow("short typed") << QStringLiteral("К-12") << QString() << QStringLiteral("К-12") << 0;
    QTest::newRow("pasted beyond") << QStringLiteral("К-12") << seventyTwo << QStringLiteral("К-12") << 1;
    QTest::newRow("pasted within") << QStringLiteral("К-") << QStringLiteral("12-А") << QStringLiteral("К-12-А") << 0;
}

void TestSimpleSpecimenEditor::labNumberBeyondItsLengthTold()
{
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    QFETCH(int, told);
    GuardedEditor guarded;
    QStringList &asked = guarded.asked;
    SimpleSpecimenEditor &editor = guarded.editor;
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    auto *line = child<QLineEdit>(&editor, "lineId");
    QCOMPARE(line->maxLength(), 30);
    QVERIFY(selectAllByMouse(line));
    // Key by key, as the operator types on (the warning's box takes no keys
    // here: the responder answers it).
    for (const QChar character : typed) {
        // A key of the Cyrillic layout, which the test's key table lacks.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(line, &press);
        QApplication::sendEvent(line, &release);
    }
    if (!pasted.isEmpty()) {
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(line->text(), kept);
    if (told == 0) {
        QTest::qWait(50);
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(QLatin1Char('\n'))));
        return;
    }
    QTRY_VERIFY(!asked.isEmpty());
    QTest::qWait(50);
    // Keys typed on while the warning is on its way are refused without a
    // box of their own.
    QVERIFY2(asked.size() == told, qPrintable(asked.join(QLatin1Char('\n'))));
    QCOMPARE(asked.first(), QStringLiteral("Недопустимое значение|Допустимо не более 30 символов: введённое сверх них не "
                                           "принято. Оставлен прежний текст \"%1\".")
                                .arg(kept));

    // The number built from the form is the one kept.
    QSignalSpy selected(&editor, &SimpleSpecimenEditor::specimenSelected);
    QTest::mouseClick(child<QPushButton>(&editor, "btnHugeReady"), Qt::LeftButton);
    QCOMPARE(takeSpecimen(selected)->name(), kept);
}

void TestSimpleSpecimenEditor::wizardStartsFromTheEditorsSpecimen_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("height");   // typed in the editor, mm
    QTest::addColumn<double>("natural");  // typed in the editor, kPa
    QTest::addColumn<double>("building"); // typed in the editor, kPa
    QTest::addColumn<QString>("soil");    // chosen in the editor
    QTest::addColumn<QString>("typedName"); // typed on the wizard's first page; empty: none
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("shownNatural");  // on the wizard's first page and in the specimen
    QTest::addColumn<double>("shownBuilding");
    QTest::newRow("double compression") << 20 << 20.0 << 100.0 << 200.0 << "Другой" << QString() << "G1-A" << 100.0
                                        << 200.0;
    QTest::newRow("double compression, frozen")
        << 21 << 25.0 << 100.0 << 200.0 << "Суглинок" << QString() << "G1-A" << 100.0 << 200.0;
    QTest::newRow("relaxation") << 19 << 20.0 << 100.0 << 0.0 << "Пески" << QString() << "G1-A" << 100.0 << 50.0;
    QTest::newRow("shear, renamed in the wizard")
        << 65 << 35.0 << 0.0 << 0.0 << "Другой" << "S-9" << "S-9" << 206.01 << 50.0;
}

// The wizard opened from the editor begins with the editor's lab number, size
// and pressures and changes only what is changed on its pages; a pressure
// left at 0 in the editor counts as not typed, and the wizard shows its
// defaults there (the natural pressure of depth 10 m and density 2100 kg/m3,
// a building of 50 kPa). The specimen it hands back keeps the editor's soil
// name.
void TestSimpleSpecimenEditor::wizardStartsFromTheEditorsSpecimen()
{
    QFETCH(int, type);
    QFETCH(double, height);
    QFETCH(double, natural);
    QFETCH(double, building);
    QFETCH(QString, soil);
    QFETCH(QString, typedName);
    QFETCH(QString, name);
    QFETCH(double, shownNatural);
    QFETCH(double, shownBuilding);
    QJsonObject json;
    SimpleSpecimenEditor editor(&json, nullptr);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.setExperimentType(type);
    const auto typeInto = [&](const char *boxName, const QString &text) {
        QWidget *box = child<QWidget>(&editor, boxName);
        QVERIFY(selectAllByMouse(box));
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Tab);
    };
    typeInto("lineId", QStringLiteral("G1-A"));
    typeInto("spinSpecimenHeight", QString::number(height));
    typeInto("spinNaturalPressure", QString::number(natural));
    typeInto("spinObjectPressure", QString::number(building));
    auto *soilBox = child<QComboBox>(&editor, "cmbSoilType");
    soilBox->setCurrentIndex(soilBox->findText(soil));
    QCOMPARE(soilBox->currentText(), soil);
    QCOMPARE(child<QDoubleSpinBox>(&editor, "spinNaturalPressure")->value(), natural);
    const double diameter = child<QDoubleSpinBox>(&editor, "spinSpecimenDiameter")->value();
    QCOMPARE(diameter, 71.4);
    QStringList shown;
    QList<double> pressures;
    double pressurePe = -1.0;
    Dialogs::ScopedResponder operatorRuns({}, WizardRig::responder([&](QWizard *wizard) {
        QWizardPage *page = wizard->currentPage();
        shown << page->findChild<QLineEdit *>(QStringLiteral("lineName"))->text()
              << page->findChild<QComboBox *>(QStringLiteral("cmbDiameter"))->currentText()
              << page->findChild<QComboBox *>(QStringLiteral("cmbHeight"))->currentText();
        pressures << page->findChild<QDoubleSpinBox *>(QStringLiteral("spinNaturalPressure"))->value()
                  << page->findChild<QDoubleSpinBox *>(QStringLiteral("spinBuildingPressure"))->value();
        if (!typedName.isEmpty())
            page->findChild<QLineEdit *>(QStringLiteral("lineName"))->setText(typedName);
        for (int guard = 0; guard < 10 && wizard->isVisible(); ++guard) {
            if (auto *pe = wizard->currentPage()->findChild<QDoubleSpinBox *>(QStringLiteral("pressurePe")))
                pressurePe = pe->value();
            QVERIFY(WizardRig::forward(wizard));
        }
    }));
    QSignalSpy selected(&editor, &SimpleSpecimenEditor::specimenSelected);
    QTest::mouseClick(child<QPushButton>(&editor, "btnHugeReady_2"), Qt::LeftButton);
    QCOMPARE(shown, (QStringList{QStringLiteral("G1-A"), QStringLiteral("71.4 мм"),
                                 QString::number(height) + QStringLiteral(" мм")}));
    QCOMPARE(pressures, (QList<double>{shownNatural, shownBuilding}));
    if (type == 20) // the double-compression page: natural plus building pressure
        QCOMPARE(pressurePe, shownNatural + shownBuilding);
    const std::unique_ptr<Specimen> specimen = takeSpecimen(selected);
    QVERIFY(specimen);
    QCOMPARE(specimen->name(), name);
    QCOMPARE(specimen->height().toMillimeters(), height);
    QCOMPARE(specimen->diameter().toMillimeters(), diameter);
    QCOMPARE(specimen->naturalPressure().toKilopascals(), shownNatural);
    QCOMPARE(specimen->buildingPressure().toKilopascals(), shownBuilding);
    QCOMPARE(specimen->soilType(), soilBox->currentIndex());

    // The first specimen as the second specimen's editor shows it.
    QJsonObject second;
    SimpleSpecimenEditor next(&second, nullptr);
    next.setExperimentType(type);
    next.setSecondSpecimenMode(specimen.get());
    QCOMPARE(child<QComboBox>(&next, "cmbFirstSoilType")->currentText(), soil);
    QCOMPARE(child<QDoubleSpinBox>(&next, "spinFirstNaturalPressure")->value(), shownNatural);
    QCOMPARE(child<QDoubleSpinBox>(&next, "spinFirstSpecimenObjectPressure")->value(), shownBuilding);
}

QTEST_MAIN(TestSimpleSpecimenEditor)
#include "tst_simplespecimeneditor.moc"
