// The motion state machine of a driven unit (the load frame of an instrument on a
// board on a pseudo-terminal): speeds to step rates, refused free runs, end
// stops, the travel limit, the regulator states and the unit errors.

#include "Controller.h"
#include "FakeBoard.h"
#include "LoadFrame.h"
#include "ResumeReason.h"
#include "Sensor.h"
#include "Stepper.h"
#include "UnitRig.h"

#include "TestClock.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <cmath>

using Measurements::Speed;
using namespace ControllerCommand;

namespace {

enum Action { Up, Down, Stop };

bool act(StepperUnit *unit, int action, double mmPerMinute)
{
    const Speed speed = Speed::fromMillimetersPerMinute(mmPerMinute);
    switch (action) {
    case Up: return unit->moveUp(speed);
    case Down: return unit->moveDown(speed);
    default: return unit->stop();
    }
}

// Brings the unit into a regulated state: Setting, Unsetting or Locked.
void engage(UnitRig &rig, StepperUnit *unit, int state)
{
    if (state == StepperUnit::Unsetting)
        QVERIFY(unit->unsetTarget());
    else
        QVERIFY(unit->setTarget(100.0));
    if (state == StepperUnit::Locked)
        emit unit->controller()->statusChanged(1);
    QCOMPARE(unit->state(), state);
    rig.takeSent();
}

void configureTravel(InstrumentConfig *config)
{
    UnitConfig *unit = config->unitConfig(QStringLiteral("loadFrame"));
    unit->reducer.stepDistance = Measurements::Length::fromMicrometers(1.0);
    unit->distance = Measurements::Length::fromMillimeters(50.0);
}

} // namespace

class TestStepperUnit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Measurements::registerMetaTypes(); }

    void motion_data();
    void motion();
    void stateFollowsTheBoardsAnswer_data();
    void stateFollowsTheBoardsAnswer();
    void aLostPortLeavesNoFreeRun();
    void freeRunRefusedWhileRegulated_data();
    void freeRunRefusedWhileRegulated();
    void endstops_data();
    void endstops();
    void travelLimit_data();
    void travelLimit();
    void travelLimitInwardOnlyLogs();
    void setTargetSubscribesOnce();
    void releaseUnlocksOnStatus();
    void settingPolledAgainAfterALostConnection();
    void holdReadLateIsTimedBefore_data();
    void holdReadLateIsTimedBefore();
    void targetAnswerIsTimedAtItsRead_data();
    void targetAnswerIsTimedAtItsRead();
    void unlockDropsSubscription();
    void speedScaling();
    void stateNames_data();
    void stateNames();
    void unitErrors_data();
    void unitErrors();
};

void TestStepperUnit::motion_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<double>("stepUm");
    QTest::addColumn<int>("action");
    QTest::addColumn<double>("mmPerMinute");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("code"); // -1: nothing sent
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("state");

    QTest::newRow("up, direction 1") << 1 << 1.0 << int(Up) << 1.0 << true << int(StepperSpeed) << -16.6667
                                     << int(StepperUnit::MovingUp);
    QTest::newRow("up, direction 0") << 0 << 1.0 << int(Up) << 1.0 << true << int(StepperSpeed) << 16.6667
                                     << int(StepperUnit::MovingUp);
    QTest::newRow("down, direction 1, half a micrometre")
        << 1 << 0.5 << int(Down) << 1.0 << true << int(StepperSpeed) << 33.3333 << int(StepperUnit::MovingDown);
    QTest::newRow("down, direction 0") << 0 << 2.0 << int(Down) << 6.0 << true << int(StepperSpeed) << -50.0
                                       << int(StepperUnit::MovingDown);
    QTest::newRow("up at zero speed stops the drive")
        << 1 << 1.0 << int(Up) << 0.0 << true << int(StepperStop) << 0.0 << int(StepperUnit::MovingUp);
    QTest::newRow("stop") << 1 << 1.0 << int(Stop) << 0.0 << true << int(StepperStop) << 0.0
                          << int(StepperUnit::Idle);
    QTest::newRow("no step distance configured")
        << 1 << 0.0 << int(Up) << 1.0 << false << -1 << 0.0 << int(StepperUnit::Idle);
    QTest::newRow("NaN speed") << 1 << 1.0 << int(Down) << std::nan("") << false << -1 << 0.0
                               << int(StepperUnit::Idle);
}

