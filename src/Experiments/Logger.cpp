#include "Logger.h"

#include "FileWrites.h"
#include "SettingsManager.h"
#include "SetupKeys.h"
#include "TestClock.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// The series whose last values fill columns 4 to 13 of a data row.
const char *const RowSeries[] = {"VerticalPressure", "ShearPressure", "CellPressure", "PorePressure",
                                 "PorePressureAux",  "VerticalDeform", "ShearDeform", "CellVolume",
                                 "PoreVolume",       "Epsilon3"};

QString formatNumber(double value, bool decimalComma)
{
    QString text = QString::number(value, 'f', 3);
    if (decimalComma)
        text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

// Highest suffix tried before giving up on a free name for a new data file.
constexpr int MaxNameSuffix = 10000;

} // namespace

Logger::Logger(QJsonObject *experimentDescription, QObject *parent)
    : QObject(parent), m_experiment(experimentDescription), m_logModel(new LogModel(this))
{
    m_saveTimer.setInterval(ExperimentFileSavePeriodMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &Logger::saveExperimentFile);
}

Logger::~Logger()
{
    if (m_file.isOpen())
        m_file.close();
}

void Logger::addCurve(const QString &name)
{
    m_curves.insert(name, new ExperimentData(this));
}

void Logger::addCurves(const QStringList &names)
{
    for (const QString &name : names)
        addCurve(name);
}

ExperimentData *Logger::curve(const QString &name) const
{
    return m_curves.value(name, nullptr);
}

void Logger::breakCurves()
{
    for (ExperimentData *series : qAsConst(m_curves))
        series->markBreak();
}

void Logger::addPoint(const QString &name, double value, const QDateTime &time)
{
    if (ExperimentData *series = curve(name))
        series->addPoint(value, time);
}

double Logger::lastValue(const QString &name) const
{
    const ExperimentData *series = curve(name);
    if (!series || series->isEmpty())
        return std::nan("");
    return series->lastPoint().value;
}

QStringList Logger::dataFileColumns()
{
    return {"Time",
            "Mode",
            "Step",
            "VerticalPressure_kPa",
            "ShearPressure_kPa",
            "CellPressure_kPa",
            "PorePressure_kPa",
            "PorePressureAux_kPa",
            "VerticalDeform_mm",
            "ShearDeform_mm",
            "CellVolume_mm3",
            "PoreVolume_mm3",
            "Epsilon3"};
}

QString Logger::safeFileToken(const QString &text)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString token = text;
    for (QChar &c : token) {
        if (refused.contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    // Leading dots would name the folder itself, its parent or a hidden file.
    for (int i = 0; i < token.size() && token.at(i) == QLatin1Char('.'); ++i)
        token[i] = QLatin1Char('_');
    return token;
}

// The folder part of a relative name of a file inside the data folder
// ("chain/name" gives "chain"), or empty when the name has none or would
// leave the folder: an absolute name, an empty, hidden or parent segment, or
// a character a file name may not hold.
QString Logger::dataSubfolder(const QString &fileName)
{
    const int slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QString();
    const QStringList segments = fileName.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (segment.isEmpty() || safeFileToken(segment) != segment)
            return QString();
    }
    return fileName.left(slash);
}

QString Logger::setupFilePath(const QString &directoryName)
{
    return SettingsManager::instance().testDataPath() + "/" + directoryName + "/experiment.json";
}

bool Logger::isChainedStage() const
{
    return m_experiment && m_experiment->value(SetupKeys::MasterTemplate).toVariant().toString() == SetupKeys::Yes;
}

// The key under which a chained stage stores its data file's name, by the
// class of the experiment that owns the logger.
QString Logger::experimentKey() const
{
    const QObject *owner = parent();
    if (!owner)
        return QString();
    for (const char *name : {"TriaxialConsolidationExperiment", "TriaxialConsolidationAltExperiment",
                             "TriaxialShearExperiment", "TriaxialSaturationExperiment",
                             "CompressionDoubleExperiment"}) {
        if (owner->inherits(name))
            return QString::fromLatin1(name);
    }
    return QString();
}

