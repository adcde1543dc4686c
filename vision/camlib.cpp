#include "camlib.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

#include "dirs.h"
#include "kv_db.h"

void* gx_library = nullptr;

namespace gx {
#define CAMLIB_DEFINE_FN(name, params) std::function<GX_STATUS params> name;
CAMLIB_ENTRY_POINTS(CAMLIB_DEFINE_FN)
#undef CAMLIB_DEFINE_FN
}  // namespace gx

namespace {
std::vector<std::pair<std::string, void*>> binding_table;

void fill_binding_table()
{
    binding_table.clear();
#define CAMLIB_TABLE_ROW(name, params) binding_table.emplace_back(#name, nullptr);
    CAMLIB_ENTRY_POINTS(CAMLIB_TABLE_ROW)
#undef CAMLIB_TABLE_ROW
    binding_table.emplace_back(std::string(), nullptr);
}

template <typename Fn, typename Sig>
void bind_one(std::function<Sig>& target, void* address)
{
    if (address)
        target = reinterpret_cast<Fn>(address);
    else
        target = nullptr;
}

void bind_all()
{
    std::size_t i = 0;
#define CAMLIB_BIND(name, params) bind_one<camlib_fn::name>(gx::name, binding_table[i++].second);
    CAMLIB_ENTRY_POINTS(CAMLIB_BIND)
#undef CAMLIB_BIND
}
}  // namespace

QString camera_library_path()
{
    // Never a bare name: the search order would let a file planted in the
    // working folder or on the library path be loaded in its place.
    const QString configured =
        db_get_g(QStringLiteral("CONF"), QStringLiteral("cam_lib"), QString()).toString().trimmed();
    if (!configured.isEmpty())
        return QFileInfo(configured).isAbsolute() ? QDir::cleanPath(configured) : QString();
    // Until main has resolved dir_bin it is relative; the executable's folder is
    // the same place for a default installation.
    const QString bin = dir_bin.path();
    const QString folder = (!bin.isEmpty() && QDir::isAbsolutePath(bin)) ? dir_bin.absolutePath()
                                                                         : QCoreApplication::applicationDirPath();
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return QString();
    return QDir::cleanPath(QDir(folder).absoluteFilePath(QString::fromLatin1(kCameraLibraryFile)));
}

int load_camera_library()
{
    if (gx_library)
        return 1;
    fill_binding_table();
    bind_all();  // all empty until this load succeeds
    const QString path = camera_library_path();
    if (path.isEmpty()) {
        qWarning("camera library: CONF/cam_lib must be an absolute path");
        return 0;
    }
    gx_library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!gx_library) {
        const char* why = dlerror();
        qDebug().noquote() << "camera library not loaded:" << path << (why ? QString::fromLocal8Bit(why) : QString());
        return 0;
    }
    for (auto& row : binding_table) {
        if (row.first.empty())
            break;
        dlerror();
        row.second = dlsym(gx_library, row.first.c_str());
    }
    bind_all();
    return 1;
}

int unload_camera_library()
{
    if (!gx_library)
        return 0;
    const int rc = dlclose(gx_library) == 0 ? 1 : 0;
    gx_library = nullptr;
    return rc;
}

const std::vector<std::pair<std::string, void*>>& camera_binding_table() { return binding_table; }
