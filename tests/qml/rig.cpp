/*
 * Brings up the program's components once for a whole QML test run, against simulators of the PLC,
 * the programmers, the vision server and the camera. The QML tests get two objects: "sim" drives
 * and inspects the simulators, "rig" resets the program and reads its log and warnings. A message
 * handler in front of the test library's own collects log lines and picks out QML faults, and
 * main() fails the run if any were found. Order matters at both ends: the simulators run and the
 * settings point at them before the components are created, and the components stop before the
 * simulators do.
 */
#include "rig.h"

#include "plctext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QtQuickTest>
#include <cstdio>
#include <dlfcn.h>

#include "camlib.h"
#include "eye.h"
#include "hmabout.h"
#include "kip.h"
#include "hmplc.h"
#include "hmsrv.h"
#include "hmtempl.h"
#include "kv_db.h"
#include "mercurius.h"
#include "plcmap.h"
#include "plcsim_machine.h"
#include "testkit.h"

namespace {
constexpr int kSettleMs = 10000;   // port closed, service stopped
constexpr int kPoolDrainMs = 20000;
constexpr int kHandlerCheckMs = 20;

// A Qt message handler gets no user pointer, so it finds the rig here. Null outside the life of
// Setup; lines are then only passed on.
Rig* the_rig = nullptr;
QtMessageHandler previous_handler = nullptr;

// What makes a log line a QML fault, whatever its category.
bool looks_like_qml_fault(const QString& text)
{
    // Matches anywhere in the text and is case-sensitive. The last alternative takes a type name
    // after "QML", as in "QML Image: ...".
    static const QRegularExpression re(QStringLiteral(
        "ReferenceError|TypeError|SyntaxError|RangeError|Binding loop|non-existent property|"
        "Unable to assign|Cannot assign|is not a type|is not defined|Cannot open:|"
        "Cannot read property|Cannot call method|Could not convert argument|Passing incompatible arguments|"
        "QML [A-Za-z]+:"));
    return re.match(text).hasMatch();
}

void counting_handler(QtMsgType type, const QMessageLogContext& ctx, const QString& text);

// The test library installs its own handler once it starts logging: ours goes
// in front of whichever is current, never in front of itself.
void install_handler()
{
    // Installing returns the handler that was current. If that is ours already, previous_handler
    // must stay as it is: storing ours there would make counting_handler call itself without end.
    const QtMessageHandler current = qInstallMessageHandler(counting_handler);
    if (current != counting_handler)
        previous_handler = current;
}

void counting_handler(QtMsgType type, const QMessageLogContext& ctx, const QString& text)
{
    const QByteArray cat = ctx.category ? QByteArray(ctx.category) : QByteArray();
    if (the_rig)
        the_rig->add_log(QString::fromLatin1(cat) + QStringLiteral(": ") + text);
    if (the_rig && type != QtDebugMsg && type != QtInfoMsg) {
        // console.warn/console.error without a category of their own, and anything
        // that reads like a QML fault. The window logs under "com.qt.category".
        if (cat == "qml" || cat == "js" || looks_like_qml_fault(text))
            the_rig->add_warning(QString::fromLatin1(cat) + QStringLiteral(": ") + text);
    }
    // Passed on whether or not it was counted, so the test library still sees the line.
    if (previous_handler)
        previous_handler(type, ctx, text);
}

// The lookup ignores case: "wr" finds WR. On an unknown name *area stays unset, so callers must
// look at the result before they use it.
bool area_of(const QString& name, plcsim::Area* area)
{
    static const QHash<QString, plcsim::Area> areas{{"WR", plcsim::Area::WR}, {"WX", plcsim::Area::WX},
                                                   {"WY", plcsim::Area::WY}, {"DT", plcsim::Area::DT}};
    const auto it = areas.find(name.toUpper());
    if (it == areas.end()) {
        qCritical("rig: unknown area %s", qPrintable(name));
        return false;
    }
    *area = *it;
    return true;
}
}  // namespace

