/*
 * Checks the reading of restore files against the writer that makes them. A test typically builds
 * a sample record, turns it into a document with RestoreFileWriter, may spoil or trim the bytes,
 * saves them in a temporary folder and reads them back through the class's read() helper. The
 * result is compared with the sample, or with the record of a document that lacks the value under
 * test. Optional values must leave the document byte for byte as it was when they are not known.
 * Damaged files must still give a record, but one that is not marked unfinished and so cannot be
 * resumed.
 */
#include "ExperimentType.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "RestoreSamples.h"

#include <QtTest>

#include <cmath>

using namespace RestoreSamples;

namespace {

// A failed check here returns from this helper only: the failure is recorded, but the calling test
// goes on to its next line.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Opening for writing alone empties an existing file, so a test can save a second, shorter
    // document under the same name without leaving the tail of the first one behind.
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// A valid static compression file in the running state, to be spoilt by the
// cases below.
QByteArray runningStatic()
{
    // State 2 is the running state. The sample record does not free its specimen, so the specimen
    // is deleted here once the document has been made; the bytes returned do not depend on it.
    Experiment r = singleRecord(ExperimentType::CompressionStatic, 2);
    const QByteArray document = RestoreFileWriter::singleDocument(r);
    delete r.specimen;
    return document;
}

// The name under which the spoilt static documents are saved. The name itself carries data:
// unopenedFile() expects the instrument, the start time and the template name to be taken from it
// when there is no file to read.
const QString StaticName = QStringLiteral("INSTR3@COM4-2024-03-05-14-07-09-CS.xml");

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once for each
// row of that table. The rows give the record's type and state or the damage to make, with the
// expected result; the slot itself holds the steps common to them.
class TestRestoreFileReader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void resumingTwiceKeepsTheSpecimen_data();
    void resumingTwiceKeepsTheSpecimen();
    void texts_data();
    void texts();
    void endedStageNamesTheNextOne_data();
    void endedStageNamesTheNextOne();
    void shearSecondVariantPhaseIsRead_data();
    void shearSecondVariantPhaseIsRead();
    void shearSecondVariantZeroingIsNoShear();
    void foreignShearMarkIsIgnored();
    void missingDimensions_data();
    void missingDimensions();
    void fileWithoutSpecimenIsIncomplete();
    void legacyConsolidationStep();
    void currentParametersByName();
    void optionalValuesOnlyWhenKnown_data();
    void optionalValuesOnlyWhenKnown();
    void operatorStopOnlyWhenMarked_data();
    void operatorStopOnlyWhenMarked();
    void outagesKeptOnlyWhenThereAreAny_data();
    void outagesKeptOnlyWhenThereAreAny();
    void aimSidesOnlyWhenKnown_data();
    void aimSidesOnlyWhenKnown();
    void unitMarksOnlyWhenMarked_data();
    void unitMarksOnlyWhenMarked();
    void failedStagePreparation_data();
    void failedStagePreparation();
    void tooFewAttributes_data();
    void tooFewAttributes();
    void namesLeavingTheirFolder_data();
    void namesLeavingTheirFolder();
    void notARestoreFile_data();
    void notARestoreFile();
    void xmlErrorKeepsWhatWasRead();
    void unopenedFile();

private:
    // The caller owns the returned record and hands it to release(). Sample records made in the
    // tests are plain local values instead, and only their specimens are deleted by hand.
    Experiment *read(const QString &name, bool *opened = nullptr);
    // A new folder for each run of a test, data rows included, so that no row can read a file left
    // by the one before it.
    QTemporaryDir *m_dir = nullptr;
};

void TestRestoreFileReader::init()
{
    m_dir = new QTemporaryDir;
}

void TestRestoreFileReader::cleanup()
{
    // Qt Test calls this also after a check has made the test return early, so the folder goes
    // away on failure too. The pointer is cleared so that it never points to a deleted folder
    // between two tests.
    delete m_dir;
    m_dir = nullptr;
}

// The flag is optional for callers, but the reader is given a local one each time, so a test that
// does not care whether the file opened can leave the argument out.
Experiment *TestRestoreFileReader::read(const QString &name, bool *opened)
{
    bool wasOpened = false;
    Experiment *record = RestoreFileReader(m_dir->path()).read(name, &wasOpened);
    if (opened)
        *opened = wasOpened;
    return record;
}

// Builds the rows from the program's own table of test types, so a type added there as restorable
// is covered without a change here. The static triaxial type, for example, gets 19 rows: 12
// running ones (four variants by three criteria), four preparing ones, and one for each of the
// states 0, 3 and 4.
void TestRestoreFileReader::roundTrip_data()
{
    QTest::addColumn<ExperimentType>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("criterion");
    for (const ExperimentTypeInfo *info = experimentTypesBegin(); info != experimentTypesEnd(); ++info) {
        const ExperimentType type = info->type;
        // Every test that keeps a restore file under its own type code.
        if (!info->restorable && info->family != ExperimentFamily::DoubleCompression)
            continue;
        // The states as the rows of texts_data() name them: 0 idle, 1 preparing, 2 running, 3
        // finishing, 4 finished.
        for (int state = 0; state <= 4; ++state) {
            // A variant picks the part of the test that the sample record stands in. For the
            // triaxial type the four are saturation, consolidation, compaction and deviator
            // loading; for the shear types 0 is the vertical loading and 1 the shear.
            QList<int> variants{0};
            if (type == ExperimentType::Triaxial && (state == 1 || state == 2))
                variants = {0, 1, 2, 3};
            if ((type == ExperimentType::ShearStatic || type == ExperimentType::ShearKinematic) && state == 2)
                variants = {0, 1};
            // The criterion is varied only for running tests, the kinematic compression excepted.
            // Other rows use the single value 2, so that they are not repeated three times with
            // nothing new in them.
            const bool stepped = state == 2 && type != ExperimentType::CompressionKinematic;
            for (int variant : variants) {
                for (int criterion : stepped ? QList<int>{0, 1, 2} : QList<int>{2})
                    QTest::addRow("%s state %d variant %d criterion %d", QMetaEnum::fromType<ExperimentType>().valueToKey(int(type)), state, variant, criterion)
                        << type << state << variant << criterion;
            }
        }
    }
}

// What the writer writes, the reader reads back: every field the format
// carries, for every restorable test and state.
void TestRestoreFileReader::roundTrip()
{
    // Both documents are made before the expectation is adjusted: the fields changed further down
    // are the ones the reader is to report differently from what the sample record held when it
    // was written.
    QFETCH(ExperimentType, type);
    QFETCH(int, state);
    QFETCH(int, variant);
    QFETCH(int, criterion);
    Experiment expected;
    Experiment second;
    QByteArray document;
    if (type == ExperimentType::DoubleThawed || type == ExperimentType::DoubleFrozen) {
        expected = doubleFrame(type, state, 0, criterion);
        second = doubleFrame(type, state, 1, criterion);
        document = RestoreFileWriter::doubleDocument(expected, second);
        // Links the frames as the reader links them, so that the comparison can reach the second
        // one. The pointer leads to a local variable, which is why the specimens are deleted one
        // by one at the end and release() is kept for the record that was read.
        expected.secondExperiment = &second;
    } else {
        expected = singleRecord(type, state, variant, criterion);
        document = RestoreFileWriter::singleDocument(expected);
    }
    writeBytes(m_dir->filePath(expected.fileName), document);

    // The local variable takes the name of the method, so the call has to go through this.
    Experiment *read = this->read(expected.fileName);
    QVERIFY(read);
    // The sample records do not carry this flag; the reader sets it on a record it has read in
    // full and that can be resumed.
    expected.unfinished = true;
    second.unfinished = true;
    // A compression panel closes an idle or finished element with Status "-1",
    // which is then read as the operation index.
    const ExperimentFamily family = experimentTypeInfo(type).family;
    // True for the states 0 and 4 of the compression families. A static compression saved as
    // finished is thus expected back with the index -1, while one that is preparing, running or
    // finishing keeps the index of the sample.
    if (!(state >= 1 && state <= 3)
        && (family == ExperimentFamily::Compression || family == ExperimentFamily::DoubleCompression)) {
        expected.operationIndex = -1;
        second.operationIndex = -1;
    }
    // An empty text means that the records agree. Otherwise it says where they differ, and the
    // document is printed with it so that a failure can be traced to the writer or to the reader.
    const QString difference = RestoreSamples::difference(*read, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference + "\n" + QString::fromUtf8(document)));
    delete expected.specimen;
    delete second.specimen;
    release(read);
}

