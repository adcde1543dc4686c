/*
 * Runs the program through run.sh on its own Xvfb display and drives it from outside. start()
 * brings up the display, writes the settings files and waits for the first frame; it has to
 * succeed before the other calls make sense. What the window shows comes back as View snapshots
 * over the probe's socket, and what the simulators and the program did is read from files in the
 * run folder. Mouse and keyboard input goes through xdotool, and commands for the PLC simulator
 * through a FIFO. The waiting calls poll these sources and report a test failure on timeout;
 * stop() ends the processes and keeps the logs.
 */
#include "rig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

#include "plctext.h"
#include "testkit.h"
#include "xclose.h"

namespace scenario {

namespace {

// A child that ends with the test: when the test process dies (a crash, ctest's
// timeout), Xvfb and run.sh get SIGTERM, and run.sh's trap ends the rest.
class Child : public QProcess {
protected:
    // Runs in the forked child before exec. The setting survives exec, so the Xvfb that replaces
    // its bash still has it.
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

constexpr int kStartMs = 40000;      // run.sh up to the first frame, on a loaded CI machine
constexpr int kPollMs = 100;         // view polling while waiting for an effect
constexpr int kToolMs = 10000;       // one xdotool or import call
constexpr int kControlMs = 3000;     // for the PLC simulator's control FIFO to have its reader
constexpr int kStopMs = 10000;       // run.sh and its children end after SIGTERM
constexpr int kSettleMs = 400;       // a change on its way to the screen before a screenshot
constexpr int kWheelSteps = 30;      // wheel clicks to bring a button into the window
constexpr int kGlideMs = 3000;       // a wheel scroll comes to rest

// Port 0 lets the kernel choose an unused port. The listening socket closes on return, which
// leaves the number for a simulator to bind.
int free_port()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Parent of each process, from /proc.
std::map<qint64, qint64> parents()
{
    // A process may end between the directory listing and the read. An unreadable or empty stat
    // file is skipped, so the map is a snapshot that can lack processes which were just ending.
    std::map<qint64, qint64> out;
    for (const QString& e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = f.readAll();
        // "pid (comm) state ppid ...": comm may hold spaces, so cut after the last ')'.
        const int close = s.lastIndexOf(')');
        // Skips ") " and splits the rest: "42 (a b) S 7 ..." gives "S", "7", ..., so index 1 is
        // the parent, here 7.
        const QList<QByteArray> rest = s.mid(close + 2).split(' ');
        if (rest.size() > 1)
            out[pid] = rest[1].toLongLong();
    }
    return out;
}

// The kernel keeps at most 15 characters of a name here, so only names up to that length can be
// compared in full. An empty result means the process is gone or cannot be read.
QString comm_of(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
}

// Every descendant of `root`, nearest first.
QList<qint64> descendants(qint64 root)
{
    const std::map<qint64, qint64> pp = parents();
    // The list is result and work queue at once: children found for entry i are appended and
    // looked at later, which gives the nearest-first order. The contains() check keeps an id from
    // being queued twice, and the root is there only to seed the search.
    QList<qint64> out{root};
    for (int i = 0; i < out.size(); ++i)
        for (const auto& [pid, ppid] : pp)
            if (ppid == out[i] && !out.contains(pid))
                out << pid;
    out.removeFirst();
    return out;
}

// The nearest descendant with that name, or 0 when there is none. Callers treat 0 as "no process"
// and must not pass it to kill(), where 0 means the caller's own process group.
qint64 find_child(qint64 root, const QString& comm)
{
    for (qint64 p : descendants(root))
        if (comm_of(p) == comm)
            return p;
    return 0;
}

// A missing or unreadable file gives the same empty result as an empty one.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Nanoseconds on a clock that setting the wall time does not move. Only differences between two
// readings mean anything.
qint64 monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Each channel is compared on its own and the limit is inclusive: with tolerance 10, red 110
// matches a wanted 100 and 111 does not. Alpha is ignored.
bool near_colour(const QColor& c, const QColor& want, int tolerance)
{
    return std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance &&
           std::abs(c.blue() - want.blue()) <= tolerance;
}

// First match in the order the probe reported. The pointer leads into this View's items, so copy
// the Item when it has to outlive the View, as item() and press() do.
const Item* View::find(const QString& text) const
{
    for (const Item& i : items)
        if (i.text == text || i.title == text)
            return &i;
    return nullptr;
}

namespace {
// Types an operator presses: the toolkit's buttons, menu entries and boxes, and ours.
bool presses(const QString& cls)
{
    // Matches anywhere in the class name and with case, so "ToolButton" counts as well as
    // "Button". A new kind of pressable control has to match one of these parts, or button() and
    // press() will not find it.
    static const QRegularExpression re(QStringLiteral("Button|Btn|MenuItem|MenuBarItem|CheckBox|ChkBox|RadioBtn"));
    return re.match(cls).hasMatch();
}
}  // namespace

// Unlike find(), this skips plain labels with the same text and does not look at titles. A
// disabled button is returned too; press() checks that itself.
const Item* View::button(const QString& text) const
{
    for (const Item& i : items)
        if (i.text == text && presses(i.cls))
            return &i;
    return nullptr;
}

const Item* View::named(const QString& name) const
{
    for (const Item& i : items)
        if (i.name == name)
            return &i;
    return nullptr;
}

// The pointers lead into this View and are valid only as long as it is.
QVector<const Item*> View::all(const QString& text) const
{
    QVector<const Item*> out;
    for (const Item& i : items)
        if (i.text == text || i.title == text)
            out << &i;
    return out;
}

QVector<const Item*> View::containing(const QString& part) const
{
    QVector<const Item*> out;
    for (const Item& i : items)
        if (i.text.contains(part))
            out << &i;
    return out;
}

// The picture folder is emptied here, so it holds the results of one run only. stop() relies on
// that as well, because QFile::copy does not replace an existing file.
Rig::Rig(const QString& name) : name_(name)
{
    shots_ = QStringLiteral(BREVIX_BUILD_DIR "/scenarios/") + name;
    QDir(shots_).removeRecursively();
    QDir().mkpath(shots_);
    run_ = tmp_.path() + QStringLiteral("/run");
    probe_path_ = tmp_.path() + QStringLiteral("/probe.sock");
}

Rig::~Rig() { stop(); }

bool Rig::start(const Options& options)
{
    if (options.loop_second_ms > 0 && !kShortSecond) {
        error_ = QStringLiteral("a short loop second needs a test build (-DBREVIX_TEST_BUILD=ON)");
        return false;
    }
    // Xvfb picks a free display itself and names it on fd 3 once it serves.
    const QString fd_file = tmp_.path() + QStringLiteral("/display");
    // bash replaces itself with Xvfb through exec, so terminate() and the death signal reach Xvfb
    // directly. The argument after the command string becomes $0, which is how the file for fd 3
    // is named without quoting its path into the script.
    xvfb_ = std::make_unique<Child>();
    xvfb_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xvfb_->setStandardOutputFile(tmp_.path() + QStringLiteral("/xvfb.log"));
    xvfb_->start(QStringLiteral("bash"),
                 {QStringLiteral("-c"), QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>\"$0\" 2>/dev/null"), fd_file});
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kStartMs) {
        QFile f(fd_file);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray n = f.readAll();
            // The file exists before the number is complete, so only a line with its newline
            // counts: "99\n" becomes ":99".
            if (n.endsWith('\n')) {
                display_ = QStringLiteral(":") + QString::fromLatin1(n.trimmed());
                break;
            }
        }
        // An Xvfb that has already ended will not name a display, so there is no point in using up
        // the whole limit.
        if (xvfb_->state() == QProcess::NotRunning)
            break;
        testkit::pause_ms(20);
    }
    if (display_.isEmpty()) {
        error_ = QStringLiteral("Xvfb did not start");
        return false;
    }

