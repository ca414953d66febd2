/*
 * Changes the stored values in place, then returns a copy for chaining.
 */
#include "OperationResult.h"

OperationResult OperationResult::setData(const QVariantHash &data)
{
    m_data = data;
    return *this;
}

OperationResult OperationResult::insert(const QString &key, const QVariant &value)
{
    m_data.insert(key, value);
    return *this;
}
