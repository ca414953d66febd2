/*
 * Loads the specimen database module once per init() call, configures its paths and passes
 * specimen operations to it. The module pointer, the status and the view flag are the shared
 * state. init() has to succeed in loading the module before views are created or records are read,
 * because those methods use the pointer without testing it; updating and importing check the
 * status first. Single reads open the connection if needed and close it afterwards, while a view's
 * connection stays open until the view is destroyed. Module records become Specimen objects in
 * toSpecimen().
 */
#include "DatabaseManager.h"

#include <QDateTime>
#include <QCoreApplication>
#include <QDebug>
#include <QBoxLayout>
#include <QFileInfo>
#include <QPluginLoader>
#include <cstdio>

#include "ApplicationDir.h"
#include "DataManagerPluginInterface.h"
#include "DatabaseView.h"
#include "SettingsManager.h"
#include "Specimen.h"

namespace {

// Pushes buffered output out at once, so the lines logged so far are not lost if the module call
// that follows ends the process.
void flushStreams()
{
    std::fflush(stderr);
    std::fflush(stdout);
}

// The debug lines around a module call: "DatabaseManager 003: DBGetRecSpecimen before".
struct CallTrace
{
    // Writes the "before" line on construction; the destructor writes the matching "after" line,
    // so the object's scope marks the extent of the call. That is why the callers wrap single
    // module calls in their own braces: without them the "after" lines would come only at the end
    // of the method, in reverse order.
    CallTrace(const char *number, const char *operation)
        : number(number)
        , operation(operation)
    {
        qDebug().noquote() << QStringLiteral("DatabaseManager %1: %2 before").arg(QLatin1String(number), QLatin1String(operation));
    }
    ~CallTrace()
    {
        qDebug().noquote() << QStringLiteral("DatabaseManager %1: %2 after ").arg(QLatin1String(number), QLatin1String(operation));
    }
    // The pointers are stored without copying the text, so both strings must outlive the trace;
    // the callers pass string literals.
    const char *number;
    const char *operation;
};

} // namespace

DatabaseManager &DatabaseManager::instance()
{
    static DatabaseManager manager;
    // The module goes with the application object, while the libraries it
    // uses are still whole.
    static const bool releasedOnExit = [] {
        // The initialiser of the static runs on the first call only, so the routine is registered
        // once. Qt runs it when the application object is destroyed, and instance() then returns
        // the manager that already exists.
        qAddPostRoutine([] { instance().releaseModule(); });
        return true;
    }();
    Q_UNUSED(releasedOnExit)
    return manager;
}

// Can run twice, first from the exit routine and later from the destructor: the pointers are set
// to null, and deleting null does nothing. The module object goes before the loader it came from.
void DatabaseManager::releaseModule()
{
    delete m_instance;
    m_instance = nullptr;
    delete m_loader;
    m_loader = nullptr;
}

DatabaseManager::DatabaseManager() = default;

DatabaseManager::~DatabaseManager()
{
    releaseModule();
}

// Only stores the source; it takes effect at the next init(), which is where loadPlugin() is
// called.
void DatabaseManager::setPluginSourceForTesting(PluginSource source)
{
    m_source = std::move(source);
}

QString DatabaseManager::pluginPath()
{
    return ApplicationDir::path() + QStringLiteral("/plugins/DataManager");
}

// The folder is taken from the module's own path, so both move together. With the program in
// /opt/app the module is /opt/app/plugins/DataManager and the result /opt/app/plugins/DOC. The
// separator test matters for a root folder, whose path already ends in a slash.
QString DatabaseManager::pluginDocPath()
{
    QString folder = QFileInfo(pluginPath()).absolutePath();
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder + QStringLiteral("DOC");
    return folder + QStringLiteral("/DOC");
}

// Returns null when the library cannot be read, names another interface or does not cast to this
// one; init() turns that into Failed. With a replacement source no loader is created and m_loader
// is left as it was.
DataManagerPluginInterface *DatabaseManager::loadPlugin()
{
    if (m_source)
        return m_source(this);
    qDebug() << "DatabaseManager 000: QPluginLoader before";
    // An absolute path beside the program: a library that happens to lie in
    // the working directory is never looked at.
    m_loader = new QPluginLoader(pluginPath(), this);
    qDebug() << "DatabaseManager 000: QPluginLoader after";
    qDebug() << "DatabaseManager 000: DataManagerPluginInterface before";
    DataManagerPluginInterface *plugin = nullptr;
    // The metadata is read without running the library's code; only a module
    // that names the database interface is instantiated.
    const QString iid = m_loader->metaData().value(QStringLiteral("IID")).toString();
    if (iid == QLatin1String(DataManagerPluginInterface_iid))
        plugin = qobject_cast<DataManagerPluginInterface *>(m_loader->instance());
    qDebug() << "DatabaseManager 000: DataManagerPluginInterface after";
    qDebug() << "[DatabaseManager] init" << m_loader << plugin;
    return plugin;
}

