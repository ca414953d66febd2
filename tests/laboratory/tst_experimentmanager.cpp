/*
 * Checks, on real files in a temporary folder, how the store of unfinished experiments scans
 * restore files, supersedes, refuses, counts and hands them out. A test writes files through the
 * writer, calls scan() and then compares the folder listing, the count, the emitted signals and
 * the record returned for an instrument. The store is one shared object that outlives a test, so
 * init() points it at a fresh folder and cleanup() makes it drop what it still holds. Specimens
 * handed out by the store belong to the test from then on and are gathered for deletion after that
 * last scan.
 */
#include "ExperimentManager.h"
#include "Instrument.h"
#include "RestoreFileNames.h"
#include "RestoreFileWriter.h"
#include "RestoreSamples.h"
#include "SettingsManager.h"

#include <QtTest>
#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace RestoreSamples;

namespace {

// The start times differ by the day in March 2024 and, where needed, by the seconds: at(5, 30) is
// 5 March 10:00:30, which is earlier than at(6). A day outside 1 to 31 or a second outside 0 to 59
// would give an invalid time and so a different kind of test.
QDateTime at(int day, int second = 0)
{
    return QDateTime(QDate(2024, 3, day), QTime(10, 0, second));
}

} // namespace

// The helpers write files and take records; the slots hold the expectations. QCOMPARE and QVERIFY
// return from a slot at the first failure, so whatever must be undone in any case sits in
// cleanup() or in a scope guard.
class TestExperimentManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultRecord();
    void copiesShareSpecimenAndSecondFrame();
    void newerSupersedesOlder_data();
    void newerSupersedesOlder();
    void equalTimesKeepTheLastByName();
    void invalidTimeIsNeverDeleted();
    void unreadableNewestKeepsTheOlder();
    void doubleFileGivesOneRecord();
    void removeExperimentRemovesTheFirstRecordOnly();
    void setUnfinishedAndCheck();
    void handedOutSpecimenOutlivesTheRecord();
    void rescansDoNotGrow_data();
    void rescansDoNotGrow();
    void clearExperimentFilesLeavesRecords();
    void clearExperimentFilesKeepsRunningTests();
    void laterRecordAfterAnEndedTestCounts();
    void runningTestIsNotCounted();
    void portPatterns();
    void missingDirectory();
    void slotsMayCallTheStoreFromItsSignals();
    void badInput_data();
    void badInput();
    void offeredOrRefusedWithItsReason_data();
    void offeredOrRefusedWithItsReason();

private:
    // Writes a restore file of the instrument started at `start`, with its
    // companions; returns the restore file name.
    QString writeSingle(const QString &instrument, const QDateTime &start, ExperimentType type = ExperimentType::CompressionStatic, int state = 2);
    QString writeDouble(const QString &instrument, const QDateTime &start, ExperimentType type = ExperimentType::DoubleFrozen);
    QStringList files() const;
    // Where a refused file of that name is set aside.
    QString refusedPath(const QString &name) const;
    // The store's check; the specimens of a handed-out record become the
    // test's, as they would be the container's.
    Experiment check(const QString &instrument);
    // Owned by the test and renewed for each one; deleting it removes the folder with its
    // contents, the files set aside below it included.
    QTemporaryDir *m_dir = nullptr;
    // A set, because two checks of the same record hand out the same specimen pointer and it must
    // be deleted once only.
    QSet<Specimen *> m_specimens;
    // The shared instance, not owned here and not to be deleted.
    ExperimentManager *m_manager = nullptr;
};

// The path must be set before a test's first scan, since the scan looks for files where the
// settings point.
void TestExperimentManager::init()
{
    m_dir = new QTemporaryDir;
    SettingsManager::instance().setRestorePath(m_dir->path());
    m_manager = ExperimentManager::instance();
}

// The order matters: the scan makes the store drop its records while the specimens they may still
// point at exist, and only then are the specimens deleted. This runs after a failed test too, so a
// failure does not leak its records into the next test.
void TestExperimentManager::cleanup()
{
    delete m_dir;
    m_dir = nullptr;
    SettingsManager::instance().setRestorePath(QString());
    m_manager->scan(); // forget the records of this test
    qDeleteAll(m_specimens);
    m_specimens.clear();
}

// Use this instead of calling the store directly, unless the test frees the specimens itself. For
// an instrument with no record the returned pointers are null and nothing is collected.
Experiment TestExperimentManager::check(const QString &instrument)
{
    const Experiment r = m_manager->checkForUnfinished(instrument);
    if (r.specimen)
        m_specimens.insert(r.specimen);
    // Only the second frame's specimen changes hands. Its record stays the store's until the next
    // scan, so a test must not follow secondExperiment after scanning again.
    if (r.secondExperiment)
        m_specimens.insert(r.secondExperiment->specimen);
    return r;
}

// The file name is built from the instrument, the start time and the code of the test type, so two
// types started at the same time lie side by side, while a second call with the same three values
// writes to the same name. An empty result means that the write failed.
QString TestExperimentManager::writeSingle(const QString &instrument, const QDateTime &start, ExperimentType type, int state)
{
    Experiment r = singleRecord(type, state, 0, 2, instrument);
    r.fileName = RestoreFileNames::restoreFileName(instrument, start, RestoreFileNames::testCode(int(type)));
    // Derived from the restore file's name, so it must come after that name is set and before the
    // document is built from the record.
    r.templateName = RestoreFileNames::templateCompanion(r.fileName);
    QByteArray companion = RestoreFileWriter::companionHead(int(type)) + "</ExperimentTemplate>";
    const bool written =
        RestoreFileWriter::write(m_dir->path(), r.fileName, RestoreFileWriter::singleDocument(r), {{r.templateName, companion}});
    // The document is already plain bytes by now, so the sample's specimen, which belongs to the
    // caller, can go whether or not the write succeeded.
    delete r.specimen;
    return written ? r.fileName : QString();
}

