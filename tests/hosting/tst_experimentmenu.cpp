// The test-type menu: which buttons each instrument model shows, the
// relaxation setting, the double-compression icon and the codes the buttons
// emit.

#include "ExperimentMenu.h"
#include "Resources.h"
#include "SettingsManager.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Every heading and button of the menu, in form order.
const QStringList Widgets = {
    QStringLiteral("lblOutlineInstructions"),         QStringLiteral("btnHugeDoubleCompression"),
    QStringLiteral("btnHugeDoubleFrozenCompression"), QStringLiteral("btnHugeRelaxationCompression"),
    QStringLiteral("lblOutlineInstructions_2"),       QStringLiteral("btnHugeTriaxialRockyExperiment"),
    QStringLiteral("btnHugeTriaxialExperimentAuto"),  QStringLiteral("lblOutlineInstructions_3"),
    QStringLiteral("btnHugeShearStaticM1"),           QStringLiteral("btnHugeShearKinematicM1"),
    QStringLiteral("btnHugeShearStatic"),             QStringLiteral("btnHugeShearKinematic"),
};

// Every row of the visibility table includes this set, so no tested model hides a compression
// button or its heading.
const QStringList Compression = {QStringLiteral("lblOutlineInstructions"), QStringLiteral("btnHugeDoubleCompression"),
                                 QStringLiteral("btnHugeDoubleFrozenCompression"),
                                 QStringLiteral("btnHugeRelaxationCompression")};
// The rock button sits under the same heading in the form but is left out here, because only the
// row for model 13 adds it.
const QStringList Triaxial = {QStringLiteral("lblOutlineInstructions_2"), QStringLiteral("btnHugeTriaxialExperimentAuto")};
const QStringList Shear = {QStringLiteral("lblOutlineInstructions_3"), QStringLiteral("btnHugeShearStatic"),
                           QStringLiteral("btnHugeShearKinematic")};

// QIcon has no comparison of its own, so icons are compared by their pixels. QImage equality also
// compares the pixel format, hence the conversion of both sides to one format.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Qt Test runs init() before each data row, and each test then builds its own menu. Settings have
// to be stored before that menu is constructed.
class TestExperimentMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void visibilityByModel_data();
    void visibilityByModel();
    void relaxationFollowsSetting();
    void doubleFrameIcon_data();
    void doubleFrameIcon();
    void buttonsEmitTheirCodes_data();
    void buttonsEmitTheirCodes();
};

void TestExperimentMenu::initTestCase()
{
    Resources::init();
}

void TestExperimentMenu::init()
{
    // SettingsManager is a single shared instance, so without this reset the relaxation flag set
    // by one test would carry over into the next.
    SettingsManager::instance().resetForTesting();
}

// Each row pairs a model number with the complete list of widgets it shows; whatever is not in the
// list must be hidden. The rows cover 0 to 13 once each, plus one number on either side of that
// range.
void TestExperimentMenu::visibilityByModel_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("shown");

    // Two object names in one string, split again in the row for model 4. That row then expects 4
    // + 1 + 2 = 7 of the 12 widgets.
    const QString shearM1 = QStringLiteral("btnHugeShearStaticM1,btnHugeShearKinematicM1");
    const QString rock = QStringLiteral("btnHugeTriaxialRockyExperiment");
    for (int type : {0, 5, 8, 12})
        QTest::addRow("compression only, model %d", type) << type << Compression;
    QTest::addRow("model 4: second-variant shear") << 4
        << Compression + QStringList{QStringLiteral("lblOutlineInstructions_3")} + shearM1.split(QLatin1Char(','));
    for (int type : {3, 7})
        QTest::addRow("compression and shear, model %d", type) << type << Compression + Shear;
    // The M1 shear pair is absent here as well as the rock button: 4 + 2 + 3 = 9 of the 12 widgets
    // are shown.
    QTest::addRow("model 6: everything but rock") << 6 << Compression + Triaxial + Shear;
    for (int type : {1, 2, 9, 10, 11})
        QTest::addRow("compression and triaxial, model %d", type) << type << Compression + Triaxial;
    QTest::addRow("model 13: rock") << 13 << Compression + Triaxial + QStringList{rock};
    // Outside 0..13 the constructor's state stays: all but the second variant and rock.
    const QStringList untouched = Compression + Triaxial + Shear;
    QTest::addRow("model -1") << -1 << untouched;
    QTest::addRow("model 14") << 14 << untouched;
}

void TestExperimentMenu::visibilityByModel()
{
    QFETCH(int, type);
    QFETCH(QStringList, shown);

    ExperimentMenu menu(nullptr);
    // A model that shows the most first, so that the table's own hides are seen.
    if (type >= 0 && type <= 13)
        menu.setInstrumentType(6);
    menu.setInstrumentType(type);
    // Going through all twelve names, not just the expected ones, also catches a widget that is
    // shown by mistake. The check uses isHidden() because this menu is never shown itself, and
    // isVisible() would be false for every child.
    for (const QString &name : Widgets) {
        QWidget *widget = menu.findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        // A dash in the table keeps the constructor's state: the second-variant
        // shear and the rock buttons stay hidden unless the model shows them.
        QVERIFY2(!widget->isHidden() == shown.contains(name),
                 qPrintable(QStringLiteral("%1 %2").arg(name, widget->isHidden() ? "hidden" : "shown")));
    }
}

