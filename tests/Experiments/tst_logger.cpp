/*
 * Runs the Logger against real files in a temporary folder and compares what it leaves on disk,
 * often byte for byte, with text spelled out here. Before a test the shared settings are reset and
 * pointed at a fresh data folder; the test then registers series, opens a file, writes rows and
 * reads the file back. Chained stages add a set-up object that the logger shares with the test and
 * saves as experiment.json beside the data. Failures are provoked by a folder that is absent, a
 * file cut short, a disk filled on purpose or a clock that jumps. The settings, the clock sources
 * and the Qt message handler are global to the process, so a test that changes the last two puts
 * them back itself.
 */
#include "DiskRoom.h"
#include "SettingsManager.h"
#include "Logger.h"
#include "TestClock.h"
#include "TriaxialExperiments.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;

// Qt Test calls the private slots by name: a slot ending in `_data` fills the table for the slot
// it is named after, which then runs once for each row, with init() before and cleanup() after
// each of these runs.
class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void series();
    void elapsedTime();
    void logModel();
    void rowFormat_data();
    void rowFormat();
    void rowBeforeAnyPoint();
    void writeWithoutFile();
    void rowsWaitForConfirmation();
    void existingFileGetsDistinctName();
    void restoredFileIsAppended();
    void restoredFileCutShort_data();
    void restoredFileCutShort();
    void restoredMissingFileStartsWithHeader();
    void subfolderNamesOpenInPlace_data();
    void subfolderNamesOpenInPlace();
    void unsafeNamesStayInDataFolder_data();
    void unsafeNamesStayInDataFolder();
    void chainedStageOpenFailure_data();
    void chainedStageOpenFailure();
    void missingFolderFails();
    void messagesInTheProgramLog_data();
    void messagesInTheProgramLog();
    void chainedStage();
    void chainedStageListsEveryRun_data();
    void chainedStageListsEveryRun();
    void clockChangeIsLoggedOnce_data();
    void clockChangeIsLoggedOnce();
    void fullDiskKeepsRowsAndTellsOnce_data();
    void fullDiskKeepsRowsAndTellsOnce();
    void rowsNeverWrittenAreStatedAsGap();
    void setupFileKeptWhenFull();

private:
    static QByteArray readAll(const QString &path);
    static QByteArray header();
    QScopedPointer<QTemporaryDir> m_dir;
};

// A file that cannot be opened gives a marker text instead of an empty array, so a comparison
// tells an absent file from an empty one.
QByteArray TestLogger::readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Written out in full and not taken from the logger, so a renamed, moved or added column fails the
// comparisons here. There are 13 columns: three that place the row and ten values.
QByteArray TestLogger::header()
{
    return "Time\tMode\tStep\tVerticalPressure_kPa\tShearPressure_kPa\tCellPressure_kPa\tPorePressure_kPa\t"
           "PorePressureAux_kPa\tVerticalDeform_mm\tShearDeform_mm\tCellVolume_mm3\tPoreVolume_mm3\tEpsilon3\n";
}

// In the order of the ten value columns of the header. rowFormat pairs these names with its values
// by index, so both lists have to change together.
static const QStringList AllSeries{"VerticalPressure", "ShearPressure", "CellPressure", "PorePressure",
                                   "PorePressureAux",  "VerticalDeform", "ShearDeform", "CellVolume",
                                   "PoreVolume",       "Epsilon3"};

void TestLogger::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Defaults: a decimal comma in data files.
    SettingsManager::instance().resetForTesting();
    // Set after the reset, which would otherwise put the path back to its default.
    SettingsManager::instance().setTestDataPath(m_dir->path() + "/data");
    // The logger does not create the data folder itself: without this step an open fails, as
    // missingFolderFails expects.
    QVERIFY(QDir().mkpath(m_dir->path() + "/data"));
}

void TestLogger::cleanup()
{
    // Deleting the QTemporaryDir removes the folder with all its files, so the next run cannot
    // meet names left by this one.
    m_dir.reset();
}

// A series must be registered before it takes points. NaN is the last value both of a registered
// series without points and of an unknown one, so only curve() tells the two apart.
void TestLogger::series()
{
    Logger logger(nullptr);
    logger.addCurves({"VerticalPressure", "CellVolume"});
    QVERIFY(logger.curve("VerticalPressure"));
    QVERIFY(!logger.curve("ShearPressure"));
    QVERIFY(std::isnan(logger.lastValue("VerticalPressure")));
    QVERIFY(std::isnan(logger.lastValue("ShearPressure")));

    // A point for an unregistered series is dropped quietly; it does not create the series.
    logger.addPoint("ShearPressure", 1.0, QDateTime::currentDateTime());
    QVERIFY(!logger.curve("ShearPressure"));

    QSignalSpy inserted(logger.curve("CellVolume"), &ExperimentData::pointInserted);
    logger.addPoint("CellVolume", 2.5, QDateTime::currentDateTime());
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(logger.lastValue("CellVolume"), 2.5);

    ExperimentData *first = logger.curve("CellVolume");
    // Registering a name again starts an empty series in a new object. The old object stays a
    // child of the logger, so a pointer taken earlier remains valid but no longer gets the new
    // points.
    logger.addCurve("CellVolume");
    QVERIFY(logger.curve("CellVolume") != first);
    QCOMPARE(first->parent(), &logger);
    QCOMPARE(logger.curve("CellVolume")->parent(), &logger);
    QVERIFY(std::isnan(logger.lastValue("CellVolume")));
}

