/*
 * Checks where a flow layout puts equal items and how much room it then asks for. The geometry
 * cases build a Page, run a layout pass through setGeometry and read back the item rectangles or
 * minimumSize, so the pass has to come before the comparison. With 300 px items the expected
 * numbers rest on a cell of 306 px, the item plus 6 px of spacing. Index access, deletion along
 * with the page and the text of a progress label are covered too.
 */
#include "FlowLayout.h"
#include "ProgressLabel.h"

#include <QtTest>

// QtTest can only carry a type in a data column once it is known to the meta-type system.
Q_DECLARE_METATYPE(QMargins)

namespace {

// A page with count equal items of the given size in a flow layout.
struct Page
{
    Page(int count, QSize itemSize, QMargins margins = QMargins())
    {
        layout = new FlowLayout(&widget);
        layout->setContentsMargins(margins);
        for (int i = 0; i < count; ++i)
            layout->addItem(new QSpacerItem(itemSize.width(), itemSize.height()));
    }
    QRect itemRect(int i) const { return layout->itemAt(i)->geometry(); }

    QWidget widget;
    // Owned by widget, its parent, so it must not be deleted here.
    FlowLayout *layout;
};

} // namespace

class TestFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void neededSizeIsOneCellWideAndAllRowsHigh();
    void narrowerThanOneCellUsesOneColumn();
    void emptyLayoutNeedsNoSize();
    void itemAccessOutsideTheRange();
    void destructorDeletesTheItems();
    void progressLabelText();
};

void TestFlowLayout::placement_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<QList<QPoint>>("positions");

    // 1000 / 306 gives 3 cells per row, 918 px in all. Half of the remaining 82 px is 41, and half
    // the spacing, 3, makes x = 44. The short second row starts at the same x instead of being
    // centred by itself.
    QTest::newRow("five tiles in 1000 px: rows of 3 and 2 from x = 44")
        << 5 << 1000 << QMargins()
        << QList<QPoint>{{44, 0}, {350, 0}, {656, 0}, {44, 306}, {350, 306}};
    QTest::newRow("one tile in a wide view stands in the middle")
        << 1 << 1000 << QMargins() << QList<QPoint>{{350, 0}};
    // 2 cells (612) plus 305 px less than a cell: still 2 per row.
    QTest::newRow("k cells and a bit hold k per row")
        << 3 << 917 << QMargins() << QList<QPoint>{{155, 0}, {461, 0}, {155, 306}};
    // The side margins leave 900 px, which hold 2 cells (612). x = 50 + (900 - 612) / 2 + 3 = 197,
    // and the rows start at the top margin, 20.
    QTest::newRow("margins shrink the area")
        << 4 << 1000 << QMargins(50, 20, 50, 10)
        << QList<QPoint>{{197, 20}, {503, 20}, {197, 326}, {503, 326}};
}

void TestFlowLayout::placement()
{
    QFETCH(int, count);
    QFETCH(int, width);
    QFETCH(QMargins, margins);
    QFETCH(QList<QPoint>, positions);

    Page page(count, QSize(300, 300), margins);
    page.layout->setGeometry(QRect(0, 0, width, 2000));
    for (int i = 0; i < count; ++i) {
        QCOMPARE(page.itemRect(i).topLeft(), positions.at(i));
        QCOMPARE(page.itemRect(i).size(), QSize(300, 300));
    }
}

void TestFlowLayout::neededSizeIsOneCellWideAndAllRowsHigh()
{
    Page page(5, QSize(300, 300), QMargins(3, 4, 5, 6));
    QVERIFY(!page.layout->minimumSize().isValid()); // before the first pass
    page.layout->setGeometry(QRect(0, 0, 1000, 400));
    QCOMPARE(page.layout->minimumSize(), QSize(3 + 306 + 5, 2 * 306 + 4 + 6));
    QCOMPARE(page.layout->sizeHint(), page.layout->minimumSize());
    // 320 - 3 - 5 = 312 px still hold one cell but not two, so the five items need five rows. The
    // needed height follows the width of the last pass.
    page.layout->setGeometry(QRect(0, 0, 320, 400));
    QCOMPARE(page.layout->minimumSize(), QSize(3 + 306 + 5, 5 * 306 + 4 + 6));
}

void TestFlowLayout::narrowerThanOneCellUsesOneColumn()
{
    Page page(3, QSize(300, 300));
    // Nothing is centred when the cell is wider than the area: x stays at the left edge, 10, and
    // does not turn negative.
    page.layout->setGeometry(QRect(10, 0, 200, 400));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(page.itemRect(i).topLeft(), QPoint(10, i * 306));
    QCOMPARE(page.layout->minimumSize(), QSize(306, 3 * 306));
}

void TestFlowLayout::emptyLayoutNeedsNoSize()
{
    Page page(0, QSize(300, 300));
    page.layout->setGeometry(QRect(0, 0, 1000, 1000));
    QVERIFY(!page.layout->minimumSize().isValid());
    QCOMPARE(page.layout->count(), 0);
}

void TestFlowLayout::itemAccessOutsideTheRange()
{
    Page page(2, QSize(10, 10));
    QVERIFY(page.layout->itemAt(-1) == nullptr);
    QVERIFY(page.layout->itemAt(2) == nullptr);
    QVERIFY(page.layout->takeAt(2) == nullptr);
    QLayoutItem *first = page.layout->itemAt(0);
    // takeAt hands the item over to the caller, hence the delete at the end.
    QCOMPARE(page.layout->takeAt(0), first);
    QCOMPARE(page.layout->count(), 1);
    delete first;
}

void TestFlowLayout::destructorDeletesTheItems()
{
    QPointer<QWidget> child;
    {
        QWidget page;
        auto *layout = new FlowLayout(&page);
        // Created without a parent; addWidget makes it a child of page. The QPointer turns null
        // when the widget is destroyed at the end of the block.
        child = new QWidget;
        layout->addWidget(child);
        QCOMPARE(child->parentWidget(), &page);
    }
    QVERIFY(!child);
}

void TestFlowLayout::progressLabelText()
{
    ProgressLabel label(nullptr);
    QCOMPARE(label.text(), QString("Поиск устройств: 0%"));
    QCOMPARE(label.alignment(), Qt::AlignCenter);
    label.setProgress(42);
    QCOMPARE(label.text(), QString("Поиск устройств: 42%"));
}

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
