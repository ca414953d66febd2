/*
 * Runs one set of checks over the program's step tables and over its one-row tables (two kinematic
 * programs and two whole-test limits), reaching each table through a rig picked by name. Step
 * fields are compared as records of named numbers in storage units, while cells are compared as
 * variants in the units shown on screen, so a wrong conversion between the two shows up. The test
 * slots that have a data slot take their tables, inputs and expected results from it, and most of
 * them build a fresh rig for a row, so rows do not affect one another. Signals are counted by
 * spies that must be attached after the table has been filled, since filling it emits signals as
 * well.
 */
#include "StepTableRigs.h"

#include "AbstractSteppedModel.h"
#include "AdvancedKinematicLoadingModel.h"
#include "AdvancedSaturationModel.h"
#include "ConsolidationModel.h"
#include "DeformModel.h"
#include "KinematicLoadingModel.h"
#include "MaxPressureModel.h"
#include "RelaxationLoadingModel.h"
#include "SteppedLoadingModel.h"
#include "SteppedPressuriseModel.h"

#include <QtTest>

using namespace Measurements;

namespace {

// The value picks which of the four editing calls edits() makes. It is stored in a test data
// column, so it also needs the metatype declaration further down.
enum class Edit { Insert, Remove, Move, Duplicate };

// What an edit is given: no index, a row of the table, or a row that has
// gone since the index was taken.
enum class Given { NoIndex, Row, StaleRow };

// The unit code comes first and the value second. Code 1 with a value in per cent is stored as a
// fraction in most tables, so w(1, 20) in a cell goes with 0.2 in the record. The exceptions are
// the relative targets of the relaxation and advancedKinematic tables, which stay in per cent.
QVariant w(int unit, double value) { return StepCells::weighted(unit, value); }
// The data rows use this type for the static loading and consolidation tables and shortTime for
// the pressure, consolidationAlt and relaxation tables. The two wrap different C++ types, so
// choose the one the table works with when adding a row.
QVariant longTime(double seconds) { return QVariant::fromValue(TimeLongInterval(seconds)); }
QVariant shortTime(double seconds) { return QVariant::fromValue(TimeInterval(seconds)); }

// The base is taken by value, so the caller's record stays as it was. Inserting under an existing
// key replaces its value, which lets the changes win: {a: 1, b: 2} merged with {b: 3} gives {a: 1,
// b: 3}.
Record merged(Record base, const Record &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// The fields a test leaves at their defaults are in the rig's defaults.
Record stepOf(const StepTableRig &rig, const Record &changes) { return merged(rig.defaults, changes); }

// Counts what a model emits from the moment this object is made. Create it after the table has
// been set up, or the rows added by the set-up are counted with the call under test.
struct Signals
{
    explicit Signals(QAbstractItemModel *model)
        : inserted(model, &QAbstractItemModel::rowsInserted)
        , removed(model, &QAbstractItemModel::rowsRemoved)
        , changed(model, &QAbstractItemModel::dataChanged)
        , reset(model, &QAbstractItemModel::modelReset)
    {
    }
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy changed;
    QSignalSpy reset;

    // For tests that expect silence, or one kind of signal and nothing else: comparing this sum
    // with the expected dataChanged count also rules out insertions, removals and resets.
    int total() const { return inserted.count() + removed.count() + changed.count() + reset.count(); }
    // These models announce a change of the whole table as dataChanged with two invalid indexes.
    // The signal number must be below changed.count(), so compare the count first.
    bool changedOverWholeTable(int i) const
    {
        return !changed.at(i).at(0).value<QModelIndex>().isValid() && !changed.at(i).at(1).value<QModelIndex>().isValid();
    }
};

} // namespace

// The declarations have to stand at global scope, outside the unnamed namespace, and before the
// first addColumn or QFETCH that uses the types.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Given)

class TestStepTables : public QObject
{
    Q_OBJECT

signals:
    // Emitted by weightedValueTravels alone, to send a pair through a queued connection. The
    // argument is spelled as a plain pair because a queued call looks its argument types up by
    // metatype.
    void weightedSent(QPair<int, double> value);

private slots:
    void initTestCase();

    // Qt Test calls the slot with the _data suffix first and then runs the slot of the plain name
    // once for every row it added, so the names of a pair must stay in step.
    void edits_data();
    void edits();
    void insertedRecord_data();
    void insertedRecord();

    void substitutions_data();
    void substitutions();
    void consolidationCriterionResets_data();
    void consolidationCriterionResets();
    void relaxationTimeText_data();
    void relaxationTimeText();
    void kinematicSpeedLogs();

    void defaultCells_data();
    void defaultCells();
    void cellPresence_data();
    void cellPresence();
    void consolidationCells_data();
    void consolidationCells();

    void cellRoundTrip_data();
    void cellRoundTrip();
    void setStepRoundTrip_data();
    void setStepRoundTrip();
    void weightedValueTravels();
    void setCriterion_data();
    void setCriterion();

    void wholeStepSignals_data();
    void wholeStepSignals();
    void editStep_data();
    void editStep();
    void oneRowSignals_data();
    void oneRowSignals();

    void titles_data();
    void titles();
    void verticalHeader_data();
    void verticalHeader();
    void otherRoles_data();
    void otherRoles();
    void highestTaken_data();
    void highestTaken();
};

// Qt Test runs this slot once before the first data slot, so the types are registered before any
// row puts them into a variant. weightedValueTravels checks that the comparators of WeightedValue
// are among the registrations.
void TestStepTables::initTestCase()
{
    StepCells::registerMetaTypes();
}

// ---------------------------------------------------------------- step edits

void TestStepTables::edits_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<Given>("given");
    // With Given::Row this is the row edited. With Given::StaleRow it is the row the index had
    // before its row was removed, so it lies at or past the end of the table. With Given::NoIndex
    // it is not used and stands at -1.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("delta");
    // The row of the step after the edit, or -1 when there is none to point at. Removing row 2 of
    // 5 returns 2, the row that moved up into its place. Removing row 4 of 5 returns 3, the new
    // last row, and removing the only row returns -1.
    QTest::addColumn<int>("returned");
    // The rows afterwards by the mark they had; -1 the inserted record.
    QTest::addColumn<QVector<int>>("order");
    // The three numbers count signals, not rows. A move is a single dataChanged and neither a
    // removal nor an insertion, however far the step travels.
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("changed");

    // Has the same fields as the columns above except the table name, so that one list of cases
    // can be repeated for every step table.
    struct Case
    {
        const char *name;
        int rows;
        Edit edit;
        Given given;
        int row;
        int delta;
        int returned;
        QVector<int> order;
        int inserted, removed, changed;
    };
    // A move exchanges two rows and leaves those between them in place: row 1 moved by 3 turns 0 1
    // 2 3 4 into 0 4 2 3 1, not 0 2 3 4 1. A target past the end is cut to the last row, so row 1
    // of 3 moved by 100 lands on row 2. An insert with a stale index behaves like one without an
    // index and goes to row 0, while a stale index makes remove, move and duplicate do nothing and
    // return -1.
    const Case cases[] = {
        {"insert on empty", 0, Edit::Insert, Given::NoIndex, -1, 0, 0, {-1}, 1, 0, 0},
        {"insert after row 1", 3, Edit::Insert, Given::Row, 1, 0, 2, {0, 1, -1, 2}, 1, 0, 0},
        {"remove inner row 2 of 5", 5, Edit::Remove, Given::Row, 2, 0, 2, {0, 1, 3, 4}, 0, 1, 0},
        {"remove last row 4 of 5", 5, Edit::Remove, Given::Row, 4, 0, 3, {0, 1, 2, 3}, 0, 1, 0},
        {"remove the only row", 1, Edit::Remove, Given::Row, 0, 0, -1, {}, 0, 1, 0},
        {"remove without index", 2, Edit::Remove, Given::NoIndex, -1, 0, -1, {0, 1}, 0, 0, 0},
        {"move row 0 up", 5, Edit::Move, Given::Row, 0, -1, -1, {0, 1, 2, 3, 4}, 0, 0, 0},
        {"move last row down", 5, Edit::Move, Given::Row, 4, 1, -1, {0, 1, 2, 3, 4}, 0, 0, 0},
        {"move the only row", 1, Edit::Move, Given::Row, 0, 1, -1, {0}, 0, 0, 0},
        {"move row 1 up", 5, Edit::Move, Given::Row, 1, -1, 0, {1, 0, 2, 3, 4}, 0, 0, 1},
        {"move row 1 by 3 exchanges", 5, Edit::Move, Given::Row, 1, 3, 4, {0, 4, 2, 3, 1}, 0, 0, 1},
        {"move row 1 far down clamps", 3, Edit::Move, Given::Row, 1, 100, 2, {0, 2, 1}, 0, 0, 1},
        {"duplicate on empty", 0, Edit::Duplicate, Given::NoIndex, -1, 0, -1, {}, 0, 0, 0},
        {"duplicate row 0 of 1", 1, Edit::Duplicate, Given::Row, 0, 0, 1, {0, 0}, 1, 0, 0},
        {"stale insert just past the end", 2, Edit::Insert, Given::StaleRow, 2, 0, 0, {-1, 0, 1}, 1, 0, 0},
        {"stale insert far past the end", 2, Edit::Insert, Given::StaleRow, 4, 0, 0, {-1, 0, 1}, 1, 0, 0},
        {"stale remove just past the end", 2, Edit::Remove, Given::StaleRow, 2, 0, -1, {0, 1}, 0, 0, 0},
        {"stale remove far past the end", 2, Edit::Remove, Given::StaleRow, 4, 0, -1, {0, 1}, 0, 0, 0},
        {"stale move", 2, Edit::Move, Given::StaleRow, 3, -1, -1, {0, 1}, 0, 0, 0},
        {"stale duplicate", 2, Edit::Duplicate, Given::StaleRow, 2, 0, -1, {0, 1}, 0, 0, 0},
        {"stale duplicate on empty", 0, Edit::Duplicate, Given::StaleRow, 0, 0, -1, {}, 0, 0, 0},
    };
    // Each case is run against every step table, as the editing calls are expected to behave alike
    // in all of them. The table name in front keeps the row names unique.
    for (const QString &table : stepTableNames()) {
        for (const Case &c : cases) {
            QTest::addRow("%s: %s", qPrintable(table), c.name)
                << table << c.rows << c.edit << c.given << c.row << c.delta << c.returned << c.order << c.inserted
                << c.removed << c.changed;
        }
    }
}

