/*
 * Carries one operation from start() to its finished() signal and decides when the instrument's
 * readings may become data rows. start() connects the slots through started(), sets the scaling
 * and calls begin(); finish() and fail() are the two ways out, and both leave Running before they
 * tear anything down. Scans pass a gate that compares the readings with the read count the logger
 * keeps for its last row, and each read of the instrument may release a scan held there. Closing
 * rows skip that comparison but still keep to one row a second. The row of an overload may come
 * after finished().
 */
#include "AbstractOperation.h"

#include "ForceSeating.h"
#include "IncrementalTimer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentFunction.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "RowScanTimer.h"
#include "TestClock.h"
#include "Volumeter.h"

#include <QDebug>
#include <QMutexLocker>

#include <cmath>

namespace {

// A value as the operator reads it: no exponent, no trailing zeros.
QString plainNumber(double value)
{
    // Infinity and NaN have no decimals to trim.
    if (!std::isfinite(value))
        return QString::number(value);
    // 12.5 is written "12.500" and trimmed to "12.5"; 300 is written "300.000" and trimmed to
    // "300". The point stops the loop, so the zeros of the whole part stay.
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// Why the unit refused the target (in its regulator's unit, N or Pa), for the operator.
QString targetRefusal(const StepperUnit *unit, const Instrument *instrument, double target, double limit)
{
    // A volumeter is judged in pressure, any other unit in force. Pascals are shown as
    // kilopascals: a target of 300000 reads 300.
    const bool pressure = qobject_cast<const Volumeter *>(unit) != nullptr;
    const double scale = pressure ? 0.001 : 1.0;
    const QString measure = pressure ? QObject::tr("кПа") : QObject::tr("Н");
    QString caption = ForceSeating::unitCaption(unit, instrument);
    if (!caption.isEmpty())
        caption[0] = caption.at(0).toUpper();
    // The arg() that takes several strings replaces the markers in one pass, so a percent sign in
    // the caption is not taken for a marker.
    const QString asked = (pressure ? QObject::tr("%1 не принимает давление %2 %3")
                                    : QObject::tr("%1 не принимает усилие %2 %3"))
                              .arg(caption, plainNumber(target * scale), measure);
    // The limit explains the refusal only of a real, non-negative target; for a negative or NaN
    // one "no more than" would mislead, so it is called invalid instead.
    if (std::isfinite(target) && target >= 0.0)
        return QObject::tr("%1: не более %2 %3").arg(asked, plainNumber(limit * scale), measure);
    return QObject::tr("%1: недопустимое значение").arg(asked);
}

} // namespace

AbstractOperation::AbstractOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : QObject(parent)
    , m_processVariables(processVariables)
    , m_logger(logger)
{
    // Lets finished() carry its result through a queued connection.
    qRegisterMetaType<OperationResult>("OperationResult");
    // Every start connects the operation before begin() runs.
    connect(this, &AbstractOperation::started, this, &AbstractOperation::connectSlots, Qt::DirectConnection);
}

AbstractOperation::~AbstractOperation() = default;

QString AbstractOperation::tracePrefix(const char *function) const
{
    const QString name = m_processVariables ? m_processVariables->instrumentName() : QString();
    return name.isEmpty() ? QString::fromLatin1(function) : name + ' ' + QString::fromLatin1(function);
}

AbstractOperation::SanityCheckResult AbstractOperation::checkSanity() const
{
    // The base has no objection: error stays false and the list of messages empty.
    QMutexLocker locker(&m_mutex);
    return SanityCheckResult();
}

void AbstractOperation::start()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO);
    // Only Running blocks a start. An operation that has ended may be started again, so whatever
    // the last run left behind is cleared below.
    if (m_state == Running) {
        qWarning().noquote() << tracePrefix(Q_FUNC_INFO) << "ignored: the operation is already running";
        return;
    }
    m_state = Running;
    m_refusal.clear();
    // A row still awaited from an earlier overload would otherwise be written into this run.
    awaitOverloadRow(false);
    m_rowHeldBack = false;
    // Both watches stand before started() is emitted, so a target refused in one of its slots is
    // already noted.
    watchRefusals(true);
    watchReadings(true);
    emit started();
    // A slot of started() may already have ended the run.
    if (m_state != Running)
        return;
    // begin() is left out when the scaling is refused or when setting it ended the run. In the
    // second case the fail() below does nothing, since the run is no longer Running.
    const bool scaled = setSpeedScaling(true);
    const bool begun = scaled && m_state == Running && begin();
    if (!begun)
        fail();
}

