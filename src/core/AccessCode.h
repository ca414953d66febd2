#pragma once

// The access code of the service actions (sensor calibration, controller
// tuning, switching the service mode on). Neither the program nor its files
// hold the code itself: "settings.ini" may hold a salted, iterated hash of a
// site's own code ("Misc"/"accessCodeHash", read but never written by a
// save); without one the hash built into the program applies.
//
// A hash text reads "pbkdf2-sha256:<iterations>:<salt, hex>:<key, hex>"
// (PBKDF2 with HMAC-SHA-256, a 32-byte key). The README tells how to make one.

#include <QByteArray>
#include <QString>

namespace AccessCode {

// Whether `typed` is the code of `hashText`: compared exactly, letter case and
// blanks included. A hash text that cannot be read matches nothing (and is
// logged, without the typed text).
bool matches(const QString &typed, const QString &hashText);

// Whether `typed` is the code in force: the one of "accessCodeHash" when the
// settings hold one, else the built-in one.
bool isGranted(const QString &typed);

// The built-in hash text.
QString builtInHash();

// The hash text of `code` with the given salt and iteration count.
QString makeHash(const QString &code, const QByteArray &salt, int iterations);

// PBKDF2-HMAC-SHA-256.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int keyLength);

} // namespace AccessCode