// Sets up the rows, takes an index of the kind the case asks for, makes one editing call, and then
// checks the returned row, the contents of the table and the signals in that order. The rows carry
// marks, numbered by their original position, so the order afterwards can be read from their
// fields.
void TestStepTables::edits()
{
    QFETCH(QString, table);
    QFETCH(int, rows);
    QFETCH(Edit, edit);
    QFETCH(Given, given);
    QFETCH(int, row);
    QFETCH(int, delta);
    QFETCH(int, returned);
    QFETCH(QVector<int>, order);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(int, changed);

    const StepTableRig rig = makeRig(table);
    QModelIndex index;
    if (given == Given::StaleRow) {
        // Take the index while its row exists, then remove rows under it.
        rig.fillMarked(row + 1);
        index = rig.model->index(row, 0);
        // Rows go from the end until the wanted number is left. The index is a plain QModelIndex,
        // which a model does not update as a persistent one would be, so it keeps the row that is
        // gone.
        while (rig.rows() > rows)
            rig.stepped->removeStep(rig.model->index(rig.rows() - 1, 0));
        QCOMPARE(index.row(), row);
    }
    // The checks below count on exactly this many marked rows, whether the table was empty until
    // now or still holds what the stale set-up left.
    rig.fillMarked(rows);
    if (given == Given::Row)
        index = rig.model->index(row, 0);

    // Attached only now, so the filling and the removals above are not counted.
    Signals spy(rig.model.get());
    // No case expects -2, so a missing call cannot pass for an edit that returned -1.
    int result = -2;
    switch (edit) {
    case Edit::Insert:
        result = rig.stepped->insertStep(index);
        break;
    case Edit::Remove:
        result = rig.stepped->removeStep(index);
        break;
    case Edit::Move:
        result = rig.stepped->moveStep(index, delta);
        break;
    case Edit::Duplicate:
        result = rig.stepped->duplicateStep(index);
        break;
    }

    QCOMPARE(result, returned);
    QCOMPARE(rig.rows(), order.size());
    for (int i = 0; i < order.size(); ++i) {
        // What a table inserts after a row is for insertedRecord to show.
        if (order.at(i) < 0 && given == Given::Row)
            continue;
        // An expected -1 stands for the new record and is compared with the table's defaults. Any
        // other number stands for the marked record that was in that row before the edit. In both
        // cases all fields of the record are compared.
        const Record expected = order.at(i) < 0 ? rig.defaults : stepOf(rig, rig.marked(order.at(i)));
        QString difference;
        QVERIFY2(sameRecord(rig.record(i), expected, &difference),
                 qPrintable(QStringLiteral("row %1: %2").arg(i).arg(difference)));
    }
    QCOMPARE(spy.inserted.count(), inserted);
    QCOMPARE(spy.removed.count(), removed);
    QCOMPARE(spy.changed.count(), changed);
    QCOMPARE(spy.reset.count(), 0);
    // An empty list of roles in dataChanged means that all roles may have changed, which is right
    // after an exchange of whole rows.
    if (changed > 0) {
        QVERIFY(spy.changedOverWholeTable(0));
        QVERIFY(spy.changed.at(0).at(2).value<QVector<int>>().isEmpty());
    }
    // Arguments 1 and 2 of rowsInserted are the first and the last new row. Both must equal the
    // returned row, so exactly one row was announced and at the place the caller was told.
    if (inserted > 0) {
        QCOMPARE(spy.inserted.at(0).at(1).toInt(), returned);
        QCOMPARE(spy.inserted.at(0).at(2).toInt(), returned);
    }
}

// Lists what a new step takes over from the row it is inserted after. Most tables start from their
// defaults again, pressurise adds 50 kPa to the row's cell pressure, relaxation keeps the target
// deformation and advancedKinematic keeps the speed. The current row is given values unlike the
// defaults, so anything copied by mistake is visible.
void TestStepTables::insertedRecord_data()
{
    QTest::addColumn<QString>("table");
    // The row the step is inserted after, -1 for none.
    QTest::addColumn<Record>("current");
    QTest::addColumn<int>("row");
    QTest::addColumn<Record>("expected");

    // Stands for "no current row" here. An empty record also works as "change nothing" when
    // merged.
    const Record none;
    QTest::newRow("loading: 25 kPa, manual") << "loading" << none << -1
                                             << Record{{"pressure", kPa(25)}, {"loadUnit", 0}, {"criterion", 0}};
    QTest::newRow("loading: the default after a row")
        << "loading" << Record{{"pressure", kPa(300)}} << 0 << Record{{"pressure", kPa(25)}};
    // 100 kPa in the row above gives 100 + 50 = 150 kPa. With no row above, the next case expects
    // the plain default of 50 kPa.
    QTest::newRow("pressurise: 150 kPa after a 100 kPa row")
        << "pressurise" << Record{{"cellPressure", kPa(100)}} << 0 << Record{{"cellPressure", kPa(150)}};
    QTest::newRow("pressurise: 50 kPa with no row") << "pressurise" << none << -1 << Record{{"cellPressure", kPa(50)}};
    QTest::newRow("saturation: the default 100 kPa after a row")
        << "saturation" << Record{{"cellPressure", kPa(400)}, {"diffPressure", kPa(20)}} << 0
        << Record{{"cellPressure", kPa(100)}, {"diffPressure", 0}};
    QTest::newRow("consolidation: the default after a row")
        << "consolidation" << Record{{"cellPressure", kPa(400)}} << 0 << Record{{"cellPressure", kPa(50)}};
    QTest::newRow("consolidationAlt: the default after a row")
        << "consolidationAlt" << Record{{"cellPressure", kPa(400)}} << 0 << Record{{"cellPressure", kPa(50)}};
    QTest::newRow("deform: the default after a row")
        << "deform" << Record{{"criterion", 2}} << 0 << Record{{"criterion", 0}};
    // Only the 0.5 mm is carried over. The criterion and the relative target of the row are also
    // set away from their defaults, to show that they are not copied.
    QTest::newRow("relaxation: the row's 0.5 mm, the rest default")
        << "relaxation" << Record{{"deformation", mm(0.5)}, {"criterion", 1}, {"pressureRelative", 12}} << 0
        << Record{{"deformation", mm(0.5)}};
    QTest::newRow("relaxation: 0.1 mm with no row") << "relaxation" << none << -1 << Record{{"deformation", mm(0.1)}};
    // The speed of 0.01 mm/min stays, while the target pressure drops from 300 to 100 kPa and the
    // criterion from 1 to 0.
    QTest::newRow("advancedKinematic: the row's 0.01 mm/min with 100 kPa")
        << "advancedKinematic"
        << Record{{"loadingSpeed", mmPerMin(0.01)}, {"pressureCriterion", kPa(300)}, {"criterion", 1}} << 0
        << Record{{"loadingSpeed", mmPerMin(0.01)}, {"pressureCriterion", kPa(100)}, {"criterion", 0}};
    QTest::newRow("advancedKinematic: 0.03 mm/min with no row")
        << "advancedKinematic" << none << -1 << Record{{"loadingSpeed", mmPerMin(0.03)}};
}

// Checks that the step lands directly after the given row, and that every field the expected
// record does not name is at its default.
void TestStepTables::insertedRecord()
{
    QFETCH(QString, table);
    QFETCH(Record, current);
    QFETCH(int, row);
    QFETCH(Record, expected);

    const StepTableRig rig = makeRig(table);
    // For row -1 the table stays empty, and the index built from that row below is invalid, which
    // is the "no current row" case. The insert must then return -1 + 1 = 0.
    if (row >= 0) {
        rig.fill(row + 1);
        rig.setRecord(row, current);
    }
    const int inserted = rig.stepped->insertStep(rig.model->index(row, 0));
    QCOMPARE(inserted, row + 1);
    QString difference;
    QVERIFY2(sameRecord(rig.record(inserted), stepOf(rig, expected), &difference), qPrintable(difference));
}

// ------------------------------------------------------------- substitutions