void AbstractOperation::stop()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO);
    if (m_state != Running) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "ignored: the operation is not running";
        return;
    }
    finish(OperationResult::success());
}

void AbstractOperation::finish(const OperationResult &result)
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO);
    if (m_state != Running) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "ignored: the operation is not running";
        return;
    }
    // Set before the teardown: a call below that comes back into finish(), fail() or stop() is
    // turned away, and finished() is not emitted twice.
    m_state = Ended;
    // Written before the units are stopped, so that the row shows the state the run ended in.
    storeHeldBackRow();
    saveResult();
    disconnectSlots();
    // If the units refuse to stop, the scaling is not touched and the result passed in gives way
    // to a failure. The refusal watch is still on here, so a target refused during the stop
    // becomes that failure's reason.
    const bool released = stopUnits() && setSpeedScaling(false);
    watchRefusals(false);
    watchReadings(false);
    emit finished(released ? result : OperationResult::failure(m_refusal));
}

bool AbstractOperation::refuseBegin(const QString &reason)
{
    // start() calls fail() without a reason, and fail() then takes this one.
    m_refusal = reason;
    return false;
}

void AbstractOperation::fail(const QString &reason)
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO);
    if (m_state != Running) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "ignored: the operation is not running";
        return;
    }
    m_state = Ended;
    storeHeldBackRow();
    // Said once, here: the chain hands it on to the panel.
    const QString why = reason.isEmpty() ? m_refusal : reason;
    if (!why.isEmpty() && m_logger)
        m_logger->warning(why);
    disconnectSlots();
    // What these two return is ignored, unlike in finish(): the run has failed already, and the
    // scaling is dropped even when a unit would not stop. The reason was settled above, so a
    // refusal met here does not replace it. saveResult() is not called on this path.
    stopUnits();
    setSpeedScaling(false);
    watchRefusals(false);
    watchReadings(false);
    emit finished(OperationResult::failure(why));
}

void AbstractOperation::failOnOverload(const LoadFrame *unit)
{
    if (m_state != Running)
        return;
    // A scan that found the overload in the row it just stored leaves this
    // second taken: the row comes in the next one, the load still on the specimen.
    const bool stored = storeOverloadRow();
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << (stored ? "the overload's readings stored as the last row"
                                  : "the overload's row waits for readings it can take");
    const QString why = ForceSeating::overloadFailure(unit, m_processVariables);
    // Set up before fail() emits finished(), so that its slots already find overloadRowDue() true.
    if (!stored)
        awaitOverloadRow(true);
    fail(why);
}

bool AbstractOperation::storeOverloadRow()
{
    if (!m_logger)
        return false;
    const Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    // The operation's own mark of a lost connection lasts until the soft
    // restore; the instrument's readings say when the values are the board's
    // again: every polled one read after the port's return and lately, the
    // load among them. What was not read again since the last row stands
    // in this one with its latest reading, as in any row.
    if (instrument && (instrument->isConnectionLost() || !instrument->readingsFresh()))
        return false;
    return writeClosingRow();
}

bool AbstractOperation::writeClosingRow()
{
    // One row a second, as the scans keep: a second that has its row
    // already holds readings of this moment.
    if (!m_logger || m_logger->msToNextRowTime(TestClock::now()) > 0)
        return false;
    // Stored whatever a scan would hold back (the load may have leapt); it
    // is the run's last row: no held-back scan's row follows it.
    m_closingRow = true;
    writeDataPoint();
    m_closingRow = false;
    m_rowHeldBack = false;
    // Marks these readings as used: the next scan waits until the polled values have been read
    // again.
    m_logger->setRowReadings(InstrumentFunction::readCount());
    return true;
}

