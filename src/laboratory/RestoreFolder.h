#pragma once

// The folder of restore files (setting "restorePath") changes only while no
// test runs. A running test keeps writing its records into the folder they
// were begun in, and the scan after a restart reads the folder the settings
// name: a change made while a test runs would leave that test's records
// where no scan looks. So such a change waits: the setting and
// "settings.ini" keep the folder in use, and once the last running test has
// ended the new folder is set and saved. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class RestoreFolder : public QObject
{
    Q_OBJECT

public:
    static RestoreFolder &instance();

    // The folder that waits to be set; empty when none does.
    QString pending() const { return m_pending; }
    // The folder the setting names once nothing waits: the waiting one, or
    // the setting's own.
    QString wanted() const;
    // The instruments that run a test now.
    static QStringList runningInstruments();

    // Asks for `path` as the folder. With no test running it is set in the
    // settings in memory (the caller saves them), a change that waited is
    // dropped, and the answer is true. Otherwise the setting stays and
    // `path` waits for the last running test to end (the folder in use asked
    // for again drops the waiting one); false.
    bool request(const QString &path);

signals:
    // A change that waited is made: the folder set and "settings.ini"
    // written (`saved` false when the file could not be written; the
    // operator is told).
    void changed(const QString &path, bool saved);

private:
    RestoreFolder() = default;
    // Follows the run states of every instrument while a change waits.
    void watch();
    void onRunStateChanged();

    QString m_pending;
    QPointer<QObject> m_watch;
};