bool Logger::open(const QString &givenName)
{
    // Rows of the file before that still wait for confirmation go with it.
    dropUnconfirmedRows();
    m_closeWhenConfirmed = false;
    if (m_file.isOpen())
        close();
    m_lastRowTime = -1.0;
    m_openFailure.clear();

    const QString dataFolder = SettingsManager::instance().testDataPath();
    if (dataFolder.isEmpty()) {
        return refuseOpen(tr("Не задана папка данных испытаний (testDataPath): файл \"%1\" не создан").arg(givenName),
                          tr("не задана папка данных испытаний"));
    }
    // The run this one runs again, when it is one (runAgainName takes it).
    const QString runsAgain = m_restored ? QString() : m_runAgainOf;
    const QString fileName = runAgainName(givenName);
    // A resumed test names its file as relativeFileName gave it, with the
    // folder of its chain: that file is opened where it is, so that the test
    // keeps one data file. Any other name stays a single name in the folder.
    const QString subfolder = dataSubfolder(fileName);
    const QString name = safeFileToken(subfolder.isEmpty() ? fileName : fileName.mid(subfolder.size() + 1));
    if (name.isEmpty())
        return refuseOpen(tr("Пустое имя файла данных испытания"), tr("пустое имя файла"));
    if (subfolder.isEmpty() && name != fileName)
        qWarning().noquote() << Q_FUNC_INFO << "file name" << fileName << "written as" << name;

    const bool chained = isChainedStage();
    QString folder = dataFolder;
    if (!subfolder.isEmpty()) {
        if (chained)
            m_directoryName = subfolder;
        folder += "/" + subfolder;
        if (!QDir(folder).exists() && !QDir(dataFolder).mkpath(subfolder))
            qWarning().noquote() << Q_FUNC_INFO << "cannot create the folder" << folder;
    } else if (chained) {
        const QString directory = safeFileToken(m_directoryName);
        if (directory != m_directoryName)
            qWarning().noquote() << Q_FUNC_INFO << "directory name" << m_directoryName << "written as" << directory;
        m_directoryName = directory;
        // Without a folder of its own the file stays a name in the data folder.
        if (!directory.isEmpty())
            folder += "/" + directory;
    }
    const QString basePath = folder + "/" + name;
    const bool opened = m_restored ? openForAppend(basePath + ".csv") : openNewFile(basePath);
    if (!opened) {
        // The operator's reason first: a folder that is not there.
        const QString reason = QDir(folder).exists()
                                   ? m_file.errorString()
                                   : tr("папка \"%1\" не найдена").arg(QDir::toNativeSeparators(folder));
        return refuseOpen(tr("Невозможно создать файл \"%1\": %2").arg(basePath + ".csv", reason), reason);
    }
    m_dataFolder = dataFolder;
    qDebug().noquote() << Q_FUNC_INFO << "data file" << m_file.fileName();
    if (!m_restored) {
        // A fresh test has no earlier runs; a run again that writes a file
        // of its own leaves the failed run's beside it, the test's time and
        // its outages going on.
        if (runsAgain.isEmpty()) {
            m_earlierFiles.clear();
            m_outages.clear();
        } else if (runsAgain != relativeFileName() && !m_earlierFiles.contains(runsAgain)) {
            m_earlierFiles.append(runsAgain);
        }
    }

    if (chained) {
        const QString key = experimentKey();
        if (!key.isEmpty())
            listDataFile(key, QFileInfo(m_file.fileName()).fileName());
        saveExperimentFile();
        m_saveTimer.start();
    }
    return true;
}

bool Logger::refuseOpen(const QString &message, const QString &reason)
{
    m_openFailure = reason;
    warning(message);
    return false;
}

QString Logger::runAgainName(const QString &fileName)
{
    const QString earlier = std::exchange(m_runAgainOf, QString());
    if (earlier.isEmpty() || m_restored)
        return fileName;
    const QString path = SettingsManager::instance().testDataPath() + QLatin1Char('/') + earlier + ".csv";
    QFile file(path);
    const QByteArray header = dataFileColumns().join('\t').toUtf8() + '\n';
    // More than the header, or no file to read: the earlier rows stay where they are.
    if (!file.open(QIODevice::ReadOnly) || file.size() > header.size() || !header.startsWith(file.readAll()))
        return fileName;
    file.close();
    if (!file.remove()) {
        qWarning().noquote() << Q_FUNC_INFO << "cannot remove" << path << file.errorString();
        return fileName;
    }
    qInfo().noquote() << Q_FUNC_INFO << "the run again writes into" << path << "which held no row";
    return earlier;
}

