// Instrument requests at the byte level: the frames each request kind puts on a
// pseudo-terminal, the value encodings, the duplicate test and the set-command
// stage check.

#include "FakeBoard.h"
#include "InstrumentRequest.h"
#include "MinibusClient.h"
#include "SetCommandGate.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>

// Lets register words travel in a QVariant, both as a column of the data tables and as a value
// handed to SetCommandRequest.
Q_DECLARE_METATYPE(QVector<quint16>)

namespace {

// Takes the lower 16 bits of the float's bit pattern. memcpy copies the bits without converting
// the number or breaking the aliasing rules: 0.1f is 0x3DCCCCCD, which gives 0xCCCD.
quint16 lowHalf(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return quint16(bits & 0xFFFF);
}

// The upper 16 bits of the same pattern: 0x3DCC for 0.1f and 0xBF80 for -1.0f.
quint16 highHalf(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return quint16(bits >> 16);
}

// Text looked for in the recorded messages. The tests count its occurrences to learn how often the
// gate objected to a stage.
const QString stopLine = QStringLiteral("traceSetCommandStage");

} // namespace

// Most bus tests build a board, a client on its port and a request, let run() carry the request to
// its end, and then compare the frames the board recorded. The encoding, duplicate and stage tests
// need no bus and call the code directly.
class TestInstrumentRequest : public QObject
{
    Q_OBJECT

private slots:
    void getWritesCommandThenReadsBlock();
    void setWritesValueThenCommand_data();
    void setWritesValueThenCommand();
    void simpleWritesCommandWord();
    void failedFirstTransactionEndsRequest_data();
    void failedFirstTransactionEndsRequest();
    void valueWithoutEncodingIsNotWritten();
    void lateReplyAfterGiveUpIsIgnored();

    void valueToWords_data();
    void valueToWords();
    void isSame_data();
    void isSame();
    void stageCheck_data();
    void stageCheck();

private:
    // Runs the request against the board and waits for its end.
    bool run(InstrumentRequest *request, FakeBoard &board, MinibusClient &bus, quint8 address = 1);
};

// Returns true only if the request finished exactly once: no end within 5 seconds gives false, and
// so does a second finished signal during the extra 50 ms.
bool TestInstrumentRequest::run(InstrumentRequest *request, FakeBoard &board, MinibusClient &bus, quint8 address)
{
    Q_UNUSED(board)
    QSignalSpy finished(request, &InstrumentRequest::finished);
    // The spy is already connected here, because a request can end inside execute(). That is why
    // the spy is checked for a signal before waiting for one.
    request->execute(address, &bus);
    if (finished.isEmpty() && !finished.wait(5000))
        return false;
    QTest::qWait(50); // nothing more may follow the end
    return finished.count() == 1;
}

void TestInstrumentRequest::getWritesCommandThenReadsBlock()
{
    FakeBoard board;
    MinibusClient bus(board.portName(), false, 1);
    // The two words are 10.0f (0x41200000) with the low half in the lower register.
    board.setRegisters(1, 20, {0x0000, 0x4120});

    GetCommandRequest request(0x1007, 20, 0);
    QVERIFY(run(&request, board, bus));

    QCOMPARE(request.error(), int(InstrumentRequest::NoError));
    // The result holds the words in register order, not yet joined into a number.
    QCOMPARE(request.result(), QVector<quint16>({0x0000, 0x4120}));
    const QList<FakeBoard::Frame> frames = board.frames();
    QCOMPARE(frames.size(), 2);
    // The command word has to go out first, to register 0; the two registers of the block are read
    // after it.
    QVERIFY(frames[0].isWrite(0, {0x1007}));
    QVERIFY(frames[1].isRead(20, 2));
    QCOMPARE(int(frames[1].address), 1);
}

