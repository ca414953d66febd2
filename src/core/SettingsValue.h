#pragma once

// Strict readers of single "settings.ini" values. Each reads `key` from the
// settings' current group into `target` and returns true when the key was
// present and its value converted. An absent key returns false silently; a
// value that does not convert (text where a number belongs, a non-finite
// number, a bool that is neither true nor false) logs a warning naming the
// group and the key and also returns false. `target` is changed only on
// success.

#include <QString>
#include <QVariant>

class QSettings;

namespace SettingsValue {

bool readInt(QSettings &settings, const QString &key, int &target);
bool readDouble(QSettings &settings, const QString &key, double &target);
bool readFloat(QSettings &settings, const QString &key, float &target);
bool readBool(QSettings &settings, const QString &key, bool &target);
bool readText(QSettings &settings, const QString &key, QString &target);

// A number as the file holds it: plain decimal digits, never an exponent
// (2800000, 0.3125), shortest form that reads back exactly.
QVariant number(double value);

// Logs that a present value was refused (for checks beyond the type).
void warnRejected(const QSettings &settings, const QString &key, const QString &reason);

} // namespace SettingsValue
