// The deformation approach and the gap correction on the load frame of an
// instrument on a scripted board: the computed run times, the contact force,
// the averaged gap force, the refused speed and a second run. Timers of ten
// seconds and more are checked by their interval and ended by invoking their
// slot.

#include "ApproachOperations.h"
#include "ControllerProtocol.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "OperationResults.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "Sensor.h"
#include "Specimen.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cmath>

using namespace Measurements;

namespace {

// The specimen's height shrinks a little; the frame's adjustment coefficient
// scales that change to the distance the test wants (µm).
void setApproachDistance(OperationRig &rig, double micrometres)
{
    QVERIFY(rig.specimen.applyVolumeChangeToHeight(Volume::fromCubicMillimeters(100.0)));
    const double change = rig.specimen.heightChange().toMicrometers();
    QVERIFY(change > 0.0);
    rig.units().loadFrame->unitConfig()->adjustCoefficient = micrometres / change;
}

// The frame reads the force before the move; `own`: its regulator holds it,
// a load this test set (an earlier stage's anisotropic state), and the
// passage unlocks it.
bool forceBeforeTheMove(OperationRig &rig, LoadFrame *frame, double newtons, bool own)
{
    if (own && !(frame->setForce(Force::fromNewtons(newtons)) && rig.settleRegulator(frame)
                 && rig.pv->holdsOwnLoad(frame)))
        return false;
    return rig.readForce(frame, newtons);
}

// The passage reads the force first (the board answers with what it was made
// to report, 0 N unless a case says otherwise) and, on a specimen that carries
// no more than a zero may take, then moves down: the case's readings of the
// move come once the board has answered the move.
bool movesDown(GapCorrectionOperation &operation, LoadFrame *frame)
{
    return QTest::qWaitFor(
        [&] { return operation.operationTimer()->isActive() && frame->state() == StepperUnit::MovingDown; }, 15000);
}

// The passage time is over: the board's force sensor now reads `newtons`
// (written before the frame stops, so that no reading of the move shows it),
// the sensor polls, and the passage stops the frame and awaits its readings.
bool passageTimeEndsAt(OperationRig &rig, GapCorrectionOperation &operation, double newtons)
{
    Sensor *sensor = rig.units().loadFrame->sensor(0);
    rig.reportFloat(sensor->functionIndex(), float(newtons));
    sensor->subscribe(1, true);
    return QMetaObject::invokeMethod(&operation, "onOperationTimeout");
}

// A timed move's time runs from the board's answer to it: no timer before.
// A move the board refuses fails the operation with `refusal` logged and no
// timer left; an answered one runs `timerMs` with the frame moving down.
void timedFromTheAnswer(OperationRig &rig, const QTimer *timer, QSignalSpy &finished, bool refused, int timerMs,
                        const char *refusal)
{
    QVERIFY(!timer->isActive());
    if (refused) {
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        QCOMPARE(resultType(finished), int(OperationResult::Failure));
        QVERIFY(rig.logged(refusal));
        QVERIFY(!timer->isActive());
        rig.board.setExceptions(0);
        rig.board.refusesCommand = nullptr;
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), 15000);
    QCOMPARE(rig.units().loadFrame->state(), int(StepperUnit::MovingDown));
    QCOMPARE(timer->interval(), timerMs);
}

} // namespace

class TestApproachOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Measurements::registerMetaTypes(); }

    void approachTime_data();
    void approachTime();
    void approachEndsOnContact();
    void refusedSpeed_data();
    void refusedSpeed();
    void gapForce_data();
    void gapForce();
    void gapTime_data();
    void gapTime();
    void secondGapRunIgnoresFirstReadings();
    void gapPassageEndsAtContact_data();
    void gapPassageEndsAtContact();
    void gapPassageBacksOffTheOvershoot_data();
    void gapPassageBacksOffTheOvershoot();
    void loadedSpecimenBackedOffWithoutAMoveDown_data();
    void loadedSpecimenBackedOffWithoutAMoveDown();
    void gapPassageReadsTheForceAfterItsStop_data();
    void gapPassageReadsTheForceAfterItsStop();
    void gapPassageFailsWithoutReadingsAfterItsStop();
};

