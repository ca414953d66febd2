// What every test panel shares: the positional section reader with its count
// check and template error, the time arithmetic of a resume, the restore file
// with its companion, and the self-deleting specimen viewer.

#include "AbstractExperimentView.h"
#include "BoxRecorder.h"
#include "Dialogs.h"
#include "DiskRoom.h"
#include "Logger.h"
#include "PanelRestoreFile.h"
#include "PanelResume.h"
#include "PanelStatus.h"
#include "RestoreFileWriter.h"
#include "RestoreFileNames.h"
#include "ResumeTime.h"
#include "SettingsManager.h"
#include "Specimen.h"
#include "SpecimenViewer.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TemplateSection.h"
#include "TestClock.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// True only when the file opened and the whole of bytes was accepted. The QFile closes on return
// and flushes its buffer, so a caller can reopen the file at once to read it or set its time.
bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Reads "Probe" sections of two attributes, then "Step" children of three.
struct SectionProbe
{
    // Texts in the order they were read. They stay after a failure and grow from section to
    // section, so a test sees how far the reading got.
    QStringList values;

    // Expects the reader on the start tag of a section and, on success, leaves it on that
    // section's end tag. A second section appends to the same values: A=1 B=2, then A=3 B=4 gives
    // 1, 2, 3, 4.
    bool read(QXmlStreamReader &xml)
    {
        const TemplateSection::Attributes section{xml.attributes()};
        // The count is checked before any attribute is taken by position, so a section with one
        // attribute adds nothing to values.
        if (!TemplateSection::require(xml, section, 2, QStringLiteral("short section")))
            return false;
        values << section.at(0).toString() << section.last().toString();
        // Moves to the first child or, in an empty section, to its end tag, which ends the loop
        // below before it starts.
        TemplateSection::nextSignificant(xml);
        while (xml.isStartElement() && xml.name() == QLatin1String("Step")) {
            const TemplateSection::Attributes step{xml.attributes()};
            if (!TemplateSection::require(xml, step, 3, QStringLiteral("short step")))
                return false;
            // Positions count from zero, so 1 is the middle attribute of a step: P="75.5" is kept
            // as "75.5" and P="50" as "50".
            values << QString::number(step.number(1));
            // QXmlStreamReader reports an end tag for <Step/> as well as for <Step></Step>. The
            // first move lands on that end tag, the second on the next step or the end of the
            // section; without the second the loop would stop after one step.
            TemplateSection::nextSignificant(xml);
            if (xml.isEndElement())
                TemplateSection::nextSignificant(xml);
        }
        // A document that breaks off also ends the loop, just as a proper end tag does. Only the
        // parser's error state tells the two apart.
        return !xml.hasError();
    }
};

} // namespace

// Qt Test runs initTestCase() first, then the other slots in declared order, each once per row of
// its _data function. They share one folder and the global settings and clock, so a test that
// changes a path or the clock sources puts them back.
class TestPanelKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sectionReader_data();
    void sectionReader();
    void resumeTime_data();
    void resumeTime();
    void outage_data();
    void outage();
    void resumeFollowsTheTestClock_data();
    void resumeFollowsTheTestClock();
    void lastDataRow_data();
    void lastDataRow();
    void timeByRestoreFile_data();
    void timeByRestoreFile();
    void restoreFileAndCompanion();
    void restoreRecordKeptWhenNotWritten();
    void runningStep_data();
    void runningStep();
    void delayedDelete_data();
    void delayedDelete();
    void specimenViewerGoesWithItsPanel();

private:
    // Serves as both the restore folder and the data folder, and is deleted with its files when
    // the test object goes.
    QTemporaryDir m_dir;
};

void TestPanelKit::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Both paths must be set before any test asks for a file, since the tests compare the paths
    // they get with names inside m_dir.
    SettingsManager::instance().setRestorePath(m_dir.path());
    SettingsManager::instance().setTestDataPath(m_dir.path());
}

