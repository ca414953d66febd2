// The service dialog, the tuning dialog and the calibration dialog on the
// simulated controller board, with the instrument found by a scan: manual
// motion up to the upper endstop, set points as the board receives them, the
// cancel of model 13, the volumeter fill, the zeroing and the tuning gains, a
// stop the board refuses, and a pulled port of a board that stays powered.

#include "CalibrationDialog.h"
#include "ClientManager.h"
#include "Controller.h"
#include "ControllerProtocol.h"
#include "ComboPick.h"
#include "DiscoveryRig.h"
#include "FakeBoard.h"
#include "Dialogs.h"
#include "IndicatorWidget.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentManager.h"
#include "InstrumentTestTools.h"
#include "LoopStall.h"
#include "LoadFrame.h"
#include "Sensor.h"
#include "ServiceDialog.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"
#include "TuneDialog.h"
#include "RestoreManager.h"
#include "Volumeter.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QSlider>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using TestSupport::SimulatorFixture;

namespace {

// The targets of the board's "ControllerSet <function>: target=<value>" lines.
QList<double> targets(const QByteArray &log, const QString &function)
{
    QList<double> values;
    const QRegularExpression pattern(QStringLiteral("ControllerSet %1: target=(\\S+)").arg(function));
    auto it = pattern.globalMatch(QString::fromUtf8(log));
    while (it.hasNext())
        values << it.next().captured(1).toDouble();
    return values;
}

} // namespace

class TestServiceDialogSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void selectionShowsLimitsAndParameters();
    void moveUpStopsAtTheUpperEndstop();
    void setPointsReachTheBoard();
    void cancelOnModel13UnlocksBothVolumeters();
    void fillRunsUpDownAndBack();
    void fillStartsOnlyWithAVolumeter();
    void calibrationZeroesAndSaveSendsNothing();
    void tuningSendsTheThreeGains();
    void eachUnitKeepsItsOwnSetPoint();
    void aRefusedStopLeavesTheDriveRunning();
    void aLostPortMovesNothingUnasked();
    void aDriveRunningAtTheLossIsHaltedAtTheReturn();
    void aRefusedHaltAtTheReturnSaysTheDriveRuns();
    void aSilentBoardIsAskedAgainUntilItAnswers();
    void aSlowBoardIsNotTakenForASilentOne();
    void aLostPortMarksTheReadoutsAndDisablesTheirCommands();
    void aMotionAtNoSpeedIsRefusedWithAMessage_data();
    void aMotionAtNoSpeedIsRefusedWithAMessage();

private:
    template <typename T>
    T *child(QWidget *parent, const char *name)
    {
        return parent->findChild<T *>(QLatin1String(name));
    }
    void select(ServiceDialog &dialog, int unit);
    // The unit chosen in the combo's list with the mouse.
    void choose(ServiceDialog &dialog, int unit);
    void click(ServiceDialog &dialog, const char *button);
    // The dialog shown, the frame chosen in it, brought up to its upper end stop
    // and set running down at 2 mm/min at most (4 mm of travel: two minutes
    // at least) with the dialog's own buttons, until the board runs it.
    void runFrameDown(ServiceDialog &dialog);
    double frameRate() { return m_simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond; }

    QTemporaryDir m_dir;
    SimulatorFixture m_simulator;
    QString m_port;
    Instrument *m_instrument = nullptr;
};

void TestServiceDialogSim::initTestCase()
{
    Measurements::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setEnablePasswords(false);
    START_BOARD(m_simulator,
                (QStringList{"--addresses", "1", "--step-distance", "0.3125", "--travel", "ActLoad0=4,ActVol1=4",
                             "--reattach", "-v"}),
                QStringLiteral("1"), m_port);
    const QString name = QStringLiteral("INSTR1@") + m_port;
    InstrumentConfig *config = configureSimulatedInstrument(name);
    for (UnitConfig *unit : config->units)
        unit->reducer.maxSpeed = 200;
    QVERIFY(DiscoveryRig::runScan());
    m_instrument = InstrumentManager::instance().instrument(name);
    QVERIFY(m_instrument);
}

void TestServiceDialogSim::cleanup()
{
    if (m_instrument) {
        m_instrument->stopAll();
        QVERIFY(waitInstrumentIdle(m_instrument));
    }
}

void TestServiceDialogSim::cleanupTestCase()
{
    if (m_instrument) {
        m_instrument->unsubscribeAll();
        waitInstrumentIdle(m_instrument);
    }
    DiscoveryRig::clearManagers();
    ClientManager::instance().setPortNameSource(nullptr);
}

void TestServiceDialogSim::select(ServiceDialog &dialog, int unit)
{
    child<QComboBox>(&dialog, "cmbUnit")->setCurrentIndex(unit);
}

