// The instrument client on a pseudo-terminal: one request at a time in order,
// duplicates, communication state, the watchdog, request lifetime, and set
// commands of several instruments sharing one port.

#include "FakeBoard.h"
#include "InstrumentClient.h"
#include "InstrumentRequest.h"
#include "MinibusClient.h"
#include "SettingsManager.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Receivers delete a request after its end, as the function objects do.
InstrumentRequest *owned(InstrumentRequest *request)
{
    QObject::connect(request, &InstrumentRequest::finished, request, &QObject::deleteLater);
    return request;
}

QList<int> ints(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &args : spy)
        values << args.at(0).toInt();
    return values;
}

int requestChildren(const QObject &client)
{
    return client.findChildren<InstrumentRequest *>().size();
}

void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class TestInstrumentClient : public QObject
{
    Q_OBJECT

private slots:
    void handsTheTimeoutSettingToTheBus();
    void runsOneRequestAtATimeInOrder();
    void driveStopOvertakesWaitingReads();
    void functionPutFirstTakesTurnsWithWaitingReads();
    void duplicateOfWaitingRequestEndsWithItsTwin();
    void duplicateReadEndsWithItsTwinsWords_data();
    void duplicateReadEndsWithItsTwinsWords();
    void runningRequestIsNoTwin();
    void duplicatesDoNotLeak();
    void isQueuedFollowsTheSetting();
    void communicationStateFollowsLastRequest();
    void returnsToIdleOnce();
    void watchdogGivesUpAfter15Seconds();
    void lateAnswerDoesNotStartASecondRun();
    void deletedRunningRequestDoesNotStallTheQueue();
    void setCommandsOfInstrumentsOnOnePortDoNotInterleave();
    void gateHandedOverWithNoSetCommandIsPassedOn_data();
    void gateHandedOverWithNoSetCommandIsPassedOn();
    void destroyedClientTakesItsRequests();
    void stateNames();
};

void TestInstrumentClient::handsTheTimeoutSettingToTheBus()
{
    SettingsManager &settings = SettingsManager::instance();
    const int saved = settings.timeout();
    MinibusClient bus(QStringLiteral("/nonexistent/ttyKORVEN"), false, 1);
    QCOMPARE(bus.responseTimeout(), 500);
    InstrumentClient first(1, &bus);
    QCOMPARE(bus.responseTimeout(), 250);
    settings.setTimeout(400);
    InstrumentClient second(2, &bus); // the last instrument on a port sets it again
    QCOMPARE(bus.responseTimeout(), 400);
    settings.setTimeout(saved);
}

void TestInstrumentClient::runsOneRequestAtATimeInOrder()
{
    FakeBoard board;
    board.setAnswerDelay(20);
    MinibusClient bus(board.portName(), false, 1);
    InstrumentClient client(1, &bus);
    QSignalSpy sizes(&client, &InstrumentClient::queueSizeChanged);
    QSignalSpy states(&client, &InstrumentClient::stateChanged);

    QList<QPointer<InstrumentRequest>> requests;
    for (quint16 command : {0x2200, 0x2201, 0x2202})
        requests << owned(client.sendGetCommand(command, 6));
    QCOMPARE(ints(sizes), QList<int>({1, 2, 3}));
    QCOMPARE(ints(states), QList<int>({1}));
    QCOMPARE(client.state(), int(InstrumentClient::Busy));
    QVERIFY(board.frames().isEmpty()); // the first starts on the next turn

    QTRY_VERIFY(sizes.count() >= 4);
    QCOMPARE(sizes.at(3).at(0).toInt(), 2);

    QTRY_COMPARE_WITH_TIMEOUT(client.state(), int(InstrumentClient::Idle), 15000);
    const QList<FakeBoard::Frame> frames = board.frames();
    QCOMPARE(frames.size(), 6);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(frames[2 * i].isWrite(0, {quint16(0x2200 + i)}));
        QVERIFY(frames[2 * i + 1].isRead(6, 2));
    }
    flushDeferredDeletes();
    for (const auto &request : requests)
        QVERIFY(request.isNull());
}

