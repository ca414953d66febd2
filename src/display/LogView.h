#pragma once

// The message log of a test panel: the logger's message table behind a
// search line (a case-insensitive regular expression on the message text)
// and an advanced panel, animated open and shut, that also filters by
// priority and time. New visible messages scroll the table to the bottom.
// Under the table a line gives one message whole, however narrow its column:
// the newest shown, or the one last clicked until a newer one comes. The
// line grows with its text up to a few lines and scrolls beyond them; the
// lines a long message takes come off the table's least height. In a
// narrow table the time column gives the time of day alone, so that the
// message column keeps at least half the width.

#include <QDateTime>
#include <QWidget>

class LogProxyModel;
class QAbstractItemModel;
class QModelIndex;
class QStyledItemDelegate;
class QTableView;

namespace Ui {
class LogView;
}

class LogView : public QWidget
{
    Q_OBJECT

public:
    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // The view does not own the model.
    void setModel(QAbstractItemModel *model);
    // Removes the messages the view shows; those the filter hides stay.
    void clear();

    QTableView *tableView() const;

    // The line under the table wraps in the log's width, but the log asks
    // the panel for a least height, never a height for its width: a column
    // that gives a member its height for its width gives it the height it
    // would like, squeezing the other members (a step table, its buttons)
    // below their least heights.
    bool hasHeightForWidth() const override { return false; }

public slots:
    void setAdvancedMode(bool isAdvanced);

private slots:
    void on_editSearch_textChanged(const QString &str);
    void on_cmbPriority_currentIndexChanged(int index);
    void on_dateMin_dateTimeChanged(const QDateTime &dateTime);
    void on_dateMax_dateTimeChanged(const QDateTime &dateTime);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showWhole(int row);
    void showLine(bool shown);
    // The whole line's height: its text's at the width it has, up to the
    // bound past which it scrolls.
    void fitMessage();
    void showNewest();
    void fitTimeColumn();

    Ui::LogView *m_ui;
    QStyledItemDelegate *m_timeDelegate = nullptr;
    LogProxyModel *m_proxy;
};
