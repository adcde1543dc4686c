#include "loader.h"

#include <QDebug>
#include <QMetaObject>

#include "hmmeat.h"
#include "hmplc.h"
#include "kv_db.h"
#include "requests.h"

namespace {
const QString kP7 = QStringLiteral("P7");
const QString kModeKey = QStringLiteral("mode");
// How long the push waits for the interface thread to switch to a new job.
constexpr int kApplyWaitMs = 5000;

// A key with a slash or backslash would become an INI sub-group, and P7 would
// no longer list it.
bool storable_key(const QString& key)
{
    return !key.isEmpty() && !key.contains(QLatin1Char('/')) && !key.contains(QLatin1Char('\\'));
}
}  // namespace

void Loader::load()
{
    if (busy_) {
        // Reached from inside a running sequence: run after it, never nested.
        QMetaObject::invokeMethod(this, &Loader::load, Qt::QueuedConnection);
        return;
    }
    busy_ = true;
    // An exception escaping to the event dispatch must not leave the flag set,
    // or every later Connect would re-queue itself for ever.
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{busy_};
    qDebug("f(), fetaching ...");
    emit doing(tr("Contacting programmers;"));
    for (const QString& key : db_keys(kP7))
        db_remove(kP7, key);

    QStringList not_text;
    auto [code, conf] = device_conf_(&not_text);
    if (code != 0) {
        emit errorFound(tr("Failed to contact programmers"));
        conf.clear();
    }

    emit doing(tr("Saving configurations;"));
    QVariantMap stored;
    for (auto it = conf.cbegin(); it != conf.cend(); ++it) {
        if (!storable_key(it.key())) {
            qWarning().noquote() << "configuration key skipped:" << it.key();
            continue;
        }
        // As empty text it would disable every socket; the current mode stays.
        if (it.key() == kModeKey && not_text.contains(kModeKey)) {
            qWarning("socket mode refused: the programmers' value is not text");
            emit errorFound(tr("Socket mode refused: the programmers sent a mode that is not text"));
            continue;
        }
        db_set(kP7, it.key(), it.value());
        stored.insert(it.key(), it.value());
    }

    const bool switching = meat_ && meat_->switches_job(stored);
    const int written_no = meat_ ? meat_->note_written() : 0;
    emit written();
    qDebug() << "configuration written:" << stored;

    // The push must use the new job's image, not a mix of two jobs.
    if (switching && !meat_->wait_applied(written_no, kApplyWaitMs))
        qWarning("the new job was not applied in time; pushing the current image");

    emit doing(tr("Syncing PLC;"));
    if (plc_instance) {
        emit plc_instance->sync_start();
        plc_instance->sync();
        emit plc_instance->sync_stop();
    }

    emit doing(tr("Reloading;"));
    emit reloaded();
}
