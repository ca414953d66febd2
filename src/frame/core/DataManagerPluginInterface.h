#pragma once

#include <QString>
#include <QtPlugin>

// The specimen database plugin module. Its information text (lines separated
// by "\n") comes first among its operations; the About dialog shows its second
// line. The database operations the program calls follow it, in the plugin's
// order, and are declared here by the database layer.
class DataManagerPluginInterface
{
public:
    virtual ~DataManagerPluginInterface() = default;
    virtual QString GetPluginInfo() = 0;
};

#define DataManagerPluginInterface_iid "com.Nordvel.Plugin.DataManagerPluginInterface/0.1"
Q_DECLARE_INTERFACE(DataManagerPluginInterface, DataManagerPluginInterface_iid)