void TestApproachOperations::approachTime_data()
{
    QTest::addColumn<double>("distanceUm");
    QTest::addColumn<double>("mmPerMinute");
    QTest::addColumn<int>("timerMs"); // 0: no move
    QTest::addColumn<bool>("refused");

    QTest::newRow("75 µm: no move") << 75.0 << 1.0 << 0 << false;
    QTest::newRow("90 µm moves") << 90.0 << 1.0 << 5400 << false;
    QTest::newRow("0.5 mm at 1 mm/min") << 500.0 << 1.0 << 30000 << false;
    QTest::newRow("under a second") << 90.0 << 10.0 << 10000 << false;
    QTest::newRow("move refused by the board") << 500.0 << 1.0 << 30000 << true;
}

// The approach's time runs from the board's answer to the move, as the gap
// passage's does; a move the board refuses is not reported as done.
void TestApproachOperations::approachTime()
{
    QFETCH(double, distanceUm);
    QFETCH(double, mmPerMinute);
    QFETCH(int, timerMs);
    QFETCH(bool, refused);
    OperationRig rig;
    setApproachDistance(rig, distanceUm);
    rig.units().loadFrame->unitConfig()->adjustSpeed = Speed::fromMillimetersPerMinute(mmPerMinute);
    DeformAdjustOperation operation(rig.pv.get(), &rig.logger);
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    if (refused)
        rig.board.setExceptions(1000);
    operation.start();
    const QString noMove = QStringLiteral("Целевое перемещение < 0.01 мм. Подстройка не требуется.");
    if (timerMs == 0) {
        QVERIFY(rig.logged(noMove));
        QVERIFY(!operation.operationTimer()->isActive());
        // The queued stop ends the run once, a contact reading meanwhile included.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(resultType(finished), int(OperationResult::Success));
        QVERIFY(rig.readForce(rig.units().loadFrame, 20.0));
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        return;
    }
    QVERIFY(!rig.logged(noMove));
    QVERIFY(operation.isRunning());
    QVERIFY(rig.logged("Точная подстройка силовой рамы..."));
    timedFromTheAnswer(rig, operation.operationTimer(), finished, refused, timerMs,
                       "Контроллер не принял команду движения силовой рамы: подстройка силовой рамы прервана.");
    if (QTest::currentTestFailed())
        return;
    if (refused) {
        QVERIFY(!rig.logged("Подстройка силовой рамы завершена."));
        return;
    }
    QVERIFY(QMetaObject::invokeMethod(&operation, "onOperationTimeout"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    QVERIFY(rig.logged("Подстройка силовой рамы завершена."));
}

void TestApproachOperations::approachEndsOnContact()
{
    OperationRig rig;
    setApproachDistance(rig, 500.0);
    DeformAdjustOperation operation(rig.pv.get(), &rig.logger);
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    QVERIFY(operation.isRunning());
    QVERIFY(rig.readForce(rig.units().loadFrame, 9.9));
    QVERIFY(operation.isRunning());
    rig.readForce(rig.units().loadFrame, 10.0);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    QVERIFY(rig.logged("Достигнуто усилие касания. Подстройка силовой рамы завершена."));
    QVERIFY(!operation.operationTimer()->isActive());
}

void TestApproachOperations::refusedSpeed_data()
{
    QTest::addColumn<bool>("gap");
    QTest::addColumn<double>("mmPerMinute");
    QTest::addColumn<QString>("message");
    QTest::newRow("approach at 0") << false << 0.0 << QStringLiteral("Недопустимая скорость подвода: 0 мм/мин");
    QTest::newRow("approach at -1") << false << -1.0 << QStringLiteral("Недопустимая скорость подвода: -1 мм/мин");
    QTest::newRow("gap at 0") << true << 0.0 << QStringLiteral("Недопустимая скорость подвода: 0 мм/мин");
}

void TestApproachOperations::refusedSpeed()
{
    QFETCH(bool, gap);
    QFETCH(double, mmPerMinute);
    QFETCH(QString, message);
    OperationRig rig;
    setApproachDistance(rig, 500.0);
    rig.units().loadFrame->unitConfig()->adjustSpeed = Speed::fromMillimetersPerMinute(mmPerMinute);
    std::unique_ptr<AbstractOperation> operation;
    const QTimer *timer = nullptr;
    if (gap) {
        auto *op = new GapCorrectionOperation(rig.pv.get(), &rig.logger);
        timer = op->operationTimer();
        operation.reset(op);
    } else {
        auto *op = new DeformAdjustOperation(rig.pv.get(), &rig.logger);
        timer = op->operationTimer();
        operation.reset(op);
    }
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);
    operation->start();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Failure));
    QVERIFY(rig.logged(message));
    QVERIFY(!timer->isActive());
}

