#include "ExperimentManager.h"

#include "Instrument.h"

#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "SettingsManager.h"
#include "Specimen.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <QHash>
#include <QMutexLocker>
#include <QSet>
#include <algorithm>

namespace {

QString restoreDirectory()
{
    return SettingsManager::instance().restorePath();
}

} // namespace

const char *const ExperimentManager::RefusedFolder = "refused";

ExperimentManager *ExperimentManager::instance()
{
    static ExperimentManager manager;
    return &manager;
}

ExperimentManager::ExperimentManager(QObject *parent) : QObject(parent) {}

ExperimentManager::~ExperimentManager()
{
    clearRecords();
}

// Records go, with their second-frame records. The specimens of records
// handed out stay, a resumed test is using them; those of records nobody
// took go with them, or every rescan would leave them behind.
void ExperimentManager::clearRecords()
{
    for (Experiment *record : m_experiments)
        deleteRecord(record);
    m_experiments.clear();
}

void ExperimentManager::deleteRecord(Experiment *record)
{
    const bool handedOut = m_handedOut.remove(record);
    if (Experiment *second = record->secondExperiment) {
        if (!handedOut)
            delete second->specimen;
        delete second;
    }
    if (!handedOut)
        delete record->specimen;
    delete record;
}

void ExperimentManager::scan()
{
    QStringList found;
    QVector<Refusal> refused;
    {
        QMutexLocker locker(&m_mutex);
        m_foundDuringScan.clear();
        m_refusedDuringScan.clear();
        const QStringList entries = RestoreFileNames::listRestoreFiles(restoreDirectory());
        clearRecords();
        qInfo().noquote() << Q_FUNC_INFO << "[ExperimentManager] Entry list:" << entries.join(QStringLiteral(", "));

        // The newest file of each instrument is kept; of several with the
        // newest time, the last by name. Files with an unreadable time are
        // always kept and read.
        QHash<QString, QString> keeperOf; // instrument -> kept entry
        QHash<QString, QDateTime> newestOf;
        for (const QString &entry : entries) {
            const QDateTime time = RestoreFileNames::startTime(entry);
            if (!time.isValid())
                continue;
            const QString key = RestoreFileNames::instrumentKey(entry);
            const auto newest = newestOf.constFind(key);
            if (newest == newestOf.constEnd() || time > *newest
                || (time == *newest && entry > keeperOf.value(key))) {
                newestOf.insert(key, time);
                keeperOf.insert(key, entry);
            }
        }
        QStringList resumeList;
        QStringList superseded;
        for (const QString &entry : entries) {
            const bool valid = RestoreFileNames::startTime(entry).isValid();
            if (valid && keeperOf.value(RestoreFileNames::instrumentKey(entry)) != entry)
                superseded << entry;
            else
                resumeList << entry;
        }

        QSet<QString> readOk;
        for (const QString &entry : resumeList) {
            readExperimentFile(entry);
            if (m_experiments.back()->unfinished)
                readOk.insert(entry);
        }

        // Superseded files go only once the file that supersedes them has
        // been read; no file that is kept, nor a companion of one, is touched.
        QStringList keep = resumeList;
        for (const QString &entry : resumeList)
            keep << RestoreFileNames::companionCandidates(entry);
        for (const QString &entry : superseded) {
            const QString keeper = keeperOf.value(RestoreFileNames::instrumentKey(entry));
            if (readOk.contains(keeper)) {
                removeExperimentFiles(entry, keep);
            } else {
                qWarning().noquote() << Q_FUNC_INFO << "[ExperimentManager] keeping" << entry << "since" << keeper
                                     << "could not be read";
            }
        }

        qInfo().noquote() << Q_FUNC_INFO << "[ExperimentManager] experiments to resume:"
                          << resumeList.join(QStringLiteral(", "));
        qInfo().noquote() << Q_FUNC_INFO << "[ExperimentManager] Scan finished. ExperimentsFound:";
        for (const Experiment *record : m_experiments) {
            const QString refusal = m_refusedDuringScan.value(record);
            if (refusal.isEmpty())
                qInfo().noquote() << Q_FUNC_INFO << "[ExperimentManager]" << record->fileName;
            else
                qInfo().noquote() << Q_FUNC_INFO << "[ExperimentManager]" << record->fileName
                                  << "- not offered for resuming:" << refusal;
        }
        // A refused file goes aside: kept for whoever wants to see it, but
        // neither counted nor read again, nor holding its instrument.
        for (auto it = m_experiments.begin(); it != m_experiments.end();) {
            const auto refusal = m_refusedDuringScan.constFind(*it);
            if (refusal == m_refusedDuringScan.constEnd()) {
                ++it;
                continue;
            }
            refused.append({(*it)->instrumentName, (*it)->fileName, *refusal, setAside((*it)->fileName)});
            deleteRecord(*it);
            it = m_experiments.erase(it);
        }
        m_refusedDuringScan.clear();
        found.swap(m_foundDuringScan);
    }
    // An interrupted test may have left a drive running at the speed it was
    // given; it stops now rather than when the operator resumes the test.
    found.removeDuplicates();
    for (const QString &name : qAsConst(found)) {
        const QString note = haltDrivesOf(name);
        if (note.isEmpty())
            continue;
        QMutexLocker locker(&m_mutex);
        for (Experiment *record : m_experiments) {
            if (record->instrumentName == name)
                record->drivesNote = note;
        }
    }
    // Emitted with the mutex released: a directly connected slot may call the
    // store.
    for (const QString &name : qAsConst(found))
        emit experimentFound(name);
    for (const Refusal &refusal : qAsConst(refused))
        emit restoreFileRefused(refusal.instrumentName, refusal.fileName, refusal.reason, refusal.setAsidePath);
    emit scanFinished();
}