void TestStepTables::substitutions_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");
    // Written into every row before the edit (step tables only).
    QTest::addColumn<Record>("setup");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("entered");
    // What setData returns. True does not mean that something was stored: several cells accept an
    // entry that does not apply to the current criterion and drop it.
    QTest::addColumn<bool>("accepted");
    // The fields that change; every other field keeps its value.
    QTest::addColumn<Record>("changes");
    // The cell as read back after the write, in display units. An invalid variant means the cell
    // is empty.
    QTest::addColumn<QVariant>("shown");

    const Record none;
    const Record stabilisation{{"criterion", 2}};

    // Static loading: the load limit applies to pressures only.
    QTest::newRow("loading: -5 kPa gives 25 kPa")
        << "loading" << 1 << Record{{"pressure", kPa(40)}} << 0 << 0 << w(0, -5) << true
        << Record{{"pressure", kPa(25)}} << w(0, 25);
    // Above the load limit the entry becomes the default of 25 kPa, not the limit, just as for a
    // negative one.
    QTest::newRow("loading: 800000 kPa gives 25 kPa")
        << "loading" << 1 << Record{{"pressure", kPa(40)}} << 0 << 0 << w(0, 800000) << true
        << Record{{"pressure", kPa(25)}} << w(0, 25);
    QTest::newRow("loading: 700000 kPa kept")
        << "loading" << 1 << none << 0 << 0 << w(0, 700000) << true << Record{{"pressure", kPa(700000)}}
        << w(0, 700000);
    // The limit itself still counts as allowed. The number is asked from the model, so this row
    // follows a change of the limit. The entry is in kilopascals and the record in the base unit.
    QTest::newRow("loading: the limit itself kept")
        << "loading" << 1 << none << 0 << 0 << w(0, SteppedLoadingModel::loadLimit().toKilopascals()) << true
        << Record{{"pressure", SteppedLoadingModel::loadLimit().value()}}
        << w(0, SteppedLoadingModel::loadLimit().toKilopascals());
    // Entering unit 1 switches the load unit to force and fills the force field. The 40 kPa stay
    // in the pressure field, since the record keeps both loads side by side.
    QTest::newRow("loading: 300 N, pressure unchanged")
        << "loading" << 1 << Record{{"pressure", kPa(40)}} << 0 << 0 << w(1, 300) << true
        << Record{{"force", 300}, {"loadUnit", 1}} << w(1, 300);
    QTest::newRow("loading: 5000000 N has no limit")
        << "loading" << 1 << none << 0 << 0 << w(1, 5e6) << true << Record{{"force", 5e6}, {"loadUnit", 1}}
        << w(1, 5e6);
    // The cell works in per cent and the record in fractions: 20 / 100 = 0.2, shown again as 20.
    QTest::newRow("loading: stabilisation 20 % stored 0.2")
        << "loading" << 1 << stabilisation << 0 << 2 << w(1, 20) << true
        << Record{{"stabilisationType", 1}, {"stabilisationRelative", 0.2}} << w(1, 20);
    // The write reports success, yet neither the type nor a value changes, so the cell goes on
    // showing its default of 1.0 in unit 0. The load column of the relaxation table, by contrast,
    // refuses a unit it does not know.
    QTest::newRow("loading: stabilisation of an unknown unit")
        << "loading" << 1 << stabilisation << 0 << 2 << w(2, 20) << true << none << w(0, 1.0);
    // A manual step has no time, so the cell reads empty before and after. The entry is accepted
    // and dropped, and must not slip into the hidden duration field.
    QTest::newRow("loading: a time on a manual step")
        << "loading" << 1 << none << 0 << 3 << longTime(hours(1)) << true << none << QVariant();
    QTest::newRow("loading: a duration under criterion 1")
        << "loading" << 1 << Record{{"criterion", 1}} << 0 << 3 << longTime(hours(30)) << true
        << Record{{"duration", hours(30)}} << longTime(hours(30));
    // A bare number has no unit code and is refused, and the 40 kPa from the setup are still
    // there.
    QTest::newRow("loading: a load that is no weighted value")
        << "loading" << 1 << Record{{"pressure", kPa(40)}} << 0 << 0 << QVariant(300.0) << false << none << w(0, 40);
    QTest::newRow("loading: column 4") << "loading" << 1 << none << 0 << 4 << QVariant(1) << false << none
                                       << QVariant();

    // Pressure steps: the cell pressure is limited by the pore maximum (1000 kPa).
    for (const char *table : {"pressurise", "saturation"}) {
        // An entry equal to the pore maximum is already too high and becomes 950, which is 50 kPa
        // below the maximum, while 999 is stored as entered. Zero and negative entries become 50
        // kPa.
        const struct
        {
            const char *name;
            double entered, stored;
        } cells[] = {{"1000 kPa gives 950", 1000, 950}, {"1200 kPa gives 950", 1200, 950}, {"999 kPa kept", 999, 999},
                     {"0 kPa gives 50", 0, 50},         {"-10 kPa gives 50", -10, 50}};
        for (const auto &c : cells) {
            QTest::addRow("%s: %s", table, c.name)
                << table << 1 << Record{{"cellPressure", kPa(300)}} << 0 << 0 << QVariant(c.entered) << true
                << Record{{"cellPressure", kPa(c.stored)}} << QVariant(c.stored);
        }
    }
    // The two pressure columns of this table follow different rules: the same kind of entry would
    // be replaced in column 0.
    QTest::newRow("saturation: the differential pressure has no limit")
        << "saturation" << 1 << none << 0 << 1 << QVariant(-5000.0) << true << Record{{"diffPressure", kPa(-5000)}}
        << QVariant(-5000.0);
    QTest::newRow("pressurise: relative stabilisation")
        << "pressurise" << 1 << none << 0 << 2 << w(1, 5) << true
        << Record{{"stabilisationType", 1}, {"stabilisationRelative", 0.05}} << w(1, 5);
    QTest::newRow("pressurise: a time on a manual step")
        << "pressurise" << 1 << Record{{"criterion", 0}} << 0 << 3 << shortTime(minutes(5)) << true << none
        << QVariant();
    // The default criterion here is stabilisation, code 2, and the time cell then writes the
    // duration field. In the relaxation table the time cell under code 2 writes the stabilisation
    // time instead, so the two cannot share this expectation.
    QTest::newRow("saturation: the time under stabilisation is the duration")
        << "saturation" << 1 << none << 0 << 4 << shortTime(minutes(7)) << true << Record{{"duration", minutes(7)}}
        << shortTime(minutes(7));

    // Consolidation.
    QTest::newRow("consolidation: inner time 13 h gives 12 h")
        << "consolidation" << 2 << none << 0 << 3 << longTime(hours(13)) << true << Record{{"duration", hours(12)}}
        << longTime(hours(12));
    // Of two rows, row 0 is an inner one, whose time is the duration field with an upper bound of
    // 12 h. One minute more is enough to be cut, and the 12 h of the next case are kept.
    QTest::newRow("consolidation: inner time 12 h 01 min gives 12 h")
        << "consolidation" << 2 << none << 0 << 3 << longTime(hours(12) + minutes(1)) << true
        << Record{{"duration", hours(12)}} << longTime(hours(12));
    QTest::newRow("consolidation: inner time 12 h kept")
        << "consolidation" << 2 << none << 0 << 3 << longTime(hours(12)) << true << Record{{"duration", hours(12)}}
        << longTime(hours(12));
    // Row 1 is the last of the two, so the same column now writes finalDuration and leaves
    // duration alone. A time that is too short becomes 30 min.
    QTest::newRow("consolidation: final time 20 min gives 30 min")
        << "consolidation" << 2 << none << 1 << 3 << longTime(minutes(20)) << true
        << Record{{"finalDuration", minutes(30)}} << longTime(minutes(30));
    // 29 min is below the 30 min that replace a shorter entry and is kept all the same, so the
    // value that is put in is not itself the lower bound.
    QTest::newRow("consolidation: final time 29 min kept")
        << "consolidation" << 2 << none << 1 << 3 << longTime(minutes(29)) << true
        << Record{{"finalDuration", minutes(29)}} << longTime(minutes(29));
    // Under the manual criterion the last row shows a fixed text in place of a time, and a time
    // entered there is dropped although setData returns true.
    QTest::newRow("consolidation: final time under manual")
        << "consolidation" << 1 << Record{{"criterion", 0}} << 0 << 3 << longTime(minutes(40)) << true << none
        << QVariant(QStringLiteral("100% консолидация"));
    QTest::newRow("consolidation: 0 kPa gives 50")
        << "consolidation" << 1 << Record{{"cellPressure", kPa(300)}} << 0 << 0 << QVariant(0.0) << true
        << Record{{"cellPressure", kPa(50)}} << QVariant(50.0);
    // The entry is replaced by 2795 kPa, the same figure highestTaken expects as the bound of this
    // table.
    QTest::newRow("consolidation: 2800 kPa gives 2795")
        << "consolidation" << 1 << none << 0 << 0 << QVariant(2800.0) << true << Record{{"cellPressure", kPa(2795)}}
        << QVariant(2795.0);
    // Zero is replaced but a negative pressure is stored as entered, unlike in the pressure tables
    // above.
    QTest::newRow("consolidation: -20 kPa kept")
        << "consolidation" << 1 << none << 0 << 0 << QVariant(-20.0) << true << Record{{"cellPressure", kPa(-20)}}
        << QVariant(-20.0);
    // Zero becomes the default of 0.05, which the cell shows as 5 per cent. The 0.2 of the setup
    // makes the difference between "replaced" and "kept" visible.
    QTest::newRow("consolidation: stabilisation 0 gives 0.05")
        << "consolidation" << 1 << Record{{"criterion", 1}, {"stabilisation", 0.2}} << 0 << 2 << QVariant(0.0)
        << true << Record{{"stabilisation", 0.05}} << QVariant(5.0);
    QTest::newRow("consolidation: stabilisation 3 % stored 0.03")
        << "consolidation" << 1 << Record{{"criterion", 1}} << 0 << 2 << QVariant(3.0) << true
        << Record{{"stabilisation", 0.03}} << QVariant(3.0);
    QTest::newRow("consolidation: column 4") << "consolidation" << 1 << none << 0 << 4 << QVariant(1.0) << false
                                             << none << QVariant();
    QTest::newRow("consolidationAlt: 2800 kPa gives 2795")
        << "consolidationAlt" << 1 << none << 0 << 0 << QVariant(2900.0) << true
        << Record{{"cellPressure", kPa(2795)}} << QVariant(2795.0);
    // The replacement is the fraction 0.0015. Multiplied by 100 it is the 0.15 per cent of the
    // cell.
    QTest::newRow("consolidationAlt: relative 0 gives 0.0015")
        << "consolidationAlt" << 1 << Record{{"stabilisationRelative", 0.01}} << 0 << 2 << w(1, 0) << true
        << Record{{"stabilisationRelative", 0.0015}} << w(1, 0.15);
    // An absolute limit is shown in cubic centimetres and stored in cubic metres, hence the factor
    // of 1e-6. Writing unit 0 also switches the stabilisation type from relative to absolute.
    QTest::newRow("consolidationAlt: absolute 0 gives 0.15 cm3")
        << "consolidationAlt" << 1 << none << 0 << 2 << w(0, 0) << true
        << Record{{"stabilisationType", 0}, {"stabilisationAbsolute", 0.15e-6}} << w(0, 0.15);
    QTest::newRow("consolidationAlt: absolute 2 cm3 kept")
        << "consolidationAlt" << 1 << none << 0 << 2 << w(0, 2) << true
        << Record{{"stabilisationType", 0}, {"stabilisationAbsolute", 2e-6}} << w(0, 2);

    // Deformation and relaxation.
    QTest::newRow("deform: (2, 10) stores 10 kPa")
        << "deform" << 1 << stabilisation << 0 << 1 << w(2, 10) << true
        << Record{{"stabilisationType", 2}, {"stabilisationPressure", kPa(10)}} << w(2, 10);
    // The units of this column are 0 for a length, 1 for per cent and 2 for a pressure, each with
    // a field of its own. Per cent is again stored as a fraction: 30 becomes 0.3.
    QTest::newRow("deform: (1, 30) stores 0.3")
        << "deform" << 1 << stabilisation << 0 << 1 << w(1, 30) << true
        << Record{{"stabilisationType", 1}, {"stabilisationRelative", 0.3}} << w(1, 30);
    QTest::newRow("deform: an unknown unit changes nothing")
        << "deform" << 1 << stabilisation << 0 << 1 << w(3, 10) << true << none << w(0, 1.0);
    // Per cent is not turned into a fraction here: 12 is stored as 12. Check this table separately
    // before sharing conversion code with the others.
    QTest::newRow("relaxation: (1, 12) stored as entered")
        << "relaxation" << 1 << none << 0 << 0 << w(1, 12) << true
        << Record{{"pressureRelative", 12}, {"targetType", 1}} << w(1, 12);
    QTest::newRow("relaxation: (0, 0.3) stores 0.3 mm")
        << "relaxation" << 1 << none << 0 << 0 << w(0, 0.3) << true << Record{{"deformation", mm(0.3)}}
        << w(0, 0.3);
    QTest::newRow("relaxation: unit 2 refused")
        << "relaxation" << 1 << none << 0 << 0 << w(2, 5) << false << none << w(0, 0.1);
    // The pressure cell belongs to criterion 2 alone. Under criterion 1 it is empty and the entry
    // is dropped with a true result.
    QTest::newRow("relaxation: a stabilisation pressure under criterion 1")
        << "relaxation" << 1 << Record{{"criterion", 1}} << 0 << 2 << QVariant(120.0) << true << none << QVariant();
    QTest::newRow("relaxation: a stabilisation pressure under criterion 2")
        << "relaxation" << 1 << stabilisation << 0 << 2 << QVariant(120.0) << true
        << Record{{"stabilisationPressure", kPa(120)}} << QVariant(120.0);

    // Kinematic programs.
    QTest::newRow("kinematic: 25 mm/min gives 0.2")
        << "kinematic" << 1 << none << 0 << 0 << QVariant(25.0) << true << Record{{"loadingSpeed", mmPerMin(0.2)}}
        << QVariant(0.2);
    // Zero and 25 mm/min lead to the same default of 0.2, while -1 further down is stored as
    // entered.
    QTest::newRow("kinematic: 0 mm/min gives 0.2")
        << "kinematic" << 1 << none << 0 << 0 << QVariant(0.0) << true << Record{{"loadingSpeed", mmPerMin(0.2)}}
        << QVariant(0.2);
    // The cell keeps the 8 mm/min that were entered, but the record reads 5. The reduction is made
    // when the loading speed is read and not when it is stored, so the two legitimately differ.
    QTest::newRow("kinematic: 8 mm/min stored, loaded at 5")
        << "kinematic" << 1 << none << 0 << 0 << QVariant(8.0) << true << Record{{"loadingSpeed", mmPerMin(5)}}
        << QVariant(8.0);
    QTest::newRow("kinematic: a negative speed stored")
        << "kinematic" << 1 << none << 0 << 0 << QVariant(-1.0) << true << Record{{"loadingSpeed", mmPerMin(-1)}}
        << QVariant(-1.0);
    // Above 50 mm the target falls back to 15 mm rather than to 50, and 50 mm itself is still
    // kept.
    QTest::newRow("kinematic: 60 mm gives 15")
        << "kinematic" << 1 << none << 0 << 1 << w(0, 60) << true
        << Record{{"deformUnit", 0}, {"targetDeform", mm(15)}} << w(0, 15);
    QTest::newRow("kinematic: 50 mm kept")
        << "kinematic" << 1 << none << 0 << 1 << w(0, 50) << true
        << Record{{"deformUnit", 0}, {"targetDeform", mm(50)}} << w(0, 50);
    QTest::newRow("kinematic: 20 % stored 0.2")
        << "kinematic" << 1 << none << 0 << 1 << w(1, 20) << true << Record{{"targetDeformRelative", 0.2}}
        << w(1, 20);
    // Refused with false, and the cell still shows its default of 15 per cent.
    QTest::newRow("kinematic: an unknown unit refused")
        << "kinematic" << 1 << none << 0 << 1 << w(4, 20) << false << none << w(1, 15);
    // Has the same upper bound of 50 mm as the kinematic table but falls back to 5 mm instead of
    // 15.
    QTest::newRow("pressurised: 60 mm gives 5")
        << "pressurised" << 1 << none << 0 << 1 << w(0, 60) << true
        << Record{{"deformUnit", 0}, {"targetDeform", mm(5)}} << w(0, 5);
    QTest::newRow("pressurised: 50 mm kept")
        << "pressurised" << 1 << none << 0 << 1 << w(0, 50) << true
        << Record{{"deformUnit", 0}, {"targetDeform", mm(50)}} << w(0, 50);
    // This speed column refuses what is out of range instead of replacing it, so the old 100
    // stays. The range runs from 100 to 50000 kPa/s with both ends included, as the cases that
    // follow show.
    QTest::newRow("pressurised: 50 kPa/s refused")
        << "pressurised" << 1 << none << 0 << 0 << QVariant(50.0) << false << none << QVariant(100.0);
    QTest::newRow("pressurised: 99.9 kPa/s refused")
        << "pressurised" << 1 << none << 0 << 0 << QVariant(99.9) << false << none << QVariant(100.0);
    QTest::newRow("pressurised: 60000 kPa/s refused")
        << "pressurised" << 1 << none << 0 << 0 << QVariant(60000.0) << false << none << QVariant(100.0);
    QTest::newRow("pressurised: 100 kPa/s kept")
        << "pressurised" << 1 << none << 0 << 0 << QVariant(100.0) << true << Record{{"loadingSpeed", kPa(100)}}
        << QVariant(100.0);
    QTest::newRow("pressurised: 50000 kPa/s kept")
        << "pressurised" << 1 << none << 0 << 0 << QVariant(50000.0) << true
        << Record{{"loadingSpeed", kPa(50000)}} << QVariant(50000.0);
    // On row 0 a speed of 0.05 is reduced to 0.02, while the next case stores the same speed
    // unchanged on row 2. The result therefore depends on where the step stands in the table.
    QTest::newRow("advancedKinematic: 0.05 on row 0 gives 0.02")
        << "advancedKinematic" << 3 << none << 0 << 0 << QVariant(0.05) << true
        << Record{{"loadingSpeed", mmPerMin(0.02)}} << QVariant(0.02);
    QTest::newRow("advancedKinematic: 0.05 on row 2 kept")
        << "advancedKinematic" << 3 << none << 2 << 0 << QVariant(0.05) << true
        << Record{{"loadingSpeed", mmPerMin(0.05)}} << QVariant(0.05);
    QTest::newRow("advancedKinematic: 0.01 on row 1 kept")
        << "advancedKinematic" << 3 << none << 1 << 0 << QVariant(0.01) << true
        << Record{{"loadingSpeed", mmPerMin(0.01)}} << QVariant(0.01);
    // Writing a target also sets the criterion from its unit, here 1 for deformation. The field
    // holds per cent, so 15 means 15 % and not a fraction. Both 0 and 100 are replaced by 15.
    QTest::newRow("advancedKinematic: relative 100 gives 15")
        << "advancedKinematic" << 1 << none << 0 << 2 << w(1, 100) << true
        << Record{{"criterion", 1}, {"deformationCriterion", 15}} << w(1, 15);
    QTest::newRow("advancedKinematic: relative 0 gives 15")
        << "advancedKinematic" << 1 << none << 0 << 2 << w(1, 0) << true
        << Record{{"criterion", 1}, {"deformationCriterion", 15}} << w(1, 15);
    QTest::newRow("advancedKinematic: relative 40 kept in per cent")
        << "advancedKinematic" << 1 << none << 0 << 2 << w(1, 40) << true
        << Record{{"criterion", 1}, {"deformationCriterion", 40}} << w(1, 40);
    // The way back: a target in unit 0 sets the criterion to 0 again and fills the pressure field.
    QTest::newRow("advancedKinematic: a target pressure")
        << "advancedKinematic" << 1 << Record{{"criterion", 1}} << 0 << 2 << w(0, 250) << true
        << Record{{"criterion", 0}, {"pressureCriterion", kPa(250)}} << w(0, 250);

    // Whole-test limits.
    QTest::newRow("maxDeform: (0, 12) shows (0, 12)")
        << "maxDeform" << 1 << none << 0 << 1 << w(0, 12) << true << none << w(0, 12);
    // In these one-row tables the expected record does not change even after an accepted write, so
    // the value shown is what these rows really test.
    QTest::newRow("maxDeform: an unknown unit refused")
        << "maxDeform" << 1 << none << 0 << 1 << w(3, 12) << false << none << w(1, 15);
    // The caption cell says yes to any edit and keeps its text, so a true result from column 0
    // proves nothing about storage.
    QTest::newRow("maxDeform: the caption stays")
        << "maxDeform" << 1 << none << 0 << 0 << QVariant(QStringLiteral("другое")) << true << none
        << QVariant(QStringLiteral("Критерий деформации завершения эксперимента"));
    QTest::newRow("maxDeform: column 2") << "maxDeform" << 1 << none << 0 << 2 << w(0, 1) << false << none
                                         << QVariant();
    QTest::newRow("maxPressure: no limit") << "maxPressure" << 1 << none << 0 << 1 << QVariant(-30.0) << true << none
                                           << QVariant(-30.0);
    QTest::newRow("maxPressure: the caption stays")
        << "maxPressure" << 1 << none << 0 << 0 << QVariant(7) << true << none
        << QVariant(QStringLiteral("Критерий давления завершения эксперимента"));
    QTest::newRow("maxPressure: column 2") << "maxPressure" << 1 << none << 0 << 2 << QVariant(1.0) << false << none
                                           << QVariant();
}