void TestApproachOperations::gapForce_data()
{
    QTest::addColumn<QList<double>>("readings");
    QTest::addColumn<double>("force");
    // The last reading is the one after the stop at the end of the passage
    // time: the force the stop left is the gap force.
    QTest::newRow("readings of the move left out") << QList<double>{10, 11, 12, 13} << 13.0;
    QTest::newRow("none during the move") << QList<double>{9} << 9.0;
}

void TestApproachOperations::gapForce()
{
    QFETCH(QList<double>, readings);
    QFETCH(double, force);
    OperationRig rig;
    GapCorrectionOperation operation(rig.pv.get(), &rig.logger);
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    QVERIFY(movesDown(operation, rig.units().loadFrame));
    QVERIFY(operation.isRunning());
    for (int i = 0; i + 1 < readings.size(); ++i)
        QVERIFY(QMetaObject::invokeMethod(&operation, "onLoadFrameForceChanged",
                                          Q_ARG(Measurements::Force, Force::fromNewtons(readings.at(i)))));
    QVERIFY(passageTimeEndsAt(rig, operation, readings.last()));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    QVERIFY2(qAbs(rig.pv->gapForce().toNewtons() - force) < 1e-4, qPrintable(QString::number(rig.pv->gapForce().toNewtons())));
    QVERIFY(rig.logged("Прохождение зазора завершено"));
}

void TestApproachOperations::gapTime_data()
{
    QTest::addColumn<double>("gapMm");
    QTest::addColumn<int>("timerMs");
    QTest::addColumn<bool>("refused");
    QTest::newRow("50 µm") << 0.05 << 1000 << false;
    QTest::newRow("1.0 mm") << 1.0 << 20000 << false;
    QTest::newRow("move refused by the board") << 0.05 << 1000 << true;
}

// The passage's time runs from the board's answer to the move: on a busy
// bus the command waits behind reads, and the frame would travel short.
void TestApproachOperations::gapTime()
{
    QFETCH(double, gapMm);
    QFETCH(int, timerMs);
    QFETCH(bool, refused);
    OperationRig rig;
    GapCorrectionOperation operation(rig.pv.get(), &rig.logger);
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.setGap(Length::fromMillimeters(gapMm));
    // The board refuses the move only: the force before it is read.
    if (refused)
        rig.board.refusesCommand = [](quint8, quint16 word) {
            return ControllerCommand::codeOf(word) == ControllerCommand::StepperSpeed;
        };
    operation.start();
    QVERIFY(operation.isRunning());
    timedFromTheAnswer(rig, operation.operationTimer(), finished, refused, timerMs,
                       "Контроллер не принял команду движения силовой рамы: прохождение зазора прервано.");
    operation.stop();
}

// A second run (after an experiment reset) averages only its own readings.
void TestApproachOperations::secondGapRunIgnoresFirstReadings()
{
    OperationRig rig;
    GapCorrectionOperation operation(rig.pv.get(), &rig.logger);
    auto read = [&operation](double newtons) {
        return QMetaObject::invokeMethod(&operation, "onLoadFrameForceChanged",
                                         Q_ARG(Measurements::Force, Force::fromNewtons(newtons)));
    };
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    QVERIFY(movesDown(operation, rig.units().loadFrame));
    QVERIFY(read(3.0) && read(4.0));
    QVERIFY(passageTimeEndsAt(rig, operation, 4.5));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QVERIFY2(qAbs(rig.pv->gapForce().toNewtons() - 4.5) < 1e-4, qPrintable(QString::number(rig.pv->gapForce().toNewtons())));

    operation.start();
    QVERIFY(movesDown(operation, rig.units().loadFrame));
    QVERIFY(operation.isRunning());
    QVERIFY(passageTimeEndsAt(rig, operation, 2.5));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 15000);
    QCOMPARE(rig.pv->gapForce().toNewtons(), 2.5);
}

