// The bus client on real pseudo-terminals against the scripted slave.

#include "MinibusClient.h"
#include "PtyPair.h"
#include "BusTestTools.h"
#include "RtuCrc.h"
#include "ScriptedSlave.h"

#include <QThread>
#include <QtTest>
#include <memory>

Q_DECLARE_METATYPE(SlaveAnswer)

namespace {

struct Bus
{
    explicit Bus(int retries, int responseTimeoutMs = 60)
        : slave(&pty)
        , client(std::make_unique<MinibusClient>(pty.slavePath(), false, retries))
    {
        client->setResponseTimeout(responseTimeoutMs);
    }

    PtyPair pty;
    ScriptedSlave slave;
    std::unique_ptr<MinibusClient> client;
};

int count(const MinibusClient &client, MinibusReply::Error error)
{
    return client.errorCounts().value(error, 0);
}

} // namespace

class TestMinibusClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void goodReadAndWrite();
    void silentSlaveIsRetried_data();
    void silentSlaveIsRetried();
    void replyWaitingAtTheTimeoutIsTaken();
    void lateReplyAtTheWriteLeavesThePortWhole_data();
    void lateReplyAtTheWriteLeavesThePortWhole();
    void leadingGarbageIsDropped();
    void responseInThreeChunks();
    void extraByteIsCrcError_data();
    void extraByteIsCrcError();
    void bytesWhileIdleAreUnexpected();
    void wrongAnswersNeverSucceed_data();
    void wrongAnswersNeverSucceed();
    void exceptionIsProtocolError();
    void lateReplyNeverAnswersTheNextRequest_data();
    void lateReplyNeverAnswersTheNextRequest();
    void repliesOfTwoTriesInOneRead();
    void requestsWaitInOrder();
    void writeDelayAfterEveryReply();
    void vanishedSlaveFinishesEverything();
    void closingThePortMidTransfer();
    void closingThePortBeforeTheWrite();
    void portThatCannotOpen();
    void terminalLeftByAKilledProgram();
    void destructionFinishesPending();
};

void TestMinibusClient::initTestCase()
{
    PtyPair pty;
    QVERIFY2(pty.isOpen(), "no pseudo-terminals on this machine");
}

void TestMinibusClient::goodReadAndWrite()
{
    Bus bus(5);
    for (int i = 0; i < 4; ++i)
        bus.slave.registers()[10 + i] = quint16(0x1111 * (i + 1));
    auto read = watchReply(bus.client->read(1, 10, 4));
    auto write = watchReply(bus.client->write(1, 300, {0xBEEF, 0x0102}));
    QVERIFY(waitUntil([&] { return read->finished() && write->finished(); }));

    QCOMPARE(read->error, int(MinibusReply::NoError));
    QCOMPARE(read->unit.function(), quint8(3));
    QCOMPARE(read->unit.data(), (QVector<quint16>{0x1111, 0x2222, 0x3333, 0x4444}));
    QCOMPARE(write->error, int(MinibusReply::NoError));
    QCOMPARE(write->unit.startRegister(), quint16(300));
    QCOMPARE(write->unit.count(), quint16(2));
    QCOMPARE(bus.slave.registers().at(300), quint16(0xBEEF));
    QCOMPARE(bus.slave.registers().at(301), quint16(0x0102));
    QCOMPARE(bus.slave.badRequestCount(), 0);
    QCOMPARE(count(*bus.client, MinibusReply::NoError), 2);
    QCOMPARE(bus.client->errorCounts().size(), 1);
    QVERIFY(waitUntil([&] { return bus.client->state() == MinibusClient::Idle; }));
}

void TestMinibusClient::silentSlaveIsRetried_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("transmissions");
    QTest::newRow("5 retries") << 5 << 5;
    QTest::newRow("2 retries") << 2 << 2;
    QTest::newRow("1 retry") << 1 << 1;
    QTest::newRow("0 retries") << 0 << 1;
}