// Without a start time the stamp is ignored and the result is the offset alone: 0, then 30.
void TestLogger::elapsedTime()
{
    Logger logger(nullptr);
    const QDateTime start(QDate(2026, 1, 2), QTime(3, 4, 5));
    QCOMPARE(logger.elapsedTime(start.addSecs(100)).value(), 0.0);
    logger.setTimeOffset(TimeInterval(30.0));
    QCOMPARE(logger.elapsedTime(start.addSecs(100)).value(), 30.0);
    logger.setStartTime(start);
    QCOMPARE(logger.startTime(), start);
    // Whole seconds are counted and the fraction is dropped: 90.9 s after the start gives 90, and
    // with the offset of 30 this makes 120, where rounding would make 121.
    QCOMPARE(logger.elapsedTime(start.addMSecs(90900)).value(), 120.0);
}

void TestLogger::logModel()
{
    Logger logger(nullptr);
    LogModel *model = logger.logModel();
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Приоритет"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Время"));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QString("Сообщение"));
    QCOMPARE(LogModel::priorityNames(), (QStringList{"ИНФО", "ОШИБКА", "ВСЕ"}));

    // Both calls hand back the text they were given, so a caller can log a message and use it in
    // one expression.
    QCOMPARE(logger.info("Начало"), QString("Начало"));
    QCOMPARE(logger.warning("Сбой"), QString("Сбой"));
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->data(model->index(0, 0)).toString(), QString("ИНФО"));
    QCOMPARE(model->data(model->index(1, 0)).toString(), QString("ОШИБКА"));
    QCOMPARE(model->data(model->index(1, 2)).toString(), QString("Сбой"));
    const QDateTime when = QDateTime::fromString(model->data(model->index(0, 1)).toString(), "dd.MM.yyyy hh:mm:ss");
    QVERIFY(when.isValid());
    // The table shows the time to the second only, so the parsed stamp has lost its milliseconds;
    // the margin of 5 s also covers a slow run.
    QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) < 5);

    // Clearing takes away the rows only; the three columns and their titles must stay.
    model->clear();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QString("Сообщение"));
}

void TestLogger::rowFormat_data()
{
    // The setting changes the decimal sign and nothing else: cells are parted by tabs, so a comma
    // inside a number is no separator. Values have three decimals and no grouping of thousands:
    // 99.9999 becomes 100,000 and 1/3 becomes 0,333.
    QTest::addColumn<bool>("comma");
    QTest::addColumn<QByteArray>("row");
    QTest::newRow("decimal comma") << true
                                   << QByteArray("0,250\tKinematicCompression\t12345\t12,500\t-0,001\t0,000\t"
                                                 "100,000\t1234567,125\t2,000\t3,000\t4,000\t5,000\t0,333\n");
    QTest::newRow("decimal point") << false
                                   << QByteArray("0.250\tKinematicCompression\t12345\t12.500\t-0.001\t0.000\t"
                                                 "100.000\t1234567.125\t2.000\t3.000\t4.000\t5.000\t0.333\n");
}

void TestLogger::rowFormat()
{
    QFETCH(bool, comma);
    QFETCH(QByteArray, row);
    SettingsManager::instance().setDigitSeparate(comma);
    Logger logger(nullptr);
    logger.addCurves(AllSeries);
    const QVector<double> values{12.5, -0.0012, 0.0001, 99.9999, 1234567.125, 2, 3, 4, 5, 1.0 / 3.0};
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < AllSeries.size(); ++i)
        logger.addPoint(AllSeries[i], values[i], now);
    QVERIFY(logger.open("row"));
    QVERIFY(logger.writeDataRow(0.25, "KinematicCompression", 12345));
    // The logger is still open here, so the row must have reached the file within writeDataRow
    // itself and not wait in a buffer for the close.
    QCOMPARE(readAll(m_dir->path() + "/data/row.csv"), header() + row);
}

// A series without points and one that was not registered both give a `nan` cell, so the row keeps
// its 13 cells and the later columns do not shift.
void TestLogger::rowBeforeAnyPoint()
{
    Logger logger(nullptr);
    logger.addCurves(AllSeries.mid(0, 5)); // the rest is not even registered
    QVERIFY(logger.open("empty"));
    QVERIFY(logger.writeDataRow(0.0, "Consolidation", 0));
    logger.close();
    // The text of NaN is checked apart first, so a platform that spells it otherwise fails here
    // and not in the long comparison below.
    const QByteArray nan = QByteArray::number(std::nan(""), 'f', 3);
    QCOMPARE(nan, QByteArray("nan"));
    QByteArray expected = "0,000\tConsolidation\t0";
    for (int i = 0; i < 10; ++i)
        expected += '\t' + nan;
    QCOMPARE(readAll(m_dir->path() + "/data/empty.csv"), header() + expected + '\n');
}

