#pragma once
#include <QQmlApplicationEngine>
#include <QUrl>

class EnhancedQmlApplicationEngine : public QQmlApplicationEngine {
    Q_OBJECT
    Q_PROPERTY(bool foo READ foo CONSTANT)
public:
    explicit EnhancedQmlApplicationEngine(QObject* parent = nullptr);
    bool foo() const { return true; }

    // Closes the root windows and empties the component cache.
    void clearCache();

public slots:
    void deep_load(const QString& filePath);
    void deep_load(const QUrl& url);
    void ppp();
};
