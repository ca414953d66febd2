/*
 * Tests the restore file writer by building experiment records with the sample helpers, turning
 * them into XML and comparing the bytes, either whole against stored fixtures or by searching for
 * expected fragments. The later tests write into temporary folders and then look at which files
 * exist and what they hold. A record's specimen belongs to the test that made the record, so it is
 * deleted by hand once the document has been built. Expected warnings are announced before the
 * call that causes them, because Qt Test fails a function whose announced message does not arrive.
 */
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "RestoreSamples.h"
#include "TestSupport.h"

#include <QtTest>

using namespace RestoreSamples;
using TestSupport::readFile;

namespace {

// Fixture records: static compression and double compression of thawed soil
// as their panels report them.
Experiment fixtureSingle(int state)
{
    Experiment r = singleRecord(ExperimentType::CompressionStatic, state);
    // State 2 gets a very small and a very large number, the same two as the "small" and "large"
    // rows of formatReal_data(). Both have more than six significant digits, so the record carries
    // values that formatReal() has to shorten.
    if (state == 2) {
        r.verticalPressure = Pressure::fromKilopascals(0.00012345678);
        r.stepBeginTime = 1234567.0;
    }
    return r;
}

} // namespace

// Qt Test calls the private slots in the order they are declared. A slot named x_data fills the
// table for slot x, and x then runs once per row, so the two must be renamed together or QFETCH
// finds no data.
class TestRestoreFileWriter : public QObject
{
    Q_OBJECT

private slots:
    void formatReal_data();
    void formatReal();
    void fixtures_data();
    void fixtures();
    void stepForms_data();
    void stepForms();
    void shearSecondVariantWritesSixtyFive();
    void unrestorableTypeWritesNothing();
    void companionHead_data();
    void companionHead();
    void names_data();
    void names();
    void writeReplacesFilesAndDropsStaleCompanions();
    void failedCompanionKeepsPreviousFiles();
    void refusesNamesWithDirectories_data();
    void refusesNamesWithDirectories();
    void refusesUnsetFolder();
};

void TestRestoreFileWriter::formatReal_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // The texts follow the %g form with six significant digits: 0.00012345678 becomes 0.000123457,
    // 1234567 goes over to an exponent as 1.23457e+06, and 17.0 loses its decimal point.
    QTest::newRow("plain") << 12.5 << "12.5";
    QTest::newRow("small") << 0.00012345678 << "0.000123457";
    QTest::newRow("large") << 1234567.0 << "1.23457e+06";
    QTest::newRow("integral") << 17.0 << "17";
    QTest::newRow("negative") << -1.0 << "-1";
    // A value that is not a number is written as the word nan, not as an empty text or as zero.
    QTest::newRow("nan") << nan() << "nan";
}

void TestRestoreFileWriter::formatReal()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(RestoreFileWriter::formatReal(value), text);
}

void TestRestoreFileWriter::fixtures_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("document");
    // The documents are built while the table is filled, so fixtures() only handles bytes. There
    // are 5 single rows here and 2 x 5 double rows below, 15 in all.
    for (int state = 0; state <= 4; ++state) {
        Experiment r = fixtureSingle(state);
        QTest::addRow("single state %d", state)
            << QStringLiteral("single-CS-state%1.xml").arg(state) << RestoreFileWriter::singleDocument(r);
        // The specimen can go at once, because the row keeps the finished bytes and not the
        // record.
        delete r.specimen;
    }
    // The enum's number is part of the fixture name. DoubleThawed is 20, so its first row asks for
    // double-20-state0.xml, and renumbering the enum would make the test look for other files.
    for (ExperimentType type : {ExperimentType::DoubleThawed, ExperimentType::DoubleFrozen}) {
        for (int state = 0; state <= 4; ++state) {
            // The two frames of one test share type and state and differ in the frame index, 0 or
            // 1. doubleDocument() needs both, as they go into one document.
            Experiment first = doubleFrame(type, state, 0);
            Experiment second = doubleFrame(type, state, 1);
            QTest::addRow("double %d state %d", int(type), state)
                << QStringLiteral("double-%1-state%2.xml").arg(int(type)).arg(state)
                << RestoreFileWriter::doubleDocument(first, second);
            delete first.specimen;
            delete second.specimen;
        }
    }
}