// Writes one cell and compares the whole record with the one read before the write plus the listed
// changes. A write that also touches a field it should leave alone therefore fails, even when the
// cell itself shows the right value.
void TestStepTables::substitutions()
{
    QFETCH(QString, table);
    QFETCH(int, rows);
    QFETCH(Record, setup);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, entered);
    QFETCH(bool, accepted);
    QFETCH(Record, changes);
    QFETCH(QVariant, shown);

    const StepTableRig rig = makeRig(table);
    // The one-row tables have no step interface, so this pointer is null for them. They already
    // have their row 0, and the rows and setup columns are ignored.
    if (rig.stepped) {
        rig.fill(rows);
        for (int i = 0; i < rows; ++i)
            rig.setRecord(i, setup);
    }
    // Read after the setup, so the setup need not be repeated among the expected changes.
    const Record before = rig.record(row);
    const QModelIndex cell = rig.model->index(row, column);

    QCOMPARE(rig.model->setData(cell, entered, Qt::EditRole), accepted);
    QString difference;
    QVERIFY2(sameRecord(rig.record(row), merged(before, changes), &difference), qPrintable(difference));
    const QVariant now = rig.model->data(cell, Qt::DisplayRole);
    QVERIFY2(sameCell(now, shown), qPrintable(describeCell(now) + QStringLiteral(" against ") + describeCell(shown)));
}

// Writing the criterion cell returns the fields the new criterion does not use to their defaults:
// 2.5 h for the final time and 0.05 for the stabilisation. Manual uses neither, stabilisation uses
// the second and time the first.
void TestStepTables::consolidationCriterionResets_data()
{
    QTest::addColumn<int>("criterion");
    QTest::addColumn<Record>("changes");

    // From a last step with a final time of 1 h and a stabilisation of 0.2.
    QTest::newRow("manual resets both") << 0 << Record{{"finalDuration", hours(2.5)}, {"stabilisation", 0.05}};
    QTest::newRow("stabilisation resets the final time") << 1 << Record{{"finalDuration", hours(2.5)}};
    QTest::newRow("time resets the stabilisation") << 2 << Record{{"stabilisation", 0.05}};
    // An unknown code is stored like any other but triggers no reset.
    QTest::newRow("another code resets nothing") << 7 << Record();
}

void TestStepTables::consolidationCriterionResets()
{
    QFETCH(int, criterion);
    QFETCH(Record, changes);

    const StepTableRig rig = makeRig(QStringLiteral("consolidation"));
    rig.fill(1);
    // Writes the record as a whole, which bypasses the reset a write to the criterion cell would
    // cause. Otherwise one of the two values under test would be back at its default before the
    // check begins. With a single row, row 0 is also the last one, whose criterion counts.
    rig.setRecord(0, Record{{"finalDuration", hours(1)}, {"stabilisation", 0.2}, {"criterion", 1}});
    const Record before = rig.record(0);
    QVERIFY(rig.model->setData(rig.model->index(0, ConsolidationModel::CriterionColumn), criterion));
    QString difference;
    // The new criterion is added to the expected changes as a double, since a record holds numbers
    // of that type only.
    QVERIFY2(sameRecord(rig.record(0), merged(before, merged(changes, Record{{"criterion", double(criterion)}})), &difference),
             qPrintable(difference));
}

// The time cell of this table hands out text and takes back either that text or a TimeInterval. An
// invalid entry in the second column means that nothing is written and the default is shown.
void TestStepTables::relaxationTimeText_data()
{
    QTest::addColumn<int>("criterion");
    QTest::addColumn<QVariant>("entered");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("shown");

    const double fifteen = minutes(15);
    QTest::newRow("default duration shown") << 1 << QVariant() << true << fifteen << "00 ч 15 м 00 с";
    // Text is parsed back to seconds: 1 h, 2 min and 3 s are 3600 + 120 + 3 = 3723.
    QTest::newRow("its own text taken back") << 1 << QVariant(QStringLiteral("01 ч 02 м 03 с")) << true
                                             << hours(1) + minutes(2) + 3 << "01 ч 02 м 03 с";
    // Hours do not wrap at a day: 30 h must appear as 30 and not as 6, both when shown and when
    // read from text.
    QTest::newRow("30 h shown and kept whole") << 1 << shortTime(hours(30)) << true << hours(30) << "30 ч 00 м 00 с";
    QTest::newRow("30 h as text") << 1 << QVariant(QStringLiteral("30 ч 00 м 00 с")) << true << hours(30)
                                  << "30 ч 00 м 00 с";
    // A plain number is refused, not taken as seconds, so the 15 min remain.
    QTest::newRow("a number changes nothing") << 1 << QVariant(120.0) << false << fifteen << "00 ч 15 м 00 с";
    QTest::newRow("a weighted value changes nothing") << 1 << w(0, 5) << false << fifteen << "00 ч 15 м 00 с";
    QTest::newRow("stabilisation time as a TimeInterval")
        << 2 << shortTime(minutes(3) + 20) << true << minutes(3) + 20 << "00 ч 03 м 20 с";
    QTest::newRow("stabilisation time as text") << 2 << QVariant(QStringLiteral("02 ч 00 м 05 с")) << true
                                                << hours(2) + 5 << "02 ч 00 м 05 с";
}

// One column serves two fields: criterion 1 reads and writes the duration, criterion 2 the
// stabilisation time. The test writes through the cell, looks at the field behind it and checks
// that the other field did not move.
void TestStepTables::relaxationTimeText()
{
    QFETCH(int, criterion);
    QFETCH(QVariant, entered);
    QFETCH(bool, accepted);
    QFETCH(double, stored);
    QFETCH(QString, shown);

    RelaxationLoadingModel model;
    model.insertStep(QModelIndex());
    RelaxationLoadingModel::Step step = model.step(0);
    step.criterion = criterion;
    model.setStep(model.index(0, 0), step);
    const QModelIndex time = model.index(0, RelaxationLoadingModel::TimeColumn);
    // Without an entry the cell is only read, and the accepted column has no meaning.
    if (entered.isValid())
        QCOMPARE(model.setData(time, entered), accepted);

    const RelaxationLoadingModel::Step now = model.step(0);
    QCOMPARE((criterion == 1 ? now.duration : now.stabilisationTime).value(), stored);
    // The type is checked before the text, because a variant of another type could convert to the
    // same string.
    QCOMPARE(model.data(time).userType(), int(QMetaType::QString));
    QCOMPARE(model.data(time).toString(), shown);
    // The other time is untouched.
    QCOMPARE((criterion == 1 ? now.stabilisationTime : now.duration).value(),
             (criterion == 1 ? step.stabilisationTime : step.duration).value());
}

