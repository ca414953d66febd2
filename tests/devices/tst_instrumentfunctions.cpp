// Sensor, stepper and regulator functions against a board on a pseudo-terminal:
// subscriptions and polling, decoding, encodings of the commands, the Kalman
// filter and the overload watch of the force sensors.

#include "BusTestTools.h"
#include "Controller.h"
#include "FakeBoard.h"
#include "InstrumentClient.h"
#include "InstrumentConfig.h"
#include "InstrumentRequest.h"
#include "MinibusClient.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "Stepper.h"
#include "TestInstrument.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Splits a float into its IEEE 754 bits, low word first, the order in which the board holds a
// 32-bit value in two registers. 12.5f is 0x41480000 and becomes {0x0000, 0x4148}.
QVector<quint16> floatWords(float value)
{
    quint32 bits;
    // Copying the bytes keeps the bit pattern. A cast would convert the number, and reading it
    // through another pointer type is undefined behaviour.
    std::memcpy(&bits, &value, sizeof bits);
    return {quint16(bits & 0xFFFF), quint16(bits >> 16)};
}

// Takes the first argument of each recorded emission, oldest first, so a whole series of values
// can be compared in one go.
QList<double> doubles(const QSignalSpy &spy)
{
    QList<double> values;
    for (const QList<QVariant> &args : spy)
        values << args.at(0).toDouble();
    return values;
}

// One board at address 1 on its own port, the bus client, and an instrument with
// its client; the function objects under test are created as its children.
struct Rig
{
    // The bus opens the port of the board, so the board must be declared before it: members are
    // built in the order of declaration. They are destroyed in reverse, so the instrument and its
    // children go while the bus and the board still exist.
    explicit Rig(const QString &name = QStringLiteral("INSTR1@rig"))
        : bus(board.portName(), false, 1), instrument(name)
    {
        client = new InstrumentClient(1, &bus, &instrument);
    }

    // Waits until the board has received this many frames in all.
    bool waitFrames(int total, int ms = 3000)
    {
        // The count runs from the creation of the board, not from the previous call, and polling
        // may already have passed it, hence at least rather than exactly. A poll is two frames, so
        // 10 frames stand for five polls.
        return waitUntil([&] { return board.frames().size() >= total; }, ms);
    }
    // Waits until the client has run every request queued so far.
    bool waitIdle(int ms = 3000)
    {
        // Lets the event loop run before the state is looked at, so that work already posted gets
        // its turn first.
        QTest::qWait(1);
        return waitUntil([&] { return client->state() == InstrumentClient::Idle; }, ms);
    }

    FakeBoard board;
    MinibusClient bus;
    TestInstrument instrument;
    // Not owned here: the client is created with the instrument as its parent and is deleted with
    // it.
    InstrumentClient *client = nullptr;
};

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a test once for each row of
// the slot with the same name plus _data. Each test builds its own Rig, so frame counts start from
// zero, but the SettingsManager instance is shared and a changed setting would carry over into the
// next test.
class TestInstrumentFunctions : public QObject
{
    Q_OBJECT

private slots:
    void subscribeTwiceUnsubscribeOnceKeepsPolling();
    void unsubscribeBelowZeroStopsPolling();
    void unknownPollKindIsIgnored();
    void valuesAreEmittedOnlyOnChange();
    void sensorReadDecodesFloat();
    void failedOrShortReadChangesNothing_data();
    void failedOrShortReadChangesNothing();
    void sensorZeroAndCalibration();
    void kalmanFilterSteps();
    void filteredReadings();
    void overloadStopsLoadFrameOnSecondReading();
    void decreasingOverloadOnlyLogs();

    void stepperSpeedEncoding();
    void stepperRefusesInvalidSpeed_data();
    void stepperRefusesInvalidSpeed();
    void stepperPositionAndStatus();
    void stepperZeroEmitsAtOnce();
    void stepperPositionReadBeforeItsZeroIsOld();

    void controllerCommands_data();
    void controllerCommands();
    void controllerRefusesNonFiniteValues();
    void controllerErrors_data();
    void controllerErrors();
    void duplicatePollIsNoError();
    void identicalGetRefusedWithSetting();
    void logLinesReadAsWritten_data();
    void logLinesReadAsWritten();

    void registerNames_data();
    void registerNames();
};

