#pragma once

// A restore record written the way a test panel writes it (the restore file
// and its template companion) and read back, for the tests that run a test
// end to end and keep its record.

#include "ExperimentManager.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "Specimen.h"

#include <QDebug>
#include <QString>

#include <memory>

namespace RestoreSamples {

inline bool writePanelRecord(const QString &directory, const QString &fileName, ExperimentManager::Experiment r)
{
    r.templateName = RestoreFileNames::templateCompanion(fileName);
    const QByteArray companion = RestoreFileWriter::companionHead(r.type) + "</ExperimentTemplate>";
    QString error;
    const bool written = RestoreFileWriter::write(directory, fileName, RestoreFileWriter::singleDocument(r),
                                                  {{r.templateName, companion}}, &error);
    if (!written)
        qWarning() << "restore file not written:" << error;
    return written;
}

// The record without the reader's copy of the specimen (the test keeps its own).
inline std::unique_ptr<ExperimentManager::Experiment> readPanelRecord(const QString &directory,
                                                                      const QString &fileName)
{
    bool opened = false;
    bool isDouble = false;
    std::unique_ptr<ExperimentManager::Experiment> r(
        RestoreFileReader(directory).readFile(fileName, &opened, &isDouble));
    if (r) {
        delete r->specimen;
        r->specimen = nullptr;
    }
    return r;
}

} // namespace RestoreSamples