// Fixes the messages the table logs about a speed it replaces or reduces, and which of its setters
// announce a change.
void TestStepTables::kinematicSpeedLogs()
{
    KinematicLoadingModel model;
    // An expected message must be named before the call that logs it, and one that does not come
    // fails the test. The first text of each pair is the signature of the logging function, so a
    // change to the signature has to be repeated here.
    QTest::ignoreMessage(QtDebugMsg, "virtual bool KinematicLoadingModel::setData(const QModelIndex&, const QVariant&, int)");
    QTest::ignoreMessage(QtDebugMsg, "value=25, слишком высокая скорость, по умолчанию будет 0.2");
    QVERIFY(model.setData(model.index(0, 0), 25.0));

    QVERIFY(model.setData(model.index(0, 0), 8.0));
    // Expected from the getter two lines below and not from the write above: 8 is stored as it is,
    // and the reduction to 5 happens on reading.
    QTest::ignoreMessage(QtDebugMsg, "Measurements::Speed KinematicLoadingModel::loadingSpeed() const");
    QTest::ignoreMessage(QtDebugMsg, "m_loadingSpeed=8, скорость будет занижена до 5.0");
    QCOMPARE(model.loadingSpeed().toMillimetersPerMinute(), 5.0);

    // setLoadingSpeed stores as given and announces the change; setData does not.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setLoadingSpeed(Speed::fromMillimetersPerMinute(3.0));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!changed.at(0).at(0).value<QModelIndex>().isValid());
    QCOMPARE(model.loadingSpeed(), Speed::fromMillimetersPerMinute(3.0));
    // These two writes go through setData and must add nothing, so the count stays at the one
    // signal from setLoadingSpeed. A view that sets a cell itself gets no notice from this table.
    QVERIFY(model.setData(model.index(0, 0), 2.0));
    QVERIFY(model.setData(model.index(0, 1), w(0, 10)));
    QCOMPARE(changed.count(), 1);
}

// --------------------------------------------------------------- cell presence

void TestStepTables::defaultCells_data()
{
    QTest::addColumn<QString>("table");
    // Row 0 of a new one-row table, or of a step table after insertStep with no index.
    QTest::addColumn<QVector<QVariant>>("cells");

    // A cell that has no meaning under the default criterion reads as an invalid variant, not as
    // zero. A manual step, for instance, has neither a stabilisation nor a time.
    const QVariant empty;
    QTest::newRow("loading: 25 kPa, manual") << "loading" << QVector<QVariant>{w(0, 25), 0, empty, empty};
    QTest::newRow("pressurise") << "pressurise"
                                << QVector<QVariant>{50.0, 2, w(0, 3), shortTime(minutes(15))};
    QTest::newRow("saturation") << "saturation"
                                << QVector<QVariant>{100.0, 0.0, 2, w(0, 3), shortTime(minutes(15))};
    // A single row is also the last one, so its time is the final time of 2.5 h. Code 2 means time
    // in this table and stabilisation in most others, which is why the stabilisation cell is empty
    // here and filled in the row below.
    QTest::newRow("consolidation") << "consolidation"
                                   << QVector<QVariant>{50.0, 2, empty, longTime(hours(2.5))};
    QTest::newRow("consolidationAlt") << "consolidationAlt"
                                      << QVector<QVariant>{50.0, 2, w(1, 0.15), shortTime(minutes(1))};
    QTest::newRow("deform") << "deform" << QVector<QVariant>{0, empty, empty};
    QTest::newRow("relaxation") << "relaxation" << QVector<QVariant>{w(0, 0.1), 0, empty, empty};
    QTest::newRow("advancedKinematic") << "advancedKinematic" << QVector<QVariant>{0.03, 0, w(0, 100)};
    QTest::newRow("kinematic") << "kinematic" << QVector<QVariant>{0.2, w(1, 15)};
    QTest::newRow("pressurised") << "pressurised" << QVector<QVariant>{100.0, w(1, 10)};
    QTest::newRow("maxDeform") << "maxDeform"
                               << QVector<QVariant>{QStringLiteral("Критерий деформации завершения эксперимента"),
                                                    w(1, 15)};
    QTest::newRow("maxPressure") << "maxPressure"
                                 << QVector<QVariant>{QStringLiteral("Критерий давления завершения эксперимента"),
                                                      150.0};
}

// Compares the number of columns as well, so a new column in a table fails here until its default
// is listed.
void TestStepTables::defaultCells()
{
    QFETCH(QString, table);
    QFETCH(QVector<QVariant>, cells);

    const StepTableRig rig = makeRig(table);
    // Step tables must start empty and give row 0 to the first insert. The one-row tables skip
    // this and must show one row from the start.
    if (rig.stepped) {
        QCOMPARE(rig.rows(), 0);
        QCOMPARE(rig.stepped->insertStep(QModelIndex()), 0);
    }
    QCOMPARE(rig.model->rowCount(), 1);
    QCOMPARE(rig.model->columnCount(), cells.size());
    for (int column = 0; column < cells.size(); ++column) {
        const QVariant now = rig.model->data(rig.model->index(0, column), Qt::DisplayRole);
        QVERIFY2(sameCell(now, cells.at(column)),
                 qPrintable(QStringLiteral("column %1: %2 against %3")
                                .arg(column)
                                .arg(describeCell(now), describeCell(cells.at(column)))));
    }
}

void TestStepTables::cellPresence_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("criterion");
    QTest::addColumn<QVector<int>>("empty");

    // Holds one table with three lists of empty columns, one list for each of the criterion codes
    // 0, 1 and 2. The loop below runs over the same three codes, so both must grow together.
    struct Presence
    {
        const char *table;
        QVector<int> empty[3];
    };
    // In most tables a manual step shows neither parameter, code 1 shows the time, and code 2
    // shows the stabilisation and the time. The column numbers shift with the columns in front:
    // saturation has a second pressure, so its pair is 3 and 4, and deform has no load column, so
    // its pair is 1 and 2. The time column of consolidation is not listed for any code, because it
    // shows a text when there is no time.
    const Presence tables[] = {
        {"loading", {{2, 3}, {2}, {}}},
        {"pressurise", {{2, 3}, {2}, {}}},
        {"saturation", {{3, 4}, {3}, {}}},
        {"consolidationAlt", {{2, 3}, {2}, {}}},
        {"deform", {{1, 2}, {1}, {}}},
        {"relaxation", {{2, 3}, {2}, {}}},
        // Its own codes: 0 target pressure, 1 target deformation.
        {"advancedKinematic", {{}, {}, {2}}},
        // A single step is the last one; its own codes: 0 manual, 1 stabilisation, 2 time.
        {"consolidation", {{2}, {}, {2}}},
    };
    for (const Presence &p : tables) {
        for (int criterion = 0; criterion < 3; ++criterion)
            QTest::addRow("%s: criterion %d", p.table, criterion) << p.table << criterion << p.empty[criterion];
    }
}

// Sets the criterion through its cell, as an editor would, and checks that exactly the listed
// columns are empty.
void TestStepTables::cellPresence()
{
    QFETCH(QString, table);
    QFETCH(int, criterion);
    QFETCH(QVector<int>, empty);

    const StepTableRig rig = makeRig(table);
    rig.fill(1);
    QVERIFY(rig.model->setData(rig.model->index(0, rig.criterionColumn), criterion));
    for (int column = 0; column < rig.model->columnCount(); ++column) {
        const QVariant value = rig.model->data(rig.model->index(0, column), Qt::DisplayRole);
        // The two sides must differ: a listed column has to be invalid and an unlisted one valid,
        // so both a missing and a surplus cell fail.
        QVERIFY2(value.isValid() != empty.contains(column),
                 qPrintable(QStringLiteral("column %1: %2").arg(column).arg(describeCell(value))));
        // An editor opens with what the cell displays, so the two roles have to agree, also on
        // being empty.
        QVERIFY(sameCell(rig.model->data(rig.model->index(0, column), Qt::EditRole), value));
    }
}

// In this table the last row ends the consolidation and is the only one whose criterion counts.
// Whether a cell can be edited and whether it shows something are listed apart, because they do
// not always go together.
void TestStepTables::consolidationCells_data()
{
    QTest::addColumn<bool>("last");
    QTest::addColumn<int>("criterion");
    QTest::addColumn<QVector<bool>>("editable");
    QTest::addColumn<QVector<bool>>("shown");
    QTest::addColumn<QVariant>("time");

    const QVariant fullConsolidation(QStringLiteral("100% консолидация"));
    // The three inner cases expect the same result for different criteria: pressure and a time of
    // 5 min, with the two middle columns empty and locked.
    QTest::newRow("inner row, manual") << false << 0 << QVector<bool>{true, false, false, true}
                                       << QVector<bool>{true, false, false, true} << longTime(minutes(5));
    QTest::newRow("inner row, stabilisation") << false << 1 << QVector<bool>{true, false, false, true}
                                              << QVector<bool>{true, false, false, true} << longTime(minutes(5));
    QTest::newRow("inner row, time") << false << 2 << QVector<bool>{true, false, false, true}
                                     << QVector<bool>{true, false, false, true} << longTime(minutes(5));
    // The time column shows a text but cannot be edited, as a manual step has no time to enter.
    QTest::newRow("last row, manual") << true << 0 << QVector<bool>{true, true, false, false}
                                      << QVector<bool>{true, true, false, true} << fullConsolidation;
    QTest::newRow("last row, stabilisation") << true << 1 << QVector<bool>{true, true, true, true}
                                             << QVector<bool>{true, true, true, true} << fullConsolidation;
    QTest::newRow("last row, time") << true << 2 << QVector<bool>{true, true, false, true}
                                    << QVector<bool>{true, true, false, true} << longTime(hours(2.5));
    // A code outside the three known ones leaves all four cells editable while the stabilisation
    // and time cells read empty.
    QTest::newRow("last row, another code") << true << 5 << QVector<bool>{true, true, true, true}
                                            << QVector<bool>{true, true, false, false} << QVariant();
}

void TestStepTables::consolidationCells()
{
    QFETCH(bool, last);
    QFETCH(int, criterion);
    QFETCH(QVector<bool>, editable);
    QFETCH(QVector<bool>, shown);
    QFETCH(QVariant, time);

    ConsolidationModel model;
    ConsolidationModel::Step step;
    step.criterion = criterion;
    // Both rows get the same criterion, so the inner row holds one too and the test can show that
    // it is ignored there. Adding a row after this one would make row 1 an inner row.
    model.addStep(step);
    model.addStep(step);
    const int row = last ? 1 : 0;
    QCOMPARE(model.isLastStep(row), last);
    for (int column = 0; column < ConsolidationModel::ColumnCount; ++column) {
        const QModelIndex index = model.index(row, column);
        const Qt::ItemFlags expected = editable.at(column)
            ? Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled
            : Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        QCOMPARE(model.flags(index), expected);
        QCOMPARE(model.data(index).isValid(), shown.at(column));
    }
    const QVariant now = model.data(model.index(row, ConsolidationModel::TimeColumn));
    QVERIFY2(sameCell(now, time), qPrintable(describeCell(now)));
    // The default of 0.05 is shown as 5 per cent.
    if (last && criterion == ConsolidationModel::Stabilisation)
        QCOMPARE(model.data(model.index(row, ConsolidationModel::StabilisationColumn)).toDouble(), 5.0);
}

// ----------------------------------------------------------------- round trips