// Puts both frames into one restore file, whose code is CD for any double type, and writes one
// companion for each frame. The frames load differently: the false and true given to
// doubleCompanion() stand for static and kinematic loading, so the two companions get different
// names.
QString TestExperimentManager::writeDouble(const QString &instrument, const QDateTime &start, ExperimentType type)
{
    Experiment first = doubleFrame(type, 2, 0);
    Experiment second = doubleFrame(type, 2, 1);
    const QString name = RestoreFileNames::restoreFileName(instrument, start, "CD");
    first.instrumentName = instrument;
    first.templateName = RestoreFileNames::doubleCompanion(name, 0, false, int(type));
    second.templateName = RestoreFileNames::doubleCompanion(name, 1, true, int(type));
    const bool written = RestoreFileWriter::write(m_dir->path(), name, RestoreFileWriter::doubleDocument(first, second),
                                                  {{first.templateName, "<ExperimentTemplate/>"},
                                                   {second.templateName, "<ExperimentTemplate/>"}});
    delete first.specimen;
    delete second.specimen;
    return written ? name : QString();
}

// Lists plain files of the top folder only, sorted by name. A file moved into the folder for
// refused ones therefore drops out of the list, which the tests use as proof that it was moved.
QStringList TestExperimentManager::files() const
{
    return QDir(m_dir->path()).entryList(QDir::Files, QDir::Name);
}

// Only builds the path; whether the file is there is for the caller to check.
QString TestExperimentManager::refusedPath(const QString &name) const
{
    return m_dir->filePath(QString::fromLatin1(ExperimentManager::RefusedFolder) + '/' + name);
}

// Pins the values that mean "not read yet". They have to differ from real ones: 0 is a valid
// state, for example, so the integers start at -1.
void TestExperimentManager::defaultRecord()
{
    const Experiment r;
    QVERIFY(!r.unfinished);
    QVERIFY(r.specimenComplete);
    for (int value : {r.type, r.state, r.stage, r.operationIndex, r.initialStep, r.step, r.criterion,
                      r.stabilisationType})
        QCOMPARE(value, -1);
    QCOMPARE(r.restoreReason, 0);
    for (double value : {r.stepBeginTime, r.stabilisationParameter, r.durationTime, r.timeReal})
        QCOMPARE(value, -1.0);
    QVERIFY(!r.phaseInProgress);
    // Unset measurements are NaN, since zero is a possible reading. NaN is not equal to itself, so
    // std::isnan is needed here instead of a comparison.
    for (double value : {r.verticalPressure.value(), r.shearPressure.value(), r.cellPressure.value(),
                         r.porePressure.value(), r.porePressureAux.value(), r.verticalDeform.value(),
                         r.shearDeform.value(), r.cellVolume.value(), r.poreVolume.value()})
        QVERIFY(std::isnan(value));
    QVERIFY(r.fileName.isEmpty() && r.instrumentName.isEmpty() && r.templateName.isEmpty());
    QVERIFY(r.protocolName.isEmpty() && r.typeText.isEmpty() && r.stageText.isEmpty());
    QVERIFY(r.startTime.isNull());
    // Null pointers let check() and other takers tell a record without specimen or second frame
    // from a filled one.
    QVERIFY(!r.specimen && !r.secondExperiment);
}

// A record does not own what it points at. Both targets live on the stack here, so a destructor or
// assignment that freed them would corrupt memory at the end of the inner block.
void TestExperimentManager::copiesShareSpecimenAndSecondFrame()
{
    Specimen specimen;
    Experiment second;
    {
        Experiment r;
        r.specimen = &specimen;
        r.secondExperiment = &second;
        r.setUnfinished(true);
        Experiment copy(r);
        Experiment assigned;
        assigned = copy;
        QCOMPARE(assigned.specimen, &specimen);
        QCOMPARE(assigned.secondExperiment, &second);
        QVERIFY(assigned.unfinished);
    } // the records die; the specimen and the second record are left alone
    // Reading both objects after three records have died shows that they were neither destroyed
    // nor changed.
    QCOMPARE(specimen.id(), -1);
    QCOMPARE(second.type, -1);
}

// The two writing orders show that the start time decides and not the order in which the files
// appeared; the third row has a double file supersede a single one.
void TestExperimentManager::newerSupersedesOlder_data()
{
    QTest::addColumn<bool>("olderFirst");
    QTest::addColumn<bool>("newerIsDouble");
    QTest::newRow("older written first") << true << false;
    QTest::newRow("newer written first") << false << false;
    QTest::newRow("newer double") << true << true;
}