void ExperimentManager::readExperimentFile(const QString &fileName)
{
    RestoreFileReader reader(restoreDirectory());
    bool opened = false;
    bool isDouble = false;
    Experiment *record = reader.readFile(fileName, &opened, &isDouble);
    if (isDouble) {
        readDoubleExperimentFile(fileName.left(fileName.size() - 4));
        return;
    }
    if (opened && record->unfinished)
        m_foundDuringScan << record->instrumentName;
    if (!record->unfinished)
        m_refusedDuringScan.insert(record, reader.refusal());
    m_experiments.push_back(record);
}

void ExperimentManager::readDoubleExperimentFile(const QString &fileName)
{
    RestoreFileReader reader(restoreDirectory());
    bool opened = false;
    Experiment *record = reader.readDoubleFile(fileName, &opened);
    if (opened && record->unfinished)
        m_foundDuringScan << record->instrumentName;
    if (!record->unfinished)
        m_refusedDuringScan.insert(record, reader.refusal());
    m_experiments.push_back(record);
}

// Deletes a restore file and its companions, but none of the names in keep;
// failures are ignored.
void ExperimentManager::removeExperimentFiles(const QString &fileName, const QStringList &keep)
{
    const QString directory = restoreDirectory();
    QStringList names{fileName};
    names << RestoreFileNames::companionCandidates(fileName);
    for (const QString &name : qAsConst(names)) {
        if (!keep.contains(name))
            QFile::remove(directory + '/' + name);
    }
}

QString ExperimentManager::setAside(const QString &fileName)
{
    QDir directory(restoreDirectory());
    const QString folder = QString::fromLatin1(RefusedFolder);
    if (!directory.mkpath(folder)) {
        qWarning().noquote() << Q_FUNC_INFO << "[ExperimentManager] cannot make" << directory.filePath(folder);
        return QString();
    }
    // A file of the same name set aside before keeps its place.
    QString prefix;
    for (int n = 1; QFileInfo::exists(directory.filePath(folder + '/' + prefix + fileName)); ++n)
        prefix = QStringLiteral("%1-").arg(n);
    QStringList names{fileName};
    names << RestoreFileNames::companionCandidates(fileName);
    QString moved;
    for (const QString &name : qAsConst(names)) {
        if (!directory.exists(name))
            continue;
        const QString target = folder + '/' + prefix + name;
        if (directory.rename(name, target)) {
            if (name == fileName)
                moved = directory.filePath(target);
        } else {
            qWarning().noquote() << Q_FUNC_INFO << "[ExperimentManager] cannot move" << name << "to" << target;
        }
    }
    qInfo().noquote() << Q_FUNC_INFO << "[ExperimentManager] refused file" << fileName << "set aside as" << moved;
    return moved;
}

ExperimentManager::Experiment ExperimentManager::checkForUnfinished(const QString &instrName)
{
    QMutexLocker locker(&m_mutex);
    for (const Experiment *record : m_experiments) {
        if (record->instrumentName == instrName) {
            qInfo().noquote() << Q_FUNC_INFO << "[ExperimentManager] Unfinished Experiment Found!";
            m_handedOut.insert(record);
            return *record;
        }
    }
    return Experiment();
}

ExperimentManager::Experiment ExperimentManager::unfinishedRecord(const QString &instrName)
{
    QMutexLocker locker(&m_mutex);
    for (const Experiment *record : m_experiments) {
        if (record->instrumentName == instrName) {
            Experiment look = *record;
            look.specimen = nullptr;
            look.secondExperiment = nullptr;
            return look;
        }
    }
    return Experiment();
}

int ExperimentManager::experimentCount()
{
    QMutexLocker locker(&m_mutex);
    // A test that ended (or whose files were deleted) is no longer unfinished,
    // whether or not a rescan has dropped its record yet.
    const QDir directory(restoreDirectory());
    // A test that runs waits for nobody: it counts once it runs no longer
    // and its file is still there, whether it was found by the search or
    // began since.
    int count = 0;
    for (const Experiment *record : m_experiments) {
        if (waitsLocked(*record, directory))
            ++count;
    }
    return count + laterRecordsLocked().size();
}

