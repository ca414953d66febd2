// The direct-shear panels of both sequencer variants on the scripted board:
// their layout per test type, the chamber warning, the template section
// written (byte for byte) and read back, damaged and foreign templates, the
// restore record and the resume from it.

#include "TemplateSave.h"
#include "AbstractShearExperiment.h"
#include "ExperimentControlWidget.h"
#include "ExperimentRegistry.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "LoadFrame.h"
#include "LogModel.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "OperationRig.h"
#include "SimulatedInstrument.h"
#include "ProcessVariables.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "ShearExperimentView.h"
#include "ShearExperimentViewM1.h"
#include "ShearViews.h"
#include "StaticCompressionOperation.h"
#include "StaticShearOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TemplateWidget.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;

namespace {

// Path of the fixture's temporary directory. initTestCase fills it in, and Panel and
// writtenAndReadBack read it, so neither may be used before that slot has run.
QString testFolder;

// One panel of a type code (65 to 68) with its experiment on an OperationRig.
struct Panel
{
    // The rig is built first, in the initialiser list, because the experiment takes its process
    // variables, or its instrument and specimen, from it. The default chamber type 2 is the one
    // that chamberWarning expects no warning for, so other tests can count message boxes from
    // zero.
    explicit Panel(int type, int chamberType = 2)
        : rig([chamberType](InstrumentConfig *config) {
            config->chamber.triaxialChamberType = chamberType;
            // A shear carriage on the load frame's channels starts no test.
            SimulatedInstrument::putSecondUnitOnSecondAxis(config);
        })
    {
        // Both folders are set before the experiment and its view exist, so whatever they write
        // during a test lands in the temporary directory.
        SettingsManager::instance().setRestorePath(testFolder);
        SettingsManager::instance().setTestDataPath(testFolder);
        // Codes 65 and 66 build the first variant from the rig's process variables, 67 and 68 the
        // second one from its instrument and specimen. The typed pointer is kept in a local
        // because the view's constructor takes it while the member only holds the base class.
        switch (type) {
        case 65: {
            auto *e = new StaticShearExperiment(rig.pv.get());
            experiment.reset(e);
            view.reset(new ShearExperimentView(e, &rig.json, nullptr));
            break;
        }
        case 66: {
            auto *e = new KinematicShearExperiment(rig.pv.get());
            experiment.reset(e);
            view.reset(new ShearExperimentView(e, &rig.json, nullptr));
            break;
        }
        case 67: {
            auto *e = new StaticShearExperimentM1(rig.instrument.get(), &rig.specimen);
            experiment.reset(e);
            view.reset(new ShearExperimentViewM1(e, &rig.json, nullptr));
            break;
        }
        // Takes 68 and also any other code, so a mistyped type in a data row gives a kinematic
        // second-variant panel and no error here.
        default: {
            auto *e = new KinematicShearExperimentM1(rig.instrument.get(), &rig.specimen);
            experiment.reset(e);
            view.reset(new ShearExperimentViewM1(e, &rig.json, nullptr));
            break;
        }
        }
    }
    // The view holds raw pointers to the experiment and to the rig's json, so it goes first and
    // the experiment second. Doing it in the body also keeps the record alive until the view is
    // gone, as setRestoredState was given a raw pointer to it; plain member order would destroy
    // the record before the view.
    ~Panel()
    {
        view.reset();
        experiment.reset();
    }
    // Looks a widget up by its object name. It gives null when there is none, which
    // layoutOfEachType uses to tell the variants apart; most callers use the result unchecked, so
    // a widget renamed in the panel has to be renamed in the tests as well.
    template <typename T>
    T *child(const char *name) const
    {
        return view->findChild<T *>(QLatin1String(name));
    }
    QCheckBox *box(const char *name) const { return child<QCheckBox>(name); }
    int shearIndex() const { return view->shearIndex(); }
    // The vertical loading is main operation 0 in both variants. An operation of another class, or
    // an empty list, gives null here.
    StaticLoadingOperation *vertical() const
    {
        return qobject_cast<StaticLoadingOperation *>(experiment->mainOperations().value(0));
    }
    SteppedLoadingModel *verticalModel() const { return vertical()->model(); }
    // Null on the kinematic panels 66 and 68, since the cast fails there. Tests that run over
    // several types use this to decide whether there is a shear step table to fill or check.
    StaticLoadingOperation *staticShear() const
    {
        return qobject_cast<StaticLoadingOperation *>(experiment->mainOperations().value(shearIndex()));
    }
    // Dereferences the cast without a check, so it may only be called on types 66 and 68.
    KinematicLoadingModel *kinematicModel() const
    {
        return qobject_cast<KinematicLoadingOperation *>(experiment->mainOperations().value(shearIndex()))->model();
    }
    QStringList tabTitles() const
    {
        QStringList titles;
        auto *tabs = child<QTabWidget>("tabWidget");
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        return titles;
    }

