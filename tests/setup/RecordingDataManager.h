/*
 * Lets a test observe how a database module is driven: overridden calls append their name, and
 * mostly their arguments, to a string list supplied by the test, in the order they happen. The
 * connection state is simulated by two public flags, and no database is touched.
 */
#pragma once

// A database module that does nothing but record the operations called on it,
// with their arguments, and answer the connection questions as told.

#include "DataManagerPluginInterface.h"
#include "TBaseSignals.h"

#include <QStringList>
#include <QWidget>

class RecordingDataManager : public DataManagerPluginInterface
{
public:
    // The list is borrowed and must outlive this object, because the destructor appends to it as
    // well. That last entry lets a test check when the module was deleted.
    explicit RecordingDataManager(QStringList *calls)
        : m_calls(calls)
    {
    }
    ~RecordingDataManager() override { m_calls->append(QStringLiteral("deleted")); }

    // Set it before ConnectDB() to choose the outcome. A refused connection also clears an earlier
    // connected state.
    bool connectSucceeds = true;
    bool connected = false;
    TBaseSignals signalObject;

    // The comma operator records the call first and then yields the value to return.
    QString GetPluginInfo() override { return record("GetPluginInfo"), QStringLiteral("Fake\nВерсия 1"); }
    void SetPluginDocDirectory(QDir directory) override { record("SetPluginDocDirectory " + directory.path()); }
    void SetDBFileName(const QString &path) override { record("SetDBFileName " + path); }
    void SetFileArchieveDirPath(const QString &path) override { record("SetFileArchieveDirPath " + path); }
    bool ConnectDB() override
    {
        record("ConnectDB");
        connected = connectSucceeds;
        return connectSucceeds;
    }
    void DisconnectDB() override
    {
        record("DisconnectDB");
        connected = false;
    }
    bool IsConnectedDB() override { return record("IsConnectedDB"), connected; }
    TBaseSignals *GetDBSignals() override { return record("GetDBSignals"), &signalObject; }
    void DBGetRecSpecimen(TBaseRecordSpecimen &r) override { record("DBGetRecSpecimen " + QString::number(r.id)); }
    void DBUpdRecSpecimen(TBaseRecordSpecimen &r) override { record("DBUpdRecSpecimen " + QString::number(r.id)); }
    void ImportDataOfExperiment_Prs3_Vesta(TImportExperimentRecord &r) override
    {
        record("ImportDataOfExperiment_Prs3_Vesta " + QString::number(r.specimenId) + " " + r.text);
    }
    QWidget *widget(QWidget *parent) override { return record("widget"), new QWidget(parent); }
    void WidgetsSendRepaintSignal() override { record("WidgetsSendRepaintSignal"); }
    void ObrazecSelectButton_SetVisible(QWidget *, bool visible) override
    {
        // The bool is formatted as a number, so the entry ends in 1 or 0; the widget is not
        // recorded.
        record(QStringLiteral("ObrazecSelectButton_SetVisible %1").arg(visible));
    }
    void SetProcessingEnabled(bool enabled) override { record(QStringLiteral("SetProcessingEnabled %1").arg(enabled)); }

private:
    void record(const QString &call) { m_calls->append(call); }

    QStringList *m_calls;
};
