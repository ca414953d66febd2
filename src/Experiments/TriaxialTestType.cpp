/*
 * Keeps the test types in one constant table and answers lookups by code, enumerator or caption
 * from it. The caption and factor functions go through those lookups, so a changed row reaches
 * them all.
 */
#include "TriaxialTestType.h"

#include "CodeTable.h"
#include "InstrumentConfig.h"

#include <algorithm>
#include <iterator>

namespace {

using T = TriaxialTestType;

// A new enumerator needs a row here, since the lookup by enumerator dereferences its result
// unchecked. Row order is also the order of the caption list.
const TriaxialTestTypeInfo Types[] = {
    {T::Unconsolidated, "НН", false, &UnitConfig::multDeviatorNNprochn},
    {T::ConsolidatedUndrained, "КН", false, &UnitConfig::multDeviatorCNprochn},
    {T::DrainedStrength, "КД (Прочностные характеристики)", true, &UnitConfig::multDeviatorCDprochn},
    {T::DrainedDeformation, "КД (Деформационные характеристики)", true, &UnitConfig::multDeviatorCDdeform},
};

} // namespace

const TriaxialTestTypeInfo *triaxialTestTypeInfo(int code)
{
    return codeRow(Types, &TriaxialTestTypeInfo::type, code);
}

const TriaxialTestTypeInfo &triaxialTestTypeInfo(TriaxialTestType type)
{
    // Every enumerator has its row.
    return *triaxialTestTypeInfo(int(type));
}

const TriaxialTestTypeInfo *triaxialTestTypeInfo(const QString &caption)
{
    // The match is exact and case-sensitive, on text decoded from UTF-8.
    const auto row = std::find_if(std::begin(Types), std::end(Types), [&caption](const TriaxialTestTypeInfo &info) {
        return caption == QString::fromUtf8(info.caption);
    });
    return row == std::end(Types) ? nullptr : row;
}

QString triaxialTestTypeCaption(TriaxialTestType type)
{
    return QString::fromUtf8(triaxialTestTypeInfo(type).caption);
}

QStringList triaxialTestTypeCaptions()
{
    QStringList captions;
    for (const TriaxialTestTypeInfo &info : Types)
        captions << QString::fromUtf8(info.caption);
    return captions;
}

double deviatorFactor(const UnitConfig &config, int code)
{
    const TriaxialTestTypeInfo *info = triaxialTestTypeInfo(code);
    // The row holds a pointer to member, so the value is read from the config passed in.
    return info ? config.*(info->deviatorFactor) : 1.0;
}
