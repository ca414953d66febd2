/*
 * Turns cell values into text, opens an editor on them and writes the edited value back through
 * the model. A delegate creates the editor, setEditorData() loads range, decimals and value from
 * the index, and setModelData() commits. Numeric commits first ask CellSpinBox whether the last
 * number typed lay beyond the range; if so nothing is written and a warning is queued for after
 * the editor has closed. Duration commits instead depend on the line edit's modified flag.
 * Weighted values travel as a pair of unit position and number, and the position selects both the
 * unit text and the decimals.
 */
#include "ItemDelegates.h"

#include "Dialogs.h"
#include "EditorLog.h"

#include "Measurements.h"
#include "StepCells.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <cmath>

using Measurements::TimeInterval;
using Measurements::TimeLongInterval;

namespace ItemDelegateText {

// QString::number() writes in the C locale, which is what keeps the point and leaves out grouping.
QString number(double value, int decimals, const QString &unit)
{
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + unit;
}

// Only the blank between digit and unit changes: in "12 ч 05 м" the blanks after 12 and 05 become
// no-break ones, while the one after "ч" can still wrap.
QString bindUnits(const QString &text)
{
    // The look-ahead leaves the unit unconsumed and wants no letter after it, so "5 м" matches,
    // but a word that merely begins with "м" does not.
    static const QRegularExpression gap(
        QStringLiteral("(\\d) (?=(?:кПа|МПа|Па|кН|Н|мм|см|мин|м|ч|с|г|%)(?!\\p{L}))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return QString(text).replace(gap, QStringLiteral("\\1") + QChar(QChar::Nbsp));
}

QString shortDuration(double seconds)
{
    // 359999 seconds, the most that two digits of hours can show.
    static const double longest = 99 * 3600.0 + 59 * 60.0 + 59.0;
    if (seconds > longest) {
        qDebug() << "Duration of" << seconds << "s is longer than the short form shows; shown as 99 ч 59 м 59 с";
        seconds = longest;
    }
    // Fractions are cut, not rounded: 3725.9 gives 01 ч 02 м 05 с. Negative durations and NaN fail
    // the comparison and show as zeros.
    const qint64 whole = seconds > 0 ? qint64(seconds) : 0;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1 ч %2 м %3 с").arg(two(whole / 3600), two(whole / 60 % 60), two(whole % 60));
}

} // namespace ItemDelegateText

namespace {

// Leaves *out untouched when the value holds no pair, so callers set their default, unit 0 and
// value 0.0, beforehand.
bool pairOf(const QVariant &value, WeightedValue *out)
{
    if (!value.canConvert<WeightedValue>())
        return false;
    *out = value.value<WeightedValue>();
    return true;
}

QString weightedText(const QVariant &value, const QStringList &units, const QList<int> &decimals)
{
    WeightedValue pair(0, 0.0);
    pairOf(value, &pair);
    // The two lists are checked separately, as they may differ in length: a position without
    // decimals shows a whole number, one without a unit shows the number alone.
    const int n = pair.first >= 0 && pair.first < decimals.size() ? decimals.at(pair.first) : 0;
    const QString unit = pair.first >= 0 && pair.first < units.size() ? units.at(pair.first) : QString();
    return ItemDelegateText::number(pair.second, n, unit);
}

QLineEdit *maskedEdit(QWidget *parent, const QString &mask)
{
    auto *edit = new QLineEdit(parent);
    edit->setInputMask(mask);
    return edit;
}

// The text a duration cell shows: its duration, else its own text, else "--".
template <typename Duration>
QString durationText(const QVariant &value, QString (*text)(const Duration &))
{
    // An exact type match, not canConvert(), so that only a real duration is formatted and a text
    // falls through to be shown as it stands.
    if (value.userType() == qMetaTypeId<Duration>())
        return text(value.value<Duration>());
    if (value.canConvert<QString>())
        return value.toString();
    return QStringLiteral("--");
}

// A warning shown once the editor has closed, not from within the commit: a
// box that takes the focus from the open editor would commit it a second time.
void warnLater(const QObject *delegate, const QString &title, const QString &text)
{
    // The owner may be destroyed before the timer fires; the QPointer then reads null instead of
    // dangling. The delegate is the timer's context, so without it the call is dropped.
    QPointer<QWidget> owner = qobject_cast<QWidget *>(delegate->parent());
    QTimer::singleShot(0, delegate, [owner, title, text] { Dialogs::warning(owner, title, text); });
}

// Refuses a number typed beyond the box's range: the operator is told the
// range and the value the cell keeps. False when the number typed is in range.
bool refusedBeyondRange(const QObject *delegate, const CellSpinBox *box, const QString &unit, const QString &kept,
                        const QString &title)
{
    // Must be asked before interpretText(), which replaces a text beyond the range and would leave
    // only an acceptable value to see.
    const std::optional<double> typed = box->typedBeyondRange();
    if (!typed)
        return false;
    const int decimals = box->decimals();
    qDebug().noquote() << EditorLog::instrumentName(delegate->parent()) << "typed" << *typed << "beyond"
                       << box->minimum() << "..." << box->maximum() << "refused";
    // All four texts go in by one arg() call, so a "%" within a unit is not taken for a place
    // marker by a later call.
    const QString text =
        QCoreApplication::translate("ItemDelegates",
                                    "Значение %1 не принято: допустимо от %2 до %3. Оставлено прежнее значение %4.")
            .arg(ItemDelegateText::number(*typed, decimals, unit),
                 QString::number(box->minimum(), 'f', decimals),
                 ItemDelegateText::number(box->maximum(), decimals, unit), kept);
    warnLater(delegate, title.isEmpty() ? QCoreApplication::translate("ItemDelegates", "Недопустимое значение") : title,
              ItemDelegateText::bindUnits(text));
    // True tells the caller to return without setData(); that is how the cell keeps its previous
    // value.
    return true;
}

// The top of a cell's range: the delegate's own maximum, or the highest
// number the cell's table stores as typed where that is lower. A number
// above it is refused with the range, never stored as another value.
double cellMaximum(const QModelIndex &index, double own)
{
    // Without a number under this role the delegate's own maximum stands. With an own maximum of
    // 100 and a highest number of 65 the box gets 65; with 200 it gets 100.
    bool known = false;
    const double highest = index.data(StepCells::HighestTakenRole).toDouble(&known);
    return known ? std::min(own, highest) : own;
}

QString shortText(const TimeInterval &t) { return ItemDelegateText::shortDuration(t.toSeconds()); }
QString longText(const TimeLongInterval &t) { return t.toString(); }

// The editor opens at the cell's duration, or at the cell's text when it
// holds one (a text never turns into zeros).
template <typename Duration>
void fillDurationEditor(QWidget *editor, const QModelIndex &index, QString (*text)(const Duration &))
{
    auto *edit = static_cast<QLineEdit *>(editor);
    const QVariant value = index.data(Qt::DisplayRole);
    if (value.userType() == qMetaTypeId<Duration>())
        edit->setText(text(value.value<Duration>()));
    else
        edit->setText(value.toString());
    // From here only the operator's typing sets the flag, which commitDuration() reads to tell an
    // edit from a mere opening.
    edit->setModified(false);
}

// An editor the operator left unchanged writes nothing, so a duration the
// editor cannot show in full, or a cell text, is kept as it is.
template <typename Duration>
void commitDuration(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index)
{
    auto *edit = static_cast<QLineEdit *>(editor);
    // A duration of 120 hours opens as 99 ч 59 м 59 с; without this test, closing the editor would
    // store that shortened value.
    if (!edit->isModified())
        return;
    model->setData(index, QVariant::fromValue(Duration::fromString(edit->text())), Qt::EditRole);
}

} // namespace

// ---- CellSpinBox

CellSpinBox::CellSpinBox(QWidget *parent) : QDoubleSpinBox(parent)
{
    // textEdited comes only from the operator's editing, not from setValue(), so loading a cell
    // never marks a number as beyond the range.
    connect(lineEdit(), &QLineEdit::textEdited, this, &CellSpinBox::typed);
}

// With a maximum of 25, typing 3 and then 0 makes the base class answer Invalid, which would
// swallow the 0. Intermediate lets 30 stand in the box until the commit refuses it.
QValidator::State CellSpinBox::validate(QString &input, int &pos) const
{
    const QValidator::State state = QDoubleSpinBox::validate(input, pos);
    if (state != QValidator::Invalid)
        return state;
    // Only a readable number outside the range is let through; letters or too many decimals stay
    // Invalid.
    const std::optional<double> value = number(input);
    return value && (*value > maximum() || *value < minimum()) ? QValidator::Intermediate : state;
}

void CellSpinBox::stepBy(int steps)
{
    // A step ends at a value within the range, so the number typed earlier must no longer cause a
    // refusal.
    m_beyond.reset();
    QDoubleSpinBox::stepBy(steps);
}

std::optional<double> CellSpinBox::typedBeyondRange() const
{
    return m_beyond;
}

// Runs at each edit and keeps only the latest state: with a maximum of 25, "30" is remembered, and
// deleting the 0 forgets it again. A number equal to either limit is within the range, and an
// unreadable text counts as nothing typed.
void CellSpinBox::typed(const QString &text)
{
    const std::optional<double> value = number(text);
    if (value && (*value > maximum() || *value < minimum()))
        m_beyond = value;
    else
        m_beyond.reset();
}

// The number in the text between prefix and suffix: digits, at most one
// decimal point with no more decimals than the box shows, a leading minus.
std::optional<double> CellSpinBox::number(const QString &input) const
{
    QString text = input;
    if (!prefix().isEmpty() && text.startsWith(prefix()))
        text.remove(0, prefix().size());
    if (!suffix().isEmpty() && text.endsWith(suffix()))
        text.chop(suffix().size());
    text = text.trimmed();
    const QLocale numbers = locale();
    // Grouping is dropped before the decimals are counted and the characters checked, since a
    // separator would fail the check below.
    text.remove(numbers.groupSeparator());
    const int point = text.indexOf(numbers.decimalPoint());
    // With three decimals "0.1234" is refused: length 6, point at 1, so 4 digits follow it.
    if (point >= 0 && text.size() - point - 1 > decimals())
        return std::nullopt;
    bool digits = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit())
            digits = true;
        else if (i != point && !(i == 0 && c == numbers.negativeSign()))
            return std::nullopt;
    }
    bool ok = false;
    const double value = numbers.toDouble(text, &ok);
    // A lone minus or point has no digit and is no number yet.
    return digits && ok ? std::optional<double>(value) : std::nullopt;
}