void TestMinibusClient::silentSlaveIsRetried()
{
    QFETCH(int, retries);
    QFETCH(int, transmissions);
    const int timeoutMs = 60;
    Bus bus(retries, timeoutMs);
    bus.slave.setDefaultAnswer(SlaveAnswer::silent());

    // When each response timeout was handled (the receive retry count grows).
    QList<qint64> timeouts;
    connect(bus.client.get(), &MinibusClient::statChanged, this,
            [&](QMap<int, int>, int, int receiveRetries) {
                while (timeouts.size() < receiveRetries)
                    timeouts.append(bus.slave.now());
            });

    auto reply = watchReply(bus.client->read(1, 0, 2));
    QVERIFY(waitUntil([&] { return reply->finished(); }));
    QTest::qWait(2 * timeoutMs); // nothing more may follow

    QCOMPARE(reply->finishedCount, 1);
    QCOMPARE(reply->error, int(MinibusReply::ResponseTimeoutError));
    QCOMPARE(bus.slave.requestCount(), transmissions);
    QCOMPARE(bus.client->receiveRetryCount(), transmissions - 1);
    QCOMPARE(bus.client->sendRetryCount(), 0);
    QCOMPARE(count(*bus.client, MinibusReply::ResponseTimeoutError), 1);
    QCOMPARE(count(*bus.client, MinibusReply::NoError), 0);
    QCOMPARE(timeouts.size(), transmissions - 1);

    const QList<ScriptedSlave::Received> &sent = bus.slave.received();
    for (int i = 1; i < sent.size(); ++i) {
        QCOMPARE(sent.at(i).frame, sent.at(0).frame);
        // The response timer waited (a coarse timer may be 5 % early) ...
        QVERIFY2(sent.at(i).atMs - sent.at(i - 1).atMs >= timeoutMs * 95 / 100,
                 qPrintable(QString::number(sent.at(i).atMs - sent.at(i - 1).atMs)));
        // ... then the resend waited out the spell for a late reply.
        const qint64 resendAfter = sent.at(i).atMs - timeouts.at(i - 1);
        QCOMPARE(bus.client->lateReplySpell(), timeoutMs);
        QVERIFY2(resendAfter >= timeoutMs - 2, qPrintable(QString::number(resendAfter)));
        // A starved event loop may wake a good while late; a resend that
        // waited a second spell, or anything past a second, still shows.
        QVERIFY2(resendAfter < timeoutMs + 1000, qPrintable(QString::number(resendAfter)));
    }
}

// The reply came in time, but the event loop was held past the time-out
// before it could see it (a loaded machine): the reply waiting in the port is
// taken, not counted as a time-out and sent for again.
void TestMinibusClient::replyWaitingAtTheTimeoutIsTaken()
{
    const int timeoutMs = 60;
    Bus bus(1, timeoutMs);
    bus.slave.registers()[3] = 0x0303;
    bus.slave.setDefaultAnswer(SlaveAnswer::silent());
    // The loop is held past the time-out; the answer goes out first thing
    // after, before the loop has looked at the port again, and the loop is
    // held a little more while it reaches the port.
    connect(&bus.slave, &ScriptedSlave::requestReceived, this, [&](const QByteArray &frame) {
        QThread::msleep(3 * timeoutMs);
        const QByteArray answer = bus.slave.responseTo(frame);
        QMetaObject::invokeMethod(
            &bus.slave,
            [&bus, answer] {
                bus.slave.sendRaw(answer);
                QThread::msleep(20);
            },
            Qt::QueuedConnection);
    });
    auto reply = watchReply(bus.client->read(1, 3, 1));
    QVERIFY(waitUntil([&] { return reply->finished(); }));
    QCOMPARE(reply->error, int(MinibusReply::NoError));
    QCOMPARE(reply->unit.data(), QVector<quint16>{0x0303});
    QCOMPARE(bus.slave.requestCount(), 1);
    QCOMPARE(count(*bus.client, MinibusReply::ResponseTimeoutError), 0);
    QCOMPARE(bus.client->receiveRetryCount(), 0);
}

void TestMinibusClient::lateReplyAtTheWriteLeavesThePortWhole_data()
{
    QTest::addColumn<int>("tries");
    QTest::newRow("the next request") << 1;
    QTest::newRow("the same request's next try") << 2;
}

