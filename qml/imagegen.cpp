// Draws the window's pictures that no icon set has: the four lamps and the
// picture of the about box. Run at build time: imagegen <output folder>.
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cstdio>

namespace {
constexpr int kLampPx = 48;          // the lamps are drawn as large as the icons
constexpr int kAboutW = 720, kAboutH = 400;  // shown 360 wide: twice that for sharpness

// The highlight comes from a gradient of three tones of `c`. The return value is only that of the
// PNG save, so an unwritable path gives false.
bool lamp(const QString& path, QColor c)
{
    QImage img(kLampPx, kLampPx, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The centre lies up and left of the middle, at (18.24, 16.8) of 48, with radius 28.8; beyond
    // that radius the darkest tone continues.
    QRadialGradient g(QPointF(kLampPx * 0.38, kLampPx * 0.35), kLampPx * 0.6);
    g.setColorAt(0, c.lighter(170));
    g.setColorAt(0.5, c);
    g.setColorAt(1, c.darker(180));
    p.setBrush(g);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    // The inset of 2 leaves room for the pen, which reaches 1 pixel outside the ellipse and would
    // otherwise touch the image edge.
    p.drawEllipse(QRectF(2, 2, kLampPx - 4, kLampPx - 4));
    // The painter must let go of the image before it is saved.
    p.end();
    return img.save(path, "PNG");
}

// A device programmer: a box with four sites of sockets and a status strip.
bool about_picture(const QString& path)
{
    // JPEG has no transparency, so there is no alpha here; the pixels start undefined until the
    // background fill covers them all.
    QImage img(kAboutW, kAboutH, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, kAboutH);
    bg.setColorAt(0, QColor(236, 240, 245));
    bg.setColorAt(1, QColor(190, 200, 214));
    p.fillRect(img.rect(), bg);
    const QRectF body(60, 70, kAboutW - 120, kAboutH - 150);
    p.setPen(QPen(QColor(50, 60, 75), 4));
    p.setBrush(QColor(88, 98, 116));
    p.drawRoundedRect(body, 18, 18);
    // Four sites and five gaps of 20 fill the width: (600 - 100) / 4 = 125.
    const qreal site_w = (body.width() - 100) / 4;
    for (int s = 0; s < 4; ++s) {
        const QRectF site(body.left() + 20 + s * (site_w + 20), body.top() + 30, site_w, body.height() - 90);
        p.setPen(QPen(QColor(30, 30, 30), 2));
        p.setBrush(QColor(46, 52, 62));
        p.drawRoundedRect(site, 8, 8);
        for (int k = 0; k < 4; ++k) {
            // The same division downwards: the site is 160 high, so four sockets of 27.5 and five
            // gaps of 10 fill it.
            const qreal h = (site.height() - 50) / 4;
            p.setBrush(QColor(214, 182, 80));
            p.drawRect(QRectF(site.left() + 14, site.top() + 10 + k * (h + 10), site.width() - 28, h));
        }
        p.setBrush(s == 1 ? QColor(230, 150, 40) : QColor(60, 200, 90));
        p.drawEllipse(QPointF(site.center().x(), site.bottom() + 26), 9, 9);
    }
    QFont f(QStringLiteral("Sans"));
    f.setPixelSize(36);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(40, 50, 70));
    p.drawText(QRectF(0, body.bottom() + 10, kAboutW, 60), Qt::AlignCenter, QStringLiteral("RZ-510"));
    p.end();
    return img.save(path, "JPEG", 90);
}
}  // namespace

int main(int argc, char* argv[])
{
    // Must be set before the application object exists, since that is when Qt loads its platform
    // plugin; the tool then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: imagegen <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;
    // The chain stops at the first picture that fails, so later ones are not written and the exit
    // code is 1.
    const bool ok = lamp(out.filePath(QStringLiteral("black.png")), QColor(30, 30, 30))
                    && lamp(out.filePath(QStringLiteral("orange.png")), QColor(255, 150, 0))
                    && lamp(out.filePath(QStringLiteral("green.png")), QColor(0, 200, 60))
                    && lamp(out.filePath(QStringLiteral("red.png")), QColor(230, 20, 20))
                    && about_picture(out.filePath(QStringLiteral("programmer.jpeg")));
    return ok ? 0 : 1;
}
