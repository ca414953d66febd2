/*
 * Sets a new restore folder at once when no instrument runs, and otherwise holds it back until the
 * last test has ended. A path that must wait is kept in m_pending, and watch() connects to the
 * instruments so that their signals lead to onRunStateChanged(), which applies it. m_watch is the
 * context object of these connections, so deleting it ends them together. While m_pending holds a
 * path, m_watch is alive.
 */
#include "RestoreFolder.h"

#include "Dialogs.h"
#include "Instrument.h"
#include "InstrumentManager.h"
#include "SettingsManager.h"

#include <QDebug>
#include <QDir>

RestoreFolder &RestoreFolder::instance()
{
    static RestoreFolder folder;
    return folder;
}

QString RestoreFolder::wanted() const
{
    return m_pending.isEmpty() ? SettingsManager::instance().restorePath() : m_pending;
}

QStringList RestoreFolder::runningInstruments()
{
    QStringList running;
    for (const Instrument *instrument : InstrumentManager::instance().instruments()) {
        if (instrument->state() == Instrument::Running)
            running << instrument->name();
    }
    return running;
}

bool RestoreFolder::request(const QString &path)
{
    SettingsManager &settings = SettingsManager::instance();
    if (runningInstruments().isEmpty()) {
        m_pending.clear();
        // m_watch is a QPointer and reads as null once its object is gone, so this also holds when
        // nothing was being watched.
        delete m_watch;
        settings.setRestorePath(path);
        return true;
    }
    if (path == settings.restorePath()) {
        if (!m_pending.isEmpty())
            qInfo().noquote() << Q_FUNC_INFO << "the waiting restore folder" << m_pending << "dropped";
        m_pending.clear();
        delete m_watch;
        return true;
    }
    qInfo().noquote() << Q_FUNC_INFO << "restore folder" << path << "waits for the running tests:"
                      << runningInstruments().join(QStringLiteral(", "));
    m_pending = path;
    watch();
    return false;
}

void RestoreFolder::watch()
{
    // A second request while one waits comes here again; without this delete the old connections
    // would stay and call the handler more than once for each change.
    delete m_watch;
    m_watch = new QObject(this);
    InstrumentManager &instruments = InstrumentManager::instance();
    auto follow = [this](Instrument *instrument) {
        connect(instrument, &Instrument::stateChanged, m_watch, [this] { onRunStateChanged(); });
    };
    for (Instrument *instrument : instruments.instruments())
        follow(instrument);
    // An instrument added during the wait may start a test too, and the end of that test must be
    // noticed here.
    connect(&instruments, &InstrumentManager::instrumentAdded, m_watch, follow);
    connect(&instruments, &InstrumentManager::instrumentRemoved, m_watch, [this] { onRunStateChanged(); });
}

void RestoreFolder::onRunStateChanged()
{
    if (m_pending.isEmpty() || !runningInstruments().isEmpty())
        return;
    // Taken out and cleared before the setting changes, so that a repeated call finds m_pending
    // empty and returns.
    const QString path = m_pending;
    m_pending.clear();
    // The call arrived through a connection whose context is m_watch, so its deletion is left to
    // the event loop.
    m_watch->deleteLater();
    SettingsManager &settings = SettingsManager::instance();
    settings.setRestorePath(path);
    // In request() the caller saves the settings; here no caller is waiting, so it is done on the
    // spot.
    const bool saved = settings.save() != SettingsManager::SaveResult::Failed;
    qInfo().noquote() << Q_FUNC_INFO << "the tests have ended: restore folder" << path << "set,"
                      << (saved ? "saved" : "not saved");
    if (!saved) {
        Dialogs::warning(nullptr, QStringLiteral("Папка файлов восстановления"),
                         QStringLiteral("Папка файлов восстановления \"%1\" установлена, но файл настроек \"%2\" "
                                        "не записан: после перезапуска программы будет использоваться прежняя "
                                        "папка. Сохраните настройки ещё раз.")
                             .arg(path, QDir::toNativeSeparators(settings.settingsFilePath())));
    }
    emit changed(path, saved);
}
