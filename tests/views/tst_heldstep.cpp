// A static step killed (SIGKILL) while its regulator holds the load, and
// resumed three times, each time by a new program that finds the restore
// file as the lab's program does: every target the resumed program gives
// the board's regulator is the one the fresh step gave (the step's own load
// aimed past by the band on the side it came from), and the held load the
// data file records after each resume is the one the fresh step held. The
// board stays on between the runs, as a real controller does, and holds its
// regulator meanwhile.
//
// Rows: the vertical load and a shear step of the direct-shear panel, the
// first frame of the double compression panel, and a cell pressure step of
// the automatic triaxial panel (the cell volumeter, with the frame's seating
// load).

#include "DataRows.h"
#include "ExperimentManager.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using TestSupport::SimulatorFixture;

namespace {

using AimField = int ExperimentManager::Experiment::*;

// The regulator targets of the board's trace, in the order they were set.
QList<double> targetsOf(const QByteArray &trace, const QString &regulator)
{
    QList<double> targets;
    const QRegularExpression pattern(QStringLiteral("ControllerSet %1: target=(\\S+)").arg(regulator));
    QRegularExpressionMatchIterator it = pattern.globalMatch(QString::fromUtf8(trace));
    while (it.hasNext())
        targets << it.next().captured(1).toDouble();
    return targets;
}

// The newest restore record of the folder (single files and the stage files
// of a chain alike); null when none reads.
std::unique_ptr<ExperimentManager::Experiment> restoreRecord(const QString &folder)
{
    const QStringList files = RestoreFileNames::listRestoreFiles(folder);
    if (files.isEmpty())
        return nullptr;
    bool opened = false;
    std::unique_ptr<ExperimentManager::Experiment> record(RestoreFileReader(folder).read(files.last(), &opened));
    if (record) {
        delete record->specimen;
        record->specimen = nullptr;
        if (record->secondExperiment) {
            delete record->secondExperiment->specimen;
            delete record->secondExperiment;
            record->secondExperiment = nullptr;
        }
    }
    return record;
}

int recordedAim(const QString &folder, AimField field)
{
    const std::unique_ptr<ExperimentManager::Experiment> record = restoreRecord(folder);
    return record && record->state == 2 ? (*record).*field : 0;
}

// The data file under the folder whose header has the column (the first
// frame's file of a double test); empty when none has.
QString dataFileWith(const QString &folder, const QByteArray &column)
{
    QDirIterator it(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    QStringList candidates;
    while (it.hasNext())
        candidates << it.next();
    candidates.sort();
    for (const QString &path : qAsConst(candidates)) {
        if (DataRows::column(TestSupport::readFile(path), column) >= 0)
            return path;
    }
    return QString();
}

QList<double> columnOf(const QString &path, const QByteArray &column)
{
    return DataRows::columnValues(TestSupport::readFile(path), column);
}

} // namespace

class TestHeldStep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { m_simulator.stop(); }
    void resumedThreeTimes_data();
    void resumedThreeTimes();

private:
    SimulatorFixture m_simulator;
};

void TestHeldStep::initTestCase()
{
    SKIP_WITHOUT_SIMULATOR();
}

void TestHeldStep::resumedThreeTimes_data()
{
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("fresh");   // after port, data and restore folders
    QTest::addColumn<QStringList>("resumed");
    QTest::addColumn<QString>("held");        // the output line once the step is set
    QTest::addColumn<QStringList>("regulators"); // the first is the step's own
    QTest::addColumn<int>("aim");             // which record field keeps its side (see aimField)
    QTest::addColumn<QByteArray>("column");   // the step's held value in the data file
    QTest::addColumn<double>("tolerance");    // kPa

    const QStringList frameBoard{"--addresses", "1", "--gap", "0", "--stiffness", "5"};
    const QStringList cellBoard{"--addresses", "1", "--skempton-b", "0.97", "--travel", "ActLoad0=4"};
    QTest::newRow("shear panel, vertical load")
        << frameBoard << QStringLiteral(KORVEN_SHEAR_RUNNER) << QStringList{"65", "--long", "0"}
        << QStringList{"65", "--resume"} << QStringLiteral("step 0 0") << QStringList{"CtrlLoad0"} << 0
        << QByteArray("VerticalPressure") << 0.6;
    QTest::newRow("shear panel, shear step")
        << frameBoard << QStringLiteral(KORVEN_SHEAR_RUNNER) << QStringList{"65", "--long", "3"}
        << QStringList{"65", "--resume"} << QStringLiteral("step 3 0") << QStringList{"CtrlShear0", "CtrlLoad0"} << 1
        << QByteArray("ShearPressure") << 0.6;
    QTest::newRow("double compression, first frame")
        << frameBoard << QStringLiteral(KORVEN_COMPRESSIONDOUBLE_RUNNER) << QStringList{"--step", "600"}
        << QStringList{"--restore"} << QStringLiteral("step 0") << QStringList{"CtrlLoad0"} << 0
        << QByteArray("VerticalPressure") << 0.6;
    QTest::newRow("triaxial panel, cell pressure step")
        << cellBoard << QStringLiteral(KORVEN_TRIAXIAL_RUNNER) << QStringList{"--hold", "600"}
        << QStringList{"--resume"} << QStringLiteral("said 0: Установка ступени всестороннего давления 1 выполнена")
        << QStringList{"CtrlVol1", "CtrlLoad0"} << 2 << QByteArray("CellPressure") << 0.6;
}