// A drive's stop asked behind a row of polls goes out before those that
// still wait, but never before a command queued ahead of it (the run it stops).
void TestInstrumentClient::driveStopOvertakesWaitingReads()
{
    FakeBoard board;
    MinibusClient bus(board.portName(), false, 1);
    InstrumentClient client(1, &bus);
    for (InstrumentRequest *request :
         {client.sendGetCommand(0x1000, 6), client.sendSetCommand(0x2400, 32, 160.0),
          client.sendGetCommand(0x1001, 6), client.sendGetCommand(0x2300, 6), client.sendSimpleCommand(0x2500),
          client.sendGetCommand(0x2200, 6)})
        owned(request);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), int(InstrumentClient::Idle), 15000);
    QList<int> commands;
    for (const FakeBoard::Frame &frame : board.frames()) {
        if (frame.function == 0x10 && frame.start == 0)
            commands << frame.words.value(0);
    }
    QCOMPARE(commands, QList<int>({0x1000, 0x2400, 0x2500, 0x1001, 0x2300, 0x2200}));
}

// A function put first (a drive and its force sensor) goes before the polls
// of the others that wait: its reads take turns with them, so that they are
// read on; its commands go at once. Nothing put first goes before another
// function's command, and once it is no more put first the order is the
// order of arrival.
void TestInstrumentClient::functionPutFirstTakesTurnsWithWaitingReads()
{
    FakeBoard board;
    MinibusClient bus(board.portName(), false, 1);
    InstrumentClient client(1, &bus);
    const auto commandWords = [&board] {
        QList<int> words;
        for (const FakeBoard::Frame &frame : board.frames()) {
            if (frame.function == 0x10 && frame.start == 0)
                words << frame.words.value(0);
        }
        return words;
    };
    // The frame's force sensor (function 7) and drive (function 2) first,
    // twice over: one release leaves them first.
    client.putFirst(7, true);
    client.putFirst(2, true);
    client.putFirst(7, true);
    client.putFirst(7, false);
    QVERIFY(client.isPutFirst(7) && client.isPutFirst(2) && !client.isPutFirst(0));
    for (InstrumentRequest *request :
         {client.sendGetCommand(0x2200, 6), client.sendGetCommand(0x2201, 8), client.sendGetCommand(0x220E, 34),
          client.sendGetCommand(0x2208, 22), client.sendGetCommand(0x2207, 20), client.sendGetCommand(0x2107, 20),
          client.sendSetCommand(0x2402, 10, 160.0)})
        owned(request);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), int(InstrumentClient::Idle), 15000);
    QCOMPARE(commandWords(), QList<int>({0x2207, 0x2200, 0x2107, 0x2402, 0x2201, 0x220E, 0x2208}));

    // Behind another function's command it waits its turn.
    board.clearFrames();
    for (InstrumentRequest *request : {client.sendGetCommand(0x2200, 6), client.sendSetCommand(0x240D, 28, 5.0),
                                       client.sendGetCommand(0x2201, 8), client.sendGetCommand(0x2207, 20)})
        owned(request);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), int(InstrumentClient::Idle), 15000);
    QCOMPARE(commandWords(), QList<int>({0x2200, 0x240D, 0x2207, 0x2201}));

    // Released: in the order of arrival.
    client.putFirst(7, false);
    client.putFirst(2, false);
    QVERIFY(!client.isPutFirst(7) && !client.isPutFirst(2));
    board.clearFrames();
    for (InstrumentRequest *request : {client.sendGetCommand(0x2200, 6), client.sendGetCommand(0x2201, 8),
                                       client.sendGetCommand(0x2207, 20), client.sendSetCommand(0x2402, 10, 80.0)})
        owned(request);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), int(InstrumentClient::Idle), 15000);
    QCOMPARE(commandWords(), QList<int>({0x2200, 0x2201, 0x2207, 0x2402}));
}

void TestInstrumentClient::duplicateOfWaitingRequestEndsWithItsTwin()
{
    FakeBoard board;
    MinibusClient bus(board.portName(), false, 1);
    InstrumentClient client(1, &bus);
    QSignalSpy sizes(&client, &InstrumentClient::queueSizeChanged);

    QPointer<InstrumentRequest> twin = owned(client.sendSetCommand(0x300D, 32, 100.0));
    QPointer<InstrumentRequest> duplicate = owned(client.sendSetCommand(0x300D, 32, 100.0));
    QVERIFY(twin != duplicate);
    QVERIFY(!duplicate->isFinished());
    QCOMPARE(ints(sizes), QList<int>({1})); // the duplicate is not queued

    QList<QString> order;
    connect(twin, &InstrumentRequest::finished, this, [&] { order << "twin"; });
    connect(duplicate, &InstrumentRequest::finished, this, [&] {
        order << "duplicate";
        QCOMPARE(duplicate->error(), int(InstrumentRequest::Duplicate));
    });

    QTRY_COMPARE(order.size(), 2);
    QCOMPARE(order, QList<QString>({"twin", "duplicate"}));
    QCOMPARE(board.frames().size(), 2); // one value write, one command word
    flushDeferredDeletes();
    QVERIFY(twin.isNull());
    QVERIFY(duplicate.isNull());
}

