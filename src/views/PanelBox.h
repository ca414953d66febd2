#pragma once

// The message boxes a panel shows without waiting for them: the panel goes on
// (a running test is never held by a box), the box is the panel's child and
// is deleted when closed.

#include <QString>

class Logger;
class QMessageBox;
class QWidget;

namespace PanelBox {

// A non-modal warning with one OK button, shown at once.
QMessageBox *warning(QWidget *parent, const QString &title, const QString &text);
// The same with the information icon.
QMessageBox *information(QWidget *parent, const QString &title, const QString &text);

// Every write the logger's test files did not take (Logger::writeFault) in a
// warning box of the panel; the message table and the program log have it
// already.
void followWriteFaults(QWidget *panel, Logger *logger);

} // namespace PanelBox
