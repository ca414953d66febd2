// Feeds arbitrary bytes to the restore file reader as a single-specimen
// restore file; the reader must neither crash, hang nor read out of bounds.

#include "RestoreFileReader.h"
#include "Specimen.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void release(ExperimentManager::Experiment *record)
{
    if (record->secondExperiment) {
        delete record->secondExperiment->specimen;
        delete record->secondExperiment;
    }
    delete record->specimen;
    delete record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    static const QString name = QStringLiteral("INSTR1@COM1-2024-03-05-14-07-09-CS.xml");
    static const bool handlerInstalled = (qInstallMessageHandler(quiet), true);
    Q_UNUSED(handlerInstalled)
    {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    bool opened = false;
    release(RestoreFileReader(folder.path()).read(name, &opened));
    return 0;
}
