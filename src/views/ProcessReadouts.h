#pragma once

// The readouts of a panel that show its test's process values. The units
// report changes only, so a bound readout first shows the value at hand (a
// specimen standing loaded when the panel opens shows at once) and then
// follows every change. A value whose sensor has never been read shows "--"
// until its first reading, even one equal to the value the unit starts from.
// Pressures are shown in kPa without decimals, deformations in mm with three
// and volumes in cm³ with two. A deformation is marked as not current until
// its sensor is zeroed for the panel's test (a resumed test counts from the
// zero its record took: AbstractExperimentView::takeRecordedZeros). The
// binding lives as long as the readout.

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

// The four process readouts of a triaxial stage panel: the cell, pore and
// vertical pressures and the volume change, titled and bound.
// `volumeTitle`: the title of the volume readout (UTF-8).
void showStage(ProcessVariables *variables, ReadoutLabel *cell, ReadoutLabel *pore, ReadoutLabel *vertical,
               ReadoutLabel *volume, const char *volumeTitle);

// The same by their names in the form of a stage panel (saturation,
// consolidation, compaction).
template <class Ui>
void showStageValues(ProcessVariables *variables, Ui *ui, const char *volumeTitle = "Объёмная деформация")
{
    showStage(variables, ui->lblDisplayCellPressure, ui->lblDisplayPorePressure, ui->lblDisplayVerticalPressure,
              ui->lblDisplayVolumeDeform, volumeTitle);
}

} // namespace ProcessReadouts