    // Declared first and so destroyed last: the experiment and the view both point into it.
    OperationRig rig;
    std::unique_ptr<ExperimentSequencer> experiment;
    std::unique_ptr<ShearPanel> view;
    // Owns the record a test resumes from. It is kept beside the view, not in the test's scope, so
    // that it lives as long as the view it was handed to.
    std::unique_ptr<ExperimentManager::Experiment> record;
};

// The message boxes shown now (non-modal, among the top-level widgets).
QList<QMessageBox *> shownBoxes()
{
    // Visibility is the filter because a box that was closed can stay among the top-level widgets
    // until its deferred deletion is delivered.
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

QStringList shownBoxTexts()
{
    QStringList texts;
    for (QMessageBox *box : shownBoxes())
        texts << box->text();
    return texts;
}

// Closing alone may leave a box waiting for deletion. Such deletions are normally delivered by an
// event loop, so they are sent by hand here and nothing is left over for the next test.
void closeBoxes()
{
    for (QMessageBox *box : shownBoxes())
        box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Fields not set here keep the defaults of the step structure, so a test sets just those its
// criterion reads, as timed() does with the duration.
SteppedLoadingModel::Step step(double kpa, int criterion)
{
    SteppedLoadingModel::Step s;
    s.pressure = Pressure::fromKilopascals(kpa);
    s.criterion = criterion;
    return s;
}

// The time is in minutes: 25 * 60 makes a step of 25 hours, and 1 the one-minute step found in
// OneStepSection.
SteppedLoadingModel::Step timed(double kpa, double minutes)
{
    SteppedLoadingModel::Step s = step(kpa, StepCells::Duration);
    s.duration = TimeLongInterval::fromMinutes(minutes);
    return s;
}

// False when the file can't be opened or when fewer bytes than given were written. Opening for
// writing alone truncates, so an earlier test's longer file leaves no tail behind.
bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a type 65 panel writes with the single step timed(25, 1) and everything else as built.
// sectionBytes compares it byte for byte, and damagedTemplates_data derives its bad templates by
// replacing exact pieces of it; if a piece no longer matches, replace() does nothing and the row
// holds an undamaged template.
const QByteArray OneStepSection = "<ShearSettings ShearType=\"65\" ParkLoadframe=\"1\" ParkShearDevice=\"0\">"
                                  "<LoadEditor><Step Num=\"0\" Pressure=\"25\" Criterion=\"1\" "
                                  "Duration=\"00 д 00 ч 01 м 00 c\"/></LoadEditor>"
                                  "<ShearEditor><MaxDeformRelative maxDeformValue=\"15\"/></ShearEditor>"
                                  "</ShearSettings>";

// Writes the restore file of the status with a companion of the section and
// reads it back as the store does (without its specimen).
std::unique_ptr<ExperimentManager::Experiment> writtenAndReadBack(ExperimentManager::Experiment status,
                                                                  const QByteArray &section)
{
    // The type written can differ from the type of the run: 67 is written as 65. The file name and
    // the companion's head both follow the written type, while status.type keeps the real one for
    // the writer to mark.
    const ExperimentType written = experimentTypeInfo(ExperimentType(status.type)).writtenAs;
    // The name depends on nothing but the written type, so a second call for the same type
    // overwrites the first file. The start time in it is fixed too, and resumeWithoutTimeReal
    // reads it back out of the name.
    status.fileName = QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-%1.xml")
                          .arg(RestoreFileNames::testCode(int(written)));
    status.templateName = RestoreFileNames::templateCompanion(status.fileName);
    status.protocolName = QStringLiteral("protocol");
    // Joined from plain bytes instead of being saved by a panel, so that a test can pass a section
    // that no panel would write, as resumeRefusedTemplate does.
    const QByteArray companion = RestoreFileWriter::companionHead(int(written)) + section + "</ExperimentTemplate>";
    if (!RestoreFileWriter::write(testFolder, status.fileName, RestoreFileWriter::singleDocument(status),
                                  {{status.templateName, companion}}))
        return nullptr;
    bool opened = false;
    bool isDouble = false;
    std::unique_ptr<ExperimentManager::Experiment> record(
        RestoreFileReader(testFolder).readFile(status.fileName, &opened, &isDouble));
    // The specimen hangs on a raw pointer and is freed here by hand. The pointer is then cleared,
    // so the view that gets the record later finds no specimen instead of a dangling address. A
    // null record, for a file that could not be read, goes straight back to the caller's QVERIFY.
    if (record) {
        delete record->specimen;
        record->specimen = nullptr;
    }
    return record;
}

// Whether a message of the experiment's log holds the text.
bool logged(ExperimentSequencer *experiment, const QString &text)
{
    // The message text is taken from the last column, and a part of it is enough to match. All
    // rows are searched, so the message need not be the newest one.
    const LogModel *log = experiment->logger()->logModel();
    for (int row = 0; row < log->rowCount(); ++row) {
        if (log->index(row, log->columnCount() - 1).data().toString().contains(text))
            return true;
    }
    return false;
}

// Whether the panel's automatic start starts the experiment (the link taken
// away in the asking).
bool autoStarts(Panel &p)
{
    // disconnect() returns true only if the connection existed, which makes it a test for the
    // link. It answers once: a second call on the same panel gives false. With the link gone, the
    // delayed request can't start the experiment while the test is ending.
    return QObject::disconnect(p.view.get(), &AbstractExperimentView::autoStartRequsted, p.experiment.get(),
                               &ExperimentSequencer::start);
}

// Held as UTF-8 bytes and so turned into a string with fromUtf8 where it is compared. The
// comparison is against a whole box text, so it has to agree with the program's message letter for
// letter.
const char *const RestoreRefused = "Невозможно восстановить состояние срезоввго эксперимента. Операция прервана";

} // namespace

// Qt Test runs the private slots in the order declared, each one once per row of its _data slot,
// with init before and cleanup after every row. The rows share the temporary directory and the
// settings singleton; init resets the settings, but files written by earlier rows remain.
class TestShearExperimentView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutOfEachType_data();
    void layoutOfEachType();
    void registeredTypes();
    void fitsTheSmallestScreen_data();
    void fitsTheSmallestScreen();
    void chamberWarning_data();
    void chamberWarning();
    void parkBoxes();
    void specimenViewersGoWithThePanel();
    void sectionBytes();
    void roundTrip_data();
    void roundTrip();
    void damagedTemplates_data();
    void damagedTemplates();
    void unopenableSave();
    void openAndClearStopWithTheRun();
    void secondVariantWritesTheFirst();
    void resumeStep_data();
    void resumeStep();
    void resumeAtTheShear_data();
    void resumeAtTheShear();
    void resumeWithoutVerticalLoad();
    void resumeFinishing();
    void resumeStepOutsideTable();
    void resumeRefusedTemplate();
    void resumeWithoutTimeReal();
    void reconnectionRestartsRewritesWhileRunning();

private:
    // Removed with its contents when the test object goes, so tests needn't delete the files they
    // write.
    QTemporaryDir m_dir;
};

void TestShearExperimentView::initTestCase()
{
    // Done once, before any panel exists, so that the types are known to the meta-type system when
    // signals or model cells carry them.
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    // A failure in initTestCase keeps Qt Test from running the test functions, so no panel is
    // built with testFolder still empty.
    QVERIFY(m_dir.isValid());
    testFolder = m_dir.path();
}

void TestShearExperimentView::init()
{
    // The reset has to come first: the paths and the tip setting given after it would otherwise be
    // lost. Without it a value changed by one row would reach the next.
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setRestorePath(m_dir.path());
    SettingsManager::instance().setTestDataPath(m_dir.path());
    SettingsManager::instance().setEnableTips(false);
}

void TestShearExperimentView::cleanup()
{
    // Also runs after a failed check, which leaves a test early. A box left standing would spoil
    // the counts of shownBoxes() in the tests after it.
    closeBoxes();
}

void TestShearExperimentView::layoutOfEachType_data()
{
    // The shear is main operation 3 in the first variant and 4 in the second. Resuming depends on
    // these positions, because a restore file stores the operation as a bare index.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("shearIndex");
    QTest::addColumn<bool>("statically");
    QTest::addColumn<bool>("secondVariant");
    QTest::newRow("static") << 65 << 3 << true << false;
    QTest::newRow("kinematic") << 66 << 3 << false << false;
    QTest::newRow("static M1") << 67 << 4 << true << true;
    QTest::newRow("kinematic M1") << 68 << 4 << false << true;
}

void TestShearExperimentView::layoutOfEachType()
{
    QFETCH(int, type);
    QFETCH(int, shearIndex);
    QFETCH(bool, statically);
    QFETCH(bool, secondVariant);
    Panel p(type);
    QCOMPARE(p.shearIndex(), shearIndex);
    // The panel reports the type it is written as, so 67 gives 65 and 68 gives 66. The variant has
    // to be told by other means, such as shearIndex().
    QCOMPARE(int(p.view->experimentType()), statically ? 65 : 66);
    // The consolidation tab follows when the consolidation processing has a
    // widget to show.
    QCOMPARE(p.tabTitles().mid(0, 4), (QStringList{QStringLiteral("Линейная деформация (Касательное напряжение)"),
                                                   QStringLiteral("Вертикальная деформация (t)"),
                                                   QStringLiteral("Линейная деформация (t)"),
                                                   QStringLiteral("Вертикальная деформация (Линейная деформация)")}));
    QCOMPARE(p.child<QTabWidget>("tabWidget")->currentIndex(), 0);
    // The panel is not shown in this test, so isVisible() would be false for every editor.
    // isHidden() tells whether the widget itself was hidden, whatever its window's state.
    QCOMPARE(!p.child<QWidget>("wgtStaticEditor")->isHidden(), statically);
    QCOMPARE(!p.child<QWidget>("wgtMaxDeformModelEditor")->isHidden(), statically);
    QCOMPARE(!p.child<QWidget>("grpAddingStep")->isHidden(), statically);
    QCOMPARE(!p.child<QWidget>("wgtKinematicEditor")->isHidden(), !statically);
    // The normal load stays on through the shear.
    QVERIFY(p.vertical()->isUnconditionalStop());
    // The button is absent from the first variant, not merely hidden, so its lookup gives null
    // there. In the second it exists from the start but is disabled.
    QCOMPARE(p.child<QPushButton>("btnUnloadShearAfterFroze") != nullptr, secondVariant);
    if (secondVariant)
        QVERIFY(!p.child<QPushButton>("btnUnloadShearAfterFroze")->isEnabled());
    // The additional-step controls of a kinematic panel change nothing.
    p.child<QDoubleSpinBox>("spinAddStepShearLoad")->setValue(20);
    // A kinematic panel has no static shear step table that could take this step, so for types 66
    // and 68 the check is that ticking the box does no harm. Nothing is compared afterwards.
    p.box("chkAddStepShearLoad")->setChecked(true);
    if (statically)
        QVERIFY(p.staticShear() != nullptr);
}

void TestShearExperimentView::registeredTypes()
{
    // The registry is shared by the whole process. It is emptied first so that entries left from
    // elsewhere can't satisfy the checks, and again at the end so that none of these remain.
    ExperimentRegistry::clear();
    registerShearViews();
    for (ExperimentType type : {ExperimentType::ShearStatic, ExperimentType::ShearKinematic,
                                ExperimentType::ShearStaticM1, ExperimentType::ShearKinematicM1})
        QVERIFY(ExperimentRegistry::contains(type));
    ExperimentRegistry::clear();
}

void TestShearExperimentView::fitsTheSmallestScreen_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("static") << 65;
    QTest::newRow("kinematic M1") << 68;
}

