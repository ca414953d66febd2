#include "RangeGuard.h"

#include "Dialogs.h"

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QVariant>

#include <optional>

namespace {

constexpr char KeptProperty[] = "rangeGuardKept";
// A text box's length when nothing limits it (the toolkit's default).
constexpr int UnlimitedLength = 32767;

QAbstractSpinBox *boxOf(QObject *watched)
{
    if (auto *box = qobject_cast<QAbstractSpinBox *>(watched))
        return box;
    // A key may reach the box's own line edit.
    if (auto *edit = qobject_cast<QLineEdit *>(watched))
        return qobject_cast<QAbstractSpinBox *>(edit->parent());
    return nullptr;
}

struct Range
{
    double minimum = 0.0;
    double maximum = 0.0;
    double value = 0.0;
    int decimals = 0;
    QString prefix;
    QString suffix;
};

std::optional<Range> rangeOf(const QAbstractSpinBox *box)
{
    if (auto *real = qobject_cast<const QDoubleSpinBox *>(box))
        return Range{real->minimum(), real->maximum(), real->value(), real->decimals(), real->prefix(), real->suffix()};
    if (auto *whole = qobject_cast<const QSpinBox *>(box))
        return Range{double(whole->minimum()), double(whole->maximum()), double(whole->value()), 0, whole->prefix(),
                     whole->suffix()};
    return std::nullopt;
}

// The number a box's text holds between its prefix and suffix.
std::optional<double> numberIn(const QAbstractSpinBox *box, const Range &range, QString text)
{
    if (!range.prefix.isEmpty() && text.startsWith(range.prefix))
        text.remove(0, range.prefix.size());
    if (!range.suffix.isEmpty() && text.endsWith(range.suffix))
        text.chop(range.suffix.size());
    text = text.trimmed();
    text.remove(box->locale().groupSeparator());
    bool ok = false;
    const double number = box->locale().toDouble(text, &ok);
    if (!ok) {
        // The point of the other notation, as a keyboard gives it.
        text.replace(QLatin1Char('.'), box->locale().decimalPoint());
        text.replace(QLatin1Char(','), box->locale().decimalPoint());
        const double again = box->locale().toDouble(text, &ok);
        return ok ? std::optional<double>(again) : std::nullopt;
    }
    return number;
}

// A number as the box writes it (no group separator), its unit kept with it.
QString number(const QAbstractSpinBox *box, const Range &range, double value)
{
    QLocale numbers = box->locale();
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    return numbers.toString(value, 'f', range.decimals);
}

QString shown(const QAbstractSpinBox *box, const Range &range, double value)
{
    return number(box, range, value) + QString(range.suffix).replace(QLatin1Char(' '), QChar(0x00A0));
}

void setValue(QAbstractSpinBox *box, double value)
{
    if (auto *real = qobject_cast<QDoubleSpinBox *>(box))
        real->setValue(value);
    else if (auto *whole = qobject_cast<QSpinBox *>(box))
        whole->setValue(int(value));
}

// A text box the operator types into whose length the program limits; the
// editors of number and combo boxes are left to their own checks.
QLineEdit *limitedEdit(QObject *watched)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (!edit || edit->isReadOnly() || edit->maxLength() >= UnlimitedLength)
        return nullptr;
    if (qobject_cast<QAbstractSpinBox *>(edit->parent()) || qobject_cast<QComboBox *>(edit->parent()))
        return nullptr;
    return edit;
}

// What the key puts into the box: its text, or the clipboard's for a paste.
QString insertedBy(const QKeyEvent *key)
{
    if (key->matches(QKeySequence::Paste))
        return QGuiApplication::clipboard()->text();
    if (key->modifiers() & Qt::ControlModifier)
        return QString();
    const QString typed = key->text();
    return !typed.isEmpty() && typed.at(0).isPrint() ? typed : QString();
}

constexpr char TellingProperty[] = "rangeGuardTelling";

