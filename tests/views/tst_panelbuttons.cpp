// What the operator can press in a test panel of an instrument tab on the
// simulated controller board. "Начать" is offered while the test is ready
// and not while it runs, "Завершить" not before a start, "Следующая ступень"
// only while the run goes; "Очистить" and "Открыть" of the template row are
// not offered while the programme runs; once the operator has ended the test
// with "Завершить" the run buttons go, the control box says
// "ЭКСПЕРИМЕНТ ЗАВЕРШЁН" and offers "Cброс эксперимента", which sets up a
// new test (a new specimen); while the test runs the box says
// "ИДЁТ ЭКСПЕРИМЕНТ". "Завершить" stays offered throughout a run and ends
// it wherever it is pressed, the first step's way to the specimen
// included, but for the end's own parking, where it would end nothing and
// is not offered; "Следующая ступень" is offered only once a step goes (not while
// the frame is adjusted nor before the first step is set), in the deviator
// panels and each frame of the double compression panel as in the others,
// and never in a programme without steps (a kinematic deviator loading),
// where it would do nothing. A test that has
// ended keeps its programme: the step table's buttons and the automation
// boxes are off. A cell pressure the cell volumeter does not take (the rock
// test's own, a step of the triaxial saturation, consolidation or
// compaction) refuses the start in a box that gives the volumeter's range,
// the set-up left to correct, nothing moved, no file written. The automatic
// triaxial test shows the transition mode it runs ("Режим") while it runs;
// ended by the operator on its deviator stage it shows "Автоматически". A
// start an operation would refuse (a force sensor
// under load that the test would zero, also after a gap passage, which
// leaves such a load as it is) is said in a box, leaves the panel ready to
// start, "Завершить" off, and writes no file and zeroes nothing. A fresh
// run of the rock triaxial test shows its cell volume change from 0, wherever
// an earlier test left the cell volumeter. A run a failed operation cut short
// offers "Начать" and "Завершить"; "Завершить" ends the test there, with
// nothing more sent to the board, and "Начать" runs it again; so does each
// frame of the double compression panel. In the triaxial test's saturation,
// consolidation and compaction stages "Следующая ступень" is offered only
// while a step of the stage goes, and each press ends that step; a step's
// cell pressure typed beyond what the step takes is refused in a box that
// names the range, the cell keeping its value.

#include "AbstractExperimentView.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationAltOperation.h"
#include "ConsolidationModel.h"
#include "ConsolidationOperation.h"
#include "SimpleSaturationOperation.h"
#include "SteppedPressuriseModel.h"
#include "CompressionDoubleExperiment.h"
#include "CompressionViews.h"
#include "DataRows.h"
#include "Dialogs.h"
#include "DiscoveryRig.h"
#include "ExperimentContainer.h"
#include "ExperimentControlWidget.h"
#include "PlotSamples.h"
#include "ExperimentSequencer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentTestTools.h"
#include "PanelInstrument.h"
#include "ParkLoadingOperation.h"
#include "KinematicLoadingModel.h"
#include "LoadFrame.h"
#include "LogModel.h"
#include "Logger.h"
#include "KinematicLoadingOperation.h"
#include "KinematicCompressionOperation.h"
#include "AbstractCompressionExperiment.h"
#include "AbstractShearExperiment.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "Resources.h"
#include "RestoreManager.h"
#include "SettingsManager.h"
#include "ShearViews.h"
#include "SimpleSpecimenEditor.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "SpecimenResetDialog.h"
#include "StaticCompressionOperation.h"
#include "StaticLoadingOperation.h"
#include "StaticShearOperation.h"
#include "StepCells.h"
#include "SteppedModelEditor.h"
#include "SteppedLoadingModel.h"
#include "TestSupport.h"
#include "TipRecorder.h"
#include "TriaxialExperiments.h"
#include "TriaxialViews.h"
#include "ReadoutLabel.h"
#include "StepperUnit.h"
#include "Volumeter.h"

#include <QDir>
#include <QDirIterator>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;
using TestSupport::TipRecorder;

namespace {

const QString TitleReady = QStringLiteral("Управление испытанием");
const QString TitleRunning = QStringLiteral("Управление испытанием - ИДЁТ ЭКСПЕРИМЕНТ");
const QString TitleEnded = QStringLiteral("Управление испытанием - ЭКСПЕРИМЕНТ ЗАВЕРШЁН");
// The triaxial test's stages the operator ticks: its deviator loading alone.
const QStringList DeviatorAlone{"chkTriaxialShear"};
// ControllerCommand::ControllerLock, which locks and releases a regulator.
constexpr int ControllerLock = 0x31;
// ControllerCommand::StepperSpeed, a drive's move.
constexpr int StepperSpeed = 0x24;

Dialogs::Button answer(const Dialogs::Request &request)
{
    return (request.buttons.bits() & Dialogs::Button(Dialogs::Yes).bits()) ? Dialogs::Button(Dialogs::Yes)
                                                                           : Dialogs::Button(Dialogs::Ok);
}

// Every change of a button's enabled state, with what `context` said at it
// (whether a step of the programme goes): a state a poll would miss between
// two looks is kept too.
class EnabledWatch : public QObject
{
public:
    struct Change
    {
        bool enabled;
        bool context;
    };

    EnabledWatch(QWidget *button, std::function<bool()> context)
        : m_button(button)
        , m_context(std::move(context))
    {
        button->installEventFilter(this);
    }
    ~EnabledWatch() override
    {
        if (m_button)
            m_button->removeEventFilter(this);
    }

    const QList<Change> &changes() const { return m_changes; }
    bool everEnabled() const
    {
        return std::any_of(m_changes.begin(), m_changes.end(), [](const Change &c) { return c.enabled; });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_button && event->type() == QEvent::EnabledChange)
            m_changes << Change{m_button->isEnabled(), m_context()};
        return false;
    }

private:
    QPointer<QWidget> m_button;
    std::function<bool()> m_context;
    QList<Change> m_changes;
};

// The operator picks entry `index` of `combo` with the mouse: the box's
// list opens, the entry is clicked.
void chooseEntry(QComboBox *combo, int index)
{
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView *list = combo->view();
    QTRY_VERIFY(list->isVisible());
    // A click that follows the opening at once is taken for its release.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    const QRect entry = list->visualRect(list->model()->index(index, combo->modelColumn()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    QTRY_VERIFY(!list->isVisible());
    QTRY_COMPARE(combo->currentIndex(), index);
}

// The step table of the panel in sight whose model is of the class
// `modelClass`; null when none shows.
QTableView *visibleStepTable(QWidget *panel, const QString &modelClass)
{
    for (SteppedModelEditor *editor : panel->findChildren<SteppedModelEditor *>()) {
        auto *view = editor->findChild<QTableView *>(QStringLiteral("stepView"));
        if (editor->isVisible() && view && view->model() && view->model()->inherits(qPrintable(modelClass)))
            return view;
    }
    return nullptr;
}

QGroupBox *boxOf(QWidget *widget)
{
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *box = qobject_cast<QGroupBox *>(parent))
            return box;
    }
    return nullptr;
}

// The operator double-clicks `cell` of `table` and types `typed` over its
// value, not yet confirmed; the cell's editor, null when none opened.
QAbstractSpinBox *typeIntoCell(QTableView *table, const QModelIndex &cell, const QString &typed)
{
    table->scrollTo(cell);
    const QPoint centre = table->visualRect(cell).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
    QAbstractSpinBox *spin = nullptr;
    if (!QTest::qWaitFor([&] { return (spin = table->viewport()->findChild<QAbstractSpinBox *>()) != nullptr; }))
        return nullptr;
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(spin, typed);
    return spin;
}

} // namespace

class TestPanelButtons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void runButtons_data();
    void runButtons();
    void refusedStart_data();
    void refusedStart();
    void zeroJudgedOnTheBoardsReading_data();
    void zeroJudgedOnTheBoardsReading();
    void freshRunCountsTheCellVolumeFromZero();
    void missingDataFolderSaysWhy();
    void failedFrameEndsOrRunsAgain_data();
    void failedFrameEndsOrRunsAgain();
    void finishThroughoutTheRun_data();
    void finishThroughoutTheRun();
    void cellPressureBeyondTheVolumeterRefusesTheStart_data();
    void cellPressureBeyondTheVolumeterRefusesTheStart();
    void backPressureBelowZeroRefusesTheStart();
    void failedStageOffersItsProgramme_data();
    void failedStageOffersItsProgramme();
    void nextStepThroughAStage_data();
    void nextStepThroughAStage();
    void stepCellRefusesAPressureBeyondItsRange_data();
    void stepCellRefusesAPressureBeyondItsRange();

private:
    // `stages`: the boxes of the automatic triaxial test's stages to tick.
    void openPanel(const QString &menuButton, const QStringList &board, const QStringList &stages = {});
    void tickStages(const QStringList &stages);
    // A programme that runs for minutes; the adjustment boxes off.
    void longProgramme();
    // The rock panel on a board whose cell takes a little and holds it,
    // with that programme.
    void openRockPanel();
    // The run row of the panel (the first frame's in a double panel).
    ExperimentControlWidget *row() const;
    QPushButton *button(const char *name) const;
    QPushButton *clearButton() const;
    QStringList dataFiles() const;

    QTemporaryDir m_dir;
    std::unique_ptr<SimulatorFixture> m_simulator;
    Instrument *m_instrument = nullptr;
    QString m_port;
    std::unique_ptr<ExperimentContainer> m_container;
};

void TestPanelButtons::initTestCase()
{
    INIT_PANEL_TESTS(m_dir);
}

void TestPanelButtons::cleanup()
{
    m_container.reset();
    if (m_instrument)
        waitInstrumentIdle(m_instrument);
    m_instrument = nullptr;
    DiscoveryRig::clearManagers();
    m_simulator.reset();
}

