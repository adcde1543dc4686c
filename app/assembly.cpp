#include "assembly.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>

#include "eye.h"
#include "hmcalc.h"
#include "hmmeat.h"
#include "hmplc.h"
#include "hmpolaris.h"
#include "hmsrv.h"
#include "hmtempl.h"
#include "hmvision.h"
#include "hmwitchdoctor.h"
#include "plclists.h"
#include "plcvalue.h"

Components create_components()
{
    Components c;
    c.wd = new HmWitchDoctor();
    wd_instance = c.wd;
    c.meat = new HmMeat();
    meat_instance = c.meat;
    c.eye = new Eye();
    eye_instance = c.eye;
    c.vision = new HmVision();
    vision_instance = c.vision;
    c.plc = new HmPlc();
    plc_instance = c.plc;
    c.templ = new Templ();
    c.capture = new Capture();
    c.srv = new HmSrv();
    c.calc = new HmCalc();
    c.polaris = new HmPolaris();
    return c;
}

void init_components(const Components& c)
{
    c.plc->init();
    c.meat->init();
    c.srv->init();
    c.eye->init();
    c.calc->init();
    load_plc_lists();
}

void publish_engine(QQmlEngine* engine)
{
    engine->rootContext()->setContextProperty(QStringLiteral("$QmlEngine"), engine);
}

QVector<ContextProperty> context_properties(const Components& c)
{
    auto object = [](QObject* o) { return QVariant::fromValue(o); };
    return {
        {QStringLiteral("debug"), true},
        {QStringLiteral("polaris"), object(c.polaris)},
        {QStringLiteral("wd"), object(c.wd)},
        {QStringLiteral("meat"), object(c.meat)},
        {QStringLiteral("vision"), object(c.vision)},
        {QStringLiteral("eye"), object(c.eye)},
        {QStringLiteral("plc"), object(c.plc)},
        {QStringLiteral("srv"), object(c.srv)},
        {QStringLiteral("calc"), object(c.calc)},
    };
}

void publish_components(QQmlEngine* engine, const Components& c)
{
    register_plc_types();
    QQmlContext* ctx = engine->rootContext();
    for (const ContextProperty& p : context_properties(c))
        ctx->setContextProperty(p.name, p.value);
    engine->addImageProvider(QStringLiteral("templ"), c.templ);
    engine->addImageProvider(QStringLiteral("capture"), c.capture);
}

void connect_components(QGuiApplication* app, QObject* window, const Components& c)
{
    if (window)
        QObject::connect(window, SIGNAL(submitContact()), c.meat, SLOT(handleContact()));
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] { qWarning("about to quit."); });
    QObject::connect(app, &QGuiApplication::lastWindowClosed, [] { qWarning("lastWindowClosed"); });
    // Any PLC fault stops automatic operation.
    QObject::connect(c.plc, &HmPlc::errorFound, c.srv, &HmSrv::stop_srv);
}

void stop_components(const Components& c)
{
    c.srv->stop_srv();
    c.calc->uninit();
    c.eye->uninit();
    c.srv->uninit();
    c.meat->uninit();
    c.plc->uninit();
}