// The three rows cover a specimen of which the height changes, one that changes uniformly, and the
// two specimens of a double test, which share one file.
void TestRestoreFileReader::resumingTwiceKeepsTheSpecimen_data()
{
    QTest::addColumn<ExperimentType>("type");
    QTest::newRow("height only") << ExperimentType::CompressionStatic;
    QTest::newRow("uniform") << ExperimentType::Relaxation;
    QTest::newRow("double") << ExperimentType::DoubleThawed;
}

// The written dimensions are the current ones: a resumed test that writes
// its file again and is resumed again has the same specimen.
void TestRestoreFileReader::resumingTwiceKeepsTheSpecimen()
{
    // The specimen goes through write and read twice. The first pass may lose digits in the text
    // of the file; the second starts from values that have been through the file already and must
    // not drift any further.
    QFETCH(ExperimentType, type);
    Experiment first;
    Experiment second;
    if (type == ExperimentType::DoubleThawed) {
        first = doubleFrame(type, 2, 0);
        second = doubleFrame(type, 2, 1);
        // The first frame's specimen has lost 0.5 mm and 2 cm³.
        Specimen *s = first.specimen;
        // Makes the current size differ from the initial one. With equal sizes, a reader that
        // mixed up the two would go unnoticed.
        s->applyVolumeChange(Volume::fromCubicCentimeters(2.0));
        writeBytes(m_dir->filePath(first.fileName), RestoreFileWriter::doubleDocument(first, second));
    } else {
        first = singleRecord(type, 2);
        writeBytes(m_dir->filePath(first.fileName), RestoreFileWriter::singleDocument(first));
    }
    const Specimen original = *first.specimen;

    Experiment *once = read(first.fileName);
    QVERIFY(once->unfinished);
    const Specimen afterOnce = *once->specimen;
    // The tolerances allow for the rounding of numbers written as text. The volume change gets a
    // wider one than the lengths, 1e-5 against 1e-6.
    QVERIFY(sameReal(afterOnce.height().value(), original.height().value(), 1e-6));
    QVERIFY(sameReal(afterOnce.diameter().value(), original.diameter().value(), 1e-6));
    QVERIFY(sameReal(afterOnce.initialHeight().value(), original.initialHeight().value(), 1e-6));
    QVERIFY(sameReal(afterOnce.initialDiameter().value(), original.initialDiameter().value(), 1e-6));
    QVERIFY(sameReal(afterOnce.volumeChange().value(), original.volumeChange().value(), 1e-5));

    // Writes the record that was read, not the sample, under the same name, as a resumed test does
    // when it saves itself again. For a double test the second frame comes from the record's own
    // link.
    if (type == ExperimentType::DoubleThawed)
        writeBytes(m_dir->filePath(first.fileName), RestoreFileWriter::doubleDocument(*once, *once->secondExperiment));
    else
        writeBytes(m_dir->filePath(first.fileName), RestoreFileWriter::singleDocument(*once));
    Experiment *twice = read(first.fileName);
    QVERIFY(twice->unfinished);
    const Specimen &afterTwice = *twice->specimen;
    // The current sizes must now agree without a chosen tolerance. An error added at each resume,
    // however small, would build up in a test that is resumed many times.
    QCOMPARE(afterTwice.height().value(), afterOnce.height().value());
    QCOMPARE(afterTwice.diameter().value(), afterOnce.diameter().value());
    QVERIFY(sameReal(afterTwice.initialHeight().value(), afterOnce.initialHeight().value(), 1e-12));
    QVERIFY(sameReal(afterTwice.initialDiameter().value(), afterOnce.initialDiameter().value(), 1e-12));
    delete first.specimen;
    delete second.specimen;
    release(once);
    release(twice);
}

// The texts are what the user reads for an unfinished test, so they are compared in full, with the
// line breaks inside the triaxial preparation names. The operation index is the one read back,
// which can differ from the one in the sample: idle and finished compression rows expect -1.
void TestRestoreFileReader::texts_data()
{
    QTest::addColumn<ExperimentType>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("operationIndex");
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QString>("stageText");
    const QString compression = QStringLiteral("Компрессионный эксперимент");
    const QString tests = QStringLiteral("Компрессионные испытания");
    const QString triaxial = QStringLiteral("Трёхосный эксперимент");
    const QString shear = QStringLiteral("Одноплоскостной срез");
    // An idle static compression has no stage to name, so its stage text is empty; the relaxation
    // test names its method in each state listed here.
    QTest::newRow("static idle") << ExperimentType::CompressionStatic << 0 << 0 << -1 << compression << "";
    QTest::newRow("static running") << ExperimentType::CompressionStatic << 2 << 0 << 2 << compression << "Ступенчатое нагружение";
    QTest::newRow("static finishing") << ExperimentType::CompressionStatic << 3 << 0 << 2 << compression << "Завершающие этапы";
    QTest::newRow("kinematic running") << ExperimentType::CompressionKinematic << 2 << 0 << 2 << compression << "Кинематическое нагружение";
    QTest::newRow("relaxation preparing") << ExperimentType::Relaxation << 1 << 0 << 2 << tests << "Метод релаксации";
    QTest::newRow("relaxation running") << ExperimentType::Relaxation << 2 << 0 << 2 << tests << "Метод релаксации";
    QTest::newRow("relaxation finished") << ExperimentType::Relaxation << 4 << 0 << -1 << tests << "Метод релаксации";
    QTest::newRow("triaxial preparing 0") << ExperimentType::Triaxial << 1 << 0 << 2 << triaxial << "Подготовительные этапы ВФС";
    QTest::newRow("triaxial preparing 1") << ExperimentType::Triaxial << 1 << 1 << 2 << triaxial << "Подготовительные этапы\nконсолидации";
    QTest::newRow("triaxial preparing 2") << ExperimentType::Triaxial << 1 << 2 << 2 << triaxial << "Подготовительные этапы\nуплотнения";
    QTest::newRow("triaxial preparing 3")
        << ExperimentType::Triaxial << 1 << 3 << 2 << triaxial << "Подготовительные этапы\nдевиаторного нагружения";
    QTest::newRow("triaxial saturation") << ExperimentType::Triaxial << 2 << 0 << 2 << triaxial << "Восстановление фазового состава";
    QTest::newRow("triaxial consolidation") << ExperimentType::Triaxial << 2 << 1 << 2 << triaxial << "Консолидация";
    QTest::newRow("triaxial compaction") << ExperimentType::Triaxial << 2 << 2 << 2 << triaxial << "Уплотнение";
    QTest::newRow("triaxial deviator") << ExperimentType::Triaxial << 2 << 3 << 2 << triaxial << "Девиаторное нагружение";
    // A stage waiting to run again (failed, or the test ended by the operator
    // before it) is named too.
    QTest::newRow("triaxial saturation waiting") << ExperimentType::Triaxial << 0 << 0 << -1 << triaxial << "Восстановление фазового состава";
    QTest::newRow("triaxial consolidation waiting") << ExperimentType::Triaxial << 0 << 1 << -1 << triaxial << "Консолидация";
    QTest::newRow("triaxial deviator waiting") << ExperimentType::Triaxial << 0 << 3 << -1 << triaxial << "Девиаторное нагружение";
    // The two shear types word their vertical loading differently but share the name of the shear
    // itself. Index 0 here is the vertical loading and index 3 the shear, which holds for the
    // first variant of these tests only.
    QTest::newRow("static shear vertical") << ExperimentType::ShearStatic << 2 << 0 << 0 << shear << "Вертикальное нагружение";
    QTest::newRow("kinematic shear vertical") << ExperimentType::ShearKinematic << 2 << 0 << 0 << shear << "Вертикальная нагрузка";
    QTest::newRow("static shear phase") << ExperimentType::ShearStatic << 2 << 1 << 3 << shear << "Срез";
    QTest::newRow("kinematic shear phase") << ExperimentType::ShearKinematic << 2 << 1 << 3 << shear << "Срез";
    QTest::newRow("thawed") << ExperimentType::DoubleThawed << 2 << 0 << 1 << tests << "Оттаявшие грунты";
    QTest::newRow("frozen") << ExperimentType::DoubleFrozen << 0 << 0 << -1 << tests << "Мёрзлые грунты";
}

