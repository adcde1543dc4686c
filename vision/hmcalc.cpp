#include "hmcalc.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QThread>

#include "kip.h"

namespace {
// A pass in progress ends within one vision request and a few moves; the
// worker must have left it before its thread and object are released.
constexpr unsigned long kQuitWaitMs = 1000;
constexpr unsigned long kRunningWaitMs = 30000;
}  // namespace

HmCalc::HmCalc(QObject* parent) : QObject(parent) {}

HmCalc::~HmCalc() { uninit(); }

void HmCalc::init()
{
    if (worker_)
        return;
    worker_ = new Kip();
    thread_ = new QThread();
    worker_->moveToThread(thread_);
    thread_->start(QThread::InheritPriority);
    c_calc_ = connect(this, &HmCalc::Calc, worker_, &Kip::f);
    c_error_ = connect(worker_, &Kip::errorFound, this, &HmCalc::errorFound);
    c_v_ = connect(worker_, &Kip::vChanged, this, &HmCalc::vChanged);
    c_done_ = connect(worker_, &Kip::done, this, &HmCalc::done);
}

void HmCalc::uninit()
{
    if (!worker_)
        return;
    disconnect(c_calc_);
    disconnect(c_error_);
    disconnect(c_v_);
    disconnect(c_done_);
    // A running alignment stops at its next check; a list still waiting never starts.
    worker_->retire();
    thread_->quit();
    if (!thread_->wait(kQuitWaitMs)) {
        qWarning("alignment still running; waiting for it to stop.");
        thread_->wait(kRunningWaitMs);
    }
    if (thread_->isFinished()) {
        // Nothing runs in the thread any more: both can go now.
        delete worker_;
        delete thread_;
    } else {
        // Deleting a running thread would end the process: leave both behind.
        qCritical("alignment thread did not stop; worker left running.");
    }
    worker_ = nullptr;
    thread_ = nullptr;
}

void HmCalc::calc(QString c) { emit Calc(c); }

void HmCalc::stop() { calc_stop_flag.exchange(-1); }
