// The table of experiment types and the experiment states against the
// numbers stored in restore files and templates.

#include "ExperimentChain.h"
#include "ExperimentType.h"

#include <QMetaEnum>
#include <QtTest>
#include <cmath>

// Pins the numbers and names that saved data depends on to literals, so renumbering an enumerator
// or changing a table row fails here. Qt Test runs each private slot as a test; where a slot has a
// twin ending in _data, the twin fills a table first and the test body runs once per row, reading
// it with QFETCH. The slots share no members, so they do not depend on each other's order. The
// type checks go through the experimentTypeInfo lookup and the raw table range, the size and frame
// checks through free functions that take plain codes.
class TestExperimentType : public QObject
{
    Q_OBJECT

private slots:
    void storedNumbers_data();
    void storedNumbers();
    void unknownCodesHaveNoRow_data();
    void unknownCodesHaveNoRow();
    void defaultSpecimenSize_data();
    void defaultSpecimenSize();
    void doubleFrameKinds();
    void experimentStates_data();
    void experimentStates();
};

void TestExperimentType::storedNumbers_data()
{
    QTest::addColumn<ExperimentType>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("fileTag");
    // Codes are written as literals, not cast from the enumerator, since a cast would follow any
    // renumbering. File tags may repeat: 17 and 67 both expect "CS".
    QTest::newRow("CompressionStatic") << ExperimentType::CompressionStatic << 17 << "CS";
    QTest::newRow("CompressionKinematic") << ExperimentType::CompressionKinematic << 18 << "CK";
    QTest::newRow("Relaxation") << ExperimentType::Relaxation << 19 << "CR";
    QTest::newRow("DoubleThawed") << ExperimentType::DoubleThawed << 20 << "CD";
    QTest::newRow("DoubleFrozen") << ExperimentType::DoubleFrozen << 21 << "CD";
    QTest::newRow("Triaxial") << ExperimentType::Triaxial << 37 << "TA";
    QTest::newRow("TriaxialRock") << ExperimentType::TriaxialRock << 38 << "";
    QTest::newRow("ShearStatic") << ExperimentType::ShearStatic << 65 << "SS";
    QTest::newRow("ShearKinematic") << ExperimentType::ShearKinematic << 66 << "SK";
    QTest::newRow("ShearStaticM1") << ExperimentType::ShearStaticM1 << 67 << "SS";
    QTest::newRow("ShearKinematicM1") << ExperimentType::ShearKinematicM1 << 68 << "SK";
}

// Every enumerator keeps its number and has exactly one row, found by that
// number; a type whose file names another type writes a restorable one.
void TestExperimentType::storedNumbers()
{
    QFETCH(ExperimentType, type);
    QFETCH(int, code);
    QFETCH(QString, fileTag);
    QCOMPARE(int(type), code);
    // Counts over the whole table, because a lookup by code returns a single row and would not
    // reveal a duplicate.
    const int rows = int(std::count_if(experimentTypesBegin(), experimentTypesEnd(),
                                       [type](const ExperimentTypeInfo &info) { return info.type == type; }));
    QCOMPARE(rows, 1);
    const ExperimentTypeInfo *info = experimentTypeInfo(code);
    // QVERIFY leaves the function on failure, so the dereferences below are not reached with a
    // null row.
    QVERIFY(info);
    QCOMPARE(info->type, type);
    QCOMPARE(QString::fromLatin1(info->fileTag), fileTag);
    if (info->writtenAs != type) {
        QVERIFY(!info->restorable);
        QVERIFY(experimentTypeInfo(info->writtenAs).restorable);
        QCOMPARE(experimentTypeInfo(info->writtenAs).fileTag, info->fileTag);
    }
}

void TestExperimentType::unknownCodesHaveNoRow_data()
{
    QTest::addColumn<int>("code");
    // Apart from -1 and 0, these are the neighbours of the used runs 17-21, 37-38 and 65-68, where
    // an off-by-one range check would show.
    for (int code : {-1, 0, 16, 22, 36, 39, 64, 69})
        QTest::addRow("code %d", code) << code;
}

