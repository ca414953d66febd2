/*
 * Supplies operations that act out a short script, and helpers that run the event loop, answer
 * tips and read logs back. begin() plays the chosen behaviour; a run that waits stays open until
 * the test calls complete() or stop(). Starts, stops and ends go to a journal that startedNames()
 * can filter. The nesting counters are shared by every scripted operation of the process.
 */
#include "SequencerTestKit.h"

#include "Instrument.h"
#include "InstrumentConfig.h"
#include "Logger.h"
#include "MinibusClient.h"
#include "SettingsManager.h"

#include <QFile>
#include <QTimer>
#include <QtTest>

// Nothing in begin() lowers this, so a test that measures nesting sets it to 0 first.
int ScriptedOperation::maxNesting = 0;
int ScriptedOperation::s_nesting = 0;

ScriptedOperation::ScriptedOperation(const QString &name, Behaviour behaviour, QStringList *journal,
                                     QObject *parent, ProcessVariables *processVariables, Logger *logger)
    : AbstractOperation(processVariables, logger, parent)
    , name(name)
    , behaviour(behaviour)
    , m_journal(journal)
{
    setEnabled(true);
    // Listening to the operation's own signal journals each end the same way, whether it came from
    // begin(), complete() or stop().
    connect(this, &AbstractOperation::finished, this, [this](const OperationResult &r) {
        if (m_journal)
            m_journal->append(QStringLiteral("end %1 %2").arg(this->name).arg(r.type()));
    });
}

// The second field is taken as the behaviour whatever it holds, so a type or "off" needs the
// behaviour written before it. "load+:later:3:off" gives a disabled operation "load" that waits
// and then finishes with type 3 and the data {load: true}. An unknown behaviour word counts as
// "now".
ScriptedOperation *ScriptedOperation::parse(const QString &script, QStringList *journal, QObject *parent)
{
    const QStringList parts = script.split(':');
    QString name = parts.value(0);
    const bool withData = name.endsWith('+');
    if (withData)
        name.chop(1);
    Behaviour behaviour = FinishAtOnce;
    const QString kind = parts.value(1, QStringLiteral("now"));
    if (kind == "later")
        behaviour = FinishLater;
    else if (kind == "failstart")
        behaviour = FailAtStart;
    else if (kind == "faillater")
        behaviour = FailLater;
    auto *operation = new ScriptedOperation(name, behaviour, journal, parent);
    for (int i = 2; i < parts.size(); ++i) {
        if (parts.at(i) == "off")
            operation->setEnabled(false);
        else
            operation->result = OperationResult(parts.at(i).toInt());
    }
    // Added after the loop because a type field replaces the whole result and would drop the data.
    if (withData)
        operation->result.insert(name, true);
    return operation;
}

QList<AbstractOperation *> ScriptedOperation::parseList(const QString &scripts, QStringList *journal,
                                                        QObject *parent)
{
    QList<AbstractOperation *> list;
    // Skipping empty parts keeps doubled spaces from making nameless operations; an empty string
    // gives an empty list.
    for (const QString &script : scripts.split(' ', Qt::SkipEmptyParts))
        list << parse(script, journal, parent);
    return list;
}

void ScriptedOperation::complete()
{
    if (behaviour == FailLater)
        fail();
    else
        finish(result);
}

AbstractOperation::SanityCheckResult ScriptedOperation::checkSanity() const
{
    // The checked method is const, so the call counter is reached through a cast.
    ++const_cast<ScriptedOperation *>(this)->sanityChecks;
    SanityCheckResult check;
    check.error = !sanityMessages.isEmpty();
    check.messages = sanityMessages;
    return check;
}

void ScriptedOperation::stop()
{
    // A stop that reaches an idle operation leaves no trace in the counter or the journal.
    if (!isRunning())
        return;
    ++stops;
    if (m_journal)
        m_journal->append("stop " + name);
    // The stop is already counted and journalled here; only the base class's part waits for the
    // event loop. With this as the timer's context, the call is dropped if the operation is
    // deleted first.
    if (deferredStop) {
        QTimer::singleShot(0, this, [this] { AbstractOperation::stop(); });
        return;
    }
    AbstractOperation::stop();
}

