// The saturation stage panel end to end on the simulated triaxial cell, in
// the stand-in of the triaxial panel (stage_host, offscreen): a specimen of
// B 0.97 under three 10-s cell-pressure steps is saturated after the second
// step; the panel shows B, draws the B line and greys its settings. Killed
// (SIGKILL) in its second step while the regulator holds the cell at 100 kPa
// and resumed from its restore file on the same board, the stage leaves the
// regulator locked on the very target it had, the cell holds the asked
// pressure before and after, and the specimen's volume change goes on from
// where it was.

#include "DataRows.h"
#include "SimulatorFixture.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using TestSupport::SimulatorFixture;

class TestSaturationStage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { m_simulator.stop(); }
    void endsByB();
    void killedInAStepAndResumed();

private:
    SimulatorFixture m_simulator;
};

void TestSaturationStage::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void TestSaturationStage::endsByB()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    // Under /dev: the instrument name holds a bare port name, as in the lab.
    QVERIFY2(m_simulator.start({"--addresses", "1", "--creep", "0", "--skempton-b", "0.97"},
                               SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    Host host(QStringList{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path(),
                          QStringLiteral("saturation")});
    const qint64 first = host.waitFor(QStringLiteral("step 0"), 20000);
    QVERIFY2(first >= 0, qPrintable(host.output()));
    // The restore file and its companion while the stage runs.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(restore.path()).entryList(QDir::Files).size(), 2, 45000);
    const qint64 second = host.waitFor(QStringLiteral("step 1"), 20000);
    QVERIFY2(second >= 0, qPrintable(host.output()));
    QVERIFY2(second - first >= 9500, qPrintable(QString::number(second - first)));
    QVERIFY2(host.waitFor(QStringLiteral("finished"), 30000) >= 0, qPrintable(host.output()));
    QVERIFY(host.process.waitForFinished(5000));
    QCOMPARE(host.process.exitCode(), 0);
    // B was reached with the second step: the third never began.
    QCOMPARE(host.arrival(QStringLiteral("step 2")), qint64(-1));
    QVERIFY2(host.arrival(QStringLiteral("finished")) - second >= 9500, qPrintable(host.output()));

    const QRegularExpressionMatch beta =
        QRegularExpression(QStringLiteral("20pt;\">([0-9.]+)<")).match(host.line(QStringLiteral("beta")));
    QVERIFY2(beta.hasMatch(), qPrintable(host.output()));
    const double b = beta.captured(1).toDouble();
    QVERIFY2(b >= 0.95 && b <= 1.0, qPrintable(host.output()));
    QCOMPARE(beta.captured(1).section(QLatin1Char('.'), 1).size(), 5);
    QCOMPARE(host.line(QStringLiteral("b line")), QStringLiteral("b line 2 2"));
    QCOMPARE(host.line(QStringLiteral("settings")), QStringLiteral("settings greyed"));
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), QStringList());
}