void TestInstrumentClient::duplicateReadEndsWithItsTwinsWords_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("the twin read its words") << true;
    QTest::newRow("the twin's read failed") << false;
}

// Two units bound to one channel poll the same block: one read of the board
// answers both, or neither when it fails.
void TestInstrumentClient::duplicateReadEndsWithItsTwinsWords()
{
    QFETCH(bool, answered);
    FakeBoard board;
    board.setRegisters(1, 20, {0x1234, 0x4321});
    board.setSilent(!answered);
    MinibusClient bus(board.portName(), false, 1);
    bus.setResponseTimeout(200);
    InstrumentClient client(1, &bus);

    QPointer<InstrumentRequest> twin = owned(client.sendGetCommand(0x1007, 20));
    QPointer<InstrumentRequest> duplicate = owned(client.sendGetCommand(0x1007, 20));
    QVector<quint16> twinWords;
    QVector<quint16> duplicateWords;
    int duplicateError = -1;
    connect(twin, &InstrumentRequest::finished, this, [&] { twinWords = twin->result(); });
    connect(duplicate, &InstrumentRequest::finished, this, [&] {
        duplicateError = duplicate->error();
        duplicateWords = duplicate->result();
    });
    QTRY_VERIFY_WITH_TIMEOUT(duplicateError != -1, 15000);
    if (answered) {
        QCOMPARE(twinWords, QVector<quint16>({0x1234, 0x4321}));
        QCOMPARE(duplicateError, int(InstrumentRequest::NoError));
        QCOMPARE(duplicateWords, twinWords);
    } else {
        QCOMPARE(duplicateError, int(InstrumentRequest::Duplicate));
        QVERIFY(duplicateWords.isEmpty());
    }
    QVERIFY(board.frames().size() <= 2); // one command word and one read at most
}

void TestInstrumentClient::runningRequestIsNoTwin()
{
    FakeBoard board;
    board.setAnswerDelay(300);
    MinibusClient bus(board.portName(), false, 1);
    InstrumentClient client(1, &bus);
    bus.setResponseTimeout(2000);

    owned(client.sendSetCommand(0x300D, 32, 100.0));
    QTRY_COMPARE(board.frames().size(), 1); // running now
    QSignalSpy sizes(&client, &InstrumentClient::queueSizeChanged);
    QPointer<InstrumentRequest> copy = owned(client.sendSetCommand(0x300D, 32, 100.0));
    QCOMPARE(ints(sizes), QList<int>({1}));
    QSignalSpy finished(copy.data(), &InstrumentRequest::finished);
    QVERIFY(finished.wait(15000));
    QCOMPARE(board.frames().size(), 4);
}

void TestInstrumentClient::duplicatesDoNotLeak()
{
    // A poll that outpaces a slow bus: every tick asks again for the same block.
    FakeBoard board;
    board.setAnswerDelay(10);
    MinibusClient bus(board.portName(), false, 1);
    InstrumentClient client(1, &bus);

    int finishedCount = 0;
    for (int tick = 0; tick < 60; ++tick) {
        InstrumentRequest *request = owned(client.sendGetCommand(0x1007, 20));
        connect(request, &InstrumentRequest::finished, this, [&] { ++finishedCount; });
        QTest::qWait(2);
    }
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), int(InstrumentClient::Idle), 10000);
    QCOMPARE(finishedCount, 60);
    QVERIFY(board.frames().size() < 60 * 2); // duplicates never reached the bus
    flushDeferredDeletes();
    QCOMPARE(requestChildren(client), 0);
}

void TestInstrumentClient::isQueuedFollowsTheSetting()
{
    FakeBoard board;
    MinibusClient bus(board.portName(), false, 1);
    InstrumentClient client(1, &bus);
    SettingsManager &settings = SettingsManager::instance();
    const bool saved = settings.avoidIdenticalRequest();

    owned(client.sendGetCommand(0x1007, 20));
    settings.setAvoidIdenticalRequest(false);
    QVERIFY(!client.isQueued(0x1007, 20));
    settings.setAvoidIdenticalRequest(true);
    QVERIFY(client.isQueued(0x1007, 20));
    QVERIFY(!client.isQueued(0x1007, 22));
    QVERIFY(!client.isQueued(0x1107, 20));
    settings.setAvoidIdenticalRequest(saved);
    QTRY_COMPARE(client.state(), int(InstrumentClient::Idle));
}

