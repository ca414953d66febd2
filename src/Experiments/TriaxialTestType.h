#pragma once

// The triaxial test types, each a drainage scheme of the automatic triaxial
// test. The number is the position in the panel's test-type box, the
// specimen's triaxialType and the deviator section's "DrainageType"; the
// caption is what the set-up stores as "TriaxialExperimentType". Neither
// ever changes.

#include <QObject>
#include <QString>
#include <QStringList>

class UnitConfig;

namespace TriaxialCodes {
Q_NAMESPACE

enum class TriaxialTestType {
    // Unconsolidated undrained.
    Unconsolidated = 0,
    // Consolidated undrained.
    ConsolidatedUndrained = 1,
    // Consolidated drained, for the strength characteristics.
    DrainedStrength = 2,
    // Consolidated drained, for the deformation characteristics.
    DrainedDeformation = 3,
};
Q_ENUM_NS(TriaxialTestType)

} // namespace TriaxialCodes

using TriaxialCodes::TriaxialTestType;

// Everything the program knows about one test type, in one row.
struct TriaxialTestTypeInfo
{
    TriaxialTestType type;
    const char *caption;
    // The deviator stage runs with the drainage open.
    bool drained;
    // The load frame's factor of lateral expansion that scales the deviator
    // pressure of this type.
    double UnitConfig::*deviatorFactor;
};

// The row of a code; null for a code that is no test type.
const TriaxialTestTypeInfo *triaxialTestTypeInfo(int code);
const TriaxialTestTypeInfo &triaxialTestTypeInfo(TriaxialTestType type);
// The row of a caption; null for any other text.
const TriaxialTestTypeInfo *triaxialTestTypeInfo(const QString &caption);
QString triaxialTestTypeCaption(TriaxialTestType type);
// Every caption, in code order.
QStringList triaxialTestTypeCaptions();
// The factor of a code from the load frame's record; 1.0 for a code that is
// no test type.
double deviatorFactor(const UnitConfig &config, int code);