// Only the newest file of an instrument survives a scan, with its
// companions, and gives the instrument's only record; other instruments are
// not touched.
void TestExperimentManager::newerSupersedesOlder()
{
    QFETCH(bool, olderFirst);
    QFETCH(bool, newerIsDouble);
    const QString instrument = QStringLiteral("INSTR1@COM1");
    QString older, newer;
    auto writeNewer = [&] {
        // The newer file is of another type than the older one, so their names differ and neither
        // overwrites the other: superseding goes by instrument, whatever the type.
        newer = newerIsDouble ? writeDouble(instrument, at(6)) : writeSingle(instrument, at(6), ExperimentType::CompressionKinematic);
    };
    if (!olderFirst)
        writeNewer();
    // 30 seconds past the minute but a day earlier: comparing only the time of day would wrongly
    // rank 10:00:30 above the 10:00:00 of the newer file.
    older = writeSingle(instrument, at(5, 30), ExperimentType::CompressionStatic);
    if (olderFirst)
        writeNewer();
    // COM1 is a prefix of COM10, and this file is the oldest of the three. It would be deleted if
    // instruments were matched by the beginning of the name.
    const QString other = writeSingle(QStringLiteral("INSTR1@COM10"), at(4));
    QVERIFY(!older.isEmpty() && !newer.isEmpty() && !other.isEmpty());
    QSignalSpy finished(m_manager, &ExperimentManager::scanFinished);

    m_manager->scan();
    QCOMPARE(finished.count(), 1);
    // The exact listing also proves that the older file's companion went with it and that no
    // companion of a surviving file was lost.
    QStringList expected{newer, other, RestoreFileNames::templateCompanion(other)};
    if (newerIsDouble)
        expected << RestoreFileNames::doubleCompanion(newer, 0, false, int(ExperimentType::DoubleFrozen))
                 << RestoreFileNames::doubleCompanion(newer, 1, true, int(ExperimentType::DoubleFrozen));
    else
        expected << RestoreFileNames::templateCompanion(newer);
    expected.sort();
    QCOMPARE(files(), expected);
    // One record for each of the two instruments, not one for each file written.
    QCOMPARE(m_manager->experimentCount(), 2);
    const Experiment r = check(instrument);
    QVERIFY(r.unfinished);
    QCOMPARE(r.fileName, newer);
    QCOMPARE(r.startTime, at(6));
}

// Of two files with the same start time the last by name is kept; a third,
// older file goes too.
void TestExperimentManager::equalTimesKeepTheLastByName()
{
    // The three names with equal times are the same up to the test code, so the code decides: CD
    // sorts before CS, and the static file comes last.
    const QString instrument = QStringLiteral("INSTR2@ttyUSB0");
    const QString kinematic = writeSingle(instrument, at(7), ExperimentType::CompressionKinematic);
    const QString statik = writeSingle(instrument, at(7), ExperimentType::CompressionStatic);
    const QString doubled = writeDouble(instrument, at(7), ExperimentType::DoubleFrozen);
    const QString older = writeSingle(instrument, at(6), ExperimentType::CompressionStatic);
    // In the expected listing the companion stands first because the names part at "-template" and
    // ".xml", and '-' sorts before '.'.
    m_manager->scan();
    // The double file's companion list includes the kept file's companion
    // name "-CS-template.xml"; it stays.
    QCOMPARE(files(), QStringList({RestoreFileNames::templateCompanion(statik), statik}));
    QCOMPARE(m_manager->experimentCount(), 1);
    QCOMPARE(check(instrument).fileName, statik);
    Q_UNUSED(kinematic) Q_UNUSED(doubled) Q_UNUSED(older)
}

// A file whose time does not parse is read and never deleted; the record
// listed first is the one the instrument's check returns.
void TestExperimentManager::invalidTimeIsNeverDeleted()
{
    const QString instrument = QStringLiteral("INSTR4@COM2");
    const QString valid = writeSingle(instrument, at(8), ExperimentType::ShearStatic);
    // "yesterday" stands where the start time belongs. The content is a copy of a valid file, so
    // the name is the only thing wrong with it.
    const QString bad = QStringLiteral("INSTR4@COM2-yesterday-SS.xml");
    QVERIFY(QFile::copy(m_dir->filePath(valid), m_dir->filePath(bad)));
    m_manager->scan();
    QVERIFY(files().contains(bad));
    QVERIFY(files().contains(valid));
    QCOMPARE(m_manager->experimentCount(), 2);
    QCOMPARE(check(instrument).fileName, valid);
    // Removing drops the record listed first, the dated one, and so brings the undated one behind
    // it to light.
    m_manager->remove_experiment(instrument);
    const Experiment r = check(instrument);
    QCOMPARE(r.fileName, bad);
    QVERIFY(!r.startTime.isValid());
    QVERIFY(r.unfinished);
}

// An older file goes only once the newer one has been read.
void TestExperimentManager::unreadableNewestKeepsTheOlder()
{
    const QString instrument = QStringLiteral("INSTR5@COM3");
    const QString older = writeSingle(instrument, at(3));
    const QString newer = RestoreFileNames::restoreFileName(instrument, at(4), "CS");
    // The name is valid and newer, but the text breaks off inside the first tag, so the failure
    // shows only when the content is read.
    QFile broken(m_dir->filePath(newer));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<?xml version=\"1.0\"?><ExperimentData INSTRName=");
    broken.close();
    // An expected message has to be registered before the call that logs it, and the test fails if
    // it does not arrive. The message must name the file that is kept.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("keeping " + QRegularExpression::escape(older)));
    m_manager->scan();
    QVERIFY(files().contains(older));
    QVERIFY(files().contains(RestoreFileNames::templateCompanion(older)));
    // The refused newer file is set aside, neither counted nor offered.
    QVERIFY(!files().contains(newer));
    QVERIFY(QFile::exists(refusedPath(newer)));
    // The older file stays on disk, yet it gives no record in this scan: nothing is offered for
    // the instrument and nothing is counted.
    QCOMPARE(m_manager->experimentCount(), 0);
    QVERIFY(!check(instrument).unfinished);
}