    if (!options.plc_at_start.isEmpty()) {
        // A plain file where the control FIFO will be: the simulator runs it first.
        QDir().mkpath(run_);
        QFile c(run_ + QStringLiteral("/plc-control"));
        if (!c.open(QIODevice::WriteOnly)) {
            error_ = QStringLiteral("cannot write the PLC simulator's first commands");
            return false;
        }
        // Each command needs its own line, the last one included.
        c.write(options.plc_at_start.join(QLatin1Char('\n')).toLatin1() + "\n");
    }
    // Settings that run.sh leaves alone: the workers' second and the job's image.
    QDir().mkpath(run_ + QStringLiteral("/data/brevix-kv31"));
    // The file is written only when there is something to put in it, and each entry only when its
    // option is set. A loop second of 0 or less leaves the entry out.
    if (options.loop_second_ms > 0 || !options.job.isEmpty() || !options.log_filter.isEmpty()) {
        QFile g(run_ + QStringLiteral("/data/brevix-kv31/settings.ini"));
        g.open(QIODevice::WriteOnly);
        g.write("[CONF]\n");
        if (options.loop_second_ms > 0)
            g.write(QByteArray("test_second_ms=") + QByteArray::number(options.loop_second_ms) + "\n");
        if (!options.job.isEmpty())
            g.write("Meat=" + options.job.toUtf8() + "\n");
        if (!options.log_filter.isEmpty())
            g.write("log_filter=" + options.log_filter.toUtf8() + "\n");
    }
    // The folder name must be the name written as Meat= above, since both come from the same
    // option. The scenario's entries follow the [PLC] header and therefore belong to that group.
    if (!options.job.isEmpty()) {
        QDir().mkpath(run_ + QStringLiteral("/data/brevix-kv31/") + options.job);
        QFile j(run_ + QStringLiteral("/data/brevix-kv31/") + options.job + QStringLiteral("/settings.ini"));
        j.open(QIODevice::WriteOnly);
        j.write("[PLC]\nCR011=ff00\nCR021=ff00\nCR031=ff00\nCR041=ff00\n");
        for (const QString& e : options.job_image)
            j.write(e.toLatin1() + "\n");
    }
    // Opening for writing truncates: if the job option is "CopyCat" too, this file replaces the
    // one written just before, job_image entries included.
    if (!options.image.isEmpty()) {
        // What run.sh writes into a first job file, and the scenario's own entries.
        QDir().mkpath(run_ + QStringLiteral("/data/brevix-kv31/CopyCat"));
        QFile j(run_ + QStringLiteral("/data/brevix-kv31/CopyCat/settings.ini"));
        j.open(QIODevice::WriteOnly);
        j.write("[PLC]\nCR011=ff00\nCR021=ff00\nCR031=ff00\nCR041=ff00\n");
        for (const QString& e : options.image)
            j.write(e.toLatin1() + "\n");
    }

