#pragma once

// The prefix of the editors' debug lines: the instrument whose tab holds the
// editor.

#include <QString>

class QObject;

namespace EditorLog {

// The text of the "tabMain" tab that holds the object (walking up its
// parents); "Неизвестный прибор" when none does.
QString instrumentName(QObject *object);

} // namespace EditorLog
