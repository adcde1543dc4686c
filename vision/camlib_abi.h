#pragma once
// C interface of the camera library as this program uses it: status codes,
// handles, records and the 57 entry points it binds by name. The camera
// library stand-in (tools/camsim) has a description of its own; a test holds
// the two against each other.
#include <cstddef>
#include <cstdint>

extern "C" {

typedef int32_t GX_STATUS;            // 0 = success
typedef void* GX_DEV_HANDLE;
typedef void* GX_EVENT_CALLBACK_HANDLE;
typedef void* GX_FEATURE_CALLBACK_HANDLE;
typedef int32_t GX_FEATURE_ID;        // top four bits: kind (1 int, 3 enum, 7 command)
typedef int32_t GX_BOOL;

enum : GX_STATUS {
    GX_STATUS_SUCCESS = 0,
    GX_STATUS_ERROR = -1,
    GX_STATUS_NOT_FOUND_DEVICE = -3,
    GX_STATUS_INVALID_PARAMETER = -5,
    GX_STATUS_INVALID_HANDLE = -6,
    GX_STATUS_INVALID_CALL = -8,
    GX_STATUS_INVALID_ACCESS = -9,
    GX_STATUS_NOT_IMPLEMENTED = -13,
    GX_STATUS_OUT_OF_RANGE = -14,
};

// Features the program touches.
enum : GX_FEATURE_ID {
    GX_INT_PAYLOAD_SIZE = 0x100007D0,
    GX_INT_WIDTH_MAX = 0x100003E8,
    GX_INT_HEIGHT_MAX = 0x100003E9,
    GX_INT_OFFSET_X = 0x100003EC,
    GX_INT_OFFSET_Y = 0x100003ED,
    GX_INT_WIDTH = 0x100003EE,
    GX_INT_HEIGHT = 0x100003EF,
    GX_ENUM_A = 0x30000BB8,
    GX_ENUM_B = 0x30000BBD,
    GX_COMMAND_ACQUISITION_START = 0x70000BB9,
    GX_COMMAND_ACQUISITION_STOP = 0x70000BBA,
};

enum : int32_t { GX_OPEN_BY_INDEX = 3 };
enum : int32_t { GX_ACCESS_EXCLUSIVE = 4 };

typedef struct GX_OPEN_PARAM {
    char* pszContent;     // for open by index: the 1-based index as text
    int32_t openMode;
    int32_t accessMode;
} GX_OPEN_PARAM;

// One record per camera found; the size is part of the interface.
typedef struct GX_DEVICE_BASE_INFO {
    char szVendorName[32];
    char szModelName[32];
    char szSN[32];
    char szDisplayName[132];
    char szDeviceID[64];
    char szUserID[64];
    int32_t accessStatus;
    int32_t deviceClass;
    char reserved[308];
} GX_DEVICE_BASE_INFO;
static_assert(sizeof(GX_DEVICE_BASE_INFO) == 672, "base-info record is 672 bytes");

typedef struct GX_DEVICE_IP_INFO {
    char szDeviceID[68];
    char szMAC[32];
    char szIP[32];
    char szSubNetMask[32];
    char szGateWay[32];
    char szNICMAC[32];
    char szNICIP[32];
    char szNICSubNetMask[32];
    char szNICGateWay[32];
    char szNICDescription[132];
    char reserved[512];
} GX_DEVICE_IP_INFO;

typedef struct GX_FRAME_CALLBACK_PARAM {
    void* pUserParam;
    GX_STATUS status;     // 0 = good frame
    const void* pImgBuf;  // one byte a pixel, rows of exactly nWidth bytes
    int32_t nImgSize;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nPixelFormat;
    uint64_t nFrameID;
    uint64_t nTimestamp;
    int32_t reserved[1];
} GX_FRAME_CALLBACK_PARAM;

typedef struct GX_FRAME_DATA {
    GX_STATUS nStatus;
    void* pImgBuf;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nPixelFormat;
    int32_t nImgSize;
    uint64_t nFrameID;
    uint64_t nTimestamp;
    int32_t reserved[1];
} GX_FRAME_DATA;

typedef struct GX_INT_RANGE {
    int64_t nMin;
    int64_t nMax;
    int64_t nInc;
    int32_t reserved[8];
} GX_INT_RANGE;

typedef struct GX_FLOAT_RANGE {
    double dMin;
    double dMax;
    double dInc;
    char szUnit[8];
    GX_BOOL bIncIsValid;
    int8_t reserved[31];
} GX_FLOAT_RANGE;

typedef struct GX_ENUM_DESCRIPTION {
    int64_t nValue;
    char szSymbolic[64];
    int32_t reserved[8];
} GX_ENUM_DESCRIPTION;

typedef void (*GXCaptureCallBack)(GX_FRAME_CALLBACK_PARAM* frame);
typedef void (*GXDeviceOfflineCallBack)(void* pUserParam);
typedef void (*GXFeatureCallBack)(GX_FEATURE_ID featureId, void* pUserParam);

}  // extern "C"