// A reply comes after its time-out, and the event loop, held (a loaded
// machine), sees it in the port in the same turn as the next write comes
// due: the late reply is dropped, the port reports no failure (it read
// nothing under a notification of bytes already taken, which it reported
// as the device lost), and the write goes out and is answered.
void TestMinibusClient::lateReplyAtTheWriteLeavesThePortWhole()
{
    QFETCH(int, tries);
    const int timeoutMs = 60;
    Bus bus(tries, timeoutMs);
    bus.slave.registers()[4] = 0x0404;
    bus.slave.registers()[7] = 0x0707;
    bus.slave.script({SlaveAnswer::silent()});
    auto *port = bus.client->findChild<QSerialPort *>();
    QVERIFY(port);
    QList<int> portErrors;
    connect(port, &QSerialPort::errorOccurred, this, [&](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::NoError)
            portErrors.append(int(error));
    });
    QList<int> clientErrors;
    connect(bus.client.get(), &MinibusClient::clientError, this, [&](int code) { clientErrors.append(code); });
    const QByteArray lateReply = bus.slave.responseTo(MinibusDataUnit(1, 4, 1).toByteArray());
    // Once the first try is given up, its reply arrives and the loop is held
    // past the next write's time (the spell after a time-out and the delay).
    connect(bus.client.get(), &MinibusClient::transmissionUnanswered, this, [&] {
        QMetaObject::invokeMethod(
            this,
            [&bus, lateReply, timeoutMs] {
                bus.slave.sendRaw(lateReply);
                QThread::msleep(3 * timeoutMs);
            },
            Qt::QueuedConnection);
    });
    auto first = watchReply(bus.client->read(1, 4, 1));
    auto next = watchReply(bus.client->read(1, 7, 1));
    QVERIFY(waitUntil([&] { return next->finished(); }));
    QCOMPARE(portErrors, QList<int>{});
    QCOMPARE(clientErrors, QList<int>{});
    QCOMPARE(count(*bus.client, MinibusReply::PortError), 0);
    if (tries == 1) {
        QCOMPARE(first->error, int(MinibusReply::ResponseTimeoutError));
    } else {
        QCOMPARE(first->error, int(MinibusReply::NoError));
        QCOMPARE(first->unit.data(), QVector<quint16>{0x0404});
    }
    QCOMPARE(next->error, int(MinibusReply::NoError));
    QCOMPARE(next->unit.data(), QVector<quint16>{0x0707});
    QCOMPARE(bus.slave.requestCount(), tries + 1);
}

void TestMinibusClient::leadingGarbageIsDropped()
{
    Bus bus(1);
    bus.slave.registers()[7] = 0x0A0B;
    SlaveAnswer noisy;
    noisy.leading = QByteArray::fromHex("00ff00ff");
    bus.slave.script({noisy});
    auto reply = watchReply(bus.client->read(1, 7, 1));
    QVERIFY(waitUntil([&] { return reply->finished(); }));
    QCOMPARE(reply->error, int(MinibusReply::NoError));
    QCOMPARE(reply->unit.data(), QVector<quint16>{0x0A0B});
    QCOMPARE(bus.slave.requestCount(), 1);
}

void TestMinibusClient::responseInThreeChunks()
{
    Bus bus(1, 1000);
    for (int i = 0; i < 8; ++i)
        bus.slave.registers()[i] = quint16(i + 100);
    SlaveAnswer chunked;
    chunked.chunks = 3;
    chunked.chunkGapMs = 40;
    bus.slave.script({chunked});
    int writesAtFinish = -1;
    auto reply = watchReply(bus.client->read(1, 0, 8), [&] { writesAtFinish = bus.slave.writeCount(); });
    QVERIFY(waitUntil([&] { return reply->finished(); }));
    QCOMPARE(reply->error, int(MinibusReply::NoError));
    QCOMPARE(writesAtFinish, 3); // on the last piece, not before
    QCOMPARE(reply->unit.data().size(), 8);
    QCOMPARE(reply->unit.data().last(), quint16(107));
    QCOMPARE(bus.client->errorCounts().value(MinibusReply::CrcError), 0);
}