void TestPanelButtons::tickStages(const QStringList &stages)
{
    for (const QString &name : stages) {
        auto *box = m_container->view()->findChild<QAbstractButton *>(name);
        QVERIFY2(box, qPrintable(name));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QTRY_VERIFY2(box->isChecked(), qPrintable(name));
    }
    // The operator's next click, elsewhere, is not taken for a double click.
    if (!stages.isEmpty())
        QTest::qWait(QApplication::doubleClickInterval() + 100);
}

void TestPanelButtons::openPanel(const QString &menuButton, const QStringList &board, const QStringList &stages)
{
    m_simulator.reset(new SimulatorFixture);
    // The board traces what it is sent: the cases read what reached it.
    START_PANEL_INSTRUMENT(*m_simulator, board + QStringList{QStringLiteral("-v")}, m_dir.path(), m_port,
                           m_instrument);

    m_container.reset(new ExperimentContainer(m_instrument, nullptr));
    auto *choice = m_container->findChild<QPushButton *>(menuButton);
    QVERIFY(choice);
    QTest::mouseClick(choice, Qt::LeftButton);
    // Every specimen the test asks for (two in a double test).
    QTRY_VERIFY(m_container->view() || m_container->findChild<SimpleSpecimenEditor *>());
    while (!m_container->view()) {
        SimpleSpecimenEditor *editor = nullptr;
        QTRY_VERIFY((editor = m_container->findChild<SimpleSpecimenEditor *>()) || m_container->view());
        if (editor) {
            QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("btnHugeReady")), Qt::LeftButton);
            QTRY_VERIFY(!editor->isVisible() || m_container->view());
            QTest::qWait(50);
        }
    }
    m_container->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_container.get()));
    tickStages(stages);
}

void TestPanelButtons::longProgramme()
{
    keepDrivesRunning(m_container.get());
    // A static shear test's vertical and shear steps, an hour long each
    // (either family).
    const auto staticShear = [](auto *shear) {
        if (!shear)
            return;
        SteppedLoadingModel::Step vertical;
        vertical.pressure = Pressure::fromKilopascals(50.0);
        vertical.criterion = StepCells::Duration;
        vertical.duration = TimeLongInterval::fromHoursMinutesSeconds(1, 0, 0);
        shear->staticCompressionOperation()->model()->addStep(vertical);
        SteppedLoadingModel::Step sideways = vertical;
        sideways.pressure = Pressure::fromKilopascals(20.0);
        shear->staticShearOperation()->model()->addStep(sideways);
    };
    staticShear(m_container->findChild<StaticShearExperiment *>());
    staticShear(m_container->findChild<StaticShearExperimentM1 *>());
    // A deviator's static loading, where the operator chooses it.
    if (auto *deviator = m_container->findChild<TriaxialDeviatorExperiment *>()) {
        SteppedLoadingModel::Step step;
        step.pressure = Pressure::fromKilopascals(50.0);
        step.criterion = StepCells::Duration;
        step.duration = TimeLongInterval::fromHoursMinutesSeconds(1, 0, 0);
        deviator->staticLoadingOperation()->model()->addStep(step);
    }
    if (auto *double_ = m_container->findChild<CompressionDoubleExperiment *>()) {
        SteppedLoadingModel::Step step;
        step.pressure = Pressure::fromKilopascals(50.0);
        step.criterion = StepCells::Duration;
        step.duration = TimeLongInterval::fromHoursMinutesSeconds(1, 0, 0);
        double_->firstLoadingOperation()->model()->addStep(step);
    }
}

ExperimentControlWidget *TestPanelButtons::row() const
{
    QWidget *panel = m_container->view();
    if (auto *first = panel->findChild<ExperimentControlWidget *>(QStringLiteral("wgtFirstControlButtons")))
        return first;
    // The automatic triaxial test: the row of the stage in sight.
    if (auto *stages = panel->findChild<QTabWidget *>(QStringLiteral("experimentAutoTab")))
        return stages->currentWidget() ? stages->currentWidget()->findChild<ExperimentControlWidget *>() : nullptr;
    return panel->findChild<ExperimentControlWidget *>();
}

QPushButton *TestPanelButtons::button(const char *name) const
{
    return row()->findChild<QPushButton *>(QLatin1String(name));
}

QPushButton *TestPanelButtons::clearButton() const
{
    // The template row in the same box column as the run row (the first
    // frame's in a double panel).
    QWidget *panel = m_container->view();
    QWidget *templates = panel->findChild<QWidget *>(QStringLiteral("templateControlFirstWidget"));
    return (templates ? templates : panel)->findChild<QPushButton *>(QStringLiteral("btnClearTemplate"));
}