// For a double test both frames are written, because the file format needs them, but the texts and
// the index are checked on the first frame, whose record stands for the whole file.
void TestRestoreFileReader::texts()
{
    QFETCH(ExperimentType, type);
    QFETCH(int, state);
    QFETCH(int, variant);
    QFETCH(int, operationIndex);
    QFETCH(QString, typeText);
    QFETCH(QString, stageText);
    Experiment first;
    Experiment second;
    if (type == ExperimentType::DoubleThawed || type == ExperimentType::DoubleFrozen) {
        first = doubleFrame(type, state, 0);
        second = doubleFrame(type, state, 1);
        writeBytes(m_dir->filePath(first.fileName), RestoreFileWriter::doubleDocument(first, second));
    } else {
        first = singleRecord(type, state, variant);
        writeBytes(m_dir->filePath(first.fileName), RestoreFileWriter::singleDocument(first));
    }
    Experiment *read = this->read(first.fileName);
    QVERIFY(read->unfinished);
    QCOMPARE(read->typeText, typeText);
    QCOMPARE(read->stageText, stageText);
    QCOMPARE(read->operationIndex, operationIndex);
    delete first.specimen;
    delete second.specimen;
    release(read);
}

// The companion's number is a set of stages in which stage n has the value 1 << n: saturation 1,
// consolidation 2, compaction 4, deviator 8.
void TestRestoreFileReader::endedStageNamesTheNextOne_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("stages"); // ExperimentStages of the companion; -1: no companion
    QTest::addColumn<QString>("stageText");
    // 9 is 1 + 8, saturation and deviator. After stage 0 the next value in the set is 8, so the
    // record must name the deviator loading and skip the two stages that were not chosen.
    QTest::newRow("saturation ended, deviator next") << 0 << 9 << "Девиаторное нагружение";
    QTest::newRow("saturation ended, consolidation next") << 0 << 11 << "Консолидация";
    // 11 is 1 + 2 + 8. The search goes on from the ended stage 1: saturation, though in the set,
    // lies behind it, and compaction is not in the set, which leaves the deviator.
    QTest::newRow("consolidation ended, deviator next") << 1 << 11 << "Девиаторное нагружение";
    QTest::newRow("compaction ended, deviator next") << 2 << 12 << "Девиаторное нагружение";
    // With nothing left after the ended stage, or no companion to ask, the text falls back to the
    // ended stage itself.
    QTest::newRow("the last stage ended") << 0 << 1 << "Восстановление фазового состава";
    QTest::newRow("no companion") << 0 << -1 << "Восстановление фазового состава";
}

// A triaxial test cut after a stage ended and before the next one started
// waits at that next stage: the record, which names the ended stage, says
// the stage its companion lists next.
void TestRestoreFileReader::endedStageNamesTheNextOne()
{
    QFETCH(int, stage);
    QFETCH(int, stages);
    QFETCH(QString, stageText);
    // State 4 with a stage number is the record left between two stages: that stage is finished
    // and no other has begun.
    Experiment first = singleRecord(ExperimentType::Triaxial, 4, stage);
    writeBytes(m_dir->filePath(first.fileName), RestoreFileWriter::singleDocument(first));
    // A negative number writes no companion at all. That is a different case from a companion
    // without a following stage, though both give the same text.
    if (stages >= 0)
        writeBytes(m_dir->filePath(first.templateName),
                   RestoreFileWriter::companionHead(int(ExperimentType::Triaxial))
                       + QStringLiteral("<TriaxialSettings AutoMode=\"1\" ExperimentType=\"1\" ExperimentStages=\"%1\"/>"
                                        "</ExperimentTemplate>")
                             .arg(stages)
                             .toUtf8());
    Experiment *read = this->read(first.fileName);
    QVERIFY(read->unfinished);
    // Only the text moves on to the next stage. The stage number still names the ended one, so
    // code that resumes the test must not take the two for the same thing.
    QCOMPARE(read->stage, stage);
    QCOMPARE(read->stageText, stageText);
    delete first.specimen;
    release(read);
}

// The second shear variant writes its shear phase at operation index 4: it
// is read as the shear with its step, so that the shear resumes where it
// stood instead of at its first step. The file marks the variant, which is
// read back as the record's type; a file written before the mark reads as the
// first variant's type with the same shear.
void TestRestoreFileReader::shearSecondVariantPhaseIsRead_data()
{
    // The type to be read is a column of its own because an unmarked file cannot tell the variants
    // apart: it gives the first variant's type for a record that was written as the second.
    QTest::addColumn<ExperimentType>("type");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<ExperimentType>("readType");
    QTest::newRow("static") << ExperimentType::ShearStaticM1 << true << ExperimentType::ShearStaticM1;
    QTest::newRow("static, written before the mark") << ExperimentType::ShearStaticM1 << false
                                                     << ExperimentType::ShearStatic;
    QTest::newRow("kinematic") << ExperimentType::ShearKinematicM1 << true << ExperimentType::ShearKinematicM1;
}

void TestRestoreFileReader::shearSecondVariantPhaseIsRead()
{
    QFETCH(ExperimentType, type);
    QFETCH(bool, marked);
    QFETCH(ExperimentType, readType);
    Experiment r = singleRecord(type, 2);
    // The sample's index is replaced by the one at which this variant shears, whatever the sample
    // record was given.
    r.operationIndex = 4;
    QByteArray document = RestoreFileWriter::singleDocument(r);
    const QByteArray mark = QStringLiteral(R"(<ShearVariant ExperimentType="%1"/>)").arg(int(type)).toUtf8();
    // Guards the removal below. Replacing a text that is not found does nothing and reports
    // nothing, so a change in the writer's wording would otherwise leave the mark in a row that
    // claims to have none.
    QVERIFY2(document.contains(mark), document.constData());
    if (!marked)
        document.replace(mark, QByteArray());
    writeBytes(m_dir->filePath(r.fileName), document);
    Experiment *read = this->read(r.fileName);
    QVERIFY(read->unfinished);
    QCOMPARE(read->type, int(readType));
    QCOMPARE(read->operationIndex, 4);
    QCOMPARE(read->stageText, QStringLiteral("Срез"));
    QCOMPARE(read->typeText, QStringLiteral("Одноплоскостной срез"));
    // The step and its criterion are compared for the static type only, which loads the shear in
    // steps; the row with the mark removed is included, since the column holds the type that was
    // written.
    if (type == ExperimentType::ShearStaticM1) {
        QCOMPARE(read->step, r.step);
        QCOMPARE(read->criterion, r.criterion);
    }
    QCOMPARE(read->timeReal, r.timeReal);
    QCOMPARE(read->verticalPressure.toKilopascals(), 250.0);
    delete r.specimen;
    release(read);
}

