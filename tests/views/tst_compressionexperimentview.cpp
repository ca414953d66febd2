// The compression panel on the scripted board: its tabs and boxes per test
// type, the chamber warning, the template section written and read back
// (byte for byte, and a table of damaged files), the subsidence prompts, the
// record of the restore file and the resume from it.

#include "TemplateSave.h"
#include "AbstractCompressionExperiment.h"
#include "CompressionExperimentView.h"
#include "BoxRecorder.h"
#include "Dialogs.h"
#include "ExperimentControlWidget.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "Logger.h"
#include "MaxPressureModel.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "ResumedSeries.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "SteppedModelEditor.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;

namespace {

// The restore and data folder of every panel.
QString testFolder;

// One panel of a type with its experiment on an OperationRig (which starts
// from fresh settings).
struct Panel
{
    // Chamber type 2 is the one for which chamberWarning expects no message, so a panel built with
    // the default starts without a box. The type is handed to the rig as a change to its
    // configuration, because the view has to find it there when it is built.
    explicit Panel(int type, int chamberType = 2)
        : rig([chamberType](InstrumentConfig *config) { config->chamber.triaxialChamberType = chamberType; })
    {
        rig.specimen.setHeight(Length::fromMillimeters(20.0));
        // Set here as well as in init(): the rig member is already built at this point, and its
        // fresh settings would otherwise leave the panel without the folder of the test.
        SettingsManager::instance().setRestorePath(testFolder);
        SettingsManager::instance().setTestDataPath(testFolder);
        // The branches differ in the concrete experiment class, which the view is given before the
        // pointer is kept as the abstract base. A type other than 17 or 18 ends in the last branch
        // and gets a relaxation panel.
        if (type == 17) {
            auto *e = new CompressionStaticExperiment(rig.pv.get());
            experiment.reset(e);
            view.reset(new CompressionExperimentView(e, &rig.json, nullptr));
        } else if (type == 18) {
            auto *e = new CompressionKinematicExperiment(rig.pv.get());
            experiment.reset(e);
            view.reset(new CompressionExperimentView(e, &rig.json, nullptr));
        } else {
            auto *e = new CompressionRelaxationExperiment(rig.pv.get());
            experiment.reset(e);
            view.reset(new CompressionExperimentView(e, &rig.json, nullptr));
        }
    }
    // The view goes before the experiment it was built on. Resetting both in the destructor body
    // also makes them go while the record still exists: left to the order of the members, the
    // record, declared last, would be destroyed first.
    ~Panel()
    {
        view.reset();
        experiment.reset();
    }
    // Finds a widget of the current view by object name and type, at any depth, and gives null
    // when either does not match. A pointer obtained this way ends with its view, so it must not
    // be kept across putOnStatedRelaxation().
    template <typename T>
    T *child(const char *name) const
    {
        return view->findChild<T *>(QLatin1String(name));
    }
    QCheckBox *box(const char *name) const { return child<QCheckBox>(name); }
    // The loading is the first main operation; value(0) gives null for an empty list instead of
    // asserting. The typed accessors below cast this pointer.
    AbstractOperation *loading() const { return experiment->mainOperations().value(0); }
    // Valid on a type 17 panel: on another type the cast gives null and there is no model to ask.
    // The same holds for relaxation() with type 19 and kinematicModel() with type 18.
    SteppedLoadingModel *staticModel() const { return qobject_cast<StaticLoadingOperation *>(loading())->model(); }
    RelaxationCompressionOperation *relaxation() const
    {
        return qobject_cast<RelaxationCompressionOperation *>(loading());
    }
    KinematicLoadingModel *kinematicModel() const
    {
        return qobject_cast<KinematicLoadingOperation *>(loading())->model();
    }
    // Titles in the order of the tabs, so that comparing the list checks the order as well as the
    // wording.
    QStringList tabTitles() const
    {
        QStringList titles;
        auto *tabs = child<QTabWidget>("tabWidget");
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        return titles;
    }