void TestInstrumentFunctions::subscribeTwiceUnsubscribeOnceKeepsPolling()
{
    Rig rig;
    auto *sensor = new Sensor(14, rig.client, &rig.instrument);
    QSignalSpy values(sensor, &Sensor::valueChanged);

    sensor->subscribe(1, true);
    QVERIFY(sensor->isPolling());
    // Checked with no event loop in between, so the emission has to come from inside subscribe()
    // and not from an answer of the board.
    QCOMPARE(values.count(), 1); // the cached value, at once
    QVERIFY(rig.waitFrames(2));

    sensor->subscribe(1, true);
    QCOMPARE(sensor->subscriberCount(1), 2);
    QCOMPARE(values.count(), 2);
    QVERIFY(rig.waitFrames(4));

    sensor->subscribe(1, false);
    QCOMPARE(sensor->subscriberCount(1), 1);
    QVERIFY(sensor->isPolling());
    // Dropping one of two subscribers announces the cached value once more, so the count rises
    // here too, while polling goes on for the one that remains.
    QCOMPARE(values.count(), 3);
    QVERIFY(rig.waitFrames(6));
    for (int i = 0; i < 6; i += 2) {
        // Each poll is a command written to register 0, then a read of the two registers of the
        // value. The low byte of the command is the channel, (register - 6) / 2: register 14 gives
        // 4, hence 0x1004.
        QVERIFY(rig.board.frames()[i].isWrite(0, {0x1004}));
        QVERIFY(rig.board.frames()[i + 1].isRead(14, 2));
    }
}

void TestInstrumentFunctions::unsubscribeBelowZeroStopsPolling()
{
    Rig rig;
    auto *sensor = new Sensor(14, rig.client, &rig.instrument);
    sensor->setPollInterval(20);
    sensor->subscribe(2, true);
    QVERIFY(sensor->isPolling());
    sensor->subscribe(2, false);
    // Kind 1 never had a subscriber. Its count has to stay at 0, since at -1 it could cancel out a
    // later subscription or spoil the sum over both kinds.
    sensor->subscribe(1, false);
    // The argument is a mask of poll kinds: 3 covers kinds 1 and 2 together.
    QCOMPARE(sensor->subscriberCount(3), 0);
    QVERIFY(!sensor->isPolling());
    // A poll queued before the last unsubscribe may still be on its way. Its frames must be in
    // before the count is taken, or the comparison below would fail by chance.
    QVERIFY(rig.waitIdle());
    const int frames = rig.board.frames().size();
    // Five poll intervals of 20 ms, long enough for a timer still running to show itself in the
    // frame count.
    QTest::qWait(100);
    QCOMPARE(rig.board.frames().size(), frames);
}

void TestInstrumentFunctions::unknownPollKindIsIgnored()
{
    Rig rig;
    auto *sensor = new Sensor(14, rig.client, &rig.instrument);
    QSignalSpy values(sensor, &Sensor::valueChanged);
    // The kinds in use are the bits 1 and 2. Bit 4 is neither, so the call must not count a
    // subscriber, emit the cached value or start the polling.
    sensor->subscribe(4, true);
    QCOMPARE(sensor->subscriberCount(~0), 0);
    QVERIFY(!sensor->isPolling());
    QCOMPARE(values.count(), 0);
    QTest::qWait(30);
    QVERIFY(rig.board.frames().isEmpty());
}

void TestInstrumentFunctions::valuesAreEmittedOnlyOnChange()
{
    Rig rig;
    rig.board.setRegisters(1, 16, floatWords(12.5f));
    auto *sensor = new Sensor(16, rig.client, &rig.instrument);
    sensor->setPollInterval(30);
    QSignalSpy values(sensor, &Sensor::valueChanged);

    sensor->subscribe(1, true);
    QVERIFY(rig.waitFrames(10)); // five polls
    // Five polls bring 12.5 five times, yet only two values are emitted: the cached 0.0 on
    // subscribing and the first 12.5, which differs from it.
    QCOMPARE(doubles(values), QList<double>({0.0, 12.5}));

    rig.board.setRegisters(1, 16, floatWords(13.0f));
    QTRY_COMPARE(values.count(), 3);
    QCOMPARE(values.last().at(0).toDouble(), 13.0);

    sensor->unsubscribeAll();
    QVERIFY(!sensor->isPolling());
}

void TestInstrumentFunctions::sensorReadDecodesFloat()
{
    Rig rig;
    // The words join as 0x41200000, which is 10.0 as a float.
    rig.board.setRegisters(1, 24, {0x0000, 0x4120});
    // The words join as 0xFFFFFFF6, which is -10 as a signed 32-bit integer. Read as unsigned it
    // would be 4294967286, so the sign is tested as well.
    rig.board.setRegisters(1, 26, {0xFFF6, 0xFFFF});
    auto *sensor = new Sensor(24, rig.client, &rig.instrument);
    auto *raw = new Sensor(26, rig.client, &rig.instrument);
    QSignalSpy value(sensor, &Sensor::valueChanged);
    QSignalSpy count(raw, &Sensor::adcValueChanged);

    QVERIFY(sensor->read());
    QVERIFY(raw->readRaw());
    QVERIFY(rig.waitIdle());
    QCOMPARE(doubles(value), QList<double>({10.0}));
    QCOMPARE(count.count(), 1);
    QCOMPARE(raw->adcValue(), -10);
    QVERIFY(rig.board.frames()[0].isWrite(0, {0x1009}));
    // The first read takes frames 0 and 1, so the raw read starts at frame 2. Register 26 is
    // channel 10, hence the low byte 0x0A; the raw value has its own command but is read from the
    // same two registers.
    QVERIFY(rig.board.frames()[2].isWrite(0, {0x110A}));
    QVERIFY(rig.board.frames()[3].isRead(26, 2));
}