// ---------------------------------------------------------------- SimBridge

QStringList SimBridge::requests() const
{
    QStringList out;
    for (const plcsim::Exchange& e : plc_->transcript())
        out << testkit::op_text(e.request);
    return out;
}

QVariantList SimBridge::timed_requests() const
{
    // Times are in milliseconds with their fraction: 2500 us becomes 2.5.
    QVariantList out;
    for (const plcsim::Exchange& e : plc_->transcript())
        out << QVariantMap{{"t", double(e.t_us) / 1000.0}, {"op", testkit::op_text(e.request)}};
    return out;
}

void SimBridge::clear() { plc_->clear_transcript(); }

int SimBridge::word(const QString& area, int addr) const
{
    plcsim::Area a;
    // An unknown area reads as 0, just like a word that holds 0; only the critical log line tells
    // them apart.
    return area_of(area, &a) ? plc_->word(a, addr) : 0;
}

void SimBridge::set(const QString& area, int addr, int value)
{
    plcsim::Area a;
    // The value is cut to 16 bits: -1 is stored as 65535, and 70000 as 4464.
    if (area_of(area, &a))
        plc_->set_word(a, addr, quint16(value));
}

bool SimBridge::bit(const QString& area, int addr, int b) const
{
    plcsim::Area a;
    return area_of(area, &a) && plc_->bit(a, addr, b);
}

void SimBridge::set_bit(const QString& area, int addr, int b, bool on)
{
    plcsim::Area a;
    if (area_of(area, &a))
        plc_->set_bit(a, addr, b, on);
}

void SimBridge::fault(const QString& kind, const QString& command, int address)
{
    plcsim::FaultRule r;
    if (kind == QLatin1String("silence")) {
        r.kind = plcsim::FaultKind::Silence;
    } else if (kind == QLatin1String("error")) {
        r.kind = plcsim::FaultKind::ErrorReply;
        r.error_code = 61;
    } else {
        // An unknown kind returns before add_fault(), so the simulator's rules stay as they were.
        qCritical("rig: unknown fault %s", qPrintable(kind));
        return;
    }
    r.command = command.toLatin1();
    r.address = address;
    r.once = true;
    plc_->add_fault(r);
}

void SimBridge::clear_faults() { plc_->clear_faults(); }

// With no machine attached the list is empty, as it is for a machine that has done nothing yet.
QStringList SimBridge::actions() const { return plc_->machine() ? plc_->machine()->actions() : QStringList(); }

void SimBridge::set_machine_manual(bool manual)
{
    if (plc_->machine())
        plc_->machine()->set_manual(manual);
}

void SimBridge::start_request(int site, int mask)
{
    if (site < 0 || site > 3)
        return;
    const int r = plcmap::SITE_WORDS[site];
    // The mask goes in before the request bit. The site's loop may read the words at any moment,
    // and a request seen first would be taken with the old mask.
    plc_->set_word(plcsim::Area::WR, r + plcmap::SITE_SOCKET_MASK, quint16(mask));
    plc_->set_bit(plcsim::Area::WR, r, plcmap::BIT_START_REQUEST, true);
}

int SimBridge::machine_cycles(int site) const { return plc_->machine() ? plc_->machine()->cycles(site) : 0; }

int SimBridge::programmer_requests(const QString& endpoint, const QString& site) const
{
    return prog_->records(endpoint, site).size();
}

void SimBridge::set_programmer_site(const QString& site, int job_ms, const QVariantList& codes)
{
    // Starts from the site's present script, so its other fields keep their values; the codes are
    // replaced, not added to.
    progsim::SiteScript s = prog_->site(site);
    s.job_ms = job_ms;
    s.codes.clear();
    for (const QVariant& c : codes)
        s.codes << c.toInt();
    prog_->set_site(site, s);
}

