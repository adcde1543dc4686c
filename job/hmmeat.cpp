#include "hmmeat.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

#include "kv_db.h"
#include "loader.h"
#include "plclists.h"

HmMeat* meat_instance = nullptr;

namespace {
const QString kConf = QStringLiteral("CONF");
const QString kP7 = QStringLiteral("P7");
}  // namespace

HmMeat::HmMeat(QObject* parent) : QObject(parent) {}

HmMeat::~HmMeat()
{
    uninit();
}

void HmMeat::init()
{
    loader = new Loader(this);
    loader_thread = new QThread();
    loader->moveToThread(loader_thread);
    loader_thread->start(QThread::InheritPriority);

    connect(this, &HmMeat::contact, loader, &Loader::load);
    connect(loader, &Loader::errorFound, this, &HmMeat::errorFound);
    connect(loader, &Loader::written, this, &HmMeat::conf_changed);
    connect(loader, &Loader::reloaded, this, &HmMeat::reloaded);
    connect(loader, &Loader::doing, this, &HmMeat::doing);
    connect(this, &HmMeat::meatChanged, this, [] {});

    // From now on the settings store asks the job model which job is current.
    set_job_name_source([this] { return getMeat(); });
    set_socket_mode_source([this] { return getMode(); });
}

void HmMeat::uninit()
{
    set_job_name_source(nullptr);
    set_socket_mode_source(nullptr);
    if (!loader_thread)
        return;
    disconnect(this, &HmMeat::contact, loader, &Loader::load);
    disconnect(loader, nullptr, this, nullptr);
    loader_thread->quit();
    if (!loader_thread->wait(1000))
        qWarning("job loader still busy at shut-down");
    loader_thread->deleteLater();
    loader_thread = nullptr;
}

QString HmMeat::getMeat()
{
    QMutexLocker lock(&cache_mutex);
    if (!meat_cache)
        meat_cache = db_get_g(kConf, QStringLiteral("Meat"), QString::fromLatin1(kDefaultJob)).toString();
    return *meat_cache;
}

void HmMeat::setMeat(QString m)
{
    qDebug().noquote() << QStringLiteral("meat = ") + m;
    if (m == getMeat())
        return;
    const QString fault = job_name_fault(m);
    if (!fault.isEmpty()) {
        qWarning().noquote() << "job name refused:" << fault;
        emit errorFound(tr("Job name refused: %1").arg(fault));
        return;
    }
    db_set_g(kConf, QStringLiteral("Meat"), m);
    {
        QMutexLocker lock(&cache_mutex);
        meat_cache = m;
    }
    unload_local_setting();
    load_local_setting();
    emit meatChanged();
}

QString HmMeat::getMode()
{
    {
        QMutexLocker lock(&cache_mutex);
        if (mode_cache)
            return *mode_cache;
    }
    // Read outside the cache lock: the store takes its own locks.
    const QString mode = db_get(kConf, QStringLiteral("Mode"), QStringLiteral("S4")).toString();
    QMutexLocker lock(&cache_mutex);
    if (!mode_cache)
        mode_cache = mode;
    return *mode_cache;
}

void HmMeat::setMode(QString m)
{
    qDebug().noquote() << QStringLiteral("Mode = ") + m;
    if (m == getMode())
        return;
    db_set(kConf, QStringLiteral("Mode"), m);
    {
        QMutexLocker lock(&cache_mutex);
        mode_cache = m;
    }
    emit modeChanged();
}

QVariantMap HmMeat::build_conf()
{
    QVariantMap map;
    for (const QString& key : db_keys(kP7))
        map.insert(key, db_get(kP7, key, QString()).toString());
    return map;
}

QVariant HmMeat::getConf()
{
    if (!conf_cache)
        conf_cache = build_conf();
    return *conf_cache;
}

void HmMeat::conf_changed()
{
    conf_cache.reset();
    const QVariantMap map = build_conf();
    qDebug() << "configuration:" << map;
    conf_cache = map;
    if (map.contains(QStringLiteral("mode"))) {
        const QString mode = map.value(QStringLiteral("mode")).toString();
        setMode(mode);
        // Applied all the same; without a word no socket would run and nobody know why.
        if (socket_mode_mask(mode) == 0) {
            qWarning().noquote() << "socket mode" << mode << "enables no socket";
            emit errorFound(tr("Socket mode \"%1\" enables no socket").arg(mode));
        }
    }
    if (map.contains(QStringLiteral("name")))
        setMeat(map.value(QStringLiteral("name")).toString());
    {
        QMutexLocker lock(&applied_mutex);
        ++applied_count;
        applied_cond.wakeAll();
    }
    emit confChanged();
}

void HmMeat::handleSubmitTextField(QString in)
{
    qDebug().noquote() << QStringLiteral("c++: HandleTextField::handleSubmitTextField:") + in;
    emit setTextField(QVariant(in.toUpper()));
}

void HmMeat::handleContact()
{
    qDebug("emit contact()");
    emit contact();
}

int HmMeat::note_written()
{
    QMutexLocker lock(&applied_mutex);
    return ++written_count;
}

bool HmMeat::wait_applied(int written_no, int timeout_ms)
{
    QMutexLocker lock(&applied_mutex);
    QDeadlineTimer deadline(timeout_ms);
    while (applied_count < written_no) {
        if (!applied_cond.wait(&applied_mutex, deadline))
            return applied_count >= written_no;
    }
    return true;
}

bool HmMeat::switches_job(const QVariantMap& conf)
{
    const auto it = conf.find(QStringLiteral("name"));
    if (it == conf.end())
        return false;
    const QString name = it.value().toString();
    return is_valid_job_name(name) && name != getMeat();
}
