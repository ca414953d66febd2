#pragma once

// Names of restore files and of their companion template files, and the
// listing of the restore directory. Every name here is relative to the
// restore directory.
//
// A restore file is named "<instrument>-yyyy-MM-dd-hh-mm-ss-<XX>.xml", the
// instrument name being "INSTR<address>@<port>".

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace RestoreFileNames {

// The two-letter test code of a restorable type ("CS", "CK", "CR", "CD",
// "SS", "SK", "TA"); empty for a type that keeps no restore file.
QString testCode(int type);

// "<instrument>-<start>-<code>.xml" with the start as "yyyy-MM-dd-hh-mm-ss".
QString restoreFileName(const QString &instrumentName, const QDateTime &startTime, const QString &code);

// The companion of a single-specimen test: ".xml" replaced by "-template.xml".
QString templateCompanion(const QString &restoreFileName);

// The companion of one frame of a double-compression test: "-CD" replaced by
// the frame's code ("-CS" static, "-CK" kinematic, "-CF" for a static frame of
// a frozen-soil test, type 21) and "-template.xml" (frame 0) or
// "-secondTemplate.xml" (frame 1) appended.
QString doubleCompanion(const QString &restoreFileName, int frame, bool kinematic, int type);

// Every companion name that a restore file of this name may have: for a
// double-compression file the companions of every frame code, otherwise the
// single companion.
QStringList companionCandidates(const QString &restoreFileName);

// The name patterns of restore files: the serial port names "COM*",
// "ttyUSB*" and "ttyS*", and on Linux also the USB-CDC ("ttyACM*") and
// on-board UART ("ttyAMA*") ports. Companion files never match them.
QStringList namePatterns();

// The regular files of the directory that match the patterns, one listing
// per pattern in pattern order, each sorted by name; a name listed by an
// earlier pattern is not repeated. A missing directory gives an empty list.
QStringList listRestoreFiles(const QString &directory);

// The text before the first "-".
QString instrumentKey(const QString &restoreFileName);

// The text between the first and the last "-" read as local
// "yyyy-MM-dd-hh-mm-ss"; invalid when it does not parse.
QDateTime startTime(const QString &restoreFileName);

// A plain file name: not empty, no directory separator, not "." or "..", no
// drive letter.
bool isBareFileName(const QString &name);

// A path below some folder: not empty, not absolute, no backslash or drive
// letter, and no empty, "." or ".." component.
bool isRelativePathBelow(const QString &path);

} // namespace RestoreFileNames
