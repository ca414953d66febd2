// The deviator stage panel of the automatic triaxial test and the rock
// triaxial panel on the scripted board: the loading types and their plots,
// what the triaxial panel sets on the stage (test type, preceding stages,
// anisotropy criterion, loading speed), the template section written and read
// back (both layouts, both panels, attributes read by name), the status
// records and the resume from them; the rock panel's unloading row, pressure
// setups and templates.

#include "TemplateSave.h"
#include "AdvancedKinematicDeviatorOperation.h"
#include "AdvancedKinematicLoadingModel.h"
#include "BoxRecorder.h"
#include "CellPressureOperation.h"
#include "Dialogs.h"
#include "ExperimentControlWidget.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "KinematicLoadingModel.h"
#include "KinematicLoadingOperation.h"
#include "KinematicPressurisedOperations.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "MaxPressureModel.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "ResetPressureOperation.h"
#include "RestoreFileWriter.h"
#include "SettingsManager.h"
#include "SetupKeys.h"
#include "Specimen.h"
#include "StaticLoadingOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TriaxialExperiments.h"
#include "TriaxialRockyShearExperimentView.h"
#include "TriaxialShearExperimentView.h"
#include "Volumeter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;

namespace {

// Folder shared by the whole run, set once in initTestCase(). The panels use it as both restore
// and data path, and files written there stay for later tests, so a test must truncate or name its
// own file.
QString testFolder;

// The head the template row writes for a template of its type.
QByteArray templateHead(int type)
{
    // Type 38 has its head spelled out here, the others take the head from RestoreFileWriter. Both
    // leave ExperimentTemplate open: the caller appends the section and the closing tag.
    if (type != 38)
        return RestoreFileWriter::companionHead(type);
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ExperimentTemplate experimentType=\"Triaxial\">"
                      "<description>Triaxial rocky experiment settings</description>");
}

// Collects the program log while it lives.
struct LogCapture
{
    // qInstallMessageHandler() takes a plain function pointer, so the lambda can capture nothing
    // and the lines have to live in a static list. The list is emptied here because the text of an
    // earlier capture would otherwise satisfy contains().
    LogCapture()
    {
        lines().clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            lines() << message;
        });
    }
    // Puts back the handler that was active before. Captures therefore have to end in the reverse
    // order of their creation, which local variables do by themselves.
    ~LogCapture() { qInstallMessageHandler(previous); }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    // Matches a substring of a single line; a text split over two messages is not found.
    bool contains(const QString &text) const
    {
        for (const QString &line : lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    QtMessageHandler previous;
};

// A view with its experiment on a scripted rig, for either panel. The tests work on the widgets by
// object name and read the result from the experiment's operations, so they check the wiring
// between the two.
template <typename Experiment, typename View>
struct Panel
{
    explicit Panel(const std::function<void(OperationRig &)> &before = {})
    {
        // The paths are set before the experiment and the view exist, so that whatever these read
        // while being built already points to the test folder.
        SettingsManager::instance().setRestorePath(testFolder);
        SettingsManager::instance().setTestDataPath(testFolder);
        // The hook runs on the finished rig but ahead of both constructors. Values a constructor
        // is to see, such as the specimen's diameter or speeds, have to be set here; setting them
        // on the finished panel is too late. An empty function is skipped.
        if (before)
            before(rig);
        experiment.reset(new Experiment(rig.pv.get()));
        view.reset(new View(experiment.get(), &rig.json, nullptr));
    }
    ~Panel()
    {
        // The view was given a raw pointer to the experiment, and the experiment one to rig.pv, so
        // they go in the reverse order of their building, with the rig last.
        view.reset();
        experiment.reset();
    }
    template <typename T>
    T *child(const char *name) const
    {
        // The view's type depends on the template parameter, hence the "template" keyword. The
        // result is null when no child has both this name and this type, and box(), spin() and
        // combo() hand that null on.
        return view->template findChild<T *>(QLatin1String(name));
    }
    QCheckBox *box(const char *name) const { return child<QCheckBox>(name); }
    QDoubleSpinBox *spin(const char *name) const { return child<QDoubleSpinBox>(name); }
    QComboBox *combo(const char *name) const { return child<QComboBox>(name); }
    // isVisibleTo() asks whether the widget would be visible if the view were shown, so the tests
    // need not open a window. A name that is not found counts as not shown.
    bool shown(const char *name) const
    {
        QWidget *w = child<QWidget>(name);
        return w && w->isVisibleTo(view.get());
    }
    // The titles in tab order, so a comparison checks the order as well as the set.
    QStringList tabs() const
    {
        QStringList titles;
        auto *t = child<QTabWidget>("tabWidget");
        for (int i = 0; i < t->count(); ++i)
            titles << t->tabText(i);
        return titles;
    }
    // One flag for each main operation, in the order of mainOperations(). The position is the
    // operation's index and not the combo's: combo index 0 enables the flag at position 1.
    QList<bool> mainEnabled() const
    {
        QList<bool> enabled;
        for (AbstractOperation *operation : experiment->mainOperations())
            enabled << operation->isEnabled();
        return enabled;
    }
    // Wraps a bare section into a complete template file and returns its path. Each call
    // overwrites the same file, so a path from an earlier call shows the newest content. The file
    // is flushed and closed when the local QFile goes out of scope.
    QString writeTemplate(const QByteArray &section, int type = 37) const
    {
        const QString path = testFolder + QStringLiteral("/deviator-template.xml");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(templateHead(type) + section + "</ExperimentTemplate>");
        return path;
    }
    // The stage's elapsed time is `minutes` now.
    QDateTime startedMinutesAgo(double minutes)
    {
        // The clock is read once and returned, and the caller passes the same instant to status().
        // With 130 minutes the start lies 7,800,000 ms back and the elapsed time is 130.0 exactly,
        // with no drift from the time the test itself takes.
        const QDateTime now = QDateTime::currentDateTime();
        experiment->logger()->setStartTime(now.addMSecs(-qint64(minutes * 60000.0)));
        return now;
    }

    // Declared first and so destroyed last: the experiment holds rig.pv and the view holds the
    // address of rig.json.
    OperationRig rig;
    std::unique_ptr<Experiment> experiment;
    std::unique_ptr<View> view;
};

using Deviator = Panel<TriaxialShearExperiment, TriaxialShearExperimentView>;
using Rock = Panel<TriaxialRockyShearExperiment, TriaxialRockyShearExperimentView>;

// Title of the tab that has to be the first one under every loading type.
const QString StressStrain = QStringLiteral("Осевое напряжение (ε1)");

// Objects given to deleteLater() are not sure to go with processEvents() alone while no event loop
// runs, so their events are sent first. Without this a replaced tab page could still be counted.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Reads the criterion from the table cell, as the operator sees it. A cell without a value
// converts to 0, the same as a criterion of 0.
double criterionKpa(MaxPressureModel *model)
{
    return model->data(model->index(0, MaxPressureModel::ValueColumn)).toDouble();
}

// Order: kinematic, static, stepped kinematic. The pressurised loading is left out. The anisotropy
// tests expect the same number in all three.
QList<double> criteria(TriaxialDeviatorExperiment *e)
{
    return {criterionKpa(e->kinematicLoadingOperation()->maxPressureModel()),
            criterionKpa(e->staticLoadingOperation()->maxPressureModel()),
            criterionKpa(e->advancedKinematicDeviatorOperation()->maxPressureModel())};
}

// The duration is filled in for every criterion, also for those that do not end by time. The
// stabilisation fields keep their defaults; fillProgrammes() sets them on its own copy.
SteppedLoadingModel::Step staticStep(double kpa, int criterion, double minutes = 1.0)
{
    SteppedLoadingModel::Step s;
    s.pressure = Pressure::fromKilopascals(kpa);
    s.criterion = criterion;
    s.duration = TimeLongInterval::fromMinutes(minutes);
    return s;
}

// Null if the operation at that index were of another class; the callers use the result without a
// check, so the Drainage index and the class have to stay in step.
DrainageSelectOperation *drainage(TriaxialShearExperiment *e)
{
    return qobject_cast<DrainageSelectOperation *>(e->initialOperations().at(TriaxialShearExperiment::Drainage));
}

// A programme of each loading type with values other than the defaults.
template <typename P>
void fillProgrammes(P &p)
{
    // Taken by the common base class, so the same code fills the soil and the rock panel. The
    // stepped kinematic table is not touched here; sectionRoundTrip() prepares it itself.
    TriaxialDeviatorExperiment *e = p.experiment.get();
    KinematicLoadingModel *kinematic = e->kinematicLoadingOperation()->model();
    // These two cells come back in the section as LoadingSpeed="2", DeformCriterion="0" and
    // DeformTarget="0.3": the first number of weighted() is the criterion, the second its value.
    kinematic->setData(kinematic->index(0, 0), 2.0);
    kinematic->setData(kinematic->index(0, 1), StepCells::weighted(0, 0.3));
    KinematicPressurisedLoadingModel *pressurised = e->kinematicPressurisedLoadingOperation()->model();
    // The 250 is what sectionRoundTrip() looks for as LoadingPressureSpeed="250".
    pressurised->setData(pressurised->index(0, 0), 250.0);
    pressurised->setData(pressurised->index(0, 1), StepCells::weighted(1, 4.0));
    MaxDeformModel *maxDeform = e->staticLoadingOperation()->maxDeformModel();
    maxDeform->setData(maxDeform->index(0, 1), StepCells::weighted(0, 7.5));
    SteppedLoadingModel *steps = e->staticLoadingOperation()->model();
    // One step for each way a static step can end: by time, by stabilisation, by hand. A reader
    // that handles only one of them loses data in the round trip, and the row count of 3 is
    // checked in rockTemplatesOfItsOwn().
    steps->addStep(staticStep(100, StepCells::Duration, 60));
    SteppedLoadingModel::Step settled = staticStep(200, StepCells::Stabilisation);
    // The stabilisation step sets its own type, threshold and holding time, because staticStep()
    // does not fill them and defaults would hide an attribute that is never read back.
    settled.stabilisationType = SteppedLoadingModel::RelativeStabilisation;
    settled.stabilisationRelative = 0.25;
    settled.stabilisationTime = TimeLongInterval::fromMinutes(5);
    steps->addStep(settled);
    steps->addStep(staticStep(300, StepCells::Manual));
}

} // namespace

