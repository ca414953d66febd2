#pragma once

#include "LoadFrame.h"
#include "Measurements.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class Instrument;
class LoadFrame;
class ProcessVariables;
class StepperUnit;

// How hard a loading unit sits on the specimen before a test. The contact
// force is the unit's friction setting ("Компенсация трения (усилие
// касания)"); the seating load is what the automatic adjustment presses with,
// the contact force plus a margin so that the drive presses on. A move
// toward the specimen without a force limit ends once the force has risen by
// the seating load, and a force sensor reading more than the seating load and
// a few kilopascals on the specimen is under load: its zero would hide the
// load from the whole test.
namespace ForceSeating {

// The command goes this far past the contact force.
constexpr double MarginN = 5.0;
// A negative friction setting is no usable contact force.
constexpr double FallbackContactN = 10.0;
// A zero is refused above the seating load and this pressure on the
// specimen's area (beyond the push of the cell pressure on the piston, which
// the zero is there to take out).
constexpr double ZeroLimitKPa = 5.0;

// The unit's friction setting, or the fallback when it is negative.
Measurements::Force contactForce(const LoadFrame *unit);
Measurements::Force seatingLoad(const LoadFrame *unit);
// The most the unit's force sensor may read when it is zeroed.
Measurements::Force zeroLimit(const LoadFrame *unit, const ProcessVariables *processVariables);
// What the cell pressure pushes the piston against the unit with (a chamber
// of type A), which its zero takes out; 0 N otherwise.
Measurements::Force pistonPush(const LoadFrame *unit, const ProcessVariables *processVariables);
// Empty when the unit's force sensor may be zeroed now (below the limit, or
// under a load its regulator holds or held for this test); otherwise why
// not, for the operator. A load a regulator holds since before the test began is the
// specimen's load like any other.
QString zeroRefusal(const LoadFrame *unit, const ProcessVariables *processVariables);
// The unit's force zero that this run took (or the run a resume goes on
// with: the board keeps it until it restarts) stands: it is not taken again.
bool zeroStands(const LoadFrame *unit, const ProcessVariables *processVariables);
// Zeroes the unit's force sensor and notes the zero as this run's; the
// restore record keeps it once the board has answered that it took it, and
// `answered`, when given, learns the board's answer then. False when the
// command was not sent.
bool takeZero(LoadFrame *unit, ProcessVariables *processVariables, LoadFrame::ZeroAnswered answered = {});
// A resumed run that has not taken the unit's zero finds the unit carrying a
// load the test set (its regulator holds it, or the record says so) above
// the contact force, before any saturation: the seating of a preparation cut
// short. The zero waits until the unit is released and backed off the
// specimen.
bool zeroAwaitsBackOff(const LoadFrame *unit, const ProcessVariables *processVariables);
// Why the unit's zero would be refused at its turn in a run beginning now
// (empty when it would be taken, stands or awaits the back-off); asked before
// the start. Not `standing` (an operation before the zero changes the unit's
// load): only for a load its regulator holds since before the test, which no
// operation of the test before the zero takes off.
QString startRefusal(const LoadFrame *unit, const ProcessVariables *processVariables, bool standing);
// Why a resumed run whose zero of the unit is still to come does not go on
// by itself (empty when it may): the unit reads more on the specimen than a
// zero may take, a load this test did not set as its own (a drive that ran
// on while the program was away). Nothing moves: the operator runs the stage
// again, and its gap passage backs the frame off first.
QString resumeRefusal(const LoadFrame *unit, const ProcessVariables *processVariables);
// Why a zero that awaited the back-off was not taken, for the operator.
QString releaseFailure();

// Takes the seating load off the specimen before a zero that awaits it
// (zeroAwaitsBackOff): the unit's regulator is released and the unit moves
// up at a third of its adjustment speed until its force is at most the
// contact force and falls no more between two readings (the platen has left
// the specimen), where it stops and released() follows. The readings are
// the board's answers to reads asked at each look, never polled ones. A unit that refuses
// or is not off within the ceiling gives failed(), and is stopped.
class SeatingRelease : public QObject
{
    Q_OBJECT

public:
    static constexpr double SpeedDivisor = 3.0;
    // A read of the force is asked this often (once the one before has been
    // answered); two readings this close (N) fall no more.
    static constexpr int LookMs = 300;
    static constexpr double SteadyN = 1.0;
    static constexpr int CeilingMs = 60000;