void TestStepTables::cellRoundTrip_data()
{
    QTest::addColumn<QString>("table");
    // Written into two rows; the one-row tables get it through setData.
    QTest::addColumn<Record>("setup");
    QTest::addColumn<QVector<QVariant>>("cells");

    // 3 h, 7 min and 9 s make 10800 + 420 + 9 = 11229 s. None of the three parts is zero, so
    // losing one of them changes the value. The stabilisation time is set 60 s later wherever both
    // are given, so a mix-up of the two fields is seen.
    const double time = hours(3) + minutes(7) + 9;
    const QVector<QVariant> noCells;
    for (int criterion = 0; criterion < 3; ++criterion) {
        const double c = criterion;
        QTest::addRow("loading: pressure, criterion %d", criterion)
            << "loading"
            << Record{{"pressure", kPa(123.4)}, {"criterion", c}, {"stabilisationAbsolute", mm(0.37)},
                      {"duration", time}, {"stabilisationTime", time + 60}}
            << noCells;
        QTest::addRow("loading: force, relative, criterion %d", criterion)
            << "loading"
            << Record{{"force", 456.7}, {"loadUnit", 1}, {"criterion", c}, {"stabilisationType", 1},
                      {"stabilisationRelative", 0.007}, {"duration", time}, {"stabilisationTime", time + 60}}
            << noCells;
        // Together the absolute and relative variants pass through both fields behind the
        // stabilisation cell. The relative 0.007 is shown as 0.7 and has to come back as 0.007.
        QTest::addRow("pressurise: absolute, criterion %d", criterion)
            << "pressurise"
            << Record{{"cellPressure", kPa(345.6)}, {"criterion", c}, {"stabilisationAbsolute", kPa(4.2)},
                      {"duration", time}, {"stabilisationTime", time + 60}}
            << noCells;
        QTest::addRow("pressurise: relative, criterion %d", criterion)
            << "pressurise"
            << Record{{"cellPressure", kPa(345.6)}, {"criterion", c}, {"stabilisationType", 1},
                      {"stabilisationRelative", 0.007}, {"duration", time}}
            << noCells;
        QTest::addRow("saturation: absolute, criterion %d", criterion)
            << "saturation"
            << Record{{"cellPressure", kPa(456.7)}, {"diffPressure", kPa(-12.5)}, {"criterion", c},
                      {"stabilisationAbsolute", kPa(2.5)}, {"duration", time}}
            << noCells;
        QTest::addRow("saturation: relative, criterion %d", criterion)
            << "saturation"
            << Record{{"cellPressure", kPa(456.7)}, {"criterion", c}, {"stabilisationType", 1},
                      {"stabilisationRelative", 0.033}, {"duration", time}}
            << noCells;
        QTest::addRow("consolidationAlt: absolute, criterion %d", criterion)
            << "consolidationAlt"
            << Record{{"cellPressure", kPa(-40)}, {"criterion", c}, {"stabilisationType", 0},
                      {"stabilisationAbsolute", 0.42e-6}, {"duration", time}, {"stabilisationTime", time + 60}}
            << noCells;
        QTest::addRow("consolidationAlt: relative, criterion %d", criterion)
            << "consolidationAlt"
            << Record{{"cellPressure", kPa(2794)}, {"criterion", c}, {"stabilisationRelative", 0.007}}
            << noCells;
        QTest::addRow("deform: relative, criterion %d", criterion)
            << "deform"
            << Record{{"criterion", c}, {"stabilisationType", 1}, {"stabilisationRelative", 0.007},
                      {"duration", time}, {"stabilisationTime", time + 60}}
            << noCells;
        QTest::addRow("deform: pressure, criterion %d", criterion)
            << "deform" << Record{{"criterion", c}, {"stabilisationType", 2}, {"stabilisationPressure", kPa(7.5)}}
            << noCells;
        QTest::addRow("relaxation: deformation, criterion %d", criterion)
            << "relaxation"
            << Record{{"deformation", mm(0.37)}, {"criterion", c}, {"stabilisationPressure", kPa(65.5)},
                      {"duration", time}, {"stabilisationTime", time + 60}}
            << noCells;
        QTest::addRow("relaxation: relative, criterion %d", criterion)
            << "relaxation" << Record{{"pressureRelative", 33.3}, {"targetType", 1}, {"criterion", c}} << noCells;
        // This table has two criteria, 0 for a pressure and 1 for a deformation. Under code 2 its
        // target cell would be empty and there would be nothing to write back.
        if (criterion < 2) {
            QTest::addRow("advancedKinematic: criterion %d", criterion)
                << "advancedKinematic"
                << Record{{"loadingSpeed", mmPerMin(0.015)}, {"criterion", c}, {"pressureCriterion", kPa(321.5)},
                          {"deformationCriterion", 7.5}}
                << noCells;
        }
    }
    // The consolidation table uses only the last row's criterion, and every
    // write of it resets the fields the criterion leaves unused.
    QTest::newRow("consolidation: manual") << "consolidation"
                                           << Record{{"cellPressure", kPa(123.4)}, {"criterion", 0},
                                                     {"duration", time}}
                                           << noCells;
    QTest::newRow("consolidation: stabilisation")
        << "consolidation"
        << Record{{"cellPressure", kPa(123.4)}, {"criterion", 1}, {"stabilisation", 0.007}, {"duration", time}}
        << noCells;
    // The record goes into both rows, so the inner time needs a value of its own: 12 h is the most
    // an inner row keeps. The last row uses the final time.
    QTest::newRow("consolidation: time")
        << "consolidation"
        << Record{{"cellPressure", kPa(123.4)}, {"criterion", 2}, {"duration", hours(12)}, {"finalDuration", time}}
        << noCells;

    // One-row tables are set through their cells, one entry for each column. An invalid entry, as
    // in the caption column of the limits, is not written.
    QTest::newRow("kinematic: millimetres") << "kinematic" << Record()
                                            << QVector<QVariant>{QVariant(1.7), w(0, 12.5)};
    QTest::newRow("kinematic: per cent") << "kinematic" << Record() << QVector<QVariant>{QVariant(0.7), w(1, 0.7)};
    QTest::newRow("pressurised: millimetres") << "pressurised" << Record()
                                              << QVector<QVariant>{QVariant(250.5), w(0, 3.3)};
    QTest::newRow("pressurised: per cent") << "pressurised" << Record()
                                           << QVector<QVariant>{QVariant(49999.0), w(1, 0.7)};
    QTest::newRow("maxDeform: millimetres") << "maxDeform" << Record() << QVector<QVariant>{QVariant(), w(0, 7.7)};
    QTest::newRow("maxDeform: per cent") << "maxDeform" << Record() << QVector<QVariant>{QVariant(), w(1, 0.7)};
    QTest::newRow("maxPressure") << "maxPressure" << Record() << QVector<QVariant>{QVariant(), QVariant(77.7)};
}

// Opening a cell and confirming it without a change must alter nothing. Each filled cell is read,
// written back as it is, and then compared both as a record and as a cell.
void TestStepTables::cellRoundTrip()
{
    QFETCH(QString, table);
    QFETCH(Record, setup);
    QFETCH(QVector<QVariant>, cells);

    const StepTableRig rig = makeRig(table);
    if (rig.stepped) {
        rig.fill(2);
        // Both rows get the same record, which makes the consolidation table go through its inner
        // and its last row, and advancedKinematic through the row with the speed limit and one
        // after it.
        rig.setRecord(0, setup);
        rig.setRecord(1, setup);
    } else {
        for (int column = 0; column < cells.size(); ++column) {
            if (cells.at(column).isValid())
                QVERIFY(rig.model->setData(rig.model->index(0, column), cells.at(column)));
        }
    }
    for (int row = 0; row < rig.rows(); ++row) {
        for (int column = 0; column < rig.model->columnCount(); ++column) {
            const QModelIndex index = rig.model->index(row, column);
            const QVariant shown = rig.model->data(index, Qt::EditRole);
            // A cell that is empty under this criterion has no value to hand back.
            if (!shown.isValid())
                continue;
            // Read again for every cell, so that a changed field is reported for the column whose
            // write changed it.
            const Record before = rig.record(row);
            QVERIFY(rig.model->setData(index, shown, Qt::EditRole));
            QString difference;
            QVERIFY2(sameRecord(rig.record(row), before, &difference),
                     qPrintable(QStringLiteral("row %1, column %2: %3").arg(row).arg(column).arg(difference)));
            const QVariant again = rig.model->data(index, Qt::EditRole);
            QVERIFY2(sameCell(again, shown),
                     qPrintable(QStringLiteral("row %1, column %2: %3 against %4")
                                    .arg(row)
                                    .arg(column)
                                    .arg(describeCell(again), describeCell(shown))));
        }
    }
}

// Covers the direct path, by which whole steps are stored without the checks of the cells. Unknown
// codes, negative times and pressures beyond the limits must all come back as given.
void TestStepTables::setStepRoundTrip_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("byRow");
    QTest::addColumn<Record>("step");

    // Out of range on purpose: whole records take no limits.
    const QMap<QString, Record> records{
        {"loading",
         {{"pressure", kPa(-5)}, {"force", -7e6}, {"criterion", 9}, {"stabilisationType", 4}, {"loadUnit", 3},
          {"stabilisationAbsolute", mm(-2)}, {"stabilisationRelative", 12.5}, {"duration", hours(300)},
          {"stabilisationTime", -5}}},
        {"pressurise",
         {{"cellPressure", kPa(99999)}, {"criterion", -1}, {"stabilisationType", 6}, {"stabilisationAbsolute", kPa(-3)},
          {"stabilisationRelative", 7}, {"duration", hours(30)}, {"stabilisationTime", 0.25}}},
        {"saturation",
         {{"cellPressure", kPa(-100)}, {"diffPressure", kPa(5e5)}, {"criterion", 11}, {"stabilisationType", 2},
          {"stabilisationAbsolute", kPa(1e4)}, {"stabilisationRelative", -0.5}, {"duration", hours(48)}}},
        {"consolidation",
         {{"cellPressure", kPa(9000)}, {"criterion", 4}, {"stabilisation", 0}, {"duration", hours(100)},
          {"finalDuration", 1}}},
        {"consolidationAlt",
         {{"cellPressure", 0}, {"criterion", 3}, {"stabilisationType", 5}, {"stabilisationAbsolute", 0},
          {"stabilisationRelative", 0}, {"duration", hours(25)}, {"stabilisationTime", -60}}},
        {"deform",
         {{"criterion", 8}, {"stabilisationType", 9}, {"stabilisationAbsolute", mm(1e4)},
          {"stabilisationRelative", 3}, {"stabilisationPressure", kPa(-1)}, {"duration", 0}, {"stabilisationTime", 0.5}}},
        {"relaxation",
         {{"pressure", kPa(-1)}, {"pressureRelative", 500}, {"deformation", mm(-3)}, {"targetType", 2},
          {"duration", hours(30)}, {"stabilisationTime", 0}, {"stabilisationPressure", kPa(1e6)}, {"criterion", 6}}},
        {"advancedKinematic",
         {{"loadingSpeed", mmPerMin(100)}, {"pressureCriterion", kPa(-5)}, {"deformationCriterion", 250},
          {"criterion", 3}}},
    };
    // The second variant exists just for the tables whose rig offers a write by row number. The
    // function object is empty for the others and must not be called.
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        QTest::addRow("%s", qPrintable(it.key())) << it.key() << false << it.value();
        if (makeRig(it.key()).setRecordByRow)
            QTest::addRow("%s by row", qPrintable(it.key())) << it.key() << true << it.value();
    }
}

void TestStepTables::setStepRoundTrip()
{
    QFETCH(QString, table);
    QFETCH(bool, byRow);
    QFETCH(Record, step);

    const StepTableRig rig = makeRig(table);
    // The middle one of three rows is written, so a write that is off by one in either direction
    // damages a neighbour and is caught below.
    rig.fillMarked(3);
    if (byRow)
        rig.setRecordByRow(1, step);
    else
        rig.setRecord(1, step);
    // The comparison uses the equality of the records and not sameRecord, since nothing is
    // converted on this path and the numbers must come back exactly.
    QCOMPARE(rig.record(1), stepOf(rig, step));
    QCOMPARE(rig.record(0), stepOf(rig, rig.marked(0)));
    QCOMPARE(rig.record(2), stepOf(rig, rig.marked(2)));
}

// Weighted values are compared inside variants and sent through a queued connection. Both depend
// on the registrations made in initTestCase, and both are tried here.
void TestStepTables::weightedValueTravels()
{
    // Two variants of equal pairs compare equal whatever lies in the padding.
    QVERIFY(QMetaType::hasRegisteredComparators<WeightedValue>());
    for (int i = 0; i < 20; ++i) {
        // The same pair is built in two ways, through the helper of the step cells and directly,
        // to show that both give the same variant type. The two inequalities then change the unit
        // and the value separately.
        const QVariant a = w(1, 0.1 * i);
        const QVariant b = QVariant::fromValue(qMakePair(1, 0.1 * i));
        QCOMPARE(a, b);
        QVERIFY(a != w(0, 0.1 * i));
        QVERIFY(a != w(1, 0.1 * i + 1));
    }
    QCOMPARE(w(2, 10).value<WeightedValue>(), WeightedValue(2, 10.0));

    QList<WeightedValue> received;
    connect(this, &TestStepTables::weightedSent, this,
            [&received](QPair<int, double> value) { received << value; }, Qt::QueuedConnection);
    emit weightedSent(WeightedValue(1, 0.15));
    // Still empty here because a queued slot runs from the event loop. The next line runs the loop
    // until the pair arrives, so the pair must have been copied on the way.
    QVERIFY(received.isEmpty());
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.first(), WeightedValue(1, 0.15));
}