// The panel, styled as in the program, leaves room for the main window's
// menu, tabs and status bar and a window manager's frame on a 1280 by 900
// screen.
void TestShearExperimentView::fitsTheSmallestScreen()
{
    QFETCH(int, type);
    Resources::init();
    // Set before the panel is built, because fonts, margins and padding from the style sheet go
    // into the size hint measured below.
    qApp->setStyleSheet(Resources::styleSheet());
    Panel p(type);
    const QSize least = p.view->minimumSizeHint();
    // Taken off before the checks, not after them: QVERIFY2 returns on failure, and the style
    // would then stay on the application for the remaining tests.
    qApp->setStyleSheet(QString());
    // The panel may need at most 1240 pixels of width here and 724 of height below, once the
    // allowances are taken off the screen size.
    QVERIFY2(least.width() <= 1280 - 16 - 24, qPrintable(QString::number(least.width())));
    QVERIFY2(least.height() <= 900 - 16 - 80 - 80, qPrintable(QString::number(least.height())));
}

void TestShearExperimentView::chamberWarning_data()
{
    // Chamber types 0 and 1 must bring the warning and 2 must not, tried on one panel of each
    // variant.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("chamberType");
    QTest::addColumn<bool>("warned");
    QTest::newRow("65 triaxial A") << 65 << 0 << true;
    QTest::newRow("65 odometer") << 65 << 2 << false;
    QTest::newRow("68 triaxial B") << 68 << 1 << true;
    QTest::newRow("68 odometer") << 68 << 2 << false;
}