void TestMinibusClient::extraByteIsCrcError_data()
{
    QTest::addColumn<char>("extra");
    QTest::newRow("0xA5") << char(0xA5);
    // The CRC of the whole buffer holds with a zero byte behind the frame.
    QTest::newRow("0x00") << char(0x00);
}

void TestMinibusClient::extraByteIsCrcError()
{
    QFETCH(char, extra);
    // The retry's good answer has to come within the client's own time-out
    // (the slave shares the test's event loop, which a loaded machine starves).
    Bus bus(2, MinibusClient::DefaultResponseTimeoutMs);
    bus.slave.registers()[1] = 0x4242;
    SlaveAnswer longer;
    longer.trailing = QByteArray(1, extra);
    bus.slave.script({longer}); // then correct answers
    auto reply = watchReply(bus.client->read(1, 1, 1));
    QVERIFY(waitUntil([&] { return reply->finished(); }));
    // Decided by the response timer and the retransmission.
    QVERIFY(count(*bus.client, MinibusReply::CrcError) >= 1);
    QCOMPARE(bus.slave.requestCount(), 2);
    QCOMPARE(reply->error, int(MinibusReply::NoError));
    QCOMPARE(reply->unit.data(), QVector<quint16>{0x4242});
    QCOMPARE(reply->finishedCount, 1);
}

void TestMinibusClient::bytesWhileIdleAreUnexpected()
{
    Bus bus(1);
    auto first = watchReply(bus.client->read(1, 0, 1));
    QVERIFY(waitUntil([&] { return first->finished(); }));
    QVERIFY(waitUntil([&] { return bus.client->state() == MinibusClient::Idle; }));

    bus.slave.sendRaw(RtuCrc::appended(QByteArray::fromHex("010302abcd")));
    QVERIFY(waitUntil([&] { return count(*bus.client, MinibusReply::UnexpectedReadyRead) >= 1; }));
    QCOMPARE(first->finishedCount, 1);
    QCOMPARE(first->error, int(MinibusReply::NoError));
    QCOMPARE(count(*bus.client, MinibusReply::NoError), 1);

    // The stray bytes do not leak into the next transaction.
    bus.slave.registers()[2] = 0x7777;
    auto next = watchReply(bus.client->read(1, 2, 1));
    QVERIFY(waitUntil([&] { return next->finished(); }));
    QCOMPARE(next->error, int(MinibusReply::NoError));
    QCOMPARE(next->unit.data(), QVector<quint16>{0x7777});
}

void TestMinibusClient::wrongAnswersNeverSucceed_data()
{
    QTest::addColumn<SlaveAnswer>("wrong");
    QTest::addColumn<bool>("write");
    SlaveAnswer otherAddress;
    otherAddress.address = 2;
    SlaveAnswer otherFunction;
    otherFunction.function = 0x10;
    SlaveAnswer unknownFunction;
    unknownFunction.function = 0x06;
    SlaveAnswer otherException = SlaveAnswer::exception(1);
    otherException.function = 0x90;
    SlaveAnswer badCrc;
    badCrc.badCrc = true;
    QTest::newRow("reply from slave 2") << otherAddress << false;
    QTest::newRow("write reply to a read") << otherFunction << false;
    QTest::newRow("function 6") << unknownFunction << false;
    QTest::newRow("exception of another function") << otherException << false;
    QTest::newRow("bad CRC") << badCrc << false;
    SlaveAnswer readReply;
    readReply.function = 0x03;
    QTest::newRow("read reply to a write") << readReply << true;
}

