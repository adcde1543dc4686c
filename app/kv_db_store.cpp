#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <algorithm>

#include "kv_db.h"
#include "kv_db_p.h"
#include "platform.h"

namespace {
QMutex damage_mutex;
QStringList damage_notices;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Plain text: no control bytes but the tab (bytes from 0x80 on are taken as
// UTF-8 written by hand).
bool is_text(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7f);
}

bool is_group_header(const QByteArray& raw)
{
    const QByteArray line = raw.trimmed();
    if (line.size() < 3 || !line.startsWith('[') || !line.endsWith(']'))
        return false;
    for (char c : line)
        if (!is_text(c))
            return false;
    return true;
}

// Moves the damaged file out of the store's way under a name that says so.
// The name of the file kept, or an empty text when it could not be kept.
QString set_aside(const QString& path)
{
    const QString stem = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(path, aside))
        return aside;
    // A copy at least, and the original emptied, so the store starts from its
    // defaults and not from what its parser made of the damage.
    if (QFile::copy(path, aside)) {
        QFile::resize(path, 0);
        return aside;
    }
    return QString();
}

// Sets the file aside when it cannot be read; reports it in the log and for
// the operator's box.
void check_file(const QString& path, bool empty_is_damage)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;  // missing: a fresh start; unopenable: the settings class reports it
    const QString fault = settings_file_fault(file.readAll(), empty_is_damage);
    file.close();
    if (fault.isEmpty())
        return;
    const QString aside = set_aside(path);
    QString notice;
    if (aside.isEmpty()) {
        qCritical("Settings file (%s) could not be read (%s) and could not be set aside; defaults are used.",
                  qUtf8Printable(path), qUtf8Printable(fault));
        notice = QStringLiteral("The settings file %1 could not be read (%2) and could not be set aside. "
                                "The program goes on with default settings.")
                     .arg(QDir::toNativeSeparators(path), fault);
    } else {
        qCritical("Settings file (%s) could not be read (%s); set aside as (%s), defaults are used.",
                  qUtf8Printable(path), qUtf8Printable(fault), qUtf8Printable(aside));
        notice = QStringLiteral("The settings file %1 could not be read (%2). It was set aside as %3; "
                                "the program goes on with default settings.")
                     .arg(QDir::toNativeSeparators(path), fault, QDir::toNativeSeparators(aside));
    }
    QMutexLocker lock(&damage_mutex);
    damage_notices << notice;
}
}  // namespace

QString settings_value_text(const QVariant& v)
{
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QLatin1Char(','));
    if (v.type() == QVariant::ByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

QString settings_file_fault(const QByteArray& bytes, bool empty_is_damage)
{
    if (std::all_of(bytes.begin(), bytes.end(), is_blank))
        return empty_is_damage ? QStringLiteral("it is empty") : QString();
    int start = 0;
    while (start <= bytes.size()) {
        int end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        if (is_group_header(bytes.mid(start, end - start)))
            return QString();
        start = end + 1;
    }
    const bool binary = std::any_of(bytes.begin(), bytes.end(), [](char c) { return !is_text(c) && !is_blank(c); });
    return binary ? QStringLiteral("it holds binary data") : QStringLiteral("it holds no settings group");
}

QStringList take_settings_damage()
{
    QMutexLocker lock(&damage_mutex);
    QStringList notices;
    notices.swap(damage_notices);
    return notices;
}

SettingsStore::SettingsStore(const char* security_fault_format, bool empty_is_damage)
    : security_fault_format_(security_fault_format), empty_is_damage_(empty_is_damage)
{
}

QString SettingsStore::value(const QString& group, const QString& key, const QVariant& def)
{
    if (!settings_)
        return settings_value_text(def);
    settings_->beginGroup(group);
    const QString text = settings_value_text(settings_->value(key, def));
    settings_->endGroup();
    return text;
}

QString SettingsStore::value_writing_default(const QString& group, const QString& key, const QVariant& def)
{
    if (!settings_)
        return settings_value_text(def);
    settings_->beginGroup(group);
    if (!settings_->allKeys().contains(key, Qt::CaseSensitive))
        settings_->setValue(key, def);  // reaches the disk with the next flush
    const QString text = settings_value_text(settings_->value(key, def));
    settings_->endGroup();
    return text;
}

void SettingsStore::set(const QString& group, const QString& key, const QVariant& value)
{
    if (!settings_)
        return;
    settings_->beginGroup(group);
    settings_->setValue(key, value);
    settings_->endGroup();
    settings_->sync();
}

void SettingsStore::remove(const QString& group, const QString& key)
{
    if (!settings_)
        return;
    settings_->beginGroup(group);
    if (!key.isEmpty())
        settings_->remove(key);
    settings_->endGroup();
    settings_->sync();
}

QStringList SettingsStore::keys(const QString& group)
{
    if (!settings_)
        return QStringList();
    settings_->beginGroup(group);
    const QStringList keys = settings_->childKeys();
    settings_->endGroup();
    return keys;
}

void SettingsStore::open(const QString& path)
{
    // The NTFS lookup switch of the Windows build has no meaning here: plain mode bits.
    const auto perms = QFile::permissions(path);
    qDebug().noquote() << "Permission: " + QString::number(int(perms), 16);
    delete settings_;
    settings_ = nullptr;
    check_file(path, empty_is_damage_);
    QDir().mkpath(QFileInfo(path).absolutePath());
    settings_ = new QSettings(path, QSettings::IniFormat);
    // No thread: QSettings then cannot flush itself from an event loop, outside the store's lock.
    settings_->moveToThread(nullptr);
    if (!settings_->isWritable())
        qCritical("Couldn't open settings file (%s) for writing.", qUtf8Printable(path));
}

void SettingsStore::close()
{
    if (!settings_)
        return;
    settings_->sync();
    const QString path = settings_->fileName();
    if (QFileInfo::exists(path) && !platform::grant_group_rw(path))
        qCritical(security_fault_format_, qUtf8Printable(path));
}