void TestInstrumentFunctions::failedOrShortReadChangesNothing_data()
{
    QTest::addColumn<int>("exceptions");
    QTest::addColumn<int>("readLength");
    // A length of -1 leaves the answers whole: in this row the stepper still reads its position
    // correctly.
    QTest::newRow("exception answer") << 1 << -1;
    QTest::newRow("one register") << 0 << 1;
    // A value needs two registers, so answers with one or none must be dropped as a whole and not
    // decoded from what is there.
    QTest::newRow("no register") << 0 << 0;
}

void TestInstrumentFunctions::failedOrShortReadChangesNothing()
{
    QFETCH(int, exceptions);
    QFETCH(int, readLength);

    Rig rig;
    // The board holds values other than the cached zeros, so a read that is wrongly accepted would
    // show up as an emission.
    rig.board.setRegisters(1, 14, floatWords(7.0f));
    rig.board.setRegisters(1, 6, {5, 0});
    auto *sensor = new Sensor(14, rig.client, &rig.instrument);
    auto *stepper = new Stepper(6, rig.client, &rig.instrument);
    QSignalSpy values(sensor, &Sensor::valueChanged);
    QSignalSpy counts(sensor, &Sensor::adcValueChanged);
    QSignalSpy positions(stepper, &Stepper::positionChanged);

    rig.board.setExceptions(2 * exceptions); // the sensor's two requests
    rig.board.setReadLength(readLength);
    sensor->read();
    sensor->readRaw();
    stepper->requestPosition();
    QVERIFY(rig.waitIdle());
    QCOMPARE(values.count(), 0);
    QCOMPARE(counts.count(), 0);
    QCOMPARE(sensor->value(), 0.0);
    // With exceptions the stepper's read is answered in full and moves the position from 0 to 5,
    // one emission. In the short-answer rows its read is cut as well, so nothing is emitted.
    QCOMPARE(positions.count(), exceptions ? 1 : 0); // the exceptions hit only the sensor's requests
}

void TestInstrumentFunctions::sensorZeroAndCalibration()
{
    Rig rig;
    rig.board.setRegisters(1, 18, floatWords(3.0f));
    auto *sensor = new Sensor(18, rig.client, &rig.instrument);
    QSignalSpy values(sensor, &Sensor::valueChanged);
    sensor->read();
    // The reading of 3.0 has to arrive before the zero is set, so that the drop to 0.0 is a change
    // from a known value and the first two frames are those of the read.
    QTRY_COMPARE(values.count(), 1);

    QVERIFY(sensor->setZero());
    QCOMPARE(values.count(), 2); // before the board has answered
    QCOMPARE(values.last().at(0).toDouble(), 0.0);
    QVERIFY(sensor->resetZero());
    QVERIFY(sensor->setCalibration(CalData{2.0f, -1.0f}));
    QVERIFY(rig.waitIdle());

    const QList<FakeBoard::Frame> frames = rig.board.frames();
    // Two frames for the read, one each for setting and resetting the zero, which are commands
    // without data, and two for the calibration.
    QCOMPARE(frames.size(), 2 + 1 + 1 + 2);
    QVERIFY(frames[2].isWrite(0, {0x1406}));
    QVERIFY(frames[3].isWrite(0, {0x1506}));
    // Both calibration floats go out in one write of four words from register 2, in the order of
    // the CalData fields: 2.0f is {0x0000, 0x4000}, then -1.0f. The command that uses them follows
    // only after the data.
    QVERIFY(frames[4].isWrite(2, QVector<quint16>{0x0000, 0x4000} + floatWords(-1.0f)));
    QVERIFY(frames[5].isWrite(0, {0x1306}));
}

void TestInstrumentFunctions::kalmanFilterSteps()
{
    Rig rig;
    auto *sensor = new Sensor(20, rig.client, &rig.instrument);
    // The numbers fit a scalar Kalman filter that starts at estimate 0 with variance 1. Prediction
    // gives 1 + 3 = 4, the gain is 4 / (4 + 3) = 0.571, and the estimate is 0.571 * 10 = 5.714.
    QVERIFY(qAbs(sensor->filter(10.0f, 3.0f, 3.0f, QString()) - 5.714f) < 1e-3);
    // The estimate and its variance carry over between calls. The variance is now 4 * 3 / 7 =
    // 1.714, predicted 4.714, gain 4.714 / 7.714 = 0.611, so 5.714 + 0.611 * 4.286 = 8.333. The
    // steps cannot be reordered.
    QVERIFY(qAbs(sensor->filter(10.0f, 3.0f, 3.0f, QString()) - 8.333f) < 1e-3);
    QVERIFY(qAbs(sensor->filter(10.0f, 3.0f, 3.0f, QString()) - 9.362f) < 1e-3);
}