// The documents byte for byte; regenerate with KORVEN_WRITE_FIXTURES=<dir>
// only after a deliberate change of the format.
void TestRestoreFileWriter::fixtures()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, document);
    const QByteArray out = qgetenv("KORVEN_WRITE_FIXTURES");
    // In this mode every row is still compared after it has been written. The file object is
    // closed at the end of this block, so when the target folder is the fixture folder itself,
    // readFile() below already sees the new bytes. The folder must exist, since QFile::open
    // creates no directories.
    if (!out.isEmpty()) {
        QFile f(QString::fromLocal8Bit(out) + '/' + fixture);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(document);
    }
    // KORVEN_FIXTURES has to be a string literal from the build, because it is joined to "/" by
    // the compiler.
    QCOMPARE(document, readFile(QStringLiteral(KORVEN_FIXTURES "/") + fixture));
}

// The Step element of every form and criterion, checked against the
// attribute lists of the format.
void TestRestoreFileWriter::stepForms_data()
{
    QTest::addColumn<ExperimentType>("type");
    QTest::addColumn<int>("criterion");
    QTest::addColumn<QString>("step");
    // The criterion decides which limits the Step carries: 0 adds none, 1 adds DurationTime, 2
    // adds the stabilisation attributes. The text is searched for literally, so the order of the
    // attributes counts as much as their values.
    QTest::newRow("standard manual") << ExperimentType::CompressionStatic << 0 << R"(<Step Num="3" BeginTime="125.5" Criterion="0" TimeReal="140.25"/>)";
    QTest::newRow("standard duration")
        << ExperimentType::CompressionStatic << 1 << R"(<Step Num="3" BeginTime="125.5" Criterion="1" DurationTime="30" TimeReal="140.25"/>)";
    QTest::newRow("standard stabilisation")
        << ExperimentType::CompressionStatic << 2
        << R"(<Step Num="3" BeginTime="125.5" Criterion="2" StabilisationType="1" StabilisationParameter="0.15" StabilisationTime="45" TimeReal="140.25"/>)";
    // Relaxation steps add Reserved="-1" just before TimeReal. Under criterion 2 they also leave
    // out StabilisationType, which the standard form writes.
    QTest::newRow("relaxation manual")
        << ExperimentType::Relaxation << 0 << R"(<Step Num="3" BeginTime="125.5" Criterion="0" Reserved="-1" TimeReal="140.25"/>)";
    QTest::newRow("relaxation duration")
        << ExperimentType::Relaxation << 1
        << R"(<Step Num="3" BeginTime="125.5" Criterion="1" DurationTime="30" Reserved="-1" TimeReal="140.25"/>)";
    QTest::newRow("relaxation stabilisation")
        << ExperimentType::Relaxation << 2
        << R"(<Step Num="3" BeginTime="125.5" Criterion="2" StabilisationParameter="12.5" StabilisationTime="45" Reserved="-1" TimeReal="140.25"/>)";
    // The double forms put a flag of their own before TimeReal: SubsidenceInProgress for thawed
    // soil, ThawingInProgress for frozen soil.
    QTest::newRow("double thawed")
        << ExperimentType::DoubleThawed << 1
        << R"(<Step Num="1" BeginTime="20" Criterion="1" DurationTime="15" SubsidenceInProgress="1" TimeReal="75.5"/>)";
    QTest::newRow("double frozen")
        << ExperimentType::DoubleFrozen << 0 << R"(<Step Num="1" BeginTime="20" Criterion="0" ThawingInProgress="1" TimeReal="75.5"/>)";
}

void TestRestoreFileWriter::stepForms()
{
    QFETCH(ExperimentType, type);
    QFETCH(int, criterion);
    QFETCH(QString, step);
    QByteArray document;
    // The double types need doubleDocument() with two frames. singleDocument() returns an empty
    // document for DoubleThawed, in which no Step could be found.
    if (type == ExperimentType::DoubleThawed || type == ExperimentType::DoubleFrozen) {
        // Both frames get the same criterion, so the expected Step does not depend on which of
        // them supplies it.
        Experiment first = doubleFrame(type, 2, 0, criterion);
        Experiment second = doubleFrame(type, 2, 1, criterion);
        document = RestoreFileWriter::doubleDocument(first, second);
        delete first.specimen;
        delete second.specimen;
    } else {
        Experiment r = singleRecord(type, 2, 0, criterion);
        document = RestoreFileWriter::singleDocument(r);
        delete r.specimen;
    }
    // On failure the whole document is printed, which shows the Step that was written instead.
    QVERIFY2(document.contains(step.toUtf8()), document.constData());
}

