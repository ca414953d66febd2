/*
 * Checks how the program log names its files, formats lines, changes to a new file, purges old
 * ones, copes with a folder it cannot write to and keeps lines whole when two threads log at once.
 * The log's state is process-wide, so each case starts in a fresh temporary folder with the log
 * reset and a clock that returns m_now, which makes names and stamps predictable. Several cases
 * start a file and call the handler directly; those that go through Qt's logging install the
 * handler first and remove it before reading results.
 */
#include "ApplicationDir.h"
#include "ProgramLog.h"
#include "TestSupport.h"

#include <QtTest>
#include <atomic>
#include <thread>

using TestSupport::readFile;

namespace {

// Milliseconds default to 0, as in a time read back from a file name, which holds none.
QDateTime fixedTime(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Lists whatever lies in the folder, log file or not, so notes.txt counts in
// purgeKeepsFiveNewest().
QStringList logFiles(const QString &dir)
{
    return QDir(dir + "/ProgramLog").entryList(QDir::Files, QDir::Name);
}

} // namespace

class TestProgramLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileNameAndLineFormat();
    void levelTags_data();
    void levelTags();
    void rotationAfter10001Messages();
    void purgeKeepsFiveNewest();
    void unwritableFolder();
    void sameSecondNeverEmptiesAFile();
    void concurrentLinesStayWhole();
    void logFileTimeParsing();

private:
    QTemporaryDir *m_dir = nullptr;
    QDateTime m_now;
};

void TestProgramLog::init()
{
    m_dir = new QTemporaryDir;
    ApplicationDir::setOverride(m_dir->path());
    ProgramLog::resetForTesting();
    m_now = fixedTime(2024, 3, 5, 14, 7, 9, 123);
    // The lambda reads m_now at each call, so a case moves the log's clock by changing the member.
    ProgramLog::setClock([this] { return m_now; });
}

void TestProgramLog::cleanup()
{
    // A case that fails halfway skips its own removal of the handler. It goes before the folder
    // does, so no late message is logged into it.
    qInstallMessageHandler(nullptr);
    ProgramLog::setClock({});
    ProgramLog::resetForTesting();
    ApplicationDir::setOverride(QString());
    delete m_dir;
}

void TestProgramLog::fileNameAndLineFormat()
{
    TestSupport::StreamCapture out(stdout);
    TestSupport::StreamCapture err(stderr);
    installProgramLog();
    qInfo("text");
    // Removed before the checks, so that no further message adds to the file compared below.
    qInstallMessageHandler(nullptr);

    // The name has dashes where the line has colons, and only the line carries milliseconds.
    const QString expectedPath = m_dir->path() + "/ProgramLog/log_2024_03_05_14-07-09.txt";
    QCOMPARE(ProgramLog::currentLogPath(), expectedPath);
    QCOMPARE(readFile(expectedPath), QByteArray("2024_03_05-14:07:09.123 [INF] text\n"));
    QCOMPARE(err.take(), QByteArray("2024_03_05-14:07:09.123 [INF] text\n"));
    QCOMPARE(out.take(), QByteArray("\nSet log file to ") + expectedPath.toUtf8() + "\n");
}

void TestProgramLog::levelTags_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("[DBG] m\n");
    QTest::newRow("warning") << int(QtWarningMsg) << QByteArray("[WRN] m\n");
    QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("[CRERR] m\n");
    QTest::newRow("fatal") << int(QtFatalMsg) << QByteArray("[FTERR] m\n");
    QTest::newRow("info") << int(QtInfoMsg) << QByteArray("[INF] m\n");
    // 17 is no QtMsgType value: the message must leave no trace in the file, on stderr or in the
    // count.
    QTest::newRow("unknown type dropped") << 17 << QByteArray();
    QTest::newRow("line breaks unchanged, one message") << int(QtInfoMsg) << QByteArray("[INF] a\nb\n");
}