    // Declared first and therefore destroyed last: the experiment is built on its process
    // variables and the view keeps the address of its json.
    OperationRig rig;
    std::unique_ptr<AbstractCompressionExperiment> experiment;
    std::unique_ptr<CompressionExperimentView> view;
    // The record a resumed panel marks finished at its end: it lives as long
    // as the panel, as the store's record does.
    std::unique_ptr<ExperimentManager::Experiment> record;
};

// A relaxation experiment whose run state the test sets.
struct StatedRelaxation : CompressionRelaxationExperiment
{
    using CompressionRelaxationExperiment::CompressionRelaxationExperiment;
    // Puts the chain into a state by hand, so that a case can emit the experiment's signals as if
    // a run had come that far, without a board driving it.
    void setState(ExperimentChain::State state) { chain().setState(state); }
};

// The panel of a type 19 panel put onto a StatedRelaxation.
StatedRelaxation *putOnStatedRelaxation(Panel &p)
{
    // The new experiment uses the same process variables as the old one. The panel owns it; the
    // returned pointer only gives access to setState(). It starts with an empty programme, so
    // callers fill the programme afterwards, not before.
    auto *e = new StatedRelaxation(p.rig.pv.get());
    // The old view goes first, since it refers to the experiment that the next line deletes.
    p.view.reset();
    p.experiment.reset(e);
    p.view.reset(new CompressionExperimentView(e, &p.rig.json, nullptr));
    return e;
}

// One row per test type of the panel.
void eachTestType()
{
    // Adds to the table of the test function being prepared, so it has to be called from a _data
    // function. The case then fetches the number as "type".
    QTest::addColumn<int>("type");
    QTest::newRow("static") << 17;
    QTest::newRow("kinematic") << 18;
    QTest::newRow("relaxation") << 19;
}

// Sets the three fields that a static step needs to be told apart; the rest keep the defaults of
// Step. runningStaticRecord relies on them: it sets no stabilisation parameter or time and expects
// 0.15 and 1 in the record.
SteppedLoadingModel::Step staticStep(double kpa, int criterion)
{
    SteppedLoadingModel::Step s;
    s.pressure = Pressure::fromKilopascals(kpa);
    s.criterion = criterion;
    return s;
}

// The deformation is what the step adds to the deformation already reached, so 0.0 means holding
// it. Fields not set here keep the defaults of Step.
RelaxationLoadingModel::Step relaxationStep(double mm, int criterion)
{
    RelaxationLoadingModel::Step s;
    s.deformation = Length::fromMillimeters(mm);
    s.criterion = criterion;
    return s;
}

// Fills each type's programme with the rows of the byte-exact rows below.
void fillProgramme(Panel &p, int type)
{
    // The values here and the text in expectedSection() belong together and must be changed
    // together. The static rows take the criteria 0, 1 and 2 in turn, so that each form of a
    // static step is written once.
    if (type == 17) {
        SteppedLoadingModel *model = p.staticModel();
        model->addStep(staticStep(12.5, StepCells::Manual));
        SteppedLoadingModel::Step timed = staticStep(100, StepCells::Duration);
        // Long enough to fill the day field of the static format: it is expected as "01 д 02 ч 30
        // м 00 c".
        timed.duration = TimeLongInterval::fromDaysHoursMinutesSeconds(1, 2, 30, 0);
        model->addStep(timed);
        SteppedLoadingModel::Step stable = staticStep(200, StepCells::Stabilisation);
        stable.stabilisationType = SteppedLoadingModel::RelativeStabilisation;
        stable.stabilisationRelative = 0.15;
        stable.stabilisationTime = TimeLongInterval::fromHoursMinutesSeconds(0, 2, 0);
        model->addStep(stable);
        // Gives LoadframeAdjust="1" in the section. Each type ticks a different box, so an
        // attribute written from the wrong box shows up in one of the three sections.
        p.box("chkAdjust")->setChecked(true);
    } else if (type == 18) {
        KinematicLoadingModel *model = p.kinematicModel();
        model->setData(model->index(0, 0), 0.2);
        // A weighted value carries its kind and its number together: (1, 15.0) is written as
        // DeformationType="1" and DeformationTarget="15".
        model->setData(model->index(0, 1), StepCells::weighted(1, 15.0));
        p.box("chkPark")->setChecked(true);
    } else {
        RelaxationCompressionOperation *operation = p.relaxation();
        // The two pressures have models of their own beside the step table and are written as
        // attributes of the editor element: 300 as CommonMaxCriterion, 200 as PressureDrawdawn.
        operation->maxPressureModel()->setValue(300);
        operation->subsidencePressureModel()->setValue(200);
        RelaxationLoadingModel::Step longStep = relaxationStep(0.02, StepCells::Duration);
        // More than a day on purpose of the format: relaxation times have no day field, so the
        // hours run past 24 and the text is "26 ч 00 м 00 с".
        longStep.duration = TimeInterval::fromHoursMinutesSeconds(26, 0, 0);
        operation->model()->addStep(longStep);
        RelaxationLoadingModel::Step relative = relaxationStep(0.05, StepCells::Stabilisation);
        // With a relative target the step is written with PressureRelative="30" and without its
        // deformation, so the 0.05 given above does not appear in the expected section.
        relative.targetType = RelaxationLoadingModel::RelativeTarget;
        relative.pressureRelative = 30;
        relative.stabilisationPressure = Pressure::fromKilopascals(3);
        relative.stabilisationTime = TimeInterval::fromHoursMinutesSeconds(1, 0, 0);
        operation->model()->addStep(relative);
        p.box("chkSubsidence")->setChecked(true);
    }
}

// The comparison is byte for byte, so the order of attributes, the form of numbers such as "12.5"
// and "100", and the alphabet of the unit letters count. A Latin and a Cyrillic letter that look
// alike are different bytes here.
QByteArray expectedSection(int type)
{
    switch (type) {
    case 17:
        return "<CompressionSettings CompressionType=\"17\" LoadframeAdjust=\"1\" Subsidence=\"0\" ParkLoadframe=\"0\">"
               "<CompressionEditor>"
               "<Step Num=\"0\" Pressure=\"12.5\" Criterion=\"0\"/>"
               "<Step Num=\"1\" Pressure=\"100\" Criterion=\"1\" DurationTime=\"01 д 02 ч 30 м 00 c\"/>"
               "<Step Num=\"2\" Pressure=\"200\" Criterion=\"2\" StabilisationType=\"1\" "
               "StabilisationParameter=\"0.15\" StabilisationTime=\"00 д 00 ч 02 м 00 c\"/>"
               "</CompressionEditor></CompressionSettings>";
    case 18:
        return "<CompressionSettings CompressionType=\"18\" LoadframeAdjust=\"0\" Subsidence=\"0\" ParkLoadframe=\"1\">"
               "<CompressionEditor LoadingSpeed=\"0.2\" DeformationType=\"1\" DeformationTarget=\"15\"/>"
               "</CompressionSettings>";
    default:
        return "<CompressionSettings CompressionType=\"19\" LoadframeAdjust=\"0\" Subsidence=\"1\" ParkLoadframe=\"0\">"
               "<CompressionEditor CommonMaxCriterion=\"300\" PressureDrawdawn=\"200\">"
               "<Step Num=\"0\" Type=\"0\" Deformation=\"0.02\" Criterion=\"1\" DurationTime=\"26 ч 00 м 00 с\"/>"
               "<Step Num=\"1\" Type=\"1\" PressureRelative=\"30\" Criterion=\"2\" StabilisationParameter=\"3\" "
               "StabilisationTime=\"01 ч 00 м 00 с\"/>"
               "</CompressionEditor></CompressionSettings>";
    }
}

// Writes the restore file of the status (under a name of its test type) with
// its template companion of the section, and reads it back as a resume
// does, without its specimen; null when either step fails.
std::unique_ptr<ExperimentManager::Experiment> writtenAndReadBack(const QString &folder,
                                                                  ExperimentManager::Experiment status, int type,
                                                                  const QByteArray &section)
{
    // The status is passed by value, so the names filled in here stay out of the caller's copy.
    // The file name carries the code of the test type, and the companion's name is derived from
    // it; the record must name the same companion that is written below.
    status.fileName = QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-%1.xml").arg(RestoreFileNames::testCode(type));
    status.templateName = RestoreFileNames::templateCompanion(status.fileName);
    status.protocolName = QStringLiteral("protocol");
    const QByteArray companion = RestoreFileWriter::companionHead(type) + section + "</ExperimentTemplate>";
    // The restore document and its companion are written in one call. When that fails there is
    // nothing to read back, and the caller sees null.
    if (!RestoreFileWriter::write(folder, status.fileName, RestoreFileWriter::singleDocument(status),
                                  {{status.templateName, companion}}))
        return nullptr;
    bool opened = false;
    bool isDouble = false;
    // The reader hands over a bare pointer, which is owned from here on, so the record is freed
    // however the case ends.
    std::unique_ptr<ExperimentManager::Experiment> record(
        RestoreFileReader(folder).readFile(status.fileName, &opened, &isDouble));
    if (record) {
        // The specimen is deleted apart from the record, and its pointer is cleared so that the
        // resume finds no specimen instead of a freed one.
        delete record->specimen;
        record->specimen = nullptr;
    }
    return record;
}

// Resumes a type 19 panel from a restore file of its own programme in the
// preparing state, and removes the files again: the run's files then bear a
// name of the lab's form (a pseudo-terminal's instrument name is no plain
// file name), and only the panel writes them anew.
bool resumeFromOwnFile(Panel &p, const QString &folder)
{
    // The record and the companion both come from the panel itself, so the resume meets the
    // programme the panel already has. State 1 is the preparing state, in which resumeRoundTrip
    // expects the initial operations and the loading to stay enabled.
    ExperimentManager::Experiment status = p.view->restoreStatus(QDateTime::currentDateTime());
    status.state = 1;
    // Kept in the panel rather than in a local: the run that the caller starts afterwards still
    // refers to this record.
    p.record = writtenAndReadBack(folder, status, 19, p.view->settingsSection());
    if (!p.record)
        return false;
    // Must exist before the resume, so that a message is recorded and counted below.
    BoxRecorder boxes;
    p.view->setRestoredState(p.record.get());
    const QString path = p.view->restoreFileName();
    // The order matters: the two checks come first, so the files are removed once the resume has
    // succeeded without a message. The result is also false when one of the two files was not
    // there to remove.
    return boxes.requests.isEmpty() && p.view->isRestored() && QFile::remove(path)
        && QFile::remove(RestoreFileNames::templateCompanion(path));
}

// Replaces an existing file, since opening for writing alone truncates it. True means that the
// file opened and the full number of bytes was taken; the file is closed when the function
// returns, so a panel can read it at once.
bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Kept as plain UTF-8 literals and turned into QString with fromUtf8 where they are compared. They
// are the exact messages a case expects, so a changed wording in the panel has to be repeated
// here.
const char *const TemplateBroken = "Схема содержит ошибки и не может быть открыта";
const char *const RestoreBroken = "Невозможно восстановить состояние компрессионного эксперимента. Операция прервана";

} // namespace

// Each case builds its own panels, drives them by clicks, by direct calls or by emitting an
// operation's signals, and checks widgets, operations and files. A slot with a _data twin runs
// once per row of that twin's table, and init() runs before every such row.
class TestCompressionExperimentView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void layoutOfEachType_data();
    void layoutOfEachType();
    void fitsTheSmallestScreen_data();
    void fitsTheSmallestScreen();
    void chamberWarning_data();
    void chamberWarning();
    void automationBoxesSwitchOperations();
    void sectionBytesAndReadBack_data();
    void sectionBytesAndReadBack();
    void damagedTemplates_data();
    void damagedTemplates();
    void indentedTemplateReadsInFull();
    void doubleFrameSectionReadsSteps();
    void staticSubsidencePrompt();
    void relaxationSubsidencePrompt_data();
    void relaxationSubsidencePrompt();
    void relaxationSubsidenceFollowsTheBox_data();
    void relaxationSubsidenceFollowsTheBox();
    void emergencyStopByState_data();
    void emergencyStopByState();
    void finishedRunFiles_data();
    void finishedRunFiles();
    void startLock();
    void runningStaticRecord();
    void runningStepOutsideTheTable_data();
    void runningStepOutsideTheTable();
    void resumeRoundTrip_data();
    void resumeRoundTrip();
    void resumeShortensTheStep_data();
    void resumeShortensTheStep();
    void kinematicTargetLeft();
    void resumeWithoutCompanion();
    void resumeStepOutsideTable();
    void resumedCurvesShowTheFirstRun();