void TestServiceDialogSim::choose(ServiceDialog &dialog, int unit)
{
    TestSupport::pickFromList(child<QComboBox>(&dialog, "cmbUnit"), unit);
}

void TestServiceDialogSim::click(ServiceDialog &dialog, const char *button)
{
    QTest::mouseClick(child<QPushButton>(&dialog, button), Qt::LeftButton);
}

void TestServiceDialogSim::runFrameDown(ServiceDialog &dialog)
{
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    choose(dialog, 2);
    auto *slider = child<QSlider>(&dialog, "sliderSpeed");
    auto *top = child<IndicatorWidget>(&dialog, "wgtEndstopTop");
    if (!top->isActive()) {
        QTest::keyClick(slider, Qt::Key_End);
        click(dialog, "btnTouchMoveUp");
        QTRY_VERIFY_WITH_TIMEOUT(top->isActive(), 20000);
    }
    QTest::keyClick(slider, Qt::Key_Home);
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    QVERIFY(slider->value() > 0 && slider->value() <= 2);
    click(dialog, "btnTouchMoveDown");
    QTRY_COMPARE_WITH_TIMEOUT(m_instrument->units().loadFrame->state(), int(StepperUnit::MovingDown), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(frameRate() != 0.0, 15000);
}

void TestServiceDialogSim::selectionShowsLimitsAndParameters()
{
    QTest::ignoreMessage(QtDebugMsg, "loadFrame.distance 50 (mm)");
    ServiceDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Сервисный режим"));
    QCOMPARE(child<QComboBox>(&dialog, "cmbInstrument")->currentText(), m_instrument->name());
    QCOMPARE(child<QComboBox>(&dialog, "cmbUnit")->currentIndex(), -1);
    QVERIFY(child<QWidget>(&dialog, "grpControllerMode")->isHidden());
    QVERIFY(!child<QWidget>(&dialog, "lblSelectPrompt")->isHidden());

    select(dialog, 0);
    QCOMPARE(child<QLabel>(&dialog, "lblSetPoint")->text(), QStringLiteral("Целевое значение (макс.2800)"));
    QVERIFY(!child<QWidget>(&dialog, "btnTouchVolumeterFill")->isHidden());
    QCOMPARE(child<QLabel>(&dialog, "lblMaxSpeed")->text(), QStringLiteral("200"));
    QCOMPARE(child<QLabel>(&dialog, "lblSpeed")->text(), QStringLiteral("150"));
    select(dialog, 2);
    QCOMPARE(child<QLabel>(&dialog, "lblSetPoint")->text(), QStringLiteral("Целевое значение (макс.9.5)"));
    QVERIFY(child<QWidget>(&dialog, "btnTouchVolumeterFill")->isHidden());
    select(dialog, 4);
    QVERIFY(child<QWidget>(&dialog, "grpControllerMode")->isHidden());
    QVERIFY(!child<QWidget>(&dialog, "grpReadouts")->isHidden());
    QVERIFY(child<QWidget>(&dialog, "lblSelectPrompt")->isHidden());
}

void TestServiceDialogSim::moveUpStopsAtTheUpperEndstop()
{
    ServiceDialog dialog(nullptr);
    select(dialog, 2);
    LoadFrame *frame = m_instrument->units().loadFrame;
    auto *up = child<QPushButton>(&dialog, "btnTouchMoveUp");
    QVERIFY(up->isEnabled());
    const double start = frame->position().toMillimeters();
    up->click();
    QTRY_VERIFY_WITH_TIMEOUT(child<IndicatorWidget>(&dialog, "wgtEndstopTop")->isActive(), 20000);
    QVERIFY(!up->isEnabled());
    QVERIFY(child<QPushButton>(&dialog, "btnTouchStop")->isChecked());
    QVERIFY(!child<IndicatorWidget>(&dialog, "wgtEndstopBottom")->isActive());
    QVERIFY(std::abs(frame->position().toMillimeters() - start) > 1.0);

    child<QPushButton>(&dialog, "btnTouchMoveDown")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!child<IndicatorWidget>(&dialog, "wgtEndstopTop")->isActive(), 10000);
    QTRY_VERIFY(up->isEnabled());
    child<QPushButton>(&dialog, "btnTouchStop")->click();
}

