#pragma once

#include <QLayout>
#include <QList>
#include <QSize>

// Lays out equal items (all take the size hint of the first) in rows that
// wrap to the available width; the rows form one block centred horizontally
// and starting at the top.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;

    // Places the items in rect and returns the size the layout needs: one
    // cell wide, all rows high (an invalid size when there are no items).
    QSize doLayout(const QRect &rect);

private:
    QList<QLayoutItem *> m_items;
    int m_horizontalSpacing = 6;
    int m_verticalSpacing = 6;
    QSize m_neededSize;
};
