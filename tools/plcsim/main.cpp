// plcsim: a simulated FP0R on a pseudo-terminal, optionally with the handler
// model behind it. Runs until SIGTERM, SIGINT, "quit" on stdin or end of time.
#include "plcsim.h"
#include "plcsim_machine.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Self-pipe that brings a signal into the poll loop: the handler writes to [1], main polls [0].
// main fills it before it installs the handlers.
int g_signal_pipe[2] = {-1, -1};

// Only a write happens here because it is async-signal-safe. The real shutdown takes locks and
// joins the server thread, which a handler must not do, so the main loop does it.
void on_signal(int)
{
    const char c = 1;
    // The result can be ignored: the pipe is non-blocking, and if it is full, the bytes already in
    // it wake the loop anyway.
    if (::write(g_signal_pipe[1], &c, 1) < 0) {}
}

void usage()
{
    std::fprintf(stderr,
                 "usage: plcsim [options]\n"
                 "  --link PATH       symlink to the serial line (give it to the program as its port)\n"
                 "  --baud N          pace replies at N baud, 11 bits a byte (0 = no pacing)\n"
                 "  --machine         run the handler model\n"
                 "  --manual          the model raises no start requests\n"
                 "  --scene FILE      write \"x y z\" to FILE on every position change\n"
                 "  --move-ms N --travel-ms N --probe-ms N --home-ms N\n"
                 "  --oneshot-ms N --place-ms N --sort-ms N   model timings\n"
                 "  --probe-height N  height a probe stores\n"
                 "  --control FILE    take commands from FILE, a FIFO made there (every line written\n"
                 "                    is carried out, in order; a plain file found at start is run first)\n"
                 "  --seconds N       end after N seconds (0 = run until stopped)\n"
                 "  --verbose         print every exchange\n"
                 "  --transcript FILE append every exchange to FILE (default: $PLCSIM_TRANSCRIPT)\n"
                 "commands (stdin or the control file):\n"
                 "  get AREA ADDR | set AREA ADDR VALUE | bit AREA ADDR BIT 0|1 | alarm WR4 WR5 | quit\n"
                 "  hangup            the next request closes the line (a new one stands behind --link)\n"
                 "  mark TEXT         prints \"mark TEXT\": the commands written before it were carried out\n"
                 "  (AREA: WR WX WY DT; numbers may be 0x..)\n");
}

// Takes the short or the long name in either case. *a is written only on success, so callers must
// test the result before using it.
bool parse_area(const QByteArray& s, plcsim::Area* a)
{
    const QByteArray u = s.toUpper();
    if (u == "WR" || u == "R")
        *a = plcsim::Area::WR;
    else if (u == "WX" || u == "X")
        *a = plcsim::Area::WX;
    else if (u == "WY" || u == "Y")
        *a = plcsim::Area::WY;
    else if (u == "DT" || u == "D")
        *a = plcsim::Area::DT;
    else
        return false;
    return true;
}

// Base 0 lets the prefix choose the base: "0x10" is 16, "10" is ten, and a leading zero means
// octal, so "010" is 8. On failure *v becomes 0.
bool parse_int(const QByteArray& s, long* v)
{
    bool ok = false;
    *v = s.toLong(&ok, 0);
    return ok;
}

// Each frame ends in CR. Printed raw, it would send a terminal back to the start of the row and
// the reply would overwrite the request.
QByteArray printable(QByteArray b) { return b.replace('\r', "^M"); }

