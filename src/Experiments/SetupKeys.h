#pragma once

// The keys of the set-up object of a test: what the specimen editor and the
// experiment wizard write and what the engine, the operations and the panels
// read, spelled as the files already written with them hold them (typos
// included). Units are carried in the names: _mm, _M (metres), _kPa, _MPa,
// _hours, kg-M3. Flags are the strings "YES" and "NO".

#include <QLatin1String>

namespace SetupKeys {

// Top level.
constexpr QLatin1String MasterTemplate("masterTemplate"); // "YES": the wizard set the test up
constexpr QLatin1String Specimen("specimen");             // object, below
constexpr QLatin1String Experiment("experiment");         // object, below
constexpr QLatin1String NameGround("nameGround");
constexpr QLatin1String PressureFirstStep("pressureFirstStep_kPa");
constexpr QLatin1String PressurePe("pressure_Pe");
constexpr QLatin1String TimeStabilizationHours("timeStabilizationHours_hours");
// Run-time keys of the top level.
constexpr QLatin1String InstrumentName("instrumentName");
constexpr QLatin1String StartTime("startTime"); // "yyyy-MM-dd-HH-mm"

constexpr QLatin1String Yes("YES");
constexpr QLatin1String No("NO");

// "specimen", written whole by the specimen page, in this order.
constexpr QLatin1String Name("name");
constexpr QLatin1String TypeGround("typeGround");
constexpr QLatin1String Depth("deep_M");
constexpr QLatin1String Density("ro_kg-M3");
constexpr QLatin1String PressureGround("pressureGround_kPa");
constexpr QLatin1String Diameter("specimenDiamber_src_mm");
constexpr QLatin1String Height("specimenHeight_src_mm");
constexpr QLatin1String PressureBuilding("pressureBuilding_kPa");

// "experiment", on every route: the type name (see experimentTypeName) and
// two integers.
constexpr QLatin1String Type("type");
constexpr QLatin1String ExperimentStarted("experimentStarted"); // 0 at set-up
constexpr QLatin1String CurrentStage("currentStage");           // -1 at set-up

// "experiment" on the automatic triaxial route.
constexpr QLatin1String TriaxialExperimentType("TriaxialExperimentType");
constexpr QLatin1String AutoTransitStage("autoTransitStage");
constexpr QLatin1String K0("K0");
constexpr QLatin1String Consistency("consistency");
constexpr QLatin1String Selected("selected");
constexpr QLatin1String WaterSaturated("waterSaturated");
constexpr QLatin1String EffectivePressureConsolidation("effectivPressureConsolid_MPa");
constexpr QLatin1String MiddleEffectivePressureConsolidation("middleEffectivPressureConsolidation_MPa");
constexpr QLatin1String PressureConsolidationNum("pressureConsolidationNum");
constexpr QLatin1String SigmaZgDerivative("SigmaZgDerivative_kPa");
constexpr QLatin1String SigmaXg("SigmaXg_kPa");
// The stage objects and their members.
constexpr QLatin1String Vfs("VFS");
constexpr QLatin1String Vpd("VPD");
constexpr QLatin1String Consolidation("consolidation");
constexpr QLatin1String ConsolidationAlt("consolidationAlt");
constexpr QLatin1String Deviator("deviator");
constexpr QLatin1String MaxPressure("maxPressure_kPa");
constexpr QLatin1String Model("model");
constexpr QLatin1String CalcPressure("calcPressure");
constexpr QLatin1String StepVertPressure("stepVertPressure");
// A step record of VFS.model and VPD.model.
constexpr QLatin1String CellPressure("cellPressure_kPa");
constexpr QLatin1String Criterion("criterion");
constexpr QLatin1String TimeShort("time_short");
// Run-time keys of "experiment".
constexpr QLatin1String VfsPorePressure("VFS_porePressure_kPa");
constexpr QLatin1String VpdPorePressure("VPD_porePressure_kPa");

// The top-level answers of the wizard's yes/no pages (no route reaches them).
constexpr QLatin1String CheckConsolidation("CheckConsolidation");

} // namespace SetupKeys
