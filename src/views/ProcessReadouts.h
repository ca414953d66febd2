#pragma once

// The readouts of a panel that show its test's process values. The units
// report changes only, so a bound readout first shows the value at hand (a
// specimen standing loaded when the panel opens shows at once) and then
// follows every change. A value whose sensor has never been read shows "--"
// until its first reading, even one equal to the value the unit starts from.
// Pressures are shown in kPa without decimals, deformations in mm with three
// and volumes in cm³ with two. The binding lives as long as the readout.

#include <initializer_list>

class ProcessVariables;
class ReadoutLabel;

namespace ProcessReadouts {

enum class Value {
    VerticalPressure,
    VerticalDeform,
    ShearPressure,
    ShearDeform,
    CellPressure,
    PorePressure,
    AuxPressure, // the auxiliary pressure sensor
    CellVolume,  // the volume change of the cell
};

struct Readout
{
    ReadoutLabel *label;
    Value value;
};

// Binds each readout to its value of the variables. Call it after the
// readout's title is set: a title shows "--" again.
void show(ProcessVariables *variables, std::initializer_list<Readout> readouts);

// The four process readouts of a triaxial stage panel (saturation,
// consolidation, compaction), by their names in its form.
template <class Ui>
void showStageValues(ProcessVariables *variables, Ui *ui)
{
    show(variables, {{ui->lblDisplayCellPressure, Value::CellPressure},
                     {ui->lblDisplayPorePressure, Value::PorePressure},
                     {ui->lblDisplayVerticalPressure, Value::VerticalPressure},
                     {ui->lblDisplayVolumeDeform, Value::CellVolume}});
}

} // namespace ProcessReadouts