// One operator command; false on "quit".
bool command(plcsim::Simulator& sim, const QByteArray& line)
{
    // simplified() trims the ends and folds runs of blanks, so the field counts tested below are
    // exact and a CR before the newline does no harm.
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.isEmpty() || f[0].isEmpty())
        return true;
    const QByteArray cmd = f[0].toLower();
    plcsim::Area area;
    long a = 0, v = 0, b = 0;
    if (cmd == "quit" || cmd == "exit")
        return false;
    // Each branch checks its field count and parses its arguments inside the condition. A wrong
    // count or a bad number therefore falls through to the final else with nothing applied.
    if (cmd == "get" && f.size() == 3 && parse_area(f[1], &area) && parse_int(f[2], &a)) {
        const quint16 w = sim.word(area, int(a));
        // The same word in three readings: 0xffff prints as 65535 (0xffff, -1).
        std::printf("%s %ld = %u (0x%04x, %d)\n", f[1].constData(), a, w, w, qint16(w));
    } else if (cmd == "set" && f.size() == 4 && parse_area(f[1], &area) && parse_int(f[2], &a) && parse_int(f[3], &v)) {
        // The cast keeps the low 16 bits, so -1 stores 0xffff. set_word drops an invalid address
        // silently and tells the model, if there is one, about the change.
        sim.set_word(area, int(a), quint16(v));
    } else if (cmd == "bit" && f.size() == 5 && parse_area(f[1], &area) && parse_int(f[2], &a) && parse_int(f[3], &b)
               && parse_int(f[4], &v)) {
        sim.set_bit(area, int(a), int(b), v != 0);
    } else if (cmd == "alarm" && f.size() == 3 && parse_int(f[1], &a) && parse_int(f[2], &v)) {
        if (plcsim::Machine* m = sim.machine())
            m->set_alarms(quint16(a), quint16(v));
        else {
            // Without a model the two alarm words are written straight into the registers.
            sim.set_word(plcsim::Area::WR, 4, quint16(a));
            sim.set_word(plcsim::Area::WR, 5, quint16(v));
        }
    } else if (cmd == "mark" && f.size() == 2) {
        std::printf("mark %s\n", f[1].constData());
    } else if (cmd == "hangup" && f.size() == 1) {
        // This only queues a rule. The server thread drops the line later, while it handles a
        // request that the rule matches.
        plcsim::FaultRule r;
        r.kind = plcsim::FaultKind::HangUp;
        sim.add_fault(r);
    } else {
        std::fprintf(stderr, "plcsim: unknown command: %s\n", line.trimmed().constData());
    }
    // stdout is block-buffered when it is a pipe; without the flush a script waiting for the
    // answer or the mark would not see it yet.
    std::fflush(stdout);
    return true;
}

// Runs the commands of a plain file (written before the simulator made its
// FIFO there) and removes it. True on "quit".
bool take_control_file(plcsim::Simulator& sim, const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray taken = name + ".taking";
    // Renaming first claims the file in one step: whatever is written to the path afterwards goes
    // to a new file, not into the one being read. It also frees the name for the FIFO.
    if (::rename(name.constData(), taken.constData()) != 0)
        return false;
    QFile f(QFile::decodeName(taken));
    bool quit = false;
    if (f.open(QIODevice::ReadOnly)) {
        // Unlike the FIFO path, this also runs a last line that has no newline. The empty piece
        // after a final newline counts as a blank command.
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!command(sim, line)) {
                quit = true;
                break;
            }
        }
    }
    ::unlink(taken.constData());
    return quit;
}

// The control FIFO: every writer's lines queue up in it, so two commands
// written in quick succession are both carried out, in order (a plain file
// read and removed lost the first when the second was written over it).
struct Control {
    QString path;
    int fd = -1;    // read end
    int keep = -1;  // a write end of our own: the FIFO never reads as ended
    // Bytes after the last newline, kept until the rest of their line arrives.
    QByteArray pending;

    // Makes the FIFO (after running a plain file found there). True on "quit".
    bool open(plcsim::Simulator& sim, bool* failed)
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat st {};
        bool quit = false;
        // lstat looks at the name itself, so a symlink counts as something other than a FIFO even
        // when it points to one.
        if (::lstat(name.constData(), &st) == 0 && !S_ISFIFO(st.st_mode))
            quit = take_control_file(sim, path);
        // EEXIST is accepted so that a FIFO left by an earlier run is used again.
        if (::mkfifo(name.constData(), 0600) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "plcsim: cannot make %s: %s\n", name.constData(), std::strerror(errno));
            *failed = true;
            return quit;
        }
        // Non-blocking, so the open does not wait for a writer and take() can read until nothing
        // is left.
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // The order matters: a non-blocking open for writing fails on a FIFO that has no reader,
        // so the read end must exist first.
        keep = fd >= 0 ? ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        if (fd < 0 || keep < 0) {
            std::fprintf(stderr, "plcsim: cannot open %s: %s\n", name.constData(), std::strerror(errno));
            *failed = true;
        }
        return quit;
    }

    // Carries out every whole line that has come. True on "quit".
    bool take(plcsim::Simulator& sim)
    {
        char buf[512];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            pending.append(buf, int(n));
        }
        // With "get DT 1\nset DT" pending, the get runs and "set DT" stays for the next call. Each
        // line is removed before it runs; lines behind a "quit" are not carried out.
        for (int nl; (nl = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            if (!command(sim, line))
                return true;
        }
        return false;
    }

    // Removed at the end: a later write then makes a plain file instead of
    // waiting for a reader that is gone.
    void close()
    {
        for (int* f : {&fd, &keep}) {
            if (*f >= 0)
                ::close(*f);
            *f = -1;
        }
        struct stat st {};
        const QByteArray name = QFile::encodeName(path);
        // Only a FIFO is removed; anything else that has taken the name stays.
        if (!path.isEmpty() && ::lstat(name.constData(), &st) == 0 && S_ISFIFO(st.st_mode))
            ::unlink(name.constData());
    }
};

}  // namespace