void TestShearExperimentView::chamberWarning()
{
    QFETCH(int, type);
    QFETCH(int, chamberType);
    QFETCH(bool, warned);
    Panel p(type, chamberType);
    // Built behind another instrument's tab, as the panel of a resumed test
    // is: nothing stands over that tab.
    QTabWidget tabs;
    // The first page added to a tab widget becomes the current one, so the panel added next starts
    // hidden behind it.
    tabs.addTab(new QWidget, QStringLiteral("other"));
    tabs.addTab(p.view.get(), QStringLiteral("panel"));
    // Adding the panel as a page made it a child of the tab widget, while the unique_ptr in p
    // still owns it. The tab widget is destroyed before p, and would delete the panel a first
    // time. The guard is declared after tabs and so runs before that, also when a check returns
    // early.
    auto release = qScopeGuard([&p] { p.view->setParent(nullptr); });
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    // Gives a box that is opened with a delay the time to appear, so that the count of zero means
    // something.
    QTest::qWait(100);
    QCOMPARE(shownBoxes().size(), 0);
    // The operator chooses the panel's tab: the warning is said over it.
    QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {}, tabs.tabBar()->tabRect(1).center());
    QCOMPARE(tabs.currentIndex(), 1);
    // Only the rows that expect a box wait for one; the wait ends as soon as it is there. The
    // others go on to the event processing below and must still find none.
    if (warned)
        QTRY_COMPARE_WITH_TIMEOUT(shownBoxes().size(), 1, 15000);
    QCoreApplication::processEvents();
    const QList<QMessageBox *> boxes = shownBoxes();
    QCOMPARE(boxes.size(), warned ? 1 : 0);
    if (warned) {
        // With the panel as its parent the box belongs to the tab it speaks about, and it must not
        // block the rest of the program.
        QCOMPARE(boxes.first()->parentWidget(), p.view.get());
        QVERIFY(!boxes.first()->isModal());
        QCOMPARE(boxes.first()->windowTitle(),
                 p.rig.instrument->name() + QStringLiteral(" Неправильный тип рабочей камеры"));
        // The text as the program has always given it, its two slips included.
        QVERIFY(boxes.first()->text().contains(QStringLiteral("выберите прибор, на которомпроводится эксперимент.")));
        QVERIFY(boxes.first()->text().contains(QStringLiteral("выберите Одометр и нажмтите ОК или Применить.")));
        // On the screen, with its frame.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // frameGeometry() includes the window manager's frame, which geometry() leaves out, so a
        // title bar pushed off the screen fails too. The position and size are printed on failure.
        QVERIFY2(screen.contains(boxes.first()->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(boxes.first()->frameGeometry().x())
                                .arg(boxes.first()->frameGeometry().y())
                                .arg(boxes.first()->frameGeometry().width())
                                .arg(boxes.first()->frameGeometry().height())));
    }
}

void TestShearExperimentView::parkBoxes()
{
    Panel p(67);
    // Finishing operation 0 parks the load frame and 1 the shear device. Their enabled flags are
    // what the two boxes really control, so the test checks them along with the widgets.
    AbstractOperation *parking = p.experiment->finishingOperations().at(0);
    AbstractOperation *shearParking = p.experiment->finishingOperations().at(1);
    auto *unload = p.child<QPushButton>("btnUnloadShearAfterFroze");
    QVERIFY(p.box("chkParkLoad")->isChecked());
    QVERIFY(p.box("chkParkShear")->isEnabled());
    QVERIFY(!p.box("chkParkShear")->isChecked());
    QVERIFY(parking->isEnabled());
    QVERIFY(!shearParking->isEnabled());
    QVERIFY(!unload->isHidden());
    // Once the shear device is going to be parked, the button for unloading the shear has no place
    // and is hidden; it is back as soon as the shear parking is off.
    p.box("chkParkShear")->setChecked(true);
    QVERIFY(shearParking->isEnabled());
    QVERIFY(unload->isHidden());
    // The shear device is parked only together with the load frame. Clearing the load box
    // therefore clears and locks the shear box as well, and both operations end up disabled
    // although just one box was touched.
    p.box("chkParkLoad")->setChecked(false);
    QVERIFY(!p.box("chkParkShear")->isChecked());
    QVERIFY(!p.box("chkParkShear")->isEnabled());
    QVERIFY(!parking->isEnabled());
    QVERIFY(!shearParking->isEnabled());
    QVERIFY(!unload->isHidden());
}

void TestShearExperimentView::specimenViewersGoWithThePanel()
{
    auto p = std::make_unique<Panel>(65);
    auto *button = p->child<QPushButton>("btnSpecimenView");
    // Each click opens a viewer of its own, so two clicks must give two windows.
    button->click();
    button->click();
    // QPointer turns null when its widget is deleted, which lets the last loop ask about the
    // viewers without touching freed memory.
    QList<QPointer<QWidget>> viewers;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Параметры образца"))
            viewers << w;
    }
    QCOMPARE(viewers.size(), 2);
    QVERIFY(viewers.first()->testAttribute(Qt::WA_DeleteOnClose));
    // The viewers are top-level windows, yet they must not outlive the panel. Their deletion may
    // be deferred, so the posted deletions are delivered before the pointers are looked at.
    p.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget> &viewer : viewers)
        QVERIFY(viewer.isNull());
}

void TestShearExperimentView::sectionBytes()
{
    Panel p(65);
    p.verticalModel()->addStep(timed(25, 1));
    // Checked on the panel directly before the file is involved, so a failure here points to the
    // section and one further down to the saving.
    QCOMPARE(p.view->settingsSection(), OneStepSection);
    // Saved as the template row saves: the head, then the panel appends.
    const QString path = m_dir.filePath(QStringLiteral("SS-one.xml"));
    QVERIFY(writeText(path, RestoreFileWriter::companionHead(65)));
    QSignalSpy stored(p.view.get(), &AbstractExperimentView::settingsStored);
    // The file must already hold its head, as getExperimentSettings appends to what it finds.
    // Going through TemplateSave::onto puts the call in the same frame as roundTrip uses.
    TemplateSave::onto(path, [&] { p.view->getExperimentSettings(path); });
    QVERIFY(TestSupport::readFile(path).endsWith(OneStepSection + "</ExperimentTemplate>"));
    QCOMPARE(stored.size(), 1);
}

void TestShearExperimentView::roundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("what");
    QTest::newRow("25 h step") << 65 << "long";
    QTest::newRow("300 N step") << 65 << "force";
    QTest::newRow("stabilisation steps") << 65 << "stable";
    QTest::newRow("additional step") << 65 << "additional";
    QTest::newRow("kinematic") << 66 << "kinematic";
    QTest::newRow("second variant static") << 67 << "stable";
    QTest::newRow("second variant kinematic") << 68 << "kinematic";
}