QStringList TestPanelButtons::dataFiles() const
{
    QStringList files;
    // Data files and restore records alike.
    QDirIterator it(m_dir.path(), {QStringLiteral("*.csv"), QStringLiteral("*.xml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

void TestPanelButtons::runButtons_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<bool>("newSpecimenDialog"); // the double panel resets a frame with a new specimen
    QTest::addColumn<QStringList>("stages");
    // What the run fixes at its start: offered before it, not while it runs.
    QTest::addColumn<QStringList>("fixedByTheRun");
    // The programme has steps to go on from; the kinematic deviator loadings
    // have none, and their next step does nothing.
    QTest::addColumn<bool>("stepped");
    const QStringList cell{"--creep", "0", "--compressibility", "3", "--consolidation-time", "5"};
    const QStringList none;
    QTest::newRow("relaxation compression") << "btnHugeRelaxationCompression" << none << false << none << none
                                            << true;
    QTest::newRow("kinematic shear") << "btnHugeShearKinematic" << none << false << none << none << true;
    QTest::newRow("static shear") << "btnHugeShearStatic" << none << false << none << none << true;
    QTest::newRow("rock deviator") << "btnHugeTriaxialRockyExperiment" << cell << false << none
                                   << QStringList{"cmbShearType", "cmbPressureSetup", "chkUnloading",
                                                  "chkCustomCellPressure"}
                                   << false;
    QTest::newRow("triaxial deviator") << "btnHugeTriaxialExperimentAuto" << cell << false << DeviatorAlone
                                       << QStringList{"cmbShearType"} << false;
    QTest::newRow("double compression") << "btnHugeDoubleCompression" << none << true << none << none << true;
}

void TestPanelButtons::runButtons()
{
    QFETCH(QString, menuButton);
    QFETCH(QStringList, board);
    QFETCH(bool, newSpecimenDialog);
    QFETCH(QStringList, stages);
    QFETCH(QStringList, fixedByTheRun);
    QFETCH(bool, stepped);
    Dialogs::ScopedResponder answers(answer);
    TipRecorder tips(TipRecorder::Answer::ByItself);
    openPanel(menuButton, board, stages);
    if (QTest::currentTestFailed())
        return;
    longProgramme();
    QComboBox *mode = m_container->view()->findChild<QComboBox *>(QStringLiteral("cmbExperimentMode"));
    QPointer<AbstractExperimentView> panel = m_container->view();
    QGroupBox *box = boxOf(row());
    QVERIFY(box);
    // The transition mode the test was composed with, "Вручную", is the one
    // it runs: shown so while it runs.
    const QString modeComposed = mode ? mode->currentText() : QString();
    if (mode)
        QCOMPARE(modeComposed, QStringLiteral("Вручную"));

    // Ready: start offered, nothing to finish, the template row loads and
    // clears.
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    QVERIFY(button("btnLeftStart")->isVisible());
    QVERIFY(button("btnRightStop")->isVisible());
    QVERIFY(!button("btnRightStop")->isEnabled());
    QVERIFY(!button("btnMiddleNext")->isEnabled());
    QVERIFY(clearButton()->isEnabled());
    QCOMPARE(box->title(), TitleReady);
    QVERIFY(!button("btnTouchRedNull")->isVisible());
    QList<QWidget *> fixed;
    for (const QString &name : fixedByTheRun) {
        fixed << m_container->view()->findChild<QWidget *>(name);
        QVERIFY2(fixed.last() && fixed.last()->isEnabled(), qPrintable(name));
    }

    // Running: nothing to start, nothing to clear.
    EnabledWatch next(button("btnMiddleNext"), [] { return true; });
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!button("btnLeftStart")->isEnabled(), 15000);
    QVERIFY(!clearButton()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(box->title(), TitleRunning, 15000);
    for (QWidget *widget : fixed)
        QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
    QTRY_VERIFY_WITH_TIMEOUT(button("btnRightStop")->isEnabled(), 60000);
    QTest::qWait(1000);
    QVERIFY(!button("btnLeftStart")->isEnabled());
    QVERIFY(!clearButton()->isEnabled());
    // The run goes: a step to go on from, once its first step is set (a
    // short one in the kinematic shear, before its shear); none in a
    // programme without steps.
    if (stepped)
        QTRY_VERIFY_WITH_TIMEOUT(next.everEnabled(), 120000);
    else
        QTest::qWait(3000);
    QCOMPARE(next.everEnabled(), stepped);
    if (mode)
        QCOMPARE(mode->currentText(), modeComposed);

    // Ended by the operator: no run buttons, the box says so and offers the
    // experiment reset. The end's parking, where the test parks a drive,
    // offers no "Завершить": a press would end nothing.
    QList<AbstractOperation *> parkings;
    const auto addParkings = [&parkings](const QList<AbstractOperation *> &finishing) {
        for (AbstractOperation *operation : finishing) {
            if (qobject_cast<ParkLoadingOperation *>(operation) && operation->isEnabled())
                parkings << operation;
        }
    };
    for (ExperimentSequencer *sequencer : m_container->findChildren<ExperimentSequencer *>())
        addParkings(sequencer->finishingOperations());
    if (auto *double_ = m_container->findChild<CompressionDoubleExperiment *>())
        addParkings(double_->finishingOperations());
    const auto parking = [&parkings] {
        return std::any_of(parkings.begin(), parkings.end(), [](AbstractOperation *o) { return o->isRunning(); });
    };
    QStringList offeredWhileParking;
    int parkingsStarted = 0;
    EnabledWatch finish(button("btnRightStop"), parking);
    QObject parkingWatch;
    for (AbstractOperation *operation : parkings) {
        connect(operation, &AbstractOperation::started, &parkingWatch, [&, operation] {
            ++parkingsStarted;
            if (button("btnRightStop")->isEnabled())
                offeredWhileParking << QStringLiteral("at the start of %1").arg(operation->metaObject()->className());
        });
    }
    QVERIFY(button("btnRightStop")->isEnabled());
    QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
    // While the end's sequence runs (a parking) no step is offered.
    QVERIFY(!button("btnMiddleNext")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(box->title() == TitleEnded || button("btnMiddleNext")->isEnabled(), 60000);
    QVERIFY(!button("btnMiddleNext")->isEnabled());
    for (const EnabledWatch::Change &change : finish.changes()) {
        if (change.enabled && change.context)
            offeredWhileParking << QStringLiteral("during a parking");
    }
    QVERIFY2(offeredWhileParking.isEmpty(), qPrintable(offeredWhileParking.join(QLatin1String(", "))));
    // The shear panels park the load frame at the end by default.
    if (menuButton.startsWith(QLatin1String("btnHugeShear")))
        QVERIFY(parkingsStarted > 0);
    QCOMPARE(box->title(), TitleEnded);
    for (const char *name : {"btnLeftStart", "btnMiddleNext", "btnRightStop"})
        QVERIFY2(!button(name)->isVisible(), name);
    QVERIFY(button("btnTouchRedNull")->isVisible());
    QVERIFY(button("btnTouchRedNull")->isEnabled());
    // The stop on the deviator stage sets the transition to automatic.
    if (mode)
        QCOMPARE(mode->currentText(), QStringLiteral("Автоматически"));

    // The reset asks for a new specimen: a new test.
    QTest::mouseClick(button("btnTouchRedNull"), Qt::LeftButton);
    if (newSpecimenDialog) {
        QTRY_VERIFY(panel->findChild<SpecimenResetDialog *>());
        return;
    }
    QTRY_VERIFY(!panel);
    QTRY_VERIFY(m_container->findChild<SimpleSpecimenEditor *>());
    QTest::mouseClick(m_container->findChild<SimpleSpecimenEditor *>()->findChild<QPushButton *>(
                          QStringLiteral("btnHugeReady")),
                      Qt::LeftButton);
    QTRY_VERIFY(m_container->view());
    tickStages(stages);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled() && button("btnLeftStart")->isVisible(), 15000);
    QCOMPARE(boxOf(row())->title(), TitleReady);
}

void TestPanelButtons::refusedStart_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QStringList>("stages");
    // The loaded unit: the shear carriage, else the load frame.
    QTest::addColumn<bool>("carriage");
    QTest::newRow("relaxation compression") << "btnHugeRelaxationCompression" << QStringList() << false;
    // The zero follows a gap passage, which leaves a load that stood before
    // the test as it is.
    QTest::newRow("rock deviator") << "btnHugeTriaxialRockyExperiment" << QStringList() << false;
    QTest::newRow("triaxial deviator") << "btnHugeTriaxialExperimentAuto" << DeviatorAlone << false;
    // The carriage's zero comes after the whole vertical stage, which leaves
    // the carriage's load as it stood: refused at the start all the same.
    QTest::newRow("kinematic shear, second variant, carriage loaded") << "btnHugeShearKinematicM1" << QStringList()
                                                                      << true;
    QTest::newRow("static shear, second variant, carriage loaded") << "btnHugeShearStaticM1" << QStringList()
                                                                   << true;
}

void TestPanelButtons::refusedStart()
{
    QFETCH(QString, menuButton);
    QFETCH(QStringList, stages);
    QFETCH(bool, carriage);
    Dialogs::ScopedResponder answers(answer);
    TipRecorder tips(TipRecorder::Answer::ByItself);
    openPanel(menuButton, {}, stages);
    if (QTest::currentTestFailed())
        return;
    longProgramme();
    const QList<ExperimentSequencer *> experiments = m_container->findChildren<ExperimentSequencer *>();
    QVERIFY(!experiments.isEmpty());
    int started = 0;
    for (ExperimentSequencer *experiment : experiments)
        connect(experiment, &ExperimentSequencer::started, this, [&started] { ++started; });
    // The specimen is loaded before the test: its force zero would be refused.
    const QString sensor = carriage ? QStringLiteral("SensLoad1") : QStringLiteral("SensLoad0");
    const LoadFrame *loaded = carriage ? m_instrument->units().shearDevice : m_instrument->units().loadFrame;
    QVERIFY(loaded);
    QVERIFY(m_simulator->pinSensor(sensor, 3000.0));
    QTRY_VERIFY_WITH_TIMEOUT(loaded->force().toNewtons() > 2500.0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    const QStringList filesBefore = dataFiles();
    const int zeroes = m_simulator->simulatorLog().count("SensorNull SensLoad");
    const int moves = m_simulator->simulatorLog().count("StepperSpeed");
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);

    // Said in a box, why; the panel ready to start; no file; nothing zeroed.
    QTRY_VERIFY_WITH_TIMEOUT(!tips.tips().isEmpty(), 15000);
    const TipRecorder::Tip tip = tips.tips().last();
    QVERIFY2(tip.tip.text.contains(QStringLiteral("Обнуление датчика силы отменено: датчик показывает")),
             qPrintable(tip.tip.text));
    QTest::qWait(1000);
    QCOMPARE(started, 0);
    for (ExperimentSequencer *experiment : experiments)
        QVERIFY(experiment->state() == ExperimentSequencer::State::Idle);
    QVERIFY(button("btnLeftStart")->isVisible());
    QVERIFY(button("btnLeftStart")->isEnabled());
    QCOMPARE(boxOf(row())->title(), TitleReady);
    QVERIFY(!button("btnRightStop")->isEnabled());
    QVERIFY(!button("btnMiddleNext")->isEnabled());
    QCOMPARE(dataFiles(), filesBefore);
    // Neither the loaded sensor nor any other zeroed, nothing driven.
    QCOMPARE(m_simulator->simulatorLog().count("SensorNull SensLoad"), zeroes);
    QCOMPARE(m_simulator->simulatorLog().count("StepperSpeed"), moves);

    // Unloaded, the same "Начать" starts the test.
    QVERIFY(m_simulator->releaseSensor(sensor));
    QTRY_VERIFY_WITH_TIMEOUT(loaded->force().toNewtons() < 100.0, 15000);
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(started >= 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnRightStop")->isEnabled(), 60000);
    QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxOf(row())->title(), TitleEnded, 60000);
}

void TestPanelButtons::openRockPanel()
{
    openPanel(QStringLiteral("btnHugeTriaxialRockyExperiment"),
              {"--creep", "0", "--compressibility", "3", "--consolidation-time", "5"});
    if (QTest::currentTestFailed())
        return;
    longProgramme();
}

void TestPanelButtons::freshRunCountsTheCellVolumeFromZero()
{
    Dialogs::ScopedResponder answers(answer);
    TipRecorder tips(TipRecorder::Answer::ByItself);
    openRockPanel();
    if (QTest::currentTestFailed())
        return;
    // The cell volumeter left off its zero, as an earlier test leaves it.
    Volumeter *cell = m_instrument->units().cellVolumeter;
    QVERIFY(cell);
    cell->subscribeStepper(true);
    QVERIFY(cell->moveDown(Speed::fromMillimetersPerMinute(60.0)));
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(cell->volume().toCubicCentimeters()) > 1.0, 30000);
    QVERIFY(cell->stop());
    QTRY_COMPARE_WITH_TIMEOUT(cell->state(), int(StepperUnit::Idle), 15000);

    auto *readout = m_container->view()->findChild<ReadoutLabel *>(QStringLiteral("lblDisplayVolumeDeform"));
    QVERIFY(readout);
    auto *experiment = m_container->findChild<ExperimentSequencer *>();
    QVERIFY(experiment);
    // What the readout shows as the run starts.
    QString atStart;
    const QRegularExpression value(QStringLiteral("font-size:20pt;\">([^<]*)</span>"));
    connect(experiment, &ExperimentSequencer::started, readout,
            [&] { atStart = value.match(readout->text()).captured(1); });
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!atStart.isEmpty(), 15000);
    bool number = false;
    const double shown = atStart.toDouble(&number);
    QVERIFY2(number && std::abs(shown) < 0.005,
             qPrintable(atStart + QStringLiteral(" with the volumeter at %1 cm3").arg(cell->volume().toCubicCentimeters())));
    QTRY_VERIFY_WITH_TIMEOUT(button("btnRightStop")->isEnabled(), 60000);
    QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxOf(row())->title(), TitleEnded, 60000);
}

