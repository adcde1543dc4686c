#pragma once
// The alignment worker: lives in HmCalc's thread and aligns the cells of a
// list one after another (measure, move by the negated offset, repeat, store).
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>

// 0 = run; anything else = stop. HmCalc::stop sets it, each new list clears it.
extern std::atomic<int> calc_stop_flag;

// One cell to align.
struct Code {
    QByteArray name;  // display name, e.g. "A1:S1"
    short code = 0;   // location code in the PLC (sockets 1-32)
};

// Result of aligning one cell.
enum AlignStatus : int {
    kAligned = 0,      // position stored
    kNoResult = -1,    // no usable measurement
    kNotFound = -2,    // the service did not find the device
    kGrowing = -3,     // the offset grew by more than 2.0 between passes
    kDrifted = -4,     // more than 100 steps from where the cell started
    kStopped = -5,     // stop requested
    kPlcFailed = -6,   // a PLC command of the cell failed
};

// The cell list text (a JSON array of {"code", "name"}) as cells; anything
// else is an empty list.
QList<Code> parse_cells(const QString& text);

class Kip : public QObject {
    Q_OBJECT
public:
    explicit Kip(QObject* parent = nullptr);

    // Aligns one cell and returns its status; runs in the worker thread.
    AlignStatus _f_(const Code& code);

    // Called by HmCalc::uninit from another thread: stops the running list and
    // keeps any list still waiting from starting.
    void retire();

signals:
    void errorFound(QString text);
    void vChanged(QString text);
    void done();

public slots:
    void f(QString c);

private:
    void run_list(const QString& c);
    AlignStatus plc_failed(const QString& what);

    // The vision request waits in a local event loop, which also delivers the
    // next queued list: that one waits here until the running list has ended
    // (and is dropped when a stop ended it).
    bool busy_ = false;
    QStringList waiting_;
    std::atomic<bool> retired_{false};
};