// Qt Test runs the private slots in order of declaration and feeds each test from the _data slot
// of the same name. Every test builds its own panels or view; what they share is the test folder
// and the settings singleton, which init() resets.
class TestDeviatorViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void construction();
    void oneStressStrainTabAfterEveryTypeChange();
    void rockLayout();
    void lockedWhileRunning();
    void testTypeRules_data();
    void testTypeRules();
    void precedingStagesAndConsolidationState();
    void anisotropyCheckBox();
    void updateAnizotropiaPressure_data();
    void updateAnizotropiaPressure();
    void anisotropyCriterionKeptWithoutPressures();
    void loadingSpeed();

    void sectionRoundTrip_data();
    void sectionRoundTrip();
    void attributesReadByName_data();
    void attributesReadByName();
    void damagedSections_data();
    void damagedSections();
    void disabledStageReadsNothing();

    void status();
    void resume_data();
    void resume();
    void resumeRefusedAfterATemplateError();

    void rockConstruction();
    void rockUnloadTargetFromFriction();
    void rockRateOutOfRangeRefused_data();
    void rockRateOutOfRangeRefused();
    void rockPressureSetups();
    void rockManualUnloadOnlyWhileLoading();
    void rockTickPushesShownValues();
    void rockTemplatesOfItsOwn();
    void rockConnectionLossLocksTheRun();
    void rockResumeSpeed_data();
    void rockResumeSpeed();

private:
    // Deletes the folder and all files in it together with the test object. testFolder holds only
    // the path, so it is of use only while this member lives.
    QTemporaryDir m_dir;
};

void TestDeviatorViews::initTestCase()
{
    // Registered once before any panel exists, since the tables exchange their cell values as
    // QVariant through setData() and data().
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    // A failure in initTestCase() stops the whole run, so no test goes on with an empty folder
    // path.
    QVERIFY(m_dir.isValid());
    testFolder = m_dir.path();
}

void TestDeviatorViews::init()
{
    // Runs before each test and each data row. Settings made by one test, such as the template
    // path in rockTemplatesOfItsOwn(), must not reach the next. The Panel constructor sets its two
    // paths after this.
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setEnableTips(false);
}

// ---- the deviator stage panel

void TestDeviatorViews::construction()
{
    Deviator d;
    QCOMPARE(d.view->objectName(), QStringLiteral("TriaxialShearExperimentView"));
    QCOMPARE(d.combo("cmbShearType")->currentIndex(), 0);
    // Position 1 is the kinematic loading, which belongs to combo index 0. Exactly one main
    // operation may be enabled, otherwise a run would go through two loadings.
    QCOMPARE(d.mainEnabled(), (QList<bool>{false, true, false, false}));
    QVERIFY(d.shown("wgtKinematicEditor"));
    // The editors of the other loading types and the controls of the rock layout. The name is
    // passed as the message, so a failure tells which widget was visible.
    for (const char *editor : {"wgtStaticEditor", "wgtAdvancedKinematicEditor", "wgtKinematicPressurisedEditor",
                               "wgtMaxDeformModelEditor", "wgtCriterAnizotropiaModelEditor", "chkAnizotropic",
                               "cmbPressureSetup", "chkCustomCellPressure", "lblDisplayAuxPressure"})
        QVERIFY2(!d.shown(editor), editor);
    const QList<AbstractOperation *> finishing = d.experiment->finishingOperations();
    for (int i : {0, 1, 2})
        QVERIFY(finishing.at(i)->isEnabled());
    QCOMPARE(d.tabs(), (QStringList{StressStrain, QStringLiteral("Осевое напряжение (t)"),
                                    QStringLiteral("Вертикальная деформация (t)"), QStringLiteral("Поровое давление (t)"),
                                    QStringLiteral("Объёмная деформация (t)")}));
    // A finished stage is read only until the triaxial panel enables it.
    emit d.experiment->finished();
    // The signal is emitted by hand, so no run is needed to reach the finished state.
    QVERIFY(!d.child<QWidget>("grpEditor")->isEnabled());
    d.view->enableExperimentUI();
    QVERIFY(d.child<QWidget>("grpEditor")->isEnabled());
}

void TestDeviatorViews::oneStressStrainTabAfterEveryTypeChange()
{
    Deviator d;
    // The rock layout starts on the rock loading, so the first type in the list below is a real
    // change of the combo.
    d.view->setExperimentMode(1);
    // The order goes up, down and through type 3 in the middle, and no type follows itself:
    // setting the current index again would emit nothing and test nothing.
    for (int type : {1, 2, 0, 3, 2, 1, 0}) {
        d.combo("cmbShearType")->setCurrentIndex(type);
        settle();
        const QStringList tabs = d.tabs();
        // A count of 1 finds an old tab left behind, index 0 finds a new one added at the end, and
        // the size of 5 shows that the other tabs were not lost.
        QCOMPARE(tabs.count(StressStrain), 1);
        QCOMPARE(tabs.indexOf(StressStrain), 0);
        QCOMPARE(tabs.size(), 5);
        QCOMPARE(d.child<QTabWidget>("tabWidget")->currentIndex(), 0);
        QList<bool> expected{false, false, false, false};
        // Combo index to operation position: 0 to 1, 1 to 2, 2 to 0, 3 to 3. The two orders
        // differ, so an index of one must not be used as the other.
        expected[type == 0 ? 1 : type == 1 ? 2 : type == 2 ? 0 : 3] = true;
        QCOMPARE(d.mainEnabled(), expected);
    }
}

void TestDeviatorViews::rockLayout()
{
    Deviator d;
    d.view->setExperimentMode(1);
    QCOMPARE(d.view->experimentMode(), 1);
    QCOMPARE(d.combo("cmbShearType")->currentText(), QStringLiteral("Кинематическое нагружение скальных пород"));
    // The layout has a single loading type, so the choice is hidden while the combo still holds
    // it; other code can go on reading the type from the combo.
    QVERIFY(!d.shown("cmbShearType"));
    QVERIFY(d.shown("cmbPressureSetup"));
    QVERIFY(d.shown("lblDisplayAuxPressure"));
    QVERIFY(!d.shown("chkDeformAdjust"));
    QCOMPARE(d.box("chkPressureReset")->text(), QStringLiteral("Сбросить всестороннее давление"));
    QCOMPARE(d.mainEnabled(), (QList<bool>{false, false, false, true}));
    const QList<AbstractOperation *> finishing = d.experiment->finishingOperations();
    // The box resets the cell pressure alone.
    d.box("chkPressureReset")->setChecked(false);
    // Unticked first so that this call is a change whatever the state before: setChecked() with
    // the present state emits no signal, and the operations would keep what they had.
    d.box("chkPressureReset")->setChecked(true);
    QVERIFY(!finishing.at(TriaxialShearExperiment::PoreReset)->isEnabled());
    QVERIFY(finishing.at(TriaxialShearExperiment::CellReset)->isEnabled());
    // The shown cell pressure is the target from the tick on, untouched too.
    CellPressureOperation *cell = d.experiment->cellPressureOperation();
    // Before the tick the operation has its own 50 kPa while the box shows 0. Ticking has to push
    // the shown value, because an untouched spin box emits no change and the run would go to a
    // pressure the operator never saw.
    QCOMPARE(cell->targetPressure().toKilopascals(), 50.0);
    d.box("chkCustomCellPressure")->setChecked(true);
    QVERIFY(cell->isEnabled());
    QCOMPARE(cell->targetPressure().toKilopascals(), 0.0);
    // The index of the pressure setup is passed on unchanged as the operation mode of the cell
    // pressure.
    d.combo("cmbPressureSetup")->setCurrentIndex(2);
    QCOMPARE(cell->operationMode(), 2);
}