// The data folder gone: the box names the file and why it cannot be made,
// the panel stays ready, nothing is written.
void TestPanelButtons::missingDataFolderSaysWhy()
{
    Dialogs::ScopedResponder answers(answer);
    TipRecorder tips(TipRecorder::Answer::ByItself);
    openPanel(QStringLiteral("btnHugeRelaxationCompression"), {});
    if (QTest::currentTestFailed())
        return;
    longProgramme();
    const QString absent = m_dir.path() + QStringLiteral("/absent");
    SettingsManager::instance().setTestDataPath(absent);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!tips.tips().isEmpty(), 15000);
    const TipRecorder::Tip tip = tips.tips().last();
    QCOMPARE(tip.tip.title, QStringLiteral("Невозможно запустить испытание"));
    const QString shown = QTextDocumentFragment::fromHtml(tip.tip.text).toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("Невозможно создать файл")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Причина: папка \"%1\" не найдена.").arg(QDir::toNativeSeparators(absent))),
             qPrintable(shown));
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    QCOMPARE(boxOf(row())->title(), TitleReady);
    QVERIFY(!QFileInfo::exists(absent));
}

void TestPanelButtons::zeroJudgedOnTheBoardsReading_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::newRow("compression") << "btnHugeRelaxationCompression";
    QTest::newRow("double compression, first frame") << "btnHugeDoubleCompression";
}

// The specimen is loaded after the last poll of the frame's force and before
// the operator's "Начать": the force the program last polled reads no load,
// and the start is taken on it. The zero at the test's beginning is judged
// on what the board reads when the zero asks it: refused, with the load the
// board read named, the sensor not zeroed, the run failed and offered again.
void TestPanelButtons::zeroJudgedOnTheBoardsReading()
{
    QFETCH(QString, menuButton);
    Dialogs::ScopedResponder answers(answer);
    TipRecorder tips(TipRecorder::Answer::ByItself);
    openPanel(menuButton, {});
    if (QTest::currentTestFailed())
        return;
    longProgramme();
    // Polled once a minute: the reading the program holds can be a minute old.
    SettingsManager::instance().instrumentConfig(m_instrument->name())->pollPeriodPort = 60000;
    m_instrument->updatePollInterval();
    const LoadFrame *frame = m_instrument->units().loadFrame;
    QVERIFY(frame);
    QTRY_VERIFY_WITH_TIMEOUT(frame->hasForceReading(), 15000);
    QVERIFY(frame->force().toNewtons() < 100.0);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    ExperimentSequencer *sequencer = m_container->findChild<ExperimentSequencer *>();
    auto *twin = m_container->findChild<CompressionDoubleExperiment *>();
    Logger *logger = twin ? twin->logger() : sequencer->logger();
    const LogModel *log = logger->logModel();
    const auto journal = [log] {
        QStringList lines;
        for (int at = 0; at < log->rowCount(); ++at)
            lines << log->index(at, log->columnCount() - 1).data().toString();
        return lines.join('\n');
    };
    const auto failed = [sequencer, twin] { return twin ? twin->hasFailed() : sequencer->hasFailed(); };

    // Loaded now: the simulator has taken the pin once it answers the next control.
    QVERIFY(m_simulator->pinSensor(QStringLiteral("SensLoad0"), 3000.0));
    QVERIFY(std::isfinite(m_simulator->specimenForce(0)));
    QVERIFY2(frame->force().toNewtons() < 100.0, "the program has not polled the load yet");
    const qsizetype traceAtStart = m_simulator->simulatorLog().size();
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);

    QTRY_VERIFY2_WITH_TIMEOUT(journal().contains(QStringLiteral("Обнуление датчика силы отменено: датчик "
                                                               "показывает 3000 Н")),
                              qPrintable(journal()), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(failed(), 30000);
    // Offered as a failed run: again, or the end.
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled() && button("btnLeftStart")->isVisible(), 15000);
    QVERIFY(button("btnRightStop")->isEnabled() && button("btnRightStop")->isVisible());
    // The sensor kept its zero, nothing drove the frame.
    const QString after = QString::fromUtf8(m_simulator->simulatorLog().mid(traceAtStart));
    QVERIFY2(!after.contains(QStringLiteral("SensorNull SensLoad0")), qPrintable(after));
    static const QRegularExpression moved(QStringLiteral("StepperSpeed ActLoad0: -?[0-9.]*[1-9]"));
    QVERIFY2(!after.contains(moved), qPrintable(after));
    QVERIFY(m_simulator->releaseSensor(QStringLiteral("SensLoad0")));
}

void TestPanelButtons::failedFrameEndsOrRunsAgain_data()
{
    QTest::addColumn<bool>("runAgain");
    QTest::newRow("ended") << false;
    QTest::newRow("run again") << true;
}

