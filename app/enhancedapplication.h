#pragma once
#include <QApplication>
#include <atomic>

// The application object: optional per-event trace, and std::exception caught at delivery.
class EnhancedApplication : public QApplication {
    Q_OBJECT
public:
    EnhancedApplication(int& argc, char** argv);
    ~EnhancedApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;

    // Read by every thread that delivers events; set by main before the loop.
    std::atomic<bool> log_event{true};
};
