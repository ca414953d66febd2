// A direct-shear test on an instrument whose shear carriage is set on one of
// the load frame's channels does not start, on the simulated board: the start
// button gives the operator a message naming the setting, no data file is
// opened and no drive moves. With the carriage on the board's second axis the
// same start goes.

#include "AbstractShearExperiment.h"
#include "ExperimentSequencer.h"
#include "InstrumentConfig.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "ShearPanelRig.h"
#include "ShearExperimentView.h"
#include "ShearExperimentViewM1.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StaticLoadingOperation.h"
#include "MaxDeformModel.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TipRecorder.h"

#include <QDir>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;
using TestSupport::TipRecorder;

namespace {

// The load frame's defaults, which a carriage without settings of its own has.
const QStringList FrameChannels{"SensLoad0", "SensDeform0", "ActLoad0", "CtrlLoad0"};
// The board's second axis.
const QStringList SecondAxis{"SensLoad1", "SensDeform1", "ActShear0", "CtrlShear0"};

} // namespace

class TestShearChannels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startRefusedOnSharedChannels_data();
    void startRefusedOnSharedChannels();

private:
    SimulatorFixture m_simulator;
};

void TestShearChannels::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
    QVERIFY2(m_simulator.start({"--addresses", "1"}), qPrintable(m_simulator.errorString()));
}

void TestShearChannels::startRefusedOnSharedChannels_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("channels"); // the carriage's: force, deformation, drive, regulator
    QTest::addColumn<QStringList>("settings"); // the fields the message names; none: the test starts
    QTest::newRow("65, the defaults") << 65 << FrameChannels
                                      << QStringList{"Силовой сенсор", "Сенсор деформации", "Шаговый двигатель",
                                                     "Контроллер"};
    QTest::newRow("65, the drive") << 65 << QStringList{"SensLoad1", "SensDeform1", "ActLoad0", "CtrlShear0"}
                                   << QStringList{"Шаговый двигатель"};
    QTest::newRow("65, the force sensor") << 65 << QStringList{"SensLoad0", "SensDeform1", "ActShear0", "CtrlShear0"}
                                          << QStringList{"Силовой сенсор"};
    QTest::newRow("67, the deformation sensor and the regulator")
        << 67 << QStringList{"SensLoad1", "SensDeform0", "ActShear0", "CtrlLoad0"}
        << QStringList{"Сенсор деформации", "Контроллер"};
    QTest::newRow("65, the second axis") << 65 << SecondAxis << QStringList{};
    QTest::newRow("67, the second axis") << 67 << SecondAxis << QStringList{};
}

// Through the panel's start button, as the operator starts it.
void TestShearChannels::startRefusedOnSharedChannels()
{
    QFETCH(int, type);
    QFETCH(QStringList, channels);
    QFETCH(QStringList, settings);
    ShearPanelRig rig(m_simulator.portName(), type, channels, TimeLongInterval::fromHoursMinutesSeconds(0, 0, 10));
    QVERIFY(rig.simulated.isValid());
    std::unique_ptr<ExperimentSequencer> &experiment = rig.experiment;
    std::unique_ptr<QWidget> &view = rig.view;
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));

    TipRecorder tips(TipRecorder::Answer::ByItself);
    QSignalSpy started(experiment.get(), &ExperimentSequencer::started);
    QTest::mouseClick(view->findChild<QPushButton *>(QStringLiteral("btnLeftStart")), Qt::LeftButton);
    if (settings.isEmpty()) {
        QVERIFY(started.count() == 1 || started.wait(15000));
        QVERIFY(tips.tips().isEmpty() || !tips.tips().first().tip.text.contains(QStringLiteral("Срезовая каретка")));
        experiment->stop();
        return;
    }
    // Refused at once: one message, each shared setting named with where it is set.
    QCOMPARE(started.count(), 0);
    QVERIFY(experiment->state() == ExperimentChain::State::Idle);
    QTRY_COMPARE_WITH_TIMEOUT(tips.tips().size(), 1, 15000);
    const QString title = tips.tips().first().tip.title;
    const QString text = tips.tips().first().tip.text;
    QCOMPARE(title, QStringLiteral("Невозможно запустить испытание"));
    QCOMPARE(text.count(QStringLiteral("Срезовая каретка настроена на тот же канал")), settings.size());
    for (const QString &setting : settings)
        QVERIFY2(text.contains(QStringLiteral("поле «%1»").arg(setting)), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("«Срезовая каретка/Вторая силовая рама»")));
    QVERIFY(text.contains(QStringLiteral("«Параметры устройства»")));
    // Nothing written, nothing moved.
    QVERIFY(QDir(SettingsManager::instance().testDataPath())
                .entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::NoSort)
                .isEmpty());
    for (const char *drive : {"ActLoad0", "ActShear0"})
        QCOMPARE(m_simulator.driveState(drive).rateStepsPerSecond, 0.0);
}

QTEST_MAIN(TestShearChannels)
#include "tst_shearchannels.moc"
