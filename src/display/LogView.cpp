#include "LogView.h"

#include "LogModel.h"
#include "LogProxyModel.h"
#include "ui_LogView.h"

#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollBar>

namespace {
constexpr int AnimationMs = 100;
constexpr int RowPadding = 6;
constexpr int MessageColumn = 2;
const QDate EarliestDate(2001, 1, 1);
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
    QHeaderView *vertical = m_ui->tableView->verticalHeader();
    const int rowHeight = fontMetrics().height() + RowPadding;
    vertical->setMinimumSectionSize(rowHeight);
    vertical->setDefaultSectionSize(rowHeight);

    // A message wraps in the width its column is left, and its row is as
    // high as the lines need: a refusal is read whole in the panel. New rows
    // are fitted once the columns have taken their widths (queued after
    // the header's own fit above); a change of that width fits them all.
    m_ui->tableView->setWordWrap(true);
    m_ui->tableView->setTextElideMode(Qt::ElideNone);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { fitRows(first, last); }, Qt::QueuedConnection);
    connect(m_proxy, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) { fitRows(from.row(), to.row()); },
            Qt::QueuedConnection);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &LogView::fitAllRowsLater);
    connect(horizontal, &QHeaderView::sectionResized, this, [this](int logical) {
        if (logical == MessageColumn)
            fitAllRowsLater();
    });
    // The last column takes what the table's width leaves: a wider or
    // narrower table changes it without a word from the header.
    m_ui->tableView->viewport()->installEventFilter(this);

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

// The height the message needs, wrapped in the width of its column.
int LogView::wrappedHeight(int row) const
{
    const QTableView *table = m_ui->tableView;
    const QModelIndex index = m_proxy->index(row, MessageColumn);
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.font = table->font();
    option.features |= QStyleOptionViewItem::WrapText;
    option.textElideMode = Qt::ElideNone;
    option.rect = QRect(0, 0, table->columnWidth(MessageColumn), 1);
    const int text = table->itemDelegate(index)->sizeHint(option, index).height();
    return qMax(table->verticalHeader()->minimumSectionSize(), text + RowPadding);
}

void LogView::fitRows(int first, int last)
{
    QTableView *table = m_ui->tableView;
    const QScrollBar *bar = table->verticalScrollBar();
    // A table shown at its end stays at its end, the last message whole.
    const bool atEnd = bar->value() == bar->maximum();
    const int rows = m_proxy->rowCount();
    for (int row = qMax(first, 0); row <= last && row < rows; ++row)
        table->setRowHeight(row, wrappedHeight(row));
    if (atEnd) {
        // The scroll bar learns the new heights only at the next layout.
        table->doItemsLayout();
        table->scrollToBottom();
    }
}

void LogView::fitAllRows()
{
    m_fitPending = false;
    fitRows(0, m_proxy->rowCount() - 1);
}

void LogView::fitAllRowsLater()
{
    if (m_fitPending)
        return;
    m_fitPending = true;
    QMetaObject::invokeMethod(this, &LogView::fitAllRows, Qt::QueuedConnection);
}

bool LogView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->tableView->viewport() && event->type() == QEvent::Resize)
        fitAllRowsLater();
    return QWidget::eventFilter(watched, event);
}

void LogView::clear()
{
    const int rows = m_proxy->rowCount();
    if (rows > 0)
        m_proxy->removeRows(0, rows);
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
