// The contact adjustment against an instrument on a board on a pseudo-terminal:
// the force comes from the board's force register, the regulator's status
// from its register; the one-second scans and the 600 s bound are driven by
// invoking their handlers.

#include "ControllerProtocol.h"
#include "Controller.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadAdjustOperation.h"
#include "LoadFrame.h"
#include "OperationResults.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "Sensor.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;

// Exercises the contact adjustment of the load frame, the shear carriage and the second frame. A
// test builds a rig, has makeAdjust() create the operation, starts it, and judges it by its
// finished signal, its log messages and the commands the board received. Setup commands are taken
// off the rig before the start wherever the commands are counted, so that the lists hold only what
// the operation sent. Scans are run by hand, one force reading followed by one call of the
// handler, which makes the count of contacts exact. The declaration below lets a list of forces be
// a column of test data.
Q_DECLARE_METATYPE(QList<float>)

namespace {

using Rig = OperationRig;

// The adjustment variants. ShearDevice and SecondFrame work on the same LoadFrame object, the
// shearDevice unit, and differ in the operation class and its unit name.
enum class Unit { LoadFrame, ShearDevice, SecondFrame };

// The caller owns the returned operation. The null at the end is reached only by a value outside
// the enum, which a cast from a data row's int could produce.
LoadAdjustOperation *makeAdjust(Unit unit, Rig &rig)
{
    switch (unit) {
    case Unit::LoadFrame:
        return new LoadFrameAdjustOperation(rig.pv.get(), &rig.logger);
    case Unit::ShearDevice:
        return new ShearDeviceAdjustOperation(rig.pv.get(), &rig.logger);
    case Unit::SecondFrame:
        return new LoadFrameSecondAdjustOperation(rig.pv.get(), &rig.logger);
    }
    return nullptr;
}

// The commands of one code among those received, for one function, in order.
QList<SentCommand> sentTo(const QList<SentCommand> &sent, int code, const InstrumentFunction *function)
{
    QList<SentCommand> found;
    for (const SentCommand &command : sent) {
        // Both conditions are needed: the code alone would also match the same command sent to
        // another function. The function is dereferenced, so it must not be null.
        if (command.code() == code && command.index() == function->functionIndex())
            found << command;
    }
    return found;
}

// The instrument and its process variables built afresh, after a change of
// the configuration the instrument reads once (its channels).
void rebuildInstrument(Rig &rig)
{
    // The process variables point to the instrument, so they go first and come back last. The old
    // instrument is gone before the new one is built on the same address and bus. Unit pointers
    // taken from the rig earlier dangle after this, so operations and units have to be fetched
    // afterwards.
    rig.pv.reset();
    rig.instrument.reset();
    rig.instrument.reset(new Instrument(Rig::address, &rig.bus));
    rig.instrument->updatePollInterval();
    rig.pv.reset(new ProcessVariables(rig.instrument.get(), &rig.specimen, &rig.json));
}

// The test runs the scans itself: the operation's own one-second timer stays
// active but no longer fires in between, however slowly a loaded machine
// runs the test.
void holdScans(LoadAdjustOperation &operation)
{
    // The accessor returns a pointer to const, hence the cast. The interval becomes 86,400,000 ms,
    // one day, which still fits an int. Call this after start(), and after any check of the
    // original 1000 ms interval, which is overwritten here.
    const_cast<QTimer *>(operation.scanTimer())->setInterval(24 * 3600 * 1000);
}

// One scan of the adjustment with the unit reporting the force.
bool scanAt(Rig &rig, LoadAdjustOperation &operation, float newtons)
{
    // The force has to be read before the scan that judges it; if the reading does not arrive, the
    // scan is skipped and the result is false. The handler is found by its name, so renaming the
    // slot shows up only at run time, as false.
    return rig.readForce(operation.unit(), newtons) && QMetaObject::invokeMethod(&operation, "onScanTimeout");
}

// An adjustment of the load frame started on the rig, the unit's sensors polled.
struct StartedAdjustment
{
    // The spy is attached before start(), so an end inside start() would be counted too.
    StartedAdjustment()
        : unit(rig.units().loadFrame)
        , operation(makeAdjust(Unit::LoadFrame, rig))
        , finished(operation.get(), &AbstractOperation::finished)
    {
        unit->subscribeSensors(true);
        operation->start();
        holdScans(*operation);
    }