void SimBridge::set_programmer_conf(const QString& json) { prog_->set_conf_body(json.toUtf8()); }

bool SimBridge::set_programmers_listening(bool on) { return prog_->set_listening(on); }

// ------------------------------------------- SimBridge: teaching page

namespace {
// The camera stand-in's control entries, from the library the program loaded.
template <typename F>
F camsim_entry(const char* name)
{
    // RTLD_NOLOAD gives a handle only if the library is loaded already, so the settings reach the
    // same instance the program uses. Before the program has loaded it, or after it is unloaded,
    // the result is null.
    void* h = dlopen(CAMSIM_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!h)
        return nullptr;
    F f = reinterpret_cast<F>(dlsym(h, name));
    dlclose(h);  // only drops the reference NOLOAD took
    return f;
}
}  // namespace

bool SimBridge::set_camera(const QString& key, const QString& value)
{
    auto set = camsim_entry<int (*)(const char*, const char*)>("camsim_set");
    if (!set || set(key.toUtf8().constData(), value.toUtf8().constData()) != 0) {
        qCritical("rig: camera setting %s refused", qPrintable(key));
        return false;
    }
    return true;
}

QString SimBridge::camera(const QString& key) const
{
    auto get = camsim_entry<int (*)(const char*, char*, int)>("camsim_get");
    if (!get)
        return QString();
    const QByteArray k = key.toUtf8();
    // The first call passes no buffer and only asks for the length; a negative answer gives an
    // empty string. The second call fills n + 1 bytes, one more than the text for the terminator.
    const int n = get(k.constData(), nullptr, 0);
    if (n < 0)
        return QString();
    QByteArray buf(n + 1, '\0');
    get(k.constData(), buf.data(), buf.size());
    return QString::fromUtf8(buf.constData(), n);
}

void SimBridge::vision_measure(double pixels_per_step)
{
    // Null until set_teaching() has handed over the vision simulator; the call then does nothing.
    if (!vision_)
        return;
    vision_->set_scale(pixels_per_step);
    vision_->set_default(visionsim::Reply::measure());
}

void SimBridge::vision_offset(double x, double y, double angle, double quality)
{
    if (vision_)
        vision_->push(visionsim::Reply::offset(x, y, angle, quality));
}

// ---------------------------------------------------------------- Rig

int Rig::warnings() const
{
    // The lock is needed because the message handler adds entries from whichever thread logs.
    QMutexLocker l(&m_);
    return warnings_.size();
}

QStringList Rig::warning_texts() const
{
    QMutexLocker l(&m_);
    return warnings_;
}

void Rig::add_warning(const QString& text)
{
    {
        // The lock ends with this block, before the signal is posted: anything Qt logged while
        // posting would come back through add_log(), which takes the same lock. The text is in the
        // list at once, the change signal follows from the event loop.
        QMutexLocker l(&m_);
        warnings_ << text;
    }
    // Warnings may come from any thread; the property changes on ours.
    QMetaObject::invokeMethod(this, [this] { emit warningsChanged(); }, Qt::QueuedConnection);
}

void Rig::add_log(const QString& line)
{
    QMutexLocker l(&m_);
    log_ << line;
}

int Rig::log_mark() const
{
    // Put in front first, so that lines logged after the mark are caught. The mark is an index
    // into the log: with 12 lines now and 15 later, log_since(12) gives the last 3.
    install_handler();
    QMutexLocker l(&m_);
    return log_.size();
}

QStringList Rig::log_since(int mark) const
{
    QMutexLocker l(&m_);
    return log_.mid(mark);
}

int Rig::calc_stop_flag() const { return ::calc_stop_flag.load(); }

void Rig::clear_calc_stop_flag() { ::calc_stop_flag = 0; }

