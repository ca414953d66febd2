#pragma once

#include <QObject>
#include <QString>

namespace ExperimentCodes {
Q_NAMESPACE

// The experiment type codes. The numbers are stored in restore files and
// templates and emitted by the test-type menu, so they never change.
enum class ExperimentType {
    CompressionStatic = 17,
    CompressionKinematic = 18,
    Relaxation = 19,
    DoubleThawed = 20,
    DoubleFrozen = 21,
    Triaxial = 37,
    TriaxialRock = 38,
    ShearStatic = 65,
    ShearKinematic = 66,
    ShearStaticM1 = 67,
    ShearKinematicM1 = 68,
};
Q_ENUM_NS(ExperimentType)

} // namespace ExperimentCodes

using ExperimentCodes::ExperimentType;

// The tests a type belongs to; decides the shape of its restore file.
enum class ExperimentFamily { Compression, DoubleCompression, Triaxial, Shear };

// Everything the program knows about one type code, in one row.
struct ExperimentTypeInfo
{
    ExperimentType type;
    ExperimentFamily family;
    // The two-letter code of its restore and companion file names; null for a
    // type that keeps no restore file.
    const char *fileTag;
    // The experimentType attribute and the description of a single-specimen
    // companion file; null where there is no companion head.
    const char *templateType;
    const char *templateDescription;
    // The title and stage text the store of unfinished experiments shows; null
    // where there is none.
    const char *caption;
    const char *stageCaption;
    // A panel resumes this type from its restore file.
    bool restorable;
    // The type its restore file names (the second shear variant is written as
    // the first).
    ExperimentType writtenAs;
    // Specimen size in mm that a restore file without one gets; NaN for none.
    double defaultHeight;
    double defaultDiameter;
    // The name that carries the type in the set-up object ("type" of its
    // "experiment") and routes the experiment wizard; null where the set-up
    // writes "Error:Undefined".
    const char *setupName;
    // Template files of its panel: the list patterns in list order (separated
    // by ";"), the prefix of a new file and the experimentType attribute and
    // description of its head; null for a type whose panel saves under
    // another type's templates.
    const char *templatePatterns;
    const char *templatePrefix;
    const char *templateHeadType;
    const char *templateHeadDescription;
};

// The row of a code; null for a code that is no experiment type (the caller
// logs the number).
const ExperimentTypeInfo *experimentTypeInfo(int code);
const ExperimentTypeInfo &experimentTypeInfo(ExperimentType type);
// Every row, in code order.
const ExperimentTypeInfo *experimentTypesBegin();
const ExperimentTypeInfo *experimentTypesEnd();

// The set-up name of a type code: "Undefined" for 0, the row's name, and
// "Error:Undefined" for every other code.
QString experimentSetupName(int code);

// The specimen size in mm a single-specimen restore file of this code gets
// when it has none, NaN where there is none. Codes without a row of their own
// in the triaxial (32 to 37) and shear (64 to 66) ranges take their range's
// size.
struct SpecimenSize
{
    double height;
    double diameter;
};
SpecimenSize defaultSpecimenSize(int code);

// A double-compression frame stores its loading kind as 0, 1 or 2 and works
// with it as a type code: static, kinematic, static of frozen soil.
inline constexpr ExperimentType DoubleFrameTypes[] = {ExperimentType::CompressionStatic,
                                                      ExperimentType::CompressionKinematic,
                                                      ExperimentType::DoubleFrozen};
// The stored kind of a frame's type code; 0 (static) for any other code.
int doubleFrameKind(int type);