// The second shear variant writes 65 or 66 and its shear phase at
// operation index 4, and marks its variant before the progress; a file of
// the first variant has no mark.
void TestRestoreFileWriter::shearSecondVariantWritesSixtyFive()
{
    Experiment r = singleRecord(ExperimentType::ShearStaticM1, 2);
    r.operationIndex = 4;
    const QByteArray document = RestoreFileWriter::singleDocument(r);
    QVERIFY(document.contains(R"(ExperimentType="65")"));
    // The searched text runs without a gap from OperationIndex over the mark to
    // ExperimentProgress, so it fixes the order and allows nothing in between. The root element
    // says 65 while the mark says 67, the number of ShearStaticM1 itself.
    QVERIFY2(document.contains(R"(OperationIndex="4"><ShearVariant ExperimentType="67"/><ExperimentProgress)"),
             document.constData());
    // Only the type changes here. The same record written as the first variant must come out
    // without the mark.
    r.type = int(ExperimentType::ShearStatic);
    QVERIFY(!RestoreFileWriter::singleDocument(r).contains("ShearVariant"));
    r.type = int(ExperimentType::ShearStaticM1);
    QVERIFY(document.contains("<Step Num=\"3\""));
    // One index before the shear phase no Step may be written. The space after "<Step" keeps
    // longer element names that begin alike from matching.
    r.operationIndex = 3;
    QVERIFY(!RestoreFileWriter::singleDocument(r).contains("<Step "));
    r.type = int(ExperimentType::ShearKinematicM1);
    r.operationIndex = 4;
    const QByteArray kinematic = RestoreFileWriter::singleDocument(r);
    QVERIFY(kinematic.contains(R"(ExperimentType="66")"));
    // In the kinematic form the deformation type and target stand on ExperimentProgress itself,
    // next to TimeReal.
    QVERIFY(kinematic.contains(R"(<ExperimentProgress DeformationType="1" DeformationTarget="0.15" TimeReal="140.25">)"));
    delete r.specimen;
}

void TestRestoreFileWriter::unrestorableTypeWritesNothing()
{
    Experiment r = singleRecord(ExperimentType::CompressionStatic, 2);
    // The three numbers belong to the three refused calls below: 38 is TriaxialRock and 20 is
    // DoubleThawed, both given to singleDocument(), and 17 is CompressionStatic given to
    // doubleDocument(). An empty result without its warning fails the test too.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("type 38 keeps no single-specimen restore file"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("type 20 keeps no single-specimen restore file"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("type 17 is no double compression test"));
    r.type = int(ExperimentType::TriaxialRock);
    QVERIFY(RestoreFileWriter::singleDocument(r).isEmpty());
    r.type = int(ExperimentType::DoubleThawed);
    QVERIFY(RestoreFileWriter::singleDocument(r).isEmpty());
    // The type refused as a single document is accepted as a double one. One record serves as both
    // frames, so there is one specimen and one delete at the end.
    QVERIFY(RestoreFileWriter::doubleDocument(r, r).size() > 0);
    r.type = int(ExperimentType::CompressionStatic);
    QVERIFY(RestoreFileWriter::doubleDocument(r, r).isEmpty());
    delete r.specimen;
}

void TestRestoreFileWriter::companionHead_data()
{
    QTest::addColumn<ExperimentType>("type");
    QTest::addColumn<QByteArray>("head");
    // The expected heads stop after the description and leave ExperimentTemplate open. The
    // comparison is exact, so a closing tag or a line break in the head would fail it.
    const QByteArray decl = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    QTest::newRow("static") << ExperimentType::CompressionStatic
                        << decl + R"(<ExperimentTemplate experimentType="CompressionStatic"><description>Compression Static experiment settings</description>)";
    // The name in the head is not always the enum's name: Relaxation is written as
    // CompressionRelaxation.
    QTest::newRow("relaxation") << ExperimentType::Relaxation
                        << decl + R"(<ExperimentTemplate experimentType="CompressionRelaxation"><description>Compression Relaxation experiment settings</description>)";
    QTest::newRow("triaxial") << ExperimentType::Triaxial
                        << decl + R"(<ExperimentTemplate experimentType="Triaxial"><description>Triaxial experiment settings</description>)";
    // The second shear variant leaves no trace in the head, which says plain ShearKinematic.
    QTest::newRow("shear kinematic M1") << ExperimentType::ShearKinematicM1
                        << decl + R"(<ExperimentTemplate experimentType="ShearKinematic"><description>Shear Kinematic experiment settings</description>)";
    // An empty head is the answer for a type that has no companion head.
    QTest::newRow("thawed has none") << ExperimentType::DoubleThawed << QByteArray();
}