void TestApproachOperations::gapPassageEndsAtContact_data()
{
    QTest::addColumn<double>("friction");
    QTest::addColumn<double>("startForce"); // what the frame reads before the move
    QTest::addColumn<bool>("own");          // a load this test set, held until the move
    QTest::addColumn<QList<double>>("readings");
    QTest::addColumn<int>("endsAfter"); // readings until contact; 0: the timer ends it
    QTest::addColumn<double>("gapForce");

    // Seating load: the friction setting (the contact force) plus 5 N.
    QTest::newRow("a rise of 15 N ends it") << 10.0 << 0.0 << false << QList<double>{5, 14.9, 15, 40} << 3 << 34.9 / 3;
    // The timer stops the frame; the second reading after the stop ends it.
    QTest::newRow("below the seating load the timer ends it")
        << 10.0 << 0.0 << false << QList<double>{5, 14.9} << 0 << 14.9;
    // Under a load the test set (an anisotropic state).
    QTest::newRow("counted from the force before the move")
        << 10.0 << 300.0 << true << QList<double>{300, 310, 314.9} << 0 << 314.9;
    QTest::newRow("the same, reached") << 10.0 << 300.0 << true << QList<double>{300, 315} << 2 << 307.5;
    QTest::newRow("a friction of 50 N seats at 55 N") << 50.0 << 0.0 << false << QList<double>{20, 54, 55} << 3 << 43.0;
    QTest::newRow("a negative friction seats at 15 N") << -1.0 << 0.0 << false << QList<double>{14, 15} << 2 << 14.5;
}

