// Every test panel in an instrument tab on the simulated controller board,
// its port pulled and put back, or its board falling silent behind a port
// that stays and answering again: the port's error and return reach every
// sequencer the panel runs (the four stages of the automatic triaxial test
// too), and the operator sees the port away: the run buttons are off and the
// readouts marked as not current from the loss until every polled value has
// been read again after the return. A stepped stage (a static compression
// step, the saturation and the consolidation stage of the automatic triaxial
// test), started with its own button and recording, its port pulled: its log
// says so at once, it writes no row while the port is away, and its rows go
// on once it is back with values read after the return, its time curves
// leaving a gap for the outage. A silent board is the same to the operator:
// the log names the instrument once, the tile says "Нет связи". A board
// that restarts under a running test of any panel (both frames of the double
// compression test too) holds it until the operator ends it.

#include "AbstractCompressionExperiment.h"
#include "AbstractDoubleExperiment.h"
#include "AbstractShearExperiment.h"
#include "AuxDevices.h"
#include "ComboPick.h"
#include "CompressionDoubleExperiment.h"
#include "ConsolidationModel.h"
#include "ConsolidationOperation.h"
#include "DataRows.h"
#include "DecoratedPlot.h"
#include "Dialogs.h"
#include "ForceSeating.h"
#include "IncrementalTimer.h"
#include "LogMessages.h"
#include "LoopStall.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "PlotAdapter.h"
#include "ResumeTime.h"
#include "TriaxialExperiments.h"
#include "Volumeter.h"
#include "AbstractExperimentView.h"
#include "CompressionViews.h"
#include "Controller.h"
#include "ControllerProtocol.h"
#include "DiscoveryRig.h"
#include "ExperimentContainer.h"
#include "ExperimentControlWidget.h"
#include "ExperimentMenu.h"
#include "ExperimentType.h"
#include "ExperimentRegistry.h"
#include "ExperimentSequencer.h"
#include "Instrument.h"
#include "InstrumentButton.h"
#include "InstrumentConfig.h"
#include "InstrumentModel.h"
#include "InstrumentTestTools.h"
#include "ReadoutLabel.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "Resources.h"
#include "RestoreManager.h"
#include "ResumeReason.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "ShearViews.h"
#include "SimpleSpecimenEditor.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "StaticCompressionOperation.h"
#include "SteppedLoadingModel.h"
#include "SteppedPressuriseModel.h"
#include "SimpleSaturationOperation.h"
#include "StaticShearOperation.h"
#include "StepCells.h"
#include "Stepper.h"
#include "TestSupport.h"
#include "TriaxialViews.h"
#include "Volumeter.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using TestSupport::SimulatorFixture;

namespace {

// The compression and the shear of a static shear test (of either variant):
// one step each of `kilopascals`, held until the operator's next step.
template <typename Shear>
void holdOneStep(Shear *shear, double kilopascals)
{
    for (StaticLoadingOperation *loading :
         {static_cast<StaticLoadingOperation *>(shear->staticCompressionOperation()),
          static_cast<StaticLoadingOperation *>(shear->staticShearOperation())}) {
        SteppedLoadingModel *model = loading->model();
        while (model->stepCount() > 0)
            model->removeStep(model->index(0, 0));
        SteppedLoadingStep held;
        held.pressure = Measurements::Pressure::fromKilopascals(kilopascals);
        model->addStep(held);
    }
}

const char *const RunButtons[] = {"btnLeftStart", "btnMiddleNext", "btnRightStop"};

// How the connection goes away: the port pulled, the board falling silent,
// or the board silent while the count of unanswered requests that declares
// it so is out of reach (its last readings only grow old).
enum class Fault { PortPulled, BoardSilent, ReadingsAged };

// What a running stage's log says as the connection goes and comes back.
QString lossText(Fault fault)
{
    return fault == Fault::PortPulled ? QStringLiteral("Потеряна связь с портом") : QStringLiteral("не отвечает");
}

QString returnText(Fault fault)
{
    return fault == Fault::PortPulled ? QStringLiteral("снова доступен") : QStringLiteral("снова отвечает");
}

// The restart of restartedBoardHoldsTheTest comes right after a read of the
// board's identity register (command codes are a byte).
constexpr int AfterIdentityRead = 0x100;

// What a board's -v trace says of a regulator given a target or locked (a
// release sets nothing).
const QString RegulationCommand = QStringLiteral("ControllerSet |ControllerLock \\S+: (?!unlocked)");

// The first motion, regulation or zero command (a stop or a release is
// none) a board carried out after its last power cycle and before it was
// given its identity again, or empty.
QByteArray changeBeforeIdentity(const QByteArray &trace)
{
    const int restart = trace.lastIndexOf("power cycle");
    if (restart < 0)
        return "no power cycle in the trace";
    static const QRegularExpression motion(QStringLiteral("StepperSpeed \\S+: (?!0 steps)|") + RegulationCommand
                                           + QStringLiteral("|SensorNull |StepperNull "));
    for (const QByteArray &line : trace.mid(restart).split('\n')) {
        if (line.contains("GetID"))
            return {};
        if (QString::fromLatin1(line).contains(motion))
            return line;
    }
    return {};
}

// How many subscribers each poll of each function of the instrument's units
// has, one line a function.
QStringList pollCounts(const Instrument *instrument)
{
    const InstrumentUnits units = instrument->units();
    const struct
    {
        const char *name;
        const SensorUnit *unit;
    } named[] = {{"load frame", units.loadFrame},
                 {"shear device", units.shearDevice},
                 {"cell volumeter", units.cellVolumeter},
                 {"pore volumeter", units.poreVolumeter},
                 {"auxiliary sensors", units.auxDevices}};
    QStringList counts;
    for (const auto &unit : named) {
        if (!unit.unit)
            continue;
        const QList<Sensor *> sensors = unit.unit->sensors();
        const QString name = QLatin1String(unit.name);
        for (int i = 0; i < sensors.size(); ++i)
            counts << QStringLiteral("%1, sensor %2: %3").arg(name).arg(i).arg(sensors.at(i)->subscriberCount(~0));
        if (const auto *drive = qobject_cast<const StepperUnit *>(unit.unit)) {
            counts << QStringLiteral("%1, drive: %2").arg(name).arg(drive->stepper()->subscriberCount(~0))
                   << QStringLiteral("%1, regulator: %2").arg(name).arg(drive->controller()->subscriberCount(~0));
        }
    }
    return counts;
}

const QString OverloadStop = QStringLiteral("Параметры испытания превысили допустимые пределы");

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestPanelPortLoss : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void portErrorReachesEverySequencer_data() { panels(); }
    void portErrorReachesEverySequencer();
    void pulledPortMarksThePanel_data();
    void pulledPortMarksThePanel();
    void steppedStageWritesNoStaleRow_data();
    void steppedStageWritesNoStaleRow();
    void restartedBoardHoldsTheTest_data();
    void restartedBoardHoldsTheTest();
    void silentBoardTestEndsOnThePanel_data();
    void silentBoardTestEndsOnThePanel();
    void silenceMidLoadingWritesEachTimeOnce_data();
    void silenceMidLoadingWritesEachTimeOnce();
    void refusedSensorMarkedAndTold_data();
    void refusedSensorMarkedAndTold();
    void pollsOutliveOverloadsAndReturns_data();
    void pollsOutliveOverloadsAndReturns();
    void watchedOverloadFailsTheRun_data();
    void watchedOverloadFailsTheRun();
    void watchedOverloadFailsOneFrame_data();
    void watchedOverloadFailsOneFrame();
    void refusedCommandFailsTheRun_data();
    void refusedCommandFailsTheRun();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void panels();
    // Starts the board (with `board`'s options too), finds its instrument and
    // opens the panel of the row's test in a tab of it, as the operator does
    // from the test-type menu; an instrument of the `model` given (the
    // instrument's own otherwise). With `secondAxis` the shear device and the
    // second frame read the board's second axis (SensLoad1, SensDeform1).
    void openPanel(const QStringList &board = {}, int model = -1, bool secondAxis = false);
    // The run buttons of every run-control row of the panel that are usable
    // by themselves (a row in a hidden or disabled stage counts too).
    QList<QPushButton *> runButtons(const QWidget *panel = nullptr) const;
    // A readout is a label without a meta-object of its own.
    QList<ReadoutLabel *> readouts(const QWidget *panel = nullptr) const;
    // The stage panel of the row within the tab's panel, or the panel itself.
    QWidget *rowPanel() const;
    void startHeldSteps(QWidget *panel, QList<QPushButton *> *started = nullptr);
    // The row's fault (its "fault" column) strikes, and ends.
    void cutConnection(Fault fault);
    void bringConnectionBack(Fault fault);
    // The status line of the instrument's tile.
    QString tileStatus() const;
    // The box that asks the operator how a test goes on after its board restarted.
    QMessageBox *restartBox() const;
    // The tab's sequencer whose test runs, or none.
    ExperimentSequencer *runningSequencer() const;
    // The held steps started (startHeldSteps) and, once the chains they
    // started run, their logs and whether each is still under way.
    void startChains(QWidget *panel, QList<QPushButton *> *starts, QList<Logger *> *loggers,
                     QList<std::function<bool()>> *underWay);

    QTemporaryDir m_dir;
    std::unique_ptr<SimulatorFixture> m_simulator;
    Instrument *m_instrument = nullptr;
    QString m_port;
    std::unique_ptr<ExperimentContainer> m_container;
    std::unique_ptr<InstrumentButton> m_tile;
    int m_timeoutCount = 0;
    bool m_opened = false;
    // Whether every polled value had been read since the return when a run
    // button came back, for each button that did.
    QList<bool> m_freshWhenBack;
};

void TestPanelPortLoss::initTestCase()
{
    Resources::init();
    m_timeoutCount = SettingsManager::instance().timeoutCount();
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
    registerCompressionViews();
    registerShearViews();
    registerTriaxialViews();
}

void TestPanelPortLoss::cleanup()
{
    m_opened = false;
    m_tile.reset();
    m_container.reset();
    if (m_instrument)
        waitInstrumentIdle(m_instrument);
    m_instrument = nullptr;
    RestoreManager::instance().setReconnectionInterval(RestoreManager::DefaultReconnectionInterval);
    SettingsManager::instance().setTimeoutCount(m_timeoutCount);
    DiscoveryRig::clearManagers();
    m_simulator.reset();
}

void TestPanelPortLoss::panels()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<int>("sequencers");
    QTest::newRow("compression") << "btnHugeRelaxationCompression" << 1;
    QTest::newRow("double compression") << "btnHugeDoubleCompression" << 1;
    QTest::newRow("direct shear") << "btnHugeShearStatic" << 1;
    QTest::newRow("direct shear, second variant") << "btnHugeShearStaticM1" << 1;
    QTest::newRow("automatic triaxial and its four stages") << "btnHugeTriaxialExperimentAuto" << 5;
    QTest::newRow("rock deviator") << "btnHugeTriaxialRockyExperiment" << 1;
}

void TestPanelPortLoss::openPanel(const QStringList &board, int model, bool secondAxis)
{
    QFETCH(QString, menuButton);
    // A number: a test type the menu of this build does not list, chosen as its button would choose it.
    bool typeCode = false;
    const int chosenType = menuButton.toInt(&typeCode);
    m_simulator.reset(new SimulatorFixture);
    // The ports of the system, as the program finds them (the last clean-up named none).
    ClientManager::instance().setPortNameSource(nullptr);
    START_BOARD(*m_simulator, QStringList({QStringLiteral("--addresses"), QStringLiteral("1")}) + board,
                QStringLiteral("1"), m_port);
    // The channels are taken as the instrument is built.
    if (secondAxis)
        SimulatedInstrument::putSecondUnitOnSecondAxis(
            SettingsManager::instance().instrumentConfig(QStringLiteral("INSTR1@") + m_port));
    QVERIFY(DiscoveryRig::runScan());
    m_instrument = InstrumentManager::instance().instrument(QStringLiteral("INSTR1@") + m_port);
    QVERIFY(m_instrument);
    InstrumentConfig *config = configureSimulatedInstrument(m_instrument->name());
    config->chamber.triaxialChamberType = 0;
    // The shear device and the second frame of a double test are configured
    // on the board's second axis; the instrument is built already, so both
    // stay on the load frame's channel, as with a new instrument's settings:
    // one read of the board answers both units.
    SimulatedInstrument::putSecondUnitOnSecondAxis(config);
    if (model >= 0)
        m_instrument->setType(model);
    m_instrument->updatePollInterval();
    QVERIFY(waitInstrumentIdle(m_instrument));
    SettingsManager &settings = SettingsManager::instance();
    settings.setTestDataPath(m_dir.path());
    settings.setEnableTips(false);
    settings.setRelaxationExperimentEnabled(true);
    RestoreManager &restore = RestoreManager::instance();
    restore.setReconnectionInterval(300);
    restore.scan();

    m_tile.reset(new InstrumentButton(m_instrument, nullptr));
    m_container.reset(new ExperimentContainer(m_instrument, nullptr));
    if (typeCode) {
        auto *menu = m_container->findChild<ExperimentMenu *>();
        QVERIFY(menu);
        emit menu->experimentSelected(chosenType);
    } else {
        auto *choice = m_container->findChild<QPushButton *>(menuButton);
        QVERIFY(choice);
        choice->click();
    }
    // One specimen editor, or two for a double test: each entered by hand.
    for (int editors = 0; !m_container->view() && editors < 2; ++editors) {
        SimpleSpecimenEditor *editor = nullptr;
        QTRY_VERIFY((editor = m_container->findChild<SimpleSpecimenEditor *>()));
        QPointer<SimpleSpecimenEditor> entered(editor);
        editor->findChild<QPushButton *>(QStringLiteral("btnHugeReady"))->click();
        QTRY_VERIFY(m_container->view() || entered.isNull());
    }
    QVERIFY(m_container->view());
    m_container->show();
    QVERIFY(!runButtons().isEmpty());
    QVERIFY(!readouts().isEmpty());
    m_opened = true;
}

