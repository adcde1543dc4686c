#pragma once
// The interface test rig: the program's real components against the
// simulated machine, published to every test file's engine.
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "assembly.h"
#include "plcsim.h"
#include "progsim.h"
#include "visionsim.h"

class QQmlEngine;
namespace testkit { class SettingsEnv; }

// "sim": the PLC simulator (transcript, memory, faults, handler model) and the
// programmer simulator, for tests to drive the machine and read the wire.
class SimBridge : public QObject {
    Q_OBJECT
public:
    SimBridge(plcsim::Simulator* plc, progsim::Simulator* prog) : plc_(plc), prog_(prog) {}

    // PLC requests since the last clear(), decoded: "WCS R05011", "WD D1=-3",
    // "RD D100", "RCC R4-5". Frames that do not decode read "?" and the raw text.
    Q_INVOKABLE QStringList requests() const;
    // The same with the time of each, in ms since the simulator started: [{t, op}].
    Q_INVOKABLE QVariantList timed_requests() const;
    Q_INVOKABLE void clear();
    // area: "WR", "WX", "WY" or "DT". Writes reach the handler model as a
    // write over the line would.
    Q_INVOKABLE int word(const QString& area, int addr) const;
    Q_INVOKABLE void set(const QString& area, int addr, int value);
    Q_INVOKABLE bool bit(const QString& area, int addr, int bit) const;
    Q_INVOKABLE void set_bit(const QString& area, int addr, int bit, bool on);
    // The next matching request gets no answer ("silence") or an error reply
    // ("error"); command "RD", "WD", "RCS", ...; address -1 = any.
    Q_INVOKABLE void fault(const QString& kind, const QString& command, int address);
    Q_INVOKABLE void clear_faults();
    // What the handler model did, oldest first ("X+ 100 -> 100", ...).
    Q_INVOKABLE QStringList actions() const;
    // Handler model: whether start requests come from the test (the rig's
    // default, so no production cycle runs unasked) or from the machine.
    Q_INVOKABLE void set_machine_manual(bool manual);
    // A start request of site 0..3 (A1, A2, B1, B2) with the socket mask.
    Q_INVOKABLE void start_request(int site, int mask);
    // Handshakes completed by site 0..3.
    Q_INVOKABLE int machine_cycles(int site) const;
    // Programmer simulator: requests of one endpoint ("conf", "status", "run",
    // "opinfo"), of one site ("A1".."B2") when given.
    Q_INVOKABLE int programmer_requests(const QString& endpoint, const QString& site = QString()) const;
    // One site's script: job length (ms, < 0 = never ends) and its socket codes.
    Q_INVOKABLE void set_programmer_site(const QString& site, int job_ms, const QVariantList& codes);
    Q_INVOKABLE void set_programmer_conf(const QString& json);
    Q_INVOKABLE bool set_programmers_listening(bool on);

    // ---- additions for the page tests go below this line ----

    // Teaching page: the camera stand-in (camsim_set / camsim_get keys), the
    // vision stand-in's replies, and the file in which the simulated head's
    // position appears ("x y z"), which the camera stand-in can follow.
    Q_INVOKABLE bool set_camera(const QString& key, const QString& value);
    Q_INVOKABLE QString camera(const QString& key) const;
    // Every later request measured by template matching, at this scale (pixels a step).
    Q_INVOKABLE void vision_measure(double pixels_per_step);
    // The next request answered with this offset.
    Q_INVOKABLE void vision_offset(double x, double y, double angle, double quality);
    Q_INVOKABLE QString scene_path() const { return scene_path_; }
    void set_teaching(visionsim::Server* vision, const QString& scene_path)
    {
        vision_ = vision;
        scene_path_ = scene_path;
    }

private:
    plcsim::Simulator* plc_;
    progsim::Simulator* prog_;
    visionsim::Server* vision_ = nullptr;  // teaching page
    QString scene_path_;                    // teaching page
};

// "rig": the warning counter and the steps a window test needs.
class Rig : public QObject {
    Q_OBJECT
    Q_PROPERTY(int warnings READ warnings NOTIFY warningsChanged)
public:
    explicit Rig(QObject* parent = nullptr) : QObject(parent) {}

    int warnings() const;
    Q_INVOKABLE QStringList warning_texts() const;
    void add_warning(const QString& text);
    void add_log(const QString& line);

    // Every log line of the run as "category: text"; a mark is a position in it.
    Q_INVOKABLE int log_mark() const;
    Q_INVOKABLE QStringList log_since(int mark) const;
    // The alignment's stop request as the worker sees it (-1 = asked to stop).
    Q_INVOKABLE int calc_stop_flag() const;
    Q_INVOKABLE void clear_calc_stop_flag();

    // main's own connections for a window the test created.
    Q_INVOKABLE void connect_window(QObject* window);
    // Before each window: the port closed, the service stopped, no faults, no
    // alarms, an empty transcript. False when something did not settle in time.
    Q_INVOKABLE bool reset();
    // Waits (bounded) until no pool task runs, then delivers what they queued.
    Q_INVOKABLE bool settle();
    // Names whose values differ between plc/plcmap.h and qml/PlcMap.js
    // (a name missing on either side counts too).
    Q_INVOKABLE QStringList plcmap_mismatches() const;
    // Where a picture of that name goes (the build folder); "" for a bad name.
    Q_INVOKABLE QString shot_path(const QString& name) const;
    // The controls style in force ("Default" unless a style is configured).
    Q_INVOKABLE QString style_name() const;
    // Settings access for tests that prepare a job.
    Q_INVOKABLE QVariant db_get_g(const QString& group, const QString& key) const;
    Q_INVOKABLE void db_set_g(const QString& group, const QString& key, const QVariant& value);

    // ---- additions for the page tests go below this line ----

    // Production page: the camera device is open (the camera runs).
    Q_INVOKABLE bool camera_open() const;

    Components comps;
    plcsim::Simulator* plcsim = nullptr;

signals:
    void warningsChanged();

private:
    mutable QMutex m_;
    QStringList warnings_;
    QStringList log_;
    bool connected_once_ = false;
};

class Setup : public QObject {
    Q_OBJECT
public:
    Setup();
    ~Setup() override;
    int warnings() const { return rig_.warnings(); }
    QStringList warning_texts() const { return rig_.warning_texts(); }

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);
    void cleanupTestCase();

private:
    std::unique_ptr<testkit::SettingsEnv> env_;
    plcsim::Simulator plc_;
    progsim::Simulator prog_;
    visionsim::Server vision_;
    Rig rig_;
    std::unique_ptr<SimBridge> sim_;
    bool up_ = false;
    bool stopped_ = false;
};
