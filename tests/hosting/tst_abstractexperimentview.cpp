// The panel base: the auto-start signal, the flags, the restore marker and
// the locking of the controls while its experiment runs.

#include "AbstractExperiment.h"
#include "AbstractExperimentView.h"
#include "ProcessVariables.h"
#include "Specimen.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {

// Records each lock request in order instead of acting on it, and does not call the base version.
// Having Q_OBJECT in a .cpp file is why the moc output is included at the end.
class LockingPanel : public AbstractExperimentView
{
    Q_OBJECT
public:
    using AbstractExperimentView::AbstractExperimentView;
    void setControlsLocked(bool locked) override { locks << locked; }
    QList<bool> locks;
};

} // namespace

class TestAbstractExperimentView : public QObject
{
    Q_OBJECT

private slots:
    void autoStartAfterThreeSeconds();
    void restoredStateMarksThePanel();
    void flags();
    void experimentLocksTheControls_data();
    void experimentLocksTheControls();
};

// Two calls with true, two signals, each 3000 ms after its call; false later
// does not cancel them.
void TestAbstractExperimentView::autoStartAfterThreeSeconds()
{
    // The panels keep working with a pointer to this object, so it is declared before them and
    // outlives them.
    QJsonObject description;
    AbstractExperimentView panel(&description, nullptr);
    AbstractExperimentView idle(&description, nullptr);
    QSignalSpy started(&panel, &AbstractExperimentView::autoStartRequsted);
    QSignalSpy idleStarted(&idle, &AbstractExperimentView::autoStartRequsted);
    QElapsedTimer clock;
    clock.start();
    panel.setAutoStart(true);
    panel.setAutoStart(true);
    panel.setAutoStart(false);
    idle.setAutoStart(false);
    // Stops 300 ms short of the delay, at about 2700 ms for a delay of 3000, to show that nothing
    // is emitted early.
    QTest::qWait(AbstractExperimentView::AutoStartDelayMs - 300);
    QCOMPARE(started.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, 10000);
    QVERIFY(clock.elapsed() >= AbstractExperimentView::AutoStartDelayMs);
    // Runs the event loop a little longer, so that a surplus signal, such as one caused by
    // setAutoStart(false), would raise the count above 2.
    QTest::qWait(100);
    QCOMPARE(started.count(), 2);
    QCOMPARE(idleStarted.count(), 0);
}

void TestAbstractExperimentView::restoredStateMarksThePanel()
{
    QJsonObject description;
    AbstractExperimentView panel(&description, nullptr);
    QVERIFY(!panel.isRestored());
    // A null record is valid input: the panel is still marked as restored, and the status type
    // reads -1.
    panel.setRestoredState(nullptr);
    QVERIFY(panel.isRestored());
    QCOMPARE(panel.getExperimentStatus().type, -1);
}

void TestAbstractExperimentView::flags()
{
    QJsonObject description;
    AbstractExperimentView panel(&description, nullptr);
    using Getter = bool (AbstractExperimentView::*)();
    using Setter = void (AbstractExperimentView::*)(bool);
    const QList<QPair<Getter, Setter>> flags = {
        {&AbstractExperimentView::isRestored, &AbstractExperimentView::setRestored},
        {&AbstractExperimentView::restoreStateError, &AbstractExperimentView::setRestoreStateError},
        {&AbstractExperimentView::restoreStateErrorSecond, &AbstractExperimentView::setRestoreStateErrorSecond},
        {&AbstractExperimentView::templateError, &AbstractExperimentView::setTemplateError},
        {&AbstractExperimentView::templateErrorSecond, &AbstractExperimentView::setTemplateErrorSecond}};
    // Raises one flag at a time and reads all five. With i = 1 the getters must give false, true,
    // false, false, false, which catches two flags sharing storage. Lowering the flag again gives
    // the next pass a clean start.
    for (int i = 0; i < flags.size(); ++i) {
        (panel.*flags[i].second)(true);
        for (int j = 0; j < flags.size(); ++j)
            QCOMPARE((panel.*flags[j].first)(), j == i);
        (panel.*flags[i].second)(false);
    }
}

void TestAbstractExperimentView::experimentLocksTheControls_data()
{
    QTest::addColumn<bool>("withExperiment");
    QTest::newRow("built with the experiment") << true;
    QTest::newRow("plain constructor") << false;
}

void TestAbstractExperimentView::experimentLocksTheControls()
{
    // Runs once per data row, so each constructor gets its own experiment and panel.
    QFETCH(bool, withExperiment);
    QJsonObject description;
    Specimen specimen;
    ProcessVariables variables(nullptr, &specimen, &description);
    AbstractExperiment experiment(&variables);
    // Only the first constructor is given the experiment. The panel is declared last and so is
    // destroyed before the experiment it listens to.
    std::unique_ptr<LockingPanel> panel(withExperiment ? new LockingPanel(&experiment, &description, nullptr)
                                                       : new LockingPanel(&description, nullptr));
    // The signals are emitted by hand, without running anything. Within one thread the slots are
    // called directly, so the list is complete by the comparison below.
    emit experiment.started();
    emit experiment.finished();
    // Started must lock and finished must unlock, in that order. A panel built without an
    // experiment hears neither signal, so its list stays empty.
    QCOMPARE(panel->locks, withExperiment ? (QList<bool>{true, false}) : QList<bool>{});
}

QTEST_MAIN(TestAbstractExperimentView)
#include "tst_abstractexperimentview.moc"
