#include "PanelRows.h"

#include "AbstractExperimentView.h"
#include "ExperimentControlWidget.h"
#include "ExperimentSequencer.h"
#include "InstrumentGuard.h"
#include "TemplateWidget.h"
#include "TriaxialExperiments.h"

#include <QAbstractButton>

#include <QGroupBox>
#include <QTimer>

#include <memory>

namespace PanelRows {

namespace {

const QString TitleReady = QStringLiteral("Управление испытанием");
const QString TitleRunning = QStringLiteral("Управление испытанием - ИДЁТ ЭКСПЕРИМЕНТ");
const QString TitleFinished = QStringLiteral("Управление испытанием - ЭКСПЕРИМЕНТ ЗАВЕРШЁН");

// The box the row sits in ("Управление испытанием"); null when none.
QGroupBox *controlBox(ExperimentControlWidget *control)
{
    for (QWidget *parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *box = qobject_cast<QGroupBox *>(parent))
            return box;
    }
    return nullptr;
}

// The box around the row says where its test stands.
void showTitle(ExperimentControlWidget *control, const QString &title)
{
    if (QGroupBox *box = controlBox(control))
        box->setTitle(title);
}

} // namespace

void connectRunControl(AbstractExperimentView *view, ExperimentControlWidget *control,
                       ExperimentSequencer *experiment)
{
    QObject::connect(control, &ExperimentControlWidget::startRequested, experiment, &ExperimentSequencer::start);
    // A refused start leaves the row ready, with nothing to finish.
    QObject::connect(experiment, &ExperimentSequencer::startRefused, control, &ExperimentControlWidget::setStartRefused);
    QObject::connect(control, &ExperimentControlWidget::stopRequested, experiment, &ExperimentSequencer::stop);
    QObject::connect(control, &ExperimentControlWidget::resetRequested, experiment,
                     &ExperimentSequencer::emergencyReset);
    QObject::connect(control, &ExperimentControlWidget::goBackRequested, view,
                     &AbstractExperimentView::goBackRequested);
    // The row offers what can be done now: no start while the run goes, and
    // no run buttons once the test has ended. A test cut short (an emergency
    // stop, a failed operation) is not over: a failed one is started again
    // here, an emergency-stopped one resumes at the next program start.
    auto cutShort = std::make_shared<bool>(false);
    QObject::connect(experiment, &ExperimentSequencer::started, control, [control, cutShort] {
        *cutShort = false;
        showRunning(control);
    });
    QObject::connect(experiment, &ExperimentSequencer::emergencyStopEvent, control, [cutShort] { *cutShort = true; });
    QObject::connect(experiment, &ExperimentSequencer::finished, control, [view, control, experiment, cutShort] {
        // A failed run is offered again, or its end: the row is ready, not
        // running. So is a resumed run the instrument's error check failed
        // before it started (a specimen found overloaded), which this
        // program run never ran.
        if (experiment->hasFailed()) {
            showAfterRun(control, true);
            return;
        }
        // An emergency-stopped test resumes at the next program start:
        // nothing starts it here.
        if (*cutShort)
            return;
        // The reset is a new test on the instrument, where the host sets
        // one up.
        if (view->offersNewTest())
            QObject::connect(control, &ExperimentControlWidget::nullRequested, view,
                             &AbstractExperimentView::newTestRequested, Qt::UniqueConnection);
        // Nothing of the set-up acts on a test that is over.
        view->disableExperimentUI();
        showEnded(control);
    });
    closeEndWhileEnding(control, experiment->finishingOperations(),
                        experiment->findChild<InstrumentGuard *>(QString(), Qt::FindDirectChildrenOnly));
}

void closeEndWhileEnding(ExperimentControlWidget *control, const QList<AbstractOperation *> &finishing,
                         InstrumentGuard *guard)
{
    for (AbstractOperation *operation : finishing) {
        if (operation)
            QObject::connect(operation, &AbstractOperation::started, control, [control] { control->setEnding(true); });
    }
    if (guard)
        QObject::connect(guard, &InstrumentGuard::stopRefused, control, [control] { control->setEnding(false); });
}


void closeSetUpAtEnd(AbstractExperimentView *view, ExperimentSequencer *experiment)
{
    QObject::connect(experiment, &ExperimentSequencer::finished, view, [view, experiment] {
        if (!experiment->hasFailed())
            view->disableExperimentUI();
    });
}

