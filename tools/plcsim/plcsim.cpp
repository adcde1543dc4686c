#include "plcsim.h"

#include "plcsim_frame.h"
#include "plcsim_machine.h"
#include "plcsim_registers.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plcsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxInput = 4096;      // a request longer than this is noise
constexpr int kWriteStallMs = 1000;  // give up on a reader that never drains

struct Rule {
    FaultRule rule;
    int matches = 0;
};

bool matches(const FaultRule& r, const frame::Peek& p)
{
    if (!r.command.isEmpty() && r.command != p.command)
        return false;
    if (r.address >= 0 && r.address != p.address)
        return false;
    return true;
}

QByteArray noise(int n)
{
    // Printable and without CR, so the far end cannot take it for a frame end.
    static const char pool[] = "0123456789ABCDEF%#$!EEWRXYZ?*&";
    QByteArray out;
    unsigned seed = 12345u;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        out.append(pool[(seed >> 16) % (sizeof(pool) - 1)]);
    }
    return out;
}

// The reply with its two checksum digits replaced by those of a different byte.
QByteArray with_bad_bcc(const QByteArray& reply)
{
    if (reply.size() < 3)
        return reply;
    QByteArray out = reply;
    out.replace(out.size() - 3, 2, frame::bcc(reply.left(reply.size() - 3) + char(0x5A)));
    return out;
}

}  // namespace

struct Simulator::Impl {
    Registers regs;
    std::unique_ptr<Machine> machine_owner;
    std::atomic<Machine*> machine{nullptr};  // read by the server thread

    mutable std::mutex mx;  // rules, transcript, line names
    std::vector<Rule> rules;
    QVector<Exchange> transcript;
    QString link;
    QString slave_path;
    int hangups = 0;
    int line_resets = 0;
    qint64 next_seq = 1;

    std::atomic<int> baud{0};
    std::atomic<bool> pace_requests{false};
    Clock::time_point first_byte_at;  // of the request being read
    std::atomic<bool> running{false};
    std::mt19937 late_rng{20260101u};  // Delay ranges; server thread only, same draws every run
    std::mutex sleep_m;
    std::condition_variable sleep_cv;

    int master = -1;
    int slave = -1;
    int wake[2] = {-1, -1};
    // Opens and closes of the slave by others (ours is open before the watch).
    int notify = -1;
    int watch = -1;
    int clients = 0;
    termios line_settings{};  // as start() left the line
    std::thread server;
    Clock::time_point t0;

    ~Impl()
    {
        close_line();
        for (int& fd : wake) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        if (notify >= 0)
            ::close(notify);
    }

