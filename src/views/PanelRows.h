#pragma once

#include "AbstractOperation.h"
#include "ExperimentControlWidget.h"

#include <QObject>

#include <functional>

// The two rows every panel wires the same way: its run-control row to the
// experiment it runs, and its template row to the panel's own settings.

class AbstractExperimentView;
class ExperimentSequencer;
class InstrumentGuard;
class QAbstractButton;
class QWidget;
class TemplateWidget;
class TriaxialStageExperiment;

namespace PanelRows {

// "Начать", "Завершить" and the emergency reset drive the experiment; the
// back button asks the container to go back. Where the next step leads is
// each panel's own (a stage panel's, its experiment's: leadNextStep); where
// it is offered, the kit's (offerNextStepOf, offerNextStepWhileRunning). "Начать" is disabled while a run goes; a test that has ended (its
// programme done or "Завершить") shows the row ended (showEnded), with the
// experiment reset asking the view for a new test (newTestRequested) where
// its host answers that. A run a failed operation cut short offers "Начать"
// again, which runs the test again (the box's title plain), and "Завершить",
// which ends it there, a resumed run that failed before this program run
// started it included; an emergency-stopped one offers no start (it resumes
// at the next program start). "Завершить" is offered only where it acts: not
// before a start, nor while the run's ending goes (closeEndWhileEnding). A test that has ended keeps its programme as it ran: the
// panel's set-up is disabled (disableExperimentUI).
void connectRunControl(AbstractExperimentView *view, ExperimentControlWidget *control,
                       ExperimentSequencer *experiment);

// "Завершить" of the row is off while the run's ending goes: from the start
// of an operation of `finishing` (the parking, the releases) until the run
// ends there is nothing left for it to end. A stop the board refused holds
// the end (`guard`'s stopRefused): the press sends the stop again, and it is
// offered. connectRunControl does it for the experiment it wires; a panel
// that wires its rows itself calls it for each row.
void closeEndWhileEnding(ExperimentControlWidget *control, const QList<AbstractOperation *> &finishing,
                         InstrumentGuard *guard);

// The set-up of a panel whose runs a stage experiment makes (a triaxial
// stage, the rock test) is disabled (disableExperimentUI) whenever
// `experiment` ends, an emergency stop included, but for a run a failed
// operation cut short: its "Начать" runs the programme again, which stays
// open to correct (what the specimen already holds, the stages before it,
// stays fixed where it is).
void closeSetUpAtEnd(AbstractExperimentView *view, ExperimentSequencer *experiment);

// `box` of a stage's preparation switches `operation` on and off. What the
// stage's runs leave out as done (TriaxialStageExperiment::leavesOut: the
// specimen has been through it) stays as it ran: its box, and the
// `followers` the box opens, are fixed from the moment the stage keeps its
// set-up, at a failed end in this program run as at the resume of a stage
// that failed before it, and stay fixed whatever opens the panel's controls
// at a run's end.
void keepPreparationBox(QAbstractButton *box, AbstractOperation *operation, TriaxialStageExperiment *stage,
                        const QList<QWidget *> &followers = {});

// The row while a run goes: "Начать" is not offered, the box around the row
// says "ИДЁТ ЭКСПЕРИМЕНТ".
void showRunning(ExperimentControlWidget *control);
// The row of a test that is over: no run buttons, the box around the row
// says "ЭКСПЕРИМЕНТ ЗАВЕРШЁН" and the experiment reset is offered where the
// panel answers it.
void showEnded(ExperimentControlWidget *control);
// The row at a run's end: ended (showEnded), or, for a run a failed
// operation cut short, ready with "Начать" and "Завершить" offered (the
// box's title plain): the run goes again or the test ends there.
void showAfterRun(ExperimentControlWidget *control, bool failed);
// The row of a test ready to start: the run buttons back, the box's title
// plain.
void showReady(ExperimentControlWidget *control);

// "Завершить" of a row whose test waits for the operator with its run not
// started (a resumed test whose stages the operator had ended before the
// restart): "Завершить" is offered, and its click calls `end`, which ends
// the test there without the run, or not (the operator answered no, the
// board does not answer): it returns whether the end is under way. Once it
// is, this offer is gone: `end` shows the row running while the end goes
// and ended when it has come. Until the run starts.
void offerEndWhileWaiting(ExperimentControlWidget *control, ExperimentSequencer *experiment,
                          std::function<bool()> end);

// How long the start of a stepped programme holds the next step.
constexpr int StartDelayMs = 5000;

// The start of a stepped programme holds the next step for `delayMs`; the
// run's "Завершить" stays offered.
void holdStart(ExperimentControlWidget *control, int delayMs = StartDelayMs);

// "Следующая ступень" of the row leads on from a step of `operation` (a
// stepped loading with its currentStepChanged): it is offered only while one
// of its steps goes, not while an adjustment before it runs, nor before its
// first step is set, nor once it has ended. A panel calls it once for each
// stepped operation the row's next step drives (showStepGoing is its part
// out of line).
void showStepGoing(ExperimentControlWidget *control, bool going);
template <typename Operation>
void offerNextStepOf(ExperimentControlWidget *control, Operation *operation)
{
    if (!operation)
        return;
    showStepGoing(control, false);
    QObject::connect(operation, &Operation::currentStepChanged, control,
                     [control](int step) { showStepGoing(control, step >= 0); });
    QObject::connect(operation, &AbstractOperation::finished, control, [control] { showStepGoing(control, false); });
}

// "Следующая ступень" of a stage panel's row: a press goes to the stage
// experiment's own next step (`experiment`'s nextStep, which leads on the
// stepped operation that runs), and the button is offered only while a step
// of one of `operations` goes (offerNextStepOf each): not while the stage
// prepares, nor before an operation's first step is set, nor once it has
// ended, nor while an operation runs that the experiment's next step does not
// reach. A panel calls it once, with every stepped operation of its stage.
template <typename Experiment, typename... Operations>
void leadNextStep(ExperimentControlWidget *control, Experiment *experiment, Operations *...operations);

// "Следующая ступень" of the row ends `operation`, which has no steps of its
// own (a loading the next step stops, an adjustment it cuts short): it is
// offered while the operation runs and, when `acts` is given, only where
// `acts` says at the operation's start that the next step goes to it. A
// panel calls it once for each such operation, beside offerNextStepOf for
// its stepped ones.
void offerNextStepWhileRunning(ExperimentControlWidget *control, AbstractOperation *operation,
                               std::function<bool()> acts = {});

template <typename Experiment, typename... Operations>
void leadNextStep(ExperimentControlWidget *control, Experiment *experiment, Operations *...operations)
{
    QObject::connect(control, &ExperimentControlWidget::nextStepRequested, experiment, &Experiment::nextStep);
    (offerNextStepOf(control, operations), ...);
}

// The row asks the panel to clear, open and store (either save command) its
// settings. Given the panel's run row, the template row closes
// (setTemplateRowOpen) as a run starts: no "Открыть" or "Очистить" while the
// programme runs, nor after it (a new test takes a new panel or a reset).
void connectTemplateRow(AbstractExperimentView *view, TemplateWidget *row,
                        ExperimentControlWidget *control = nullptr);

// No template is loaded into a running programme: the row's clear and open
// reach the panel only while `open` (again once, however often it is opened).
void setTemplateRowOpen(AbstractExperimentView *view, TemplateWidget *row, bool open);

} // namespace PanelRows
