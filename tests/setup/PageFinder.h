#pragma once

// Finds the controls of a code-built wizard page the way an operator sees
// them: a button by its caption, a combo box by one of its entries, a number
// box by its object name.

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTest>
#include <QWidget>

namespace PageFinder {

inline QAbstractButton *button(QWidget *page, const QString &caption)
{
    for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
        if (b->text() == caption)
            return b;
    qFatal("no button %s", qPrintable(caption));
    return nullptr;
}

inline QComboBox *combo(QWidget *page, const QString &entry)
{
    for (QComboBox *box : page->findChildren<QComboBox *>())
        if (box->findText(entry) != -1)
            return box;
    qFatal("no combo box with %s", qPrintable(entry));
    return nullptr;
}

inline QDoubleSpinBox *number(QWidget *page, const char *name)
{
    auto *box = page->findChild<QDoubleSpinBox *>(QLatin1String(name));
    if (!box)
        qFatal("no number box %s", name);
    return box;
}

// Clicks a button where its indicator is: a wide radio button takes clicks
// only on its indicator and caption.
inline void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

} // namespace PageFinder
