/*
 * Holds the settings shared by all jobs in one INI file under dir_data, which must be set before
 * the file is opened. Each accessor locks global_store.mutex, calls the store and logs the outcome
 * before letting go. Nothing here takes the local store's mutex, which lets db_get call db_get_g
 * with that mutex held.
 */
#include "kv_db.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include "dirs.h"
#include "hmlog.h"
#include "kv_db_p.h"

namespace {
// Every run writes the configuration defaults back into the global file, so an
// existing global file that holds nothing was lost, not new.
SettingsStore global_store("Couldn't set security information for file (%s).", true);
}  // namespace

QString global_settings_path()
{
    return QDir::cleanPath(dir_data.absoluteFilePath(QStringLiteral("brevix-kv31/settings.ini")));
}

QVariant db_get_g(const QString& group, const QString& key, const QVariant& def)
{
    QMutexLocker lock(&global_store.mutex);
    const QString text = global_store.value(group, key, def);
    SPDLOG_LOGGER_INFO(db_logger, "GLOBAL: [{}]{} => {}", group, key, text);
    return QVariant(text);
}

QVariant db_get_g_ex(const QString& group, const QString& key, const QVariant& def)
{
    QMutexLocker lock(&global_store.mutex);
    // A missing key keeps the first caller's default: after a call with 5, a call with 7 still
    // returns 5. While the store is not open nothing is kept, and each call returns its own
    // default.
    const QString text = global_store.value_writing_default(group, key, def);
    SPDLOG_LOGGER_INFO(db_logger, "GLOBAL: [{}]{} => {}", group, key, text);
    return QVariant(text);
}

void db_set_g(const QString& group, const QString& key, const QVariant& value)
{
    QMutexLocker lock(&global_store.mutex);
    global_store.set(group, key, value);
    SPDLOG_LOGGER_INFO(db_logger, "GLOBAL: [{}]{} <= {}", group, key, settings_value_text(value));
}

void remove_stale_settings_locks()
{
    const QString lock_name = QStringLiteral("settings.ini.lock");
    const QDir store(QDir::cleanPath(dir_data.absoluteFilePath(QStringLiteral("brevix-kv31"))));
    QStringList locks{store.absoluteFilePath(lock_name)};
    // Hidden folders count too, since a job name such as ".x" is valid. Without a store folder the
    // list is empty and only the global lock path is tried.
    for (const QString& job : store.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        locks << store.absoluteFilePath(job + QLatin1Char('/') + lock_name);
    for (const QString& lock : locks) {
        if (!QFileInfo(lock).isFile())
            continue;
        if (QFile::remove(lock))
            qWarning().noquote() << "removed stale settings lock: " + lock;
        else
            qCritical().noquote() << "couldn't remove stale settings lock: " + lock;
    }
}

void load_global_setting()
{
    QMutexLocker lock(&global_store.mutex);
    global_store.open(global_settings_path());
}

void unload_global_setting()
{
    QMutexLocker lock(&global_store.mutex);
    global_store.close();
}