void TestServiceDialogSim::setPointsReachTheBoard()
{
    ServiceDialog dialog(nullptr);
    select(dialog, 0);
    child<QDoubleSpinBox>(&dialog, "spinSetPoint")->setValue(1500);
    child<QPushButton>(&dialog, "btnTouchControllerSet")->click();
    select(dialog, 2);
    child<QDoubleSpinBox>(&dialog, "spinSetPoint")->setValue(2.5);
    child<QPushButton>(&dialog, "btnTouchControllerSet")->click();
    QVERIFY(waitInstrumentIdle(m_instrument));
    QTRY_VERIFY(!targets(m_simulator.simulatorLog(), "CtrlLoad0").isEmpty());

    const QList<double> pressure = targets(m_simulator.simulatorLog(), "CtrlVol1");
    QVERIFY(!pressure.isEmpty());
    QVERIFY2(std::abs(pressure.last() - 1500000.0) <= 2300.0 + 0.5, qPrintable(QString::number(pressure.last())));
    const double force = targets(m_simulator.simulatorLog(), "CtrlLoad0").last();
    QVERIFY2(std::abs(force - 2500.0) <= 4.0 + 0.01, qPrintable(QString::number(force)));

    // The load frame remembers its set point across a change of unit.
    select(dialog, 0);
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "spinSetPoint")->value(), 1500.0);
    child<QPushButton>(&dialog, "btnTouchControllerCancel")->click();
    select(dialog, 2);
    QCOMPARE(child<QDoubleSpinBox>(&dialog, "spinSetPoint")->value(), 2.5);
    child<QPushButton>(&dialog, "btnTouchControllerCancel")->click();
}

void TestServiceDialogSim::cancelOnModel13UnlocksBothVolumeters()
{
    const int type = m_instrument->type();
    m_instrument->setType(13);
    ServiceDialog dialog(nullptr);
    select(dialog, 1);
    QVERIFY(waitInstrumentIdle(m_instrument));
    const int before = m_simulator.simulatorLog().size();
    child<QPushButton>(&dialog, "btnTouchControllerCancel")->click();
    QVERIFY(waitInstrumentIdle(m_instrument));
    QTRY_VERIFY(m_simulator.simulatorLog().mid(before).contains("ControllerLock CtrlVol1: unlocked"));
    const QByteArray after = m_simulator.simulatorLog().mid(before);
    QVERIFY(after.contains("ControllerLock CtrlVol0: unlocked"));
    // The pore volumeter first, then the cell volumeter.
    QVERIFY(after.indexOf("ControllerLock CtrlVol0") < after.indexOf("ControllerLock CtrlVol1"));
    m_instrument->setType(type);
}

void TestServiceDialogSim::fillRunsUpDownAndBack()
{
    QCOMPARE(ServiceDialog::fillReturnMs(4.0), 2400);
    QCOMPARE(ServiceDialog::fillReturnMs(50.0), 30000);
    QCOMPARE(ServiceDialog::fillReturnMs(0.0), 0);

    ServiceDialog dialog(nullptr);
    select(dialog, 0);
    auto *fill = child<QPushButton>(&dialog, "btnTouchVolumeterFill");
    const int before = m_simulator.simulatorLog().size();
    // The return from the lower end stop is timed: for as long as the
    // program is kept from running meanwhile, the piston runs on at the
    // fill's speed.
    Volumeter *cell = m_instrument->units().cellVolumeter;
    std::unique_ptr<TestSupport::LoopStall> returnStall;
    const QMetaObject::Connection atTheLowerStop = connect(cell, &StepperUnit::endstopChanged, this, [&](int flags) {
        if (flags & 2)
            returnStall.reset(new TestSupport::LoopStall);
    });
    fill->click();
    QCOMPARE(fill->text(), QStringLiteral("Заполнение волюмометра\nВ ПРОЦЕССЕ"));
    QVERIFY(!child<QComboBox>(&dialog, "cmbUnit")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(fill->text(), QStringLiteral("Заполнить"), 40000);
    disconnect(atTheLowerStop);
    QVERIFY(returnStall);
    const qint64 stalledMs = returnStall->stalledMs();
    QVERIFY(child<QComboBox>(&dialog, "cmbUnit")->isEnabled());
    QVERIFY(child<QComboBox>(&dialog, "cmbInstrument")->isEnabled());
    QVERIFY(waitInstrumentIdle(m_instrument));
    const QByteArray trace = m_simulator.simulatorLog().mid(before);
    QCOMPARE(trace.count("StepperNull ActVol1"), 2);
    // Back up for half the stroke: about 2 of the 4 mm, ended with a stop.
    const double offMm = 0.5 + ServiceDialog::FillSpeedMmPerMin / 60.0 * stalledMs / 1000.0;
    QTRY_VERIFY2_WITH_TIMEOUT(std::abs(std::abs(cell->position().toMillimeters()) - 2.0) < offMm,
                              qPrintable(QStringLiteral("%1 mm; the program kept from running %2 ms")
                                             .arg(cell->position().toMillimeters())
                                             .arg(stalledMs)),
                              15000);
    QCOMPARE(cell->state(), int(StepperUnit::Idle));
}

void TestServiceDialogSim::fillStartsOnlyWithAVolumeter()
{
    ServiceDialog dialog(nullptr);
    select(dialog, 2);
    QMetaObject::invokeMethod(&dialog, "on_btnTouchVolumeterFill_clicked");
    QVERIFY(child<QComboBox>(&dialog, "cmbUnit")->isEnabled());
    QCOMPARE(child<QPushButton>(&dialog, "btnTouchVolumeterFill")->text(), QStringLiteral("Заполнить"));
}

void TestServiceDialogSim::calibrationZeroesAndSaveSendsNothing()
{
    Volumeter *cell = m_instrument->units().cellVolumeter;
    cell->subscribeSensors(true);
    QVERIFY(cell->setPressure(Measurements::Pressure::fromKilopascals(300.0)));
    QTRY_VERIFY_WITH_TIMEOUT(cell->pressure().toKilopascals() > 250.0, 20000);
    QVERIFY(cell->unlock());
    QVERIFY(waitInstrumentIdle(m_instrument));

    CalibrationDialog dialog(cell->sensor(0), cell, nullptr);
    child<QPushButton>(&dialog, "btnCalEnable")->click();
    child<QPushButton>(&dialog, "btnSave")->click();
    child<QPushButton>(&dialog, "btnZero")->click();
    QVERIFY(waitInstrumentIdle(m_instrument));
    QTRY_VERIFY(m_simulator.simulatorLog().contains("SensorNull SensPress1"));
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(cell->sensor(0)->value()) < 5000.0, 15000);
    cell->sensor(0)->read();
    QVERIFY(waitInstrumentIdle(m_instrument));
    QVERIFY2(std::abs(cell->sensor(0)->value()) < 5000.0, qPrintable(QString::number(cell->sensor(0)->value())));
    QVERIFY(!m_simulator.simulatorLog().contains("SensorCalStore"));
    cell->subscribeSensors(false);
}

