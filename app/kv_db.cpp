/*
 * Keeps the settings of the current job and layers them over the global ones. The job name picks
 * the INI file that load_local_setting opens; reads and writes then go to that file under
 * local_store.mutex. db_get takes the global store's mutex while holding this one, so code that
 * holds the global mutex must not call in here.
 */
#include "kv_db.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include "dirs.h"
#include "hmlog.h"
#include "kv_db_p.h"

namespace {
// A job's file may be empty by right: removing its last key leaves it so.
SettingsStore local_store("Couldn't set security information for settings file (%s).", false);

QMutex source_mutex;
std::function<QString()> job_name_source;
}  // namespace

QString job_name_fault(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("the job name is empty");
    // Refuses "." and "..", which would lead out of the job's own folder: ".." has 2 dots in 2
    // characters, while "a.b" has 1 in 3 and passes.
    if (name.count(QLatin1Char('.')) == name.size())
        return QStringLiteral("the job name is only dots");
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return QStringLiteral("the job name holds a slash, backslash or colon");
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("the job name holds a control character");
    }
    // Counts bytes, not characters: 128 two-byte letters make 256 bytes and are refused.
    if (name.toUtf8().size() > 255)
        return QStringLiteral("the job name is longer than 255 bytes");
    return QString();
}

void set_job_name_source(std::function<QString()> source)
{
    QMutexLocker lock(&source_mutex);
    job_name_source = std::move(source);
}

QString current_job_name()
{
    std::function<QString()> source;
    {
        QMutexLocker lock(&source_mutex);
        // Copied so that the source runs without source_mutex held and may itself call
        // set_job_name_source.
        source = job_name_source;
    }
    const QString name = source ? source()
                                : db_get_g(QStringLiteral("CONF"), QStringLiteral("Meat"), QString::fromLatin1(kDefaultJob)).toString();
    if (!is_valid_job_name(name)) {
        qWarning() << "job name" << name << "is not a folder name; using" << kDefaultJob;
        return QString::fromLatin1(kDefaultJob);
    }
    return name;
}

QString local_settings_path()
{
    return QDir::cleanPath(dir_data.absoluteFilePath(QStringLiteral("brevix-kv31/%1/settings.ini").arg(current_job_name())));
}

QVariant db_get(const QString& group, const QString& key, const QVariant& def)
{
    QMutexLocker lock(&local_store.mutex);
    const QVariant fallback = db_get_g(group, key, def);
    const QString text = local_store.value(group, key, fallback);
    SPDLOG_LOGGER_INFO(db_logger, "[{}] {} => {}", group, key, settings_value_text(def));
    return QVariant(text);
}

QStringList db_keys(const QString& group)
{
    QMutexLocker lock(&local_store.mutex);
    return local_store.keys(group);
}

void db_remove(const QString& group, const QString& key)
{
    QMutexLocker lock(&local_store.mutex);
    // Once the key is gone, db_get answers with the global value again.
    local_store.remove(group, key);
    qDebug().noquote() << "killed: " + key;
}

void db_set(const QString& group, const QString& key, const QVariant& value)
{
    QMutexLocker lock(&local_store.mutex);
    local_store.set(group, key, value);
    SPDLOG_LOGGER_INFO(db_logger, "[{}]{} <= {}", group, key, settings_value_text(value));
}

void load_local_setting()
{
    QMutexLocker lock(&local_store.mutex);
    // The path is settled here: a later change of the job name does not move the open store until
    // this runs again.
    local_store.open(local_settings_path());
}

void unload_local_setting()
{
    QMutexLocker lock(&local_store.mutex);
    local_store.close();
}
