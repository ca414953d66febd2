// A specimen database module for the tests: the shared library "DataManager"
// on an SQLite file. It opens only an existing file that holds its schema and
// never creates one; every query binds its values.

#include "DataManagerPluginInterface.h"
#include "TBaseSignals.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QVariant>

namespace {

// ConnectDB refuses a file that lacks one of these names. Extra tables are accepted, and columns
// are not checked.
const QStringList SchemaTables = {"objects", "boreholes", "monoliths", "specimens", "imports"};

} // namespace

// Operations on the file go through a Session, which borrows an open connection or opens one just
// for that call. A caller may therefore hold the connection over several calls with ConnectDB and
// DisconnectDB, or call an operation directly.
class StandInDataManager : public QObject, public DataManagerPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID DataManagerPluginInterface_iid)
    Q_INTERFACES(DataManagerPluginInterface)

public:
    // The object's address makes the connection name unique among live modules. The destructor
    // removes the name, so a later module at the same address starts without an old connection.
    StandInDataManager()
        : m_connection(QStringLiteral("korven-standin-%1").arg(quintptr(this)))
    {
    }
    // The connection is closed before its name is removed. If ConnectDB never registered the name,
    // both steps do nothing.
    ~StandInDataManager() override
    {
        DisconnectDB();
        QSqlDatabase::removeDatabase(m_connection);
    }

    QString GetPluginInfo() override { return QStringLiteral("База образцов\nТестовая база SQLite"); }
    void SetPluginDocDirectory(QDir) override {}
    void SetDBFileName(const QString &path) override { m_fileName = path; }
    void SetFileArchieveDirPath(const QString &) override {}

    // Calling this on an open connection succeeds at once, without looking at the file name again.
    // A path set meanwhile takes effect at the next connect after a disconnect.
    bool ConnectDB() override
    {
        if (IsConnectedDB())
            return true;
        // SQLite would create a missing file; this module only opens one.
        if (m_fileName.isEmpty() || !QFileInfo(m_fileName).isFile())
            return false;
        // A name registered by an earlier attempt is reused, since adding it again would replace
        // that connection and make Qt warn. The file name has to be set before open() to take
        // effect.
        QSqlDatabase db = QSqlDatabase::contains(m_connection) ? QSqlDatabase::database(m_connection, false)
                                                                 : QSqlDatabase::addDatabase("QSQLITE", m_connection);
        db.setDatabaseName(m_fileName);
        if (!db.open())
            return false;
        // SQLite can open a file that is not a database without an error, so the table list is
        // what tells whether the file is usable.
        const QStringList tables = db.tables();
        for (const QString &table : SchemaTables) {
            if (!tables.contains(table)) {
                // Without this close, IsConnectedDB would report true after a failed attempt, and
                // the next ConnectDB would succeed without checking the schema.
                db.close();
                return false;
            }
        }
        return true;
    }

    // The registration stays in Qt's list, so ConnectDB can open the same connection again.
    void DisconnectDB() override
    {
        if (QSqlDatabase::contains(m_connection))
            QSqlDatabase::database(m_connection, false).close();
    }

    bool IsConnectedDB() override
    {
        return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
    }

    // The pointer refers to a member, so it is valid only as long as the module lives.
    TBaseSignals *GetDBSignals() override { return &m_signals; }

    // Uses record.id as the key and fills the rest. The record stays as it was when the file can't
    // be opened or no specimen with a matching monolith is found.
    void DBGetRecSpecimen(TBaseRecordSpecimen &record) override
    {
        // Declared before the query so that it is destroyed after it: the query lets go of the
        // connection before the session closes it. The other operations keep the same order.
        Session session(this);
        if (!session.open)
            return;
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        query.prepare(QStringLiteral(
            "SELECT s.number, s.height, s.diameter, s.density, m.id, m.name, m.depth, m.soil_type, m.natural_pressure "
            "FROM specimens s JOIN monoliths m ON m.id = s.monolith_id WHERE s.id = ?"));
        query.addBindValue(record.id);
        if (!query.exec() || !query.next())
            return;
        // The indexes follow the column order of the SELECT, so a column added in the middle
        // shifts those after it.
        record.number = query.value(0).toInt();
        record.height = query.value(1).toDouble();
        record.diameter = query.value(2).toDouble();
        record.density = query.value(3).toDouble();
        record.monolith.id = query.value(4).toInt();
        record.monolith.name = query.value(5).toString();
        record.monolith.depth = query.value(6).toDouble();
        record.monolith.soilType = query.value(7).toInt();
        record.monolith.naturalPressure = query.value(8).toDouble();
    }

    // Writes back size, soil type, depth and monolith name. Number, density and natural pressure
    // in the file keep their values, whatever the record holds.
    void DBUpdRecSpecimen(TBaseRecordSpecimen &record) override
    {
        Session session(this);
        if (!session.open)
            return;
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery specimen(db);
        specimen.prepare(QStringLiteral("UPDATE specimens SET height = ?, diameter = ? WHERE id = ?"));
        specimen.addBindValue(record.height);
        specimen.addBindValue(record.diameter);
        specimen.addBindValue(record.id);
        specimen.exec();
        QSqlQuery monolith(db);
        // The monolith is found through the specimen's row, not through record.monolith.id. The
        // change shows in other specimens of that monolith too, as they share the row.
        monolith.prepare(QStringLiteral("UPDATE monoliths SET soil_type = ?, depth = ?, name = ? "
                                        "WHERE id = (SELECT monolith_id FROM specimens WHERE id = ?)"));
        monolith.addBindValue(record.monolith.soilType);
        monolith.addBindValue(record.monolith.depth);
        monolith.addBindValue(record.monolith.name);
        monolith.addBindValue(record.id);
        monolith.exec();
    }

    void ImportDataOfExperiment_Prs3_Vesta(TImportExperimentRecord &record) override
    {
        Session session(this);
        if (!session.open)
            return;
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        query.prepare(QStringLiteral("INSERT INTO imports (specimen_id, text, date_time) VALUES (?, ?, ?)"));
        query.addBindValue(record.specimenId);
        query.addBindValue(record.text);
        query.addBindValue(record.dateTime.toString(Qt::ISODate));
        query.exec();
    }

    // The parent owns the browser, and the browser owns the table and the button. The rows are
    // read once here, so later changes in the file appear only in a newly made browser.
    QWidget *widget(QWidget *parent) override
    {
        auto *browser = new QWidget(parent);
        browser->setObjectName(QStringLiteral("standInBrowser"));
        auto *table = new QTableWidget(0, 4, browser);
        table->setObjectName(QStringLiteral("specimenTable"));
        table->setHorizontalHeaderLabels({"Образец", "Диаметр, мм", "Высота, мм", "Грунт"});
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->horizontalHeader()->setStretchLastSection(true);
        auto *select = new QPushButton(QStringLiteral("Выбрать образец"), browser);
        // ObrazecSelectButton_SetVisible finds the button by this name, so the two strings must
        // match.
        select->setObjectName(QStringLiteral("btnSelectSpecimen"));
        auto *layout = new QVBoxLayout(browser);
        layout->addWidget(table);
        layout->addWidget(select);
        fillTable(table);
        // With the browser as context, the connection ends when the browser is destroyed, so the
        // lambda can't run with a dead table.
        connect(select, &QPushButton::clicked, browser, [this, table] {
            const int row = table->currentRow();
            // currentRow() is -1 while no cell is current, for example in an empty table.
            if (row < 0)
                return;
            TBaseRecordSpecimen record;
            record.id = table->item(row, 0)->data(Qt::UserRole).toInt();
            // A row keeps just the id, so the record is read from the file at the click and
            // carries its present values.
            DBGetRecSpecimen(record);
            emit m_signals.SignalObrazecSelectedByButton(record);
        });
        return browser;
    }

    void WidgetsSendRepaintSignal() override {}

    // A null browser, or one without the button, is ignored.
    void ObrazecSelectButton_SetVisible(QWidget *browser, bool visible) override
    {
        if (auto *button = browser ? browser->findChild<QPushButton *>(QStringLiteral("btnSelectSpecimen")) : nullptr)
            button->setVisible(visible);
    }

    void SetProcessingEnabled(bool) override {}

