/*
 * Finds the caption row of a consolidation type by comparing the given code with each row's type
 * field.
 */
#include "ConsolidationType.h"

#include "CodeTable.h"

namespace {

const ConsolidationTypeInfo Types[] = {
    {ConsolidationType::Isotropic, "Консолидация"},
    {ConsolidationType::Anisotropic, "Анизотропное состояние"},
};

} // namespace

const ConsolidationTypeInfo *consolidationTypeInfo(int code)
{
    return codeRow(Types, &ConsolidationTypeInfo::type, code);
}
