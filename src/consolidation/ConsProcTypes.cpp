/*
 * Builds the table that reaches each internal value by name; an entry fills the one member pointer
 * that fits its type and leaves the others null.
 */
#include "ConsProcTypes.h"

namespace {

InternalCalcField field(const char *name, double InternalCalcData::*member)
{
    return {name, ConsProcField::Type::Real, member, nullptr, nullptr};
}

InternalCalcField field(const char *name, int InternalCalcData::*member)
{
    return {name, ConsProcField::Type::Index, nullptr, member, nullptr};
}

InternalCalcField field(const char *name, bool InternalCalcData::*member)
{
    return {name, ConsProcField::Type::Flag, nullptr, nullptr, member};
}

} // namespace

const QVector<InternalCalcField> &internalCalcFields()
{
#define CONSPROC_FIELD_ENTRY(type, name) field(#name, &InternalCalcData::name),
    // The list's type word is unused here: the member's own type picks the overload, so
    // Meth2D0Valid becomes a Flag.
    static const QVector<InternalCalcField> fields{CONSPROC_INTERNAL_FIELDS(CONSPROC_FIELD_ENTRY)};
#undef CONSPROC_FIELD_ENTRY
    return fields;
}
