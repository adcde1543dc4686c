#pragma once
// The refresh loop: runs its job once a second until a stop is requested.
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class Fresh : public QObject {
    Q_OBJECT
public:
    explicit Fresh(std::function<void()> job);

    const std::function<void()> job;

    void request_stop() { stop_requested_.store(true); }
    void withdraw_stop() { stop_requested_.store(false); }
    bool stop_requested() const { return stop_requested_.load(); }

signals:
    void indexChanged();
    void errorFound(QString text);

public slots:
    void fresh();

private:
    std::atomic<bool> stop_requested_{false};
};