void keepPreparationBox(QAbstractButton *box, AbstractOperation *operation, TriaxialStageExperiment *stage,
                        const QList<QWidget *> &followers)
{
    if (!box || !operation || !stage)
        return;
    const auto fix = [box, operation, stage, followers] {
        if (!stage->leavesOut(operation))
            return;
        box->setEnabled(false);
        for (QWidget *follower : followers)
            follower->setEnabled(false);
    };
    QObject::connect(stage, &TriaxialStageExperiment::setUpKept, box, fix);
    // After the panel's controls are opened at the run's end.
    QObject::connect(stage, &ExperimentSequencer::finished, box, fix);
    fix();
}

void showRunning(ExperimentControlWidget *control)
{
    control->setEndOffered(false);
    control->setRunningMode(true);
    showTitle(control, TitleRunning);
}

void showEnded(ExperimentControlWidget *control)
{
    control->setRunningMode(false);
    control->setFinishedMode();
    showTitle(control, TitleFinished);
}

void showAfterRun(ExperimentControlWidget *control, bool failed)
{
    if (!failed) {
        showEnded(control);
        return;
    }
    // A failed run is offered again: the row is ready, not running, and
    // "Завершить" ends the test there.
    control->setRunningMode(false);
    control->setEndOffered(true);
    showTitle(control, TitleReady);
}

void showReady(ExperimentControlWidget *control)
{
    control->setResetMode();
    control->setRunningMode(false);
    showTitle(control, TitleReady);
}

void offerEndWhileWaiting(ExperimentControlWidget *control, ExperimentSequencer *experiment,
                          std::function<bool()> end)
{
    auto offered = std::make_shared<QMetaObject::Connection>();
    *offered = QObject::connect(control, &ExperimentControlWidget::stopRequested, control,
                                [control, experiment, end = std::move(end), offered] {
                                    if (experiment->state() != ExperimentSequencer::State::Idle)
                                        return;
                                    if (end())
                                        QObject::disconnect(*offered);
                                });
    control->setEndOffered(true);
    // A run started: its own stop ends it.
    QObject::connect(experiment, &ExperimentSequencer::started, control, [control, offered] {
        QObject::disconnect(*offered);
        control->setEndOffered(false);
    });
}

void showStepGoing(ExperimentControlWidget *control, bool going)
{
    control->setStepGoing(going);
}

void offerNextStepWhileRunning(ExperimentControlWidget *control, AbstractOperation *operation,
                               std::function<bool()> acts)
{
    if (!operation)
        return;
    showStepGoing(control, false);
    QObject::connect(operation, &AbstractOperation::started, control,
                     [control, acts = std::move(acts)] { showStepGoing(control, !acts || acts()); });
    QObject::connect(operation, &AbstractOperation::finished, control, [control] { showStepGoing(control, false); });
}

void holdStart(ExperimentControlWidget *control, int delayMs)
{
    control->setDelayedStartMode(true);
    QTimer::singleShot(delayMs, control, [control] { control->setDelayedStartMode(false); });
}

void connectTemplateRow(AbstractExperimentView *view, TemplateWidget *row, ExperimentControlWidget *control)
{
    setTemplateRowOpen(view, row, true);
    if (control) {
        QObject::connect(control, &ExperimentControlWidget::runningModeChanged, row, [view, row](bool running) {
            if (running)
                setTemplateRowOpen(view, row, false);
        });
    }
    QObject::connect(row, &TemplateWidget::saveTemplateRequested, view, &AbstractExperimentView::getExperimentSettings);
    QObject::connect(row, &TemplateWidget::saveTemplateAsRequested, view,
                     &AbstractExperimentView::getExperimentSettings);
}

void setTemplateRowOpen(AbstractExperimentView *view, TemplateWidget *row, bool open)
{
    // What cannot reach the panel is not offered either.
    row->setLoadingOffered(open);
    if (!open) {
        QObject::disconnect(row, &TemplateWidget::clearTemplateRequested, view,
                            &AbstractExperimentView::clearExperimentSettings);
        QObject::disconnect(row, &TemplateWidget::openTemplateRequested, view,
                            &AbstractExperimentView::setExperimentSettings);
        return;
    }
    QObject::connect(row, &TemplateWidget::clearTemplateRequested, view,
                     &AbstractExperimentView::clearExperimentSettings, Qt::UniqueConnection);
    QObject::connect(row, &TemplateWidget::openTemplateRequested, view, &AbstractExperimentView::setExperimentSettings,
                     Qt::UniqueConnection);
}

} // namespace PanelRows