void TestDeviatorViews::lockedWhileRunning()
{
    Deviator d;
    d.view->setExperimentMode(1);
    d.box("chkCustomCellPressure")->setChecked(true);
    // Enabled by the tick, which is what makes the check after locking meaningful.
    QVERIFY(d.spin("spinCellPressure")->isEnabled());
    d.view->setControlsLocked(true);
    QVERIFY(!d.combo("cmbShearType")->isEnabled());
    QVERIFY(!d.spin("spinCellPressure")->isEnabled());
    d.view->setControlsLocked(false);
    QVERIFY(d.combo("cmbShearType")->isEnabled());
    // Only a toggle of the box gives the value back.
    QVERIFY(!d.spin("spinCellPressure")->isEnabled());
    // The box is still ticked after unlocking, so ticking it again would emit nothing; it has to
    // be cleared first.
    d.box("chkCustomCellPressure")->setChecked(false);
    d.box("chkCustomCellPressure")->setChecked(true);
    QVERIFY(d.spin("spinCellPressure")->isEnabled());
}

void TestDeviatorViews::testTypeRules_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("speedUpdate");
    QTest::addColumn<int>("drainageType");
    QTest::addColumn<double>("speed"); // mm/min in every row afterwards
    QTest::addColumn<bool>("anisotropyShown");
    QTest::addColumn<double>("t50"); // minutes the consolidation found; 0: none
    // Only a consolidation's result gives a speed, for КН and КД strength;
    // otherwise the operator's 0.03 mm/min stays.
    QTest::newRow("НН: no speed") << 0 << true << int(DrainageSelectOperation::Undrained) << 0.03 << false << 1.0;
    // 0.7 mm/min is the CU speed and 0.9 mm/min the CD speed that testTypeRules() gives the
    // specimen. They differ, so a row also shows that the right one was taken.
    QTest::newRow("КН") << 1 << true << int(DrainageSelectOperation::Undrained) << 0.7 << false << 1.0;
    QTest::newRow("КН without a result") << 1 << true << int(DrainageSelectOperation::Undrained) << 0.03 << false
                                         << 0.0;
    QTest::newRow("КД прочность") << 2 << true << int(DrainageSelectOperation::Drained) << 0.9 << false << 1.0;
    // Of the four test types only this one offers the anisotropy box, as the last flag shows.
    QTest::newRow("КД деформация: no speed") << 3 << true << int(DrainageSelectOperation::Drained) << 0.03 << true
                                             << 1.0;
    // Same type and result as the 0.9 row; only the box differs, so this row shows that the box
    // alone can hold the speed back.
    QTest::newRow("box unchecked: no speed") << 2 << false << int(DrainageSelectOperation::Drained) << 0.03 << false
                                             << 1.0;
}

void TestDeviatorViews::testTypeRules()
{
    QFETCH(int, type);
    QFETCH(bool, speedUpdate);
    QFETCH(int, drainageType);
    QFETCH(double, speed);
    QFETCH(bool, anisotropyShown);
    QFETCH(double, t50);
    // The specimen gets its results through the hook, before the experiment and the view are
    // built. A t50 of 0 stands for a consolidation that found nothing, although both speeds are
    // set.
    Deviator d([t50](OperationRig &rig) {
        rig.specimen.setSpeedCU(Speed::fromMillimetersPerMinute(0.7));
        rig.specimen.setSpeedCD(Speed::fromMillimetersPerMinute(0.9));
        rig.specimen.setT50(t50);
    });
    AdvancedKinematicLoadingModel *advanced = d.experiment->advancedKinematicDeviatorOperation()->model();
    // Guarantees that rows 0 to 2, which are read below, exist whatever the stage presets.
    for (int i = 0; i < 3; ++i)
        advanced->addStep(AdvancedKinematicLoadingModel::Step());
    KinematicLoadingModel *kinematic = d.experiment->kinematicLoadingOperation()->model();
    // The operator's own value. It equals none of the specimen's speeds, so an unwanted overwrite
    // is visible.
    kinematic->setData(kinematic->index(0, 0), 0.03);
    QSignalSpy noSpeedYet(kinematic, &QAbstractItemModel::dataChanged);
    // Only onDrainageTypeChanged() is to be tested. With its signals blocked the box still changes
    // its state but does not start an update of the speed by itself.
    d.box("chkDeviatorSpeedUpdate")->blockSignals(true);
    d.box("chkDeviatorSpeedUpdate")->setChecked(speedUpdate);
    d.box("chkDeviatorSpeedUpdate")->blockSignals(false);
    d.view->onDrainageTypeChanged(type);
    QCOMPARE(drainage(d.experiment.get())->type(), drainageType);
    QVERIFY(!drainage(d.experiment.get())->waitForAnisotropy());
    QCOMPARE(d.shown("chkAnizotropic"), anisotropyShown);
    // Through the table's own limit: its first two steps never faster than 0.02 mm/min.
    const bool written = speed != 0.03;
    // With a speed of 0.7 the three rows become 0.02, 0.02 and 0.7: the limit cuts the first two,
    // the third takes the value in full. Without a speed all three stay at 0.03.
    QCOMPARE(advanced->step(0).loadingSpeed.toMillimetersPerMinute(), written ? 0.02 : 0.03);
    QCOMPARE(advanced->step(1).loadingSpeed.toMillimetersPerMinute(), written ? 0.02 : 0.03);
    QCOMPARE(advanced->step(2).loadingSpeed.toMillimetersPerMinute(), speed);
    // The plain kinematic loading has no such limit and takes the full speed in its single row.
    QCOMPARE(kinematic->data(kinematic->index(0, 0)).toDouble(), speed);
    // The stored test type decides the speed after the consolidation: НН
    // has none, the speed stays.
    d.view->setExperimentType(0);
    d.view->updateLoadingSpeed();
    QCOMPARE(kinematic->data(kinematic->index(0, 0)).toDouble(), speed);
}

void TestDeviatorViews::precedingStagesAndConsolidationState()
{
    Deviator d;
    // Ticked beforehand, because hiding the group must also untick the box: a hidden tick would
    // leave the adjustment enabled with no way for the operator to see it.
    d.box("chkAdjust")->setChecked(true);
    d.view->setPrecedingStage(true, 0);
    QVERIFY(!d.shown("groupBox_5"));
    QVERIFY(!d.box("chkAdjust")->isChecked());
    QVERIFY(!d.experiment->initialOperations().at(TriaxialShearExperiment::Adjustment)->isEnabled());
    d.view->setPrecedingStage(false, 1);
    QVERIFY(!d.shown("groupBox_5"));
    QVERIFY(d.shown("chkDeviatorSpeedUpdate"));
    // The same rule for the speed box: what the preceding stage rules out is both hidden and
    // unticked.
    d.box("chkDeviatorSpeedUpdate")->setChecked(true);
    d.view->setPrecedingStage(false, 2);
    QVERIFY(!d.shown("chkDeviatorSpeedUpdate"));
    QVERIFY(!d.box("chkDeviatorSpeedUpdate")->isChecked());
    // With no preceding stage the group comes back. The panel must be able to go either way, as
    // the stages can be chosen again.
    d.view->setPrecedingStage(false, 0);
    QVERIFY(d.shown("groupBox_5"));

    AbstractOperation *gap = d.experiment->initialOperations().at(TriaxialShearExperiment::GapCorrection);
    // State 1 switches the gap correction off in three places at once: the operation, the
    // visibility of its box and the tick. State 0 below brings the operation and the tick back.
    d.view->setConsolidationState(1);
    QVERIFY(!gap->isEnabled());
    QVERIFY(!d.shown("chkDeformAdjust"));
    QVERIFY(!d.box("chkDeformAdjust")->isChecked());
    // Chosen before the state goes back to 0, so that restoring the controls has a chance to show
    // the speed box by mistake; the static loading has no speed to update.
    d.combo("cmbShearType")->setCurrentIndex(2);
    d.view->setConsolidationState(0);
    QVERIFY(gap->isEnabled());
    QVERIFY(d.box("chkDeformAdjust")->isChecked());
    // The static loading keeps its speed box hidden.
    QVERIFY(!d.shown("chkDeviatorSpeedUpdate"));
}

