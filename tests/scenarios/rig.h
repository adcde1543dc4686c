#pragma once
// The whole machine in a real window: the program started by run.sh against
// the simulators, on a private Xvfb display, driven with xdotool and watched
// through the simulators' records, the program's log, screenshots and the
// read-only window probe (uiprobe.cpp).
#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <functional>
#include <memory>

namespace scenario {

// One item the window shows (visible, non-empty), in screen pixels.
struct Item {
    QString cls, name, text, title, source, color;
    bool enabled = true, checked = false, widget = false;
    QRectF rect;
    QRectF clip;  // where its scrolling pane lets it show; null when nothing clips it
    QPoint centre() const { return rect.center().toPoint(); }
};

// What the window shows at one moment.
struct View {
    QJsonObject window;  // title, id, the window's own QML properties
    QVector<Item> items;
    int frames = 0;
    double first_frame_ns = 0;
    double first_frame_age_ms = -1;  // the program's age at its first frame
    QStringList seen;    // every text an open popup has shown so far
    bool ok = false;  // the probe answered

    // The first item whose text or title is exactly `text` (null when none).
    const Item* find(const QString& text) const;
    // Every item whose text or title is `text`, in paint order.
    QVector<const Item*> all(const QString& text) const;
    // Every item whose text contains `part`.
    QVector<const Item*> containing(const QString& part) const;
    // The first button (a press target) with this text.
    const Item* button(const QString& text) const;
    // The item with this object name.
    const Item* named(const QString& name) const;
    bool shows(const QString& text) const { return find(text) != nullptr; }
    QVariant prop(const char* name) const { return window.value(QLatin1String(name)).toVariant(); }
};

// A line of the program's log that is a warning of the QML engine.
bool is_qml_warning(const QString& line);

// Whether this build lets a run shorten the site workers' one-second loops
// (CONF/test_second_ms, honoured only with BREVIX_TEST_BUILD).
#ifdef BREVIX_TEST_BUILD
constexpr bool kShortSecond = true;
#else
constexpr bool kShortSecond = false;
#endif

class Rig {
public:
    struct Options {
        int loop_second_ms = 0;   // the site workers' second (needs kShortSecond); 0 = real
        QStringList image;        // register image entries of the job, e.g. "DD32470=e803" (1000)
        // The job the program starts with (empty: CopyCat, whose image `image` is)
        // and its own register image entries.
        QString job;
        QStringList job_image;
        // Commands the PLC simulator carries out as it starts, before the program
        // opens the port ("alarm 0x0011 0": alarms already standing).
        QStringList plc_at_start;
        // The program's log filter (setting "log_filter"); empty: the program's
        // own. "default.debug=true" lets the service's loops say when they end.
        QString log_filter;
    };

    // `name` names the folder below the build folder for the screenshots.
    explicit Rig(const QString& name);
    ~Rig();

    // Starts Xvfb, then run.sh with the test build's binaries; true once the
    // window has drawn its first frame and the event loop runs.
    bool start(const Options& options);
    bool start() { return start(Options()); }
    QString error() const { return error_; }

    View view();
    // Polls the view until `pred` holds (at most `ms`); adds a failure naming
    // `what` and takes a screenshot when it never does.
    bool wait_for(const std::function<bool(const View&)>& pred, int ms, const QString& what);
    // Waits for a visible item with this exact text; its copy, or an empty
    // item (with a failure) when it never shows.
    Item item(const QString& text, int ms = 8000);
    bool wait_gone(const QString& text, int ms = 8000);
    // Waits until `cond` holds (at most `ms`) without looking at the window:
    // effects in the simulators' records and the program's log. A failure
    // names `what` and adds what `detail` says then.
    bool wait_until(const std::function<bool()>& cond, int ms, const QString& what,
                    const std::function<QString()>& detail = {});
    // Waits until the PLC requests since the last mark pass `pred`; a failure
    // lists them.
    bool wait_ops(const std::function<bool(const QStringList&)>& pred, int ms, const QString& what);
    // Waits until every one of `want` is among the PLC requests since the last mark.
    bool wait_ops(const QStringList& want, int ms = 10000);
    // Waits until the program's log holds `part`.
    bool wait_log(const QString& part, int ms = 10000);
    // Waits until a programmer simulator's request holds `part`.
    bool wait_request(const QString& part, int ms = 10000);

    void click(const Item& item);
    void click(const QString& text) { click(item(text)); }
    // Waits for a button with this text and clicks it; false when none showed.
    // A button below or above the window's edge is scrolled into view first,
    // with the mouse wheel over it, as an operator would.
    bool press(const QString& text, int ms = 8000);
    // A menu entry: opens the menu, waits for the entry and clicks it.
    void menu(const QString& menu, const QString& entry);
    void key(const QString& keysym);
    void type(const QString& text);
    // A real close request from the window system (WM_DELETE_WINDOW).
    void close_request();

    // Screenshot of the whole screen, saved as <build>/scenarios/<name>/<NN>-<label>.png.
    QImage shot(const QString& label);
    // The dominant colour of an item in the last screenshot (its centre area).
    QColor colour_of(const Item& item) const;
    // True when some pixels of the item in the last screenshot pass `pred`
    // (a text's strokes, not its background).
    bool has_colour(const Item& item, const std::function<bool(const QColor&)>& pred) const;

    // A command for the PLC simulator's control file ("alarm 0x0010 0", "hangup");
    // true once the simulator has carried it out.
    bool plc_command(const QString& command);
    // PLC requests since the last mark (or since the start) as testkit::op_text
    // gives them: "WD D1=41", "WCS R05011" (relay 50.1 set to 1), "RD D100".
    QStringList plc_ops() const;
    void plc_mark();
    // Programmer simulator's requests ("GET /api/...") since the start.
    QStringList programmer_requests() const;
    // The simulated head's position as the PLC simulator last wrote it ("x y z").
    QString head() const;
    // Ends the programmer simulator (the programmers are down from then on).
    bool stop_programmers();

    // The program's daily log; the QML warnings in it.
    QString app_log() const;
    QStringList qml_warnings() const;
    bool program_running() const;
    // Waits for the program (and so run.sh) to end; false when it still runs.
    bool wait_exit(int ms);
    qint64 program_pid() const;
    qint64 spawn_ns() const { return spawn_ns_; }
    QString shots_dir() const { return shots_; }
    // The program's working folder.
    QString run_dir() const { return run_; }

    void stop();

private:
    int control_marks_ = 0;  // marks sent behind control commands
    QString probe_call(const QByteArray& cmd, int ms = 3000) const;
    bool xdo(const QStringList& args);
    // The button scrolled into the window (wheel over its column); its new place.
    Item reveal(const Item& button);
    Item settled(const Item& button);
    void focus();

    QString name_, shots_, error_;
    QTemporaryDir tmp_;
    QString run_, display_, probe_path_;
    std::unique_ptr<QProcess> xvfb_, runsh_;
    qint64 spawn_ns_ = 0;
    int shot_no_ = 0;
    QImage last_shot_;
    int plc_mark_ = 0;
    mutable qint64 app_pid_ = 0;
    bool stopped_ = false;
public:
    // The raw probe answer for the benchmark's own queries.
    QString probe(const QByteArray& cmd, int ms = 3000) const { return probe_call(cmd, ms); }
};

qint64 monotonic_ns();
bool near_colour(const QColor& c, const QColor& want, int tolerance = 60);

}  // namespace scenario