QList<QPushButton *> TestPanelPortLoss::runButtons(const QWidget *panel) const
{
    QList<QPushButton *> buttons;
    for (ExperimentControlWidget *control :
         (panel ? panel : m_container->view())->findChildren<ExperimentControlWidget *>()) {
        for (const char *name : RunButtons)
            buttons << control->findChild<QPushButton *>(QLatin1String(name));
    }
    return buttons;
}

QList<ReadoutLabel *> TestPanelPortLoss::readouts(const QWidget *panel) const
{
    QList<ReadoutLabel *> found;
    for (QLabel *label : (panel ? panel : m_container->view())->findChildren<QLabel *>()) {
        if (auto *readout = dynamic_cast<ReadoutLabel *>(label))
            found << readout;
    }
    return found;
}

// Every run-control row of the panel started by its "Начать", each test
// holding one step until the operator's next step.
void TestPanelPortLoss::startHeldSteps(QWidget *panel, QList<QPushButton *> *started)
{
    if (auto *shear = m_container->findChild<StaticShearExperiment *>())
        holdOneStep(shear, 25.0);
    if (auto *shear = m_container->findChild<StaticShearExperimentM1 *>())
        holdOneStep(shear, 25.0);
    if (auto *shear = m_container->findChild<KinematicShearExperiment *>()) {
        // The vertical load held for 2 s, then the carriage shears at 2 mm/min.
        SteppedLoadingModel::Step vertical;
        vertical.pressure = Measurements::Pressure::fromKilopascals(25.0);
        vertical.criterion = StepCells::Duration;
        vertical.duration = Measurements::TimeLongInterval::fromHoursMinutesSeconds(0, 0, 2);
        SteppedLoadingModel *model = shear->staticCompressionOperation()->compressionModel();
        while (model->stepCount() > 0)
            model->removeStep(model->index(0, 0));
        model->addStep(vertical);
        shear->staticCompressionOperation()->setUnconditionalStop(true);
        shear->kinematicShearOperation()->model()->setLoadingSpeed(
            Measurements::Speed::fromMillimetersPerMinute(2.0));
    }
    if (auto *compression = m_container->findChild<CompressionStaticExperiment *>()) {
        // One step of 25 kPa, held until the operator's next step.
        SteppedLoadingModel *model = compression->staticCompressionOperation()->model();
        if (model->stepCount() == 0) {
            SteppedLoadingStep held;
            held.pressure = Measurements::Pressure::fromKilopascals(25.0);
            model->addStep(held);
        }
    }
    if (auto *deviator = m_container->findChild<TriaxialDeviatorExperiment *>()) {
        // A static deviator loading, when the operator picks it: one step of 25 kPa.
        SteppedLoadingModel *model =
            deviator->staticLoadingOperation() ? deviator->staticLoadingOperation()->model() : nullptr;
        if (model && model->stepCount() == 0) {
            SteppedLoadingStep held;
            held.pressure = Measurements::Pressure::fromKilopascals(25.0);
            model->addStep(held);
        }
    }
    if (auto *relaxation = m_container->findChild<CompressionRelaxationExperiment *>()) {
        // One step of 0.1 mm, held until the operator's next step.
        RelaxationLoadingModel *model = relaxation->relaxationCompressionOperation()->model();
        if (model->stepCount() == 0)
            model->addStep(RelaxationLoadingStep());
    }
    if (auto *saturation = m_container->findChild<TriaxialSaturationExperiment *>()) {
        SteppedPressuriseModel *model = saturation->simpleSaturationOperation()->model();
        if (model->stepCount() == 0)
            model->addStep(SteppedPressuriseStep());
    }
    auto *twin = m_container->findChild<CompressionDoubleExperiment *>();
    if (twin) {
        // Each frame holds one step of 25 kPa until the operator's next step.
        for (StaticLoadingOperation *loading : {static_cast<StaticLoadingOperation *>(twin->firstLoadingOperation()),
                                                static_cast<StaticLoadingOperation *>(twin->secondLoadingOperation())}) {
            QVERIFY(loading);
            SteppedLoadingModel *model = loading->model();
            while (model->stepCount() > 0)
                model->removeStep(model->index(0, 0));
            SteppedLoadingStep held;
            held.pressure = Measurements::Pressure::fromKilopascals(25.0);
            model->addStep(held);
        }
    }
    // The frames stay where they are: the adjustment has tests of its own.
    for (const char *name : {"chkFrameAutoAdjust", "chkAdjustFirst", "chkAdjustSecond"}) {
        if (auto *adjust = panel->findChild<QAbstractButton *>(QLatin1String(name))) {
            if (adjust->isChecked())
                QTest::mouseClick(adjust, Qt::LeftButton, {}, QPoint(5, adjust->height() / 2));
            QVERIFY(!adjust->isChecked());
        }
    }
    // Every run-control row of the panel starts its own test: both frames of a double one.
    QList<QPushButton *> starts;
    for (ExperimentControlWidget *control : panel->findChildren<ExperimentControlWidget *>()) {
        auto *start = control->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
        if (start && start->isEnabled() && (twin || starts.isEmpty()))
            starts << start;
    }
    QCOMPARE(starts.size(), twin ? 2 : 1);
    // The fresh board's specimen carries no load: the operator starts once the readouts show it.
    QTRY_VERIFY_WITH_TIMEOUT(m_instrument->units().loadFrame->force().toNewtons() < 20.0, 15000);
    for (QPushButton *start : qAsConst(starts)) {
        // A frame's row on a tab out of sight: its tab first, as the operator picks it.
        for (QWidget *page = start; page; page = page->parentWidget()) {
            auto *tabs = qobject_cast<QTabWidget *>(page->parentWidget() ? page->parentWidget()->parentWidget()
                                                                          : nullptr);
            const int index = tabs ? tabs->indexOf(page) : -1;
            if (index >= 0 && tabs->currentIndex() != index)
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
        }
        // A frame the panel offers no tab for (an instrument with one frame) cannot be started.
        if (twin)
            QVERIFY2(start->isVisible(), "a frame's \"Начать\" out of the operator's reach");
        QTest::mouseClick(start, Qt::LeftButton);
    }
    if (started)
        *started = starts;
}

QWidget *TestPanelPortLoss::rowPanel() const
{
    QFETCH(QString, stage);
    QWidget *view = m_container->view();
    if (stage.isEmpty())
        return view;
    for (QWidget *child : view->findChildren<QWidget *>()) {
        if (QLatin1String(child->metaObject()->className()) == stage)
            return child;
    }
    return nullptr;
}

void TestPanelPortLoss::cutConnection(Fault fault)
{
    if (fault == Fault::ReadingsAged) {
        SettingsManager::instance().setTimeoutCount(1000000);
        QVERIFY(m_simulator->muteBoard());
        QTRY_VERIFY_WITH_TIMEOUT(!m_instrument->readingsFresh(), 15000);
        return;
    }
    if (fault == Fault::PortPulled) {
        QVERIFY(m_simulator->dropPort());
    } else {
        // The tile says it about five seconds after the board's last answer.
        TestSupport::LoopStall stall;
        QElapsedTimer sinceMute;
        QVERIFY(m_simulator->muteBoard());
        sinceMute.start();
        QTRY_COMPARE_WITH_TIMEOUT(tileStatus(), QStringLiteral("Нет связи"), 60000);
        const qint64 shownAfter = sinceMute.elapsed();
        QVERIFY2(stall.cameWithin(shownAfter, 4000, 8000), qPrintable(stall.came(shownAfter)));
        QVERIFY(m_instrument->isSilent());
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_instrument->isConnectionLost(), 15000);
}

void TestPanelPortLoss::bringConnectionBack(Fault fault)
{
    if (fault == Fault::PortPulled)
        QVERIFY2(m_simulator->restorePort(), qPrintable(m_simulator->errorString()));
    else
        QVERIFY(m_simulator->unmuteBoard());
}

QString TestPanelPortLoss::tileStatus() const
{
    const auto *status = m_tile->findChild<QLabel *>(QStringLiteral("lblStatus"));
    return status ? status->text() : QString();
}

QMessageBox *TestPanelPortLoss::restartBox() const
{
    for (QMessageBox *box : m_container->findChildren<QMessageBox *>()) {
        if (box->isVisible() && box->findChild<QPushButton *>(QStringLiteral("btnRestartEnd")))
            return box;
    }
    return nullptr;
}

void TestPanelPortLoss::startChains(QWidget *panel, QList<QPushButton *> *starts, QList<Logger *> *loggers,
                                    QList<std::function<bool()>> *underWay)
{
    startHeldSteps(panel, starts);
    if (QTest::currentTestFailed())
        return;
    const auto isUnderWay = [](ExperimentChain::State state) {
        return state == ExperimentChain::State::Preparing || state == ExperimentChain::State::Running
               || state == ExperimentChain::State::Finishing;
    };
    if (auto *twin = m_container->findChild<CompressionDoubleExperiment *>()) {
        // Both frames approach their specimens first: on a busy machine that
        // takes as long as the single panel's start below.
        QTRY_VERIFY_WITH_TIMEOUT(twin->state() == ExperimentChain::State::Running
                                     && twin->stateSecond() == ExperimentChain::State::Running,
                                 120000);
        *loggers << twin->logger() << twin->loggerSecond();
        *underWay << [twin, isUnderWay] { return isUnderWay(twin->state()); }
                  << [twin, isUnderWay] { return isUnderWay(twin->stateSecond()); };
    } else {
        ExperimentSequencer *running = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((running = runningSequencer()) != nullptr, 120000);
        *loggers << running->logger();
        *underWay << [running, isUnderWay] { return isUnderWay(running->state()); };
    }
}

ExperimentSequencer *TestPanelPortLoss::runningSequencer() const
{
    ExperimentSequencer *running = nullptr;
    for (ExperimentSequencer *sequencer : m_container->findChildren<ExperimentSequencer *>()) {
        if (sequencer->state() == ExperimentSequencer::State::Running)
            running = sequencer;
    }
    return running;
}

bool TestPanelPortLoss::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange && static_cast<QWidget *>(watched)->isEnabled())
        m_freshWhenBack << (!m_instrument->isConnectionLost() && m_instrument->readingsFresh());
    return QObject::eventFilter(watched, event);
}

void TestPanelPortLoss::portErrorReachesEverySequencer()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, sequencers);
    openPanel();
    if (!m_opened)
        return;
    // Whether each sequencer of the tab holds its port lost, and its requests for a reconnection.
    QList<std::function<bool()>> lost;
    std::vector<std::unique_ptr<QSignalSpy>> requests;
    for (ExperimentSequencer *sequencer : m_container->findChildren<ExperimentSequencer *>()) {
        lost << [sequencer] { return sequencer->isPortLost(); };
        requests.emplace_back(new QSignalSpy(sequencer, &ExperimentSequencer::portReconnectionRequested));
    }
    for (AbstractDoubleExperiment *sequencer : m_container->findChildren<AbstractDoubleExperiment *>()) {
        lost << [sequencer] { return sequencer->isPortLost(); };
        requests.emplace_back(new QSignalSpy(sequencer, &AbstractDoubleExperiment::portReconnectionRequested));
    }
    QCOMPARE(lost.size(), sequencers);
    const auto lostBy = [&lost] {
        return int(std::count_if(lost.begin(), lost.end(), [](const std::function<bool()> &isLost) { return isLost(); }));
    };

    QVERIFY(m_simulator->dropPort());
    QTRY_COMPARE_WITH_TIMEOUT(lostBy(), sequencers, 15000);
    for (const auto &spy : requests) {
        QVERIFY(spy->count() >= 1);
        QCOMPARE(spy->first().first().toString(), m_port);
    }
    QVERIFY2(m_simulator->restorePort(), qPrintable(m_simulator->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(lostBy(), 0, 10000);
}

void TestPanelPortLoss::pulledPortMarksThePanel_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QString>("stage"); // the stage panel within the automatic triaxial panel
    QTest::addColumn<Fault>("fault");
    const struct
    {
        const char *name;
        const char *menuButton;
        QString stage;
    } rows[] = {
        {"compression", "btnHugeRelaxationCompression", QString()},
        {"double compression", "btnHugeDoubleCompression", QString()},
        {"direct shear", "btnHugeShearStatic", QString()},
        {"direct shear, second variant", "btnHugeShearStaticM1", QString()},
        {"saturation", "btnHugeTriaxialExperimentAuto", "SaturationExperimentView"},
        {"consolidation", "btnHugeTriaxialExperimentAuto", "ConsolidationExperimentView"},
        {"compaction", "btnHugeTriaxialExperimentAuto", "ConsolidationExperimentAltView"},
        {"deviator", "btnHugeTriaxialExperimentAuto", "TriaxialShearExperimentView"},
        {"rock deviator", "btnHugeTriaxialRockyExperiment", QString()},
        {"automatic triaxial", "btnHugeTriaxialExperimentAuto", QString()},
    };
    for (const Fault fault : {Fault::PortPulled, Fault::BoardSilent}) {
        for (const auto &row : rows) {
            QTest::addRow("%s, %s", row.name, fault == Fault::PortPulled ? "port pulled" : "board silent")
                << row.menuButton << row.stage << fault;
        }
    }
}

