// The bus client against the reference slave built on libmodbus: our frames
// and CRC are checked by an implementation we did not write.

#include "MinibusClient.h"
#include "PtyPair.h"
#include "BusTestTools.h"

#ifdef KORVEN_HAVE_LIBMODBUS
#include "ReferenceSlave.h"
#endif

#include <QRandomGenerator>
#include <QtTest>

// Both slots are declared with or without libmodbus and just their bodies differ, so a build
// without it reports them as skipped instead of dropping them.
class TestMinibusReference : public QObject
{
    Q_OBJECT
private slots:
    void mixedReadsAndWrites();
    void refusalComesBackAsProtocolError();
};

#ifdef KORVEN_HAVE_LIBMODBUS

namespace {

const int RegisterCount = 1024;
const int Transactions = 1000;
const int MaxRead = 125;  // the protocol's limits for functions 3 and 16
const int MaxWrite = 123;
const int InFlight = 4;

} // namespace

void TestMinibusReference::mixedReadsAndWrites()
{
    PtyPair pty;
    ReferenceSlave slave(&pty, 1, RegisterCount);
    QVERIFY(slave.start());
    MinibusClient client(pty.slavePath(), false, 5);
    // Long enough that a loaded machine causes no retransmission.
    client.setResponseTimeout(2000);

    // A fixed seed, so a failing run can be repeated with the same transactions.
    QRandomGenerator random(20261212);
    QVector<quint16> model(RegisterCount, 0);
    int issued = 0;
    int done = 0;
    int failures = 0;
    int wrongValues = 0;
    int reads = 0;
    // Starts one transaction, and its finished handler starts the next. It is a std::function
    // because the lambda has to refer to itself by name.
    std::function<void()> issue = [&] {
        if (issued >= Transactions)
            return;
        ++issued;
        const bool isRead = random.bounded(2) == 0;
        const int count = 1 + int(random.bounded(isRead ? MaxRead : MaxWrite));
        // The upper bound is exclusive. With a count of 125 the start is at most 899, and the last
        // register read is 1023.
        const quint16 start = quint16(random.bounded(RegisterCount - count + 1));
        MinibusReply *reply = nullptr;
        QVector<quint16> expected;
        if (isRead) {
            ++reads;
            // Copied at the time of issue. The model already holds the writes issued earlier, so
            // the comparison relies on the client running requests in order.
            expected = model.mid(start, count);
            reply = client.read(1, start, quint16(count));
        } else {
            QVector<quint16> words(count);
            for (quint16 &word : words)
                word = quint16(random.bounded(0x10000));
            std::copy(words.begin(), words.end(), model.begin() + start);
            reply = client.write(1, start, words);
        }
        connect(reply, &MinibusReply::finished, this, [&, reply, isRead, expected, start, count] {
            ++done;
            if (reply->error() != MinibusReply::NoError) {
                // A failed reply is not checked for values. A read must return the model's words,
                // a write must echo its start and count.
                ++failures;
            } else if (isRead ? reply->dataUnit().data() != expected
                              : (reply->dataUnit().startRegister() != start || reply->dataUnit().count() != count)) {
                ++wrongValues;
            }
            issue();
        });
    };
    // Four chains run side by side, which keeps requests queued in the client. They end once 1000
    // have been issued.
    for (int i = 0; i < InFlight; ++i)
        issue();
    QVERIFY(waitUntil([&] { return done == Transactions; }, 300000));

    QCOMPARE(failures, 0);
    QCOMPARE(wrongValues, 0);
    // Between 334 and 665 reads, so both kinds were really exercised.
    QVERIFY(reads > Transactions / 3 && reads < 2 * Transactions / 3);
    // A repeated request would raise this above the number issued.
    QCOMPARE(slave.served(), Transactions);
    QCOMPARE(slave.refused(), 0);
    QCOMPARE(client.errorCounts().value(MinibusReply::NoError), Transactions);
    QCOMPARE(client.errorCounts().size(), 1);
    QCOMPARE(client.sendRetryCount(), 0);
    QCOMPARE(client.receiveRetryCount(), 0);
}

void TestMinibusReference::refusalComesBackAsProtocolError()
{
    PtyPair pty;
    ReferenceSlave slave(&pty, 1, 16);
    QVERIFY(slave.start());
    MinibusClient client(pty.slavePath(), false, 5);
    client.setResponseTimeout(2000);
    // Registers beyond the slave's table: libmodbus answers "illegal data address".
    auto reply = watchReply(client.read(1, 10, 20));
    QVERIFY(waitUntil([&] { return reply->finished(); }, 30000));
    QCOMPARE(reply->error, int(MinibusReply::ProtocolError));
    // Function 3 with the exception bit 0x80 set.
    QCOMPARE(reply->unit.function(), quint8(0x83));
    QCOMPARE(client.errorCounts().value(MinibusReply::ProtocolError), 1);
    // A refusal is a complete answer, so it must not be tried again.
    QCOMPARE(client.receiveRetryCount(), 0);
}

#else

void TestMinibusReference::mixedReadsAndWrites()
{
    QSKIP("libmodbus is not installed");
}

void TestMinibusReference::refusalComesBackAsProtocolError()
{
    QSKIP("libmodbus is not installed");
}

#endif

QTEST_GUILESS_MAIN(TestMinibusReference)
#include "tst_minibusreference.moc"