// The double compression panel's first frame runs a long step with the
// frame's parking ticked; the board refuses the regulator's release that
// begins the parking after "Завершить": the parking fails and with it the
// frame's test. The frame offers "Начать" and "Завершить" as a single panel
// does. "Завершить" ends the test there: the journal and the box say so and
// nothing more goes to the board. "Начать" runs the frame's test again, on a
// board that takes the commands again, into a data file of its own beside
// the first run's rows, on the specimen as the failed run left it (the zero
// it took stands under the load it set). The box of the failure names the
// instrument and the frame.
void TestPanelButtons::failedFrameEndsOrRunsAgain()
{
    QFETCH(bool, runAgain);
    Dialogs::ScopedResponder answers(answer);
    TipRecorder tips(TipRecorder::Answer::ByItself);
    openPanel(QStringLiteral("btnHugeDoubleCompression"), {});
    if (QTest::currentTestFailed())
        return;
    longProgramme();
    // The frames' drives as the simulator moves them, so that they park.
    SimulatedInstrument::useSimulatorDrives(SettingsManager::instance().instrumentConfig(m_instrument->name()));
    auto *experiment = m_container->findChild<CompressionDoubleExperiment *>();
    QVERIFY(experiment);
    QWidget *panel = m_container->view();
    // The first frame's tab, then its boxes, as the operator clicks them.
    auto *frames = panel->findChild<QTabWidget *>(QStringLiteral("tabCompression"));
    QVERIFY(frames);
    QTest::mouseClick(frames->tabBar(), Qt::LeftButton, {}, frames->tabBar()->tabRect(0).center());
    QTRY_COMPARE(frames->currentIndex(), 0);
    for (const char *name : {"chkAdjustFirst", "chkParkLoadFirst"}) {
        auto *box = panel->findChild<QCheckBox *>(QLatin1String(name));
        QVERIFY2(box, name);
        const bool wanted = QLatin1String(name) == QLatin1String("chkParkLoadFirst");
        if (box->isChecked() != wanted)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QTRY_COMPARE(box->isChecked(), wanted);
    }
    QGroupBox *box = boxOf(row());
    QVERIFY(box);
    QStringList journal;
    const LogModel *log = experiment->logger()->logModel();
    connect(log, &QAbstractItemModel::rowsInserted, this, [log, &journal](const QModelIndex &, int first, int last) {
        for (int at = first; at <= last; ++at)
            journal << log->index(at, log->columnCount() - 1).data().toString();
    });

    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(box->title(), TitleRunning, 15000);
    const auto rows = [experiment] {
        const Logger *logger = experiment->logger();
        const QString path = SettingsManager::instance().testDataPath() + QLatin1Char('/')
                             + logger->relativeFileName() + QStringLiteral(".csv");
        return DataRows::wholeRows(path);
    };
    QTRY_VERIFY_WITH_TIMEOUT(experiment->state() == ExperimentChain::State::Running && rows() >= 1, 90000);
    const QString firstFile = experiment->logger()->relativeFileName();

    // The parking's release refused: the frame's test fails.
    QVERIFY(m_simulator->refuseCommands(QStringLiteral("CtrlLoad0"), ControllerLock));
    QTRY_VERIFY_WITH_TIMEOUT(button("btnRightStop")->isEnabled(), 30000);
    QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(experiment->hasFailed(), 90000);
    QVERIFY2(journal.contains(QStringLiteral("Операция завершилась с ошибкой. Испытание прервано.")),
             qPrintable(journal.join('\n')));
    // The instrument's box of the failure names the instrument and the frame.
    QMessageBox *failure = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((failure = panel->findChild<QMessageBox *>(QStringLiteral("boxRunFailed"))), 15000);
    QCOMPARE(failure->windowTitle(),
             m_instrument->name() + QStringLiteral(": испытание прервано (первый компрессионный эксперимент)"));
    QVERIFY(m_simulator->acceptCommands(QStringLiteral("CtrlLoad0")));
    // Offered as a single panel offers a failed test: run again, or end.
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled() && button("btnLeftStart")->isVisible(), 15000);
    QVERIFY(button("btnRightStop")->isEnabled() && button("btnRightStop")->isVisible());
    QCOMPARE(box->title(), TitleReady);
    const qsizetype traceAtFailure = m_simulator->simulatorLog().size();

    if (!runAgain) {
        QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(box->title(), TitleEnded, 15000);
        QVERIFY2(journal.contains(QStringLiteral("Испытание завершено.")), qPrintable(journal.join('\n')));
        for (const char *name : {"btnLeftStart", "btnMiddleNext", "btnRightStop"})
            QVERIFY2(!button(name)->isVisible(), name);
        QVERIFY(!experiment->hasFailed());
        QCOMPARE(experiment->state(), ExperimentChain::State::Finished);
        QTRY_COMPARE_WITH_TIMEOUT(m_instrument->state(), Instrument::Ready, 15000);
        // Nothing moved, set or zeroed (the failure's own halt of the drive,
        // at rate 0, and its return of the regulator's coefficients,
        // ControllerSetKp/Kd, may reach the board's log late).
        QTest::qWait(500);
        const QString after = QString::fromUtf8(m_simulator->simulatorLog().mid(traceAtFailure));
        static const QRegularExpression moved(
            QStringLiteral("StepperSpeed \\w+: -?[0-9.]*[1-9]|SensorNull|ControllerSet |StepperPosition"));
        QVERIFY2(!after.contains(moved), qPrintable(after));
        return;
    }
    const int rowsOfTheFailedRun = rows();
    const auto fileOf = [](const QString &name) {
        return TestSupport::readFile(SettingsManager::instance().testDataPath() + QLatin1Char('/') + name
                                     + QStringLiteral(".csv"));
    };
    // The deformation as the failed run left the specimen, from its zero.
    const double leftMm = m_instrument->units().loadFrame->deform().toMillimeters();
    // The failed run's curves end at the failure: the plots leave a gap
    // before the run again's points.
    const int gapsOfTheFailedRun = timeCurveGaps(panel);
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(box->title(), TitleRunning, 15000);
    QVERIFY2(!journal.contains(QStringLiteral("Испытание уже было запущено.")), qPrintable(journal.join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(experiment->state() == ExperimentChain::State::Running && rows() >= 1, 90000);
    // The specimen still carries the failed run's load: the zero that run
    // took stands, the sensor is not zeroed under that load; so does its
    // deformation zero: the run again's rows count on from the failed run's.
    const QString rerun = QString::fromUtf8(m_simulator->simulatorLog().mid(traceAtFailure));
    QVERIFY2(!rerun.contains(QStringLiteral("SensorNull SensLoad0")), qPrintable(rerun));
    QVERIFY2(!rerun.contains(QStringLiteral("SensorNull SensDeform0")), qPrintable(rerun));
    const QList<double> rerunDeforms = DataRows::columnValues(fileOf(experiment->logger()->relativeFileName()),
                                                              "VerticalDeform");
    QVERIFY(!rerunDeforms.isEmpty());
    // The test's time goes on: the run again's rows come after the failed
    // run's, where its curve's points stand after the gap.
    const QList<double> failedTimes = DataRows::rowTimes(fileOf(firstFile));
    const QList<double> rerunTimes = DataRows::rowTimes(fileOf(experiment->logger()->relativeFileName()));
    QVERIFY(!failedTimes.isEmpty() && !rerunTimes.isEmpty());
    QVERIFY2(rerunTimes.first() > failedTimes.last(),
             qPrintable(QStringLiteral("the failed run's rows end at %1 min, the run again's begin at %2 min")
                            .arg(failedTimes.last())
                            .arg(rerunTimes.first())));
    QVERIFY2(leftMm > 0.005 && std::abs(rerunDeforms.first() - leftMm) < 0.003,
             qPrintable(QStringLiteral("the failed run left %1 mm, the run again began at %2 mm")
                            .arg(leftMm)
                            .arg(rerunDeforms.first())));
    QTRY_VERIFY2_WITH_TIMEOUT(timeCurveGaps(panel) > gapsOfTheFailedRun,
                              qPrintable(QStringLiteral("%1 gaps in the time plots before the run again, %2 now")
                                             .arg(gapsOfTheFailedRun)
                                             .arg(timeCurveGaps(panel))),
                              15000);
    QVERIFY(!experiment->hasFailed());
    // The failed run's rows stay in its file; the rerun writes its own.
    QVERIFY2(experiment->logger()->relativeFileName() != firstFile, qPrintable(firstFile));
    QCOMPARE(DataRows::wholeRows(SettingsManager::instance().testDataPath() + QLatin1Char('/') + firstFile
                                 + QStringLiteral(".csv")),
             rowsOfTheFailedRun);
    // Ended as any run: the parking taken this time.
    QTRY_VERIFY_WITH_TIMEOUT(button("btnRightStop")->isEnabled(), 30000);
    QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(box->title(), TitleEnded, 180000);
    QVERIFY(!experiment->hasFailed());
}

void TestPanelButtons::finishThroughoutTheRun_data()
{
    QTest::addColumn<QString>("menuButton");
    // The automation boxes of the panel, off once the test has ended.
    QTest::addColumn<QStringList>("automation");
    // The frame's adjustment runs before the first step.
    QTest::addColumn<bool>("adjusted");
    // The boxes of the automatic triaxial test's stages to tick.
    QTest::addColumn<QStringList>("stages");
    // The loading type the operator chooses ("cmbShearType"); -1: none to choose.
    QTest::addColumn<int>("loadingType");
    const QStringList shear{"chkParkLoad", "chkParkShear"};
    const QStringList none;
    // The deviator loading types' entry of the static loading.
    constexpr int StaticDeviator = 2;
    QTest::newRow("static shear") << "btnHugeShearStatic" << shear << true << none << -1;
    QTest::newRow("kinematic shear") << "btnHugeShearKinematic" << shear << true << none << -1;
    QTest::newRow("relaxation compression") << "btnHugeRelaxationCompression"
                                            << QStringList{"chkAdjust", "chkSubsidence", "chkPark"} << false << none
                                            << -1;
    // The preparation (gap passage, zeros, drainage) goes before the first step.
    QTest::newRow("triaxial deviator, static") << "btnHugeTriaxialExperimentAuto" << QStringList{"chkPressureReset"}
                                               << false << DeviatorAlone << StaticDeviator;
    QTest::newRow("rock deviator, static") << "btnHugeTriaxialRockyExperiment" << QStringList{"chkPressureReset"}
                                           << false << none << StaticDeviator;
    // The first frame's adjustment goes before its first step.
    QTest::newRow("double compression, first frame") << "btnHugeDoubleCompression" << none << false << none << -1;
}

// From "Начать" on, "Завершить" is never taken away, and pressed as the
// programme's first step is on its way to the specimen (after the frame's
// adjustment, before the step is set) it ends the test; "Следующая ступень"
// is never offered while no step goes. The ended test's step tables and
// automation boxes are off, its templates can still be saved.
void TestPanelButtons::finishThroughoutTheRun()
{
    QFETCH(QString, menuButton);
    QFETCH(QStringList, automation);
    QFETCH(bool, adjusted);
    QFETCH(QStringList, stages);
    QFETCH(int, loadingType);
    Dialogs::ScopedResponder answers(answer);
    TipRecorder tips(TipRecorder::Answer::ByItself);
    openPanel(menuButton, {}, stages);
    if (QTest::currentTestFailed())
        return;
    longProgramme();
    if (loadingType >= 0) {
        auto *type = m_container->view()->findChild<QComboBox *>(QStringLiteral("cmbShearType"));
        QVERIFY(type && type->isVisible());
        chooseEntry(type, loadingType);
        if (QTest::currentTestFailed())
            return;
    }
    // The programme's first stepped operation, the log and the end of the
    // test it belongs to: a deviator stage's, a panel's, the first frame's.
    AbstractOperation *first = nullptr;
    const Logger *logger = nullptr;
    std::function<bool()> ended;
    if (auto *frames = m_container->findChild<CompressionDoubleExperiment *>()) {
        first = frames->firstLoadingOperation();
        logger = frames->logger();
        ended = [frames] { return frames->state() == ExperimentChain::State::Finished; };
    } else {
        ExperimentSequencer *experiment = m_container->findChild<TriaxialDeviatorExperiment *>();
        if (!experiment)
            experiment = m_container->findChild<ExperimentSequencer *>();
        QVERIFY(experiment);
        first = experiment->mainOperations().value(0);
        logger = experiment->logger();
        ended = [experiment] { return experiment->state() == ExperimentSequencer::State::Finished; };
    }
    QVERIFY(first && logger);
    bool stepGoes = false;
    bool firstStarted = false;
    connect(first, &AbstractOperation::started, this, [&firstStarted] { firstStarted = true; });
    if (auto *stepped = qobject_cast<StaticLoadingOperation *>(first))
        connect(stepped, &StaticLoadingOperation::currentStepChanged, this, [&stepGoes](int step) { stepGoes = step >= 0; });
    else if (auto *relaxation = qobject_cast<RelaxationCompressionOperation *>(first))
        connect(relaxation, &RelaxationCompressionOperation::currentStepChanged, this,
                [&stepGoes](int step) { stepGoes = step >= 0; });
    else
        QFAIL("the first main operation is not stepped");
    QStringList journal;
    const LogModel *log = logger->logModel();
    connect(log, &QAbstractItemModel::rowsInserted, this, [log, &journal](const QModelIndex &, int from, int to) {
        for (int at = from; at <= to; ++at)
            journal << log->index(at, log->columnCount() - 1).data().toString();
    });
    QGroupBox *box = boxOf(row());
    QVERIFY(box);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    EnabledWatch finish(button("btnRightStop"), [] { return true; });
    EnabledWatch next(button("btnMiddleNext"), [&stepGoes] { return stepGoes; });

    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QVERIFY(button("btnRightStop")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(box->title(), TitleRunning, 15000);
    // The programme's first operation begins (after the adjustment): its
    // first step is on its way.
    QTRY_VERIFY_WITH_TIMEOUT(firstStarted, 120000);
    if (adjusted) {
        QVERIFY2(journal.contains(QStringLiteral("Автоматическая подстройка силовой рамы выполнена")),
                 qPrintable(journal.join('\n')));
    }
    QVERIFY(button("btnRightStop")->isEnabled());
    const bool stepAtClick = stepGoes;
    // What the row offered up to the click; after it the end's own sequence
    // goes, where "Завершить" is off (runButtons).
    const int changesAtClick = finish.changes().size();
    QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(box->title(), TitleEnded, 60000);
    QVERIFY(ended());
    // The end came before a step the click did not find.
    QCOMPARE(stepGoes && !stepAtClick, false);
    // "Завершить" offered from the start's click to its own.
    const int offCount = int(std::count_if(finish.changes().begin(), finish.changes().begin() + changesAtClick,
                                           [](const EnabledWatch::Change &c) { return !c.enabled; }));
    QCOMPARE(offCount, 0);
    // The next step only while one goes.
    for (const EnabledWatch::Change &change : next.changes())
        QVERIFY2(!change.enabled || change.context, "Следующая ступень offered with no step going");

    // The ended test's programme stays as it ran.
    QWidget *panel = m_container->view();
    for (SteppedModelEditor *editor : panel->findChildren<SteppedModelEditor *>()) {
        if (!editor->isVisible())
            continue;
        for (QPushButton *edit : editor->findChildren<QPushButton *>())
            QVERIFY2(!edit->isEnabled(), qPrintable(editor->objectName() + '/' + edit->objectName()));
    }
    for (const QString &name : automation) {
        auto *check = panel->findChild<QCheckBox *>(name);
        QVERIFY2(check, qPrintable(name));
        QVERIFY2(!check->isEnabled(), qPrintable(name));
    }
    auto *save = panel->findChild<QPushButton *>(QStringLiteral("btnSaveTemplate"));
    QVERIFY(save);
    QVERIFY(save->isEnabled());
}

// The rock test asked for a cell pressure its cell volumeter does not take:
// "Начать" says why in a box and starts nothing; the panel stays ready with
// its set-up open, so that the value is corrected, and no file is written;
// corrected, the same "Начать" starts the test.
void TestPanelButtons::cellPressureBeyondTheVolumeterRefusesTheStart_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QStringList>("stages");
    // The cell volumeter's range in the instrument's settings (kPa); 0: as
    // the instrument has it.
    QTest::addColumn<double>("limitKpa");
    // The stage's step table the pressure is typed into, by its model's
    // class; empty: the rock test's own cell pressure.
    QTest::addColumn<QString>("steps");
    // The tab of a later stage whose table it is, the test started from the
    // first stage's tab; empty: the stage that starts.
    QTest::addColumn<QString>("laterStage");
    QTest::newRow("rock cell pressure") << "btnHugeTriaxialRockyExperiment" << QStringList() << 0.0 << QString()
                                        << QString();
    QTest::newRow("saturation step") << "btnHugeTriaxialExperimentAuto" << QStringList{"chkSaturation"} << 200.0
                                     << QStringLiteral("SteppedPressuriseModel") << QString();
    QTest::newRow("consolidation step") << "btnHugeTriaxialExperimentAuto" << QStringList{"chkConsolidation"}
                                        << 200.0 << QStringLiteral("ConsolidationModel") << QString();
    QTest::newRow("compaction step") << "btnHugeTriaxialExperimentAuto" << QStringList{"chkConsolidationAlt"}
                                     << 200.0 << QStringLiteral("ConsolidationAltModel") << QString();
    QTest::newRow("later consolidation step")
        << "btnHugeTriaxialExperimentAuto" << QStringList{"chkSaturation", "chkConsolidation"} << 200.0
        << QStringLiteral("ConsolidationModel") << QStringLiteral("Консолидация");
}

void TestPanelButtons::cellPressureBeyondTheVolumeterRefusesTheStart()
{
    QFETCH(QString, menuButton);
    QFETCH(QStringList, stages);
    QFETCH(double, limitKpa);
    QFETCH(QString, steps);
    QFETCH(QString, laterStage);
    Dialogs::ScopedResponder answers(answer);
    TipRecorder tips(TipRecorder::Answer::ByItself);
    if (steps.isEmpty())
        openRockPanel();
    else
        openPanel(menuButton, {"--creep", "0", "--compressibility", "3", "--consolidation-time", "5"}, stages);
    if (QTest::currentTestFailed())
        return;
    QWidget *panel = m_container->view();
    const QList<ExperimentSequencer *> experiments = m_container->findChildren<ExperimentSequencer *>();
    QVERIFY(!experiments.isEmpty());
    int started = 0;
    for (ExperimentSequencer *experiment : experiments)
        connect(experiment, &ExperimentSequencer::started, this, [&started] { ++started; });
    // The range the instrument's settings give its cell volumeter.
    if (limitKpa > 0.0) {
        UnitConfig *cell = SettingsManager::instance()
                               .instrumentConfig(m_instrument->name())
                               ->unitConfig(QStringLiteral("cellVolumeter"));
        QVERIFY(cell);
        cell->maxPressure = Pressure::fromKilopascals(limitKpa);
    }
    const double limit = m_instrument->units().cellVolumeter->maxTarget() / 1000.0;
    if (limitKpa > 0.0)
        QCOMPARE(limit, limitKpa);
    const auto typed = [](QWidget *box, const QString &kilopascals) {
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, kilopascals);
    };
    // The pressure typed where the operator sets it, and what the panel then holds.
    std::function<void(const QString &)> typePressure;
    std::function<double()> pressureHeld;
    if (steps.isEmpty()) {
        auto *custom = panel->findChild<QCheckBox *>(QStringLiteral("chkCustomCellPressure"));
        auto *pressure = panel->findChild<QDoubleSpinBox *>(QStringLiteral("spinCellPressure"));
        QVERIFY(custom && pressure);
        QTest::mouseClick(custom, Qt::LeftButton, {}, QPoint(8, custom->height() / 2));
        QTRY_VERIFY(custom->isChecked() && pressure->isEnabled());
        typePressure = [pressure, typed](const QString &kilopascals) {
            QTest::mouseClick(pressure->findChild<QLineEdit *>(), Qt::LeftButton);
            typed(pressure, kilopascals);
            QTest::keyClick(pressure, Qt::Key_Tab);
        };
        pressureHeld = [pressure] { return pressure->value(); };
    } else {
        // The stage's step table in sight, a step added when it has none.
        QTableView *table = nullptr;
        QPushButton *add = nullptr;
        const auto findTable = [&](const QString &model) {
            table = nullptr;
            add = nullptr;
            for (SteppedModelEditor *editor : panel->findChildren<SteppedModelEditor *>()) {
                auto *view = editor->findChild<QTableView *>(QStringLiteral("stepView"));
                if (editor->isVisible() && view && view->model() && view->model()->inherits(qPrintable(model))) {
                    table = view;
                    add = editor->findChild<QPushButton *>(QStringLiteral("btnLeftStepAdd"));
                }
            }
        };
        const auto addStepIfNone = [&] {
            if (table->model()->rowCount() == 0) {
                QTest::mouseClick(add, Qt::LeftButton);
                QTRY_VERIFY(table->model()->rowCount() > 0);
            }
        };
        // The tab of a stage clicked in the tab bar.
        auto *tabs = panel->findChild<QTabWidget *>(QStringLiteral("experimentAutoTab"));
        const auto showTab = [tabs](const QString &title) {
            QTabBar *bar = tabs->tabBar();
            for (int i = 0; i < bar->count(); ++i) {
                if (bar->tabText(i).startsWith(title)) {
                    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                    QTRY_COMPARE(tabs->currentIndex(), i);
                    return;
                }
            }
            QFAIL(qPrintable(title));
        };
        QString firstStage;
        if (!laterStage.isEmpty()) {
            // The first stage's own programme within the range.
            firstStage = tabs->tabText(tabs->currentIndex());
            findTable(QStringLiteral("SteppedPressuriseModel"));
            QVERIFY(table && add);
            addStepIfNone();
            showTab(laterStage);
        }
        findTable(steps);
        QVERIFY2(table && add, qPrintable(steps));
        addStepIfNone();
        const QModelIndex cell = table->model()->index(0, 0);
        // A double click on the cell opens its editor.
        typePressure = [table, cell, typed, laterStage, firstStage, showTab](const QString &kilopascals) {
            if (!laterStage.isEmpty())
                showTab(laterStage);
            table->scrollTo(cell);
            const QPoint centre = table->visualRect(cell).center();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
            QWidget *editor = nullptr;
            QTRY_VERIFY((editor = table->viewport()->findChild<QAbstractSpinBox *>()));
            typed(editor, kilopascals);
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_VERIFY(!table->viewport()->findChild<QAbstractSpinBox *>());
            // The test is started from its first stage.
            if (!laterStage.isEmpty())
                showTab(firstStage);
        };
        pressureHeld = [cell] { return cell.data().toDouble(); };
    }
    // The rock test's own pressure ten times the range; a step's 1.5 times.
    const QString beyond = QString::number(int(steps.isEmpty() ? limit * 10.0 : limit * 1.5));
    typePressure(beyond);
    QTRY_COMPARE(pressureHeld(), beyond.toDouble());

    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    const QStringList filesBefore = dataFiles();
    const int moves = m_simulator->simulatorLog().count("StepperSpeed");
    const int targets = m_simulator->simulatorLog().count("ControllerSet ");
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!tips.tips().isEmpty(), 15000);
    // The box says which pressure the volumeter does not take, and its range.
    const QString shown = QTextDocumentFragment::fromHtml(tips.tips().last().tip.text).toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("не принимает давление %1 кПа").arg(beyond)), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("не более %1 кПа").arg(limit)), qPrintable(shown));
    // A later stage's pressure is named with its stage.
    if (!laterStage.isEmpty())
        QVERIFY2(shown.contains(QStringLiteral("Стадия «%1»: ").arg(laterStage)), qPrintable(shown));
    QTest::qWait(1000);
    QCOMPARE(started, 0);
    for (ExperimentSequencer *experiment : experiments)
        QCOMPARE(experiment->state(), ExperimentSequencer::State::Idle);
    QCOMPARE(boxOf(row())->title(), TitleReady);
    QVERIFY(button("btnLeftStart")->isEnabled());
    QVERIFY(!button("btnRightStop")->isEnabled());
    QVERIFY(!button("btnMiddleNext")->isEnabled());
    QCOMPARE(dataFiles(), filesBefore);
    // Nothing moved, no regulator was given a target.
    QCOMPARE(m_simulator->simulatorLog().count("StepperSpeed"), moves);
    QCOMPARE(m_simulator->simulatorLog().count("ControllerSet "), targets);
    if (steps.isEmpty()) {
        for (const char *name : {"chkCustomCellPressure", "spinCellPressure", "cmbShearType"}) {
            auto *setup = panel->findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(setup && setup->isEnabled(), name);
        }
    }

    // Corrected, the same button starts the test.
    const QString within = QString::number(int(limit / 4.0));
    typePressure(within);
    QTRY_COMPARE(pressureHeld(), within.toDouble());
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(started == 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnRightStop")->isEnabled(), 60000);
    QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxOf(row())->title(), TitleEnded, 60000);
}