void TestExperimentType::unknownCodesHaveNoRow()
{
    QFETCH(int, code);
    QVERIFY(!experimentTypeInfo(code));
    // The table has a row for every enumerator and for nothing else.
    QCOMPARE(int(experimentTypesEnd() - experimentTypesBegin()), QMetaEnum::fromType<ExperimentType>().keyCount());
}

void TestExperimentType::defaultSpecimenSize_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("diameter");
    // NaN in both columns stands for "no default size".
    const double none = std::nan("");
    QTest::newRow("CompressionStatic: none") << int(ExperimentType::CompressionStatic) << none << none;
    QTest::newRow("Relaxation") << int(ExperimentType::Relaxation) << 20.0 << 71.4;
    QTest::newRow("Triaxial") << int(ExperimentType::Triaxial) << 76.0 << 38.0;
    QTest::newRow("TriaxialRock: none") << int(ExperimentType::TriaxialRock) << none << none;
    QTest::newRow("ShearKinematic") << int(ExperimentType::ShearKinematic) << 35.0 << 71.4;
    QTest::newRow("ShearStaticM1: none") << int(ExperimentType::ShearStaticM1) << none << none;
    // The column holds plain ints so that codes without an enumerator fit. Code 64 has no table
    // row, yet a size is expected for it, so a size cannot depend on finding a row.
    QTest::newRow("code 32, the triaxial range") << 32 << 76.0 << 38.0;
    QTest::newRow("code 64, the shear range") << 64 << 35.0 << 71.4;
    QTest::newRow("code 31: none") << 31 << none << none;
}

void TestExperimentType::defaultSpecimenSize()
{
    QFETCH(int, code);
    QFETCH(double, height);
    QFETCH(double, diameter);
    // The leading :: is required: inside the class the plain name finds this slot, which takes no
    // arguments.
    const SpecimenSize size = ::defaultSpecimenSize(code);
    QCOMPARE(std::isnan(size.height), std::isnan(height));
    QCOMPARE(std::isnan(size.diameter), std::isnan(diameter));
    // NaN is unequal to itself under ==, so presence is compared first and values only where a
    // size is expected.
    if (!std::isnan(height)) {
        QCOMPARE(size.height, height);
        QCOMPARE(size.diameter, diameter);
    }
}

// A double-compression frame stores 0 static, 1 kinematic, 2 static of frozen
// soil.
void TestExperimentType::doubleFrameKinds()
{
    QCOMPARE(int(DoubleFrameTypes[0]), 17);
    QCOMPARE(int(DoubleFrameTypes[1]), 18);
    QCOMPARE(int(DoubleFrameTypes[2]), 21);
    // Round trip from kind to type and back, for example 2 to 21 to 2.
    for (int kind = 0; kind < 3; ++kind)
        QCOMPARE(doubleFrameKind(int(DoubleFrameTypes[kind])), kind);
    // The way back is not one to one: 20 gives kind 0, which leads to 17, not 20.
    QCOMPARE(doubleFrameKind(20), 0);
}

void TestExperimentType::experimentStates_data()
{
    QTest::addColumn<ExperimentChain::State>("state");
    QTest::addColumn<int>("stored");
    // The row names are expected values too: experimentStates compares them with stateName, so
    // they must match its spelling exactly.
    QTest::newRow("Idle") << ExperimentChain::State::Idle << 0;
    QTest::newRow("Preparing") << ExperimentChain::State::Preparing << 1;
    QTest::newRow("Running") << ExperimentChain::State::Running << 2;
    QTest::newRow("Finishing") << ExperimentChain::State::Finishing << 3;
    QTest::newRow("Finished") << ExperimentChain::State::Finished << 4;
}

// Restore files store the state's number; the debug lines show its name.
void TestExperimentType::experimentStates()
{
    QFETCH(ExperimentChain::State, state);
    QFETCH(int, stored);
    QCOMPARE(int(state), stored);
    QCOMPARE(ExperimentChain::stateName(state), QString::fromLatin1(QTest::currentDataTag()));
}

QTEST_GUILESS_MAIN(TestExperimentType)
#include "tst_experimenttype.moc"
