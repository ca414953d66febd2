// The saturation stage panel end to end on the simulated triaxial cell, in
// the stand-in of the triaxial panel (stage_host, offscreen): a specimen of
// B 0.97 under three 10-s cell-pressure steps is saturated after the second
// step; the panel shows B, draws the B line and greys its settings.

#include "SimulatorFixture.h"
#include "StageHostProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using TestSupport::SimulatorFixture;

class TestSaturationStage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { m_simulator.stop(); }
    void endsByB();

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
    QTRY_COMPARE_WITH_TIMEOUT(QDir(restore.path()).entryList(QDir::Files).size(), 2, 15000);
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

QTEST_GUILESS_MAIN(TestSaturationStage)
#include "tst_saturationstage.moc"