void TestExperimentManager::doubleFileGivesOneRecord()
{
    const QString name = writeDouble(QStringLiteral("INSTR6@ttyS1"), at(9), ExperimentType::DoubleThawed);
    QSignalSpy found(m_manager, &ExperimentManager::experimentFound);
    m_manager->scan();
    // One signal for the file, not one for each frame.
    QCOMPARE(found.count(), 1);
    QCOMPARE(found.at(0).at(0).toString(), QStringLiteral("INSTR6@ttyS1"));
    QCOMPARE(m_manager->experimentCount(), 1);
    const Experiment r = check(QStringLiteral("INSTR6@ttyS1"));
    QVERIFY(r.unfinished);
    QCOMPARE(r.fileName, name);
    QCOMPARE(r.type, int(ExperimentType::DoubleThawed));
    QVERIFY(r.secondExperiment);
    QVERIFY(r.secondExperiment->unfinished);
    QCOMPARE(r.secondExperiment->stage, int(ExperimentType::CompressionKinematic));
    // These are the second frame's own values; the first frame's specimen is 20 mm high, so a
    // reader that filled both frames from the first would fail here.
    QCOMPARE(r.secondExperiment->verticalPressure.toKilopascals(), 101.0);
    QCOMPARE(r.secondExperiment->specimen->height().toMillimeters(), 25.0);
}

void TestExperimentManager::removeExperimentRemovesTheFirstRecordOnly()
{
    const QString instrument = QStringLiteral("INSTR7@COM7");
    writeSingle(instrument, at(10), ExperimentType::CompressionStatic);
    // A file written for INSTR8 is copied under a name of INSTR7 whose time does not parse. It is
    // therefore not superseded, and it is found under INSTR7, so the file name decides the
    // instrument. Three records result: two for INSTR7 and one for INSTR8.
    QVERIFY(QFile::copy(m_dir->filePath(writeSingle(QStringLiteral("INSTR8@COM8"), at(10))),
                        m_dir->filePath(QStringLiteral("INSTR7@COM7-no-time-CS.xml"))));
    m_manager->scan();
    QCOMPARE(m_manager->experimentCount(), 3);
    QTest::ignoreMessage(QtInfoMsg,
                         QRegularExpression(R"(\[ExperimentManager::remove_experiment\] Unfinished Experiment <INSTR7@COM7> Found!)"));
    QVERIFY(m_manager->remove_experiment(instrument));
    QCOMPARE(m_manager->experimentCount(), 2);
    QCOMPARE(check(instrument).fileName, QStringLiteral("INSTR7@COM7-no-time-CS.xml"));
    QVERIFY(m_manager->remove_experiment(instrument));
    // The third call finds no record of this instrument left and says so; the one still counted
    // below is INSTR8's.
    QVERIFY(!m_manager->remove_experiment(instrument));
    QCOMPARE(m_manager->experimentCount(), 1);
    QVERIFY(files().contains(QStringLiteral("INSTR7@COM7-no-time-CS.xml"))); // files are the caller's
}

void TestExperimentManager::setUnfinishedAndCheck()
{
    const QString instrument = QStringLiteral("INSTR9@COM9");
    writeSingle(instrument, at(11), ExperimentType::Triaxial);
    m_manager->scan();
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(R"(\[ExperimentManager\] Unfinished Experiment Found!)"));
    Experiment r = check(instrument);
    QVERIFY(r.unfinished);
    // Changes the store's own record. A later check returns the new flag, while the copy taken
    // earlier keeps the old one.
    m_manager->setUnfinished(false, instrument);
    QVERIFY(r.unfinished); // the copy is the caller's
    const Experiment again = check(instrument);
    QVERIFY(!again.unfinished);
    QCOMPARE(again.specimen, r.specimen); // copies share the specimen
    // Clearing the flag does not take the record out of the count; its file is still there.
    QCOMPARE(m_manager->experimentCount(), 1);
    // An instrument the store does not know gets a default record instead of an error.
    const Experiment none = check(QStringLiteral("INSTR1@COM99"));
    QVERIFY(!none.unfinished);
    QVERIFY(none.fileName.isEmpty());
}

// The window looks at an instrument's record at every scan and every idle
// check and resumes only some. A look takes nothing, so the records looked at
// go with the rescan that replaces them, specimens and second frames
// included; a record taken gives its specimens to the taker, and its second
// frame's record still goes with the rescan. A rescan an hour for a month
// does not grow the program.
void TestExperimentManager::rescansDoNotGrow_data()
{
    QTest::addColumn<bool>("doubleFile");
    QTest::addColumn<bool>("taken");
    QTest::newRow("compression, looked at") << false << false;
    QTest::newRow("double compression, looked at") << true << false;
    QTest::newRow("compression, taken") << false << true;
    QTest::newRow("double compression, taken") << true << true;
}

