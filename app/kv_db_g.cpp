#include "kv_db.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include "dirs.h"
#include "hmlog.h"
#include "kv_db_p.h"
#include "platform.h"

namespace {
QSettings* global_settings = nullptr;
QMutex global_settings_mutex;
}  // namespace

QString settings_value_text(const QVariant& v)
{
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QLatin1Char(','));
    if (v.type() == QVariant::ByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

QString global_settings_path()
{
    return QDir::cleanPath(dir_data.absoluteFilePath(QStringLiteral("brevix-kv31/settings.ini")));
}

QVariant db_get_g(const QString& group, const QString& key, const QVariant& def)
{
    QMutexLocker lock(&global_settings_mutex);
    QString text = settings_value_text(def);
    if (global_settings) {
        global_settings->beginGroup(group);
        text = settings_value_text(global_settings->value(key, def));
        global_settings->endGroup();
    }
    SPDLOG_LOGGER_INFO(db_logger, "GLOBAL: [{}]{} => {}", group, key, text);
    return QVariant(text);
}

QVariant db_get_g_ex(const QString& group, const QString& key, const QVariant& def)
{
    QMutexLocker lock(&global_settings_mutex);
    QString text = settings_value_text(def);
    if (global_settings) {
        global_settings->beginGroup(group);
        if (!global_settings->allKeys().contains(key, Qt::CaseSensitive))
            global_settings->setValue(key, def);  // reaches the disk with the next flush
        text = settings_value_text(global_settings->value(key, def));
        global_settings->endGroup();
    }
    SPDLOG_LOGGER_INFO(db_logger, "GLOBAL: [{}]{} => {}", group, key, text);
    return QVariant(text);
}

void db_set_g(const QString& group, const QString& key, const QVariant& value)
{
    QMutexLocker lock(&global_settings_mutex);
    if (global_settings) {
        global_settings->beginGroup(group);
        global_settings->setValue(key, value);
        global_settings->endGroup();
        global_settings->sync();
    }
    SPDLOG_LOGGER_INFO(db_logger, "GLOBAL: [{}]{} <= {}", group, key, settings_value_text(value));
}

void remove_stale_settings_locks()
{
    const QString lock_name = QStringLiteral("settings.ini.lock");
    const QDir store(QDir::cleanPath(dir_data.absoluteFilePath(QStringLiteral("brevix-kv31"))));
    QStringList locks{store.absoluteFilePath(lock_name)};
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
    QMutexLocker lock(&global_settings_mutex);
    global_settings = kv_db_open(global_settings, global_settings_path());
}

void unload_global_setting()
{
    QMutexLocker lock(&global_settings_mutex);
    kv_db_close(global_settings, "Couldn't set security information for file (%s).");
}