void AbstractOperation::awaitOverloadRow(bool on)
{
    // The old watch goes first, so a repeated call does not leave two connections trying for the
    // same row.
    disconnect(m_overloadRowWatch);
    if (m_overloadRowWait)
        m_overloadRowWait->stop();
    m_overloadRowDue = on;
    Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    // Without an instrument no reading would ever bring the row, so nothing is left due.
    if (!on || !instrument) {
        m_overloadRowDue = false;
        return;
    }
    // Once the row is stored, the wait is taken down before the signal goes out, so its slots find
    // overloadRowDue() false.
    m_overloadRowWatch = connect(instrument, &Instrument::readingTaken, this, [this] {
        if (!storeOverloadRow())
            return;
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "the overload's readings stored as the last row";
        awaitOverloadRow(false);
        emit overloadRowSettled();
    });
    // Made on first need and kept for later overloads; only its start is repeated.
    if (!m_overloadRowWait) {
        m_overloadRowWait = new QTimer(this);
        m_overloadRowWait->setSingleShot(true);
        m_overloadRowWait->setInterval(OverloadRowWaitMs);
        // The load was read after the return (it tripped the overload): the
        // row holds it, and each value not read again since its latest reading.
        connect(m_overloadRowWait, &QTimer::timeout, this, [this] {
            const Instrument *board = m_processVariables ? m_processVariables->instrument() : nullptr;
            // Fresh readings are no longer asked for, only the connection. If this second already
            // has its row, none is written and the wait ends all the same.
            const bool stored = board && !board->isConnectionLost() && writeClosingRow();
            qWarning().noquote() << tracePrefix(Q_FUNC_INFO) << "not every polled value read again within"
                                 << OverloadRowWaitMs << "ms of the overload:"
                                 << (stored ? "its row stored with the latest readings" : "its row let go");
            awaitOverloadRow(false);
            emit overloadRowSettled();
        });
    }
    m_overloadRowWait->start();
}

QString AbstractOperation::refusedWork() const
{
    return tr("операция испытания не выполнена");
}

void AbstractOperation::watchRefusals(bool on)
{
    // Clearing first keeps a unit from being connected twice when the watch is switched on again.
    for (const QMetaObject::Connection &connection : std::as_const(m_refusalWatch))
        disconnect(connection);
    m_refusalWatch.clear();
    if (!on)
        return;
    const InstrumentUnits units = unitsOf(m_processVariables);
    const Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    const QList<StepperUnit *> watched{units.loadFrame, units.shearDevice, units.cellVolumeter, units.poreVolumeter};
    for (StepperUnit *unit : watched) {
        if (!unit)
            continue;
        // The refusal is only noted here and does not end the run. It becomes the failure's reason
        // if fail() is later called without one.
        m_refusalWatch << connect(unit, &StepperUnit::targetRefused, this,
                                  [this, unit, instrument](double target, double limit) {
                                      m_refusal = targetRefusal(unit, instrument, target, limit);
                                      qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << m_refusal;
                                  });
    }
}

QString AbstractOperation::targetRefusalOf(const StepperUnit *unit, double target) const
{
    // Empty also when there is no unit, so an empty answer does not prove that a unit would take
    // the target.
    if (!unit)
        return QString();
    const double limit = unit->maxTarget();
    // Zero and the limit itself are accepted. NaN fails both comparisons and so goes on to the
    // refusal.
    if (target >= 0.0 && target <= limit)
        return QString();
    return targetRefusal(unit, m_processVariables ? m_processVariables->instrument() : nullptr, target, limit);
}

QString AbstractOperation::stepPressuresRefusal(const StepperUnit *unit, const QList<Measurements::Pressure> &pressures) const
{
    for (int i = 0; i < pressures.size(); ++i) {
        const QString refusal = targetRefusalOf(unit, pressures.at(i).toPascals());
        // Steps are counted from 1 for the operator: index 2 is reported as step 3.
        if (!refusal.isEmpty())
            return tr("%1 (ступень %2)").arg(refusal).arg(i + 1);
    }
    return QString();
}

