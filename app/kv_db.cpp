#include "kv_db.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include "dirs.h"
#include "hmlog.h"
#include "kv_db_p.h"
#include "platform.h"

namespace {
QSettings* local_settings = nullptr;
QMutex local_settings_mutex;

QMutex source_mutex;
std::function<QString()> job_name_source;
}  // namespace

QString job_name_fault(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("the job name is empty");
    if (name.count(QLatin1Char('.')) == name.size())
        return QStringLiteral("the job name is only dots");
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return QStringLiteral("the job name holds a slash, backslash or colon");
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("the job name holds a control character");
    }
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

QSettings* kv_db_open(QSettings* old, const QString& path)
{
    // The NTFS lookup switch of the Windows build has no meaning here: plain mode bits.
    const auto perms = QFile::permissions(path);
    qDebug().noquote() << "Permission: " + QString::number(int(perms), 16);
    delete old;
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto* s = new QSettings(path, QSettings::IniFormat);
    // No thread: QSettings then cannot flush itself from an event loop, outside the store's lock.
    s->moveToThread(nullptr);
    if (!s->isWritable())
        qCritical("Couldn't open settings file (%s) for writing.", qUtf8Printable(path));
    return s;
}

void kv_db_close(QSettings* s, const char* security_fault_format)
{
    if (!s)
        return;
    s->sync();
    const QString path = s->fileName();
    if (QFileInfo::exists(path) && !platform::grant_group_rw(path))
        qCritical(security_fault_format, qUtf8Printable(path));
}

QVariant db_get(const QString& group, const QString& key, const QVariant& def)
{
    QMutexLocker lock(&local_settings_mutex);
    const QVariant fallback = db_get_g(group, key, def);
    QString text = fallback.toString();
    if (local_settings) {
        local_settings->beginGroup(group);
        text = settings_value_text(local_settings->value(key, fallback));
        local_settings->endGroup();
    }
    SPDLOG_LOGGER_INFO(db_logger, "[{}] {} => {}", group, key, settings_value_text(def));
    return QVariant(text);
}

QStringList db_keys(const QString& group)
{
    QMutexLocker lock(&local_settings_mutex);
    QStringList keys;
    if (local_settings) {
        local_settings->beginGroup(group);
        keys = local_settings->childKeys();
        local_settings->endGroup();
    }
    return keys;
}

void db_remove(const QString& group, const QString& key)
{
    QMutexLocker lock(&local_settings_mutex);
    if (local_settings) {
        local_settings->beginGroup(group);
        if (!key.isEmpty())  // an empty key would remove the whole group
            local_settings->remove(key);
        local_settings->endGroup();
        local_settings->sync();
    }
    qDebug().noquote() << "killed: " + key;
}

void db_set(const QString& group, const QString& key, const QVariant& value)
{
    QMutexLocker lock(&local_settings_mutex);
    if (local_settings) {
        local_settings->beginGroup(group);
        local_settings->setValue(key, value);
        local_settings->endGroup();
        local_settings->sync();
    }
    SPDLOG_LOGGER_INFO(db_logger, "[{}]{} <= {}", group, key, settings_value_text(value));
}

void load_local_setting()
{
    QMutexLocker lock(&local_settings_mutex);
    local_settings = kv_db_open(local_settings, local_settings_path());
}

void unload_local_setting()
{
    QMutexLocker lock(&local_settings_mutex);
    kv_db_close(local_settings, "Couldn't set security information for settings file (%s).");
}