void TestInstrumentRequest::setWritesValueThenCommand_data()
{
    QTest::addColumn<quint16>("command");
    QTest::addColumn<quint16>("reg");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVector<quint16>>("words");

    // 1.0f is 0x3F800000. The low half goes first, so the words are 0x0000 and 0x3F80.
    QTest::newRow("double 1.0") << quint16(0x300D) << quint16(32) << QVariant(1.0)
                                << QVector<quint16>{0x0000, 0x3F80};
    // A double is narrowed to a 32-bit float before it is split, so 0.1 takes two registers,
    // 0xCCCD and 0x3DCC, and not four.
    QTest::newRow("double 0.1 as float32") << quint16(0x300D) << quint16(32) << QVariant(0.1)
                                           << QVector<quint16>{lowHalf(0.1f), highHalf(0.1f)};
    QTest::newRow("lock 3") << quint16(0x310D) << quint16(32) << QVariant(3) << QVector<quint16>{3, 0};
    QTest::newRow("int -1") << quint16(0x2002) << quint16(10) << QVariant(-1) << QVector<quint16>{0xFFFF, 0xFFFF};
    // Two floats make four words, the first float before the second and each with its low half
    // first: 2.0f is 0x40000000, -1.0f is 0xBF800000.
    QTest::newRow("calibration 2, -1") << quint16(0x1307) << quint16(2)
                                       << QVariant::fromValue(CalData{2.0f, -1.0f})
                                       << QVector<quint16>{0x0000, 0x4000, 0x0000, highHalf(-1.0f)};
    // A word vector is written as it stands, with no swapping, and an odd number of words is
    // allowed.
    QTest::newRow("words unchanged") << quint16(0x3000) << quint16(6)
                                     << QVariant::fromValue(QVector<quint16>{1, 2, 3})
                                     << QVector<quint16>{1, 2, 3};
}

void TestInstrumentRequest::setWritesValueThenCommand()
{
    QFETCH(quint16, command);
    QFETCH(quint16, reg);
    QFETCH(QVariant, value);
    QFETCH(QVector<quint16>, words);

    // Created ahead of the client and the request, so that it also records what they log from the
    // start.
    MessageRecorder log;
    FakeBoard board;
    MinibusClient bus(board.portName(), false, 1);
    SetCommandRequest request(command, reg, value, 7);
    QVERIFY(run(&request, board, bus));

    QCOMPARE(request.error(), int(InstrumentRequest::NoError));
    const QList<FakeBoard::Frame> frames = board.frames();
    QCOMPARE(frames.size(), 2);
    // The order is the reverse of a get request: the value must be in its registers before the
    // command word arrives at register 0.
    QVERIFY(frames[0].isWrite(reg, words));
    QVERIFY(frames[1].isWrite(0, {command}));
    QCOMPARE(log.count(stopLine), 0);
    // A completed set command leaves the gate expecting stage 0 again, ready for the next one.
    QCOMPARE(bus.setCommandGate().expectedSetCommandStage(), 0);
}

void TestInstrumentRequest::simpleWritesCommandWord()
{
    FakeBoard board;
    MinibusClient bus(board.portName(), false, 1);
    SimpleCommandRequest request(0xFE00, 0);
    QCOMPARE(request.registerAddress(), quint16(0));
    QVERIFY(run(&request, board, bus));
    QCOMPARE(request.error(), int(InstrumentRequest::NoError));
    // One frame is the whole request; unlike a get, no read follows.
    QCOMPARE(board.frames().size(), 1);
    QVERIFY(board.frames()[0].isWrite(0, {0xFE00}));
}

void TestInstrumentRequest::failedFirstTransactionEndsRequest_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("exception");
    // Three kinds with two failures each give six rows, with names such as "get, exception".
    for (const char *kind : {"simple", "get", "set"}) {
        QTest::addRow("%s, no answer", kind) << QString(kind) << false;
        QTest::addRow("%s, exception", kind) << QString(kind) << true;
    }
}

void TestInstrumentRequest::failedFirstTransactionEndsRequest()
{
    QFETCH(QString, kind);
    QFETCH(bool, exception);

    FakeBoard board;
    MinibusClient bus(board.portName(), false, 1);
    // Keeps the silent rows short, well inside the 5 seconds that run() allows.
    bus.setResponseTimeout(100);
    if (exception)
        board.setExceptions(1);
    else
        board.setSilent(true);

    std::unique_ptr<InstrumentRequest> request;
    if (kind == "simple")
        request.reset(new SimpleCommandRequest(0x2502, 0));
    else if (kind == "get")
        request.reset(new GetCommandRequest(0x2202, 10, 0));
    else
        request.reset(new SetCommandRequest(0x2402, 10, QVariant(5.0), 0));

    QVERIFY(run(request.get(), board, bus));
    // Silence and an exception reply are reported alike, as BusError with an empty result.
    QCOMPARE(request->error(), int(InstrumentRequest::BusError));
    QVERIFY(request->result().isEmpty());
    QCOMPARE(board.frames().size(), 1); // the second transaction is never sent
}

