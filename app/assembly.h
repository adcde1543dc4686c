#pragma once
// The program's component objects: created once, initialised in a fixed order,
// published to the interface under fixed names, wired, and stopped in a fixed
// order. main() and the interface tests bring them up through these steps.
#include <QString>
#include <QVariant>
#include <QVector>

class Capture;
class Eye;
class HmCalc;
class HmMeat;
class HmPlc;
class HmPolaris;
class HmSrv;
class HmVision;
class HmWitchDoctor;
class QGuiApplication;
class QObject;
class QQmlEngine;
class Templ;

struct Components {
    HmWitchDoctor* wd = nullptr;
    HmMeat* meat = nullptr;
    Eye* eye = nullptr;
    HmVision* vision = nullptr;
    HmPlc* plc = nullptr;
    Templ* templ = nullptr;      // taken over by the engine it is published to
    Capture* capture = nullptr;  // likewise
    HmSrv* srv = nullptr;
    HmCalc* calc = nullptr;
    HmPolaris* polaris = nullptr;
};

// Creates the ten objects in their order (no parent; never deleted) and sets
// the process-wide pointers of the first five.
Components create_components();

// HmPlc, HmMeat, HmSrv, Eye, HmCalc, then the PLC address lists.
void init_components(const Components& c);

// "$QmlEngine": set right after the engine is created.
void publish_engine(QQmlEngine* engine);

struct ContextProperty {
    QString name;
    QVariant value;
};
// "debug" and the nine objects, in the order publish_components sets them.
QVector<ContextProperty> context_properties(const Components& c);

// The context properties above in their order, then the image providers
// "templ" and "capture" (the engine owns those from here on).
void publish_components(QQmlEngine* engine, const Components& c);

// After the interface is loaded: the window's submitContact() to the job
// model (only when there is a window), the two logging handlers on the
// application, and the PLC layer's errorFound to the service's stop.
void connect_components(QGuiApplication* app, QObject* window, const Components& c);

// Stop order at shut-down, after the engine is gone.
void stop_components(const Components& c);
