#pragma once
// Run-time binding of the camera library: loaded once from an absolute path,
// 57 entry points bound by name into process-wide function objects.
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "camlib_abi.h"

// Module handle of the camera library; null while it is not loaded.
extern void* gx_library;

// The function objects, named after their entry points. Empty until bound;
// calling an empty one throws std::bad_function_call.
namespace gx {
#define CAMLIB_DECLARE_FN(name, params) extern std::function<GX_STATUS params> name;
CAMLIB_ENTRY_POINTS(CAMLIB_DECLARE_FN)
#undef CAMLIB_DECLARE_FN
}  // namespace gx

// 1 when the library was loaded and bound, 0 when it could not be loaded.
int load_camera_library();
// Non-zero when a loaded library was freed; 0 when none was loaded.
int unload_camera_library();

// File name looked for in the binaries folder when CONF/cam_lib is not set.
constexpr const char* kCameraLibraryFile = "libgxiapi.so";
// The absolute path the loader will use, or an empty text when the
// configured path is not absolute (then nothing is loaded).
QString camera_library_path();

// The binding table as the last load filled it: (name, raw address) pairs in
// binding order, closed by an empty pair.
const std::vector<std::pair<std::string, void*>>& camera_binding_table();
