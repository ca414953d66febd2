// "Ручное восстановление": the status of the chosen instrument, the buttons
// withheld while a test runs on the chosen instrument or port, the rescan
// and port buttons, and a port reconnected by hand after it vanished.

#include "AuxDevices.h"
#include "ClientManager.h"
#include "DiscoveryRig.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentManager.h"
#include "ManualRestoreDialog.h"
#include "RestoreManager.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using TestSupport::SimulatorFixture;

// Checks the manual restore dialog against the shared singletons it reads: the client, instrument
// and restore managers. Several tests list made-up COM names through listInstruments() and set
// instrument states by hand, while the last one runs a simulated board whose port is dropped and
// restored. Widgets are reached by object name, so a test sees what the operator would see. As the
// managers outlive a test, cleanup() empties them before the next one starts.
class TestManualRestoreDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void formTexts();
    void noInstrumentShowsNotFound();
    void runningTestWithholdsTheButtons();
    void portChoiceMatchesWholePortNames();
    void instrumentButtonComesBackWhenTheRescanEnds();
    void portButtonWithoutPortsStaysDisabled();
    void closingEmitsCloseEvent();
    void vanishedPortReconnectedByHand();

private:
    // Instruments on ports that are never opened.
    void listInstruments(const QStringList &ports, const QStringList &names);
    // Gives a null pointer when the dialog has no widget of type T with that object name. The
    // tests use the result directly, so the names here and in the form must change together.
    template<typename T> static T *child(QWidget *dialog, const char *name)
    {
        return dialog->findChild<T *>(QLatin1String(name));
    }

    // A member, so the folder lasts as long as the test object and is removed with it.
    QTemporaryDir m_dir;
};

void TestManualRestoreDialog::initTestCase()
{
    // A failed check returns at once, and Qt Test then runs none of the test functions, so
    // settings are not reset into a folder that could not be made.
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
}

// Qt Test calls this after each test function, also after a failed one, so a test need not undo
// its instruments itself.
void TestManualRestoreDialog::cleanup()
{
    DiscoveryRig::clearManagers();
    // Drops the port list a test installed; otherwise the next scan would still find that test's
    // COM names.
    ClientManager::instance().setPortNameSource(nullptr);
}

void TestManualRestoreDialog::listInstruments(const QStringList &ports, const QStringList &names)
{
    // The list is captured by value because a later rescan may call the source after this function
    // has returned. It is installed before scan() so that the scan sees these names and not the
    // machine's own ports.
    ClientManager::instance().setPortNameSource([ports] { return ports; });
    ClientManager::instance().scan();
    for (const QString &name : names)
        InstrumentManager::instance().addInstrument(name);
    // The comparison is ordered, so the names must come back as they were added. A failure here
    // returns from this helper alone: the test is marked failed, but its own body goes on.
    QCOMPARE(InstrumentManager::instance().instrumentNames(), names);
}

void TestManualRestoreDialog::formTexts()
{
    ManualRestoreDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Ручное восстановление"));
    QCOMPARE(child<QLabel>(&dialog, "lblOutlineTitle")->text(),
             QStringLiteral("Использовать ТОЛЬКО в случае потери связи с прибором"));
    // The comparison is exact, including the space before each line break.
    QCOMPARE(child<QLabel>(&dialog, "lblSerialWarning")->text(),
             QStringLiteral("Внимание! \nПереподключение порта приведёт к потери связи со всеми приборами, \n"
                            "подключенными к этому порту!"));
    QCOMPARE(child<QPushButton>(&dialog, "btnInstrRestore")->text(), QStringLiteral("Переподключить"));
    QCOMPARE(child<QPushButton>(&dialog, "btnExperimentalPortRestore")->text(), QStringLiteral("Переподключить"));
}

void TestManualRestoreDialog::noInstrumentShowsNotFound()
{
    ManualRestoreDialog dialog;
    // Read straight after construction, without a wait: with no instruments listed the text must
    // be there from the start.
    QCOMPARE(child<QLabel>(&dialog, "lblInstrStatus")->text(), QStringLiteral("Не найден"));
    QCOMPARE(child<QComboBox>(&dialog, "cmbInstruments")->count(), 0);
}