// The port pulled under an opened panel and put back, or the board silent
// and answering again: while it is away the run buttons the panel offered
// are off, every readout is marked as not current and the tile says so; the
// return alone changes nothing, the first full round of readings after it
// brings both back.
void TestPanelPortLoss::pulledPortMarksThePanel()
{
    KORVEN_SHARDED_ROW();
    QFETCH(Fault, fault);
    openPanel();
    if (!m_opened)
        return;
    QWidget *panel = rowPanel();
    QVERIFY(panel);
    QList<QPushButton *> offered;
    for (QPushButton *button : runButtons(panel)) {
        if (button->isEnabledTo(button->parentWidget()))
            offered << button;
    }
    QVERIFY(!offered.isEmpty());
    const QList<ReadoutLabel *> shown = readouts(panel);
    QVERIFY(!shown.isEmpty());
    const auto offeredNow = [&offered] {
        return int(std::count_if(offered.begin(), offered.end(),
                                 [](QPushButton *button) { return button->isEnabledTo(button->parentWidget()); }));
    };
    const auto currentNow = [&shown] {
        return int(std::count_if(shown.begin(), shown.end(), [](ReadoutLabel *readout) { return readout->isCurrent(); }));
    };
    // Current, but for a deformation that counts from an earlier test's zero
    // until the panel's test sets its own: marked for that alone.
    const auto settledNow = [&shown] {
        return int(std::count_if(shown.begin(), shown.end(), [](ReadoutLabel *readout) {
            return readout->isCurrent() || readout->toolTip() == ReadoutLabel::earlierZeroToolTip();
        }));
    };
    QCOMPARE(settledNow(), shown.size());
    QCOMPARE(tileStatus(), QStringLiteral("Готово"));

    cutConnection(fault);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(offeredNow(), 0);
    QCOMPARE(currentNow(), 0);
    QCOMPARE(tileStatus(), QStringLiteral("Нет связи"));

    // When the port is back, nothing of the panel has come back yet.
    int offeredAtReturn = -1;
    int currentAtReturn = -1;
    const QMetaObject::Connection atReturn =
        connect(m_instrument, &Instrument::connectionLostChanged, this, [&](bool lost) {
            if (!lost) {
                offeredAtReturn = offeredNow();
                currentAtReturn = currentNow();
            }
        });
    // The experiment tells its panel that it goes on.
    QSignalSpy reconnected(m_container->experimentObject(), SIGNAL(reconnectionEvent(int)));
    QVERIFY(reconnected.isValid());
    m_freshWhenBack.clear();
    for (QPushButton *button : qAsConst(offered))
        button->installEventFilter(this);
    bringConnectionBack(fault);
    QTRY_COMPARE_WITH_TIMEOUT(offeredNow(), offered.size(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(settledNow(), shown.size(), 15000);
    for (QPushButton *button : qAsConst(offered))
        button->removeEventFilter(this);
    disconnect(atReturn);
    QCOMPARE(offeredAtReturn, 0);
    QCOMPARE(currentAtReturn, 0);
    QCOMPARE(m_freshWhenBack, QVector<bool>(offered.size(), true).toList());
    QTRY_COMPARE_WITH_TIMEOUT(reconnected.count(), 1, 10000);
    const auto reason = ResumeReason(reconnected.first().first().toInt());
    QVERIFY(reason == ResumeReason::PositionsKept || reason == ResumeReason::PositionsLost);
    QCOMPARE(tileStatus(), QStringLiteral("Готово"));
}

void TestPanelPortLoss::steppedStageWritesNoStaleRow_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<Fault>("fault");
    // A cell whose specimen consolidates within seconds.
    const QStringList cell{"--creep", "0", "--compressibility", "3", "--consolidation-time", "5"};
    for (const Fault fault : {Fault::PortPulled, Fault::BoardSilent}) {
        const char *const how = fault == Fault::PortPulled ? "port pulled" : "board silent";
        // The adapter pulled from a controller that stays powered: the board
        // that comes back is the one that holds the test.
        const QStringList powered = fault == Fault::PortPulled ? QStringList{"--reattach"} : QStringList();
        QTest::addRow("static compression step, %s", how)
            << "btnHugeShearStatic" << QString() << powered << fault;
        QTest::addRow("saturation step, %s", how)
            << "btnHugeTriaxialExperimentAuto" << "SaturationExperimentView" << cell + powered << fault;
        QTest::addRow("consolidation stage, %s", how)
            << "btnHugeTriaxialExperimentAuto" << "ConsolidationExperimentView" << cell + powered << fault;
    }
    QTest::newRow("static compression step, readings grown old")
        << "btnHugeShearStatic" << QString() << QStringList() << Fault::ReadingsAged;
}

// A stepped stage started with its own button, every sensor recorded, its
// port pulled (or its board silent) while the frame's deformation reads one
// value and back while it reads another: the stage's log says so at once
// (naming the silent instrument), the tile, the readouts and the run buttons
// show it, no row is written while the connection is away, and the first row
// after the return holds the value read after it, not the last one read
// before the loss. The time curves of the panel break once, where the loss
// came: no line is drawn across the outage.
void TestPanelPortLoss::steppedStageWritesNoStaleRow()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QString, stage);
    QFETCH(QStringList, board);
    QFETCH(Fault, fault);
    // Every box is answered as the operator would: yes.
    const Dialogs::Responder previous = Dialogs::setResponder([](const Dialogs::Request &) { return Dialogs::Yes; });
    struct Restore
    {
        Dialogs::Responder responder;
        ~Restore()
        {
            Dialogs::setResponder(responder);
            SettingsManager::instance().setEnableReadAllSensors(false);
        }
    } restoreResponder{previous};
    SettingsManager::instance().setEnableReadAllSensors(true);
    openPanel(board);
    if (!m_opened)
        return;
    QWidget *panel = rowPanel();
    QVERIFY(panel);
    if (auto *shear = m_container->findChild<StaticShearExperiment *>()) {
        holdOneStep(shear, 50.0);
    }
    if (auto *saturation = m_container->findChild<TriaxialSaturationExperiment *>()) {
        // One cell-pressure step of the cell-step method, held for 15 minutes.
        SteppedPressuriseModel *model = saturation->simpleSaturationOperation()->model();
        if (model->stepCount() == 0)
            model->addStep(SteppedPressuriseStep());
    }
    if (stage == QLatin1String("ConsolidationExperimentView")) {
        // 30 kPa held 5 s, then 50 kPa recorded until the operator's next step.
        auto *consolidation = m_container->findChild<TriaxialConsolidationExperiment *>();
        QVERIFY(consolidation);
        ConsolidationModel *model = consolidation->consolidationOperation()->model();
        while (model->stepCount() > 0)
            model->removeStep(model->index(0, 0));
        ConsolidationModel::Step held;
        held.cellPressure = Measurements::Pressure::fromKilopascals(30.0);
        held.duration = Measurements::TimeLongInterval(5.0);
        ConsolidationModel::Step recorded;
        recorded.cellPressure = Measurements::Pressure::fromKilopascals(50.0);
        recorded.criterion = ConsolidationModel::Manual;
        recorded.finalDuration = Measurements::TimeLongInterval(3600.0);
        model->addStep(held);
        model->addStep(recorded);
    }
    // The frame stays where it is: the adjustment has tests of its own.
    if (auto *adjust = panel->findChild<QAbstractButton *>(QStringLiteral("chkFrameAutoAdjust"))) {
        if (adjust->isChecked())
            QTest::mouseClick(adjust, Qt::LeftButton, {}, QPoint(5, adjust->height() / 2));
        QVERIFY(!adjust->isChecked());
    }
    QPushButton *start = nullptr;
    for (QPushButton *button : runButtons(panel)) {
        if (!start && button->objectName() == QLatin1String("btnLeftStart") && button->isEnabled())
            start = button;
    }
    QVERIFY(start);
    // The fresh board's specimen carries no load: the operator starts once
    // the readouts show it.
    QTRY_VERIFY_WITH_TIMEOUT(m_instrument->units().loadFrame && m_instrument->units().loadFrame->force().toNewtons() < 20.0,
                             15000);
    QTest::mouseClick(start, Qt::LeftButton);
    // The sequencer the button started.
    ExperimentSequencer *running = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((running = runningSequencer()) != nullptr, 15000);
    const auto isRunning = [running] { return running->state() == ExperimentSequencer::State::Running; };

    Logger *logger = running->logger();
    QVERIFY(logger);
    const auto content = [logger] {
        return TestSupport::readFile(ResumeTime::dataFilePath(logger->relativeFileName()));
    };
    const auto rows = [&content] { return DataRows::rowTimes(content()).size(); };
    const auto deformAt = [&content](int row) {
        const QList<double> values = DataRows::columnValues(content(), "VerticalDeform");
        return row < values.size() ? values.at(row) : qQNaN();
    };
    const auto said = [logger](const QString &text) {
        const QStringList messages = logMessages(*logger);
        return int(std::count_if(messages.begin(), messages.end(),
                                 [&text](const QString &message) { return message.contains(text); }));
    };
    QTRY_VERIFY_WITH_TIMEOUT(rows() >= 2, 30000);
    QCOMPARE(said(lossText(fault)), 0);

    // The frame's deformation sensor reads 1.5 mm on the board until the loss, 4.5 mm after the return.
    QVERIFY(m_simulator->pinSensor(QStringLiteral("SensDeform0"), 1500.0));
    const int rowsBeforePin = rows();
    QTRY_VERIFY_WITH_TIMEOUT(rows() >= rowsBeforePin + 3, 30000);

    // Pulled: the message as the loss is seen, then no row, scan after scan.
    cutConnection(fault);
    if (QTest::currentTestFailed())
        return;
    const bool declared = fault != Fault::ReadingsAged;
    if (declared) {
        QTRY_COMPARE_WITH_TIMEOUT(said(lossText(fault)), 1, 15000);
        if (fault == Fault::BoardSilent)
            QCOMPARE(said(m_instrument->name() + QStringLiteral(" не отвечает")), 1);
        QCOMPARE(tileStatus(), QStringLiteral("Нет связи"));
        for (ReadoutLabel *readout : readouts(panel))
            QVERIFY(!readout->isCurrent());
        // Only the running test's "Завершить" stays offered: it ends the test without the board.
        for (QPushButton *button : runButtons(panel)) {
            const bool end = button->objectName() == QLatin1String("btnRightStop");
            QVERIFY2(button->isEnabledTo(button->parentWidget()) == end, qPrintable(button->objectName()));
        }
    }
    const int rowsAtLoss = rows();
    const double lastBefore = deformAt(rowsAtLoss - 1);
    QVERIFY(qIsFinite(lastBefore));
    QVERIFY2(std::abs(lastBefore - deformAt(rowsAtLoss - 2)) < 0.01, "the pinned reading is what the rows hold");
    QList<IncrementalTimer *> scanning;
    for (IncrementalTimer *timer : running->findChildren<IncrementalTimer *>()) {
        if (timer->isActive())
            scanning << timer;
    }
    QVERIFY(!scanning.isEmpty());
    // Scans fall due while the readings are not current: each waits for them.
    QSignalSpy scans(scanning.first(), &QTimer::timeout);
    QSignalSpy held(scanning.first(), &RowScanTimer::scanHeld);
    QTRY_VERIFY_WITH_TIMEOUT(scans.count() + held.count() >= 2, 30000);
    QCOMPARE(m_instrument->isConnectionLost(), declared);
    QCOMPARE(rows(), rowsAtLoss);

    // Back: the board reads anew, and the rows go on with what it reads.
    if (fault != Fault::PortPulled)
        QVERIFY(m_simulator->pinSensor(QStringLiteral("SensDeform0"), 4500.0));
    bringConnectionBack(fault);
    QVERIFY(m_simulator->pinSensor(QStringLiteral("SensDeform0"), 4500.0));
    QTRY_VERIFY_WITH_TIMEOUT(!m_instrument->isConnectionLost(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(rows() >= rowsAtLoss + 2, 20000);
    const double firstAfter = deformAt(rowsAtLoss);
    QVERIFY2(qIsFinite(firstAfter) && std::abs(firstAfter - lastBefore) > 1.0,
             qPrintable(QStringLiteral("the first row after the return holds %1 mm, the last before the loss %2 mm")
                            .arg(firstAfter)
                            .arg(lastBefore)));
    QCOMPARE(said(lossText(fault)), declared ? 1 : 0);
    QCOMPARE(said(returnText(fault)) >= 1, declared);
    QCOMPARE(tileStatus(), QStringLiteral("Идет испытание"));
    if (declared) {
        // A time curve's sample of no time is a gap: the curves that recorded
        // across the outage have one, between points before and after it.
        int broken = 0;
        for (DecoratedPlot *plot : m_container->findChildren<DecoratedPlot *>()) {
            for (QwtPlotItem *item : plot->plot()->itemList(QwtPlotItem::Rtti_PlotCurve)) {
                const auto *data = dynamic_cast<const PlotAdapter *>(static_cast<QwtPlotCurve *>(item)->data());
                if (!data)
                    continue;
                const int n = int(data->size());
                QList<int> gaps;
                for (int i = 0; i < n; ++i) {
                    if (!std::isfinite(data->sample(size_t(i)).x()))
                        gaps << i;
                }
                QVERIFY2(gaps.size() <= 1, qPrintable(QString::number(gaps.size())));
                if (gaps.isEmpty())
                    continue;
                const int gap = gaps.first();
                QVERIFY(gap > 0 && gap < n - 1);
                QVERIFY(data->sample(size_t(gap + 1)).x() > data->sample(size_t(gap - 1)).x());
                ++broken;
            }
        }
        // The consolidation stage draws its curves in the processor's plots,
        // not in live time curves.
        if (stage != QLatin1String("ConsolidationExperimentView"))
            QVERIFY(broken > 0);
    }
    QVERIFY(isRunning());
    // The board kept what it held: nothing to ask the operator.
    QVERIFY(!restartBox());
    QCOMPARE(said(QStringLiteral("перезапустился")), 0);
    running->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(), 15000);
}