void TestDeviatorViews::anisotropyCheckBox()
{
    Deviator d;
    // The view was given the address of rig.json, so a description assigned after construction is
    // still the one it reads.
    d.rig.json = QJsonObject{{SetupKeys::Experiment, QJsonObject{{SetupKeys::SigmaZgDerivative, 42.0}}}};
    d.view->onDrainageTypeChanged(3);
    QCheckBox *anisotropic = d.box("chkAnizotropic");
    // Ticking sets all three pressure criteria to 0 and makes the drainage wait for the
    // anisotropic stage.
    anisotropic->setChecked(true);
    QCOMPARE(criteria(d.experiment.get()), (QList<double>{0, 0, 0}));
    QVERIFY(drainage(d.experiment.get())->waitForAnisotropy());
    QVERIFY(d.experiment->kinematicLoadingOperation()->drainageSwitching.enabled);
    QVERIFY(d.shown("wgtCriterAnizotropiaModelEditor"));
    // Unticking takes the criterion from SigmaZgDerivative in the description, here 42, and writes
    // it to all three tables, so that a change of the loading type afterwards keeps it.
    anisotropic->setChecked(false);
    QCOMPARE(criteria(d.experiment.get()), (QList<double>{42, 42, 42}));
    QVERIFY(!d.experiment->staticLoadingOperation()->drainageSwitching.enabled);
    QVERIFY(!d.shown("wgtCriterAnizotropiaModelEditor"));
}

void TestDeviatorViews::updateAnizotropiaPressure_data()
{
    QTest::addColumn<QJsonObject>("description");
    QTest::addColumn<double>("present");
    QTest::addColumn<double>("cellKpa");
    QTest::addColumn<double>("expected");
    const QJsonObject wizard{{SetupKeys::MasterTemplate, SetupKeys::Yes},
                             {SetupKeys::Experiment, QJsonObject{{SetupKeys::K0, 0.5}}}};
    // Effective cell pressure 300 - 100 = 200 kPa; the criterion is 200 / 0.5 - 200 = 200 kPa, the
    // axial stress above the cell pressure that this K0 asks for.
    QTest::newRow("300/100/0.5") << wizard << 0.0 << 300.0 << 200.0;
    // A criterion other than 0 is left as it is, however small: 0.1 stays 0.1 and does not become
    // 200.
    QTest::newRow("criterion set already") << wizard << 0.1 << 300.0 << 0.1;
    // With an empty description K0 comes from the specimen, 0.7 here: 200 / 0.7 - 200 is about
    // 85.7 kPa.
    QTest::newRow("specimen K0 without a wizard") << QJsonObject() << 0.0 << 300.0 << 200.0 / 0.7 - 200.0;
    // A description that says No gets no computed criterion, and unlike the rows below this case
    // needs no log entry.
    QTest::newRow("not the wizard's") << QJsonObject{{SetupKeys::MasterTemplate, SetupKeys::No}} << 0.0 << 300.0
                                      << 0.0;
    // None of these writes -s3.
    QTest::newRow("K0 absent") << QJsonObject{{SetupKeys::MasterTemplate, SetupKeys::Yes}} << 0.0 << 300.0 << 0.0;
    // Dividing by this K0 gives no finite stress, so the criterion has to stay at 0.
    QTest::newRow("K0 0") << QJsonObject{{SetupKeys::MasterTemplate, SetupKeys::Yes},
                                         {SetupKeys::Experiment, QJsonObject{{SetupKeys::K0, 0.0}}}}
                          << 0.0 << 300.0 << 0.0;
    // Put into the formula, -0.5 would give 200 / -0.5 - 200 = -600 kPa, a criterion below zero.
    QTest::newRow("K0 negative") << QJsonObject{{SetupKeys::MasterTemplate, SetupKeys::Yes},
                                                {SetupKeys::Experiment, QJsonObject{{SetupKeys::K0, -0.5}}}}
                                 << 0.0 << 300.0 << 0.0;
}

void TestDeviatorViews::updateAnizotropiaPressure()
{
    QFETCH(QJsonObject, description);
    QFETCH(double, present);
    QFETCH(double, cellKpa);
    QFETCH(double, expected);
    // Declared before the panel and so destroyed after it: messages from building and from tearing
    // down the panel are captured as well.
    LogCapture log;
    Deviator d;
    d.rig.json = description;
    const InstrumentUnits units = d.rig.units();
    // The rig takes pascals, the data rows hold kilopascals: 300 kPa is sent as 300000. The pore
    // pressure is 100 kPa in every row.
    QVERIFY(d.rig.readPressure(units.cellVolumeter, cellKpa * 1000.0));
    QVERIFY(d.rig.readPressure(units.poreVolumeter, 100000.0));
    // Set before the update, because the update computes a criterion only where this one is still
    // 0.
    d.view->setPressureCriterion(Pressure::fromKilopascals(present));
    d.view->updateAnizotropiaPressure();
    // All three loadings are compared, with a small tolerance because 200 / 0.7 has no exact
    // binary value.
    for (double kpa : criteria(d.experiment.get()))
        QVERIFY2(std::abs(kpa - expected) < 1e-6, qPrintable(QString::number(kpa)));
    // A criterion that could not be computed has to leave a trace in the log. The row marked No is
    // the exception: nothing was to be computed there.
    if (expected == 0.0 && present == 0.0)
        QVERIFY(log.contains(QStringLiteral("anisotropy criterion kept"))
                || description.value(SetupKeys::MasterTemplate).toString() == SetupKeys::No);
}

void TestDeviatorViews::anisotropyCriterionKeptWithoutPressures()
{
    // No instrument: neither pressure is known.
    LogCapture log;
    // Built without Panel, whose rig comes with an instrument. Each object below holds pointers to
    // those above it, so the order of the declarations is also the order that makes their
    // destruction valid.
    Specimen specimen;
    QJsonObject description{{SetupKeys::MasterTemplate, SetupKeys::Yes},
                            {SetupKeys::Experiment, QJsonObject{{SetupKeys::K0, 0.5}}}};
    ProcessVariables variables(nullptr, &specimen, &description);
    TriaxialShearExperiment experiment(&variables);
    TriaxialShearExperimentView view(&experiment, &description, nullptr);
    // An explicit 0, so that the update cannot stop at "criterion set already" and has to get as
    // far as the missing pressures.
    view.setPressureCriterion(Pressure::fromKilopascals(0.0));
    view.updateAnizotropiaPressure();
    // The K0 of 0.5 is usable here; only the pressures are missing, and the criterion stays at 0
    // instead of being computed from unknown values.
    QCOMPARE(criteria(&experiment), (QList<double>{0, 0, 0}));
    QVERIFY(log.contains(QStringLiteral("anisotropy criterion kept")));
}

void TestDeviatorViews::loadingSpeed()
{
    Deviator d;
    KinematicLoadingModel *kinematic = d.experiment->kinematicLoadingOperation()->model();
    // For the kinematic loading the view reports the speed in the table's only row.
    kinematic->setData(kinematic->index(0, 0), 1.5);
    QCOMPARE(d.view->loadingSpeed().toMillimetersPerMinute(), 1.5);
    d.combo("cmbShearType")->setCurrentIndex(1);
    QCOMPARE(d.view->loadingSpeed().toMillimetersPerMinute(), 0.02);
    d.experiment->advancedKinematicDeviatorOperation()->model()->clear();
    // An emptied step table has no speed to report, so the view falls back to 0.2 mm/min instead
    // of reading a row that is not there.
    QCOMPARE(d.view->loadingSpeed().toMillimetersPerMinute(), 0.2);
    d.combo("cmbShearType")->setCurrentIndex(2);
    // The static loading is controlled by pressure and has no speed of its own; it gives the same
    // fallback of 0.2.
    QCOMPARE(d.view->loadingSpeed().toMillimetersPerMinute(), 0.2);
}

// ---- the template section

