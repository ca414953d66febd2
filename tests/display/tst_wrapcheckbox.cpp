// The check box whose long text breaks onto a second line: in a column as
// wide as its text it is one line high, in the narrowest column it allows
// it takes two lines that are both drawn and both clickable, and a layout
// leaves it the height of its lines.

#include "Resources.h"
#include "WrapCheckBox.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

namespace {

const QString LongText = QStringLiteral("Перевести нагрузочную траверсу в крайнее верхнее положение");

// How many pixels of the band from top to bottom (exclusive), right of the
// box, differ from the background at the widget's right edge.
int inkIn(QWidget *widget, int top, int bottom, int left)
{
    const QImage image = widget->grab().toImage();
    const QColor background = image.pixelColor(image.width() - 1, image.height() / 2);
    int ink = 0;
    for (int y = top; y < bottom && y < image.height(); ++y) {
        for (int x = left; x < image.width() - 1; ++x)
            ink += image.pixelColor(x, y) != background ? 1 : 0;
    }
    return ink;
}

} // namespace

class TestWrapCheckBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void column_data();
    void column();
    void disabledBoxIsNotToggled();
};

void TestWrapCheckBox::initTestCase()
{
    Resources::init();
    qApp->setStyleSheet(Resources::styleSheet());
}

void TestWrapCheckBox::column_data()
{
    QTest::addColumn<bool>("narrow");
    QTest::addColumn<int>("lines");
    QTest::newRow("as wide as the text") << false << 1;
    QTest::newRow("the narrowest column") << true << 2;
}

// The box in a column under a short label, the column at the width the
// case names: the box's height, its lines drawn, a click on its last line.
void TestWrapCheckBox::column()
{
    QFETCH(bool, narrow);
    QFETCH(int, lines);
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    layout->addWidget(new QLabel(QStringLiteral("Автоматизация")));
    auto *box = new WrapCheckBox;
    box->setText(LongText);
    layout->addWidget(box);
    layout->addStretch();
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));

    const QSize least = column.minimumSizeHint();
    QVERIFY2(least.width() < box->sizeHint().width(),
             qPrintable(QStringLiteral("%1 >= %2").arg(least.width()).arg(box->sizeHint().width())));
    const int width = narrow ? least.width() : column.sizeHint().width();
    column.resize(width, column.heightForWidth(width));
    QTRY_COMPARE(column.width(), width);
    QCoreApplication::processEvents();

    const int lineHeight = box->fontMetrics().height();
    const int textHeight = box->fontMetrics().lineSpacing() * (lines - 1) + lineHeight;
    QVERIFY2(box->height() >= textHeight && box->height() >= box->heightForWidth(box->width()),
             qPrintable(QStringLiteral("%1 px high for %2 lines").arg(box->height()).arg(lines)));
    // Each line has ink: the box is centred on the text, the lines on it.
    const int left = box->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 2;
    const int top = (box->height() - textHeight) / 2;
    for (int line = 0; line < lines; ++line) {
        const int from = top + line * box->fontMetrics().lineSpacing();
        QVERIFY2(inkIn(box, from, from + lineHeight, left) > 0, qPrintable(QStringLiteral("line %1").arg(line + 1)));
    }
    if (lines == 1)
        QVERIFY(box->height() < 2 * box->fontMetrics().lineSpacing());

    // A click on the last line's text toggles the box, and again back.
    QSignalSpy toggled(box, &QCheckBox::toggled);
    const QPoint lastLine(left + 20, top + (lines - 1) * box->fontMetrics().lineSpacing() + lineHeight / 2);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, lastLine);
    QVERIFY(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, lastLine);
    QVERIFY(!box->isChecked());
    QCOMPARE(toggled.count(), 2);
}

void TestWrapCheckBox::disabledBoxIsNotToggled()
{
    WrapCheckBox box;
    box.setText(LongText);
    box.setEnabled(false);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(box.width() - 10, box.height() / 2));
    QVERIFY(!box.isChecked());
}

QTEST_MAIN(TestWrapCheckBox)
#include "tst_wrapcheckbox.moc"
