/*
 * Decides whether a load frame's force sensor may be zeroed, backs the frame off a loaded specimen
 * first where that is needed, and words the operator's messages about loads and refused commands.
 * The limits build on each other: contact force, seating load, then the zero limit, which the
 * refusals compare with the sensor's reading. A refusal comes back as text, and an empty string
 * means there is nothing to object to. The notes about zeros taken and loads owned by the test
 * live in ProcessVariables, which the checks share. SeatingRelease is the one part that works over
 * time, driven by two timers and by the answers to its force reads.
 */
#include "ForceSeating.h"

#include "AbstractOperation.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentModel.h"
#include "LoadFrame.h"
#include "ProcessVariables.h"
#include "ResetPressureOperation.h"
#include "Specimen.h"
#include "Volumeter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

using namespace Measurements;

namespace ForceSeating {

// The force the frame may show from touch and friction alone. A unit without a configuration gets
// the friction of a default UnitConfig, and a negative friction is replaced by the fallback value.
Force contactForce(const LoadFrame *unit)
{
    const UnitConfig *config = unit ? unit->unitConfig() : nullptr;
    const Force friction = config ? config->friction : UnitConfig(QString()).friction;
    return friction < Force::fromNewtons(0.0) ? Force::fromNewtons(FallbackContactN) : friction;
}

Force seatingLoad(const LoadFrame *unit)
{
    return contactForce(unit) + Force::fromNewtons(MarginN);
}

// The highest reading that still counts as an unloaded specimen. It sums the seating load, the
// force of ZeroLimitKPa over the specimen's area and the piston's push: with, say, 30 N, 10 N and
// 20 N the limit is 60 N.
Force zeroLimit(const LoadFrame *unit, const ProcessVariables *processVariables)
{
    double limitN = seatingLoad(unit).toNewtons();
    const Specimen *specimen = processVariables ? processVariables->specimen() : nullptr;
    if (specimen) {
        const double loadN = Pressure::fromKilopascals(ZeroLimitKPa).toForce(specimen->area()).toNewtons();
        // An area that gives no usable force leaves this share out, so the limit becomes stricter
        // instead of turning into NaN, which would make the comparison with the reading
        // meaningless.
        if (std::isfinite(loadN) && loadN > 0.0)
            limitN += loadN;
    }
    return Force::fromNewtons(limitN + pistonPush(unit, processVariables).toNewtons());
}

Force pistonPush(const LoadFrame *unit, const ProcessVariables *processVariables)
{
    // The cell pressure pushes the piston of a chamber of type A against the
    // load frame; the zero of a triaxial stage takes that push out.
    const InstrumentConfig *config = processVariables ? processVariables->instrumentConfig() : nullptr;
    // Just the instrument's own load frame in a chamber of type A meets the piston; for another
    // unit, such as the shear carriage, the push is zero.
    if (config && unit && unit == AbstractOperation::unitsOf(processVariables).loadFrame
        && ChamberType(config->chamber.triaxialChamberType) == ChamberType::TypeA) {
        const double pushN = processVariables->cellPressure()
                                 .toForce(Area::fromDiameter(config->chamber.triaxialPistonDiameter))
                                 .toNewtons();
        // A cell pressure slightly below zero would give a negative push and lower the zero limit,
        // so it is cut off at zero.
        if (std::isfinite(pushN))
            return Force::fromNewtons(std::max(pushN, 0.0));
    }
    return Force::fromNewtons(0.0);
}

QString zeroRefusal(const LoadFrame *unit, const ProcessVariables *processVariables)
{
    // A load the unit's regulator holds or held for this test is the test's
    // own (an anisotropic state, the piston's push held by the frame, also
    // once the gap passage has unlocked it): the zero takes it out on purpose.
    if (!unit)
        return QString();
    if (processVariables && processVariables->carriesOwnLoad(unit))
        return QString();
    // Being regulated does not decide the refusal; it just adds to the message who holds the load.
    const bool held = unit->isRegulated();
    const double readN = unit->force().toNewtons();
    const double limitN = zeroLimit(unit, processVariables).toNewtons();
    // A reading equal to the limit passes: with a limit of 60 N, 60 is accepted and 61 refused. A
    // reading that is not finite raises no refusal here, so a caller that needs a known load
    // checks hasForceReading() first, as startRefusal() does for a standing load.
    if (!std::isfinite(readN) || readN <= limitN)
        return QString();
    const QString holder =
        held ? QCoreApplication::translate("ForceSeating", " (%1 удерживает нагрузку, заданную не этим испытанием)")
                   .arg(unitCaption(unit, processVariables))
             : QString();
    return QCoreApplication::translate(
               "ForceSeating",
               "Обнуление датчика силы отменено: датчик показывает %1 Н при усилии касания %2 Н (допустимо не более "
               "%3 Н) — образец нагружен%4. Испытание остановлено, образец оставлен как есть. Разгрузите образец, "
               "оставьте зазор и запустите испытание снова.")
        .arg(readN, 0, 'f', 0)
        .arg(contactForce(unit).toNewtons(), 0, 'f', 0)
        .arg(limitN, 0, 'f', 0)
        .arg(holder);
}

// Without process variables no zero is on record, so the answer is false and the callers go on to
// judge the load.
bool zeroStands(const LoadFrame *unit, const ProcessVariables *processVariables)
{
    return processVariables && processVariables->forceZeroTaken(unit);
}

bool takeZero(LoadFrame *unit, ProcessVariables *processVariables, LoadFrame::ZeroAnswered answered)
{
    // The board's answer can arrive after the test's variables are gone, hence the guarded pointer
    // in the callback.
    const QPointer<ProcessVariables> variables(processVariables);
    const LoadFrame *zeroed = unit;
    const auto noted = [variables, zeroed, answered](InstrumentFunction::CommandAnswer answer) {
        // An answer other than Taken is recorded as a zero not taken. The record is updated before
        // the caller's callback runs, so that callback already sees the new state; it is called
        // even if the variables no longer exist.
        if (variables)
            variables->answerForceZero(zeroed, answer == InstrumentFunction::CommandAnswer::Taken);
        if (answered)
            answered(answer);
    };
    // False means the command did not go out, and then nothing is noted about a zero.
    if (!unit || !unit->setForceZero(noted))
        return false;
    if (processVariables)
        processVariables->noteForceZero(unit);
    return true;
}

// Tells a resumed run, stopped before its zero, that its own load still presses the specimen. Such
// a load is to be backed off before the zero, so startRefusal() and resumeRefusal() both let it
// through.
bool zeroAwaitsBackOff(const LoadFrame *unit, const ProcessVariables *processVariables)
{
    if (!unit || !processVariables || !processVariables->resumedRun() || zeroStands(unit, processVariables))
        return false;
    // Once a saturation has begun the chamber pressure pushes the piston: a
    // force above the contact force is no seating load to back off.
    return !processVariables->saturationStarted() && processVariables->carriesOwnLoad(unit)
           && unit->force().toNewtons() > contactForce(unit).toNewtons();
}

// Checks the load before a start. With standing false, just a unit whose regulator is on is
// judged; with standing true the load is judged whether regulated or not, and a missing reading is
// itself a refusal.
QString startRefusal(const LoadFrame *unit, const ProcessVariables *processVariables, bool standing)
{
    // These cases come first because a zero already taken needs no second one, and a load awaiting
    // its back-off would otherwise be refused for the very force the back-off removes.
    if (!unit || zeroStands(unit, processVariables) || zeroAwaitsBackOff(unit, processVariables))
        return QString();
    if (!standing && !unit->isRegulated())
        return QString();
    if (standing && !unit->hasForceReading()) {
        // Asked before the check (InstrumentGuard::awaitForceReadings) and
        // not answered: the load on the specimen is not known.
        return QCoreApplication::translate("ForceSeating",
                                           "Нет показаний датчика силы (%1): нагрузка на образце неизвестна, "
                                           "обнуление датчика невозможно. Испытание не начато. Проверьте связь с "
                                           "прибором и датчик и запустите испытание снова.")
            .arg(unitCaption(unit, processVariables));
    }
    return zeroRefusal(unit, processVariables);
}

// The check for a resumed run that would go on by itself, without the operator's start.
QString resumeRefusal(const LoadFrame *unit, const ProcessVariables *processVariables)
{
    // Each of these conditions leaves the resumption alone. That includes a missing reading, which
    // is no proof of a load here, unlike in startRefusal() for a standing load.
    if (!unit || !processVariables || !processVariables->resumedRun() || zeroStands(unit, processVariables)
        || zeroAwaitsBackOff(unit, processVariables) || processVariables->carriesOwnLoad(unit)
        || !unit->hasForceReading())
        return QString();
    const double readN = unit->force().toNewtons();
    if (!std::isfinite(readN) || readN <= zeroLimit(unit, processVariables).toNewtons())
        return QString();
    return QCoreApplication::translate(
               "ForceSeating",
               "Подготовка этапа была прервана до обнуления датчика силы, а образец нагружен: %1 показывает %2 Н "
               "при усилии касания %3 Н. Этап сам не продолжается, образец оставлен как есть. Запустите этап снова "
               "кнопкой «Начать»: силовая рама будет отведена до усилия касания без движения вниз, затем датчик "
               "будет обнулён.")
        .arg(unitCaption(unit, processVariables))
        .arg(readN, 0, 'f', 0)
        .arg(contactForce(unit).toNewtons(), 0, 'f', 0);
}

QString releaseFailure()
{
    return QCoreApplication::translate("ForceSeating",
                                       "Нагрузка с образца не снята отводом: обнуление датчика силы не выполнено, "
                                       "испытание остановлено.");
}

// Both intervals are fixed here, so start() and cancel() just switch the timers. The single-shot
// ceiling bounds the whole release, while the look timer repeats until it is stopped.
SeatingRelease::SeatingRelease(QObject *parent)
    : QObject(parent)
{
    m_ceiling.setSingleShot(true);
    m_ceiling.setInterval(CeilingMs);
    connect(&m_ceiling, &QTimer::timeout, this, &SeatingRelease::onCeiling);
    m_look.setInterval(LookMs);
    connect(&m_look, &QTimer::timeout, this, &SeatingRelease::onLook);
}

// Unlocks the regulator and drives the frame up slowly until the force has settled at or below the
// contact force. After true, released() or failed() follows unless cancel() comes first; after
// false no timer runs and no signal comes.
bool SeatingRelease::start(LoadFrame *unit)
{
    // A second start drops the earlier run first, so its timers and late answers cannot act on the
    // new one.
    cancel();
    if (!unit)
        return false;
    const UnitConfig *config = unit->unitConfig();
    const Speed adjust = config ? config->adjustSpeed : UnitConfig(QString()).adjustSpeed;
    const Speed speed = Speed::fromMillimetersPerMinute(adjust.toMillimetersPerMinute() / SpeedDivisor);
    // The negated comparison also rejects a NaN speed. The order matters: the regulator is
    // released before the move is asked for, and a refusal at either step ends the start.
    if (!(speed.toMillimetersPerMinute() > 0.0) || !unit->unlock() || !unit->moveUp(speed))
        return false;
    m_unit = unit;
    // The difference from NaN is NaN, which fails the steadiness test, so the first reading cannot
    // end the release and at least two are needed.
    m_lastN = std::nan("");
    m_look.start();
    m_ceiling.start();
    return true;
}

// Ends the watching but sends the drive nothing: the frame keeps moving unless the caller stops
// it, as onRead() and onCeiling() do right after calling this.
void SeatingRelease::cancel()
{
    m_look.stop();
    m_ceiling.stop();
    m_unit = nullptr;
    m_asked = false;
    // A read still under way keeps the old number, so its answer is dropped when it arrives, even
    // if a new release has begun on the same object.
    ++m_readRun;
}

void SeatingRelease::onLook()
{
    // Judged on readings the board takes after each look asks them, not on
    // a polled one that may be a poll old: one look's read at a time.
    if (!m_unit || m_asked)
        return;
    const QPointer<SeatingRelease> guarded(this);
    const int run = m_readRun;
    // If the read could not be asked, the flag stays false and the next look tries again.
    m_asked = m_unit->readForce([guarded, run](bool read) {
        // The pointer guards against an object destroyed meanwhile, the number against an answer
        // from a run that has ended.
        if (guarded && guarded->m_readRun == run)
            guarded->onRead(read);
    });
}

void SeatingRelease::onRead(bool read)
{
    m_asked = false;
    // One left unanswered is asked again at the next look.
    if (!m_unit || !read)
        return;
    const double newtons = m_unit->force().toNewtons();
    // The reading is stored before it is judged, so one that is too high still serves as the
    // comparison for the next.
    const double previous = std::exchange(m_lastN, newtons);
    // The force must be low and steady at once. With a contact force of 20 N and a steadiness of,
    // say, 0.5 N, the readings 45, 19 and 18.9 go on, go on (a change of 26) and end the release
    // (a change of 0.1). The negated form lets NaN go on as well.
    if (!(newtons <= contactForce(m_unit).toNewtons()) || !(std::abs(previous - newtons) < SteadyN))
        return;
    // Copied because cancel() clears m_unit. Cancelling before the signal leaves the object idle,
    // so a slot connected to it may call start() again.
    LoadFrame *unit = m_unit;
    cancel();
    // A low force is not enough: if the stop command is refused, the frame may still be moving,
    // and the release counts as failed.
    if (unit->stop())
        emit released();
    else
        emit failed();
}

// The force did not settle in time. The frame is stopped and failed() is emitted whatever the stop
// returns, since the specimen is not known to be unloaded.
void SeatingRelease::onCeiling()
{
    LoadFrame *unit = m_unit;
    cancel();
    if (unit)
        unit->stop();
    emit failed();
}

namespace {

// A unit's name for the operator, as the subject and after "of"
// ("команда регулятора силовой рамы").
struct UnitWords
{
    // The words are kept as marked source literals and translated at each use, so the static
    // tables below do not freeze the language.
    const char *name;
    const char *of;
};

// Finds the words by comparing the unit with the instrument's slots. A unit that matches none, a
// null one included, is called the load frame.
const UnitWords &unitWords(const StepperUnit *unit, const Instrument *instrument)
{
    static const UnitWords frame{QT_TRANSLATE_NOOP("ForceSeating", "силовая рама"),
                                 QT_TRANSLATE_NOOP("ForceSeating", "силовой рамы")};
    static const UnitWords secondFrame{QT_TRANSLATE_NOOP("ForceSeating", "вторая силовая рама"),
                                       QT_TRANSLATE_NOOP("ForceSeating", "второй силовой рамы")};
    static const UnitWords shearDevice{QT_TRANSLATE_NOOP("ForceSeating", "срезовая каретка"),
                                       QT_TRANSLATE_NOOP("ForceSeating", "срезовой каретки")};
    static const UnitWords cellVolumeter{QT_TRANSLATE_NOOP("ForceSeating", "волюмометр всестороннего давления"),
                                         QT_TRANSLATE_NOOP("ForceSeating", "волюмометра всестороннего давления")};
    static const UnitWords poreVolumeter{QT_TRANSLATE_NOOP("ForceSeating", "волюмометр порового давления"),
                                         QT_TRANSLATE_NOOP("ForceSeating", "волюмометра порового давления")};
    const InstrumentUnits units = instrument ? instrument->units() : InstrumentUnits();
    // A double-frame instrument keeps its second load frame in the shear device's slot, so the
    // model decides the words.
    if (unit && unit == units.shearDevice)
        return instrument->type() == int(InstrumentModel::DoubleFrame) ? secondFrame : shearDevice;
    if (unit && unit == units.cellVolumeter)
        return cellVolumeter;
    if (unit && unit == units.poreVolumeter)
        return poreVolumeter;
    return frame;
}

} // namespace

QString unitCaption(const StepperUnit *unit, const Instrument *instrument)
{
    return QCoreApplication::translate("ForceSeating", unitWords(unit, instrument).name);
}

QString unitOfCaption(const StepperUnit *unit, const Instrument *instrument)
{
    return QCoreApplication::translate("ForceSeating", unitWords(unit, instrument).of);
}

// Both parts must arrive translated and in the grammatical form the sentence needs. Passing them
// to one arg() call keeps a percent sign in the first from being taken for a placeholder.
QString commandRefusal(const QString &command, const QString &undone)
{
    return QCoreApplication::translate("ForceSeating", "Контроллер не принял команду %1: %2.").arg(command, undone);
}

QString driveCommandName(const StepperUnit *unit, const Instrument *instrument, int command)
{
    // Indexed by the command's number, so the rows must follow the order of the StepperUnit
    // commands named beside them.
    static const char *const names[] = {
        QT_TRANSLATE_NOOP("ForceSeating", "движения %1"),                  // SpeedCommand
        QT_TRANSLATE_NOOP("ForceSeating", "регулятора %1"),                // TargetCommand
        QT_TRANSLATE_NOOP("ForceSeating", "блокировки регулятора %1"),     // LockCommand
        QT_TRANSLATE_NOOP("ForceSeating", "разблокировки регулятора %1"),  // ReleaseCommand
    };
    // Catches a missing or surplus name, but not two names in the wrong order.
    static_assert(std::size(names) == StepperUnit::ReleaseCommand + 1, "one name a refused command");
    const QString of = unitOfCaption(unit, instrument);
    // A number outside the table still names the unit, without saying which command it was.
    if (command < 0 || command >= int(std::size(names)))
        return of;
    return QCoreApplication::translate("ForceSeating", names[command]).arg(of);
}

namespace {

struct SensorCommandWords
{
    SensorCommand command;
    const char *name;   // with the unit's "of" caption
    const char *undone;
};

// Each name leaves %1 for the unit's "of" caption, while the undone text takes no argument. A new
// SensorCommand needs a row here, or it is worded as the force zero.
const SensorCommandWords SensorCommands[] = {
    {SensorCommand::ForceZero, QT_TRANSLATE_NOOP("ForceSeating", "обнуления датчика силы %1"),
     QT_TRANSLATE_NOOP("ForceSeating", "датчик силы не обнулён")},
    {SensorCommand::DeformZero, QT_TRANSLATE_NOOP("ForceSeating", "обнуления датчика деформации %1"),
     QT_TRANSLATE_NOOP("ForceSeating", "датчик деформации не обнулён")},
    {SensorCommand::ForceZeroDrop, QT_TRANSLATE_NOOP("ForceSeating", "сброса нуля датчика силы %1"),
     QT_TRANSLATE_NOOP("ForceSeating", "ноль датчика силы не сброшен")},
};

const SensorCommandWords &sensorCommandWords(SensorCommand command)
{
    for (const SensorCommandWords &words : SensorCommands) {
        if (words.command == command)
            return words;
    }
    return SensorCommands[0];
}

} // namespace

QString sensorCommandRefusal(const StepperUnit *unit, const Instrument *instrument, SensorCommand command)
{
    const SensorCommandWords words = sensorCommandWords(command);
    return commandRefusal(QCoreApplication::translate("ForceSeating", words.name).arg(unitOfCaption(unit, instrument)),
                          QCoreApplication::translate("ForceSeating", words.undone));
}

QString unitCaption(const LoadFrame *unit, const ProcessVariables *processVariables)
{
    return unitCaption(unit, processVariables ? processVariables->instrument() : nullptr);
}

QString forcesRead(const Instrument *instrument)
{
    if (!instrument)
        return QString();
    const InstrumentUnits units = instrument->units();
    // A unit that presses the specimen with no more than its contact force
    // (a triaxial frame's idle shear carriage) is named only when none does.
    QStringList read;
    QStringList loaded;
    // The shear slot is read like the load frame. An absent unit gets NaN and is dropped by the
    // same test as a sensor without a finite value.
    for (const LoadFrame *unit : {units.loadFrame, units.shearDevice}) {
        const double newtons = unit ? unit->force().toNewtons() : std::nan("");
        if (!std::isfinite(newtons))
            continue;
        read << QCoreApplication::translate("ForceSeating", "%1 %2 Н (не более %3 Н)")
                    .arg(unitCaption(unit, instrument))
                    .arg(newtons, 0, 'f', 0)
                    .arg(unit->maxTarget(), 0, 'f', 0);
        // The absolute value is compared, so a pull on the sensor counts as a load as well as a
        // push.
        if (std::abs(newtons) > contactForce(unit).toNewtons())
            loaded << read.last();
    }
    // With a contact force of 20 N, readings of 250 N and 3 N name just the first unit; readings
    // of 5 N and 3 N name both, so that the message still has figures.
    return (loaded.isEmpty() ? read : loaded).join(QStringLiteral(", "));
}

QString loadsRead(const Instrument *instrument)
{
    const QString read = forcesRead(instrument);
    // Without a reading there is no figure to report, and the whole message is left out.
    if (read.isEmpty())
        return QString();
    return QCoreApplication::translate("ForceSeating",
                                       "Испытание не возобновлено: нагрузка на образце — %1. Разгрузите образец "
                                       "и запустите испытание снова кнопкой «Начать».")
        .arg(read);
}

// Unlike loadsRead(), this reports the overload even when no force can be read. The first part
// therefore has no full stop: either a bare one is added or the sentence goes on with the loads.
QString overloadFailure(const LoadFrame *unit, const Instrument *instrument)
{
    const QString text = QCoreApplication::translate(
                             "ForceSeating",
                             "Параметры испытания превысили допустимые пределы: превышено максимально допустимое "
                             "усилие (%1)")
                             .arg(unitCaption(unit, instrument));
    const QString read = forcesRead(instrument);
    if (read.isEmpty())
        return text + QLatin1Char('.');
    return text + QCoreApplication::translate("ForceSeating", ", нагрузка на образце — %1.").arg(read);
}

QString overloadFailure(const LoadFrame *unit, const ProcessVariables *processVariables)
{
    return overloadFailure(unit, processVariables ? processVariables->instrument() : nullptr);
}

namespace {

// "силовая рама удерживает 231 Н" for each unit given.
QStringList forcesHeld(const QList<const LoadFrame *> &units, const Instrument *instrument)
{
    // Reports the units it is given without asking whether they hold a load; that choice is the
    // caller's.
    QStringList held;
    for (const LoadFrame *unit : units) {
        if (!unit)
            continue;
        held << QCoreApplication::translate("ForceSeating", "%1 удерживает %2 Н")
                    .arg(unitCaption(unit, instrument))
                    .arg(unit->force().toNewtons(), 0, 'f', 0);
    }
    return held;
}

// Which pressures of the volumeters' regulators count as held.
enum class HeldPressures {
    // Every pressure a regulator holds, as the board reports it.
    Any,
    // Only one the reset at a test's end would unload: a regulator holding
    // the zero a reset left holds no load.
    Unloadable,
};

// "волюмометр всестороннего давления удерживает 50 кПа" for each volumeter
// whose regulator holds a pressure.
QStringList pressuresHeld(const Instrument *instrument, HeldPressures which)
{
    QStringList held;
    if (!instrument)
        return held;
    const InstrumentUnits units = instrument->units();
    for (const Volumeter *unit : {units.cellVolumeter, units.poreVolumeter}) {
        // A pressure counts as held just while the regulator is on and its reading is finite;
        // pressure in an unregulated volumeter is not listed.
        if (!unit || !unit->isRegulated() || !std::isfinite(unit->pressure().toKilopascals()))
            continue;
        if (which == HeldPressures::Unloadable && !ResetPressureOperation::needsUnloading(unit->pressure()))
            continue;
        held << QCoreApplication::translate("ForceSeating", "%1 удерживает %2 кПа")
                    .arg(unitCaption(unit, instrument))
                    .arg(unit->pressure().toKilopascals(), 0, 'f', 0);
    }
    return held;
}

QString underLoad(const QStringList &held)
{
    // An empty list stays an empty string, so callers can test the result to see whether anything
    // was left.
    if (held.isEmpty())
        return QString();
    return QCoreApplication::translate("ForceSeating", "Образец остался под нагрузкой: %1.")
        .arg(held.join(QStringLiteral(", ")));
}

} // namespace

QString loadsLeft(const QList<const LoadFrame *> &units, const Instrument *instrument)
{
    return underLoad(forcesHeld(units, instrument));
}

// Uses the wider choice, so a regulator still holding about zero is listed here although
// heldLoads() may leave it out.
QString pressuresLeft(const Instrument *instrument)
{
    const QStringList held = pressuresHeld(instrument, HeldPressures::Any);
    if (held.isEmpty())
        return QString();
    return QCoreApplication::translate("ForceSeating", "Давление не сброшено: %1.").arg(held.join(QStringLiteral(", ")));
}

// Names the loads this test itself leaves on the specimen, and on request the pressures too. A
// unit counts if its regulator holds the test's load, or if that load still shows above the
// contact force: with 20 N of contact, an unlocked frame reading 120 N is named and one reading 15
// N is not.
QString heldLoads(const ProcessVariables *processVariables, bool withPressures)
{
    if (!processVariables)
        return QString();
    QList<const LoadFrame *> left;
    for (const LoadFrame *unit : processVariables->loadUnits()) {
        // A loading that ended on its own may have released its regulator
        // with the frame where the load put it: the specimen carries the load
        // all the same.
        const bool standing = processVariables->carriesOwnLoad(unit)
                              && unit->force().toNewtons() > contactForce(unit).toNewtons();
        if (processVariables->holdsOwnLoad(unit) || standing)
            left << unit;
    }
    QStringList held = forcesHeld(left, processVariables->instrument());
    // The pressures join the same list, so forces and pressures end up in one sentence, and
    // pressures alone are enough to produce it.
    if (withPressures)
        held << pressuresHeld(processVariables->instrument(), HeldPressures::Unloadable);
    return underLoad(held);
}

} // namespace ForceSeating