void TestStepperUnit::motion()
{
    QFETCH(int, direction);
    QFETCH(double, stepUm);
    QFETCH(int, action);
    QFETCH(double, mmPerMinute);
    QFETCH(bool, accepted);
    QFETCH(int, code);
    QFETCH(double, rate);
    QFETCH(int, state);

    UnitRig rig([&](InstrumentConfig *config) {
        UnitConfig *unit = config->unitConfig(QStringLiteral("loadFrame"));
        unit->direction = direction;
        unit->reducer.stepDistance = Measurements::Length::fromMicrometers(stepUm);
    });
    LoadFrame *unit = rig.units().loadFrame;

    QCOMPARE(act(unit, action, mmPerMinute), accepted);
    const QList<SentCommand> sent = rig.takeSent();
    QCOMPARE(unit->state(), state); // once the board has taken the command
    if (code < 0) {
        QVERIFY(sent.isEmpty());
        return;
    }
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).code(), code);
    QCOMPARE(sent.at(0).index(), 2); // ActLoad0
    if (code == StepperSpeed)
        QVERIFY2(std::abs(sent.at(0).floatValue() - rate) < 1e-3, qPrintable(QString::number(sent.at(0).floatValue())));
}

void TestStepperUnit::stateFollowsTheBoardsAnswer_data()
{
    QTest::addColumn<int>("before"); // the state the board confirmed first
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("after");

    QTest::newRow("up taken") << int(StepperUnit::Idle) << int(Up) << true << int(StepperUnit::MovingUp);
    QTest::newRow("up refused") << int(StepperUnit::Idle) << int(Up) << false << int(StepperUnit::Idle);
    QTest::newRow("down taken while moving up")
        << int(StepperUnit::MovingUp) << int(Down) << true << int(StepperUnit::MovingDown);
    QTest::newRow("speed change refused while moving up")
        << int(StepperUnit::MovingUp) << int(Up) << false << int(StepperUnit::MovingUp);
    QTest::newRow("reversal refused while moving up")
        << int(StepperUnit::MovingUp) << int(Down) << false << int(StepperUnit::MovingUp);
    QTest::newRow("stop refused while moving down")
        << int(StepperUnit::MovingDown) << int(Stop) << false << int(StepperUnit::MovingDown);
    QTest::newRow("stop taken") << int(StepperUnit::MovingDown) << int(Stop) << true << int(StepperUnit::Idle);
}

// The state changes when the board has taken a free run, not when it is
// queued; a command the board does not take changes nothing and is reported:
// a drive the board confirmed running runs on after a refused stop.
void TestStepperUnit::stateFollowsTheBoardsAnswer()
{
    QFETCH(int, before);
    QFETCH(int, action);
    QFETCH(bool, taken);
    QFETCH(int, after);
    UnitRig rig([](InstrumentConfig *config) { configureTravel(config); });
    LoadFrame *unit = rig.units().loadFrame;
    if (before != StepperUnit::Idle) {
        QVERIFY(act(unit, before == StepperUnit::MovingUp ? Up : Down, 1.0));
        rig.takeSent();
        QCOMPARE(unit->state(), before);
    }

    rig.board.setAnswerDelay(200);
    if (!taken)
        rig.board.setExceptions(1); // the first frame ends the command
    QSignalSpy refused(unit, &StepperUnit::motionRefused);
    QVERIFY(act(unit, action, 2.0));
    QCOMPARE(unit->state(), before); // queued only
    rig.takeSent();
    QCOMPARE(unit->state(), after);
    QCOMPARE(refused.count(), taken ? 0 : 1);
    if (!taken)
        QCOMPARE(refused.at(0).at(0).toInt(), after);
}