void TestShearExperimentView::roundTrip()
{
    QFETCH(int, type);
    QFETCH(QString, what);
    Panel p(type);
    // Needed for the force row alone: it turns the pressure read back into newtons again.
    const double area = p.rig.specimen.area().value();
    if (what == QLatin1String("long")) {
        // 1500 minutes pass the length of a day, so the day field of the duration text is used:
        // the section must say 01 д 01 ч for both tables.
        p.verticalModel()->addStep(timed(100, 25 * 60));
        p.staticShear()->model()->addStep(timed(50, 25 * 60));
    } else if (what == QLatin1String("force")) {
        SteppedLoadingModel::Step force = step(25, StepCells::Manual);
        force.loadUnit = SteppedLoadingModel::ForceLoad;
        force.force = Force::fromNewtons(300);
        p.verticalModel()->addStep(force);
    } else if (what == QLatin1String("stable")) {
        // The stable rows mix the two kinds of stabilisation, absolute for the vertical load and
        // relative for the shear, with a manual step between them in the file, so a reader that
        // confuses the kinds changes the section.
        SteppedLoadingModel::Step absolute = step(100, StepCells::Stabilisation);
        absolute.stabilisationAbsolute = Length::fromMillimeters(0.05);
        absolute.stabilisationTime = TimeLongInterval::fromMinutes(15);
        p.verticalModel()->addStep(absolute);
        p.verticalModel()->addStep(step(200, StepCells::Manual));
        SteppedLoadingModel::Step relative = step(30, StepCells::Stabilisation);
        relative.stabilisationType = SteppedLoadingModel::RelativeStabilisation;
        relative.stabilisationRelative = 0.15;
        p.staticShear()->model()->addStep(relative);
        p.staticShear()->maxDeformModel()->setData(p.staticShear()->maxDeformModel()->index(0, 1),
                                                   StepCells::weighted(0, 6.5), Qt::EditRole);
        p.box("chkParkShear")->setChecked(true);
    } else if (what == QLatin1String("additional")) {
        p.child<QDoubleSpinBox>("spinAddStepShearLoad")->setValue(25);
        p.box("chkAddStepShearLoad")->setChecked(true);
    } else {
        // The first column takes the loading speed and the second the weighted target: 2.0 and 0.3
        // come out as LoadingSpeed 2 and DeformTarget 0.3 in the check at the end.
        p.kinematicModel()->setData(p.kinematicModel()->index(0, 0), 2.0, Qt::EditRole);
        p.kinematicModel()->setData(p.kinematicModel()->index(0, 1), StepCells::weighted(0, 0.3), Qt::EditRole);
    }
    // Taken before the save and kept as the reference for the second panel.
    const QByteArray section = p.view->settingsSection();
    const QString path = m_dir.filePath(QStringLiteral("round.xml"));
    // A template carries the code of the first variant, so 68 gets the head of 66 and 67 that of
    // 65.
    QVERIFY(writeText(path, RestoreFileWriter::companionHead(type == 66 || type == 68 ? 66 : 65)));
    TemplateSave::onto(path, [&] { p.view->getExperimentSettings(path); });

    // A second panel is built so that a value the reader skips shows up as a default, not as what
    // the first panel still holds.
    Panel q(type);
    q.view->setExperimentSettings(path);
    QVERIFY(!q.view->templateError());
    QCOMPARE(shownBoxTexts(), QStringList());
    if (what == QLatin1String("force")) {
        // The load stays, as a pressure step.
        const SteppedLoadingModel::Step read = q.verticalModel()->step(0);
        // The step was entered as 300 N and comes back as the pressure that gives 300 N on the
        // specimen's area. Its section therefore differs from the one saved, and this row returns
        // before the byte comparison.
        QCOMPARE(read.loadUnit, int(SteppedLoadingModel::PressureLoad));
        QVERIFY(qAbs(read.pressure.toPascals() * area - 300.0) < 0.01);
        QVERIFY(qAbs(q.vertical()->stepTarget(0).toNewtons() - 300.0) < 0.01);
        return;
    }
    // The strongest check for the other rows: any field lost or altered in reading changes the
    // bytes written again.
    QCOMPARE(q.view->settingsSection(), section);
    if (what == QLatin1String("long")) {
        QCOMPARE(q.verticalModel()->step(0).duration.toMinutes(), 25 * 60.0);
        QVERIFY(section.contains("Duration=\"01 д 01 ч 00 м 00 c\""));
        QVERIFY(section.contains("DurationTime=\"01 д 01 ч 00 м 00 c\""));
    } else if (what == QLatin1String("additional")) {
        QVERIFY(section.contains("<addStepShearLoad chkAddStepShearLoad=\"2\" spinAddStepShearLoad=\"25\"/>"));
        QVERIFY(q.box("chkAddStepShearLoad")->isChecked());
    } else if (what == QLatin1String("kinematic")) {
        QVERIFY(section.contains(
            "<ShearEditor LoadingSpeed=\"2\" DeformCriterion=\"0\" DeformTarget=\"0.3\"/></ShearSettings>"));
    }
}

void TestShearExperimentView::damagedTemplates_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    const QByteArray head = RestoreFileWriter::companionHead(65);
    const QString broken = QStringLiteral("Схема содержит ошибки и не может быть открыта");
    // Empty content stands for no file at all: damagedTemplates removes the old one and writes
    // nothing.
    QTest::newRow("unopenable") << QByteArray() << QStringLiteral("Файл не может быть открыт. Операция прервана");
    // The last 40 bytes hold both closing tags, 16 and 14 bytes long, and 10 bytes of the element
    // before them. The document breaks off within the attribute name, at maxDeformVa, and can't be
    // parsed to its end.
    QTest::newRow("unclosed") << head + OneStepSection.left(OneStepSection.size() - 40) << broken;
    QByteArray retyped = OneStepSection;
    // Well-formed, but the section claims the kinematic type under the head of a static template.
    retyped.replace("ShearType=\"65\"", "ShearType=\"66\"");
    QTest::newRow("retyped") << head + retyped + "</ExperimentTemplate>" << broken;
    QByteArray kinematicEditor = OneStepSection;
    // The section still says 65 while its shear editor has the kinematic form, so checking the
    // type alone would not catch it.
    kinematicEditor.replace("<ShearEditor><MaxDeformRelative maxDeformValue=\"15\"/></ShearEditor>",
                            "<ShearEditor LoadingSpeed=\"2\" DeformCriterion=\"0\" DeformTarget=\"0.3\"/>");
    QTest::newRow("kinematic editor") << head + kinematicEditor + "</ExperimentTemplate>" << broken;
    QByteArray criterion = OneStepSection;
    // The structure is intact and a single value is out of range, which has to be refused and not
    // taken as some default.
    criterion.replace("Criterion=\"1\"", "Criterion=\"7\"");
    QTest::newRow("unknown criterion") << head + criterion + "</ExperimentTemplate>" << broken;
}