void TestServiceDialogSim::tuningSendsTheThreeGains()
{
    TuneDialog dialog(m_instrument->units().loadFrame->controller(), nullptr);
    child<QPushButton>(&dialog, "btnEnableTuning")->click();
    child<QDoubleSpinBox>(&dialog, "spinValueP")->setValue(1.5);
    child<QDoubleSpinBox>(&dialog, "spinValueI")->setValue(0.25);
    child<QDoubleSpinBox>(&dialog, "spinValueD")->setValue(1234567.123456);
    const int before = m_simulator.simulatorLog().size();
    child<QPushButton>(&dialog, "btnSetValues")->click();
    QVERIFY(waitInstrumentIdle(m_instrument));
    QTRY_VERIFY(m_simulator.simulatorLog().mid(before).contains("ControllerSetKd"));
    const QByteArray trace = m_simulator.simulatorLog().mid(before);
    const int kp = trace.indexOf("ControllerSetKp CtrlLoad0: 1.5");
    const int ki = trace.indexOf("ControllerSetKi CtrlLoad0: 0.25");
    const int kd = trace.indexOf("ControllerSetKd CtrlLoad0: 1234567");
    QVERIFY2(kp >= 0 && ki > kp && kd > ki, trace.constData());
}

// A set point typed for the load frame is not cut to the maximum of the unit
// shown before it, and "Задать" sends what was typed.
void TestServiceDialogSim::eachUnitKeepsItsOwnSetPoint()
{
    InstrumentConfig *config = m_instrument->config();
    UnitConfig *frameConfig = config->unitConfig(QStringLiteral("loadFrame"));
    UnitConfig *shearConfig = config->unitConfig(QStringLiteral("shearDevice"));
    const Measurements::Force frameMax = frameConfig->maxForce;
    const Measurements::Force shearMax = shearConfig->maxForce;
    frameConfig->maxForce = Measurements::Force::fromKilonewtons(25.0);
    shearConfig->maxForce = Measurements::Force::fromKilonewtons(8.5);

    ServiceDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *setPoint = child<QDoubleSpinBox>(&dialog, "spinSetPoint");
    choose(dialog, 2);
    setPoint->setFocus();
    setPoint->selectAll();
    QTest::keyClicks(setPoint, QStringLiteral("20"));
    QTest::keyClick(setPoint, Qt::Key_Enter);
    QCOMPARE(setPoint->value(), 20.0);
    // Straight from the shear device, whose maximum the box still has as the
    // frame is shown again.
    choose(dialog, 3);
    QCOMPARE(setPoint->maximum(), 8.5);
    choose(dialog, 2);
    QCOMPARE(setPoint->maximum(), 25.0);
    QCOMPARE(setPoint->value(), 20.0);

    const int before = m_simulator.simulatorLog().size();
    click(dialog, "btnTouchControllerSet");
    QVERIFY(waitInstrumentIdle(m_instrument));
    QTRY_VERIFY(!targets(m_simulator.simulatorLog().mid(before), "CtrlLoad0").isEmpty());
    const double force = targets(m_simulator.simulatorLog().mid(before), "CtrlLoad0").first();
    QVERIFY2(std::abs(force - 20000.0) <= 4.0 + 0.01, qPrintable(QString::number(force)));
    click(dialog, "btnTouchControllerCancel");

    frameConfig->maxForce = frameMax;
    shearConfig->maxForce = shearMax;
}