// The words are matched exactly. In the cases that should not match, the criterion beforehand
// differs from the one the word resembles, so a looser comparison would change it and be seen.
void TestStepTables::setCriterion_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");

    QTest::newRow("Stabilisation") << "Stabilisation" << 0 << 2;
    QTest::newRow("Duration") << "Duration" << 0 << 1;
    QTest::newRow("Manual") << "Manual" << 2 << 0;
    // A comparison that ignored case would give 1.
    QTest::newRow("duration in lower case") << "duration" << 2 << 2;
    // Trimming the word would give 0.
    QTest::newRow("a word with a blank") << "Manual " << 1 << 1;
    QTest::newRow("empty") << "" << 1 << 1;
}

// Two step types have a setCriterion of their own, and the same words must have the same effect in
// both.
void TestStepTables::setCriterion()
{
    QFETCH(QString, word);
    QFETCH(int, before);
    QFETCH(int, after);

    SteppedPressuriseModel::Step pressurise;
    pressurise.criterion = before;
    pressurise.setCriterion(word);
    QCOMPARE(pressurise.criterion, after);

    AdvancedSaturationModel::Step saturation;
    saturation.criterion = before;
    saturation.setCriterion(word);
    QCOMPARE(saturation.criterion, after);
}

// ------------------------------------------------------------ whole-step writes

void TestStepTables::wholeStepSignals_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("call");
    // For addStep this is the number of steps afterwards: two rows and one more give 3. For
    // setData it is 1 for true. The other calls return nothing and leave the -1 the test begins
    // with.
    QTest::addColumn<int>("returned");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("changed");
    QTest::addColumn<int>("reset");
    QTest::addColumn<QVector<int>>("roles");

    const QVector<int> none;
    const QVector<int> edit{Qt::EditRole};
    for (const QString &table : stepTableNames()) {
        const StepTableRig rig = makeRig(table);
        const bool kinematic = table == QLatin1String("advancedKinematic");
        // Not every rig can add a record or write one by row number, so these cases are made only
        // where the function is there.
        if (rig.addRecord) {
            QTest::addRow("%s: addStep", qPrintable(table))
                << table << "addStep" << 3 << 3 << 1 << (kinematic ? 1 : 0) << 0 << none;
        }
        QTest::addRow("%s: setStep", qPrintable(table))
            << table << "setStep" << -1 << 2 << 0 << 1 << 0 << (kinematic ? edit : none);
        if (rig.setRecordByRow) {
            QTest::addRow("%s: setStep by row", qPrintable(table))
                << table << "setStepByRow" << -1 << 2 << 0 << 1 << 0 << (kinematic ? edit : none);
        }
        // The table must ignore the index of a removed row: no signal, and both remaining rows as
        // they were.
        QTest::addRow("%s: setStep past the end", qPrintable(table))
            << table << "setStepPastEnd" << -1 << 2 << 0 << 0 << 0 << none;
        QTest::addRow("%s: setData", qPrintable(table))
            << table << "setData" << 1 << 2 << 0 << 1 << 0 << (kinematic ? edit : none);
    }
    // Clearing empties the table and emits both a reset and a dataChanged over the whole table,
    // but no rowsRemoved.
    QTest::newRow("advancedKinematic: clear") << "advancedKinematic" << "clear" << -1 << 0 << 0 << 1 << 1 << none;
}

// The call is chosen by its name from the data row. The written record carries mark 7, which none
// of the filled rows has, so it cannot be confused with what was there before.
void TestStepTables::wholeStepSignals()
{
    QFETCH(QString, table);
    QFETCH(QString, call);
    QFETCH(int, returned);
    QFETCH(int, count);
    QFETCH(int, inserted);
    QFETCH(int, changed);
    QFETCH(int, reset);
    QFETCH(QVector<int>, roles);

    const StepTableRig rig = makeRig(table);
    // An index of a row removed since it was taken.
    rig.fillMarked(3);
    // The index is taken for row 2 of 3 and that row is then removed, which leaves it one past the
    // end of the two rows used from here on.
    const QModelIndex stale = rig.model->index(2, 0);
    rig.stepped->removeStep(stale);
    rig.fillMarked(2);
    Signals spy(rig.model.get());
    int result = -1;
    if (call == QLatin1String("addStep"))
        result = rig.addRecord(rig.marked(7));
    else if (call == QLatin1String("setStep"))
        rig.setRecord(1, rig.marked(7));
    else if (call == QLatin1String("setStepByRow"))
        rig.setRecordByRow(1, rig.marked(7));
    else if (call == QLatin1String("setStepPastEnd"))
        rig.setRecordAt(stale, rig.marked(7));
    else if (call == QLatin1String("setData"))
        result = rig.model->setData(rig.model->index(1, rig.criterionColumn), 1) ? 1 : 0;
    else if (call == QLatin1String("clear"))
        static_cast<AdvancedKinematicLoadingModel *>(rig.stepped)->clear();

    QCOMPARE(result, returned);
    QCOMPARE(rig.rows(), count);
    QCOMPARE(spy.inserted.count(), inserted);
    QCOMPARE(spy.removed.count(), 0);
    QCOMPARE(spy.changed.count(), changed);
    QCOMPARE(spy.reset.count(), reset);
    // Every dataChanged is looked at, and each must cover the whole table and name the expected
    // roles.
    for (int i = 0; i < changed; ++i) {
        QVERIFY(spy.changedOverWholeTable(i));
        QCOMPARE(spy.changed.at(i).at(2).value<QVector<int>>(), roles);
    }
    // The prefix covers the writes by index and by row, which must both have changed row 1. The
    // write past the end has the same prefix and is checked on its own below.
    if (call.startsWith(QLatin1String("setStep")) && call != QLatin1String("setStepPastEnd"))
        QCOMPARE(rig.record(1), stepOf(rig, rig.marked(7)));
    if (call == QLatin1String("addStep"))
        QCOMPARE(rig.record(2), stepOf(rig, rig.marked(7)));
    if (call == QLatin1String("setStepPastEnd")) {
        QCOMPARE(rig.record(0), stepOf(rig, rig.marked(0)));
        QCOMPARE(rig.record(1), stepOf(rig, rig.marked(1)));
    }
}

// The two tables here can take a new version of a step while a program runs. They differ in one
// point: saturation keeps the cell pressure it is given, while advancedKinematic puts the speed
// through its limits.
void TestStepTables::editStep_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<Record>("step");
    QTest::addColumn<bool>("done");
    QTest::addColumn<Record>("stored");
    // dataChanged: one per cell written, then one over the row.
    QTest::addColumn<int>("changed");

    // The running step's applied cell pressure is written back as it is, also
    // at the pore maximum (1000 kPa), where an entry would be limited.
    QTest::newRow("saturation: the applied cell pressure is kept")
        << "saturation" << 1
        << Record{{"cellPressure", kPa(1000)}, {"diffPressure", kPa(15)}, {"criterion", 1}, {"duration", minutes(20)}}
        << true
        << Record{{"cellPressure", kPa(1000)}, {"diffPressure", kPa(15)}, {"criterion", 1}, {"duration", minutes(20)}}
        << 6;
    // Six signals are one for each of the five columns and one for the row. For advancedKinematic
    // they are 3 + 1 = 4.
    QTest::newRow("saturation: relative stabilisation")
        << "saturation" << 0
        << Record{{"cellPressure", kPa(300)}, {"stabilisationType", 1}, {"stabilisationRelative", 0.25}} << true
        << Record{{"cellPressure", kPa(300)}, {"stabilisationType", 1}, {"stabilisationRelative", 0.25}} << 6;
    // A row that is not there must lead to no signal and no change in the three rows that are.
    QTest::newRow("saturation: a row past the end") << "saturation" << 5 << Record{{"cellPressure", kPa(300)}}
                                                     << false << Record() << 0;
    // The 0.05 mm/min become 0.02 because the step is on row 0. The next case sends the same speed
    // to row 2, where it is kept.
    QTest::newRow("advancedKinematic: the table's limits apply")
        << "advancedKinematic" << 0
        << Record{{"loadingSpeed", mmPerMin(0.05)}, {"criterion", 1}, {"deformationCriterion", 40}} << true
        << Record{{"loadingSpeed", mmPerMin(0.02)}, {"criterion", 1}, {"deformationCriterion", 40}} << 4;
    QTest::newRow("advancedKinematic: target pressure on row 2")
        << "advancedKinematic" << 2 << Record{{"loadingSpeed", mmPerMin(0.05)}, {"pressureCriterion", kPa(600)}}
        << true << Record{{"loadingSpeed", mmPerMin(0.05)}, {"pressureCriterion", kPa(600)}} << 4;
    QTest::newRow("advancedKinematic: row 5 of 3") << "advancedKinematic" << 5
                                                   << Record{{"loadingSpeed", mmPerMin(0.01)}} << false << Record()
                                                   << 0;
}

// Replaces one step out of three and checks that the others are unchanged, then looks at the last
// signal, which has to span the edited row from its first to its last column.
void TestStepTables::editStep()
{
    QFETCH(QString, table);
    QFETCH(int, row);
    QFETCH(Record, step);
    QFETCH(bool, done);
    QFETCH(Record, stored);
    QFETCH(int, changed);

    const StepTableRig rig = makeRig(table);
    rig.fill(3);
    QList<Record> before;
    for (int i = 0; i < 3; ++i)
        before << rig.record(i);
    Signals spy(rig.model.get());

    // Build the step through a scratch table of the same kind.
    const StepTableRig scratch = makeRig(table);
    // The step types differ from table to table, so the record is turned into a step by a second
    // table. A whole-record write applies no limits, so 1000 kPa and 0.05 mm/min reach editStep as
    // they stand in the data.
    scratch.fill(1);
    scratch.setRecord(0, step);
    // The casts rely on the table name, so a data row for a third table needs a branch here. The
    // result is compared for advancedKinematic only; for saturation a refused edit is recognised
    // by the missing signals and the unchanged rows.
    if (table == QLatin1String("saturation")) {
        auto *model = static_cast<AdvancedSaturationModel *>(rig.stepped);
        model->editStep(row, static_cast<AdvancedSaturationModel *>(scratch.stepped)->step(0));
    } else {
        auto *model = static_cast<AdvancedKinematicLoadingModel *>(rig.stepped);
        QCOMPARE(model->editStep(row, static_cast<AdvancedKinematicLoadingModel *>(scratch.stepped)->step(0)), done);
    }

    QCOMPARE(spy.changed.count(), changed);
    QCOMPARE(spy.inserted.count() + spy.removed.count() + spy.reset.count(), 0);
    for (int i = 0; i < 3; ++i) {
        // If the edit was refused, the row is compared with its earlier record like its
        // neighbours.
        const Record expected = done && i == row ? stepOf(rig, stored) : before.at(i);
        QString difference;
        QVERIFY2(sameRecord(rig.record(i), expected, &difference),
                 qPrintable(QStringLiteral("row %1: %2").arg(i).arg(difference)));
    }
    if (changed > 0) {
        const QList<QVariant> last = spy.changed.last();
        const int lastColumn = rig.model->columnCount() - 1;
        QCOMPARE(last.at(0).value<QModelIndex>(), rig.model->index(row, 0));
        QCOMPARE(last.at(1).value<QModelIndex>(), rig.model->index(row, lastColumn));
        QVERIFY(last.at(2).value<QVector<int>>().isEmpty());
    }
}