private:
    // One folder for the whole run of the program, deleted with this object. Files of one row are
    // still there for the next, which is why cases that reuse a name remove the file first.
    QTemporaryDir m_dir;
};

void TestCompressionExperimentView::initTestCase()
{
    // The types must be known to the meta-object system before signals and model data carry them,
    // so this precedes the first panel.
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    // Copied to a variable outside the class because Panel, which sets the folder again for
    // itself, has no access to m_dir.
    testFolder = m_dir.path();
}

void TestCompressionExperimentView::init()
{
    // The reset comes before the setters, so that the folder and the switched-off tips are what
    // remains when the case begins.
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setRestorePath(m_dir.path());
    SettingsManager::instance().setTestDataPath(m_dir.path());
    SettingsManager::instance().setEnableTips(false);
}

// The tabs are listed in their expected order. Types 17 and 19 work with a step table and so also
// have the subsidence box and the next-step button; type 18 has none of the three.
void TestCompressionExperimentView::layoutOfEachType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<bool>("stepTable");
    QTest::addColumn<bool>("subsidenceBox");
    QTest::addColumn<bool>("nextStep");
    // The escape takes exactly four hexadecimal digits, so the text ends in the letter epsilon
    // followed by the digit 1.
    const QString strain = QStringLiteral("Вертикальное давление (\u03b51)");
    const QString deform = QStringLiteral("Вертикальная деформация (t)");
    const QString consolidation = QStringLiteral("Консолидация");
    QTest::newRow("static") << 17 << QStringList{deform, strain, consolidation} << true << true << true;
    QTest::newRow("kinematic") << 18 << QStringList{deform, strain, consolidation} << false << false << false;
    QTest::newRow("relaxation") << 19
                                << QStringList{deform, QStringLiteral("Вертикальное напряжение (t)"),
                                               QStringLiteral("Скорость нагружения (t)"), strain}
                                << true << true << true;
}

void TestCompressionExperimentView::layoutOfEachType()
{
    QFETCH(int, type);
    QFETCH(QStringList, tabs);
    QFETCH(bool, stepTable);
    QFETCH(bool, subsidenceBox);
    QFETCH(bool, nextStep);
    Panel p(type);
    QCOMPARE(int(p.view->experimentType()), type);
    QCOMPARE(p.tabTitles(), tabs);
    QCOMPARE(p.child<QTabWidget>("tabWidget")->currentIndex(), 0);
    // isHidden() tells what the panel has hidden itself. isVisible() would be false for every
    // widget here, since the panel is not shown in this case.
    QCOMPARE(!p.child<QWidget>("wgtStaticEditor")->isHidden(), stepTable);
    // The two editors exclude each other: a type shows the step table or the kinematic editor, so
    // one column of the table settles both.
    QCOMPARE(!p.child<QWidget>("wgtKinematicEditor")->isHidden(), !stepTable);
    QCOMPARE(!p.box("chkSubsidence")->isHidden(), subsidenceBox);
    QCOMPARE(!p.child<QWidget>("btnMiddleNext")->isHidden(), nextStep);
}

void TestCompressionExperimentView::fitsTheSmallestScreen_data()
{
    eachTestType();
}

// The panel, styled as in the program, in a window built like the main one
// (menu bar, closable instrument tabs, the container's margins, status bar)
// leaves room for a window manager's frame on a 1280 by 900 screen.
void TestCompressionExperimentView::fitsTheSmallestScreen()
{
    QFETCH(int, type);
    constexpr int ScreenWidth = 1280;
    constexpr int ScreenHeight = 900;
    constexpr int WindowBorders = 16;   // left and right, or top and bottom
    constexpr int TitleAndTaskBars = 80;
    // The style sheet is set before the panel is built and measured, because fonts, margins and
    // paddings enter the smallest size.
    Resources::init();
    qApp->setStyleSheet(Resources::styleSheet());
    // Declared outside the inner block, so that the panel outlives the window that holds its view
    // for a while.
    Panel p(type);
    {
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("Тарирование и поверка"));
        window.statusBar()->showMessage(QStringLiteral("Поиск устройств"));
        auto *tabs = new QTabWidget;
        tabs->setTabsClosable(true);
        auto *page = new QWidget;
        (new QHBoxLayout(page))->addWidget(p.view.get());
        tabs->addTab(page, p.rig.instrument->name());
        window.setCentralWidget(tabs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The smallest size the layouts allow, not the size shown. The limits come to 1280 - 16 =
        // 1264 in width and 900 - 16 - 80 = 804 in height.
        const QSize least = window.minimumSizeHint();
        QVERIFY2(least.width() <= ScreenWidth - WindowBorders, qPrintable(QString::number(least.width())));
        QVERIFY2(least.height() <= ScreenHeight - WindowBorders - TitleAndTaskBars,
                 qPrintable(QString::number(least.height())));
        // The layout has made the page the parent of the view. Without this line the window would
        // delete the view at the end of the block and the panel would delete it a second time.
        p.view->setParent(nullptr); // the panel stays with its experiment
    }
    // The style sheet belongs to the application, so it is taken off again for the cases that
    // follow.
    qApp->setStyleSheet(QString());
}

void TestCompressionExperimentView::chamberWarning_data()
{
    QTest::addColumn<int>("chamberType");
    QTest::addColumn<bool>("warned");
    QTest::newRow("triaxial A") << 0 << true;
    QTest::newRow("triaxial B") << 1 << true;
    QTest::newRow("odometer") << 2 << false;
}

void TestCompressionExperimentView::chamberWarning()
{
    QFETCH(int, chamberType);
    QFETCH(bool, warned);
    Panel p(17, chamberType);
    // Said over the panel once it is on screen.
    p.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
    // The box appears some time after the panel is exposed, so the warned rows wait for it. The
    // row without a warning has nothing to wait for; the pending events processed next give a box
    // the chance to appear before the count.
    if (warned)
        QTRY_COMPARE_WITH_TIMEOUT(p.view->findChildren<QMessageBox *>().size(), 1, 15000);
    QCoreApplication::processEvents();
    const QList<QMessageBox *> boxes = p.view->findChildren<QMessageBox *>();
    QCOMPARE(boxes.size(), warned ? 1 : 0);
    if (warned) {
        // The warning must leave the panel usable, so it may not block it as a modal box would.
        QVERIFY(!boxes.first()->isModal());
        QCOMPARE(boxes.first()->windowTitle(),
                 p.rig.instrument->name() + QStringLiteral(" Неправильный тип рабочей камеры"));
    }
}

void TestCompressionExperimentView::automationBoxesSwitchOperations()
{
    Panel p(17);
    // Both lists are indexed by the constants of the experiment, adjustment among the initial
    // operations and parking among the finishing ones. The boxes act on the operations' enabled
    // state at once, without a start.
    AbstractOperation *adjustment = p.experiment->initialOperations().at(AbstractCompressionExperiment::Adjustment);
    AbstractOperation *parking = p.experiment->finishingOperations().at(AbstractCompressionExperiment::Parking);
    QVERIFY(!adjustment->isEnabled());
    QVERIFY(!parking->isEnabled());
    p.box("chkAdjust")->setChecked(true);
    QVERIFY(adjustment->isEnabled());
    // Each box must switch its own operation: ticking the adjustment leaves parking off, and the
    // parking box is tried separately.
    QVERIFY(!parking->isEnabled());
    p.box("chkPark")->setChecked(true);
    QVERIFY(parking->isEnabled());
    p.box("chkAdjust")->setChecked(false);
    QVERIFY(!adjustment->isEnabled());
}

void TestCompressionExperimentView::sectionBytesAndReadBack_data()
{
    eachTestType();
}

