#include "WrapCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

const int TextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
// Room enough for any text, and small enough for the text layout's fixed point.
const int Unbounded = 1 << 14;

} // namespace

WrapCheckBox::WrapCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    // Narrower than its text, and as high as the lines it is broken to.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::CheckBox);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize WrapCheckBox::frameFor(const QSize &text) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_CheckBox, &option, text, this);
}

QSize WrapCheckBox::textSize(int textWidth) const
{
    if (text().isEmpty())
        return QSize(0, fontMetrics().height());
    const int flags = TextFlags & ~Qt::AlignVCenter;
    return fontMetrics().boundingRect(QRect(0, 0, qBound(1, textWidth, Unbounded), Unbounded), flags, text()).size();
}

int WrapCheckBox::textWidthOf(int width) const
{
    return width - frameFor(QSize(0, 0)).width();
}

QSize WrapCheckBox::sizeHint() const
{
    ensurePolished();
    return frameFor(textSize(Unbounded));
}

QSize WrapCheckBox::minimumSizeHint() const
{
    ensurePolished();
    const QSize line = textSize(Unbounded);
    // The least width of two lines: from half the text up, as the words fall.
    int width = line.width() / 2;
    const int twoLines = line.height() + fontMetrics().lineSpacing();
    while (width < line.width() && textSize(width).height() > twoLines)
        width += fontMetrics().averageCharWidth();
    width = qMin(width, line.width());
    return frameFor(QSize(width, textSize(width).height()));
}

bool WrapCheckBox::hasHeightForWidth() const
{
    return true;
}

int WrapCheckBox::heightForWidth(int width) const
{
    ensurePolished();
    return frameFor(textSize(textWidthOf(width))).height();
}

void WrapCheckBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The box alone, then the text in the room beside it.
    const QString label = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_CheckBox, option);
    QRect room = rect();
    room.setLeft(frameFor(QSize(0, 0)).width());
    painter.drawItemText(room, TextFlags, palette(), isEnabled(), label, QPalette::WindowText);
}

bool WrapCheckBox::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}