    // The declaration order matters: the unit and the operation are initialised from the rig and
    // the spy from the operation. Destruction runs the other way, so the operation is gone before
    // the rig it uses.
    Rig rig;
    LoadFrame *unit;
    std::unique_ptr<LoadAdjustOperation> operation;
    QSignalSpy finished;
};

} // namespace

class TestLoadAdjustOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void contact_data();
    void contact();
    void lockedCountsAsAScan();
    void earlyEnds_data();
    void earlyEnds();
    void forceZero_data();
    void forceZero();
    void refusedForceFails();
    void zeroUnderLoadRefused();
    void unitsAndNames();
};

void TestLoadAdjustOperation::initTestCase()
{
    Measurements::registerMetaTypes();
}

// In the commanded rows contact begins 5 N under the command, at 10 N, and four contact scans in a
// row end the adjustment. Each of these rows needs at least one scan, because contact() reads the
// last element of the list.
void TestLoadAdjustOperation::contact_data()
{
    QTest::addColumn<bool>("saturated"); // no force zero: the start force stands
    QTest::addColumn<double>("friction");
    QTest::addColumn<float>("startForce");
    QTest::addColumn<double>("commanded"); // NaN: no force command
    QTest::addColumn<QList<float>>("scans");

    QTest::newRow("16 N at the start: nothing to do")
        << true << 10.0 << 16.0f << qQNaN() << QList<float>{};
    QTest::newRow("16 N zeroed away at the start: commanded")
        << false << 10.0 << 16.0f << 15.0 << QList<float>{11, 11, 11, 11};
    // The 9 N scan does not count and exactly 10 N does, so the end comes at the fifth scan.
    QTest::newRow("friction -1: 15 N commanded, contact from 10 N")
        << false << -1.0 << 0.0f << 15.0 << QList<float>{9, 10, 10, 10, 10};
    // Scans one and two count, the third resets, and scans four to seven make the four in a row.
    // Without the reset the end would come at the fifth scan, and the check before the sixth would
    // fail.
    QTest::newRow("11, 12, 9, 11, 11, 11, 11 N: the 9 N scan starts the count again")
        << false << 10.0 << 0.0f << 15.0 << QList<float>{11, 12, 9, 11, 11, 11, 11};
    // 14 N is under the 15 N command but above the 10 N contact force. The start reading is not
    // counted as a scan; otherwise three scans would be enough.
    QTest::newRow("14 N at the start, not zeroed: commanded, four scans at 14 N end it")
        << true << 10.0 << 14.0f << 15.0 << QList<float>{14, 14, 14, 14};
    QTest::newRow("three contacts, then 9 N: no end")
        << false << 10.0 << 0.0f << 15.0 << QList<float>{11, 11, 11, 9};
}