// The passage moves without a force limit for the time the gap needs; a
// smaller gap than expected puts the platen on the specimen first, and the
// frame stops once the force has risen by the seating load.
void TestApproachOperations::gapPassageEndsAtContact()
{
    QFETCH(double, friction);
    QFETCH(double, startForce);
    QFETCH(bool, own);
    QFETCH(QList<double>, readings);
    QFETCH(int, endsAfter);
    QFETCH(double, gapForce);
    OperationRig rig;
    LoadFrame *frame = rig.units().loadFrame;
    frame->unitConfig()->friction = Force::fromNewtons(friction);
    QVERIFY(forceBeforeTheMove(rig, frame, startForce, own));
    GapCorrectionOperation operation(rig.pv.get(), &rig.logger);
    operation.setGap(Length::fromMillimeters(1.0));
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    QVERIFY(movesDown(operation, rig.units().loadFrame));
    QVERIFY(operation.isRunning());
    rig.takeCommands();
    for (int i = 0; i < readings.size(); ++i) {
        QVERIFY(QMetaObject::invokeMethod(&operation, "onLoadFrameForceChanged",
                                          Q_ARG(Measurements::Force, Force::fromNewtons(readings.at(i)))));
        QCOMPARE(finished.count(), endsAfter > 0 && i + 1 >= endsAfter ? 1 : 0);
    }
    if (endsAfter == 0) {
        QVERIFY(operation.operationTimer()->isActive());
        QVERIFY(!rig.logged(QStringLiteral("Достигнуто усилие касания")));
        // The frame stops; the readings after the stop still show no contact.
        QVERIFY(passageTimeEndsAt(rig, operation, readings.last()));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        QVERIFY(UnitRig::codes(rig.takeCommands()).contains(ControllerCommand::StepperStop));
    } else {
        QVERIFY(!operation.operationTimer()->isActive());
        QVERIFY(rig.logged(QStringLiteral("Достигнуто усилие касания: %1 Н.").arg(readings.at(endsAfter - 1))));
        // The frame was told to stop.
        QVERIFY(UnitRig::codes(rig.takeCommands()).contains(ControllerCommand::StepperStop));
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    QVERIFY(qAbs(rig.pv->gapForce().toNewtons() - gapForce) < 1e-4);
    QVERIFY(rig.logged(QStringLiteral("Прохождение зазора завершено")));
}

void TestApproachOperations::gapPassageBacksOffTheOvershoot_data()
{
    QTest::addColumn<double>("startForce"); // what the frame reads before the move
    QTest::addColumn<bool>("own");               // a load this test set, held until the move
    QTest::addColumn<bool>("resumed");           // a load the resumed test's record says it set
    QTest::addColumn<QList<double>>("readings"); // the second one is the contact
    QTest::addColumn<int>("endsAfter");          // 0: the back-off's bound ends it
    QTest::addColumn<double>("gapForce");

    QTest::newRow("backed off to the seating load")
        << 0.0 << false << false << QList<double>{5, 30, 25, 15} << 4 << 70.0 / 3;
    // An anisotropic state the test set stays on the specimen.
    QTest::newRow("counted from the force before the move")
        << 300.0 << true << false << QList<double>{300, 340, 316, 314} << 4 << 970.0 / 3;
    // The program ended in the passage, the frame unlocked: the resumed test
    // knows the load for its own from its restore record alone.
    QTest::newRow("resumed: the record's own load counted from the force before the move")
        << 300.0 << false << true << QList<double>{300, 340, 316, 314} << 4 << 970.0 / 3;
    // Seating load 15 N; a zero takes at most 15 N and 5 kPa on the 38-mm
    // specimen, 20.7 N: a specimen free before the move is backed off to that.
    QTest::newRow("a free specimen backed off to the limit of a zero")
        << 10.0 << false << false << QList<double>{12, 40, 24, 21, 20} << 5 << 65.0 / 3;
    QTest::newRow("a force that does not fall: the bound ends it")
        << 0.0 << false << false << QList<double>{5, 40, 40, 40} << 0 << 40.0;
}

// The drive goes on a little after its stop, and a reading comes between
// two polls: a contact reading past the seating load backs the frame off
// until the force is within the seating load of the force before the move;
// the sensor is then zeroed on a seated specimen.
void TestApproachOperations::gapPassageBacksOffTheOvershoot()
{
    QFETCH(double, startForce);
    QFETCH(bool, own);
    QFETCH(bool, resumed);
    QFETCH(QList<double>, readings);
    QFETCH(int, endsAfter);
    QFETCH(double, gapForce);
    OperationRig rig;
    LoadFrame *frame = rig.units().loadFrame;
    frame->unitConfig()->friction = Force::fromNewtons(10.0);
    frame->unitConfig()->adjustSpeed = Speed::fromMillimetersPerMinute(1.0);
    QVERIFY(forceBeforeTheMove(rig, frame, startForce, own));
    if (resumed)
        rig.pv->takeOwnLoad(frame);
    GapCorrectionOperation operation(rig.pv.get(), &rig.logger);
    operation.setGap(Length::fromMillimeters(1.0));
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    QVERIFY(movesDown(operation, rig.units().loadFrame));
    QVERIFY(operation.isRunning());
    rig.takeCommands();
    for (int i = 0; i < readings.size(); ++i) {
        QVERIFY(QMetaObject::invokeMethod(&operation, "onLoadFrameForceChanged",
                                          Q_ARG(Measurements::Force, Force::fromNewtons(readings.at(i)))));
        QCOMPARE(finished.count(), endsAfter > 0 && i + 1 >= endsAfter ? 1 : 0);
        if (i == 1) {
            QVERIFY(rig.logged(QStringLiteral("Достигнуто усилие касания: %1 Н.").arg(readings.at(1))));
            QVERIFY(rig.logged(QStringLiteral("Отвод силовой рамы до усилия касания...")));
            // Up at a third of the adjustment speed, bounded by the time the passage came down.
            const QList<SentCommand> sent = rig.takeCommands();
            QVERIFY(UnitRig::codes(sent).contains(ControllerCommand::StepperSpeed));
            QVERIFY(!UnitRig::codes(sent).contains(ControllerCommand::StepperStop));
            QVERIFY(operation.operationTimer()->isActive());
            QVERIFY(operation.operationTimer()->interval() >= GapCorrectionOperation::StopLagMs * 9);
        }
    }
    if (endsAfter == 0) {
        QVERIFY(QMetaObject::invokeMethod(&operation, "onOperationTimeout"));
        QCOMPARE(finished.count(), 1);
    }
    QVERIFY(UnitRig::codes(rig.takeCommands()).contains(ControllerCommand::StepperStop));
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    QVERIFY2(qAbs(rig.pv->gapForce().toNewtons() - gapForce) < 1e-6, qPrintable(QString::number(rig.pv->gapForce().toNewtons())));
    QVERIFY(rig.logged(QStringLiteral("Прохождение зазора завершено")));
}

void TestApproachOperations::loadedSpecimenBackedOffWithoutAMoveDown_data()
{
    QTest::addColumn<QList<double>>("readings"); // while the frame backs off
    QTest::addColumn<double>("afterStop");        // what the sensor reads once the frame has stopped
    QTest::addColumn<QList<double>>("further");   // readings while the frame backs off on
    QTest::addColumn<bool>("unloaded");           // the passage ends at the contact force
    QTest::addColumn<double>("gapForce");

    QTest::newRow("backed off to the contact force")
        << QList<double>{150, 60, 12, 10} << 10.0 << QList<double>{} << true << 10.0;
    // The reading at the contact force came from the move; where the frame
    // stands the specimen still carries more: the frame backs off on.
    QTest::newRow("more than the contact force after the stop: backed off on")
        << QList<double>{150, 60, 12, 10} << 25.0 << QList<double>{18, 9} << true << 9.0;
    QTest::newRow("a load that does not fall: the travel's bound fails it")
        << QList<double>{190, 185} << qQNaN() << QList<double>{} << false << qQNaN();
}

// A load the test did not set stands on the specimen before the passage of a
// run that did not begin fresh (a drive that ran on while the program was
// away): the frame is not driven down onto it but backs off it at a third of
// the adjustment speed until the force is down to the contact force, at most
// the travel of the screw over a specimen; a load that does not fall fails the
// passage with the load named. The reading at the contact force stops the
// frame, and the readings after the stop decide whether it is off: the
// sensor is zeroed where the frame stands.
void TestApproachOperations::loadedSpecimenBackedOffWithoutAMoveDown()
{
    QFETCH(QList<double>, readings);
    QFETCH(double, afterStop);
    QFETCH(QList<double>, further);
    QFETCH(bool, unloaded);
    QFETCH(double, gapForce);
    OperationRig rig;
    LoadFrame *frame = rig.units().loadFrame;
    frame->unitConfig()->friction = Force::fromNewtons(10.0);
    frame->unitConfig()->adjustSpeed = Speed::fromMillimetersPerMinute(1.0);
    QVERIFY(forceBeforeTheMove(rig, frame, 194.0, false));
    QVERIFY(!rig.pv->beganFresh());
    GapCorrectionOperation operation(rig.pv.get(), &rig.logger);
    operation.setGap(Length::fromMillimeters(1.0));
    QSignalSpy states(frame, &StepperUnit::stateChanged);
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.logged(QStringLiteral("Отвод силовой рамы до усилия касания...")), 15000);
    QVERIFY(rig.logged(QStringLiteral("Образец нагружен: 194 Н при усилии касания 10 Н.")));
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::MovingUp), 15000);
    // 10 mm at 1/3 mm/min.
    QVERIFY(operation.operationTimer()->isActive());
    QCOMPARE(operation.operationTimer()->interval(), 1800000);
    const QList<SentCommand> backOff = rig.takeCommands();
    const auto speedOf = [](const QList<SentCommand> &sent) {
        for (const SentCommand &command : sent) {
            if (command.code() == ControllerCommand::StepperSpeed)
                return double(command.floatValue());
        }
        return qQNaN();
    };
    const double firstSpeed = speedOf(backOff);
    QVERIFY(firstSpeed < 0.0);
    // The board's sensor reads what the case reads.
    Sensor *sensor = frame->sensor(0);
    const auto read = [&](double newtons) {
        rig.reportFloat(sensor->functionIndex(), float(newtons));
        return QMetaObject::invokeMethod(&operation, "onLoadFrameForceChanged",
                                         Q_ARG(Measurements::Force, Force::fromNewtons(newtons)));
    };
    for (double newtons : readings) {
        QCOMPARE(finished.count(), 0);
        QVERIFY(read(newtons));
    }
    if (!unloaded)
        QVERIFY(QMetaObject::invokeMethod(&operation, "onOperationTimeout"));
    if (!further.isEmpty()) {
        // Stopped, the sensor reads more than the contact force: up again,
        // slower than the back-off began.
        rig.reportFloat(sensor->functionIndex(), float(afterStop));
        QTRY_VERIFY_WITH_TIMEOUT(std::isfinite(speedOf(rig.sent)), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::MovingUp), 15000);
        const QList<SentCommand> on = rig.takeCommands();
        QVERIFY(UnitRig::codes(on).contains(ControllerCommand::StepperStop));
        const double onSpeed = speedOf(on);
        QVERIFY2(onSpeed < 0.0 && -onSpeed < -firstSpeed, qPrintable(QString::number(onSpeed)));
        QCOMPARE(finished.count(), 0);
        for (double newtons : further)
            QVERIFY(read(newtons));
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QVERIFY(UnitRig::codes(rig.takeCommands()).contains(ControllerCommand::StepperStop));
    for (const QList<QVariant> &state : qAsConst(states))
        QVERIFY(state.at(0).toInt() != StepperUnit::MovingDown);
    QVERIFY(!rig.logged(QStringLiteral("Достигнуто усилие касания")));
    if (unloaded) {
        QCOMPARE(resultType(finished), int(OperationResult::Success));
        QCOMPARE(rig.pv->gapForce().toNewtons(), gapForce);
        QVERIFY(rig.logged(QStringLiteral("Прохождение зазора завершено")));
    } else {
        QCOMPARE(resultType(finished), int(OperationResult::Failure));
        QVERIFY(rig.logged(QStringLiteral("Нагрузка с образца не снята отводом силовой рамы на 10 мм")));
    }
}

