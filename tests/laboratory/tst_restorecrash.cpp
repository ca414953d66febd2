/*
 * Kills a writer program over and over while it rewrites restore files, and checks after each kill
 * that what lies on disk can still be resumed. One complete run of the helper first fills a
 * temporary folder. Each round then starts the helper as a loop, kills it after a random delay and
 * reads back the single and the double record with their companions. The folder is shared by the
 * rounds, so a writer starts on top of what the last killed one left.
 */
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreSamples.h"

#include <QtTest>

using namespace RestoreSamples;

namespace {

// A companion that exists and is a whole XML document.
QString companionProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("missing companion ") + path;
    QXmlStreamReader xml(&file);
    // A document cut short shows as an error only where it breaks off, so the whole of it is read.
    // An error also makes atEnd() true, which ends the loop.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return QStringLiteral("broken companion %1: %2").arg(path, xml.errorString());
    return QString();
}

} // namespace

class TestRestoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLeavesReadableFiles();

private:
    QString check(const QString &directory, const QString &fileName);
};

// What a reader finds after the writer died: a resumable record whose
// companions are there and whole.
QString TestRestoreCrash::check(const QString &directory, const QString &fileName)
{
    bool opened = false;
    Experiment *record = RestoreFileReader(directory).read(fileName, &opened);
    QString problem;
    if (!opened || !record->unfinished) {
        problem = QStringLiteral("unreadable restore file ") + fileName;
    } else {
        problem = companionProblem(directory + '/' + record->templateName);
        if (problem.isEmpty() && record->secondExperiment)
            problem = companionProblem(directory + '/' + record->secondExperiment->templateName);
    }
    release(record);
    return problem;
}

void TestRestoreCrash::killedWriterLeavesReadableFiles()
{
    const QString helper = qEnvironmentVariable("KORVEN_WRITER_LOOP");
    QVERIFY2(QFileInfo(helper).isExecutable(), qPrintable(helper));
    QTemporaryDir dir;
    const QString single = RestoreFileNames::restoreFileName("INSTR3@COM4", sampleStart(), "CS");
    const QString doubled = RestoreFileNames::restoreFileName("INSTR5@ttyUSB0", sampleStart(), "CD");

    // The test's first write.
    QCOMPARE(QProcess::execute(helper, {dir.path(), "1"}), 0);

    QRandomGenerator random(20240305);
    int killedRunning = 0;
    // Every kill comes after the first rewrite, while the writer loops;
    // these rounds got past the second one too.
    int roundsWithRewrites = 0;
    for (int round = 0; round < 200; ++round) {
        QProcess writer;
        writer.start(helper, {dir.path(), "0"});
        QVERIFY(writer.waitForStarted());
        // The first output shows that the writer is at work; a kill before it could test nothing.
        QVERIFY(writer.waitForReadyRead(10000));
        // Microseconds: 0 to 9999, so the kill falls at a varying point within the next 10 ms.
        QThread::usleep(random.bounded(0, 10000));
        writer.kill(); // SIGKILL
        QVERIFY(writer.waitForFinished());
        // A writer that ended by itself before the kill reports a normal exit and is not counted,
        // which fails the comparison with 200 below.
        if (writer.exitStatus() == QProcess::CrashExit)
            ++killedRunning;
        QFile companion(dir.filePath(RestoreFileNames::templateCompanion(single)));
        if (companion.open(QIODevice::ReadOnly) && !companion.readAll().contains("rewrite=\"0\""))
            ++roundsWithRewrites;
        for (const QString &name : {single, doubled}) {
            const QString problem = check(dir.path(), name);
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(problem)));
        }
    }
    QCOMPARE(killedRunning, 200);
    qInfo() << "rounds in which the writer had rewritten the files before it was killed:" << roundsWithRewrites;
    QVERIFY(roundsWithRewrites > 0);
}

QTEST_GUILESS_MAIN(TestRestoreCrash)
#include "tst_restorecrash.moc"