void TestLoadAdjustOperation::contact()
{
    QFETCH(bool, saturated);
    QFETCH(double, friction);
    QFETCH(float, startForce);
    QFETCH(double, commanded);
    QFETCH(QList<float>, scans);

    Rig rig;
    rig.pv->setSaturationStarted(saturated);
    UnitConfig *config = rig.config->unitConfig(QStringLiteral("loadFrame"));
    // Set on the configuration without rebuilding the instrument, unlike the channel in
    // forceZero().
    config->friction = Force::fromNewtons(friction);
    LoadFrame *unit = rig.units().loadFrame;
    unit->subscribeSensors(true);
    QVERIFY(rig.readForce(unit, startForce));
    rig.takeCommands();
    QList<SentCommand> sent; // from the start on
    std::unique_ptr<LoadAdjustOperation> operation(makeAdjust(Unit::LoadFrame, rig));
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);

    operation->start();
    // NaN equals nothing, itself included, so the marker has to be tested with isnan(). In this
    // case the operation finishes inside start(), before any scan.
    if (std::isnan(commanded)) {
        QCOMPARE(finished.count(), 1);
        QCOMPARE(resultType(finished), 0);
        QVERIFY(rig.logged(QStringLiteral("Автоматическая подстройка не требуется")));
        QVERIFY(!rig.logged(QStringLiteral("Автоматическая подстройка силовой рамы...")));
        sent += rig.takeCommands();
        QCOMPARE(sentTo(sent, ControllerCommand::ControllerSet, unit->controller()).size(), 0);
    } else {
        QVERIFY(operation->isRunning());
        QVERIFY(operation->scanTimer()->isActive());
        QCOMPARE(operation->scanTimer()->interval(), 1000);
        holdScans(*operation);
        QVERIFY(operation->operationTimer()->isActive());
        QCOMPARE(operation->operationTimer()->interval(), 600000);
        QVERIFY(rig.logged(QStringLiteral("Автоматическая подстройка силовой рамы...")));
        sent += rig.takeCommands();
        const QList<SentCommand> targets = sentTo(sent, ControllerCommand::ControllerSet, unit->controller());
        QCOMPARE(targets.size(), 1);
        // The regulator is aimed past the command, so the drive presses on.
        QVERIFY(targets.first().floatValue() >= commanded);
        // The contact force that the scans are compared with: 15 N commanded gives 10 N.
        QCOMPARE(operation->targetForce().toNewtons(), commanded - 5.0);

        for (int scan = 0; scan < scans.size(); ++scan) {
            // Checked before each scan, so an end that comes even one scan early fails the test.
            QCOMPARE(finished.count(), 0);
            QVERIFY(scanAt(rig, *operation, scans.at(scan)));
        }
        // Only the last scan decides the expectation: 14 N gives one end, 9 N gives none. This
        // holds because in each row that ends in contact the last scan is the fourth contact in a
        // row; a new row has to keep to that.
        QCOMPARE(finished.count(), scans.last() >= commanded - 5.0 ? 1 : 0);
        if (finished.isEmpty())
            return;
        QCOMPARE(resultType(finished), 0);
    }
    // Reached by both branches: an adjustment that was not needed also reports completion and
    // releases the unit, although it commanded no force.
    QVERIFY(rig.logged(QStringLiteral("Автоматическая подстройка силовой рамы выполнена")));
    QVERIFY(!rig.logged(QStringLiteral("Контакт с образцом")));
    QVERIFY(!operation->scanTimer()->isActive());
    QVERIFY(!operation->operationTimer()->isActive());
    QCOMPARE(unit->state(), int(StepperUnit::Idle)); // released
    sent += rig.takeCommands();
    const QList<SentCommand> locks = sentTo(sent, ControllerCommand::ControllerLock, unit->controller());
    QVERIFY(!locks.isEmpty());
    // Only the last lock command counts, since it decides the state the regulator is left in.
    QCOMPARE(locks.last().intValue(), qint32(ControllerCommand::Unlock));
    // A scan arriving after the end must not finish the operation a second time.
    QVERIFY(QMetaObject::invokeMethod(operation.get(), "onScanTimeout"));
    QCOMPARE(finished.count(), 1);
}

