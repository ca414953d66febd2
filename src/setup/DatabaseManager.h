#pragma once

#include <QObject>
#include <functional>

#include "DatabaseRecords.h"

class DataManagerPluginInterface;
class DatabaseView;
class QBoxLayout;
class QPluginLoader;
class QWidget;
class Specimen;

// The program's single gate to the specimen database module: it loads and
// configures the module, keeps the status that tells whether the database can
// be used, creates the database view and wraps the module's specimen
// operations, each opening the connection when closed and closing it after.
class DatabaseManager : public QObject
{
    Q_OBJECT

public:
    // Status codes.
    enum Status : int {
        Ready = 0, // loaded, and its first connection succeeded
        Failed = 1, // not loaded, no interface, or the first connection failed
        NotInitialised = 2,
    };

    // Where init() takes the module from; the default loads
    // "<application dir>/plugins/DataManager". The manager owns what it
    // returns.
    using PluginSource = std::function<DataManagerPluginInterface *(DatabaseManager *)>;

    static DatabaseManager &instance();

    DatabaseManager();
    ~DatabaseManager() override;

    int init();
    DatabaseView *createView(bool selectable, QWidget *parent);
    // A selectable view added to the layout; the specimen the operator picks
    // goes to onSpecimen (which owns it) and the view is deleted.
    DatabaseView *createSelectableView(QWidget *parent, QBoxLayout *layout,
                                       const std::function<void(Specimen *)> &onSpecimen);
    Specimen *specimen(int id);
    TBaseRecordSpecimen specimenRecord(int id);
    void updateSpecimen(Specimen *specimen);
    void importExperimentData(int experimentType, const QString &text, Specimen *specimen);
    QString pluginInfo();
    static Specimen *toSpecimen(const TBaseRecordSpecimen &record);

    DataManagerPluginInterface *pluginInstance() const { return m_instance; }
    bool isViewShown() const { return m_viewShown; }
    int status() const { return m_status; }

    // Replaces the module's loading, for tests; an empty source restores it.
    void setPluginSourceForTesting(PluginSource source);
    // The module's file without its platform suffix, and its document folder.
    static QString pluginPath();
    static QString pluginDocPath();

signals:
    void widgetDestroyed();
    void widgetCreated();

private:
    DataManagerPluginInterface *loadPlugin();
    TBaseRecordSpecimen readRecord(int id, const char *number);
    void releaseModule();
    void openConnection(const char *testNumber, const char *connectNumber);
    void onViewDestroyed();

    QPluginLoader *m_loader = nullptr;
    DataManagerPluginInterface *m_instance = nullptr;
    int m_status = NotInitialised;
    bool m_viewShown = false;
    PluginSource m_source;
};
