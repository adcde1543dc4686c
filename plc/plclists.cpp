/*
 * Turns comma-separated address texts from the global store into one ordered list and two sets,
 * and maps a socket mode to a bit mask. load_plc_lists reads and parses the texts, then puts the
 * results in place under lists_mutex; the getters copy under the same mutex, so callers can loop
 * without holding it. The mode comes from an installed callback or else from CONF/Mode, and
 * mode_mutex guards only the callback.
 */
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

// Both ends are included: 32654 to 32656 gives "32654,32655,32656".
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
    using namespace plcmap;
    return join_texts({range_text(DT_IO_CELLS_FIRST, DT_IO_CELLS_LAST), range_text(DT_TAUGHT2_FIRST, DT_STEP_X),
                       QString::number(DT_STEP_Z), range_text(DT_SOCKET_XY_FIRST, DT_SOCKET_XY_LAST),
                       range_text(DT_IO_EXTRA_FIRST, DT_IO_EXTRA_LAST), QString::number(DT_PARAM3),
                       range_text(DT_JOB_PASS, DT_JOB_TARGET)});
}

// The second parameter block is split: 32485 and 32486 come before 32499, 32482 and 32483, and
// 32487 to 32489 end the text. Once loaded, the set sorts the numbers and drops duplicates.
QString default_global_list_text()
{
    using namespace plcmap;
    // In this order: the list is stored as text and read back as written.
    return join_texts({range_text(DT_PARAM_FIRST, DT_PARAM_LAST), range_text(DT_REF_CELLS_FIRST, DT_REF_CELLS_LAST),
                       range_text(DT_PARAM2_FIRST, DT_PARAM2_FIRST + 1), QString::number(DT_TAUGHT3),
                       QString::number(DT_DIFF_X), QString::number(DT_DIFF_Y),
                       range_text(DT_PARAM2_FIRST + 2, DT_PARAM2_LAST)});
}

QString default_r_list_text()
{
    QStringList words;
    for (quint16 w : plcmap::ENABLE_WORDS)
        words << QString::number(w);
    return words.join(QLatin1Char(','));
}

QList<quint16> parse_plc_list(const QString& text)
{
    QList<quint16> out;
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& p : parts) {
        bool ok = false;
        const quint16 v = p.toUShort(&ok, 10);
        // A bad part keeps its place as 0: "32450,,70000" gives 32450, 0, 0, because 70000
        // overflows 16 bits.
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
    // Locked only after the store reads, so readers never wait for them. Each getter locks on its
    // own, so two getter calls around a reload can return lists from different loads.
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
        // Copied so that the callback runs unlocked; one that called set_socket_mode_source would
        // otherwise deadlock on this non-recursive mutex.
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
    // The match is exact and case-sensitive, so "s4" ends here too, and a sync then clears all
    // four enable words.
    return 0;
}