// Two scans and the report of the settled regulator stay below the four contacts needed. The scan,
// the Locked report and the further scan that follow pass that number, yet only one end may come
// of them.
void TestLoadAdjustOperation::lockedCountsAsAScan()
{
    StartedAdjustment started;
    Rig &rig = started.rig;
    LoadFrame *unit = started.unit;
    LoadAdjustOperation *operation = started.operation.get();
    QSignalSpy &finished = started.finished;
    QCOMPARE(unit->state(), int(StepperUnit::Setting));

    QVERIFY(scanAt(rig, *operation, 11));
    QVERIFY(scanAt(rig, *operation, 11));
    // The regulator reports its target held: a check between the scans.
    QVERIFY(rig.settleRegulator(unit));
    QCOMPARE(finished.count(), 0);

    // The fourth contact comes from a scan and a Locked report at once: one end.
    QVERIFY(QMetaObject::invokeMethod(operation, "onScanTimeout"));
    // Emitted by the test itself, without waiting for a poll of the board, so that it falls
    // exactly between the two scans.
    emit unit->stateChanged(StepperUnit::Locked);
    QVERIFY(QMetaObject::invokeMethod(operation, "onScanTimeout"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), 0);
    QCOMPARE(rig.messages().filter(QStringLiteral("выполнена")).size(), 1);
    // Lets the event loop run, so that a second end still queued would be counted.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

// The handler column holds the name of the slot that ends the adjustment. Both ways give the same
// result and differ only in what is logged.
void TestLoadAdjustOperation::earlyEnds_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("notLogged");

    QTest::newRow("600 s without contact: warned, the chain goes on")
        << QStringLiteral("onOperationTimerTimeout") << QStringLiteral("Контакт с образцом не достигнут за 600 с")
        << QStringLiteral("Автоматическая подстройка силовой рамы выполнена");
    QTest::newRow("the operator ends it")
        << QStringLiteral("finishAdjustOperation") << QStringLiteral("Автоматическая подстройка силовой рамы выполнена")
        << QStringLiteral("Контакт с образцом");
}

void TestLoadAdjustOperation::earlyEnds()
{
    QFETCH(QString, handler);
    QFETCH(QString, logged);
    QFETCH(QString, notLogged);

    StartedAdjustment started;
    Rig &rig = started.rig;
    LoadFrame *unit = started.unit;
    LoadAdjustOperation *operation = started.operation.get();
    QSignalSpy &finished = started.finished;
    // 3 N is below the contact force, so the end can come only from the handler called next.
    QVERIFY(scanAt(rig, *operation, 3));
    QCOMPARE(finished.count(), 0);

    QVERIFY(QMetaObject::invokeMethod(operation, handler.toLatin1().constData()));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), 0); // the chain relies on a plain success
    QVERIFY(rig.logged(logged));
    QVERIFY(!rig.logged(notLogged));
    QVERIFY(!operation->scanTimer()->isActive());
    QVERIFY(!operation->operationTimer()->isActive());
    QCOMPARE(unit->state(), int(StepperUnit::Idle));
}

// Zeroing follows the regulator channel, not the kind of unit: the sensor is nulled on CtrlLoad0
// unless saturation has started. The carriage on the load channel is therefore zeroed, while the
// load frame on the shear channel is not.
void TestLoadAdjustOperation::forceZero_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("channel"); // the regulator channel the unit is configured with
    QTest::addColumn<bool>("saturationStarted");
    QTest::addColumn<bool>("zeroed");

    QTest::newRow("load frame") << int(Unit::LoadFrame) << "CtrlLoad0" << false << true;
    QTest::newRow("load frame in a saturated chamber") << int(Unit::LoadFrame) << "CtrlLoad0" << true << false;
    QTest::newRow("shear carriage on its own channel") << int(Unit::ShearDevice) << "CtrlShear0" << false << false;
    QTest::newRow("shear carriage on the load channel") << int(Unit::ShearDevice) << "CtrlLoad0" << false << true;
    QTest::newRow("second frame on the shear channel") << int(Unit::SecondFrame) << "CtrlShear0" << false << false;
    QTest::newRow("load frame on the shear channel") << int(Unit::LoadFrame) << "CtrlShear0" << false << false;
}