// Returns 0 after a normal stop or --help, 1 when setup fails and 2 for a bad option. Options are
// parsed before anything is opened, so those early exits leave nothing to clean up.
int main(int argc, char** argv)
{
    // Before any descriptor is opened: with fd 0 closed, the line itself could
    // get number 0 and the command reader would eat its bytes.
    bool stdin_open = ::fcntl(0, F_GETFD) != -1;
    QString link;
    Control control;
    // From the environment too, so a script that starts the simulator can be
    // followed without changing its command line.
    QString transcript_path = qEnvironmentVariable("PLCSIM_TRANSCRIPT");
    int baud = 0;
    long seconds = 0;
    bool with_machine = false, verbose = false;
    plcsim::MachineConfig mc;
    mc.log_to_stderr = true;

    for (int i = 1; i < argc; ++i) {
        const std::string o = argv[i];
        // Consumes the option's argument by advancing the loop's i, and ends the program when the
        // number is missing or malformed.
        auto value = [&](long* out) {
            if (i + 1 >= argc || !parse_int(argv[i + 1], out)) {
                std::fprintf(stderr, "plcsim: %s needs a number\n", o.c_str());
                std::exit(2);
            }
            ++i;
        };
        auto ms = [&](int* out) {
            long v = 0;
            value(&v);
            *out = int(v);
        };
        long v = 0;
        if (o == "--link" && i + 1 < argc)
            link = QString::fromLocal8Bit(argv[++i]);
        else if (o == "--scene" && i + 1 < argc)
            mc.scene_path = QString::fromLocal8Bit(argv[++i]);
        else if (o == "--control" && i + 1 < argc)
            control.path = QString::fromLocal8Bit(argv[++i]);
        else if (o == "--transcript" && i + 1 < argc)
            transcript_path = QString::fromLocal8Bit(argv[++i]);
        else if (o == "--probe-height") {
            value(&v);
            // Narrowed to a signed 16-bit word: 40000 becomes -25536.
            mc.probe_height = qint16(v);
        } else if (o == "--baud") {
            value(&v);
            baud = int(v);
        } else if (o == "--seconds")
            value(&seconds);
        else if (o == "--machine")
            with_machine = true;
        else if (o == "--manual")
            mc.manual = true;
        else if (o == "--verbose")
            verbose = true;
        else if (o == "--move-ms")
            ms(&mc.move_ms);
        else if (o == "--travel-ms")
            ms(&mc.travel_ms);
        else if (o == "--probe-ms")
            ms(&mc.probe_ms);
        else if (o == "--home-ms")
            ms(&mc.home_ms);
        else if (o == "--oneshot-ms")
            ms(&mc.oneshot_ms);
        else if (o == "--place-ms")
            ms(&mc.place_ms);
        else if (o == "--sort-ms")
            ms(&mc.sort_ms);
        else if (o == "--help" || o == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "plcsim: unknown option %s\n", o.c_str());
            usage();
            return 2;
        }
    }
    // The model is what writes the scene file, so asking for one turns the model on.
    if (!mc.scene_path.isEmpty())
        with_machine = true;

    // Created before the handlers are installed; a signal arriving earlier would have no pipe to
    // write to and would be lost.
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Otherwise printing to a stdout whose reader has gone would kill the process and leave the
    // symlink and the FIFO behind.
    std::signal(SIGPIPE, SIG_IGN);
    // Started in the background of a shell, a read of the terminal must not
    // stop the whole simulator: it fails instead, and stdin is dropped.
    std::signal(SIGTTIN, SIG_IGN);

    plcsim::Simulator sim;
    sim.set_baud(baud);
    // Enabled before the line opens, so that even the first request meets the model.
    if (with_machine)
        sim.enable_machine(mc);
    if (!sim.start(link)) {
        std::fprintf(stderr, "plcsim: cannot open the line\n");
        return 1;
    }
    // Printed once the line and its link are in place, and flushed, so a script can wait for this
    // text before opening the port.
    std::printf("plcsim: serving on %s\n", qPrintable(sim.port()));
    std::fflush(stdout);

    QFile transcript(transcript_path);
    // Not fatal: the simulator serves on without a transcript, and the isOpen() tests below skip
    // the writing.
    if (!transcript_path.isEmpty() && !transcript.open(QIODevice::Append | QIODevice::Text))
        std::fprintf(stderr, "plcsim: cannot write %s\n", qPrintable(transcript_path));

    bool quit_now = false;
    if (!control.path.isEmpty()) {
        bool failed = false;
        // Opened after start(), so commands from a plain file act on a running simulator. A "quit"
        // among them skips the loop but still reaches the cleanup.
        quit_now = control.open(sim, &failed);
        if (failed) {
            sim.stop();
            return 1;
        }
    }

    QByteArray pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!quit_now) {
        // poll ignores negative descriptors, so a dropped stdin or an unused control FIFO needs no
        // separate case.
        pollfd pf[3] = {{g_signal_pipe[0], POLLIN, 0}, {stdin_open ? 0 : -1, POLLIN, 0}, {control.fd, POLLIN, 0}};
        // Neither new exchanges nor the time limit has a descriptor to wake the loop; the 200 ms
        // timeout bounds how late they are noticed.
        const int r = ::poll(pf, 3, 200);
        // After EINTR revents are still zero, so the pass falls through and the next poll finds
        // the signal's byte.
        if (r < 0 && errno != EINTR)
            break;
        if (pf[0].revents)
            break;
        if (stdin_open && (pf[1].revents & (POLLNVAL | POLLERR))) {
            stdin_open = false;  // no stdin at all
        } else if (stdin_open && (pf[1].revents & (POLLIN | POLLHUP))) {
            char buf[512];
            const ssize_t n = ::read(0, buf, sizeof buf);
            // An ended stdin stays readable for ever; if it were kept, poll would return at once
            // every time and the loop would spin.
            if (n <= 0) {
                stdin_open = false;  // detached: keep serving
            } else {
                pending.append(buf, int(n));
                bool quit = false;
                // quit is tested first, so no line behind a "quit" is run. The break after the
                // loop is needed because one in here would leave only this for.
                for (int nl; !quit && (nl = pending.indexOf('\n')) >= 0;) {
                    quit = !command(sim, pending.left(nl));
                    pending.remove(0, nl + 1);
                }
                if (quit)
                    break;
            }
        }
        if (control.fd >= 0 && (pf[2].revents & POLLIN) && control.take(sim))
            break;
        // Takes the exchanges out of the simulator, so each is logged once and the list does not
        // grow during a long run.
        const QVector<plcsim::Exchange> done = sim.take_transcript();
        for (const auto& e : done) {
            // Seconds since the start with three decimals, padded to ten columns: 1234567 us gives
            // "1.235" behind five blanks.
            const QByteArray line = QByteArray::number(e.t_us / 1e6, 'f', 3).rightJustified(10) + "  "
                + printable(e.request) + "  ->  " + (e.reply.isEmpty() ? QByteArray("(silence)") : printable(e.reply))
                + "\n";
            if (verbose)
                std::fputs(line.constData(), stdout);
            if (transcript.isOpen())
                transcript.write(line);
        }
        if (verbose)
            std::fflush(stdout);
        // Flushed on each pass so that the file can be followed while the simulator runs.
        if (transcript.isOpen())
            transcript.flush();
        // Checked once a pass, so the end can come a little after the limit; 0 seconds turns the
        // limit off.
        if (seconds > 0 && std::chrono::steady_clock::now() >= deadline)
            break;
    }
    // The FIFO goes first, then stop() joins the server thread and removes the link. "stopped" is
    // printed last, when both names are free for another run.
    control.close();
    sim.stop();
    std::printf("plcsim: stopped\n");
    return 0;
}