void TestRestoreFileWriter::companionHead()
{
    QFETCH(ExperimentType, type);
    QFETCH(QByteArray, head);
    QCOMPARE(RestoreFileWriter::companionHead(int(type)), head);
}

void TestRestoreFileWriter::names_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    // A restore name is made of the instrument and port, the start time down to the second, and
    // the test code. The companion names below are derived from it, so a companion can be matched
    // to its restore file by name.
    const QString single = RestoreFileNames::restoreFileName("INSTR3@COM4", sampleStart(), "CS");
    const QString cd = RestoreFileNames::restoreFileName("INSTR5@ttyUSB0", sampleStart(), "CD");
    QTest::newRow("restore") << single << "INSTR3@COM4-2024-03-05-14-07-09-CS.xml";
    // The suffix goes between the test code and the extension.
    QTest::newRow("companion") << RestoreFileNames::templateCompanion(single)
                               << "INSTR3@COM4-2024-03-05-14-07-09-CS-template.xml";
    // For double tests the code CD is replaced by that of the frame's current stage: CS for thawed
    // static, CF for frozen static, CK for frozen kinematic. Frame 0 ends in template, frame 1 in
    // secondTemplate.
    QTest::newRow("thawed static first") << RestoreFileNames::doubleCompanion(cd, 0, false, int(ExperimentType::DoubleThawed))
                                         << "INSTR5@ttyUSB0-2024-03-05-14-07-09-CS-template.xml";
    QTest::newRow("frozen static first") << RestoreFileNames::doubleCompanion(cd, 0, false, int(ExperimentType::DoubleFrozen))
                                         << "INSTR5@ttyUSB0-2024-03-05-14-07-09-CF-template.xml";
    QTest::newRow("frozen kinematic second") << RestoreFileNames::doubleCompanion(cd, 1, true, int(ExperimentType::DoubleFrozen))
                                             << "INSTR5@ttyUSB0-2024-03-05-14-07-09-CK-secondTemplate.xml";
    QTest::newRow("code 67") << RestoreFileNames::testCode(int(ExperimentType::ShearStaticM1)) << "SS";
    // A type without a restore file has an empty code.
    QTest::newRow("code 38") << RestoreFileNames::testCode(int(ExperimentType::TriaxialRock)) << "";
}

void TestRestoreFileWriter::names()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestRestoreFileWriter::writeReplacesFilesAndDropsStaleCompanions()
{
    QTemporaryDir dir;
    Experiment first = doubleFrame(ExperimentType::DoubleFrozen, 2, 0);
    Experiment second = doubleFrame(ExperimentType::DoubleFrozen, 2, 1);
    const QString name = first.fileName;
    const QString firstStatic = RestoreFileNames::doubleCompanion(name, 0, false, int(ExperimentType::DoubleFrozen));
    const QString secondKinematic = RestoreFileNames::doubleCompanion(name, 1, true, int(ExperimentType::DoubleFrozen));
    // The instrument and port are the same and only the start time differs, so a cleanup that
    // matched on the instrument alone would delete this file and fail the test.
    const QString other = "INSTR5@ttyUSB0-2024-01-01-00-00-00-CS-template.xml"; // another test's file
    // Opening for writing is enough to create an empty file, and the temporary QFile closes it at
    // the end of the statement.
    QFile(dir.filePath(other)).open(QIODevice::WriteOnly);
    QVERIFY(RestoreFileWriter::write(dir.path(), name, RestoreFileWriter::doubleDocument(first, second),
                                     {{firstStatic, "<a/>"}, {secondKinematic, "<b/>"}}));
    QCOMPARE(readFile(dir.filePath(firstStatic)), QByteArray("<a/>"));

    // The first frame turns kinematic: its static companion goes.
    first.stage = int(ExperimentType::CompressionKinematic);
    const QString firstKinematic = RestoreFileNames::doubleCompanion(name, 0, true, int(ExperimentType::DoubleFrozen));
    const QByteArray document = RestoreFileWriter::doubleDocument(first, second);
    // The first frame's static companion is no longer in the list. Being left out of the list
    // while belonging to the same restore name is what makes it stale.
    QVERIFY(RestoreFileWriter::write(dir.path(), name, document, {{firstKinematic, "<c/>"}, {secondKinematic, "<d/>"}}));
    QCOMPARE(readFile(dir.filePath(name)), document);
    QCOMPARE(readFile(dir.filePath(secondKinematic)), QByteArray("<d/>"));
    QVERIFY(QFile::exists(dir.filePath(firstKinematic)));
    QVERIFY(!QFile::exists(dir.filePath(firstStatic)));
    QVERIFY(QFile::exists(dir.filePath(other)));
    // The four are the restore file, the two companions of the second write and the other test's
    // file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 4); // no temporary file left
    delete first.specimen;
    delete second.specimen;
}