// The stage's key names the file it writes now; the files of its earlier
// runs (a run again after a failure writes a file of its own) stay listed
// under "<key>_1", "<key>_2", ... in the order they were written.
void Logger::listDataFile(const QString &key, const QString &fileName)
{
    const QString listed = m_experiment->value(key).toString();
    if (!listed.isEmpty() && listed != fileName) {
        bool known = false;
        int earlier = 1;
        for (;; ++earlier) {
            const QJsonValue kept = m_experiment->value(QStringLiteral("%1_%2").arg(key).arg(earlier));
            if (kept.isUndefined())
                break;
            known = known || kept.toString() == listed;
        }
        if (!known)
            m_experiment->insert(QStringLiteral("%1_%2").arg(key).arg(earlier), listed);
    }
    m_experiment->insert(key, fileName);
}

// A new data file with its header. An existing file is never truncated: the
// next free name with a numeric suffix is taken instead.
bool Logger::openNewFile(const QString &basePath)
{
    m_appending = false;
    for (int suffix = 1; suffix <= MaxNameSuffix; ++suffix) {
        const QString path = suffix == 1 ? basePath + ".csv" : QString("%1_%2.csv").arg(basePath).arg(suffix);
        if (QFileInfo::exists(path))
            continue;
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            if (QFileInfo::exists(path))
                continue; // taken meanwhile
            return false;
        }
        return writeHeader();
    }
    m_file.setFileName(basePath + ".csv");
    return false;
}

// The header into the data file just created; a file that cannot take it
// is removed again.
bool Logger::writeHeader()
{
    const QByteArray header = dataFileColumns().join('\t').toUtf8() + '\n';
    if (m_file.write(header) == header.size())
        return true;
    m_file.close();
    m_file.remove();
    return false;
}

// Appends to the file of a resumed experiment; the whole rows already there
// are never rewritten. A last row cut short (the program killed while it was
// written) is no data point: it is cut off at the line end before it, and
// the program log keeps what it held. A header cut short (or never written)
// is written again whole.
bool Logger::openForAppend(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        // The rows of the first run are gone (or never reached the disk): the
        // resumed rows start a file of their own name, readable with its header.
        warning(tr("Файл данных \"%1\" не найден: записи продолжаются в новом файле с заголовком").arg(path));
        m_appending = false;
        m_file.setFileName(path);
        return m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered) && writeHeader();
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    m_appending = true;
    m_rowsWritten = 0;
    const qint64 size = m_file.size();
    // The place after the last line feed: the tail of a file is read back
    // until one is found.
    qint64 whole = 0;
    for (qint64 end = size; end > 0 && whole == 0;) {
        const qint64 begin = std::max<qint64>(0, end - 4096);
        if (!m_file.seek(begin))
            break;
        const QByteArray chunk = m_file.read(end - begin);
        const int lineEnd = chunk.lastIndexOf('\n');
        if (lineEnd >= 0)
            whole = begin + lineEnd + 1;
        end = begin;
    }
    if (whole < size) {
        m_file.seek(whole);
        qWarning().noquote() << Q_FUNC_INFO << path << "ends with a line cut short, cut off at byte" << whole << ":"
                             << QString::fromUtf8(m_file.read(size - whole));
        if (!m_file.resize(whole)) {
            m_file.close();
            return false;
        }
    }
    if (!m_file.seek(whole))
        return false;
    return whole > 0 || writeHeader();
}

bool Logger::writeDataRow(double time, const QString &mode, int step)
{
    noteClockChange();
    if (!m_file.isOpen())
        return false;
    const bool decimalComma = SettingsManager::instance().digitSeparate();
    QString row = formatNumber(time, decimalComma);
    row += QLatin1Char('\t') + mode + QLatin1Char('\t') + QString::number(step);
    for (const char *series : RowSeries) {
        row += QLatin1Char('\t');
        row += formatNumber(lastValue(QLatin1String(series)), decimalComma);
    }
    row += QLatin1Char('\n');
    ++m_rowsWritten;
    m_lastRowTime = std::max(m_lastRowTime, time);
    if (m_confirmationAsk) {
        m_unconfirmedRows.append({time, row.toUtf8()});
        m_confirmationAsk();
        return false;
    }
    return queueRow(time, row.toUtf8());
}