// With a confirmation set, each row waits (asking once) until it is
// confirmed, in order, or let go; a close meanwhile waits for the rows too.
void TestLogger::rowsWaitForConfirmation()
{
    Logger logger(nullptr);
    logger.addCurves(AllSeries);
    int asked = 0;
    logger.setRowConfirmation([&asked] { ++asked; });
    QVERIFY(logger.open("confirmed"));
    const QString path = m_dir->path() + "/data/confirmed.csv";
    const QDateTime now = QDateTime::currentDateTime();
    // Stores the point and writes the row in one go. The deformation is different in each call, so
    // a row can later be found in the file, or missed there, by that value.
    const auto row = [&logger, &now](double time, double deform) {
        logger.addPoint("VerticalDeform", deform, now);
        logger.writeDataRow(time, "Static", 1);
    };
    row(1.0, 0.018);
    row(2.0, 0.019);
    QCOMPARE(asked, 2);
    QCOMPARE(logger.unconfirmedRowCount(), 2);
    // Only rows wait for the confirmation; the header is in the file from the open on.
    QCOMPARE(readAll(path), header());
    logger.confirmRows();
    QCOMPARE(logger.unconfirmedRowCount(), 0);
    QByteArray confirmed = readAll(path);
    // Three line feeds: the header and the two confirmed rows.
    QCOMPARE(confirmed.count('\n'), 3);
    QVERIFY(confirmed.contains("1,000\tStatic\t1") && confirmed.indexOf("1,000\t") < confirmed.indexOf("2,000\t"));

    // The board restarted: the rows since the last confirmation are let go.
    row(3.0, 0.122);
    // The count is one because the two earlier rows were already confirmed and are out of reach of
    // the drop.
    QCOMPARE(logger.dropUnconfirmedRows(), 1);
    // Confirming after the drop has nothing left to write, so the file must not change.
    logger.confirmRows();
    QCOMPARE(readAll(path), confirmed);

    // The file closes once its last row is settled.
    row(4.0, 0.020);
    // With a row still waiting, close() is only a request: the file stays open until confirmRows()
    // has written the row, and closes within that call.
    logger.close();
    QVERIFY(logger.isOpen());
    logger.confirmRows();
    QVERIFY(!logger.isOpen());
    QCOMPARE(readAll(path).count('\n'), 4);
    QVERIFY(readAll(path).contains("4,000\tStatic\t1"));
    QVERIFY(!readAll(path).contains("0,122"));
}

void TestLogger::writeWithoutFile()
{
    Logger logger(nullptr);
    // A row without an open file is refused by the return value, both before the first open and
    // after a close, and adds nothing to the file already closed.
    QVERIFY(!logger.writeDataRow(1.0, "Consolidation", 1));
    QVERIFY(logger.relativeFileName().isEmpty());
    QVERIFY(logger.open("closed"));
    logger.close();
    QVERIFY(!logger.isOpen());
    QVERIFY(!logger.writeDataRow(1.0, "Consolidation", 1));
    QCOMPARE(readAll(m_dir->path() + "/data/closed.csv"), header());
}

// A file that exists is left as it is. The new one gets the first free number from 2 on, so with
// the plain name taken the three runs get _2, _3 and _4.
void TestLogger::existingFileGetsDistinctName()
{
    const QString data = m_dir->path() + "/data/";
    {
        QFile f(data + "INSTR1@ttyS0-2026-01-01-10-00-K1.csv");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier test\n");
    }
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        // A new logger for each pass; its destruction at the end of the pass lets go of the file,
        // and the next one finds that name taken on the disk.
        Logger logger(nullptr);
        QVERIFY(logger.open("INSTR1@ttyS0-2026-01-01-10-00-K1"));
        QVERIFY(logger.writeDataRow(i, "StaticShear", i));
        names << logger.relativeFileName();
    }
    QCOMPARE(names, (QStringList{"INSTR1@ttyS0-2026-01-01-10-00-K1_2", "INSTR1@ttyS0-2026-01-01-10-00-K1_3",
                                 "INSTR1@ttyS0-2026-01-01-10-00-K1_4"}));
    QCOMPARE(readAll(data + "INSTR1@ttyS0-2026-01-01-10-00-K1.csv"), QByteArray("earlier test\n"));
    QVERIFY(readAll(data + names[1] + ".csv").startsWith(header() + "1,000\tStaticShear\t1\t"));
}

void TestLogger::restoredFileIsAppended()
{
    const QString path = m_dir->path() + "/data/resumed.csv";
    QByteArray before;
    {
        Logger logger(nullptr);
        logger.addCurve("VerticalPressure");
        QVERIFY(logger.open("resumed"));
        for (int i = 0; i < 3; ++i) {
            logger.addPoint("VerticalPressure", 10.0 * i, QDateTime::currentDateTime());
            QVERIFY(logger.writeDataRow(i, "StaticCompression", i));
        }
        // Read while the logger still has the file open, which shows that the rows do not depend
        // on a close: the header and three rows, four line feeds.
        before = readAll(path);
    } // destroyed without close, as after a crash the rows are already there
    QCOMPARE(before.count('\n'), 4);

    Logger resumed(nullptr);
    resumed.addCurve("VerticalPressure");
    // Has to come before open(): it makes the open go on in the existing file, where otherwise the
    // name would become resumed_2.
    resumed.setRestored(true);
    QVERIFY(resumed.open("resumed"));
    QCOMPARE(resumed.relativeFileName(), QString("resumed"));
    resumed.addPoint("VerticalPressure", 40.0, QDateTime::currentDateTime());
    QVERIFY(resumed.writeDataRow(3, "StaticCompression", 3));
    resumed.close();

    const QByteArray after = readAll(path);
    QVERIFY(after.startsWith(before));
    // Appending must not write a second header in the middle of the data.
    QCOMPARE(after.count(header()), 1);
    QVERIFY(after.mid(before.size()).startsWith("3,000\tStaticCompression\t3\t40,000\t"));
    QCOMPARE(after.count('\n'), 5);
}