    // Starts from the tester's environment, then overrides what would tie the run to the desktop
    // or to another run: display, ports, folders and home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Qt Quick's software renderer needs no OpenGL from the virtual display.
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("BREVIX_RUN_BUILD"), QStringLiteral(BREVIX_BUILD_DIR));
    env.insert(QStringLiteral("BREVIX_RUN_DIR"), run_);
    env.insert(QStringLiteral("BREVIX_PROG_PORT"), QString::number(free_port()));
    env.insert(QStringLiteral("BREVIX_VISION_PORT"), QString::number(free_port()));
    env.insert(QStringLiteral("PLCSIM_TRANSCRIPT"), run_ + QStringLiteral("/plc-transcript.txt"));
    // These three belong together: where Qt looks for the plugin, the name it loads at startup,
    // and the socket path that probe_call() connects to.
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(BREVIX_PROBE_PLUGIN_DIR));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("uiprobe"));
    env.insert(QStringLiteral("BREVIX_UIPROBE"), probe_path_);
    // Persistent QML settings ("used") stay in the run folder.
    env.insert(QStringLiteral("HOME"), tmp_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp_.path() + QStringLiteral("/config"));
    // Rules inherited from the tester's shell could mute log lines that start(), wait_log() and
    // qml_warnings() look for.
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    runsh_ = std::make_unique<Child>();
    runsh_->setProcessEnvironment(env);
    runsh_->setStandardOutputFile(tmp_.path() + QStringLiteral("/run.log"));
    // Append adds stderr to the file that stdout already goes to. A failed start quotes this file
    // in error_.
    runsh_->setStandardErrorFile(tmp_.path() + QStringLiteral("/run.log"), QIODevice::Append);
    runsh_->setStandardInputFile(QProcess::nullDevice());
    // Taken directly before the launch, so that time spent on Xvfb and the settings files is not
    // counted.
    spawn_ns_ = monotonic_ns();
    runsh_->start(QStringLiteral("bash"), {QStringLiteral(BREVIX_SOURCE_DIR "/run.sh")});

    // The limit starts afresh: Xvfb and run.sh may each take up to kStartMs, so a failing start
    // can last about 80 s.
    t.restart();
    while (t.elapsed() < kStartMs) {
        const View v = view();
        // All three are needed: the probe answers, something has been drawn, and the program's log
        // says that its event loop runs.
        if (v.ok && v.frames > 0 && app_log().contains(QLatin1String("event loop running.")))
            return true;
        if (runsh_->state() == QProcess::NotRunning)
            break;
        testkit::pause_ms(kPollMs);
    }
    error_ = QStringLiteral("the window did not come up; run.sh said:\n") +
             QString::fromLocal8Bit(read_all(tmp_.path() + QStringLiteral("/run.log")));
    return false;
}