void TestCompressionExperimentView::sectionBytesAndReadBack()
{
    QFETCH(int, type);
    Panel p(type);
    fillProgramme(p, type);
    // Checked before any file is involved, so a difference in the text is told apart from one that
    // arises in saving or reading.
    QCOMPARE(p.view->settingsSection(), expectedSection(type));

    // Saved as the template row saves: the head, then the panel appends.
    const QString path = m_dir.filePath(QStringLiteral("saved-%1.xml").arg(type));
    QVERIFY(writeText(path, RestoreFileWriter::companionHead(type)));
    // The head is already in the file, and the call back into the panel adds the section. The
    // check below requires the section to be followed directly by the closing tag, with nothing
    // behind it.
    TemplateSave::onto(path, [&] { p.view->getExperimentSettings(path); });
    const QByteArray file = TestSupport::readFile(path);
    QVERIFY(file.endsWith(expectedSection(type) + "</ExperimentTemplate>"));

    // A second, empty panel reads the file and must write the same bytes itself. A value that is
    // written but not read back would show as a difference here.
    Panel q(type);
    BoxRecorder boxes;
    q.view->setExperimentSettings(path);
    QCOMPARE(boxes.requests.size(), 0);
    QVERIFY(!q.view->templateError());
    QCOMPARE(q.view->settingsSection(), expectedSection(type));
    if (type == 19)
        QVERIFY(q.relaxation()->isSubsidenceEnabled());
    if (type == 17) {
        // A subsidence box ticked by a template arms the pause as a click does.
        auto *operation = qobject_cast<StaticLoadingOperation *>(q.loading());
        // The programme of type 17 leaves the subsidence box unticked, and the conditional stop is
        // then on. Ticking the box turns it off, which is the armed pause; clearing the settings
        // must turn it on again.
        QVERIFY(operation->isConditionalStop());
        QByteArray ticked = TestSupport::readFile(path);
        // The change is made in the saved bytes, so the tick reaches the panel by way of the file
        // alone.
        ticked.replace("Subsidence=\"0\"", "Subsidence=\"1\"");
        QVERIFY(writeText(path, ticked));
        q.view->setExperimentSettings(path);
        QVERIFY(q.box("chkSubsidence")->isChecked());
        QVERIFY(!operation->isConditionalStop());
        q.view->clearExperimentSettings();
        QVERIFY(operation->isConditionalStop());
    }
}

void TestCompressionExperimentView::damagedTemplates_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    const QByteArray head = RestoreFileWriter::companionHead(17);
    const QByteArray good = expectedSection(17);
    // Empty content stands for a file that does not exist: the case writes no file for it. This is
    // the one row whose message differs from the others.
    QTest::newRow("unopenable") << QByteArray() << QStringLiteral("Файл не может быть открыт. Операция прервана");
    QByteArray adjust = good;
    // The attribute is a yes or no written as 1 or 0, so 2 makes the whole template invalid rather
    // than counting as ticked.
    adjust.replace("LoadframeAdjust=\"1\"", "LoadframeAdjust=\"2\"");
    QTest::newRow("adjust 2") << head + adjust + "</ExperimentTemplate>" << QString::fromUtf8(TemplateBroken);
    QByteArray shortStep = good;
    // Takes a required attribute from the third step. The section attributes and two steps before
    // it are sound, so the fault is met after part of the programme has been read.
    shortStep.replace(" StabilisationTime=\"00 д 00 ч 02 м 00 c\"", "");
    QTest::newRow("short step") << head + shortStep + "</ExperimentTemplate>" << QString::fromUtf8(TemplateBroken);
    QTest::newRow("short section") << head + QByteArray("<CompressionSettings CompressionType=\"17\" LoadframeAdjust=\"0\"/>")
                                          + "</ExperimentTemplate>"
                                   << QString::fromUtf8(TemplateBroken);
    QByteArray foreign = good;
    // The section is well formed but names type 18, and the panel that reads it is of type 17: a
    // template of another test type is refused.
    foreign.replace("CompressionType=\"17\"", "CompressionType=\"18\"");
    QTest::newRow("foreign type") << head + foreign + "</ExperimentTemplate>" << QString::fromUtf8(TemplateBroken);
    // Half of the section's bytes and no closing tags, as from a file whose writing was
    // interrupted.
    QTest::newRow("cut short") << head + good.left(good.size() / 2) << QString::fromUtf8(TemplateBroken);
}

void TestCompressionExperimentView::damagedTemplates()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    Panel p(17);
    // A step that was there before the reading. The count of 0 below shows that a refused template
    // leaves neither the old programme nor the part read so far.
    p.staticModel()->addStep(staticStep(50, StepCells::Manual));
    const QString path = m_dir.filePath(QStringLiteral("damaged.xml"));
    // The rows share one file name, so the file of the row before has to go; the unopenable row
    // depends on it.
    QFile::remove(path);
    if (!content.isEmpty())
        QVERIFY(writeText(path, content));
    BoxRecorder boxes;
    p.view->setExperimentSettings(path);
    QCOMPARE(boxes.texts(), QStringList{text});
    QCOMPARE(boxes.titles().first(), p.rig.instrument->name() + QStringLiteral(": Ошибка чтения шаблона"));
    QVERIFY(p.view->templateError());
    // The refusal is reported in both flags, since a resume reads its template companion the same
    // way and has to learn of the failure.
    QVERIFY(p.view->restoreStateError());
    QCOMPARE(p.staticModel()->stepCount(), 0);
    // The "short step" row carries LoadframeAdjust="1" ahead of its damage. The box and its
    // operation must nevertheless be off, so what was taken over before the error is undone.
    QVERIFY(!p.box("chkAdjust")->isChecked());
    QVERIFY(!p.experiment->initialOperations().at(AbstractCompressionExperiment::Adjustment)->isEnabled());
}

void TestCompressionExperimentView::indentedTemplateReadsInFull()
{
    Panel p(17);
    fillProgramme(p, 17);
    const QByteArray compact = RestoreFileWriter::companionHead(17) + expectedSection(17) + "</ExperimentTemplate>";
    // Pretty-printed by another program.
    QByteArray indented = compact;
    // Puts a line break and spaces between neighbouring tags. A reader that expects the next
    // element directly after the last one would stop at that white space and lose steps.
    indented.replace("><", ">\n    <");
    const QString path = m_dir.filePath(QStringLiteral("indented.xml"));
    QVERIFY(writeText(path, indented));
    // Makes sure the replacement took place, since an unchanged compact file would pass the rest
    // of the case without testing anything.
    QVERIFY(TestSupport::readFile(path).contains("\n    <CompressionSettings"));
    Panel q(17);
    BoxRecorder boxes;
    q.view->setExperimentSettings(path);
    QCOMPARE(boxes.requests.size(), 0);
    QCOMPARE(q.view->settingsSection(), expectedSection(17));
}

void TestCompressionExperimentView::doubleFrameSectionReadsSteps()
{
    // A frame section of the double panel: a fifth attribute (swelling) and a
    // swelling programme before the steps.
    const QByteArray section =
        "<CompressionSettings CompressionType=\"17\" LoadframeAdjust=\"0\" Subsidence=\"0\" ParkLoadframe=\"1\" "
        "Deformation=\"0\"><DeformEditor><Step Num=\"0\" Deform=\"1\"/></DeformEditor><CompressionEditor>"
        "<Step Num=\"0\" Pressure=\"12.5\" Criterion=\"0\"/></CompressionEditor></CompressionSettings>";
    const QString path = m_dir.filePath(QStringLiteral("CS-frame.xml"));
    QVERIFY(writeText(path, RestoreFileWriter::companionHead(17) + section + "</ExperimentTemplate>"));
    Panel p(17);
    BoxRecorder boxes;
    p.view->setExperimentSettings(path);
    QCOMPARE(boxes.requests.size(), 0);
    QVERIFY(p.box("chkPark")->isChecked());
    // One step, not two: the Step inside DeformEditor belongs to another programme and must be
    // skipped. The 12.5 kPa below shows that the step taken is the one from CompressionEditor.
    QCOMPARE(p.staticModel()->stepCount(), 1);
    QCOMPARE(p.staticModel()->step(0).pressure.toKilopascals(), 12.5);
}