// ---- SpinBoxDelegate

SpinBoxDelegate::SpinBoxDelegate(const QString &suffix, double maximum, QObject *parent)
    : QStyledItemDelegate(parent), m_suffix(suffix), m_maximum(maximum)
{
}

// The editor must be a CellSpinBox, because setModelData() casts to it unchecked. Its range is
// left to setEditorData(), where the maximum may depend on the cell.
QWidget *SpinBoxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                       const QModelIndex &) const
{
    return new CellSpinBox(parent);
}

void SpinBoxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = static_cast<QDoubleSpinBox *>(editor);
    box->setSuffix(QLatin1Char(' ') + m_suffix);
    // Maximum and decimals come before the value: setValue() clamps and rounds to those in force,
    // and a new box stops at 99.99 with two decimals.
    box->setMaximum(cellMaximum(index, m_maximum));
    box->setDecimals(m_decimals);
    box->setSingleStep(m_singleStep);
    box->setValue(index.data(Qt::EditRole).toDouble());
}

void SpinBoxDelegate::setRefusal(const QString &title, RefusalText text)
{
    m_refusalTitle = title;
    m_refusalText = std::move(text);
}

// Two refusals are possible: the box's range, checked before anything is written, and the model's
// own, known only from setData() returning false. The second is reported only if setRefusal()
// supplied a text.
void SpinBoxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = static_cast<CellSpinBox *>(editor);
    // displayText() is virtual, so the warning names the kept value as the cell shows it, "авто"
    // included.
    if (refusedBeyondRange(this, box, m_suffix, displayText(index.data(Qt::EditRole), QLocale()), m_refusalTitle))
        return;
    // Brings value() up to date with text that is still being edited.
    box->interpretText();
    const double typed = box->value();
    if (model->setData(index, typed, Qt::EditRole) || !m_refusalText)
        return;
    // The index is read after the refused setData(), so this is the value the cell still holds.
    const QString text = m_refusalText(typed, index.data(Qt::EditRole).toDouble());
    qDebug().noquote() << EditorLog::instrumentName(parent()) << Q_FUNC_INFO << "refused:" << typed;
    warnLater(this, m_refusalTitle, ItemDelegateText::bindUnits(text));
}

