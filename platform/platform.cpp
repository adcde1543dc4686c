#include "platform.h"

#include <QFile>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QVector>
#include <cstdio>

namespace platform {

namespace {
// Boxes now open, innermost last; a box's own event loop may open another.
QVector<QPointer<QMessageBox>> open_boxes;
bool boxes_dismissed = false;
}  // namespace

long co_initialize() { return 0; }
void co_uninitialize() {}

unsigned keep_display_on() { return 1; }

QString common_appdata_dir()
{
    const QByteArray env = qgetenv("BREVIX_DATA_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStringLiteral("/var/lib");
}

bool grant_group_rw(const QString& path)
{
    QFile f(path);
    const auto p = f.permissions();
    return f.setPermissions(p | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
}

bool headless()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return true;
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

void critical_box(const QString& title, const QString& text)
{
    auto* app = QCoreApplication::instance();
    const bool gui_thread = app && QThread::currentThread() == app->thread();
    if (headless() || !gui_thread || !qobject_cast<QApplication*>(app) || boxes_dismissed) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
        std::fflush(stderr);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    open_boxes.append(&box);
    box.exec();
    open_boxes.removeAll(&box);
}

void dismiss_boxes()
{
    boxes_dismissed = true;
    for (const QPointer<QMessageBox>& box : open_boxes) {
        if (box)
            box->done(QMessageBox::Ok);
    }
}

}  // namespace platform
