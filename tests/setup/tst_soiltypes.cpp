// The soil-type list: a code's name, "Не выбран" outside the list, and a combo
// box whose index is the code.

#include "SoilTypes.h"

#include <QComboBox>
#include <QtTest>

// Checks the soil-type lookup against a table of boundary codes, then through a combo box filled
// from the list itself. Codes 0 to 17 are positions in the list, so the rows just outside it, -1
// and 18, must both give the fallback name.
class TestSoilTypes : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void filledCombo();
};

void TestSoilTypes::names_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("none") << -1 << "Не выбран";
    QTest::newRow("catch-all first") << 0 << "Другой";
    QTest::newRow("last dispersed soil") << 8 << "Крупнообломочные породы";
    QTest::newRow("first rock") << 9 << "Гранит";
    QTest::newRow("last") << 17 << "Сланцы";
    QTest::newRow("past the end") << 18 << "Не выбран";
}

void TestSoilTypes::names()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(soilTypeName(code), name);
}

void TestSoilTypes::filledCombo()
{
    QCOMPARE(soilTypeList().size(), 18);
    // Equal addresses prove that the function hands out the shared list itself, not a copy.
    QCOMPARE(&soilTypeList(), &soilTypes);
    QComboBox box;
    box.addItems(soilTypeList());
    QCOMPARE(box.count(), 18);
    // addItems on an empty box selects item 0, so an untouched box stands for code 0.
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(box.currentText(), QStringLiteral("Другой"));
    for (int code = 0; code < box.count(); ++code)
        QCOMPARE(box.itemText(code), soilTypeName(code));
}

QTEST_MAIN(TestSoilTypes)
#include "tst_soiltypes.moc"