void TestExperimentManager::rescansDoNotGrow()
{
#ifndef __GLIBC__
    QSKIP("the heap is measured with glibc's mallinfo2");
#else
    QFETCH(bool, doubleFile);
    QFETCH(bool, taken);
    const QString instrument = QStringLiteral("INSTR1@COM1");
    if (doubleFile)
        writeDouble(instrument, at(17));
    else
        writeSingle(instrument, at(17));
    // A failing QVERIFY in here leaves only the lambda, not the test: the loops go on, but the
    // test is still marked as failed.
    auto cycle = [this, &instrument, doubleFile, taken] {
        m_manager->scan();
        if (!taken) {
            // This look returns a record without its pointers, so the looker can neither free nor
            // keep what the store will delete at the next scan.
            const Experiment look = m_manager->unfinishedRecord(instrument);
            QVERIFY(look.unfinished);
            QVERIFY(!look.specimen);
            QVERIFY(!look.secondExperiment);
            return;
        }
        // Taken, the specimens are the taker's: freed here as a tab closed
        // at once would free them.
        const Experiment record = m_manager->checkForUnfinished(instrument);
        QVERIFY(record.unfinished);
        QVERIFY(record.specimen);
        QCOMPARE(bool(record.secondExperiment), doubleFile);
        delete record.specimen;
        if (record.secondExperiment)
            delete record.secondExperiment->specimen;
    };
    // Warming up: buffers and caches that are allocated once and kept must be in place before the
    // first measurement, or they would count as growth.
    for (int i = 0; i < 20; ++i)
        cycle();
    // The bytes in use on the heap, not the size of the process, so freed memory that the
    // allocator holds back does not disturb the result.
    const size_t before = mallinfo2().uordblks;
    const int cycles = 400;
    for (int i = 0; i < cycles; ++i)
        cycle();
    // The limit is a quarter of one smaller object per cycle: 400 / 4 = 100 objects. A single
    // object left behind at each rescan would make 400 and go well over it, while small variations
    // stay below.
    const size_t after = mallinfo2().uordblks;
    // A specimen or a record left behind at each rescan would be at least
    // cycles * sizeof(Specimen) or cycles * sizeof(Experiment).
    QVERIFY2(after < before + cycles * std::min(sizeof(Specimen), sizeof(Experiment)) / 4,
             qPrintable(QStringLiteral("%1 -> %2 bytes").arg(before).arg(after)));
    // After all those looks the specimen is still the store's to hand out.
    if (!taken)
        QVERIFY(check(instrument).specimen);
#endif
}

// Once handed out, a specimen must survive both a rescan and the removal of the record, since its
// taker goes on using it.
void TestExperimentManager::handedOutSpecimenOutlivesTheRecord()
{
    writeDouble(QStringLiteral("INSTR1@COM1"), at(17));
    m_manager->scan();
    const Experiment taken = check(QStringLiteral("INSTR1@COM1"));
    // The second frame's record is the store's until its next scan.
    Specimen *const secondSpecimen = taken.secondExperiment->specimen;
    // This scan reads the file afresh, so the removal below hits a new record. It also ends the
    // life of the second frame's record, which is why its specimen pointer was saved before.
    m_manager->scan();
    QVERIFY(m_manager->remove_experiment(QStringLiteral("INSTR1@COM1")));
    QCOMPARE(taken.specimen->height().toMillimeters(), 20.0);
    QCOMPARE(secondSpecimen->height().toMillimeters(), 25.0);
}

void TestExperimentManager::clearExperimentFilesLeavesRecords()
{
    writeSingle(QStringLiteral("INSTR1@COM1"), at(12));
    writeDouble(QStringLiteral("INSTR2@ttyS1"), at(12));
    // Two empty files that must survive the clearing: one without the form of a restore file name,
    // one with that form but on a port the store does not handle.
    QFile(m_dir->filePath("notes.xml")).open(QIODevice::WriteOnly);
    QFile(m_dir->filePath("INSTR3@rfcomm0-2024-03-12-10-00-00-CS.xml")).open(QIODevice::WriteOnly);
    m_manager->scan();
    QCOMPARE(m_manager->experimentCount(), 2);
    m_manager->clearExperimentFiles();
    QCOMPARE(files(), QStringList({"INSTR3@rfcomm0-2024-03-12-10-00-00-CS.xml", "notes.xml"}));
    // The records stay until the next scan, but with their files gone none
    // of them counts as unfinished any more.
    QCOMPARE(m_manager->experimentCount(), 0);
    // The check answers from the record in memory and does not look whether the file still exists,
    // unlike the count.
    QVERIFY(check(QStringLiteral("INSTR1@COM1")).unfinished);
}

// The files of a test that runs stay; the others go and are counted.
void TestExperimentManager::clearExperimentFilesKeepsRunningTests()
{
    const QString running = writeSingle(QStringLiteral("INSTR1@COM1"), at(12));
    writeSingle(QStringLiteral("INSTR2@COM1"), at(12));
    writeSingle(QStringLiteral("INSTR3@ttyUSB0"), at(12));
    // No scan came before, so the clearing works from the folder itself. Four files go, a restore
    // file and a companion for each of two instruments, but the result counts the restore files
    // only: 2.
    QCOMPARE(m_manager->clearExperimentFiles(QStringList{QStringLiteral("INSTR1@COM1")}), 2);
    QStringList kept = files();
    kept.sort();
    QStringList expected{running, RestoreFileNames::templateCompanion(running)};
    expected.sort();
    QCOMPARE(kept, expected);
    QCOMPARE(m_manager->clearExperimentFiles(QStringList()), 1);
    QVERIFY(files().isEmpty());
}

// An instrument whose resumed test ended (its files gone, its record still
// held) starts a new test whose stage fails: that test's record counts and
// its instrument waits.
void TestExperimentManager::laterRecordAfterAnEndedTestCounts()
{
    Instrument instrument(1, nullptr);
    const QString name = QStringLiteral("INSTR1@COM1");
    // The lookup holds a pointer to the local instrument and lets the store ask for its state; for
    // other names it returns null.
    m_manager->setInstrumentLookup(
        [&instrument, name](const QString &asked) { return asked == name ? &instrument : nullptr; });
    // Declared after the instrument and so destroyed before it. The store therefore loses the
    // lookup while the instrument still exists, even when a failed check leaves the test early.
    const auto noLookup = qScopeGuard([this] { m_manager->setInstrumentLookup({}); });
    const QString ended = writeSingle(name, at(12), ExperimentType::Triaxial);
    m_manager->scan();
    QVERIFY(check(name).unfinished);
    // Removes the files by hand as the end of a test would, without telling the store, which goes
    // on holding the record.
    QVERIFY(QFile::remove(m_dir->filePath(ended)));
    QVERIFY(QFile::remove(m_dir->filePath(RestoreFileNames::templateCompanion(ended))));
    QCOMPARE(m_manager->experimentCount(), 0);
    QCOMPARE(m_manager->waitingInstruments(), QStringList());

    // Written after the scan and not followed by another. The count still rises to 1, so the old
    // record held for the instrument must not hide a new file in the folder.
    QVERIFY(!writeSingle(name, at(13), ExperimentType::Triaxial).isEmpty());
    QCOMPARE(m_manager->experimentCount(), 1);
    QCOMPARE(m_manager->waitingInstruments(), QStringList{name});
}

