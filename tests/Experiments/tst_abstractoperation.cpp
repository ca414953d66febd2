// The life cycle of the operation base (start, finish, fail, stop, one
// finished() per run) and the scan timer of the stepped operations.

#include "AbstractOperation.h"
#include "IncrementalTimer.h"
#include "TestClock.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using Measurements::TimeInterval;

namespace {

// Stands for a unit the operation listens to while it runs.
class FakeUnit : public QObject
{
    Q_OBJECT
signals:
    void readingChanged();
};

// An operation whose hooks answer as told and count their calls.
class ProbeOperation : public AbstractOperation
{
    Q_OBJECT
public:
    using AbstractOperation::AbstractOperation;
    using AbstractOperation::fail;
    using AbstractOperation::finish;

    // With these defaults a run starts and ends without refusal, so a test changes just the answer
    // it is about.
    bool scalingOn = true;
    bool scalingOff = true;
    bool beginResult = true;
    bool unitsStop = true;
    std::function<void(ProbeOperation *)> onBegin; // runs inside begin()

    // The tests compare these with exact numbers, so a hook called twice fails a check just as one
    // that was missed does.
    int beginCalls = 0, stopUnitsCalls = 0, scalingOnCalls = 0, scalingOffCalls = 0;
    int saveResultCalls = 0, connectCalls = 0, disconnectCalls = 0, readings = 0;
    FakeUnit unit;

protected:
    // The result is read after onBegin returns, so a callback may already have ended the run
    // through fail() or finish() by the time the base class receives beginResult.
    bool begin() override
    {
        ++beginCalls;
        if (onBegin)
            onBegin(this);
        return beginResult;
    }
    bool stopUnits() override
    {
        ++stopUnitsCalls;
        return unitsStop;
    }
    bool setSpeedScaling(bool on) override
    {
        // The conditional yields the counter itself, so the increment lands in the one chosen by
        // the direction; the answer is chosen the same way.
        ++(on ? scalingOnCalls : scalingOffCalls);
        return on ? scalingOn : scalingOff;
    }
    void saveResult() override { ++saveResultCalls; }

private slots:
    void connectSlots() override
    {
        ++connectCalls;
        // This is a plain connection, not a unique one: a second connectSlots() without a
        // disconnect between would make one reading count twice, and restartReactsOnce relies on
        // that to notice a leftover connection.
        connect(&unit, &FakeUnit::readingChanged, this, &ProbeOperation::onReading);
    }
    void disconnectSlots() override
    {
        ++disconnectCalls;
        // Disconnecting by signal and slot removes all connections of this pair at once, so
        // doubled connections have to be caught while the operation runs or through connectCalls.
        disconnect(&unit, &FakeUnit::readingChanged, this, &ProbeOperation::onReading);
    }
    void onReading() { ++readings; }
};

} // namespace

class TestAbstractOperation : public QObject
{
    Q_OBJECT

private slots:
    void resultValues();
    void freshOperation();
    void endings_data();
    void endings();
    void finishedOncePerRun_data();
    void finishedOncePerRun();
    void startWhileRunningIgnored();
    void restartReactsOnce();
    void timerBands_data();
    void timerBands();
    void timerSchedule();
    void timerTiming();
    void timerFollowsTheTestClock();
};

void TestAbstractOperation::resultValues()
{
    const OperationResult plain;
    QCOMPARE(plain.type(), 0);
    QVERIFY(plain.data().isEmpty());
    QCOMPARE(OperationResult::success().type(), 0);
    QVERIFY(OperationResult::stopMainPhase().isStopMainPhase());
    QVERIFY(OperationResult::failure().isFailure());
    QVERIFY(!OperationResult(1).isFailure());

    OperationResult result(1);
    // insert() changes the object it is called on as well as returning the result, so both hold
    // 12.5 afterwards.
    const OperationResult copy = result.insert("CellPressureEffective", 12.5);
    QCOMPARE(copy.data().value("CellPressureEffective").toDouble(), 12.5);
    QCOMPARE(result.data(), copy.data());
    // setData() replaces the whole map: the pressure inserted above is gone and "a" is the single
    // key left, while the type stays 1.
    const OperationResult replaced = result.setData({{"a", 1}});
    QCOMPARE(replaced.data().keys(), QStringList{"a"});
    QCOMPARE(replaced.type(), 1);
}