bool ScriptedOperation::begin()
{
    ++starts;
    if (m_journal)
        m_journal->append("start " + name);
    receivedData = previousData();
    // With FinishAtOnce, finish() runs inside begin(), so a listener that starts the next
    // operation straight from the signal goes one level deeper. Two operations chained that way
    // give a maxNesting of 2; started from the event loop they give 1.
    ++s_nesting;
    maxNesting = qMax(maxNesting, s_nesting);
    bool ok = true;
    switch (behaviour) {
    case FinishAtOnce:
        finish(result);
        break;
    case FailAtStart:
        ok = false;
        break;
    default:
        break;
    }
    --s_nesting;
    return ok;
}

namespace SequencerTestKit {

InstrumentRig::InstrumentRig(const QString &portName)
    : bus(new MinibusClient(portName, false, 0))
{
    tipRecorder();
    auto *config = new InstrumentConfig;
    config->pollPeriodPort = 20;
    config->unitConfig(QStringLiteral("loadFrame"))->reducer.stepDistance = Measurements::Length::fromMicrometers(1.0);
    // The settings are stored under the instrument's own name before the instrument is
    // constructed, so its constructor already finds them in place.
    SettingsManager::instance().setInstrumentConfig(Instrument::makeName(1, bus.get()), config);
    instrument.reset(new Instrument(1, bus.get()));
    QObject::connect(instrument.get(), &Instrument::stateChanged, [this](int state) { instrumentStates.append(state); });
}

InstrumentRig::~InstrumentRig()
{
    // Members are destroyed in reverse order, so instrumentStates would go before the instrument.
    // Ending the instrument here keeps a late stateChanged from appending to a dead list, and the
    // bus still outlives it.
    instrument.reset();
}

ScriptedOperation *findOperation(const QObject *experiment, const QString &name)
{
    // Looks at direct children only, and the first match wins when names repeat.
    for (QObject *child : experiment->children()) {
        auto *operation = qobject_cast<ScriptedOperation *>(child);
        if (operation && operation->name == name)
            return operation;
    }
    return nullptr;
}

void flushEvents()
{
    // Deferred deletions are sent explicitly because processEvents() outside a running loop can
    // leave deleteLater() objects alive. Several rounds let the events posted by one round be
    // handled in the next.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TestSupport::TipRecorder &tipRecorder()
{
    static TestSupport::TipRecorder recorder;
    return recorder;
}

QList<TestSupport::TipRecorder::Tip> visibleTips()
{
    flushEvents();
    const TestSupport::TipRecorder &recorder = tipRecorder();
    if (!recorder.isShowing())
        return {};
    return {recorder.showing()};
}

void confirmTip()
{
    tipRecorder().confirm();
    flushEvents();
}

void confirmAllTips()
{
    // The limit ends the loop even if confirming a tip keeps bringing up another.
    for (int round = 0; round < 20; ++round) {
        if (visibleTips().isEmpty())
            return;
        tipRecorder().confirm();
    }
}

QStringList messages(Logger *logger)
{
    QStringList texts;
    for (int row = 0; row < logger->logModel()->rowCount(); ++row)
        texts << logger->logModel()->index(row, 2).data().toString();
    return texts;
}

double cellNumber(const QString &cell)
{
    // Works on a copy because replace() edits in place; "12,5" gives 12.5 and text that is no
    // number gives 0.
    return QString(cell).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

QList<QStringList> dataRows(const QString &path)
{
    QList<QStringList> rows;
    QFile file(path);
    // A file that cannot be opened looks the same to the caller as one without rows.
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QStringList columns = Logger::dataFileColumns();
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QStringList cells = QString::fromUtf8(line).split('\t');
        if (!line.isEmpty() && cells != columns)
            rows << cells;
    }
    return rows;
}

QStringList startedNames(const QStringList &journal)
{
    QStringList names;
    for (const QString &entry : journal) {
        // The prefix with its space is six characters long, so "start load" yields "load".
        if (entry.startsWith("start "))
            names << entry.mid(6);
    }
    return names;
}

} // namespace SequencerTestKit
