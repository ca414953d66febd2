/*
 * Builds a small SQLite file for tests and lets them run statements on it or read values back.
 * makeDatabase creates the tables through a short-lived Fixture and fills them from object down to
 * specimen, so each row's parent id already exists. That Fixture closes its connection on return,
 * before anything else opens the file. Its methods find the connection again by name in Qt's
 * global list, so two live fixtures need different names.
 */
#pragma once

// The SQLite file the stand-in database module reads: its schema and two
// specimens, "<monolith>-3" (38 x 76 mm, 1.95 g/cm3, 150 kPa) and "M14-1".

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace StandInFixture {

// Runs statements on the file through a connection of the test's own.
class Fixture
{
public:
    explicit Fixture(const QString &file)
        : m_name(QStringLiteral("fixture-%1").arg(++count()))
    {
        // This handle ends with the constructor. A stored copy would still be in use when the
        // destructor removes the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_name);
        db.setDatabaseName(file);
        db.open();
    }
    ~Fixture()
    {
        // The false argument keeps Qt from reopening the connection just to close it.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec();
    }
    // Gives the first column of the first row, or an invalid QVariant when the statement fails or
    // finds no row.
    QVariant value(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec() || !query.next())
            return {};
        return query.value(0);
    }
    QStringList tables() { return QSqlDatabase::database(m_name, false).tables(); }

private:
    static int &count()
    {
        static int n = 0;
        return n;
    }
    QString m_name;
};

inline void makeDatabase(const QString &file, const QString &monolithName)
{
    Fixture db(file);
    db.exec("CREATE TABLE objects (id INTEGER PRIMARY KEY, name TEXT)");
    db.exec("CREATE TABLE boreholes (id INTEGER PRIMARY KEY, object_id INTEGER, name TEXT)");
    db.exec("CREATE TABLE monoliths (id INTEGER PRIMARY KEY, borehole_id INTEGER, name TEXT, depth REAL, "
            "soil_type INTEGER, natural_pressure REAL)");
    db.exec("CREATE TABLE specimens (id INTEGER PRIMARY KEY, monolith_id INTEGER, number INTEGER, height REAL, "
            "diameter REAL, density REAL)");
    db.exec("CREATE TABLE imports (id INTEGER PRIMARY KEY, specimen_id INTEGER, text TEXT, date_time TEXT)");
    db.exec("INSERT INTO objects VALUES (1, 'Площадка 4')");
    db.exec("INSERT INTO boreholes VALUES (1, 1, 'С-2')");
    db.exec("INSERT INTO monoliths VALUES (1, 1, ?, 4.5, 6, 150)", {monolithName});
    // Sizes are in metres, so 0.076 and 0.038 are 76 mm and 38 mm.
    db.exec("INSERT INTO specimens VALUES (1, 1, 3, 0.076, 0.038, 1.95)");
    db.exec("INSERT INTO monoliths VALUES (2, 1, 'M14', 6, 2, 210)");
    db.exec("INSERT INTO specimens VALUES (2, 2, 1, 0.1, 0.05, 2.05)");
}

} // namespace StandInFixture
