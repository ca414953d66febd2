// The parking of a test's end in an instrument tab on the simulated board,
// the board refusing it: the operator ticks the parking of the unit, runs
// the test and ends it with "Завершить"; the board takes the stop of the
// loading but refuses the parking's move of the drive (or the release of
// its regulator). The box of the instrument says the test was cut short and
// why, naming the command the controller did not take and the unit; the
// panel's log says it once; the drive stays where the board left it. The
// same for the release of the cell pressure a rock deviator test set, the
// board refusing the cell volumeter's zero target: the end is not reported
// done, and the pressure stays.

#include "AbstractExperimentView.h"
#include "ControllerProtocol.h"
#include "Dialogs.h"
#include "Instrument.h"
#include "ExperimentSequencer.h"
#include "LogMessages.h"
#include "Logger.h"
#include "PanelInstrument.h"
#include "ShearViews.h"
#include "CompressionViews.h"
#include "TriaxialViews.h"
#include "Volumeter.h"
#include "Resources.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Measurements;

class TestParkingRefused : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void refusedParkingNamesItsCause_data();
    void refusedParkingNamesItsCause();

private:
    QMessageBox *failureBox() const;

    QTemporaryDir m_dir;
    PanelTab m_tab;
};

void TestParkingRefused::initTestCase()
{
    INIT_PANEL_TESTS(m_dir);
}

void TestParkingRefused::cleanup()
{
    if (m_tab.simulator) {
        m_tab.simulator->acceptCommands(QStringLiteral("ActLoad0"));
        m_tab.simulator->acceptCommands(QStringLiteral("ActShear0"));
        m_tab.simulator->acceptCommands(QStringLiteral("CtrlLoad0"));
        m_tab.simulator->acceptCommands(QStringLiteral("CtrlVol1"));
    }
    m_tab.close();
}

QMessageBox *TestParkingRefused::failureBox() const
{
    for (QMessageBox *box : m_tab.container->findChildren<QMessageBox *>(QStringLiteral("boxRunFailed"))) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

void TestParkingRefused::refusedParkingNamesItsCause_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<QString>("parking");    // the panel's check box of the frame's parking
    QTest::addColumn<QString>("running");    // the board's name of the drive the test runs
    QTest::addColumn<QString>("function");   // the board's function that refuses the parking
    QTest::addColumn<int>("command");        // and the command it refuses
    QTest::addColumn<QString>("cause");      // what the box says
    QTest::addColumn<double>("cellKpa");     // the cell pressure the operator sets for the test; 0: none
    const QString moveRefused =
        QStringLiteral("Контроллер не принял команду движения силовой рамы: перевод в исходное положение не выполнен.");
    const QString releaseRefused = QStringLiteral("Контроллер не принял команду разблокировки регулятора силовой "
                                                  "рамы: перевод в исходное положение не выполнен.");
    QTest::newRow("relaxation compression, move") << "btnHugeRelaxationCompression" << "chkPark" << "ActLoad0"
                                                  << "ActLoad0" << int(ControllerCommand::StepperSpeed) << moveRefused << 0.0;
    QTest::newRow("relaxation compression, release")
        << "btnHugeRelaxationCompression" << "chkPark" << "ActLoad0" << "CtrlLoad0"
        << int(ControllerCommand::ControllerLock) << releaseRefused << 0.0;
    QTest::newRow("kinematic shear, move") << "btnHugeShearKinematic" << "chkParkLoad" << "ActShear0" << "ActLoad0"
                                           << int(ControllerCommand::StepperSpeed) << moveRefused << 0.0;
    QTest::newRow("rock deviator, the cell pressure's release")
        << "btnHugeTriaxialRockyExperiment" << "chkPressureReset" << "ActLoad0" << "CtrlVol1"
        << int(ControllerCommand::ControllerSet)
        << QStringLiteral("Контроллер не принял команду регулятора волюмометра всестороннего давления: сброс "
                          "давления не выполнен.")
        << 100.0;
}

