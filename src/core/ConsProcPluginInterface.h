#pragma once

#include <QString>
#include <QtPlugin>

// A consolidation processing plugin module. Only its information text is
// used: lines separated by "\n", the third of which the About dialog shows.
class ConsProcPluginInterface
{
public:
    virtual ~ConsProcPluginInterface() = default;
    virtual QString GetPluginInfo() = 0;
};

#define ConsProcPluginInterface_iid "com.Nordvel.Plugin.ConsProcPluginInterface/0.1"
Q_DECLARE_INTERFACE(ConsProcPluginInterface, ConsProcPluginInterface_iid)
