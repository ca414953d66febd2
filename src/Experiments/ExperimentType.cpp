/*
 * A fixed table describes each experiment type code in one row, and the lookups below answer from
 * it. A raw integer from a file or menu goes through the int overload, which may find no row,
 * while typed code uses the reference overload. The set-up name and default specimen size start
 * from the same row and fall back when it is missing or has no value. Nothing here changes at run
 * time, so there is no order of calls to keep.
 */
#include "ExperimentType.h"

#include "CodeTable.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// Marks a size the table does not give. NaN compares unequal even to itself, so a caller has to
// test for it with std::isnan or std::isfinite, not with ==.
constexpr double None = std::numeric_limits<double>::quiet_NaN();

using T = ExperimentType;
using F = ExperimentFamily;

// clang-format off
const ExperimentTypeInfo Types[] = {
    {T::CompressionStatic, F::Compression, "CS", "CompressionStatic", "Compression Static experiment settings",
     "Компрессионный эксперимент", nullptr, true, T::CompressionStatic, None, None, nullptr,
     "CS-*.xml", "CS-", "CompressionStatic", "Compression Static experiment settings"},
    {T::CompressionKinematic, F::Compression, "CK", "CompressionKinematic", "Compression Kinematic experiment settings",
     "Компрессионный эксперимент", nullptr, true, T::CompressionKinematic, None, None, nullptr,
     "CK-*.xml", "CK-", "CompressionKinematic", "Compression Kinematic experiment settings"},
    {T::Relaxation, F::Compression, "CR", "CompressionRelaxation", "Compression Relaxation experiment settings",
     "Компрессионные испытания", "Метод релаксации", true, T::Relaxation, 20.0, 71.4, "CompressionRelaxation",
     "CR-*.xml", "CR-", "CompressionRelaxation", "Compression Relaxation experiment settings"},
    {T::DoubleThawed, F::DoubleCompression, "CD", nullptr, nullptr,
     "Компрессионные испытания", "Оттаявшие грунты", false, T::DoubleThawed, None, None, "CompressionDouble",
     "CK-*.xml;CS-*.xml", "CD-", "CompressionDouble", "Compression Double experiment settings"},
    {T::DoubleFrozen, F::DoubleCompression, "CD", nullptr, nullptr,
     "Компрессионные испытания", "Мёрзлые грунты", false, T::DoubleFrozen, None, None, "CompressionDoubleFrost",
     "CF-*.xml;CT-*.xml", "CD-", "CompressionDoubleFrozen", "Compression Double Frozen experiment settings"},
    {T::Triaxial, F::Triaxial, "TA", "Triaxial", "Triaxial experiment settings",
     "Трёхосный эксперимент", nullptr, true, T::Triaxial, 76.0, 38.0, "TriaxialExperimentAuto",
     "TA-*.xml", "TA-", "Triaxial", "Triaxial experiment settings"},
    {T::TriaxialRock, F::Triaxial, nullptr, nullptr, nullptr,
     nullptr, nullptr, false, T::TriaxialRock, None, None, "TriaxialRockyExperiment",
     "TR-*.xml", "TR-", "Triaxial", "Triaxial rocky experiment settings"},
    {T::ShearStatic, F::Shear, "SS", "ShearStatic", "Shear Static experiment settings",
     "Одноплоскостной срез", nullptr, true, T::ShearStatic, 35.0, 71.4, "ShearStatic",
     "SS-*.xml", "SS-", "ShearStatic", "1-axial Shear Static experiment settings"},
    {T::ShearKinematic, F::Shear, "SK", "ShearKinematic", "Shear Kinematic experiment settings",
     "Одноплоскостной срез", nullptr, true, T::ShearKinematic, 35.0, 71.4, "ShearKinematic",
     "SK-*.xml", "SK-", "ShearKinematic", "1-axial Shear Kinematic experiment settings"},
    {T::ShearStaticM1, F::Shear, "SS", nullptr, nullptr,
     nullptr, nullptr, false, T::ShearStatic, None, None, "ShearStaticM1",
     nullptr, nullptr, nullptr, nullptr},
    {T::ShearKinematicM1, F::Shear, "SK", nullptr, nullptr,
     nullptr, nullptr, false, T::ShearKinematic, None, None, "ShearKinematicM1",
     nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

// The sizes of the code ranges that hold the triaxial and shear tests.
struct SizeRange
{
    // Both ends belong to the range.
    int first;
    int last;
    T sizedLike;
};
// The ranges overlap codes that have rows (37, 65 and 66), but they are consulted just for codes
// without one. Code 33, for example, gets the triaxial 76 by 38 mm and code 64 the shear 35 by
// 71.4 mm.
const SizeRange SizeRanges[] = {
    {32, 37, T::Triaxial},
    {64, 66, T::ShearStatic},
};

} // namespace

const ExperimentTypeInfo *experimentTypeInfo(int code)
{
    return codeRow(Types, &ExperimentTypeInfo::type, code);
}

// The result is dereferenced unchecked, so the argument must be a real enumerator. A number read
// from outside belongs in the int overload, whose null can be tested.
const ExperimentTypeInfo &experimentTypeInfo(ExperimentType type)
{
    // Every enumerator has its row.
    return *experimentTypeInfo(int(type));
}

const ExperimentTypeInfo *experimentTypesBegin()
{
    return std::begin(Types);
}

const ExperimentTypeInfo *experimentTypesEnd()
{
    // One past the last row, as the end of a pointer loop; a row added to the table is covered
    // without a change here.
    return std::end(Types);
}

QString experimentSetupName(int code)
{
    // Zero has no row, so without this test it would come out as an error name.
    if (code == 0)
        return QStringLiteral("Undefined");
    const ExperimentTypeInfo *info = experimentTypeInfo(code);
    // A row with a null set-up name ends as the error name too: 17 and 18 have rows, yet give
    // "Error:Undefined".
    return info && info->setupName ? QString::fromLatin1(info->setupName) : QStringLiteral("Error:Undefined");
}

SpecimenSize defaultSpecimenSize(int code)
{
    const ExperimentTypeInfo *info = experimentTypeInfo(code);
    // A row of its own wins even when its sizes are NaN: 38 and 67 keep NaN and do not reach the
    // ranges.
    if (!info) {
        for (const SizeRange &range : SizeRanges) {
            if (code >= range.first && code <= range.last)
                info = &experimentTypeInfo(range.sizedLike);
        }
    }
    if (!info)
        return {None, None};
    return {info->defaultHeight, info->defaultDiameter};
}

int doubleFrameKind(int type)
{
    // The position in DoubleFrameTypes is the stored kind, so the order of that array must stay.
    // Code 18 stands at index 1 and gives 1, 21 gives 2, and 20 is not found and gives 0.
    const auto kind = std::find(std::begin(DoubleFrameTypes), std::end(DoubleFrameTypes), ExperimentType(type));
    return kind == std::end(DoubleFrameTypes) ? 0 : int(kind - std::begin(DoubleFrameTypes));
}