    bool open_line()
    {
        int m = -1, s = -1;
        char name[256] = {0};
        if (openpty(&m, &s, name, nullptr, nullptr) != 0) {
            std::perror("plcsim: openpty");
            return false;
        }
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        line_settings = t;
        fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
        fcntl(m, F_SETFD, FD_CLOEXEC);
        fcntl(s, F_SETFD, FD_CLOEXEC);
        master = m;
        slave = s;  // kept open: the program's open/close never hangs the line up
        if (notify >= 0) {
            if (watch >= 0)
                inotify_rm_watch(notify, watch);
            watch = inotify_add_watch(notify, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
            clients = 0;
        }
        std::lock_guard<std::mutex> l(mx);
        slave_path = QString::fromLocal8Bit(name);
        return true;
    }

    // Counts the others' opens and closes; when the last one has gone, puts
    // the line back: a client that was killed restored neither its settings
    // (odd parity stays, and the next port open refuses the line) nor its
    // exclusive claim.
    void follow_clients()
    {
        alignas(inotify_event) char buf[4096];
        bool gone = false;
        for (;;) {
            const ssize_t n = ::read(notify, buf, sizeof buf);
            if (n <= 0)
                break;
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->wd == watch) {
                    if (e->mask & IN_OPEN)
                        ++clients;
                    if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))
                        clients = std::max(0, clients - 1);
                    gone = clients == 0;
                }
                p += sizeof(inotify_event) + e->len;
            }
        }
        if (!gone || slave < 0)
            return;
        tcsetattr(slave, TCSANOW, &line_settings);
        ioctl(slave, TIOCNXCL);
        std::lock_guard<std::mutex> l(mx);
        ++line_resets;
    }

    void close_line()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
        master = slave = -1;
    }

    // Points the link at the slave: a new symlink renamed over the old one,
    // so a reader never finds the link missing. Only a symlink is replaced.
    bool point_link()
    {
        QString target, path;
        {
            std::lock_guard<std::mutex> l(mx);
            target = slave_path;
            path = link;
        }
        if (path.isEmpty())
            return true;
        const QFileInfo fi(path);
        if (fi.exists() && !fi.isSymLink()) {
            std::fprintf(stderr, "plcsim: %s exists and is not a link\n", qPrintable(path));
            return false;
        }
        const QByteArray tmp = QFile::encodeName(path + ".plcsim-tmp");
        ::unlink(tmp.constData());
        if (::symlink(QFile::encodeName(target).constData(), tmp.constData()) != 0
            || ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
            std::perror("plcsim: link");
            ::unlink(tmp.constData());
            return false;
        }
        return true;
    }

    void remove_link()
    {
        QString path;
        {
            std::lock_guard<std::mutex> l(mx);
            path = link;
        }
        if (!path.isEmpty() && QFileInfo(path).isSymLink())
            QFile::remove(path);
    }

    // Sleeps until `due` unless stop() comes first; false when stopping.
    bool sleep_until(Clock::time_point due)
    {
        std::unique_lock<std::mutex> l(sleep_m);
        return !sleep_cv.wait_until(l, due, [this] { return !running.load(); });
    }
    bool sleep_ms(int ms) { return ms <= 0 || sleep_until(Clock::now() + std::chrono::milliseconds(ms)); }

    bool write_all(const char* p, size_t n)
    {
        const auto give_up = Clock::now() + std::chrono::milliseconds(kWriteStallMs);
        while (n > 0) {
            const ssize_t w = ::write(master, p, n);
            if (w > 0) {
                p += w;
                n -= size_t(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (Clock::now() > give_up || !running)
                return false;
            pollfd pf{master, POLLOUT, 0};
            ::poll(&pf, 1, 10);
        }
        return true;
    }

    // Writes at the line's pace: byte i leaves no earlier than (i+1) byte
    // times after the first, 11 bits a byte (start, 8 data, parity, stop).
    bool send(const QByteArray& data, qint64 seq = 0)
    {
        const int b = baud.load();
        if (b <= 0) {
            mark_reply(seq);
            return write_all(data.constData(), size_t(data.size()));
        }
        const auto start = Clock::now();
        const double byte_ns = 11.0 * 1e9 / b;
        const int chunk = std::max(1, b / 11 / 1000);  // about a millisecond of bytes
        for (int off = 0; off < data.size(); off += chunk) {
            const int n = std::min(chunk, int(data.size()) - off);
            const auto due = start + std::chrono::nanoseconds(qint64((off + n) * byte_ns));
            if (!sleep_until(due))
                return false;
            if (off + n >= data.size())
                mark_reply(seq);
            if (!write_all(data.constData() + off, size_t(n)))
                return false;
        }
        return true;
    }

    // A pseudo-terminal hands over the request at once; at line pace its last
    // byte would come `bytes` byte times after the first.
    bool pace_in(int bytes)
    {
        const int b = baud.load();
        if (!pace_requests || b <= 0)
            return true;
        const auto due = first_byte_at + std::chrono::nanoseconds(qint64(bytes * 11.0 * 1e9 / b));
        first_byte_at = due;  // a request already waiting behind it starts there
        return sleep_until(due);
    }

    qint64 us_since_start(Clock::time_point at) const
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(at - t0).count();
    }

    qint64 record(const QByteArray& request, const QByteArray& reply, Clock::time_point at)
    {
        Exchange e;
        e.t_us = us_since_start(at);
        e.request = request;
        e.reply = reply;
        std::lock_guard<std::mutex> l(mx);
        e.seq = next_seq++;
        transcript.push_back(e);
        return e.seq;
    }

    // Stamped before the last byte is written, so a reader that has the whole
    // reply always finds the stamp in the past.
    void mark_reply(qint64 seq)
    {
        if (seq <= 0)
            return;
        const qint64 now = us_since_start(Clock::now());
        std::lock_guard<std::mutex> l(mx);
        for (int i = transcript.size() - 1; i >= 0; --i) {
            if (transcript[i].seq == seq) {
                transcript[i].reply_us = now;
                return;
            }
            if (transcript[i].seq < seq)
                return;
        }
    }

    // The first rule that fires on this request, if any.
    bool pick_fault(const QByteArray& request, FaultRule* out)
    {
        const frame::Peek p = frame::peek(request);
        std::lock_guard<std::mutex> l(mx);
        bool fired = false;
        for (auto it = rules.begin(); it != rules.end();) {
            if (!matches(it->rule, p)) {
                ++it;
                continue;
            }
            ++it->matches;
            const bool fires = !fired && (it->rule.nth == 0 || it->rule.nth == it->matches);
            if (fires) {
                fired = true;
                *out = it->rule;
                if (it->rule.once) {
                    it = rules.erase(it);
                    continue;
                }
            }
            ++it;
        }
        return fired;
    }

    // The new line is up and linked before the old one closes, so whoever sees
    // the hang-up finds the way back already in place.
    void hang_up()
    {
        const int old_master = master, old_slave = slave;
        if (!open_line()) {
            master = old_master;
            slave = old_slave;
            close_line();
            running = false;
            return;
        }
        {
            std::lock_guard<std::mutex> l(mx);
            ++hangups;
        }
        point_link();
        ::close(old_master);
        ::close(old_slave);
    }

    void handle(const QByteArray& request, Clock::time_point at)
    {
        FaultRule f;
        const bool faulted = pick_fault(request, &f);
        if (faulted && f.kind == FaultKind::HangUp) {
            record(request, QByteArray(), at);
            hang_up();
            return;
        }
        QByteArray reply;
        frame::Written w;
        if (faulted && f.kind == FaultKind::ErrorReply) {
            reply = frame::error_reply(f.error_code);  // refused: nothing is applied
        } else {
            reply = frame::serve(request, regs, &w);
            Machine* m = machine.load();
            if (w.any() && m)
                m->written(w.area, w.first, w.last);
        }
        if (reply.isEmpty()) {  // not for this unit
            record(request, reply, at);
            return;
        }
        if (!faulted) {
            send(reply, record(request, reply, at));
            return;
        }
        switch (f.kind) {
        case FaultKind::Silence: record(request, QByteArray(), at); break;
        case FaultKind::Partial:
            reply = reply.left(std::max(0, f.bytes));
            send(reply, record(request, reply, at));
            break;
        case FaultKind::Pieces: {
            const qint64 seq = record(request, reply, at);
            const int n = std::max(1, f.bytes);
            for (int off = 0; off < reply.size(); off += n) {
                if (off > 0 && !sleep_ms(f.delay_ms))
                    return;
                if (!send(reply.mid(off, n), off + n >= reply.size() ? seq : 0))
                    return;
            }
            break;
        }
        case FaultKind::Delay: {
            const qint64 seq = record(request, reply, at);
            int ms = f.delay_ms;
            if (f.delay_max_ms > f.delay_ms)
                ms = std::uniform_int_distribution<int>(f.delay_ms, f.delay_max_ms)(late_rng);
            if (sleep_ms(ms))
                send(reply, seq);
            break;
        }
        case FaultKind::BadBcc:
            reply = with_bad_bcc(reply);
            send(reply, record(request, reply, at));
            break;
        case FaultKind::Garbage:
            reply = noise(f.bytes > 0 ? f.bytes : 8);
            send(reply, record(request, reply, at));
            break;
        case FaultKind::DoubleReply:
            reply = reply + reply;
            send(reply, record(request, reply, at));
            break;
        case FaultKind::ErrorReply: send(reply, record(request, reply, at)); break;
        case FaultKind::HangUp: break;
        }
    }

    int hangups_now()
    {
        std::lock_guard<std::mutex> l(mx);
        return hangups;
    }

    void serve_loop()
    {
        QByteArray in;
        char buf[1024];
        while (running) {
            pollfd pf[3] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}, {notify, POLLIN, 0}};
            const int r = ::poll(pf, notify >= 0 ? 3 : 2, 100);
            if (r < 0 && errno != EINTR)
                break;
            if (r <= 0)
                continue;
            if (pf[1].revents)
                break;  // stop()
            if (notify >= 0 && (pf[2].revents & POLLIN))
                follow_clients();
            if (!pf[0].revents)
                continue;
            if (!(pf[0].revents & POLLIN)) {
                // Should not happen while the slave is held open; avoid a spin.
                sleep_ms(10);
                continue;
            }
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                continue;
            if (in.isEmpty())
                first_byte_at = Clock::now();
            in.append(buf, int(n));
            for (int cr; (cr = in.indexOf('\r')) >= 0;) {
                const QByteArray chunk = in.left(cr + 1);
                in.remove(0, cr + 1);
                if (!pace_in(chunk.size()))
                    return;
                const auto at = Clock::now();
                const int start = chunk.lastIndexOf('%');
                if (start < 0)
                    continue;  // line noise without a frame
                const int line = hangups_now();
                handle(chunk.mid(start), at);
                if (!running)
                    return;
                if (hangups_now() != line) {  // a new line: the old input is gone
                    in.clear();
                    break;
                }
            }
            if (in.size() > kMaxInput)
                in.clear();
        }
    }
};

