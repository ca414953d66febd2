#include "LogView.h"

#include "LogModel.h"
#include "LogProxyModel.h"
#include "ui_LogView.h"

#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {
constexpr int AnimationMs = 100;
constexpr int RowPadding = 6;
// The whole-message line grows with its text up to this many lines, and
// scrolls beyond them.
constexpr int MessageLines = 6;
const QDate EarliestDate(2001, 1, 1);

// The time column's cells: the whole "dd.MM.yyyy hh:mm:ss", or in a narrow
// table the time of day alone (the date stays in the line under the table).
class TimeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        const QString text = QStyledItemDelegate::displayText(value, locale);
        return timeOfDay ? text.section(QLatin1Char(' '), 1) : text;
    }

    bool timeOfDay = false;
};
} // namespace

LogView::LogView(QWidget *parent) : QWidget(parent), m_ui(new Ui::LogView), m_proxy(new LogProxyModel(this))
{
    m_ui->setupUi(this);
    connect(m_ui->btnAdvSearch, &QPushButton::toggled, this, &LogView::setAdvancedMode);

    QHeaderView *horizontal = m_ui->tableView->horizontalHeader();
    horizontal->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontal->setStretchLastSection(true);
    // The header sizes its columns to their contents only when the table is
    // laid out again, which new rows alone do not cause: the time column
    // would stay as narrow as its heading ("13.12…").
    const auto fit = [horizontal] { QMetaObject::invokeMethod(horizontal, "resizeSections", Qt::QueuedConnection); };
    connect(m_proxy, &QAbstractItemModel::rowsInserted, horizontal, fit);
    connect(m_proxy, &QAbstractItemModel::dataChanged, horizontal, fit);
    connect(m_proxy, &QAbstractItemModel::modelReset, horizontal, fit);
    m_timeDelegate = new TimeDelegate(m_ui->tableView);
    m_ui->tableView->setItemDelegateForColumn(LogProxyModel::TimeColumn, m_timeDelegate);
    m_ui->tableView->viewport()->installEventFilter(this);
    QHeaderView *vertical = m_ui->tableView->verticalHeader();
    const int rowHeight = fontMetrics().height() + RowPadding;
    vertical->setMinimumSectionSize(rowHeight);
    vertical->setDefaultSectionSize(rowHeight);

    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &LogView::showNewest);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &LogView::showNewest);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &LogView::showNewest);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &LogView::showNewest);
    connect(m_ui->tableView, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { showWhole(index.row()); });
    showLine(false);

    m_ui->cmbPriority->addItems(LogModel::priorityNames());
    m_ui->wgtAdvSearch->setMaximumHeight(0);
    m_ui->btnAdvSearch->setText(QStringLiteral("Расширенный поиск >>"));
}

LogView::~LogView()
{
    delete m_ui;
}

QTableView *LogView::tableView() const
{
    return m_ui->tableView;
}

void LogView::setModel(QAbstractItemModel *model)
{
    m_proxy->setSourceModel(model);
    m_ui->tableView->setModel(m_proxy);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, m_ui->tableView, &QAbstractItemView::scrollToBottom,
            Qt::UniqueConnection);
}

void LogView::clear()
{
    const int rows = m_proxy->rowCount();
    if (rows > 0)
        m_proxy->removeRows(0, rows);
}

void LogView::showLine(bool shown)
{
    m_ui->scrollMessage->setVisible(shown);
    m_ui->lblMessage->setVisible(shown);
}

void LogView::showWhole(int row)
{
    if (row < 0 || row >= m_proxy->rowCount()) {
        m_ui->lblMessage->clear();
        showLine(false);
        fitMessage();
        return;
    }
    auto text = [&](int column) { return m_proxy->index(row, column).data().toString(); };
    m_ui->lblMessage->setText(text(LogProxyModel::TimeColumn) + QStringLiteral("  ") +
                              text(LogProxyModel::MessageColumn));
    showLine(true);
    fitMessage();
    // A message is read from its beginning.
    m_ui->scrollMessage->verticalScrollBar()->setValue(0);
}

void LogView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitMessage();
}

bool LogView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->tableView->viewport() && event->type() == QEvent::Resize)
        fitTimeColumn();
    return QWidget::eventFilter(watched, event);
}

