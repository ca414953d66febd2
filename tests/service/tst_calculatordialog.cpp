// The quantity calculator: diameter and area, force and pressure, each way.

#include "CalculatorDialog.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QtTest>

// Types values into the calculator's spin boxes and checks what appears in the others. finish()
// imitates an edit completed by the user, which starts a conversion, while a bare setValue() only
// places a number. The tests use that difference to prepare one box without disturbing the rest.
// The expected numbers depend on the boxes rounding to four decimals.
class TestCalculatorDialog : public QObject
{
    Q_OBJECT

private slots:
    void conversions_data();
    void conversions();
    void calculateWritesBackTheRoundedValues_data();
    void calculateWritesBackTheRoundedValues();
    void noNegativeValues();

private:
    static QDoubleSpinBox *box(CalculatorDialog &dialog, const char *name)
    {
        return dialog.findChild<QDoubleSpinBox *>(QLatin1String(name));
    }
    // setValue() emits no editingFinished, so the signal is sent by hand; the conversions depend
    // on it.
    static void finish(QDoubleSpinBox *spin, double value)
    {
        spin->setValue(value);
        emit spin->editingFinished();
    }
};

void TestCalculatorDialog::conversions_data()
{
    QTest::addColumn<double>("area");  // put into the area box first (no conversion)
    QTest::addColumn<QString>("source");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("result");
    QTest::addColumn<double>("expected");

    // Diameter in mm, area in cm2: pi * 5.0 * 5.0 / 4 = 19.63495, shown as 19.635.
    QTest::newRow("50 mm") << 0.0 << "spin_SampleDiameter" << 50.0 << "spin_SampleArea" << 19.635;
    QTest::newRow("38 mm") << 0.0 << "spin_SampleDiameter" << 38.0 << "spin_SampleArea" << 11.3411;
    // The way back starts from the rounded area, so it gives 50.00006, shown as 50.0001 and not
    // 50.
    QTest::newRow("19.635 cm2") << 0.0 << "spin_SampleArea" << 19.635 << "spin_SampleDiameter" << 50.0001;
    // 1 kN on 1 cm2 is 10000 kPa, so 2 * 10000 / 20 = 1000.
    QTest::newRow("2 kN on 20 cm2") << 20.0 << "spin_Force" << 2.0 << "spin_Pressure" << 1000.0;
    QTest::newRow("1000 kPa on 20 cm2") << 20.0 << "spin_Pressure" << 1000.0 << "spin_Force" << 2.0;
    // With a zero area the pressure stays 0 instead of being divided by it.
    QTest::newRow("force on no area") << 0.0 << "spin_Force" << 5.0 << "spin_Pressure" << 0.0;
    QTest::newRow("pressure on no area") << 0.0 << "spin_Pressure" << 300.0 << "spin_Force" << 0.0;
    // Works out at 1e15 kPa, which the pressure box holds at 1e8.
    QTest::newRow("pressure held in range") << 0.001 << "spin_Force" << 1e8 << "spin_Pressure" << 1e8;
}

void TestCalculatorDialog::conversions()
{
    QFETCH(double, area);
    QFETCH(QString, source);
    QFETCH(double, value);
    QFETCH(QString, result);
    QFETCH(double, expected);

    CalculatorDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Калькулятор величин"));
    box(dialog, "spin_SampleArea")->setValue(area);
    finish(box(dialog, source.toLatin1().constData()), value);
    QCOMPARE(box(dialog, result.toLatin1().constData())->value(), expected);
}

void TestCalculatorDialog::calculateWritesBackTheRoundedValues_data()
{
    QTest::addColumn<double>("diameter");
    QTest::addColumn<double>("area");
    QTest::addColumn<double>("diameterAfter");
    QTest::newRow("50 mm") << 50.0 << 19.635 << 50.0001;
    // 38 mm gives 11.3411 cm2 after rounding down, and that area gives back 37.9999 mm.
    QTest::newRow("38 mm") << 38.0 << 11.3411 << 37.9999;
}

void TestCalculatorDialog::calculateWritesBackTheRoundedValues()
{
    QFETCH(double, diameter);
    QFETCH(double, area);
    QFETCH(double, diameterAfter);
    CalculatorDialog dialog(nullptr);
    finish(box(dialog, "spin_SampleDiameter"), diameter);
    QCOMPARE(box(dialog, "spin_SampleArea")->value(), area);
    // Editing the diameter leaves the pressure alone.
    QCOMPARE(box(dialog, "spin_Pressure")->value(), 0.0);
    // Set without finish(), so the pressure checked below can only come from the click.
    box(dialog, "spin_Force")->setValue(2.0);
    dialog.findChild<QPushButton *>(QStringLiteral("btn_calculate"))->click();
    QCOMPARE(box(dialog, "spin_SampleDiameter")->value(), diameterAfter);
    QVERIFY(box(dialog, "spin_Pressure")->value() > 0.0);
}

void TestCalculatorDialog::noNegativeValues()
{
    CalculatorDialog dialog(nullptr);
    for (const char *name : {"spin_SampleDiameter", "spin_SampleArea", "spin_Force", "spin_Pressure"}) {
        // The boxes' lower limit of 0 turns -5 into 0.
        box(dialog, name)->setValue(-5.0);
        QCOMPARE(box(dialog, name)->value(), 0.0);
        QCOMPARE(box(dialog, name)->decimals(), 4);
    }
}

QTEST_MAIN(TestCalculatorDialog)
#include "tst_calculatordialog.moc"