// One connection for each command: a line goes out and a line comes back. Without a complete line
// the result is empty, so no caller parses half an answer. The limit applies to connecting and
// again to reading; 3000 can therefore take about 6 s.
QString Rig::probe_call(const QByteArray& cmd, int ms) const
{
    QLocalSocket s;
    s.connectToServer(probe_path_);
    if (!s.waitForConnected(ms))
        return QString();
    s.write(cmd + "\n");
    s.flush();
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (!got.endsWith('\n') && t.elapsed() < ms) {
        if (s.waitForReadyRead(50))
            got += s.readAll();
        // The peer may close right after its answer. What was read before that still counts if it
        // ends with a newline.
        if (s.state() != QLocalSocket::ConnectedState)
            break;
    }
    return got.endsWith('\n') ? QString::fromUtf8(got) : QString();
}

View Rig::view()
{
    // Without an answer the View stays as constructed, with no items. ok tells that apart from a
    // window that really shows nothing.
    View v;
    const QString answer = probe_call("state", 3000);
    if (answer.isEmpty())
        return v;
    const QJsonObject o = QJsonDocument::fromJson(answer.toUtf8()).object();
    v.ok = !o.isEmpty();
    v.frames = o.value(QLatin1String("frames")).toInt();
    v.first_frame_ns = o.value(QLatin1String("first_frame_ns")).toDouble();
    v.first_frame_age_ms = o.value(QLatin1String("first_frame_age_ms")).toDouble(-1);
    v.window = o.value(QLatin1String("window")).toObject();
    for (const QJsonValue& s : o.value(QLatin1String("seen")).toArray())
        v.seen << s.toString();
    for (const QJsonValue& e : o.value(QLatin1String("items")).toArray()) {
        const QJsonObject j = e.toObject();
        Item i;
        i.cls = j.value("c").toString();
        i.name = j.value("n").toString();
        i.text = j.value("t").toString();
        i.title = j.value("ti").toString();
        i.source = j.value("s").toString();
        i.color = j.value("col").toString();
        // The defaults stand for keys the probe leaves out: an item counts as enabled, but not as
        // checked or as a widget.
        i.enabled = j.value("en").toBool(true);
        i.checked = j.value("chk").toBool(false);
        i.widget = j.value("widget").toBool(false);
        i.rect = QRectF(j.value("x").toDouble(), j.value("y").toDouble(), j.value("w").toDouble(), j.value("h").toDouble());
        // Stays null unless exactly four numbers came. reveal() reads a null clip as "not inside a
        // scrolling pane".
        const QJsonArray clip = j.value("clip").toArray();
        if (clip.size() == 4)
            i.clip = QRectF(clip[0].toDouble(), clip[1].toDouble(), clip[2].toDouble(), clip[3].toDouble());
        v.items << i;
    }
    return v;
}

bool Rig::wait_for(const std::function<bool(const View&)>& pred, int ms, const QString& what)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        // The condition is looked at before the clock, so it is tested at least once even with a
        // limit of 0, and once more after the last pause.
        if (pred(view()))
            return true;
        if (t.elapsed() > ms)
            break;
        testkit::pause_ms(kPollMs);
    }
    // The picture is taken before the failure is reported and becomes last_shot_, so a colour
    // check after a timeout sees this one. The failure does not end the test; callers have to look
    // at the returned false.
    shot(QStringLiteral("timeout"));
    const View last = view();
    ADD_FAILURE() << "never happened within " << ms << " ms: " << what.toStdString()
                  << "\npopups showed: " << last.seen.join(QStringLiteral(" | ")).replace(QLatin1Char('\n'), QLatin1Char('/')).toStdString();
    return false;
}

bool Rig::wait_until(const std::function<bool()>& cond, int ms, const QString& what, const std::function<QString()>& detail)
{
    // Files read whole at each look: polled at the view's pace, not faster.
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (cond())
            return true;
        if (t.elapsed() > ms)
            break;
        testkit::pause_ms(kPollMs);
    }
    // detail is called only here, so it may be costly. It may also be empty, and then nothing is
    // added.
    ADD_FAILURE() << "never happened within " << ms << " ms: " << what.toStdString()
                  << (detail ? "\n" + detail().toStdString() : std::string());
    return false;
}

