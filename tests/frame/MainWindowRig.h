#pragma once

// Helpers of the main window tests: the boxes a test answers, the tab widget,
// the status bar's counts, and the exit command run inside a real event loop.

#include "Dialogs.h"
#include "Laboratory.h"
#include "MainWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <functional>

namespace MainWindowRig {

struct StartedLaboratory
{
    StartedLaboratory() : settingsRead(lab.start()) {}
    Laboratory lab;
    bool settingsRead;
};

// The program's start as main makes it: a laboratory, started, and the main
// window on it; the laboratory goes after the window.
class LabWindow : private StartedLaboratory, public MainWindow
{
public:
    LabWindow() : MainWindow(StartedLaboratory::lab, StartedLaboratory::settingsRead) {}
    Laboratory &laboratory() { return StartedLaboratory::lab; }
};

// Records every modal box while it lives and answers it with `answer`.
struct Boxes
{
    explicit Boxes(QMessageBox::StandardButton answer = QMessageBox::No)
        : responder([this, answer](const Dialogs::Request &request) {
            asked << request;
            return answer;
        })
    {
    }
    QList<Dialogs::Request> asked;
    Dialogs::ScopedResponder responder;
};

inline QTabWidget *tabs(MainWindow &window)
{
    return window.findChild<QTabWidget *>(QStringLiteral("tabMain"));
}

// The counts of instruments and unfinished tests the status bar shows.
inline QString statusCounts(MainWindow &window)
{
    const auto *label = window.findChild<QLabel *>(QStringLiteral("lblStatusCounts"));
    return label && label->isVisible() ? label->text() : QString();
}

// Runs the action from within the application's event loop and returns the
// loop's exit code (7 when it did not end within the time).
inline int runInEventLoop(QObject *context, const std::function<void()> &action, int timeoutMs)
{
    QTimer::singleShot(0, context, action);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(timeoutMs);
    return QCoreApplication::exec();
}

// "Выход" triggered from within the event loop; the loop's exit code.
inline int exitThroughEventLoop(MainWindow &window, int timeoutMs)
{
    return runInEventLoop(
        &window, [&window] { window.findChild<QAction *>(QStringLiteral("actExit"))->trigger(); }, timeoutMs);
}

} // namespace MainWindowRig