// A port that goes away outside a test: a confirmed free run is claimed no
// more, and its late answer changes nothing.
void TestStepperUnit::aLostPortLeavesNoFreeRun()
{
    UnitRig rig([](InstrumentConfig *config) { configureTravel(config); });
    LoadFrame *unit = rig.units().loadFrame;
    QVERIFY(unit->moveUp(Speed::fromMillimetersPerMinute(1.0)));
    rig.takeSent();
    QCOMPARE(unit->state(), int(StepperUnit::MovingUp));

    rig.instrument->setConnectionLost(true);
    QCOMPARE(unit->state(), int(StepperUnit::Idle));
    rig.instrument->setConnectionLost(false);

    rig.board.setAnswerDelay(100);
    QVERIFY(unit->moveDown(Speed::fromMillimetersPerMinute(1.0)));
    rig.instrument->setConnectionLost(true);
    rig.takeSent();
    QCOMPARE(unit->state(), int(StepperUnit::Idle));
    rig.instrument->setConnectionLost(false);

    // During a test the experiment decides.
    QVERIFY(unit->moveUp(Speed::fromMillimetersPerMinute(1.0)));
    rig.takeSent();
    rig.instrument->setState(Instrument::Running);
    rig.instrument->setConnectionLost(true);
    QCOMPARE(unit->state(), int(StepperUnit::MovingUp));
}

void TestStepperUnit::freeRunRefusedWhileRegulated_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("action");
    const int states[] = {StepperUnit::Setting, StepperUnit::Unsetting, StepperUnit::Locked};
    const char *const actions[] = {"moveUp", "moveDown", "stop"};
    for (int state : states) {
        for (int action = Up; action <= Stop; ++action) {
            QTest::addRow("%s while %s", actions[action], qPrintable(StepperUnit::stateName(state)))
                << state << action;
        }
    }
}

void TestStepperUnit::freeRunRefusedWhileRegulated()
{
    QFETCH(int, state);
    QFETCH(int, action);
    UnitRig rig([](InstrumentConfig *config) { configureTravel(config); });
    LoadFrame *unit = rig.units().loadFrame;
    engage(rig, unit, state);

    QSignalSpy queued(rig.client(), &InstrumentClient::queueSizeChanged);
    QVERIFY(!act(unit, action, 1.0));
    QCOMPARE(queued.count(), 0);
    QCOMPARE(unit->state(), state);

    // unlock makes the stop possible.
    QVERIFY(unit->unlock());
    QCOMPARE(unit->state(), int(StepperUnit::Idle));
    QVERIFY(unit->stop());
    QCOMPARE(UnitRig::codes(rig.takeSent()), (QList<int>{ControllerLock, StepperStop}));
}

void TestStepperUnit::endstops_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("state");

    QTest::newRow("bit 0, direction 1: lower") << 1 << 1 << 2 << int(StepperUnit::Idle);
    QTest::newRow("bit 1, direction 1: upper") << 1 << 2 << 1 << int(StepperUnit::Idle);
    QTest::newRow("bit 0, direction 0: upper") << 0 << 1 << 1 << int(StepperUnit::Idle);
    QTest::newRow("bit 1, direction 0: lower") << 0 << 2 << 2 << int(StepperUnit::Idle);
    QTest::newRow("both bits, direction 0") << 0 << 3 << 3 << int(StepperUnit::Idle);
    QTest::newRow("both bits, direction 1") << 1 << 3 << 3 << int(StepperUnit::Idle);
    QTest::newRow("no bit keeps moving") << 1 << 0 << 0 << int(StepperUnit::MovingUp);
    QTest::newRow("other bits are no end stop") << 0 << 4 << 0 << int(StepperUnit::MovingUp);
}

void TestStepperUnit::endstops()
{
    QFETCH(int, direction);
    QFETCH(int, status);
    QFETCH(int, flags);
    QFETCH(int, state);
    UnitRig rig([&](InstrumentConfig *config) {
        configureTravel(config);
        config->unitConfig(QStringLiteral("loadFrame"))->direction = direction;
    });
    LoadFrame *unit = rig.units().loadFrame;
    QVERIFY(unit->moveUp(Speed::fromMillimetersPerMinute(1.0)));
    rig.takeSent();

    QSignalSpy endstops(unit, &StepperUnit::endstopChanged);
    emit unit->stepper()->statusChanged(status);
    QCOMPARE(endstops.count(), 1);
    QCOMPARE(endstops.at(0).at(0).toInt(), flags);
    QCOMPARE(unit->state(), state);
    // Entering Idle at an end stop sends nothing itself.
    QVERIFY(rig.takeSent().isEmpty());
}