void TestDeviatorViews::sectionRoundTrip_data()
{
    QTest::addColumn<bool>("rock");
    QTest::addColumn<int>("type");
    // Both panels with all four loading types, eight rows. The panel and the type are in the row's
    // name, so that a failure can be placed without a debugger.
    for (int type = 0; type < 4; ++type) {
        QTest::newRow(qPrintable(QStringLiteral("soil %1").arg(type))) << false << type;
        QTest::newRow(qPrintable(QStringLiteral("rock %1").arg(type))) << true << type;
    }
}

void TestDeviatorViews::sectionRoundTrip()
{
    QFETCH(bool, rock);
    QFETCH(int, type);
    QByteArray written;
    QString path;
    // Generic over the panel type, since Rock and Deviator share no base class. A failing check
    // inside returns from the lambda only, and the test goes on with the text checks after it.
    auto check = [&](auto &from, auto &to) {
        fillProgrammes(from);
        from.combo("cmbShearType")->setCurrentIndex(type);
        if (type == 1) {
            AdvancedKinematicLoadingModel *model = from.experiment->advancedKinematicDeviatorOperation()->model();
            // The soil stage presets three steps, the rock panel none.
            if (model->stepCount() == 0)
                model->addStep(AdvancedKinematicLoadingModel::Step());
            // The step is copied, changed and set back as a whole, so the change goes through the
            // model's setStep().
            AdvancedKinematicLoadingModel::Step s = model->step(0);
            s.loadingSpeed = Speed::fromMillimetersPerMinute(0.05);
            s.pressureCriterion = Pressure::fromKilopascals(80.0);
            model->setStep(0, s);
        }
        // The values from here on are meant to differ from those of a fresh panel, for instance
        // 400 against the 0 the pressure box starts with. An attribute that is not read back then
        // shows as a difference in the text.
        from.combo("cmbPressureSetup")->setCurrentIndex(2);
        from.box("chkCustomCellPressure")->setChecked(true);
        from.spin("spinCellPressure")->setValue(400.0);
        from.box("chkParkLoad")->setChecked(false);
        from.box("chkPressureReset")->setChecked(true);
        written = from.view->settingsSection();
        path = from.writeTemplate(written, rock ? 38 : 37);
        to.view->setExperimentSettings(path);
        QVERIFY(!to.view->templateError());
        // The second panel writes its own section and the two texts have to be equal. This covers
        // every attribute at once, including ones added later, with no list to maintain here.
        QCOMPARE(QString::fromUtf8(to.view->settingsSection()), QString::fromUtf8(written));
    };
    if (rock) {
        Rock from;
        Rock to;
        check(from, to);
    } else {
        Deviator from;
        Deviator to;
        // In the soil view type 3 belongs to the rock layout, so both panels are put into it;
        // reading in another layout is the subject of attributesReadByName().
        if (type == 3) {
            from.view->setExperimentMode(1);
            to.view->setExperimentMode(1);
        } else {
            from.box("chkDeviatorSpeedUpdate")->setChecked(true);
            from.box("chkAdjust")->setChecked(true);
            from.box("chkAddStepShearLoad")->setChecked(true);
            from.spin("spinAddStepShearLoad")->setValue(35.0);
            from.view->setExperimentType(2);
        }
        // A stage that is not enabled reads nothing from a template, see
        // disabledStageReadsNothing(), so the reading panel needs this as much as the writing one.
        from.view->setStageEnabled(true);
        to.view->setStageEnabled(true);
        if (type == 0) {
            // Test type 3 is the one that offers the anisotropy box, which is needed for the next
            // two calls.
            from.view->onDrainageTypeChanged(3);
            from.box("chkAnizotropic")->setChecked(true);
            // Must come after the tick: ticking the box sets the criteria to 0 and would wipe out
            // the 77.
            from.view->setPressureCriterion(Pressure::fromKilopascals(77.0));
        }
        check(from, to);
        QCOMPARE(to.view->experimentType(), from.view->experimentType());
    }
    // What each type carries.
    const QString text = QString::fromUtf8(written);
    // Looks at the text itself. The comparison of two sections above would also hold if both
    // panels left out the same attribute.
    QCOMPARE(text.contains(QStringLiteral("<Step ")), type == 1 || type == 2);
    QCOMPARE(text.contains(QStringLiteral("LoadingPressureSpeed=\"250\"")), type == 3);
    QCOMPARE(text.contains(QStringLiteral("LoadingSpeed=\"2\" DeformCriterion=\"0\" DeformTarget=\"0.3\"")), type == 0);
    QCOMPARE(text.contains(QStringLiteral("StagePreparingOperations")), !rock);
}

void TestDeviatorViews::attributesReadByName_data()
{
    QTest::addColumn<bool>("rock");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("expected"); // check state, combo index or value
    // Written for the test type 3, without DeformAdjust: the box keeps its tick.
    QTest::newRow("no DeformAdjust") << false << 0
                                     << QByteArray("<DeviatorLoadingSettings><DeviatorType DeviatorLoadingType=\"0\" "
                                                   "DrainageType=\"3\" AnizotropicEnabled=\"0\"/><StagePreparingOperations "
                                                   "LoadingSpeedUpdate=\"0\"/></DeviatorLoadingSettings>")
                                     << QStringLiteral("chkDeformAdjust") << 1;
    // Written in the soil layout, read in the rock layout: no pressure setup.
    QTest::newRow("no PressureSetup") << false << 1
                                      << QByteArray("<DeviatorLoadingSettings><DeviatorType DeviatorLoadingType=\"3\" "
                                                    "DrainageType=\"0\" AnizotropicEnabled=\"1\"/></DeviatorLoadingSettings>")
                                      << QStringLiteral("cmbPressureSetup") << 0;
    // The rock panel's own preparation: the box from its name, not from Value.
    QTest::newRow("rock ExperimentPreparing")
        << true << 1
        << QByteArray("<DeviatorLoadingSettings><DeviatorType DeviatorLoadingType=\"3\" PressureSetup=\"1\"/>"
                      "<ExperimentPreparing CustomCellPressure=\"0\" Value=\"700\"/></DeviatorLoadingSettings>")
        << QStringLiteral("chkCustomCellPressure") << 0;
}

void TestDeviatorViews::attributesReadByName()
{
    // A section is read that lacks an attribute or comes from another layout, and the control has
    // to end up in the state expected for that name. Reading by position would take the
    // neighbour's value instead.
    QFETCH(bool, rock);
    QFETCH(int, mode);
    QFETCH(QByteArray, section);
    QFETCH(QString, control);
    QFETCH(int, expected);
    // Both owners live outside the branches, because view is a raw pointer into whichever panel
    // was built and is used to the end of the test.
    std::unique_ptr<Deviator> soil;
    std::unique_ptr<Rock> rockPanel;
    AbstractExperimentView *view = nullptr;
    QString path;
    if (rock) {
        rockPanel.reset(new Rock);
        view = rockPanel->view.get();
        path = rockPanel->writeTemplate(section, 38);
    } else {
        soil.reset(new Deviator);
        // The soil stage has to be enabled to read at all; the rock panel is enabled from the
        // start, as rockTemplatesOfItsOwn() checks.
        soil->view->setStageEnabled(true);
        soil->view->setExperimentMode(mode);
        view = soil->view.get();
        path = soil->writeTemplate(section);
    }
    view->setExperimentSettings(path);
    QVERIFY(!view->templateError());
    QWidget *widget = view->findChild<QWidget *>(control);
    // The class of the widget decides what the expected number means: 0 or 1 for a check box, the
    // current index for a combo.
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        QCOMPARE(int(box->isChecked()), expected);
    else if (auto *combo = qobject_cast<QComboBox *>(widget))
        QCOMPARE(combo->currentIndex(), expected);
    // The value 700 reaches the pressure box although the custom pressure itself is off. The two
    // attributes are independent of each other.
    if (rock)
        QCOMPARE(view->findChild<QDoubleSpinBox *>(QStringLiteral("spinCellPressure"))->value(), 700.0);
}

