// The readout label's rich text, byte for byte, and the lamp's two looks
// under the application style sheet.

#include "IndicatorWidget.h"
#include "ReadoutLabel.h"
#include "Resources.h"

#include <QApplication>
#include <QtTest>

#include <limits>

namespace {
// Joins the parts with + instead of arg(), so a title or unit holding "%1" or "%2" goes into the
// expected text unchanged. The markup must match the label's to the byte, including the space in
// "font-size: 8pt" that the other two spans lack.
QString expectedText(const QString &value, const QString &unit, const QString &title)
{
    return QStringLiteral("<span style=\"font-size:20pt;\">") + value
           + QStringLiteral("</span>&nbsp;<span style=\"font-size:12pt;\">") + unit
           + QStringLiteral("</span><br/><span style=\"font-size: 8pt;\">") + title + QStringLiteral("</span>");
}

// Paints the widget off screen through grab(), so no window has to be shown, and reads one pixel
// of the result. With the fixed 120 by 30 size and a pixel ratio of 1 that pixel is (6, 15).
QColor backgroundOf(QWidget *widget)
{
    widget->resize(120, 30);
    const QImage image = widget->grab().toImage();
    // Left of the centred caption, inside the border.
    return image.pixelColor(6, image.height() / 2);
}
} // namespace

// Qt Test runs each private slot as a test, with values_data() supplying the rows for values().
// Every test builds its own widgets, so the application style sheet is the one state they could
// share.
class TestReadoutLabel : public QObject
{
    Q_OBJECT

private slots:
    void freshLabel();
    void values_data();
    void values();
    void titleShownAsTyped();
    void titleAndUnitBringPlaceholderBack();
    void wideValueKeepsItsUnit();
    void lampFollowsStyleSheet();
    void lampProperty();
};

// Before any setter is called the markup is already complete: "--" stands for the value, and the
// unit and title spans are present but empty.
void TestReadoutLabel::freshLabel()
{
    ReadoutLabel label;
    QCOMPARE(label.text(), QStringLiteral("<span style=\"font-size:20pt;\">--</span>&nbsp;<span style=\"font-size:12pt;\">"
                                          "</span><br/><span style=\"font-size: 8pt;\"></span>"));
    QCOMPARE(label.alignment(), Qt::AlignCenter);
}

void TestReadoutLabel::values_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("shown");
    QTest::newRow("rounded to two") << 12.3456 << 2 << QStringLiteral("12.35");
    QTest::newRow("no decimals") << 5.0 << 0 << QStringLiteral("5");
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 3 << QStringLiteral("--");
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 2 << QStringLiteral("inf");
    QTest::newRow("large, no exponent") << 1234567.5 << 1 << QStringLiteral("1234567.5");
    // The double nearest 0.0125 lies slightly above it, so three decimals give 0.013 and not
    // 0.012.
    QTest::newRow("negative") << -0.0125 << 3 << QStringLiteral("-0.013");
    // Plain formatting would give "-0.000"; the sign has to go once all the shown digits are zero.
    QTest::newRow("noise below a zero, no sign") << -0.0004 << 3 << QStringLiteral("0.000");
    QTest::newRow("negative, no decimals, no sign") << -0.3 << 0 << QStringLiteral("0");
}

void TestReadoutLabel::values()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(QString, shown);
    ReadoutLabel label;
    label.setTitleAndUnit(QStringLiteral("Вертикальное давление"), QStringLiteral("кПа"));
    // The value comes last because setting the title and unit puts "--" back in its place.
    label.setValue(value, precision);
    QCOMPARE(label.text(), expectedText(shown, QStringLiteral("кПа"), QStringLiteral("Вертикальное давление")));
}

void TestReadoutLabel::titleShownAsTyped()
{
    ReadoutLabel label;
    label.setTitleAndUnit(QStringLiteral("100%1"), QStringLiteral("%2"));
    label.setValue(7.0, 1);
    QCOMPARE(label.text(), expectedText(QStringLiteral("7.0"), QStringLiteral("%2"), QStringLiteral("100%1")));
    // Changing the title alone keeps the unit "%2" but drops the 7.0 shown before.
    label.setTitle(QStringLiteral("50%3"));
    QCOMPARE(label.text(), expectedText(QStringLiteral("--"), QStringLiteral("%2"), QStringLiteral("50%3")));
}

void TestReadoutLabel::titleAndUnitBringPlaceholderBack()
{
    ReadoutLabel label;
    label.setValue(3.25, 2);
    QVERIFY(label.text().contains(QStringLiteral(">3.25<")));
    label.setTitleAndUnit(QStringLiteral("Деформация"), QStringLiteral("мм"));
    QCOMPARE(label.text(), expectedText(QStringLiteral("--"), QStringLiteral("мм"), QStringLiteral("Деформация")));
}

// A readout whose title wraps (the triaxial panels' narrow columns) is as
// high with a wide value as with a short one at the least width the wide
// one asks for: the unit stays on the value's line.
void TestReadoutLabel::wideValueKeepsItsUnit()
{
    ReadoutLabel wide;
    ReadoutLabel narrow;
    for (ReadoutLabel *label : {&wide, &narrow}) {
        label->setWordWrap(true);
        label->setTitleAndUnit(QStringLiteral("Вертикальная деформация"), QStringLiteral("мм"));
    }
    wide.setValue(-30.0, 3);
    narrow.setValue(0.0, 0);
    // The least width is taken from the wide label, "-30.000" against "0". Were the unit to wrap
    // below the value there, the wide label would need one more line and the heights would differ.
    const int width = wide.minimumSizeHint().width();
    QVERIFY(width >= narrow.minimumSizeHint().width());
    QCOMPARE(wide.heightForWidth(width), narrow.heightForWidth(width));
}

void TestReadoutLabel::lampFollowsStyleSheet()
{
    Resources::init();
    // The sheet is set on the whole application, so it is emptied again at the end to keep it from
    // styling widgets of later tests.
    qApp->setStyleSheet(Resources::styleSheet());
    IndicatorWidget lamp;
    lamp.setText(QStringLiteral("Верхний"));
    QCOMPARE(backgroundOf(&lamp), QColor(QStringLiteral("#efeac0")));
    lamp.setActive(true);
    QCOMPARE(backgroundOf(&lamp), QColor(QStringLiteral("#ffdcdb")));
    // Switching back shows that the look follows every change of state, not only the first.
    lamp.setActive(false);
    QCOMPARE(backgroundOf(&lamp), QColor(QStringLiteral("#efeac0")));
    qApp->setStyleSheet(QString());
}

void TestReadoutLabel::lampProperty()
{
    IndicatorWidget lamp;
    QCOMPARE(lamp.isActive(), false);
    QCOMPARE(lamp.alignment(), Qt::AlignCenter);
    // setProperty() returns true only for a property declared with Q_PROPERTY; a dynamic one would
    // be stored but return false.
    QVERIFY(lamp.setProperty("active", true));
    QCOMPARE(lamp.isActive(), true);
    QCOMPARE(lamp.property("active").toBool(), true);
    const QMetaProperty active = lamp.metaObject()->property(lamp.metaObject()->indexOfProperty("active"));
    QVERIFY(active.isDesignable());
    QVERIFY(active.isStored());
    QVERIFY(!active.hasNotifySignal());
}

QTEST_MAIN(TestReadoutLabel)
#include "tst_readoutlabel.moc"
