// The instrument tiles and the grid that holds them: pictures by model,
// captions, the status texts with the error count, selection and removal.

#include "FakeBoard.h"
#include "Instrument.h"
#include "InstrumentButton.h"
#include "InstrumentGrid.h"
#include "MinibusClient.h"
#include "Resources.h"
#include "SettingsManager.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {

const QString Kl0 = QStringLiteral(":/icons/device_kl0_128.png");
const QString Shear = QStringLiteral(":/icons/shear4.png");
const QString Double = QStringLiteral(":/icons/doubleFrame5.png");
const QString Medium = QStringLiteral(":/icons/device_medium.png");

QString statusText(const InstrumentButton &button)
{
    // The label is found by its object name; renaming it in the tile breaks the tests here.
    return button.findChild<QLabel *>(QStringLiteral("lblStatus"))->text();
}

// Instruments at the given addresses on one simulated port.
struct Bench
{
    // The members depend on each other in the order of declaration: the bus opens the port of the
    // board, and the instruments hold a pointer to the bus. Destruction runs the other way round,
    // so the instruments go first.
    explicit Bench(const QList<quint8> &addresses = {1})
        : board(addresses)
        , bus(board.portName(), false, 1)
    {
        for (quint8 address : addresses)
            instruments.emplace_back(new Instrument(address, &bus));
    }
    // at() throws on an index outside the list, so a wrong index does not yield a stray pointer.
    Instrument *instrument(int i = 0) const { return instruments.at(size_t(i)).get(); }

    FakeBoard board;
    MinibusClient bus;
    std::vector<std::unique_ptr<Instrument>> instruments;
};

// The tile of one instrument with the given "timeoutCount" and poll period.
struct PollingTile
{
    // Both settings are written before the tile is created, so they are in place whether it reads
    // them at construction or later.
    PollingTile(int timeoutCount, int pollPeriod)
    {
        SettingsManager &settings = SettingsManager::instance();
        settings.setTimeoutCount(timeoutCount);
        settings.instrumentConfig(instrument->name())->pollPeriodPort = pollPeriod;
        button.reset(new InstrumentButton(instrument, nullptr));
    }
    QString status() const { return statusText(*button); }

    Bench bench;
    // Initialised from bench, which must stay declared above it. The tile comes last and is thus
    // destroyed before the instrument it shows.
    Instrument *instrument = bench.instrument();
    std::unique_ptr<InstrumentButton> button;
};

} // namespace

class TestInstrumentGrid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pictureForType_data();
    void pictureForType();
    void tileShowsCaptionAndPictureOfItsModel();
    void unknownModelHasNoPicture();
    void statusReports_data();
    void statusReports();
    void lastingErrorStateReachesTheTile();
    void shortErrorStateNeverShowsError();
    void gridPlacesTilesInOneCentredRow();
    void narrowGridKeepsOneColumnAndScrollsDown();
    void clickSelectsTheInstrument();
    void removeInstrumentDeletesOnlyItsTile();
};

void TestInstrumentGrid::initTestCase()
{
    Resources::init();
    // Lets a signal spy store the pointer that the selection signal carries.
    qRegisterMetaType<Instrument *>();
    // The style sheet gives the tiles their 300 by 300 px, on which the positions in the grid
    // tests rest.
    qApp->setStyleSheet(Resources::styleSheet());
}

void TestInstrumentGrid::init()
{
    // The settings are one shared object; without the reset, a timeout count or model set in one
    // test would reach the next.
    SettingsManager::instance().resetForTesting();
}

void TestInstrumentGrid::pictureForType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("picture");
    // Models 0, 8 and 12 share one picture, 3 and 4 another, 5 has its own, and the rest up to 13
    // use the medium one. The last three entries lie outside the range on both sides and expect an
    // empty path.
    const QList<QPair<int, QString>> table = {
        {0, Kl0},     {1, Medium},  {2, Medium},  {3, Shear},   {4, Shear},     {5, Double},
        {6, Medium},  {7, Medium},  {8, Kl0},     {9, Medium},  {10, Medium},   {11, Medium},
        {12, Kl0},    {13, Medium}, {14, QString()}, {-1, QString()}, {100, QString()}};
    for (const auto &entry : table)
        QTest::addRow("model %d", entry.first) << entry.first << entry.second;
}