void TestInstrumentRequest::valueWithoutEncodingIsNotWritten()
{
    FakeBoard board;
    MinibusClient bus(board.portName(), false, 1);
    // The text looks like a number but is not parsed as one. Text has no register encoding, so the
    // request is refused.
    SetCommandRequest request(0x300D, 32, QVariant(QStringLiteral("12")), 0);
    QVERIFY(run(&request, board, bus));
    QCOMPARE(request.error(), int(InstrumentRequest::WriteRefused));
    // The refusal comes before anything is sent. A command word without its value would make the
    // board act on whatever the registers held.
    QVERIFY(board.frames().isEmpty());
    QCOMPARE(bus.setCommandGate().expectedSetCommandStage(), 0);
}

void TestInstrumentRequest::lateReplyAfterGiveUpIsIgnored()
{
    FakeBoard board;
    // Leaves time to give up after the command word has arrived and before its answer comes back.
    board.setAnswerDelay(150);
    MinibusClient bus(board.portName(), false, 1);
    GetCommandRequest request(0x2202, 10, 0);
    QSignalSpy finished(&request, &InstrumentRequest::finished);

    request.execute(1, &bus);
    // Waits until the board has the command word, so that giveUp() falls in the middle of a
    // transaction and not before it.
    QTRY_COMPARE(board.frames().size(), 1);
    request.giveUp();
    // No wait here: giveUp() must emit finished before it returns.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(request.error(), int(InstrumentRequest::GivenUp));

    // 400 ms is well beyond the 150 ms delay, so the late answer has had its chance to trigger a
    // read or a second finished signal.
    QTest::qWait(400); // the answer to the command word arrives meanwhile
    QCOMPARE(board.frames().size(), 1); // no read follows it
    QCOMPARE(finished.count(), 1);
}

void TestInstrumentRequest::valueToWords_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVector<quint16>>("words");

    QTest::newRow("float 1.0") << QVariant(1.0f) << QVector<quint16>{0x0000, 0x3F80};
    // -16.5 is 0xC1840000 as a 32-bit float.
    QTest::newRow("double -16.5") << QVariant(-16.5) << QVector<quint16>{0x0000, 0xC184};
    QTest::newRow("int 3") << QVariant(3) << QVector<quint16>{3, 0};
    // Integers are split as 32-bit two's complement: -2 is 0xFFFFFFFE, so the low word is 0xFFFE
    // and the high word carries the sign.
    QTest::newRow("int -2") << QVariant(-2) << QVector<quint16>{0xFFFE, 0xFFFF};
    QTest::newRow("unsigned 0x12345678") << QVariant(0x12345678u) << QVector<quint16>{0x5678, 0x1234};
    QTest::newRow("calibration") << QVariant::fromValue(CalData{1.0f, 0.5f})
                                 << QVector<quint16>{0x0000, 0x3F80, 0x0000, 0x3F00};
    QTest::newRow("words") << QVariant::fromValue(QVector<quint16>{9, 8}) << QVector<quint16>{9, 8};
    // In this row and the two after it, an empty vector means that the value has no encoding.
    // Neither text nor bool is converted, although QVariant could turn both into numbers.
    QTest::newRow("text") << QVariant(QStringLiteral("1.0")) << QVector<quint16>{};
    QTest::newRow("empty") << QVariant() << QVector<quint16>{};
    QTest::newRow("bool") << QVariant(true) << QVector<quint16>{};
}

void TestInstrumentRequest::valueToWords()
{
    QFETCH(QVariant, value);
    QFETCH(QVector<quint16>, words);
    QCOMPARE(InstrumentRequest::valueToWords(value), words);
}