void TestAbstractOperation::freshOperation()
{
    ProbeOperation operation(nullptr, nullptr);
    QVERIFY(!operation.isEnabled());
    QVERIFY(!operation.hasTips());
    QVERIFY(!operation.isRunning());
    QVERIFY(!operation.isConnectionLost());
    QVERIFY(!operation.drainageSwitching.enabled);
    QVERIFY(!operation.drainageSwitching.done);
    QVERIFY(!operation.checkSanity().error);
    // An unknown key yields an invalid QVariant, which a caller can tell apart from a stored zero;
    // the same must hold once previous data is set.
    QVERIFY(!operation.previousValue("missing").isValid());

    operation.setEnabled(true);
    operation.setHelpTip(HelpTip("Title", "Text"));
    operation.setPreviousData({{"CellPressureEffective", 3.0}});
    QVERIFY(operation.isEnabled());
    QVERIFY(operation.hasTips());
    QCOMPARE(operation.helpTip().title, QString("Title"));
    QCOMPARE(operation.helpTip().text, QString("Text"));
    QCOMPARE(operation.previousValue("CellPressureEffective").toDouble(), 3.0);
    QVERIFY(!operation.previousValue("missing").isValid());
}

// The ways a run can end. Four values make one hook answer false; the others select the call that
// ends the run while the hooks all agree.
enum class Ending { BeginFails, ScalingRefused, BaseStop, FinishWithData, UnitsRefuseStop, ScalingResetRefused, Fail };

void TestAbstractOperation::endings_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<bool>("endsInsideStart");
    QTest::addColumn<int>("beginCalls");
    QTest::addColumn<int>("saveResultCalls");
    QTest::addColumn<int>("scalingOffCalls");

    // A failed begin() ends the run inside start() with type 2. Nothing is saved, yet speed
    // scaling is switched off again.
    QTest::newRow("begin fails") << int(Ending::BeginFails) << 2 << true << 1 << 0 << 1;
    // Scaling is requested before begin(), so a refusal leaves beginCalls at 0. Switching it off
    // is still expected once.
    QTest::newRow("speed scaling refused") << int(Ending::ScalingRefused) << 2 << true << 0 << 0 << 1;
    QTest::newRow("base stop") << int(Ending::BaseStop) << 0 << false << 1 << 1 << 1;
    QTest::newRow("finish with data") << int(Ending::FinishWithData) << 1 << false << 1 << 1 << 1;
    // The units' refusal turns the type 1 given to finish() into 2. The result is saved all the
    // same, but scaling is not switched off while the units have not confirmed the stop, hence the
    // last 0.
    QTest::newRow("unit refuses to stop") << int(Ending::UnitsRefuseStop) << 2 << false << 1 << 1 << 0;
    // Here the units stop and the request to switch scaling off is made, but its refusal also
    // turns type 1 into 2.
    QTest::newRow("scaling reset refused") << int(Ending::ScalingResetRefused) << 2 << false << 1 << 1 << 1;
    // An explicit failure skips saveResult(), unlike stop() and finish(), but still stops the
    // units and resets the scaling.
    QTest::newRow("fail") << int(Ending::Fail) << 2 << false << 1 << 0 << 1;
}

void TestAbstractOperation::endings()
{
    QFETCH(int, ending);
    QFETCH(int, expectedType);
    QFETCH(bool, endsInsideStart);
    QFETCH(int, beginCalls);
    QFETCH(int, saveResultCalls);
    QFETCH(int, scalingOffCalls);

    ProbeOperation operation(nullptr, nullptr);
    // Each of the four flags is false for its own ending alone, so a failure can be traced to one
    // refusing hook.
    operation.beginResult = Ending(ending) != Ending::BeginFails;
    operation.scalingOn = Ending(ending) != Ending::ScalingRefused;
    operation.unitsStop = Ending(ending) != Ending::UnitsRefuseStop;
    operation.scalingOff = Ending(ending) != Ending::ScalingResetRefused;
    // The spies must exist before start(), because two of the endings emit finished() before
    // start() returns.
    QSignalSpy started(&operation, &AbstractOperation::started);
    QSignalSpy finished(&operation, &AbstractOperation::finished);

    operation.start();
    // started() is expected even when the run fails inside start(), and the slots are connected by
    // then too, so a listener sees a start before the matching finish.
    QCOMPARE(started.count(), 1);
    QCOMPARE(operation.connectCalls, 1);
    QCOMPARE(finished.count(), endsInsideStart ? 1 : 0);
    switch (Ending(ending)) {
    case Ending::BaseStop:
        operation.stop();
        break;
    case Ending::Fail:
        operation.fail();
        break;
    case Ending::BeginFails:
    case Ending::ScalingRefused:
        break;
    default:
        // The two refusal endings come through here as well. They pass the same type and data as
        // the good finish, so what differs in the report comes from the refusal.
        operation.finish(OperationResult(1).insert("key", 7));
        break;
    }

    QCOMPARE(finished.count(), 1);
    const auto result = finished.at(0).at(0).value<OperationResult>();
    QCOMPARE(result.type(), expectedType);
    // A failed end drops the data: the refusal rows also passed key 7 to finish() and must report
    // an empty map.
    if (Ending(ending) == Ending::FinishWithData)
        QCOMPARE(result.data().value("key").toInt(), 7);
    else
        QVERIFY(result.data().isEmpty());
    QVERIFY(!operation.isRunning());
    QCOMPARE(operation.beginCalls, beginCalls);
    QCOMPARE(operation.saveResultCalls, saveResultCalls);
    // The units are told to stop once in all seven endings, even when begin() was not reached.
    QCOMPARE(operation.stopUnitsCalls, 1);
    QCOMPARE(operation.scalingOffCalls, scalingOffCalls);
    // Every end leaves the operation disconnected from its units.
    QCOMPARE(operation.disconnectCalls, 1);
    // Signal and slot live in one thread, so a connection still in place would raise readings
    // before emit returns.
    emit operation.unit.readingChanged();
    QCOMPARE(operation.readings, 0);
}