// A test that runs waits for nobody: neither the record the search found
// (a resumed test under way) nor the file of a test begun since counts
// while its instrument runs it; each counts again once it runs no longer
// while its file stays.
void TestExperimentManager::runningTestIsNotCounted()
{
    Instrument found(1, nullptr);
    Instrument fresh(2, nullptr);
    const QString foundName = QStringLiteral("INSTR1@COM1");
    const QString freshName = QStringLiteral("INSTR2@COM1");
    m_manager->setInstrumentLookup([&](const QString &asked) {
        return asked == foundName ? &found : asked == freshName ? &fresh : nullptr;
    });
    // Keeps the store from calling into found and fresh after they are gone, as they die at the
    // end of this test.
    const auto noLookup = qScopeGuard([this] { m_manager->setInstrumentLookup({}); });
    QVERIFY(!writeSingle(foundName, at(12)).isEmpty());
    m_manager->scan();
    QCOMPARE(m_manager->experimentCount(), 1);
    QVERIFY(check(foundName).unfinished);
    m_manager->setUnfinished(false, foundName);
    QCOMPARE(m_manager->experimentCount(), 1); // resumed, it waits for its start

    found.setState(Instrument::Running);
    QCOMPARE(m_manager->experimentCount(), 0);
    fresh.setState(Instrument::Running);
    // This file was written after the scan, so the store has no record of it and can know of it
    // only from the folder.
    QVERIFY(!writeSingle(freshName, at(13)).isEmpty());
    QCOMPARE(m_manager->experimentCount(), 0);
    QCOMPARE(m_manager->waitingInstruments(), QStringList());

    // Failed and Ready both make a file count again; of the states tried here only Running holds
    // it back.
    found.setState(Instrument::Failed);
    QCOMPARE(m_manager->experimentCount(), 1);
    fresh.setState(Instrument::Ready);
    QCOMPARE(m_manager->experimentCount(), 2);
    QCOMPARE(m_manager->waitingInstruments(), (QStringList{foundName, freshName}));
}

// COM, ttyUSB and ttyS ports, and on Linux ttyACM and ttyAMA; other names
// are neither read nor deleted.
void TestExperimentManager::portPatterns()
{
#ifdef Q_OS_LINUX
    const QStringList ports{"COM3", "ttyUSB1", "ttyS0", "ttyACM0", "ttyAMA0", "rfcomm0"};
#else
    const QStringList ports{"COM3", "ttyUSB1", "ttyS0", "rfcomm0"};
#endif
    // The older file is written second, so a store that went by the order of writing would keep
    // the wrong one.
    for (const QString &port : ports) {
        writeSingle("INSTR1@" + port, at(13));
        writeSingle("INSTR1@" + port, at(12)); // superseded
    }
    m_manager->scan();
    // rfcomm0 is the one port not recognised: on Linux 6 - 1 = 5 records, elsewhere 4 - 1 = 3.
    QCOMPARE(m_manager->experimentCount(), ports.size() - 1);
    for (const QString &port : ports) {
        const bool known = port != QLatin1String("rfcomm0");
        QCOMPARE(check("INSTR1@" + port).unfinished, known);
        // The older file is gone for a known port and still there for the unknown one, whose files
        // are left alone even when superseded.
        QCOMPARE(files().contains(RestoreFileNames::restoreFileName("INSTR1@" + port, at(12), "CS")), !known);
    }
}

void TestExperimentManager::missingDirectory()
{
    writeSingle(QStringLiteral("INSTR1@COM1"), at(14));
    m_manager->scan();
    QCOMPARE(m_manager->experimentCount(), 1);
    // This folder is not created. The scan must still drop the earlier record and announce its
    // end, or a listener waiting for scanFinished would hang.
    SettingsManager::instance().setRestorePath(m_dir->filePath("absent"));
    QSignalSpy finished(m_manager, &ExperimentManager::scanFinished);
    m_manager->scan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_manager->experimentCount(), 0);
}

// A slot connected directly to the store's signals may call the store: the
// signals come after the mutex is released.
void TestExperimentManager::slotsMayCallTheStoreFromItsSignals()
{
    writeSingle(QStringLiteral("INSTR1@COM1"), at(15));
    writeSingle(QStringLiteral("INSTR2@COM1"), at(15));
    QStringList seen;
    // A direct connection runs the slot inside scan(). If the store still held a non-recursive
    // mutex while emitting, the call to check() would deadlock here.
    auto found = connect(m_manager, &ExperimentManager::experimentFound, this, [&](const QString &name) {
        seen << QStringLiteral("%1:%2").arg(name).arg(check(name).unfinished);
    }, Qt::DirectConnection);
    // Would stay -1 if the signal did not come, so the comparison with 2 also proves that the slot
    // ran.
    int countAtEnd = -1;
    auto finished = connect(m_manager, &ExperimentManager::scanFinished, this,
                            [&] { countAtEnd = m_manager->experimentCount(); }, Qt::DirectConnection);
    m_manager->scan();
    // Both slots capture locals by reference and the store outlives them. Left connected, they
    // would be called by the scan in cleanup() with those locals gone.
    disconnect(found);
    disconnect(finished);
    QCOMPARE(seen, QStringList({"INSTR1@COM1:1", "INSTR2@COM1:1"}));
    QCOMPARE(countAtEnd, 2);
}