// A template that does not read leaves the panel cleared, of its own type and
// with its template flag raised, shown in a non-modal box.
void TestShearExperimentView::damagedTemplates()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    Panel p(65);
    // This step and the cleared box below make the panel differ from a new one. Without them the
    // later checks could not tell a cleared panel from one left alone.
    p.verticalModel()->addStep(step(50, StepCells::Manual));
    p.box("chkParkLoad")->setChecked(false);
    const QString path = m_dir.filePath(QStringLiteral("damaged.xml"));
    // The rows share one path, so the file of the row before has to go, or the unopenable row
    // would find it.
    QFile::remove(path);
    if (!content.isEmpty())
        QVERIFY(writeText(path, content));
    p.view->setExperimentSettings(path);
    QCOMPARE(shownBoxTexts(), QStringList{text});
    QVERIFY(!shownBoxes().first()->isModal());
    QCOMPARE(shownBoxes().first()->windowTitle(), p.rig.instrument->name() + QStringLiteral(": Ошибка чтения шаблона"));
    QVERIFY(p.view->templateError());
    // The step entered before is gone and the box is ticked again, so the panel is back at its
    // defaults and not partly filled from the bad template.
    QCOMPARE(p.verticalModel()->stepCount(), 0);
    QVERIFY(p.box("chkParkLoad")->isChecked());
    QCOMPARE(int(p.view->experimentType()), 65);
    QVERIFY(p.view->settingsSection().startsWith("<ShearSettings ShearType=\"65\""));
}

void TestShearExperimentView::unopenableSave()
{
    Panel p(65);
    QSignalSpy stored(p.view.get(), &AbstractExperimentView::settingsStored);
    // Opening a file does not create its folders, so the write fails at once. The panel must then
    // say so and not emit settingsStored, which would report a template that does not exist.
    p.view->getExperimentSettings(m_dir.filePath(QStringLiteral("no/such/folder/SS-x.xml")));
    QCOMPARE(stored.size(), 0);
    QCOMPARE(shownBoxTexts(), QStringList{QStringLiteral("Файл не может быть открыт. Операция прервана")});
    QCOMPARE(shownBoxes().first()->windowTitle(), p.rig.instrument->name() + QStringLiteral("Ошибка"));
    QVERIFY(!shownBoxes().first()->isModal());
}

void TestShearExperimentView::openAndClearStopWithTheRun()
{
    Panel p(65);
    const QString path = m_dir.filePath(QStringLiteral("SS-open.xml"));
    QVERIFY(writeText(path, RestoreFileWriter::companionHead(65) + OneStepSection + "</ExperimentTemplate>"));
    auto *templates = p.child<TemplateWidget>("templateControlWidget");
    // The signals are emitted directly, which leaves out the file dialog and the buttons and tests
    // the panel's own handling.
    emit templates->openTemplateRequested(path);
    QCOMPARE(p.verticalModel()->stepCount(), 1);
    // The experiment does not run here; the two signals put the panel into its running state. The
    // clear request that follows has to be ignored, so the step table still holds its one step.
    emit p.experiment->started();
    emit p.vertical()->started();
    emit templates->clearTemplateRequested();
    QCOMPARE(p.verticalModel()->stepCount(), 1);
    // The control bar is locked for the first seconds of the loading.
    auto *control = p.child<ExperimentControlWidget>("wgtControlButtons");
    QVERIFY(!control->findChild<QWidget *>(QStringLiteral("btnMiddleNext"))->isEnabled());
}

// A run of the second variant is written as the first one: code 65 in the
// file and in the section, the shear at operation 4, which the store reads
// with its step; the file marks the variant, which the store reads back as
// the record's type.
void TestShearExperimentView::secondVariantWritesTheFirst()
{
    Panel p(67);
    p.verticalModel()->addStep(timed(25, 1));
    QVERIFY(p.view->settingsSection().startsWith("<ShearSettings ShearType=\"65\""));
    // restoreStatus fills the record from the panel, with the real type 67. The fields below are
    // then set by hand to the state a run would have reached at the shear.
    ExperimentManager::Experiment status = p.view->restoreStatus(QDateTime::currentDateTime());
    QCOMPARE(status.type, 67);
    status.state = 2;
    status.operationIndex = 4;
    status.step = 2;
    status.stepBeginTime = 3;
    status.criterion = StepCells::Duration;
    status.durationTime = 10;
    status.timeReal = 5;
    const QByteArray document = RestoreFileWriter::singleDocument(status);
    QVERIFY(document.contains("ExperimentType=\"65\""));
    QVERIFY(document.contains("OperationIndex=\"4\""));
    p.record = writtenAndReadBack(status, p.view->settingsSection());
    QVERIFY(p.record);
    // The document says 65, yet the record comes back as 67 through the variant mark. The index 4
    // must survive with it, since the first variant has the shear at 3.
    QCOMPARE(p.record->type, 67);
    QCOMPARE(p.record->operationIndex, 4);
    QCOMPARE(p.record->step, 2);
    QCOMPARE(p.record->timeReal, 5.0);
    QVERIFY(p.record->fileName.endsWith(QStringLiteral("-SS.xml")));
}

void TestShearExperimentView::resumeStep_data()
{
    QTest::addColumn<double>("beginTime");
    QTest::addColumn<double>("left");
    // The record has a 30-minute step and 20 minutes of test time. Begun at 12, the step has run 8
    // minutes and 22 are left. A begin time of -1 means no step change was noted, so the whole 20
    // minutes count and 10 are left.
    QTest::newRow("begun at 12") << 12.0 << 22.0;
    QTest::newRow("no step change yet") << -1.0 << 10.0;
}

// A running test at the vertical loading resumes at its step with what is
// left of a timed step.
void TestShearExperimentView::resumeStep()
{
    QFETCH(double, beginTime);
    QFETCH(double, left);
    Panel p(65);
    p.verticalModel()->addStep(timed(25, 5));
    p.verticalModel()->addStep(timed(50, 30));
    ExperimentManager::Experiment status = p.view->restoreStatus(QDateTime::currentDateTime());
    status.state = 2;
    status.operationIndex = 0;
    // Counted from zero, so this is the second step, the one of 30 minutes.
    status.step = 1;
    status.stepBeginTime = beginTime;
    status.criterion = StepCells::Duration;
    status.durationTime = 30;
    status.timeReal = 20;
    const QByteArray section = p.view->settingsSection();
    Panel q(65);
    q.record = writtenAndReadBack(status, section);
    QVERIFY(q.record);
    q.view->setRestoredState(q.record.get());
    QCOMPARE(shownBoxes().size(), 0);
    QVERIFY(q.view->isRestored());
    // The current step is put one before the restored one, since the start moves on to the next: 0
    // here makes step 1 the first to run. Its duration in the table is cut to what is left.
    QCOMPARE(q.vertical()->currentStep(), 0);
    QCOMPARE(q.verticalModel()->step(1).duration.toMinutes(), left);
    for (AbstractOperation *operation : q.experiment->initialOperations())
        QVERIFY(!operation->isEnabled());
    QVERIFY(q.vertical()->isEnabled());
    // The vertical table belongs to a test under way now and is locked against editing.
    QVERIFY(!q.child<QGroupBox>("grpVerticalEditor")->isEnabled());
}