void TestInstrumentFunctions::filteredReadings()
{
    // The settings are looked up by instrument name, so a name of its own keeps the filter
    // switched on here away from the rigs with the default name.
    Rig rig(QStringLiteral("INSTR1@filtered"));
    UnitConfig *unit = SettingsManager::instance().instrumentConfig(rig.instrument.name())->unitConfig("cellVolumeter");
    QVERIFY(unit);
    unit->filter.enabled = true;
    MessageRecorder log;
    SettingsManager::instance().setEnableDebugFilter(true);

    rig.board.setRegisters(1, 16, floatWords(10.0f));
    rig.board.setRegisters(1, 18, floatWords(10.0f));
    auto *cell = new Sensor(16, rig.client, &rig.instrument);  // filtered index 5
    auto *aux = new Sensor(18, rig.client, &rig.instrument);   // index 6: never filtered
    cell->setName("cellVolumeter");
    // Both sensors bear the name whose filter is enabled, so only the channel can make the
    // difference between them: 16 is filtered, 18 is not.
    aux->setName("cellVolumeter");
    QSignalSpy values(cell, &Sensor::valueChanged);
    for (int i = 0; i < 3; ++i) {
        cell->read();
        aux->read();
        QVERIFY(rig.waitIdle());
    }
    // The settings outlive this test, so both switches are turned back before the results are
    // compared.
    SettingsManager::instance().setEnableDebugFilter(false);
    unit->filter.enabled = false;

    QCOMPARE(values.count(), 3);
    // The same series as in kalmanFilterSteps for a constant 10, now reached through real reads:
    // each reading advances the filter of the sensor by one step.
    QVERIFY(qAbs(values.at(0).at(0).toDouble() - 5.714) < 1e-3);
    QVERIFY(qAbs(values.at(1).at(0).toDouble() - 8.333) < 1e-3);
    QVERIFY(qAbs(values.at(2).at(0).toDouble() - 9.362) < 1e-3);
    // The unfiltered sensor shows the reading of the board exactly, while the filtered one is
    // still approaching it.
    QCOMPARE(aux->value(), 10.0);
    // One debug line for each filtered reading; the three reads of the other sensor must not add
    // to it.
    QCOMPARE(log.count(QStringLiteral("SensPressure1")), 3);
}

void TestInstrumentFunctions::overloadStopsLoadFrameOnSecondReading()
{
    Rig rig;
    auto *force = new Sensor(20, rig.client, &rig.instrument);
    force->setName("loadFrame");
    auto *drive = new Stepper(10, rig.client, &rig.instrument);
    auto *regulator = new Controller(32, rig.client, &rig.instrument);
    // The overload watch acts through these two pointers, so they are set before the first
    // reading.
    rig.instrument.loadFrame.stepper = drive;
    rig.instrument.loadFrame.controller = regulator;
    MessageRecorder log;

    // Waits for the requests that a reading sets off as well, so the frames of a stop are already
    // recorded when this returns.
    auto readForce = [&](float newtons) {
        rig.board.setRegisters(1, 20, floatWords(newtons));
        force->read();
        return rig.waitIdle();
    };

    // The limit lies between 9400 and 9600. A single reading above it only raises the count, so
    // one stray value does not stop the drive.
    QVERIFY(readForce(9600));
    QCOMPARE(rig.instrument.loadFrame.overloadCount(), 1);
    QCOMPARE(rig.instrument.loadFrame.stops, 0);
    QCOMPARE(rig.board.frames().size(), 2);

    QVERIFY(readForce(9700));
    QCOMPARE(rig.instrument.loadFrame.overloadCount(), 2);
    QCOMPARE(rig.instrument.loadFrame.stops, 1);
    QCOMPARE(log.count(QStringLiteral("Start stop loadFrame0, overload, curForce =")), 1);
    const QList<FakeBoard::Frame> frames = rig.board.frames();
    // Two force reads at two frames each, then the unlock with its data and its command, then the
    // stop as a bare command: seven frames.
    QCOMPARE(frames.size(), 4 + 2 + 1);
    // The order matters here: the regulator is released first and the drive is stopped after it.
    QVERIFY(frames[4].isWrite(32, {0, 0}));      // unlock the force regulator
    QVERIFY(frames[5].isWrite(0, {0x310D}));
    QVERIFY(frames[6].isWrite(0, {0x2502}));     // stop the drive
    QCOMPARE(rig.instrument.shearDevice.overloadCount(), 0);

    // One reading below the limit clears the count, so a new overload again needs two readings
    // before it stops anything.
    QVERIFY(readForce(9400));
    QCOMPARE(rig.instrument.loadFrame.overloadCount(), 0);
    QCOMPARE(rig.instrument.loadFrame.stops, 1);
}