void TestInstrumentClient::communicationStateFollowsLastRequest()
{
    FakeBoard board;
    MinibusClient bus(board.portName(), false, 1);
    InstrumentClient client(1, &bus);
    QSignalSpy changes(&client, &InstrumentClient::communicationStateChanged);

    board.setExceptions(1); // a bus error: error 3
    InstrumentRequest *failing = owned(client.sendGetCommand(0x3500, 28));
    QSignalSpy failed(failing, &InstrumentRequest::finished);
    QVERIFY(failed.wait(15000));
    QCOMPARE(client.communicationState(), int(InstrumentClient::Error));

    owned(client.sendGetCommand(0x3501, 30));
    QTRY_COMPARE(client.state(), int(InstrumentClient::Idle));
    QCOMPARE(ints(changes), QList<int>({1, 0}));

    // A refused write (error 2) counts as OK, also after an error.
    board.setExceptions(1);
    owned(client.sendGetCommand(0x3500, 28));
    QTRY_COMPARE(client.communicationState(), int(InstrumentClient::Error));
    InstrumentRequest *refused = owned(client.sendSetCommand(0x300D, 32, QStringLiteral("x")));
    QSignalSpy refusedEnd(refused, &InstrumentRequest::finished);
    QVERIFY(refusedEnd.wait(15000));
    QCOMPARE(client.communicationState(), int(InstrumentClient::OK));
}

void TestInstrumentClient::returnsToIdleOnce()
{
    FakeBoard board;
    MinibusClient bus(board.portName(), false, 1);
    InstrumentClient client(1, &bus);
    QSignalSpy states(&client, &InstrumentClient::stateChanged);
    owned(client.sendSimpleCommand(0x2500));
    owned(client.sendSimpleCommand(0x2501));
    QTRY_COMPARE(client.state(), int(InstrumentClient::Idle));
    QTest::qWait(50);
    QCOMPARE(ints(states), QList<int>({1, 0}));
}

void TestInstrumentClient::watchdogGivesUpAfter15Seconds()
{
    // A silent board and a bus client that retries a hundred times: the first
    // transaction takes far longer than the watchdog allows.
    FakeBoard board;
    board.setSilent(true);
    MinibusClient bus(board.portName(), false, 100);
    InstrumentClient client(1, &bus);
    MessageRecorder log;

    QPointer<InstrumentRequest> lost = owned(client.sendGetCommand(0x2200, 6));
    QPointer<InstrumentRequest> next = owned(client.sendGetCommand(0x2201, 6));
    QSignalSpy lostEnd(lost.data(), &InstrumentRequest::finished);
    int lostError = -1;
    connect(lost, &InstrumentRequest::finished, this, [&] { lostError = lost->error(); });
    QSignalSpy sizes(&client, &InstrumentClient::queueSizeChanged);
    QSignalSpy communication(&client, &InstrumentClient::communicationStateChanged);

    QTest::qWait(14000);
    QCOMPARE(lostEnd.count(), 0);
    QCOMPARE(log.count(QStringLiteral("Запрос потерян навсегда!")), 0);

    QTRY_COMPARE_WITH_TIMEOUT(lostEnd.count(), 1, 15000);
    QCOMPARE(log.count(QStringLiteral("Запрос потерян навсегда!")), 1);
    QCOMPARE(lostError, int(InstrumentRequest::GivenUp));
    QCOMPARE(ints(sizes), QList<int>({1, 0})); // the next request has started
    QCOMPARE(client.state(), int(InstrumentClient::Busy));
    QCOMPARE(communication.count(), 0);
    flushDeferredDeletes();
    QVERIFY(lost.isNull());
    QVERIFY(!next.isNull()); // still waiting for the bus behind the lost transaction
}