void TestInstrumentRequest::isSame_data()
{
    QTest::addColumn<int>("kindA");
    QTest::addColumn<int>("kindB");
    QTest::addColumn<quint16>("commandB");
    QTest::addColumn<quint16>("regB");
    QTest::addColumn<QVariant>("valueB");
    QTest::addColumn<bool>("same");

    // A is always kind, command 0x300D, register 32, value 100.0 (sets) or none.
    enum { Simple, Get, Set };
    QTest::newRow("set, equal") << int(Set) << int(Set) << quint16(0x300D) << quint16(32) << QVariant(100.0) << true;
    QTest::newRow("set, other value") << int(Set) << int(Set) << quint16(0x300D) << quint16(32) << QVariant(101.0) << false;
    QTest::newRow("set, other register") << int(Set) << int(Set) << quint16(0x300D) << quint16(30) << QVariant(100.0) << false;
    QTest::newRow("set, other command") << int(Set) << int(Set) << quint16(0x310D) << quint16(32) << QVariant(100.0) << false;
    // The first float equals A's 100.0, but a calibration value and a double are not the same
    // value.
    QTest::newRow("set, equal calibration") << int(Set) << int(Set) << quint16(0x300D) << quint16(32)
                                            << QVariant::fromValue(CalData{100.0f, 0.0f}) << false;
    QTest::newRow("get, equal") << int(Get) << int(Get) << quint16(0x300D) << quint16(32) << QVariant() << true;
    QTest::newRow("get, other register") << int(Get) << int(Get) << quint16(0x300D) << quint16(34) << QVariant() << false;
    QTest::newRow("simple, same command") << int(Simple) << int(Simple) << quint16(0x300D) << quint16(0) << QVariant() << true;
    // The kind of request is not part of the comparison: a simple command uses register 0, so a
    // get with the same command at register 0 counts as the same.
    QTest::newRow("simple and get at 0") << int(Simple) << int(Get) << quint16(0x300D) << quint16(0) << QVariant() << true;
}

void TestInstrumentRequest::isSame()
{
    QFETCH(int, kindA);
    QFETCH(int, kindB);
    QFETCH(quint16, commandB);
    QFETCH(quint16, regB);
    QFETCH(QVariant, valueB);
    QFETCH(bool, same);

    // The value matters for sets alone; for the other kinds the argument is dropped, so the 100.0
    // given to A has no effect there.
    auto make = [](int kind, quint16 command, quint16 reg, const QVariant &value) -> InstrumentRequest * {
        switch (kind) {
        case 0: return new SimpleCommandRequest(command, 0);
        case 1: return new GetCommandRequest(command, reg, 0);
        default: return new SetCommandRequest(command, reg, value, 0);
        }
    };
    std::unique_ptr<InstrumentRequest> a(make(kindA, 0x300D, kindA == 0 ? 0 : 32, QVariant(100.0)));
    std::unique_ptr<InstrumentRequest> b(make(kindB, commandB, regB, valueB));
    QCOMPARE(a->isSame(b.get()), same);
    // The comparison must give the same answer from both sides, also when the two requests are of
    // different kinds.
    QCOMPARE(b->isSame(a.get()), same);
}

void TestInstrumentRequest::stageCheck_data()
{
    QTest::addColumn<QVector<int>>("reports");
    QTest::addColumn<int>("stops");
    QTest::addColumn<int>("expected");

    // The stages run 0, 1, 2 and start over, so six reports in turn raise no objection and end
    // with 0 expected.
    QTest::newRow("two complete commands") << QVector<int>{0, 1, 2, 0, 1, 2} << 0 << 0;
    // After 0 and 1 the gate expects 2. The 0 is objected to once but accepted as the start of a
    // new command, so 1 is expected next.
    QTest::newRow("second begins after stage 1") << QVector<int>{0, 1, 0} << 1 << 1;
    // A new gate expects 0. The 1 is objected to, and the gate then follows it and expects 2.
    QTest::newRow("first report 1") << QVector<int>{1} << 1 << 2;
    // 3 is not one of the stages, so the gate has nothing to follow: it objects and goes on
    // expecting 1.
    QTest::newRow("unexpected stage keeps") << QVector<int>{0, 3} << 1 << 1;
}

void TestInstrumentRequest::stageCheck()
{
    QFETCH(QVector<int>, reports);
    QFETCH(int, stops);
    QFETCH(int, expected);

    MessageRecorder log;
    SetCommandGate gate;
    // The gate is driven directly and keeps its expectation from one report to the next, so the
    // order of the reports decides the outcome.
    for (int stage : reports)
        gate.traceSetCommandStage(stage);
    QCOMPARE(log.count(stopLine), stops);
    QCOMPARE(gate.expectedSetCommandStage(), expected);
}

QTEST_GUILESS_MAIN(TestInstrumentRequest)
#include "tst_instrumentrequest.moc"
