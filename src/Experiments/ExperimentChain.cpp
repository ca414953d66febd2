/*
 * Runs the operations of a test one after another through three lists: initial, main and
 * finishing. A finished operation reaches report(), pick() moves the state and index on to the
 * next enabled one, and launch() starts it at once or after its help tip is confirmed. A report
 * made from inside a start is parked and handled by loop(), so operations that finish immediately
 * do not nest. Normal, failed and emergency ends go through end(), where a gate can hold them
 * until completeEnd(). prepare() must come before the first report, since pick() refuses an idle
 * or finished chain.
 */
#include "ExperimentChain.h"

#include "AbstractOperation.h"
#include "ForceSeating.h"
#include "HelpManager.h"
#include "HelpSignaler.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "SetupKeys.h"
#include "TestClock.h"

#include <utility>

#include <QDateTime>
#include <QDir>
#include <QDebug>
#include <QJsonObject>
#include <QMetaEnum>
#include <QObject>

#include <algorithm>
#include <utility>

// The slot is kept in the string form of SLOT(), because launch() and reset() connect and
// disconnect it by name on the owner. The chain moves on only when the result that arrives there
// is handed to report().
ExperimentChain::ExperimentChain(QObject *owner, const char *reportSlot)
    : m_owner(owner)
    , m_reportSlot(reportSlot)
{
}

QString ExperimentChain::stateName(State state)
{
    // valueToKey() gives null for a number that is no enumerator, hence the fallback text.
    const char *name = QMetaEnum::fromType<State>().valueToKey(int(state));
    return name ? QString::fromLatin1(name) : QStringLiteral("undefined");
}

void ExperimentChain::showSanityErrors(const QStringList &messages, const QString &instrumentName)
{
    QString text = QObject::tr("<p>Обнаружены следующие ошибки:</p>");
    for (const QString &message : messages)
        text += QStringLiteral("<p>• %1</p>").arg(message);
    qWarning().noquote() << instrumentName << Q_FUNC_INFO << messages.join("; ");
    HelpManager::instance().addMessage(HelpTip(QObject::tr("Невозможно запустить испытание"), text), instrumentName);
}

void ExperimentChain::showFileError(const Logger *logger, const QString &fileName)
{
    qWarning().noquote() << Q_FUNC_INFO << "cannot create the data file" << fileName;
    // The tip is rich text: a "<" or "&" in a file name or reason would be read as markup unless
    // it is escaped.
    QString text = QObject::tr("<p>Невозможно создать файл \"%1\"</p>").arg(fileName.toHtmlEscaped());
    const QString reason = logger ? logger->openFailure() : QString();
    if (!reason.isEmpty())
        text += QObject::tr("<p>Причина: %1.</p>").arg(reason.toHtmlEscaped());
    HelpManager::instance().addMessage(HelpTip(QObject::tr("Невозможно запустить испытание"), text), QString());
}