// An empty box means the reading should succeed; otherwise it holds the text of the one warning
// expected. The values are what was read up to the failure.
void TestPanelKit::sectionReader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("box");
    const QByteArray head = "<?xml version=\"1.0\"?><ExperimentTemplate>";
    const QByteArray tail = "</ExperimentTemplate>";
    const QString damaged = QStringLiteral("Схема содержит ошибки и не может быть открыта");
    QTest::newRow("one line") << head + "<Probe A=\"1\" B=\"2\"><Step N=\"0\" P=\"50\" C=\"0\"/></Probe>" + tail << true
                              << QStringList{"1", "2", "50"} << QString();
    QTest::newRow("indented, with comments") << head + "\n  <!-- programme -->\n  <Probe A=\"1\" B=\"2\">\n"
                                                       "    <Step N=\"0\" P=\"50\" C=\"0\"></Step>\n"
                                                       "    <?pi x?>\n    <Step N=\"1\" P=\"75.5\" C=\"0\"/>\n"
                                                       "  </Probe>\n"
                                                + tail + "\n"
                                             << true << QStringList{"1", "2", "50", "75.5"} << QString();
    QTest::newRow("two sections") << head + "<Probe A=\"1\" B=\"2\"/><Probe A=\"3\" B=\"4\"/>" + tail << true
                                  << QStringList{"1", "2", "3", "4"} << QString();
    QTest::newRow("short section") << head + "<Probe A=\"1\"/>" + tail << true << QStringList() << damaged;
    // The good step stays in values and the short one stops the reading, so 50 is there and 60 is
    // not.
    QTest::newRow("short step after a good one")
        << head + "<Probe A=\"1\" B=\"2\"><Step N=\"0\" P=\"50\" C=\"0\"/><Step N=\"1\" P=\"60\"/></Probe>" + tail
        << true << QStringList{"1", "2", "50"} << damaged;
    // The section's own attributes are read before the parser meets the missing end, so 1 and 2
    // are kept although the reading fails.
    QTest::newRow("not well formed") << head + "<Probe A=\"1\" B=\"2\">" << true << QStringList{"1", "2"} << damaged;
    QTest::newRow("no file") << QByteArray() << false << QStringList()
                             << QStringLiteral("Файл не может быть открыт. Операция прервана");
}

// Runs SectionProbe through TemplateSection::readFile() and checks that the result, the view's two
// error flags and the warning box all tell the same story.
void TestPanelKit::sectionReader()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QFETCH(QStringList, values);
    QFETCH(QString, box);
    const QString path = m_dir.filePath(QStringLiteral("section.xml"));
    // Each row uses the same name, so a file left by the row before would make "no file" find one.
    QFile::remove(path);
    if (exists)
        QVERIFY(writeText(path, content));
    // Declared before the view, which is given its address, and so destroyed after it.
    QJsonObject description;
    AbstractExperimentView view(&description, nullptr);
    BoxRecorder recorder;
    // A reference, not a copy: the list is still empty here and is looked at after the reading.
    const QList<Dialogs::Request> &boxes = recorder.requests;
    SectionProbe probe;
    const bool read = TemplateSection::readFile(&view, QStringLiteral("INSTR1@ttyUSB90"), path,
                                                QStringLiteral("Probe"),
                                                [&probe](QXmlStreamReader &xml) { return probe.read(xml); },
                                                QStringLiteral("Probe"));
    QCOMPARE(read, box.isEmpty());
    QCOMPARE(probe.values, values);
    QCOMPARE(view.templateError(), !box.isEmpty());
    QCOMPARE(view.restoreStateError(), !box.isEmpty());
    if (box.isEmpty()) {
        QVERIFY(boxes.isEmpty());
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().kind, Dialogs::Kind::Warning);
        QCOMPARE(boxes.first().title, QStringLiteral("INSTR1@ttyUSB90: Ошибка чтения шаблона"));
        QCOMPARE(boxes.first().text, box);
    }
}