void TestCompressionExperimentView::staticSubsidencePrompt()
{
    Panel p(17);
    SteppedLoadingModel *model = p.staticModel();
    for (double kpa : {50.0, 100.0, 200.0})
        model->addStep(staticStep(kpa, StepCells::Duration));
    auto *operation = qobject_cast<StaticLoadingOperation *>(p.loading());
    p.box("chkSubsidence")->setChecked(true);
    // The operator has put the table's current row on the first step.
    p.child<SteppedModelEditor>("wgtStaticEditor")->view()->setCurrentIndex(model->index(0, 0));
    // The last of the three steps, 0 to 2. The prompt is due there and not earlier, as the end of
    // the case checks with step 1.
    operation->setCurrentStep(2);
    // Shortens the panel's delays to a tenth, yet leaves them long enough for the check after 300
    // ms that the next step has not been asked for too soon.
    p.view->setDelayScale(0.1);
    auto *control = p.child<ExperimentControlWidget>("wgtControlButtons");
    QSignalSpy next(control, &ExperimentControlWidget::nextStepRequested);
    BoxRecorder boxes;
    // Stands for the loading reaching its pause; the panel answers within this call, so the box
    // and the new rows can be checked directly after it.
    emit operation->pauseEvent();
    QCOMPARE(boxes.titles(), QStringList{p.rig.instrument->name() + QStringLiteral("Выполнение просадки")});
    // Two rows are added behind the step being run: 50, 100, 200 becomes 50, 100, 200, 200 by
    // hand, 200 with a duration. Row 0 keeps its 50 kPa, so the place follows the running step and
    // not the row selected in the table.
    QCOMPARE(model->stepCount(), 5);
    QCOMPARE(model->step(0).pressure.toKilopascals(), 50.0);
    QCOMPARE(model->step(3).pressure.toKilopascals(), 200.0);
    QCOMPARE(model->step(3).criterion, int(StepCells::Manual));
    QCOMPARE(model->step(4).pressure.toKilopascals(), 200.0);
    QCOMPARE(model->step(4).criterion, int(StepCells::Duration));
    QCOMPARE(next.count(), 0);
    QTest::qWait(300);
    QCOMPARE(next.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(next.count(), 1, 10000);
    // A further wait after the request has come, to show that it is made once and not repeated.
    QTest::qWait(200);
    QCOMPARE(next.count(), 1);

    // Before the last step, or with the box unticked: on at once, no prompt.
    operation->setCurrentStep(1);
    emit operation->pauseEvent();
    QCOMPARE(next.count(), 2);
    QCOMPARE(boxes.requests.size(), 1);
    QCOMPARE(model->stepCount(), 5);
}

void TestCompressionExperimentView::relaxationSubsidencePrompt_data()
{
    QTest::addColumn<int>("lastKind");
    QTest::newRow("after a loading row") << int(RelaxationLoadingModel::DeformationTarget);
    QTest::newRow("after an unloading row") << int(RelaxationLoadingModel::RelativeTarget);
}

void TestCompressionExperimentView::relaxationSubsidencePrompt()
{
    QFETCH(int, lastKind);
    Panel p(19);
    RelaxationCompressionOperation *operation = p.relaxation();
    RelaxationLoadingModel *model = operation->model();
    for (double mm : {0.02, 0.04, 0.06})
        model->addStep(relaxationStep(mm, StepCells::Duration));
    // step() gives a copy, so the changed row has to be written back with setStep() to take
    // effect.
    RelaxationLoadingModel::Step last = model->step(2);
    last.targetType = lastKind;
    last.pressureRelative = 20;
    model->setStep(2, last);
    p.box("chkSubsidence")->setChecked(true);
    // The selected row is put on the last one while the operation runs step 0. The new rows must
    // follow the running step, whatever row is selected and whatever its target type is.
    p.child<SteppedModelEditor>("wgtStaticEditor")->view()->setCurrentIndex(model->index(2, 0));
    operation->setCurrentStep(0);
    p.view->setDelayScale(0.01);
    BoxRecorder boxes;
    emit operation->pauseEvent();
    QCOMPARE(boxes.titles(), QStringList{p.rig.instrument->name() + QStringLiteral(" Выполнение просадки")});
    // Two rows are inserted behind row 0, so 0.02, 0.04, 0.06 becomes 0.02, 0.0 by hand, 0.0 until
    // stable, 0.04, 0.06. The former rows 1 and 2 are checked below as 3 and 4.
    QCOMPARE(model->stepCount(), 5);
    QCOMPARE(model->step(0).deformation.toMillimeters(), 0.02);
    QCOMPARE(model->step(1).criterion, int(StepCells::Manual));
    QCOMPARE(model->step(1).deformation.toMillimeters(), 0.0);
    // The second added row waits for stabilisation within 3 kPa over 3600 s, that is one hour.
    QCOMPARE(model->step(2).criterion, int(StepCells::Stabilisation));
    QCOMPARE(model->step(2).stabilisationPressure.toKilopascals(), 3.0);
    QCOMPARE(model->step(2).stabilisationTime.toSeconds(), 3600.0);
    // Both hold the deformation reached, whatever the last row does.
    for (int row : {1, 2}) {
        QCOMPARE(model->step(row).targetType, int(RelaxationLoadingModel::DeformationTarget));
        QCOMPARE(model->step(row).deformation.toMillimeters(), 0.0);
    }
    QCOMPARE(model->step(3).deformation.toMillimeters(), 0.04);
    QCOMPARE(model->step(4).targetType, lastKind);
}

void TestCompressionExperimentView::relaxationSubsidenceFollowsTheBox_data()
{
    // The path names how the box gets its final state; the column "armed" says what the operation
    // must follow it to.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("armed");
    QTest::newRow("ticked by a click") << "click on" << true;
    QTest::newRow("unticked by a click") << "click off" << false;
    QTest::newRow("ticked by a template after a click off") << "template" << true;
    QTest::newRow("cleared") << "clear" << false;
    QTest::newRow("ticked by a resume after a click off") << "resume" << true;
}

void TestCompressionExperimentView::relaxationSubsidenceFollowsTheBox()
{
    QFETCH(QString, path);
    QFETCH(bool, armed);

    // A template section with the box ticked.
    Panel source(19);
    fillProgramme(source, 19);
    const QByteArray section = source.view->settingsSection();
    QVERIFY(section.contains("Subsidence=\"1\""));

    Panel p(19);
    QCheckBox *box = p.box("chkSubsidence");
    RelaxationCompressionOperation *operation = p.relaxation();
    // The box starts unticked. One click leaves it ticked for "click on"; the other paths click
    // again and start from off. "clear" then ticks it a third time, so that the clearing has
    // something to undo.
    box->click();
    if (path != QLatin1String("click on"))
        box->click();
    if (path == QLatin1String("template")) {
        const QString file = m_dir.filePath(QStringLiteral("subsidence.xml"));
        QVERIFY(writeText(file, RestoreFileWriter::companionHead(19) + section + "</ExperimentTemplate>"));
        BoxRecorder boxes;
        p.view->setExperimentSettings(file);
        QVERIFY2(boxes.requests.isEmpty(), qPrintable(boxes.texts().join(" | ")));
    } else if (path == QLatin1String("clear")) {
        box->click();
        p.view->clearExperimentSettings();
    } else if (path == QLatin1String("resume")) {
        // The record and the section come from another panel with the box ticked, so the tick can
        // reach this panel only through the resume.
        ExperimentManager::Experiment status = source.view->restoreStatus(QDateTime::currentDateTime());
        status.state = 1;
        const std::unique_ptr<ExperimentManager::Experiment> record = writtenAndReadBack(m_dir.path(), status, 19, section);
        QVERIFY(record);
        BoxRecorder boxes;
        p.view->setRestoredState(record.get());
        QVERIFY2(boxes.requests.isEmpty(), qPrintable(boxes.texts().join(" | ")));
    }

    QCOMPARE(box->isChecked(), armed);
    QCOMPARE(operation->isSubsidenceEnabled(), armed);
    // Armed means the first pause above Pз prompts instead of ending the run.
    QCOMPARE(operation->isPaused(), !armed);
}

// Expected after the stop: in state 1 the loading has not begun and is switched off along with the
// parking; in state 2 parking alone is dropped; in state 3 both stay enabled.
void TestCompressionExperimentView::emergencyStopByState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("loadingLeft"); // the main list may still run at a resume
    QTest::addColumn<bool>("parkingLeft");
    QTest::newRow("preparing") << 1 << false << false;
    QTest::newRow("running") << 2 << true << false;
    QTest::newRow("finishing") << 3 << true << true;
}

