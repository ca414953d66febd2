#include "ReadoutLabel.h"

#include <algorithm>
#include <cmath>

namespace {
// The value and its unit on one line: a readout whose title wraps keeps a
// long value ("-30.000 мм") whole instead of putting its unit on a line
// of its own, which would make the readout, and the panel, taller.
const char Pattern[] = "<span style=\"font-size:20pt;\">%2</span>&nbsp;<span style=\"font-size:12pt;\">%3</span>"
                       "<br/><span style=\"font-size: 8pt;\">%1</span>";
// Not current: the value and its unit in grey.
const char StalePattern[] = "<span style=\"color:%4;\"><span style=\"font-size:20pt;\">%2</span>&nbsp;"
                            "<span style=\"font-size:12pt;\">%3</span></span>"
                            "<br/><span style=\"font-size: 8pt;\">%1</span>";
const char Placeholder[] = "--";
} // namespace

const char *const ReadoutLabel::StaleColor = "#8c8c8c";

QString ReadoutLabel::staleToolTip()
{
    return tr("Нет связи с прибором: показание не обновляется");
}

ReadoutLabel::ReadoutLabel(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    showValueText(QLatin1String(Placeholder));
}

void ReadoutLabel::setValue(double value, int precision)
{
    showValueText(std::isnan(value) ? QString(QLatin1String(Placeholder)) : numberText(value, precision));
}

QString ReadoutLabel::numberText(double value, int precision)
{
    QString text = QString::number(value, 'f', precision);
    // Read on every poll: a look at the characters, no pattern built.
    if (text.startsWith(QLatin1Char('-'))
        && std::all_of(text.cbegin() + 1, text.cend(), [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); }))
        text.remove(0, 1);
    return text;
}

void ReadoutLabel::setTitle(const QString &title)
{
    m_title = title;
    showValueText(QLatin1String(Placeholder));
}

void ReadoutLabel::setTitleAndUnit(const QString &title, const QString &unit)
{
    m_title = title;
    m_unit = unit;
    showValueText(QLatin1String(Placeholder));
}

QString ReadoutLabel::restartToolTip()
{
    return tr("Контроллер прибора перезапустился: показание отсчитывается не от нулей испытания");
}

void ReadoutLabel::setCurrent(bool current, const QString &why)
{
    const bool was = isCurrent();
    m_current = current;
    m_why = why.isEmpty() ? staleToolTip() : why;
    showMark(was);
}

void ReadoutLabel::setReadingCurrent(bool current, const QString &why)
{
    const bool was = isCurrent();
    m_readingCurrent = current;
    m_readingWhy = why;
    showMark(was);
}

void ReadoutLabel::setZeroCurrent(bool current, const QString &why)
{
    const bool was = isCurrent();
    m_zeroCurrent = current;
    m_zeroWhy = why.isEmpty() ? earlierZeroToolTip() : why;
    showMark(was);
}

QString ReadoutLabel::earlierZeroToolTip()
{
    return tr("Показание отсчитывается от прежнего нуля датчика: в этом испытании датчик ещё не обнулён");
}

void ReadoutLabel::showMark(bool wasCurrent)
{
    setToolTip(!m_current ? m_why : !m_readingCurrent ? m_readingWhy : !m_zeroCurrent ? m_zeroWhy : QString());
    if (wasCurrent != isCurrent())
        showValueText(m_valueText);
}

// The three-argument arg() substitutes in one pass, so a "%1" inside the
// title or the unit is shown as typed.
void ReadoutLabel::showValueText(const QString &valueText)
{
    m_valueText = valueText;
    if (isCurrent())
        setText(QString::fromLatin1(Pattern).arg(m_title, valueText, m_unit));
    else
        setText(QString::fromLatin1(StalePattern).arg(m_title, valueText, m_unit, QLatin1String(StaleColor)));
}
