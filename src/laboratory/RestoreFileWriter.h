#pragma once

// The one writer of restore files, called by every test panel that keeps
// one. A panel describes where its test stands in an
// ExperimentManager::Experiment record (the value its getExperimentStatus
// returns) and hands the document built here, with its companion template
// files, to write().
//
// The documents are written in one pass without indentation; every element
// carries its attributes in the fixed order that the reader relies on.
// Numbers are general format with six significant digits ("nan" for no
// value), flags "0" or "1".

#include "ExperimentManager.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class RestoreFileWriter
{
public:
    struct Companion
    {
        QString fileName; // relative to the restore directory
        QByteArray content;
    };

    // The document of a single-specimen test (types 17, 18, 19, 37, 65, 66;
    // 67 and 68, the second shear variant, are written as 65 and 66 with the
    // shear phase at operation index 4). Uses the record's instrumentName,
    // type, protocolName, templateName, state, stage, operationIndex, step
    // fields, current values, operatorStopped, restartLosses and specimen. Empty for any
    // other type.
    static QByteArray singleDocument(const ExperimentManager::Experiment &status);

    // The document of a double-compression test (type 20 or 21, taken with
    // the instrument name from the first frame). A frame's stage is its
    // loading kind as a type code: 17 static, 18 kinematic (21 kind 2).
    static QByteArray doubleDocument(const ExperimentManager::Experiment &first,
                                     const ExperimentManager::Experiment &second);

    // The head of a single-specimen companion: the XML declaration, the open
    // ExperimentTemplate root and its description. The panel appends its
    // settings section and "</ExperimentTemplate>". Empty for a type without
    // a companion head.
    static QByteArray companionHead(int type);

    // Writes the companions first and the restore file last, each to a
    // temporary file renamed over the old one, so that a crash at any moment
    // leaves the previous or the new files, never neither. Companions of
    // other frame codes that a double-compression file no longer has are
    // deleted once the restore file is in place. Names must be bare file
    // names and the folder must be set. On failure nothing older is deleted
    // and errorText says why.
    static bool write(const QString &directory, const QString &fileName, const QByteArray &document,
                      const QVector<Companion> &companions, QString *errorText = nullptr);

    // The root's last attribute, "1" when the operator ended the test at the
    // stage written (ExperimentManager::Experiment::operatorStopped); absent
    // otherwise.
    static constexpr const char *OperatorStopAttribute = "OperatorStop";

    // The element of a test held after its board restarted
    // (ExperimentManager::Experiment::restartLosses), with what was lost in
    // its attribute RestartLostAttribute, the texts joined by RestartLostSeparator;
    // absent otherwise. A single test's follows the root's attributes, a
    // double test's those of its frame.
    static constexpr const char *RestartElement = "BoardRestart";
    static constexpr const char *RestartLostAttribute = "Lost";
    static constexpr const char *RestartLostSeparator = "; ";

    // One element for each outage of the test
    // (ExperimentManager::Experiment::outages), oldest first, with its two
    // moments; none for a test never resumed. They follow the restart's
    // element.
    static constexpr const char *OutageElement = "Outage";
    static constexpr const char *OutageFromAttribute = "From";
    static constexpr const char *OutageToAttribute = "To";

    // One element for each data file of the test's earlier runs
    // (ExperimentManager::Experiment::earlierFiles), oldest first, with its
    // name as a record names the test's file; none for a test that has one.
    // They follow the outages.
    static constexpr const char *EarlierRunElement = "EarlierRun";
    static constexpr const char *EarlierRunFileAttribute = "ProtocolName";

    // One element for each step a failed run's operations stood at
    // (ExperimentManager::Experiment::failedSteps), in a record of that run
    // only: the operation's place in its chain and the step's index. They
    // follow the earlier runs.
    static constexpr const char *FailedStepElement = "FailedStep";
    static constexpr const char *FailedStepOperationAttribute = "Operation";
    static constexpr const char *FailedStepAttribute = "Step";

    // General format, six significant digits, "nan" for NaN.
    static QString formatReal(double value);
};