void TestInstrumentClient::lateAnswerDoesNotStartASecondRun()
{
    FakeBoard board;
    board.setAnswerDelay(200);
    MinibusClient bus(board.portName(), false, 1);
    InstrumentClient client(1, &bus);
    bus.setResponseTimeout(2000);
    client.setWatchdogInterval(300);

    // A is given up at 300 ms while its read is still on the way; its answer
    // arrives at about 400 ms, while B runs.
    InstrumentRequest *a = owned(client.sendGetCommand(0x2200, 6));
    owned(client.sendGetCommand(0x2201, 8));
    InstrumentRequest *c = owned(client.sendGetCommand(0x2202, 10));
    connect(a, &InstrumentRequest::finished, this, [&] { client.setWatchdogInterval(10000); });
    int aEnds = 0;
    connect(a, &InstrumentRequest::finished, this, [&] { ++aEnds; });
    QSignalSpy cEnd(c, &InstrumentRequest::finished);

    QVERIFY(cEnd.wait(15000));
    QCOMPARE(aEnds, 1);
    // A's read may or may not have gone out before A was given up; after that only
    // B runs, and C starts when B has ended.
    const QList<FakeBoard::Frame> frames = board.frames();
    auto indexOf = [&frames](auto matches) {
        for (int i = 0; i < frames.size(); ++i) {
            if (matches(frames[i]))
                return i;
        }
        return -1;
    };
    const int writeB = indexOf([](const FakeBoard::Frame &f) { return f.isWrite(0, {0x2201}); });
    const int readB = indexOf([](const FakeBoard::Frame &f) { return f.isRead(8, 2); });
    const int writeC = indexOf([](const FakeBoard::Frame &f) { return f.isWrite(0, {0x2202}); });
    const int readC = indexOf([](const FakeBoard::Frame &f) { return f.isRead(10, 2); });
    QVERIFY(frames.value(0).isWrite(0, {0x2200}));
    QVERIFY(writeB > 0);
    QCOMPARE(readB, writeB + 1);
    QCOMPARE(writeC, readB + 1);
    QCOMPARE(readC, writeC + 1);
    QCOMPARE(frames.size(), readC + 1);
}

void TestInstrumentClient::deletedRunningRequestDoesNotStallTheQueue()
{
    FakeBoard board;
    board.setSilent(true);
    MinibusClient bus(board.portName(), false, 100);
    InstrumentClient client(1, &bus);
    client.setWatchdogInterval(300);
    MessageRecorder log;

    InstrumentRequest *running = client.sendGetCommand(0x2200, 6);
    owned(client.sendGetCommand(0x2201, 8));
    QTRY_COMPARE(board.frames().size(), 1);
    delete running; // by mistake, before it ended
    QTRY_COMPARE(client.queueSize(), 0); // the next request has started
    QCOMPARE(log.count(QStringLiteral("Запрос потерян навсегда!")), 0);
}