// A resumed file whose last line a kill cut short: the whole rows stay as
// they are, the cut line goes (a header is written whole again), and the
// resumed rows start on a line of their own.
void TestLogger::restoredFileCutShort_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("kept");
    // Four cells, not 13: whether a line is whole is judged by its line feed and not by its number
    // of cells.
    const QByteArray row = "0,000\tConsolidation\t0\t1,000\n";
    QTest::newRow("row cut short") << header() + row + "0,017\tConsolidation\t0\t1,0" << header() + row;
    // All the cells are there, but without the line feed the line still counts as cut: its last
    // number could lack digits, and the next row would be joined to it.
    QTest::newRow("row without its line feed") << header() + row + row.chopped(1) << header() + row;
    QTest::newRow("header cut short") << header().left(20) << header();
    QTest::newRow("nothing written") << QByteArray() << header();
}

void TestLogger::restoredFileCutShort()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, kept);
    const QString path = m_dir->path() + "/data/cut.csv";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(before), qint64(before.size()));
    }
    Logger logger(nullptr);
    logger.setRestored(true);
    // An empty file has no cut line, so no warning is expected for it. Where ignoreMessage is
    // called, the test fails if the message does not come, so it checks the warning as well as
    // hiding it.
    if (before.size() > 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cut short"));
    QVERIFY(logger.open("cut"));
    QVERIFY(logger.writeDataRow(1.0, "Consolidation", 1));
    logger.close();
    const QByteArray after = readAll(path);
    QVERIFY2(after.startsWith(kept + "1,000\tConsolidation\t1\tnan"), after.constData());
    // One line more than was kept: the cut line left no rest and no empty line behind.
    QCOMPARE(after.count('\n'), kept.count('\n') + 1);
}

// A resume whose file is gone warns and begins a new file under the same name, header first, so
// the test can go on.
void TestLogger::restoredMissingFileStartsWithHeader()
{
    Logger logger(nullptr);
    logger.setRestored(true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("не найден"));
    QVERIFY(logger.open("fresh"));
    QVERIFY(logger.writeDataRow(2.0, "Consolidation", 7));
    const QByteArray header = Logger::dataFileColumns().join('\t').toUtf8() + '\n';
    QVERIFY(readAll(m_dir->path() + "/data/fresh.csv").startsWith(header + "2,000\tConsolidation\t7\tnan\t"));
}

// The name a resumed chained test keeps (relativeFileName of its first run)
// reopens the same file in its subfolder; a name that would leave the data
// folder is still flattened into one name inside it.
void TestLogger::subfolderNamesOpenInPlace_data()
{
    // One bad segment is enough to flatten the whole name. In "a/../../c" each slash becomes "_"
    // while the dots inside stay, which gives "a_.._.._c"; "a//c" and "a/" fail on their empty
    // segment.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("opened");
    QTest::newRow("chain folder") << "INSTR1@ttyUSB90-2026-05-05-09-30-s1/INSTR1@ttyUSB90-2026-05-05-09-30-s1"
                                  << "INSTR1@ttyUSB90-2026-05-05-09-30-s1/INSTR1@ttyUSB90-2026-05-05-09-30-s1";
    QTest::newRow("nested") << "a/b/c" << "a/b/c";
    QTest::newRow("parent segment") << "a/../../c" << "a_.._.._c";
    QTest::newRow("hidden segment") << "a/.b" << "a_.b";
    QTest::newRow("empty segment") << "a//c" << "a__c";
    QTest::newRow("trailing slash") << "a/" << "a_";
}

void TestLogger::subfolderNamesOpenInPlace()
{
    QFETCH(QString, fileName);
    QFETCH(QString, opened);
    const QString data = m_dir->path() + "/data/";
    {
        Logger first(nullptr);
        if (opened != fileName)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("written as"));
        // Nothing here creates the subfolders, so open() has to make them for a name such as
        // "a/b/c". This differs from a folder given by setDirectoryName(), which must exist
        // beforehand.
        QVERIFY(first.open(fileName));
        QCOMPARE(first.relativeFileName(), opened);
        QVERIFY(first.writeDataRow(1.0, "Consolidation", 1));
    }
    // The resume opens the first run's name again: the same file grows.
    Logger resumed(nullptr);
    resumed.setRestored(true);
    // The name is the one the first logger reported. It must come through unchanged a second time,
    // or the resume would begin another file.
    QVERIFY(resumed.open(opened));
    QCOMPARE(resumed.relativeFileName(), opened);
    QVERIFY(resumed.writeDataRow(2.0, "Consolidation", 1));
    resumed.close();
    const QList<QByteArray> lines = readAll(data + opened + ".csv").split('\n');
    QCOMPARE(lines.size(), 4); // header, two rows, nothing after the last line feed
    QCOMPARE(lines.at(0), Logger::dataFileColumns().join('\t').toUtf8());
    QVERIFY(lines.at(1).startsWith("1,000\t"));
    QVERIFY(lines.at(2).startsWith("2,000\t"));
    // Looks one level above the data folder, where a name with parent segments would have put its
    // file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"data"});
}

