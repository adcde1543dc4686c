#pragma once
// Image providers: "capture" (the camera frame with the vision window and a
// cross-hair) and "templ" (the trained vision template).
#include <QQuickImageProvider>

class Capture : public QQuickImageProvider {
public:
    Capture();
    ~Capture() override;
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};

class Templ : public QQuickImageProvider {
public:
    Templ();
    ~Templ() override;
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};