void TestShearExperimentView::resumeAtTheShear_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("fileType");
    QTest::addColumn<int>("operationIndex");
    // The number of leading main operations that must be off, which equals the index of the one
    // resumed in the panel's own counting. A second-variant file at 4 opened in a type 65 panel
    // resumes at 3, as the first variant has one operation less before the shear.
    QTest::addColumn<int>("disabledMain");
    QTest::addColumn<bool>("shearStep");
    QTest::newRow("65 at 1") << 65 << 65 << 1 << 1 << false;
    QTest::newRow("65 at 3") << 65 << 65 << 3 << 3 << true;
    QTest::newRow("65 from a second-variant file at 4") << 65 << 67 << 4 << 3 << true;
    QTest::newRow("67 at 1") << 67 << 67 << 1 << 1 << false;
    QTest::newRow("67 at 2") << 67 << 67 << 2 << 2 << false;
    QTest::newRow("67 at 4") << 67 << 67 << 4 << 4 << true;
    QTest::newRow("66 at 3") << 66 << 66 << 3 << 3 << false;
}

// Past the vertical loading: its last load goes back on the specimen and the
// operations before the restored one do not run again; at the shear the
// static shear resumes at its step.
void TestShearExperimentView::resumeAtTheShear()
{
    QFETCH(int, type);
    QFETCH(int, fileType);
    QFETCH(int, operationIndex);
    QFETCH(int, disabledMain);
    QFETCH(bool, shearStep);
    Panel p(type);
    p.verticalModel()->addStep(timed(25, 1));
    p.verticalModel()->addStep(timed(100, 1));
    // The kinematic row has no shear step table to fill.
    if (p.staticShear()) {
        p.staticShear()->model()->addStep(timed(10, 1));
        p.staticShear()->model()->addStep(timed(20, 1));
        p.staticShear()->model()->addStep(timed(30, 1));
    }
    ExperimentManager::Experiment status = p.view->restoreStatus(QDateTime::currentDateTime());
    // Set after restoreStatus, which gave the panel's own type; this is how a second-variant file
    // comes before a first-variant panel.
    status.type = fileType;
    status.state = 2;
    status.operationIndex = operationIndex;
    status.step = 2;
    status.stepBeginTime = 4;
    status.criterion = StepCells::Duration;
    status.durationTime = 1;
    status.timeReal = 6;
    const QByteArray section = p.view->settingsSection();
    Panel q(type);
    q.record = writtenAndReadBack(status, section);
    QVERIFY(q.record);
    // Commands gathered up to now are taken away first, so that the single force target counted
    // below comes from the restore.
    q.rig.takeCommands();
    q.view->setRestoredState(q.record.get());
    QCOMPARE(shownBoxes().size(), 0);
    const QList<double> targets = q.rig.takeForceTargets(q.rig.units().loadFrame);
    // Exactly one target: the load goes back in one command, not step by step through the table.
    // It is the last step's 100 kPa, not the 25 kPa before it.
    QCOMPARE(targets.size(), 1);
    // 100 kPa on the specimen; the regulator is aimed past it by its band.
    const double expected =
        100000.0 * q.rig.specimen.area().value() + SettingsManager::instance().rangeForceLoadFrame();
    QVERIFY2(qAbs(targets.first() - expected) < 0.01, qPrintable(QString::number(targets.first())));
    const QList<AbstractOperation *> main = q.experiment->mainOperations();
    // With disabledMain at 3, operations 0 to 2 are off and those from 3 on are on.
    for (int i = 0; i < main.size(); ++i)
        QCOMPARE(main.at(i)->isEnabled(), i >= disabledMain);
    // The stored step 2 shows as 1, one before it, as at the vertical loading. When the resumed
    // operation comes before the shear, the stored step must not be applied to the shear table,
    // which stays at -1.
    if (shearStep)
        QCOMPARE(q.staticShear()->currentStep(), 1);
    else if (q.staticShear())
        QCOMPARE(q.staticShear()->currentStep(), -1);
    // Started 3 s after it is set up.
    QVERIFY(autoStarts(q));
}

void TestShearExperimentView::resumeWithoutVerticalLoad()
{
    Panel p(65);
    // Only the shear table is filled, so there is no vertical load that could be put back on the
    // specimen before the shear.
    p.staticShear()->model()->addStep(timed(10, 1));
    ExperimentManager::Experiment status = p.view->restoreStatus(QDateTime::currentDateTime());
    status.state = 2;
    status.operationIndex = 3;
    status.step = 0;
    status.timeReal = 6;
    const QByteArray section = p.view->settingsSection();
    Panel q(65);
    q.record = writtenAndReadBack(status, section);
    QVERIFY(q.record);
    q.view->setRestoredState(q.record.get());
    // Shearing without the normal load would be a different test, so the restore reports this in
    // the log and arms no automatic start.
    QVERIFY(logged(q.experiment.get(), QStringLiteral("Нет вертикальной нагрузки для восстановления испытания")));
    QVERIFY(!autoStarts(q));
}

void TestShearExperimentView::resumeFinishing()
{
    Panel p(65);
    p.verticalModel()->addStep(timed(25, 1));
    ExperimentManager::Experiment status = p.view->restoreStatus(QDateTime::currentDateTime());
    // State 3 is a test that was already finishing, against the 2 of a running one. The operation
    // index does not matter for the main operations then: all of them stay off and the finishing
    // ones are left to run.
    status.state = 3;
    status.operationIndex = 0;
    const QByteArray section = p.view->settingsSection();
    Panel q(65);
    q.record = writtenAndReadBack(status, section);
    QVERIFY(q.record);
    q.view->setRestoredState(q.record.get());
    for (AbstractOperation *operation : q.experiment->initialOperations() + q.experiment->mainOperations())
        QVERIFY(!operation->isEnabled());
    QVERIFY(q.experiment->finishingOperations().at(0)->isEnabled());
}

