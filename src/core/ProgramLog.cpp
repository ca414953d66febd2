/*
 * Turns Qt messages into stamped lines on standard error and in a log file. installProgramLog
 * opens the first file and then hooks programLogHandler, which tags a message and passes it
 * through writeStampedLine to appendToLogFile. Once the file is full, that last step starts a new
 * file and purges old ones. The path, count, rotation flag and clock sit in one LogState behind a
 * recursive lock, so these functions can call each other while holding it.
 */
#include "ProgramLog.h"

#include "ApplicationDir.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

const char *const FolderName = "ProgramLog";
// Used only for reading names back; makeLogFileName spells the same layout itself, so the two must
// change together.
const char *const NameTimeFormat = "yyyy_MM_dd_hh:mm:ss";

struct LogState
{
    // Messages arrive from the GUI thread and from the bus-dump writer
    // thread; one lock serialises writing, counting and the change of file.
    // Recursive, so that a message raised while a message is written
    // (e.g. by the file system layer) cannot deadlock.
    std::recursive_mutex lock;
    QString currentLogPath;
    int logMessageCount = 0;
    // Set while appendToLogFile checks for or makes a change of file, so a message raised
    // meanwhile is written but cannot start a second change.
    bool logRotationActive = false;
    std::function<QDateTime()> clock;
};

LogState &state()
{
    static LogState s;
    return s;
}

// Takes no lock itself; writeStampedLine and startNewLogFile already hold it when the clock is
// read.
QDateTime now()
{
    LogState &s = state();
    return s.clock ? s.clock() : QDateTime::currentDateTime();
}

QString logFolder()
{
    return ApplicationDir::path() + QLatin1Char('/') + QLatin1String(FolderName);
}

} // namespace

namespace ProgramLog {

QString currentLogPath()
{
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    return state().currentLogPath;
}

int logMessageCount()
{
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    return state().logMessageCount;
}

void setClock(std::function<QDateTime()> clock)
{
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    state().clock = std::move(clock);
}

// The clock set by setClock stays. With the path empty, appendToLogFile writes nothing to disk
// until startNewLogFile runs.
void resetForTesting()
{
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    state().currentLogPath.clear();
    state().logMessageCount = 0;
    state().logRotationActive = false;
}

} // namespace ProgramLog

void installProgramLog()
{
    // The file comes first, so the handler has a path from its first message.
    startNewLogFile();
    qInstallMessageHandler(programLogHandler);
}

void programLogHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const char *tag = nullptr;
    switch (type) {
    case QtDebugMsg: tag = "[DBG] "; break;
    case QtWarningMsg: tag = "[WRN] "; break;
    case QtCriticalMsg: tag = "[CRERR] "; break;
    case QtFatalMsg: tag = "[FTERR] "; break;
    case QtInfoMsg: tag = "[INF] "; break;
    }
    if (!tag)
        return;
    writeStampedLine(QLatin1String(tag) + message + QLatin1Char('\n'));
}

void writeStampedLine(const QString &text)
{
    // Locked before the clock is read, so lines reach the file in the order of their stamps.
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    const QDateTime t = now();
    const QString stamped = t.toString(QStringLiteral("yyyy_MM_dd")) + QLatin1Char('-')
        + t.toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char(' ') + text;
    // UTF-8 on both destinations: the messages are mostly Russian.
    const QByteArray line = stamped.toUtf8();
    std::fprintf(stderr, "%s", line.constData());
    appendToLogFile(line);
}