void TestParkingRefused::refusedParkingNamesItsCause()
{
    QFETCH(QString, menuButton);
    QFETCH(QString, parking);
    QFETCH(QString, running);
    QFETCH(QString, function);
    QFETCH(int, command);
    QFETCH(QString, cause);
    QFETCH(double, cellKpa);
    Dialogs::ScopedResponder answers(yesOrOk);
    OPEN_PANEL_TAB(m_tab, QStringList{QStringLiteral("-v")}, m_dir.path(), menuButton);
    QWidget *panel = m_tab.container->view();
    auto *experiment = m_tab.container->findChild<ExperimentSequencer *>();
    QVERIFY(experiment);
    m_tab.instrument->config()->unitConfig(QStringLiteral("loadFrame"))->reducer.maxSpeed = 60;
    auto *park = panel->findChild<QAbstractButton *>(parking);
    QVERIFY(park);
    QVERIFY(park->isEnabled());
    if (!park->isChecked())
        QTest::mouseClick(park, Qt::LeftButton, {}, QPoint(5, park->height() / 2));
    QVERIFY(park->isChecked());
    if (cellKpa > 0.0) {
        // The operator's own cell pressure for the test, typed in.
        auto *custom = panel->findChild<QAbstractButton *>(QStringLiteral("chkCustomCellPressure"));
        auto *pressure = panel->findChild<QDoubleSpinBox *>(QStringLiteral("spinCellPressure"));
        QVERIFY(custom && pressure);
        if (!custom->isChecked())
            QTest::mouseClick(custom, Qt::LeftButton, {}, QPoint(5, custom->height() / 2));
        QVERIFY(custom->isChecked() && pressure->isEnabled());
        pressure->setFocus();
        QTest::keyClick(pressure, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(pressure, QString::number(cellKpa));
        QTest::keyClick(pressure, Qt::Key_Tab);
        QCOMPARE(pressure->value(), cellKpa);
    }

    keepDrivesRunning(m_tab.container.get());
    auto *start = panel->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    auto *stop = panel->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
    QVERIFY(start && stop);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 15000);
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(experiment->state() == ExperimentSequencer::State::Running
                                 && m_tab.simulator->driveState(running).rateStepsPerSecond != 0.0,
                             180000);

    // The board will not take the parking; the operator ends the test.
    QVERIFY(m_tab.simulator->refuseCommands(function, command));
    QTest::qWait(300);
    QSignalSpy failed(experiment, &ExperimentSequencer::failed);
    QTRY_VERIFY_WITH_TIMEOUT(stop->isVisible() && stop->isEnabled(), 15000);
    const int traceBefore = m_tab.simulator->simulatorLog().size();
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(failureBox(), 60000);
    QCOMPARE(failed.count(), 1);

    // The box gives the cause first, then what became of the test.
    QMessageBox *box = failureBox();
    QVERIFY2(box->text() == cause, qPrintable(box->text()));
    QVERIFY2(box->informativeText().contains(QStringLiteral("Испытание прервано")),
             qPrintable(box->informativeText()));
    const QStringList messages = logMessages(*experiment->logger());
    QVERIFY2(messages.filter(cause).size() == 1, qPrintable(messages.join('\n')));
    QVERIFY2(messages.filter(QStringLiteral("Испытание завершено")).isEmpty(), qPrintable(messages.join('\n')));
    QVERIFY2(messages.filter(QStringLiteral("в исходное положение выполнен")).isEmpty(),
             qPrintable(messages.join('\n')));

    // The board refused it and the drive stands: no move of the frame taken.
    const QString trace = QString::fromUtf8(m_tab.simulator->simulatorLog().mid(traceBefore));
    QVERIFY2(trace.contains(QStringLiteral(" refused")), qPrintable(trace.right(4000)));
    if (cellKpa > 0.0) {
        // The cell keeps its pressure.
        QTest::qWait(1000);
        const double keptKpa = m_tab.instrument->units().cellVolumeter->pressure().toKilopascals();
        QVERIFY2(keptKpa > cellKpa * 0.9, qPrintable(QString::number(keptKpa)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_tab.simulator->driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 0.0, 15000);
    QTest::qWait(1000);
    QCOMPARE(m_tab.simulator->driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 0.0);
    box->close();
}

QTEST_MAIN(TestParkingRefused)
#include "tst_parkingrefused.moc"