void TestInstrumentClient::setCommandsOfInstrumentsOnOnePortDoNotInterleave()
{
    const QList<quint8> addresses{1, 2, 3};
    FakeBoard board(addresses);
    MinibusClient bus(board.portName(), false, 1);
    QList<InstrumentClient *> clients;
    for (quint8 address : addresses)
        clients << new InstrumentClient(address, &bus, &bus);

    MessageRecorder log;
    int ends = 0;
    for (int round = 0; round < 4; ++round) {
        for (InstrumentClient *client : clients) {
            InstrumentRequest *set = owned(client->sendSetCommand(0x2402, 10, double(round + 1)));
            connect(set, &InstrumentRequest::finished, this, [&] { ++ends; });
            InstrumentRequest *get = owned(client->sendGetCommand(0x2202, 10));
            connect(get, &InstrumentRequest::finished, this, [&] { ++ends; });
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(ends, 4 * 3 * 2, 10000);

    QCOMPARE(log.count(QStringLiteral("traceSetCommandStage")), 0);
    QCOMPARE(bus.setCommandGate().expectedSetCommandStage(), 0);
    // Every value write is followed by the command word of the same board before
    // any other value write or command word of a set.
    const QList<FakeBoard::Frame> frames = board.frames();
    int sets = 0;
    for (int i = 0; i < frames.size(); ++i) {
        if (frames[i].function != 0x10 || frames[i].start != 10)
            continue;
        ++sets;
        int j = i + 1;
        while (j < frames.size() && !(frames[j].function == 0x10 && frames[j].start == 0
                                      && frames[j].words.value(0) == 0x2402))
            ++j;
        QVERIFY(j < frames.size());
        QCOMPARE(frames[j].address, frames[i].address);
        for (int k = i + 1; k < j; ++k)
            QVERIFY2(!(frames[k].function == 0x10 && frames[k].start == 10), "value writes interleave");
    }
    QCOMPARE(sets, 12);
}

void TestInstrumentClient::gateHandedOverWithNoSetCommandIsPassedOn_data()
{
    // What becomes of the set command of the second client while it waits
    // for the gate behind the first's.
    QTest::addColumn<bool>("withheld"); // else held, a read of its to run first
    QTest::newRow("withheld, nothing left to run") << true;
    QTest::newRow("held, a read of its runs first") << false;
}

// The gate handed to a client whose set command no longer runs (dropped, or
// held for its board's identity) goes on at once: the next set command on
// the port, another instrument's, runs, and the held one runs once released.
void TestInstrumentClient::gateHandedOverWithNoSetCommandIsPassedOn()
{
    QFETCH(bool, withheld);
    FakeBoard board({1, 2});
    board.setAnswerDelay(20);
    MinibusClient bus(board.portName(), false, 1);
    InstrumentClient first(1, &bus);
    InstrumentClient second(2, &bus);
    MessageRecorder log;

    InstrumentRequest *running = owned(first.sendSetCommand(0x2402, 10, 1.0));
    InstrumentRequest *waiting = owned(second.sendSetCommand(0x2402, 10, 2.0));
    InstrumentRequest *read = withheld ? nullptr : owned(second.sendGetCommand(0x2202, 10));
    QSignalSpy runningEnd(running, &InstrumentRequest::finished);
    QSignalSpy waitingEnd(waiting, &InstrumentRequest::finished);
    int waitingError = -1;
    connect(waiting, &InstrumentRequest::finished, this, [&] { waitingError = waiting->error(); });
    bool readEnded = false;
    if (read)
        connect(read, &InstrumentRequest::finished, this, [&] { readEnded = true; });
    // As the first's value write reaches the board, the second waits for
    // the gate; its board's identity comes in doubt.
    bool firstHeld = false;
    connect(&board, &FakeBoard::frameReceived, this, [&] {
        if (board.frames().size() != 1)
            return;
        firstHeld = bus.setCommandGate().holder() == &first;
        second.holdCommands(true);
        if (withheld)
            second.withhold(second.heldCommands());
    });
    QVERIFY(runningEnd.wait(5000));
    QVERIFY(firstHeld);
    if (withheld) {
        QCOMPARE(waitingEnd.count(), 1);
        QCOMPARE(waitingError, int(InstrumentRequest::Withheld));
    }

    InstrumentRequest *next = owned(first.sendSetCommand(0x2402, 10, 3.0));
    int nextError = -1;
    connect(next, &InstrumentRequest::finished, this, [&] { nextError = next->error(); });
    QTRY_VERIFY_WITH_TIMEOUT(nextError >= 0, 5000);
    QCOMPARE(nextError, int(InstrumentRequest::NoError));
    if (!withheld) {
        QTRY_VERIFY(readEnded);
        QCOMPARE(waitingEnd.count(), 0);
        second.holdCommands(false);
        QVERIFY(waitingEnd.wait(5000));
        QCOMPARE(waitingError, int(InstrumentRequest::NoError));
    }
    QTRY_COMPARE(second.state(), int(InstrumentClient::Idle));
    QVERIFY(!bus.setCommandGate().holder());
    QCOMPARE(log.count(QStringLiteral("traceSetCommandStage")), 0);
}

void TestInstrumentClient::destroyedClientTakesItsRequests()
{
    FakeBoard board;
    board.setSilent(true);
    MinibusClient bus(board.portName(), false, 1);
    auto *client = new InstrumentClient(1, &bus);
    QList<QPointer<InstrumentRequest>> requests;
    requests << client->sendGetCommand(0x2200, 6) << client->sendGetCommand(0x2201, 8)
             << client->sendSetCommand(0x2402, 10, 1.0) << client->sendSetCommand(0x2402, 10, 1.0);
    QTRY_COMPARE(board.frames().size(), 1);
    delete client;
    for (const auto &request : requests)
        QVERIFY(request.isNull());
    QTest::qWait(400); // the bus reply of the dropped request ends without a receiver
}

void TestInstrumentClient::stateNames()
{
    QCOMPARE(InstrumentClient::stateName(0), QStringLiteral("Idle"));
    QCOMPARE(InstrumentClient::stateName(1), QStringLiteral("Busy"));
    QCOMPARE(InstrumentClient::stateName(2), QString());
    QCOMPARE(InstrumentClient::communicationStateName(0), QStringLiteral("OK"));
    QCOMPARE(InstrumentClient::communicationStateName(1), QStringLiteral("Error"));
    QCOMPARE(InstrumentClient::communicationStateName(-1), QString());
}

QTEST_GUILESS_MAIN(TestInstrumentClient)
#include "tst_instrumentclient.moc"