void appendToLogFile(const QByteArray &line)
{
    LogState &s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    const QByteArray path = QFile::encodeName(s.currentLogPath);
    FILE *file = path.isEmpty() ? nullptr : std::fopen(path.constData(), "a+");
    if (!file) {
        // Printed directly, since a Qt warning here would come back through the handler and fail
        // again. The lost line is not counted.
        std::fprintf(stdout, "Log %s file not writable\n", path.constData());
        return;
    }
    std::fprintf(file, "%s", line.constData());
    std::fclose(file);
    ++s.logMessageCount;

    if (s.logRotationActive)
        return;
    s.logRotationActive = true;
    // Message 10,001 still goes into the old file, then the change follows and the count restarts
    // at 0.
    if (s.logMessageCount > ProgramLog::MessagesPerFile) {
        startNewLogFile();
        purgeOldLogFiles();
    }
    s.logRotationActive = false;
}

void startNewLogFile()
{
    LogState &s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    const QString folder = logFolder();
    QDir().mkdir(folder);

    // A file begun within the same second as an existing one gets a numbered
    // name instead of emptying it.
    const QString name = makeLogFileName();
    QString path = folder + QLatin1Char('/') + name;
    for (int n = 1; QFileInfo::exists(path); ++n) {
        QString numbered = name;
        // Inserted before ".txt": log_2024_01_31_10-20-30.txt becomes
        // log_2024_01_31_10-20-30_1.txt.
        numbered.insert(name.size() - 4, QStringLiteral("_%1").arg(n));
        path = folder + QLatin1Char('/') + numbered;
    }
    s.currentLogPath = path;
    std::fprintf(stdout, "\nSet log file to %s\n", QFile::encodeName(path).constData());
    // Creating the file at once lets the exists() check above see it if another change falls in
    // the same second.
    createLogFile();
}

void createLogFile()
{
    LogState &s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Append mode: an existing file is never emptied.
    const QByteArray path = QFile::encodeName(s.currentLogPath);
    if (FILE *file = std::fopen(path.constData(), "a+"))
        std::fclose(file);
    s.logMessageCount = 0;
}

QString makeLogFileName()
{
    const QDateTime t = now();
    QString name = QStringLiteral("log_") + t.toString(QStringLiteral("yyyy_MM_dd")) + QLatin1Char('_')
        + t.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(".txt");
    // Windows does not allow colons in file names; logFileTime turns the dashes back.
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    return name;
}

QDateTime logFileTime(const QString &filePath)
{
    const QString format = QLatin1String(NameTimeFormat);
    // Skips "log_" and takes 19 characters, so a "_1" suffix and the extension do not disturb the
    // time.
    QString text = QFileInfo(filePath).fileName().mid(4).left(format.size());
    text.replace(QLatin1Char('-'), QLatin1Char(':'));
    return QDateTime::fromString(text, format);
}

int compareLogFileAge(const LogFileAge &first, const LogFileAge &second)
{
    if (first.age < second.age)
        return -1;
    if (first.age > second.age)
        return 1;
    return 0;
}

void purgeOldLogFiles()
{
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    // Ages count back from the current file's start, not from now, so that file has age 0 and is
    // never removed.
    const QDateTime reference = logFileTime(state().currentLogPath);
    if (!reference.isValid())
        return;
    QDir folder(logFolder());
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    std::vector<LogFileAge> ages;
    for (const QFileInfo &entry : entries) {
        const QDateTime t = logFileTime(entry.fileName());
        // Files whose names hold no valid time are left alone.
        if (!t.isValid())
            continue;
        ages.push_back({t.secsTo(reference), entry.fileName()});
    }
    std::stable_sort(ages.begin(), ages.end(), [](const LogFileAge &a, const LogFileAge &b) {
        return compareLogFileAge(a, b) < 0;
    });
    // Youngest first, so indexes 0 to 4 are kept at any age. With ages of 0, 1, 2, 31, 32 and 33
    // days, only the last is removed.
    for (size_t i = ProgramLog::FilesAlwaysKept; i < ages.size(); ++i) {
        if (ages[i].age < ProgramLog::MaxFileAgeSeconds)
            continue;
        std::fprintf(stdout, " * * * * REMOVE  * * * * %s\n", QFile::encodeName(ages[i].fileName).constData());
        folder.remove(ages[i].fileName);
    }
}
