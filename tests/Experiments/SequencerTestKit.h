#pragma once

// Operations defined for the sequencer tests (finishing at once, later,
// failing at start, failing later, ending the main phase) and the helpers
// the sequencer tests share.

#include "AbstractOperation.h"
#include "TipRecorder.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class Instrument;
class MinibusClient;
class Logger;
class ProcessVariables;

class ScriptedOperation : public AbstractOperation
{
    Q_OBJECT

public:
    enum Behaviour { FinishAtOnce, FinishLater, FailAtStart, FailLater };

    // Enabled when built; every start, stop and end goes into the journal as
    // "start <name>", "stop <name>", "end <name> <type>".
    ScriptedOperation(const QString &name, Behaviour behaviour, QStringList *journal, QObject *parent,
                      ProcessVariables *processVariables = nullptr, Logger *logger = nullptr);

    // Builds an operation from "name[:behaviour][:type][:off]": behaviour
    // "now" (default), "later", "failstart", "faillater"; type the kind of
    // result it finishes with; "off" leaves it disabled. A "+" in the name
    // adds the data {name: true} to the result.
    static ScriptedOperation *parse(const QString &script, QStringList *journal, QObject *parent);
    // One operation per script of the space-separated list, in order.
    static QList<AbstractOperation *> parseList(const QString &scripts, QStringList *journal, QObject *parent);

    // Ends a run that waits: with the result, or with a failure for FailLater.
    void complete();

    SanityCheckResult checkSanity() const override;

    QString name;
    Behaviour behaviour;
    OperationResult result;
    QStringList sanityMessages;
    bool deferredStop = false; // stop() reports from the event loop, not at once
    int starts = 0;
    int stops = 0;
    int sanityChecks = 0;
    QVariantHash receivedData;

    // The deepest nesting of begin() calls seen in any operation.
    static int maxNesting;

public slots:
    void stop() override;

protected:
    bool begin() override;

private:
    QStringList *m_journal;
    static int s_nesting;
};

namespace SequencerTestKit {

// The instrument "INSTR1@<port>" of a test (polling every 20 ms, 1 µm per
// load-frame step; a port named "COM3" is never opened), the states it was
// set to and the journal of the test's operations. Making one registers the
// kit's tip recorder.
struct InstrumentRig
{
    explicit InstrumentRig(const QString &portName = QStringLiteral("COM3"));
    ~InstrumentRig();

    std::unique_ptr<MinibusClient> bus;
    std::unique_ptr<Instrument> instrument;
    QList<int> instrumentStates;
    QStringList journal;
};

// The scripted operation of that name among the experiment's children.
ScriptedOperation *findOperation(const QObject *experiment, const QString &name);

void flushEvents();
// The operator of the sequencer tests: records the help tips and confirms
// them when told.
TestSupport::TipRecorder &tipRecorder();
// The tip showing once the event loop has run (none or one: the tips are
// shown one at a time).
QList<TestSupport::TipRecorder::Tip> visibleTips();
// Confirms the tip showing and runs the event loop.
void confirmTip();
// Confirms every tip still queued, so the help manager's queue is empty for
// the next test; call it once the experiments that queued them are gone.
void confirmAllTips();
// The messages of a logger's table, in order.
QStringList messages(Logger *logger);
// A number of the data file, written with a decimal comma or point.
double cellNumber(const QString &cell);
// The rows of a data file split into cells, without the header.
QList<QStringList> dataRows(const QString &path);
// The names of the operations started, in order ("start x" entries of the journal).
QStringList startedNames(const QStringList &journal);

} // namespace SequencerTestKit
