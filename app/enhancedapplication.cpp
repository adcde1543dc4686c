#include "enhancedapplication.h"

#include <QDebug>
#include <exception>

EnhancedApplication::EnhancedApplication(int& argc, char** argv) : QApplication(argc, argv), log_event(true) {}

EnhancedApplication::~EnhancedApplication() = default;

bool EnhancedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        if (log_event)
            qDebug("notify, receiver: %s, event: %d.", receiver ? receiver->metaObject()->className() : "",
                   int(event->type()));
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        qCritical("critical std::exception: %s", e.what());
        return false;
    }
}
