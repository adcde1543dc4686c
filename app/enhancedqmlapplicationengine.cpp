#include "enhancedqmlapplicationengine.h"

#include <QDebug>
#include <QMetaProperty>
#include <QQuickWindow>

EnhancedQmlApplicationEngine::EnhancedQmlApplicationEngine(QObject* parent) : QQmlApplicationEngine(parent) {}

void EnhancedQmlApplicationEngine::clearCache()
{
    const auto roots = rootObjects();
    for (QObject* o : roots) {
        qDebug("object name: %s", qUtf8Printable(o->objectName()));
        if (auto* w = qobject_cast<QQuickWindow*>(o)) {
            w->close();
            w->deleteLater();
        }
    }
    trimComponentCache();
    clearComponentCache();
}

void EnhancedQmlApplicationEngine::deep_load(const QString& filePath)
{
    clearCache();
    load(filePath);
}

void EnhancedQmlApplicationEngine::deep_load(const QUrl& url)
{
    clearCache();
    load(url);
}

void EnhancedQmlApplicationEngine::ppp()
{
    (void)dynamicPropertyNames();
    (void)property("wtf");
    const QMetaObject* mo = metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i)
        (void)mo->property(i).read(this);
}