bool Rig::wait_ops(const std::function<bool(const QStringList&)>& pred, int ms, const QString& what)
{
    return wait_until([&] { return pred(plc_ops()); }, ms, what,
                      [&] { return QStringLiteral("PLC requests since the mark:\n") + plc_ops().join(QLatin1Char('\n')); });
}

bool Rig::wait_ops(const QStringList& want, int ms)
{
    // Neither order nor number matters: wanting "RD D100" twice is met by one such request. Only
    // requests after the last plc_mark() count.
    return wait_ops([&](const QStringList& ops) {
        for (const QString& w : want)
            if (!ops.contains(w))
                return false;
        return true;
    }, ms, QStringLiteral("the PLC requests ") + want.join(QStringLiteral(", ")));
}

bool Rig::wait_log(const QString& part, int ms)
{
    // Searches the log from the program's start. A text that was logged earlier satisfies this at
    // once, so wait for something that only the awaited step writes.
    return wait_until([&] { return app_log().contains(part); }, ms, QStringLiteral("\"%1\" in the program's log").arg(part));
}

bool Rig::wait_request(const QString& part, int ms)
{
    return wait_until([&] { return !programmer_requests().filter(part).isEmpty(); }, ms,
                      QStringLiteral("a programmer request with \"%1\"").arg(part),
                      [&] { return QStringLiteral("programmer requests:\n") + programmer_requests().join(QLatin1Char('\n')); });
}

Item Rig::item(const QString& text, int ms)
{
    // On a timeout this stays a default Item, and click() reports an empty rectangle as "nothing
    // to click".
    Item found;
    wait_for([&](const View& v) {
        const Item* i = v.find(text);
        if (i)
            found = *i;
        return i != nullptr;
    }, ms, QStringLiteral("\"%1\" is shown").arg(text));
    return found;
}

bool Rig::wait_gone(const QString& text, int ms)
{
    return wait_for([&](const View& v) { return !v.shows(text); }, ms, QStringLiteral("\"%1\" is gone").arg(text));
}

bool Rig::xdo(const QStringList& args)
{
    QProcess p;
    // xdotool gets the rig's own display, otherwise it would move the pointer on the tester's
    // desktop.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(kToolMs)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    return p.exitCode() == 0;
}

void Rig::click(const Item& item)
{
    if (item.rect.isEmpty()) {
        ADD_FAILURE() << "nothing to click";
        return;
    }
    // Item rectangles are used directly as screen coordinates, here and when shot() pictures are
    // examined.
    const QPoint c = item.centre();
    // No --sync: it waits for a motion that never comes when the pointer is already there.
    EXPECT_TRUE(xdo({QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
                     QStringLiteral("click"), QStringLiteral("1")}))
        << "click on " << item.text.toStdString();
}

bool Rig::press(const QString& text, int ms)
{
    Item found;
    // Only the first button with that text is considered. If it is disabled, the wait goes on even
    // when a second one with the same text is enabled.
    const bool ok = wait_for([&](const View& v) {
        const Item* i = v.button(text);
        if (i && i->enabled)
            found = *i;
        return i && i->enabled;
    }, ms, QStringLiteral("button \"%1\" is shown and enabled").arg(text));
    // The button may be scrolled out of view although the probe reports it, so it is brought into
    // the window first. The returned value speaks for finding the button; a failed click is
    // reported by click() itself.
    if (ok)
        click(reveal(found));
    return ok;
}

// The same button in a later view: same text and column, nearest to where it was.
static const Item* same_button(const View& v, const Item& was)
{
    // Vertical scrolling changes only the top, so the left edge must agree within 2 pixels and the
    // smallest vertical distance decides. For a button last seen at top 300, candidates at 180 and
    // 500 give the one at 180. Null when none is in that column.
    const Item* best = nullptr;
    for (const Item* c : v.all(was.text))
        if (std::abs(c->rect.left() - was.rect.left()) < 2 &&
            (!best || std::abs(c->rect.top() - was.rect.top()) < std::abs(best->rect.top() - was.rect.top())))
            best = c;
    return best;
}

Item Rig::settled(const Item& button)
{
    // A wheel scroll glides on for a while: click where the button stops.
    Item at = button;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kGlideMs) {
        testkit::pause_ms(kPollMs);
        const View v = view();
        const Item* now = same_button(v, at);
        if (!now)
            break;
        // At rest means two looks in a row with the same rectangle: tops 500, 440, 440 end the
        // wait at the third. Each look compares with the one before, so the button is followed
        // while it moves.
        const bool still = now->rect == at.rect;
        at = *now;
        if (still)
            break;
    }
    return at;
}