void TestMinibusClient::wrongAnswersNeverSucceed()
{
    QFETCH(SlaveAnswer, wrong);
    QFETCH(bool, write);
    // As above: the good answer after a wrong one within the client's own time-out.
    Bus bus(2, MinibusClient::DefaultResponseTimeoutMs);
    bus.slave.registers()[5] = 0x5555;
    // Two wrong answers use up the retries; then the slave would answer well.
    bus.slave.script({wrong, wrong});
    auto failed = watchReply(write ? bus.client->write(1, 5, {0x1234}) : bus.client->read(1, 5, 1));
    QVERIFY(waitUntil([&] { return failed->finished(); }));
    QCOMPARE(failed->finishedCount, 1);
    QVERIFY(failed->error != MinibusReply::NoError);
    QCOMPARE(failed->error, int(MinibusReply::ResponseTimeoutError));
    QCOMPARE(bus.slave.requestCount(), 2);
    QCOMPARE(count(*bus.client, MinibusReply::NoError), 0);

    // Retried like any invalid response: the next attempt can succeed.
    bus.slave.script({wrong});
    auto retried = watchReply(write ? bus.client->write(1, 5, {0x1234}) : bus.client->read(1, 5, 1));
    QVERIFY(waitUntil([&] { return retried->finished(); }));
    QCOMPARE(retried->error, int(MinibusReply::NoError));
    QCOMPARE(bus.slave.requestCount(), 4);
    if (!write)
        QCOMPARE(retried->unit.data(), QVector<quint16>{0x5555});
}

void TestMinibusClient::exceptionIsProtocolError()
{
    Bus bus(5);
    bus.slave.script({SlaveAnswer::exception(2)});
    auto reply = watchReply(bus.client->read(1, 0, 3));
    QVERIFY(waitUntil([&] { return reply->finished(); }));
    QTest::qWait(100);
    QCOMPARE(reply->finishedCount, 1);
    QCOMPARE(reply->error, int(MinibusReply::ProtocolError));
    QCOMPARE(reply->unit.function(), quint8(0x83));
    QVERIFY(reply->unit.data().isEmpty());
    QCOMPARE(bus.slave.requestCount(), 1); // a refusal is final, not retried
    QCOMPARE(count(*bus.client, MinibusReply::ProtocolError), 1);
    QCOMPARE(count(*bus.client, MinibusReply::NoError), 0);
}

namespace {

// When the late reply to a timed-out request comes.
enum LateReply {
    InOneWriteWithTheReply, // just before the next request's reply, in the same write
    BeforeTheReply,         // on its own, as soon as the next request is written
    WithinTheSpell,         // after the time-out, before the next request could be written
};

} // namespace

void TestMinibusClient::lateReplyNeverAnswersTheNextRequest_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<quint16>("firstStart");
    QTest::addColumn<quint16>("firstCount");
    QTest::addColumn<quint16>("nextStart");
    QTest::addColumn<quint16>("nextCount");
    QTest::addColumn<int>("late");
    QTest::addColumn<int>("droppedAs");
    QTest::newRow("read of 2 registers, then of 1, in one write")
        << false << quint16(10) << quint16(2) << quint16(20) << quint16(1) << int(InOneWriteWithTheReply)
        << int(MinibusReply::InvalidResponse);
    QTest::newRow("read of 2 registers, then of 1")
        << false << quint16(10) << quint16(2) << quint16(20) << quint16(1) << int(BeforeTheReply)
        << int(MinibusReply::InvalidResponse);
    QTest::newRow("write of 2 registers, then of 2 others")
        << true << quint16(300) << quint16(2) << quint16(302) << quint16(2) << int(BeforeTheReply)
        << int(MinibusReply::InvalidResponse);
    QTest::newRow("read of 2 registers, then of 2 others")
        << false << quint16(10) << quint16(2) << quint16(20) << quint16(2) << int(WithinTheSpell)
        << int(MinibusReply::UnexpectedReadyRead);
}

