// A plugin module for the About dialog tests, built in three kinds by
// TESTPLUGIN_KIND: 1 consolidation processing, 2 specimen database, 3 a plugin
// of an unknown interface. Loading the library leaves a marker file named
// after the kind in the folder $KORVEN_TEST_PLUGIN_MARKERS, so a test can tell
// whether the module's code ever ran.

#include "ConsProcPluginInterface.h"
#include "DataManagerPluginInterface.h"

#include <QDir>
#include <QFile>
#include <QObject>

namespace {

struct LoadMarker
{
    LoadMarker()
    {
        const QString dir = QString::fromLocal8Bit(qgetenv("KORVEN_TEST_PLUGIN_MARKERS"));
        if (dir.isEmpty())
            return;
        QFile marker(QDir(dir).filePath(QStringLiteral("loaded-%1").arg(TESTPLUGIN_KIND)));
        marker.open(QIODevice::WriteOnly);
    }
};
const LoadMarker s_marker;

} // namespace

#if TESTPLUGIN_KIND == 1
class TestPlugin : public QObject, public ConsProcPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ConsProcPluginInterface_iid)
    Q_INTERFACES(ConsProcPluginInterface)

public:
    QString GetPluginInfo() override
    {
        return QString::fromUtf8(qgetenv("KORVEN_TEST_CONSPROC_INFO"));
    }
};
#elif TESTPLUGIN_KIND == 2
class TestPlugin : public QObject, public DataManagerPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DataManagerPluginInterface_iid)
    Q_INTERFACES(DataManagerPluginInterface)

public:
    QString GetPluginInfo() override
    {
        return QString::fromUtf8(qgetenv("KORVEN_TEST_DATAMANAGER_INFO"));
    }
    void SetPluginDocDirectory(QDir) override {}
    void SetDBFileName(const QString &) override {}
    void SetFileArchieveDirPath(const QString &) override {}
    bool ConnectDB() override { return false; }
    void DisconnectDB() override {}
    bool IsConnectedDB() override { return false; }
    TBaseSignals *GetDBSignals() override { return nullptr; }
    void DBGetRecSpecimen(TBaseRecordSpecimen &) override {}
    void DBUpdRecSpecimen(TBaseRecordSpecimen &) override {}
    void ImportDataOfExperiment_Prs3_Vesta(TImportExperimentRecord &) override {}
    QWidget *widget(QWidget *) override { return nullptr; }
    void WidgetsSendRepaintSignal() override {}
    void ObrazecSelectButton_SetVisible(QWidget *, bool) override {}
    void SetProcessingEnabled(bool) override {}
};
#else
class TestPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.korven.test.SomethingElse/1.0")
};
#endif

#include "testplugin.moc"