void TestLogger::unsafeNamesStayInDataFolder_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");
    // Leading dots are replaced as well as the slashes, dots further in stay. "../../escape" turns
    // into "__" for the first dots, "_" for the slash, then ".." and "_escape", together
    // "___.._escape".
    QTest::newRow("parent folder") << "../../escape" << "___.._escape";
    QTest::newRow("absolute") << "/tmp/escape" << "_tmp_escape";
    QTest::newRow("backslash") << "a\\b" << "a_b";
    QTest::newRow("dots only") << ".." << "__";
    QTest::newRow("parent folder inside a name") << "a/../escape" << "a_.._escape";
    QTest::newRow("hidden") << ".hidden" << "_hidden";
    QTest::newRow("control characters") << "a\nb\tc" << "a_b_c";
}

void TestLogger::unsafeNamesStayInDataFolder()
{
    QFETCH(QString, fileName);
    QFETCH(QString, expected);
    QCOMPARE(Logger::safeFileToken(fileName), expected);
    // Cleaning a name already cleaned must change nothing, since a resumed run passes the kept
    // name through the same step again.
    QCOMPARE(Logger::safeFileToken(expected), expected);

    Logger logger(nullptr);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("written as"));
    QVERIFY(logger.open(fileName));
    QCOMPARE(logger.relativeFileName(), expected);
    QCOMPARE(QDir(m_dir->path() + "/data").entryList(QDir::Files), QStringList{expected + ".csv"});
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"data"});
}

void TestLogger::chainedStageOpenFailure_data()
{
    QTest::addColumn<bool>("noDataFolder");
    QTest::addColumn<QString>("message");
    QTest::newRow("no data folder set") << true << "testDataPath";
    QTest::newRow("stage folder missing") << false << "Невозможно создать файл";
}

// The file is not started, nothing is written anywhere (not at the root of
// the file system either) and the experiment.json saver does not start.
void TestLogger::chainedStageOpenFailure()
{
    QFETCH(bool, noDataFolder);
    QFETCH(QString, message);
    if (noDataFolder)
        SettingsManager::instance().setTestDataPath(QString());
    QJsonObject setup{{"masterTemplate", "YES"}};
    // The stage experiment that owns a chained stage's logger.
    TriaxialShearExperiment stage(nullptr);
    Logger logger(&setup, &stage);
    logger.setDirectoryName("chain");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
    QVERIFY(!logger.open("nowhere"));
    QVERIFY(!logger.isOpen());
    QCOMPARE(logger.logModel()->rowCount(), 1);
    QCOMPARE(logger.logModel()->data(logger.logModel()->index(0, 0)).toString(), QString("ОШИБКА"));
    QVERIFY(logger.logModel()->data(logger.logModel()->index(0, 2)).toString().contains(message));
    // The stage's key is entered in the shared set-up only after a successful open, so the set-up
    // does not list a file that does not exist.
    QVERIFY(!setup.contains("TriaxialShearExperiment"));
    QVERIFY(QDir(m_dir->path() + "/data").isEmpty());
    QVERIFY(!QFileInfo::exists("/nowhere.csv"));
    QVERIFY(!QFileInfo::exists("/chain"));
}

void TestLogger::missingFolderFails()
{
    SettingsManager::instance().setTestDataPath(m_dir->path() + "/absent");
    Logger logger(nullptr);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Невозможно создать файл"));
    QVERIFY(!logger.open("x"));
    // The message names the path that was tried, so the operator can see which folder is wrong.
    QVERIFY(logger.logModel()->data(logger.logModel()->index(0, 2)).toString().contains("absent/x.csv"));
}

void TestLogger::chainedStage()
{
    const QString data = m_dir->path() + "/data";
    QVERIFY(QDir().mkpath(data + "/INSTR3@ttyS2-2026-02-02-08-00"));
    QJsonObject setup{{"masterTemplate", "YES"}, {"specimen", QJsonObject{{"name", "K-7"}}}};
    // The stage experiment that owns a chained stage's logger.
    TriaxialShearExperiment stage(nullptr);
    // Declared after `setup` and `stage`, so it is destroyed before them. It works on `setup`
    // through a pointer and is owned by `stage`, so neither may go first.
    Logger logger(&setup, &stage);
    logger.setDirectoryName("INSTR3@ttyS2-2026-02-02-08-00");
    QVERIFY(logger.open("INSTR3@ttyS2-2026-02-02-08-05"));
    QCOMPARE(logger.relativeFileName(), QString("INSTR3@ttyS2-2026-02-02-08-00/INSTR3@ttyS2-2026-02-02-08-05"));
    // The key is the class name of the stage and the value is the file name alone, while
    // relativeFileName() includes the folder.
    QCOMPARE(setup.value("TriaxialShearExperiment").toString(), QString("INSTR3@ttyS2-2026-02-02-08-05.csv"));
    QVERIFY(QFileInfo::exists(data + "/INSTR3@ttyS2-2026-02-02-08-00/INSTR3@ttyS2-2026-02-02-08-05.csv"));

    const QString jsonPath = data + "/INSTR3@ttyS2-2026-02-02-08-00/experiment.json";
    auto readJson = [&] { return QJsonDocument::fromJson(readAll(jsonPath)).object(); };
    // The set-up is saved during the open, with the new key already in it, before the timer has
    // had a chance to run.
    QCOMPARE(readJson(), setup);

    // The timer keeps the file up to date with the shared object.
    setup.insert("startTime", "2026-02-02-08-00");
    QTRY_COMPARE_WITH_TIMEOUT(readJson().value("startTime").toString(), QString("2026-02-02-08-00"), 15000);

    // Closing stops the saver after a last save.
    setup.insert("experiment", QJsonObject{{"VFS_porePressure_kPa", 12.5}});
    logger.close();
    QCOMPARE(readJson(), setup);
    setup.insert("late", 1);
    // Leaves the event loop running for a while, so that a saver still active after the close
    // would get to write the late key.
    QTest::qWait(3500);
    QVERIFY(!readJson().contains("late"));
}