// The back-pressure saturation's step asks a differential pressure above its
// cell pressure: the back pressure it would set, below zero, refuses the
// start, the box naming it; nothing starts, moves or is written.
void TestPanelButtons::backPressureBelowZeroRefusesTheStart()
{
    Dialogs::ScopedResponder answers(answer);
    TipRecorder tips(TipRecorder::Answer::ByItself);
    openPanel(QStringLiteral("btnHugeTriaxialExperimentAuto"),
              {"--creep", "0", "--compressibility", "3", "--consolidation-time", "5"}, {"chkSaturation"});
    if (QTest::currentTestFailed())
        return;
    QWidget *panel = m_container->view();
    const QList<ExperimentSequencer *> experiments = m_container->findChildren<ExperimentSequencer *>();
    int started = 0;
    for (ExperimentSequencer *experiment : experiments)
        connect(experiment, &ExperimentSequencer::started, this, [&started] { ++started; });
    // A consolidated test ("КН") chosen from the keyboard, which offers the
    // back-pressure method; the method switched on so too.
    auto *type = panel->findChild<QComboBox *>(QStringLiteral("cmbExperimentType"));
    QVERIFY(type);
    type->setFocus();
    for (int i = 0; i < type->count() && type->currentText() != QStringLiteral("КН"); ++i)
        QTest::keyClick(type, Qt::Key_Down);
    QCOMPARE(type->currentText(), QStringLiteral("КН"));
    auto *group = panel->findChild<QGroupBox *>(QStringLiteral("grpAdvancedSaturation"));
    QVERIFY(group && group->isVisible() && group->isEnabled());
    if (!group->isChecked()) {
        group->setFocus();
        QTest::keyClick(group, Qt::Key_Space);
        QTRY_VERIFY(group->isChecked());
    }
    QTableView *table = nullptr;
    QPushButton *add = nullptr;
    for (SteppedModelEditor *editor : group->findChildren<SteppedModelEditor *>()) {
        auto *view = editor->findChild<QTableView *>(QStringLiteral("stepView"));
        if (editor->isVisible() && view && view->model()) {
            table = view;
            add = editor->findChild<QPushButton *>(QStringLiteral("btnLeftStepAdd"));
        }
    }
    QVERIFY(table && add);
    if (table->model()->rowCount() == 0) {
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY(table->model()->rowCount() > 0);
    }
    const double cellKpa = table->model()->index(0, 0).data().toDouble();
    QVERIFY(cellKpa > 0.0);
    // The differential pressure 50 kPa above the cell pressure.
    const QModelIndex cell = table->model()->index(0, 1);
    const QString diff = QString::number(int(cellKpa + 50.0));
    QAbstractSpinBox *editor = typeIntoCell(table, cell, diff);
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!table->viewport()->findChild<QAbstractSpinBox *>());
    QTRY_COMPARE(cell.data().toDouble(), diff.toDouble());

    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    const QStringList filesBefore = dataFiles();
    const int targets = m_simulator->simulatorLog().count("ControllerSet ");
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!tips.tips().isEmpty(), 15000);
    const QString shown = QTextDocumentFragment::fromHtml(tips.tips().last().tip.text).toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("Рассчитанное противодавление: ")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("не принимает давление -50 кПа: недопустимое значение (ступень 1)")),
             qPrintable(shown));
    QCOMPARE(started, 0);
    for (ExperimentSequencer *experiment : experiments)
        QCOMPARE(experiment->state(), ExperimentSequencer::State::Idle);
    QCOMPARE(boxOf(row())->title(), TitleReady);
    QVERIFY(button("btnLeftStart")->isEnabled());
    QCOMPARE(dataFiles(), filesBefore);
    QCOMPARE(m_simulator->simulatorLog().count("ControllerSet "), targets);
}