void TestLoadAdjustOperation::forceZero()
{
    QFETCH(int, unit);
    QFETCH(QString, channel);
    QFETCH(bool, saturationStarted);
    QFETCH(bool, zeroed);

    Rig rig;
    // The second frame has no configuration of its own here; it shares that of the shear device.
    const QString unitName = Unit(unit) == Unit::LoadFrame ? QStringLiteral("loadFrame") : QStringLiteral("shearDevice");
    rig.config->unitConfig(unitName)->channels.controller = channel;
    rebuildInstrument(rig);
    rig.pv->setSaturationStarted(saturationStarted);
    rig.takeCommands();
    std::unique_ptr<LoadAdjustOperation> operation(makeAdjust(Unit(unit), rig));
    LoadFrame *loadFrame = operation->unit();
    // Confirms that the rebuilt instrument took the channel; otherwise the row would test the
    // previous one.
    QCOMPARE(loadFrame->controller()->tag(), channel);
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);
    operation->start();
    QVERIFY(operation->isRunning());
    const QList<SentCommand> sent = rig.takeCommands();
    // The force is commanded once in every row, whether or not the sensor was zeroed.
    QCOMPARE(sentTo(sent, ControllerCommand::ControllerSet, loadFrame->controller()).size(), 1);
    QCOMPARE(sentTo(sent, ControllerCommand::SensorNull, loadFrame->sensor(0)).size(), zeroed ? 1 : 0);
    operation->stop();
    QCOMPARE(finished.count(), 1);
}

void TestLoadAdjustOperation::refusedForceFails()
{
    Rig rig;
    // The limit of 12 N lies below the 15 N that contact() sees commanded, so the force is
    // refused. The failure comes inside start(), before the start message is logged, and leaves
    // neither timer running.
    rig.config->unitConfig(QStringLiteral("loadFrame"))->maxForce = Force::fromNewtons(12.0);
    std::unique_ptr<LoadAdjustOperation> operation(makeAdjust(Unit::LoadFrame, rig));
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);
    operation->start();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), 2);
    QVERIFY(!rig.logged(QStringLiteral("Автоматическая подстройка силовой рамы...")));
    QVERIFY(!operation->scanTimer()->isActive());
    QVERIFY(!operation->operationTimer()->isActive());
}

// A frame that already presses the specimen hard is not zeroed and not moved:
// the adjustment fails with the reason.
void TestLoadAdjustOperation::zeroUnderLoadRefused()
{
    Rig rig;
    std::unique_ptr<LoadAdjustOperation> operation(makeAdjust(Unit::LoadFrame, rig));
    LoadFrame *loadFrame = operation->unit();
    QVERIFY(rig.readForce(loadFrame, 4200.0));
    rig.takeCommands();
    QSignalSpy finished(operation.get(), &AbstractOperation::finished);
    operation->start();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Failure));
    QVERIFY(rig.logged(QStringLiteral("Обнуление датчика силы отменено: датчик показывает 4200 Н")));
    const QList<SentCommand> sent = rig.takeCommands();
    // The refusal has to come before both commands: nulling would hide the 4200 N load, and a
    // force command after it would move a frame already pressing the specimen.
    QVERIFY(sentTo(sent, ControllerCommand::SensorNull, loadFrame->sensor(0)).isEmpty());
    QVERIFY(sentTo(sent, ControllerCommand::ControllerSet, loadFrame->controller()).isEmpty());
    QVERIFY(!operation->scanTimer()->isActive());
}

void TestLoadAdjustOperation::unitsAndNames()
{
    Rig rig;
    const InstrumentUnits units = rig.units();
    // The last two rows expect the same unit, so only the name tells these operations apart. The
    // names are narrow literals and are therefore decoded from UTF-8 before the comparison.
    const struct
    {
        Unit unit;
        LoadFrame *loadFrame;
        const char *name;
    } rows[] = {{Unit::LoadFrame, units.loadFrame, "силовой рамы"},
                {Unit::ShearDevice, units.shearDevice, "срезовой каретки"},
                {Unit::SecondFrame, units.shearDevice, "второй силовой рамы"}};
    for (const auto &row : rows) {
        std::unique_ptr<LoadAdjustOperation> operation(makeAdjust(row.unit, rig));
        QCOMPARE(operation->unit(), row.loadFrame);
        QCOMPARE(operation->unitName(), QString::fromUtf8(row.name));
    }
}

// Runs with a core application: the timers and the waits need an event loop but no display.
QTEST_GUILESS_MAIN(TestLoadAdjustOperation)
#include "tst_loadadjustoperation.moc"
