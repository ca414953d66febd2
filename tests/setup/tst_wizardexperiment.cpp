// The experiment wizard as the specimen editor runs it: the pages each test
// type's route passes, the set-up object at Finish, Back and Cancel, and the
// object an experiment's logger then keeps as "experiment.json".

#include "Dialogs.h"
#include "Logger.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "SimpleSpecimenEditor.h"
#include "Specimen.h"
#include "WizardExperiment.h"
#include "WizardPages.h"
#include "WizardRig.h"
#include "PageFinder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Runs the wizard by a script in place of a user. EditorRun opens an editor on its own JSON
// object, clicks the button that starts the wizard, and a responder hands the open wizard to the
// script, which moves it with the WizardRig helpers. When run() returns the editor is gone, and
// the test compares the object left behind and the number of specimens emitted. Two tests build
// the wizard or its pages directly, for what no route reaches.
Q_DECLARE_METATYPE(Specimen *)

namespace {

// findChild() gives null when the editor has no button of this name, so a renamed button shows up
// here first.
QPushButton *autoButton(SimpleSpecimenEditor &editor)
{
    return editor.findChild<QPushButton *>(QStringLiteral("btnHugeReady_2"));
}

// An editor of a type code (none set for -1) run through the wizard by the
// script; the specimen it emits is deleted.
struct EditorRun
{
    // The editor writes into this object through a pointer. It belongs to the struct and not to
    // run(), so it can be read once the editor is gone, and by a script while the wizard is open.
    QJsonObject json;
    int emitted = 0;

    void run(int code, const WizardRig::Script &script)
    {
        SimpleSpecimenEditor editor(&json, nullptr);
        // Code -1 skips the setter, which is how the "unset type" row reaches the wizard with the
        // type "Error:Undefined".
        if (code != -1)
            editor.setExperimentType(code);
        // The receiver owns the emitted specimen. Without the delete each accepted run would leak
        // one; a cancelled run must not come here at all.
        QObject::connect(&editor, &SimpleSpecimenEditor::specimenSelected, [this](Specimen *specimen) {
            ++emitted;
            delete specimen;
        });
        // Installed before the click, since the wizard opens and the script runs while the click
        // is being handled.
        Dialogs::ScopedResponder responder({}, WizardRig::responder(script));
        QTest::mouseClick(autoButton(editor), Qt::LeftButton);
    }
};

// Compared as a parsed object, so spacing and key order here do not matter, but each key and value
// does. The name is the one the test types in; the other specimen values are what the page gives
// when nothing else is entered.
const QByteArray GoldenShearStatic = R"({
    "experiment": {
        "currentStage": -1,
        "experimentStarted": 0,
        "type": "ShearStatic"
    },
    "masterTemplate": "YES",
    "specimen": {
        "deep_M": 10,
        "name": "К-12",
        "pressureBuilding_kPa": 50,
        "pressureGround_kPa": 206.01,
        "ro_kg-M3": 2100,
        "specimenDiamber_src_mm": 71.4,
        "specimenHeight_src_mm": 35,
        "typeGround": "Дисперсный"
    }
})";

