// Kills a process that writes a data file and experiment.json at random
// moments and checks what it leaves behind: every data file holds only whole
// rows, a resumed file keeps every earlier whole row and has one header, new files
// never replace one another, and experiment.json always parses.

#include "Logger.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::readFile;

class TestDataFileKill : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLeavesWholeRows();

private:
    static QString checkWholeRows(const QByteArray &content, bool withHeader);
};

// Empty when the content is a header (if expected) followed by whole rows.
QString TestDataFileKill::checkWholeRows(const QByteArray &content, bool withHeader)
{
    if (content.isEmpty())
        return QString();
    if (!content.endsWith('\n'))
        return "the last line is cut short";
    static const QRegularExpression number("^(-?\\d+,\\d{3}|nan)$");
    QList<QByteArray> lines = content.split('\n');
    lines.removeLast();
    int first = 0;
    if (withHeader) {
        if (lines.first() != Logger::dataFileColumns().join('\t').toUtf8())
            return "no header";
        first = 1;
    }
    for (int i = first; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        if (fields.size() != 13 || fields[1] != "Consolidation")
            return QString("line %1 is not a whole row: %2").arg(i + 1).arg(QString::fromUtf8(lines[i]));
        for (int f : {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
            if (!number.match(QString::fromLatin1(fields[f])).hasMatch())
                return QString("line %1 field %2: %3").arg(i + 1).arg(f + 1).arg(QString::fromUtf8(fields[f]));
        }
    }
    return QString();
}

void TestDataFileKill::killedWriterLeavesWholeRows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString chain = dir.path() + "/chain";
    QVERIFY(QDir().mkpath(chain));
    QRandomGenerator rng(20261212);

    QByteArray resumed; // the resumed file as the last run left it
    int newFiles = 0;
    const int runs = 200;
    for (int run = 0; run < runs; ++run) {
        // Run 0 creates the file that the odd runs resume; the other even
        // runs all ask for the same new name in the same minute.
        const bool restored = run % 2 == 1;
        const QString name = run == 0 || restored ? "resumed" : "fresh";
        QProcess writer;
        writer.start(DATAFILE_WRITER, {dir.path(), "chain", name, restored ? "restored" : "new"});
        QVERIFY2(writer.waitForStarted(5000), qPrintable(writer.errorString()));
        // Most runs are killed once the files are open, some even before.
        const bool early = rng.bounded(10) == 0;
        bool ready = false;
        if (early) {
            QThread::msleep(rng.bounded(20));
        } else {
            QVERIFY2(writer.waitForReadyRead(10000), qPrintable(QString("run %1 never got ready").arg(run)));
            ready = true;
            QThread::msleep(rng.bounded(60));
        }
        QVERIFY(TestSupport::killAndWait(writer));
        if (!ready && writer.readAllStandardOutput().startsWith("ready"))
            ready = true;
        if (!restored && ready)
            ++newFiles;

        const QString jsonPath = chain + "/experiment.json";
        if (QFileInfo::exists(jsonPath)) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(readFile(jsonPath), &error);
            QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(),
                     qPrintable(QString("run %1: experiment.json: %2").arg(run).arg(error.errorString())));
            QCOMPARE(doc.object().value("masterTemplate").toString(), QString("YES"));
        } else {
            QVERIFY2(!ready, qPrintable(QString("run %1: experiment.json missing").arg(run)));
        }

        // A row the kill cut short is not kept; every whole row is.
        const QByteArray now = readFile(chain + "/resumed.csv");
        const QByteArray wholeRows = resumed.left(resumed.lastIndexOf('\n') + 1);
        QVERIFY2(now.startsWith(wholeRows), qPrintable(QString("run %1: earlier rows changed").arg(run)));
        resumed = now;
    }

    QCOMPARE(resumed.count(Logger::dataFileColumns().first().toUtf8() + '\t'), 1);
    QVERIFY(resumed.count('\n') > runs / 2);
    const QStringList files = QDir(chain).entryList({"*.csv"}, QDir::Files);
    for (const QString &file : files) {
        const QString fault = checkWholeRows(readFile(chain + "/" + file), true);
        QVERIFY2(fault.isEmpty(), qPrintable(file + ": " + fault));
    }
    // Every new run that opened its file got one of its own (a run killed
    // before it reported may or may not have created one).
    const int newRuns = runs / 2;
    QVERIFY2(files.size() >= newFiles && files.size() <= newRuns,
             qPrintable(QString("%1 files, %2 new runs opened").arg(files.size()).arg(newFiles)));
    QVERIFY(newFiles > runs / 3);
}

QTEST_GUILESS_MAIN(TestDataFileKill)
#include "tst_datafilekill.moc"
