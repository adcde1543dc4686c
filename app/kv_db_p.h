#pragma once
// Opening and closing steps shared by the two stores; called with the store's lock held.
#include <QString>
class QSettings;

// Replaces `old` (deleted here: every use is under the same lock) by a settings
// object for `path`, creating the missing folders.
QSettings* kv_db_open(QSettings* old, const QString& path);
// Flushes and opens up the file's access rights. The object stays valid (and
// usable) until the next opening replaces it.
void kv_db_close(QSettings* s, const char* security_fault_format);