void TestCompressionExperimentView::emergencyStopByState()
{
    QFETCH(int, state);
    QFETCH(bool, loadingLeft);
    QFETCH(bool, parkingLeft);

    Panel p(19);
    // Before the programme is filled: the exchange replaces the experiment and the view, and with
    // them the steps and ticked boxes.
    StatedRelaxation *experiment = putOnStatedRelaxation(p);
    fillProgramme(p, 19);
    // Ticked so that parking is enabled before the stop; a false afterwards then means that the
    // stop has switched it off.
    p.box("chkPark")->setChecked(true);
    QVERIFY(resumeFromOwnFile(p, m_dir.path()));
    // With this scale the files of a normally finished run would go after about 20 ms, a fifth of
    // the 100 ms that a scale of 0.05 gives. The 200 ms waited below are therefore enough to show
    // that they are kept.
    p.view->setDelayScale(0.01);
    p.view->onExperimentStart();
    const QString restoreFile = p.view->restoreFileName();

    // The state has to be set before the signal, because the panel decides by it what to switch
    // off and writes it into the restore file.
    experiment->setState(ExperimentChain::State(state));
    emit experiment->emergencyStopEvent();
    QCOMPARE(p.loading()->isEnabled(), loadingLeft);
    QCOMPARE(experiment->finishingOperations().at(AbstractCompressionExperiment::Parking)->isEnabled(), parkingLeft);
    // Rewritten in that state, and kept for a resume after the run's end.
    QVERIFY(TestSupport::readFile(restoreFile).contains(QStringLiteral("ExperimentState=\"%1\"").arg(state).toUtf8()));
    p.view->onExperimentFinished();
    QTest::qWait(200);
    QVERIFY(QFile::exists(restoreFile));
    QVERIFY(QFile::exists(RestoreFileNames::templateCompanion(restoreFile)));
    // The files were kept on purpose, so the case removes them itself; the next row uses the same
    // folder.
    QFile::remove(restoreFile);
    QFile::remove(RestoreFileNames::templateCompanion(restoreFile));
}

void TestCompressionExperimentView::finishedRunFiles_data()
{
    QTest::addColumn<bool>("critical");
    QTest::newRow("finished: removed") << false;
    QTest::newRow("critical meanwhile: kept") << true;
}

void TestCompressionExperimentView::finishedRunFiles()
{
    QFETCH(bool, critical);
    Panel p(19);
    StatedRelaxation *experiment = putOnStatedRelaxation(p);
    fillProgramme(p, 19);
    QVERIFY(resumeFromOwnFile(p, m_dir.path()));
    p.view->setDelayScale(0.05); // the files go 100 ms after the end
    p.view->onExperimentStart();
    const QString restoreFile = p.view->restoreFileName();
    const QString companion = RestoreFileNames::templateCompanion(restoreFile);
    // Written again at a step change, as while the test runs.
    emit experiment->started();
    emit p.relaxation()->currentStepChanged(0);
    QVERIFY(QFile::exists(restoreFile));
    QVERIFY(QFile::exists(companion));

    p.view->onExperimentFinished();
    if (critical) {
        // An instrument error before the files go: the test is to be resumed.
        experiment->setState(ExperimentChain::State::Running);
        // The slot is called by its name through the meta-object system. A renamed slot or another
        // argument type makes the call return false, which the check reports instead of passing in
        // silence.
        QVERIFY(QMetaObject::invokeMethod(experiment, "onInstrumentErrorOccured",
                                          Q_ARG(int, int(Instrument::MechanicalErrorType))));
        QVERIFY(experiment->isCritical());
    }
    // The fixed wait is what gives the "kept" row its meaning: its condition holds from the start,
    // so the retry below would return at once. For the "removed" row the retry adds time on a slow
    // machine.
    QTest::qWait(400);
    QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(restoreFile), critical, 10000);
    QCOMPARE(QFile::exists(companion), critical);
    QFile::remove(restoreFile);
    QFile::remove(companion);
}

void TestCompressionExperimentView::startLock()
{
    // The loading's start locks the next-step and reset buttons for 5000 ms;
    // the run's stop stays. The next step is offered once a step goes.
    QCOMPARE(CompressionExperimentView::StartDelayMs, 5000);
    Panel p(17);
    p.view->setDelayScale(0.04); // 200 ms
    auto *next = p.view->findChild<QWidget *>(QStringLiteral("btnMiddleNext"));
    auto *stop = p.view->findChild<QWidget *>(QStringLiteral("btnRightStop"));
    QVERIFY(next && stop);
    // A widget inside a disabled one reports itself disabled, so the row is enabled first;
    // otherwise the checks would tell nothing about the lock.
    p.child<ExperimentControlWidget>("wgtControlButtons")->setEnabled(true);
    // No step to go to before the run.
    QVERIFY(!next->isEnabled());
    // The signals come in the order of a run: the experiment starts, its loading starts and begins
    // the lock, then the first step is announced.
    emit p.experiment->started();
    emit p.loading()->started();
    QVERIFY(!next->isEnabled());
    QVERIFY(stop->isEnabled());
    auto *stepped = qobject_cast<StaticLoadingOperation *>(p.loading());
    QVERIFY(stepped);
    // The step arrives while the lock still holds. It must not open the button early, and it must
    // not be forgotten either: the button opens when the lock ends.
    emit stepped->currentStepChanged(0);
    QVERIFY(!next->isEnabled());
    // Half of the 200 ms, so still inside the lock.
    QTest::qWait(100);
    QVERIFY(!next->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(next->isEnabled(), 10000);
    QVERIFY(stop->isEnabled());
}

void TestCompressionExperimentView::runningStaticRecord()
{
    Panel p(17);
    p.staticModel()->addStep(staticStep(50, StepCells::Manual));
    // The parameter and time of the stabilisation are left at their defaults, which the expected
    // text shows as 0.15 and 1.
    SteppedLoadingModel::Step stable = staticStep(100, StepCells::Stabilisation);
    stable.stabilisationType = SteppedLoadingModel::RelativeStabilisation;
    p.staticModel()->addStep(stable);
    qobject_cast<StaticLoadingOperation *>(p.loading())->setCurrentStep(1);
    // In minutes on the clock of the test, and written as BeginTime="12.5".
    p.view->setStepBeginTime(12.5);
    ExperimentManager::Experiment status = p.view->restoreStatus(QDateTime::currentDateTime());
    // Nothing runs in this case, so the running state is entered by hand; the element of the
    // current step is then part of the document.
    status.state = 2;
    const QByteArray document = RestoreFileWriter::singleDocument(status);
    // Compared as one unbroken piece of text, which fixes the order of the attributes up to
    // TimeReal. The value of TimeReal is left out, since it is not set here.
    QVERIFY2(document.contains("<Step Num=\"1\" BeginTime=\"12.5\" Criterion=\"2\" StabilisationType=\"1\" "
                               "StabilisationParameter=\"0.15\" StabilisationTime=\"1\" TimeReal="),
             document.constData());
}

void TestCompressionExperimentView::runningStepOutsideTheTable_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("step");
    // The first number past the end in both rows: the static programme has steps 0 to 2, the
    // relaxation programme 0 and 1.
    QTest::newRow("static, past the table") << 17 << 3;
    QTest::newRow("relaxation, past the table") << 19 << 2;
}

// The programme stays editable while the test runs: a step that is no longer
// in it is recorded by its number alone, as the other panels record it.
void TestCompressionExperimentView::runningStepOutsideTheTable()
{
    QFETCH(int, type);
    QFETCH(int, step);
    Panel p(type);
    fillProgramme(p, type);
    if (type == 17)
        qobject_cast<StaticLoadingOperation *>(p.loading())->setCurrentStep(step);
    else
        p.relaxation()->setCurrentStep(step);
    const ExperimentManager::Experiment status = p.view->restoreStatus(QDateTime::currentDateTime());
    // The number is kept as it is, while -1 in the other fields marks that there is no step to
    // take them from.
    QCOMPARE(status.step, step);
    QCOMPARE(status.criterion, -1);
    QCOMPARE(status.stabilisationParameter, -1.0);
    QCOMPARE(status.durationTime, -1.0);
}