void TestPanelPortLoss::restartedBoardHoldsTheTest_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<int>("model"); // the instrument's, when the test needs another
    QTest::addColumn<int>("loads"); // the regulators holding a load when the board restarts
    QTest::addColumn<double>("downSeconds");
    // The command right after which the board restarts (-1: as the row
    // begins its restart; AfterIdentityRead: right after the board answered
    // a read of its identity register, so that only the next read tells).
    QTest::addColumn<int>("restartAfter");
    // The operator ends the held test with the panel's own "Завершить", the box closed by its ✕.
    QTest::addColumn<bool>("panelEnd");
    // The motion under way when the board restarts, as the box names it (empty: not asked).
    QTest::addColumn<QString>("motion");
    // The double compression test runs both frames on an instrument of model 5.
    const int twoFrames = int(InstrumentModel::DoubleFrame);
    // A cell whose specimen consolidates within seconds.
    const QStringList cell{"--creep", "0", "--compressibility", "3", "--consolidation-time", "5"};
    for (const bool panelEnd : {false, true}) {
        const char *end = panelEnd ? ", ended on the panel" : "";
        QTest::addRow("compression, board back after 0.5 s%s", end)
            << "btnHugeRelaxationCompression" << QString() << QStringList() << -1 << 0 << 0.5 << -1 << panelEnd << QString();
        QTest::addRow("double compression, both frames, board back after 0.5 s%s", end)
            << "btnHugeDoubleCompression" << QString() << QStringList() << twoFrames << 2 << 0.5 << -1 << panelEnd << QString();
    }
    for (const double down : {0.5, 6.0}) {
        QTest::addRow("static shear, compression step, board back after %g s", down)
            << "btnHugeShearStatic" << QString() << QStringList() << -1 << 1 << down << -1 << false << QString();
    }
    QTest::newRow("static shear, compression step, board back after 0.5 s, ended on the panel")
        << "btnHugeShearStatic" << QString() << QStringList() << -1 << 1 << 0.5 << -1 << true << QString();
    QTest::newRow("automatic triaxial, saturation step, board back after 0.5 s")
        << "btnHugeTriaxialExperimentAuto" << "SaturationExperimentView" << cell << -1 << 1 << 0.5 << -1 << false << QString();
    QTest::newRow("automatic triaxial, deviator, board back after 0.5 s")
        << "btnHugeTriaxialExperimentAuto" << "TriaxialShearExperimentView" << cell << -1 << 0 << 0.5 << -1 << false << QString();
    // The rock loading sends its rate to the frame on every scan: the board
    // restarts right after one, and the rates of the scans after it must wait
    // for its identity.
    QTest::newRow("rock deviator, board restarted by a rate, back after 0.15 s")
        << "btnHugeTriaxialRockyExperiment" << QString() << cell << -1 << 0 << 0.15
        << int(ControllerCommand::StepperSpeed) << false << QStringLiteral("нагружение: силовая рама");
    // A restart faster than any time-out, right after the identity register
    // was read: the rows that fall due before its next read hold the new
    // board's values.
    QTest::newRow("compression, board restarted at once right after an identity read")
        << "btnHugeRelaxationCompression" << QString() << QStringList() << -1 << 0 << 0.0 << AfterIdentityRead
        << false << QString();
    QTest::newRow("static shear, compression step, board restarted at once right after an identity read")
        << "btnHugeShearStatic" << QString() << QStringList() << -1 << 1 << 0.0 << AfterIdentityRead << false << QString();
    QTest::newRow("automatic triaxial, deviator, board restarted at once right after an identity read")
        << "btnHugeTriaxialExperimentAuto" << "TriaxialShearExperimentView" << cell << -1 << 0 << 0.0
        << AfterIdentityRead << false << QString();
}

// A test started from its panel's own buttons and running a step (a load
// held by its regulator, or a drive moving), its board restarted (its supply
// dipped) and answering again at once or after the time-out: every chain
// under way is held, no row of the new board's values is written, every
// drive stands unregulated, the log of every held chain and one box name
// what was lost; the restarted board hears no motion, regulation or zero
// before it is given its identity again (also what was queued before the
// restart was seen); "Завершить" ends every held chain with nothing sent to
// the regulators: the box's, or the panel's own for each chain once the box
// is closed by its ✕, which then parks, zeroes and resets nothing either. A
// board that answers again after requests went unheard is asked its identity
// first; one restarted right after an identity read, unseen until the next,
// leaves no row either.
void TestPanelPortLoss::restartedBoardHoldsTheTest()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QStringList, board);
    QFETCH(int, model);
    QFETCH(int, loads);
    QFETCH(double, downSeconds);
    QFETCH(int, restartAfter);
    QFETCH(bool, panelEnd);
    QFETCH(QString, motion);
    const Dialogs::Responder previous = Dialogs::setResponder([](const Dialogs::Request &) { return Dialogs::Yes; });
    struct Restore
    {
        Dialogs::Responder responder;
        ~Restore()
        {
            Dialogs::setResponder(responder);
            SettingsManager::instance().setEnableReadAllSensors(false);
        }
    } restoreResponder{previous};
    SettingsManager::instance().setEnableReadAllSensors(true);
    // The deformation transducer reads 0.5 mm where the drive starts: a zero the restart drops shows.
    openPanel(board + QStringList{"--deform-origin", "500", "-v"}, model);
    if (!m_opened)
        return;
    QWidget *panel = rowPanel();
    QVERIFY(panel);
    // The chains the buttons started: their logs, and whether each is under way.
    QList<QPushButton *> starts;
    QList<Logger *> loggers;
    QList<std::function<bool()>> underWay;
    startChains(panel, &starts, &loggers, &underWay);
    if (QTest::currentTestFailed())
        return;
    const auto content = [](Logger *logger) {
        return TestSupport::readFile(ResumeTime::dataFilePath(logger->relativeFileName()));
    };
    const auto rows = [&content](Logger *logger) { return DataRows::rowTimes(content(logger)).size(); };
    const auto deforms = [&content](Logger *logger) { return DataRows::columnValues(content(logger), "VerticalDeform"); };
    const auto said = [](Logger *logger, const QString &text) {
        const QStringList messages = logMessages(*logger);
        return int(std::count_if(messages.begin(), messages.end(),
                                 [&text](const QString &message) { return message.contains(text); }));
    };
    // The step under way, a few rows of it written, its loads held.
    const auto locked = [this] {
        QList<StepperUnit *> held;
        for (StepperUnit *unit : m_instrument->drives()) {
            if (unit->state() == StepperUnit::Locked && qIsFinite(unit->aimTarget()))
                held << unit;
        }
        return held;
    };
    QTRY_VERIFY_WITH_TIMEOUT(locked().size() >= loads, 60000);
    for (Logger *logger : qAsConst(loggers)) {
        const int written = rows(logger);
        QTRY_VERIFY_WITH_TIMEOUT(rows(logger) >= written + 2, 60000);
    }
    // Each held load by the unit's name as the operator knows it.
    QStringList heldLoads;
    for (StepperUnit *unit : locked()) {
        const double value = qobject_cast<Volumeter *>(unit) ? unit->aimTarget() / 1000.0 : unit->aimTarget();
        heldLoads << ForceSeating::unitCaption(unit, m_instrument) + QStringLiteral(": ")
                         + QString::number(value, 'f', 1);
    }
    QVERIFY(heldLoads.size() >= loads);

    // The trace from before the restart on.
    const int restartMark = m_simulator->simulatorLog().size();
    // A restart set off by a command: the rows are counted from its power cycle.
    if (restartAfter >= 0) {
        QVERIFY(restartAfter == AfterIdentityRead ? m_simulator->restartBoardAfterIdentityRead(downSeconds)
                                                  : m_simulator->restartBoardAfter(restartAfter, downSeconds));
        QTRY_VERIFY_WITH_TIMEOUT(m_simulator->simulatorLog().contains("power cycle"), 30000);
    }
    // The rows written so far, and the deformation the last one holds.
    QList<int> rowsBefore;
    QList<double> deformBefore;
    for (Logger *logger : qAsConst(loggers)) {
        rowsBefore << rows(logger);
        const QList<double> values = deforms(logger);
        deformBefore << (values.isEmpty() ? qQNaN() : values.last());
    }
    if (restartAfter < 0)
        QVERIFY(m_simulator->restartBoard(downSeconds));
    QTRY_VERIFY_WITH_TIMEOUT(restartBox(), 60000);
    QMessageBox *box = restartBox();
    // What the board hears from the hold on.
    const int from = m_simulator->simulatorLog().size();
    // One box for the instrument, however many chains it held.
    int boxes = 0;
    for (QMessageBox *shown : m_container->findChildren<QMessageBox *>())
        boxes += shown->isVisible() && shown->findChild<QPushButton *>(QStringLiteral("btnRestartEnd")) ? 1 : 0;
    QCOMPARE(boxes, 1);
    for (const QString &load : qAsConst(heldLoads))
        QVERIFY2(box->text().contains(load), qPrintable(box->text()));
    // The motion the restart stopped is named with the drive that made it.
    if (!motion.isEmpty())
        QVERIFY2(box->text().contains(motion), qPrintable(box->text()));
    // The readouts show the restarted board's values, which count from no
    // zero of the test: marked as not current, as while the port is away.
    for (ReadoutLabel *readout : readouts())
        QVERIFY2(!readout->isCurrent(), qPrintable(readout->text()));
    QList<int> rowsHeld;
    for (int i = 0; i < loggers.size(); ++i) {
        Logger *logger = loggers.at(i);
        // Held: no row of the new board's values, which counts from no zero.
        const QList<double> values = deforms(logger);
        for (int row = rowsBefore.at(i); row < values.size(); ++row) {
            QVERIFY2(std::abs(values.at(row) - deformBefore.at(i)) < 0.3,
                     qPrintable(QStringLiteral("a row of %1 mm after one of %2 mm").arg(values.at(row)).arg(deformBefore.at(i))));
        }
        rowsHeld << rows(logger);
        QVERIFY2(rowsHeld.last() <= rowsBefore.at(i) + 1, qPrintable(QString::number(rowsHeld.last() - rowsBefore.at(i))));
        for (const QString &lost : QStringList{QStringLiteral("нули датчиков"), QStringLiteral("положения приводов")} + heldLoads)
            QCOMPARE(said(logger, lost), 1);
        QVERIFY(underWay.at(i)());
    }
    // Every drive stands with its regulator unlocked, once the stops have reached the board.
    for (const char *drive : {"ActLoad0", "ActShear0", "ActVol0", "ActVol1"}) {
        QTRY_VERIFY2_WITH_TIMEOUT(m_simulator->driveState(QLatin1String(drive)).rateStepsPerSecond == 0.0, drive, 15000);
        QCOMPARE(m_simulator->driveState(QLatin1String(drive)).regulatorMode, 0);
    }
    for (StepperUnit *unit : m_instrument->drives())
        QVERIFY(!unit->isRegulated());
    const QByteArray early = changeBeforeIdentity(m_simulator->simulatorLog());
    QVERIFY2(early.isEmpty(), early.constData());
    // The board that answers again after requests went unheard is asked its
    // identity before the reads that waited: at most the request under way
    // as it came back goes first.
    const int heardFirst = SimulatorFixture::requestsHeardBeforeIdentity(m_simulator->simulatorLog().mid(restartMark));
    QVERIFY2(heardFirst <= 1, qPrintable(QString::fromLatin1(m_simulator->simulatorLog().mid(restartMark)).left(6000)));
    QTest::qWait(3000);
    for (int i = 0; i < loggers.size(); ++i) {
        QCOMPARE(rows(loggers.at(i)), rowsHeld.at(i));
        QVERIFY(underWay.at(i)());
    }

    // What the board hears from the operator's end on.
    const int ended = m_simulator->simulatorLog().size();
    if (panelEnd) {
        // Closed by its ✕, the box ends nothing: the test stays held.
        QVERIFY(box->close());
        QTRY_VERIFY(!restartBox());
        QTest::qWait(500);
        for (int i = 0; i < loggers.size(); ++i)
            QVERIFY(underWay.at(i)());
        // Each run-control row the test was started from ends its own chain.
        for (int i = 0; i < starts.size(); ++i) {
            QWidget *row = starts.at(i);
            while (row && !qobject_cast<ExperimentControlWidget *>(row))
                row = row->parentWidget();
            QVERIFY(row);
            auto *stop = row->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
            QVERIFY(stop);
            // Held, no step follows: a step change would load the restarted board.
            auto *next = row->findChild<QPushButton *>(QStringLiteral("btnMiddleNext"));
            QVERIFY2(!next || !next->isEnabled(), qPrintable(QStringLiteral("row %1: next step offered").arg(i)));
            // The row's frame on screen, as the operator brings it: a click on its tab.
            for (QWidget *page = row; page; page = page->parentWidget()) {
                auto *tabs = qobject_cast<QTabWidget *>(page->parentWidget() ? page->parentWidget()->parentWidget()
                                                                              : nullptr);
                const int index = tabs ? tabs->indexOf(page) : -1;
                if (index >= 0 && tabs->currentIndex() != index)
                    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
            }
            QTRY_VERIFY2(stop->isEnabled() && stop->isVisible(),
                         qPrintable(QStringLiteral("row %1: enabled %2, visible %3")
                                        .arg(i)
                                        .arg(stop->isEnabled())
                                        .arg(stop->isVisible())));
            QTest::mouseClick(stop, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!underWay.at(i)(), 30000);
        }
    } else {
        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("btnRestartEnd")), Qt::LeftButton);
    }
    for (int i = 0; i < loggers.size(); ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(!underWay.at(i)(), 30000);
        QCOMPARE(said(loggers.at(i), QStringLiteral("завершено после перезапуска")), 1);
    }
    // The hold is over: the readouts are current again, but for a
    // deformation whose zero the test has not set yet (the shear's, set as
    // the shear begins), marked for that alone.
    for (ReadoutLabel *readout : readouts())
        QTRY_VERIFY2(readout->isCurrent() || readout->toolTip() == ReadoutLabel::earlierZeroToolTip(),
                     qPrintable(readout->text() + QLatin1Char(' ') + readout->toolTip()));
    QTest::qWait(1000);
    // An unlock queued before the hold may still reach the board: it sets nothing.
    const QString after = QString::fromLatin1(m_simulator->simulatorLog().mid(from));
    static const QRegularExpression regulation(RegulationCommand);
    QVERIFY2(!after.contains(regulation), qPrintable(after.right(2000)));
    // The end itself stops and nothing more: no parking, no zero set or reset.
    const QString byEnd = QString::fromLatin1(m_simulator->simulatorLog().mid(ended));
    static const QRegularExpression moved(
        QStringLiteral("StepperSpeed \\S+: (?!0 steps)|ControllerSet |ControllerLock |SensorNull |SensorReset "));
    QVERIFY2(!byEnd.contains(moved), qPrintable(byEnd.right(2000)));
}