bool ExperimentManager::waitsLocked(const Experiment &record, const QDir &directory) const
{
    return !record.fileName.isEmpty() && !m_closing.contains(record.fileName) && directory.exists(record.fileName)
           && !runsTest(record.instrumentName);
}

void ExperimentManager::setClosing(const QString &fileName, bool closing)
{
    if (fileName.isEmpty())
        return;
    {
        QMutexLocker locker(&m_mutex);
        if (m_closing.contains(fileName) == closing)
            return;
        if (closing)
            m_closing.insert(fileName);
        else
            m_closing.remove(fileName);
    }
    emit closingChanged();
}

QStringList ExperimentManager::waitingInstruments()
{
    QMutexLocker locker(&m_mutex);
    const QDir directory(restoreDirectory());
    QStringList waiting;
    for (const Experiment *record : m_experiments) {
        if (waitsLocked(*record, directory) && !waiting.contains(record->instrumentName))
            waiting << record->instrumentName;
    }
    return waiting + laterRecordsLocked();
}

bool ExperimentManager::runsTest(const QString &instrName) const
{
    const Instrument *instrument = m_instrumentLookup ? m_instrumentLookup(instrName) : nullptr;
    return instrument && instrument->state() == Instrument::Running;
}

QStringList ExperimentManager::laterRecordsLocked() const
{
    QStringList later;
    if (!m_instrumentLookup)
        return later;
    const QDir directory(restoreDirectory());
    for (const QString &entry : RestoreFileNames::listRestoreFiles(restoreDirectory())) {
        const QString name = RestoreFileNames::instrumentKey(entry);
        if (m_closing.contains(entry) || later.contains(name) || !m_instrumentLookup(name) || runsTest(name))
            continue;
        // A record whose file has gone (its test ended) does not stand for
        // a test the instrument began since, as a failed stage's record.
        const bool recorded = std::any_of(m_experiments.begin(), m_experiments.end(),
                                          [&name, &directory](const Experiment *record) {
                                              return record->instrumentName == name && !record->fileName.isEmpty()
                                                     && directory.exists(record->fileName);
                                          });
        if (!recorded)
            later << name;
    }
    return later;
}

void ExperimentManager::setUnfinished(bool value, const QString &instrName)
{
    QMutexLocker locker(&m_mutex);
    for (Experiment *record : m_experiments) {
        if (record->instrumentName == instrName)
            record->setUnfinished(value);
    }
}

bool ExperimentManager::remove_experiment(const QString &instrName)
{
    QMutexLocker locker(&m_mutex);
    for (auto it = m_experiments.begin(); it != m_experiments.end(); ++it) {
        if ((*it)->instrumentName == instrName) {
            qInfo().noquote() << Q_FUNC_INFO
                              << QStringLiteral("[ExperimentManager::remove_experiment] Unfinished Experiment <%1> Found!")
                                     .arg(instrName);
            deleteRecord(*it);
            m_experiments.erase(it);
            locker.unlock();
            // Given up: the test will not run again to stop what it left moving.
            haltDrivesOf(instrName);
            return true;
        }
    }
    return false;
}

void ExperimentManager::setInstrumentLookup(InstrumentLookup lookup)
{
    m_instrumentLookup = std::move(lookup);
}

QString ExperimentManager::haltDrivesOf(const QString &instrName)
{
    Instrument *instrument = m_instrumentLookup ? m_instrumentLookup(instrName) : nullptr;
    if (!instrument || instrument->state() == Instrument::Running)
        return QString();
    instrument->haltFreeDrives();
    // The regulators are left as the board has them: whether one still holds
    // a load (a controller restarted meanwhile holds none) is for the resume
    // to read, not for this note to promise.
    const QString note = tr("Найдено незавершенное испытание прибора %1: приводы остановлены до его продолжения; "
                            "регуляторы не отключались")
                             .arg(instrName);
    qWarning().noquote() << Q_FUNC_INFO << note;
    return note;
}

void ExperimentManager::clearExperimentFiles()
{
    clearExperimentFiles(QStringList());
}

int ExperimentManager::clearExperimentFiles(const QStringList &keptInstruments)
{
    QMutexLocker locker(&m_mutex);
    const QStringList entries = RestoreFileNames::listRestoreFiles(restoreDirectory());
    int removed = 0;
    for (const QString &entry : entries) {
        // A running test rewrites its file only at its next step: without it
        // a crash before then would leave nothing to resume.
        if (keptInstruments.contains(entry.section(QLatin1Char('-'), 0, 0)))
            continue;
        removeExperimentFiles(entry);
        ++removed;
    }
    return removed;
}