Item Rig::reveal(const Item& button)
{
    Item at = button;
    for (int i = 0; i < kWheelSteps; ++i) {
        const View v = view();
        // The visible range in screen coordinates. A window from 0 to 800 with a pane from 100 to
        // 500 leaves 100 to 500; a button from 520 to 550 then gets a wheel click down at y 300.
        double top = v.window.value(QLatin1String("y")).toDouble(), bottom = top + v.window.value(QLatin1String("h")).toDouble();
        // A pane that scrolls inside the window: the button must be within it,
        // and the wheel turns over it.
        if (!at.clip.isNull()) {
            top = std::max(top, at.clip.top());
            bottom = std::min(bottom, at.clip.bottom());
        }
        // Below the window's (or its pane's) edge, or above it altogether
        // (what scrolls under the tool bar is left alone: the tool bar's own
        // buttons are there).
        if (at.rect.top() >= top && at.rect.bottom() <= bottom)
            return i == 0 ? at : settled(at);
        const int wheel = at.rect.bottom() > bottom ? 5 : 4;  // X buttons 5 and 4: wheel down and up
        xdo({QStringLiteral("mousemove"), QString::number(at.centre().x()),
             QString::number(int((top + bottom) / 2)), QStringLiteral("click"), QString::number(wheel)});
        testkit::pause_ms(kPollMs);
        const View now = view();
        // The search starts from the latest position, not the first. With several equal texts in a
        // column, comparing with the old place could jump to a neighbour after some scrolling.
        const Item* best = same_button(now, at);
        if (!best)
            break;
        at = *best;
    }
    return at;
}

void Rig::menu(const QString& menu, const QString& entry)
{
    // The second press waits until the opened menu shows the entry. Failures are reported inside
    // press(), so nothing is returned here.
    press(menu);
    press(entry);
}

void Rig::focus()
{
    const View v = view();
    // X window ids are small enough for a JSON number to hold them exactly. An id of 0 means that
    // no window was reported, and then the focus stays as it is.
    const qulonglong id = qulonglong(v.window.value(QLatin1String("id")).toDouble());
    if (id && !v.window.value(QLatin1String("active")).toBool())
        xdo({QStringLiteral("windowfocus"), QString::number(id)});
}

void Rig::key(const QString& keysym)
{
    // xdotool sends keys to whatever window has the focus, so the program's window must have it
    // first.
    focus();
    EXPECT_TRUE(xdo({QStringLiteral("key"), keysym})) << "key " << keysym.toStdString();
}

void Rig::type(const QString& text)
{
    focus();
    EXPECT_TRUE(xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}));
}

void Rig::close_request()
{
    const View v = view();
    const unsigned long id = (unsigned long)(v.window.value(QLatin1String("id")).toDouble());
    // An id of 0 fails the expectation without sending anything.
    EXPECT_TRUE(id && send_close_request(display_.toStdString(), id)) << "close request";
}

QImage Rig::shot(const QString& label)
{
    // What the probe has just reported may not be on screen yet: wait (briefly)
    // for the next frame. A still window draws none, so this is bounded.
    const int frames = view().frames;
    QElapsedTimer t;
    t.start();
    while (view().frames == frames && t.elapsed() < kSettleMs)
        testkit::pause_ms(20);
    // The running number keeps the pictures in order and their names distinct: the seventh with
    // label "timeout" is "07-timeout.png".
    const QString file = QStringLiteral("%1/%2-%3.png").arg(shots_).arg(++shot_no_, 2, 10, QLatin1Char('0')).arg(label);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    if (!p.waitForFinished(kToolMs))
        p.kill();
    // Kept for colour_of() and has_colour(), which examine the last picture and take none
    // themselves. When import fails, the image is null.
    last_shot_ = QImage(file);
    return last_shot_;
}

