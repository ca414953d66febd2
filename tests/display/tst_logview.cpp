// The message log view: the search on the message column, the advanced
// priority and time filter, clearing through the filter and scrolling.

#include "LogModel.h"
#include "LogProxyModel.h"
#include "LogView.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QScrollArea>
#include <QtTest>

namespace {
const char TimeFormat[] = "dd.MM.yyyy hh:mm:ss";
}

class TestLogView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void form();
    void searchesMessagesOnly_data();
    void searchesMessagesOnly();
    void openingSetsFilter();
    void boundsAreInclusive();
    void priorityFilter();
    void shuttingKeepsOnlySearch();
    void clearRemovesVisibleRowsOnly();
    void visibleInsertScrolls();
    void columnsFollowNewRows();
    void longMessageInFullAsToolTip();
    void wholeMessageUnderTheTable();
    void longMessageGrowsTheLineThenScrolls();
    void messageColumnIsTheWidest_data();
    void messageColumnIsTheWidest();

private:
    // A message with its time text set to `time`.
    void add(const QString &text, int priority, const QDateTime &time = QDateTime::currentDateTime());
    QStringList shownMessages() const;
    template <class T>
    T *child(const char *name) const
    {
        return m_view->findChild<T *>(QLatin1String(name));
    }

    LogModel *m_model = nullptr;
    LogView *m_view = nullptr;
};

void TestLogView::init()
{
    m_model = new LogModel;
    m_view = new LogView;
    m_view->setModel(m_model);
    m_view->resize(600, 300);
}

void TestLogView::cleanup()
{
    delete m_view;
    delete m_model;
}

void TestLogView::add(const QString &text, int priority, const QDateTime &time)
{
    m_model->addMessage(text, priority);
    m_model->setData(m_model->index(m_model->rowCount() - 1, 1), time.toString(QLatin1String(TimeFormat)));
}

QStringList TestLogView::shownMessages() const
{
    QAbstractItemModel *shown = m_view->tableView()->model();
    QStringList messages;
    for (int row = 0; row < shown->rowCount(); ++row)
        messages << shown->index(row, 2).data().toString();
    return messages;
}

void TestLogView::form()
{
    QCOMPARE(child<QPushButton>("btnAdvSearch")->text(), QStringLiteral("Расширенный поиск >>"));
    QCOMPARE(child<QWidget>("wgtAdvSearch")->maximumHeight(), 0);
    QComboBox *priority = child<QComboBox>("cmbPriority");
    QCOMPARE(priority->count(), 3);
    QCOMPARE(priority->itemText(2), QStringLiteral("ВСЕ"));
    QCOMPARE(child<QLineEdit>("editSearch")->placeholderText(), QStringLiteral("текст сообщения"));
    QTableView *table = m_view->tableView();
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), m_view->fontMetrics().height() + 6);
    QVERIFY(!table->verticalHeader()->isVisible());
    QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void TestLogView::searchesMessagesOnly_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("small letters match capitals") << "ошибка" << QStringList{"ОШИБКА датчика"};
    QTest::newRow("inside the text, mixed case") << "ДАТЧ" << QStringList{"ОШИБКА датчика", "Датчик в норме"};
    QTest::newRow("regular expression") << "^Д.*норме$" << QStringList{"Датчик в норме"};
    QTest::newRow("invalid expression matches nothing") << "(" << QStringList{};
    QTest::newRow("empty matches all") << "" << QStringList{"ОШИБКА датчика", "Датчик в норме", "Шаг 2"};
}

void TestLogView::searchesMessagesOnly()
{
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    add(QStringLiteral("ОШИБКА датчика"), LogModel::Info);
    add(QStringLiteral("Датчик в норме"), LogModel::Info);
    add(QStringLiteral("Шаг 2"), LogModel::Error);  // its priority column says "ОШИБКА"
    child<QLineEdit>("editSearch")->setText(search);
    QCOMPARE(shownMessages(), shown);
}

