#pragma once

// The item delegates of the step tables and the one-row tables: the text a
// cell shows, the widget in which it is edited and the value written back.
// Numbers are written in fixed notation with a point whatever the locale,
// then one blank and the unit.

#include <QDoubleSpinBox>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;

namespace ItemDelegateText {

// The number with n decimals (point separator, no grouping), a blank, the unit.
QString number(double value, int decimals, const QString &unit);

// The text with a no-break space between each number and the unit after it,
// so that a message never wraps a unit away from its number.
QString bindUnits(const QString &text);

// "%1 ч %2 м %3 с" with the whole hours, at most 99 ч 59 м 59 с (a longer
// duration is held there and logged, never wrapped at a day).
QString shortDuration(double seconds);

} // namespace ItemDelegateText

// The number box of every numeric cell. A number beyond the box's range is
// taken as typed, digit by digit (never cut to what the range allows while
// the operator types); the delegate that commits the cell refuses it with the
// range. The arrows stay within the range.
class CellSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit CellSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &input, int &pos) const override;
    void stepBy(int steps) override;

    // The number last typed, when it lies beyond the range.
    std::optional<double> typedBeyondRange() const;

private:
    std::optional<double> number(const QString &input) const;
    void typed(const QString &text);

    std::optional<double> m_beyond;
};

// A number with a fixed suffix.
class SpinBoxDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    SpinBoxDelegate(const QString &suffix, double maximum, QObject *parent = nullptr);

    void setDecimals(int decimals) { m_decimals = decimals; }
    void setSingleStep(double step) { m_singleStep = step; }
    // What the operator is told when the model refuses a value typed into
    // the cell (the value, the one the cell keeps): a warning with this
    // title, shown once the editor has closed.
    using RefusalText = std::function<QString(double typed, double kept)>;
    void setRefusal(const QString &title, RefusalText text);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;

private:
    QString m_suffix;
    double m_maximum;
    int m_decimals = 3;
    double m_singleStep = 0.005;
    QString m_refusalTitle;
    RefusalText m_refusalText;
};

// As SpinBoxDelegate, "авто" for exactly 0.
class SpinBoxDelegateAuto : public SpinBoxDelegate
{
    Q_OBJECT
public:
    using SpinBoxDelegate::SpinBoxDelegate;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
};

// A choice among fixed texts, stored as the position of the text.
class ComboBoxDelegate : public QStyledItemDelegate
{
public:
    explicit ComboBoxDelegate(const QStringList &items, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;

private:
    QStringList m_items;
};

// A duration of hours, minutes and seconds, edited as masked text. A cell
// may hold a text instead (shown as it is); an editor left unchanged writes
// nothing back.
class TimeIntervalDelegate : public QStyledItemDelegate
{
public:
    explicit TimeIntervalDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
};

// The same for a duration of days, hours, minutes and seconds.
class TimeLongIntervalDelegate : public QStyledItemDelegate
{
public:
    explicit TimeLongIntervalDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
};

// The editor of a weighted value: the value box and the unit the operator
// picks. The value is never converted between units.
class WeightedDelegateEditor : public QWidget
{
    Q_OBJECT
public:
    WeightedDelegateEditor(const QStringList &units, const QList<int> &decimals, QWidget *parent = nullptr);

    void setMaximum(double maximum);
    void setValue(double value);
    void setUnitIndex(int index);
    double value() const;
    int unitIndex() const;
    void setDecimals(int decimals);

    CellSpinBox *valueBox() const { return m_valueBox; }
    QComboBox *unitBox() const { return m_unitBox; }

private:
    void unitChanged(int index);

    QHBoxLayout *m_layout;
    CellSpinBox *m_valueBox;
    QComboBox *m_unitBox;
    QList<int> m_decimals;
};

// A value together with the unit the operator chooses.
class WeightedDelegate : public QStyledItemDelegate
{
public:
    WeightedDelegate(const QStringList &units, const QList<int> &decimals, double maximum,
                     QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;

private:
    QStringList m_units;
    QList<int> m_decimals;
    double m_maximum;
};

// A value whose unit the cell fixes.
class SpinBoxDelegateMulti : public QStyledItemDelegate
{
    Q_OBJECT
public:
    SpinBoxDelegateMulti(const QStringList &units, const QList<int> &decimals, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;

private:
    QStringList m_units;
    QList<int> m_decimals;
};

// As SpinBoxDelegateMulti, "авто" for 0.00001 and below.
class SpinBoxDelegateAutoSuffix : public SpinBoxDelegateMulti
{
    Q_OBJECT
public:
    using SpinBoxDelegateMulti::SpinBoxDelegateMulti;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
};

// A read-only cell.
class NoEditDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return nullptr;
    }
};

// A read-only caption drawn with word wrap.
class WordWrapTextDelegate : public QStyledItemDelegate
{
public:
    // Between the text and the cell's edges.
    static constexpr int WrapPadding = 2;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return nullptr;
    }
};
