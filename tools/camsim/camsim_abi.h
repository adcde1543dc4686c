#pragma once
// The camera library's interface as this stand-in implements it: the entry
// points by export name, the status rule, the feature numbers and the records
// that cross the boundary. Written on its own from the library's description,
// not from the program's binding (vision/camlib_abi.h), so that a record layout
// or a number wrong on one side is caught by the test that compares the two.
#include <cstddef>
#include <cstdint>

// The library's records by the library's own names. The entry points take
// them under these names, so that each has exactly the type the library
// publishes and a caller calls it through that type; their layouts are the
// stand-in's own views below (OpenParam, BaseInfo, FrameRecord).
struct GX_OPEN_PARAM;
struct GX_DEVICE_BASE_INFO;
struct GX_FRAME_CALLBACK_PARAM;
// Records of entry points the program binds but never calls: the stand-in
// never looks into them.
struct GX_DEVICE_IP_INFO;
struct GX_FRAME_DATA;
struct GX_INT_RANGE;
struct GX_FLOAT_RANGE;
struct GX_ENUM_DESCRIPTION;

namespace camsim_abi {

using Status = int32_t;   // 0 = success; anything else is a failure
using Handle = void*;     // a device
using Feature = int32_t;  // a camera setting; its top four bits are its kind
using Flag = int32_t;     // 0 / 1

// Failures the stand-in hands out; callers rely only on "not 0".
constexpr Status kOk = 0;
constexpr Status kError = -1;
constexpr Status kNoDevice = -3;
constexpr Status kBadParameter = -5;
constexpr Status kBadHandle = -6;
constexpr Status kBadCall = -8;
constexpr Status kBadAccess = -9;
constexpr Status kNotImplemented = -13;
constexpr Status kOutOfRange = -14;

enum FeatureKind { kKindInteger = 1, kKindEnumeration = 3, kKindCommand = 7 };
constexpr int kind_of(Feature f) { return int(uint32_t(f) >> 28); }

constexpr Feature kPayloadSize = 0x100007D0;   // must be > 0 before the area of interest is set
constexpr Feature kSensorWidth = 0x100003E8;   // full sensor
constexpr Feature kSensorHeight = 0x100003E9;
constexpr Feature kOffsetX = 0x100003EC;       // area of interest
constexpr Feature kOffsetY = 0x100003ED;
constexpr Feature kWidth = 0x100003EE;
constexpr Feature kHeight = 0x100003EF;
constexpr Feature kEnumFirst = 0x30000BB8;     // read once at open, value unused
constexpr Feature kEnumSecond = 0x30000BBD;    // likewise
constexpr Feature kAcquisitionStart = 0x70000BB9;
constexpr Feature kAcquisitionStop = 0x70000BBA;

// GXOpenDevice's parameter record.
constexpr int32_t kOpenByIndex = 3;
constexpr int32_t kAccessExclusive = 4;
struct OpenParam {
    char* content;        // open by index: the 1-based index as text ("1")
    int32_t open_mode;
    int32_t access_mode;
};

// One record per camera, filled by GXGetAllDeviceBaseInfo; the caller passes
// count x the record size in bytes.
constexpr size_t kBaseInfoSize = 672;
struct BaseInfo {
    char vendor_name[32];   // texts: zero-terminated when they fit
    char model_name[32];
    char serial_number[32];
    char display_name[132];
    char device_id[64];
    char user_id[64];
    int32_t access_status;
    int32_t device_class;
    char reserved[kBaseInfoSize - 3 * 32 - 132 - 2 * 64 - 2 * 4];
};
static_assert(sizeof(BaseInfo) == kBaseInfoSize, "one base-info record is 672 bytes");

// What the capture callback gets once per frame.
struct FrameRecord {
    void* user;             // the user parameter given at registration
    Status status;          // 0 = good frame
    const void* pixels;     // 8-bit grey, rows of exactly `width` bytes
    int32_t image_size;     // bytes
    int32_t width;
    int32_t height;
    int32_t pixel_format;
    uint64_t frame_id;
    uint64_t timestamp;
    int32_t reserved[1];
};

// The library calls the capture callback with its frame record, which the
// stand-in fills as a FrameRecord.
using FrameCallback = void (*)(GX_FRAME_CALLBACK_PARAM* frame);
using OfflineCallback = void (*)(void* user);
using FeatureCallback = void (*)(Feature feature, void* user);
using EventCallbackHandle = void*;
using FeatureCallbackHandle = void*;

// Every export with its parameters, in alphabetical order (the library's own
// spelling, typo included); each returns a Status.
#define CAMSIM_ENTRY_POINTS(X)                                                                                   \
    X(GXCloseDevice, (Handle))                                                                                   \
    X(GXCloseLib, ())                                                                                            \
    X(GXExportConfigFile, (Handle, const char*))                                                                 \
    X(GXExportConfigFileW, (Handle, const wchar_t*))                                                             \
    X(GXFlushEvent, (Handle))                                                                                    \
    X(GXFlushQueue, (Handle))                                                                                    \
    X(GXGetAllDeviceBaseInfo, (GX_DEVICE_BASE_INFO*, size_t*))                                                   \
    X(GXGetBool, (Handle, Feature, Flag*))                                                                       \
    X(GXGetBuffer, (Handle, Feature, uint8_t*, size_t*))                                                         \
    X(GXGetBufferLength, (Handle, Feature, size_t*))                                                             \
    X(GXGetDeviceIPInfo, (uint32_t, GX_DEVICE_IP_INFO*))                                                         \
    X(GXGetDevicePersistentIpAddress, (Handle, char*, size_t*, char*, size_t*, char*, size_t*))                  \
    X(GXGetEnum, (Handle, Feature, int64_t*))                                                                    \
    X(GXGetEnumDescription, (Handle, Feature, GX_ENUM_DESCRIPTION*, size_t*))                                    \
    X(GXGetEnumEntryNums, (Handle, Feature, uint32_t*))                                                          \
    X(GXGetEventNumInQueue, (Handle, uint32_t*))                                                                 \
    X(GXGetFeatureName, (Handle, Feature, char*, size_t*))                                                       \
    X(GXGetFloat, (Handle, Feature, double*))                                                                    \
    X(GXGetFloatRange, (Handle, Feature, GX_FLOAT_RANGE*))                                                       \
    X(GXGetImage, (Handle, GX_FRAME_DATA*, uint32_t))                                                            \
    X(GXGetInt, (Handle, Feature, int64_t*))                                                                     \
    X(GXGetIntRange, (Handle, Feature, GX_INT_RANGE*))                                                           \
    X(GXGetLastError, (Status*, char*, size_t*))                                                                 \
    X(GXGetOptimalPacketSize, (Handle, uint32_t*))                                                               \
    X(GXGetString, (Handle, Feature, char*, size_t*))                                                            \
    X(GXGetStringLength, (Handle, Feature, size_t*))                                                             \
    X(GXGetStringMaxLength, (Handle, Feature, size_t*))                                                          \
    X(GXGigEForceIp, (const char*, const char*, const char*, const char*))                                       \
    X(GXGigEIpConfiguration, (const char*, int32_t, const char*, const char*, const char*, const char*))         \
    X(GXGigEResetDevice, (const char*, int32_t))                                                                 \
    X(GXImportConfigFile, (Handle, const char*, Flag))                                                           \
    X(GXImportConfigFileW, (Handle, const wchar_t*, Flag))                                                       \
    X(GXInitLib, ())                                                                                             \
    X(GXIsImplemented, (Handle, Feature, Flag*))                                                                 \
    X(GXIsReadable, (Handle, Feature, Flag*))                                                                    \
    X(GXIsWritable, (Handle, Feature, Flag*))                                                                    \
    X(GXOpenDevice, (GX_OPEN_PARAM*, Handle*))                                                                   \
    X(GXOpenDeviceByIndex, (uint32_t, Handle*))                                                                  \
    X(GXReadRemoteDevicePort, (Handle, uint64_t, void*, size_t*))                                                \
    X(GXRegisterCaptureCallback, (Handle, void*, FrameCallback))                                                 \
    X(GXRegisterDeviceOfflineCallback, (Handle, void*, OfflineCallback, EventCallbackHandle*))                   \
    X(GXRegisterFeatureCallback, (Handle, void*, FeatureCallback, Feature, FeatureCallbackHandle*))              \
    X(GXSendCommand, (Handle, Feature))                                                                          \
    X(GXSetAcqusitionBufferNumber, (Handle, uint64_t))                                                           \
    X(GXSetBool, (Handle, Feature, Flag))                                                                        \
    X(GXSetBuffer, (Handle, Feature, const uint8_t*, size_t))                                                    \
    X(GXSetDevicePersistentIpAddress, (Handle, const char*, const char*, const char*))                           \
    X(GXSetEnum, (Handle, Feature, int64_t))                                                                     \
    X(GXSetFloat, (Handle, Feature, double))                                                                     \
    X(GXSetInt, (Handle, Feature, int64_t))                                                                      \
    X(GXSetString, (Handle, Feature, const char*))                                                               \
    X(GXUnregisterCaptureCallback, (Handle))                                                                     \
    X(GXUnregisterDeviceOfflineCallback, (Handle, EventCallbackHandle))                                          \
    X(GXUnregisterFeatureCallback, (Handle, Feature, FeatureCallbackHandle))                                     \
    X(GXUpdateAllDeviceList, (uint32_t*, uint32_t))                                                              \
    X(GXUpdateDeviceList, (uint32_t*, uint32_t))                                                                 \
    X(GXWriteRemoteDevicePort, (Handle, uint64_t, const void*, size_t*))

// The type of each export: camsim_abi::fn::GXInitLib and so on.
namespace fn {
#define CAMSIM_FN_TYPE(name, params) using name = Status (*) params;
CAMSIM_ENTRY_POINTS(CAMSIM_FN_TYPE)
#undef CAMSIM_FN_TYPE
}  // namespace fn

// Every export's name, in the order above.
constexpr const char* kEntryPoints[] = {
#define CAMSIM_NAME(name, params) #name,
    CAMSIM_ENTRY_POINTS(CAMSIM_NAME)
#undef CAMSIM_NAME
};
constexpr size_t kEntryPointCount = sizeof(kEntryPoints) / sizeof(kEntryPoints[0]);
static_assert(kEntryPointCount == 57, "57 exports");

}  // namespace camsim_abi