void TestStepperUnit::travelLimit_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("sign");
    QTest::newRow("MovingUp") << int(StepperUnit::MovingUp) << 1;
    QTest::newRow("MovingDown, negative side") << int(StepperUnit::MovingDown) << -1;
    QTest::newRow("Setting") << int(StepperUnit::Setting) << 1;
    QTest::newRow("Unsetting") << int(StepperUnit::Unsetting) << -1;
    QTest::newRow("Locked") << int(StepperUnit::Locked) << 1;
}

void TestStepperUnit::travelLimit()
{
    QFETCH(int, state);
    QFETCH(int, sign);
    // 1 µm per step and 50 mm of travel: the limit is 55 mm, 55000 steps.
    UnitRig rig([](InstrumentConfig *config) { configureTravel(config); });
    LoadFrame *unit = rig.units().loadFrame;
    if (state == StepperUnit::MovingUp || state == StepperUnit::MovingDown) {
        QVERIFY(state == StepperUnit::MovingUp ? unit->moveUp(Speed::fromMillimetersPerMinute(1.0))
                                               : unit->moveDown(Speed::fromMillimetersPerMinute(1.0)));
        rig.takeSent();
    } else {
        engage(rig, unit, state);
    }
    QSignalSpy positions(unit, &StepperUnit::positionChanged);

    emit unit->stepper()->positionChanged(sign * 55000);
    QCOMPARE(unit->state(), state);
    QVERIFY(rig.takeSent().isEmpty());
    QCOMPARE(positions.count(), 1);
    QCOMPARE(unit->position().toMillimeters(), sign * 55.0);

    emit unit->stepper()->positionChanged(sign * 55001);
    QCOMPARE(positions.count(), 2);
    QCOMPARE(unit->controller()->subscriberCount(1), 0);
    const QList<SentCommand> sent = rig.takeSent();
    QCOMPARE(unit->state(), int(StepperUnit::Idle));
    QCOMPARE(UnitRig::codes(sent), (QList<int>{ControllerLock, StepperStop}));
    QCOMPARE(sent.at(0).intValue(), 0); // unlock
}

void TestStepperUnit::travelLimitInwardOnlyLogs()
{
    UnitRig rig([](InstrumentConfig *config) { configureTravel(config); });
    LoadFrame *unit = rig.units().loadFrame;
    emit unit->stepper()->positionChanged(-56000);
    rig.takeSent();
    QVERIFY(unit->moveUp(Speed::fromMillimetersPerMinute(1.0)));
    rig.takeSent();

    MessageRecorder log;
    emit unit->stepper()->positionChanged(-55500);
    QCOMPARE(unit->state(), int(StepperUnit::MovingUp));
    QVERIFY(rig.takeSent().isEmpty());
    QCOMPARE(log.count(QStringLiteral("position=-55.5")), 1);
    QCOMPARE(log.count(QStringLiteral("position overload max value")), 0);
}

void TestStepperUnit::setTargetSubscribesOnce()
{
    UnitRig rig;
    LoadFrame *unit = rig.units().loadFrame;
    QSignalSpy states(unit, &StepperUnit::stateChanged);

    QVERIFY(unit->setTarget(120.0));
    QVERIFY(unit->setTarget(130.0));
    QCOMPARE(unit->state(), int(StepperUnit::Setting));
    QCOMPARE(states.count(), 1);
    QCOMPARE(unit->controller()->subscriberCount(1), 1);

    const QList<SentCommand> sent = rig.takeSent();
    QList<int> commands = UnitRig::codes(sent);
    commands.removeAll(ControllerStatus); // the subscription's polls
    // The second lock equals the first, still waiting, and runs once.
    QCOMPARE(commands, (QList<int>{ControllerSet, ControllerLock, ControllerSet}));
    QCOMPARE(sent.at(0).floatValue(), 120.0f);
    QCOMPARE(sent.at(0).index(), 13); // CtrlLoad0
    QCOMPARE(sent.at(1).intValue(), int(LockFast));

    // A zero status changes nothing; the first non-zero one locks and drops the poll.
    emit unit->controller()->statusChanged(0);
    QCOMPARE(unit->state(), int(StepperUnit::Setting));
    emit unit->controller()->statusChanged(1);
    QCOMPARE(unit->state(), int(StepperUnit::Locked));
    QCOMPARE(unit->controller()->subscriberCount(1), 0);
    QVERIFY(!unit->controller()->isPolling());
    // Later reports leave a locked unit alone.
    emit unit->controller()->statusChanged(2);
    QCOMPARE(unit->state(), int(StepperUnit::Locked));
    QVERIFY(rig.takeSent().isEmpty());
}