// A stop the board does not take leaves the frame running: the unit claims
// the run the board confirmed, the dialog shows it moving and says that the
// command was refused; the stop the board takes ends it.
void TestServiceDialogSim::aRefusedStopLeavesTheDriveRunning()
{
    LoadFrame *frame = m_instrument->units().loadFrame;
    ServiceDialog dialog(nullptr);
    runFrameDown(dialog);
    QVERIFY(!QTest::currentTestFailed());
    auto *notice = child<QLabel>(&dialog, "lblMotionNotice");
    auto *stop = child<QPushButton>(&dialog, "btnTouchStop");
    auto *down = child<QPushButton>(&dialog, "btnTouchMoveDown");
    QVERIFY(!notice->isVisible());

    QVERIFY(m_simulator.refuseCommands(QStringLiteral("ActLoad0"), ControllerCommand::StepperStop));
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator.simulatorLog().contains("control: refuse ActLoad0"), 15000);
    QSignalSpy refused(frame, &StepperUnit::motionRefused);
    click(dialog, "btnTouchStop");
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, 15000);
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains(QStringLiteral("не принял")), qPrintable(notice->text()));
    QCOMPARE(frame->state(), int(StepperUnit::MovingDown));
    QVERIFY(down->isChecked());
    QVERIFY(!stop->isChecked());
    QVERIFY(frameRate() != 0.0);

    QVERIFY(m_simulator.acceptCommands(QStringLiteral("ActLoad0")));
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator.simulatorLog().contains("control: accept ActLoad0"), 15000);
    click(dialog, "btnTouchStop");
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::Idle), 15000);
    QVERIFY(stop->isChecked());
    QVERIFY(!notice->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(frameRate(), 0.0, 15000);
}

// The port pulled while the frame moves up: the dialog says so at once and
// offers no motion while it is away; the unit claims no motion; after the
// return a speed change moves nothing until a motion button is pressed.
void TestServiceDialogSim::aLostPortMovesNothingUnasked()
{
    RestoreManager &restore = RestoreManager::instance();
    restore.setReconnectionInterval(300);
    restore.scan();
    LoadFrame *frame = m_instrument->units().loadFrame;
    const auto rate = [this] { return m_simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond; };

    ServiceDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    choose(dialog, 2);
    auto *notice = child<QLabel>(&dialog, "lblConnectionLost");
    auto *up = child<QPushButton>(&dialog, "btnTouchMoveUp");
    auto *down = child<QPushButton>(&dialog, "btnTouchMoveDown");
    auto *stop = child<QPushButton>(&dialog, "btnTouchStop");
    QVERIFY(!notice->isVisible());
    // 10 mm/min, away from an end stop: the frame is still on its way when the port goes.
    auto *slider = child<QSlider>(&dialog, "sliderSpeed");
    QTest::keyClick(slider, Qt::Key_Home);
    QTest::keyClick(slider, Qt::Key_PageUp);
    QCOMPARE(slider->value(), 10);
    const bool downwards = !child<IndicatorWidget>(&dialog, "wgtEndstopBottom")->isActive();
    click(dialog, downwards ? "btnTouchMoveDown" : "btnTouchMoveUp");
    const int moving = downwards ? StepperUnit::MovingDown : StepperUnit::MovingUp;
    QTRY_COMPARE(frame->state(), moving);
    QVERIFY((downwards ? down : up)->isChecked());
    QTRY_VERIFY(rate() != 0.0);

    QVERIFY(m_simulator.dropPort());
    QTRY_VERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains(m_port), qPrintable(notice->text()));
    QVERIFY(!up->isEnabled());
    QVERIFY(!down->isEnabled());
    QVERIFY(!stop->isEnabled());
    QVERIFY(!child<QPushButton>(&dialog, "btnTouchControllerSet")->isEnabled());
    QCOMPARE(frame->state(), int(StepperUnit::Idle));
    QVERIFY(stop->isChecked());
    click(dialog, downwards ? "btnTouchMoveDown" : "btnTouchMoveUp"); // a dead button
    QCOMPARE(frame->state(), int(StepperUnit::Idle));

    QVERIFY2(m_simulator.restorePort(), qPrintable(m_simulator.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_instrument->isConnectionLost(), 10000);
    QVERIFY(!notice->isVisible());
    QVERIFY(up->isEnabled() && down->isEnabled() && stop->isEnabled());
    QVERIFY(stop->isChecked());

    // A speed change alone starts nothing.
    QTest::keyClick(slider, Qt::Key_PageUp);
    QCOMPARE(slider->value(), 20);
    QVERIFY(waitInstrumentIdle(m_instrument));
    QCOMPARE(rate(), 0.0);
    QCOMPARE(frame->state(), int(StepperUnit::Idle));

    // Asked again, it moves.
    click(dialog, downwards ? "btnTouchMoveDown" : "btnTouchMoveUp");
    QTRY_VERIFY(rate() != 0.0);
    QTRY_COMPARE(frame->state(), moving);
    click(dialog, "btnTouchStop");
    QTRY_COMPARE(rate(), 0.0);
    QTRY_COMPARE(frame->state(), int(StepperUnit::Idle));
    restore.setReconnectionInterval(RestoreManager::DefaultReconnectionInterval);
}