// Every data file a stage of a chained test writes is listed in the set-up
// beside the data: the one it writes now under the stage's key, those of
// its earlier runs under "<key>_1", "<key>_2", ...; a resumed run going on
// in its file lists nothing new.
void TestLogger::chainedStageListsEveryRun_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("deviator") << "TriaxialShearExperiment";
    QTest::newRow("compaction") << "TriaxialConsolidationAltExperiment";
}

void TestLogger::chainedStageListsEveryRun()
{
    QFETCH(QString, key);
    const QString folder = "INSTR3@ttyS2-2026-02-02-08-00";
    QVERIFY(QDir().mkpath(m_dir->path() + "/data/" + folder));
    QJsonObject setup{{"masterTemplate", "YES"}, {"specimen", QJsonObject{{"name", "K-7"}}}};
    std::unique_ptr<QObject> stage;
    if (key == "TriaxialShearExperiment")
        stage = std::make_unique<TriaxialShearExperiment>(nullptr);
    else
        stage = std::make_unique<TriaxialConsolidationAltExperiment>(nullptr);
    Logger logger(&setup, stage.get());
    logger.setDirectoryName(folder);
    const QString jsonPath = m_dir->path() + "/data/" + folder + "/experiment.json";
    // Gives the listed files from the oldest to the newest: the numbered keys from _1 up to the
    // first one missing, then the plain key, which holds the current file.
    auto listed = [&] {
        QStringList files;
        const QJsonObject written = QJsonDocument::fromJson(readAll(jsonPath)).object();
        for (int run = 1; written.contains(QStringLiteral("%1_%2").arg(key).arg(run)); ++run)
            files << written.value(QStringLiteral("%1_%2").arg(key).arg(run)).toString();
        return files << written.value(key).toString();
    };

    QVERIFY(logger.open("run"));
    QCOMPARE(listed(), QStringList{"run.csv"});
    // Run again after a failure: a file of its own, both listed.
    QVERIFY(logger.open("run"));
    // The second open moves "run.csv" to the key with _1 and puts "run_2.csv" under the plain key.
    // The number in a key counts the earlier runs and is not the one in the file name.
    QCOMPARE(listed(), (QStringList{"run.csv", "run_2.csv"}));
    QVERIFY(logger.open("run"));
    QCOMPARE(listed(), (QStringList{"run.csv", "run_2.csv", "run_3.csv"}));
    // Resumed in the file it writes: nothing new.
    logger.setRestored(true);
    // The resumed name already holds the folder, in the form relativeFileName() gives, although
    // the folder is also set on the logger.
    QVERIFY(logger.open(folder + "/run_3"));
    QCOMPARE(listed(), (QStringList{"run.csv", "run_2.csv", "run_3.csv"}));
    logger.close();
}

void TestLogger::messagesInTheProgramLog_data()
{
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QString>("instrument");
    QTest::addColumn<QString>("line");
    QTest::newRow("information") << false << "INSTR1@ttyS0"
                                 << "^INSTR1@ttyS0 tst_logger\\.cpp:\\d+ messagesInTheProgramLog\\(\\) Ступень 1\\.\\.\\.$";
    QTest::newRow("warning") << true << "INSTR1@ttyS0"
                             << "^INSTR1@ttyS0 tst_logger\\.cpp:\\d+ messagesInTheProgramLog\\(\\) Ступень 1\\.\\.\\.$";
    // Without an instrument name the line begins directly with the source file; the anchor at the
    // start of the pattern would catch a space left over.
    QTest::newRow("no instrument") << false << ""
                                   << "^tst_logger\\.cpp:\\d+ messagesInTheProgramLog\\(\\) Ступень 1\\.\\.\\.$";
}

// Each message of the table goes to the program log after the instrument
// name and the place it was written from.
void TestLogger::messagesInTheProgramLog()
{
    QFETCH(bool, warning);
    QFETCH(QString, instrument);
    QFETCH(QString, line);
    Logger logger(nullptr);
    logger.setInstrumentName([instrument] { return instrument; });
    // The pattern names this test's file and function, so the logger has to pass on the place of
    // its caller and not its own. Has to be set before the message is sent.
    QTest::ignoreMessage(warning ? QtWarningMsg : QtInfoMsg, QRegularExpression(line));
    const QString text = QStringLiteral("Ступень 1...");
    QCOMPARE(warning ? logger.warning(text) : logger.info(text), text);
    QCOMPARE(logger.logModel()->rowCount(), 1);
    // The table holds the bare text; the instrument and the place go to the program log only.
    QCOMPARE(logger.logModel()->data(logger.logModel()->index(0, 2)).toString(), text);
}