void TestStepperUnit::releaseUnlocksOnStatus()
{
    UnitRig rig;
    LoadFrame *unit = rig.units().loadFrame;
    engage(rig, unit, StepperUnit::Locked);

    QVERIFY(unit->releaseForce());
    QCOMPARE(unit->state(), int(StepperUnit::Unsetting));
    QCOMPARE(unit->controller()->subscriberCount(1), 1);
    QList<SentCommand> sent = rig.takeSent();
    QCOMPARE(sent.at(0).code(), int(ControllerSet));
    QCOMPARE(sent.at(0).floatValue(), 0.0f);

    emit unit->controller()->statusChanged(1);
    QCOMPARE(unit->state(), int(StepperUnit::Idle));
    QCOMPARE(unit->controller()->subscriberCount(1), 0);
    sent = rig.takeSent();
    QCOMPARE(UnitRig::codes(sent), (QList<int>{ControllerLock}));
    QCOMPARE(sent.at(0).intValue(), int(Unlock));
}

// A board that falls silent while the regulator approaches its target: the
// failed status read drops every poll of the instrument. Once the connection
// is back, its status request polls the regulator again until it holds the
// target; one read of a status not yet reached left the unit Setting for ever.
void TestStepperUnit::settingPolledAgainAfterALostConnection()
{
    UnitRig rig;
    LoadFrame *unit = rig.units().loadFrame;
    QSignalSpy errors(rig.instrument.get(), &Instrument::errorOccured);
    rig.reportAll = false;
    rig.report(13, 0); // CtrlLoad0: the target not reached yet
    rig.board.setSilent(true);
    QVERIFY(unit->setTarget(120.0));
    QVERIFY(QTest::qWaitFor([&] { return errors.count() > 0; }, 20000));
    QCOMPARE(unit->state(), int(StepperUnit::Setting));
    QCOMPARE(unit->controller()->subscriberCount(1), 0);

    rig.board.setSilent(false);
    rig.takeSent();
    askAfterReconnection({}, {unit}); // as the test's guard asks at the return
    // Read again and again, not once.
    QVERIFY(QTest::qWaitFor([&] { return UnitRig::codes(rig.sent).count(ControllerStatus) >= 3; }, 20000));
    QCOMPARE(unit->state(), int(StepperUnit::Setting));
    rig.report(13, 1);
    QVERIFY(QTest::qWaitFor([&] { return unit->state() == StepperUnit::Locked; }, 20000));
    QCOMPARE(unit->controller()->subscriberCount(1), 0);
}

// The hold of a regulator found by a read that came long after the read
// before it (the program stood still in between) came where the force
// already stood at its level then; a hold read on schedule, or one whose
// force was still away from its level before the program stood still, is
// timed at its read.
void TestStepperUnit::holdReadLateIsTimedBefore_data()
{
    QTest::addColumn<double>("forceBefore"); // N at the last read that found no hold, for 500 N
    QTest::addColumn<int>("stillMs");        // the program stood still this long before the hold's read
    QTest::addColumn<bool>("timedBefore");
    QTest::addColumn<bool>("spanned"); // known only from the read before on (heldFrom)
    QTest::newRow("stood still, at its level before") << 495.0 << 2500 << true << false;
    QTest::newRow("stood still, away from its level before") << 400.0 << 2500 << false << true;
    QTest::newRow("stood still, its load not come yet") << 0.0 << 2500 << false << true;
    QTest::newRow("read on schedule, at its level") << 495.0 << 0 << false << false;
    QTest::newRow("read on schedule, away from its level") << 400.0 << 0 << false << false;
}