void AbstractOperation::setEnabled(bool enabled)
{
    QMutexLocker locker(&m_mutex);
    m_enabled = enabled;
}

bool AbstractOperation::isEnabled() const
{
    QMutexLocker locker(&m_mutex);
    return m_enabled;
}

void AbstractOperation::setHelpTip(const HelpTip &tip)
{
    QMutexLocker locker(&m_mutex);
    m_helpTip = tip;
}

bool AbstractOperation::hasTips() const
{
    QMutexLocker locker(&m_mutex);
    return m_helpTip.has_value();
}

HelpTip AbstractOperation::helpTip() const
{
    QMutexLocker locker(&m_mutex);
    // An empty tip stands in when none was set; hasTips() tells the two cases apart.
    return m_helpTip.value_or(HelpTip());
}

void AbstractOperation::setPreviousData(const QVariantHash &data)
{
    QMutexLocker locker(&m_mutex);
    m_previousData = data;
}

QVariantHash AbstractOperation::previousData() const
{
    QMutexLocker locker(&m_mutex);
    // Returned by value, so the caller's hash stays as it is when new data is set.
    return m_previousData;
}

QVariant AbstractOperation::previousValue(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return m_previousData.value(key);
}

ProcessVariables *AbstractOperation::processVariables() const
{
    // The lock covers reading the pointer, not the use of the object behind it.
    QMutexLocker locker(&m_mutex);
    return m_processVariables;
}

Logger *AbstractOperation::logger() const
{
    QMutexLocker locker(&m_mutex);
    return m_logger;
}

// The connection made in the constructor calls this virtually, so a derived class's version runs
// without connecting again.
void AbstractOperation::connectSlots() {}

void AbstractOperation::disconnectSlots() {}

bool AbstractOperation::begin()
{
    // The defaults agree to everything: an operation that overrides none of them starts, then runs
    // until something ends it.
    return true;
}

bool AbstractOperation::stopUnits()
{
    return true;
}

bool AbstractOperation::setSpeedScaling(bool)
{
    return true;
}

void AbstractOperation::saveResult() {}

// Even with nothing written here, storeDataPoint() reports success and moves the logger's mark.
void AbstractOperation::writeDataPoint() {}

QTimer *AbstractOperation::makeRowScanTimer()
{
    auto *timer = gateRowScans(new RowScanTimer(this));
    timer->setTimerType(Qt::PreciseTimer);
    m_rowScanTimer = timer;
    return timer;
}

int AbstractOperation::rowPaceMs() const
{
    // Only the timer of makeRowScanTimer() is remembered; one from makeStepScanTimer() does not
    // count towards the pace.
    return m_rowScanTimer ? m_rowScanTimer->interval() : 0;
}

bool AbstractOperation::storeRowAfterRun(bool closing)
{
    if (m_state == Running)
        return false;
    // Raised only around the call, where writeDataPoint() can see it through storesClosingRow().
    // The row goes through storeDataPoint(), so unlike writeClosingRow() it needs readings newer
    // than the last row.
    m_closingRow = closing;
    const bool stored = storeDataPoint();
    m_closingRow = false;
    return stored;
}

IncrementalTimer *AbstractOperation::makeStepScanTimer()
{
    auto *timer = new IncrementalTimer(m_logger, this);
    gateRowScans(timer);
    return timer;
}

RowScanTimer *AbstractOperation::gateRowScans(RowScanTimer *timer)
{
    // Outside a run the gate stands open; during one it opens only for readings no row holds yet.
    timer->setGate({[this] { return !isRunning() || rowReadingsNew(); }, [this] { return pollPeriod(); }});
    m_rowScans << timer;
    return timer;
}

