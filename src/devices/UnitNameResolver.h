#pragma once

#include <QObject>
#include <QString>

class InstrumentConfig;
class InstrumentContext;
class UnitConfig;

// A QObject that carries a unit name and finds its instrument (the Qt parent)
// and the configuration of its instrument and unit.
class UnitNameResolver : public QObject
{
    Q_OBJECT

public:
    explicit UnitNameResolver(QObject *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // The Qt parent as an instrument, or null when the parent is not one.
    InstrumentContext *instrument() const;
    // The instrument's name; empty without an instrument.
    QString instrumentName() const;
    // Null without an instrument.
    InstrumentConfig *instrumentConfig() const;
    // The record of this object's unit name; null when there is none.
    UnitConfig *unitConfig() const;

private:
    QString m_name;
};
