#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QHostInfo>
#include <QIcon>
#include <QLocale>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <exception>
#include <memory>
#include <stdexcept>
#include <spdlog/cfg/env.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "assembly.h"
#include "camlib.h"
#include "dirs.h"
#include "enhancedapplication.h"
#include "enhancedqmlapplicationengine.h"
#include "hmabout.h"
#include "hmlog.h"
#include "instancelock.h"
#include "kv_db.h"
#include "platform.h"
#include "startup.h"

namespace {
// Pool tasks touch the settings and the PLC: give them this long to end at shut-down.
constexpr int kPoolDrainMs = 10000;

void box(const char* title, const QString& text) { platform::critical_box(QString::fromUtf8(title), text); }

// One instance per data folder: the lock lies beside the global settings file,
// whatever the temporary folder of each process is.
QString instance_lock_path()
{
    return QDir::cleanPath(QDir(platform::common_appdata_dir()).absoluteFilePath(QStringLiteral("brevix-kv31/instance.lock")));
}

QUrl interface_url()
{
#ifdef BREVIX_TEST_BUILD
    // Test builds only: another interface, to reach the paths of a failed load.
    const QString url = qEnvironmentVariable("BREVIX_TEST_QML");
    if (!url.isEmpty())
        return QUrl(url);
#endif
    return QUrl(QStringLiteral("qrc:/qml/main.qml"));
}

#ifdef BREVIX_TEST_BUILD
struct TestFault {};

// Test builds only: BREVIX_TEST_THROW throws out of a slot once the loop runs,
// "std" a std::exception, anything else an exception of no standard type.
void arm_test_throw()
{
    const QString kind = qEnvironmentVariable("BREVIX_TEST_THROW");
    if (kind.isEmpty())
        return;
    QTimer::singleShot(0, [kind] {
        if (kind == QLatin1String("std"))
            throw std::runtime_error("test fault");
        throw TestFault{};
    });
}
#else
void arm_test_throw() {}
#endif

// The daily log file; the handler writes to it from here on (or nowhere).
void open_daily_log(QFile& log_file)
{
    if (dir_temp.mkpath(QStringLiteral("brevix-kv31"))) {
        log_file.setFileName(dir_temp.absoluteFilePath(
            QStringLiteral("brevix-kv31/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd.log"))));
    }
    if (!log_file.open(QIODevice::WriteOnly | QIODevice::Append))
        box("Fail to open log file", QStringLiteral("Error code: %1.").arg(int(log_file.error())));
    else
        log_stream.setDevice(&log_file);
    qInstallMessageHandler(message_handler);
}

// The option `inst`, then the folders that follow from it.
void resolve_folders(QCommandLineParser& parser)
{
    QCommandLineOption inst_option(QStringList{QStringLiteral("i"), QStringLiteral("inst")},
                                   QCoreApplication::translate("main", "installation directory"),
                                   QCoreApplication::translate("main", "directory"));
    parser.addOption(inst_option);
    if (!parser.parse(QCoreApplication::arguments()))
        box("Critical", QStringLiteral("arguments parser failed."));
    if (parser.isSet(inst_option))
        dir_inst = QDir(parser.value(inst_option));

    dir_bin = QDir(dir_inst.absoluteFilePath(QStringLiteral("bin")));
    dir_data = QDir(platform::common_appdata_dir());
    dir_res = QDir(dir_inst.absoluteFilePath(QStringLiteral("qml")));

    qDebug().noquote() << "Inst dir: " + dir_inst.absolutePath();
    qDebug().noquote() << "data dir: " + dir_data.absolutePath();
    qDebug().noquote() << "bin dir: " + dir_bin.absolutePath();
    qDebug().noquote() << "temp dir: " + dir_temp.absolutePath();
    qDebug().noquote() << "lib dir: " + dir_lib.absolutePath();
    qDebug().noquote() << "res dir: " + dir_res.absolutePath();
}

std::unique_ptr<QTranslator> install_translation()
{
    const QString i18n_dir = dir_inst.absoluteFilePath(QStringLiteral("translations"));
    const QString locale = QLocale::system().name();
    qDebug().noquote() << "i18n/locale: " + locale;
    qDebug().noquote() << "using translation folder: " + i18n_dir;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("kv31.") + locale, i18n_dir))
        qWarning().noquote() << "failed to load qm for locale: " + locale;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