// The message column keeps at least half the table's width where the whole
// date and time would leave it less: the time column then shows the time of
// day alone.
void LogView::fitTimeColumn()
{
    auto *delegate = static_cast<TimeDelegate *>(m_timeDelegate);
    QTableView *table = m_ui->tableView;
    QHeaderView *horizontal = table->horizontalHeader();
    const int padding = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 1;
    const int wholeTime = table->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + padding;
    const int priority = horizontal->sectionSizeHint(LogProxyModel::PriorityColumn);
    const int width = table->viewport()->width();
    const bool timeOfDay = width - priority - wholeTime < width / 2;
    if (timeOfDay == delegate->timeOfDay)
        return;
    delegate->timeOfDay = timeOfDay;
    QMetaObject::invokeMethod(horizontal, "resizeSections", Qt::QueuedConnection);
    table->viewport()->update();
}

void LogView::fitMessage()
{
    QLabel *line = m_ui->lblMessage;
    QScrollArea *area = m_ui->scrollMessage;
    QTableView *table = m_ui->tableView;
    if (area->isHidden()) {
        table->setMinimumHeight(0);
        return;
    }
    // The line spans the layout's width (a line just shown may not have it yet).
    const QMargins margins = layout()->contentsMargins();
    const int width = contentsRect().width() - margins.left() - margins.right();
    // The heights of the text alone, not of the one it showed before.
    line->setMinimumHeight(0);
    line->setMaximumHeight(QWIDGETSIZE_MAX);
    const QMargins inside = line->contentsMargins();
    const int chrome = inside.top() + inside.bottom() + 2 * (line->margin() + line->frameWidth());
    const int oneLine = line->fontMetrics().height() + chrome;
    const int bound = (MessageLines - 1) * line->fontMetrics().lineSpacing() + oneLine;
    int height = line->heightForWidth(width);
    const bool scrolls = height > bound;
    // Beyond the bound the text wraps beside the scroll bar and is scrolled.
    if (scrolls)
        height = line->heightForWidth(width - area->verticalScrollBar()->sizeHint().width());
    line->setFixedHeight(height);
    area->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int shown = scrolls ? bound : height;
    area->setFixedHeight(shown);
    // The lines past the first come off the table's least height, down to its
    // header and a row: a long message does not make the log, and the panel's
    // column it stands in, need more height than a short one.
    const int tableLeast = table->minimumSizeHint().height();
    const int rowLeast = table->horizontalHeader()->sizeHint().height()
                         + table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth();
    table->setMinimumHeight(qMax(qMin(tableLeast, rowLeast), tableLeast - qMax(0, shown - oneLine)));
}

void LogView::showNewest()
{
    showWhole(m_proxy->rowCount() - 1);
}

void LogView::setAdvancedMode(bool isAdvanced)
{
    m_proxy->setAdvancedMode(isAdvanced);

    const int openHeight = m_ui->wgtAdvSearch->sizeHint().height();
    auto *animation = new QPropertyAnimation(m_ui->wgtAdvSearch, "maximumHeight", this);
    animation->setDuration(AnimationMs);
    animation->setStartValue(isAdvanced ? 0 : openHeight);
    animation->setEndValue(isAdvanced ? openHeight : 0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);

    if (isAdvanced) {
        m_ui->btnAdvSearch->setText(QStringLiteral("<< Простой поиск"));
        m_ui->cmbPriority->setCurrentIndex(m_ui->cmbPriority->count() - 1);
        m_ui->dateMin->setDateTime(QDateTime(EarliestDate, QTime(0, 0, 0), Qt::LocalTime));
        m_ui->dateMax->setDateTime(QDateTime::currentDateTime());
        m_proxy->setPriority(m_ui->cmbPriority->currentIndex());
        m_proxy->setDateMin(m_ui->dateMin->dateTime());
        m_proxy->setDateMax(m_ui->dateMax->dateTime());
    } else {
        m_ui->btnAdvSearch->setText(QStringLiteral("Расширенный поиск >>"));
    }
}

void LogView::on_editSearch_textChanged(const QString &str)
{
    m_proxy->setFilterRegularExpression(QRegularExpression(str, QRegularExpression::CaseInsensitiveOption));
}

void LogView::on_cmbPriority_currentIndexChanged(int index)
{
    m_proxy->setPriority(index);
}

void LogView::on_dateMin_dateTimeChanged(const QDateTime &dateTime)
{
    m_proxy->setDateMin(dateTime);
}

void LogView::on_dateMax_dateTimeChanged(const QDateTime &dateTime)
{
    m_proxy->setDateMax(dateTime);
}