// Has no "specimen"; the test adds it. The pressures follow from 206.01 kPa and K0 = 0.7: the top
// is 0.8 * 206.01 = 164.808, and the 50 kPa class makes it 4 steps of 41.202. The two "VPD"
// records lie 50 and 100 kPa above the top.
const QByteArray GoldenTriaxial = R"({
    "experiment": {
        "K0": 0.7,
        "SigmaXg_kPa": 144.207,
        "SigmaZgDerivative_kPa": 206.01,
        "TriaxialExperimentType": "КН",
        "VFS": {
            "maxPressure_kPa": 164.808,
            "model": [
                {
                    "cellPressure_kPa": 41.202,
                    "criterion": "Stabilisation",
                    "time_short": "00 ч 15 м 00 с"
                },
                {
                    "cellPressure_kPa": 82.404,
                    "criterion": "Stabilisation",
                    "time_short": "00 ч 15 м 00 с"
                },
                {
                    "cellPressure_kPa": 123.606,
                    "criterion": "Stabilisation",
                    "time_short": "00 ч 15 м 00 с"
                },
                {
                    "cellPressure_kPa": 164.808,
                    "criterion": "Stabilisation",
                    "time_short": "00 ч 15 м 00 с"
                }
            ]
        },
        "VPD": {
            "model": [
                {
                    "cellPressure_kPa": 214.808,
                    "criterion": "Stabilisation",
                    "time_short": "00 ч 15 м 00 с"
                },
                {
                    "cellPressure_kPa": 264.808,
                    "criterion": "Stabilisation",
                    "time_short": "00 ч 15 м 00 с"
                }
            ]
        },
        "autoTransitStage": 1,
        "consistency": {
            "selected": "Тугопластичный",
            "Мягкопластичный": 25,
            "Полутвёрдый и твёрдый": 200,
            "Тугопластичный": 50
        },
        "consolidation": {
            "calcPressure": "YES",
            "model": [
                {
                }
            ]
        },
        "currentStage": -1,
        "deviator": {
            "type": "Статическое нагружение"
        },
        "effectivPressureConsolid_MPa": 0.3,
        "experimentStarted": 0,
        "middleEffectivPressureConsolidation_MPa": 0.3,
        "pressureConsolidationNum": 1,
        "type": "TriaxialExperimentAuto",
        "waterSaturated": "Водонасыщенный"
    },
    "masterTemplate": "YES"
})";

} // namespace

class TestWizardExperiment : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void routes_data();
    void routes();
    void backAfterTitlePage();
    void cancelOnEveryPage_data();
    void cancelOnEveryPage();
    void pagesOffTheRoutes();
    void pagesNeverCreated();
    void goldenObjectAndItsFile();
    void goldenTriaxialRoute();
};

void TestWizardExperiment::initTestCase()
{
    Resources::init();
    qRegisterMetaType<Specimen *>();
}

void TestWizardExperiment::init()
{
    // Runs before each data row too. One test points the test data path at a temporary folder, and
    // that must not carry over to the next.
    SettingsManager::instance().resetForTesting();
}

void TestWizardExperiment::routes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QList<int>>("pages");
    // Page 0 is the specimen page and 18 the closing page. A type without pages of its own goes
    // straight from one to the other, as codes 17 and 18 do, which get the same type name as an
    // unset one.
    QTest::newRow("unset type") << -1 << "Error:Undefined" << QList<int>{0, 18};
    QTest::newRow("0") << 0 << "Undefined" << QList<int>{0, 18};
    QTest::newRow("17 compression static") << 17 << "Error:Undefined" << QList<int>{0, 18};
    QTest::newRow("18 compression kinematic") << 18 << "Error:Undefined" << QList<int>{0, 18};
    QTest::newRow("19 relaxation") << 19 << "CompressionRelaxation" << QList<int>{0, 13, 18};
    // This route and the triaxial one end on a page of their own and do not pass the closing page
    // 18.
    QTest::newRow("20 double thawed") << 20 << "CompressionDouble" << QList<int>{0, 12};
    QTest::newRow("21 double frozen") << 21 << "CompressionDoubleFrost" << QList<int>{0, 14, 18};
    QTest::newRow("37 triaxial") << 37 << "TriaxialExperimentAuto" << QList<int>{0, 1, 11};
    QTest::newRow("38 triaxial rock") << 38 << "TriaxialRockyExperiment" << QList<int>{0, 17, 18};
    QTest::newRow("65 shear static") << 65 << "ShearStatic" << QList<int>{0, 16, 18};
    QTest::newRow("66 shear kinematic") << 66 << "ShearKinematic" << QList<int>{0, 15, 18};
    QTest::newRow("67 shear static M1") << 67 << "ShearStaticM1" << QList<int>{0, 16, 18};
    QTest::newRow("68 shear kinematic M1") << 68 << "ShearKinematicM1" << QList<int>{0, 15, 18};
}

