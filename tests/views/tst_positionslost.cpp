// A compression test killed (SIGKILL) while it loads, and its controller then
// restarted as after a dip of its supply: the drives stand where they were,
// but the counters read 0 and the sensors' zeros are gone, so the
// deformation transducers read from their own origin again. The program
// finds the positions lost and resumes the test; the deformation in the data
// file goes on from where the specimen is, as the rows before the kill left
// it, for the single-frame panel and for both frames of the double panel.

#include "DataRows.h"
#include "SimulatorFixture.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using TestSupport::SimulatorFixture;

namespace {

// The deformation transducers read 0.5 mm where the drives start: a zero
// that is lost shows at once.
const QStringList BoardOptions{"--addresses", "1",     "--gap",           "0",  "--stiffness", "5",
                               "--creep",     "3",     "--deform-origin", "500", "-v"};
// How far a resumed row may be from the last row before the kill (mm): the
// specimen creeps and the load comes back on it.
constexpr double Tolerance = 0.05;

QStringList dataFiles(const QString &folder)
{
    QDir dir(folder);
    QStringList files;
    for (const QString &name : dir.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// The vertical deformation of every whole row of a data file, mm.
QList<double> deformations(const QString &path)
{
    return DataRows::columnValues(TestSupport::readFile(path), "VerticalDeform");
}

// The first resumed rows whose deformation is not near `last`, or empty.
QString offTheTrack(const QList<double> &rows, int resumedFrom, double last)
{
    QStringList off;
    for (int i = resumedFrom; i < rows.size() && i < resumedFrom + 5; ++i) {
        if (!(std::abs(rows.at(i) - last) <= Tolerance))
            off << QStringLiteral("row %1: %2 mm after %3 mm").arg(i).arg(rows.at(i)).arg(last);
    }
    return off.join(QStringLiteral("; "));
}

} // namespace

class TestPositionsLost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { m_simulator.stop(); }
    void deformationGoesOnFromTheFrames_data();
    void deformationGoesOnFromTheFrames();

private:
    SimulatorFixture m_simulator;
};

void TestPositionsLost::initTestCase()
{
    SKIP_WITHOUT_SIMULATOR();
}

// A board just switched on for every test. Under /dev: the instrument name
// holds a bare port name, as in the lab.
void TestPositionsLost::init()
{
    QVERIFY2(m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestPositionsLost::deformationGoesOnFromTheFrames_data()
{
    QTest::addColumn<QString>("runner");
    QTest::addColumn<QStringList>("options");       // of the first run
    QTest::addColumn<QStringList>("running");       // its lines once every frame loads
    QTest::addColumn<QStringList>("resumeOptions"); // of the resumed run
    QTest::addColumn<int>("files");                 // data files, one a frame
    QTest::addColumn<QList<int>>("grown");          // rows each file gains at least after the resume
    // The frame presses 0.06 mm into the specimen; the test is found again
    // by the program's store.
    QTest::newRow("compression") << QStringLiteral(KORVEN_COMPRESSION_RUNNER) << QStringList{"--step-mm", "0.06"}
                                 << QStringList{"step 0"}
                                 << QStringList{"--restore", "--store", "--positions-read"} << 1 << QList<int>{3};
    // The first frame holds its first step, the second presses at its constant
    // rate to a small target, which it reaches soon after the resume.
    QTest::newRow("double compression")
        << QStringLiteral(KORVEN_COMPRESSIONDOUBLE_RUNNER) << QStringList{"--step", "60"}
        << QStringList{"step 0", "running 2"} << QStringList{"--restore", "--positions-read"} << 2
        << QList<int>{3, 1};
}

void TestPositionsLost::deformationGoesOnFromTheFrames()
{
    QFETCH(QString, runner);
    QFETCH(QStringList, options);
    QFETCH(QStringList, running);
    QFETCH(QStringList, resumeOptions);
    QFETCH(int, files);
    QFETCH(QList<int>, grown);
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList arguments{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};

    // Killed once every frame has loaded its specimen and written a few rows
    // of it (however busy the machine).
    Host first(runner, arguments + options);
    for (const QString &line : running)
        QVERIFY2(first.waitFor(line, 30000) >= 0, qPrintable(first.output()));
    const auto loaded = [&data, files] {
        const QStringList found = dataFiles(data.path());
        if (found.size() != files)
            return false;
        for (const QString &path : found) {
            const QList<double> rows = deformations(path);
            if (rows.size() < 3 || !(rows.last() > 0.01))
                return false;
        }
        return true;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(loaded(), qPrintable(first.output()), 60000);
    QVERIFY(TestSupport::killAndWait(first.process));
    const QStringList paths = dataFiles(data.path());
    QCOMPARE(paths.size(), files);
    QList<int> rowsBefore;
    QList<double> lastBefore;
    for (const QString &path : paths) {
        const QList<double> rows = deformations(path);
        QVERIFY2(rows.size() > 1, qPrintable(path));
        // The specimen took a deformation the lost zero would hide.
        QVERIFY2(rows.last() > 0.01, qPrintable(QStringLiteral("%1: %2 mm").arg(path).arg(rows.last())));
        rowsBefore << rows.size();
        lastBefore << rows.last();
    }

    // The controller restarts: the drives stand, their counters read 0, the
    // zeros are gone; the transducers read their 0.5 mm origin plus the travel.
    const int from = m_simulator.simulatorLog().size();
    QVERIFY(m_simulator.restartBoard());
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator.simulatorLog().mid(from).contains("power cycle"), 15000);

    // Resumed as the program finds it: every deformation goes on from the
    // last row before the kill.
    Host second(runner, arguments + resumeOptions);
    for (int i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        QTRY_VERIFY2_WITH_TIMEOUT(deformations(path).size() >= rowsBefore.at(i) + grown.at(i),
                                  qPrintable(QStringLiteral("%1: %2 rows, %3 before the kill\n%4")
                                                 .arg(path)
                                                 .arg(deformations(path).size())
                                                 .arg(rowsBefore.at(i))
                                                 .arg(second.output())),
                                  120000);
        QCOMPARE(offTheTrack(deformations(path), rowsBefore.at(i), lastBefore.at(i)), QString());
    }
    QCOMPARE(dataFiles(data.path()), paths);
}

QTEST_GUILESS_MAIN(TestPositionsLost)
#include "tst_positionslost.moc"