int DatabaseManager::init()
{
    qDebug() << "[DatabaseManager] init";
    // Set before anything is tried, so the early return below reports a failure even if an earlier
    // init() had succeeded.
    m_status = Failed;
    delete m_instance;
    m_instance = loadPlugin();
    if (!m_instance) {
        qDebug() << "DatabaseManager 000: DataManagerPluginInterface - m_instance cast error";
        return m_status;
    }

    qDebug() << "DatabaseManager 000: SetProcessingEnabled before";
    m_instance->SetProcessingEnabled(false);
    qDebug() << "DatabaseManager 000: SetProcessingEnabled after";

    const QString dataBase = SettingsManager::instance().dataBasePath();
    qDebug() << "DatabaseManager 000: SetDBFileName before" << ", path = " << dataBase;
    m_instance->SetDBFileName(dataBase);
    qDebug() << "DatabaseManager 000: SetDBFileName after";

    qDebug() << "DatabaseManager 000: ConnectDB before";
    qDebug() << "1";
    flushStreams();
    // The status reflects this first connection alone; later ConnectDB calls do not change it. The
    // remaining paths are set even when the connection fails, so the module is configured either
    // way.
    m_status = m_instance->ConnectDB() ? Ready : Failed;
    qDebug() << "2";
    flushStreams();
    qDebug() << "DatabaseManager 000: ConnectDB after" << ", status = " << (m_status == Ready ? "Ok" : "DBError");
    qDebug() << "not ending";
    flushStreams();

    const QString archive = SettingsManager::instance().archivePath();
    qDebug() << "DatabaseManager 000: SetFileArchieveDirPath before" << ", path = " << archive;
    m_instance->SetFileArchieveDirPath(archive);
    qDebug() << "DatabaseManager 000: SetFileArchieveDirPath after";

    const QString doc = pluginDocPath();
    qDebug() << "DatabaseManager 000: SetPluginDocDirectory before" << ", path = " << doc;
    m_instance->SetPluginDocDirectory(QDir(doc));
    qDebug() << "DatabaseManager 000: SetPluginDocDirectory after";

    qDebug() << "DatabaseManager 000: DisconnectDB before";
    // The connection served to test the database and is not kept: later operations go through
    // openConnection(), which opens it again on demand.
    m_instance->DisconnectDB();
    qDebug() << "DatabaseManager 000: DisconnectDB after";
    return m_status;
}

// Connects only when the module reports no open connection. The two numbers label the test and the
// connection attempt separately in the log; createView() passes "001" and "002", the other callers
// one number for both.
void DatabaseManager::openConnection(const char *testNumber, const char *connectNumber)
{
    // Declared outside the block so that the result survives it, while the trace ends before a
    // connection attempt starts its own.
    bool connected;
    {
        CallTrace trace(testNumber, "IsConnectedDB");
        connected = m_instance->IsConnectedDB();
    }
    if (!connected) {
        CallTrace trace(connectNumber, "ConnectDB");
        m_instance->ConnectDB();
    }
}

// The connection is opened before the view exists, because the view asks the module for its
// browser shortly after construction. It is closed by onViewDestroyed(), so the lifetime of the
// view bounds it.
DatabaseView *DatabaseManager::createView(bool selectable, QWidget *parent)
{
    openConnection("001", "002");
    auto *view = new DatabaseView(selectable, parent);
    qDebug() << "[DatabaseManager] dbView created";
    m_viewShown = true;
    emit widgetCreated();
    qDebug() << "[DatabaseManager] DatabaseView object created" << view;
    connect(view, &QObject::destroyed, this, &DatabaseManager::onViewDestroyed);
    return view;
}

DatabaseView *DatabaseManager::createSelectableView(QWidget *parent, QBoxLayout *layout,
                                                    const std::function<void(Specimen *)> &onSpecimen)
{
    DatabaseView *view = createView(true, parent);
    layout->addWidget(view);
    // The parent is the context object, so the callback is dropped if the parent goes first; it
    // must not be null. The signal's second argument is ignored.
    connect(view, &DatabaseView::specimenSelected, parent,
            [onSpecimen](Specimen *specimen, QJsonObject *) { onSpecimen(specimen); });
    // Connected after the callback, so the callback runs first. The deferred deletion lets the
    // signal finish before the view goes, and the deletion in turn leads to onViewDestroyed().
    connect(view, &DatabaseView::specimenSelected, view, &QObject::deleteLater);
    return view;
}