void TestPanelButtons::failedStageOffersItsProgramme_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QStringList>("stages");
    // What the specimen and the test already hold, fixed after the failure.
    QTest::addColumn<QStringList>("fixed");
    QTest::newRow("triaxial deviator") << "btnHugeTriaxialExperimentAuto" << DeviatorAlone
                                       << QStringList{"chkTriaxialShear", "chkSaturation", "cmbExperimentMode",
                                                      "cmbExperimentType"};
    QTest::newRow("rock deviator") << "btnHugeTriaxialRockyExperiment" << QStringList() << QStringList();
}

// The board refuses the load frame's move: the deviator loading's gap
// passage fails and with it the run. "Начать" is offered to run it again,
// and what that run reads of the programme is open to correct while it is
// offered (the loading type, its table, what follows the test); the test's
// composition stays as it ran. Corrected (the static loading chosen with the
// mouse), "Начать" runs the corrected programme; ended, the set-up closes.
void TestPanelButtons::failedStageOffersItsProgramme()
{
    QFETCH(QString, menuButton);
    QFETCH(QStringList, stages);
    QFETCH(QStringList, fixed);
    Dialogs::ScopedResponder answers(answer);
    TipRecorder tips(TipRecorder::Answer::ByItself);
    openPanel(menuButton, {}, stages);
    if (QTest::currentTestFailed())
        return;
    longProgramme();
    auto *experiment = m_container->findChild<TriaxialDeviatorExperiment *>();
    QVERIFY(experiment);
    QWidget *panel = m_container->view();
    auto *type = panel->findChild<QComboBox *>(QStringLiteral("cmbShearType"));
    QVERIFY(type && type->isVisible());
    QGroupBox *box = boxOf(row());
    QVERIFY(box);
    // What a run reads of the stage's programme.
    const auto programme = [panel, type] {
        QList<QWidget *> widgets{type, panel->findChild<QWidget *>(QStringLiteral("chkPressureReset"))};
        for (SteppedModelEditor *editor : panel->findChildren<SteppedModelEditor *>()) {
            if (editor->isVisible())
                widgets << editor;
        }
        return widgets;
    };

    QVERIFY(m_simulator->refuseCommands(QStringLiteral("ActLoad0"), StepperSpeed));
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(experiment->hasFailed(), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled() && button("btnLeftStart")->isVisible(), 15000);
    QVERIFY(button("btnRightStop")->isEnabled());
    QCOMPARE(box->title(), TitleReady);
    // Offered, and open to correct, for the run "Начать" makes.
    for (QWidget *widget : programme())
        QVERIFY2(widget && widget->isEnabled(), qPrintable(widget ? widget->objectName() : QString()));
    for (const QString &name : fixed) {
        auto *widget = panel->findChild<QWidget *>(name);
        QVERIFY2(widget && !widget->isEnabled(), qPrintable(name));
    }

    // Corrected by the operator: the static loading.
    QVERIFY(m_simulator->acceptCommands(QStringLiteral("ActLoad0")));
    chooseEntry(type, 2);
    if (QTest::currentTestFailed())
        return;
    bool staticStarted = false;
    connect(experiment->staticLoadingOperation(), &AbstractOperation::started, this,
            [&staticStarted] { staticStarted = true; });
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(box->title(), TitleRunning, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(staticStarted, 120000);
    QVERIFY(!experiment->hasFailed());
    QVERIFY(!type->isEnabled());
    QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(box->title(), TitleEnded, 60000);
    // Ended, the programme stays as it ran.
    for (QWidget *widget : programme())
        QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
}

// The stepped operation of a triaxial stage's run, as the test follows it:
// whether it runs and which of its steps goes (-1 before the first).
struct StageSteps
{
    AbstractOperation *operation = nullptr;
    std::function<int()> currentStep;
    Logger *logger = nullptr;
};

void TestPanelButtons::nextStepThroughAStage_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("saturation") << QStringLiteral("chkSaturation");
    QTest::newRow("consolidation") << QStringLiteral("chkConsolidation");
    QTest::newRow("compaction") << QStringLiteral("chkConsolidationAlt");
}