// With the setting off the button stays in place but is disabled. The setting is stored before the
// menu is built, so this covers only what a new menu picks up.
void TestExperimentMenu::relaxationFollowsSetting()
{
    for (bool enabled : {false, true}) {
        SettingsManager::instance().setRelaxationExperimentEnabled(enabled);
        ExperimentMenu menu(nullptr);
        menu.setInstrumentType(2);
        auto *button = menu.findChild<QPushButton *>(QStringLiteral("btnHugeRelaxationCompression"));
        QVERIFY(button);
        QVERIFY(!button->isHidden());
        QCOMPARE(button->isEnabled(), enabled);

        // A disabled button ignores mouse events, so the same click gives 0 signals with the
        // setting off and 1 with it on.
        QSignalSpy selected(&menu, &ExperimentMenu::experimentSelected);
        menu.show();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(selected.count(), enabled ? 1 : 0);
    }
}

// Of the fourteen models only 5 expects the double picture.
void TestExperimentMenu::doubleFrameIcon_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("icon");
    for (int type = 0; type <= 13; ++type) {
        QTest::addRow("model %d", type)
            << type << (type == 5 ? QStringLiteral(":/icons/compression-double.png") : QStringLiteral(":/icons/compression.png"));
    }
}

void TestExperimentMenu::doubleFrameIcon()
{
    QFETCH(int, type);
    QFETCH(QString, icon);
    // Missing resources would give null images, and two null images compare equal. This check and
    // the next one, that the two pictures differ, keep the comparison below from passing for
    // nothing.
    QVERIFY(QFile::exists(icon));
    QVERIFY(iconImage(QIcon(QStringLiteral(":/icons/compression.png"))) != iconImage(QIcon(QStringLiteral(":/icons/compression-double.png"))));

    ExperimentMenu menu(nullptr);
    menu.setInstrumentType(type);
    for (const char *name : {"btnHugeDoubleCompression", "btnHugeDoubleFrozenCompression"}) {
        auto *button = menu.findChild<QPushButton *>(QLatin1String(name));
        QVERIFY(button);
        // The same size at which iconImage() renders, so the pixels compared are those of the icon
        // as the button draws it.
        QCOMPARE(button->iconSize(), QSize(48, 48));
        QVERIFY2(iconImage(button->icon()) == iconImage(QIcon(icon)), name);
    }
}

// The number is written out beside the enum value on purpose: renumbering ExperimentType then
// fails here instead of silently changing the codes.
void TestExperimentMenu::buttonsEmitTheirCodes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<ExperimentType>("type");
    QTest::addColumn<int>("code");
    QTest::newRow("thawed") << "btnHugeDoubleCompression" << ExperimentType::DoubleThawed << 20;
    QTest::newRow("frozen") << "btnHugeDoubleFrozenCompression" << ExperimentType::DoubleFrozen << 21;
    QTest::newRow("relaxation") << "btnHugeRelaxationCompression" << ExperimentType::Relaxation << 19;
    QTest::newRow("triaxial auto") << "btnHugeTriaxialExperimentAuto" << ExperimentType::Triaxial << 37;
    QTest::newRow("rock") << "btnHugeTriaxialRockyExperiment" << ExperimentType::TriaxialRock << 38;
    QTest::newRow("shear static") << "btnHugeShearStatic" << ExperimentType::ShearStatic << 65;
    QTest::newRow("shear kinematic") << "btnHugeShearKinematic" << ExperimentType::ShearKinematic << 66;
    QTest::newRow("shear static M1") << "btnHugeShearStaticM1" << ExperimentType::ShearStaticM1 << 67;
    QTest::newRow("shear kinematic M1") << "btnHugeShearKinematicM1" << ExperimentType::ShearKinematicM1 << 68;
}

// Each button emits its type, whose number is the stored code.
void TestExperimentMenu::buttonsEmitTheirCodes()
{
    QFETCH(QString, button);
    QFETCH(ExperimentType, type);
    QFETCH(int, code);
    QCOMPARE(int(type), code);
    // click() does nothing on a disabled button, so the relaxation row would count 0 signals
    // without this.
    SettingsManager::instance().setRelaxationExperimentEnabled(true);
    ExperimentMenu menu(nullptr);
    // The two models that together show every button.
    menu.setInstrumentType(type == ExperimentType::TriaxialRock ? 13 : 4);
    auto *widget = menu.findChild<QPushButton *>(button);
    QVERIFY(widget);
    // The spy has to be attached before the click. click() needs the button enabled but not
    // visible, so it works although the menu is never shown.
    QSignalSpy selected(&menu, &ExperimentMenu::experimentSelected);
    widget->click();
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.first().first().toInt(), code);
    // Exactly nine buttons, none for the compression tests that are only resumed.
    QCOMPARE(menu.findChildren<QPushButton *>().size(), 9);
}

// Creates the QApplication that widgets need and runs the slots. The class with Q_OBJECT is
// defined in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(TestExperimentMenu)
#include "tst_experimentmenu.moc"