void TestInstrumentFunctions::decreasingOverloadOnlyLogs()
{
    Rig rig;
    auto *force = new Sensor(22, rig.client, &rig.instrument);
    force->setName("shearDevice");
    MessageRecorder log;
    auto readForce = [&](float newtons) {
        rig.board.setRegisters(1, 22, floatWords(newtons));
        force->read();
        return rig.waitIdle();
    };

    QVERIFY(readForce(9900));
    QCOMPARE(rig.instrument.shearDevice.overloadCount(), 1);
    // A falling force means that the load is coming off, so the count stays at 1 and the drive is
    // not stopped, although this is the second reading in a row above the limit.
    QVERIFY(readForce(9600)); // above the limit, below the reading just before
    QCOMPARE(rig.instrument.shearDevice.overloadCount(), 1);
    QCOMPARE(rig.instrument.shearDevice.stops, 0);
    QCOMPARE(log.count(QStringLiteral("Force decreases, continue move loadFrame1, overload, curForce =")), 1);
    QVERIFY(readForce(9400));
    QCOMPARE(rig.instrument.shearDevice.overloadCount(), 0);
    // Above the limit again, after a reading below it: a rise, whatever came before.
    QVERIFY(readForce(9600));
    // The rise is measured from 9400, the reading just before, and not from the earlier peak of
    // 9900. The count therefore starts again at 1 and the message about a decrease is not logged a
    // second time.
    QCOMPARE(rig.instrument.shearDevice.overloadCount(), 1);
    QCOMPARE(rig.instrument.shearDevice.stops, 0);
    QCOMPARE(log.count(QStringLiteral("Force decreases, continue move loadFrame1, overload, curForce =")), 1);
    QCOMPARE(rig.instrument.loadFrame.overloadCount(), 0);
}

void TestInstrumentFunctions::stepperSpeedEncoding()
{
    Rig rig;
    auto *stepper = new Stepper(10, rig.client, &rig.instrument);
    QVERIFY(stepper->setSpeed(-16.5));
    QVERIFY(stepper->stop());
    QVERIFY(rig.waitIdle());
    const QList<FakeBoard::Frame> frames = rig.board.frames();
    QCOMPARE(frames.size(), 3);
    // -16.5 is -1.03125 * 2^4: sign bit 1, exponent 127 + 4 = 131, together 0xC1840000. The low
    // word goes first.
    QVERIFY(frames[0].isWrite(10, {0x0000, 0xC184}));
    QVERIFY(frames[1].isWrite(0, {0x2402}));
    // Stopping carries no data, so it is one frame, where the speed takes two.
    QVERIFY(frames[2].isWrite(0, {0x2502}));
}

void TestInstrumentFunctions::stepperRefusesInvalidSpeed_data()
{
    QTest::addColumn<double>("speed");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("-infinity") << -std::numeric_limits<double>::infinity();
}

void TestInstrumentFunctions::stepperRefusesInvalidSpeed()
{
    QFETCH(double, speed);
    Rig rig;
    auto *stepper = new Stepper(10, rig.client, &rig.instrument);
    MessageRecorder log;
    QSignalSpy queued(rig.client, &InstrumentClient::queueSizeChanged);
    QVERIFY(!stepper->setSpeed(speed));
    // The recorder looks for this text as it is logged, so rewording the message in the stepper
    // breaks the test.
    QCOMPARE(log.count(QStringLiteral("Задано число не валидной скорости")), 1);
    // The refusal happens before anything is queued: no change of the queue, an idle client and,
    // after a pause, no frame at the board.
    QCOMPARE(queued.count(), 0);
    QCOMPARE(rig.client->state(), int(InstrumentClient::Idle));
    QTest::qWait(30);
    QVERIFY(rig.board.frames().isEmpty());
}

void TestInstrumentFunctions::stepperPositionAndStatus()
{
    Rig rig;
    // All bits set reads differently by kind: as a position it is the signed number -1, as a
    // status a set of flags.
    rig.board.setRegisters(1, 12, {0xFFFF, 0xFFFF});
    auto *stepper = new Stepper(12, rig.client, &rig.instrument);
    stepper->setPollInterval(30);
    QSignalSpy positions(stepper, &Stepper::positionChanged);
    QSignalSpy statuses(stepper, &Stepper::statusChanged);

    QVERIFY(stepper->requestPosition());
    QVERIFY(rig.waitIdle());
    QCOMPARE(positions.count(), 1);
    QCOMPARE(stepper->position(), -1);

    // Both kinds share the block; the board answers 0xFFFF FFFF to either:
    // as a status, both end stops and a free run.
    stepper->subscribe(2, true);
    QCOMPARE(statuses.count(), 1); // the cached 0
    QVERIFY(!stepper->runsFree());
    // Two frames of the position read, then three status polls of two frames. The later polls
    // bring the same status and so must not emit again.
    QVERIFY(rig.waitFrames(2 + 6));
    stepper->unsubscribeAll();
    QVERIFY(rig.waitIdle());
    QCOMPARE(statuses.count(), 2);
    // Of the 32 set bits status() gives only the two for the end stops, 1 + 2 = 3. The free run is
    // told apart by runsFree().
    QCOMPARE(stepper->status(), 3);
    QVERIFY(stepper->runsFree());
    // The status polls read the same registers as the position does, but their answers must not
    // reach the position.
    QCOMPARE(positions.count(), 1);
    QVERIFY(rig.board.frames()[2].isWrite(0, {0x2303}));
}

