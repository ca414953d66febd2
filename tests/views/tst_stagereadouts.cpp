// The volume and deformation readouts of the triaxial deviator stage
// (triaxial_runner --deviator --readouts) on the simulated triaxial cell of
// type A, through two tests in a row on one board. The volume change is what
// the specimen did since its stage's count began: a fresh stage shows 0 at
// its start, also where the board's volumeter and the parked piston stand
// away from the zeros of the test before, and from its own deformation and
// volume zeros until the loading measures; once the unloading begins (the
// pressures let go, the frame parked) the readout keeps the change the
// stage counted. The deformation readout shows the frame from the test's
// zero, as every panel's does: parked after the end, it reads the travel up.
// A program killed in the stage's ending (the frame parking) and resumed:
// the resumed ending goes on and the readout keeps the change counted
// before the kill, not what the volumeter and the piston read since.

#include "SimulatorFixture.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::SimulatorFixture;

namespace {

const QStringList ChamberBoard{"--addresses", "1", "--skempton-b", "0.97", "--travel", "ActLoad0=4"};

// The deviator's readouts as a "shown" line after the line that starts so
// writes them: the volume change and the deformation, as shown.
struct Readouts
{
    QString volume;
    QString deform;
};

// Empty start: the last "shown" line, written as the test finished.
Readouts shownAfter(const Host &host, const QString &start)
{
    static const QRegularExpression shown(QStringLiteral("^shown [^|]*\\|[^|]*\\|[^|]*\\|(\\S+) deform=(\\S+)$"));
    Readouts last{QStringLiteral("none"), QStringLiteral("none")};
    for (int i = 0; i + 1 < host.lines.size(); ++i) {
        const QRegularExpressionMatch match = shown.match(host.lines.at(i + 1).first);
        if (!match.hasMatch())
            continue;
        if (start.isEmpty())
            last = {match.captured(1), match.captured(2)};
        else if (host.lines.at(i).first.startsWith(start))
            return {match.captured(1), match.captured(2)};
    }
    return last;
}

} // namespace

class TestStageReadouts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_simulator.stop(); }
    void volumeChangeIsTheSpecimens();
    void resumedUnloadingKeepsTheCount();

private:
    SimulatorFixture m_simulator;
};

void TestStageReadouts::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    QVERIFY2(m_simulator.start(ChamberBoard, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestStageReadouts::volumeChangeIsTheSpecimens()
{
    for (int test = 0; test < 2; ++test) {
        QTemporaryDir data;
        QTemporaryDir restore;
        QVERIFY(data.isValid() && restore.isValid());
        Host runner(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                    {QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path(),
                     QStringLiteral("--deviator"), QStringLiteral("--readouts")});
        QVERIFY2(runner.waitFor(QStringLiteral("left"), 240000) >= 0, qPrintable(runner.output()));
        QVERIFY(runner.process.waitForFinished(10000));
        QCOMPARE(runner.process.exitCode(), 0);
        const QString context = QStringLiteral("test %1\n").arg(test) + runner.output(0);

        // Nothing measured at the start: no change, whatever the board's
        // volumeter and piston hold.
        const Readouts started = shownAfter(runner, QStringLiteral("started 3"));
        QVERIFY2(started.volume == QLatin1String("0.00"), qPrintable(context));
        // The second test starts with the frame where the first one's parking
        // left it, above the first test's zero.
        if (test == 1)
            QVERIFY2(started.deform.toDouble() < -1.0, qPrintable(context));

        // The deformation and the volume zeroed, the loading begins from no
        // change, whatever the deformation's zero did to the piston's share.
        QVERIFY2(shownAfter(runner, QStringLiteral("operation 3 main")).volume == QLatin1String("0.00"),
                 qPrintable(context));

        // The loading ran, then the unloading and the parking.
        QVERIFY2(runner.place(QStringLiteral("operation 3 finishing 0")) > runner.place(QStringLiteral("operation 3 main")),
                 qPrintable(context));
        const Readouts unloading = shownAfter(runner, QStringLiteral("operation 3 finishing 0"));
        const Readouts ended = shownAfter(runner, QStringLiteral("finished 3"));
        const Readouts over = shownAfter(runner, QString());
        QVERIFY2(unloading.volume != QLatin1String("none") && unloading.volume != QLatin1String("--"),
                 qPrintable(context));
        // The frame parked: the deformation readout follows it up.
        QVERIFY2(ended.deform.toDouble() < unloading.deform.toDouble() - 0.1, qPrintable(context));
        QCOMPARE(over.deform, ended.deform);
        // The volume change stays the one the loading counted.
        QVERIFY2(ended.volume == unloading.volume, qPrintable(context));
        QVERIFY2(over.volume == unloading.volume, qPrintable(context));
    }
}

// Killed in the deviator's ending as the frame parks, resumed by the program's store:
// the record says the stage is ending, the unloading and the parking go on,
// the loading does not start again, and the volume readout shows, through
// the resumed ending and after it, the change the loading counted before the
// kill.
void TestStageReadouts::resumedUnloadingKeepsTheCount()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    const QStringList arguments{QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path(),
                                QStringLiteral("--readouts")};
    Readouts unloading;
    {
        Host first(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments + QStringList{QStringLiteral("--deviator")});
        QVERIFY2(first.waitFor(QStringLiteral("operation 3 finishing 0"), 240000) >= 0, qPrintable(first.output()));
        // Its readouts follow the line.
        const int at = first.place(QStringLiteral("operation 3 finishing 0"));
        QElapsedTimer waited;
        waited.start();
        while (first.lines.size() <= at + 1 && waited.elapsed() < 10000) {
            first.process.waitForReadyRead(200);
            first.take();
        }
        unloading = shownAfter(first, QStringLiteral("operation 3 finishing 0"));
        // Killed as the frame parks, the piston on its way up.
        QVERIFY2(first.waitFor(QStringLiteral("said 3: Перевод силовой рамы в исходное положение..."), 60000) >= 0,
                 qPrintable(first.output()));
        QTest::qWait(400);
        QVERIFY(TestSupport::killAndWait(first.process));
        QVERIFY2(first.place(QStringLiteral("finished 3")) < 0, qPrintable(first.output()));
    }
    QVERIFY2(unloading.volume != QLatin1String("--") && unloading.volume != QLatin1String("?"),
             qPrintable(unloading.volume));

    Host resumed(QStringLiteral(KORVEN_TRIAXIAL_RUNNER), arguments + QStringList{QStringLiteral("--resume")});
    QVERIFY2(resumed.waitFor(QStringLiteral("left"), 240000) >= 0, qPrintable(resumed.output()));
    const QString context = resumed.output(0);
    QVERIFY2(resumed.place(QStringLiteral("resumed 3")) >= 0, qPrintable(context));
    // The ending goes on; the loading does not start again.
    QVERIFY2(resumed.place(QStringLiteral("operation 3 finishing")) >= 0, qPrintable(context));
    QVERIFY2(resumed.place(QStringLiteral("operation 3 main")) < 0, qPrintable(context));
    QVERIFY2(resumed.place(QStringLiteral("finished 3")) >= 0, qPrintable(context));
    // The change counted before the kill, through the resumed ending and after it.
    for (const QString &start : {QStringLiteral("operation 3 finishing"), QStringLiteral("finished 3"), QString()})
        QVERIFY2(shownAfter(resumed, start).volume == unloading.volume,
                 qPrintable(start + QStringLiteral(": ") + unloading.volume + QLatin1Char('\n') + context));
}

QTEST_GUILESS_MAIN(TestStageReadouts)
#include "tst_stagereadouts.moc"