void TestLogView::openingSetsFilter()
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    child<QComboBox>("cmbPriority")->setCurrentIndex(1);
    child<QPushButton>("btnAdvSearch")->click();
    QCOMPARE(child<QPushButton>("btnAdvSearch")->text(), QStringLiteral("<< Простой поиск"));
    QCOMPARE(child<QComboBox>("cmbPriority")->currentText(), QStringLiteral("ВСЕ"));
    QCOMPARE(child<QDateTimeEdit>("dateMin")->dateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0)));
    const QDateTime max = child<QDateTimeEdit>("dateMax")->dateTime();
    QVERIFY(max >= before && max <= QDateTime::currentDateTime());
    // The panel opens in its 100 ms animation.
    QTRY_VERIFY(child<QWidget>("wgtAdvSearch")->maximumHeight() > 0);
}

void TestLogView::boundsAreInclusive()
{
    const QDateTime from(QDate(2026, 5, 1), QTime(10, 0, 0));
    child<QPushButton>("btnAdvSearch")->click();
    const QDateTime opened = child<QDateTimeEdit>("dateMax")->dateTime();
    child<QDateTimeEdit>("dateMin")->setDateTime(from);
    add(QStringLiteral("at От"), LogModel::Info, from);
    add(QStringLiteral("a second before"), LogModel::Info, from.addSecs(-1));
    add(QStringLiteral("logged after opening"), LogModel::Info, opened.addSecs(2));
    add(QStringLiteral("at До"), LogModel::Info, opened);
    QCOMPARE(shownMessages(), (QStringList{"at От", "at До"}));
    // Moving "До" forward shows the later message.
    child<QDateTimeEdit>("dateMax")->setDateTime(opened.addSecs(60));
    QCOMPARE(shownMessages(), (QStringList{"at От", "logged after opening", "at До"}));
}

void TestLogView::priorityFilter()
{
    add(QStringLiteral("сведения"), LogModel::Info);
    add(QStringLiteral("сбой"), LogModel::Error);
    child<QPushButton>("btnAdvSearch")->click();
    child<QDateTimeEdit>("dateMax")->setDateTime(QDateTime::currentDateTime().addSecs(60));
    QCOMPARE(shownMessages(), (QStringList{"сведения", "сбой"}));
    child<QComboBox>("cmbPriority")->setCurrentText(QStringLiteral("ОШИБКА"));
    QCOMPARE(shownMessages(), QStringList{"сбой"});
    child<QComboBox>("cmbPriority")->setCurrentText(QStringLiteral("ИНФО"));
    QCOMPARE(shownMessages(), QStringList{"сведения"});
}

void TestLogView::shuttingKeepsOnlySearch()
{
    add(QStringLiteral("сведения"), LogModel::Info);
    add(QStringLiteral("сбой"), LogModel::Error);
    QPushButton *button = child<QPushButton>("btnAdvSearch");
    button->click();
    child<QDateTimeEdit>("dateMax")->setDateTime(QDateTime::currentDateTime().addSecs(60));
    child<QComboBox>("cmbPriority")->setCurrentText(QStringLiteral("ОШИБКА"));
    QCOMPARE(shownMessages(), QStringList{"сбой"});
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Расширенный поиск >>"));
    QCOMPARE(shownMessages(), (QStringList{"сведения", "сбой"}));
    QTRY_COMPARE(child<QWidget>("wgtAdvSearch")->maximumHeight(), 0);
}

void TestLogView::clearRemovesVisibleRowsOnly()
{
    m_view->clear();  // empty: nothing happens
    QCOMPARE(m_model->rowCount(), 0);
    add(QStringLiteral("Шаг 1"), LogModel::Info);
    add(QStringLiteral("Ошибка связи"), LogModel::Error);
    add(QStringLiteral("Шаг 2"), LogModel::Info);
    child<QLineEdit>("editSearch")->setText(QStringLiteral("шаг"));
    m_view->clear();
    QCOMPARE(m_model->rowCount(), 1);
    child<QLineEdit>("editSearch")->clear();
    QCOMPARE(shownMessages(), QStringList{"Ошибка связи"});
}