// The port pulled from a board that stays powered while the frame runs: the
// frame runs on meanwhile; at the return it is halted, the program log says
// so, and the dialog shows the frame stopped and says why.
void TestServiceDialogSim::aDriveRunningAtTheLossIsHaltedAtTheReturn()
{
    RestoreManager &restore = RestoreManager::instance();
    restore.setReconnectionInterval(300);
    restore.scan();
    LoadFrame *frame = m_instrument->units().loadFrame;
    ServiceDialog dialog(nullptr);
    runFrameDown(dialog);
    QVERIFY(!QTest::currentTestFailed());
    auto *notice = child<QLabel>(&dialog, "lblMotionNotice");

    MessageRecorder log;
    QVERIFY(m_simulator.dropPort());
    QTRY_VERIFY_WITH_TIMEOUT(m_instrument->isConnectionLost(), 15000);
    const double runningRate = frameRate();
    QVERIFY2(runningRate != 0.0, "the board stays on and its drive runs on while the port is away");

    QVERIFY2(m_simulator.restorePort(), qPrintable(m_simulator.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_instrument->isConnectionLost(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(frameRate(), 0.0, 15000);
    QVERIFY(waitInstrumentIdle(m_instrument));
    QCOMPARE(frame->state(), int(StepperUnit::Idle));
    QVERIFY(child<QPushButton>(&dialog, "btnTouchStop")->isChecked());
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains(QStringLiteral("остановлен")), qPrintable(notice->text()));
    const QString halted = QStringLiteral("приводы, двигавшиеся до потери связи, остановлены (%1)").arg(frame->name());
    QVERIFY2(log.count(halted) == 1, qPrintable(log.messages().join(QLatin1Char('\n'))));
    restore.setReconnectionInterval(RestoreManager::DefaultReconnectionInterval);
}

// The port pulled while the frame runs and put back with the board refusing
// the frame's stop: the halt at the return is refused, and the dialog says the
// frame still runs; a stop taken later ends it.
void TestServiceDialogSim::aRefusedHaltAtTheReturnSaysTheDriveRuns()
{
    RestoreManager &restore = RestoreManager::instance();
    restore.setReconnectionInterval(300);
    restore.scan();
    LoadFrame *frame = m_instrument->units().loadFrame;
    ServiceDialog dialog(nullptr);
    runFrameDown(dialog);
    QVERIFY(!QTest::currentTestFailed());
    auto *notice = child<QLabel>(&dialog, "lblMotionNotice");

    QVERIFY(m_simulator.dropPort());
    QTRY_VERIFY_WITH_TIMEOUT(m_instrument->isConnectionLost(), 15000);
    QVERIFY(m_simulator.refuseCommands(QStringLiteral("ActLoad0"), ControllerCommand::StepperSpeed));
    QSignalSpy refused(frame, &StepperUnit::motionRefused);
    QVERIFY2(m_simulator.restorePort(), qPrintable(m_simulator.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_instrument->isConnectionLost(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, 15000);
    QVERIFY(frameRate() != 0.0);
    QCOMPARE(frame->state(), int(StepperUnit::MovingDown));
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains(QStringLiteral("продолжает движение")), qPrintable(notice->text()));
    QVERIFY2(!notice->text().contains(QStringLiteral("не изменилось")), qPrintable(notice->text()));
    QVERIFY(child<QPushButton>(&dialog, "btnTouchMoveDown")->isChecked());

    QVERIFY(m_simulator.acceptCommands(QStringLiteral("ActLoad0")));
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator.simulatorLog().contains("control: accept ActLoad0"), 15000);
    click(dialog, "btnTouchStop");
    QTRY_COMPARE_WITH_TIMEOUT(frameRate(), 0.0, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::Idle), 15000);
    restore.setReconnectionInterval(RestoreManager::DefaultReconnectionInterval);
}

// The board falls silent behind its port while the dialog runs the frame
// and no test is open: the dialog names a silent controller, not a missing
// port, about five seconds after the board's last answer; the board is asked
// again at the poll period although nothing polls it, and found again when
// it answers; the frame that ran on meanwhile is halted then, as after a
// pulled port.
void TestServiceDialogSim::aSilentBoardIsAskedAgainUntilItAnswers()
{
    LoadFrame *frame = m_instrument->units().loadFrame;
    ServiceDialog dialog(nullptr);
    runFrameDown(dialog);
    QVERIFY(!QTest::currentTestFailed());
    auto *lost = child<QLabel>(&dialog, "lblConnectionLost");
    auto *notice = child<QLabel>(&dialog, "lblMotionNotice");

    TestSupport::LoopStall stall;
    QElapsedTimer sinceMute;
    QVERIFY(m_simulator.muteBoard());
    sinceMute.start();
    QTRY_VERIFY_WITH_TIMEOUT(lost->isVisible(), 60000);
    const qint64 shownAfter = sinceMute.elapsed();
    QVERIFY2(stall.cameWithin(shownAfter, 4000, 8000), qPrintable(stall.came(shownAfter)));
    QVERIFY(m_instrument->isSilent());
    QVERIFY2(lost->text().contains(QStringLiteral("не отвечает")), qPrintable(lost->text()));
    QVERIFY2(!lost->text().contains(QStringLiteral("недоступен")), qPrintable(lost->text()));
    // Still asked while silent: the trace counts the requests it does not hear.
    const auto unheard = [this] { return m_simulator.simulatorLog().count("not heard"); };
    const int before = unheard();
    QTRY_VERIFY_WITH_TIMEOUT(unheard() >= before + 3, 15000);
    const double runningRate = frameRate();
    QVERIFY2(runningRate != 0.0, "the silent board's drive runs on");

    QVERIFY(m_simulator.unmuteBoard());
    QTRY_VERIFY_WITH_TIMEOUT(!m_instrument->isConnectionLost(), 15000);
    QTRY_VERIFY(!lost->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(frameRate(), 0.0, 15000);
    QVERIFY(waitInstrumentIdle(m_instrument));
    QCOMPARE(frame->state(), int(StepperUnit::Idle));
    QVERIFY(child<QPushButton>(&dialog, "btnTouchStop")->isChecked());
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains(QStringLiteral("остановлен")), qPrintable(notice->text()));
}

// A board that answers every request, each 1.5 s late (six times the
// response time-out), while the dialog polls it and runs its frame: it is
// never taken for a silent one, and the frame stops at the dialog's stop
// once the board is quick again.
void TestServiceDialogSim::aSlowBoardIsNotTakenForASilentOne()
{
    ServiceDialog dialog(nullptr);
    runFrameDown(dialog);
    QVERIFY(!QTest::currentTestFailed());
    auto *lost = child<QLabel>(&dialog, "lblConnectionLost");
    QSignalSpy silence(m_instrument, &Instrument::silenceChanged);
    QSignalSpy connection(m_instrument, &Instrument::connectionLostChanged);

    const int from = m_simulator.simulatorLog().size();
    QVERIFY(m_simulator.slowAnswers(1500));
    const auto slowAnswers = [this, from] { return m_simulator.simulatorLog().mid(from).count("ms late (slow)"); };
    // Fifteen seconds of slow answers at least: three silences' worth.
    QTRY_VERIFY_WITH_TIMEOUT(slowAnswers() >= 10, 90000);
    // Unless the machine's load kept the board itself from answering for as
    // long as a silence (its own trace says so).
    const double gap = SimulatorFixture::longestSlowAnswerGap(m_simulator.simulatorLog().mid(from));
    const bool answeredThroughout = gap < Instrument::SilenceMs / 1000.0;
    if (answeredThroughout) {
        QVERIFY2(silence.isEmpty(), qPrintable(QStringLiteral("answers at most %1 s apart").arg(gap)));
        QCOMPARE(connection.count(), 0);
        QVERIFY(!lost->isVisible());
    }

    QVERIFY(m_simulator.slowAnswers(0));
    click(dialog, "btnTouchStop");
    QTRY_COMPARE_WITH_TIMEOUT(frameRate(), 0.0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_instrument->units().loadFrame->state(), int(StepperUnit::Idle), 30000);
    if (answeredThroughout)
        QCOMPARE(silence.count(), 0);
}

// While the port is away the readouts stay shown, marked as not current as
// the panels mark theirs, and the commands that ask the board for data or
// end its polls are disabled; at the return both are as before.
void TestServiceDialogSim::aLostPortMarksTheReadoutsAndDisablesTheirCommands()
{
    RestoreManager &restore = RestoreManager::instance();
    restore.setReconnectionInterval(300);
    restore.scan();
    ServiceDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    choose(dialog, 2);
    auto *force = child<QLabel>(&dialog, "lblBigForceValue");
    QVERIFY(force);
    auto *disconnect = child<QPushButton>(&dialog, "btnEmergencyDisconnect");
    auto *polling = child<QPushButton>(&dialog, "btnEnableUnitPolling");
    const QString stale = QStringLiteral("Нет связи с прибором: показание не обновляется");
    auto marked = [force, &stale] { return force->toolTip() == stale && force->styleSheet().contains("#8c8c8c"); };
    QVERIFY(!marked());
    QVERIFY(force->toolTip().isEmpty());
    QVERIFY(disconnect->isEnabled() && polling->isEnabled());

    QVERIFY(m_simulator.dropPort());
    QTRY_VERIFY_WITH_TIMEOUT(m_instrument->isConnectionLost(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(marked(), 15000);
    QVERIFY(!disconnect->isEnabled());
    QVERIFY(!polling->isEnabled());
    // The temperatures are not the board's: not marked.
    for (QLabel *temperature : dialog.findChildren<QLabel *>(QStringLiteral("lblBigTemperatureValue")))
        QVERIFY(temperature->toolTip().isEmpty());

    QVERIFY2(m_simulator.restorePort(), qPrintable(m_simulator.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_instrument->isConnectionLost(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!marked() && force->toolTip().isEmpty(), 15000);
    QVERIFY(disconnect->isEnabled() && polling->isEnabled());
    restore.setReconnectionInterval(RestoreManager::DefaultReconnectionInterval);
}

void TestServiceDialogSim::aMotionAtNoSpeedIsRefusedWithAMessage_data()
{
    QTest::addColumn<int>("unit");
    QTest::newRow("cell volumeter") << 0;
    QTest::newRow("pore volumeter") << 1;
    QTest::newRow("load frame") << 2;
}

// A unit whose settings give it a maximum speed of 0 cannot move: a click
// on a motion button sends the board nothing and the dialog says why.
void TestServiceDialogSim::aMotionAtNoSpeedIsRefusedWithAMessage()
{
    QFETCH(int, unit);
    InstrumentConfig *config = SettingsManager::instance().instrumentConfig(m_instrument->name());
    for (UnitConfig *each : config->units)
        each->reducer.maxSpeed = 0;
    ServiceDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    choose(dialog, unit);
    QCOMPARE(child<QLabel>(&dialog, "lblMaxSpeed")->text(), QStringLiteral("0"));
    const InstrumentUnits units = m_instrument->units();
    StepperUnit *stepper = unit == 0   ? static_cast<StepperUnit *>(units.cellVolumeter)
                           : unit == 1 ? static_cast<StepperUnit *>(units.poreVolumeter)
                                       : static_cast<StepperUnit *>(units.loadFrame);
    QVERIFY(waitInstrumentIdle(m_instrument));
    const int requests = m_simulator.simulatorLog().count("StepperStop");
    auto *notice = child<QLabel>(&dialog, "lblMotionNotice");
    QVERIFY(!notice->isVisible());

    // Whichever way is not at its end stop.
    auto *up = child<QPushButton>(&dialog, "btnTouchMoveUp");
    QTRY_VERIFY(up->isEnabled() || child<QPushButton>(&dialog, "btnTouchMoveDown")->isEnabled());
    click(dialog, up->isEnabled() ? "btnTouchMoveUp" : "btnTouchMoveDown");
    QTRY_VERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains(QStringLiteral("максимальная скорость")), qPrintable(notice->text()));
    QVERIFY(child<QPushButton>(&dialog, "btnTouchStop")->isChecked());
    QVERIFY(waitInstrumentIdle(m_instrument));
    QCOMPARE(stepper->state(), int(StepperUnit::Idle));
    QCOMPARE(m_simulator.simulatorLog().count("StepperStop"), requests);
    for (UnitConfig *each : config->units)
        each->reducer.maxSpeed = 200;
}

QTEST_MAIN(TestServiceDialogSim)
#include "tst_servicedialogsim.moc"
