/*
 * Finds the instrument and its configuration records by walking from the Qt parent; nothing is
 * cached, so a new parent or unit name counts from the next call, and a missing link gives null or
 * an empty string.
 */
#include "UnitNameResolver.h"

#include "InstrumentConfig.h"
#include "InstrumentContext.h"
#include "SettingsManager.h"

UnitNameResolver::UnitNameResolver(QObject *parent) : QObject(parent)
{
}

InstrumentContext *UnitNameResolver::instrument() const
{
    // Null also when there is no parent at all.
    return dynamic_cast<InstrumentContext *>(parent());
}

QString UnitNameResolver::instrumentName() const
{
    const InstrumentContext *context = instrument();
    return context ? context->name() : QString();
}

InstrumentConfig *UnitNameResolver::instrumentConfig() const
{
    const InstrumentContext *context = instrument();
    return context ? SettingsManager::instance().instrumentConfig(context->name()) : nullptr;
}

UnitConfig *UnitNameResolver::unitConfig() const
{
    InstrumentConfig *config = instrumentConfig();
    return config ? config->unitConfig(m_name) : nullptr;
}