// Times are in minutes. The row gives the recorded time, the data file, and the step's begin and
// duration; resumedAt and left are the results expected.
void TestPanelKit::resumeTime_data()
{
    QTest::addColumn<double>("timeReal");
    QTest::addColumn<QByteArray>("dataFile");
    QTest::addColumn<double>("begin");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("resumedAt");
    QTest::addColumn<double>("left");
    const QByteArray header = "Time\tMode\tValue\n";
    // No data file, so the recorded 130 stands: 130 - 100 = 30 spent, 60 - 30 = 30 left.
    QTest::newRow("30 min of 60 left") << 130.0 << QByteArray() << 100.0 << 60.0 << 130.0 << 30.0;
    // A begin of -1 marks a step that has not started. Nothing counts as spent, and the whole 60
    // are left rather than 60 - 131.
    QTest::newRow("step not begun (-1)") << 130.0 << QByteArray() << -1.0 << 60.0 << 130.0 << 60.0;
    // 100 minutes spent on a step of 60 leave 0, not -40.
    QTest::newRow("spent over the duration") << 200.0 << QByteArray() << 100.0 << 60.0 << 200.0 << 0.0;
    // The last row wins over the recorded 110: 140 - 100 = 40 spent, 20 left.
    QTest::newRow("data file later than TimeReal") << 110.0 << header + "140.000\tStatic\t1\n" << 100.0 << 60.0
                                                   << 140.0 << 20.0;
    // The recording stopped at its last row; the outage since then is added
    // to it (outage()).
    QTest::newRow("data file earlier than TimeReal") << 110.0 << header + "90.000\tStatic\t1\n" << 80.0 << 60.0
                                                     << 90.0 << 50.0;
    // The last line has no line end, so its 999 is passed over and the whole row at 140 counts.
    QTest::newRow("last row cut by a crash") << 110.0 << header + "140.000\tStatic\t1\n999.000\tSta" << 100.0
                                             << 60.0 << 140.0 << 20.0;
    // A header gives no time, so the recorded 110 is used, as it is without a file.
    QTest::newRow("header only") << 110.0 << header << 100.0 << 60.0 << 110.0 << 50.0;
    // 150,5 is read as 150.5, which leaves 60 - 50.5 = 9.5.
    QTest::newRow("decimal comma") << 110.0 << header + "150,5\tStatic\t1\n" << 100.0 << 60.0 << 150.5 << 9.5;
    // What is left keeps its seconds: 15 s of a 20-s step, not 0 min.
    QTest::newRow("seconds of a short step") << 100.0 + 5.0 / 60.0 << QByteArray() << 100.0 << 20.0 / 60.0
                                             << 100.0 + 5.0 / 60.0 << 0.25;
}

void TestPanelKit::resumeTime()
{
    QFETCH(double, timeReal);
    QFETCH(QByteArray, dataFile);
    QFETCH(double, begin);
    QFETCH(double, duration);
    QFETCH(double, resumedAt);
    QFETCH(double, left);
    const QString path = ResumeTime::dataFilePath(QStringLiteral("resume"));
    QCOMPARE(path, m_dir.filePath(QStringLiteral("resume.csv")));
    QFile::remove(path);
    // Empty content stands for no file at all, which is why the one from the row before was
    // removed.
    if (!dataFile.isEmpty())
        QVERIFY(writeText(path, dataFile));
    const double now = ResumeTime::resumedTime(timeReal, path);
    QCOMPARE(now, resumedAt);
    QCOMPARE(ResumeTime::remaining(duration, ResumeTime::stepTimeSpent(now, begin)), left);
    // The step's table gets that duration to the second.
    const Measurements::TimeLongInterval rest = ResumeTime::remainingDuration(
        Measurements::TimeLongInterval(duration * 60.0), ResumeTime::stepTimeSpent(now, begin));
    // TimeLongInterval is built from seconds while the row counts minutes, hence the factor of 60.
    // Rounding both sides compares whole seconds: 9.5 min is 570 s.
    QCOMPARE(qRound64(rest.toSeconds()), qRound64(left * 60.0));
}