    explicit SeatingRelease(QObject *parent = nullptr);

    // False, and nothing moving, when the unit did not take the commands.
    bool start(LoadFrame *unit);
    // Ends a release under way; the caller stops the unit as it does.
    void cancel();
    bool isActive() const { return m_unit != nullptr; }

signals:
    void released();
    void failed();

private:
    void onLook();
    void onRead(bool read);
    void onCeiling();

    LoadFrame *m_unit = nullptr;
    bool m_asked = false; // a look's read not answered yet
    int m_readRun = 0;    // an answer to a read of an ended release is not this one's
    QTimer m_look;
    QTimer m_ceiling;
    double m_lastN = 0.0;
};

// The unit as the operator calls it: "силовая рама", "срезовая каретка", or
// "вторая силовая рама" on the double frame, "волюмометр всестороннего
// давления", "волюмометр порового давления".
QString unitCaption(const StepperUnit *unit, const Instrument *instrument);
QString unitCaption(const LoadFrame *unit, const ProcessVariables *processVariables);
// The same of the unit ("команда регулятора силовой рамы"): "силовой рамы",
// "срезовой каретки", "второй силовой рамы", "волюмометра всестороннего
// давления", "волюмометра порового давления".
QString unitOfCaption(const StepperUnit *unit, const Instrument *instrument);
// Why a run fails whose command the board refused (an exception answer of
// a board that is there), for the operator: "Контроллер не принял команду
// <command>: <undone>.", `command` naming the command with its unit.
QString commandRefusal(const QString &command, const QString &undone);
// A command of `unit` (StepperUnit::RefusedCommand) named so: "движения
// силовой рамы", "регулятора …", "блокировки регулятора …",
// "разблокировки регулятора …".
QString driveCommandName(const StepperUnit *unit, const Instrument *instrument, int command);
// The sensor commands of a loading unit whose refusal a run reports.
enum class SensorCommand { ForceZero, DeformZero, ForceZeroDrop };
// Why a run fails whose sensor command of `unit` the board refused: the
// command named with its unit and what it leaves undone ("Контроллер не
// принял команду обнуления датчика силы силовой рамы: датчик силы не
// обнулён.", "… сброса нуля датчика силы …: ноль датчика силы не сброшен.").
QString sensorCommandRefusal(const StepperUnit *unit, const Instrument *instrument, SensorCommand command);
// What the loading units of the instrument read on the specimen, each with
// its highest force, for the operator of a test that an instrument error
// keeps from resuming ("… силовая рама 11712 Н (не более 9500 Н) …"); empty
// when no unit has a reading.
QString loadsRead(const Instrument *instrument);
// The same loads alone ("силовая рама 11712 Н (не более 9500 Н), …"): the
// units that press with more than their contact force, or every unit read
// when none does; empty when no unit has a reading.
QString forcesRead(const Instrument *instrument);
// Why a test an overload of `unit` caught by the instrument's watch fails,
// with the loads read on the specimen: "Параметры испытания превысили
// допустимые пределы: превышено максимально допустимое усилие (силовая
// рама), нагрузка на образце — силовая рама 11712 Н (не более 9500 Н)."
QString overloadFailure(const LoadFrame *unit, const Instrument *instrument);
// The same for a loading whose own check finds `unit` above its maximum.
QString overloadFailure(const LoadFrame *unit, const ProcessVariables *processVariables);
// "Образец остался под нагрузкой: силовая рама удерживает 231 Н." with the
// force each unit given reads; empty for none.
QString loadsLeft(const QList<const LoadFrame *> &units, const Instrument *instrument);
// The pressures the volumeters' regulators still hold, as the board reports
// them, for the operator of a test ended without its own release of them
// (its end after a failure): "Давление не сброшено: волюмометр
// всестороннего давления удерживает 50 кПа." Empty when none holds one.
QString pressuresLeft(const Instrument *instrument);
// What the loading units of the test still hold that the test set, for the
// log at its end: through their regulators, or standing where a loading
// left them with more than the contact force on the specimen; with
// `withPressures` also the pressures the volumeters' regulators hold on it
// (a cell pressure the test's end did not release), above what a reset
// would leave: "Образец остался под нагрузкой: силовая рама удерживает
// 15 Н, волюмометр всестороннего давления удерживает 24 кПа." Empty when
// nothing holds a load.
QString heldLoads(const ProcessVariables *processVariables, bool withPressures);

} // namespace ForceSeating
