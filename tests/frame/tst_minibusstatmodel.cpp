// The bus statistics model: its rows, and the columns of real bus clients on
// pseudo-terminals as they record replies and errors.

#include "MinibusClient.h"
#include "MinibusStatModel.h"
#include "PtyPair.h"
#include "ScriptedSlave.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The rows in the model's order; cell() turns a name into its position, for example "CrcError"
// into row 7. The first test compares this list with the model's own headers, which is what the
// lookups in the other tests rest on.
const QStringList RowNames = {"PortName", "State", "QueueSize", "SendRetryCount", "ReceiveRetryCount",
                              "RequestCounter", "NoError", "CrcError", "PortError", "RequestTimeoutError",
                              "ResponseTimeoutError", "ProtocolError", "IncompleteError", "ReplyIsNull",
                              "UnexpectedReadyRead", "InvalidResponse", "UnknownError"};

// A name not in the list becomes row -1, which is no valid index, so the value comes back invalid
// instead of being taken from another row.
QVariant cell(const MinibusStatModel &model, const QString &rowName, int column = 0)
{
    return model.index(RowNames.indexOf(rowName), column).data();
}

// One port with a scripted slave at address 1 and a bus client on it.
struct Port
{
    // The tests keep the default of two retries, which leaves room for a retransmission after a
    // damaged answer.
    explicit Port(int retryCount = 2)
        : slave(&pty, 1)
        , client(pty.slavePath(), false, retryCount)
    {
    }

    // Reads one register and waits for the reply; false when it never ends.
    bool readOnce()
    {
        // The request is still waiting when read() returns, so a spy attached afterwards does not
        // miss its end.
        MinibusReply *reply = client.read(1, 0, 1);
        QSignalSpy finished(reply, &MinibusReply::finished);
        // True says that the reply ended, not that it succeeded: a request to a silent slave
        // finishes too.
        return finished.wait(5000);
    }

    // The order of these members matters: the slave and the client are built from the terminal
    // pair, so it must be constructed first, and it is destroyed last.
    PtyPair pty;
    ScriptedSlave slave;
    MinibusClient client;
};

// Meant for script(), whose answers are used up one by one before the default answer returns, so
// one entry damages a single reply.
SlaveAnswer badCrc()
{
    SlaveAnswer answer;
    answer.badCrc = true;
    return answer;
}

} // namespace

// Compares the model's cells with what real bus clients do. Each test that needs traffic builds a
// Port, lets its slave answer well, badly, slowly or not at all, and reads the column through
// cell(). The tests cover a model made before the traffic, one made in the middle of it, and one
// deleted before it. Replies arrive through the event loop, so checks after a request wait for a
// signal or poll.
class TestMinibusStatModel : public QObject
{
    Q_OBJECT

private slots:
    void withoutPortsHasTheNamedRowsAndNoColumn();
    void firstCrcErrorShowsOneAndRefreshesTheColumn();
    void columnFollowsTheClientSignals();
    void columnStartsFromWhatTheClientRecordedBefore();
    void oneColumnPerClientInOrder();
    void destroyedModelHearsNothingMore();
};

void TestMinibusStatModel::withoutPortsHasTheNamedRowsAndNoColumn()
{
    MinibusStatModel model({});
    QCOMPARE(model.rowCount(), 17);
    QCOMPARE(model.columnCount(), 0);
    QStringList headers;
    for (int row = 0; row < model.rowCount(); ++row) {
        // The edit role must give the same header as the default display role.
        QCOMPARE(model.headerData(row, Qt::Vertical, Qt::EditRole), model.headerData(row, Qt::Vertical));
        headers << model.headerData(row, Qt::Vertical).toString();
    }
    QCOMPARE(headers, RowNames);
    // Invalid indexes and other roles give nothing.
    QVERIFY(!model.data(QModelIndex()).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical, Qt::ToolTipRole).isValid());
}

void TestMinibusStatModel::firstCrcErrorShowsOneAndRefreshesTheColumn()
{
    Port port;
    MinibusStatModel model({&port.client});
    QCOMPARE(model.columnCount(), 1);
    // The table is flat: a valid cell has no rows or columns below it, as views expect of a table
    // model.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
    QCOMPARE(cell(model, "CrcError"), QVariant(0));

    // A damaged answer, then a good one on the retransmission.
    port.slave.script({badCrc()});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(port.readOnce());

    // One read gives two results here: the first transmission counts as a CRC error, the second as
    // a success.
    QCOMPARE(cell(model, "CrcError"), QVariant(1));
    QCOMPARE(cell(model, "NoError"), QVariant(1));
    // One for the damaged answer, one for the retransmission.
    QCOMPARE(cell(model, "ReceiveRetryCount"), QVariant(2));
    // Errors never recorded show 0.
    for (const QString &row : {"PortError", "ResponseTimeoutError", "UnknownError"})
        QCOMPARE(cell(model, row), QVariant(0));
    QVERIFY(!changed.isEmpty());
    // Each notification spans the whole column, from row 0 to row 16, whichever counter changed.
    for (const QList<QVariant> &args : changed) {
        QCOMPARE(args.at(0).toModelIndex(), model.index(0, 0));
        QCOMPARE(args.at(1).toModelIndex(), model.index(16, 0));
    }
}

