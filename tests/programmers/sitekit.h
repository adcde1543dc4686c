#pragma once
// A site worker in a thread of its own, with everything it emits recorded.
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>

#include "device.h"
#include "plcrig.h"

#include <ostream>

// Readable failures: texts as texts, not as arrays of characters.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace rig {

class Recorder {
public:
    void add(const QString& s)
    {
        QMutexLocker l(&m_);
        items_.append(s);
    }
    QStringList items() const
    {
        QMutexLocker l(&m_);
        return items_;
    }
    QStringList with_prefix(const QString& p) const
    {
        QStringList out;
        for (const QString& s : items())
            if (s.startsWith(p))
                out.append(s.mid(p.size()));
        return out;
    }

private:
    mutable QMutex m_;
    QStringList items_;
};

// The Qt message logger's lines while it lives, each as "level: text".
class LogLines {
public:
    LogLines();
    ~LogLines();
    QStringList all() const;
    int index_of(const QString& line, int from = 0) const { return all().indexOf(line, from); }

private:
    QtMessageHandler previous_;
};

class SiteWorker {
public:
    SiteWorker(const QString& name, quint16 r, quint16 d);
    ~SiteWorker();
    void start();  // queues srv()
    // Requests the stop and waits for the loop to leave.
    bool stop(int timeout_ms = 20000);
    bool running() const;

    std::unique_ptr<Device> dev;
    Recorder rec;  // "run A1", "result S1=0", "error text", "busy 1"
    QThread thread;
};

// HTTP events merged into a site's PLC ops: every request is placed after the
// PLC ops that had been made when it arrived. Consecutive status polls fold
// into one "status".
class Timeline {
public:
    explicit Timeline(Rig& rig);
    QStringList site(int relay_base, const QString& name, int* polls = nullptr) const;

private:
    Rig& rig_;
    struct Mark {
        int plc_index;
        progsim::Record rec;
    };
    mutable QMutex m_;
    QVector<Mark> marks_;
};

// From the read of WR r before the first cycle to its done echo.
QStringList cycle_slice(const QStringList& all, int r);

}  // namespace rig
