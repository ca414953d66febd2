// Rewrites a single-specimen and a double-compression restore file with
// their companions again and again, as a running test panel does, for the
// crash test that kills it at random moments.
// Usage: restore_writer_loop <folder> <rewrites, 0 for ever>
// Prints "writing" once the first rewrite is done.

#include "RestoreFileNames.h"
#include "RestoreFileWriter.h"
#include "RestoreSamples.h"

#include <QString>
#include <cstdio>

using namespace RestoreSamples;

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <rewrites, 0 for ever>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const long rewrites = std::strtol(argv[2], nullptr, 10);
    for (long i = 0; rewrites == 0 || i < rewrites; ++i) {
        Experiment single = singleRecord(ExperimentType::CompressionStatic, 2);
        single.step = int(i % 1000);
        const QByteArray settings = RestoreFileWriter::companionHead(int(ExperimentType::CompressionStatic))
            + QStringLiteral("<Settings rewrite=\"%1\"/></ExperimentTemplate>").arg(i).toUtf8();
        bool ok = RestoreFileWriter::write(folder, single.fileName, RestoreFileWriter::singleDocument(single),
                                           {{single.templateName, settings}});

        // The first frame switches between static and kinematic loading, so
        // its companion changes its name on every rewrite.
        Experiment first = doubleFrame(ExperimentType::DoubleFrozen, 2, 0);
        Experiment second = doubleFrame(ExperimentType::DoubleFrozen, 2, 1);
        first.stage = int(i % 2 ? ExperimentType::CompressionKinematic : ExperimentType::CompressionStatic);
        first.templateName = RestoreFileNames::doubleCompanion(first.fileName, 0, i % 2, int(ExperimentType::DoubleFrozen));
        const QByteArray frame = QStringLiteral("<?xml version=\"1.0\"?><ExperimentTemplate rewrite=\"%1\"/>").arg(i).toUtf8();
        ok = ok && RestoreFileWriter::write(folder, first.fileName, RestoreFileWriter::doubleDocument(first, second),
                                            {{first.templateName, frame}, {second.templateName, frame}});
        delete single.specimen;
        delete first.specimen;
        delete second.specimen;
        if (!ok)
            return 1;
        if (i == 0) {
            std::puts("writing");
            std::fflush(stdout);
        }
    }
    return 0;
}
