#pragma once

// A check box whose long text breaks onto a second line where its column is
// narrower than the text, so a panel keeps to a small screen without cutting
// a word. The text is the check box's own (text(), setText()); a click
// anywhere on the box, text included, toggles it.
//
// It asks for no less than the width at which the text takes two lines and
// reserves the height of two lines at that width, so that a layout that does
// not ask for heights by width still leaves the text whole; where the text
// fits on one line it is laid out one line high.

#include <QCheckBox>

class WrapCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    explicit WrapCheckBox(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    // What the box and the gap beside the text take, across and down.
    QSize frameFor(const QSize &text) const;
    // The text's own size when broken to lines of at most textWidth.
    QSize textSize(int textWidth) const;
    int textWidthOf(int width) const;
};