void TestCompressionExperimentView::resumeRoundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("state");
    // Nine rows, each test type in each of the states 1 preparing, 2 running and 3 finishing.
    for (int type : {17, 18, 19}) {
        for (int state : {1, 2, 3})
            QTest::addRow("type %d state %d", type, state) << type << state;
    }
}

void TestCompressionExperimentView::resumeRoundTrip()
{
    QFETCH(int, type);
    QFETCH(int, state);
    Panel first(type);
    fillProgramme(first, type);
    if (type == 17)
        qobject_cast<StaticLoadingOperation *>(first.loading())->setCurrentStep(1);
    if (type == 19)
        first.relaxation()->setCurrentStep(1);
    // Begun when written: the resume shortens no step.
    first.view->setStepBeginTime(4.0);
    ExperimentManager::Experiment status = first.view->restoreStatus(QDateTime::currentDateTime());
    // Set by hand together with the time and deformation, because the first panel never runs and
    // would record neither.
    status.state = state;
    status.timeReal = 4.0;
    status.verticalDeform = Length::fromMillimeters(1.0);
    std::unique_ptr<ExperimentManager::Experiment> record =
        writtenAndReadBack(m_dir.path(), status, type, first.view->settingsSection());
    QVERIFY(record);
    QCOMPARE(record->state, state);

    Panel second(type);
    BoxRecorder boxes;
    second.view->setRestoredState(record.get());
    QVERIFY2(boxes.requests.isEmpty(), qPrintable(boxes.texts().join(" | ") + " " + record->templateName));
    QVERIFY(second.view->isRestored());
    // The second panel was empty, so equal sections mean that the programme and the ticked boxes
    // came back whole through the companion.
    QCOMPARE(second.view->settingsSection(), first.view->settingsSection());
    // A resumed test continues the programme it was started with, so the editor is locked in all
    // three states.
    QVERIFY(!second.child<QWidget>("grpEditor")->isEnabled());
    auto enabled = [](const QList<AbstractOperation *> &operations) {
        int count = 0;
        for (AbstractOperation *operation : operations)
            count += operation->isEnabled() ? 1 : 0;
        return count;
    };
    const int initialBefore = enabled(first.experiment->initialOperations());
    // Initial operations are repeated only when the test was still preparing. Once it has reached
    // its loading, an adjustment would disturb the specimen, so none is left enabled. The count of
    // the first panel serves as the measure, since it depends on the boxes ticked.
    QCOMPARE(enabled(second.experiment->initialOperations()), state == 1 ? initialBefore : 0);
    QCOMPARE(enabled(second.experiment->mainOperations()), state == 3 ? 0 : 1);
    // The record names step 1, and the operation is placed on 0, one before it, just as an
    // operation that has not begun stands at -1 before step 0. The start then moves on to the
    // recorded step.
    if (state == 2 && type == 17)
        QCOMPARE(qobject_cast<StaticLoadingOperation *>(second.loading())->currentStep(), 0);
    if (state == 2 && type == 19) {
        QCOMPARE(second.relaxation()->currentStep(), 0);
        // The first step's increment is done.
        QCOMPARE(second.relaxation()->targetDeform().toMillimeters(), 0.02);
    }
    // The target must come back as a weighted value, with its kind 1 beside the number 15, and not
    // as a bare number.
    if (state == 2 && type == 18) {
        WeightedValue target;
        QVERIFY(StepCells::readWeighted(second.kinematicModel()->data(second.kinematicModel()->index(0, 1)), &target));
        QCOMPARE(target, WeightedValue(1, 15.0));
    }
}

void TestCompressionExperimentView::resumeShortensTheStep_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("begin");
    QTest::addColumn<double>("timeReal");
    QTest::addColumn<double>("dataFileTime");
    QTest::addColumn<double>("left");
    // Time left is the step's 60 min less the time since it began: 60 - (130 - 100) = 30.
    QTest::newRow("static, 30 min left") << 17 << 100.0 << 130.0 << 0.0 << 30.0;
    // 70 of 60 minutes have passed, and the rest is limited to 0 instead of becoming -10.
    QTest::newRow("static, time spent") << 17 << 100.0 << 170.0 << 0.0 << 0.0;
    // A begin of -1 means that the step had not started, so nothing is taken off; counted as a
    // time it would give 131 minutes spent.
    QTest::newRow("static, no step begun") << 17 << -1.0 << 130.0 << 0.0 << 60.0;
    // The data file runs on after the restore file was last written: 140 is later than 110 and is
    // the time that counts, which leaves 60 - (140 - 100) = 20.
    QTest::newRow("static, data file later") << 17 << 100.0 << 110.0 << 140.0 << 20.0;
    QTest::newRow("relaxation, 30 min left") << 19 << 100.0 << 130.0 << 0.0 << 30.0;
    QTest::newRow("relaxation, time spent") << 19 << 100.0 << 190.0 << 0.0 << 0.0;
}

void TestCompressionExperimentView::resumeShortensTheStep()
{
    QFETCH(int, type);
    QFETCH(double, begin);
    QFETCH(double, timeReal);
    QFETCH(double, dataFileTime);
    QFETCH(double, left);
    Panel first(type);
    if (type == 17) {
        SteppedLoadingModel::Step timed = staticStep(100, StepCells::Duration);
        timed.duration = TimeLongInterval::fromMinutes(60);
        first.staticModel()->addStep(timed);
    } else {
        RelaxationLoadingModel::Step timed = relaxationStep(0.02, StepCells::Duration);
        timed.duration = TimeInterval::fromHoursMinutesSeconds(1, 0, 0);
        first.relaxation()->model()->addStep(timed);
    }
    const QString companion = QStringLiteral("resume-template.xml");
    QVERIFY(writeText(m_dir.filePath(companion),
                      RestoreFileWriter::companionHead(type) + first.view->settingsSection() + "</ExperimentTemplate>"));
    const QString dataFile = m_dir.filePath(QStringLiteral("resume.csv"));
    // Rows share the name, and a file from the row before would bring its own last time into this
    // one.
    QFile::remove(dataFile);
    if (dataFileTime > 0.0) {
        // A heading, one whole row at the given time, and a row at 999 that breaks off without an
        // end of line. The broken row must not count; otherwise the step would appear to be long
        // over.
        QVERIFY(writeText(dataFile, Logger::dataFileColumns().join('\t').toUtf8() + "\n"
                                        + QByteArray::number(dataFileTime, 'f', 3) + "\tStatic\t0\t1\n"
                                        + "999.000\tStatic\t0"));
    }
    ExperimentManager::Experiment record;
    record.type = type;
    record.state = 2;
    record.step = 0;
    record.stepBeginTime = begin;
    record.timeReal = timeReal;
    record.templateName = companion;
    record.fileName = QStringLiteral("resume.xml");
    // The name without its ending is what links the record to resume.csv in the data folder.
    record.protocolName = QStringLiteral("resume");
    Panel second(type);
    BoxRecorder boxes;
    second.view->setRestoredState(&record);
    QCOMPARE(boxes.requests.size(), 0);
    const double minutes = type == 17 ? second.staticModel()->step(0).duration.toMinutes()
                                      : second.relaxation()->model()->step(0).duration.toMinutes();
    QCOMPARE(minutes, left);
    // The later of the two times is the moment at which the test stopped, for instance 140 out of
    // 110 and 140.
    const double expectedNow = qMax(timeReal, dataFileTime);
    // At its own start time the logger must already show the minutes of the first run, so that new
    // rows continue the time of the data file instead of beginning at 0.
    QCOMPARE(second.experiment->logger()->elapsedTime(second.experiment->logger()->startTime()).toMinutes(),
             expectedNow);
}

void TestCompressionExperimentView::kinematicTargetLeft()
{
    // Kind 1 is a target in percent of the height: 1 mm of 20 mm is 5 %, so 5 of the 10 remain.
    QCOMPARE(CompressionExperimentView::remainingKinematicTarget(1, 10.0, Length::fromMillimeters(1.0),
                                                                  Length::fromMillimeters(20.0)),
             5.0);
    // Kind 0 is a target in millimetres, and the height plays no part: 4 - 1.5 = 2.5.
    QCOMPARE(CompressionExperimentView::remainingKinematicTarget(0, 4.0, Length::fromMillimeters(1.5),
                                                                  Length::fromMillimeters(20.0)),
             2.5);
    // When the deformation reached is not known, nothing can be subtracted and the full target
    // stays.
    QCOMPARE(CompressionExperimentView::remainingKinematicTarget(0, 4.0, Length(qQNaN()), Length::fromMillimeters(20.0)),
             4.0);
}