// A stage of the automatic triaxial test with two steps that only the
// operator ends (the consolidation's steps hold for hours): "Следующая
// ступень" is offered only while one of them goes: not before the start, not
// while the stage prepares nor before its first step is set, and not once the
// steps are done. Each press ends the step that goes: the next step goes, or,
// after the last, the steps are over (the saturation by cell-pressure steps
// first holds after its last step when its B is not reached, still offering
// the button, whose next press ends it). The stage then ends.
void TestPanelButtons::nextStepThroughAStage()
{
    QFETCH(QString, stage);
    Dialogs::ScopedResponder answers(answer);
    TipRecorder tips(TipRecorder::Answer::ByItself);
    openPanel(QStringLiteral("btnHugeTriaxialExperimentAuto"),
              {"--creep", "0", "--compressibility", "3", "--consolidation-time", "5", "--skempton-b", "0.97"},
              {stage});
    if (QTest::currentTestFailed())
        return;
    QWidget *panel = m_container->view();
    constexpr int Steps = 2;
    // The stage's programme: Steps steps like `step`, of 50, 100 ... kPa.
    auto addSteps = [](auto *operation, auto step) {
        for (int k = 0; k < Steps; ++k) {
            step.cellPressure = Pressure::fromKilopascals(50.0 * (k + 1));
            operation->model()->addStep(step);
        }
    };
    StageSteps steps;
    QString table;
    if (auto *saturation = m_container->findChild<TriaxialSaturationExperiment *>();
        saturation && stage == QLatin1String("chkSaturation")) {
        SimpleSaturationOperation *operation = saturation->simpleSaturationOperation();
        QVERIFY(operation);
        SteppedPressuriseModel::Step step;
        step.criterion = StepCells::Manual;
        addSteps(operation, step);
        steps = {operation, [operation] { return operation->currentStep(); }, saturation->logger()};
        table = QStringLiteral("SteppedPressuriseModel");
    } else if (auto *consolidation = m_container->findChild<TriaxialConsolidationExperiment *>();
               consolidation && stage == QLatin1String("chkConsolidation")) {
        ConsolidationOperation *operation = consolidation->consolidationOperation();
        QVERIFY(operation);
        // The first step holds for ten hours, the last waits for the
        // consolidation (half an hour at least).
        ConsolidationModel::Step step;
        step.criterion = ConsolidationModel::Stabilisation;
        step.duration = TimeLongInterval::fromHoursMinutesSeconds(10, 0, 0);
        addSteps(operation, step);
        steps = {operation, [operation] { return operation->currentStep(); }, consolidation->logger()};
        table = QStringLiteral("ConsolidationModel");
        // No step computed from the set-up is added at the start.
        auto *automatic = panel->findChild<QCheckBox *>(QStringLiteral("chkConsolidationAutoPressure"));
        QVERIFY(automatic && !automatic->isChecked());
    } else if (auto *compaction = m_container->findChild<TriaxialConsolidationAltExperiment *>();
               compaction && stage == QLatin1String("chkConsolidationAlt")) {
        ConsolidationAltOperation *operation = compaction->consolidationAltOperation();
        QVERIFY(operation);
        ConsolidationAltModel::Step step;
        step.criterion = StepCells::Manual;
        addSteps(operation, step);
        steps = {operation, [operation] { return operation->currentStep(); }, compaction->logger()};
        table = QStringLiteral("ConsolidationAltModel");
    }
    QVERIFY2(steps.operation, qPrintable(stage));
    QTableView *programme = visibleStepTable(panel, table);
    QVERIFY2(programme && programme->model()->rowCount() == Steps, qPrintable(table));
    QGroupBox *box = boxOf(row());
    QVERIFY(box);
    QPushButton *next = button("btnMiddleNext");
    QVERIFY(next->isVisible());

    // Before the start.
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    QVERIFY(!next->isEnabled());
    // Whenever the button comes on, a step of the stage goes.
    const auto stepGoes = [&steps] { return steps.operation->isRunning() && steps.currentStep() >= 0; };
    EnabledWatch watch(next, stepGoes);
    bool offeredAtTheStepsStart = false;
    bool operationStarted = false;
    connect(steps.operation, &AbstractOperation::started, this, [&] {
        operationStarted = true;
        offeredAtTheStepsStart = next->isEnabled();
    });
    bool operationFinished = false;
    connect(steps.operation, &AbstractOperation::finished, this, [&operationFinished] { operationFinished = true; });
    const auto paused = [&steps] {
        QAbstractItemModel *log = steps.logger->logModel();
        for (int r = 0; r < log->rowCount(); ++r) {
            for (int c = 0; c < log->columnCount(); ++c) {
                if (log->index(r, c).data().toString().contains(QStringLiteral("Испытание приостановлено")))
                    return true;
            }
        }
        return false;
    };

    // The stage prepares, then its steps wait for the first one to be set.
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(box->title(), TitleRunning, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(operationStarted, 180000);
    QVERIFY(!offeredAtTheStepsStart);

    for (int k = 0; k < Steps; ++k) {
        QTRY_COMPARE_WITH_TIMEOUT(steps.currentStep(), k, 60000);
        // Offered while the step goes (past the hold of the first step).
        QTRY_VERIFY_WITH_TIMEOUT(next->isEnabled(), 15000);
        QCOMPARE(steps.currentStep(), k);
        QTest::mouseClick(next, Qt::LeftButton);
        if (k + 1 < Steps) {
            QTRY_COMPARE_WITH_TIMEOUT(steps.currentStep(), k + 1, 15000);
            QVERIFY(!operationFinished);
        }
    }
    // After the last step: over, or held (B not reached) with the button that
    // ends it.
    QTRY_VERIFY_WITH_TIMEOUT(operationFinished || paused(), 15000);
    if (!operationFinished) {
        QVERIFY(stage == QLatin1String("chkSaturation"));
        QVERIFY(next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(operationFinished, 15000);
    }
    QCOMPARE(steps.currentStep(), Steps - 1);
    // The steps done: no step to go on to, while the stage finishes and after.
    QVERIFY(!next->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(box->title(), TitleEnded, 120000);
    QVERIFY(!next->isVisible());

    QVERIFY(watch.everEnabled());
    for (const EnabledWatch::Change &change : watch.changes())
        QVERIFY2(!change.enabled || change.context, "offered while no step of the stage went");
}

void TestPanelButtons::stepCellRefusesAPressureBeyondItsRange_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("steps"); // the step table's model class
    QTest::addColumn<QString>("typed");
    // The top of the range the refusal names; 0: the number is taken.
    QTest::addColumn<double>("highest");
    // The cell volumeters take 2800 kPa: a saturation step at most 50 kPa
    // below the pore volumeter's; a consolidation or compaction step at most
    // 2795 kPa.
    const QString saturation = QStringLiteral("SteppedPressuriseModel");
    QTest::newRow("saturation 3000") << "chkSaturation" << saturation << "3000" << 2750.0;
    QTest::newRow("saturation 2800") << "chkSaturation" << saturation << "2800" << 2750.0;
    QTest::newRow("saturation 2750 taken") << "chkSaturation" << saturation << "2750" << 0.0;
    const QString consolidation = QStringLiteral("ConsolidationModel");
    QTest::newRow("consolidation 3000") << "chkConsolidation" << consolidation << "3000" << 2795.0;
    QTest::newRow("consolidation 2795 taken") << "chkConsolidation" << consolidation << "2795" << 0.0;
    const QString compaction = QStringLiteral("ConsolidationAltModel");
    QTest::newRow("compaction 2800") << "chkConsolidationAlt" << compaction << "2800" << 2795.0;
    QTest::newRow("compaction 9000") << "chkConsolidationAlt" << compaction << "9000" << 2795.0;
}

// The operator types a step's cell pressure into a stage's step table: a
// pressure beyond what the step takes is refused in a box that names the
// range, and the cell keeps its value, never a shortened or lowered one; a
// pressure within it is taken as typed.
void TestPanelButtons::stepCellRefusesAPressureBeyondItsRange()
{
    QFETCH(QString, stage);
    QFETCH(QString, steps);
    QFETCH(QString, typed);
    QFETCH(double, highest);
    QList<Dialogs::Request> boxes;
    Dialogs::ScopedResponder answers([&boxes](const Dialogs::Request &request) {
        boxes << request;
        return answer(request);
    });
    TipRecorder tips(TipRecorder::Answer::ByItself);
    openPanel(QStringLiteral("btnHugeTriaxialExperimentAuto"), {}, {stage});
    if (QTest::currentTestFailed())
        return;
    // Both volumeters as the instrument has them.
    QCOMPARE(m_instrument->units().cellVolumeter->maxTarget() / 1000.0, 2800.0);
    QCOMPARE(m_instrument->units().poreVolumeter->maxTarget() / 1000.0, 2800.0);
    QWidget *panel = m_container->view();
    QTableView *table = visibleStepTable(panel, steps);
    QVERIFY2(table, qPrintable(steps));
    auto *editor = qobject_cast<SteppedModelEditor *>(table->parentWidget());
    for (QWidget *up = table->parentWidget(); up && !editor; up = up->parentWidget())
        editor = qobject_cast<SteppedModelEditor *>(up);
    QVERIFY(editor);
    if (table->model()->rowCount() == 0) {
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("btnLeftStepAdd")), Qt::LeftButton);
        QTRY_VERIFY(table->model()->rowCount() > 0);
    }
    const QModelIndex cell = table->model()->index(0, 0);
    const double before = cell.data().toDouble();
    const QString shownBefore = QStringLiteral("%1 кПа").arg(before);
    const int boxesBefore = boxes.size();

    QAbstractSpinBox *spin = typeIntoCell(table, cell, typed);
    QVERIFY(spin);
    // Every digit stays while the operator types.
    QCOMPARE(spin->text(), typed + QStringLiteral(" кПа"));
    QTest::keyClick(spin, Qt::Key_Return);
    QTRY_VERIFY(!table->viewport()->findChild<QAbstractSpinBox *>());

    if (highest == 0.0) {
        QCoreApplication::processEvents();
        QCOMPARE(boxes.size(), boxesBefore);
        QCOMPARE(cell.data().toDouble(), typed.toDouble());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), boxesBefore + 1, 15000);
    const Dialogs::Request refusal = boxes.last();
    QCOMPARE(refusal.kind, Dialogs::Kind::Warning);
    // A number and its unit stay on one line: a no-break space between them.
    const QChar bound(QChar::Nbsp);
    QVERIFY2(refusal.text.contains(QStringLiteral("Значение %1%2кПа не принято").arg(typed).arg(bound)),
             qPrintable(refusal.text));
    QVERIFY2(refusal.text.contains(QStringLiteral("допустимо от 0 до %1%2кПа").arg(highest).arg(bound)),
             qPrintable(refusal.text));
    QVERIFY2(refusal.text.contains(
                 QStringLiteral("Оставлено прежнее значение %1").arg(QString(shownBefore).replace(' ', bound))),
             qPrintable(refusal.text));
    // The cell keeps what it held.
    QCOMPARE(cell.data().toDouble(), before);
}

QTEST_MAIN(TestPanelButtons)
#include "tst_panelbuttons.moc"