// However a run is ended, and however often, it reports once.
void TestAbstractOperation::finishedOncePerRun_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("expectedType");

    QTest::newRow("finish twice") << "finish finish" << 0;
    QTest::newRow("fail after finish") << "finish fail" << 0;
    QTest::newRow("stop after finish") << "finish stop" << 0;
    // The first ending decides the type: fail() sets 2, and the later finish() and stop() neither
    // change it nor report again.
    QTest::newRow("finish after fail") << "fail finish stop" << 2;
    // begin() calls fail() and then returns false as well, which gives start() a second reason to
    // fail a run that has already ended.
    QTest::newRow("begin fails and fails itself") << "begin-fail" << 2;
    // begin() finishes the run and then returns true, so start() must not go on as if the
    // operation were still running.
    QTest::newRow("begin finishes at once") << "begin-finish" << 0;
    // The leading stop() finds no run and reports nothing, the next one ends the run, and the last
    // is ignored.
    QTest::newRow("stop before start") << "stop start stop stop" << 0;
}

void TestAbstractOperation::finishedOncePerRun()
{
    QFETCH(QString, script);
    QFETCH(int, expectedType);

    ProbeOperation operation(nullptr, nullptr);
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    const QStringList steps = script.split(' ');
    // The two "begin-" words match no branch of the loop below, so these runs are ended from
    // inside start() alone.
    if (steps.first() == "begin-fail") {
        operation.beginResult = false;
        operation.onBegin = [](ProbeOperation *op) { op->fail(); };
    } else if (steps.first() == "begin-finish") {
        operation.onBegin = [](ProbeOperation *op) { op->finish(OperationResult()); };
    }
    // The script beginning with "stop" has its own "start" word; starting here would spoil its
    // first step.
    if (!steps.first().startsWith("stop"))
        operation.start();
    for (const QString &step : steps) {
        if (step == "finish")
            operation.finish(OperationResult());
        else if (step == "fail")
            operation.fail();
        else if (step == "stop")
            operation.stop();
        else if (step == "start")
            operation.start();
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<OperationResult>().type(), expectedType);
    QCOMPARE(operation.stopUnitsCalls, 1);
    QCOMPARE(operation.disconnectCalls, 1);
}

void TestAbstractOperation::startWhileRunningIgnored()
{
    ProbeOperation operation(nullptr, nullptr);
    QSignalSpy started(&operation, &AbstractOperation::started);
    operation.start();
    // begin() returned true without ending the run, so this call meets a running operation and
    // must not connect or begin again.
    operation.start();
    QCOMPARE(started.count(), 1);
    QCOMPARE(operation.beginCalls, 1);
    QCOMPARE(operation.connectCalls, 1);
}

// An operation run again (after an experiment reset) reacts to each unit signal once.
void TestAbstractOperation::restartReactsOnce()
{
    ProbeOperation operation(nullptr, nullptr);
    QSignalSpy finished(&operation, &AbstractOperation::finished);
    for (int run = 1; run <= 2; ++run) {
        operation.start();
        // The counter goes on across both runs, so the check is relative. A connection left from
        // the first run would add 2 in the second.
        const int before = operation.readings;
        emit operation.unit.readingChanged();
        QCOMPARE(operation.readings, before + 1);
        operation.stop();
        QCOMPARE(finished.count(), run);
    }
    QCOMPARE(operation.connectCalls, 2);
    QCOMPARE(operation.disconnectCalls, 2);
}

