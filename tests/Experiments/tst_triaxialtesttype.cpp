// The triaxial test types against the numbers restore files, templates and
// specimens store, the captions the set-up stores, and the deviator factor
// each type takes from the load frame's record.

#include "InstrumentConfig.h"
#include "TriaxialTestType.h"

#include <QMetaEnum>
#include <QtTest>

class TestTriaxialTestType : public QObject
{
    Q_OBJECT

private slots:
    void storedNumbers_data();
    void storedNumbers();
    void unknownCodes();
};

void TestTriaxialTestType::storedNumbers_data()
{
    QTest::addColumn<TriaxialTestType>("type");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("drained");
    QTest::addColumn<double>("factor");
    // Every factor of the record below differs, so each row names its own.
    QTest::newRow("Unconsolidated") << TriaxialTestType::Unconsolidated << 0 << "НН" << false << 2.0;
    QTest::newRow("ConsolidatedUndrained") << TriaxialTestType::ConsolidatedUndrained << 1 << "КН" << false << 3.0;
    QTest::newRow("DrainedStrength") << TriaxialTestType::DrainedStrength << 2 << "КД (Прочностные характеристики)"
                                     << true << 4.0;
    QTest::newRow("DrainedDeformation") << TriaxialTestType::DrainedDeformation << 3
                                        << "КД (Деформационные характеристики)" << true << 5.0;
}

// The number and the caption find the same row; the test-type box lists the
// captions in code order, so its position is the stored number.
void TestTriaxialTestType::storedNumbers()
{
    QFETCH(TriaxialTestType, type);
    QFETCH(int, stored);
    QFETCH(QString, caption);
    QFETCH(bool, drained);
    QFETCH(double, factor);
    QCOMPARE(int(type), stored);
    const TriaxialTestTypeInfo *info = triaxialTestTypeInfo(stored);
    QVERIFY(info);
    QCOMPARE(info->type, type);
    QCOMPARE(triaxialTestTypeCaption(type), caption);
    QCOMPARE(triaxialTestTypeInfo(caption), info);
    QCOMPARE(triaxialTestTypeCaptions().value(stored), caption);
    QCOMPARE(triaxialTestTypeCaptions().size(), QMetaEnum::fromType<TriaxialTestType>().keyCount());
    QCOMPARE(info->drained, drained);

    UnitConfig loadFrame(QStringLiteral("loadFrame"));
    loadFrame.multDeviatorNNprochn = 2.0;
    loadFrame.multDeviatorCNprochn = 3.0;
    loadFrame.multDeviatorCDprochn = 4.0;
    loadFrame.multDeviatorCDdeform = 5.0;
    QCOMPARE(deviatorFactor(loadFrame, stored), factor);
}

// A code or a text that is no test type finds no row and scales by 1.
void TestTriaxialTestType::unknownCodes()
{
    UnitConfig loadFrame(QStringLiteral("loadFrame"));
    loadFrame.multDeviatorNNprochn = 2.0;
    for (int code : {-1, 4}) {
        QVERIFY(!triaxialTestTypeInfo(code));
        QCOMPARE(deviatorFactor(loadFrame, code), 1.0);
    }
    QVERIFY(!triaxialTestTypeInfo(QStringLiteral("КД")));
}

QTEST_GUILESS_MAIN(TestTriaxialTestType)
#include "tst_triaxialtesttype.moc"
