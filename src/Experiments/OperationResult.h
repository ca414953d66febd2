#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantHash>

// What an operation hands to its experiment when it ends: a kind (0 success,
// 1 success that ends the main phase, 2 failure), named values for the
// operation that runs next, and for a failure its reason for the operator
// (empty when none is known).
class OperationResult
{
public:
    enum Type { Success = 0, StopMainPhase = 1, Failure = 2 };

    OperationResult() = default;
    explicit OperationResult(int type)
        : m_type(type)
    {
    }

    static OperationResult success() { return OperationResult(); }
    static OperationResult stopMainPhase() { return OperationResult(StopMainPhase); }
    static OperationResult failure(const QString &reason = QString())
    {
        OperationResult result(Failure);
        result.m_reason = reason;
        return result;
    }

    // Both return a copy of the changed result.
    OperationResult setData(const QVariantHash &data);
    OperationResult insert(const QString &key, const QVariant &value);

    int type() const { return m_type; }
    const QVariantHash &data() const { return m_data; }
    bool isStopMainPhase() const { return m_type == StopMainPhase; }
    bool isFailure() const { return m_type == Failure; }
    const QString &reason() const { return m_reason; }

private:
    int m_type = Success;
    QVariantHash m_data;
    QString m_reason;
};

Q_DECLARE_METATYPE(OperationResult)
