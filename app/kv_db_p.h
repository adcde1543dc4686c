#pragma once
// The body that the local and the global store share: one settings file behind
// one plain mutex. The public functions of kv_db.cpp and kv_db_g.cpp take the
// mutex, call one member and write their own record while they still hold it.
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

class SettingsStore {
public:
    // `empty_is_damage`: whether an existing file that holds nothing was lost
    // (the global file always holds keys once the program has run) or is only
    // a fresh start.
    SettingsStore(const char* security_fault_format, bool empty_is_damage);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    QMutex mutex;

    // Everything below is called with `mutex` held. A store that is not open
    // reads as the default and ignores writes.

    // The value as text, `def` when the key is missing.
    QString value(const QString& group, const QString& key, const QVariant& def);
    // As value, but a key missing from the group is first written with `def`;
    // it reaches the disk with the next flush.
    QString value_writing_default(const QString& group, const QString& key, const QVariant& def);
    // Writes and flushes.
    void set(const QString& group, const QString& key, const QVariant& value);
    // Removes and flushes; an empty key removes nothing (it would be the whole group).
    void remove(const QString& group, const QString& key);
    QStringList keys(const QString& group);

    // Replaces the previous settings object (deleted here: every use is under
    // the same lock) by one for `path`, creating the missing folders. A file
    // that cannot be read is set aside first (see settings_file_fault).
    void open(const QString& path);
    // Flushes and opens up the file's access rights. The object stays valid
    // (and usable) until the next opening replaces it.
    void close();

private:
    QSettings* settings_ = nullptr;
    const char* security_fault_format_;
    bool empty_is_damage_;
};

// Why the bytes of an existing settings file cannot be read as one, or an
// empty text when they can. A file can be read when at least one line is a
// group header ("[name]" in plain text): every key the store writes stands in
// a group, and a file cut short keeps its groups up to the cut. Blank content
// is damage only where keys were expected (`empty_is_damage`).
QString settings_file_fault(const QByteArray& bytes, bool empty_is_damage);