void TestProgramLog::levelTags()
{
    QFETCH(int, type);
    QFETCH(QByteArray, line);
    TestSupport::StreamCapture out(stdout);
    TestSupport::StreamCapture err(stderr);
    startNewLogFile();
    const QString text = line.contains("a\nb") ? QStringLiteral("a\nb") : QStringLiteral("m");
    // Calling the handler directly lets the fatal row run, since qFatal() would end the process
    // after logging.
    programLogHandler(QtMsgType(type), QMessageLogContext(), text);
    const QByteArray expected = line.isEmpty() ? QByteArray() : "2024_03_05-14:07:09.123 " + line;
    QCOMPARE(readFile(ProgramLog::currentLogPath()), expected);
    QCOMPARE(err.take(), expected);
    QCOMPARE(ProgramLog::logMessageCount(), line.isEmpty() ? 0 : 1);
}

void TestProgramLog::rotationAfter10001Messages()
{
    TestSupport::StreamCapture out(stdout);
    TestSupport::StreamCapture err(stderr);
    startNewLogFile();
    const QString first = ProgramLog::currentLogPath();
    // Gives the second file a later name: 14:07:09 becomes 14:07:14.
    m_now = m_now.addSecs(5);
    for (int i = 1; i <= 10002; ++i)
        programLogHandler(QtInfoMsg, QMessageLogContext(), QString::number(i));
    out.take();
    err.take();

    const QString second = ProgramLog::currentLogPath();
    QVERIFY(first != second);
    const QList<QByteArray> firstLines = readFile(first).split('\n');
    QCOMPARE(firstLines.size(), 10002); // 10001 lines and the empty tail
    QVERIFY(firstLines.at(10000).endsWith("[INF] 10001"));
    QCOMPARE(readFile(second), QByteArray("2024_03_05-14:07:14.123 [INF] 10002\n"));
    QCOMPARE(ProgramLog::logMessageCount(), 1);
}

void TestProgramLog::purgeKeepsFiveNewest()
{
    const QString folder = m_dir->path() + "/ProgramLog";
    QDir().mkpath(folder);
    // Seven log files, all more than 30 days older than the new file.
    QStringList old;
    for (int i = 0; i < 7; ++i) {
        // The files are created now, so their age can only come from the time in the name, here 58
        // to 64 days before the clock's 5 March.
        const QDateTime t = fixedTime(2024, 1, 1 + i, 10, 0, 0);
        QString name = "log_" + t.toString("yyyy_MM_dd_hh:mm:ss") + ".txt";
        name.replace(':', '-');
        QFile f(folder + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        old << name;
    }
    QFile notes(folder + "/notes.txt");
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();

    TestSupport::StreamCapture out(stdout);
    TestSupport::StreamCapture err(stderr);
    startNewLogFile();
    // One message more than MessagesPerFile forces a change of file. The clock stands still, so
    // both new files carry the same second.
    for (int i = 0; i <= ProgramLog::MessagesPerFile; ++i)
        programLogHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("x"));
    const QByteArray stdoutText = out.take();
    err.take();

    // The five newest log files stay: the file begun at start, the one begun
    // at the change, and the three newest old ones.
    const QStringList left = logFiles(m_dir->path());
    // Five log files and notes.txt, which is not named like a log and so stays.
    QCOMPARE(left.size(), 6);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(!left.contains(old.at(i)), qPrintable(old.at(i)));
    for (int i = 4; i < 7; ++i)
        QVERIFY2(left.contains(old.at(i)), qPrintable(old.at(i)));
    QVERIFY(left.contains("notes.txt"));
    QVERIFY(stdoutText.contains(" * * * * REMOVE  * * * * " + old.at(0).toUtf8() + "\n"));
}