void TestHeldStep::resumedThreeTimes()
{
    KORVEN_SHARDED_ROW();
    QFETCH(QStringList, board);
    QFETCH(QString, program);
    QFETCH(QStringList, fresh);
    QFETCH(QStringList, resumed);
    QFETCH(QString, held);
    QFETCH(QStringList, regulators);
    QFETCH(int, aim);
    QFETCH(QByteArray, column);
    QFETCH(double, tolerance);
    const AimField aimFields[] = {&ExperimentManager::Experiment::loadFrameAim,
                                  &ExperimentManager::Experiment::shearDeviceAim,
                                  &ExperimentManager::Experiment::cellVolumeterAim};
    const AimField aimField = aimFields[aim];

    // The board traces every target it is given.
    QVERIFY2(m_simulator.start(board + QStringList{"-v"}, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList folders{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()};

    // The rows a run has added to the data file since `rows`, at least `more`.
    QString file;
    auto rowsGrow = [&](int rows, int more) {
        if (file.isEmpty())
            file = dataFileWith(data.path(), column);
        return !file.isEmpty() && columnOf(file, column).size() >= rows + more;
    };
    auto rowCount = [&] { return file.isEmpty() ? 0 : columnOf(file, column).size(); };

    QList<double> stepTargets; // of each regulator, as the fresh step set it
    double heldFresh = qQNaN();
    {
        Host first(program, folders + fresh);
        QVERIFY2(first.waitFor(held, 120000) >= 0, qPrintable(first.output()));
        // The restore record knows the side the step came from, and the
        // regulator holds it for a few rows.
        QTRY_VERIFY_WITH_TIMEOUT(recordedAim(restore.path(), aimField) != 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rowsGrow(0, 1), 30000);
        const int rows = rowCount();
        QTRY_VERIFY_WITH_TIMEOUT(rowsGrow(rows, 4), 60000);
        const QByteArray trace = m_simulator.simulatorLog();
        for (const QString &regulator : regulators) {
            const QList<double> set = targetsOf(trace, regulator);
            QVERIFY2(!set.isEmpty(), qPrintable(regulator));
            stepTargets << set.last();
        }
        heldFresh = columnOf(file, column).last();
        QVERIFY(TestSupport::killAndWait(first.process));
    }
    QVERIFY(std::isfinite(heldFresh));

    for (int run = 1; run <= 3; ++run) {
        const int traceBefore = m_simulator.simulatorLog().size();
        const int rowsBefore = rowCount();
        Host again(program, folders + resumed);
        // The resumed step gives its regulator its target again.
        QTRY_VERIFY2_WITH_TIMEOUT(
            !targetsOf(m_simulator.simulatorLog().mid(traceBefore), regulators.first()).isEmpty(),
            qPrintable(again.output()), 60000);
        // A resumed step scans at the pace of its age, not from its first
        // second again: a step some minutes old adds a row every 15 to 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(rowsGrow(rowsBefore, 5), 150000);
        const QByteArray trace = m_simulator.simulatorLog().mid(traceBefore);
        for (int i = 0; i < regulators.size(); ++i) {
            for (double target : targetsOf(trace, regulators.at(i))) {
                QVERIFY2(std::abs(target - stepTargets.at(i)) < 1e-3,
                         qPrintable(QStringLiteral("resume %1, %2: target %3, the fresh step's %4")
                                        .arg(run)
                                        .arg(regulators.at(i))
                                        .arg(target, 0, 'g', 8)
                                        .arg(stepTargets.at(i), 0, 'g', 8)));
            }
        }
        const double heldNow = columnOf(file, column).last();
        QVERIFY2(std::abs(heldNow - heldFresh) <= tolerance,
                 qPrintable(QStringLiteral("resume %1: %2 holds %3 kPa, the fresh step %4 kPa")
                                .arg(run)
                                .arg(QString::fromLatin1(column))
                                .arg(heldNow)
                                .arg(heldFresh)));
        // The record still knows the side for the next resume.
        QTRY_VERIFY_WITH_TIMEOUT(recordedAim(restore.path(), aimField) != 0, 30000);
        QVERIFY(TestSupport::killAndWait(again.process));
    }
}

QTEST_MAIN(TestHeldStep)
#include "tst_heldstep.moc"
