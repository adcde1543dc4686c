#include "hmtempl.h"

#include <QDebug>
#include <QLine>
#include <QPainter>
#include <QPen>

#include "eye.h"
#include "hmvision.h"

Capture::Capture() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

Capture::~Capture() = default;

QPixmap Capture::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    QPixmap pm = eye_instance ? eye_instance->snap() : QPixmap();
    const int vw = vision_instance ? vision_instance->width() : 200;
    const int vh = vision_instance ? vision_instance->height() : 200;
    if (!pm.isNull()) {
        QPainter painter(&pm);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QBrush(Qt::red), 3.0));
        painter.setBrush(Qt::NoBrush);
        const int w = pm.width();
        const int h = pm.height();
        painter.drawRect(QRect((w - vw) / 2, (h - vh) / 2, vw, vh));
        const QLine lines[] = {QLine(w / 2, 0, w / 2, h), QLine(0, h / 2, w, h / 2)};
        painter.drawLines(lines, 2);
    }
    QPixmap out = pm.scaled(requestedSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (size)
        *size = out.size();
    return out;
}

Templ::Templ() : QQuickImageProvider(QQuickImageProvider::Pixmap) { qDebug("Constructing Templ"); }

Templ::~Templ() { qDebug("Destructing Templ"); }

QPixmap Templ::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    qDebug() << "templ: " << requestedSize;
    const QPixmap t = vision_instance ? vision_instance->templ() : QPixmap();
    QPixmap out = t.scaled(requestedSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (size)
        *size = out.size();
    return out;
}