void TestInstrumentFunctions::stepperZeroEmitsAtOnce()
{
    Rig rig;
    rig.board.setRegisters(1, 6, {100, 0});
    auto *stepper = new Stepper(6, rig.client, &rig.instrument);
    QSignalSpy positions(stepper, &Stepper::positionChanged);
    stepper->requestPosition();
    QVERIFY(rig.waitIdle());
    QCOMPARE(stepper->position(), 100);

    QVERIFY(stepper->setZero());
    // The first emission was the 100 from the board. The second comes from setZero() itself,
    // before any answer.
    QCOMPARE(positions.count(), 2);
    QCOMPARE(positions.last().at(0).toInt(), 0);
    QVERIFY(stepper->setZero()); // already 0: nothing to announce
    QCOMPARE(positions.count(), 2);
    QVERIFY(rig.waitIdle());
    QVERIFY(rig.board.frames()[2].isWrite(0, {0x2600}));
}

// A position read that the board answers before it takes the zero (a poll
// already queued) is of the old zero: the counter stays at 0, and reads
// again before it counts as read.
void TestInstrumentFunctions::stepperPositionReadBeforeItsZeroIsOld()
{
    Rig rig;
    rig.board.setRegisters(1, 6, {1346, 0});
    auto *stepper = new Stepper(6, rig.client, &rig.instrument);
    QVERIFY(stepper->requestPosition());
    // No event loop runs between the two calls, so the position read is queued ahead of the zero
    // and the board answers it with the old 1346.
    QVERIFY(stepper->setZero());
    QSignalSpy positions(stepper, &Stepper::positionChanged);
    QVERIFY(rig.waitIdle());
    QCOMPARE(stepper->position(), 0);
    QCOMPARE(positions.count(), 0);
    // 0 means that no position has been read since the zero was set. The dropped answer must not
    // count, or a caller would take the cached 0 for a measured one.
    QCOMPARE(stepper->lastRead(), quint64(0));

    rig.board.setRegisters(1, 6, {5, 0});
    QVERIFY(stepper->requestPosition());
    QVERIFY(rig.waitIdle());
    QCOMPARE(stepper->position(), 5);
    QVERIFY(stepper->lastRead() > 0);
}

void TestInstrumentFunctions::controllerCommands_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QVector<quint16>>("value");
    QTest::addColumn<quint16>("command");

    // The high byte of the command is the operation and the low byte the channel: register 32
    // gives (32 - 6) / 2 = 13, hence 0x0D. Locking fast, locking accurately and unlocking share
    // 0x31 and differ only in the value written, 3, 1 or 0.
    QTest::newRow("lockFast 32") << 32 << "lockFast" << QVector<quint16>{3, 0} << quint16(0x310D);
    QTest::newRow("lockAccurate 34") << 34 << "lockAccurate" << QVector<quint16>{1, 0} << quint16(0x310E);
    QTest::newRow("unlock 28") << 28 << "unlock" << QVector<quint16>{0, 0} << quint16(0x310B);
    QTest::newRow("target 1000 N") << 32 << "target" << floatWords(1000.0f) << quint16(0x300D);
    // 0.3 has no exact binary form, so both of its words are non-zero; the other floats in these
    // rows have a low word of 0.
    QTest::newRow("Kp") << 30 << "kp" << floatWords(0.3f) << quint16(0x320C);
    QTest::newRow("Ki") << 30 << "ki" << floatWords(0.25f) << quint16(0x330C);
    QTest::newRow("Kd") << 30 << "kd" << floatWords(4.5f) << quint16(0x340C);
}