void TestDeviatorViews::damagedSections_data()
{
    QTest::addColumn<QByteArray>("section");
    // Left open on purpose: each row adds one step and closes the two elements itself.
    const QByteArray type2("<DeviatorLoadingSettings><DeviatorType DeviatorLoadingType=\"2\" DrainageType=\"0\" "
                           "AnizotropicEnabled=\"0\"/><DeviatorLoadingEditor>");
    // The criterion is given but its DeformTarget is missing. Half a pair has to be an error,
    // since a default target would end the loading at a point nobody chose.
    QTest::newRow("kinematic without a target") << QByteArray(
        "<DeviatorLoadingSettings><DeviatorType DeviatorLoadingType=\"0\"/><DeviatorLoadingEditor "
        "LoadingSpeed=\"1\" DeformCriterion=\"1\"/></DeviatorLoadingSettings>");
    QTest::newRow("static step without a criterion")
        << type2 + "<Step Num=\"0\" Pressure=\"100\"/></DeviatorLoadingEditor></DeviatorLoadingSettings>";
    // Criterion 1 ends a step by time, so without a duration the step has no end.
    QTest::newRow("duration step without a duration")
        << type2 + "<Step Num=\"0\" Pressure=\"100\" Criterion=\"1\"/></DeviatorLoadingEditor></DeviatorLoadingSettings>";
    QTest::newRow("type without its number") << QByteArray("<DeviatorLoadingSettings><DeviatorType/></DeviatorLoadingSettings>");
    QTest::newRow("root left open") << QByteArray("<DeviatorLoadingSettings><DeviatorType DeviatorLoadingType=\"2\"/>");
}

void TestDeviatorViews::damagedSections()
{
    QFETCH(QByteArray, section);
    BoxRecorder boxes;
    Deviator d;
    d.view->setStageEnabled(true);
    // One step is put into the table beforehand, so that the count of 0 at the end proves a
    // clearing and not just an empty start.
    d.experiment->staticLoadingOperation()->model()->addStep(staticStep(100, StepCells::Manual));
    QString path = d.writeTemplate(section);
    // writeTemplate() closes the document, which would turn this row into a mismatched tag. The
    // file is written again without the closing tag, so that the text simply ends in the middle of
    // the section.
    if (QTest::currentDataTag() == QLatin1String("root left open")) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(RestoreFileWriter::companionHead(37) + section);
    }
    d.view->setExperimentSettings(path);
    QVERIFY(d.view->templateError());
    // One damaged file gives one message, however many of its parts could not be read.
    QCOMPARE(boxes.requests.size(), 1);
    QVERIFY(boxes.titles().first().endsWith(QStringLiteral(": Ошибка чтения шаблона")));
    // The panel is left cleared.
    QCOMPARE(d.experiment->staticLoadingOperation()->model()->stepCount(), 0);
}

void TestDeviatorViews::disabledStageReadsNothing()
{
    // The stage is not enabled here, unlike in the tests above. The file holds type 2 and the
    // combo is put back to 0, so a template that was read after all would show in the index.
    Deviator d;
    d.combo("cmbShearType")->setCurrentIndex(2);
    const QString path = d.writeTemplate(d.view->settingsSection());
    d.combo("cmbShearType")->setCurrentIndex(0);
    d.view->setExperimentSettings(path);
    QCOMPARE(d.combo("cmbShearType")->currentIndex(), 0);
    // A file that is not being saved takes nothing, is logged, and is still counted.
    LogCapture log;
    // Whoever saves counts one settingsStored from each stage, so the signal has to come also when
    // nothing was written; otherwise the count would never be complete.
    QSignalSpy stored(d.view.get(), &AbstractExperimentView::settingsStored);
    d.view->getExperimentSettings(testFolder + QStringLiteral("/no/such/folder.xml"));
    QCOMPARE(stored.count(), 1);
    QVERIFY(log.contains(QStringLiteral("is not being saved")));
}

// ---- status and resume

void TestDeviatorViews::status()
{
    Deviator d;
    Logger *logger = d.experiment->logger();
    const QDateTime now = d.startedMinutesAgo(130.0);
    // Nothing logged yet: every current parameter unknown.
    ExperimentManager::Experiment empty = d.view->status(now, 1);
    // Unknown values are NaN and not 0, which would be a valid reading. NaN is unequal to itself,
    // hence isnan() instead of a comparison.
    QVERIFY(std::isnan(empty.verticalPressure.toKilopascals()));
    QVERIFY(std::isnan(empty.cellVolume.toCubicMillimeters()));
    QCOMPARE(empty.timeReal, 130.0);
    // All points carry the instant that is passed to status() below, so they are the current
    // values at that time.
    logger->addPoint(QStringLiteral("CellVolume"), 2000.0, now);
    logger->addPoint(QStringLiteral("PoreVolume"), 500.0, now);
    logger->addPoint(QStringLiteral("VerticalDeform"), 0.25, now);
    // The volume series hold mm³: 2000 mm³ is 2 cm³.
    ExperimentManager::Experiment s = d.view->status(now, 1);
    QCOMPARE(s.cellVolume.toCubicCentimeters(), 2.0);
    QCOMPARE(s.poreVolume.toCubicCentimeters(), 0.5);
    QCOMPARE(s.verticalDeform.toMillimeters(), 0.25);
    // The kinematic target, unit and value.
    QCOMPARE(s.stabilisationType, 1);
    // The target of a kinematic row nobody has edited is 15.
    QCOMPARE(s.stabilisationParameter, 15.0);

    // A static step: the row of the current step, the first one before it.
    d.experiment->staticLoadingOperation()->model()->addStep(staticStep(100, StepCells::Duration, 60));
    // The begin is in minutes of the stage's elapsed time. It is held by the view and goes into
    // each record as it is.
    d.view->setStepBeginTime(100.0);
    ExperimentManager::Experiment st = d.view->status(now, 0);
    QCOMPARE(st.step, -1);
    QCOMPARE(st.criterion, 1);
    QCOMPARE(st.durationTime, 60.0);
    QCOMPARE(st.stepBeginTime, 100.0);
    // A step the table no longer has: the number alone.
    d.experiment->staticLoadingOperation()->setCurrentStep(4);
    // Step 4 of a table with one row: the number is still recorded, and the criterion of -1 says
    // that no row stands behind it.
    ExperimentManager::Experiment gone = d.view->status(now, 0);
    QCOMPARE(gone.step, 4);
    QCOMPARE(gone.criterion, -1);
    // The stepped kinematic loading with an empty table: number and begin only.
    d.experiment->advancedKinematicDeviatorOperation()->model()->clear();
    ExperimentManager::Experiment advanced = d.view->status(now, 2);
    // With no row to describe, the record keeps -1 for the time even though the stage has been
    // running for 130 minutes.
    QCOMPARE(advanced.timeReal, -1.0);
    QCOMPARE(advanced.stepBeginTime, 100.0);
}

void TestDeviatorViews::resume_data()
{
    QTest::addColumn<int>("operationIndex");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("stepBegin");
    QTest::addColumn<int>("currentStep"); // of the operation afterwards
    QTest::addColumn<double>("duration"); // of row 1 afterwards (static)
    // 130 - 100 = 30 minutes of the 60 have passed, so 30 remain. The record names step 1 and the
    // operation is set to 0, the row before it, so that the step it goes on to is the recorded
    // one.
    QTest::newRow("60-min step begun 100, saved 130") << 0 << 1 << 100.0 << 0 << 30.0;
    // Counted from -1, 131 minutes have passed, more than the 60 the step lasts. The rest is 0 and
    // must not turn negative.
    QTest::newRow("step begun before the stage") << 0 << 1 << -1.0 << 0 << 0.0;
    // Without a step the operation stays at -1, before its first row, and no duration is
    // shortened.
    QTest::newRow("no step begun: skipped") << 0 << -1 << 100.0 << -1 << 60.0;
    // The table has two rows; a step outside it is ignored instead of being used as an index.
    QTest::newRow("step past the table: skipped") << 0 << 5 << 100.0 << -1 << 60.0;
    // Index 2 is the stepped kinematic loading. The duration column belongs to the static table
    // and is not compared in these rows.
    QTest::newRow("kinematic step") << 2 << 1 << 100.0 << 0 << 60.0;
    QTest::newRow("kinematic, no step begun") << 2 << -1 << 100.0 << -1 << 60.0;
}

