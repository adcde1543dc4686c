#pragma once
#include <QApplication>

// The application object: optional per-event trace, and std::exception caught at delivery.
class EnhancedApplication : public QApplication {
    Q_OBJECT
public:
    EnhancedApplication(int& argc, char** argv);
    ~EnhancedApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;

    bool log_event = true;
};