void TestStepperUnit::holdReadLateIsTimedBefore()
{
    QFETCH(double, forceBefore);
    QFETCH(int, stillMs);
    QFETCH(bool, timedBefore);
    QFETCH(bool, spanned);
    UnitRig rig;
    LoadFrame *unit = rig.units().loadFrame;
    // Polled five times a second: standing still 2.5 s is far beyond it.
    unit->setPollInterval(200);
    // The force as the board reads it while the regulator approaches.
    unit->subscribeSensors(true);
    rig.reportFloat(unit->sensor(0)->functionIndex(), float(forceBefore));
    QTRY_VERIFY_WITH_TIMEOUT(unit->sensor(0)->hasReading() && unit->force().toNewtons() == forceBefore, 15000);
    unit->subscribeSensors(false);
    QVERIFY(rig.waitIdle());
    QVERIFY(unit->setForce(Measurements::Force::fromNewtons(500.0)));
    QCOMPARE(unit->state(), int(StepperUnit::Setting));
    emit unit->controller()->statusRead(0);
    const QDateTime lastNotHeld = TestClock::now();
    // The program stands still (a machine too busy for it) while the board
    // comes to hold the force.
    QThread::msleep(ulong(stillMs));
    const QDateTime beforeHoldRead = TestClock::now();
    emit unit->controller()->statusChanged(1);
    QCOMPARE(unit->state(), int(StepperUnit::Locked));
    if (timedBefore)
        QVERIFY2(unit->heldAt() <= lastNotHeld, qPrintable(unit->heldAt().toString(Qt::ISODateWithMs)));
    else
        QVERIFY2(unit->heldAt() >= beforeHoldRead, qPrintable(unit->heldAt().toString(Qt::ISODateWithMs)));
    if (spanned)
        QVERIFY2(unit->heldFrom() <= lastNotHeld, qPrintable(unit->heldFrom().toString(Qt::ISODateWithMs)));
    else
        QCOMPARE(unit->heldFrom(), unit->heldAt());
}

void TestStepperUnit::targetAnswerIsTimedAtItsRead_data()
{
    QTest::addColumn<int>("stillMs"); // the program stood still this long after giving the target
    QTest::newRow("answer read on schedule") << 0;
    QTest::newRow("answer read after the program stood still") << 2500;
}

// The board's answer to a regulator's target is timed when the program
// reads it, however long after the target was given: the board took the
// target by then (an operation that began its step long before knows the
// load applied only somewhere in between).
void TestStepperUnit::targetAnswerIsTimedAtItsRead()
{
    QFETCH(int, stillMs);
    UnitRig rig;
    LoadFrame *unit = rig.units().loadFrame;
    unit->setPollInterval(200);
    QVERIFY(unit->setForce(Measurements::Force::fromNewtons(500.0)));
    QVERIFY(!unit->targetAnsweredAt().isValid());
    QCOMPARE(unit->sinceTargetAnswered(), qint64(-1));
    // The program stands still before it reads the board's answer.
    QThread::msleep(ulong(stillMs));
    const QDateTime beforeAnswerRead = TestClock::now();
    QElapsedTimer sinceBefore;
    sinceBefore.start();
    QVERIFY(rig.waitIdle());
    QCOMPARE(unit->state(), int(StepperUnit::Setting));
    QVERIFY2(unit->targetAnsweredAt() >= beforeAnswerRead,
             qPrintable(unit->targetAnsweredAt().toString(Qt::ISODateWithMs)));
    QVERIFY(unit->sinceTargetAnswered() >= 0 && unit->sinceTargetAnswered() <= sinceBefore.elapsed());
    QCOMPARE(unit->stoodStillMs(), qint64(2000));
}

void TestStepperUnit::unlockDropsSubscription()
{
    UnitRig rig;
    LoadFrame *unit = rig.units().loadFrame;
    engage(rig, unit, StepperUnit::Setting);
    QCOMPARE(unit->controller()->subscriberCount(1), 1);
    QVERIFY(unit->unlock());
    QCOMPARE(unit->state(), int(StepperUnit::Idle));
    QCOMPARE(unit->controller()->subscriberCount(1), 0);
    // Unlocking an idle unit leaves the subscriptions of others alone.
    unit->subscribeController(true);
    QVERIFY(unit->unlock());
    QCOMPARE(unit->controller()->subscriberCount(1), 1);
}

