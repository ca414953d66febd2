// The bus debugging window: its form, and the instrument model over the
// command queues of real instruments on a simulated port.

#include "FakeBoard.h"
#include "Instrument.h"
#include "InstrumentClient.h"
#include "InstrumentClientStatModel.h"
#include "InstrumentRequest.h"
#include "MinibusClient.h"
#include "MinibusStatModel.h"
#include "MinibusStatView.h"
#include "SettingsManager.h"

#include <QHeaderView>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

namespace {

// Two instruments on one simulated port.
struct Bench
{
    // The members are built in the order they are declared: the bus needs the board's port name
    // and the instruments need the bus. Destruction runs the other way, so the instruments go
    // before the bus they point to. The instrument addresses 1 and 2 are those given to the board.
    Bench()
        : board({1, 2})
        , bus(board.portName(), false, 1)
        , first(1, &bus)
        , second(2, &bus)
    {
    }

    // Runs one get command on the instrument and waits for its end.
    bool runGet(Instrument &instrument)
    {
        InstrumentRequest *request = instrument.client()->sendGetCommand(0x2200, 6);
        QSignalSpy finished(request, &InstrumentRequest::finished);
        // Tells whether the request ended, not how: with the board silent this still has to become
        // true.
        const bool ended = finished.wait(5000);
        // The requests are disposed of by whoever sent them; deletion is left to the event loop.
        request->deleteLater();
        return ended;
    }

    FakeBoard board;
    MinibusClient bus;
    Instrument first;
    Instrument second;
};

// Gives the displayed column from top to bottom as text, so a number such as 1 is compared as "1".
QStringList column(const QAbstractItemModel &model, int column)
{
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells << model.index(row, column).data().toString();
    return cells;
}

} // namespace

// Checks the window's widgets first, then the instrument model on its own, then how both models
// end with the window. Bench supplies real instruments whose commands travel over one bus to a
// fake board, so the cells change through the same signals as in use. Two instruments share the
// bus in order to show that a change in one column leaves the other alone.
class TestMinibusStatView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void formWithoutPortsOrInstruments();
    void viewShowsTheGivenPortsAndInstruments();
    void instrumentColumnsStartFromTheClients();
    void instrumentColumnsFollowTheClients();
    void communicationStateFollowsTheLastRequest();
    void closedWindowHearsNothingMore();
};

void TestMinibusStatView::init()
{
    // The settings are a singleton shared by all the tests here. The timeout is set after the
    // reset, which would otherwise undo it.
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setTimeout(60);
}

void TestMinibusStatView::formWithoutPortsOrInstruments()
{
    MinibusStatView view({}, {});
    QCOMPARE(view.objectName(), QString("MinibusStatView"));
    QCOMPARE(view.windowTitle(), QString("Отладка minibus"));
    // The size is read before the window is shown, so this is the form's own size and not one
    // given by a window system.
    QCOMPARE(view.size(), QSize(1005, 664));

    auto *splitter = view.findChild<QSplitter *>("splitter");
    QVERIFY(splitter);
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    QCOMPARE(view.findChild<QVBoxLayout *>("verticalLayout_3")->indexOf(splitter), 0);
    auto *left = qobject_cast<QScrollArea *>(splitter->widget(0));
    auto *right = qobject_cast<QScrollArea *>(splitter->widget(1));
    // A cast gives null when the splitter holds another kind of widget; both are checked before
    // they are used.
    QVERIFY(left && right);
    QCOMPARE(left->objectName(), QString("scrollArea"));
    QCOMPARE(right->objectName(), QString("scrollArea_2"));
    QVERIFY(left->widgetResizable() && right->widgetResizable());
    QCOMPARE(left->widget()->objectName(), QString("scrollAreaWidgetContents"));
    QCOMPARE(right->widget()->objectName(), QString("scrollAreaWidgetContents_2"));
    for (const char *name : {"verticalLayout", "verticalLayout_2"}) {
        auto *layout = view.findChild<QVBoxLayout *>(name);
        QCOMPARE(layout->spacing(), 0);
        // A default QMargins is zero on all four sides.
        QCOMPARE(layout->contentsMargins(), QMargins());
    }

    auto *clients = view.findChild<QTableView *>("clients");
    auto *instruments = view.findChild<QTableView *>("instruments");
    QCOMPARE(clients->parentWidget(), left->widget());
    QCOMPARE(instruments->parentWidget(), right->widget());
    // The window is not shown here, so isVisible() would be false for both headers. isHidden()
    // tells a header that was hidden on purpose from one that merely has no visible parent.
    QVERIFY(clients->horizontalHeader()->isHidden());
    QVERIFY(!instruments->horizontalHeader()->isHidden());
    // The accessors must return the very models the tables display, since other tests read the
    // cells through them.
    QCOMPARE(clients->model(), view.clientsModel());
    QCOMPARE(instruments->model(), view.instrumentsModel());

    // No serial port: the 17 named rows and no column.
    QCOMPARE(clients->model()->rowCount(), 17);
    QCOMPARE(clients->model()->columnCount(), 0);
    QCOMPARE(clients->model()->headerData(7, Qt::Vertical).toString(), QString("CrcError"));
    QCOMPARE(instruments->model()->rowCount(), 4);
    QCOMPARE(instruments->model()->columnCount(), 0);
}

