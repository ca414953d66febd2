#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class ExperimentControlWidget;
}

// The row of run buttons at the bottom of a test panel: start, next step and
// finish emit their requests at once; the return to the test-type menu, the
// experiment reset and the emergency stop ask first (Yes emits, No or Escape
// emits nothing). The back and emergency-stop buttons are built but stay
// hidden; the experiment reset button shows only in the finished mode.
//
// Each mode slot changes the buttons it names and leaves the others alone;
// start, next step and finish follow what is kept: start is enabled while no
// run is going and communication is not interrupted; next step only while a
// run goes (not in its ending), with communication and no start holding the
// step, and, in a panel that tells the row of its steps (setStepGoing), only
// while a step goes that the button leads on from; finish wherever it can act: throughout
// a run but for its ending, and not before the first start asked for or run
// (unless an end is offered to a test that waits, and not after a start
// asked for was refused), nor while communication is interrupted with no run
// going.
class ExperimentControlWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ExperimentControlWidget(QWidget *parent = nullptr);
    ~ExperimentControlWidget() override;

signals:
    void startRequested();
    void nextStepRequested();
    void stopRequested();
    void resetRequested();
    void goBackRequested();
    void nullRequested();
    // The row entered or left the running mode (a run started or ended).
    void runningModeChanged(bool running);

public slots:
    // Start, next step and finish shown; experiment reset hidden: a new
    // test, with nothing to finish before its start.
    void setResetMode();
    // Start, next step and finish hidden; experiment reset shown where the
    // panel answers it.
    void setFinishedMode();
    // Start disabled while a run is going.
    void setRunningMode(bool set);
    // Shows the next-step button when set, hides it otherwise.
    void setSteppedMode(bool set);
    // Disables start, next step, finish and emergency stop while set; a
    // running test keeps its finish, which ends it without the board.
    void setCommunicationInterruptedMode(bool set);
    // Disables next step and emergency stop while set: the first step of a
    // programme is on its way. Finish stays: it ends the run.
    void setDelayedStartMode(bool set);
    // A step of the panel's programme goes (set) or none does (before the
    // first step is set, between two stages, after the last one): from the
    // first call on, next step is offered only while one goes.
    void setStepGoing(bool set);
    // Finish offered with no run going: it ends a test that waits for the
    // operator.
    void setEndOffered(bool set);
    // The start asked for was refused before anything ran: the row is as
    // it was before the click (finish off unless a run has gone).
    void setStartRefused();
    // The run's ending goes (set: its parking, its releases), with no step
    // to go to and nothing for finish to end: next step is off, and so is
    // finish while communication is not interrupted, until the run leaves
    // the running mode or the ending is cleared (a stop the board refused
    // holds the end: finish sends it again).
    void setEnding(bool set);

private slots:
    void on_btnTouchRedReset_clicked();
    void on_btnTouchBlueBack_clicked();
    void on_btnTouchRedNull_clicked();

private:
    bool confirmed(const QString &title, const QString &text);
    void updateFinish();
    void updateNext();

    std::unique_ptr<Ui::ExperimentControlWidget> m_ui;
    bool m_running = false;
    bool m_interrupted = false;
    bool m_held = false;
    // A run has gone, or a start was asked for (it may wait: for the
    // connection, for "Завершить" on a held board, a chained stage's
    // delayed start): finish has something to end.
    bool m_ran = false;
    bool m_startAsked = false;
    bool m_endOffered = false;
    // "Завершить" pressed during this run.
    bool m_endAsked = false;
    // The run's ending goes: finish has nothing to end.
    bool m_ending = false;
    // The panel tells the row when a step goes (setStepGoing), and whether
    // one does now.
    bool m_stepsTold = false;
    bool m_stepGoing = false;
};