void TestPanelPortLoss::silentBoardTestEndsOnThePanel_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QStringList>("board");
    // The drive that runs at a free speed when the board falls silent (empty: none).
    QTest::addColumn<QString>("running");
    const QStringList cell{"--creep", "0", "--compressibility", "3", "--consolidation-time", "5"};
    QTest::newRow("static shear, compression step held by its regulator")
        << "btnHugeShearStatic" << QString() << QStringList() << QString();
    QTest::newRow("rock deviator, the frame loading")
        << "btnHugeTriaxialRockyExperiment" << QString() << cell << QStringLiteral("ActLoad0");
}

// A test running on a board that falls silent and stays so: its panel's
// "Завершить" stays offered and ends the test at once, said in its log, with
// nothing sent to the silent board that sets, moves or zeroes anything (at
// most stops and releases, which it does not hear); when the board answers
// again, a drive that ran at a free speed is halted, as after any loss
// outside a test.
void TestPanelPortLoss::silentBoardTestEndsOnThePanel()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QStringList, board);
    QFETCH(QString, running);
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Yes; });
    openPanel(board + QStringList{"-v"});
    if (!m_opened)
        return;
    QWidget *panel = rowPanel();
    QVERIFY(panel);
    if (auto *shear = m_container->findChild<StaticShearExperiment *>())
        holdOneStep(shear, 25.0);
    for (const char *name : {"chkFrameAutoAdjust", "chkAdjustFirst", "chkAdjustSecond"}) {
        if (auto *adjust = panel->findChild<QAbstractButton *>(QLatin1String(name))) {
            if (adjust->isChecked())
                QTest::mouseClick(adjust, Qt::LeftButton, {}, QPoint(5, adjust->height() / 2));
            QVERIFY(!adjust->isChecked());
        }
    }
    QPushButton *start = nullptr;
    for (ExperimentControlWidget *control : panel->findChildren<ExperimentControlWidget *>()) {
        auto *button = control->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
        if (!start && button && button->isEnabled())
            start = button;
    }
    QVERIFY(start);
    auto *stop = start->parentWidget()->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
    QVERIFY(stop);
    QTRY_VERIFY_WITH_TIMEOUT(m_instrument->units().loadFrame->force().toNewtons() < 20.0, 15000);
    QTest::mouseClick(start, Qt::LeftButton);
    ExperimentSequencer *sequencer = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sequencer = runningSequencer()) != nullptr, 120000);
    Logger *logger = sequencer->logger();
    const auto rows = [logger] {
        return DataRows::rowTimes(TestSupport::readFile(ResumeTime::dataFilePath(logger->relativeFileName()))).size();
    };
    const int written = rows();
    QTRY_VERIFY_WITH_TIMEOUT(rows() >= written + 2, 60000);
    if (!running.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(m_simulator->driveState(running).rateStepsPerSecond != 0.0, 30000);

    QVERIFY(m_simulator->muteBoard());
    QTRY_VERIFY_WITH_TIMEOUT(m_instrument->isSilent(), 60000);
    // The end is offered while the board stays silent, and ends the test.
    QTRY_VERIFY_WITH_TIMEOUT(stop->isEnabled() && stop->isVisible(), 15000);
    const int from = m_simulator->simulatorLog().size();
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sequencer->state() == ExperimentSequencer::State::Finished
                                 || sequencer->state() == ExperimentSequencer::State::Idle,
                             15000);
    const QStringList messages = logMessages(*logger);
    QCOMPARE(int(std::count_if(messages.begin(), messages.end(),
                               [](const QString &message) { return message.contains(QStringLiteral("без команд прибору")); })),
             1);
    QTest::qWait(2000);
    QVERIFY(m_instrument->isSilent());
    const QString heard = QString::fromLatin1(m_simulator->simulatorLog().mid(from));
    static const QRegularExpression changes(QStringLiteral("StepperSpeed \\S+: (?!0 steps)|ControllerSet |")
                                            + RegulationCommand
                                            + QStringLiteral("|SensorNull |SensorReset |StepperNull "));
    QVERIFY2(!heard.contains(changes), qPrintable(heard.right(3000)));

    // The board answers again: a drive it left running is halted.
    QVERIFY(m_simulator->unmuteBoard());
    QTRY_VERIFY_WITH_TIMEOUT(!m_instrument->isConnectionLost(), 30000);
    if (!running.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(m_simulator->driveState(running).rateStepsPerSecond, 0.0, 15000);
}

void TestPanelPortLoss::silenceMidLoadingWritesEachTimeOnce_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QStringList>("board");
    const QStringList cell{"--creep", "0", "--compressibility", "3", "--consolidation-time", "5"};
    QTest::newRow("rock deviator, the frame loading") << "btnHugeTriaxialRockyExperiment" << QString() << cell;
}

// A kinematic loading whose board falls silent and answers again, the
// frame's deformation read as 1.5 mm until the silence and 4.5 mm after it:
// every row of the data file carries a time of its own, no row repeats the
// readings of the row before it (the frame loads on: its force never reads
// the same twice), neither while the board is silent and not yet declared so
// nor after, and no row after the silence holds a value read before it.
void TestPanelPortLoss::silenceMidLoadingWritesEachTimeOnce()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QStringList, board);
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Yes; });
    openPanel(board + QStringList{"-v"});
    if (!m_opened)
        return;
    QWidget *panel = rowPanel();
    QVERIFY(panel);
    QPushButton *start = nullptr;
    for (ExperimentControlWidget *control : panel->findChildren<ExperimentControlWidget *>()) {
        auto *button = control->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
        if (!start && button && button->isEnabled())
            start = button;
    }
    QVERIFY(start);
    QTRY_VERIFY_WITH_TIMEOUT(m_instrument->units().loadFrame->force().toNewtons() < 20.0, 15000);
    QTest::mouseClick(start, Qt::LeftButton);
    ExperimentSequencer *sequencer = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sequencer = runningSequencer()) != nullptr, 120000);
    Logger *logger = sequencer->logger();
    const auto content = [logger] {
        return TestSupport::readFile(ResumeTime::dataFilePath(logger->relativeFileName()));
    };
    const auto rows = [&content] { return DataRows::rowTimes(content()).size(); };
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator->driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond != 0.0, 30000);
    const int movingFrom = rows() + 1;
    QVERIFY(m_simulator->pinSensor(QStringLiteral("SensDeform0"), 1500.0));
    const int pinned = rows();
    QTRY_VERIFY_WITH_TIMEOUT(rows() >= pinned + 3, 30000);

    QVERIFY(m_simulator->muteBoard());
    QTRY_VERIFY_WITH_TIMEOUT(m_instrument->isSilent(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_instrument->readingsFresh(), 15000);
    const int rowsAtLoss = rows();
    QTest::qWait(3000);
    QCOMPARE(rows(), rowsAtLoss);
    QVERIFY(m_simulator->pinSensor(QStringLiteral("SensDeform0"), 4500.0));
    QVERIFY(m_simulator->unmuteBoard());
    QTRY_VERIFY_WITH_TIMEOUT(!m_instrument->isConnectionLost(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(rows() >= rowsAtLoss + 5, 30000);

    const QByteArray data = content();
    const QList<QList<QByteArray>> cells = DataRows::rowCells(data);
    const QList<double> deform = DataRows::columnValues(data, "VerticalDeform_mm");
    for (int i = 1; i < cells.size(); ++i)
        QVERIFY2(cells.at(i).first() != cells.at(i - 1).first(),
                 qPrintable(QStringLiteral("rows %1 and %2 both at %3 min:\n%4")
                                .arg(i - 1)
                                .arg(i)
                                .arg(QString::fromLatin1(cells.at(i).first()), QString::fromUtf8(data))));
    QCOMPARE(deform.size(), cells.size());
    const QList<double> pressure = DataRows::columnValues(data, "VerticalPressure_kPa");
    QCOMPARE(pressure.size(), cells.size());
    // Before the drive was seen running the frame may not have moved yet, and
    // a board without noise then reads the same force twice.
    for (int i = std::max(1, movingFrom); i < cells.size(); ++i)
        QVERIFY2(pressure.at(i) != pressure.at(i - 1) || deform.at(i) != deform.at(i - 1),
                 qPrintable(QStringLiteral("row %1 repeats the readings of the row before it:\n%2")
                                .arg(i)
                                .arg(QString::fromUtf8(data))));
    QVERIFY(rowsAtLoss >= 2 && deform.size() > rowsAtLoss);
    const double lastBefore = deform.at(rowsAtLoss - 1);
    QVERIFY2(std::abs(lastBefore - deform.at(rowsAtLoss - 2)) < 0.01, "the pinned reading is what the rows hold");
    for (int i = rowsAtLoss; i < deform.size(); ++i)
        QVERIFY2(std::abs(deform.at(i) - lastBefore) > 1.0,
                 qPrintable(QStringLiteral("row %1 after the silence holds %2 mm, as read before it:\n%3")
                                .arg(i)
                                .arg(deform.at(i))
                                .arg(QString::fromUtf8(data))));
    sequencer->stop();
    QTRY_VERIFY_WITH_TIMEOUT(sequencer->state() != ExperimentSequencer::State::Running, 15000);
}

void TestPanelPortLoss::refusedSensorMarkedAndTold_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("function"); // the board's sensor refused
    QTest::addColumn<QString>("readout");  // the readout that shows it
    QTest::addColumn<QString>("caption");  // the sensor as the log names it
    const int twoFrames = int(InstrumentModel::DoubleFrame);
    QTest::newRow("compression, force") << "btnHugeRelaxationCompression" << -1 << "SensLoad0"
                                        << "lblDisplayPressure" << "Датчик силы (силовая рама)";
    QTest::newRow("compression, deformation") << "btnHugeRelaxationCompression" << -1 << "SensDeform0"
                                              << "lblDisplayDeform" << "Датчик деформации (силовая рама)";
    QTest::newRow("double compression, second frame's force")
        << "btnHugeDoubleCompression" << twoFrames << "SensLoad1" << "lblDisplayPressureSecond"
        << "Датчик силы (вторая силовая рама)";
    QTest::newRow("double compression, second frame's deformation")
        << "btnHugeDoubleCompression" << twoFrames << "SensDeform1" << "lblDisplayDeformSecond"
        << "Датчик деформации (вторая силовая рама)";
}

// A running test whose board refuses every read of one of its sensors for a
// while: that sensor's readout is marked as not current, with the reason,
// the others stay current; the log of every running chain says it once and
// again once the board reads it anew; no row is written meanwhile, and the
// rows go on after it.
void TestPanelPortLoss::refusedSensorMarkedAndTold()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, model);
    QFETCH(QString, function);
    QFETCH(QString, readout);
    QFETCH(QString, caption);
    const Dialogs::Responder previous = Dialogs::setResponder([](const Dialogs::Request &) { return Dialogs::Yes; });
    const auto restoreResponder = qScopeGuard([previous] { Dialogs::setResponder(previous); });
    openPanel(QStringList{"-v"}, model, true);
    if (!m_opened)
        return;
    QWidget *panel = m_container->view();
    startHeldSteps(panel);
    if (QTest::currentTestFailed())
        return;
    auto *twin = m_container->findChild<CompressionDoubleExperiment *>();
    QList<Logger *> loggers;
    if (twin) {
        QTRY_VERIFY_WITH_TIMEOUT(twin->state() == ExperimentChain::State::Running
                                     && twin->stateSecond() == ExperimentChain::State::Running,
                                 120000);
        loggers << twin->logger() << twin->loggerSecond();
    } else {
        ExperimentSequencer *running = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((running = runningSequencer()) != nullptr, 120000);
        loggers << running->logger();
    }
    const auto rows = [](Logger *logger) {
        return DataRows::rowTimes(TestSupport::readFile(ResumeTime::dataFilePath(logger->relativeFileName()))).size();
    };
    const auto said = [](Logger *logger, const QString &text) {
        const QStringList messages = logMessages(*logger);
        return int(std::count_if(messages.begin(), messages.end(),
                                 [&text](const QString &message) { return message.contains(text); }));
    };
    for (Logger *logger : qAsConst(loggers)) {
        const int written = rows(logger);
        QTRY_VERIFY_WITH_TIMEOUT(rows(logger) >= written + 2, 60000);
    }
    auto *refusedReadout = panel->findChild<ReadoutLabel *>(readout);
    QVERIFY(refusedReadout);
    QList<ReadoutLabel *> others = readouts(panel);
    others.removeAll(refusedReadout);
    QVERIFY(!others.isEmpty());
    QVERIFY(refusedReadout->isCurrent());
    const QString refusedText = caption + QStringLiteral(": контроллер отклоняет опрос датчика");
    const QString backText = caption + QStringLiteral(" снова опрашивается");
    const auto refusals = [this] { return m_simulator->simulatorLog().count(" refused"); };

    QVERIFY(m_simulator->refuseCommands(function));
    QTRY_VERIFY_WITH_TIMEOUT(!refusedReadout->isCurrent(), 15000);
    QList<int> rowsAtMark;
    for (Logger *logger : qAsConst(loggers))
        rowsAtMark << rows(logger);
    QVERIFY2(refusedReadout->toolTip().contains(QStringLiteral("контроллер отклоняет опрос датчика")),
             qPrintable(refusedReadout->toolTip()));
    for (ReadoutLabel *other : qAsConst(others))
        QVERIFY2(other->isCurrent(), qPrintable(other->objectName()));
    for (Logger *logger : qAsConst(loggers))
        QTRY_COMPARE_WITH_TIMEOUT(said(logger, refusedText), 1, 10000);
    // Read after read refused: said once, no row written meanwhile.
    const int refusedBefore = refusals();
    QTRY_VERIFY_WITH_TIMEOUT(refusals() >= refusedBefore + 10, 30000);
    QVERIFY(!refusedReadout->isCurrent());
    for (int i = 0; i < loggers.size(); ++i) {
        QCOMPARE(said(loggers.at(i), refusedText), 1);
        QCOMPARE(rows(loggers.at(i)), rowsAtMark.at(i));
    }

    QVERIFY(m_simulator->acceptCommands(function));
    QTRY_VERIFY_WITH_TIMEOUT(refusedReadout->isCurrent(), 15000);
    QCOMPARE(refusedReadout->toolTip(), QString());
    for (int i = 0; i < loggers.size(); ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(said(loggers.at(i), backText), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rows(loggers.at(i)) >= rowsAtMark.at(i) + 2, 30000);
        QCOMPARE(said(loggers.at(i), refusedText), 1);
    }
    for (ReadoutLabel *other : qAsConst(others))
        QVERIFY2(other->isCurrent(), qPrintable(other->objectName()));
    if (twin) {
        twin->stop();
        twin->stopSecond();
        QTRY_VERIFY_WITH_TIMEOUT(twin->state() != ExperimentChain::State::Running
                                     && twin->stateSecond() != ExperimentChain::State::Running,
                                 60000);
    } else if (ExperimentSequencer *running = runningSequencer()) {
        running->stop();
        QTRY_VERIFY_WITH_TIMEOUT(running->state() != ExperimentSequencer::State::Running, 60000);
    }
}