void TestInstrumentGrid::pictureForType()
{
    QFETCH(int, type);
    QFETCH(QString, picture);
    QCOMPARE(InstrumentButton::pictureForType(type), picture);
    if (!picture.isEmpty())
        QVERIFY(!QPixmap(picture).isNull());
}

void TestInstrumentGrid::tileShowsCaptionAndPictureOfItsModel()
{
    Bench bench;
    Instrument *instrument = bench.instrument();
    // The instrument says 3 and its configuration 5, so a mix-up of the two sources shows in
    // either the caption or the picture.
    instrument->setType(3);
    // The picture follows the configured model, the caption the instrument's.
    SettingsManager::instance().instrumentConfig(instrument->name())->instrumentType = 5;
    InstrumentButton button(instrument, nullptr);

    QCOMPARE(button.instrument(), instrument);
    // The button's own text stays empty because the labels inside carry it; otherwise it would be
    // painted under them.
    QVERIFY(button.text().isEmpty());
    const auto *caption = button.findChild<QLabel *>(QStringLiteral("lblCaption"));
    QCOMPARE(caption->text(), "Устройство " + instrument->name() + "\n" + SettingsManager::instrumentTypeCaption(3));
    QVERIFY(caption->wordWrap());
    const auto *picture = button.findChild<QLabel *>(QStringLiteral("lblPicture"));
    // Compared as images, since QPixmap has no comparison of its contents.
    QCOMPARE(picture->pixmap(Qt::ReturnByValue).toImage(), QPixmap(Double).toImage());
    QCOMPARE(statusText(button), QString("Готово"));

    // Caption, picture and status from top to bottom, all centred.
    auto *layout = qobject_cast<QVBoxLayout *>(button.layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins());
    QCOMPARE(layout->itemAt(0)->widget(), caption);
    QCOMPARE(layout->itemAt(1)->widget(), picture);
    QCOMPARE(layout->itemAt(2)->widget()->objectName(), QString("lblStatus"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(layout->itemAt(i)->alignment(), Qt::AlignCenter);
}

void TestInstrumentGrid::unknownModelHasNoPicture()
{
    Bench bench;
    SettingsManager::instance().instrumentConfig(bench.instrument()->name())->instrumentType = 14;
    InstrumentButton button(bench.instrument(), nullptr);
    const auto *picture = button.findChild<QLabel *>(QStringLiteral("lblPicture"));
    QVERIFY(picture->pixmap(Qt::ReturnByValue).isNull());
    // An unknown model costs only the picture; the status still works.
    QCOMPARE(statusText(button), QString("Готово"));
}

// Each row feeds a list of reports to a new tile: 0 is ready, 1 running, 2 an error. An error
// shows only when more errors than timeoutCount have come without a 0 or 1 between them; until
// then the previous text stays.
void TestInstrumentGrid::statusReports_data()
{
    QTest::addColumn<int>("timeoutCount");
    QTest::addColumn<QList<int>>("reports");
    QTest::addColumn<QString>("text");

    const QList<int> fiveErrors = {2, 2, 2, 2, 2};
    QTest::newRow("ready at once") << 5 << QList<int>{0} << "Готово";
    QTest::newRow("running at once") << 5 << QList<int>{1} << "Идет испытание";
    QTest::newRow("five errors are absorbed") << 5 << QList<int>{1} + fiveErrors << "Идет испытание";
    // After the running report the count goes 1 to 5, still within the limit of 5. The sixth error
    // makes it 6 and the text changes.
    QTest::newRow("the sixth error shows") << 5 << QList<int>{1} + fiveErrors + QList<int>{2} << "Ошибка";
    QTest::newRow("ready after an error shows at once") << 5 << fiveErrors + QList<int>{2, 0} << "Готово";
    // Ten errors in all, but the 0 in the middle starts the count again, so neither group of five
    // exceeds the limit.
    QTest::newRow("a ready report clears the count")
        << 5 << fiveErrors + QList<int>{0} + fiveErrors << "Готово";
    QTest::newRow("a running report clears the count")
        << 5 << QList<int>{2, 2, 2, 1} + fiveErrors << "Идет испытание";
    QTest::newRow("errors after an error keep it") << 5 << fiveErrors + QList<int>{2} + fiveErrors << "Ошибка";
    QTest::newRow("other values change nothing") << 5 << QList<int>{1, 3, -1, 7} << "Идет испытание";
    // The 3 is skipped without resetting: three errors before and three after add up to 6, one
    // more than the limit.
    QTest::newRow("other values do not break the row")
        << 5 << QList<int>{2, 2, 2, 3, 2, 2, 2} << "Ошибка";
    QTest::newRow("count 2: third error shows") << 2 << QList<int>{2, 2, 2} << "Ошибка";
    // No other report came before, so the text is still the one a new tile starts with.
    QTest::newRow("count 2: two are absorbed") << 2 << QList<int>{2, 2} << "Готово";
    QTest::newRow("count 0: first error shows") << 0 << QList<int>{2} << "Ошибка";
}

void TestInstrumentGrid::statusReports()
{
    QFETCH(int, timeoutCount);
    QFETCH(QList<int>, reports);
    QFETCH(QString, text);

    SettingsManager::instance().setTimeoutCount(timeoutCount);
    Bench bench;
    InstrumentButton button(bench.instrument(), nullptr);
    for (int status : reports)
        button.setStatus(status);
    QCOMPARE(statusText(button), text);
}

void TestInstrumentGrid::lastingErrorStateReachesTheTile()
{
    // The instrument announces a state only when it changes: one report of
    // the error state, which the tile then repeats once per poll period.
    PollingTile tile(3, 40);
    tile.instrument->setState(Instrument::Running);
    QCOMPARE(tile.status(), QString("Идет испытание"));
    // Started before the state changes, so the measured time covers the whole wait.
    QElapsedTimer clock;
    clock.start();
    tile.instrument->setState(Instrument::Failed);
    // The first error is only counted: 1 does not exceed the limit of 3.
    QCOMPARE(tile.status(), QString("Идет испытание"));
    QTRY_COMPARE_WITH_TIMEOUT(tile.status(), QString("Ошибка"), 15000);
    // The fourth error is the first to show. The report itself is number one, so three repeats of
    // 40 ms are needed, about 120 ms; the bound of 100 leaves room for timers that fire a little
    // early.
    QVERIFY2(clock.elapsed() >= 100, qPrintable(QString::number(clock.elapsed())));

    tile.instrument->setState(Instrument::Ready);
    // Leaving the error state needs no repeats and shows within the call.
    QCOMPARE(tile.status(), QString("Готово"));
}

void TestInstrumentGrid::shortErrorStateNeverShowsError()
{
    // With a limit of 1 the first repeat, after 30 ms, would already show the error. The change to
    // running comes before that and must stop the repeats.
    PollingTile tile(1, 30);
    tile.instrument->setState(Instrument::Failed);
    tile.instrument->setState(Instrument::Running);
    // Five poll periods, enough for a repeat that was not stopped to show up.
    QTest::qWait(150);
    QCOMPARE(tile.status(), QString("Идет испытание"));
}

void TestInstrumentGrid::gridPlacesTilesInOneCentredRow()
{
    // Declared before the grid so that the grid and its tiles are destroyed while the instruments
    // still exist.
    Bench bench({1, 2, 3});
    InstrumentGrid grid(nullptr);
    // A frame would take pixels from the 1000 px of width and shift the expected positions.
    QCOMPARE(grid.frameShape(), QFrame::NoFrame);
    QVERIFY(grid.widgetResizable());
    for (const auto &instrument : bench.instruments)
        grid.addInstrument(instrument.get());
    grid.resize(1000, 700);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    QList<QPoint> positions;
    for (const auto &instrument : bench.instruments) {
        InstrumentButton *button = grid.buttonForInstrument(instrument.get());
        QVERIFY(button);
        // The tiles belong to the inner widget of the scroll area, so their positions are relative
        // to it and not to the visible part.
        QCOMPARE(button->parentWidget(), grid.widget());
        QCOMPARE(button->size(), QSize(300, 300)); // from the style sheet
        positions << button->pos();
    }
    // Centred between equal side margins: the block of 912 px starts at 44.
    const QMargins margins = grid.widget()->layout()->contentsMargins();
    // With equal side margins the centre does not move, so 44 holds whatever their size, as long
    // as three cells of 306 px still fit between them.
    QCOMPARE(margins.left(), margins.right());
    const int top = margins.top();
    QCOMPARE(positions, QList<QPoint>({{44, top}, {350, top}, {656, top}}));
    // A visible bar would also narrow the area and move the row.
    QVERIFY(!grid.verticalScrollBar()->isVisible());
}

void TestInstrumentGrid::narrowGridKeepsOneColumnAndScrollsDown()
{
    Bench bench({1, 2, 3});
    InstrumentGrid grid(nullptr);
    for (const auto &instrument : bench.instruments)
        grid.addInstrument(instrument.get());
    grid.resize(200, 400); // narrower than one tile
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // The scroll range is set only after the layout has run and the inner widget has grown, so it
    // is waited for.
    QTRY_VERIFY(grid.verticalScrollBar()->maximum() > 0);
    QList<int> xs, ys;
    for (const auto &instrument : bench.instruments) {
        InstrumentButton *button = grid.buttonForInstrument(instrument.get());
        xs << button->x();
        ys << button->y();
    }
    // The x itself is left open; the tiles just have to share it, which proves the single column.
    QCOMPARE(xs, QList<int>({xs.first(), xs.first(), xs.first()}));
    const QMargins margins = grid.widget()->layout()->contentsMargins();
    const int top = margins.top();
    QCOMPARE(ys, QList<int>({top, top + 306, top + 612}));
    // The inner widget grows to the height the layout asks for, three cells plus the margins, or
    // the lowest tile could not be scrolled to.
    QCOMPARE(grid.widget()->height(), 3 * 306 + top + margins.bottom());
}

void TestInstrumentGrid::clickSelectsTheInstrument()
{
    Bench bench({1, 2, 3});
    InstrumentGrid grid(nullptr);
    for (const auto &instrument : bench.instruments)
        grid.addInstrument(instrument.get());
    QSignalSpy selected(&grid, &InstrumentGrid::instrumentSelected);
    // The middle tile is clicked, so a grid that reported the first or the last instrument would
    // fail.
    grid.buttonForInstrument(bench.instrument(1))->click();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.at(0).at(0).value<Instrument *>(), bench.instrument(1));
}

void TestInstrumentGrid::removeInstrumentDeletesOnlyItsTile()
{
    Bench bench({1, 2, 3});
    InstrumentGrid grid(nullptr);
    for (const auto &instrument : bench.instruments)
        grid.addInstrument(instrument.get());
    // Watches the tile through its deletion; a plain pointer would be left dangling.
    QPointer<InstrumentButton> removed = grid.buttonForInstrument(bench.instrument(0));

    Bench other({4});
    grid.removeInstrument(other.instrument()); // has no tile: nothing happens
    QCOMPARE(grid.widget()->layout()->count(), 3);

    grid.removeInstrument(bench.instrument(0));
    // The layout loses the tile at once, while the widget itself may be deleted later, which is
    // why the next check waits.
    QCOMPARE(grid.widget()->layout()->count(), 2);
    QTRY_VERIFY(removed.isNull());
    QVERIFY(!grid.buttonForInstrument(bench.instrument(0)));
    QVERIFY(grid.buttonForInstrument(bench.instrument(1)));
    // The next tile moves up to the first place, so no gap is left behind.
    QCOMPARE(grid.widget()->layout()->itemAt(0)->widget(), grid.buttonForInstrument(bench.instrument(1)));
}

QTEST_MAIN(TestInstrumentGrid)
#include "tst_instrumentgrid.moc"
