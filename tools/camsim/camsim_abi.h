#pragma once
// The camera library's interface as this stand-in implements it: the entry
// points by export name, the status rule, the feature numbers and the records
// that cross the boundary. Written on its own from the library's description,
// not from the program's binding (vision/camlib_abi.h), so that a record layout
// or a number wrong on one side is caught by the test that compares the two.
#include <cstddef>
#include <cstdint>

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

using FrameCallback = void (*)(FrameRecord* frame);
using OfflineCallback = void (*)(void* user);
using FeatureCallback = void (*)(Feature feature, void* user);
using EventCallbackHandle = void*;
using FeatureCallbackHandle = void*;

// Records of entry points the program binds but never calls: the stand-in
// never looks into them.
struct IpInfo;
struct FrameData;
struct IntRange;
struct FloatRange;
struct EnumDescription;

// Every export, in alphabetical order (the library's own spelling, typo included).
constexpr const char* kEntryPoints[] = {
    "GXCloseDevice", "GXCloseLib", "GXExportConfigFile", "GXExportConfigFileW", "GXFlushEvent", "GXFlushQueue",
    "GXGetAllDeviceBaseInfo", "GXGetBool", "GXGetBuffer", "GXGetBufferLength", "GXGetDeviceIPInfo",
    "GXGetDevicePersistentIpAddress", "GXGetEnum", "GXGetEnumDescription", "GXGetEnumEntryNums",
    "GXGetEventNumInQueue", "GXGetFeatureName", "GXGetFloat", "GXGetFloatRange", "GXGetImage", "GXGetInt",
    "GXGetIntRange", "GXGetLastError", "GXGetOptimalPacketSize", "GXGetString", "GXGetStringLength",
    "GXGetStringMaxLength", "GXGigEForceIp", "GXGigEIpConfiguration", "GXGigEResetDevice", "GXImportConfigFile",
    "GXImportConfigFileW", "GXInitLib", "GXIsImplemented", "GXIsReadable", "GXIsWritable", "GXOpenDevice",
    "GXOpenDeviceByIndex", "GXReadRemoteDevicePort", "GXRegisterCaptureCallback",
    "GXRegisterDeviceOfflineCallback", "GXRegisterFeatureCallback", "GXSendCommand",
    "GXSetAcqusitionBufferNumber", "GXSetBool", "GXSetBuffer", "GXSetDevicePersistentIpAddress", "GXSetEnum",
    "GXSetFloat", "GXSetInt", "GXSetString", "GXUnregisterCaptureCallback", "GXUnregisterDeviceOfflineCallback",
    "GXUnregisterFeatureCallback", "GXUpdateAllDeviceList", "GXUpdateDeviceList", "GXWriteRemoteDevicePort",
};
constexpr size_t kEntryPointCount = sizeof(kEntryPoints) / sizeof(kEntryPoints[0]);
static_assert(kEntryPointCount == 57, "57 exports");

}  // namespace camsim_abi