// Every route ends accepted with the specimen, "masterTemplate" and the
// three common keys of "experiment", besides what the double-compression and
// the triaxial pages write; no page writes the yes/no answers.
void TestWizardExperiment::routes()
{
    QFETCH(int, code);
    QFETCH(QString, typeName);
    QFETCH(QList<int>, pages);
    EditorRun editor;
    QList<int> visited;
    // The script goes forward to the end with the pages as they open, and notes the id of each
    // page it meets.
    editor.run(code, WizardRig::walkThrough(&visited));
    QCOMPARE(visited, pages);
    QCOMPARE(editor.emitted, 1);
    // keys() comes back sorted, while the expected names are added in groups; that is why both
    // expected lists are sorted before the comparison.
    QStringList keys = editor.json.keys();
    QStringList expectedKeys{"experiment", "masterTemplate", "specimen"};
    QStringList experimentKeys{"currentStage", "experimentStarted", "type"};
    if (typeName == "CompressionDouble")
        expectedKeys += {"nameGround", "pressureFirstStep_kPa", "pressure_Pe", "timeStabilizationHours_hours"};
    // No "VPD" and no "consolidation": the triaxial page is left at the type it opens with, which
    // writes just "VFS" and the deviator.
    if (typeName == "TriaxialExperimentAuto")
        experimentKeys += {"K0", "SigmaXg_kPa", "SigmaZgDerivative_kPa", "TriaxialExperimentType", "VFS",
                           "autoTransitStage", "consistency", "deviator", "effectivPressureConsolid_MPa",
                           "middleEffectivPressureConsolidation_MPa", "pressureConsolidationNum", "waterSaturated"};
    expectedKeys.sort();
    experimentKeys.sort();
    QCOMPARE(keys, expectedKeys);
    const QJsonObject experiment = editor.json.value("experiment").toObject();
    QCOMPARE(experiment.value("type").toString(), typeName);
    QCOMPARE(experiment.keys(), experimentKeys);
    QCOMPARE(editor.json.value("masterTemplate").toString(), QStringLiteral("YES"));
    // Eight keys, as many as the specimen in GoldenShearStatic holds, whatever the test type.
    QCOMPARE(editor.json.value("specimen").toObject().size(), 8);
}

// After the specimen page, Back is open on a title page; after that commit
// page it is closed on the closing page.
void TestWizardExperiment::backAfterTitlePage()
{
    EditorRun editor;
    QList<bool> backOpen;
    QList<int> pages;
    // A failed QVERIFY in the script returns from the lambda alone, not from the test. So the
    // script collects ids and button states, and they are compared after the run.
    editor.run(67, [&](QWizard *wizard) {
        const auto note = [&] {
            pages << wizard->currentId();
            backOpen << wizard->button(QWizard::BackButton)->isEnabled();
        };
        QVERIFY(WizardRig::forward(wizard));
        note();
        QCOMPARE(wizard->currentPage()->title(), QStringLiteral("Параметры срезового статического эксперимента"));
        // The way is 0, 16, back to 0, 16, 18. Going back is possible because the commit on page
        // 16 happens when it is left forwards, not when it is entered.
        QVERIFY(WizardRig::back(wizard));
        QCOMPARE(wizard->currentId(), 0);
        QVERIFY(WizardRig::forward(wizard));
        QVERIFY(WizardRig::forward(wizard));
        note();
        QVERIFY(WizardRig::forward(wizard));
    });
    QCOMPARE(pages, QList<int>({16, 18}));
    QCOMPARE(backOpen, QList<bool>({true, false}));
    QCOMPARE(editor.emitted, 1);
}

void TestWizardExperiment::cancelOnEveryPage_data()
{
    // The count of forwards decides the page: with code 37 one forward stops on page 1 and two on
    // page 11, while code 17 is on the closing page after one.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("forwards"); // pages passed before Cancel
    QTest::newRow("specimen page") << 65 << 0;
    QTest::newRow("title page") << 65 << 1;
    QTest::newRow("closing page") << 65 << 2;
    QTest::newRow("closing page of compression") << 17 << 1;
    QTest::newRow("triaxial test type") << 37 << 1;
    QTest::newRow("deviator") << 37 << 2;
    QTest::newRow("double compression") << 20 << 1;
}

void TestWizardExperiment::cancelOnEveryPage()
{
    QFETCH(int, code);
    QFETCH(int, forwards);
    EditorRun editor;
    editor.run(code, [&](QWizard *wizard) {
        for (int i = 0; i < forwards; ++i)
            QVERIFY(WizardRig::forward(wizard));
        // The object is already filled on the first page, with no forward made. Checked before
        // Cancel, so that the empty object below shows a clearing and not an object that was never
        // written.
        QVERIFY(!editor.json.isEmpty());
        WizardRig::cancel(wizard);
    });
    QCOMPARE(editor.json, QJsonObject());
    QCOMPARE(editor.emitted, 0);
}