// The first request times out; its reply comes late, while the next request
// waits for its own. The next request gets its own reply, never the late one.
void TestMinibusClient::lateReplyNeverAnswersTheNextRequest()
{
    QFETCH(bool, write);
    QFETCH(quint16, firstStart);
    QFETCH(quint16, firstCount);
    QFETCH(quint16, nextStart);
    QFETCH(quint16, nextCount);
    QFETCH(int, late);
    QFETCH(int, droppedAs);
    const int timeoutMs = 400;
    Bus bus(1, timeoutMs);
    // The late reply to a read holds the beginning of a 1-register reply.
    bus.slave.registers()[10] = 0x0103;
    bus.slave.registers()[11] = 0x0207;
    QVector<quint16> nextWords;
    for (int i = 0; i < nextCount; ++i) {
        nextWords.append(quint16(0x2020 + 0x0101 * i));
        bus.slave.registers()[nextStart + i] = nextWords.last();
    }
    const QVector<quint16> firstWords(firstCount, 0xAAAA);
    const MinibusDataUnit first
        = write ? MinibusDataUnit(1, firstStart, firstWords) : MinibusDataUnit(1, firstStart, firstCount);
    const QByteArray lateReply = bus.slave.responseTo(first.toByteArray());

    SlaveAnswer firstAnswer = SlaveAnswer::silent();
    SlaveAnswer nextAnswer;
    switch (late) {
    case InOneWriteWithTheReply:
        nextAnswer.leading = lateReply;
        break;
    case BeforeTheReply:
        nextAnswer.delayMs = 50;
        connect(&bus.slave, &ScriptedSlave::requestReceived, this, [&] {
            if (bus.slave.requestCount() == 2)
                bus.slave.sendRaw(lateReply);
        });
        break;
    case WithinTheSpell:
        // Well inside the spell, yet after a write 3 ms after the time-out.
        firstAnswer = SlaveAnswer();
        firstAnswer.delayMs = timeoutMs + 40;
        nextAnswer.delayMs = 150;
        break;
    }
    bus.slave.script({firstAnswer, nextAnswer});

    auto timedOut = watchReply(write ? bus.client->write(1, firstStart, firstWords)
                                     : bus.client->read(1, firstStart, firstCount));
    auto next = watchReply(write ? bus.client->write(1, nextStart, nextWords)
                                 : bus.client->read(1, nextStart, nextCount));
    QVERIFY(waitUntil([&] { return next->finished(); }));

    QCOMPARE(timedOut->error, int(MinibusReply::ResponseTimeoutError));
    QCOMPARE(next->error, int(MinibusReply::NoError));
    QCOMPARE(next->unit.count(), nextCount);
    if (write)
        QCOMPARE(next->unit.startRegister(), nextStart);
    else
        QCOMPARE(next->unit.data(), nextWords);
    QCOMPARE(bus.slave.requestCount(), 2);
    QVERIFY(count(*bus.client, MinibusReply::Error(droppedAs)) >= 1);
}

// A board that stalls past the time-out answers the first try and the retry
// at once: the frame in front is dropped, the retry's own reply is taken.
void TestMinibusClient::repliesOfTwoTriesInOneRead()
{
    Bus bus(2, 200);
    bus.slave.registers()[5] = 0x0505;
    bus.slave.registers()[6] = 0x0606;
    SlaveAnswer both;
    both.leading = bus.slave.responseTo(MinibusDataUnit(1, 5, 2).toByteArray());
    bus.slave.script({SlaveAnswer::silent(), both});
    auto reply = watchReply(bus.client->read(1, 5, 2));
    QVERIFY(waitUntil([&] { return reply->finished(); }));
    QCOMPARE(reply->error, int(MinibusReply::NoError));
    QCOMPARE(reply->unit.data(), (QVector<quint16>{0x0505, 0x0606}));
    QCOMPARE(bus.slave.requestCount(), 2);
    QVERIFY(count(*bus.client, MinibusReply::CrcError) >= 1);
}

void TestMinibusClient::requestsWaitInOrder()
{
    Bus bus(1);
    QList<int> queueSizes;
    QList<int> counters;
    connect(bus.client.get(), &MinibusClient::queueSizeChanged, this, [&](int size) { queueSizes.append(size); });
    connect(bus.client.get(), &MinibusClient::requestCounterChanged, this, [&](int n) { counters.append(n); });
    QList<qint64> order;
    std::vector<std::shared_ptr<ReplyOutcome>> replies;
    for (int i = 0; i < 3; ++i) {
        MinibusReply *reply = bus.client->read(1, quint16(i), 1);
        QVERIFY(!reply->isFinished());
        QCOMPARE(reply->id(), qint64(i));
        replies.push_back(watchReply(reply, [&order, i] { order.append(i); }));
    }
    QCOMPARE(queueSizes, (QList<int>{1, 2, 3}));
    QCOMPARE(counters, (QList<int>{1, 2, 3}));
    QVERIFY(waitUntil([&] { return order.size() == 3; }));
    QCOMPARE(order, (QList<qint64>{0, 1, 2}));
    // Each take reports the queue without the request being served.
    QCOMPARE(queueSizes.mid(3), (QList<int>{2, 1, 0}));
    for (const auto &reply : replies)
        QCOMPARE(reply->error, int(MinibusReply::NoError));
}