void TestManualRestoreDialog::runningTestWithholdsTheButtons()
{
    listInstruments({QStringLiteral("COM3")}, {QStringLiteral("INSTR1@COM3")});
    // Set before the dialog exists, so the dialog has to find the running test by itself when it
    // opens.
    InstrumentManager::instance().instrument(QStringLiteral("INSTR1@COM3"))->setState(Instrument::Running);
    ManualRestoreDialog dialog;
    // Outlasts the 200 ms after which the dialog sets the first status.
    QTest::qWait(300);
    QCOMPARE(child<QLabel>(&dialog, "lblInstrStatus")->text(), QStringLiteral("Идет испытание"));
    QVERIFY(!child<QPushButton>(&dialog, "btnInstrRestore")->isEnabled());
    // COM3 is the one listed port and it serves the running instrument, so the port button is
    // withheld as well.
    QVERIFY(!child<QPushButton>(&dialog, "btnExperimentalPortRestore")->isEnabled());
    // The scan settling does not offer them again while the test runs.
    dialog.enableRestoreButtons();
    QVERIFY(!child<QPushButton>(&dialog, "btnInstrRestore")->isEnabled());
    QVERIFY(!child<QPushButton>(&dialog, "btnExperimentalPortRestore")->isEnabled());
}

void TestManualRestoreDialog::portChoiceMatchesWholePortNames()
{
    // The names are picked so that one is a prefix of the other: a search for "COM1" inside
    // "INSTR1@COM10" would succeed and wrongly tie the running test to COM1.
    listInstruments({QStringLiteral("COM1"), QStringLiteral("COM10")},
                    {QStringLiteral("INSTR1@COM10"), QStringLiteral("INSTR2@COM1")});
    InstrumentManager::instance().instrument(QStringLiteral("INSTR1@COM10"))->setState(Instrument::Running);
    ManualRestoreDialog dialog;
    auto *ports = child<QComboBox>(&dialog, "cmbPorts");
    auto *instruments = child<QComboBox>(&dialog, "cmbInstruments");
    auto *instrumentButton = child<QPushButton>(&dialog, "btnInstrRestore");
    auto *portButton = child<QPushButton>(&dialog, "btnExperimentalPortRestore");
    // The status of the first instrument is set 200 ms after opening.
    QTest::qWait(300);
    QCOMPARE(child<QLabel>(&dialog, "lblInstrStatus")->text(), QStringLiteral("Идет испытание"));
    QVERIFY(!portButton->isEnabled());

    // The port of the running test: the buttons stay as they are.
    ports->setCurrentText(QStringLiteral("COM10"));
    QVERIFY(!portButton->isEnabled());
    // COM1 serves no running test, although "COM1" is part of "COM10".
    ports->setCurrentText(QStringLiteral("COM1"));
    QVERIFY(portButton->isEnabled());
    // The chosen instrument is still INSTR1@COM10, which is running; choosing a free port does not
    // offer the instrument button.
    QVERIFY(!instrumentButton->isEnabled());

    instruments->setCurrentText(QStringLiteral("INSTR2@COM1"));
    QCOMPARE(child<QLabel>(&dialog, "lblInstrStatus")->text(), QStringLiteral("Готово"));
    // COM1 is already chosen, and a combo box signals no change when given its current text. Going
    // to COM10 and back makes the dialog judge COM1 again, now with an idle instrument chosen.
    ports->setCurrentText(QStringLiteral("COM10"));
    ports->setCurrentText(QStringLiteral("COM1"));
    QVERIFY(instrumentButton->isEnabled());
    QVERIFY(portButton->isEnabled());

    InstrumentManager::instance().instrument(QStringLiteral("INSTR2@COM1"))->setState(Instrument::Failed);
    // The same detour for the instrument list: leaving INSTR2 and returning makes the dialog read
    // the state set just above.
    instruments->setCurrentText(QStringLiteral("INSTR1@COM10"));
    instruments->setCurrentText(QStringLiteral("INSTR2@COM1"));
    QCOMPARE(child<QLabel>(&dialog, "lblInstrStatus")->text(), QStringLiteral("Ошибка"));
}

void TestManualRestoreDialog::instrumentButtonComesBackWhenTheRescanEnds()
{
    listInstruments({QStringLiteral("COM4")}, {QStringLiteral("INSTR2@COM4")});
    ManualRestoreDialog dialog;
    auto *button = child<QPushButton>(&dialog, "btnInstrRestore");
    // The status comes with a delay after opening; waiting for it means the click falls on an
    // instrument the dialog already shows as ready.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&dialog, "lblInstrStatus")->text(), QStringLiteral("Готово"), 10000);
    // Both spies are attached before the click, since the removal is expected before the click
    // returns: its count is checked with no wait between.
    QSignalSpy removed(&InstrumentManager::instance(), &InstrumentManager::instrumentRemoved);
    QSignalSpy finished(&InstrumentManager::instance(), &InstrumentManager::scanFinished);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(removed.count(), 1);
    QVERIFY(!button->isEnabled());
    // The rescan 500 ms later ends (nothing configured): the button is back
    // and the lists follow the scan.
    QVERIFY(finished.wait(15000));
    QVERIFY(button->isEnabled());
    QCOMPARE(child<QComboBox>(&dialog, "cmbInstruments")->count(), 0);
}

