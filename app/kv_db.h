#pragma once
// The settings store: a global INI file for the PC and a local one per job.
// Values come back as text inside a QVariant. Any thread may call these.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

// Local (per-job) store; reads fall back to the global store, then the default.
QVariant db_get(const QString& group, const QString& key, const QVariant& def);
QStringList db_keys(const QString& group);
void db_remove(const QString& group, const QString& key);
void db_set(const QString& group, const QString& key, const QVariant& value);
void load_local_setting();
void unload_local_setting();

// Global store.
QVariant db_get_g(const QString& group, const QString& key, const QVariant& def);
QVariant db_get_g_ex(const QString& group, const QString& key, const QVariant& def);
void db_set_g(const QString& group, const QString& key, const QVariant& value);
void load_global_setting();
void unload_global_setting();

// Removes the lock files that QSettings leaves beside a settings file when a
// process dies during a flush: the global file's and every job's. A later
// flush would wait about 30 s for such a file. Only for the process that holds
// the data folder's instance lock (nobody else can be flushing then), before
// the stores are opened. Each removal is logged.
void remove_stale_settings_locks();

// One text for the operator per settings file that could not be read and was
// set aside (kept beside it as "settings.ini.damaged-<time>") since the last
// call; each was also logged as critical. The store went on with defaults.
QStringList take_settings_damage();

// Paths of the two files as they are (or would be) opened now.
QString global_settings_path();
QString local_settings_path();

// The job name names a folder below the store's own: it must be one plain
// folder name. Returns an empty text when valid, else why not.
QString job_name_fault(const QString& name);
inline bool is_valid_job_name(const QString& name) { return job_name_fault(name).isEmpty(); }

constexpr const char* kDefaultJob = "CopyCat";

// Where the local store learns the current job. The job model installs its
// getMeat here; until then the global CONF/Meat is read. Called with the local
// store's lock held, so it may use the global store but never the local one.
void set_job_name_source(std::function<QString()> source);
// The job name the local store opens: the source's, or "CopyCat" when that is
// not a valid folder name (the stored value is left as it is).
QString current_job_name();

// Value text as the store returns it (lists written by hand join with ",").
QString settings_value_text(const QVariant& v);
