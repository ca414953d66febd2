// The automatic triaxial test on the simulated triaxial cell (B = 0.97, a
// load drive with 4 mm between its end stops), in a program of its own
// (triaxial_runner, offscreen, no help tips): composed in the panel, saved as
// a template and opened again, it runs its saturation, its anisotropic state
// and its deviator loading one after another once the saturation's start is
// pressed. Each tab runs and finishes; the restore file names the running
// stage, as the running caption and the description do, and never goes back;
// at the end both restore files are gone and each stage has left its data file.

#include "DataRows.h"
#include "SimulatorFixture.h"
#include "StageHostProcess.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::SimulatorFixture;

namespace {

const QStringList ChamberBoard{"--addresses", "1", "--skempton-b", "0.97", "--travel", "ActLoad0=4"};

QStringList dataFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

struct Sample
{
    QString file, caption, current;
};

QList<Sample> samples(const Host &host)
{
    static const QRegularExpression pattern(
        QStringLiteral("^sample file=(\\S+) state=(\\S+) caption=(\\S+) current=(\\S+)$"));
    QList<Sample> result;
    for (const auto &line : host.lines) {
        const QRegularExpressionMatch match = pattern.match(line.first);
        if (match.hasMatch())
            result << Sample{match.captured(1), match.captured(3), match.captured(4)};
    }
    return result;
}

} // namespace

class TestTriaxialChainSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void chainRunsUnattended();

private:
    SimulatorFixture m_simulator;
};

void TestTriaxialChainSim::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    // Under /dev: the restore file is named after the instrument, whose name
    // holds a bare port name, as in the lab.
    QVERIFY2(m_simulator.start(ChamberBoard, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestTriaxialChainSim::chainRunsUnattended()
{
    QTemporaryDir data;
    QTemporaryDir restore;
    QVERIFY(data.isValid() && restore.isValid());
    Host runner(QStringLiteral(KORVEN_TRIAXIAL_RUNNER),
                {QFileInfo(m_simulator.portName()).fileName(), data.path(), restore.path()});
    const qint64 end = runner.waitFor(QStringLiteral("test finished"), 240000);
    QVERIFY2(end >= 0, qPrintable(runner.output()));
    qInfo("the chain ran %.1f s", end / 1000.0);
    QVERIFY2(end < 180000, qPrintable(runner.output()));
    QVERIFY(runner.waitFor(QStringLiteral("left"), 15000) >= 0);
    QVERIFY(runner.process.waitForFinished(10000));
    QCOMPARE(runner.process.exitCode(), 0);

    // Only the saturation was started by hand; each stage followed the last.
    qint64 last = -1;
    for (const char *event : {"started 0", "finished 0", "started 1", "finished 1", "started 3", "finished 3"}) {
        const qint64 at = runner.arrival(QLatin1String(event));
        QVERIFY2(at > last, qPrintable(QLatin1String(event) + '\n' + runner.output()));
        last = at;
    }
    QVERIFY(runner.arrival(QStringLiteral("started 2")) < 0);
    for (const QStringList &link : {QStringList{"finished 0", "started 1"}, QStringList{"finished 1", "started 3"}}) {
        const qint64 pause = runner.arrival(link.at(1)) - runner.arrival(link.at(0));
        QVERIFY2(pause >= 4500 && pause < 15000, qPrintable(QString::number(pause)));
    }

    // Each tab ran and finished.
    QStringList tabs;
    for (const auto &line : runner.lines) {
        if (line.first.startsWith(QLatin1String("tabs ")))
            tabs << line.first;
    }
    for (const QString &tab : {QStringLiteral("ВФС"), QStringLiteral("Анизотропное состояние"),
                               QStringLiteral("Девиаторное нагружение")})
        QVERIFY2(tabs.filter(tab + QStringLiteral(" - ИДЁТ ЭКСПЕРИМЕНТ")).size() == 1, qPrintable(tabs.join('\n')));
    QCOMPARE(tabs.last(), QStringLiteral("tabs ВФС - ЗАВЕРШЕНО | Анизотропное состояние - ЗАВЕРШЕНО | "
                                         "Девиаторное нагружение - ЗАВЕРШЕНО"));

    // The restore file goes 0, 1, 3 and never back; while a tab runs, the
    // file, the caption and the description name the same stage.
    QStringList fileStages;
    for (const Sample &s : samples(runner)) {
        QVERIFY2(s.file != QLatin1String("?"), "a restore file that does not read");
        if (s.file != QLatin1String("-") && (fileStages.isEmpty() || fileStages.last() != s.file))
            fileStages << s.file;
        if (s.caption != QLatin1String("-")) {
            QCOMPARE(s.file, s.caption);
            QCOMPARE(s.current, s.caption);
        }
        if (s.file != QLatin1String("-"))
            QCOMPARE(s.current, s.file);
    }
    QCOMPARE(fileStages, (QStringList{"0", "1", "3"}));

    // The test ended: no restore file, one data file a stage.
    QCOMPARE(runner.line(QStringLiteral("left")), QStringLiteral("left 0"));
    QCOMPARE(QDir(restore.path()).entryList(QDir::Files), QStringList());
    // The anisotropic state records no rows; the saturation and the deviator
    // loading do.
    const QStringList files = dataFiles(data.path());
    QVERIFY2(files.size() == 3, qPrintable(files.join('\n')));
    int recorded = 0;
    for (const QString &file : files) {
        const int rows = DataRows::wholeRows(file);
        QVERIFY2(rows >= 0, qPrintable(file));
        recorded += rows >= 2 ? 1 : 0;
    }
    QCOMPARE(recorded, 2);
}

QTEST_GUILESS_MAIN(TestTriaxialChainSim)
#include "tst_triaxialchainsim.moc"