// Ages are seconds before the moment of the resume, so a negative age lies after it. The expected
// gap is given in minutes and as the text shown for it.
void TestPanelKit::outage_data()
{
    QTest::addColumn<QByteArray>("dataFile");
    QTest::addColumn<int>("dataAgeS");
    QTest::addColumn<int>("restoreAgeS");
    QTest::addColumn<double>("minutes");
    QTest::addColumn<QString>("length");
    const QByteArray rows = "Time\tMode\tStep\n10,0\tConsolidation\t0\n140,0\tConsolidation\t1\n141,0\tConsolidation\t1\n";
    QTest::newRow("the data file knows the later moment") << rows << 60 << 300 << 1.0 << "1 мин 0 с";
    // A record written after the last row (the rows could not be written,
    // or were written late) does not shorten or lengthen the gap in the rows.
    QTest::newRow("a record written after the last row") << rows << 30 << 8 << 0.5 << "30 с";
    QTest::newRow("a record written before the last row") << rows << 8 << 30 << 8.0 / 60.0 << "8 с";
    // Without a data row the restore file's age counts: 3903 s is 65.05 min, or 3600 + 300 + 3 s
    // in the text.
    QTest::newRow("header only") << QByteArray("Time\tMode\tStep\n") << 8 << 3903 << 65.05 << "1 ч 5 мин 3 с";
    QTest::newRow("no data file") << QByteArray() << 0 << 45 << 0.75 << "45 с";
    // A change 30 s after the resume would give a negative gap; it is held at 0.
    QTest::newRow("changed after now") << rows << -30 << 300 << 0.0 << "0 с";
}

// The outage runs from the last data row, the data file's last change (the
// restore file's when the data file has no row); the first row of a step is
// found by its step column.
void TestPanelKit::outage()
{
    QFETCH(QByteArray, dataFile);
    QFETCH(int, dataAgeS);
    QFETCH(int, restoreAgeS);
    QFETCH(double, minutes);
    QFETCH(QString, length);
    // Taken once and used for both file times and the outage itself. A second reading of the clock
    // would add the time between the two, far over the 1e-9 allowed below.
    const QDateTime now = QDateTime::currentDateTime();
    const QString data = ResumeTime::dataFilePath(QStringLiteral("outage"));
    const QString restore = m_dir.filePath(QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-TA.xml"));
    QFile::remove(data);
    // The time is set after the content, since writing would move it to the present. setFileTime()
    // needs an open file, and ReadWrite opens it without cutting the content.
    auto age = [&](const QString &path, const QByteArray &content, int seconds) {
        QVERIFY(writeText(path, content));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(now.addSecs(-seconds), QFileDevice::FileModificationTime));
    };
    if (!dataFile.isEmpty())
        age(data, dataFile, dataAgeS);
    age(restore, "<ExperimentData/>", restoreAgeS);
    const double away = ResumeTime::outage(data, restore, now);
    QVERIFY2(std::fabs(away - minutes) < 1e-9, qPrintable(QString::number(away, 'g', 12)));
    QCOMPARE(ResumeTime::lengthText(away), length);
    // More than one line end means there is a row below the header. Step 1 has rows at 140 and 141
    // and the first is wanted; no row has step 2, so the answer is NaN.
    if (dataFile.count('\n') > 1) {
        QCOMPARE(ResumeTime::firstStepRowTime(data, 1), 140.0);
        QVERIFY(std::isnan(ResumeTime::firstStepRowTime(data, 2)));
    }
}

void TestPanelKit::resumeFollowsTheTestClock_data()
{
    QTest::addColumn<int>("clockMovedS"); // the computer's clock against the test clock
    QTest::newRow("put forward an hour") << 3600;
    QTest::newRow("set back an hour") << -3600;
    QTest::newRow("unchanged") << 0;
}