void TestExperimentManager::badInput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("message");
    QTest::newRow("truncated") << "truncated" << int(QtInfoMsg) << "has errors and could not be restored. 4 Premature end of document";
    QTest::newRow("empty") << "empty" << int(QtInfoMsg) << "has errors and could not be restored. 4 Premature end of document";
    QTest::newRow("binary") << "binary" << int(QtInfoMsg) << "has errors and could not be restored. 3 ";
    // The only row logged as a warning. The limit is 1024 * 1024 bytes and the test file holds
    // about a hundred times that, so it has to be turned away without being read whole to stay
    // quick.
    QTest::newRow("huge") << "huge" << int(QtWarningMsg) << "is larger than 1048576 bytes and is not a restore file";
    QTest::newRow("nested") << "nested" << int(QtInfoMsg) << "has errors and could not be restored. 2 элементы вложены глубже 8 уровней";
}

// Whatever lies in the restore folder under a restore file's name gives a
// listed record that is not resumable and a line in the log, quickly.
void TestExperimentManager::badInput()
{
    QFETCH(QString, kind);
    QFETCH(int, level);
    QFETCH(QString, message);
    // A good file beside the bad one shows that one bad file does not stop the scan or spoil the
    // other records.
    const QString good = writeSingle(QStringLiteral("INSTR1@COM1"), at(16));
    const QString name = QStringLiteral("INSTR2@COM2-2024-03-16-10-00-00-CS.xml");
    QFile file(m_dir->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The kind "empty" has no branch of its own: opening the file for writing has already created
    // it with no content.
    if (kind == "truncated") {
        QFile source(m_dir->filePath(good));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray all = source.readAll();
        file.write(all.left(all.size() / 2));
    } else if (kind == "binary") {
        // A fixed seed gives the same bytes at every run, so a failure can be repeated.
        QRandomGenerator random(11);
        QByteArray bytes(64 * 1024, '\0');
        for (char &c : bytes)
            c = char(random.bounded(256));
        bytes[0] = '\x01'; // not even the start of a tag
        file.write(bytes);
    } else if (kind == "huge") {
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?><ExperimentData INSTRName=")");
        // One attribute value of 100 MiB, written in pieces so that the test itself does not hold
        // it all in memory.
        const QByteArray chunk(1024 * 1024, 'A');
        for (int i = 0; i < 100; ++i)
            QVERIFY(file.write(chunk) == chunk.size());
        file.write(R"("/>)");
    } else if (kind == "nested") {
        QFile source(m_dir->filePath(good));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray all = source.readAll();
        // Puts the opening tags right behind the root's start tag. 200000 * 3 = 600000 bytes stay
        // under the size limit, so the file is refused for its depth and not for its size.
        all.insert(all.indexOf('>', all.indexOf("<ExperimentData")) + 1, QByteArray("<a>").repeated(200000));
        file.write(all);
    }
    // Closing flushes the buffered bytes, so the scan sees the whole content.
    file.close();

    QTest::ignoreMessage(QtMsgType(level), QRegularExpression(QRegularExpression::escape(message)));
    // In these rows the scan must log a second information line as well. The pattern takes
    // whichever one the specific pattern above does not match, so the order of the two does not
    // matter.
    if (level == QtInfoMsg)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(".*"));
    QElapsedTimer timer;
    timer.start();
    m_manager->scan();
    // A generous limit that catches a scan whose time explodes on such input, not one that is
    // merely slower.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(m_manager->experimentCount(), 1);
    const Experiment bad = check(QStringLiteral("INSTR2@COM2"));
    QVERIFY(bad.fileName.isEmpty());
    QVERIFY(!bad.unfinished);
    QVERIFY(check(QStringLiteral("INSTR1@COM1")).unfinished);
    QVERIFY(!files().contains(name));
    QVERIFY(QFile::exists(refusedPath(name))); // nothing is lost
}

// What the writer writes before a test's data file is open (state 0, no
// ProtocolName) is offered for resuming; a refused file says why in the
// scan's line that lists it.
void TestExperimentManager::offeredOrRefusedWithItsReason_data()
{
    // The refusal text must be the complete reason: the expected log pattern ends right after it,
    // and the signal's argument is compared with it as a whole.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("refusal"); // after "- not offered for resuming: "

    QTest::newRow("state 0, no data file yet") << "no data file" << true << "";
    QTest::newRow("data file up a folder") << "data file up" << false
                                           << "файл данных назван вне папки данных: ../Clay-7";
    QTest::newRow("template up a folder") << "template up" << false
                                          << "шаблон назван вне папки восстановления: ../t.xml";
    QTest::newRow("other root") << "other root" << false << "корневой элемент ExperimentTemplate, а не ExperimentData";
    QTest::newRow("type without a panel") << "type 38" << false << "испытание типа 38 не продолжается после перезапуска";
    QTest::newRow("truncated") << "truncated" << false << "ошибка XML 4: Premature end of document.";
    QTest::newRow("double, second frame idle without data file") << "double idle" << true << "";
    QTest::newRow("double without its second frame") << "double one frame" << false
                                                     << "нет элемента SecondExperiment";
}