// An owner that queues its next request from the reply's handler, as the
// instrument clients do: the next frame still waits the full write delay
// after the reply, however soon the client takes the request.
void TestMinibusClient::writeDelayAfterEveryReply()
{
    Bus bus(5);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> replyAtNs;
    QList<qint64> sendAtNs;
    connect(bus.client.get(), &MinibusClient::stateChanged, this, [&](int state) {
        if (state == MinibusClient::Send)
            sendAtNs.append(clock.nsecsElapsed());
    });
    constexpr int Chain = 8;
    std::vector<std::shared_ptr<ReplyOutcome>> replies;
    std::function<void()> next = [&] {
        if (!replies.empty())
            replyAtNs.append(clock.nsecsElapsed());
        if (int(replies.size()) < Chain)
            replies.push_back(watchReply(bus.client->read(1, quint16(replies.size()), 1), next));
    };
    next();
    QVERIFY(waitUntil([&] { return replyAtNs.size() == Chain; }));
    for (const auto &reply : replies)
        QCOMPARE(reply->error, int(MinibusReply::NoError));
    QCOMPARE(sendAtNs.size(), Chain);
    for (int i = 1; i < Chain; ++i)
        QVERIFY2(sendAtNs.at(i) - replyAtNs.at(i - 1) >= MinibusClient::WriteDelayMs * 1000000LL,
                 qPrintable(QStringLiteral("request %1 written %2 ns after the reply before it")
                                .arg(i)
                                .arg(sendAtNs.at(i) - replyAtNs.at(i - 1))));
}

void TestMinibusClient::vanishedSlaveFinishesEverything()
{
    Bus bus(5, 300);
    QList<int> clientErrors;
    connect(bus.client.get(), &MinibusClient::clientError, this, [&](int code) { clientErrors.append(code); });
    bus.slave.script({SlaveAnswer::vanish()});
    std::vector<std::shared_ptr<ReplyOutcome>> replies;
    for (int i = 0; i < 4; ++i)
        replies.push_back(watchReply(bus.client->read(1, quint16(i), 1)));
    QVERIFY(waitUntil([&] {
        for (const auto &reply : replies)
            if (!reply->finished())
                return false;
        return true;
    }));
    for (const auto &reply : replies) {
        QCOMPARE(reply->finishedCount, 1);
        QCOMPARE(reply->error, int(MinibusReply::PortError));
    }
    QCOMPARE(clientErrors, QList<int>{int(QSerialPort::ResourceError)});

    // Later requests fail too, at once and without a second report.
    auto later = watchReply(bus.client->read(1, 0, 1));
    QVERIFY(waitUntil([&] { return later->finished(); }));
    QCOMPARE(later->error, int(MinibusReply::PortError));
    QTest::qWait(50);
    QCOMPARE(clientErrors.size(), 1);
    QCOMPARE(bus.client->state(), int(MinibusClient::Idle));
}

void TestMinibusClient::closingThePortMidTransfer()
{
    Bus bus(5, 5000);
    bus.slave.script({SlaveAnswer::silent()});
    bus.slave.registers()[9] = 0x0909;
    auto cut = watchReply(bus.client->read(1, 0, 1));
    auto waiting = watchReply(bus.client->read(1, 9, 1));
    QVERIFY(waitUntil([&] { return bus.slave.requestCount() == 1; }));
    QVERIFY(waitUntil([&] { return bus.client->state() == MinibusClient::Receive; }));

    bus.client->disconnectDevice(); // as the reconnection of a port does
    QCOMPARE(cut->finishedCount, 1);
    QCOMPARE(cut->error, int(MinibusReply::PortError));
    // The waiting request reopens the port and goes through.
    QVERIFY(waitUntil([&] { return waiting->finished(); }));
    QCOMPARE(waiting->error, int(MinibusReply::NoError));
    QCOMPARE(waiting->unit.data(), QVector<quint16>{0x0909});
    QCOMPARE(cut->finishedCount, 1);
}