// In a marked file of the second variant, operation 3 is the zeroing of the
// shear deformation, not a shear: nothing of a shear is read there.
void TestRestoreFileReader::shearSecondVariantZeroingIsNoShear()
{
    // Index 3 is the shear itself in the first variant, as texts_data() expects. The reader
    // therefore has to take the mark into account before it decides what the index means.
    Experiment r = singleRecord(ExperimentType::ShearStaticM1, 2);
    r.operationIndex = 3;
    writeBytes(m_dir->filePath(r.fileName), RestoreFileWriter::singleDocument(r));
    Experiment *read = this->read(r.fileName);
    QVERIFY(read->unfinished);
    QCOMPARE(read->type, int(ExperimentType::ShearStaticM1));
    QCOMPARE(read->operationIndex, 3);
    QCOMPARE(read->stageText, QString());
    // -1 means that no step was read. A step taken over from here would make the resumed test
    // begin its shear part of the way through.
    QCOMPARE(read->step, -1);
    delete r.specimen;
    release(read);
}

// A mark that names no second variant of the written type is not taken.
void TestRestoreFileReader::foreignShearMarkIsIgnored()
{
    Experiment r = singleRecord(ExperimentType::ShearStaticM1, 2);
    r.operationIndex = 4;
    QByteArray document = RestoreFileWriter::singleDocument(r);
    // The writer gives the second static variant the number 67 beside the base type 65. The number
    // 68 does not belong to type 65, so the reader has to fall back on the base type.
    document.replace(R"(<ShearVariant ExperimentType="67"/>)", R"(<ShearVariant ExperimentType="68"/>)");
    writeBytes(m_dir->filePath(r.fileName), document);
    // An expected message is announced before the read that causes it. Qt Test fails the test if
    // the message does not come, so this line also proves that the reader reported the mark and
    // did not pass over it in silence.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("shear variant 68 of type 65 ignored"));
    Experiment *read = this->read(r.fileName);
    QVERIFY(read->unfinished);
    QCOMPARE(read->type, int(ExperimentType::ShearStatic));
    delete r.specimen;
    release(read);
}

// The last column is the height the reader should put in: 35 mm for the shear, 20 mm for
// relaxation and 76 mm for the triaxial test. The static compression has no default and stays at
// 0.
void TestRestoreFileReader::missingDimensions_data()
{
    QTest::addColumn<ExperimentType>("type");
    QTest::addColumn<QString>("height");
    QTest::addColumn<double>("heightMm");
    QTest::newRow("shear nan") << ExperimentType::ShearStatic << "nan" << 35.0;
    QTest::newRow("static nan") << ExperimentType::CompressionStatic << "nan" << 0.0;
    QTest::newRow("static zero") << ExperimentType::CompressionStatic << "0" << 0.0;
    QTest::newRow("relaxation negative") << ExperimentType::Relaxation << "-3" << 20.0;
    // Text that is no number at all is treated like a negative or missing height and does not make
    // the file unreadable.
    QTest::newRow("triaxial text") << ExperimentType::Triaxial << "high" << 76.0;
}

// A height that is not a positive number takes the test's default height, if
// it has one, and marks the specimen incomplete; the diameter stays.
void TestRestoreFileReader::missingDimensions()
{
    QFETCH(ExperimentType, type);
    QFETCH(QString, height);
    QFETCH(double, heightMm);
    Experiment r = singleRecord(type, 0);
    QByteArray document = RestoreFileWriter::singleDocument(r);
    // Relies on the sample specimen being 19.5 mm high. If the sample changes, this text has to
    // change with it, or the height stays good and the check for an incomplete specimen fails.
    document.replace("Height=\"19.5\"", "Height=\"" + height.toUtf8() + "\"");
    writeBytes(m_dir->filePath(r.fileName), document);
    Experiment *read = this->read(r.fileName);
    QVERIFY(read->unfinished);
    // The file remains resumable even though the specimen is marked incomplete. The mark is what
    // tells a default height from a measured one, as the number alone cannot.
    QVERIFY(!read->specimenComplete);
    QVERIFY(sameReal(read->specimen->height().toMillimeters(), heightMm, 1e-12));
    QVERIFY(sameReal(read->specimen->diameter().value(), r.specimen->diameter().value(), 1e-6));
    delete r.specimen;
    release(read);
}

void TestRestoreFileReader::fileWithoutSpecimenIsIncomplete()
{
    QByteArray document = runningStatic();
    // Cuts from the start of the specimen up to the closing tag of the root, which stays. The
    // document is still well formed, so this tests a missing element and not a broken file.
    document.replace(document.indexOf("<Specimen"), document.indexOf("</ExperimentData>") - document.indexOf("<Specimen"),
                     "");
    writeBytes(m_dir->filePath(StaticName), document);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("has no specimen"));
    Experiment *read = this->read(StaticName);
    QVERIFY(read->unfinished);
    QVERIFY(!read->specimenComplete);
    // The record has a specimen object even when the file has none, so code using the record can
    // read its height, here 0, without a null check.
    QCOMPARE(read->specimen->height().value(), 0.0);
    release(read);

    // Likewise for a frame of a double file.
    Experiment first = doubleFrame(ExperimentType::DoubleThawed, 2, 0);
    Experiment second = doubleFrame(ExperimentType::DoubleThawed, 2, 1);
    document = RestoreFileWriter::doubleDocument(first, second);
    // The last specimen in the document is that of the second frame. The length removed includes
    // the two closing characters: with a start at 100 and the close at 160, it is 160 + 2 - 100 =
    // 62 bytes.
    const int from = document.lastIndexOf("<Specimen");
    document.remove(from, document.indexOf("/>", from) + 2 - from);
    writeBytes(m_dir->filePath(first.fileName), document);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("has no specimen of frame 2"));
    read = this->read(first.fileName);
    // One frame's missing specimen must not spoil the other: completeness is kept for each frame
    // separately, and the file as a whole is still read.
    QVERIFY(read->specimenComplete);
    QVERIFY(!read->secondExperiment->specimenComplete);
    QCOMPARE(read->secondExperiment->specimen->height().toMillimeters(), 0.0);
    delete first.specimen;
    delete second.specimen;
    release(read);
}

// A consolidation stage step that begins with DurationTime at position 2.
void TestRestoreFileReader::legacyConsolidationStep()
{
    Experiment r = singleRecord(ExperimentType::Triaxial, 2, 1);
    QByteArray document = RestoreFileWriter::singleDocument(r);
    // Swaps the whole step element for one in the older layout. In the layout written now, the
    // criterion stands where this element has its duration, so the reader must look at the
    // attribute's name there and not just at its place.
    const int from = document.indexOf("<Step ");
    document.replace(from, document.indexOf("/>", from) + 2 - from,
                     R"(<Step Num="2" BeginTime="10" DurationTime="15" TimeReal="40"/>)");
    const QString name = r.fileName;
    writeBytes(m_dir->filePath(name), document);
    Experiment *read = this->read(name);
    QVERIFY(read->unfinished);
    QCOMPARE(read->step, 2);
    QCOMPARE(read->stepBeginTime, 10.0);
    // No criterion was written, so none may be read. A reader going by place alone would take 15,
    // the duration, for the criterion.
    QCOMPARE(read->criterion, -1);
    QCOMPARE(read->durationTime, 15.0);
    QCOMPARE(read->timeReal, 40.0);
    delete r.specimen;
    release(read);
}