void TestMinibusStatView::viewShowsTheGivenPortsAndInstruments()
{
    Bench bench;
    MinibusStatView view({&bench.bus}, {&bench.first, &bench.second});
    QCOMPARE(view.clientsModel()->columnCount(), 1);
    // Row 0 of the bus model is the port name.
    QCOMPARE(view.clientsModel()->index(0, 0).data().toString(), bench.board.portName());
    QCOMPARE(view.instrumentsModel()->columnCount(), 2);

    // Names are never cut.
    view.show();
    // The widths are measured once the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *instruments = view.findChild<QTableView *>("instruments");
    const QFontMetrics metrics(instruments->font());
    for (int column = 0; column < 2; ++column) {
        const QString name = view.instrumentsModel()->index(0, column).data().toString();
        // Strictly wider than the bare text, which leaves room for the cell's margins.
        QVERIFY(instruments->columnWidth(column) > metrics.horizontalAdvance(name));
    }
}

void TestMinibusStatView::instrumentColumnsStartFromTheClients()
{
    Bench bench;
    // A request waits in the second instrument's queue when the window opens.
    bench.second.client()->sendGetCommand(0x2200, 6);
    InstrumentClientStatModel model({&bench.first, &bench.second});

    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.columnCount(), 2);
    // The table is flat, so a cell has no rows or columns of its own.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
    QStringList names;
    for (int row = 0; row < 4; ++row)
        names << model.headerData(row, Qt::Vertical).toString();
    QCOMPARE(names, QStringList({"Name", "CommunicationState", "State", "QueueSize"}));
    // Columns have no titles.
    QVERIFY(!model.headerData(0, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical, Qt::ToolTipRole).isValid());

    QCOMPARE(column(model, 0), QStringList({bench.first.name(), "OK", "Idle", "0"}));
    // The model has had no signal to learn this from: "Busy" and "1" must have been read from the
    // client at construction.
    QCOMPARE(column(model, 1), QStringList({bench.second.name(), "OK", "Busy", "1"}));
    // The queue size is an integer in the model; the helper above merely shows it as text.
    QCOMPARE(model.index(3, 1).data().type(), QVariant::Int);
    QCOMPARE(model.index(0, 1).data(Qt::EditRole), model.index(0, 1).data());
    QVERIFY(!model.index(0, 1).data(Qt::DecorationRole).isValid());
}

void TestMinibusStatView::instrumentColumnsFollowTheClients()
{
    Bench bench;
    InstrumentClientStatModel model({&bench.first, &bench.second});
    // Attached before the command, because the cells change while sendGetCommand() is still
    // running.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    InstrumentClient *client = bench.second.client();
    InstrumentRequest *request = client->sendGetCommand(0x2200, 6);
    QCOMPARE(column(model, 1), QStringList({bench.second.name(), "OK", "Busy", "1"}));
    // One cell per signal: queue size, then state.
    QCOMPARE(changed.size(), 2);
    // Both ends of the range are the same cell: row 3, the queue size, in column 1, the second
    // instrument. The next signal is for row 2, the state.
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(3, 1));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(3, 1));
    QCOMPARE(changed.at(1).at(0).toModelIndex(), model.index(2, 1));

    QSignalSpy finished(request, &InstrumentRequest::finished);
    QVERIFY(finished.wait(15000));
    request->deleteLater();
    // Polled, since the client may become idle shortly after the request has finished.
    QTRY_COMPARE(column(model, 1), QStringList({bench.second.name(), "OK", "Idle", "0"}));
    QCOMPARE(column(model, 0), QStringList({bench.first.name(), "OK", "Idle", "0"}));
}

void TestMinibusStatView::communicationStateFollowsTheLastRequest()
{
    Bench bench;
    InstrumentClientStatModel model({&bench.first, &bench.second});
    // The board stops answering, so the next request can end only in an error.
    bench.board.setSilent(true);
    QVERIFY(bench.runGet(bench.first));
    QTRY_COMPARE(model.index(1, 0).data().toString(), QString("Error"));
    // The second instrument shares the bus but sent nothing, so its state must not follow the
    // first one's failure.
    QCOMPARE(model.index(1, 1).data().toString(), QString("OK"));

    bench.board.setSilent(false);
    QVERIFY(bench.runGet(bench.first));
    // One answered request is enough to clear the error: the cell shows the latest outcome and
    // keeps no history.
    QTRY_COMPARE(model.index(1, 0).data().toString(), QString("OK"));
}

void TestMinibusStatView::closedWindowHearsNothingMore()
{
    Bench bench;
    // On the heap because closing deletes the window.
    auto *view = new MinibusStatView({&bench.bus}, {&bench.first});
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->show();
    // These pointers turn null when the models are destroyed, which shows that the models go with
    // the window.
    QPointer<MinibusStatModel> clients = view->clientsModel();
    QPointer<InstrumentClientStatModel> instruments = view->instrumentsModel();
    view->close();
    // The deletion is carried out by the event loop after close(), so it is polled for.
    QTRY_VERIFY(clients.isNull() && instruments.isNull());
    // The clients go on without anyone listening.
    QVERIFY(bench.runGet(bench.first));
}

// The window is a widget, so this needs the macro that creates a full application object.
QTEST_MAIN(TestMinibusStatView)
#include "tst_minibusstatview.moc"