void TestLogView::visibleInsertScrolls()
{
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    for (int i = 0; i < 60; ++i)
        add(QStringLiteral("Шаг %1").arg(i), LogModel::Info);
    QScrollBar *bar = m_view->tableView()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());

    child<QLineEdit>("editSearch")->setText(QStringLiteral("Шаг"));
    bar->setValue(0);
    add(QStringLiteral("скрытое сообщение"), LogModel::Info);
    QTest::qWait(50);
    QCOMPARE(bar->value(), 0);
    add(QStringLiteral("Шаг 60"), LogModel::Info);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

// The priority and time columns widen to the first rows that arrive, not
// only when the table is next resized.
void TestLogView::columnsFollowNewRows()
{
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    add(QStringLiteral("Испытание начато."), LogModel::Info);
    add(QStringLiteral("Шаг 1"), LogModel::Error);
    const QAbstractItemView *table = m_view->tableView();
    for (int column : {0, 1})
        QTRY_VERIFY2(m_view->tableView()->columnWidth(column) >= table->sizeHintForColumn(column),
                     qPrintable(QString::number(column)));
}

// The message column takes what is left and cuts a long message short: its
// tool tip holds the whole text.
void TestLogView::longMessageInFullAsToolTip()
{
    const QString text = QStringLiteral("Автоматическая подстройка силовой рамы завершена. ").repeated(3);
    add(text, LogModel::Info);
    const QModelIndex message = m_view->tableView()->model()->index(0, 2);
    QCOMPARE(message.data(Qt::ToolTipRole).toString(), text);
    QVERIFY(!m_view->tableView()->model()->index(0, 1).data(Qt::ToolTipRole).isValid());
}

// The line under the table gives the newest message whole in the log's own
// width; a click on a row gives that row's until a newer message comes, and
// the line goes with the messages it showed. The lines a long message takes
// come off the table's least height.
void TestLogView::wholeMessageUnderTheTable()
{
    m_view->resize(360, 300);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    const int narrow = m_view->minimumSizeHint().width();
    auto *whole = child<QLabel>("lblMessage");
    QVERIFY(whole->isHidden());

    const QString first = QStringLiteral("Обнуление датчика силы не выполнено: датчик нагружен (15,0 Н), нуль прежний.");
    const QString second = QStringLiteral("Нет места на диске: файл данных не дописан, испытание приостановлено.");
    add(first, LogModel::Error);
    QTRY_VERIFY(whole->isVisible());
    QVERIFY(whole->text().endsWith(first));
    add(second, LogModel::Info);
    QVERIFY(whole->text().endsWith(second));
    QVERIFY2(m_view->minimumSizeHint().width() <= narrow, "a long message widens the log");
    QTRY_VERIFY(whole->height() >= 2 * whole->fontMetrics().height());
    const int longLeast = m_view->minimumSizeHint().height();
    QTableView *table = m_view->tableView();
    // Down to its header and a row at most.
    const int tableLeastAtLong = table->minimumHeight();

    const QRect firstRow = table->visualRect(table->model()->index(0, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, firstRow.center());
    QVERIFY(whole->text().endsWith(first));
    add(QStringLiteral("Шаг 2"), LogModel::Info);
    QVERIFY(whole->text().endsWith(QStringLiteral("Шаг 2")));
    // The log needs no more height for the long message than for a short
    // one: the panel's column it stands in keeps its least height.
    QTRY_VERIFY(whole->height() < 2 * whole->fontMetrics().height());
    const int headerAndRow = table->horizontalHeader()->height() + table->verticalHeader()->defaultSectionSize();
    QVERIFY2(longLeast <= m_view->minimumSizeHint().height() || tableLeastAtLong <= headerAndRow + 2 * table->frameWidth(),
             qPrintable(QStringLiteral("%1 > %2").arg(longLeast).arg(m_view->minimumSizeHint().height())));
    QVERIFY(tableLeastAtLong >= headerAndRow);

    m_view->clear();
    QVERIFY(whole->isHidden());
}

// A message of several lines (a failure with its reason) is read whole on
// the line: the line grows with it up to a bound, and beyond it keeps the
// bound's height and scrolls to the rest; a short message after it takes a
// line's height again.
void TestLogView::longMessageGrowsTheLineThenScrolls()
{
    m_view->resize(360, 400);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    auto *text = child<QLabel>("lblMessage");
    auto *line = child<QScrollArea>("scrollMessage");
    QVERIFY(text && line);
    const int lineSpacing = text->fontMetrics().lineSpacing();
    const auto whole = [&] {
        return text->height() >= text->heightForWidth(text->width()) && text->width() <= line->viewport()->width();
    };

    const QString four = QStringLiteral("Установка всестороннего давления 300 кПа\nне более 200 кПа\nОстановлены: "
                                        "силовая рама\nИспытание прервано.");
    add(four, LogModel::Error);
    QTRY_VERIFY(text->text().endsWith(four));
    QTRY_VERIFY(whole());
    QTRY_COMPARE(line->height(), text->height());
    QVERIFY(!line->verticalScrollBar()->isVisible());
    QVERIFY2(line->height() >= 4 * lineSpacing, qPrintable(QString::number(line->height())));
    // The line lies whole within the log.
    QTRY_VERIFY(m_view->rect().contains(QRect(line->mapTo(m_view, QPoint(0, 0)), line->size())));

    QStringList many;
    for (int i = 1; i <= 20; ++i)
        many << QStringLiteral("Строка %1 сообщения об отказе").arg(i);
    add(many.join(QLatin1Char('\n')), LogModel::Error);
    QTRY_VERIFY(text->text().endsWith(many.last()));
    QTRY_VERIFY(line->verticalScrollBar()->isVisible());
    QTRY_VERIFY(whole());
    QVERIFY(line->height() < text->height());
    QVERIFY2(line->height() >= 4 * lineSpacing, qPrintable(QString::number(line->height())));
    QTRY_VERIFY(m_view->rect().contains(QRect(line->mapTo(m_view, QPoint(0, 0)), line->size())));
    // Read from its beginning, the end scrolled to.
    QCOMPARE(line->verticalScrollBar()->value(), 0);
    QCOMPARE(line->verticalScrollBar()->maximum(), text->height() - line->viewport()->height());

    add(QStringLiteral("Шаг 2"), LogModel::Info);
    QTRY_VERIFY(text->text().endsWith(QStringLiteral("Шаг 2")));
    QTRY_VERIFY(!line->verticalScrollBar()->isVisible());
    QTRY_VERIFY(line->height() < 2 * text->fontMetrics().height());
}

void TestLogView::messageColumnIsTheWidest_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("time");
    QTest::newRow("narrow log: the time of day") << 360 << QStringLiteral("22:31:00");
    QTest::newRow("wide log: date and time") << 900 << QStringLiteral("16.12.2026 22:31:00");
}

