#pragma once

// The message boxes a panel shows without waiting for them: the panel goes on
// (a running test is never held by a box), the box is the panel's child and
// is deleted when closed.

#include <QString>

class Logger;
class QMessageBox;
class QWidget;
class RestartWatch;

namespace PanelBox {

// A non-modal warning with one OK button, shown at once.
QMessageBox *warning(QWidget *parent, const QString &title, const QString &text);
// The same with the information icon.
QMessageBox *information(QWidget *parent, const QString &title, const QString &text);
// A warning about the panel itself that it has to say when it is built: shown
// once the panel is shown (its instrument's tab is current), at once when it
// is on screen already, so that it never stands over another instrument's
// tab.
void warningWhenShown(QWidget *panel, const QString &title, const QString &text);
// A warning of an instrument's panel: the window title is the instrument's
// name, a colon and `title`, the program log keeps the name apart
// from the title and the text, and `details` stand under the text.
QMessageBox *instrumentWarning(QWidget *parent, const QString &instrument, const QString &title, const QString &text,
                               const QString &details);

// Every write the logger's test files did not take (Logger::writeFault) in a
// warning box of the panel; the message table and the program log have it
// already.
void followWriteFaults(QWidget *panel, Logger *logger);

// A board that restarted under the panel's running test (RestartWatch::held):
// the log of every chain it held says what the test lost, one box of the
// instrument keeps the test held until the operator ends it ("Завершить",
// RestartWatch::end), and the panel's readouts are marked as not current
// until the hold is over (AbstractExperimentView::showBoardRestartHold).
void followBoardRestart(QWidget *panel, RestartWatch *watch);
// The same for every sequencer of a built panel (its experiment, single or
// double, the sequencers it holds and those the panel runs by itself): the
// panel duty the registrations of the panels set.
void followBoardRestarts(QWidget *panel, QObject *experiment);
// A test whose drives the board did not stop at its end
// (InstrumentGuard::stopRefused): a box of the instrument names the units
// still moving; the run row keeps "Завершить", which stops them again. The
// box closes once the board reports them stopped (refusedStopTaken). For
// every sequencer of a built panel, as followBoardRestarts.
void followRefusedStops(QWidget *panel, QObject *experiment);
// A run a failed operation cut short (InstrumentGuard::runFailed): a box of
// the instrument ("<instrument>: испытание прервано", with the frame's name
// for a frame of a double test) says that the test was broken off, and why,
// as its log does. For every sequencer of a built panel, as followBoardRestarts.
void followFailures(QWidget *panel, QObject *experiment);
// A run that turns to its end (InstrumentGuard::runFinishing): the panel's
// record says so at once (AbstractExperimentView::writeRecord), so that a
// program cut during the ending resumes the ending, not the loading. For
// every sequencer of a built panel, as followBoardRestarts.
void followFinishing(QWidget *panel, QObject *experiment);
// Makes followBoardRestarts, followRefusedStops, followFailures and followFinishing the duty the container
// gives every panel it builds.
void registerPanelDuty();

} // namespace PanelBox