// The yes/no pages are registered as commit pages that lead on to the
// deviator page; no route reaches them. The title-only pages say what to do.
void TestWizardExperiment::pagesOffTheRoutes()
{
    // Declared before the wizard, which works on it through the pointer. There is no test type in
    // it, and page 2 takes that as not being "НН".
    QJsonObject json{{"experiment", QJsonObject{{"type", "TriaxialExperimentAuto"}}}};
    WizardExperiment wizard(&json, nullptr);
    // The ids have a gap from 3 to 7, so a page's id is not its position in the list.
    QCOMPARE(wizard.pageIds(), QList<int>({0, 1, 2, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
    QCOMPARE(wizard.startId(), 0);
    // A commit page closes the way back once it is passed. The pages that can still be returned to
    // are the specimen page and the triaxial test type.
    for (int id : {2, 8, 9, 10, 13, 14, 15, 16, 17, 11, 12})
        QVERIFY2(wizard.page(id)->isCommitPage(), qPrintable(QString::number(id)));
    for (int id : {0, 1, 18})
        QVERIFY(!wizard.page(id)->isCommitPage());
    QCOMPARE(wizard.page(8)->nextId(), 11);
    QCOMPARE(wizard.page(10)->nextId(), 11);
    QCOMPARE(wizard.page(2)->nextId(), 8); // "Да", and the test type is not "НН"
    // Asking page 9 for its next page also writes the answer into the object. The key is absent
    // before that call and present after it, so these lines depend on their order.
    QVERIFY(!json.contains("CheckConsolidation"));
    QCOMPARE(wizard.page(9)->nextId(), 10);
    QCOMPARE(json.value("CheckConsolidation").toString(), QStringLiteral("YES"));
    for (int id : {13, 14, 15, 16, 17}) {
        const QLabel *label = wizard.page(id)->findChild<QLabel *>();
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Введите имеющиеся данные."));
    }
    QCOMPARE(wizard.page(18)->title(), QStringLiteral("Завершение"));
    QCOMPARE(wizard.page(18)->findChild<QLabel *>()->text(), QStringLiteral("Завершить работу мастера"));
}

void TestWizardExperiment::pagesNeverCreated()
{
    QJsonObject json{{"experiment", QJsonObject{{"type", "TriaxialExperimentAuto"}}}};
    const QJsonObject before = json;
    {
        // The wizard lives in this block alone and is gone before the two pages are built by hand
        // on the same object.
        WizardExperiment wizard(&json, nullptr);
        for (int id : wizard.pageIds()) {
            QVERIFY(!qobject_cast<VFSPage *>(wizard.page(id)));
            QVERIFY(!qobject_cast<TypeVFSPage *>(wizard.page(id)));
        }
    }

    VFSPage restoration(&json, nullptr);
    QVERIFY(!restoration.isCommitPage());
    QCOMPARE(restoration.nextId(), 10);
    // Has to be announced before the call. The test also fails if the message does not come. The
    // dot must match line ends because the text between the brace and the type may run over
    // several lines.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^virtual void VFSPage::initializePage\\(\\) \\{.*TriaxialExperimentAuto"),
                                                      QRegularExpression::DotMatchesEverythingOption));
    restoration.initializePage();
    // This page turns Next down, while TypeVFSPage below lets it pass.
    QVERIFY(!restoration.validatePage());

    TypeVFSPage type(&json, nullptr);
    QVERIFY(!type.isCommitPage());
    QCOMPARE(type.nextId(), 8);
    type.initializePage();
    type.cleanupPage();
    QVERIFY(type.validatePage());
    // Covers the whole test: neither the wizard, built and destroyed, nor the calls on the two
    // pages may have written into the object.
    QCOMPARE(json, before);
    QCOMPARE(QString::fromLatin1(VFSPage::staticMetaObject.className()), QStringLiteral("VFSPage"));
    QCOMPARE(QString::fromLatin1(TypeVFSPage::staticMetaObject.className()), QStringLiteral("TypeVFSPage"));
}

// One route against the object it must leave, and the same object as the
// experiment's logger writes it.
void TestWizardExperiment::goldenObjectAndItsFile()
{
    EditorRun editor;
    editor.run(65, [](QWizard *wizard) {
        // The name has to be typed while the first page is current, before the loop leaves it.
        wizard->currentPage()->findChild<QLineEdit *>(QStringLiteral("lineName"))->setText(QStringLiteral("К-12"));
        // The last forward finishes the wizard and hides it, which ends the loop, so the script
        // need not know how many pages there are.
        while (wizard->isVisible())
            QVERIFY(WizardRig::forward(wizard));
    });
    const QJsonObject golden = QJsonDocument::fromJson(GoldenShearStatic).object();
    QCOMPARE(editor.json, golden);
    // The counters are integers, not booleans.
    const QJsonObject experiment = editor.json.value("experiment").toObject();
    QVERIFY(experiment.value("experimentStarted").isDouble());
    // With the usual default of 0 a value that is not a number would pass as the expected 0; with
    // -5 it cannot.
    QCOMPARE(experiment.value("experimentStarted").toInt(-5), 0);
    QCOMPARE(experiment.value("currentStage").toInt(), -1);
    // Checks the written text as well, where a boolean would read "false".
    QVERIFY(QJsonDocument(editor.json).toJson().contains("\"experimentStarted\": 0"));

    QTemporaryDir data;
    SettingsManager::instance().setTestDataPath(data.path());
    // The folder the logger is to write into is made here, under the test data path, with the same
    // name that setDirectoryName() gets below.
    QVERIFY(QDir(data.path()).mkpath("INSTR1@ttyUSB0-К-12"));
    Logger logger(&editor.json);
    logger.setDirectoryName(QStringLiteral("INSTR1@ttyUSB0-К-12"));
    logger.saveExperimentFile();
    QFile file(data.path() + "/INSTR1@ttyUSB0-К-12/experiment.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // What is read back from the file must equal the object in memory, so the Cyrillic texts and
    // the numbers have to survive the writing.
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object(), golden);
}

// The triaxial route with the consolidated-undrained type and the deviator
// loaded kinematically with unloading, against the object it must leave.
void TestWizardExperiment::goldenTriaxialRoute()
{
    EditorRun editor;
    editor.run(37, [](QWizard *wizard) {
        wizard->currentPage()->findChild<QLineEdit *>(QStringLiteral("lineName"))->setText(QStringLiteral("К-12"));
        QVERIFY(WizardRig::forward(wizard));
        QCOMPARE(wizard->currentId(), 1);
        QWizardPage *page = wizard->currentPage();
        // The three choices on this page give the golden values: the class sets the 50 kPa step,
        // the type sets the stages, and the middle level sets the 0.3 MPa and entry 1.
        PageFinder::combo(page, QStringLiteral("Тугопластичный"))->setCurrentText(QStringLiteral("Тугопластичный"));
        PageFinder::click(PageFinder::button(page, QStringLiteral("&Консолидированно-недренированное")));
        PageFinder::combo(page, QStringLiteral("Среднее"))->setCurrentText(QStringLiteral("Среднее"));
        QVERIFY(WizardRig::forward(wizard));
        QCOMPARE(wizard->currentId(), 11);
        // Fetched again, because the pointer still refers to the page just left.
        page = wizard->currentPage();
        // The ampersand marks the keyboard shortcut on the button; the text stored as the
        // deviator's "type" has none.
        PageFinder::click(PageFinder::button(page, QStringLiteral("&Статическое нагружение")));
        QVERIFY(WizardRig::forward(wizard));
    });
    QCOMPARE(editor.emitted, 1);
    // The specimen as on every route, in the size the editor held for a
    // triaxial test; the rest as the triaxial pages leave it.
    QJsonObject golden = QJsonDocument::fromJson(GoldenTriaxial).object();
    QJsonObject specimen = QJsonDocument::fromJson(GoldenShearStatic).object().value("specimen").toObject();
    // insert() replaces the value of an existing key, so the specimen keeps its eight keys and
    // differs from the shear one in these two sizes alone.
    specimen.insert("specimenDiamber_src_mm", 38);
    specimen.insert("specimenHeight_src_mm", 76);
    golden.insert("specimen", specimen);
    QCOMPARE(editor.json, golden);
}

QTEST_MAIN(TestWizardExperiment)
#include "tst_wizardexperiment.moc"