// The computer's clock moved after the program began: the test clock, which
// stamps every row, goes on without the jump, and the resume (its outage,
// the rows after it) keeps to the same clock.
void TestPanelKit::resumeFollowsTheTestClock()
{
    QFETCH(int, clockMovedS);
    // The clock sources below hold this by reference, so it must outlive their use.
    QElapsedTimer steady;
    steady.start();
    // With the computer's clock put forward an hour, the test clock begins an hour behind it: at
    // 12:00 on the computer it shows 11:00.
    const QDateTime began = QDateTime::currentDateTime().addSecs(-clockMovedS);
    // The first source gives the time of day, the second the milliseconds run. Both advance with
    // the same steady timer, so they cannot drift apart.
    TestClock::setSources([began, &steady] { return began.addMSecs(steady.elapsed()); },
                          [&steady] { return steady.elapsed(); });
    // Declared after steady and so destroyed before it: the sources that refer to the timer are
    // replaced while it still exists, also when a check leaves the function early.
    struct Restore
    {
        ~Restore() { TestClock::setSources({}, {}); }
    } restore;

    // The last row at 2 min, written 30 s ago by the test clock.
    const QString data = ResumeTime::dataFilePath(QStringLiteral("clock"));
    QVERIFY(writeText(data, "Time\tMode\tStep\n1,5\tStaticCompression\t0\n2,0\tStaticCompression\t0\n"));
    {
        // The block closes the file before the resume reads it.
        QFile file(data);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Stamped by the test clock. If the resume measured the gap by the computer's clock, the
        // rows moved by an hour would miss the 30 s by that hour or be held at 0.
        QVERIFY(file.setFileTime(TestClock::now().addSecs(-30), QFileDevice::FileModificationTime));
    }
    const QString restoreName = QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-CS.xml");
    QVERIFY(writeText(m_dir.filePath(restoreName), "<ExperimentData/>"));
    ExperimentManager::Experiment record;
    record.protocolName = QStringLiteral("clock");
    record.fileName = restoreName;
    // Earlier than the last row at 2.0 on purpose of the check: the resume must go on from the
    // row, 2.0 + 0.5 = 2.5, and not from 1.0 + 0.5.
    record.timeReal = 1.0;

    Logger logger(nullptr);
    const double resumed = PanelResume::resumeLog(&logger, record);
    // The two seconds allowed cover the real time that passes between stamping the file and
    // resuming.
    QVERIFY2(std::fabs(resumed - 2.5) <= 2.0 / 60.0, qPrintable(QString::number(resumed, 'g', 12)));
    // A row stamped now follows on at the resumed moment.
    const double row = logger.elapsedTime(TestClock::now()).toMinutes();
    QVERIFY2(std::fabs(row - resumed) <= 2.0 / 60.0, qPrintable(QString::number(row, 'g', 12)));
    QFile::remove(data);
    QFile::remove(m_dir.filePath(restoreName));
}

// A step is inside when it is at least 0 and less than count, so 2 of 3 is the last one and an
// empty table has none.
void TestPanelKit::lastDataRow_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("inside");
    QTest::newRow("first of three") << 0 << 3 << true;
    QTest::newRow("last of three") << 2 << 3 << true;
    QTest::newRow("past the table") << 3 << 3 << false;
    QTest::newRow("before the first (-1)") << -1 << 3 << false;
    QTest::newRow("empty table") << 0 << 0 << false;
}

// The step a record names must be in the table; the last-row reader gives
// no time for a file that is missing or has no whole row.
void TestPanelKit::lastDataRow()
{
    QFETCH(int, step);
    QFETCH(int, count);
    QFETCH(bool, inside);
    QCOMPARE(ResumeTime::stepInTable(step, count), inside);
    QVERIFY(std::isnan(ResumeTime::lastDataRowTime(m_dir.filePath(QStringLiteral("missing.csv")))));
    const QString cut = m_dir.filePath(QStringLiteral("cut.csv"));
    // The time 12.5 can be read, but the row has no line end and so does not count as whole.
    QVERIFY(writeText(cut, "12.5\tStatic"));
    QVERIFY(std::isnan(ResumeTime::lastDataRowTime(cut)));
}

// The time of the last write is given in seconds after the start named in the file, the result in
// minutes: 2700 s is 45. A write before the start gives 0, and a name without a start gives NaN.
void TestPanelKit::timeByRestoreFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("writtenAfterS");
    QTest::addColumn<double>("minutes");
    const QString lab = QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-SS.xml");
    QTest::newRow("45 min after its start") << lab << 2700 << 45.0;
    QTest::newRow("written at its start") << lab << 0 << 0.0;
    QTest::newRow("clock set back") << lab << -600 << 0.0;
    QTest::newRow("no start in the name") << QStringLiteral("INSTR1@ttyUSB0-SS.xml") << 60 << double(NAN);
}