QString SpinBoxDelegate::displayText(const QVariant &value, const QLocale &) const
{
    // An invalid value would otherwise convert to 0 and look like a real number.
    if (!value.isValid())
        return QString();
    return ItemDelegateText::number(value.toDouble(), m_decimals, m_suffix);
}

QString SpinBoxDelegateAuto::displayText(const QVariant &value, const QLocale &locale) const
{
    // Validity is tested first because an empty cell also converts to 0. The comparison is exact:
    // 0.0004 at three decimals shows as 0.000 with its unit, not as "авто".
    if (value.isValid() && value.toDouble() == 0.0)
        return tr("авто");
    return SpinBoxDelegate::displayText(value, locale);
}

// ---- ComboBoxDelegate

ComboBoxDelegate::ComboBoxDelegate(const QStringList &items, QObject *parent)
    : QStyledItemDelegate(parent), m_items(items)
{
}

QWidget *ComboBoxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                        const QModelIndex &) const
{
    auto *box = new QComboBox(parent);
    box->addItems(m_items);
    return box;
}

void ComboBoxDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The model must give the position, not the text, under DisplayRole; displayText() then turns
    // it into the item.
    static_cast<QComboBox *>(editor)->setCurrentIndex(index.data(Qt::DisplayRole).toInt());
}

void ComboBoxDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    model->setData(index, static_cast<QComboBox *>(editor)->currentIndex(), Qt::EditRole);
}

QString ComboBoxDelegate::displayText(const QVariant &value, const QLocale &) const
{
    const int i = value.toInt();
    // A position outside the list shows an empty cell.
    return i >= 0 && i < m_items.size() ? m_items.at(i) : QString();
}

// ---- durations

TimeIntervalDelegate::TimeIntervalDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QWidget *TimeIntervalDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &) const
{
    // Each 9 takes a digit or stays blank, and the letters are fixed. The mask does not limit the
    // fields, so 75 minutes can be typed.
    return maskedEdit(parent, QStringLiteral("99 ч 99 м 99 с"));
}

void TimeIntervalDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    fillDurationEditor<TimeInterval>(editor, index, shortText);
}

void TimeIntervalDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    commitDuration<TimeInterval>(editor, model, index);
}

QString TimeIntervalDelegate::displayText(const QVariant &value, const QLocale &) const
{
    return durationText<TimeInterval>(value, shortText);
}

TimeLongIntervalDelegate::TimeLongIntervalDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QWidget *TimeLongIntervalDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                const QModelIndex &) const
{
    // The last letter is a Latin "c", as in the text of a long duration.
    return maskedEdit(parent, QStringLiteral("99 д 99 ч 99 м 99 c"));
}

void TimeLongIntervalDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    fillDurationEditor<TimeLongInterval>(editor, index, longText);
}

void TimeLongIntervalDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                            const QModelIndex &index) const
{
    commitDuration<TimeLongInterval>(editor, model, index);
}

QString TimeLongIntervalDelegate::displayText(const QVariant &value, const QLocale &) const
{
    return durationText<TimeLongInterval>(value, longText);
}

// ---- WeightedDelegateEditor

WeightedDelegateEditor::WeightedDelegateEditor(const QStringList &units, const QList<int> &decimals,
                                               QWidget *parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_valueBox(new CellSpinBox(this)),
      m_unitBox(new QComboBox(this)), m_decimals(decimals)
{
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_valueBox);
    m_layout->addWidget(m_unitBox);
    m_valueBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_unitBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Connected before the items are added: the first item added becomes current and emits the
    // signal, which gives the value box that unit's decimals. Connected later, the box would keep
    // its default two decimals until the operator changed the unit.
    connect(m_unitBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WeightedDelegateEditor::unitChanged);
    m_unitBox->addItems(units);
}

void WeightedDelegateEditor::unitChanged(int index)
{
    // Also covers index -1, when no unit is selected. The number stays when the unit changes, but
    // is rounded to the new decimals: 2.75 becomes 3 for a unit with none.
    setDecimals(index >= 0 && index < m_decimals.size() ? m_decimals.at(index) : 0);
}

void WeightedDelegateEditor::setDecimals(int decimals)
{
    m_valueBox->setDecimals(decimals);
    // One step is one unit of the last decimal shown: 0.01 for two decimals, 1 for none.
    m_valueBox->setSingleStep(std::pow(10.0, -decimals));
}

void WeightedDelegateEditor::setMaximum(double maximum) { m_valueBox->setMaximum(maximum); }
void WeightedDelegateEditor::setValue(double value) { m_valueBox->setValue(value); }
void WeightedDelegateEditor::setUnitIndex(int index) { m_unitBox->setCurrentIndex(index); }

double WeightedDelegateEditor::value() const
{
    // Takes in text not yet interpreted, so the caller gets what the box shows.
    m_valueBox->interpretText();
    return m_valueBox->value();
}

int WeightedDelegateEditor::unitIndex() const { return m_unitBox->currentIndex(); }

// ---- WeightedDelegate

WeightedDelegate::WeightedDelegate(const QStringList &units, const QList<int> &decimals, double maximum,
                                   QObject *parent)
    : QStyledItemDelegate(parent), m_units(units), m_decimals(decimals), m_maximum(maximum)
{
}

QWidget *WeightedDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                        const QModelIndex &) const
{
    return new WeightedDelegateEditor(m_units, m_decimals, parent);
}

void WeightedDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *e = static_cast<WeightedDelegateEditor *>(editor);
    WeightedValue pair(0, 0.0);
    pairOf(index.data(Qt::DisplayRole), &pair);
    e->setMaximum(cellMaximum(index, m_maximum));
    // The unit goes first because it sets the decimals. If 0.125 were set while a unit without
    // decimals was selected, it would be rounded to 0 and stay so.
    e->setUnitIndex(pair.first);
    e->setValue(pair.second);
}

void WeightedDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *e = static_cast<WeightedDelegateEditor *>(editor);
    // The range is given in the unit now picked, the kept value in its own stored one.
    // QList::value() yields an empty unit for position -1.
    if (refusedBeyondRange(this, e->valueBox(), m_units.value(e->unitIndex()),
                           weightedText(index.data(Qt::DisplayRole), m_units, m_decimals), QString()))
        return;
    // Unit and number are written together as one pair, so the model never sees one without the
    // other.
    model->setData(index, QVariant::fromValue(WeightedValue(e->unitIndex(), e->value())), Qt::EditRole);
}

QString WeightedDelegate::displayText(const QVariant &value, const QLocale &) const
{
    return weightedText(value, m_units, m_decimals);
}

// ---- SpinBoxDelegateMulti

SpinBoxDelegateMulti::SpinBoxDelegateMulti(const QStringList &units, const QList<int> &decimals, QObject *parent)
    : QStyledItemDelegate(parent), m_units(units), m_decimals(decimals)
{
}

QWidget *SpinBoxDelegateMulti::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &) const
{
    return new CellSpinBox(parent);
}

void SpinBoxDelegateMulti::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = static_cast<QDoubleSpinBox *>(editor);
    WeightedValue pair(0, 0.0);
    pairOf(index.data(Qt::DisplayRole), &pair);
    // The position must lie within both lists; otherwise the box shows a whole number without a
    // unit.
    const bool known = pair.first >= 0 && pair.first < m_units.size() && pair.first < m_decimals.size();
    // Range and decimals precede setValue(), which would otherwise clamp and round the cell's
    // number to the box's defaults.
    box->setMaximum(999999);
    box->setMinimum(0);
    box->setSuffix(QLatin1Char(' ') + (known ? m_units.at(pair.first) : QString()));
    box->setDecimals(known ? m_decimals.at(pair.first) : 0);
    box->setValue(pair.second);
}

void SpinBoxDelegateMulti::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = static_cast<CellSpinBox *>(editor);
    // The box holds only a number, so the unit position is read from the cell again and written
    // back unchanged.
    WeightedValue pair(0, 0.0);
    pairOf(index.data(Qt::DisplayRole), &pair);
    if (refusedBeyondRange(this, box, m_units.value(pair.first), displayText(index.data(Qt::DisplayRole), QLocale()),
                           QString()))
        return;
    box->interpretText();
    model->setData(index, QVariant::fromValue(WeightedValue(pair.first, box->value())), Qt::EditRole);
}

QString SpinBoxDelegateMulti::displayText(const QVariant &value, const QLocale &) const
{
    return weightedText(value, m_units, m_decimals);
}

QString SpinBoxDelegateAutoSuffix::displayText(const QVariant &value, const QLocale &locale) const
{
    WeightedValue pair(0, 0.0);
    // A value that holds no pair leaves the default 0.0 in place, so pairOf() must succeed before
    // the number counts as "авто".
    if (pairOf(value, &pair) && pair.second <= 0.00001)   // false for NaN
        return tr("авто");
    return SpinBoxDelegateMulti::displayText(value, locale);
}

// ---- WordWrapTextDelegate

void WordWrapTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    // The base class is not called, so only the text is drawn, without its selection or focus
    // marks.
    const QString text = index.data(Qt::DisplayRole).toString();
    painter->save();
    QTextOption textOption(Qt::AlignLeft | Qt::AlignTop);
    textOption.setWrapMode(QTextOption::WordWrap);
    painter->drawText(QRectF(option.rect.adjusted(WrapPadding, WrapPadding, -WrapPadding, -WrapPadding)), text,
                      textOption);
    painter->restore();
}

QSize WordWrapTextDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    // Breaks the text at the same width as paint(): a cell 100 wide leaves 96 after the padding on
    // both sides. The zero height does not limit the result, as the bounding rectangle grows with
    // the lines.
    const QRect bounds = option.fontMetrics.boundingRect(QRect(0, 0, option.rect.width() - 2 * WrapPadding, 0),
                                                         Qt::TextWordWrap, text);
    return QSize(option.rect.width(), bounds.height() + 2 * WrapPadding);
}
