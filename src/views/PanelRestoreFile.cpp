/*
 * Keeps one running test's restore file on disk, from naming it to deleting it. Naming fixes the
 * folder and file name, and the writes, paths and removal that follow work from that stored pair.
 * A write hands the document and its companions to RestoreFileWriter, and two mutable flags carry
 * over between writes so that a lasting condition is told once, not at every write. Deletion is
 * immediate or delayed, the delayed one working on a copy of this object.
 */
#include "PanelRestoreFile.h"

#include "FileWrites.h"
#include "Logger.h"
#include "RestoreFileNames.h"
#include "SettingsManager.h"
#include "TemplateSection.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QTimer>

PanelRestoreFile::PanelRestoreFile(QString tag)
    : m_tag(std::move(tag))
{
}

QString PanelRestoreFile::folder()
{
    return SettingsManager::instance().restorePath();
}

void PanelRestoreFile::create(const QString &instrument, ExperimentType type)
{
    const QString code = RestoreFileNames::testCode(int(type));
    setName(RestoreFileNames::restoreFileName(instrument, QDateTime::currentDateTime(), code));
}

// Both ways of naming a file end here, so a new test starts with its notices unspent: its first
// failed write is told even if the previous test's last one failed too.
void PanelRestoreFile::setName(const QString &name)
{
    m_directory = folder();
    m_name = name;
    m_writeFault = false;
    m_movedNoted = false;
}

QString PanelRestoreFile::path() const
{
    return isEmpty() ? QString() : m_directory + QLatin1Char('/') + m_name;
}

QString PanelRestoreFile::companionPath() const
{
    return m_directory + QLatin1Char('/') + companionName();
}

QString PanelRestoreFile::companionName() const
{
    // Cuts the last four characters, so the name must end in a dot and three letters: "a.xml"
    // gives "a-template.xml".
    return m_name.left(m_name.size() - 4) + QStringLiteral("-template.xml");
}

bool PanelRestoreFile::write(const ExperimentManager::Experiment &status, ExperimentType type,
                             const QByteArray &section, const QString &instrument) const
{
    if (isEmpty())
        return false;
    // The companion is stored under the record's templateName, while remove() deletes
    // companionName(); the two must agree for the companion to go with its restore file.
    const QByteArray companion =
        RestoreFileWriter::companionHead(int(type)) + section + QByteArray(TemplateSection::ClosingTag);
    return write(RestoreFileWriter::singleDocument(status), {{status.templateName, companion}}, instrument);
}

bool PanelRestoreFile::write(const QByteArray &document, const QVector<RestoreFileWriter::Companion> &companions,
                             const QString &instrument) const
{
    if (isEmpty())
        return false;
    if (!m_movedNoted && folder() != m_directory) {
        m_movedNoted = true;
        if (Logger *logger = currentLogger())
            logger->info(QObject::tr("Папка файлов восстановления изменена; файлы этого испытания записываются "
                                     "в прежнюю папку \"%1\"")
                             .arg(m_directory));
    }
    QString error;
    if (RestoreFileWriter::write(m_directory, m_name, document, companions, &error)) {
        if (m_writeFault) {
            m_writeFault = false;
            if (Logger *logger = currentLogger())
                logger->info(QObject::tr("Файл восстановления \"%1\" снова записан").arg(path()));
        }
        return true;
    }
    // Every failure reaches the program log; the operator's message below waits for the flag,
    // which a successful write resets.
    qWarning().noquote() << instrument << QStringLiteral("[%1] restore file").arg(m_tag) << path()
                         << "not written:" << error;
    if (!m_writeFault) {
        m_writeFault = true;
        report(QObject::tr("%1: файл восстановления \"%2\" не записан, остаётся записанный ранее. "
                           "Перезапуск программы сейчас потеряет ход испытания")
                   .arg(FileWrites::describe(error), path()));
    }
    return false;
}

Logger *PanelRestoreFile::currentLogger() const
{
    return m_logger ? m_logger() : nullptr;
}

void PanelRestoreFile::report(const QString &message) const
{
    if (Logger *logger = currentLogger())
        logger->reportWriteFault(message);
    else
        qWarning().noquote() << QStringLiteral("[%1]").arg(m_tag) << message;
}

void PanelRestoreFile::remove() const
{
    if (isEmpty())
        return;
    QFile::remove(path());
    QFile::remove(companionPath());
}

void PanelRestoreFile::removeLater(QObject *context, int delayMs, std::function<bool()> keep) const
{
    if (isEmpty())
        return;
    // The names as they are now: a later create() names another test.
    const PanelRestoreFile files = *this;
    // Till then the file stands for a test that is over, not for one that
    // waits; the mark goes with the wait, also when the panel goes first.
    ExperimentManager *records = ExperimentManager::instance();
    records->setClosing(files.name(), true);
    // A child of the context that stands for the wait: if the context dies first, the timer's call
    // is dropped and the destroyed signal still clears the mark.
    auto *wait = new QObject(context);
    QObject::connect(wait, &QObject::destroyed, records, [records, name = files.name()] {
        records->setClosing(name, false);
    });
    QTimer::singleShot(delayMs, wait, [wait, files, keep = std::move(keep)] {
        // Asked when the delay ends, not when it was set; with no function given the files are
        // deleted.
        if (!keep || !keep())
            files.remove();
        wait->deleteLater();
    });
}