void Logger::confirmRows()
{
    const QVector<HeldRow> rows = std::exchange(m_unconfirmedRows, {});
    for (const HeldRow &row : rows) {
        if (m_file.isOpen())
            queueRow(row.time, row.bytes);
    }
    if (std::exchange(m_closeWhenConfirmed, false))
        closeFile();
}

int Logger::dropUnconfirmedRows()
{
    const int dropped = m_unconfirmedRows.size();
    if (dropped > 0)
        qWarning().noquote() << programLogPrefix(Q_FUNC_INFO, __FILE__, __LINE__) << dropped
                             << "row(s) from" << m_unconfirmedRows.first().time << "min let go: the board restarted"
                             << "before its identity confirmed them";
    m_unconfirmedRows.clear();
    if (std::exchange(m_closeWhenConfirmed, false))
        closeFile();
    return dropped;
}

bool Logger::queueRow(double time, const QByteArray &bytes)
{
    if (m_heldRows.size() >= MaxHeldRows) {
        const HeldRow &oldest = m_heldRows.first();
        if (m_droppedRows == 0)
            m_droppedFrom = oldest.time;
        m_droppedTo = oldest.time;
        ++m_droppedRows;
        m_heldRows.removeFirst();
    }
    m_heldRows.append({time, bytes});
    return writeHeldRows();
}

qint64 Logger::msToNextRowTime(const QDateTime &t) const
{
    if (m_lastRowTime < 0.0 || !m_startTime.isValid())
        return 0;
    // The whole seconds since the start that a row needs to come after the last.
    const double lastSeconds = m_lastRowTime * 60.0 - m_timeOffset.toSeconds();
    const qint64 needed = qint64(std::floor(lastSeconds + 1e-6)) + 1;
    return std::max<qint64>(0, t.msecsTo(m_startTime.addSecs(needed)));
}

// The kept rows in their order, each in one write: a row the file takes in
// part is cut off again at the line end before it, so the next try starts
// on a line of its own. True when every row is in the file.
bool Logger::writeHeldRows()
{
    int written = 0;
    QString reason;
    while (written < m_heldRows.size()) {
        const QByteArray &bytes = m_heldRows.at(written).bytes;
        const qint64 before = m_file.size();
        if (FileWrites::write(m_file, bytes, &reason) == bytes.size()) {
            ++written;
            continue;
        }
        if (m_file.size() != before && !(m_file.resize(before) && m_file.seek(before)))
            qWarning().noquote() << Q_FUNC_INFO << m_file.fileName() << "a row written in part is not cut off:"
                                 << m_file.errorString();
        break;
    }
    const bool outage = written < m_heldRows.size();
    const bool wasKept = m_heldRows.size() > 1 || m_dataFileFault;
    const double keptFrom = m_heldRows.first().time;
    m_heldRows.remove(0, written);
    if (outage) {
        if (!m_dataFileFault) {
            m_dataFileFault = true;
            reportWriteFault(tr("%1: файл данных \"%2\" не принимает строки с %3 мин. Испытание продолжается; "
                                "строки хранятся и будут записаны, когда запись станет возможной")
                                 .arg(FileWrites::describe(reason), m_file.fileName())
                                 .arg(keptFrom, 0, 'f', 3));
        }
        return false;
    }
    if (wasKept && m_dataFileFault) {
        m_dataFileFault = false;
        info(tr("Запись в файл данных \"%1\" возобновлена: отложенные строки с %2 мин записаны")
                 .arg(m_file.fileName())
                 .arg(keptFrom, 0, 'f', 3));
    }
    if (m_droppedRows > 0)
        stateHeldRowsAsGap();
    return true;
}

// The rows that did not reach the file, stated once with their times.
void Logger::stateHeldRowsAsGap()
{
    double from = m_droppedRows > 0 ? m_droppedFrom : m_heldRows.value(0).time;
    double to = m_heldRows.isEmpty() ? m_droppedTo : m_heldRows.last().time;
    const int rows = m_droppedRows + m_heldRows.size();
    if (rows == 0)
        return;
    warning(tr("В файле данных \"%1\" нет %2 строк: пропуск с %3 по %4 мин")
                .arg(m_file.fileName())
                .arg(rows)
                .arg(from, 0, 'f', 3)
                .arg(to, 0, 'f', 3));
    m_droppedRows = 0;
}