// A record without its elapsed time takes the start in the file's name to
// the file's last write.
void TestPanelKit::timeByRestoreFile()
{
    QFETCH(QString, name);
    QFETCH(int, writtenAfterS);
    QFETCH(double, minutes);
    const QString path = m_dir.filePath(name);
    QVERIFY(writeText(path, "<ExperimentData/>"));
    QDateTime start = RestoreFileNames::startTime(name);
    // A name without a start still needs some valid file time, so that the NaN can only come from
    // the name.
    if (!start.isValid())
        start = QDateTime::currentDateTime();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(start.addSecs(writtenAfterS), QFileDevice::FileModificationTime));
    file.close();
    const double byFile = ResumeTime::minutesByFile(path);
    // NaN does not equal itself, so it gets its own check.
    if (std::isnan(minutes))
        QVERIFY(std::isnan(byFile));
    else
        QCOMPARE(byFile, minutes);
    QFile::remove(path);
    QVERIFY(std::isnan(ResumeTime::minutesByFile(path)));
}

// The record of a static compression test running, named by the files.
static ExperimentManager::Experiment runningStatus(const PanelRestoreFile &files, Specimen *specimen)
{
    ExperimentManager::Experiment status;
    status.instrumentName = QStringLiteral("INSTR1@ttyUSB90");
    status.type = int(ExperimentType::CompressionStatic);
    status.protocolName = QStringLiteral("probe");
    // Both names are copied at this moment, so files must have been given its name by create() or
    // setName() before this is called.
    status.fileName = files.name();
    status.templateName = files.companionName();
    status.state = 2;
    // Only the pointer is kept; the specimen must live as long as the record is used.
    status.specimen = specimen;
    return status;
}

void TestPanelKit::restoreFileAndCompanion()
{
    PanelRestoreFile files(QStringLiteral("Probe"));
    QVERIFY(files.isEmpty());
    ExperimentManager::Experiment status;
    // Before create() there is no name to write to, and write() refuses.
    QVERIFY(!files.write(status, ExperimentType::CompressionStatic, "<CompressionSettings/>", QString()));

    files.create(QStringLiteral("INSTR1@ttyUSB90"), ExperimentType::CompressionStatic);
    QVERIFY(files.name().startsWith(QStringLiteral("INSTR1@ttyUSB90-")));
    QVERIFY(files.name().endsWith(QStringLiteral("-CS.xml")));
    QCOMPARE(files.path(), m_dir.filePath(files.name()));
    // Dropping the four characters of ".xml" and adding the ending turns "...-CS.xml" into
    // "...-CS-template.xml", which keeps the pair together by name.
    QCOMPARE(files.companionName(), files.name().chopped(4) + QStringLiteral("-template.xml"));

    Specimen specimen;
    status = runningStatus(files, &specimen);
    const QByteArray section = "<CompressionSettings CompressionType=\"17\"/>";
    QVERIFY(files.write(status, ExperimentType::CompressionStatic, section, status.instrumentName));
    // The record must match RestoreFileWriter byte for byte. The companion is the head for 17, the
    // section unchanged and the closing tag, so the number in the section and in companionHead()
    // must agree.
    QCOMPARE(TestSupport::readFile(files.path()), RestoreFileWriter::singleDocument(status));
    QCOMPARE(TestSupport::readFile(files.companionPath()),
             RestoreFileWriter::companionHead(17) + section + "</ExperimentTemplate>");

    files.remove();
    QVERIFY(!QFile::exists(files.path()));
    QVERIFY(!QFile::exists(files.companionPath()));

    // A folder that cannot be made (a file stands in its way): logged, false.
    QVERIFY(writeText(m_dir.filePath(QStringLiteral("blocker")), "file"));
    SettingsManager::instance().setRestorePath(m_dir.filePath(QStringLiteral("blocker/restore")));
    // A new object, because one already in use keeps to the folder it began with, as
    // restoreRecordKeptWhenNotWritten() shows.
    PanelRestoreFile elsewhere(QStringLiteral("Probe"));
    elsewhere.setName(files.name());
    // Must be set before the write that warns. Qt Test also fails the test if the expected message
    // does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\\[Probe\\] restore file .* not written")));
    QVERIFY(!elsewhere.write(status, ExperimentType::CompressionStatic, section, status.instrumentName));
    // The setting is global, so the tests that follow would otherwise look for their files under
    // the blocked folder.
    SettingsManager::instance().setRestorePath(m_dir.path());
}

