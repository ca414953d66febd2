// Every test panel in an instrument tab on the simulated controller board,
// its port pulled and put back: the port's error and return reach every
// sequencer the panel runs (the four stages of the automatic triaxial test
// too).

#include "AbstractDoubleExperiment.h"
#include "AbstractExperimentView.h"
#include "CompressionViews.h"
#include "DiscoveryRig.h"
#include "ExperimentContainer.h"
#include "ExperimentControlWidget.h"
#include "ExperimentRegistry.h"
#include "ExperimentSequencer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentTestTools.h"
#include "ReadoutLabel.h"
#include "Resources.h"
#include "RestoreManager.h"
#include "SettingsManager.h"
#include "ShearViews.h"
#include "SimpleSpecimenEditor.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "StepCells.h"
#include "TriaxialViews.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using TestSupport::SimulatorFixture;

namespace {

const char *const RunButtons[] = {"btnLeftStart", "btnMiddleNext", "btnRightStop"};

} // namespace

class TestPanelPortLoss : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void portErrorReachesEverySequencer_data() { panels(); }
    void portErrorReachesEverySequencer();

private:
    static void panels();
    // Starts the board, finds its instrument and opens the panel of the row's
    // test in a tab of it, as the operator does from the test-type menu.
    void openPanel();
    // The run buttons of every run-control row of the panel that are usable
    // by themselves (a row in a hidden or disabled stage counts too).
    QList<QPushButton *> runButtons() const;
    int usableRunButtons() const;
    // A readout is a label without a meta-object of its own.
    QList<ReadoutLabel *> readouts() const;
    int currentReadouts() const;

    QTemporaryDir m_dir;
    std::unique_ptr<SimulatorFixture> m_simulator;
    Instrument *m_instrument = nullptr;
    QString m_port;
    std::unique_ptr<ExperimentContainer> m_container;
    bool m_opened = false;
};

void TestPanelPortLoss::initTestCase()
{
    Resources::init();
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
    registerCompressionViews();
    registerShearViews();
    registerTriaxialViews();
}

void TestPanelPortLoss::cleanup()
{
    m_opened = false;
    m_container.reset();
    if (m_instrument)
        waitInstrumentIdle(m_instrument);
    m_instrument = nullptr;
    RestoreManager::instance().setReconnectionInterval(RestoreManager::DefaultReconnectionInterval);
    DiscoveryRig::clearManagers();
    m_simulator.reset();
}

void TestPanelPortLoss::panels()
{
    QTest::addColumn<QString>("menuButton");
    QTest::addColumn<int>("sequencers");
    QTest::newRow("compression") << "btnHugeRelaxationCompression" << 1;
    QTest::newRow("double compression") << "btnHugeDoubleCompression" << 1;
    QTest::newRow("direct shear") << "btnHugeShearStatic" << 1;
    QTest::newRow("direct shear, second variant") << "btnHugeShearStaticM1" << 1;
    QTest::newRow("automatic triaxial and its four stages") << "btnHugeTriaxialExperimentAuto" << 5;
    QTest::newRow("rock deviator") << "btnHugeTriaxialRockyExperiment" << 1;
}