private:
    // Opens the connection for one operation when it is closed, and closes
    // it again after.
    struct Session
    {
        // Members are initialised in the order they are declared. wasOpen must be taken before
        // ConnectDB runs, or the destructor could not tell a borrowed connection from its own.
        explicit Session(StandInDataManager *module)
            : module(module)
            , wasOpen(module->IsConnectedDB())
            , open(wasOpen || module->ConnectDB())
        {
        }
        // A connection that was already open stays open, so a session inside another leaves the
        // outer one's connection alone.
        ~Session()
        {
            if (!wasOpen)
                module->DisconnectDB();
        }
        StandInDataManager *module;
        bool wasOpen;
        bool open;
    };

    // Appends rows to the table without clearing it, so it expects an empty one. When the file
    // can't be opened the table stays empty.
    void fillTable(QTableWidget *table)
    {
        Session session(this);
        if (!session.open)
            return;
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        query.prepare(QStringLiteral("SELECT s.id, m.name, s.number, s.diameter, s.height, m.soil_type "
                                     "FROM specimens s JOIN monoliths m ON m.id = s.monolith_id ORDER BY s.id"));
        if (!query.exec())
            return;
        while (query.next()) {
            const int row = table->rowCount();
            table->insertRow(row);
            auto *name = new QTableWidgetItem(query.value(1).toString() + "-" + query.value(2).toString());
            // The click handler reads the id from this role. The visible text, such as "M14-1", is
            // not used as a key.
            name->setData(Qt::UserRole, query.value(0));
            table->setItem(row, 0, name);
            // Metres become millimetres: 0.038 is shown as 38.
            table->setItem(row, 1, new QTableWidgetItem(QString::number(query.value(3).toDouble() * 1000.0)));
            table->setItem(row, 2, new QTableWidgetItem(QString::number(query.value(4).toDouble() * 1000.0)));
            table->setItem(row, 3, new QTableWidgetItem(QString::number(query.value(5).toInt())));
        }
    }

    QString m_connection;
    QString m_fileName;
    TBaseSignals m_signals;
};

#include "StandInDataManager.moc"