// A companion that cannot be written stops the write before the restore
// file is touched.
void TestRestoreFileWriter::failedCompanionKeepsPreviousFiles()
{
    QTemporaryDir dir;
    Experiment r = singleRecord(ExperimentType::CompressionStatic, 2);
    const QString companion = RestoreFileNames::templateCompanion(r.fileName);
    const QByteArray before = RestoreFileWriter::singleDocument(r);
    // The first write succeeds and leaves the files that the failing write is measured against.
    QVERIFY(RestoreFileWriter::write(dir.path(), r.fileName, before, {{companion, "<old/>"}}));
    QVERIFY(QDir(dir.path()).mkdir("blocked.xml")); // a folder where a file should go
    // The new step makes the second document differ from the first. Without it the comparison at
    // the end would hold even if the restore file had been overwritten.
    r.step = 4;
    QString error;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("restore file not written: .*blocked.xml"));
    // The blocked companion comes second, after one that can be written, so the failure happens
    // part way through the list.
    QVERIFY(!RestoreFileWriter::write(dir.path(), r.fileName, RestoreFileWriter::singleDocument(r),
                                      {{companion, "<new/>"}, {"blocked.xml", "<x/>"}}, &error));
    QVERIFY(error.contains("blocked.xml"));
    QCOMPARE(readFile(dir.filePath(r.fileName)), before);
    delete r.specimen;
}

void TestRestoreFileWriter::refusesNamesWithDirectories_data()
{
    QTest::addColumn<QString>("restoreName");
    QTest::addColumn<QString>("companion");
    QTest::newRow("restore with folder") << "../INSTR1@COM1-2024-03-05-14-07-09-CS.xml" << "c.xml";
    QTest::newRow("companion with folder") << "INSTR1@COM1-2024-03-05-14-07-09-CS.xml" << "sub/c.xml";
    // ".." contains no separator, so a check that looks for slashes alone would let it through.
    QTest::newRow("companion up") << "INSTR1@COM1-2024-03-05-14-07-09-CS.xml" << "..";
}

void TestRestoreFileWriter::refusesUnsetFolder()
{
    // To QDir an empty path means the working directory, so an unset folder has to be refused
    // before any path is built from it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no restore folder is set"));
    QString error;
    QVERIFY(!RestoreFileWriter::write(QString(), "INSTR1@COM1-2024-03-05-14-07-09-CS.xml", "<x/>", {}, &error));
    QCOMPARE(error, QStringLiteral("no restore folder is set"));
}

void TestRestoreFileWriter::refusesNamesWithDirectories()
{
    QFETCH(QString, restoreName);
    QFETCH(QString, companion);
    QTemporaryDir dir;
    // Writing goes to the subfolder so that a name starting with "../" would land in the temporary
    // folder, where the test can see it. Each row has at least one bad name, and neither folder
    // may hold a file afterwards, so a good name beside a bad one is not written either.
    QDir(dir.path()).mkdir("sub");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a plain file name"));
    QVERIFY(!RestoreFileWriter::write(dir.path() + "/sub", restoreName, "<x/>", {{companion, "<y/>"}}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);
    QCOMPARE(QDir(dir.path() + "/sub").entryList(QDir::Files).size(), 0);
}

// The tests run on a QCoreApplication and need no display. The moc include that follows is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestRestoreFileWriter)
#include "tst_restorefilewriter.moc"