void TestDeviatorViews::resume()
{
    QFETCH(int, operationIndex);
    QFETCH(int, step);
    QFETCH(double, stepBegin);
    QFETCH(int, currentStep);
    QFETCH(double, duration);
    Deviator d;
    SteppedLoadingModel *steps = d.experiment->staticLoadingOperation()->model();
    steps->addStep(staticStep(100, StepCells::Duration, 10));
    steps->addStep(staticStep(200, StepCells::Duration, 60));
    // The combo stands on the stepped kinematic loading in every row, also where the record
    // belongs to the static one: operationIndex in the record decides which operation gets the
    // step.
    d.combo("cmbShearType")->setCurrentIndex(1);
    ExperimentManager::Experiment record;
    record.state = 2;
    record.operationIndex = operationIndex;
    record.step = step;
    record.stepBeginTime = stepBegin;
    record.timeReal = 130.0;
    record.protocolName = QStringLiteral("deviator-resume");
    record.verticalDeform = Length::fromMillimeters(0.76);
    d.view->setRestoredState(&record);
    QVERIFY(d.view->isRestored());
    // The specimen is already under load, so the force must not be zeroed again. The flag is set
    // and all initial operations are switched off, as they were done before the run was
    // interrupted.
    QVERIFY(d.rig.pv->isForceZeroed());
    for (AbstractOperation *operation : d.experiment->initialOperations())
        QVERIFY(!operation->isEnabled());
    // Asked for the start time itself, the logger answers 130 and not 0: the time already spent is
    // carried over, and the curves go on where they stopped.
    QCOMPARE(d.experiment->logger()->elapsedTime(d.experiment->logger()->startTime()).toMinutes(), 130.0);
    if (operationIndex == 0) {
        QCOMPARE(d.experiment->staticLoadingOperation()->currentStep(), currentStep);
        QCOMPARE(steps->step(1).duration.toMinutes(), duration);
        // Only the recorded step is shortened; the one before it keeps its full 10 minutes.
        QCOMPARE(steps->step(0).duration.toMinutes(), 10.0);
    } else {
        AdvancedKinematicDeviatorOperation *advanced = d.experiment->advancedKinematicDeviatorOperation();
        QCOMPARE(advanced->currentStep(), currentStep);
        // The third row ends at a deformation: only its own resume changes it.
        QCOMPARE(advanced->model()->step(2).deformationCriterion, 15.0);
    }
}

void TestDeviatorViews::resumeRefusedAfterATemplateError()
{
    BoxRecorder boxes;
    Deviator d;
    d.view->setTemplateError(true);
    ExperimentManager::Experiment record;
    record.state = 2;
    // A record that could otherwise be resumed, so the refusal comes from the template error
    // alone.
    record.operationIndex = 1;
    d.view->setRestoredState(&record);
    QVERIFY(!d.view->isRestored());
    // Comparing the whole list also proves that no second box was opened.
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Невозможно восстановить состояние девиаторного нагружения. "
                                                       "Операция прервана")});
    // A refused resume leaves the stage as it was, with its initial operations still switched on
    // for a fresh start.
    QVERIFY(d.experiment->initialOperations().at(TriaxialShearExperiment::ForceZero)->isEnabled());
}

// ---- the rock panel

void TestDeviatorViews::rockConstruction()
{
    Rock r;
    QCOMPARE(r.combo("cmbShearType")->currentText(), QStringLiteral("Кинематическое нагружение скальных пород"));
    QVERIFY(r.shown("cmbShearType"));
    // The rock experiment has a fifth main operation, the unloading, which stays off until its box
    // is ticked.
    QCOMPARE(r.mainEnabled(), (QList<bool>{false, false, false, true, false}));
    QVERIFY(r.experiment->initialOperations().at(TriaxialRockyShearExperiment::GapCorrection)->isEnabled());
    QVERIFY(!r.experiment->initialOperations().at(TriaxialRockyShearExperiment::CellPressure)->isEnabled());
    QVERIFY(r.shown("wgtKinematicPressurisedEditor"));
    QVERIFY(!r.shown("wgtMaxDeformModelEditor"));
    QCOMPARE(r.box("chkPressureReset")->text(), QStringLiteral("Сбросить всестороннее давление"));
    settle();
    // Four tabs where the soil stage has five: the pore pressure plot is missing here.
    QCOMPARE(r.tabs(), (QStringList{StressStrain, QStringLiteral("Осевое напряжение (t)"),
                                    QStringLiteral("Вертикальная деформация (t)"),
                                    QStringLiteral("Объёмная деформация (t)")}));
    for (int type : {2, 0, 1, 3}) {
        r.combo("cmbShearType")->setCurrentIndex(type);
        settle();
        QCOMPARE(r.tabs().size(), 4);
        QCOMPARE(r.tabs().indexOf(StressStrain), 0);
        // The limit on the deformation is offered for the stepped loadings, kinematic and static,
        // and hidden for the two that have a single row.
        QCOMPARE(r.shown("wgtMaxDeformModelEditor"), type == 1 || type == 2);
    }
    // The unloading row follows its box; "Разгрузить" acts only while a run
    // goes, and is offered only then.
    r.box("chkUnloading")->setChecked(true);
    QVERIFY(r.experiment->mainOperations().at(TriaxialRockyShearExperiment::UnPressurisedDeviator)->isEnabled());
    QVERIFY(!r.child<QPushButton>("btnUnloadManual")->isEnabled());
}

void TestDeviatorViews::rockRateOutOfRangeRefused_data()
{
    // The values lie below the lower limit of 100 kPa/s. They have one and two digits, so the
    // typed number is also checked inside the message.
    QTest::addColumn<QString>("typed");
    QTest::newRow("5 kPa/s") << QStringLiteral("5");
    QTest::newRow("10 kPa/s") << QStringLiteral("10");
    QTest::newRow("99 kPa/s") << QStringLiteral("99");
}

// A rate below the range typed into the rate cell of "Кинематическое
// нагружение скальных пород": refused with a message naming the range, the
// rate typed before kept, in the cell and in the loading.
void TestDeviatorViews::rockRateOutOfRangeRefused()
{
    QFETCH(QString, typed);
    BoxRecorder boxes;
    Rock r;
    // The window is really shown here, unlike in the other tests: the cell needs a laid out
    // rectangle for the mouse and its editor needs the keyboard.
    r.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(r.view.get()));
    QVERIFY(r.shown("wgtKinematicPressurisedEditor"));
    auto *table = r.child<QWidget>("wgtKinematicPressurisedEditor")->findChild<QTableView *>();
    QVERIFY(table);
    KinematicPressurisedLoadingOperation *loading = r.experiment->kinematicPressurisedLoadingOperation();
    const QModelIndex rate = table->model()->index(0, KinematicRowModel::SpeedColumn);
    // The operator types into the cell: a double click opens its editor.
    auto typeRate = [&](const QString &text) {
        // visualRect() is in viewport coordinates, so the mouse events go to the viewport and not
        // to the table, and the editor is looked for among the viewport's children.
        const QPoint centre = table->visualRect(rate).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
        auto *editor = table->viewport()->findChild<QDoubleSpinBox *>();
        QVERIFY(editor);
        // Selects the old number, so that the typed one replaces it instead of being added to its
        // digits.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view deletes its editor later, through the event loop. Waiting for that keeps the
        // next call from finding the old editor.
        QTRY_VERIFY(!table->viewport()->findChild<QDoubleSpinBox *>());
    };

    const int shown = boxes.requests.size();
    // An accepted rate first: it shows that typing works and raises no message, and it gives the
    // refusal below a value to fall back to.
    typeRate(QStringLiteral("300"));
    QCOMPARE(loading->model()->loadingSpeed().toKilopascals(), 300.0);
    QCoreApplication::processEvents();
    QCOMPARE(boxes.requests.size(), shown);

    typeRate(typed);
    // The message may come only after the event that closes the editor, so the test waits for it,
    // for up to 15 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.requests.size(), shown + 1, 15000);
    const QString text = boxes.texts().last();
    // Each number keeps its unit on its line: a no-break space between them.
    const QChar bound(QChar::Nbsp);
    QVERIFY2(text.contains(QStringLiteral("от 100 до 50000") + bound + QStringLiteral("кПа/с")), qPrintable(text));
    QVERIFY2(text.contains(typed + bound + QStringLiteral("кПа/с")), qPrintable(text));
    QCOMPARE(boxes.requests.last().kind, Dialogs::Kind::Warning);
    // Checked in the operation and in the cell: a refusal that reset only one of them would show a
    // rate other than the one used.
    QCOMPARE(loading->model()->loadingSpeed().toKilopascals(), 300.0);
    QCOMPARE(rate.data().toDouble(), 300.0);
}

void TestDeviatorViews::rockUnloadTargetFromFriction()
{
    // The default friction of 10 N on a specimen of 50 mm: 5.09 kPa.
    Rock r([](OperationRig &rig) { rig.specimen.setDiameter(Length::fromMillimeters(50.0)); });
    // 10 N over an area of 1963.5 mm² gives 5.09 kPa. The box holds whole kilopascals, and the
    // operation gets the 5 that is shown, not the unrounded value.
    QCOMPARE(r.spin("spinMinLoadForce")->value(), 5.0);
    QCOMPARE(r.spin("spinMinLoadForce")->text(), QStringLiteral("5 кПа"));
    QCOMPARE(r.experiment->kinematicUnPressurisedLoadingOperation()->targetUnloadPressure().toKilopascals(), 5.0);
}