// Shows the warning once the keystroke is done with (the box takes the focus
// away). Keys refused while a warning of the same box is on its way or open,
// as those typed on before it shows, add none of their own.
void tell(QWidget *widget, const QString &text)
{
    if (widget->property(TellingProperty).toBool())
        return;
    widget->setProperty(TellingProperty, true);
    QPointer<QWidget> guarded(widget);
    QTimer::singleShot(0, widget, [guarded, text] {
        if (!guarded)
            return;
        Dialogs::warning(guarded->window(), QCoreApplication::translate("RangeGuard", "Недопустимое значение"), text);
        if (guarded)
            guarded->setProperty(TellingProperty, false);
    });
}

class RangeFilter : public QObject
{
public:
    explicit RangeFilter(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("rangeGuard")); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            if (auto *box = qobject_cast<QAbstractSpinBox *>(watched)) {
                if (const std::optional<Range> range = rangeOf(box))
                    box->setProperty(KeptProperty, range->value);
            }
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        if (QLineEdit *edit = limitedEdit(watched))
            return guardLength(edit, static_cast<QKeyEvent *>(event));
        QAbstractSpinBox *box = boxOf(watched);
        if (!box || box->isReadOnly())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString typed = key->text();
        if (typed.isEmpty() || !typed.at(0).isPrint() || (key->modifiers() & Qt::ControlModifier))
            return false;
        const QLineEdit *edit = box->findChild<QLineEdit *>();
        const std::optional<Range> range = rangeOf(box);
        if (!edit || !range)
            return false;
        // The text the keystroke would make.
        QString text = edit->text();
        const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        const int length = edit->hasSelectedText() ? edit->selectedText().size() : 0;
        text.replace(start, length, typed);
        int position = start + typed.size();
        if (box->validate(text, position) != QValidator::Invalid)
            return false;
        const std::optional<double> number = numberIn(box, *range, text);
        if (!number || (*number <= range->maximum && *number >= range->minimum))
            return false;
        refuse(box, *range, *number);
        return true;
    }

private:
    // Refuses the key that would take the text beyond the box's length.
    static bool guardLength(QLineEdit *edit, const QKeyEvent *key)
    {
        const QString inserted = insertedBy(key);
        if (inserted.isEmpty())
            return false;
        const int replaced = edit->hasSelectedText() ? edit->selectedText().size() : 0;
        const int length = edit->text().size() - replaced + inserted.size();
        if (length <= edit->maxLength())
            return false;
        qDebug().noquote() << edit->objectName() << "text of" << length << "characters beyond" << edit->maxLength()
                           << "refused; kept" << edit->text();
        tell(edit, QCoreApplication::translate("RangeGuard",
                                               "Допустимо не более %1 символов: введённое сверх них не принято. "
                                               "Оставлен прежний текст \"%2\".")
                       .arg(edit->maxLength())
                       .arg(edit->text()));
        return true;
    }

    static void refuse(QAbstractSpinBox *box, const Range &range, double number)
    {
        bool known = false;
        const double kept = box->property(KeptProperty).toDouble(&known);
        const double value = known ? kept : range.value;
        qDebug().noquote() << box->objectName() << "typed" << number << "beyond" << range.minimum << "..."
                           << range.maximum << "refused; kept" << value;
        setValue(box, value);
        box->selectAll();
        const QString text =
            QCoreApplication::translate("RangeGuard",
                                        "Значение %1 не принято: допустимо от %2 до %3. Оставлено прежнее значение %4.")
                .arg(shown(box, range, number), ::number(box, range, range.minimum),
                     shown(box, range, range.maximum), shown(box, range, value));
        tell(box, text);
    }
};

} // namespace

namespace RangeGuard {

void install(QObject *application)
{
    if (!application || application->findChild<QObject *>(QStringLiteral("rangeGuard"), Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new RangeFilter(application));
}

} // namespace RangeGuard
