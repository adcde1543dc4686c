#include "plclists.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include "kv_db.h"
#include "plcmap.h"

namespace {

QMutex lists_mutex;
QList<quint16> sync_list;
std::set<quint16> global_set;
std::set<quint16> r_set;

QMutex mode_mutex;
std::function<QString()> mode_source;

QString range_text(int first, int last)
{
    QStringList parts;
    for (int a = first; a <= last; ++a)
        parts << QString::number(a);
    return parts.join(QLatin1Char(','));
}

QString join_texts(std::initializer_list<QString> parts)
{
    QStringList l;
    for (const QString& p : parts)
        l << p;
    return l.join(QLatin1Char(','));
}

}  // namespace

QString default_sync_list_text()
{
    return join_texts({range_text(32470, 32481), range_text(32490, 32496), QStringLiteral("32498"),
                       range_text(32500, 32563), range_text(32570, 32575), QStringLiteral("32586"),
                       range_text(32654, 32656)});
}

QString default_global_list_text()
{
    return join_texts({range_text(32450, 32458), range_text(32460, 32469), QStringLiteral("32485,32486,32499,32482,32483"),
                       range_text(32487, 32489)});
}

QString default_r_list_text() { return QStringLiteral("11,21,31,41"); }

QList<quint16> parse_plc_list(const QString& text)
{
    QList<quint16> out;
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& p : parts) {
        bool ok = false;
        const quint16 v = p.toUShort(&ok, 10);
        out.append(ok ? v : quint16(0));
    }
    return out;
}

void load_plc_lists()
{
    const QString group = QStringLiteral("P8");
    const QList<quint16> s = parse_plc_list(db_get_g(group, QStringLiteral("sync"), default_sync_list_text()).toString());
    const QList<quint16> g = parse_plc_list(db_get_g(group, QStringLiteral("global"), default_global_list_text()).toString());
    const QList<quint16> r = parse_plc_list(db_get_g(group, QStringLiteral("r"), default_r_list_text()).toString());
    QMutexLocker lock(&lists_mutex);
    sync_list = s;
    global_set = std::set<quint16>(g.begin(), g.end());
    r_set = std::set<quint16>(r.begin(), r.end());
}

QList<quint16> plc_sync_list()
{
    QMutexLocker lock(&lists_mutex);
    return sync_list;
}

std::set<quint16> plc_global_set()
{
    QMutexLocker lock(&lists_mutex);
    return global_set;
}

std::set<quint16> plc_r_set()
{
    QMutexLocker lock(&lists_mutex);
    return r_set;
}

bool plc_is_global(quint16 dda)
{
    QMutexLocker lock(&lists_mutex);
    return global_set.count(dda) != 0;
}

QString plc_socket_mode()
{
    std::function<QString()> source;
    {
        QMutexLocker lock(&mode_mutex);
        source = mode_source;
    }
    if (source)
        return source();
    return db_get(QStringLiteral("CONF"), QStringLiteral("Mode"), QStringLiteral("S4")).toString();
}

void set_socket_mode_source(std::function<QString()> source)
{
    QMutexLocker lock(&mode_mutex);
    mode_source = std::move(source);
}

quint16 socket_mode_mask(const QString& mode)
{
    if (mode == QLatin1String("S1"))
        return plcmap::MASK_S1;
    if (mode == QLatin1String("S4"))
        return plcmap::MASK_S4;
    if (mode == QLatin1String("S8"))
        return plcmap::MASK_S8;
    return 0;
}