void TestInstrumentFunctions::controllerCommands()
{
    QFETCH(int, reg);
    QFETCH(QString, operation);
    QFETCH(QVector<quint16>, value);
    QFETCH(quint16, command);

    Rig rig;
    auto *controller = new Controller(reg, rig.client, &rig.instrument);
    bool sent = false;
    // The numbers passed below are repeated from the rows, which hold only their encoded words.
    // Change a value in both places, and note that an unknown operation ends up as Kd.
    if (operation == "lockFast")
        sent = controller->lockFast();
    else if (operation == "lockAccurate")
        sent = controller->lockAccurate();
    else if (operation == "unlock")
        sent = controller->unlock();
    else if (operation == "target")
        sent = controller->setTarget(1000.0);
    else if (operation == "kp")
        sent = controller->setKp(0.3);
    else if (operation == "ki")
        sent = controller->setKi(0.25);
    else
        sent = controller->setKd(4.5);
    QVERIFY(sent);
    QVERIFY(rig.waitIdle());
    const QList<FakeBoard::Frame> frames = rig.board.frames();
    QCOMPARE(frames.size(), 2);
    // The value is written before the command that makes the board use it; the other way round the
    // board would act on the old contents.
    QVERIFY(frames[0].isWrite(quint16(reg), value));
    QVERIFY(frames[1].isWrite(0, {command}));
}

void TestInstrumentFunctions::controllerRefusesNonFiniteValues()
{
    Rig rig;
    auto *controller = new Controller(32, rig.client, &rig.instrument);
    QSignalSpy queued(rig.client, &InstrumentClient::queueSizeChanged);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QVERIFY(!controller->setTarget(nan));
    QVERIFY(!controller->setTarget(-inf));
    QVERIFY(!controller->setKp(nan));
    QVERIFY(!controller->setKi(inf));
    QVERIFY(!controller->setKd(nan));
    QCOMPARE(queued.count(), 0);
    QTest::qWait(30);
    QVERIFY(rig.board.frames().isEmpty());
    // The tag comes from the register alone and is there without any exchange with the board.
    QCOMPARE(controller->tag(), QStringLiteral("CtrlLoad0"));
}

void TestInstrumentFunctions::controllerErrors_data()
{
    QTest::addColumn<int>("exceptions");
    QTest::addColumn<int>("readLength");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("connectionError"); // errorOccured(1): the board counts as lost
    QTest::newRow("status, bus error") << 1 << -1 << "status" << true;
    QTest::newRow("status, short answer") << 0 << 1 << "status" << true;
    // A lock the board answers with an exception is refused, not lost: the
    // unit hears the refusal (StepperUnit::commandRefused) and the
    // connection stands.
    QTest::newRow("lock, refused by the board") << 1 << -1 << "lock" << false;
}

void TestInstrumentFunctions::controllerErrors()
{
    QFETCH(int, exceptions);
    QFETCH(int, readLength);
    QFETCH(QString, operation);
    QFETCH(bool, connectionError);

    Rig rig;
    // The board reports status 1, unlike the cached 0, so an answer taken in spite of the error
    // would emit statusChanged.
    rig.board.setRegisters(1, 28, {1, 0});
    auto *controller = new Controller(28, rig.client, &rig.instrument);
    QSignalSpy errors(controller, &Controller::errorOccured);
    QSignalSpy statuses(controller, &Controller::statusChanged);
    rig.board.setExceptions(exceptions);
    rig.board.setReadLength(readLength);
    QVERIFY(operation == "status" ? controller->requestStatus() : controller->lockFast());
    QVERIFY(rig.waitIdle());
    QCOMPARE(errors.count(), connectionError ? 1 : 0);
    // The argument can be looked at only if there was an emission; at(0) on an empty spy would be
    // out of range.
    if (connectionError)
        QCOMPARE(errors.at(0).at(0).toInt(), 1);
    QCOMPARE(statuses.count(), 0);
    QCOMPARE(controller->status(), 0);
}

void TestInstrumentFunctions::duplicatePollIsNoError()
{
    Rig rig;
    // A slow answer keeps the first request pending while the second one is made.
    rig.board.setAnswerDelay(20);
    rig.board.setRegisters(1, 34, {1, 0});
    auto *controller = new Controller(34, rig.client, &rig.instrument);
    QSignalSpy errors(controller, &Controller::errorOccured);
    QSignalSpy statuses(controller, &Controller::statusChanged);
    QVERIFY(controller->requestStatus());
    QVERIFY(controller->requestStatus()); // merged into the waiting one
    QVERIFY(rig.waitIdle());
    QTest::qWait(10);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(statuses.count(), 1);
    // Two frames in all, so only one request reached the board, although both calls returned true.
    QCOMPARE(rig.board.frames().size(), 2);
    // Objects passed to deleteLater() go only when their deferred delete event is delivered.
    // Delivering it here makes the count of remaining children reliable, so a request left behind
    // by the merge would be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(rig.client->findChildren<InstrumentRequest *>().size(), 0);
}