void TestCompressionExperimentView::resumeWithoutCompanion()
{
    Panel p(17);
    ExperimentManager::Experiment record;
    record.type = 17;
    record.state = 2;
    record.step = 0;
    record.templateName = QStringLiteral("missing-template.xml");
    record.fileName = QStringLiteral("missing.xml");
    BoxRecorder boxes;
    p.view->setRestoredState(&record);
    // Two messages in this order: the reading of the companion fails first, then the resume gives
    // up because of it. The inner parentheses keep the comma of the list from splitting the
    // macro's arguments.
    QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("Файл не может быть открыт. Операция прервана"),
                                         QString::fromUtf8(RestoreBroken)}));
    QCOMPARE(boxes.titles().last(), p.rig.instrument->name() + QStringLiteral("Ошибка"));
    // State 2 would have switched the initial operations off. After the failed resume they must be
    // on, so that the panel can still run a test from its beginning.
    QVERIFY(p.experiment->initialOperations().first()->isEnabled());
    QVERIFY(p.loading()->isEnabled());
}

void TestCompressionExperimentView::resumeStepOutsideTable()
{
    Panel first(17);
    fillProgramme(first, 17);
    const QString companion = QStringLiteral("outside-template.xml");
    QVERIFY(writeText(m_dir.filePath(companion),
                      RestoreFileWriter::companionHead(17) + first.view->settingsSection() + "</ExperimentTemplate>"));
    ExperimentManager::Experiment record;
    record.type = 17;
    record.state = 2;
    // The programme has the steps 0 to 2. The companion itself is sound, so the failure comes from
    // the step number alone and there is one message, not two.
    record.step = 7;
    record.templateName = companion;
    record.fileName = QStringLiteral("outside.xml");
    Panel p(17);
    BoxRecorder boxes;
    p.view->setRestoredState(&record);
    QCOMPARE(boxes.texts(), QStringList{QString::fromUtf8(RestoreBroken)});
    QVERIFY(p.view->restoreStateError());
    QVERIFY(p.experiment->initialOperations().first()->isEnabled());
    // Still at -1, before the first step: the refused number has not reached the operation.
    QCOMPARE(qobject_cast<StaticLoadingOperation *>(p.loading())->currentStep(), -1);
}

// A resumed relaxation test plots the rows of its data file before what the
// resumed run measures, on the time of the file; the logger's series, on
// which the operations judge, hold only the resumed run's points.
void TestCompressionExperimentView::resumedCurvesShowTheFirstRun()
{
    Panel first(19);
    first.relaxation()->model()->addStep(relaxationStep(0.02, StepCells::Duration));
    first.relaxation()->model()->addStep(relaxationStep(0.05, StepCells::Duration));
    const QString companion = QStringLiteral("curves-template.xml");
    QVERIFY(writeText(m_dir.filePath(companion),
                      RestoreFileWriter::companionHead(19) + first.view->settingsSection() + "</ExperimentTemplate>"));
    // Builds one row in the column order of the data file, with nan for the quantities this case
    // does not look at. Pressure, deformation and rate are passed as text, so that the file holds
    // exactly these digits.
    auto row = [](const char *time, int step, const char *kpa, const char *mm, const char *rate) {
        return QByteArray(time) + "\tRelaxation\t" + QByteArray::number(step) + "\t" + kpa
            + "\tnan\tnan\tnan\tnan\t" + mm + "\tnan\tnan\tnan\t" + rate + "\n";
    };
    // The last row was cut by the kill.
    QVERIFY(writeText(m_dir.filePath(QStringLiteral("curves.csv")),
                      Logger::dataFileColumns().join('\t').toUtf8() + "\n" + row("0.000", 0, "10.000", "0.010", "0.000")
                          + row("1.000", 0, "20.000", "0.020", "10.000") + row("2.000", 1, "30.000", "0.040", "10.000")
                          + row("3.000", 1, "35.000", "0.050", "5.000") + "4.000\tRelaxation\t1\t36"));
    ExperimentManager::Experiment record;
    record.type = 19;
    record.state = 2;
    // The file holds two rows of step 0 and two whole rows of step 1, which makes step 0 the one
    // that has ended.
    record.step = 1;
    record.stepBeginTime = 2.0;
    record.timeReal = 2.0;
    record.templateName = companion;
    record.fileName = QStringLiteral("curves.xml");
    record.protocolName = QStringLiteral("curves");
    Panel second(19);
    BoxRecorder boxes;
    second.view->setRestoredState(&record);
    QCOMPARE(boxes.requests.size(), 0);

    // A series that does not exist gives an empty list, so the comparison fails with a readable
    // difference rather than a crash.
    auto values = [](const ExperimentData *series) {
        QVector<double> v;
        for (int i = 0; series && i < series->size(); ++i)
            v << series->pointAt(i).value;
        return v;
    };
    ExperimentData *pressure = second.view->plottedSeries(QStringLiteral("VerticalPressure"));
    QVERIFY(pressure);
    // The four whole rows of the file; the 36 of the row that was cut off is missing.
    QCOMPARE(values(pressure), (QVector<double>{10, 20, 30, 35}));
    // The last column of the file feeds this series: 0, 10, 10, 5.
    QCOMPARE(values(second.view->plottedSeries(QStringLiteral("Epsilon3"))), (QVector<double>{0, 10, 10, 5}));
    // One step ended in the file: its last row is the strain curve's point.
    QCOMPARE(values(second.view->plottedSeries(QStringLiteral("VerticalPressureSummary"))), QVector<double>{20});
    // Strains come from a division and need not equal the decimal literals to the last bit, hence
    // the small tolerance. Lists of different length are unequal before any value is looked at.
    auto near = [](const QVector<double> &got, const QVector<double> &expected) {
        if (got.size() != expected.size())
            return false;
        for (int i = 0; i < got.size(); ++i) {
            if (std::abs(got.at(i) - expected.at(i)) > 1e-12)
                return false;
        }
        return true;
    };
    // The strain is the deformation over the height of 20 mm: at the end of step 0 it is 0.02 / 20
    // = 0.001.
    QVERIFY(near(values(second.view->plottedSeries(QStringLiteral("VerticalDeformRelativeSummary"))), {0.001}));
    // The same division for each row: 0.01, 0.02, 0.04 and 0.05 mm give the four values below.
    QVERIFY(near(values(second.view->plottedSeries(QStringLiteral("VerticalDeformRelative"))),
                 {0.0005, 0.001, 0.002, 0.0025}));
    Logger *logger = second.experiment->logger();
    QVERIFY(logger->curve(QStringLiteral("VerticalPressure"))->isEmpty());
    QVERIFY(logger->curve(QStringLiteral("Epsilon3"))->isEmpty());

    // The resumed run's points follow, and the file's last row stands at the
    // run's start: the curve runs on in the minutes of the data file.
    const QDateTime start = QDateTime::currentDateTime().addSecs(60);
    logger->setStartTime(start);
    logger->addPoint(QStringLiteral("VerticalPressure"), 40.0, start.addSecs(30));
    // The same series object now also shows the new point, so the plot follows the logger without
    // being asked for again.
    QCOMPARE(values(pressure), (QVector<double>{10, 20, 30, 35, 40}));
    // The last whole row is at 3.000 min and stands at the start itself; the first, at 0.000 min,
    // is therefore 180 s earlier.
    QCOMPARE(pressure->pointAt(3).time, start);
    QCOMPARE(pressure->pointAt(0).time, start.addSecs(-180));
    // The logger has the new point alone: the four rows of the file are drawn but not judged on.
    QCOMPARE(logger->curve(QStringLiteral("VerticalPressure"))->size(), 1);
}

// Supplies main() with the application object that the widgets need. The class is declared in this
// source file, so its generated meta-object code has to be included below it.
QTEST_MAIN(TestCompressionExperimentView)
#include "tst_compressionexperimentview.moc"