// Among the one-row tables, maxPressure is the one that announces a new value set through a cell.
// The others change silently, so a caller that writes to them has to refresh its views itself.
void TestStepTables::oneRowSignals_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("shown");
    QTest::addColumn<int>("changed");

    QTest::newRow("kinematic: speed") << "kinematic" << "setData" << 0 << QVariant(1.0) << QVariant(1.0) << 0;
    QTest::newRow("kinematic: target") << "kinematic" << "setData" << 1 << w(0, 3) << w(0, 3) << 0;
    QTest::newRow("pressurised: rate") << "pressurised" << "setData" << 0 << QVariant(200.0) << QVariant(200.0) << 0;
    QTest::newRow("pressurised: target") << "pressurised" << "setData" << 1 << w(1, 3) << w(1, 3) << 0;
    QTest::newRow("maxDeform: value") << "maxDeform" << "setData" << 1 << w(0, 12) << w(0, 12) << 0;
    // The write is accepted but changes nothing, so no signal is due, not even from maxPressure
    // two cases later.
    QTest::newRow("maxDeform: caption") << "maxDeform" << "setData" << 0 << QVariant(1)
                                        << QVariant(QStringLiteral("Критерий деформации завершения эксперимента")) << 0;
    QTest::newRow("maxPressure: value") << "maxPressure" << "setData" << 1 << QVariant(12.5) << QVariant(12.5) << 1;
    QTest::newRow("maxPressure: caption") << "maxPressure" << "setData" << 0 << QVariant(1)
                                          << QVariant(QStringLiteral("Критерий давления завершения эксперимента")) << 0;
    // Zero is a value like any other here and must not bring back the default of 150.
    QTest::newRow("maxPressure: setValue(0)") << "maxPressure" << "setValue" << 1 << QVariant(0.0) << QVariant(0.0)
                                              << 1;
}

// Besides the number of dataChanged signals, the sum over all four kinds is compared, so an
// unexpected reset or insertion fails as well.
void TestStepTables::oneRowSignals()
{
    QFETCH(QString, table);
    QFETCH(QString, call);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QVariant, shown);
    QFETCH(int, changed);

    const StepTableRig rig = makeRig(table);
    Signals spy(rig.model.get());
    if (call == QLatin1String("setValue"))
        static_cast<MaxPressureModel *>(rig.model.get())->setValue(value.toDouble());
    else
        QVERIFY(rig.model->setData(rig.model->index(0, column), value));
    QVERIFY(sameCell(rig.model->data(rig.model->index(0, column)), shown));
    QCOMPARE(spy.changed.count(), changed);
    QCOMPARE(spy.total(), changed);
    for (int i = 0; i < changed; ++i) {
        QVERIFY(spy.changedOverWholeTable(i));
        QCOMPARE(spy.changed.at(i).at(2).value<QVector<int>>(), QVector<int>{Qt::EditRole});
    }
}

// ---------------------------------------------------------------- titles, roles

void TestStepTables::titles_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("titles");

    const QString criterion = QStringLiteral("Критерий перехода\nк следующей ступени");
    const QString stabilisation = QStringLiteral("Параметр стабилизации");
    const QString time = QStringLiteral("Время");
    const QString limits = QStringLiteral("Общие критерии действующие на протяжении\n всего времени эксперимента");
    QTest::newRow("loading") << "loading"
                             << QStringList{"Вертикальное давление,\nσ1", criterion, stabilisation, time};
    // This table and deviator appear in the titles test but have no rows of their own in the other
    // data sets written out by name.
    QTest::newRow("shear") << "shear" << QStringList{"Касательное напряжение", criterion, stabilisation, time};
    QTest::newRow("deviator") << "deviator"
                              << QStringList{"Осевое напряжение,\nσ1 - σ3", criterion, stabilisation, time};
    QTest::newRow("pressurise") << "pressurise"
                                << QStringList{"Всестороннее давление,\nσ3", criterion, stabilisation, time};
    QTest::newRow("saturation") << "saturation"
                                << QStringList{"Всестороннее\nдавление, σ3", "Дифференциальное\nдавление, σ3 - u",
                                               criterion, "Параметр\nстабилизации", time};
    QTest::newRow("consolidation") << "consolidation"
                                   << QStringList{"Всестороннее давление,\nσ3", "Критерий завершения\n ступени",
                                                  "Параметр\nстабилизации", time};
    QTest::newRow("consolidationAlt") << "consolidationAlt"
                                      << QStringList{"Всестороннее давление,\nσ3", criterion, stabilisation, time};
    QTest::newRow("deform") << "deform" << QStringList{criterion, stabilisation, time};
    QTest::newRow("relaxation") << "relaxation"
                                << QStringList{"Целевое значение", criterion, "Параметр стабилизации\nКПа", time};
    QTest::newRow("advancedKinematic") << "advancedKinematic"
                                       << QStringList{"Скорость нагружения", "Критерий завершения", "Целевое значение"};
    QTest::newRow("kinematic") << "kinematic"
                               << QStringList{"Скорость нагружения,\nv", "Целевая деформация,\nε"};
    QTest::newRow("pressurised") << "pressurised"
                                 << QStringList{"Скорость нагружения,\nv", "Целевая деформация,\nε"};
    QTest::newRow("maxDeform") << "maxDeform" << QStringList{limits, "Значение"};
    QTest::newRow("maxPressure") << "maxPressure" << QStringList{limits, "Значение"};
}

// Compares the headers of a table with the list and makes sure that the section after the last
// column has no title.
void TestStepTables::titles()
{
    QFETCH(QString, table);
    QFETCH(QStringList, titles);

    const StepTableRig rig = makeRig(table);
    QCOMPARE(rig.model->columnCount(), titles.size());
    for (int column = 0; column < titles.size(); ++column)
        QCOMPARE(rig.model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), titles.at(column));
    QVERIFY(!rig.model->headerData(titles.size(), Qt::Horizontal, Qt::DisplayRole).isValid());
    // The cast succeeds for the static loading tables and gives null for the rest, including
    // one-row tables, whose step pointer is null to begin with.
    if (auto *loading = dynamic_cast<SteppedLoadingModel *>(rig.stepped)) {
        QCOMPARE(loading->headerList(), titles);
        // Only the load column tells the static loading tables apart.
        const QStringList compression = StaticCompressionModel().headerList();
        QCOMPARE(titles.mid(1), compression.mid(1));
        // The equality is compared with the table name, so the first title must match that of the
        // compression table for "loading" and must differ for the other loading tables.
        QCOMPARE(titles.first() == compression.first(), table == QLatin1String("loading"));
    }
    if (auto *deform = dynamic_cast<DeformModel *>(rig.stepped))
        QCOMPARE(deform->headerList(), titles);
}

void TestStepTables::verticalHeader_data()
{
    QTest::addColumn<QString>("table");
    for (const QString &table : stepTableNames())
        QTest::addRow("%s", qPrintable(table)) << table;
}

// Steps are numbered from 1 on screen: section 4 is the fifth row and reads 5. The table is flat,
// so a valid parent index has neither rows nor columns under it.
void TestStepTables::verticalHeader()
{
    QFETCH(QString, table);
    const StepTableRig rig = makeRig(table);
    rig.fill(5);
    QCOMPARE(rig.model->headerData(4, Qt::Vertical, Qt::DisplayRole), QVariant(5));
    QCOMPARE(rig.model->rowCount(rig.model->index(0, 0)), 0);
    QCOMPARE(rig.model->columnCount(rig.model->index(0, 0)), 0);
}

// Both roles lie outside the display and edit roles the tables serve, and every table is tried,
// the one-row tables included.
void TestStepTables::otherRoles_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("role");
    for (const QString &table : allTableNames()) {
        QTest::addRow("%s: tool tip", qPrintable(table)) << table << int(Qt::ToolTipRole);
        QTest::addRow("%s: user role", qPrintable(table)) << table << int(Qt::UserRole);
    }
}

// For an unsupported role a table must return nothing, refuse the write and emit no signal. Its
// record and its cells are compared before and after, since a write could be refused and still
// leave a trace.
void TestStepTables::otherRoles()
{
    QFETCH(QString, table);
    QFETCH(int, role);

    const StepTableRig rig = makeRig(table);
    if (rig.stepped)
        rig.fill(1);
    const Record before = rig.record(0);
    QList<QVariant> shown;
    for (int column = 0; column < rig.model->columnCount(); ++column)
        shown << rig.model->data(rig.model->index(0, column));
    Signals spy(rig.model.get());
    for (int column = 0; column < rig.model->columnCount(); ++column) {
        const QModelIndex index = rig.model->index(0, column);
        QVERIFY(!rig.model->data(index, role).isValid());
        // Tried with the cell's own value and then with a weighted pair, so the refusal does not
        // hang on the type of the value.
        QVERIFY(!rig.model->setData(index, rig.model->data(index), role));
        QVERIFY(!rig.model->setData(index, w(0, 1), role));
        // The flags of the consolidation table depend on the row and the criterion and are checked
        // in consolidationCells.
        if (table != QLatin1String("consolidation"))
            QCOMPARE(rig.model->flags(index), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    }
    QCOMPARE(spy.total(), 0);
    QCOMPARE(rig.record(0), before);
    for (int column = 0; column < rig.model->columnCount(); ++column)
        QVERIFY(sameCell(rig.model->data(rig.model->index(0, column)), shown.at(column)));
}

void TestStepTables::highestTaken_data()
{
    QTest::addColumn<QString>("table");
    // The highest cell pressure a step takes as entered, and an entry the
    // table stores as that instead; 0: no column of the table has a bound.
    QTest::addColumn<double>("highest");
    QTest::addColumn<double>("substituted");
    for (const QString &table : allTableNames()) {
        // The pressure steps under a pore maximum of 1000 kPa; the
        // consolidation and compaction steps at most 2795 kPa.
        const bool pressure = table == QLatin1String("pressurise") || table == QLatin1String("saturation");
        const bool consolidation =
            table == QLatin1String("consolidation") || table == QLatin1String("consolidationAlt");
        // For the pressure tables 950 is the maximum of 1000 less 50 kPa. The entries of 1000 and
        // 2800 are ones that substitutions also shows being replaced, so the two tests must change
        // together.
        QTest::addRow("%s", qPrintable(table)) << table << (pressure ? 950.0 : consolidation ? 2795.0 : 0.0)
                                               << (pressure ? 1000.0 : consolidation ? 2800.0 : 0.0);
    }
}

// The editor of a cell learns from the table the highest number the cell
// stores as entered (its cell pressure, column 0): that number is stored as
// it is, a greater one the table would store as another. No other cell has
// such a bound.
void TestStepTables::highestTaken()
{
    QFETCH(QString, table);
    QFETCH(double, highest);
    QFETCH(double, substituted);

    const StepTableRig rig = makeRig(table);
    if (rig.stepped)
        rig.fill(1);
    // Every column is asked for its bound, and outside column 0 a valid answer is an error,
    // because an editor would take it as a limit.
    for (int column = 0; column < rig.model->columnCount(); ++column) {
        const QVariant bound = rig.model->data(rig.model->index(0, column), StepCells::HighestTakenRole);
        if (column == 0 && highest > 0.0)
            QCOMPARE(bound.toDouble(), highest);
        else
            QVERIFY2(!bound.isValid(), qPrintable(QStringLiteral("column %1").arg(column)));
    }
    if (highest == 0.0)
        return;
    const QModelIndex cell = rig.model->index(0, 0);
    QVERIFY(rig.model->setData(cell, highest, Qt::EditRole));
    QCOMPARE(rig.model->data(cell).toDouble(), highest);
    // Puts another value in between. Without it the last comparison would also pass if the entry
    // had been ignored, since the cell would still hold the highest value.
    QVERIFY(rig.model->setData(cell, 100.0, Qt::EditRole));
    QVERIFY(rig.model->setData(cell, substituted, Qt::EditRole));
    QCOMPARE(rig.model->data(cell).toDouble(), highest);
}

// This main creates a QCoreApplication without a user interface, which is enough for models and
// provides the event loop for the queued signal above. The generated file is included because the
// class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStepTables)
#include "tst_steptables.moc"
