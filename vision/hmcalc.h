#pragma once
// Vision-assisted socket alignment, published as "calc": hands cell lists to
// the worker Kip in its own thread and relays its signals to the interface.
#include <QMetaObject>
#include <QObject>
#include <QString>

class Kip;
class QThread;

class HmCalc : public QObject {
    Q_OBJECT
public:
    explicit HmCalc(QObject* parent = nullptr);
    ~HmCalc() override;

    Q_INVOKABLE void init();
    Q_INVOKABLE void uninit();

    // For tests and diagnostics: the worker and its thread (null before init and after uninit).
    Kip* worker() const { return worker_; }
    QThread* thread_of_worker() const { return thread_; }

signals:
    void vChanged(QString text);
    void errorFound(QString text);
    void Calc(QString c);
    void done();

public slots:
    void calc(QString c);
    void stop();

private:
    Kip* worker_ = nullptr;
    QThread* thread_ = nullptr;
    QMetaObject::Connection c_calc_, c_error_, c_v_, c_done_;
};
