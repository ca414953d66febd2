#pragma once

// The message boxes a panel shows without waiting for them: the panel goes on
// (a running test is never held by a box), the box is the panel's child and
// is deleted when closed.

#include <QString>

class QMessageBox;
class QWidget;

namespace PanelBox {

// A non-modal warning with one OK button, shown at once.
QMessageBox *warning(QWidget *parent, const QString &title, const QString &text);
// The same with the information icon.
QMessageBox *information(QWidget *parent, const QString &title, const QString &text);

} // namespace PanelBox
