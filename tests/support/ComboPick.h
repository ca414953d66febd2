#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QtTest>

namespace TestSupport {

// The entry `index` of the combo box picked as an operator picks it: the list
// opened with the mouse, the entry chosen in it with the keys.
inline void pickFromList(QComboBox *combo, int index)
{
    QAbstractItemView *list = combo->view();
    QTest::mouseClick(combo, Qt::LeftButton);
    QTRY_VERIFY(list->isVisible());
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(combo->currentIndex(), index);
}

} // namespace TestSupport