void TestDeviatorViews::rockPressureSetups()
{
    Rock r;
    KinematicPressurisedLoadingOperation *loading = r.experiment->kinematicPressurisedLoadingOperation();
    const QList<double> limits{1500.0, 18000.0, 1500.0};
    // Ends with 0, so that the first setup too is reached by a change, and its limit has to come
    // back from another setup. The limits are indexed by the setup: 1 allows 18000 kPa, 0 and 2
    // allow 1500.
    for (int setup : {1, 2, 0}) {
        r.combo("cmbPressureSetup")->setCurrentIndex(setup);
        QCOMPARE(loading->maxCellPressure().toKilopascals(), limits.at(setup));
        // The setup goes to four operations. One that was missed would work with the pressures of
        // another setup, so each is asked.
        QCOMPARE(int(r.experiment->cellSimplePressureOperation()->operationMode()), setup);
        QCOMPARE(r.experiment->kinematicUnPressurisedLoadingOperation()->pressureSetup(), setup);
        QCOMPARE(r.experiment->kinematicPressurisedDeviatorOperation()->pressureSetup(), setup);
    }
}

void TestDeviatorViews::rockManualUnloadOnlyWhileLoading()
{
    LogCapture log;
    Rock r;
    r.box("chkUnloading")->setChecked(true);
    KinematicPressurisedLoadingOperation *loading = r.experiment->kinematicPressurisedLoadingOperation();
    QSignalSpy finished(loading, &AbstractOperation::finished);
    // Not offered outside a run; offered once it starts, it ends only a
    // running loading (here the run has not come to it).
    QPushButton *unload = r.child<QPushButton>("btnUnloadManual");
    QVERIFY(!unload->isEnabled());
    // Only the experiment's signal is emitted: the buttons take this for a run, while the loading
    // operation itself has not begun.
    emit r.experiment->started();
    QVERIFY(unload->isEnabled());
    unload->click();
    QCoreApplication::processEvents();
    // The click must not finish a loading that is not running, because the experiment would take
    // the signal for the end of that step.
    QCOMPARE(finished.count(), 0);
    QVERIFY(log.contains(QStringLiteral("manual unloading ignored")));
}

void TestDeviatorViews::rockTickPushesShownValues()
{
    LogCapture log;
    Rock r;
    CellSimplePressureOperation *cell = r.experiment->cellSimplePressureOperation();
    // The operation's own target before the tick, different from the 0 in the box, so that the
    // change below is visible.
    QCOMPARE(cell->targetPressure().toKilopascals(), 50.0);
    // Untouched, the box shows 0: that is the target from the tick on.
    r.box("chkCustomCellPressure")->setChecked(true);
    QVERIFY(cell->isEnabled());
    QCOMPARE(cell->targetPressure().toKilopascals(), 0.0);
    // "от" left at 0 would end the loading at once: refused.
    r.box("chkUnloading")->setChecked(true);
    QVERIFY(log.contains(QStringLiteral("unloading threshold of 0 kPa refused")));
    // The box is preset from the friction, so 0 is a change and does reach the view.
    r.spin("spinMinLoadForce")->setValue(0.0);
    QVERIFY(log.contains(QStringLiteral("unloading target of 0 kPa refused")));
    // The refused 0 does not replace the target; the one set before stays in force.
    QVERIFY(r.experiment->kinematicUnPressurisedLoadingOperation()->targetUnloadPressure().toKilopascals() > 0.0);
}

void TestDeviatorViews::rockTemplatesOfItsOwn()
{
    // The template row lists the rock templates ("TR-") and no others.
    for (const char *name : {"TR-granite-2026-01-01.xml", "TA-chain-2026-01-01.xml"}) {
        // The files stay empty: the list goes by the names alone.
        QFile file(testFolder + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Set through the hook, because the selector is filled while the panel is being built.
    Rock r([](OperationRig &) { SettingsManager::instance().setTemplatePath(testFolder); });
    QComboBox *list = r.combo("templateSelector");
    QVERIFY(list);
    QStringList listed;
    for (int i = 0; i < list->count(); ++i)
        listed << list->itemText(i);
    QVERIFY2(listed.join(' ').contains(QStringLiteral("granite")), qPrintable(listed.join(' ')));
    QVERIFY2(!listed.join(' ').contains(QStringLiteral("chain")), qPrintable(listed.join(' ')));
    fillProgrammes(r);
    r.combo("cmbShearType")->setCurrentIndex(2);
    // The head as the template row writes it, then the panel's section.
    const QString path = testFolder + QStringLiteral("/SR-rock.xml");
    {
        // The block closes the file before the save begins, so the head is on disk when the
        // section is added to it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(templateHead(38));
    }
    QSignalSpy stored(r.view.get(), &AbstractExperimentView::settingsStored);
    // The section is written inside TemplateSave::onto(). Outside of it the path would count as
    // not being saved and the panel would write nothing, as in disabledStageReadsNothing().
    TemplateSave::onto(path, [&] { r.view->getExperimentSettings(path); });
    QCOMPARE(stored.count(), 1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Reads to the end of the document. The head leaves the root element open, so the absence of
    // an error shows that the save also closed it.
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        xml.readNext();
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    Rock other;
    QVERIFY(other.view->isStageEnabled());
    other.view->setExperimentSettings(path);
    QVERIFY(!other.view->templateError());
    QCOMPARE(other.combo("cmbShearType")->currentIndex(), 2);
    // The three steps from fillProgrammes() have passed through the file into a panel that started
    // without them.
    QCOMPARE(other.experiment->staticLoadingOperation()->model()->stepCount(), 3);
    // Its clearing.
    other.box("chkUnloading")->setChecked(true);
    // The clearing has to undo the tick as well as the tables, or the next template would inherit
    // the unloading.
    other.view->clearExperimentSettings();
    QVERIFY(!other.box("chkUnloading")->isChecked());
    QCOMPARE(other.spin("spinMaxLoadForce")->value(), 1000.0);
    QCOMPARE(other.experiment->staticLoadingOperation()->model()->stepCount(), 0);
}

void TestDeviatorViews::rockConnectionLossLocksTheRun()
{
    Rock r;
    QWidget *start = r.child<QWidget>("btnLeftStart");
    QVERIFY(start->isEnabled());
    // Emitted by hand on the scripted instrument, as is the reconnection below. The start button
    // follows both without a run.
    emit r.rig.instrument->errorOccured(Instrument::CommunicationErrorType);
    QVERIFY(!start->isEnabled());
    emit r.experiment->reconnectionEvent(1);
    QVERIFY(start->isEnabled());
}

void TestDeviatorViews::rockResumeSpeed_data()
{
    QTest::addColumn<double>("recorded"); // mm/min in the record; NaN: an older file
    QTest::addColumn<double>("expected");
    QTest::newRow("speed reached") << 12.5 << 12.5;
    QTest::newRow("below the old whole-number criterion") << 0.34 << 0.34;
    // NaN marks a record without a speed. The start speed of 1 is expected, and neither the NaN
    // nor the speed left over from before may get through.
    QTest::newRow("older file: the start speed") << double(NAN) << 1.0;
}

// A rock loading resumed from its record starts at the speed the record
// says it had reached; a record without one at the start speed, whatever
// speed the loading had before.
void TestDeviatorViews::rockResumeSpeed()
{
    QFETCH(double, recorded);
    QFETCH(double, expected);
    Rock r;
    KinematicPressurisedLoadingOperation *loading = r.experiment->kinematicPressurisedLoadingOperation();
    // A speed that is none of the expected ones, so a resume that leaves it unchanged fails in
    // every row.
    loading->setCurrentSpeed(Speed::fromMillimetersPerMinute(7.0));
    ExperimentManager::Experiment record;
    record.state = 2;
    record.operationIndex = TriaxialDeviatorExperiment::PressurisedDeviator;
    record.timeReal = 3.0;
    record.protocolName = QStringLiteral("rock-resume");
    // A whole number that differs from all expected speeds: the speed has to come from
    // loadingSpeed and not from this field.
    record.criterion = 12;
    record.loadingSpeed = Speed::fromMillimetersPerMinute(recorded);
    r.view->setRestoredState(&record);
    QVERIFY(r.view->isRestored());
    QCOMPARE(loading->currentSpeed().toMillimetersPerMinute(), expected);
}

// Supplies main() with the application object the widgets need. The moc file has to be included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDeviatorViews)
#include "tst_deviatorviews.moc"
