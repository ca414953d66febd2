// How a panel's run row follows its test on the simulated board: "Начать" is
// disabled while the test runs, and once the operator has ended it with
// "Завершить" the panel's log says the test is over and the row offers no run
// button (the panel has nothing more to run).

#include "Dialogs.h"
#include "ExperimentSequencer.h"
#include "InstrumentConfig.h"
#include "LogMessages.h"
#include "Logger.h"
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

#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;
using TestSupport::TipRecorder;

namespace {

// The board's second axis carries the shear carriage.
const QStringList SecondAxis{"SensLoad1", "SensDeform1", "ActShear0", "CtrlShear0"};

// Questions answered yes, every other box with its button.
Dialogs::Button answer(const Dialogs::Request &request)
{
    return (request.buttons.bits() & Dialogs::Button(Dialogs::Yes).bits()) ? Dialogs::Button(Dialogs::Yes)
                                                                           : Dialogs::Button(Dialogs::Ok);
}

} // namespace

class TestPanelEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void finishEndsTheShearPanel_data();
    void finishEndsTheShearPanel();

private:
    SimulatorFixture m_simulator;
};

void TestPanelEnds::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
    QVERIFY2(m_simulator.start({"--addresses", "1"}), qPrintable(m_simulator.errorString()));
}

void TestPanelEnds::finishEndsTheShearPanel_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("static shear") << 65;
    QTest::newRow("static shear, model 4") << 67;
}

void TestPanelEnds::finishEndsTheShearPanel()
{
    QFETCH(int, type);
    // One long vertical step: the operator ends the test during it.
    ShearPanelRig rig(m_simulator.portName(), type, SecondAxis, TimeLongInterval::fromHoursMinutesSeconds(1, 0, 0));
    QVERIFY(rig.simulated.isValid());
    std::unique_ptr<ExperimentSequencer> &experiment = rig.experiment;
    std::unique_ptr<QWidget> &view = rig.view;
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    auto button = [&view](const char *name) { return view->findChild<QPushButton *>(QLatin1String(name)); };
    for (const char *name : {"btnLeftStart", "btnMiddleNext", "btnRightStop", "btnTouchRedNull"})
        QVERIFY2(button(name), name);

    TipRecorder tips(TipRecorder::Answer::ByItself);
    Dialogs::ScopedResponder answers(answer);
    QSignalSpy started(experiment.get(), &ExperimentSequencer::started);
    QSignalSpy finished(experiment.get(), &ExperimentSequencer::finished);
    QTRY_VERIFY_WITH_TIMEOUT(button("btnLeftStart")->isEnabled(), 15000);
    QTest::mouseClick(button("btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(experiment->state() == ExperimentSequencer::State::Running, 180000);
    // While it runs there is nothing to start.
    QVERIFY(!button("btnLeftStart")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button("btnRightStop")->isEnabled(), 15000);
    QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);

    // Over: said in the panel's log, and no run button is left.
    const QStringList messages = logMessages(*experiment->logger());
    QVERIFY2(messages.filter(QStringLiteral("Испытание завершено")).size() == 1, qPrintable(messages.join('\n')));
    QVERIFY(messages.filter(QStringLiteral("Операция завершилась с ошибкой")).isEmpty());
    for (const char *name : {"btnLeftStart", "btnMiddleNext", "btnRightStop"})
        QVERIFY2(!button(name)->isVisible(), name);
    // The panel resets no experiment of its own: no reset is offered either.
    QVERIFY(!button("btnTouchRedNull")->isVisible());
}

QTEST_MAIN(TestPanelEnds)
#include "tst_panelends.moc"
