#pragma once

// The prompt for the access code of the service actions (AccessCode.h): a
// modal text input with masked echo, through Dialogs. The typed text is
// compared and forgotten; it is never logged.

#include <QString>

class QWidget;

namespace AccessPrompt {

enum class Outcome { Granted, Refused, Cancelled };

// Asks with the window title `title` and the label "Введите пароль:".
Outcome ask(QWidget *parent, const QString &title);

// The calibration and tuning unlock: granted at once while the settings do
// not ask for the code ("enablePasswords" off); a wrong code is answered with
// the warning "Вы ввели неверный пароль". True when the action may unlock.
bool unlock(QWidget *parent, const QString &title);

} // namespace AccessPrompt