void TestShearExperimentView::resumeStepOutsideTable()
{
    Panel p(65);
    p.verticalModel()->addStep(timed(25, 1));
    p.staticShear()->model()->addStep(timed(10, 1));
    // Both step tables are tried with the same step number, at the vertical loading and at the
    // shear, and each holds a single step.
    for (int operationIndex : {0, 3}) {
        ExperimentManager::Experiment status = p.view->restoreStatus(QDateTime::currentDateTime());
        status.state = 2;
        status.operationIndex = operationIndex;
        status.step = 99;
        status.criterion = StepCells::Duration;
        status.timeReal = 6;
        Panel q(65);
        q.record = writtenAndReadBack(status, p.view->settingsSection());
        QVERIFY(q.record);
        q.view->setRestoredState(q.record.get());
        QVERIFY(q.view->isRestored());
        // A step the table does not have is dropped and the rest of the restore still stands.
        // Neither operation is moved from -1, and the minute of the first step is not shortened by
        // the time already run.
        QCOMPARE(q.vertical()->currentStep(), -1);
        QCOMPARE(q.staticShear()->currentStep(), -1);
        QCOMPARE(q.verticalModel()->step(0).duration.toMinutes(), 1.0);
    }
}

// A companion that does not read: the operator learns why, and the panel is
// as it was built (nothing marked restored, no file name taken).
void TestShearExperimentView::resumeRefusedTemplate()
{
    Panel p(65);
    p.verticalModel()->addStep(timed(25, 1));
    ExperimentManager::Experiment status = p.view->restoreStatus(QDateTime::currentDateTime());
    status.state = 2;
    status.operationIndex = 0;
    status.step = 0;
    QByteArray retyped = p.view->settingsSection();
    // Only the companion is altered. The record itself still reads, so the refusal comes from
    // setRestoredState and not from the reader.
    retyped.replace("ShearType=\"65\"", "ShearType=\"66\"");
    Panel q(65);
    q.record = writtenAndReadBack(status, retyped);
    QVERIFY(q.record);
    q.view->setRestoredState(q.record.get());
    // Looks for the text among the boxes shown instead of expecting it alone, as the template
    // reader may have put up a box of its own.
    QVERIFY(shownBoxTexts().contains(QString::fromUtf8(RestoreRefused)));
    QVERIFY(!q.view->isRestored());
    // A file name taken here would let the refused panel write over the record that it failed to
    // restore.
    QVERIFY(q.view->restoreFileName().isEmpty());
    QCOMPARE(q.verticalModel()->stepCount(), 0);
    QVERIFY(q.child<QGroupBox>("grpVerticalEditor")->isEnabled());
}

// A record without TimeReal: the test ran from the start its file name gives
// to the file's last write, and the time since then was an outage: the resumed
// rows go on at the real time since the start.
void TestShearExperimentView::resumeWithoutTimeReal()
{
    Panel p(65);
    p.verticalModel()->addStep(timed(25, 60));
    ExperimentManager::Experiment status = p.view->restoreStatus(QDateTime::currentDateTime());
    status.state = 2;
    status.operationIndex = 1;
    Panel q(65);
    q.record = writtenAndReadBack(status, p.view->settingsSection());
    QVERIFY(q.record);
    // The status was never given a time, and -1 is how the record says so. The view then has to
    // work the time out from the file itself.
    QCOMPARE(q.record->timeReal, -1.0);
    const QString path = testFolder + QLatin1Char('/') + q.record->fileName;
    const QDateTime start = RestoreFileNames::startTime(q.record->fileName);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The times of a file can only be set while it is open. This puts the last write 45 minutes
    // after the start in the name, so the run counts as 45 minutes and the rest as outage.
    QVERIFY(file.setFileTime(start.addSecs(45 * 60), QFileDevice::FileModificationTime));
    file.close();
    q.view->setRestoredState(q.record.get());
    const QDateTime now = QDateTime::currentDateTime();
    const double elapsed = q.experiment->logger()->elapsedTime(now).toMinutes();
    const double sinceStart = start.secsTo(now) / 60.0;
    // The clock must not stand at the 45 minutes of the run but follow the real time since the
    // start. A minute of tolerance covers the time between the restore and the reading of the
    // clock.
    QVERIFY2(elapsed >= 45.0 && std::abs(elapsed - sinceStart) < 1.0,
             qPrintable(QStringLiteral("%1 %2").arg(elapsed).arg(sinceStart)));
}

void TestShearExperimentView::reconnectionRestartsRewritesWhileRunning()
{
    Panel p(65);
    p.verticalModel()->addStep(step(25, StepCells::Manual));
    p.staticShear()->model()->addStep(step(10, StepCells::Manual));
    // The forces read, as a start finds them once the program has polled.
    for (LoadFrame *unit : {p.rig.units().loadFrame, p.rig.units().shearDevice})
        QVERIFY(p.rig.readForce(unit, 0.0));
    p.experiment->start();
    // The start gives the panel its restore file and sets the timer that rewrites it, the two
    // things the steps below depend on.
    QVERIFY(!p.view->restoreFileName().isEmpty());
    QVERIFY(p.view->isRestoreTimerActive());
    // Saving by hand also stops the timer, which is how the test gets a running experiment with no
    // rewriting. The reconnection has to start it again.
    p.view->saveCurrentData();
    QVERIFY(!p.view->isRestoreTimerActive());
    p.view->onReconnectionEvent(1);
    QVERIFY(p.view->isRestoreTimerActive());
    // After an emergency stop the file keeps the state at the stop.
    emit p.experiment->emergencyStopEvent();
    QVERIFY(!p.view->isRestoreTimerActive());
    // The same event as before, but after the emergency stop it must leave the timer off, or the
    // next rewrite would replace the state saved at the stop.
    p.view->onReconnectionEvent(1);
    QVERIFY(!p.view->isRestoreTimerActive());
    // The emergency signal was only emitted, so the experiment is still running and has to be
    // stopped before the panel is destroyed.
    p.experiment->stop();
}

// Supplies main() with the application object that widgets need. The class is declared in a source
// file, so its generated meta-object code is included below it.
QTEST_MAIN(TestShearExperimentView)
#include "tst_shearexperimentview.moc"
