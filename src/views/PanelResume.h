#pragma once

// What every panel does first with the record of an unfinished test it
// resumes: the panel, its experiment and its logger are marked restored (the
// data file is appended to and no new restore file is begun), the experiment
// writes on to the record's data file, the logger's clock goes on from where
// the test stopped plus the outage (the time the program was away, which the
// message log states once), and the note of the drives the store halted when it found
// the record is put into the message log. The panel then applies its own
// rules to the record: where its operations and steps resume.

#include "ExperimentManager.h"
#include "ResumeTime.h"
#include "StepCells.h"
#include "SteppedModelEditor.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class AbstractExperimentView;
class AbstractOperation;
class ExperimentControlWidget;
class ExperimentSequencer;
class Instrument;
class Logger;
class PanelRestoreFile;
class ProcessVariables;

namespace PanelResume {

// The panel, its experiment and the experiment's logger marked restored;
// `restoreFile`, when the panel keeps one, is the record's file from now on.
void markRestored(AbstractExperimentView *view, ExperimentSequencer *experiment,
                  const ExperimentManager::Experiment &record, PanelRestoreFile *restoreFile = nullptr);

// The note of the halted drives as a warning in the log (the program log
// alone without a logger); nothing when the record carries none.
void note(Logger *logger, const ExperimentManager::Experiment &record);

// The note, the logger marked restored and its clock set to the moment the
// test resumes at (none below zero), counting from now. Returns that moment,
// minutes since the test began: the later of the record's TimeReal and the
// data file's last whole row, plus the outage since that file last changed
// (ResumeTime::outage), which the log states with its length; negative when
// neither file knows a moment. The logger's outages are the record's and
// this one, from the moment known to the one returned.
double resumeLog(Logger *logger, const ExperimentManager::Experiment &record);

// Each regulator of the instrument is told the side the record says its
// target was first approached from (StepperUnit::restoreAimSide): the step
// set again gets the very target the board had. Nothing is sent.
void restoreAims(Instrument *instrument, const ExperimentManager::Experiment &record);

// Each loading unit the record marks as carrying a load the test set is told
// to the process variables as the test's own (ProcessVariables::takeOwnLoad):
// the resumed test does not take it for a load of an earlier one.
void restoreOwnLoads(ProcessVariables *variables, const ExperimentManager::Experiment &record);

// A record of a test under way hands the force zeros it marks as taken to
// the run that goes on with it (ProcessVariables::resumeForceZeros), unless
// the board restarted meanwhile and dropped its zeros (the record's
// restoreReason): the resumed preparation does not take them again, and
// takes one not taken under no load of the test. The record of a run that
// failed before the restart hands on as well the deformation zeros its
// preparation took (those of `initial`, the run's initial operations, it had
// gone through: ProcessVariables::resumeDeformZeros), as a run again in one
// program keeps them.
void restoreZeros(ProcessVariables *variables, const QList<AbstractOperation *> &initial,
                  const ExperimentManager::Experiment &record);

// All of it for a panel of one experiment: marked restored, the experiment
// writes on to the record's data file, the base of its cell volume change
// restored (when the record carries one), the regulators' aims, the test's
// own loads and its zeros restored (restoreAims, restoreOwnLoads,
// restoreZeros), and its log resumed. A record written while a board
// restart held the test (isHeld) makes the experiment's next start bring the
// hold back (ExperimentSequencer::setResumedHold). Returns the resumed moment
// as resumeLog() does.
double begin(AbstractExperimentView *view, ExperimentSequencer *experiment,
             const ExperimentManager::Experiment &record, PanelRestoreFile *restoreFile = nullptr);

// A test cut while it was under way (preparing, running or finishing) goes on
// by itself when the container arms the panel's automatic start
// (autoStartRequsted); an idle or finished one waits for the operator. A held
// one (isHeld) is under way held again at once, with the hold's box.
void startWhenAsked(AbstractExperimentView *view, ExperimentSequencer *experiment,
                    const ExperimentManager::Experiment &record);

// A stepped operation resumed in the step `step` of its table: it goes on
// from the step before it (setCurrentStep), and `table`, the panel's editor
// of its steps, marks `step` at once. The reading of the programme leaves the
// last row it added current, and the operation tells its step only when it
// sets it again (after its first step's delay, or for a held test when the
// operator goes on): till then the table would show the last row running.
template <typename Operation>
void resumeAtStep(Operation *operation, SteppedModelEditor *table, int step)
{
    operation->setCurrentStep(step - 1);
    if (table)
        table->setStepHighlighted(step);
}

// The record was written while a board restart held the test: the resume
// finds it held, zeroes nothing and sets nothing on the board.
bool isHeld(const ExperimentManager::Experiment &record);

// A held record's run (isHeld) is under way held again at once, whatever the
// automatic start: `start` of the experiment follows in the next turn of the
// event loop, sends nothing to the board and waits for the operator. True
// when the record is held and the start is on its way.
template <typename Experiment>
bool startHeld(Experiment *experiment, void (Experiment::*start)(), const ExperimentManager::Experiment &record)
{
    if (!isHeld(record))
        return false;
    QTimer::singleShot(0, experiment, start);
    return true;
}

// The record of a run a failed operation cut short before the restart, as
// the panels write it for such a run: idle, with how far its runs had come
// through the preparation (PreparedOperations).
bool failedBeforeRestart(const ExperimentManager::Experiment &record);

// What waits failed, for the words its log uses.
enum class FailedRun { Stage, Test };

// A run a failed operation cut short before the restart waits for the
// operator as it did before the restart: `markFailed` tells the experiment
// (its sequencer's or its frame's setFailedBeforeRestart, with the steps the
// record kept), so that "Начать" runs it again, taking up the step the
// failure cut short, and "Завершить" ends the test there with
// nothing sent to the board; the row (when there is one) offers both
// (PanelRows::showAfterRun), nothing starts by itself, and the log says so.
void waitFailed(ExperimentControlWidget *control, Logger *logger, FailedRun run,
                const std::function<void()> &markFailed);

// The minutes spent by now in a step that began at `stepBeginTime` minutes of
// the logger's test time (ResumeTime::stepTimeSpent at the logger's time now).
double spentInStep(const Logger *logger, double stepBeginTime);

// A resumed step that runs for a time ends at its programmed length from its
// begin, the outage counted: its remaining time runs from the moment the test
// resumed at, not from the moment the operation takes the step up again
// (after the automatic start's delay and the hold before a first step). When
// `operation` announces step `step` (its currentStepChanged, before it sets
// the step's timer), `shorten` gets the minutes spent in the step by then;
// only the first step it announces counts.
template <typename Operation>
void shortenWhenTaken(Operation *operation, int step, const Logger *logger, double stepBeginTime,
                      std::function<void(double spentMinutes)> shorten)
{
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(operation, &Operation::currentStepChanged, operation,
                             [once, step, logger, stepBeginTime, shorten](int taken) {
                                 QObject::disconnect(*once);
                                 if (taken == step)
                                     shorten(spentInStep(logger, stepBeginTime));
                             });
}

// Step `row` of the operation's table, when it runs for a time, keeps what is
// left of it: `left(duration, spentMinutes)` gives that, by the moment the
// test resumed at (`now`, minutes) and again when the operation takes the
// step up (shortenWhenTaken).
template <typename Operation, typename Left>
void shortenTimedStep(Operation *operation, int row, double now, double stepBeginTime, const Logger *logger,
                      Left left)
{
    auto *model = operation->model();
    const auto step = model->step(row);
    if (step.criterion != StepCells::Duration)
        return;
    const auto keep = [model, row, step, left](double spent) {
        auto shortened = step;
        shortened.duration = left(step.duration, spent);
        model->setStep(row, shortened);
    };
    keep(ResumeTime::stepTimeSpent(now, stepBeginTime));
    shortenWhenTaken(operation, row, logger, stepBeginTime, keep);
}

// A resumed deformation goes on from where the unit is. A board that kept
// its drives' positions (the usual case: the program went, the board stayed
// on) still counts from the test's zero, and nothing is done. A board that
// lost them (the record's restoreReason) counts from a new zero: each
// deformation sensor asked for (`vertical`, `shear`) is zeroed and the
// process variables add the last deformation the test knows, the later of
// the data file's last row and the record.
void continueDeformations(ProcessVariables *variables, const ExperimentManager::Experiment &record, bool vertical,
                          bool shear);

// The same for the second frame of a double compression instrument: its
// deformation is the shear device's, written in the frame's own data file and
// record as the vertical one.
void continueSecondFrameDeformation(ProcessVariables *variables, const ExperimentManager::Experiment &record);

// The set-up object a test the wizard set up keeps in its folder beside its
// data files (the folder of the record's data file), read into `description`
// as the fresh run had it: a resumed panel hands its stages the same set-up.
// The keys the program set for this run (the instrument's name) are kept.
// Empty when the set-up is taken, or the record names no folder of a test the
// wizard set up ("<instrument>-<start>-<specimen>"; a test set up in its
// panel keeps no set-up file); else, and nothing changed, why the file
// cannot be taken (missing, or not a set-up object), for the operator: the
// test must not go on with a set-up other than the one it began with.
QString takeSetup(QJsonObject *description, const ExperimentManager::Experiment &record);

} // namespace PanelResume
