/*
 * Places layout items on a grid of equal cells and remembers the size that grid took. Each
 * setGeometry call runs doLayout and stores its result, which minimumSize and sizeHint then
 * report. Until the first pass that size is invalid.
 */
#include "FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent)
    : QLayout(parent)
{
}

FlowLayout::~FlowLayout()
{
    // takeAt gives null once the list is empty, which ends the loop. Deleting a widget's item
    // leaves the widget to its parent.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QSize FlowLayout::minimumSize() const
{
    return m_neededSize;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    m_neededSize = doLayout(rect);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    // The caller owns the item from here on.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::count() const
{
    return m_items.size();
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::doLayout(const QRect &rect)
{
    if (m_items.isEmpty())
        return QSize();

    int left = 0, top = 0, right = 0, bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect area = rect.adjusted(left, top, -right, -bottom);

    const QSize itemSize = m_items.first()->sizeHint();
    const int cellWidth = itemSize.width() + m_horizontalSpacing;
    const int cellHeight = itemSize.height() + m_verticalSpacing;
    const int itemCount = m_items.size();

    // With 100x80 items and spacing 6, a 320 wide area gives 320 / 106 = 3 columns; five items
    // then need (5 + 2) / 3 = 2 rows.
    const int perRow = cellWidth > 0 ? area.width() / cellWidth : itemCount;
    // Narrower than one cell: still one column rather than none.
    const int columns = qMax(1, qMin(itemCount, perRow));
    const int rows = (itemCount + columns - 1) / columns;

    // Centred; a single cell wider than the area starts at its left edge.
    const int x0 = qMax(area.x(), area.x() + area.width() / 2 - (cellWidth * columns - m_horizontalSpacing) / 2);
    const int y0 = area.y();

    for (int i = 0; i < itemCount; ++i) {
        const int column = i % columns;
        const int row = i / columns;
        m_items.at(i)->setGeometry(QRect(QPoint(x0 + column * cellWidth, y0 + row * cellHeight), itemSize));
    }
    return QSize(left + cellWidth + right, rows * cellHeight + top + bottom);
}