void TestManualRestoreDialog::portButtonWithoutPortsStaysDisabled()
{
    ManualRestoreDialog dialog;
    auto *portButton = child<QPushButton>(&dialog, "btnExperimentalPortRestore");
    // No scan has listed a port here, so the click has nothing to reconnect, and both buttons are
    // expected withheld afterwards.
    QTest::mouseClick(portButton, Qt::LeftButton);
    QVERIFY(!portButton->isEnabled());
    QVERIFY(!child<QPushButton>(&dialog, "btnInstrRestore")->isEnabled());
    // The scan settling brings them back.
    dialog.enableRestoreButtons();
    QVERIFY(portButton->isEnabled());
}

void TestManualRestoreDialog::closingEmitsCloseEvent()
{
    // On the heap because WA_DeleteOnClose makes Qt delete the dialog; a local object would be
    // destroyed twice.
    auto *dialog = new ManualRestoreDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Here closeEvent is a signal of the dialog, sharing its name with QWidget's event handler.
    QSignalSpy closing(dialog, &ManualRestoreDialog::closeEvent);
    QSignalSpy destroyed(dialog, &QObject::destroyed);
    dialog->show();
    QVERIFY(dialog->close());
    QCOMPARE(closing.count(), 1);
    // Deletion on close is deferred to the event loop, which this wait runs.
    QVERIFY(destroyed.wait(15000));
}

void TestManualRestoreDialog::vanishedPortReconnectedByHand()
{
    SimulatorFixture simulator;
    QString port;
    START_BOARD(simulator, (QStringList{QStringLiteral("--addresses"), QStringLiteral("2")}), QStringLiteral("2"), port);
    // Discovery must look at the real port names to find the simulated board.
    ClientManager::instance().setPortNameSource(nullptr);
    QVERIFY(DiscoveryRig::runScan());
    // The name joins the board's address, 2, and its port.
    Instrument *instrument = InstrumentManager::instance().instrument(QStringLiteral("INSTR2@") + port);
    QVERIFY(instrument);
    RestoreManager &restore = RestoreManager::instance();
    restore.scan();
    QSignalSpy errors(&restore, &RestoreManager::clientError);
    QSignalSpy reconnected(&restore, &RestoreManager::clientReconnected);
    // The new period takes effect through updatePollInterval(). With the sensors subscribed the
    // instrument keeps polling, so the loss of the port can show up although the test sends no
    // command itself.
    instrument->config()->pollPeriodPort = 100;
    instrument->updatePollInterval();
    instrument->units().auxDevices->subscribeSensors(true);

    ManualRestoreDialog dialog;
    auto *ports = child<QComboBox>(&dialog, "cmbPorts");
    auto *portButton = child<QPushButton>(&dialog, "btnExperimentalPortRestore");
    // The clicks below act on the chosen port, so it has to be the board's.
    QCOMPARE(ports->currentText(), port);

    QVERIFY(simulator.dropPort());
    QVERIFY(errors.wait(15000));
    QVERIFY(instrument->isConnectionLost());
    // By the time the error has been reported, the port is already listed as being restored.
    QCOMPARE(restore.portsInProgress(), QStringList{port});

    // Pressed while the port is still gone: nothing is reported.
    QTest::mouseClick(portButton, Qt::LeftButton);
    QVERIFY(!portButton->isEnabled());
    QCOMPARE(reconnected.count(), 0);

    QVERIFY2(simulator.restorePort(), qPrintable(simulator.errorString()));
    // The failed attempt left the button disabled, and a disabled button ignores clicks, so it is
    // enabled by hand before the second press.
    dialog.enableRestoreButtons();
    QTest::mouseClick(portButton, Qt::LeftButton);
    // Checked without a wait: the reconnection is finished and reported inside the click.
    QCOMPARE(reconnected.count(), 1);
    QCOMPARE(reconnected.at(0).at(0).toString(), port);
    QVERIFY(portButton->isEnabled());
    QVERIFY(!instrument->isConnectionLost());
    QVERIFY(restore.portsInProgress().isEmpty());

    instrument->unsubscribeAll();
    // The simulator is a local object and is gone before cleanup() clears the managers, so the
    // queue is drained while the board can still answer.
    QTRY_COMPARE_WITH_TIMEOUT(ClientManager::instance().client(port)->queueSize(), 0, 15000);
}

QTEST_MAIN(TestManualRestoreDialog)
#include "tst_manualrestoredialog.moc"