// NaN stands for a value that is not known. Each optional attribute has a row with a number and
// one with NaN, and the type is one of those in which the value is used.
void TestRestoreFileReader::optionalValuesOnlyWhenKnown_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<double>("value"); // cm³ for the base, mm/min for the speed, minutes for the moment
    QTest::addColumn<ExperimentType>("type");
    const ExperimentType triaxial = ExperimentType::Triaxial;
    const ExperimentType compression = ExperimentType::CompressionStatic;
    QTest::newRow("volume base known") << QByteArray("CellVolumeBase") << 1.5 << triaxial;
    // Zero is a known value and has to be written. A writer that tested for a value other than
    // zero would drop it, and the resumed test would take its base as unknown.
    QTest::newRow("volume base zero") << QByteArray("CellVolumeBase") << 0.0 << triaxial;
    QTest::newRow("volume base unknown: written as before") << QByteArray("CellVolumeBase") << double(NAN) << triaxial;
    QTest::newRow("loading speed known") << QByteArray("LoadingSpeed") << 10.2375 << triaxial;
    QTest::newRow("loading speed unknown: written as before") << QByteArray("LoadingSpeed") << double(NAN) << triaxial;
    QTest::newRow("load reached known") << QByteArray("LoadReachedTime") << 12.8125 << compression;
    QTest::newRow("load reached at the start") << QByteArray("LoadReachedTime") << 0.0 << compression;
    QTest::newRow("load reached unknown: written as before") << QByteArray("LoadReachedTime") << double(NAN)
                                                              << compression;
    QTest::newRow("load reached from, known") << QByteArray("LoadReachedFrom") << 11.9375 << compression;
    QTest::newRow("load reached from, unknown: written as before") << QByteArray("LoadReachedFrom") << double(NAN)
                                                                    << compression;
    QTest::newRow("load applied by, known") << QByteArray("LoadAppliedBy") << 10.875 << triaxial;
    QTest::newRow("load applied by, unknown: written as before") << QByteArray("LoadAppliedBy") << double(NAN)
                                                                  << triaxial;
}

// The base of a triaxial stage's volume change, the speed a loading at a
// set stress rate reached and the moment the running step's load was reached,
// with the span around it, are more attributes of CurrentParameters, written only when known: a
// record without them is the record of before and reads as before (no base,
// no speed, no moment), and the step's attributes, read by place, are as
// they were.
void TestRestoreFileReader::optionalValuesOnlyWhenKnown()
{
    QFETCH(QByteArray, attribute);
    QFETCH(double, value);
    QFETCH(ExperimentType, type);
    using Field = double (*)(const Experiment &);
    using Setter = void (*)(Experiment *, double);
    // Gives for each attribute name a function that reads the field and one that sets it, so one
    // test body serves fields of different units. A name missing here would yield two null
    // function pointers, so a new attribute in the rows needs an entry in this map as well.
    const QMap<QByteArray, QPair<Field, Setter>> fields{
        {"CellVolumeBase",
         {[](const Experiment &e) { return e.cellVolumeBase.toCubicCentimeters(); },
          [](Experiment *e, double v) { e->cellVolumeBase = Measurements::Volume::fromCubicCentimeters(v); }}},
        {"LoadingSpeed",
         {[](const Experiment &e) { return e.loadingSpeed.toMillimetersPerMinute(); },
          [](Experiment *e, double v) { e->loadingSpeed = Measurements::Speed::fromMillimetersPerMinute(v); }}},
        {"LoadReachedTime",
         {[](const Experiment &e) { return e.loadReachedTime; },
          [](Experiment *e, double v) { e->loadReachedTime = v; }}},
        {"LoadReachedFrom",
         {[](const Experiment &e) { return e.loadReachedFrom; },
          [](Experiment *e, double v) { e->loadReachedFrom = v; }}},
        {"LoadAppliedBy",
         {[](const Experiment &e) { return e.loadAppliedBy; },
          [](Experiment *e, double v) { e->loadAppliedBy = v; }}},
    };
    const Field stored = fields.value(attribute).first;
    Experiment r = singleRecord(type, 2, 1);
    // Taken before the value is set, this is the document that the unknown case has to match.
    const QByteArray before = RestoreFileWriter::singleDocument(r);
    fields.value(attribute).second(&r, value);
    const QByteArray document = RestoreFileWriter::singleDocument(r);
    QCOMPARE(document.contains(attribute + "="), !std::isnan(value));
    // The comparison covers the whole document, so an attribute written with an empty or NaN value
    // would fail, as would any shift in the others.
    if (std::isnan(value))
        QCOMPARE(document, before);
    writeBytes(m_dir->filePath(r.fileName), document);
    Experiment *read = this->read(r.fileName);
    QVERIFY(read && read->unfinished);
    // NaN does not compare equal to itself, so the unknown case is tested with isnan().
    if (std::isnan(value))
        QVERIFY(std::isnan(stored(*read)));
    else
        QCOMPARE(stored(*read), value);
    // The neighbouring values are checked as well, because an extra attribute put in the wrong
    // place would shift those that the reader finds by position.
    QCOMPARE(read->cellVolume.toCubicCentimeters(), r.cellVolume.toCubicCentimeters());
    QCOMPARE(read->step, r.step);
    QCOMPARE(read->stepBeginTime, r.stepBeginTime);
    QCOMPARE(read->durationTime, r.durationTime);
    QCOMPARE(read->timeReal, r.timeReal);
    delete r.specimen;
    release(read);
}

// Six rows: each of the three records once with the mark and once without it. The finishing row
// matters because the operator's stop can be recorded before the test has reached its finished
// state.
void TestRestoreFileReader::operatorStopOnlyWhenMarked_data()
{
    QTest::addColumn<ExperimentType>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("operationIndex");
    QTest::addColumn<bool>("stopped");
    for (bool stopped : {true, false}) {
        const char *mark = stopped ? "marked" : "unmarked: written as before";
        QTest::addRow("triaxial finished, %s", mark) << ExperimentType::Triaxial << 4 << 2 << stopped;
        QTest::addRow("triaxial finishing, %s", mark) << ExperimentType::Triaxial << 3 << 1 << stopped;
        QTest::addRow("static compression finished, %s", mark) << ExperimentType::CompressionStatic << 4 << 0 << stopped;
    }
}

// The operator's stop is the root's last attribute, written only when set: a
// record without it is the record of before and reads as before, and the
// attributes read from the end keep their values either way.
void TestRestoreFileReader::operatorStopOnlyWhenMarked()
{
    QFETCH(ExperimentType, type);
    QFETCH(int, state);
    QFETCH(int, operationIndex);
    QFETCH(bool, stopped);
    Experiment r = singleRecord(type, state, 1);
    r.operationIndex = operationIndex;
    // Written while the mark is still unset, and used twice: as the text an unmarked record must
    // equal, and later as a file of its own to read for comparison.
    const QByteArray before = RestoreFileWriter::singleDocument(r);
    r.operatorStopped = stopped;
    const QByteArray document = RestoreFileWriter::singleDocument(r);
    QCOMPARE(document.contains("OperatorStop=\"1\""), stopped);
    if (!stopped)
        QCOMPARE(document, before);
    writeBytes(m_dir->filePath(r.fileName), document);
    Experiment *read = this->read(r.fileName);
    QVERIFY(read && read->unfinished);
    QCOMPARE(read->operatorStopped, stopped);
    QCOMPARE(read->state, state);
    // Replaces the file by the unmarked document and reads it again, so that two records exist
    // which differ in the mark alone.
    writeBytes(m_dir->filePath(r.fileName), before);
    Experiment *unmarked = this->read(r.fileName);
    QVERIFY(unmarked && unmarked->unfinished);
    QVERIFY(!unmarked->operatorStopped);
    // The index is compared between the two reads and not with the index in the row. A finished
    // compression saved with index 0 is read back as -1, mark or no mark, so the row's value would
    // be the wrong thing to expect.
    QCOMPARE(read->operationIndex, unmarked->operationIndex);
    delete r.specimen;
    release(read);
    release(unmarked);
}