void TestPanelPortLoss::openPanel()
{
    QFETCH(QString, menuButton);
    m_simulator.reset(new SimulatorFixture);
    // The ports of the system, as the program finds them (the last clean-up named none).
    ClientManager::instance().setPortNameSource(nullptr);
    Instrument *instrument = nullptr;
    START_ONE_INSTRUMENT(*m_simulator, m_port, instrument);
    m_instrument = instrument;
    InstrumentConfig *config = configureSimulatedInstrument(m_instrument->name());
    config->chamber.triaxialChamberType = 0;
    // The shear device and the second frame of a double test are read from the board's second axis.
    SimulatedInstrument::putSecondUnitOnSecondAxis(config);
    m_instrument->updatePollInterval();
    QVERIFY(waitInstrumentIdle(m_instrument));
    SettingsManager &settings = SettingsManager::instance();
    settings.setTestDataPath(m_dir.path());
    settings.setEnableTips(false);
    settings.setRelaxationExperimentEnabled(true);
    RestoreManager &restore = RestoreManager::instance();
    restore.setReconnectionInterval(300);
    restore.scan();

    m_container.reset(new ExperimentContainer(m_instrument, nullptr));
    auto *choice = m_container->findChild<QPushButton *>(menuButton);
    QVERIFY(choice);
    choice->click();
    // One specimen editor, or two for a double test: each entered by hand.
    for (int editors = 0; !m_container->view() && editors < 2; ++editors) {
        SimpleSpecimenEditor *editor = nullptr;
        QTRY_VERIFY((editor = m_container->findChild<SimpleSpecimenEditor *>()));
        QPointer<SimpleSpecimenEditor> entered(editor);
        editor->findChild<QPushButton *>(QStringLiteral("btnHugeReady"))->click();
        QTRY_VERIFY(m_container->view() || entered.isNull());
    }
    QVERIFY(m_container->view());
    m_container->show();
    QVERIFY(!runButtons().isEmpty());
    QVERIFY(!readouts().isEmpty());
    m_opened = true;
}

QList<QPushButton *> TestPanelPortLoss::runButtons() const
{
    QList<QPushButton *> buttons;
    for (ExperimentControlWidget *control : m_container->view()->findChildren<ExperimentControlWidget *>()) {
        for (const char *name : RunButtons)
            buttons << control->findChild<QPushButton *>(QLatin1String(name));
    }
    return buttons;
}

int TestPanelPortLoss::usableRunButtons() const
{
    int usable = 0;
    for (QPushButton *button : runButtons())
        usable += button->isEnabledTo(button->parentWidget()) ? 1 : 0;
    return usable;
}

QList<ReadoutLabel *> TestPanelPortLoss::readouts() const
{
    QList<ReadoutLabel *> found;
    for (QLabel *label : m_container->view()->findChildren<QLabel *>()) {
        if (auto *readout = dynamic_cast<ReadoutLabel *>(label))
            found << readout;
    }
    return found;
}

int TestPanelPortLoss::currentReadouts() const
{
    int current = 0;
    for (ReadoutLabel *readout : readouts())
        current += readout->isCurrent() ? 1 : 0;
    return current;
}

void TestPanelPortLoss::portErrorReachesEverySequencer()
{
    QFETCH(int, sequencers);
    openPanel();
    if (!m_opened)
        return;
    // Whether each sequencer of the tab holds its port lost, and its requests for a reconnection.
    QList<std::function<bool()>> lost;
    std::vector<std::unique_ptr<QSignalSpy>> requests;
    for (ExperimentSequencer *sequencer : m_container->findChildren<ExperimentSequencer *>()) {
        lost << [sequencer] { return sequencer->isPortLost(); };
        requests.emplace_back(new QSignalSpy(sequencer, &ExperimentSequencer::portReconnectionRequested));
    }
    for (AbstractDoubleExperiment *sequencer : m_container->findChildren<AbstractDoubleExperiment *>()) {
        lost << [sequencer] { return sequencer->isPortLost(); };
        requests.emplace_back(new QSignalSpy(sequencer, &AbstractDoubleExperiment::portReconnectionRequested));
    }
    QCOMPARE(lost.size(), sequencers);
    const auto lostBy = [&lost] {
        return int(std::count_if(lost.begin(), lost.end(), [](const std::function<bool()> &isLost) { return isLost(); }));
    };

    QVERIFY(m_simulator->dropPort());
    QTRY_COMPARE_WITH_TIMEOUT(lostBy(), sequencers, 5000);
    for (const auto &spy : requests) {
        QVERIFY(spy->count() >= 1);
        QCOMPARE(spy->first().first().toString(), m_port);
    }
    QVERIFY2(m_simulator->restorePort(), qPrintable(m_simulator->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(lostBy(), 0, 10000);
}

QTEST_MAIN(TestPanelPortLoss)
#include "tst_panelportloss.moc"
