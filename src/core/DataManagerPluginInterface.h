#pragma once

#include <QDir>
#include <QString>
#include <QtPlugin>

#include "DatabaseRecords.h"

class QWidget;
class TBaseSignals;

// The specimen database plugin module. Its information text (lines separated
// by "\n") comes first among its operations; the About dialog shows its second
// line. The database operations follow, in the module's order.
class DataManagerPluginInterface
{
public:
    virtual ~DataManagerPluginInterface() = default;
    virtual QString GetPluginInfo() = 0;
    virtual void SetPluginDocDirectory(QDir directory) = 0;
    virtual void SetDBFileName(const QString &path) = 0;
    virtual void SetFileArchieveDirPath(const QString &path) = 0;
    // True when the database is open.
    virtual bool ConnectDB() = 0;
    virtual void DisconnectDB() = 0;
    virtual bool IsConnectedDB() = 0;
    // The module's signal object, owned by the module.
    virtual TBaseSignals *GetDBSignals() = 0;
    // Fills the record whose id is set.
    virtual void DBGetRecSpecimen(TBaseRecordSpecimen &record) = 0;
    // Writes the record back under its id.
    virtual void DBUpdRecSpecimen(TBaseRecordSpecimen &record) = 0;
    virtual void ImportDataOfExperiment_Prs3_Vesta(TImportExperimentRecord &record) = 0;
    // The module's database browser for the parent, ready for a layout.
    virtual QWidget *widget(QWidget *parent) = 0;
    virtual void WidgetsSendRepaintSignal() = 0;
    virtual void ObrazecSelectButton_SetVisible(QWidget *widget, bool visible) = 0;
    virtual void SetProcessingEnabled(bool enabled) = 0;
};

#define DataManagerPluginInterface_iid "com.Nordvel.Plugin.DataManagerPluginInterface/0.1"
Q_DECLARE_INTERFACE(DataManagerPluginInterface, DataManagerPluginInterface_iid)