void TestPanelPortLoss::pollsOutliveOverloadsAndReturns_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("model"); // the instrument's, when the test needs another
    QTest::addColumn<QStringList>("board");
    // Every sensor read: the stage polls the shear device and the auxiliary sensor too.
    QTest::addColumn<bool>("readAll");
    const int twoFrames = int(InstrumentModel::DoubleFrame);
    const QStringList cell{"--creep", "0", "--compressibility", "3", "--consolidation-time", "5"};
    QTest::newRow("compression") << "btnHugeRelaxationCompression" << QString() << -1 << QStringList() << false;
    QTest::newRow("double compression, both frames")
        << "btnHugeDoubleCompression" << QString() << twoFrames << QStringList() << false;
    QTest::newRow("static shear") << "btnHugeShearStatic" << QString() << -1 << QStringList() << false;
    QTest::newRow("static shear, second variant")
        << "btnHugeShearStaticM1" << QString() << -1 << QStringList() << false;
    QTest::newRow("automatic triaxial, deviator, every sensor read")
        << "btnHugeTriaxialExperimentAuto" << "TriaxialShearExperimentView" << -1 << cell << true;
}

// A test started from its panel, its port pulled and put back (the adapter
// pulled from a powered controller) while its step is under way, stopped by
// an overload of its frame, its port pulled and put back twice more, then
// ended on the panel: every poll of every unit is held by as many
// subscribers as before the start. The test's own polls are taken up again
// at each soft restore, never twice: after its end the instrument is polled
// no more than before it.
void TestPanelPortLoss::pollsOutliveOverloadsAndReturns()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, model);
    QFETCH(QStringList, board);
    QFETCH(bool, readAll);
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Yes; });
    struct ReadAllOff
    {
        ~ReadAllOff() { SettingsManager::instance().setEnableReadAllSensors(false); }
    } readAllOff;
    SettingsManager::instance().setEnableReadAllSensors(readAll);
    openPanel(board + QStringList{QStringLiteral("--reattach")}, model);
    if (!m_opened)
        return;
    QWidget *panel = rowPanel();
    QVERIFY(panel);
    const QStringList before = pollCounts(m_instrument);
    // The panel's test polls its loading units' sensors (and the auxiliary sensor when it reads every sensor).
    QVERIFY2(!before.contains(QStringLiteral("load frame, sensor 0: 0")), qPrintable(before.join('\n')));
    QCOMPARE(before.contains(QStringLiteral("auxiliary sensors, sensor 0: 0")), !readAll);

    QList<QPushButton *> starts;
    QList<Logger *> loggers;
    QList<std::function<bool()>> underWay;
    startChains(panel, &starts, &loggers, &underWay);
    if (QTest::currentTestFailed())
        return;
    const auto said = [](Logger *logger, const QString &text) {
        const QStringList messages = logMessages(*logger);
        return int(std::count_if(messages.begin(), messages.end(),
                                 [&text](const QString &message) { return message.contains(text); }));
    };
    // The step under way, a few rows of it written.
    for (Logger *logger : qAsConst(loggers)) {
        const auto rows = [logger] {
            const QString path = ResumeTime::dataFilePath(logger->relativeFileName());
            return DataRows::rowTimes(TestSupport::readFile(path)).size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(rows() >= 2, 60000);
    }
    QSignalSpy reconnected(m_container->experimentObject(), SIGNAL(reconnectionEvent(int)));
    QVERIFY(reconnected.isValid());
    // The port pulled and put back: the return ends in a soft restore.
    const auto pullAndPutBack = [&] {
        const int restores = reconnected.count();
        cutConnection(Fault::PortPulled);
        if (QTest::currentTestFailed())
            return;
        bringConnectionBack(Fault::PortPulled);
        QTRY_VERIFY_WITH_TIMEOUT(!m_instrument->isConnectionLost() && m_instrument->readingsFresh(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(reconnected.count() > restores, 30000);
    };
    // Under way, the test goes on after a return.
    pullAndPutBack();
    if (QTest::currentTestFailed())
        return;
    for (int i = 0; i < underWay.size(); ++i)
        QVERIFY2(underWay.at(i)(), qPrintable(QStringLiteral("test %1 ended by the return").arg(i)));

    // The frame's force reads past its maximum: the overload watch stops the
    // test that drives it (the first); the other frame's test of a double
    // panel goes on and hears nothing of it.
    LoadFrame *frame = m_instrument->units().loadFrame;
    const int restores = reconnected.count();
    QVERIFY(m_simulator->pinSensor(QStringLiteral("SensLoad0"), frame->maxTarget() + 500.0));
    QTRY_VERIFY_WITH_TIMEOUT(said(loggers.first(), OverloadStop) >= 1, 30000);
    for (int i = 1; i < loggers.size(); ++i) {
        QVERIFY2(underWay.at(i)(), qPrintable(QStringLiteral("test %1 stopped by another frame's overload").arg(i)));
        QCOMPARE(said(loggers.at(i), OverloadStop), 0);
    }
    QVERIFY(m_simulator->releaseSensor(QStringLiteral("SensLoad0")));
    QTRY_VERIFY_WITH_TIMEOUT(!frame->isOverloaded(), 15000);
    // The instrument's quiet spell after the error ends in a soft restore.
    QTRY_VERIFY_WITH_TIMEOUT(reconnected.count() > restores, 30000);
    // Twice more after the stop.
    for (int pulled = 1; pulled <= 2 && !QTest::currentTestFailed(); ++pulled)
        pullAndPutBack();
    if (QTest::currentTestFailed())
        return;

    // Each test has ended: by the overload's stop, or by the operator's
    // "Завершить" on its panel where the stop left it to be ended.
    for (int i = 0; i < starts.size(); ++i) {
        QWidget *row = starts.at(i);
        while (row && !qobject_cast<ExperimentControlWidget *>(row))
            row = row->parentWidget();
        QVERIFY(row);
        for (QWidget *page = row; page; page = page->parentWidget()) {
            auto *tabs = qobject_cast<QTabWidget *>(page->parentWidget() ? page->parentWidget()->parentWidget()
                                                                          : nullptr);
            const int index = tabs ? tabs->indexOf(page) : -1;
            if (index >= 0 && tabs->currentIndex() != index)
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
        }
        auto *stop = row->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
        QVERIFY(stop);
        if (stop->isEnabled() && stop->isVisible())
            QTest::mouseClick(stop, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!underWay.at(i)(), 30000);
    }
    // Every drive at rest, nothing left polled by the test's operations.
    for (StepperUnit *drive : m_instrument->drives())
        QTRY_VERIFY_WITH_TIMEOUT(drive->state() == StepperUnit::Idle || drive->state() == StepperUnit::Locked, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(pollCounts(m_instrument), before, 15000);
    // And so it stays.
    QTest::qWait(1000);
    QCOMPARE(pollCounts(m_instrument), before);
}

void TestPanelPortLoss::watchedOverloadFailsTheRun_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("chamber"); // the instrument's chamber type the test needs; -1: as set up
    // The loading type the operator picks in the deviator stage's programme (its combo's entry); -1: none.
    QTest::addColumn<int>("deviatorType");
    // The port is pulled while the step runs and put back once the specimen's
    // load has passed the maximum: the first readings after the return trip
    // the overload.
    QTest::addColumn<bool>("pulled");
    const QString triaxial = QStringLiteral("btnHugeTriaxialExperimentAuto");
    const QString deviator = QStringLiteral("TriaxialShearExperimentView");
    const QString compression = QString::number(int(ExperimentType::CompressionStatic));
    QTest::newRow("static compression") << compression << QString() << 2 << -1 << false;
    QTest::newRow("automatic triaxial, static deviator loading") << triaxial << deviator << -1 << 2 << false;
    // The loading's own scan checks the force too: whichever of the two
    // catches the overload first, the test fails the same way, with the same
    // words and the load on the specimen named.
    QTest::newRow("automatic triaxial, kinematic deviator loading") << triaxial << deviator << -1 << 0 << false;
    QTest::newRow("static compression, overloaded behind a pulled port") << compression << QString() << 2 << -1 << true;
    QTest::newRow("automatic triaxial, kinematic deviator loading, overloaded behind a pulled port")
        << triaxial << deviator << -1 << 0 << true;
}

// A held step of the test started from its panel, the frame's force read past
// its maximum: the overload watch of the instrument catches it (the step's own
// operation checks no overload; the kinematic deviator loading does, and may
// find it first). The test fails there, as a loading that finds the overload
// itself fails: its log says why and names the load on the specimen, and the
// row offers "Начать" (the run again) and "Завершить", not the run under way.
// The frame is stopped and stays where it stood: nothing unloads the
// specimen, neither then nor at the operator's "Завершить", which ends the
// test; a triaxial specimen's cell pressure stays too, and the end says so.
void TestPanelPortLoss::watchedOverloadFailsTheRun()
{
    KORVEN_SHARDED_ROW();
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Yes; });
    QFETCH(bool, pulled);
    // A board that stays on while its port is away, and takes it again.
    openPanel({QStringLiteral("-v"), QStringLiteral("--creep"), QStringLiteral("0"), QStringLiteral("--reattach")});
    if (!m_opened)
        return;
    // The compression panel runs in the compression chamber.
    QFETCH(int, chamber);
    if (chamber >= 0)
        SettingsManager::instance().instrumentConfig(m_instrument->name())->chamber.triaxialChamberType = chamber;
    QWidget *panel = rowPanel();
    QVERIFY(panel);
    QFETCH(int, deviatorType);
    if (deviatorType >= 0) {
        auto *type = panel->findChild<QComboBox *>(QStringLiteral("cmbShearType"));
        QVERIFY(type && type->isEnabled());
        if (type->currentIndex() != deviatorType)
            TestSupport::pickFromList(type, deviatorType);
    }
    // A triaxial specimen under a cell pressure the operator set by hand
    // (as from the service window) before the stage.
    QFETCH(QString, stage);
    Volumeter *cell = m_instrument->units().cellVolumeter;
    const bool pressurised = !stage.isEmpty();
    if (pressurised) {
        QVERIFY(cell && cell->setPressure(Measurements::Pressure::fromKilopascals(50.0)));
        QTRY_VERIFY_WITH_TIMEOUT(cell->state() == StepperUnit::Locked, 30000);
    }
    QList<QPushButton *> starts;
    QList<Logger *> loggers;
    QList<std::function<bool()>> underWay;
    startChains(panel, &starts, &loggers, &underWay);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(starts.size(), 1);
    ExperimentSequencer *run = runningSequencer();
    QVERIFY(run);
    Logger *logger = loggers.first();
    // The step under way, a few rows of it written.
    const auto rows = [logger] {
        return DataRows::rowTimes(TestSupport::readFile(ResumeTime::dataFilePath(logger->relativeFileName()))).size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(rows() >= 2, 60000);
    ExperimentControlWidget *row = nullptr;
    for (QWidget *up = starts.first(); up && !row; up = up->parentWidget())
        row = qobject_cast<ExperimentControlWidget *>(up);
    QVERIFY(row);
    QGroupBox *box = nullptr;
    for (QWidget *up = row->parentWidget(); up && !box; up = up->parentWidget())
        box = qobject_cast<QGroupBox *>(up);
    QVERIFY(box);
    QCOMPARE(box->title(), QStringLiteral("Управление испытанием - ИДЁТ ЭКСПЕРИМЕНТ"));

    LoadFrame *frame = m_instrument->units().loadFrame;
    const double maxForce = frame->maxTarget();
    if (pulled) {
        // The board drives on behind the pulled port; the load it reads at
        // the return is past the maximum.
        cutConnection(Fault::PortPulled);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_simulator->pinSensor(QStringLiteral("SensLoad0"), maxForce + 500.0));
        QVERIFY2(underWay.first()(), "the test ended by the pulled port");
        bringConnectionBack(Fault::PortPulled);
    } else {
        QVERIFY(m_simulator->pinSensor(QStringLiteral("SensLoad0"), maxForce + 500.0));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!underWay.first()(), 30000);
    // The readings that tripped the overload are the run's last row: whole,
    // once, after every row before it, with the load the board read.
    QTRY_VERIFY_WITH_TIMEOUT(frame->isOverloaded() && m_instrument->readingsFresh(), 15000);
    const double overloadKpa = run->processVariables()->verticalPressure().toKilopascals();
    const QString dataFile = ResumeTime::dataFilePath(logger->relativeFileName());
    QTRY_VERIFY_WITH_TIMEOUT(logger->unconfirmedRowCount() == 0, 15000);
    const QByteArray content = TestSupport::readFile(dataFile);
    const QList<double> times = DataRows::rowTimes(content);
    QCOMPARE(DataRows::wholeRows(dataFile), times.size());
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times.at(i) > times.at(i - 1),
                 qPrintable(QStringLiteral("row %1 at %2 min after %3 min").arg(i).arg(times.at(i)).arg(times.at(i - 1))));
    const QList<double> loads = DataRows::columnValues(content, "VerticalPressure_kPa");
    QVERIFY(!loads.isEmpty());
    QVERIFY2(loads.last() >= overloadKpa * 0.99,
             qPrintable(QStringLiteral("the last of %1 rows holds %2 kPa, the overload %3 kPa; the rows' loads: %4")
                            .arg(loads.size())
                            .arg(loads.last())
                            .arg(overloadKpa)
                            .arg(QString::fromLatin1(content.right(600)))));
    // Shown failed: ready to run again, the end offered.
    auto *start = row->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    auto *stop = row->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
    QVERIFY(start && stop);
    QTRY_COMPARE_WITH_TIMEOUT(box->title(), QStringLiteral("Управление испытанием"), 15000);
    QVERIFY(run->hasFailed());
    const auto offered = [](const QPushButton *button) {
        return QStringLiteral("%1 enabled=%2 hidden=%3").arg(button->objectName()).arg(button->isEnabled()).arg(button->isHidden());
    };
    // Once the instrument's quiet spell after the error is over.
    QTRY_VERIFY2_WITH_TIMEOUT(start->isEnabled() && !start->isHidden(), qPrintable(offered(start)), 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(stop->isEnabled() && !stop->isHidden(), qPrintable(offered(stop)), 15000);
    QCOMPARE(box->title(), QStringLiteral("Управление испытанием"));
    // The log says why, with the load read on the specimen, and that the test broke off.
    const QStringList messages = logMessages(*logger);
    static const QRegularExpression load(
        QStringLiteral("превышено максимально допустимое усилие.*нагрузка на образце — силовая рама (\\d+) Н "
                       "\\(не более (\\d+) Н\\)"));
    const auto named = std::find_if(messages.cbegin(), messages.cend(), [maxForce](const QString &message) {
        const QRegularExpressionMatch match = load.match(message);
        return match.hasMatch() && match.captured(1).toDouble() > maxForce
               && match.captured(2).toDouble() == std::round(maxForce);
    });
    QVERIFY2(named != messages.cend(), qPrintable(messages.join('\n')));
    // Only what presses the specimen is named: not an idle unit at 0 N.
    QVERIFY2(!named->contains(QStringLiteral(" 0 Н")), qPrintable(*named));
    QVERIFY2(std::any_of(messages.cbegin(), messages.cend(),
                         [](const QString &message) { return message.contains(ExperimentChain::failedEndText()); }),
             qPrintable(messages.join('\n')));

    // The frame stopped; from now on nothing moves it, regulates it or zeroes its sensor.
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator->driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond == 0.0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!frame->isMotionPending() && frame->state() == StepperUnit::Idle, 15000);
    const qsizetype traceAtFailure = m_simulator->simulatorLog().size();
    QVERIFY(m_simulator->releaseSensor(QStringLiteral("SensLoad0")));
    QTRY_VERIFY_WITH_TIMEOUT(!frame->isOverloaded(), 15000);
    const double held = m_simulator->specimenForce(0);
    const double position = m_simulator->driveState(QStringLiteral("ActLoad0")).positionSteps;
    QTest::qWait(2000);
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(box->title(), QStringLiteral("Управление испытанием - ЭКСПЕРИМЕНТ ЗАВЕРШЁН"), 15000);
    QVERIFY2(!run->hasFailed(), "the test ended by the operator is no longer failed");
    QTest::qWait(2000);
    const QString after = QString::fromUtf8(m_simulator->simulatorLog().mid(traceAtFailure));
    static const QRegularExpression changed(
        QStringLiteral("StepperSpeed ActLoad0: -?[0-9.]*[1-9]|StepperPosition ActLoad0|SensorNull SensLoad0|"
                       "ControllerSet CtrlLoad0|ControllerLock CtrlLoad0: (?!unlocked)"));
    QVERIFY2(!after.contains(changed), qPrintable(after.right(6000)));
    // The end after the failure releases no pressure and says what stays.
    if (pressurised) {
        static const QRegularExpression released(QStringLiteral("ControllerSet CtrlVol|ControllerLock CtrlVol"));
        QVERIFY2(!after.contains(released), qPrintable(after.right(6000)));
        const QStringList ended = logMessages(*logger);
        QVERIFY2(std::any_of(ended.cbegin(), ended.cend(),
                             [](const QString &message) {
                                 return message.contains(QStringLiteral(
                                     "Давление не сброшено: волюмометр всестороннего давления удерживает 50 кПа."));
                             }),
                 qPrintable(QStringLiteral("cell state %1, %2 kPa; ").arg(int(cell->state())).arg(cell->pressure().toKilopascals())
                            + ended.join('\n').right(700)));
    }
    // The frame stands where the failure left it, the specimen carrying what it carried then.
    QCOMPARE(m_simulator->driveState(QStringLiteral("ActLoad0")).positionSteps, position);
    const double left = m_simulator->specimenForce(0);
    QVERIFY2(std::abs(left - held) <= std::max(5.0, 0.02 * held),
             qPrintable(QStringLiteral("%1 N at the failure, %2 N after the end").arg(held).arg(left)));
}