QColor Rig::colour_of(const Item& item) const
{
    // The most frequent colour of the centre third: robust against borders and text.
    const QRect r = item.rect.toRect();
    // A third of the shorter side, at least 1. An item of 30 by 90 gives 10, and the loops run
    // from -5 to +5 around the centre, so 11 by 11 pixels are counted.
    const int side = std::max(1, std::min(r.width(), r.height()) / 3);
    const QPoint c = r.center();
    std::map<QRgb, int> count;
    for (int y = c.y() - side / 2; y <= c.y() + side / 2; ++y)
        for (int x = c.x() - side / 2; x <= c.x() + side / 2; ++x)
            if (last_shot_.valid(x, y))
                ++count[last_shot_.pixel(x, y) & 0xffffff];
    QRgb best = 0;
    int n = -1;
    // With equal counts the lowest RGB value wins, because the map is sorted and only a larger
    // count replaces the best. Without any pixel inside the picture the result is black.
    for (const auto& [rgb, k] : count)
        if (k > n) {
            best = rgb;
            n = k;
        }
    return QColor(best);
}

bool Rig::has_colour(const Item& item, const std::function<bool(const QColor&)>& pred) const
{
    const QRect r = item.rect.toRect();
    int hits = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (last_shot_.valid(x, y) && pred(QColor(last_shot_.pixel(x, y))))
                ++hits;
    // A few pixels, so that anti-aliasing alone never counts.
    return hits >= 10;
}

bool Rig::plc_command(const QString& command)
{
    // The simulator's control FIFO carries out every line written to it, in
    // order; the mark behind the command shows in its log once it has run.
    const QByteArray path = QFile::encodeName(run_ + QStringLiteral("/plc-control"));
    // A new number for each command, so that the mark of an earlier one cannot be taken for this
    // one.
    const QString mark = QStringLiteral("mark c%1").arg(++control_marks_);
    const QByteArray lines = command.toLatin1() + "\n" + mark.toLatin1() + "\n";
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Without O_NONBLOCK, opening a FIFO for writing would hang until someone reads it. With
        // it the open fails at once while there is no reader, and the loop tries again.
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const bool ok = ::write(fd, lines.constData(), size_t(lines.size())) == lines.size();
            ::close(fd);
            if (!ok)
                return false;
            break;
        }
        if (t.elapsed() > kControlMs)  // not there, or no simulator reading it
            return false;
        testkit::pause_ms(20);
    }
    const QString log = run_ + QStringLiteral("/plcsim.log");
    // The clock is not restarted, so both waits share kControlMs. Whole lines are compared: "mark
    // c1" must not be found in "mark c10".
    while (t.elapsed() < kControlMs) {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly) && QString::fromLatin1(f.readAll()).split(QLatin1Char('\n')).contains(mark))
            return true;
        testkit::pause_ms(20);
    }
    return false;
}

QStringList Rig::plc_ops() const
{
    QFile f(run_ + QStringLiteral("/plc-transcript.txt"));
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    int n = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // "   12.345  <request>^M  ->  <reply>^M"
        const int arrow = line.indexOf("  ->  ");
        // The counter moves only on lines with an arrow, the same unit that plc_mark() counts.
        // With a mark of 2, the first two requests are skipped and the third is the first one
        // returned.
        if (arrow < 0 || n++ < plc_mark_)
            continue;
        QByteArray req = line.left(arrow).trimmed();
        // Drops the time before the first space. The visible "^M" then gives way to a real
        // carriage return, so op_text() gets the request with its terminator.
        req = req.mid(req.indexOf(' ') + 1).trimmed();
        if (req.endsWith("^M"))
            req.chop(2);
        out << testkit::op_text(req + '\r');
    }
    return out;
}

void Rig::plc_mark()
{
    QFile f(run_ + QStringLiteral("/plc-transcript.txt"));
    // Nothing is deleted from the transcript; the mark only moves the point from which plc_ops()
    // reports. Without a transcript it is 0 and every later request counts.
    plc_mark_ = f.open(QIODevice::ReadOnly) ? f.readAll().count("  ->  ") : 0;
}

