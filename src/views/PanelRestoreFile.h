#pragma once

// The restore file a panel keeps while its test runs, with its companion
// template files. The panel describes where the test stands; this class names
// the files, commits them through RestoreFileWriter (companions first, the
// restore file last) and deletes them when the test is over. The files stay
// in the folder they were named in: a change of the folder setting while the
// test runs moves nothing. A write that fails is told to the operator through
// the test's logger, once until a write succeeds again.

#include "ExperimentManager.h"
#include "ExperimentType.h"
#include "RestoreFileWriter.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>

class Logger;

class PanelRestoreFile
{
public:
    // `tag` names the panel in the program log.
    explicit PanelRestoreFile(QString tag);

    // The folder of restore files (setting "restorePath").
    static QString folder();
    // The folder this test's files were named in; empty before create() or
    // setName().
    QString directory() const { return m_directory; }
    // The logger that tells the operator of a failed write (the panel's
    // current one).
    void reportTo(std::function<Logger *()> logger) { m_logger = std::move(logger); }

    // A new file for a test of this type started now on the instrument.
    void create(const QString &instrument, ExperimentType type);
    // The file a record names (relative to the folder).
    void setName(const QString &name);

    bool isEmpty() const { return m_name.isEmpty(); }
    // Full paths; empty before create() or setName().
    QString path() const;
    QString companionPath() const;
    // Relative to the folder, as the record stores them.
    QString name() const { return m_name; }
    QString companionName() const;

    // A single-specimen test: its record and the companion made of the
    // type's head, the panel's settings section and the closing tag. False
    // (told) when nothing could be written; nothing before create() or
    // setName().
    bool write(const ExperimentManager::Experiment &status, ExperimentType type, const QByteArray &section,
               const QString &instrument) const;
    // Any document with its companions (names relative to the folder).
    bool write(const QByteArray &document, const QVector<RestoreFileWriter::Companion> &companions,
               const QString &instrument) const;

    // Deletes the restore file, then its companion: a companion without its
    // restore file is never offered for a resume.
    void remove() const;
    // Deletes them `delayMs` later, unless `keep` then says the test must
    // stay resumable (a critical experiment). Cancelled with `context`.
    // Meanwhile the file is marked closing: the count of the tests that wait
    // for the operator leaves it out (ExperimentManager::setClosing).
    void removeLater(QObject *context, int delayMs, std::function<bool()> keep) const;

private:
    Logger *currentLogger() const;
    void report(const QString &message) const;

    QString m_tag;
    QString m_directory;
    QString m_name;
    std::function<Logger *()> m_logger;
    mutable bool m_writeFault = false; // a failed write told, none since succeeded
    mutable bool m_movedNoted = false; // the folder setting's change noted
};