// A record that cannot be written leaves the last one whole and is told
// once, until a write succeeds again; a change of the folder setting meanwhile
// moves nothing.
void TestPanelKit::restoreRecordKeptWhenNotWritten()
{
    TestSupport::DiskRoom disk(m_dir.path());
    Logger logger(nullptr);
    QSignalSpy faults(&logger, &Logger::writeFault);
    PanelRestoreFile files(QStringLiteral("Probe"));
    // Given as a function that returns the logger, not as the logger itself.
    files.reportTo([&logger] { return &logger; });
    files.create(QStringLiteral("INSTR1@ttyUSB90"), ExperimentType::CompressionStatic);
    Specimen specimen;
    ExperimentManager::Experiment status = runningStatus(files, &specimen);
    status.step = 0;
    const QByteArray section = "<CompressionSettings CompressionType=\"17\"/>";
    QVERIFY(files.write(status, ExperimentType::CompressionStatic, section, status.instrumentName));
    const QByteArray record = TestSupport::readFile(files.path());
    const QByteArray companion = TestSupport::readFile(files.companionPath());

    // Makes the new record differ from the one on disk; otherwise an unchanged file would not
    // prove that the old record was kept.
    status.step = 1;
    for (qint64 room : {qint64(0), qint64(companion.size() + 20)}) { // none; the companion but not the record
        disk.fill(room);
        QVERIFY(!files.write(status, ExperimentType::CompressionStatic, section, status.instrumentName));
        QCOMPARE(TestSupport::readFile(files.path()), record);
        QCOMPARE(TestSupport::readFile(files.companionPath()), companion);
    }
    // Two writes failed in the loop, but only the first one is reported.
    QCOMPARE(faults.count(), 1);
    const QString told = faults.first().first().toString();
    QVERIFY2(told.startsWith(QStringLiteral("Нет места на диске")), qPrintable(told));
    QVERIFY2(told.contains(files.path()) && told.contains(QStringLiteral("Перезапуск программы")), qPrintable(told));

    // Another folder is set meanwhile: the test's files stay where they are.
    const QString path = files.path();
    const QString other = m_dir.filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    SettingsManager::instance().setRestorePath(other);
    disk.free();
    QVERIFY(files.write(status, ExperimentType::CompressionStatic, section, status.instrumentName));
    SettingsManager::instance().setRestorePath(m_dir.path());
    QCOMPARE(files.path(), path);
    QCOMPARE(TestSupport::readFile(path), RestoreFileWriter::singleDocument(status));
    QCOMPARE(QDir(other).entryList(QDir::Files), QStringList());
    // The successful write adds no fault; it shows only as a row in the log below.
    QCOMPARE(faults.count(), 1);
    const LogModel *log = logger.logModel();
    QCOMPARE(log->rowCount(), 3); // the fault, the folder kept, written again
    QVERIFY(log->data(log->index(1, 2)).toString().contains(m_dir.path()));
    QVERIFY(log->data(log->index(2, 2)).toString().contains(QStringLiteral("снова записан")));
    files.remove();
}

