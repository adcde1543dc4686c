#include "platform.h"

#include <QFile>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

namespace platform {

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
    if (headless() || !gui_thread || !qobject_cast<QApplication*>(app)) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
        std::fflush(stderr);
        return;
    }
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

}  // namespace platform