void AbstractOperation::watchReadings(bool on)
{
    disconnect(m_readingWatch);
    // Done when switching on as well as off, so that no held scan passes from one run into the
    // next.
    for (RowScanTimer *timer : std::as_const(m_rowScans))
        timer->dropHeld();
    Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    // start() comes here before started() and begin(). An operation whose first scan timer is made
    // only there gets no read watch for that run, so timers belong in place before the start.
    if (!on || !instrument || m_rowScans.isEmpty())
        return;
    m_readingWatch = connect(instrument, &Instrument::readingTaken, this, [this] {
        for (RowScanTimer *timer : std::as_const(m_rowScans))
            timer->release();
    });
}

bool AbstractOperation::storeDataPoint()
{
    if (!rowReadingsNew())
        return false;
    // Cleared before the write, because writeDataPoint() may set it again through holdRowBack().
    m_rowHeldBack = false;
    writeDataPoint();
    // The mark moves even when the row was held back: the next scan then waits for newer readings
    // instead of judging these twice.
    if (m_logger)
        m_logger->setRowReadings(InstrumentFunction::readCount());
    return true;
}

void AbstractOperation::storeHeldBackRow()
{
    // Asks only for current readings, not new ones: the scan that was held back has already moved
    // the logger's mark, and rowReadingsNew() could refuse the very readings to be kept.
    if (m_rowHeldBack && readingsCurrent())
        writeClosingRow();
}

bool AbstractOperation::rowReadingsNew() const
{
    return readingsCurrentSince(m_logger ? m_logger->rowReadings() : 0);
}

bool AbstractOperation::readingsCurrentSince(quint64 mark) const
{
    // The operation's own flag counts besides the instrument's readings: while it is set, no scan
    // stores a row.
    if (m_connectionLost)
        return false;
    const Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    // Without an instrument there is nothing to wait for, so the readings count as current.
    return !instrument || instrument->readingsFreshSince(mark);
}

bool AbstractOperation::storeScan(IncrementalTimer *timer)
{
    // Checked first, because storeDataPoint() looks only at the readings and would write a second
    // row for the same second.
    if (timer->rowTimeTaken()) {
        timer->start();
        return false;
    }
    if (!storeDataPoint()) {
        timer->retry(pollPeriod());
        return false;
    }
    return true;
}

bool AbstractOperation::LoadsBefore::standing(const LoadFrame *unit) const
{
    // With no operation before, the load still stands, even in a run that goes on. Once there is
    // one, a run that goes on is taken to have changed it.
    if (m_before.isEmpty())
        return true;
    if (m_goesOn)
        return false;
    for (const AbstractOperation *operation : m_before) {
        if (!operation->keepsStandingLoad(unit))
            return false;
    }
    return true;
}

std::optional<Measurements::Pressure>
AbstractOperation::LoadsBefore::cellPressure(const ProcessVariables *processVariables) const
{
    // Searched from the last operation back: after targets of 100 and then 200 kPa the answer is
    // 200.
    for (auto it = m_before.crbegin(); it != m_before.crend(); ++it) {
        if (const std::optional<Measurements::Pressure> set = (*it)->cellPressureSet())
            return set;
    }
    if (!processVariables)
        return std::nullopt;
    const Measurements::Pressure held = processVariables->cellPressure();
    // An invalid reading gives no pressure at all, so that it is not mistaken for a measured one.
    return held.isValid() ? std::optional<Measurements::Pressure>(held) : std::nullopt;
}

InstrumentUnits AbstractOperation::unitsOf(const ProcessVariables *processVariables)
{
    if (processVariables && processVariables->instrument())
        return processVariables->instrument()->units();
    return InstrumentUnits();
}

int AbstractOperation::pollPeriod() const
{
    // processVariables() locks m_mutex on each call. QMutex is not recursive by default, so
    // calling this with the mutex held would deadlock.
    const InstrumentConfig *config = processVariables() ? processVariables()->instrumentConfig() : nullptr;
    return config ? config->pollPeriodPort : InstrumentConfig().pollPeriodPort;
}

bool AbstractOperation::readingsCurrent() const
{
    // Mark 0 stands for no earlier row, so readings that a row already holds still pass, unlike in
    // rowReadingsNew().
    return readingsCurrentSince(0);
}