void Logger::close()
{
    const bool wasSaving = m_saveTimer.isActive();
    m_saveTimer.stop();
    // What was put into the set-up object since the last tick is kept too.
    if (wasSaving)
        saveExperimentFile();
    if (!m_unconfirmedRows.isEmpty()) {
        // The last rows wait for the board's identity: the file closes once they are settled.
        m_closeWhenConfirmed = true;
        return;
    }
    closeFile();
}

void Logger::closeFile()
{
    if (m_file.isOpen()) {
        if (!m_heldRows.isEmpty() && !writeHeldRows()) {
            stateHeldRowsAsGap();
            m_heldRows.clear();
        }
        m_file.close();
    }
    m_dataFileFault = false;
}

void Logger::reportWriteFault(const QString &message, const char *function, const char *file, int line)
{
    warning(message, function, file, line);
    emit writeFault(message);
}

QString Logger::relativeFileName() const
{
    QString path = m_file.fileName();
    if (path.isEmpty())
        return QString();
    const QString prefix = m_dataFolder + "/";
    if (!m_dataFolder.isEmpty() && path.startsWith(prefix))
        path.remove(0, prefix.size());
    path.chop(4);
    return path;
}

QString Logger::info(const QString &message, const char *function, const char *file, int line)
{
    m_logModel->info(message);
    qInfo().noquote() << programLogPrefix(function, file, line) << message;
    return message;
}

QString Logger::warning(const QString &message, const char *function, const char *file, int line)
{
    m_logModel->warning(message);
    qWarning().noquote() << programLogPrefix(function, file, line) << message;
    return message;
}

QString Logger::notice(const QString &message, const char *function, const char *file, int line)
{
    m_logModel->info(message);
    qWarning().noquote() << programLogPrefix(function, file, line) << message;
    return message;
}

// "<instrument> <source file>:<line> <function>()": the caller's own source
// place stands for its signature, which a default argument cannot see.
QString Logger::programLogPrefix(const char *function, const char *file, int line) const
{
    QString place;
    if (file)
        place = QFileInfo(QString::fromUtf8(file)).fileName() + QLatin1Char(':') + QString::number(line) + QLatin1Char(' ');
    place += function ? QString::fromLatin1(function) + QLatin1String("()") : QStringLiteral("Logger");
    const QString name = m_instrumentName ? m_instrumentName() : QString();
    return name.isEmpty() ? place : name + QLatin1Char(' ') + place;
}

void Logger::noteClockChange()
{
    const int changes = TestClock::changeCount();
    if (changes != m_clockChanges) {
        m_clockChanges = changes;
        if (m_startTime.isValid()) {
            const qint64 moved = TestClock::lastChangeSeconds();
            warning(tr("Часы компьютера переведены %1 на %2 с; время испытания отсчитывается без скачка")
                        .arg(moved < 0 ? tr("назад") : tr("вперёд"))
                        .arg(std::abs(moved)));
        }
    }
}

// A change of the clock before the start is not the test's.
void Logger::setStartTime(const QDateTime &time)
{
    m_startTime = time;
    // The rows before counted from another start.
    m_lastRowTime = -1.0;
    TestClock::now();
    m_clockChanges = TestClock::changeCount();
}

Measurements::TimeInterval Logger::elapsedTime(const QDateTime &t) const
{
    const qint64 seconds = m_startTime.isValid() ? m_startTime.secsTo(t) : 0;
    return m_timeOffset + Measurements::TimeInterval(double(seconds));
}

void Logger::saveExperimentFile()
{
    if (!m_experiment)
        return;
    const QString dataFolder = SettingsManager::instance().testDataPath();
    if (dataFolder.isEmpty()) {
        qDebug().noquote() << Q_FUNC_INFO << "no data folder set: experiment.json not written";
        return;
    }
    const QString path = setupFilePath(m_directoryName);
    QString reason;
    if (FileWrites::replace(path, QJsonDocument(*m_experiment).toJson(QJsonDocument::Indented), &reason)) {
        if (m_setupFileFault) {
            m_setupFileFault = false;
            info(tr("Описание испытания \"%1\" снова записано").arg(path));
        }
        return;
    }
    if (!m_setupFileFault) {
        m_setupFileFault = true;
        reportWriteFault(tr("%1: описание испытания \"%2\" не записано; записанное ранее сохранено")
                             .arg(FileWrites::describe(reason), path));
    }
}