void TestMinibusStatModel::columnFollowsTheClientSignals()
{
    Port port;
    MinibusStatModel model({&port.client});
    QCOMPARE(cell(model, "PortName"), QVariant(port.pty.slavePath()));
    QCOMPARE(cell(model, "State"), QVariant("Idle"));
    // Counters stay integers and are not turned into text by the model.
    QCOMPARE(cell(model, "PortName").type(), QVariant::String);
    QCOMPARE(cell(model, "QueueSize").type(), QVariant::Int);

    // The 50 ms delay keeps the client waiting for an answer long enough for the Receive state to
    // be observed below.
    port.slave.setDefaultAnswer([] {
        SlaveAnswer slow;
        slow.delayMs = 50;
        return slow;
    }());
    QList<MinibusReply *> replies;
    for (int i = 0; i < 3; ++i)
        replies << port.client.read(1, quint16(i), 1);
    // The event loop has not run since the reads, so nothing is sent yet: all three requests are
    // queued and already counted.
    QCOMPARE(cell(model, "QueueSize"), QVariant(3));
    QCOMPARE(cell(model, "RequestCounter"), QVariant(3));
    QCOMPARE(cell(model, "State"), QVariant("Schedule"));
    QTRY_COMPARE(cell(model, "State"), QVariant("Receive"));
    // The request being answered has left the queue: 3 - 1 = 2.
    QCOMPARE(cell(model, "QueueSize"), QVariant(2));

    QSignalSpy last(replies.last(), &MinibusReply::finished);
    QVERIFY(last.wait(15000));
    // Polled, since the client may return to Idle a little after the last reply has finished.
    QTRY_COMPARE(cell(model, "State"), QVariant("Idle"));
    QCOMPARE(cell(model, "QueueSize"), QVariant(0));
    QCOMPARE(cell(model, "NoError"), QVariant(3));
    QCOMPARE(model.index(0, 0).data(Qt::EditRole), cell(model, "PortName"));
    QVERIFY(!model.index(0, 0).data(Qt::ToolTipRole).isValid());
}

void TestMinibusStatModel::columnStartsFromWhatTheClientRecordedBefore()
{
    Port port;
    port.slave.script({badCrc()});
    QVERIFY(port.readOnce());
    // Set after the first read has ended, so that read leaves its CRC error and its success
    // behind, and the next request stays pending.
    port.slave.setDefaultAnswer(SlaveAnswer::silent());
    MinibusReply *reply = port.client.read(1, 0, 1);
    QTRY_COMPARE(port.client.state(), int(MinibusClient::Receive));

    // Opened while a request waits for its answer.
    MinibusStatModel model({&port.client});
    QCOMPARE(cell(model, "State"), QVariant("Receive"));
    QCOMPARE(cell(model, "CrcError"), QVariant(1));
    QCOMPARE(cell(model, "NoError"), QVariant(1));
    QCOMPARE(cell(model, "ReceiveRetryCount"), QVariant(2));

    QSignalSpy finished(reply, &MinibusReply::finished);
    QVERIFY(finished.wait(15000));
    QCOMPARE(cell(model, "ResponseTimeoutError"), QVariant(1));
    // The live signals add to the history taken over at construction: 2 from the first read and 1
    // from the unanswered request.
    QCOMPARE(cell(model, "ReceiveRetryCount"), QVariant(3));
}

void TestMinibusStatModel::oneColumnPerClientInOrder()
{
    Port first;
    Port second;
    MinibusStatModel model({&first.client, &second.client});
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(cell(model, "PortName", 0), QVariant(first.pty.slavePath()));
    QCOMPARE(cell(model, "PortName", 1), QVariant(second.pty.slavePath()));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    second.slave.script({badCrc()});
    QVERIFY(second.readOnce());
    QCOMPARE(cell(model, "CrcError", 1), QVariant(1));
    QCOMPARE(cell(model, "CrcError", 0), QVariant(0));
    QCOMPARE(cell(model, "RequestCounter", 0), QVariant(0));
    // Traffic on the second port must not refresh the first port's column.
    for (const QList<QVariant> &args : changed)
        QCOMPARE(args.at(0).toModelIndex().column(), 1);

    // A port that comes later gets no column.
    Port later;
    // The late port is used and not merely created, so its activity is shown to leave the model
    // alone as well.
    QVERIFY(later.readOnce());
    QCOMPARE(model.columnCount(), 2);
}

void TestMinibusStatModel::destroyedModelHearsNothingMore()
{
    Port port;
    auto *model = new MinibusStatModel({&port.client});
    // Becomes null when the model is destroyed, so the check below does not touch the deleted
    // object.
    QPointer<MinibusStatModel> guard(model);
    delete model;
    QVERIFY(guard.isNull());
    QVERIFY(port.readOnce()); // would touch the dead model if still connected
}

// The model needs no widgets, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestMinibusStatModel)
#include "tst_minibusstatmodel.moc"
