#pragma once

// Lookup in a table of codes: one row per code, the row naming its code in
// one of its fields (an enum with the stored numbers).

#include <algorithm>
#include <cstddef>
#include <iterator>

// The row whose `field` holds `code`; null for a code without a row.
template <typename Row, std::size_t Size, typename Code>
const Row *codeRow(const Row (&rows)[Size], Code Row::*field, int code)
{
    const auto row =
        std::find_if(std::begin(rows), std::end(rows), [field, code](const Row &r) { return int(r.*field) == code; });
    return row == std::end(rows) ? nullptr : row;
}