// In a narrow log (a panel's column on a small screen) the message column
// is the widest: the time column gives the time of day alone where date and
// time would leave the message less than half the table (the line under the
// table keeps the date); a wide log gives both.
void TestLogView::messageColumnIsTheWidest()
{
    QFETCH(int, width);
    QFETCH(QString, time);
    m_view->resize(width, 300);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    add(QStringLiteral("Обнуление датчика силы отменено: датчик показывает 98 Н"), LogModel::Error,
        QDateTime(QDate(2026, 12, 16), QTime(22, 31, 0)));
    QTableView *table = m_view->tableView();
    const QModelIndex cell = table->model()->index(0, LogProxyModel::TimeColumn);
    const auto *delegate = qobject_cast<QStyledItemDelegate *>(table->itemDelegate(cell));
    QVERIFY(delegate);
    QCOMPARE(delegate->displayText(cell.data(), QLocale()), time);
    // The time column shows its text whole, the message column takes the rest.
    const QAbstractItemView *view = table;
    QTRY_VERIFY(table->columnWidth(LogProxyModel::TimeColumn) >= view->sizeHintForColumn(LogProxyModel::TimeColumn));
    const int message = table->columnWidth(LogProxyModel::MessageColumn);
    for (int column : {LogProxyModel::PriorityColumn, LogProxyModel::TimeColumn})
        QVERIFY2(message > table->columnWidth(column),
                 qPrintable(QStringLiteral("%1 px beside %2").arg(message).arg(table->columnWidth(column))));
}

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"