void TestInstrumentFunctions::identicalGetRefusedWithSetting()
{
    Rig rig;
    auto *stepper = new Stepper(8, rig.client, &rig.instrument);
    MessageRecorder log;
    SettingsManager::instance().setAvoidIdenticalRequest(true);
    QSignalSpy queued(rig.client, &InstrumentClient::queueSizeChanged);
    QVERIFY(stepper->requestPosition());
    // With the setting on, the second request is dropped with a log line, yet the call still
    // returns true: the position is on its way through the first one.
    QVERIFY(stepper->requestPosition());
    SettingsManager::instance().setAvoidIdenticalRequest(false);
    // Checked before the event loop runs, while the first request has not been processed, so the
    // one change seen is its entry into the queue.
    QCOMPARE(queued.count(), 1);
    QCOMPARE(log.count(QStringLiteral(" rejected! command ")), 1);
    QVERIFY(rig.waitIdle());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(rig.client->findChildren<InstrumentRequest *>().size(), 0);
}

// The debug lines of the functions print their values as they are, without
// quotes, in the order the lines are read.
void TestInstrumentFunctions::logLinesReadAsWritten_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("line");
    // The lines contain the full signature of the method, so changing a parameter type changes the
    // expected text. The unit after a target depends on the controller: (H) for register 32, (Pa)
    // for 28.
    QTest::newRow("speed") << "speed" << "INSTR1@rig bool Stepper::setSpeed(double, InstrumentFunction::Answered) speed=-16.5";
    QTest::newRow("force target") << "force target"
                                  << "INSTR1@rig CtrlLoad0 bool Controller::setTarget(double) target=1000(H)";
    QTest::newRow("pressure target") << "pressure target"
                                     << "INSTR1@rig CtrlVol0 bool Controller::setTarget(double) target=2500.5(Pa)";
    QTest::newRow("Kp") << "kp" << "INSTR1@rig CtrlVol1 bool Controller::setKp(double) value=0.3";
    QTest::newRow("Kd") << "kd" << "INSTR1@rig CtrlVol1 bool Controller::setKd(double) value=4.5";
    QTest::newRow("identical get refused")
        << "identical get" << "bool InstrumentFunction::sendGetCommand(quint16)  rejected! command  2200  already is in queue";
}

void TestInstrumentFunctions::logLinesReadAsWritten()
{
    QFETCH(QString, operation);
    QFETCH(QString, line);
    Rig rig;
    auto *stepper = new Stepper(10, rig.client, &rig.instrument);
    auto *force = new Controller(32, rig.client, &rig.instrument);
    auto *pressure = new Controller(28, rig.client, &rig.instrument);
    auto *gains = new Controller(30, rig.client, &rig.instrument);
    MessageRecorder log;
    if (operation == "speed") {
        QVERIFY(stepper->setSpeed(-16.5));
    } else if (operation == "force target") {
        QVERIFY(force->setTarget(1000.0));
    } else if (operation == "pressure target") {
        QVERIFY(pressure->setTarget(2500.5));
    } else if (operation == "kp") {
        QVERIFY(gains->setKp(0.3));
    } else if (operation == "kd") {
        QVERIFY(gains->setKd(4.5));
    } else {
        SettingsManager::instance().setAvoidIdenticalRequest(true);
        QVERIFY(stepper->requestPosition());
        QVERIFY(stepper->requestPosition());
        SettingsManager::instance().setAvoidIdenticalRequest(false);
    }
    // Compares whole messages, unlike the fragments counted in other tests, so spacing, order and
    // quotes all matter. On failure the recorded lines are printed.
    QVERIFY2(log.messages().contains(line), qPrintable(log.messages().join('\n')));
    QVERIFY(rig.waitIdle());
}

void TestInstrumentFunctions::registerNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("reg");
    QTest::newRow("Cmd") << "Cmd" << 0;
    QTest::newRow("IData") << "IData" << 1;
    QTest::newRow("Calib1") << "Calib1" << 4;
    QTest::newRow("ActVol0") << "ActVol0" << 6;
    QTest::newRow("SensDeform1") << "SensDeform1" << 26;
    QTest::newRow("CtrlShear0") << "CtrlShear0" << 34;
    // The end mark has a name too, so 36 is the highest number that can be looked up.
    QTest::newRow("RegisterEnd") << "RegisterEnd" << 36;
}

void TestInstrumentFunctions::registerNames()
{
    QFETCH(QString, name);
    QFETCH(int, reg);
    QCOMPARE(InstrumentFunction::registerFromName(name), reg);
    QCOMPARE(InstrumentFunction::registerName(quint16(reg)), name);
    // An unknown name gives 0, the same number as Cmd, so the number alone does not tell the two
    // apart.
    QCOMPARE(InstrumentFunction::registerFromName(QStringLiteral("SensLoad2")), 0);
    // Values take two registers, and only the first has a name: 3 is the second half of the block
    // at 2. 37 lies beyond the end mark.
    QCOMPARE(InstrumentFunction::registerName(3), QStringLiteral("this is not register"));
    QCOMPARE(InstrumentFunction::registerName(37), QStringLiteral("this is not register"));
}

// Runs under a QCoreApplication: the timers and the port need an event loop but no display. The
// moc output is included below because the class with Q_OBJECT is declared in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestInstrumentFunctions)
#include "tst_instrumentfunctions.moc"