// No outage, one and three are tried on a single record, on a triaxial one and on a double one.
// Zero checks the unchanged document, and three checks that several entries keep their order.
void TestRestoreFileReader::outagesKeptOnlyWhenThereAreAny_data()
{
    QTest::addColumn<ExperimentType>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("outages");
    for (int outages : {0, 1, 3}) {
        QTest::addRow("static compression running, %d outages", outages) << ExperimentType::CompressionStatic << 2
                                                                         << outages;
        QTest::addRow("triaxial preparing, %d outages", outages) << ExperimentType::Triaxial << 1 << outages;
        QTest::addRow("double compression running, %d outages", outages) << ExperimentType::DoubleThawed << 2
                                                                          << outages;
    }
}

// The outages of a resumed test go from record to record, each frame of a
// double test with its own, oldest first; a test never resumed has none,
// and its record is as it always was. So do the files of the test's earlier
// runs that failed and were run again.
void TestRestoreFileReader::outagesKeptOnlyWhenThereAreAny()
{
    QFETCH(ExperimentType, type);
    QFETCH(int, state);
    QFETCH(int, outages);
    const bool twoFrames = type == ExperimentType::DoubleThawed;
    Experiment r = twoFrames ? doubleFrame(type, state, 0) : singleRecord(type, state, 1);
    // For a single test this is an empty record. The loop below adds entries to it too, but they
    // never reach a file, because only the first record is written then.
    Experiment second = twoFrames ? doubleFrame(type, state, 1) : Experiment();
    // Works on the records by reference, so the same call gives the document without the entries
    // now and the one with them after the loop.
    auto document = [&] {
        return twoFrames ? RestoreFileWriter::doubleDocument(r, second) : RestoreFileWriter::singleDocument(r);
    };
    const QByteArray before = document();
    for (int i = 0; i < outages; ++i) {
        // Minutes to the millisecond, as the data file's rows are timed.
        r.outages.append({10.0 * i + 1.883, 10.0 * i + 2.25});
        second.outages.append({20.0 * i + 0.5, 20.0 * i + 4.75});
        // The names contain a space, a slash and, for the second frame, an ampersand. The
        // ampersand has special meaning in XML, so it must be escaped when written and come back
        // as the plain character.
        r.earlierFiles.append(QStringLiteral("INSTR1-2020-01-02-03-04-S 1/run_%1").arg(i + 1));
        second.earlierFiles.append(QStringLiteral("INSTR1-2020-01-02-03-04-D2-S&2_%1").arg(i + 1));
    }
    const QByteArray written = document();
    // A double document holds the entries of both frames: three outages give six elements, against
    // three in a single document.
    QCOMPARE(written.count("<Outage "), twoFrames ? 2 * outages : outages);
    QCOMPARE(written.count("<EarlierRun "), twoFrames ? 2 * outages : outages);
    if (outages == 0)
        QCOMPARE(written, before);
    writeBytes(m_dir->filePath(r.fileName), written);
    Experiment *read = this->read(r.fileName);
    QVERIFY(read && read->unfinished);
    QCOMPARE(read->outages.size(), outages);
    for (int i = 0; i < outages; ++i) {
        QCOMPARE(read->outages.at(i).from, r.outages.at(i).from);
        QCOMPARE(read->outages.at(i).to, r.outages.at(i).to);
    }
    QCOMPARE(read->earlierFiles, r.earlierFiles);
    if (twoFrames) {
        QVERIFY(read->secondExperiment);
        // Each frame is compared with its own list; finding the first frame's files here would
        // mean that the reader had added them to the wrong record.
        QCOMPARE(read->secondExperiment->earlierFiles, second.earlierFiles);
        QCOMPARE(read->secondExperiment->outages.size(), outages);
        for (int i = 0; i < outages; ++i)
            QCOMPARE(read->secondExperiment->outages.at(i).to, second.outages.at(i).to);
    }
    // The rest of the record reads as without them.
    writeBytes(m_dir->filePath(r.fileName), before);
    Experiment *plain = this->read(r.fileName);
    QVERIFY(plain);
    QVERIFY(plain->outages.isEmpty());
    QVERIFY(plain->earlierFiles.isEmpty());
    // The two records do differ in their outages and earlier files when the row has any. This
    // check therefore depends on difference() leaving those lists out, and they are compared
    // separately above.
    QCOMPARE(difference(*read, *plain), QString());
    delete r.specimen;
    delete second.specimen;
    release(read);
    release(plain);
}

void TestRestoreFileReader::currentParametersByName()
{
    QByteArray document = runningStatic();
    // Replaces the element by one with a new order of attributes, one unknown name and one value
    // that is not a number. The good value placed last shows that the reader goes on after both of
    // the bad ones.
    const int from = document.indexOf("<CurrentParameters");
    document.replace(from, document.indexOf("/>", from) + 2 - from,
                     R"(<CurrentParameters PoreVolume="3.5" Humidity="12" VerticalPressure="nan" PorePressureAux="7"/>)");
    writeBytes(m_dir->filePath(StaticName), document);
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Reading experiment parameters: Unknown parameter! Humidity 12"));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Reading experiment parameters: nan value! VerticalPressure nan"));
    Experiment *read = this->read(StaticName);
    QVERIFY(read->unfinished);
    QCOMPARE(read->poreVolume.toCubicCentimeters(), 3.5);
    QCOMPARE(read->porePressureAux.toKilopascals(), 7.0);
    // A value written as nan is left unset and not turned into 0, which would pass for a measured
    // pressure.
    QVERIFY(!read->verticalPressure.isValid());
    release(read);
}

// The sides are -1 and 1, and 0 means that none is known. The rows use both signs, because a
// reader that kept only the fact of an aim would lose the direction.
void TestRestoreFileReader::aimSidesOnlyWhenKnown_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("shear");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("pore");
    QTest::addColumn<int>("state");
    QTest::newRow("compression, loaded") << int(ExperimentType::CompressionStatic) << 1 << 0 << 0 << 0 << 2;
    QTest::newRow("shear, both") << int(ExperimentType::ShearStatic) << 1 << -1 << 0 << 0 << 2;
    QTest::newRow("triaxial, every unit") << int(ExperimentType::Triaxial) << -1 << 0 << 1 << -1 << 2;
    QTest::newRow("none known: written as before") << int(ExperimentType::Triaxial) << 0 << 0 << 0 << 0 << 2;
    // A failed stage waits, idle, with its cell still held; a test cut while
    // finishing keeps its frame loaded.
    QTest::newRow("triaxial stage failed") << int(ExperimentType::Triaxial) << 0 << 0 << 1 << 0 << 0;
    QTest::newRow("compression finishing") << int(ExperimentType::CompressionStatic) << -1 << 0 << 0 << 0 << 3;
    QTest::newRow("idle, none known: written as before") << int(ExperimentType::Triaxial) << 0 << 0 << 0 << 0 << 0;
}