void TestMinibusClient::closingThePortBeforeTheWrite()
{
    Bus bus(5);
    bus.slave.registers()[3] = 0x0303;
    bool closed = false;
    // Taken from the queue, waiting for its write delay: then the port closes.
    connect(bus.client.get(), &MinibusClient::queueSizeChanged, this, [&](int size) {
        if (size == 0 && !closed && bus.client->state() == MinibusClient::Schedule) {
            closed = true;
            bus.client->disconnectDevice();
        }
    });
    auto reply = watchReply(bus.client->read(1, 3, 1));
    QVERIFY(waitUntil([&] { return reply->finished(); }));
    QVERIFY(closed);
    QCOMPARE(reply->error, int(MinibusReply::NoError));
    QCOMPARE(reply->unit.data(), QVector<quint16>{0x0303});
    QCOMPARE(bus.slave.requestCount(), 1);
}

void TestMinibusClient::portThatCannotOpen()
{
    MinibusClient client(QStringLiteral("/nonexistent/ttyKORVEN"), false, 5);
    QSignalSpy clientErrors(&client, &MinibusClient::clientError);
    std::vector<std::shared_ptr<ReplyOutcome>> replies;
    for (int i = 0; i < 3; ++i)
        replies.push_back(watchReply(client.read(1, 0, 1)));
    QVERIFY(waitUntil([&] { return replies.back()->finished(); }));
    for (const auto &reply : replies) {
        QCOMPARE(reply->finishedCount, 1);
        QCOMPARE(reply->error, int(MinibusReply::PortError));
    }
    QVERIFY(waitUntil([&] { return client.state() == MinibusClient::Idle; }));
    QCOMPARE(clientErrors.count(), 0); // a missing device is not a lost connection
}

// A program killed on the line never puts the terminal's settings back; the
// next program finds them as its own and still talks to the slave.
void TestMinibusClient::terminalLeftByAKilledProgram()
{
    Bus bus(5);
    bus.slave.registers()[7] = 0x0707;
    {
        QSerialPort killed(bus.pty.slavePath());
        killed.setBaudRate(QSerialPort::Baud115200);
        killed.setParity(QSerialPort::EvenParity);
        killed.setSettingsRestoredOnClose(false);
        QVERIFY2(killed.open(QIODevice::ReadWrite), qPrintable(killed.errorString()));
    }
    for (int round = 0; round < 2; ++round) {
        auto read = watchReply(bus.client->read(1, 7, 1));
        QVERIFY(waitUntil([&] { return read->finished(); }));
        QCOMPARE(read->error, int(MinibusReply::NoError));
        QCOMPARE(read->unit.data(), QVector<quint16>{0x0707});
        // Closed as the program ends, and opened again by the next request.
        bus.client->disconnectDevice();
    }
}

void TestMinibusClient::destructionFinishesPending()
{
    auto bus = std::make_unique<Bus>(5, 5000);
    bus->slave.setDefaultAnswer(SlaveAnswer::silent());
    std::vector<std::shared_ptr<ReplyOutcome>> replies;
    MinibusClient *client = bus->client.get();
    std::shared_ptr<ReplyOutcome> lateRequest;
    replies.push_back(watchReply(client->read(1, 0, 1), [&] {
        // An owner that queues again from its handler while the client goes.
        lateRequest = watchReply(client->read(1, 1, 1));
    }));
    for (int i = 0; i < 3; ++i)
        replies.push_back(watchReply(client->read(1, 0, 1)));
    QVERIFY(waitUntil([&] { return bus->slave.requestCount() >= 1; }));
    bus->client.reset();
    for (const auto &reply : replies) {
        QCOMPARE(reply->finishedCount, 1);
        QCOMPARE(reply->error, int(MinibusReply::PortError));
    }
    QVERIFY(lateRequest);
    QCOMPARE(lateRequest->finishedCount, 1);
    QCOMPARE(lateRequest->error, int(MinibusReply::PortError));
    QTest::qWait(20); // released replies are deleted without trouble
}

QTEST_GUILESS_MAIN(TestMinibusClient)
#include "tst_minibusclient.moc"