namespace {

QString dataFile(const QString &folder)
{
    QDirIterator it(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// The targets the board's cell regulator was given, in Pa, in their order.
QList<double> cellTargets(const QByteArray &trace)
{
    QList<double> targets;
    const QRegularExpression set(QStringLiteral("ControllerSet CtrlVol1: target=([-0-9.e+]+)"));
    auto it = set.globalMatch(QString::fromUtf8(trace));
    while (it.hasNext())
        targets << it.next().captured(1).toDouble();
    return targets;
}

} // namespace

void TestSaturationStage::killedInAStepAndResumed()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    // A specimen that shrinks as the cell pressure rises, within seconds:
    // part of it after the step's pressure is reached, so the volume change
    // the rows show is well away from 0 by the time it settles.
    QVERIFY2(m_simulator.start({"--addresses", "1", "--creep", "0", "--skempton-b", "0.97", "--compressibility",
                                "3", "--consolidation-time", "3", "-v"},
                               SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
    const QStringList arguments{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path(),
                                QStringLiteral("saturation"), QStringLiteral("--hold"), QStringLiteral("30"),
                                QStringLiteral("--read-all")};
    const double askedKpa = 100.0;
    // Raised to it, the regulator is aimed the band ("rangePressureVolumeter",
    // 2.3 kPa) past it and stops at the band's edge: the cell holds the asked
    // pressure.
    const double aimedKpa = askedKpa + 2.3;
    const double heldKpa = askedKpa;
    const double resolutionKpa = 0.5; // a motor step moves the cell by 0.31 kPa
    auto rowsOf = [&](int step) {
        QList<QList<QByteArray>> rows;
        for (const QList<QByteArray> &cells : DataRows::rowCells(TestSupport::readFile(dataFile(data.path())))) {
            if (cells.size() > 2 && cells.at(2).toInt() == step)
                rows << cells;
        }
        return rows;
    };
    int pressureColumn = -1;
    int volumeColumn = -1;
    qsizetype traceAtKill = 0;
    QList<QByteArray> lastBefore;
    {
        Host first(arguments);
        QVERIFY2(first.waitFor(QStringLiteral("step 1"), 60000) >= 0, qPrintable(first.output()));
        // The regulator holds the step's pressure and the specimen has
        // settled: 7 s of the step's rows are written.
        QVERIFY2(QTest::qWaitFor([&] { return m_simulator.simulatorLog().contains("CtrlVol1 holds its target"); },
                                 15000),
                 m_simulator.simulatorLog().right(2000).constData());
        auto stepSeconds = [&] {
            const QList<QList<QByteArray>> rows = rowsOf(1);
            return rows.size() < 2 ? 0.0 : (rows.last().at(0).toDouble() - rows.first().at(0).toDouble()) * 60.0;
        };
        QVERIFY2(QTest::qWaitFor([&] { return stepSeconds() >= 7.0; }, 15000), qPrintable(first.output()));
        QVERIFY(TestSupport::killAndWait(first.process));
        QVERIFY2(first.arrival(QStringLiteral("step 2")) < 0, qPrintable(first.output()));
        traceAtKill = m_simulator.simulatorLog().size();
        const QByteArray content = TestSupport::readFile(dataFile(data.path()));
        pressureColumn = DataRows::column(content, "CellPressure");
        volumeColumn = DataRows::column(content, "CellVolume");
        QVERIFY(pressureColumn > 0 && volumeColumn > 0);
        const QList<QList<QByteArray>> held = rowsOf(1);
        lastBefore = held.last();
        // Before the kill the cell held what the step set.
        QVERIFY2(std::abs(lastBefore.at(pressureColumn).toDouble() - heldKpa) <= resolutionKpa,
                 lastBefore.join(' ').constData());
    }
    const QList<double> targetsBefore = cellTargets(m_simulator.simulatorLog().left(traceAtKill));
    QVERIFY(!targetsBefore.isEmpty());
    QCOMPARE(targetsBefore.last(), aimedKpa * 1000.0);
    const int rowsBefore = rowsOf(1).size();

    // The step's time goes on through the outage: each step is held 30 s, so
    // that a slow restart on a loaded machine still finds it under way.
    Host second(arguments + QStringList{QStringLiteral("--restore")});
    QVERIFY2(second.waitFor(QStringLiteral("step 1"), 20000) >= 0, qPrintable(second.output()));
    QVERIFY2(QTest::qWaitFor([&] { return rowsOf(1).size() >= rowsBefore + 3; }, 20000), qPrintable(second.output()));
    const QByteArray after = m_simulator.simulatorLog().mid(traceAtKill);

    // The regulator was never let go and the drive never re-zeroed; it was
    // given the same target again.
    QVERIFY2(!after.contains("ControllerLock CtrlVol1: unlocked"), after.constData());
    QVERIFY2(!after.contains("StepperNull ActVol1"), after.constData());
    QVERIFY2(!after.contains("StepperStop ActVol1"), after.constData());
    const QList<double> targetsAfter = cellTargets(after);
    QVERIFY2(!targetsAfter.isEmpty(), after.constData());
    for (double target : targetsAfter)
        QVERIFY2(qFuzzyCompare(target, targetsBefore.last()), qPrintable(second.output()));

    // The rows after the resume: the same pressure held, the volume change
    // going on from its last value before the kill.
    const QList<QList<QByteArray>> held = rowsOf(1);
    const double volumeBefore = lastBefore.at(volumeColumn).toDouble();
    // While the step re-applies its pressure the rows hold no volume ("nan").
    int firstAfter = rowsBefore;
    while (firstAfter < held.size() && held.at(firstAfter).at(volumeColumn) == "nan")
        ++firstAfter;
    QVERIFY2(firstAfter < held.size(), qPrintable(second.output()));
    const double firstVolumeAfter = held.at(firstAfter).at(volumeColumn).toDouble();
    // Lost, it would start again from 0, or jump by the 98 mm3 the piston
    // moved to raise the pressure by 50 kPa.
    QVERIFY2(std::abs(volumeBefore) > 10.0, lastBefore.join(' ').constData());
    QVERIFY2(std::abs(firstVolumeAfter - volumeBefore) <= std::max(3.0, 0.05 * std::abs(volumeBefore)),
             qPrintable(QStringLiteral("%1 mm3 before the kill, %2 after the resume").arg(volumeBefore).arg(firstVolumeAfter)));
    for (int i = rowsBefore; i < held.size(); ++i) {
        QVERIFY2(std::abs(held.at(i).at(pressureColumn).toDouble() - heldKpa) <= resolutionKpa,
                 held.at(i).join(' ').constData());
    }
}

QTEST_GUILESS_MAIN(TestSaturationStage)
#include "tst_saturationstage.moc"