// The side each regulator was last aimed past rides in CurrentParameters,
// written only when known: a record without them reads as before (none known).
void TestRestoreFileReader::aimSidesOnlyWhenKnown()
{
    QFETCH(int, type);
    QFETCH(int, frame);
    QFETCH(int, shear);
    QFETCH(int, cell);
    QFETCH(int, pore);
    QFETCH(int, state);
    Experiment r = singleRecord(ExperimentType(type), state, 1);
    const QByteArray before = RestoreFileWriter::singleDocument(r);
    r.loadFrameAim = frame;
    r.shearDeviceAim = shear;
    r.cellVolumeterAim = cell;
    r.poreVolumeterAim = pore;
    const QByteArray document = RestoreFileWriter::singleDocument(r);
    // The text is searched for two of the four attributes; all four are compared after the reading
    // below, which covers the others.
    QCOMPARE(document.contains("LoadFrameAim="), frame != 0);
    QCOMPARE(document.contains("PoreVolumeterAim="), pore != 0);
    // With no side known, the new attributes may not appear at all, not even with the value 0.
    if (frame == 0 && shear == 0 && cell == 0 && pore == 0)
        QCOMPARE(document, before);
    writeBytes(m_dir->filePath(r.fileName), document);
    Experiment *read = this->read(r.fileName);
    QVERIFY(read);
    QCOMPARE(read->state, state);
    QCOMPARE(read->loadFrameAim, frame);
    QCOMPARE(read->shearDeviceAim, shear);
    QCOMPARE(read->cellVolumeterAim, cell);
    QCOMPARE(read->poreVolumeterAim, pore);
    delete r.specimen;
    release(read);
}

// The last column lists the marks that are set; a mark not listed must be absent from the file.
// The names have to be spelled as in the manager's table, since a name that matches no entry there
// sets nothing.
void TestRestoreFileReader::unitMarksOnlyWhenMarked_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("marks");
    // The deviator preparing (its gap passage) over the anisotropic load of
    // the consolidation before it.
    QTest::newRow("triaxial preparing, frame") << int(ExperimentType::Triaxial) << 1
                                               << QStringList{"LoadFrameOwnLoad"};
    QTest::newRow("triaxial running, frame") << int(ExperimentType::Triaxial) << 2 << QStringList{"LoadFrameOwnLoad"};
    QTest::newRow("shear running, both") << int(ExperimentType::ShearStatic) << 2
                                         << QStringList{"LoadFrameOwnLoad", "ShearDeviceOwnLoad"};
    QTest::newRow("shear finishing, carriage") << int(ExperimentType::ShearStatic) << 3
                                               << QStringList{"ShearDeviceOwnLoad"};
    QTest::newRow("none: written as before") << int(ExperimentType::Triaxial) << 1 << QStringList();
    // A preparation whose frame the adjustment seats after the zero.
    QTest::newRow("compression preparing, frame zeroed and seated")
        << int(ExperimentType::CompressionStatic) << 1 << QStringList{"LoadFrameZeroed", "LoadFrameOwnLoad"};
    QTest::newRow("shear preparing, both zeroed") << int(ExperimentType::ShearStatic) << 1
                                                  << QStringList{"LoadFrameZeroed", "ShearDeviceZeroed"};
    QTest::newRow("shear running, frame zeroed") << int(ExperimentType::ShearStatic) << 2
                                                 << QStringList{"LoadFrameZeroed"};
}

// A load the test set and a force zero it took ride in CurrentParameters,
// marked only when set: a record without the marks reads as before (no load
// of the test's own, no zero taken).
void TestRestoreFileReader::unitMarksOnlyWhenMarked()
{
    QFETCH(int, type);
    QFETCH(int, state);
    QFETCH(QStringList, marks);
    Experiment r = singleRecord(ExperimentType(type), state, 1);
    const QByteArray before = RestoreFileWriter::singleDocument(r);
    // Each entry of the table pairs an attribute name with a pointer to the member that holds the
    // mark. Going through the table sets the listed marks and clears the rest, and a mark added to
    // the table is checked here without new code.
    for (const ExperimentManager::UnitMarkField &field : ExperimentManager::UnitMarkFields)
        r.*field.mark = marks.contains(QLatin1String(field.name));
    const QByteArray document = RestoreFileWriter::singleDocument(r);
    // A mark is written as 1 or not at all, so both the presence of the listed ones and the
    // absence of the others are checked.
    for (const ExperimentManager::UnitMarkField &field : ExperimentManager::UnitMarkFields)
        QCOMPARE(document.contains(QByteArray(field.name) + R"(="1")"), marks.contains(QLatin1String(field.name)));
    if (marks.isEmpty())
        QCOMPARE(document, before);
    writeBytes(m_dir->filePath(r.fileName), document);
    Experiment *read = this->read(r.fileName);
    QVERIFY(read);
    QCOMPARE(read->state, state);
    // Reads the marks back through the same member pointers. A mark stored in the wrong member
    // fails twice: where it is missing and where it should not be.
    for (const ExperimentManager::UnitMarkField &field : ExperimentManager::UnitMarkFields)
        QCOMPARE(read->*field.mark, marks.contains(QLatin1String(field.name)));
    delete r.specimen;
    release(read);
}

// The second column is what the record holds and the third what must come back. -1 stands for not
// known, while 0 is a real count: the stage failed before it had completed any operation.
void TestRestoreFileReader::failedStagePreparation_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("prepared");
    QTest::addColumn<int>("read");
    QTest::newRow("failed in its gap passage") << 0 << 1 << 1;
    QTest::newRow("failed at its first operation") << 0 << 0 << 0;
    QTest::newRow("failed after its preparation") << 0 << 8 << 8;
    QTest::newRow("not known: written as before") << 0 << -1 << -1;
    // Only a failed stage's record says it.
    QTest::newRow("preparing") << 1 << 3 << -1;
}

// How far a failed stage's runs had prepared the specimen rides in a
// CurrentParameters of its own, only when known: a record without it reads
// as not known. The steps its operations stood at ride with it, in a
// failed stage's record only.
void TestRestoreFileReader::failedStagePreparation()
{
    QFETCH(int, state);
    QFETCH(int, prepared);
    QFETCH(int, read);
    Experiment r = singleRecord(ExperimentType::Triaxial, state, 1);
    const QByteArray before = RestoreFileWriter::singleDocument(r);
    r.preparedOperations = prepared;
    // Pairs of an operation and the step it stood at. They are set in all rows, also in those that
    // must not write them: a known count and the state of a failed stage decide together whether
    // they go into the file.
    r.failedSteps = {{7, 1}, {4, 0}};
    const QByteArray document = RestoreFileWriter::singleDocument(r);
    QCOMPARE(document.contains("PreparedOperations="), read >= 0);
    QCOMPARE(document.contains("<FailedStep "), read >= 0);
    if (read < 0)
        QCOMPARE(document, before);
    writeBytes(m_dir->filePath(r.fileName), document);
    Experiment *restored = this->read(r.fileName);
    QVERIFY(restored);
    QCOMPARE(restored->state, state);
    QCOMPARE(restored->preparedOperations, read);
    // Where nothing was written the list has to come back empty, so a resumed stage does not start
    // from steps that the file never named.
    QCOMPARE(restored->failedSteps, read >= 0 ? r.failedSteps : FailedSteps());
    delete r.specimen;
    release(restored);
}

// Each row removes attributes from the end of an element, or cuts the element short. The texts
// must match the sample document to the letter.
void TestRestoreFileReader::tooFewAttributes_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("root") << QByteArray(R"( ExperimentStage="-1" OperationIndex="2")") << QByteArray();
    QTest::newRow("step") << QByteArray(R"( StabilisationTime="45" TimeReal="140.25")") << QByteArray();
    QTest::newRow("specimen") << QByteArray(R"( speedCD="0.05" speedCU="0.25" NaturalPressure="150")") << QByteArray();
    // Closes the step after two attributes and opens a second one that takes up the rest. The
    // document stays well formed, so the only thing wrong is the number of attributes in the first
    // step.
    QTest::newRow("short step") << QByteArray(R"(<Step Num="3" BeginTime="125.5" Criterion="2")")
                                << QByteArray(R"(<Step Num="3" BeginTime="1"/><Step)");
}

