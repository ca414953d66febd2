#include "ForceSeating.h"

#include "AbstractOperation.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentModel.h"
#include "LoadFrame.h"
#include "ProcessVariables.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

using namespace Measurements;

namespace ForceSeating {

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

Force zeroLimit(const LoadFrame *unit, const ProcessVariables *processVariables)
{
    double limitN = ZeroLimitSeatings * seatingLoad(unit).toNewtons();
    // The cell pressure pushes the piston of a chamber of type A against the
    // load frame; the zero of a triaxial stage takes that push out.
    const InstrumentConfig *config = processVariables ? processVariables->instrumentConfig() : nullptr;
    if (config && unit && unit == AbstractOperation::unitsOf(processVariables).loadFrame
        && ChamberType(config->chamber.triaxialChamberType) == ChamberType::TypeA) {
        const double pushN = processVariables->cellPressure()
                                 .toForce(Area::fromDiameter(config->chamber.triaxialPistonDiameter))
                                 .toNewtons();
        if (std::isfinite(pushN))
            limitN += std::max(pushN, 0.0);
    }
    return Force::fromNewtons(limitN);
}

QString zeroRefusal(const LoadFrame *unit, const ProcessVariables *processVariables)
{
    // A load the unit's regulator holds is the test's own (an anisotropic
    // state, the piston's push held by the frame): the zero takes it out on purpose.
    if (!unit)
        return QString();
    const int state = unit->state();
    if (state == StepperUnit::Setting || state == StepperUnit::Unsetting || state == StepperUnit::Locked)
        return QString();
    const double readN = unit->force().toNewtons();
    const double limitN = zeroLimit(unit, processVariables).toNewtons();
    if (!std::isfinite(readN) || readN <= limitN)
        return QString();
    return QCoreApplication::translate(
               "ForceSeating",
               "Обнуление датчика силы отменено: датчик показывает %1 Н при усилии касания %2 Н (допустимо не более "
               "%3 Н) — образец нагружен. Испытание остановлено, образец оставлен как есть. Разгрузите образец, "
               "оставьте зазор и запустите испытание снова.")
        .arg(readN, 0, 'f', 0)
        .arg(contactForce(unit).toNewtons(), 0, 'f', 0)
        .arg(limitN, 0, 'f', 0);
}

} // namespace ForceSeating