// The first call has no link to drop. Later ones remove the old link before connect_components()
// makes it again; with two links, one PLC error would call stop_srv() twice.
void Rig::connect_window(QObject* window)
{
    // One stop link however many windows a test file creates.
    if (connected_once_)
        QObject::disconnect(comps.plc, &HmPlc::errorFound, comps.srv, &HmSrv::stop_srv);
    connected_once_ = true;
    connect_components(qGuiApp, window, comps);
}

// Returns false if a wait timed out, but goes through all the steps even then: each wait stands to
// the left of "&& settled", so an earlier failure does not skip it. With three waits of 10 s the
// worst case is about 30 s.
bool Rig::reset()
{
    install_handler();
    // The service first: its workers use the PLC while they run.
    comps.srv->stop_srv();
    bool settled = testkit::wait_until([this] { return !comps.srv->active(); }, kSettleMs);
    settled = QThreadPool::globalInstance()->waitForDone(kSettleMs) && settled;
    if (comps.plc->active())
        comps.plc->closePlc();
    settled = testkit::wait_until([this] { return !comps.plc->active(); }, kSettleMs) && settled;
    // Signals the workers queued on their way out reach no window of the next test,
    // and the last test's window (destroyed, its deletion still queued) takes no
    // signal of the next one: it would push the image again when the port opens.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Deferred deletions are not carried out by a plain processEvents() called in a loop of one's
    // own, so they are sent by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The simulator is cleaned only after the port wait and the event delivery; done earlier, the
    // traffic of the closing service would stand in the next test's transcript.
    plcsim->clear_faults();
    plcsim->set_word(plcsim::Area::WR, plcmap::WR_ALARM, 0);
    plcsim->set_word(plcsim::Area::WR, plcmap::WR_ACTION_ALARM, 0);
    plcsim->clear_transcript();
    return settled;
}

bool Rig::settle()
{
    // Pool tasks first, events second: a task may post signals to this thread up to its end, and
    // the other order would leave them queued.
    const bool done = QThreadPool::globalInstance()->waitForDone(kSettleMs);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return done;
}