QString ExperimentChain::baseName(const QString &instrumentName, const QString &specimenName, const QString &tag)
{
    // The time goes down to the minute only, so two calls within one minute with the same names
    // give the same base name.
    QStringList parts{instrumentName, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm"))};
    if (!tag.isEmpty())
        parts << tag;
    if (!specimenName.isEmpty())
        parts << specimenName;
    // One file name: a "/" in a specimen or port name must not make a subfolder.
    return Logger::safeFileToken(parts.join('-'));
}

bool ExperimentChain::isChained(const QJsonObject *description)
{
    return description && description->value(SetupKeys::MasterTemplate).toString() == SetupKeys::Yes;
}

QString ExperimentChain::chainFolder(const QString &name, const QString &resumedFileName)
{
    // The name comes from the set-up object: it may name no other folder. A
    // resumed stage goes on in the folder of its first run.
    const QString resumed = Logger::dataSubfolder(resumedFileName);
    QString folder = resumed.isEmpty() ? Logger::safeFileToken(name) : resumed;
    // An empty folder name would put the stage's files straight into the data folder.
    if (folder.isEmpty())
        folder = QStringLiteral("_");
    const QString dataFolder = SettingsManager::instance().testDataPath();
    if (!dataFolder.isEmpty() && !QDir(dataFolder + "/" + folder).exists() && !QDir(dataFolder).mkpath(folder))
        qWarning().noquote() << Q_FUNC_INFO << "cannot create the folder" << dataFolder + "/" + folder;
    return folder;
}

void ExperimentChain::deleteChildren(QObject *owner)
{
    // The children are cut off from the owner first, so that nothing they emit while being
    // destroyed reaches its slots.
    const QObjectList children = owner->children();
    for (QObject *child : children)
        child->disconnect(owner);
    // The list is read afresh on each turn, because deleting one child may remove others from it
    // and a copy would then hold dangling pointers.
    while (!owner->children().isEmpty())
        delete owner->children().constFirst();
}

// The order matters: FailedStep::operation is an index into this joined list, written by
// failedSteps() and read by standAtFailedSteps(). With two initial operations, the first main one
// has index 2.
QList<AbstractOperation *> ExperimentChain::allOperations() const
{
    return m_initial + m_main + m_finishing;
}

namespace {

// The operations of a failed run that stood in a step: the failed one and
// the one the operator's stop cut short, each once.
QList<AbstractOperation *> cutShort(AbstractOperation *failed, AbstractOperation *stopped)
{
    QList<AbstractOperation *> operations;
    for (AbstractOperation *operation : {failed, stopped}) {
        if (operation && !operations.contains(operation))
            operations << operation;
    }
    return operations;
}

} // namespace

FailedSteps ExperimentChain::failedSteps() const
{
    // Operations set by standAtFailedSteps() take precedence. Otherwise the steps come from the
    // run that just ended, and only if it failed: m_initialPassedAtFailure is -1 until endFailed()
    // sets it.
    const QList<AbstractOperation *> all = allOperations();
    const QList<AbstractOperation *> operations =
        !m_standingFailed.isEmpty() ? m_standingFailed
        : (m_state == State::Finished && m_initialPassedAtFailure >= 0) ? cutShort(m_lastLaunched, m_stopped)
                                                                        : QList<AbstractOperation *>();
    FailedSteps steps;
    for (AbstractOperation *operation : operations) {
        // A negative step means that the operation stood in none, so there is nothing to begin
        // again and it is left out.
        const int step = operation->stepUnderWay();
        if (step >= 0)
            steps.append({int(all.indexOf(operation)), step});
    }
    return steps;
}

void ExperimentChain::standAtFailedSteps(const FailedSteps &steps)
{
    const QList<AbstractOperation *> all = allOperations();
    m_standingFailed.clear();
    for (const FailedStep &failed : steps) {
        // value() gives null for an index outside the list, so an entry that fits no operation of
        // this chain is skipped instead of being read out of range.
        AbstractOperation *operation = all.value(failed.operation);
        if (!operation || failed.step < 0 || m_standingFailed.contains(operation))
            continue;
        operation->standAtStep(failed.step);
        m_standingFailed << operation;
    }
}

void ExperimentChain::takeUpFailedSteps()
{
    // The list is emptied as it is taken, so a second call does not step the same operations back
    // again. The check against `taken` does the same for one that is both standing and cut short
    // by the last run.
    QList<AbstractOperation *> operations = std::exchange(m_standingFailed, {});
    if (m_state == State::Finished)
        operations << cutShort(m_lastLaunched, m_stopped);
    QList<AbstractOperation *> taken;
    for (AbstractOperation *operation : qAsConst(operations)) {
        if (taken.contains(operation))
            continue;
        operation->takeUpFailedStep();
        taken << operation;
    }
}

QString ExperimentChain::stateTrace() const
{
    return QStringLiteral("m_nextOperation=%1    m_state=%2").arg(m_next).arg(stateName(m_state));
}

QString ExperimentChain::trace(const char *function) const
{
    const QString signature = m_signatureText ? m_signatureText(function) : QString::fromLatin1(function);
    const QString name = m_instrumentName ? m_instrumentName() : QString();
    return name.isEmpty() ? signature : name + ' ' + signature;
}

QString ExperimentChain::info(const QString &text, const char *function)
{
    // One program log line, in the chain's own form (the logger would add
    // a second one).
    if (m_logger)
        m_logger->logModel()->info(text);
    qDebug().noquote() << trace(function) << text;
    return text;
}

QString ExperimentChain::warning(const QString &text, const char *function)
{
    if (m_logger)
        m_logger->logModel()->warning(text);
    qWarning().noquote() << trace(function) << text;
    return text;
}

// A line between info() and warning(): plain information in the program log, but at warning level
// in the debug output.
QString ExperimentChain::notice(const QString &text, const char *function)
{
    if (m_logger)
        m_logger->logModel()->info(text);
    qWarning().noquote() << trace(function) << text;
    return text;
}

// Goes through all the enabled operations without stopping at the first error, so the operator
// sees every message at once. Messages of a result without an error are dropped.
bool ExperimentChain::checkSanity(QStringList &messages) const
{
    bool error = false;
    for (const AbstractOperation *operation : allOperations()) {
        if (!operation || !operation->isEnabled())
            continue;
        const AbstractOperation::SanityCheckResult result = operation->checkSanity();
        if (result.error) {
            error = true;
            messages += result.messages;
        }
    }
    return error;
}

QString ExperimentChain::startRefusal(bool goesOn) const
{
    return firstRefusal(goesOn, m_initial + m_main,
                        [](const AbstractOperation *operation, const AbstractOperation::LoadsBefore &before) {
                            return operation->startRefusal(before);
                        });
}

// Each operation is asked with the enabled ones before it, so it can judge its pressures against
// what they leave. Unlike firstRefusal(), this leaves the run marks alone.
QString ExperimentChain::pressureRefusal(bool earlierStagePending) const
{
    AbstractOperation::LoadsBefore before(true);
    before.setEarlierStagePending(earlierStagePending);
    for (const AbstractOperation *operation : m_initial + m_main) {
        if (!operation || !operation->isEnabled())
            continue;
        const QString refusal = operation->pressureRefusal(before);
        if (!refusal.isEmpty())
            return refusal;
        before.append(operation);
    }
    return QString();
}

QString ExperimentChain::resumeRefusal() const
{
    return firstRefusal(true, m_initial,
                        [](const AbstractOperation *operation, const AbstractOperation::LoadsBefore &) {
                            return operation->resumeRefusal();
                        });
}

QString ExperimentChain::firstRefusal(bool goesOn, const QList<AbstractOperation *> &operations,
                                      const std::function<QString(const AbstractOperation *, const AbstractOperation::LoadsBefore &)> &ask) const
{
    // Asking needs the marks a real start would set, so they are set here as in prepare() and put
    // back afterwards; a mere question leaves no trace on the run.
    ProcessVariables::RunMarks marks;
    if (m_processVariables) {
        marks = m_processVariables->runMarks();
        if (!goesOn)
            m_processVariables->noteLoadsHeldBefore();
        m_processVariables->beginForceZeros();
    }
    QString refusal;
    AbstractOperation::LoadsBefore before(goesOn);
    for (const AbstractOperation *operation : operations) {
        if (!operation || !operation->isEnabled())
            continue;
        // A refusal leaves the loop by break, not by return, because the marks still have to be
        // restored below.
        refusal = ask(operation, before);
        if (!refusal.isEmpty())
            break;
        // Added only after it has been asked, so an operation never finds itself among the loads
        // before it.
        before.append(operation);
    }
    if (m_processVariables)
        m_processVariables->restoreRunMarks(marks);
    return refusal;
}

QList<LoadFrame *> ExperimentChain::judgedForces() const
{
    QList<LoadFrame *> units;
    for (const AbstractOperation *operation : m_initial + m_main) {
        if (!operation || !operation->isEnabled())
            continue;
        LoadFrame *unit = operation->judgedForce();
        if (unit && !units.contains(unit))
            units << unit;
    }
    return units;
}

void ExperimentChain::setConnectionLost(bool lost)
{
    for (AbstractOperation *operation : allOperations()) {
        if (operation)
            operation->setConnectionLost(lost);
    }
}

void ExperimentChain::setLoadsHandedOn(bool handedOn)
{
    m_loadsHandedOn = handedOn;
    // finishEnd() keeps quiet about held loads when the next stage is to take them. If that is
    // withdrawn after the end, the notice is given here, and clearing the flag keeps it to one
    // time.
    if (handedOn || !m_loadsPassed)
        return;
    m_loadsPassed = false;
    warnHeldLoads(Q_FUNC_INFO, /*programmeEnd*/ true);
}

void ExperimentChain::warnHeldLoads(const char *function, bool programmeEnd)
{
    // A load left on the specimen is what the operator asked for or what a
    // failure left: he is told, as no fault of the end itself, the cell and
    // pore pressures the end's options left with the forces.
    const QString held =
        ForceSeating::heldLoads(m_processVariables, /*withPressures*/ programmeEnd && !m_endedAfterFailure);
    if (!held.isEmpty())
        notice(held, function);
    // The end after a failure runs none of the test's own releases: the
    // pressures its volumeters hold stay, whatever its end options say.
    const QString pressures =
        m_endedAfterFailure && m_processVariables ? ForceSeating::pressuresLeft(m_processVariables->instrument())
                                                  : QString();
    if (!pressures.isEmpty())
        warning(pressures, function);
}

// Brings every mark of an earlier run back to its start value. `goesOn` is for a run that
// continues an earlier one: the loads held before are then not noted anew, as the first start did
// that.
void ExperimentChain::prepare(bool goesOn)
{
    m_loadsPassed = false;
    if (m_processVariables && !goesOn)
        m_processVariables->noteLoadsHeldBefore();
    if (m_processVariables)
        m_processVariables->beginForceZeros();
    m_state = State::Preparing;
    m_next = 0;
    m_initialPassedAtFailure = -1;
    // A run again has taken them up by now; any other start leaves them.
    m_standingFailed.clear();
    m_failureReason.clear();
    m_endedAfterFailure = false;
    m_current = nullptr;
    m_lastLaunched = nullptr;
    m_stopped = nullptr;
    m_emergencyStopping = false;
    m_endHeld = false;
    m_heldBeforeFinishing = false;
    m_finishingGatePassed = false;
    m_stopAsked = false;
    withdrawTip();
}

void ExperimentChain::report(const OperationResult &result, QObject *sender, const char *function)
{
    // Only the operation now running may move the chain on; a late report of an earlier one would
    // skip a step. The chain's own calls pass a null sender and are let through.
    auto *operation = qobject_cast<AbstractOperation *>(sender);
    if (operation && operation != m_current) {
        qDebug().noquote() << trace(function) << "report of" << operation->metaObject()->className()
                           << "ignored: it is not the running operation;" << stateTrace();
        return;
    }
    // There is one place for a parked report, so a second one before the loop looks replaces the
    // first.
    if (m_dispatching) {
        // Reported from inside the start() or stop() that the loop below is in.
        m_pending = result;
        m_hasPending = true;
        return;
    }
    loop(result, function);
}

void ExperimentChain::loop(OperationResult result, const char *function)
{
    // While this flag is set, a start() that reports at once only fills m_pending. Three
    // operations in a row that finish immediately take three turns of this loop instead of three
    // nested calls.
    m_dispatching = true;
    for (;;) {
        m_hasPending = false;
        if (AbstractOperation *candidate = pick(result, function))
            launch(candidate, function);
        if (!m_hasPending)
            break;
        result = m_pending;
    }
    m_dispatching = false;
}

AbstractOperation *ExperimentChain::pick(const OperationResult &result, const char *function)
{
    if (m_state != State::Preparing && m_state != State::Running && m_state != State::Finishing) {
        qDebug().noquote() << trace(function) << "Error: switch case default;" << stateTrace();
        return nullptr;
    }
    // While a gate holds the chain, only completeEnd(), emergencyStop(), endAfterFailure() or
    // reset() lead out of the wait.
    if (m_endHeld)
        return nullptr;
    // Tested before the emergency stop, so an operation that fails while it is being stopped gives
    // a failed end with its reason.
    if (result.isFailure()) {
        endFailed(result.reason(), function);
        return nullptr;
    }
    if (m_emergencyStopping) {
        endEmergencyStop(result, function);
        return nullptr;
    }

    AbstractOperation *candidate = nullptr;
    // One turn looks at one place in the lists. With two initial operations of which the second is
    // disabled, the report of the first finds index 1, drops it, finds index 2 past the end and
    // falls through to the main list in the same call.
    while (!candidate) {
        qDebug().noquote() << trace(function)
                           << QStringLiteral("BEFORE switch: m_nextOperation=%1    m_state=%2")
                                  .arg(m_next)
                                  .arg(stateName(m_state));
        switch (m_state) {
        case State::Preparing:
            if (m_next < m_initial.size()) {
                candidate = m_initial.at(m_next);
                break;
            }
            m_state = State::Running;
            m_next = 0;
            // A start time that is already valid is kept: an initial operation may have set it, as
            // DeformOperation::begin() does.
            if (m_logger && !m_logger->startTime().isValid())
                m_logger->setStartTime(TestClock::now());
            info(QObject::tr("Испытание начато."), function);
            Q_FALLTHROUGH();
        case State::Running:
            // A result that stops the main phase passes over the rest of this list, but the
            // finishing operations still run.
            if (m_next < m_main.size() && !result.isStopMainPhase()) {
                candidate = m_main.at(m_next);
                break;
            }
            m_state = State::Finishing;
            m_next = 0;
            info(QObject::tr("Подготовка к завершению испытания ..."), function);
            Q_FALLTHROUGH();
        case State::Finishing:
            // The gate is asked before the first finishing operation and not again once it has
            // passed. If it refuses, the result is kept, so that the operation launched after the
            // wait still gets its predecessor's data.
            if (m_next == 0 && !m_finishingGatePassed && m_finishingGate) {
                if (!m_finishingGate()) {
                    qDebug().noquote() << trace(function) << "the finishing list waits;" << stateTrace();
                    m_current = nullptr;
                    withdrawTip();
                    m_endHeld = true;
                    m_heldBeforeFinishing = true;
                    m_heldResult = result;
                    return nullptr;
                }
                m_finishingGatePassed = true;
            }
            if (m_next < m_finishing.size()) {
                candidate = m_finishing.at(m_next);
                break;
            }
            end(End::Normal, function);
            qDebug().noquote() << trace(function)
                               << QStringLiteral("WITHIN switch: m_nextOperation=%1    m_state=%2")
                                      .arg(m_next)
                                      .arg(stateName(m_state));
            return nullptr;
        default:
            qDebug().noquote() << trace(function) << "Error: switch case default";
            return nullptr;
        }
        qDebug().noquote() << trace(function)
                           << QStringLiteral("AFTER switch: m_nextOperation=%1    m_state=%2")
                                  .arg(m_next)
                                  .arg(stateName(m_state));
        // From here m_next is one past the candidate. endFailed() and hasEnabledOperationLeft()
        // rely on that: the first subtracts one, the second starts looking at m_next.
        ++m_next;
        if (candidate && !candidate->isEnabled())
            candidate = nullptr;
    }
    qDebug().noquote() << trace(function)
                       << QStringLiteral("AFTER while: m_nextOperation=%1    m_state=%2")
                              .arg(m_next)
                              .arg(stateName(m_state));
    // The unloading begins: the specimen's volume change is the one counted.
    if (m_state == State::Finishing && m_processVariables)
        m_processVariables->endCellVolumeCount();
    // The data of the operation that just finished passes to the next one here, before it can
    // start; skipped operations do not break the hand-over.
    candidate->setPreviousData(result.data());
    m_current = candidate;
    // Its record says so before it starts, with the change counted.
    if (m_state == State::Finishing && m_finishingHandler)
        m_finishingHandler();
    return candidate;
}

void ExperimentChain::launch(AbstractOperation *operation, const char *function)
{
    // An operation can be launched again in a later run. Without the unique connection its one
    // finish would then be reported twice.
    QObject::connect(operation, SIGNAL(finished(OperationResult)), m_owner, m_reportSlot, Qt::UniqueConnection);
    m_lastLaunched = operation;
    if (SettingsManager::instance().enableTips() && operation->hasTips()) {
        m_waitingForTip = operation;
        // The number ties the confirmation to this launch. withdrawTip() raises it, so if ticket 5
        // is withdrawn, a later confirmation of it meets 6 and starts nothing.
        const quint64 ticket = ++m_tipTicket;
        HelpSignaler *signaler = HelpManager::instance().addMessageWithSignal(
            operation->helpTip(), m_instrumentName ? m_instrumentName() : QString());
        QObject::connect(signaler, &HelpSignaler::executionDue, m_owner,
                         [this, operation, ticket, function] { release(operation, ticket, function); });
        qDebug().noquote() << trace(function) << operation->metaObject()->className() << "waits for its help tip";
        return;
    }
    operation->start();
}

void ExperimentChain::release(AbstractOperation *operation, quint64 ticket, const char *function)
{
    // The operator may confirm a tip long after the test was stopped, failed or started anew. The
    // operation starts only if the ticket, the waiting operation, the current one and the state
    // all still fit.
    if (ticket != m_tipTicket || operation != m_waitingForTip || operation != m_current
        || (m_state != State::Preparing && m_state != State::Running && m_state != State::Finishing)) {
        qDebug().noquote() << trace(function) << "help tip confirmed after the experiment moved on: "
                           << operation->metaObject()->className() << "is not started;" << stateTrace();
        return;
    }
    m_waitingForTip = nullptr;
    // Inside a running loop, that loop picks up whatever start() reports. Otherwise this method
    // takes its place: it sets the flag around start() and enters loop() only if a report was
    // parked.
    if (m_dispatching) {
        operation->start();
        return;
    }
    m_dispatching = true;
    m_hasPending = false;
    operation->start();
    m_dispatching = false;
    if (m_hasPending)
        loop(m_pending, function);
}

void ExperimentChain::withdrawTip()
{
    m_waitingForTip = nullptr;
    ++m_tipTicket;
}

// The way to every end that pick(), a failure or an emergency stop brings. The current operation
// and its tip are dropped before the gate is asked, so a late report or confirmation cannot move
// the chain during the wait.
void ExperimentChain::end(End kind, const char *function)
{
    if (m_endHeld)
        return;
    m_current = nullptr;
    withdrawTip();
    if (m_endGate && !m_endGate(kind)) {
        qDebug().noquote() << trace(function) << "the end waits;" << stateTrace();
        m_endHeld = true;
        m_heldEnd = kind;
        // The chain counts as finishing, not finished, while the end waits, even when it failed in
        // the initial list. The kind is kept for completeEnd().
        m_state = State::Finishing;
        return;
    }
    finishEnd(kind, function);
}

void ExperimentChain::completeEnd(const char *function)
{
    if (!m_endHeld)
        return;
    m_endHeld = false;
    // Two waits share m_endHeld. If the chain was held before the finishing list, it goes on with
    // that list and the kept result; if it was held at the end, that end is carried out.
    if (!std::exchange(m_heldBeforeFinishing, false)) {
        finishEnd(m_heldEnd, function);
        return;
    }
    m_finishingGatePassed = true;
    const OperationResult result = std::exchange(m_heldResult, OperationResult());
    if (m_dispatching) {
        m_pending = result;
        m_hasPending = true;
        return;
    }
    loop(result, function);
}

QString ExperimentChain::failedEndText()
{
    return QObject::tr("Операция завершилась с ошибкой. Испытание прервано.");
}

void ExperimentChain::finishEnd(End kind, const char *function)
{
    // Set before the m_ended callback, so whoever it calls finds the chain finished.
    m_state = State::Finished;
    if (kind == End::Failed)
        warning(failedEndText(), function);
    else
        info(QObject::tr("Испытание завершено."), function);
    // The operator must know what the specimen still carries when the test
    // ends, not when its next stage takes the loads over.
    const bool handedOn = kind == End::Normal && m_loadsHandedOn && !m_stopAsked;
    // Remembered for setLoadsHandedOn(), which makes up for the notice if the next stage does not
    // take the loads after all. An end the operator asked for never counts as handed on.
    m_loadsPassed = handedOn;
    // The two emergency ends give no notice of held loads here.
    if ((kind == End::Normal || kind == End::Failed) && !handedOn)
        warnHeldLoads(function, kind == End::Normal);
    if (m_ended)
        m_ended(kind);
}

// Looks from the current place to the end of the test. In the initial list the whole main and
// finishing lists still count; in the main list only its rest and the finishing list; disabled
// operations count nowhere.
bool ExperimentChain::hasEnabledOperationLeft(const OperationResult &result) const
{
    const auto anyEnabled = [](const QList<AbstractOperation *> &list, int from) {
        for (int i = qMax(from, 0); i < list.size(); ++i) {
            if (list.at(i) && list.at(i)->isEnabled())
                return true;
        }
        return false;
    };
    const bool mainSkipped = result.isStopMainPhase();
    switch (m_state) {
    case State::Preparing:
        return anyEnabled(m_initial, m_next) || (!mainSkipped && anyEnabled(m_main, 0)) || anyEnabled(m_finishing, 0);
    case State::Running:
        return (!mainSkipped && anyEnabled(m_main, m_next)) || anyEnabled(m_finishing, 0);
    case State::Finishing:
        return anyEnabled(m_finishing, m_next);
    default:
        return false;
    }
}

void ExperimentChain::endEmergencyStop(const OperationResult &result, const char *function)
{
    end(hasEnabledOperationLeft(result) ? End::EmergencyStopped : End::EmergencyStoppedAtEnd, function);
}

// Ends the test early but still runs the finishing list. It does nothing once finishing has begun
// or while a gate holds the chain.
void ExperimentChain::stop(const char *function)
{
    qDebug().noquote() << trace(function) << stateTrace();
    if ((m_state != State::Preparing && m_state != State::Running) || m_endHeld)
        return;
    m_stopAsked = true;
    AbstractOperation *operation = m_current;
    // The state and index change before the operation is stopped, because its report may come back
    // from inside stop(), and pick() must then go to the finishing list.
    m_state = State::Finishing;
    m_next = 0;
    if (m_finishingHandler)
        m_finishingHandler();
    if (operation && operation == m_waitingForTip) {
        // Never started: the finishing list follows at once.
        withdrawTip();
        report(OperationResult::success(), nullptr, function);
    } else if (operation && operation->isRunning()) {
        // Kept for failedSteps(): if the finishing list fails later, the step this operation was
        // stopped in can be begun again too.
        m_stopped = operation;
        operation->stop();
    } else if (!m_hasPending) {
        // Nothing is running, so the chain reports to itself to get moving. With a report already
        // parked, the loop does that, and a second one would overwrite it.
        report(OperationResult::success(), nullptr, function);
    }
}

// For a chain that is prepared but has launched nothing: the initial and main lists are passed
// over and the finishing operations run. With a current operation, stop() is the way.
void ExperimentChain::finishUnstarted(const char *function)
{
    qDebug().noquote() << trace(function) << stateTrace();
    if (m_state != State::Preparing || m_current || m_endHeld)
        return;
    m_stopAsked = true;
    m_state = State::Finishing;
    m_next = 0;
    info(QObject::tr("Подготовка к завершению испытания ..."), function);
    if (m_finishingHandler)
        m_finishingHandler();
    report(OperationResult::success(), nullptr, function);
}

// Stops the running operation and ends the chain without the remaining operations, the finishing
// list included. An idle chain has nothing to stop and is at most marked finished.
void ExperimentChain::emergencyStop(const char *function, bool finishWhenIdle)
{
    qDebug().noquote() << trace(function) << stateTrace();
    if (m_state == State::Idle) {
        if (finishWhenIdle)
            m_state = State::Finished;
        return;
    }
    if (isHeldBeforeFinishing()) {
        // The finishing list never begins: the end comes, or waits at the end gate.
        m_endHeld = false;
        m_heldBeforeFinishing = false;
        const OperationResult result = std::exchange(m_heldResult, OperationResult());
        endEmergencyStop(result, function);
        return;
    }
    if ((m_state != State::Preparing && m_state != State::Running && m_state != State::Finishing) || m_endHeld)
        return;
    AbstractOperation *operation = m_current;
    // Must be set before stop(): the operation may report at once, and pick() would otherwise
    // launch the next one.
    m_emergencyStopping = true;
    if (operation && operation == m_waitingForTip)
        withdrawTip();
    else if (operation && operation->isRunning())
        operation->stop(); // its report ends the chain
    // Covers an operation that was waiting for its tip, none at all, or one whose report comes
    // later or is parked. That later report finds the chain finished or held and changes nothing.
    if (m_state != State::Finished && !m_endHeld) // no report came back at once
        endEmergencyStop(OperationResult(), function);
    m_emergencyStopping = false;
}

bool ExperimentChain::fail(const QString &reason, const char *function)
{
    return failWith(reason, [&reason](AbstractOperation *operation) { operation->abort(reason); }, function);
}

bool ExperimentChain::failOnOverload(const LoadFrame *unit, const QString &reason, const char *function)
{
    return failWith(reason, [unit](AbstractOperation *operation) { operation->failOnOverload(unit); }, function);
}

// Shared by both kinds of failure, which differ only in how the running operation is told. Returns
// false when no failure was taken: the chain was not in its initial or main list, or a gate held
// it.
bool ExperimentChain::failWith(const QString &reason, const std::function<void(AbstractOperation *)> &abort,
                               const char *function)
{
    qDebug().noquote() << trace(function) << stateTrace();
    if ((m_state != State::Preparing && m_state != State::Running) || m_endHeld)
        return false;
    AbstractOperation *operation = m_current;
    if (operation && operation != m_waitingForTip && operation->isRunning()) {
        // Its failure report ends the chain, as one it found itself would.
        abort(operation);
        // The operation's own report has ended the chain, or is parked and will end it when the
        // loop goes on. Otherwise the failure is recorded below.
        if (m_state == State::Finished || m_endHeld || m_hasPending)
            return true;
    } else if (!reason.isEmpty()) {
        warning(reason, function);
    }
    // No operation running (between two, or waiting for its help tip).
    endFailed(reason, function);
    return true;
}

void ExperimentChain::endFailed(const QString &reason, const char *function)
{
    // m_next is already past the operation that failed: at m_next 3 the one with index 2 failed
    // and two had passed. The limit covers a failure before the first launch; in later states the
    // whole initial list counts. It has to be read before end() changes the state.
    m_initialPassedAtFailure = m_state == State::Preparing ? std::max(m_next - 1, 0) : int(m_initial.size());
    m_failureReason = reason;
    end(End::Failed, function);
}

// Closes a failed or idle test without running any operation and without asking the end gate. The
// end is reported as normal, while m_endedAfterFailure makes warnHeldLoads() name the pressures
// still held.
void ExperimentChain::endAfterFailure(const char *function)
{
    qDebug().noquote() << trace(function) << stateTrace();
    if (m_state != State::Finished && m_state != State::Idle)
        return;
    m_stopAsked = true;
    m_endedAfterFailure = true;
    m_current = nullptr;
    m_endHeld = false;
    m_heldBeforeFinishing = false;
    withdrawTip();
    finishEnd(End::Normal, function);
}

// Disconnects the operations first, so a report that comes later no longer reaches the owner.
// Steps set by standAtFailedSteps() are kept, and the next run needs prepare() again.
void ExperimentChain::reset()
{
    for (AbstractOperation *operation : allOperations()) {
        if (operation)
            QObject::disconnect(operation, SIGNAL(finished(OperationResult)), m_owner, m_reportSlot);
    }
    m_next = 0;
    m_current = nullptr;
    m_lastLaunched = nullptr;
    m_stopped = nullptr;
    m_emergencyStopping = false;
    m_endHeld = false;
    m_heldBeforeFinishing = false;
    m_heldResult = OperationResult();
    withdrawTip();
    m_state = State::Idle;
}