void TestPanelKit::runningStep_data()
{
    QTest::addColumn<int>("steps"); // in the table: a timed step, then a relative stabilisation
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("criterion");
    QTest::addColumn<double>("parameter");
    QTest::addColumn<double>("duration");
    // The step number stays -1 while the other fields come from row 0, the timed step of 30 min.
    QTest::newRow("not begun: the first row") << 2 << -1 << int(StepCells::Duration) << -1.0 << 30.0;
    // The test sets no stabilisation parameter, so 0.15 is what a relative step carries by
    // default.
    QTest::newRow("the second row") << 2 << 1 << int(StepCells::Stabilisation) << 0.15 << 2.0;
    // Two rows are numbered 0 and 1, so 2 is already outside and every field but the number is -1.
    QTest::newRow("past the table: the number alone") << 2 << 2 << -1 << -1.0 << -1.0;
    // Here -1 has no first row to fall back on, so the fields of a row stay at -1.
    QTest::newRow("empty table") << 0 << -1 << -1 << -1.0 << -1.0;
}

// One rule for a step of a table that the operator may edit while the test
// runs: a step that is not in it writes its number and nothing of a row.
void TestPanelKit::runningStep()
{
    QFETCH(int, steps);
    QFETCH(int, step);
    QFETCH(int, criterion);
    QFETCH(double, parameter);
    QFETCH(double, duration);
    StaticCompressionModel model;
    SteppedLoadingModel::Step timed;
    timed.criterion = StepCells::Duration;
    timed.duration = Measurements::TimeLongInterval::fromHoursMinutesSeconds(0, 30, 0);
    SteppedLoadingModel::Step stable;
    stable.criterion = StepCells::Stabilisation;
    stable.stabilisationType = SteppedLoadingModel::RelativeStabilisation;
    stable.stabilisationTime = Measurements::TimeLongInterval::fromHoursMinutesSeconds(0, 2, 0);
    for (int i = 0; i < steps; ++i)
        model.addStep(i == 0 ? timed : stable);
    ExperimentManager::Experiment status;
    PanelStatus::setRunningStep(&status, model, step);
    QCOMPARE(status.step, step);
    QCOMPARE(status.criterion, criterion);
    QCOMPARE(status.stabilisationParameter, parameter);
    QCOMPARE(status.durationTime, duration);
}

void TestPanelKit::delayedDelete_data()
{
    QTest::addColumn<bool>("critical");
    QTest::newRow("finished: deleted") << false;
    QTest::newRow("critical: kept") << true;
}

// Follows removeLater() past its delay: the record and its companion go together, or both stay
// when the callback answers that the state is critical.
void TestPanelKit::delayedDelete()
{
    QFETCH(bool, critical);
    PanelRestoreFile files(QStringLiteral("Probe"));
    files.setName(QStringLiteral("INSTR1@ttyUSB90-2026-12-13-10-00-00-CS.xml"));
    QVERIFY(writeText(files.path(), "restore"));
    QVERIFY(writeText(files.companionPath(), "companion"));
    QObject context;
    files.removeLater(&context, 50, [critical] { return critical; });
    // The call itself deletes nothing; the files are there until the delay of 50 ms has passed.
    QVERIFY(QFile::exists(files.path()));
    // Four times the delay. Without this wait the check for a kept file would pass at once, before
    // the deletion was due.
    QTest::qWait(200);
    QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(files.path()), critical, 10000);
    QCOMPARE(QFile::exists(files.companionPath()), critical);
    // Clears the pair that the critical row leaves behind.
    files.remove();
}

void TestPanelKit::specimenViewerGoesWithItsPanel()
{
    Specimen specimen;
    // Made with new because the test deletes it by hand while the viewer is open.
    auto *panel = new QWidget;
    // QPointer turns null when the viewer is destroyed, which makes its end visible without
    // touching a dead object.
    QPointer<SpecimenViewer> viewer =
        SpecimenViewer::showFor(panel, QStringLiteral("INSTR1@ttyUSB90"), &specimen, QStringLiteral("loadFrame"));
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QVERIFY(!viewer->isModal());
    QVERIFY(viewer->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Параметры образца"));
    delete panel;
    // Waits with the event loop running, so a deletion that is only queued when the panel goes
    // also counts.
    QTRY_VERIFY(viewer.isNull());
}

// Supplies main() with the application object that the widgets here need. The moc file is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestPanelKit)
#include "tst_panelkit.moc"
