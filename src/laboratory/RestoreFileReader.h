#pragma once

// Reads one restore file back into a record of the store of unfinished
// experiments, with a new specimen (and, for a double-compression file, the
// second frame's record and specimen). The caller owns what it gets.
//
// A record is resumable (unfinished true) only when its file opened, parsed
// without error, has the expected elements with their full attribute lists,
// and names its template and data files without leaving their folders (an
// empty data file name: a test whose data file is not open yet).

#include "ExperimentManager.h"

#include <QString>

class RestoreFileReader
{
public:
    // Restore files are a few kilobytes; anything larger is refused unread.
    static constexpr qint64 MaxFileSize = 1024 * 1024;
    // The deepest element of a restore file is the third level.
    static constexpr int MaxDepth = 8;

    explicit RestoreFileReader(const QString &directory);

    // Reads a single-specimen file named relative to the directory (with
    // ".xml"). opened tells whether the file could be opened (the store then
    // announces it). For a double-compression file it returns null with
    // isDouble set; read that with readDoubleFile.
    ExperimentManager::Experiment *readFile(const QString &fileName, bool *opened, bool *isDouble);
    // Reads a double-compression file, named without ".xml", into the first
    // frame's record; the second frame's record is its secondExperiment.
    ExperimentManager::Experiment *readDoubleFile(const QString &baseName, bool *opened);
    // Either of the two, by what the file holds.
    ExperimentManager::Experiment *read(const QString &fileName, bool *opened);

    // Why the record of the last read is not resumable; empty when it is.
    QString refusal() const { return m_refusal; }

private:
    QString m_directory;
    QString m_refusal;
};