void TestPanelPortLoss::watchedOverloadFailsOneFrame_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<int>("overloaded"); // the frame whose force is read past its maximum
    QTest::newRow("double compression, first frame") << "btnHugeDoubleCompression" << 0;
    QTest::newRow("double compression, second frame") << "btnHugeDoubleCompression" << 1;
}

// Both frames of the double compression panel hold a step, each frame on an
// axis of its own; one frame's force is read past its maximum. The overload
// watch fails that frame's test as a single panel's: its journal says why
// with the load on the specimen, its drive stops, its row offers "Начать"
// and "Завершить". The other frame's test goes on untouched: its regulator
// holds its target, its rows go on, its journal tells of no overload, and
// the panel runs no emergency stop of both frames.
void TestPanelPortLoss::watchedOverloadFailsOneFrame()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, overloaded);
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Yes; });
    // An instrument with two load frames: with one, the panel shows the first frame only.
    openPanel({QStringLiteral("-v"), QStringLiteral("--creep"), QStringLiteral("0")},
              int(InstrumentModel::DoubleFrame), true);
    if (!m_opened)
        return;
    // The compression panels run in the compression chamber.
    SettingsManager::instance().instrumentConfig(m_instrument->name())->chamber.triaxialChamberType = 2;
    auto *twin = m_container->findChild<CompressionDoubleExperiment *>();
    QVERIFY(twin);
    QSignalSpy emergency(twin, &AbstractDoubleExperiment::emergencyStopEvent);
    QVERIFY(QTest::qWaitForWindowExposed(m_container.get()));
    QWidget *panel = m_container->view();
    startHeldSteps(panel);
    if (QTest::currentTestFailed())
        return;
    // Both frames' tests run, each started by its own row's "Начать".
    QTRY_VERIFY2_WITH_TIMEOUT(twin->state() == ExperimentChain::State::Running,
                              qPrintable(logMessages(*twin->logger()).join('\n')), 120000);
    QTRY_VERIFY2_WITH_TIMEOUT(twin->stateSecond() == ExperimentChain::State::Running,
                              qPrintable(logMessages(*twin->loggerSecond()).join('\n')), 120000);
    const QList<Logger *> loggers{twin->logger(), twin->loggerSecond()};
    const auto isUnderWay = [](ExperimentChain::State state) {
        return state == ExperimentChain::State::Preparing || state == ExperimentChain::State::Running
               || state == ExperimentChain::State::Finishing;
    };
    const QList<std::function<bool()>> underWay{[twin, isUnderWay] { return isUnderWay(twin->state()); },
                                                [twin, isUnderWay] { return isUnderWay(twin->stateSecond()); }};
    const int other = 1 - overloaded;
    const auto rows = [&loggers](int frame) {
        return DataRows::rowTimes(TestSupport::readFile(ResumeTime::dataFilePath(loggers.at(frame)->relativeFileName())))
            .size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(rows(0) >= 2 && rows(1) >= 2, 60000);
    const QStringList drives{QStringLiteral("ActLoad0"), QStringLiteral("ActShear0")};
    const QStringList sensors{QStringLiteral("SensLoad0"), QStringLiteral("SensLoad1")};
    // Each frame's regulator holds its step.
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator->driveState(drives.at(0)).regulatorMode > 0
                                 && m_simulator->driveState(drives.at(1)).regulatorMode > 0,
                             60000);
    const auto failed = [twin](int frame) { return frame == 0 ? twin->hasFailed() : twin->hasFailedSecond(); };
    const auto state = [twin](int frame) { return frame == 0 ? twin->state() : twin->stateSecond(); };
    const InstrumentUnits units = m_instrument->units();
    const LoadFrame *frame = overloaded == 0 ? units.loadFrame : units.shearDevice;
    QVERIFY(frame);
    const double maxForce = frame->maxTarget();
    QVERIFY(m_simulator->pinSensor(sensors.at(overloaded), maxForce + 500.0));

    // The overloaded frame's test fails.
    QTRY_VERIFY_WITH_TIMEOUT(!underWay.at(overloaded)(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(failed(overloaded), 15000);
    auto *row = m_container->view()->findChild<ExperimentControlWidget *>(
        overloaded == 0 ? QStringLiteral("wgtFirstControlButtons") : QStringLiteral("wgtSecondControlButtons"));
    QVERIFY(row);
    auto *start = row->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    auto *stop = row->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
    QVERIFY(start && stop);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled() && !start->isHidden(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(stop->isEnabled() && !stop->isHidden(), 15000);
    const QStringList messages = logMessages(*loggers.at(overloaded));
    // The frame named as the operator calls it, with the force read past its maximum.
    const QString caption = overloaded == 0 ? QStringLiteral("силовая рама") : QStringLiteral("вторая силовая рама");
    const QRegularExpression load(QStringLiteral("превышено максимально допустимое усилие \\(%1\\), нагрузка на "
                                                 "образце — (?:.*, )?%1 (\\d+) Н \\(не более (\\d+) Н\\)")
                                      .arg(caption));
    QVERIFY2(std::any_of(messages.cbegin(), messages.cend(),
                         [&load, maxForce](const QString &message) {
                             const QRegularExpressionMatch match = load.match(message);
                             return match.hasMatch() && match.captured(1).toDouble() > maxForce
                                    && match.captured(2).toDouble() == std::round(maxForce);
                         }),
             qPrintable(messages.join('\n')));
    QVERIFY2(std::any_of(messages.cbegin(), messages.cend(),
                         [](const QString &message) { return message.contains(ExperimentChain::failedEndText()); }),
             qPrintable(messages.join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator->driveState(drives.at(overloaded)).rateStepsPerSecond == 0.0, 15000);

    // The other frame's test goes on as it went: its target held, its rows written.
    const int rowsAtFailure = rows(other);
    QTest::qWait(3000);
    QVERIFY(underWay.at(other)());
    QCOMPARE(state(other), ExperimentChain::State::Running);
    QVERIFY(!failed(other));
    QVERIFY(m_simulator->driveState(drives.at(other)).regulatorMode > 0);
    QTRY_VERIFY_WITH_TIMEOUT(rows(other) > rowsAtFailure, 30000);
    const QStringList otherMessages = logMessages(*loggers.at(other));
    QVERIFY2(!otherMessages.join('\n').contains(QStringLiteral("превысили допустимые пределы")),
             qPrintable(otherMessages.join('\n')));
    auto *otherRow = m_container->view()->findChild<ExperimentControlWidget *>(
        other == 0 ? QStringLiteral("wgtFirstControlButtons") : QStringLiteral("wgtSecondControlButtons"));
    QVERIFY(otherRow);
    auto *otherStart = otherRow->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    QVERIFY(otherStart && !otherStart->isEnabled());
    // No emergency stop of the whole panel.
    QCOMPARE(emergency.count(), 0);
    QVERIFY(m_simulator->releaseSensor(sensors.at(overloaded)));
}

void TestPanelPortLoss::refusedCommandFailsTheRun_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("model");     // the instrument's model; -1: as set up
    QTest::addColumn<int>("chamber");   // the chamber type the test needs; -1: as set up
    QTest::addColumn<int>("frame");     // the row of a double test whose frame is refused; -1: the one row
    QTest::addColumn<QString>("function"); // the board's function that refuses
    QTest::addColumn<int>("command");      // and the command it refuses
    // Refused from the second step on, asked by the operator's next step
    // once the first is held; else from before the start.
    QTest::addColumn<bool>("secondStep");
    QTest::addColumn<QString>("cause"); // a pattern of the failure's words
    // What the run again says as it takes up the work the board refused.
    QTest::addColumn<QString>("takenUp");
    const int single = -1;
    QTest::newRow("relaxation compression, the frame's speed")
        << "btnHugeRelaxationCompression" << QString() << single << 2 << -1 << "ActLoad0"
        << int(ControllerCommand::StepperSpeed) << true
        << QStringLiteral("Контроллер не принял команду движения силовой рамы: ступень нагружения 2 не выполнена\\.")
        << "Ступень нагружения 2...";
    QTest::newRow("static shear, the step's target")
        << "btnHugeShearStatic" << QString() << single << -1 << -1 << "CtrlLoad0"
        << int(ControllerCommand::ControllerSet) << true
        << QStringLiteral("Контроллер не принял команду регулятора силовой рамы: ступень нагружения 2 \\(60 кПа\\) "
                          "не установлена\\.")
        << "Ступень нагружения 2...";
    QTest::newRow("automatic triaxial, the cell's lock")
        << "btnHugeTriaxialExperimentAuto" << "SaturationExperimentView" << single << -1 << -1 << "CtrlVol1"
        << int(ControllerCommand::ControllerLock) << false
        << QStringLiteral("Контроллер не принял команду (раз)?блокировки регулятора волюмометра всестороннего "
                          "давления: [^.]+ не выполнен[оа]?\\.")
        << "Ступень всестороннего давления 1 ...";
    QTest::newRow("kinematic shear, the carriage's speed")
        << "btnHugeShearKinematic" << QString() << single << -1 << -1 << "ActShear0"
        << int(ControllerCommand::StepperSpeed) << false
        << QStringLiteral("Контроллер не принял команду движения срезовой каретки: срез не выполнен\\.")
        << QString();
    QTest::newRow("static shear, the frame's force zero")
        << "btnHugeShearStatic" << QString() << single << -1 << -1 << "SensLoad0"
        << int(ControllerCommand::SensorNull) << false
        << QStringLiteral("Контроллер не принял команду обнуления датчика силы силовой рамы: датчик силы не "
                          "обнулён\\.")
        << QString();
    QTest::newRow("relaxation compression, the frame's deformation zero")
        << "btnHugeRelaxationCompression" << QString() << single << 2 << -1 << "SensDeform0"
        << int(ControllerCommand::SensorNull) << false
        << QStringLiteral("Контроллер не принял команду обнуления датчика деформации силовой рамы: датчик "
                          "деформации не обнулён\\.")
        << QString();
    QTest::newRow("double compression, the second frame's lock")
        << "btnHugeDoubleCompression" << QString() << int(InstrumentModel::DoubleFrame) << 2 << 1 << "CtrlShear0"
        << int(ControllerCommand::ControllerLock) << true
        << QStringLiteral("Контроллер не принял команду блокировки регулятора второй силовой рамы: ступень "
                          "нагружения 2 \\(60 кПа\\) не установлена\\.")
        << "Ступень нагружения 2...";
}

// A running test's command that the board refuses (an exception answer, the
// board there and answering): the speed of the frame's next relaxation step,
// the target of a static step, the lock of the cell's regulator, the speed
// of the shear carriage as it begins to shear, the zero of the frame's
// force or deformation sensor, the lock of the second frame's next step. The test fails at once, whatever the panel:
// its journal names the command, the unit and what was not done, once, and
// never says the refused step was set; the row offers "Начать" and
// "Завершить" as after any failure; the board is given nothing after the
// failure that moves, sets, locks or zeroes. On the double frame the other
// frame's test goes on holding its step. "Начать" then runs a test whose zero
// was refused again, taking the zero, and any other test again from the work
// the board refused, with the zeros the failed run took.
void TestPanelPortLoss::refusedCommandFailsTheRun()
{
    KORVEN_SHARDED_ROW();
    QFETCH(int, model);
    QFETCH(int, chamber);
    QFETCH(int, frame);
    QFETCH(QString, function);
    QFETCH(int, command);
    QFETCH(bool, secondStep);
    QFETCH(QString, cause);
    QFETCH(QString, takenUp);
    QFETCH(QString, menuButton);
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Yes; });
    // The shear carriage and the second frame read and drive an axis of
    // their own, as the settings a shear or a double test runs on have them.
    const bool secondUnit = frame >= 0 || menuButton.contains(QLatin1String("Shear"));
    openPanel({QStringLiteral("-v"), QStringLiteral("--creep"), QStringLiteral("0")}, model, secondUnit);
    if (!m_opened)
        return;
    if (chamber >= 0)
        SettingsManager::instance().instrumentConfig(m_instrument->name())->chamber.triaxialChamberType = chamber;
    QWidget *panel = rowPanel();
    QVERIFY(panel);
    QList<QPushButton *> starts;
    QList<Logger *> loggers;
    QList<std::function<bool()>> underWay;
    auto *twin = m_container->findChild<CompressionDoubleExperiment *>();
    ExperimentSequencer *run = nullptr;
    if (secondStep) {
        startChains(panel, &starts, &loggers, &underWay);
        if (QTest::currentTestFailed())
            return;
        run = twin ? nullptr : runningSequencer();
    } else {
        // Refused from the start on: the stage may fail before it runs.
        QVERIFY(!twin);
        QVERIFY(m_simulator->refuseCommands(function, command));
        startHeldSteps(panel, &starts);
        if (QTest::currentTestFailed())
            return;
        const auto started = [this]() -> ExperimentSequencer * {
            for (ExperimentSequencer *sequencer : m_container->findChildren<ExperimentSequencer *>()) {
                if (sequencer->state() != ExperimentSequencer::State::Idle || sequencer->hasFailed())
                    return sequencer;
            }
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT((run = started()) != nullptr, 120000);
        loggers << run->logger();
        underWay << [run] {
            return run->state() == ExperimentChain::State::Preparing || run->state() == ExperimentChain::State::Running
                   || run->state() == ExperimentChain::State::Finishing;
        };
    }
    QVERIFY(twin || run);
    const int refused = std::max(frame, 0);
    Logger *logger = loggers.at(refused);
    const auto failed = [twin, run, refused] {
        return twin ? (refused == 0 ? twin->hasFailed() : twin->hasFailedSecond()) : run->hasFailed();
    };
    ExperimentControlWidget *row = nullptr;
    if (twin) {
        row = m_container->view()->findChild<ExperimentControlWidget *>(
            refused == 0 ? QStringLiteral("wgtFirstControlButtons") : QStringLiteral("wgtSecondControlButtons"));
    } else {
        for (QWidget *up = starts.first(); up && !row; up = up->parentWidget())
            row = qobject_cast<ExperimentControlWidget *>(up);
    }
    QVERIFY(row);
    auto *start = row->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    auto *next = row->findChild<QPushButton *>(QStringLiteral("btnMiddleNext"));
    auto *stop = row->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
    QVERIFY(start && next && stop);
    const QByteArray regulator = function.startsWith(QLatin1String("Ctrl")) ? function.toLatin1() : QByteArray();
    qsizetype traceAtRefusal = 0;
    if (secondStep) {
        // The first step held, the operator asks for the next one, which the
        // board will not take.
        const auto said = [logger](const QString &text) { return logMessages(*logger).filter(text).size(); };
        QTRY_VERIFY2_WITH_TIMEOUT(said(QStringLiteral("Установка ступени нагружения 1 выполнена")) == 1,
                                  qPrintable(logMessages(*logger).join('\n')), 120000);
        if (auto *relaxation = m_container->findChild<CompressionRelaxationExperiment *>()) {
            relaxation->relaxationCompressionOperation()->model()->addStep(RelaxationLoadingStep());
        } else {
            StaticLoadingOperation *loading = nullptr;
            if (twin)
                loading = refused == 0 ? static_cast<StaticLoadingOperation *>(twin->firstLoadingOperation())
                                       : static_cast<StaticLoadingOperation *>(twin->secondLoadingOperation());
            else if (auto *shear = m_container->findChild<StaticShearExperiment *>())
                loading = shear->staticCompressionOperation();
            QVERIFY(loading);
            SteppedLoadingStep higher;
            higher.pressure = Measurements::Pressure::fromKilopascals(60.0);
            loading->model()->addStep(higher);
        }
        // The second frame's row is on its own tab.
        for (QWidget *page = next; page; page = page->parentWidget()) {
            auto *tabs = qobject_cast<QTabWidget *>(page->parentWidget() ? page->parentWidget()->parentWidget()
                                                                          : nullptr);
            const int index = tabs ? tabs->indexOf(page) : -1;
            if (index >= 0 && tabs->currentIndex() != index)
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
        }
        QTRY_VERIFY_WITH_TIMEOUT(next->isVisible() && next->isEnabled(), 15000);
        QVERIFY(m_simulator->refuseCommands(function, command));
        traceAtRefusal = m_simulator->simulatorLog().size();
        QTest::mouseClick(next, Qt::LeftButton);
    }

    // The test fails with its cause.
    QTRY_VERIFY2_WITH_TIMEOUT(failed(), qPrintable(logMessages(*logger).join('\n')), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!underWay.at(refused)(), 30000);
    const QStringList messages = logMessages(*logger);
    // Said once, as the whole of its line.
    const QStringList named = messages.filter(QRegularExpression(QStringLiteral(" %1$").arg(cause)));
    QVERIFY2(named.size() == 1, qPrintable(messages.join('\n')));
    QVERIFY2(messages.filter(QStringLiteral("не принял")).size() == 1, qPrintable(messages.join('\n')));
    QVERIFY2(messages.filter(ExperimentChain::failedEndText()).size() == 1, qPrintable(messages.join('\n')));
    QVERIFY2(messages.filter(QStringLiteral("Установка ступени нагружения 2 выполнена")).isEmpty(),
             qPrintable(messages.join('\n')));
    // Offered as after a failure: the run again, or the end.
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled() && !start->isHidden(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(stop->isEnabled() && !stop->isHidden(), 15000);
    QVERIFY(next->isHidden() || !next->isEnabled());
    // A refused step's target never reached the board: the regulator keeps the first step's.
    if (secondStep && !regulator.isEmpty() && command == int(ControllerCommand::ControllerSet))
        QVERIFY(SimulatorFixture::regulatorTargets(m_simulator->simulatorLog().mid(traceAtRefusal),
                                                   QString::fromLatin1(regulator))
                    .isEmpty());

    // From the failure on nothing moves, is set, locked or zeroed.
    QVERIFY(m_simulator->acceptCommands(function));
    QTest::qWait(500);
    const qsizetype traceAtFailure = m_simulator->simulatorLog().size();
    QTest::qWait(3000);
    const QString after = QString::fromUtf8(m_simulator->simulatorLog().mid(traceAtFailure));
    static const QRegularExpression changed(QStringLiteral("StepperSpeed \\S+: (?!0 steps)|") + RegulationCommand
                                            + QStringLiteral("|SensorNull |StepperNull "));
    QVERIFY2(!after.contains(changed), qPrintable(after.right(6000)));
    QVERIFY(failed());

    if (twin) {
        // The other frame's test goes on holding its step.
        const int other = 1 - refused;
        QCOMPARE(other == 0 ? twin->state() : twin->stateSecond(), ExperimentChain::State::Running);
        QVERIFY(!(other == 0 ? twin->hasFailed() : twin->hasFailedSecond()));
        QVERIFY(m_simulator->driveState(other == 0 ? QStringLiteral("ActLoad0") : QStringLiteral("ActShear0"))
                    .regulatorMode
                > 0);
        QVERIFY2(logMessages(*loggers.at(other)).filter(QStringLiteral("не принял")).isEmpty(),
                 qPrintable(logMessages(*loggers.at(other)).join('\n')));
    }

    // "Начать" runs a test whose zero the board refused again, and the zero
    // is taken this time: the test begins.
    if (command == int(ControllerCommand::SensorNull)) {
        const qsizetype traceBefore = m_simulator->simulatorLog().size();
        QTest::mouseClick(start, Qt::LeftButton);
        const QString taken = QStringLiteral("SensorNull %1: zero=").arg(function);
        QTRY_VERIFY2_WITH_TIMEOUT(QString::fromUtf8(m_simulator->simulatorLog().mid(traceBefore)).contains(taken),
                                  qPrintable(logMessages(*logger).join('\n')), 120000);
        QTRY_VERIFY2_WITH_TIMEOUT(!logMessages(*logger).filter(QStringLiteral("Испытание начато.")).isEmpty(),
                                  qPrintable(logMessages(*logger).join('\n')), 120000);
        return;
    }
    if (takenUp.isEmpty())
        return;
    // "Начать" runs the test again from the step the board refused: that
    // step was not done, and is taken up again rather than skipped. The run
    // again goes on with the zeros the failed run took under no load: none
    // is taken again under the first step's load.
    const auto stepsBegun = [logger, takenUp] { return logMessages(*logger).filter(takenUp).size(); };
    const int begun = stepsBegun();
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(stepsBegun() == begun + 1, qPrintable(logMessages(*logger).join('\n')), 120000);
}

QTEST_MAIN(TestPanelPortLoss)
#include "tst_panelportloss.moc"