// An element shorter than the positions read is a read error, never an
// access past its attribute list.
void TestRestoreFileReader::tooFewAttributes()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QByteArray document = runningStatic();
    // Without this check a text that no longer matches would leave the file whole, and the failure
    // would seem to lie in the reader.
    QVERIFY(document.contains(from));
    document.replace(from, to);
    writeBytes(m_dir->filePath(StaticName), document);
    // Two messages are expected: the first gives the error and the number of attributes needed,
    // the second ends with the name of the element in which the reading stopped.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("has errors and could not be restored.*атрибутов .*, нужно не меньше"));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("(ExperimentData|Step|Specimen)$"));
    bool opened = false;
    Experiment *read = this->read(StaticName, &opened);
    // The file did open, and that is reported apart from the outcome of the reading. The record
    // keeps its file name, so that the damaged file can still be listed.
    QVERIFY(opened);
    QVERIFY(!read->unfinished);
    QCOMPARE(read->fileName, StaticName);
    release(read);
}

// The two names follow different rules. A template must be a plain file name, so even a subfolder
// is refused, while a data file may lie in a folder below the data directory.
void TestRestoreFileReader::namesLeavingTheirFolder_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("resumable");
    QTest::newRow("template up") << QByteArray("TemplateName") << QByteArray("../settings.xml") << false;
    QTest::newRow("template absolute") << QByteArray("TemplateName") << QByteArray("/etc/passwd") << false;
    QTest::newRow("template in folder") << QByteArray("TemplateName") << QByteArray("sub/t.xml") << false;
    QTest::newRow("template backslash") << QByteArray("TemplateName") << QByteArray("..\\t.xml") << false;
    QTest::newRow("template empty") << QByteArray("TemplateName") << QByteArray("") << false;
    QTest::newRow("protocol up") << QByteArray("ProtocolName") << QByteArray("stage/../../x") << false;
    QTest::newRow("protocol absolute") << QByteArray("ProtocolName") << QByteArray("/tmp/x") << false;
    QTest::newRow("protocol drive") << QByteArray("ProtocolName") << QByteArray("C:/x") << false;
    QTest::newRow("protocol chained stage") << QByteArray("ProtocolName") << QByteArray("stage-1/Clay-7") << true;
    // An empty name is accepted for the data file, since a test may be saved before it has one; an
    // empty template name is refused.
    QTest::newRow("protocol empty, no data file yet") << QByteArray("ProtocolName") << QByteArray("") << true;
}

// The template lies in the restore directory and the data file below the
// data directory; a record naming anything else is not resumable.
void TestRestoreFileReader::namesLeavingTheirFolder()
{
    QFETCH(QByteArray, attribute);
    QFETCH(QByteArray, value);
    QFETCH(bool, resumable);
    QByteArray document = runningStatic();
    // The 2 skips the equals sign and the opening quote, so that the position is the first
    // character of the value. The line below replaces everything up to the closing quote, which
    // also works when the value is empty.
    const int from = document.indexOf(attribute + "=\"") + attribute.size() + 2;
    document.replace(from, document.indexOf('"', from) - from, value);
    writeBytes(m_dir->filePath(StaticName), document);
    // The warning is awaited only for names that are refused, because an expected message that
    // does not come would fail the rows with accepted names.
    if (!resumable)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("(шаблон|файл данных) назван вне папки"));
    Experiment *read = this->read(StaticName);
    QCOMPARE(read->unfinished, resumable);
    release(read);
}

// Two kinds of refusal: a document with a foreign root element, reported as information, and a
// proper restore document of a type that is not restored, reported as a warning.
void TestRestoreFileReader::notARestoreFile_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("message");
    QTest::newRow("other root") << QByteArray(R"(<?xml version="1.0"?><ExperimentTemplate experimentType="CompressionStatic"/>)")
                                << int(QtInfoMsg) << "корневой элемент ExperimentTemplate, а не ExperimentData";
    // The sample's type 17 is changed to 38 and all else is left alone, so the type is the only
    // ground for refusing the file.
    QTest::newRow("unrestorable type")
        << QByteArray(runningStatic()).replace(R"(ExperimentType="17")", R"(ExperimentType="38")") << int(QtWarningMsg)
        << "is not the restore file of a restorable test, type 38";
}

void TestRestoreFileReader::notARestoreFile()
{
    QFETCH(QByteArray, document);
    QFETCH(int, level);
    QFETCH(QString, message);
    writeBytes(m_dir->filePath(StaticName), document);
    QTest::ignoreMessage(QtMsgType(level), QRegularExpression(QRegularExpression::escape(message)));
    // The foreign root is handled as a read error, which adds a second line with the name of the
    // element. The refused type gives its one warning and no such line.
    if (level == QtInfoMsg)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("ExperimentTemplate$"));
    Experiment *read = this->read(StaticName);
    QVERIFY(!read->unfinished);
    release(read);
}

// A document that breaks off keeps what was read before the error and is
// listed as not resumable.
void TestRestoreFileReader::xmlErrorKeepsWhatWasRead()
{
    QByteArray document = runningStatic();
    // Cuts inside the tag of the specimen: its opening takes 9 of the 20 characters, and 11 more
    // follow. The step and the current parameters come before it and are whole.
    document.truncate(document.indexOf("<Specimen") + 20);
    writeBytes(m_dir->filePath(StaticName), document);
    // The 4 is the number Qt gives to the error of a document that ends too early, and the text
    // after it is Qt's own, so both depend on the library.
    QTest::ignoreMessage(QtInfoMsg,
                         QRegularExpression("\\[ExperimentManager\\] file INSTR3@COM4-2024-03-05-14-07-09-CS has errors "
                                            "and could not be restored\\. 4 Premature end of document\\."));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Specimen$"));
    bool opened = false;
    Experiment *read = this->read(StaticName, &opened);
    QVERIFY(opened);
    QVERIFY(!read->unfinished);
    QCOMPARE(read->type, int(ExperimentType::CompressionStatic));
    // These values come from the elements before the cut. They are kept for display although the
    // record can no longer be resumed.
    QCOMPARE(read->step, 3);
    QCOMPARE(read->verticalPressure.toKilopascals(), 250.0);
    release(read);

    // The double reading reports at debug level.
    Experiment first = doubleFrame(ExperimentType::DoubleFrozen, 2, 0);
    Experiment second = doubleFrame(ExperimentType::DoubleFrozen, 2, 1);
    document = RestoreFileWriter::doubleDocument(first, second);
    // Breaks off in the opening tag of the second frame, after the first frame has been read.
    document.truncate(document.indexOf("<SecondExperiment") + 30);
    writeBytes(m_dir->filePath(first.fileName), document);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("has errors and could not be restored"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("SecondExperiment$"));
    read = this->read(first.fileName);
    QVERIFY(!read->unfinished);
    // The frames share one file, so an error in the second makes both of them unfit for resuming,
    // even though the first frame's state and step were read.
    QVERIFY(!read->secondExperiment->unfinished);
    QCOMPARE(read->state, 2);
    QCOMPARE(read->step, 1);
    delete first.specimen;
    delete second.specimen;
    release(read);
}

void TestRestoreFileReader::unopenedFile()
{
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Can't open unfinished experiment file!"));
    // Starts as true so that the check below shows the flag was really cleared and did not just
    // keep its first value.
    bool opened = true;
    Experiment *read = this->read(StaticName, &opened);
    QVERIFY(!opened);
    QVERIFY(!read->unfinished);
    // No file exists, so these three values can only come from its name: the part before the date
    // is the instrument, the next six numbers are the start time, and the template's name is the
    // same base with an ending added.
    QCOMPARE(read->instrumentName, QStringLiteral("INSTR3@COM4"));
    QCOMPARE(read->startTime, sampleStart());
    QCOMPARE(read->templateName, QStringLiteral("INSTR3@COM4-2024-03-05-14-07-09-CS-template.xml"));
    release(read);
}

QTEST_GUILESS_MAIN(TestRestoreFileReader)
#include "tst_restorefilereader.moc"