void TestLogger::clockChangeIsLoggedOnce_data()
{
    QTest::addColumn<int>("jumpSeconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("set back an hour") << -3600 << QStringLiteral("назад на 3600 с");
    QTest::newRow("set forward an hour") << 3600 << QStringLiteral("вперёд на 3600 с");
}

namespace {
// Kept outside the test because qInstallMessageHandler takes a plain function, which cannot
// capture a local list.
QStringList programLogLines;
void keepLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    programLogLines.append(message);
}
} // namespace

// The computer's clock set back or forward during a test (a row stamped and
// written every 2 s, as an operation does): the stamps and the elapsed time
// go on without a jump, and the change is written once to the message table
// and once to the program log; a change before the start is not the test's.
void TestLogger::clockChangeIsLoggedOnce()
{
    QFETCH(int, jumpSeconds);
    QFETCH(QString, text);
    qint64 steadyMs = 0;
    qint64 wallShiftMs = 0;
    const QDateTime wall(QDate(2026, 10, 25), QTime(2, 30), Qt::UTC);
    // Wall time is the steady time plus a shift, so changing the shift sets the clock without any
    // time passing. Both sources refer to local variables and must be removed before the test
    // returns.
    TestClock::setSources([&] { return wall.addMSecs(steadyMs + wallShiftMs); }, [&] { return steadyMs; });
    programLogLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepLine);
    Logger logger(nullptr);
    // Read once before the shift, so that the clock has an earlier reading to notice the change of
    // 120 s against; that change comes before the start and must not be reported.
    TestClock::now();
    wallShiftMs = 120000; // before the start
    steadyMs = 1000;
    logger.setStartTime(TestClock::now());
    const QDateTime start = logger.startTime();
    QVector<QDateTime> stamps;
    for (int i = 1; i <= 20; ++i) {
        steadyMs += 2000;
        if (i == 8)
            wallShiftMs += jumpSeconds * 1000;
        stamps.append(TestClock::now());
        // No file is open, so the row itself is refused and the result is not needed; the calls
        // repeat what an operation does on its beat.
        logger.writeDataRow(logger.elapsedTime(stamps.last()).toMinutes(), QStringLiteral("Test"), 0);
    }
    // The handler and the clock sources are put back before the first comparison: a QCOMPARE that
    // fails returns at once and would leave them in place for the tests after it.
    qInstallMessageHandler(previous);
    TestClock::setSources({}, {});
    for (int i = 0; i < stamps.size(); ++i)
        QCOMPARE(start.msecsTo(stamps.at(i)), 2000 * (i + 1));
    QCOMPARE(logger.elapsedTime(stamps.last()).toSeconds(), 40.0);
    int rows = 0;
    for (int row = 0; row < logger.logModel()->rowCount(); ++row)
        rows += logger.logModel()->data(logger.logModel()->index(row, 2)).toString().contains(text);
    QCOMPARE(rows, 1);
    // The only message in the table is the one just counted, so the shift made before the start
    // was not reported.
    QCOMPARE(logger.logModel()->rowCount(), 1);
    QCOMPARE(programLogLines.filter(text).size(), 1);
}


namespace {

// The messages of the table with the priority given ("ИНФО", "ОШИБКА").
QStringList messages(const LogModel *model, const QString &priority)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->data(model->index(row, 0)).toString() == priority)
            texts << model->data(model->index(row, 2)).toString();
    }
    return texts;
}

} // namespace

void TestLogger::fullDiskKeepsRowsAndTellsOnce_data()
{
    QTest::addColumn<int>("roomLeft"); // bytes, -1: half a row
    QTest::newRow("no room") << 0;
    QTest::newRow("half a row") << -1;
}