void TestAbstractOperation::timerBands_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");

    // The rows lie at or near the points where the growth changes: 14 s grows by 1 s, but 15 s by
    // 2 s, giving 17.
    QTest::newRow("0 s") << 0.0 << 1.0;
    QTest::newRow("14 s") << 14.0 << 15.0;
    QTest::newRow("15 s") << 15.0 << 17.0;
    QTest::newRow("29.5 s") << 29.5 << 31.5;
    QTest::newRow("30 s") << 30.0 << 35.0;
    QTest::newRow("60 s") << 60.0 << 70.0;
    QTest::newRow("120 s") << 120.0 << 150.0;
    QTest::newRow("300 s") << 300.0 << 345.0;
    QTest::newRow("599 s") << 599.0 << 644.0;
    // The growth falls back here: 599 s still gains 45 s and gives 644, while 600 s gains 3 s and
    // gives 603.
    QTest::newRow("600 s") << 600.0 << 603.0;
    QTest::newRow("3599 s") << 3599.0 << 3602.0;
    // Past an hour the interval is not extended but drops to 1800 s. The row above shows that it
    // may first step over 3600 s, from 3599 to 3602.
    QTest::newRow("3602 s") << 3602.0 << 1800.0;
}

void TestAbstractOperation::timerBands()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QCOMPARE(IncrementalTimer::nextInterval(TimeInterval(from)).toSeconds(), to);
}

void TestAbstractOperation::timerSchedule()
{
    IncrementalTimer timer;
    QVERIFY(!timer.isSingleShot());
    timer.restart();
    QVERIFY(timer.isActive());
    QCOMPARE(timer.interval(), 0);

    // From a restart: 0, 1, ... 15, 17, ... 31, 36, ... 61, 71, ... 121, 151, ... 301, 346, ... 616, 619.
    QList<int> seen{0};
    // Fifty advances end at 622 s: 15 reach 15 s, 8 more 31 s, 6 each lead to 61, 121 and 301 s, 7
    // to 616 s, and two add 3 s each.
    for (int i = 0; i < 50; ++i) {
        timer.advance();
        seen << int(timer.scanInterval().toSeconds());
        QCOMPARE(timer.interval(), seen.last() * 1000);
    }
    for (int expected : {1, 15, 17, 31, 36, 61, 71, 121, 151, 301, 346, 391, 616, 619})
        QVERIFY2(seen.contains(expected), qPrintable(QString::number(expected)));
    // Growth counts from the interval reached, not from round numbers: 29 + 2 gives 31 and not 30,
    // and 571 + 45 gives 616, so 600 is passed over.
    for (int unexpected : {16, 32, 62, 122, 302, 600})
        QVERIFY2(!seen.contains(unexpected), qPrintable(QString::number(unexpected)));

    // start() alone keeps the interval.
    const double before = timer.scanInterval().toSeconds();
    timer.start();
    QCOMPARE(timer.scanInterval().toSeconds(), before);
    QCOMPARE(timer.interval(), int(before * 1000));
}

void TestAbstractOperation::timerTiming()
{
    IncrementalTimer timer;
    QSignalSpy timeouts(&timer, &QTimer::timeout);
    QElapsedTimer clock;
    clock.start();
    timer.restart();
    // The 15 s only bound the wait on a slow machine; the elapsed time checked next is the real
    // limit.
    QVERIFY(timeouts.wait(15000));
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    clock.restart();
    // One advance from 0 sets the interval to 1 s. The clock is restarted just before it, so it
    // measures this interval alone.
    timer.advance();
    QVERIFY(timeouts.wait(15000));
    // A coarse timer may fire up to 5 % early; allow for rounding on a busy machine.
    QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

// A test that runs its time 20 times faster scans on the same schedule of
// that time: each interval is a twentieth of the real time.
void TestAbstractOperation::timerFollowsTheTestClock()
{
    QElapsedTimer real;
    real.start();
    const QDateTime start = QDateTime::currentDateTime();
    // Both sources derive from the same elapsed time and so stay in step: 50 ms of real time count
    // as 1000 ms in each.
    TestClock::setSources([&] { return start.addMSecs(real.elapsed() * 20); }, [&] { return real.elapsed() * 20; },
                          20.0);
    // The sources refer to the local variables real and start, so they must be replaced before
    // this function is left, including when a failed check returns early.
    auto restore = qScopeGuard([] { TestClock::setSources({}, {}); });
    QCOMPARE(TestClock::rate(), 20.0);
    IncrementalTimer timer;
    timer.restart();
    QCOMPARE(timer.interval(), 0);
    for (int i = 0; i < 3; ++i)
        timer.advance();
    QCOMPARE(timer.scanInterval().toSeconds(), 3.0);
    // Three advances give 3 s on the test's time, and 3000 ms / 20 = 150 ms on the real timer.
    QCOMPARE(timer.interval(), 150);
    // The sources are reset by hand from here on so that the normal rate can be checked too; the
    // guard has nothing left to do.
    restore.dismiss();
    TestClock::setSources({}, {});
    QCOMPARE(TestClock::rate(), 1.0);
    // start() works out the milliseconds anew from the kept 3 s, so the interval goes from 150 to
    // 3000 at rate 1.
    timer.start();
    QCOMPARE(timer.interval(), 3000);
}

QTEST_GUILESS_MAIN(TestAbstractOperation)
#include "tst_abstractoperation.moc"
