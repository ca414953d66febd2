// The instrument models and chamber types against the numbers an instrument's
// record stores in "settings.ini", and the captions the settings dialog and the
// instrument tiles show.

#include "InstrumentModel.h"

#include <QMetaEnum>
#include <QtTest>
#include <cmath>

// The enums have to be known to Qt's meta-object system: the expected counts come from QMetaEnum,
// and the data columns carry enum values as variants.
class TestInstrumentModel : public QObject
{
    Q_OBJECT

private slots:
    void models_data();
    void models();
    void chamberTypes_data();
    void chamberTypes();
    void unknownCodes();
};

// One row per stored number, 0 to 13 without a gap, named after its enumerator. A new model needs
// a row here too, since models() checks the number and caption of just the models listed.
void TestInstrumentModel::models_data()
{
    QTest::addColumn<InstrumentModel>("model");
    QTest::addColumn<int>("stored");
    // The literals reach this QString column through a UTF-8 conversion, so the source has to stay
    // saved as UTF-8 for the Cyrillic captions to match.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<TriaxialFrame>("triaxial");
    using M = InstrumentModel;
    using T = TriaxialFrame;
    QTest::newRow("Frame1t") << M::Frame1t << 0 << "ROTVA Стенд 1 т (без волюмометров)" << T::Soil;
    QTest::newRow("Frame1tOneVolumeter") << M::Frame1tOneVolumeter << 1 << "ROTVA Стенд 1 т (один волюмометр)"
                                         << T::Soil;
    // 2 is also the instrumentType a fresh InstrumentConfig starts with.
    QTest::newRow("FrameTwoVolumeters") << M::FrameTwoVolumeters << 2 << "ROTVA Стенд (два волюмометра)" << T::Soil;
    QTest::newRow("Shear1t") << M::Shear1t << 3 << "ROTVA Стенд 1 т (сдвиговая каретка)" << T::Soil;
    QTest::newRow("Shear1tSecondVariant") << M::Shear1tSecondVariant << 4
                                          << "ROTVA Стенд 1 т (сдвиговая каретка, второй вариант)" << T::Soil;
    QTest::newRow("DoubleFrame") << M::DoubleFrame << 5 << "ROTVA Стенд 1 т (двойная нагрузочная рама)" << T::Soil;
    QTest::newRow("Shear1tTwoVolumeters") << M::Shear1tTwoVolumeters << 6
                                          << "ROTVA Стенд 1 т (сдвиговая каретка и два волюмометра)" << T::Soil;
    // The one row with T::None, although the 1 t shear models have T::Soil; its triaxialHeight
    // must therefore be NaN.
    QTest::newRow("Shear5t") << M::Shear5t << 7 << "ROTVA Стенд 5 т (сдвиговая каретка)" << T::None;
    QTest::newRow("Frame5t") << M::Frame5t << 8 << "ROTVA Стенд 5 т (без волюмометров)" << T::Soil;
    QTest::newRow("Frame5tOneVolumeter") << M::Frame5tOneVolumeter << 9 << "ROTVA Стенд 5 т (один волюмометр)"
                                         << T::Soil;
    QTest::newRow("Frame5tTwoVolumeters") << M::Frame5tTwoVolumeters << 10 << "ROTVA Стенд 5 т (два волюмометра)"
                                          << T::Soil;
    QTest::newRow("Frame10tTwoVolumeters") << M::Frame10tTwoVolumeters << 11 << "ROTVA Стенд 10 т (два волюмометра)"
                                           << T::Soil;
    QTest::newRow("Frame25t") << M::Frame25t << 12 << "ROTVA Стенд 25 т (без волюмометров)" << T::Rock;
    QTest::newRow("Frame25tVolumeters") << M::Frame25tVolumeters << 13 << "ROTVA Стенд 25 т (с волюмометрами)"
                                        << T::Rock;
}

// Every model keeps its stored number and has its row, found by that number;
// the rows run in code order, so the settings dialog's list position is the
// stored number.
void TestInstrumentModel::models()
{
    QFETCH(InstrumentModel, model);
    QFETCH(int, stored);
    QFETCH(QString, caption);
    QFETCH(TriaxialFrame, triaxial);
    // Saved records hold this number, so inserting or reordering enumerators would make them name
    // another model; a new one belongs after 13.
    QCOMPARE(int(model), stored);
    const InstrumentModelInfo *info = instrumentModelInfo(stored);
    // Guards the dereferences below: the lookup answers an unknown number with a null pointer.
    QVERIFY(info);
    QCOMPARE(info->model, model);
    QCOMPARE(instrumentModelCaption(stored), caption);
    QCOMPARE(info->triaxial, triaxial);
    // A model that runs a triaxial panel gives a new specimen its size.
    QCOMPARE(std::isnan(info->triaxialHeight), triaxial == TriaxialFrame::None);
    // Fails when an enumerator is added and instrumentModelCount() does not grow with it. The
    // result does not depend on the current data row.
    QCOMPARE(instrumentModelCount(), QMetaEnum::fromType<InstrumentModel>().keyCount());
}

void TestInstrumentModel::chamberTypes_data()
{
    QTest::addColumn<ChamberType>("type");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("caption");
    QTest::newRow("TypeA") << ChamberType::TypeA << 0 << "Камера тип А";
    QTest::newRow("TypeB") << ChamberType::TypeB << 1 << "Камера тип Б";
    QTest::newRow("Odometer") << ChamberType::Odometer << 2 << "Одометр";
}

// The chamber-type box's position is the stored number.
void TestInstrumentModel::chamberTypes()
{
    QFETCH(ChamberType, type);
    QFETCH(int, stored);
    QFETCH(QString, caption);
    // A record that stores 2 must go on meaning Odometer, so these values are as fixed as the
    // models' are.
    QCOMPARE(int(type), stored);
    QCOMPARE(chamberTypeCaption(stored), caption);
    QCOMPARE(chamberTypeCount(), QMetaEnum::fromType<ChamberType>().keyCount());
}

// The lookups take a plain int, and a settings file can hold any number; outside the known range
// they must give a null pointer or an empty caption, which a caller can test for.
void TestInstrumentModel::unknownCodes()
{
    // One step past each end of the known codes, 0 to 13. A model added as 14 would make this list
    // fail until its upper value moves on.
    for (int code : {-1, 14}) {
        QVERIFY(!instrumentModelInfo(code));
        QVERIFY(instrumentModelCaption(code).isEmpty());
    }
    // Chamber types run from 0 to 2, so 3 is the first unknown code above them.
    for (int code : {-1, 3})
        QVERIFY(chamberTypeCaption(code).isEmpty());
}

QTEST_GUILESS_MAIN(TestInstrumentModel)
#include "tst_instrumentmodel.moc"