void TestApproachOperations::gapPassageReadsTheForceAfterItsStop_data()
{
    QTest::addColumn<double>("afterStop");      // what the sensor reads once the frame has stopped
    QTest::addColumn<QList<double>>("backOff"); // readings while the frame backs off

    // The platen met the specimen after the last reading of the move.
    QTest::newRow("contact seen after the stop is backed off") << 837.0 << QList<double>{400, 12};
    QTest::newRow("no contact after the stop") << 6.0 << QList<double>{};
}

// A contact between two readings: the passage time ends with the frame on the
// specimen and no reading past the seating load seen. The frame stops and the
// readings after it decide: a load past the seating load is backed off before
// the sensor is zeroed on it.
void TestApproachOperations::gapPassageReadsTheForceAfterItsStop()
{
    QFETCH(double, afterStop);
    QFETCH(QList<double>, backOff);
    OperationRig rig;
    LoadFrame *frame = rig.units().loadFrame;
    frame->unitConfig()->friction = Force::fromNewtons(10.0);
    frame->unitConfig()->adjustSpeed = Speed::fromMillimetersPerMinute(1.0);
    QVERIFY(forceBeforeTheMove(rig, frame, 0.0, false));
    GapCorrectionOperation operation(rig.pv.get(), &rig.logger);
    operation.setGap(Length::fromMillimeters(1.0));
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    QVERIFY(movesDown(operation, rig.units().loadFrame));
    QVERIFY(operation.isRunning());
    auto read = [&operation](double newtons) {
        return QMetaObject::invokeMethod(&operation, "onLoadFrameForceChanged",
                                         Q_ARG(Measurements::Force, Force::fromNewtons(newtons)));
    };
    QVERIFY(read(0.0) && read(5.0));
    rig.takeCommands();
    QVERIFY(passageTimeEndsAt(rig, operation, afterStop));
    if (!backOff.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(rig.logged(QStringLiteral("Достигнуто усилие касания: %1 Н.").arg(afterStop)), 15000);
        QVERIFY(rig.logged(QStringLiteral("Отвод силовой рамы до усилия касания...")));
        const auto codes = UnitRig::codes(rig.takeCommands());
        QVERIFY(codes.contains(ControllerCommand::StepperStop) && codes.contains(ControllerCommand::StepperSpeed));
        QCOMPARE(finished.count(), 0);
        for (double newtons : backOff)
            QVERIFY(read(newtons));
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    QCOMPARE(rig.logged(QStringLiteral("Достигнуто усилие касания")), !backOff.isEmpty());
}

// The frame stopped at the end of the passage time and no reading came
// within the ceiling: nothing is known to zero on, the passage fails.
void TestApproachOperations::gapPassageFailsWithoutReadingsAfterItsStop()
{
    OperationRig rig;
    GapCorrectionOperation operation(rig.pv.get(), &rig.logger);
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    operation.start();
    QVERIFY(movesDown(operation, rig.units().loadFrame));
    QVERIFY(operation.isRunning());
    // The passage time, then the ceiling, with no reading between.
    QVERIFY(QMetaObject::invokeMethod(&operation, "onOperationTimeout"));
    QVERIFY(operation.operationTimer()->isActive());
    QCOMPARE(operation.operationTimer()->interval(), GapCorrectionOperation::SettleCeilingMs);
    QVERIFY(QMetaObject::invokeMethod(&operation, "onOperationTimeout"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Failure));
    QVERIFY(rig.logged(QStringLiteral("Нет показаний датчика силы после остановки силовой рамы")));
}

QTEST_GUILESS_MAIN(TestApproachOperations)
#include "tst_approachoperations.moc"