// The disk fills while rows are written and frees again: the operator is told
// once, the row written in part is cut off, and every row reaches the file in
// its order once there is room.
void TestLogger::fullDiskKeepsRowsAndTellsOnce()
{
    QFETCH(int, roomLeft);
    TestSupport::DiskRoom disk(m_dir->path());
    Logger logger(nullptr);
    logger.addCurves(AllSeries);
    QSignalSpy faults(&logger, &Logger::writeFault);
    const QString path = m_dir->path() + "/data/full.csv";
    QVERIFY(logger.open("full"));
    // The step number and the values both follow from `i`, so a row can be recognised in the file:
    // row 3 has step 3 and 30,125 in its value cells.
    auto addRow = [&](int i) {
        for (const QString &name : AllSeries)
            logger.addPoint(name, 10.0 * i + 0.125, QDateTime::currentDateTime());
        return logger.writeDataRow(0.25 * i, "StaticCompression", i);
    };
    QVERIFY(addRow(1));
    const QByteArray one = readAll(path);
    // The size of a row is known only once one is written. The rows for 2 to 5 have the same
    // length, so half of it is sure to cut the next one.
    const qint64 rowSize = one.size() - header().size();

    disk.fill(roomLeft < 0 ? rowSize / 2 : roomLeft);
    QVERIFY(!addRow(2));
    QVERIFY(!addRow(3));
    QVERIFY(!addRow(4));
    QCOMPARE(readAll(path), one); // nothing torn, nothing lost
    // A refused row is kept in memory: `false` means not yet in the file, not lost.
    QCOMPARE(logger.heldRowCount(), 3);
    QCOMPARE(faults.count(), 1);
    const QString warning = faults.first().first().toString();
    QVERIFY2(warning.startsWith("Нет места на диске"), qPrintable(warning));
    // The first row kept is number 2, at 0.25 * 2 = 0.500 min. The message uses a decimal point
    // although the data file has a comma.
    QVERIFY2(warning.contains("0.500"), qPrintable(warning)); // from the first row kept
    QCOMPARE(messages(logger.logModel(), "ОШИБКА"), QStringList{warning});

    disk.free();
    // The three rows held go out first and the fifth after them, all within this call; it returns
    // true only now that nothing is held back.
    QVERIFY(addRow(5));
    QCOMPARE(logger.heldRowCount(), 0);
    QCOMPARE(faults.count(), 1);
    const QStringList infos = messages(logger.logModel(), "ИНФО");
    QCOMPARE(infos.size(), 1);
    QVERIFY2(infos.first().contains("возобновлена"), qPrintable(infos.first()));
    logger.close();

    const QByteArray content = readAll(path);
    QVERIFY(content.startsWith(header()));
    QVERIFY(content.endsWith('\n'));
    const QList<QByteArray> lines = content.mid(header().size()).split('\n');
    QCOMPARE(lines.size(), 6); // five rows and the empty rest after the last line end
    for (int i = 0; i < 5; ++i) {
        const QList<QByteArray> cells = lines.at(i).split('\t');
        // A rest of a half-written row would show here as a line with a wrong number of cells.
        QCOMPARE(cells.size(), 13);
        QCOMPARE(cells.at(2), QByteArray::number(i + 1));
        QCOMPARE(cells.at(3), QByteArray::number(10 * (i + 1)) + ",125");
    }

    // A new outage is told again.
    QVERIFY(logger.open("full"));
    disk.fill();
    QVERIFY(!addRow(6));
    QCOMPARE(faults.count(), 2);
}

// Rows the file never took are not dropped without a word: the close states
// them as a gap with their times.
void TestLogger::rowsNeverWrittenAreStatedAsGap()
{
    TestSupport::DiskRoom disk(m_dir->path());
    Logger logger(nullptr);
    QVERIFY(logger.open("gap"));
    QVERIFY(logger.writeDataRow(1.0, "Consolidation", 0));
    disk.fill();
    QVERIFY(!logger.writeDataRow(2.0, "Consolidation", 0));
    QVERIFY(!logger.writeDataRow(3.5, "Consolidation", 0));
    // The disk is still full, so the two rows held cannot be written any more. The close reports
    // their number and the times of the first and the last, 2.000 and 3.500 min.
    logger.close();
    const QStringList errors = messages(logger.logModel(), "ОШИБКА");
    // One message from the beginning of the outage and one from the close.
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.last().contains("нет 2 строк: пропуск с 2.000 по 3.500 мин"), qPrintable(errors.last()));
    disk.free();
    // The header and the row written before the disk filled.
    QCOMPARE(readAll(m_dir->path() + "/data/gap.csv").count('\n'), 2);
}

// The set-up description beside the data is replaced only by a whole new
// one; one that cannot be written leaves the last one and is told once.
void TestLogger::setupFileKeptWhenFull()
{
    TestSupport::DiskRoom disk(m_dir->path());
    const QString folder = "INSTR3@ttyS2-2026-02-02-08-00";
    QVERIFY(QDir().mkpath(m_dir->path() + "/data/" + folder));
    QJsonObject setup{{"masterTemplate", "YES"}, {"specimen", QJsonObject{{"name", "K-7"}}}};
    TriaxialShearExperiment stage(nullptr);
    Logger logger(&setup, &stage);
    QSignalSpy faults(&logger, &Logger::writeFault);
    logger.setDirectoryName(folder);
    QVERIFY(logger.open("INSTR3@ttyS2-2026-02-02-08-05"));
    const QString jsonPath = m_dir->path() + "/data/" + folder + "/experiment.json";
    const QByteArray written = readAll(jsonPath);
    QCOMPARE(QJsonDocument::fromJson(written).object(), setup);

    // Ten bytes are fewer than the description needs, so a save that wrote straight over the old
    // file would leave it torn.
    disk.fill(10);
    setup.insert("startTime", "2026-02-02-08-00");
    // Called directly instead of waiting for the timer; the second failure in a row must not be
    // reported again.
    logger.saveExperimentFile();
    logger.saveExperimentFile();
    QCOMPARE(readAll(jsonPath), written);
    QCOMPARE(faults.count(), 1);
    QVERIFY2(faults.first().first().toString().contains(jsonPath), qPrintable(faults.first().first().toString()));

    disk.free();
    // A failed save is not final: the next call with room on the disk writes the whole current
    // object.
    logger.saveExperimentFile();
    QCOMPARE(QJsonDocument::fromJson(readAll(jsonPath)).object(), setup);
    logger.close();
    QCOMPARE(faults.count(), 1);
}

// An application object without a GUI is enough: the saver's timer and the waits need an event
// loop, while no test opens a window.
QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