void TestExperimentManager::offeredOrRefusedWithItsReason()
{
    QFETCH(QString, kind);
    QFETCH(bool, offered);
    QFETCH(QString, refusal);
    const QString instrument = QStringLiteral("INSTR3@COM4");
    QString name;
    QByteArray document;
    QVector<RestoreFileWriter::Companion> companions;
    if (kind.startsWith("double")) {
        Experiment first = doubleFrame(ExperimentType::DoubleFrozen, 2, 0);
        Experiment second = doubleFrame(ExperimentType::DoubleFrozen, 0, 1);
        // Together with state 0 this makes a second frame that has not begun to record, next to a
        // first frame under way.
        second.protocolName.clear();
        // The double samples bring their own file name, so the instrument is cut out of the name
        // further down instead of being taken from the constant above.
        name = first.fileName;
        document = RestoreFileWriter::doubleDocument(first, second);
        companions = {{first.templateName, "<ExperimentTemplate/>"}, {second.templateName, "<ExperimentTemplate/>"}};
        if (kind == "double one frame") {
            // Cuts the element out with both its tags; 19 is the length of "</SecondExperiment>".
            // The rest stays well formed, so the refusal comes from the missing element and not
            // from an XML error.
            const int from = document.indexOf("<SecondExperiment");
            document.remove(from, document.indexOf("</SecondExperiment>") + 19 - from);
        }
        delete first.specimen;
        delete second.specimen;
    } else {
        Experiment r = singleRecord(ExperimentType::CompressionStatic, kind == "no data file" ? 0 : 2, 0, 2, instrument);
        if (kind == "no data file")
            r.protocolName.clear();
        else if (kind == "data file up")
            r.protocolName = QStringLiteral("../Clay-7");
        else if (kind == "template up")
            r.templateName = QStringLiteral("../t.xml");
        name = r.fileName;
        document = RestoreFileWriter::singleDocument(r);
        // The companion is written under its regular name even when the document names ../t.xml,
        // so nothing is written outside the folder and only the name in the document is wrong.
        companions = {{RestoreFileNames::templateCompanion(name), RestoreFileWriter::companionHead(int(ExperimentType::CompressionStatic)) + "</ExperimentTemplate>"}};
        // These kinds spoil the finished text, as the writer itself would not produce it from a
        // record.
        if (kind == "other root")
            document = R"(<?xml version="1.0"?><ExperimentTemplate experimentType="CompressionStatic"/>)";
        else if (kind == "type 38")
            document.replace(R"(ExperimentType="17")", R"(ExperimentType="38")");
        else if (kind == "truncated")
            document.truncate(document.size() / 2);
        delete r.specimen;
    }
    QVERIFY(RestoreFileWriter::write(m_dir->path(), name, document, companions));

    const QString listed = "\\[ExperimentManager\\] " + QRegularExpression::escape(name);
    // The pattern is anchored at the end: for an offered file the line must stop right after the
    // name, so a reason logged by mistake would fail the test.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(
        listed + (offered ? QString("$") : " - not offered for resuming: " + QRegularExpression::escape(refusal) + "$")));
    // Both spies have to exist before the scan, since they record only what is emitted after they
    // are made.
    QSignalSpy refused(m_manager, &ExperimentManager::restoreFileRefused);
    QSignalSpy found(m_manager, &ExperimentManager::experimentFound);
    m_manager->scan();
    // A refused file is not counted, does not hold its instrument, is
    // announced once with its reason and set aside with its companions.
    QCOMPARE(m_manager->experimentCount(), offered ? 1 : 0);
    QCOMPARE(found.count(), offered ? 1 : 0);
    // The part before the first '-' is the instrument, so "INSTR3@COM4-..." gives "INSTR3@COM4".
    // This works as long as the instrument's name has no hyphen.
    const Experiment r = check(name.section('-', 0, 0));
    QCOMPARE(r.fileName, offered ? name : QString());
    QCOMPARE(r.unfinished, offered);
    QCOMPARE(refused.count(), offered ? 0 : 1);
    if (!offered) {
        QCOMPARE(refused.at(0).at(0).toString(), name.section('-', 0, 0));
        QCOMPARE(refused.at(0).at(1).toString(), name);
        QCOMPARE(refused.at(0).at(2).toString(), refusal);
        QCOMPARE(refused.at(0).at(3).toString(), refusedPath(name));
        QVERIFY(files().isEmpty());
        for (const RestoreFileWriter::Companion &companion : qAsConst(companions))
            QVERIFY(QFile::exists(refusedPath(companion.fileName)));
        // The refused file has left the scanned folder, so a second scan does not meet it: the spy
        // still shows one signal, and the file set aside is still in its place.
        m_manager->scan();
        QCOMPARE(refused.count(), 1);
        QCOMPARE(m_manager->experimentCount(), 0);
        QVERIFY(QFile::exists(refusedPath(name))); // nothing is lost
        return;
    }
    if (kind == "no data file") {
        QCOMPARE(r.state, 0);
        QVERIFY(r.protocolName.isEmpty());
    }
    if (kind == "double idle") {
        // A second frame in state 0 does not make the whole file unfit, and its own record is
        // offered as unfinished too.
        QVERIFY(r.secondExperiment->unfinished);
        QCOMPARE(r.secondExperiment->state, 0);
    }
    QVERIFY(files().contains(name)); // nothing is lost
}

// Runs the tests with a core application only, so no display is needed. The class is defined in
// this source file, so its generated meta-object code has to be included after it.
QTEST_GUILESS_MAIN(TestExperimentManager)
#include "tst_experimentmanager.moc"