// Compares the constants of the C++ header with those of the QML script by evaluating both in JS
// engines. Gives one line for each name that differs or is found on one side only; an empty list
// means they agree.
QStringList Rig::plcmap_mismatches() const
{
    QFile h(QStringLiteral(BREVIX_SOURCE_DIR "/plc/plcmap.h"));
    QFile js(QStringLiteral(BREVIX_SOURCE_DIR "/qml/PlcMap.js"));
    if (!h.open(QIODevice::ReadOnly) || !js.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read the two files")};
    const QString header = QString::fromUtf8(h.readAll());
    QString script = QString::fromUtf8(js.readAll());
    script.remove(QRegularExpression(QStringLiteral("^\\.pragma.*$"), QRegularExpression::MultilineOption));

    // C++ values, evaluated as JS expressions over the names before them.
    QJSEngine cpp;
    QStringList names;
    // Captures the name, the array bound if there is one, and the value up to the semicolon. The
    // declaration must begin in the first column.
    static const QRegularExpression decl(QStringLiteral(
        "^constexpr\\s+\\w+\\s+(\\w+)(\\[\\d+\\])?\\s*=\\s*([^;]+);"), QRegularExpression::MultilineOption);
    for (auto it = decl.globalMatch(header); it.hasNext();) {
        const auto m = it.next();
        QString expr = m.captured(3).trimmed();
        // JavaScript has no unsigned suffix: "16u" becomes "16".
        expr.replace(QRegularExpression(QStringLiteral("(\\d+)u\\b")), QStringLiteral("\\1"));
        // A C++ list becomes a JS array: "{10, 20}" loses its braces and is evaluated as "[10,
        // 20]".
        if (!m.captured(2).isEmpty())
            expr = QLatin1Char('[') + expr.mid(1, expr.size() - 2) + QLatin1Char(']');
        // Set as a global at once, so that a later constant may be written in terms of this one.
        // This relies on the header's order.
        cpp.globalObject().setProperty(m.captured(1), cpp.evaluate(expr));
        names << m.captured(1);
    }
    QJSEngine qml;
    qml.evaluate(script);
    QStringList out;
    for (const QString& n : names) {
        // The script's top-level vars are globals of its engine. Arrays are compared as lists,
        // element by element; a name the script lacks is undefined and is reported as "name: 5 /
        // undefined".
        const QJSValue a = cpp.globalObject().property(n), b = qml.globalObject().property(n);
        if (b.isUndefined() || a.toVariant() != b.toVariant())
            out << QStringLiteral("%1: %2 / %3").arg(n, a.toString(), b.toString());
    }
    // And nothing in the script that the header does not have.
    static const QRegularExpression var(QStringLiteral("^var\\s+(\\w+)"), QRegularExpression::MultilineOption);
    for (auto it = var.globalMatch(script); it.hasNext();) {
        const QString n = it.next().captured(1);
        if (!names.contains(n))
            out << n + QStringLiteral(": only in the script");
    }
    return out;
}

QString Rig::style_name() const
{
    const QString n = QQuickStyle::name();
    return n.isEmpty() ? QStringLiteral("Default") : n;
}

QString Rig::shot_path(const QString& name) const
{
    // A name with a slash would point out of the shot folder; it gives an empty path, as an empty
    // name does.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QString();
    return QStringLiteral(BREVIX_SHOT_DIR "/") + name + QStringLiteral(".png");
}

QVariant Rig::db_get_g(const QString& group, const QString& key) const { return ::db_get_g(group, key, QVariant()); }

void Rig::db_set_g(const QString& group, const QString& key, const QVariant& value) { ::db_set_g(group, key, value); }

// ---------------------------------------------------------------- production page

bool Rig::camera_open() const
{
    // Without an eye or a worker the camera counts as closed.
    const Mercurius* m = comps.eye ? comps.eye->worker() : nullptr;
    return m && m->is_open();
}

// ---------------------------------------------------------------- Setup

Setup::Setup() { the_rig = &rig_; }

Setup::~Setup()
{
    // Does nothing if main() has already cleaned up. The global is cleared after it, so lines
    // logged while stopping still reach the rig.
    cleanupTestCase();
    the_rig = nullptr;
}

void Setup::applicationAvailable()
{
    install_handler();
    env_ = std::make_unique<testkit::SettingsEnv>();
    // Qt.labs.settings writes below the user's configuration folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(env_->root() + "/config"));
    // ---- production page: the program's names, as main sets them; the page
    // keeps its running seconds in the settings file they name.
    QCoreApplication::setOrganizationName(QStringLiteral("QUORLAN INC."));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quorlan.example"));
    QCoreApplication::setApplicationName(QStringLiteral("brevix-kv31"));
    // ----

    plcsim::MachineConfig mc;
    mc.move_ms = 100;
    mc.travel_ms = 150;
    mc.probe_ms = 100;
    mc.home_ms = 200;
    mc.manual = true;
    const QString link = env_->root() + "/ttyPLC";
    // The first simulator that fails keeps the later ones from starting. up_ then stays false: the
    // engines get no components, cleanup has nothing to stop, and the warning fails the run.
    if (!plc_.start(link) || !prog_.start() || !vision_.start()) {
        rig_.add_warning(QStringLiteral("rig: a simulator did not start"));
        return;
    }
    mc.scene_path = env_->root() + "/head.txt";  // the teaching page's camera follows the head
    plc_.enable_machine(mc);
    // These settings must be written before the components are created and initialised below, so
    // that they find the simulators' addresses there.
    db_set_g(QStringLiteral("CONF"), QStringLiteral("serial_port"), link);
    db_set_g(QStringLiteral("CONF"), QStringLiteral("peer"), prog_.peer());
    db_set_g(QStringLiteral("CONF"), QStringLiteral("kvcv"), QStringLiteral("127.0.0.1:%1").arg(vision_.port()));
    db_set_g(QStringLiteral("CONF"), QStringLiteral("cam_lib"), QStringLiteral(CAMSIM_PATH));
    // Zero means the library did not load. Setup goes on without it, but the warning still makes
    // the run fail.
    if (load_camera_library() == 0)
        rig_.add_warning(QStringLiteral("rig: the camera stand-in did not load"));

    rig_.comps = create_components();
    rig_.plcsim = &plc_;
    init_components(rig_.comps);
    sim_ = std::make_unique<SimBridge>(&plc_, &prog_);
    sim_->set_teaching(&vision_, mc.scene_path);
    register_about_type();
    // Set last: qmlEngineAvailable() and cleanupTestCase() take it to mean that the components and
    // the bridge exist.
    up_ = true;
}

void Setup::qmlEngineAvailable(QQmlEngine* engine)
{
    // The test library installs its handler when the first test case starts
    // logging; start it now, so ours can stand in front from the first line on.
    {
        QQmlComponent starter(engine);
        starter.setData("import QtTest 1.2\nTestResult {}", QUrl());
        std::unique_ptr<QObject> result(starter.create());
        if (result)
            QMetaObject::invokeMethod(result.get(), "startLogging");
    }
    install_handler();
    // And should anything install it again, ours goes back in front.
    auto* keeper = new QTimer(engine);
    // The timer is a child of the engine and ends with it. If another handler is installed in
    // between, up to about 20 ms of lines can miss ours.
    QObject::connect(keeper, &QTimer::timeout, [] { install_handler(); });
    keeper->start(kHandlerCheckMs);
    // Connected before the check of up_, so an engine's warnings are counted even when setup
    // failed.
    QObject::connect(engine, &QQmlEngine::warnings, &rig_, [this](const QList<QQmlError>& list) {
        for (const QQmlError& e : list)
            rig_.add_warning(QStringLiteral("engine: ") + e.toString());
    });
    if (!up_)
        return;
    // Each engine owns the providers it is given: fresh ones for every test file.
    Components c = rig_.comps;
    // Only the local copy gets the new providers; rig_.comps keeps its own pointers, which must
    // not go to an engine that would delete them.
    c.templ = new Templ();
    c.capture = new Capture();
    publish_engine(engine);
    publish_components(engine, c);
    // Context properties are not owned by the engine: both objects belong to Setup, which must
    // outlive the engines.
    engine->rootContext()->setContextProperty(QStringLiteral("sim"), sim_.get());
    engine->rootContext()->setContextProperty(QStringLiteral("rig"), &rig_);
}

void Setup::cleanupTestCase()
{
    // May be called more than once, as main() and the destructor both do; only the first call
    // after a completed setup acts.
    if (!up_ || stopped_)
        return;
    stopped_ = true;
    // The components go first and the pool is drained, since their tasks may still talk to the
    // simulators. The settings folder follows, and the camera library is unloaded last, when no
    // pool task should be running its code.
    stop_components(rig_.comps);
    QThreadPool::globalInstance()->waitForDone(kPoolDrainMs);
    plc_.stop();
    prog_.stop();
    vision_.stop();
    env_.reset();
    unload_camera_library();
}

int main(int argc, char** argv)
{
    Setup setup;
    const int failed = quick_test_main_with_setup(argc, argv, "qml", nullptr, &setup);
    // Before the warnings are read, so that those logged while the program shuts down count too.
    setup.cleanupTestCase();
    const QStringList w = setup.warning_texts();
    for (const QString& t : w)
        std::fprintf(stderr, "QML WARNING: %s\n", qPrintable(t));
    if (!w.isEmpty())
        std::fprintf(stderr, "FAIL: %d QML warning(s) in this run\n", int(w.size()));
    // Failed tests keep their count as the exit code: 3 failures give 3. With no failure, 2
    // warnings give 1, and a run without either gives 0.
    return failed ? failed : (w.isEmpty() ? 0 : 1);
}
