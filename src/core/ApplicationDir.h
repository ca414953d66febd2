#pragma once

#include <QString>

// The folder beside the executable, where "settings.ini", "ProgramLog",
// "plugins" and the other program files live. Tests point it elsewhere.
namespace ApplicationDir {

QString path();
void setOverride(const QString &dir); // empty: the executable's folder again

} // namespace ApplicationDir
