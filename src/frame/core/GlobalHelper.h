#pragma once

class QObject;
class QString;

// Look-ups shared by the engine layers.
namespace GlobalHelper {

// The triaxial shear experiment among the object and its parents, found by
// class name; null when the object does not belong to one.
QObject *findTriaxialShearExperiment(QObject *object);

// The first of the object and its parents with the object name; null when none has it.
QObject *findParentByName(const QString &name, QObject *object);

// Shows a warning to the operator of the window: receives the window (the
// ancestor named "MainWindow"), the object that raised the warning and the message.
using WarningPresenter = void (*)(QObject *window, QObject *sender, const QString &message);

// The window layer registers how warnings are shown; returns the presenter
// registered before (null for none).
WarningPresenter setWarningPresenter(WarningPresenter presenter);

// Writes the message to the program log and, when the sender lies inside the
// main window (an ancestor named "MainWindow") and the window layer has
// registered a presenter, shows it there. Engine objects outside a window,
// as in the tests, only log it.
void showWarning(QObject *sender, const QString &message);

} // namespace GlobalHelper