// The 57 entry points, in binding (alphabetical) order: X(name, parameter list).
#define CAMLIB_ENTRY_POINTS(X)                                                                                   \
    X(GXCloseDevice, (GX_DEV_HANDLE))                                                                            \
    X(GXCloseLib, ())                                                                                            \
    X(GXExportConfigFile, (GX_DEV_HANDLE, const char*))                                                          \
    X(GXExportConfigFileW, (GX_DEV_HANDLE, const wchar_t*))                                                      \
    X(GXFlushEvent, (GX_DEV_HANDLE))                                                                             \
    X(GXFlushQueue, (GX_DEV_HANDLE))                                                                             \
    X(GXGetAllDeviceBaseInfo, (GX_DEVICE_BASE_INFO*, size_t*))                                                   \
    X(GXGetBool, (GX_DEV_HANDLE, GX_FEATURE_ID, GX_BOOL*))                                                       \
    X(GXGetBuffer, (GX_DEV_HANDLE, GX_FEATURE_ID, uint8_t*, size_t*))                                            \
    X(GXGetBufferLength, (GX_DEV_HANDLE, GX_FEATURE_ID, size_t*))                                                \
    X(GXGetDeviceIPInfo, (uint32_t, GX_DEVICE_IP_INFO*))                                                         \
    X(GXGetDevicePersistentIpAddress, (GX_DEV_HANDLE, char*, size_t*, char*, size_t*, char*, size_t*))           \
    X(GXGetEnum, (GX_DEV_HANDLE, GX_FEATURE_ID, int64_t*))                                                       \
    X(GXGetEnumDescription, (GX_DEV_HANDLE, GX_FEATURE_ID, GX_ENUM_DESCRIPTION*, size_t*))                       \
    X(GXGetEnumEntryNums, (GX_DEV_HANDLE, GX_FEATURE_ID, uint32_t*))                                             \
    X(GXGetEventNumInQueue, (GX_DEV_HANDLE, uint32_t*))                                                          \
    X(GXGetFeatureName, (GX_DEV_HANDLE, GX_FEATURE_ID, char*, size_t*))                                          \
    X(GXGetFloat, (GX_DEV_HANDLE, GX_FEATURE_ID, double*))                                                       \
    X(GXGetFloatRange, (GX_DEV_HANDLE, GX_FEATURE_ID, GX_FLOAT_RANGE*))                                          \
    X(GXGetImage, (GX_DEV_HANDLE, GX_FRAME_DATA*, uint32_t))                                                     \
    X(GXGetInt, (GX_DEV_HANDLE, GX_FEATURE_ID, int64_t*))                                                        \
    X(GXGetIntRange, (GX_DEV_HANDLE, GX_FEATURE_ID, GX_INT_RANGE*))                                              \
    X(GXGetLastError, (GX_STATUS*, char*, size_t*))                                                              \
    X(GXGetOptimalPacketSize, (GX_DEV_HANDLE, uint32_t*))                                                        \
    X(GXGetString, (GX_DEV_HANDLE, GX_FEATURE_ID, char*, size_t*))                                               \
    X(GXGetStringLength, (GX_DEV_HANDLE, GX_FEATURE_ID, size_t*))                                                \
    X(GXGetStringMaxLength, (GX_DEV_HANDLE, GX_FEATURE_ID, size_t*))                                             \
    X(GXGigEForceIp, (const char*, const char*, const char*, const char*))                                       \
    X(GXGigEIpConfiguration, (const char*, int32_t, const char*, const char*, const char*, const char*))         \
    X(GXGigEResetDevice, (const char*, int32_t))                                                                 \
    X(GXImportConfigFile, (GX_DEV_HANDLE, const char*, GX_BOOL))                                                 \
    X(GXImportConfigFileW, (GX_DEV_HANDLE, const wchar_t*, GX_BOOL))                                             \
    X(GXInitLib, ())                                                                                             \
    X(GXIsImplemented, (GX_DEV_HANDLE, GX_FEATURE_ID, GX_BOOL*))                                                 \
    X(GXIsReadable, (GX_DEV_HANDLE, GX_FEATURE_ID, GX_BOOL*))                                                    \
    X(GXIsWritable, (GX_DEV_HANDLE, GX_FEATURE_ID, GX_BOOL*))                                                    \
    X(GXOpenDevice, (GX_OPEN_PARAM*, GX_DEV_HANDLE*))                                                            \
    X(GXOpenDeviceByIndex, (uint32_t, GX_DEV_HANDLE*))                                                           \
    X(GXReadRemoteDevicePort, (GX_DEV_HANDLE, uint64_t, void*, size_t*))                                         \
    X(GXRegisterCaptureCallback, (GX_DEV_HANDLE, void*, GXCaptureCallBack))                                      \
    X(GXRegisterDeviceOfflineCallback, (GX_DEV_HANDLE, void*, GXDeviceOfflineCallBack, GX_EVENT_CALLBACK_HANDLE*)) \
    X(GXRegisterFeatureCallback, (GX_DEV_HANDLE, void*, GXFeatureCallBack, GX_FEATURE_ID, GX_FEATURE_CALLBACK_HANDLE*)) \
    X(GXSendCommand, (GX_DEV_HANDLE, GX_FEATURE_ID))                                                             \
    X(GXSetAcqusitionBufferNumber, (GX_DEV_HANDLE, uint64_t))                                                    \
    X(GXSetBool, (GX_DEV_HANDLE, GX_FEATURE_ID, GX_BOOL))                                                        \
    X(GXSetBuffer, (GX_DEV_HANDLE, GX_FEATURE_ID, const uint8_t*, size_t))                                       \
    X(GXSetDevicePersistentIpAddress, (GX_DEV_HANDLE, const char*, const char*, const char*))                    \
    X(GXSetEnum, (GX_DEV_HANDLE, GX_FEATURE_ID, int64_t))                                                        \
    X(GXSetFloat, (GX_DEV_HANDLE, GX_FEATURE_ID, double))                                                        \
    X(GXSetInt, (GX_DEV_HANDLE, GX_FEATURE_ID, int64_t))                                                         \
    X(GXSetString, (GX_DEV_HANDLE, GX_FEATURE_ID, const char*))                                                  \
    X(GXUnregisterCaptureCallback, (GX_DEV_HANDLE))                                                              \
    X(GXUnregisterDeviceOfflineCallback, (GX_DEV_HANDLE, GX_EVENT_CALLBACK_HANDLE))                              \
    X(GXUnregisterFeatureCallback, (GX_DEV_HANDLE, GX_FEATURE_ID, GX_FEATURE_CALLBACK_HANDLE))                   \
    X(GXUpdateAllDeviceList, (uint32_t*, uint32_t))                                                              \
    X(GXUpdateDeviceList, (uint32_t*, uint32_t))                                                                 \
    X(GXWriteRemoteDevicePort, (GX_DEV_HANDLE, uint64_t, const void*, size_t*))

// Plain function-pointer types, one per entry point: camlib_fn::GXInitLib and so on.
namespace camlib_fn {
#define CAMLIB_FN_TYPE(name, params) using name = GX_STATUS(*) params;
CAMLIB_ENTRY_POINTS(CAMLIB_FN_TYPE)
#undef CAMLIB_FN_TYPE
}  // namespace camlib_fn