Simulator::Simulator() : d(new Impl) {}

Simulator::~Simulator() { stop(); }

bool Simulator::start(const QString& link)
{
    if (d->running)
        return false;
    if (d->wake[0] < 0 && ::pipe2(d->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // Without it the line is never reset after a client; everything else works.
    if (d->notify < 0)
        d->notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    {
        std::lock_guard<std::mutex> l(d->mx);
        d->link = link;
    }
    if (!d->open_line())
        return false;
    if (!d->point_link()) {
        d->close_line();
        return false;
    }
    d->t0 = Clock::now();
    d->running = true;
    d->server = std::thread([this] { d->serve_loop(); });
    return true;
}

void Simulator::stop()
{
    if (d->server.joinable()) {
        {
            std::lock_guard<std::mutex> l(d->sleep_m);
            d->running = false;
        }
        d->sleep_cv.notify_all();
        const char c = 1;
        if (::write(d->wake[1], &c, 1) < 0) {}
        d->server.join();
        char drain[16];
        while (::read(d->wake[0], drain, sizeof drain) > 0) {}
    }
    d->running = false;
    d->remove_link();
    d->close_line();
}

QString Simulator::port() const
{
    std::lock_guard<std::mutex> l(d->mx);
    return d->link.isEmpty() ? d->slave_path : d->link;
}

void Simulator::set_baud(int baud) { d->baud = std::max(0, baud); }

void Simulator::set_pace_requests(bool on) { d->pace_requests = on; }

void Simulator::add_fault(const FaultRule& rule)
{
    std::lock_guard<std::mutex> l(d->mx);
    d->rules.push_back({rule, 0});
}

void Simulator::clear_faults()
{
    std::lock_guard<std::mutex> l(d->mx);
    d->rules.clear();
}

QVector<Exchange> Simulator::transcript() const
{
    // An unshared copy: a shared buffer would be reallocated under the caller
    // by the server thread's next append.
    std::lock_guard<std::mutex> l(d->mx);
    QVector<Exchange> out;
    out.reserve(d->transcript.size());
    for (const Exchange& e : d->transcript)
        out.append(e);
    return out;
}

void Simulator::clear_transcript()
{
    std::lock_guard<std::mutex> l(d->mx);
    d->transcript.clear();
}

QVector<Exchange> Simulator::take_transcript()
{
    std::lock_guard<std::mutex> l(d->mx);
    QVector<Exchange> out;
    out.swap(d->transcript);
    return out;
}

int Simulator::hangups() const
{
    std::lock_guard<std::mutex> l(d->mx);
    return d->hangups;
}

quint16 Simulator::word(Area area, int address) const
{
    return Registers::valid(address) ? d->regs.get(area, address) : 0;
}

void Simulator::set_word(Area area, int address, quint16 value)
{
    if (!Registers::valid(address))
        return;
    d->regs.set(area, address, value);
    if (Machine* m = d->machine.load())
        m->written(area, address, address);
}

bool Simulator::bit(Area area, int address, int bit) const
{
    if (!Registers::valid(address) || bit < 0 || bit > 15)
        return false;
    return d->regs.bit(area, address, bit);
}

void Simulator::set_bit(Area area, int address, int bit, bool on)
{
    if (!Registers::valid(address) || bit < 0 || bit > 15)
        return;
    d->regs.set_bit(area, address, bit, on);
    if (Machine* m = d->machine.load())
        m->written(area, address, address);
}

qint64 Simulator::now_us() const { return d->us_since_start(Clock::now()); }

int Simulator::line_resets() const
{
    std::lock_guard<std::mutex> l(d->mx);
    return d->line_resets;
}

Machine* Simulator::machine() { return d->machine.load(); }

Machine* Simulator::enable_machine(const MachineConfig& config)
{
    std::lock_guard<std::mutex> l(d->mx);
    if (!d->machine_owner) {
        d->machine_owner.reset(new Machine(d->regs, config));
        d->machine = d->machine_owner.get();
    }
    return d->machine.load();
}

}  // namespace plcsim