// The connection is closed and the flag cleared before the signal goes out, so receivers of
// widgetDestroyed() already see the final state.
void DatabaseManager::onViewDestroyed()
{
    m_instance->DisconnectDB();
    m_viewShown = false;
    emit widgetDestroyed();
}

// Fills in only the id, which tells the module what to fetch into the same record. The number
// labels every step in the log: specimen() reads under "003", specimenRecord() under "004".
TBaseRecordSpecimen DatabaseManager::readRecord(int id, const char *number)
{
    TBaseRecordSpecimen record;
    record.id = id;
    openConnection(number, number);
    {
        CallTrace trace(number, "DBGetRecSpecimen");
        m_instance->DBGetRecSpecimen(record);
    }
    {
        CallTrace trace(number, "DisconnectDB");
        m_instance->DisconnectDB();
    }
    return record;
}

// Returns a new object that the caller must delete.
Specimen *DatabaseManager::specimen(int id)
{
    return toSpecimen(readRecord(id, "003"));
}

TBaseRecordSpecimen DatabaseManager::specimenRecord(int id)
{
    return readRecord(id, "004");
}

void DatabaseManager::updateSpecimen(Specimen *specimen)
{
    // Without a database id there is no record to address, and a status other than Ready means
    // init() has not found a usable database.
    if (m_status != Ready || !specimen || !specimen->hasId())
        return;
    openConnection("005", "005");
    TBaseRecordSpecimen record = specimenRecord(specimen->id());
    // Only soil type, diameter, height and depth are replaced; the other fields go back as they
    // were read, so the update does not blank them.
    record.monolith.soilType = specimen->soilType();
    record.diameter = specimen->diameter().value();
    record.height = specimen->height().value();
    record.monolith.depth = specimen->depth().value();
    {
        CallTrace trace("005", "DBUpdRecSpecimen");
        m_instance->DBUpdRecSpecimen(record);
    }
    {
        CallTrace trace("005", "DisconnectDB");
        m_instance->DisconnectDB();
    }
}

void DatabaseManager::importExperimentData(int experimentType, const QString &text, Specimen *specimen)
{
    if (m_status != Ready || !specimen || !specimen->hasId())
        return;
    openConnection("006", "006");
    // Type 32 is the only one handed to the module, stamped with the current local time. Any other
    // type opens and closes the connection without importing anything.
    if (experimentType == 32) {
        TImportExperimentRecord record;
        record.specimenId = specimen->id();
        record.text = text;
        record.dateTime = QDateTime::currentDateTime();
        CallTrace trace("006", "ImportDataOfExperiment_Prs3_Vesta");
        m_instance->ImportDataOfExperiment_Prs3_Vesta(record);
    }
    {
        CallTrace trace("006", "DisconnectDB");
        m_instance->DisconnectDB();
    }
}

QString DatabaseManager::pluginInfo()
{
    return m_instance->GetPluginInfo();
}

// Static, so DatabaseView converts picked records the same way. The caller owns the result.
Specimen *DatabaseManager::toSpecimen(const TBaseRecordSpecimen &record)
{
    auto *specimen = new Specimen;
    specimen->setId(record.id);
    // Joins the monolith's name and the specimen's number: monolith "M5" with number 3 gives
    // "M5-3".
    specimen->setName(record.monolith.name + QLatin1Char('-') + QString::number(record.number));
    specimen->setSoilType(record.monolith.soilType);
    specimen->setDiameter(Measurements::Length(record.diameter));
    specimen->setHeight(Measurements::Length(record.height));
    specimen->setDepth(Measurements::Length(record.monolith.depth));
    specimen->setDensity(Measurements::Density::fromGramsPerCubicCentimeter(record.density));
    specimen->setNaturalPressure(Measurements::Pressure::fromKilopascals(record.monolith.naturalPressure));
    // Both speeds are fixed starting values of 0.2 mm/min and do not come from the record.
    specimen->setSpeedCD(Measurements::Speed::fromMillimetersPerMinute(0.2));
    specimen->setSpeedCU(Measurements::Speed::fromMillimetersPerMinute(0.2));
    return specimen;
}