// The engine with every publication, the log filter and its probe lines, and
// the interface loaded.
EnhancedQmlApplicationEngine* load_interface(const Components& components, const QUrl& url)
{
    register_about_type();
    // Headless runs have no OpenGL: draw the scene in software there.
    if (platform::headless() && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    auto* engine = new EnhancedQmlApplicationEngine();
    publish_engine(engine);

    QLoggingCategory::setFilterRules(
        db_get_g(QStringLiteral("CONF"), QStringLiteral("log_filter"), QStringLiteral("*.debug=false")).toString());
    qDebug("debug;");
    qInfo("qInfo;");
    qWarning("qWarning");
    qCritical("qCritical");

    publish_components(engine, components);
    engine->deep_load(url);
    return engine;
}

// The event loop inside its guard; the loop's exit code, 1 after an exception.
int run_guarded(EnhancedApplication& app)
{
    QTimer::singleShot(0, [] { qInfo("event loop running."); });
    arm_test_throw();
    try {
        app.log_event = db_get_g(QStringLiteral("CONF"), QStringLiteral("log_event"), false).toBool();
        return app.exec();
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Caught standard exception: ") + QString::fromLocal8Bit(e.what());
        box("Caught standard exception.", QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qCritical("Caught unknown exception");
        box("Caught unknown exception.", QStringLiteral("Unknown"));
    }
    return 1;
}
}  // namespace

int main(int argc, char* argv[])
{
#ifdef __GLIBC__
    // One allocator arena for every thread, set before the first thread
    // starts. With an arena per thread the free space kept in the arenas crept
    // up by about 0.03 MiB a minute over a shift while the heap in use stayed
    // flat; the threads allocate little, and sharing one arena cost nothing
    // measurable on the PLC path (tools/bench/README.md).
    mallopt(M_ARENA_MAX, 1);
#endif
    spdlog::cfg::load_env_levels();
    std::shared_ptr<spdlog::logger> file_logger = create_probe_logger();

    EnhancedApplication app(argc, argv);
    // From here on a termination signal ends the process in order, at any step.
    quit_on_termination_signals();
    std::set_terminate(terminate_handler);

    InstanceLock instance_lock(instance_lock_path());
    switch (instance_lock.create()) {
    case InstanceLock::Result::Held:
        break;
    case InstanceLock::Result::Busy:
        box("Critical", QStringLiteral("only one instance allowed."));
        return 1;
    case InstanceLock::Result::Failed:
        // Nobody can hold a lock that cannot be made; the stores report their own trouble.
        qWarning().noquote() << "no single-instance lock (" + instance_lock.path() + "): " + instance_lock.error();
        break;
    }

    if (platform::co_initialize() < 0) {
        box("failed to CoInitializeEx", QStringLiteral("CoInitializeEx failure."));
        return 1;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("QUORLAN INC."));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quorlan.example"));
    QCoreApplication::setApplicationName(QStringLiteral("brevix-kv31"));
    QApplication::setWindowIcon(QIcon(QStringLiteral("://qml/res/app.png")));

    app_machine_id = QHostInfo::localHostName();
    qDebug().noquote() << "host name: " + app_machine_id;

    dir_inst = QDir(QCoreApplication::applicationDirPath());
    dir_inst.cdUp();
    dir_temp = QDir::temp();

    QFile log_file;
    open_daily_log(log_file);

    if (platform::keep_display_on() == 0) {
        qCritical("SetThreadExecutionState() failed.");
        box("Critical", QStringLiteral("SetThreadExecutionState() failed."));
    }

    app_start_time = QDateTime::currentDateTime();
    qDebug().noquote() << app_start_time.toString(Qt::TextDate);

    QCommandLineParser parser;
    resolve_folders(parser);

    // This process holds the data folder's lock: any settings lock file is a leftover.
    remove_stale_settings_locks();
    load_global_setting();

    // Bound once the settings are open: the library's path may come from them.
    if (load_camera_library() == 0)
        box("Missing DLL", QStringLiteral("Failed to load mercurius camera dll; You need to install camera software first."));

    const std::unique_ptr<QTranslator> translator = install_translation();

    Components components;
    EnhancedQmlApplicationEngine* engine = nullptr;
    int exit_code = 0;
    // A termination signal during the boxes above: start nothing more.
    if (!termination_requested()) {
        // Component objects, in creation order; they live until the process ends.
        components = create_components();
        init_components(components);

        if (db_get_g(QStringLiteral("CONF"), QStringLiteral("log_sync"), 0).toInt() == 1)
            log_sync_enabled = true;

        load_local_setting();
        // One box for every file that had to be set aside, once both stores are open.
        const QStringList damage = take_settings_damage();
        if (!damage.isEmpty())
            box("Damaged settings", damage.join(QLatin1Char('\n')));

        const QUrl url = interface_url();
        engine = load_interface(components, url);
        QQuickWindow* window =
            engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (!window) {
            // Nothing to operate: do not run windowless for ever.
            qCritical("no root window was created from %s", qUtf8Printable(url.toString()));
            box("Critical", QStringLiteral("The operator interface could not be loaded."));
            exit_code = 2;
        } else if (!termination_requested()) {
            connect_components(&app, window, components);
            exit_code = run_guarded(app);
        }
    }

    delete engine;

    if (components.plc)
        stop_components(components);

    // Pool tasks may still use the settings files: let them end first.
    if (!QThreadPool::globalInstance()->waitForDone(kPoolDrainMs))
        qCritical("pool tasks still running at shut-down");

    unload_local_setting();
    unload_global_setting();
    unload_camera_library();

    qInfo("Released properly.");
    {
        QMutexLocker lock(&log_mutex);
        log_stream.flush();
        log_stream.setDevice(nullptr);
    }
    log_file.close();
    qInfo("Halted properly.");

    QCoreApplication::removeTranslator(translator.get());
    platform::co_uninitialize();
    return exit_code;
}