void TestProgramLog::unwritableFolder()
{
    // A file where the folder should be: nothing can be created below it.
    QFile blocker(m_dir->path() + "/ProgramLog");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    TestSupport::StreamCapture out(stdout);
    TestSupport::StreamCapture err(stderr);
    startNewLogFile();
    // Enough messages to change the file if they were counted; a message that reaches only stderr
    // is not, hence the final count of 0.
    for (int i = 0; i < 10005; ++i)
        programLogHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("still here"));
    const QByteArray stdoutText = out.take();
    QVERIFY(stdoutText.contains("Log " + ProgramLog::currentLogPath().toUtf8() + " file not writable\n"));
    QCOMPARE(stdoutText.count("Set log file to"), 1); // no change of file
    QCOMPARE(err.take().count("[WRN] still here\n"), 10005);
    QCOMPARE(ProgramLog::logMessageCount(), 0);
}

void TestProgramLog::sameSecondNeverEmptiesAFile()
{
    TestSupport::StreamCapture out(stdout);
    TestSupport::StreamCapture err(stderr);
    startNewLogFile();
    programLogHandler(QtInfoMsg, QMessageLogContext(), QStringLiteral("keep me"));
    const QString first = ProgramLog::currentLogPath();
    startNewLogFile(); // same second
    QVERIFY(ProgramLog::currentLogPath() != first);
    QVERIFY(readFile(first).contains("keep me"));
    // The numbered name still carries the time for the purge.
    QCOMPARE(logFileTime(ProgramLog::currentLogPath()), fixedTime(2024, 3, 5, 14, 7, 9));
}

void TestProgramLog::concurrentLinesStayWhole()
{
    TestSupport::StreamCapture out(stdout);
    TestSupport::StreamCapture err(stderr);
    // Back to the real clock; stamps then vary, so the pattern below checks their shape only.
    ProgramLog::setClock({});
    installProgramLog();
    const QString payload(200, QChar(0x0436)); // Cyrillic, multi-byte in UTF-8
    auto writer = [&](char who) {
        // The 20000 lines of both threads exceed what one file takes, so the change of file falls
        // into the race as well.
        for (int i = 0; i < 10000; ++i)
            qDebug("%c%s", who, qPrintable(payload));
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();
    qInstallMessageHandler(nullptr);
    out.take();
    err.take();

    QByteArray all;
    // Each file ends with a line break, so joining the files merges no lines, and the split yields
    // 20000 lines and an empty tail.
    for (const QString &name : logFiles(m_dir->path()))
        all += readFile(m_dir->path() + "/ProgramLog/" + name);
    const QList<QByteArray> lines = all.split('\n');
    QCOMPARE(lines.size(), 20001);
    const QByteArray tail = payload.toUtf8();
    // The text before the payload must be one stamp, one tag and a single A or B; a line torn or
    // mixed by the other thread fails here or at the tail.
    QRegularExpression stamp("^\\d{4}_\\d\\d_\\d\\d-\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[DBG\\] [AB]$");
    for (int i = 0; i < 20000; ++i) {
        const QByteArray &l = lines.at(i);
        QVERIFY2(l.endsWith(tail), l.constData());
        QVERIFY2(stamp.match(QString::fromUtf8(l.left(l.size() - tail.size()))).hasMatch(), l.constData());
    }
}

void TestProgramLog::logFileTimeParsing()
{
    QCOMPARE(logFileTime("/x/ProgramLog/log_2024_03_05_14-07-09.txt"), fixedTime(2024, 3, 5, 14, 7, 9));
    QVERIFY(!logFileTime("notes.txt").isValid());
    QVERIFY(!logFileTime("log_garbage.txt").isValid());
    QCOMPARE(compareLogFileAge({1, "a"}, {2, "b"}), -1);
    // Equal times compare as 0 even though the names differ: the name breaks no tie.
    QCOMPARE(compareLogFileAge({2, "a"}, {2, "b"}), 0);
    QCOMPARE(compareLogFileAge({3, "a"}, {2, "b"}), 1);
}

QTEST_GUILESS_MAIN(TestProgramLog)
#include "tst_programlog.moc"
