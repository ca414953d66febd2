/*
 * Asks for the access code in a masked input and reports whether it was granted, refused or
 * cancelled; unlock() reduces that to yes or no and is the one that warns of a wrong code.
 */
#include "AccessPrompt.h"

#include "AccessCode.h"
#include "Dialogs.h"
#include "SettingsManager.h"

#include <QCoreApplication>

namespace AccessPrompt {

Outcome ask(QWidget *parent, const QString &title)
{
    QString typed;
    if (!Dialogs::getText(parent, title, QCoreApplication::translate("AccessPrompt", "Введите пароль:"),
                          Dialogs::Echo::Password, &typed))
        return Outcome::Cancelled;
    const bool granted = AccessCode::isGranted(typed);
    // Must follow the check, because it overwrites the characters that isGranted() reads.
    typed.fill(QLatin1Char(' '));
    return granted ? Outcome::Granted : Outcome::Refused;
}

bool unlock(QWidget *parent, const QString &title)
{
    if (!SettingsManager::instance().enablePasswords())
        return true;
    switch (ask(parent, title)) {
    case Outcome::Granted:
        return true;
    case Outcome::Refused:
        Dialogs::warning(parent, QStringLiteral("Неверный пароль"), QStringLiteral("Вы ввели неверный пароль"));
        return false;
    case Outcome::Cancelled:
        // Cancelling locks just like a wrong code, but without a warning.
        break;
    }
    return false;
}

} // namespace AccessPrompt
