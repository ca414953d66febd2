#pragma once

// The program log: the process-wide Qt message handler. Every message is
// stamped with the local date and time and a level tag and written to standard
// error and appended to the current file in "ProgramLog" beside the executable.
// A new file is begun at start-up and after every 10,001 messages; after such a
// change, files older than 30 days are purged, the five newest always kept.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>

struct LogFileAge
{
    qint64 age = 0; // seconds before the reference time
    QString fileName;
};

void installProgramLog();
void programLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
void writeStampedLine(const QString &text);
void appendToLogFile(const QByteArray &line);
void startNewLogFile();
void createLogFile();
QString makeLogFileName();
QDateTime logFileTime(const QString &filePath);
void purgeOldLogFiles();
int compareLogFileAge(const LogFileAge &first, const LogFileAge &second);

namespace ProgramLog {

constexpr int MessagesPerFile = 10000; // the file changes once the count exceeds this
constexpr qint64 MaxFileAgeSeconds = 2592000; // 30 days
constexpr int FilesAlwaysKept = 5;

QString currentLogPath();
int logMessageCount();
// The clock the log reads; tests replace it. An empty function restores the
// system's local clock.
void setClock(std::function<QDateTime()> clock);
// Forgets the current file (tests only).
void resetForTesting();

} // namespace ProgramLog