void TestStepperUnit::speedScaling()
{
    UnitRig rig([](InstrumentConfig *config) {
        PidCoefficients &pid = config->unitConfig(QStringLiteral("loadFrame"))->pid;
        pid.kp = 0.3;
        pid.ki = 0.7;
        pid.kd = 0.5;
    });
    LoadFrame *unit = rig.units().loadFrame;
    QVERIFY(unit->setSpeedScaling(4.0));
    QList<SentCommand> sent = rig.takeSent();
    QCOMPARE(UnitRig::codes(sent), (QList<int>{ControllerSetKp, ControllerSetKd}));
    QCOMPARE(sent.at(0).floatValue(), 1.2f);
    QCOMPARE(sent.at(1).floatValue(), 2.0f);

    QVERIFY(unit->resetSpeedScaling());
    sent = rig.takeSent();
    QCOMPARE(sent.at(0).floatValue(), 0.3f);
    QCOMPARE(sent.at(1).floatValue(), 0.5f);

    // A coefficient the regulator refuses stops the scaling there.
    QVERIFY(!unit->setSpeedScaling(std::nan("")));
    QVERIFY(rig.takeSent().isEmpty());
}

void TestStepperUnit::stateNames_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "Idle";
    QTest::newRow("1") << 1 << "MovingUp";
    QTest::newRow("2") << 2 << "MovingDown";
    QTest::newRow("3") << 3 << "Setting";
    QTest::newRow("4") << 4 << "Unsetting";
    QTest::newRow("5") << 5 << "Locked";
    QTest::newRow("6") << 6 << "StateCount";
    QTest::newRow("7") << 7 << "Undefined";
    QTest::newRow("-1") << -1 << "Undefined";
}

void TestStepperUnit::stateNames()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QCOMPARE(StepperUnit::stateName(state), name);
}

void TestStepperUnit::unitErrors_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("error"); // -1: none

    QTest::newRow("regulator request error") << "controller 1" << int(StepperUnit::Idle)
                                             << int(SensorUnit::CommunicationError);
    QTest::newRow("function request error code 0") << "controller 0" << int(StepperUnit::Idle)
                                                   << int(SensorUnit::CommunicationError);
    QTest::newRow("unknown function error code") << "controller 7" << int(StepperUnit::Idle)
                                                 << int(SensorUnit::UnknownError);
    QTest::newRow("sensor error") << "sensor 1" << int(StepperUnit::Idle) << int(SensorUnit::CommunicationError);
    QTest::newRow("end stop while Locked") << "endstop" << int(StepperUnit::Locked)
                                           << int(SensorUnit::EndstopError);
    QTest::newRow("end stop while Setting") << "endstop" << int(StepperUnit::Setting)
                                            << int(SensorUnit::EndstopError);
    QTest::newRow("end stop while Unsetting") << "endstop" << int(StepperUnit::Unsetting)
                                              << int(SensorUnit::EndstopError);
    QTest::newRow("end stop while moving") << "endstop" << int(StepperUnit::MovingUp) << -1;
    QTest::newRow("end stop already reported") << "endstop again" << int(StepperUnit::Locked) << -1;
    QTest::newRow("travel limit") << "travel" << int(StepperUnit::Locked) << -1;
}

void TestStepperUnit::unitErrors()
{
    QFETCH(QString, event);
    QFETCH(int, state);
    QFETCH(int, error);
    UnitRig rig([](InstrumentConfig *config) { configureTravel(config); });
    LoadFrame *unit = rig.units().loadFrame;
    if (event == QLatin1String("endstop again"))
        emit unit->stepper()->statusChanged(1); // resting on the end stop
    if (state == StepperUnit::MovingUp) {
        QVERIFY(unit->moveUp(Speed::fromMillimetersPerMinute(1.0)));
        rig.takeSent();
    } else if (state != StepperUnit::Idle) {
        engage(rig, unit, state);
    }

    QSignalSpy errors(unit, &SensorUnit::errorOccured);
    const QStringList parts = event.split(QLatin1Char(' '));
    if (parts.at(0) == QLatin1String("controller"))
        emit unit->controller()->errorOccured(parts.at(1).toInt());
    else if (parts.at(0) == QLatin1String("sensor"))
        emit unit->sensor(1)->errorOccured(parts.at(1).toInt());
    else if (parts.at(0) == QLatin1String("endstop"))
        emit unit->stepper()->statusChanged(1);
    else
        emit unit->stepper()->positionChanged(56000);

    if (error < 0) {
        QCOMPARE(errors.count(), 0);
    } else {
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toInt(), error);
    }
}

QTEST_GUILESS_MAIN(TestStepperUnit)
#include "tst_stepperunit.moc"