QStringList Rig::programmer_requests() const
{
    QStringList out;
    QFile f(run_ + QStringLiteral("/progsim.log"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n')) {
            const int get = line.indexOf(" GET ");
            // Skips the space as well, so each entry begins with "GET " and has none of the log
            // line's prefix.
            if (get >= 0)
                out << QString::fromLatin1(line.mid(get + 1));
        }
    return out;
}

QString Rig::head() const
{
    return QString::fromLatin1(read_all(run_ + QStringLiteral("/head.txt")).simplified());
}

bool Rig::stop_programmers()
{
    if (!runsh_)
        return false;
    const qint64 pid = find_child(runsh_->processId(), QStringLiteral("progsim"));
    if (!pid || ::kill(pid_t(pid), SIGTERM) != 0)
        return false;
    QElapsedTimer t;
    t.start();
    // An ended process keeps its /proc entry until its parent collects it, so this waits for that
    // too. The name is checked in case the id has meanwhile gone to another process.
    while (QFile::exists(QStringLiteral("/proc/%1").arg(pid)) && comm_of(pid) == QLatin1String("progsim") &&
           t.elapsed() < kStopMs)
        testkit::pause_ms(20);
    return comm_of(pid) != QLatin1String("progsim");
}

QString Rig::app_log() const
{
    QString out;
    const QDir d(run_ + QStringLiteral("/tmp/brevix-kv31"));
    // All log files joined in name order. Every call reads them whole, so the result grows with
    // the run.
    for (const QString& name : d.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile f(d.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out += QString::fromUtf8(f.readAll());
    }
    return out;
}

bool is_qml_warning(const QString& line)
{
    // "hh:mm:ss.zzz Warning, main.qml, 8, default -> qrc:/qml/main.qml:8:1: ...":
    // the engine's warnings name the QML file and line, or say what QML thing
    // went wrong. The window's own log lines (its category) are not warnings
    // of the engine, even at error level ("f5").
    static const QRegularExpression re(QStringLiteral(
        "^\\S+ (Warning|Critical|Fatal), [^,]*, \\d+, (?!com\\.qt\\.category )\\S+ -> .*(\\.qml:\\d+|\\.js:\\d+|QML|Binding loop)"));
    // The lookahead leaves out exactly the category "com.qt.category"; the space after it means
    // that a longer name starting the same way still counts. The file name may be empty, but the
    // text after the arrow must name a .qml or .js line, or contain "QML" or "Binding loop".
    return re.match(line).hasMatch();
}

QStringList Rig::qml_warnings() const
{
    QStringList out;
    for (const QString& line : app_log().split(QLatin1Char('\n')))
        if (is_qml_warning(line))
            out << line;
    return out;
}

qint64 Rig::program_pid() const
{
    // Remembered after the first find: once run.sh has ended, the program is no longer among its
    // descendants and could not be found this way.
    if (!app_pid_ && runsh_)
        app_pid_ = find_child(runsh_->processId(), QStringLiteral("brevix-kv31"));
    return app_pid_;
}

bool Rig::program_running() const
{
    const qint64 pid = program_pid();
    // The id alone is not enough, since the system may give it to another process after the
    // program has ended.
    return pid && comm_of(pid) == QLatin1String("brevix-kv31");
}

bool Rig::wait_exit(int ms)
{
    QElapsedTimer t;
    t.start();
    while (program_running() && t.elapsed() < ms)
        testkit::pause_ms(50);
    return !program_running();
}

void Rig::stop()
{
    if (stopped_)
        return;
    // Set first, so that an explicit stop() followed by the destructor does the work once.
    stopped_ = true;
    if (runsh_ && runsh_->state() != QProcess::NotRunning) {
        QList<QPair<qint64, QString>> family;
        // Collected before run.sh gets its signal. Once it has ended, its children have another
        // parent and the tree can no longer be followed from here.
        for (qint64 pid : descendants(runsh_->processId()))
            family << qMakePair(pid, comm_of(pid));
        runsh_->terminate();  // run.sh's trap ends the simulators and the program
        if (!runsh_->waitForFinished(kStopMs))
            runsh_->kill();
        runsh_->waitForFinished(1000);
        // Whatever outlived run.sh, by id, and only while the id is still that process.
        for (const auto& [pid, comm] : family)
            if (!comm.isEmpty() && comm_of(pid) == comm)
                ::kill(pid_t(pid), SIGKILL);
    }
    // The display goes last, so that the program does not lose it while it is still shutting down.
    if (xvfb_ && xvfb_->state() != QProcess::NotRunning) {
        xvfb_->terminate();
        if (!xvfb_->waitForFinished(kStopMs))
            xvfb_->kill();
        xvfb_->waitForFinished(1000);
    }
    // Kept beside the screenshots: what the simulators and the program wrote.
    for (const QString& f : {QStringLiteral("plc-transcript.txt"), QStringLiteral("progsim.log"), QStringLiteral("plcsim.log")})
        QFile::copy(run_ + QLatin1Char('/') + f, shots_ + QLatin1Char('/') + f);
    // Written after the processes have been stopped, so lines logged during shutdown are included.
    QFile log(shots_ + QStringLiteral("/program.log"));
    if (log.open(QIODevice::WriteOnly))
        log.write(app_log().toUtf8());
}

}  // namespace scenario
