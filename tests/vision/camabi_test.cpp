// The program's description of the camera library and the stand-in's own one
// agree on everything that crosses the boundary: entry point names and types,
// record sizes and field offsets, feature numbers and the open parameters.
#include <cstddef>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>
#include <vector>

#include "camlib_abi.h"
#include "camsim_abi.h"

namespace {

namespace sim = camsim_abi;

// The program calls every entry point through exactly the type the stand-in
// defines it with, and the stand-in calls the frame callback through the
// callback's own type: a call through another function type is undefined.
#define SAME_TYPE(name, params)                                                                                  \
    static_assert(std::is_same<camlib_fn::name, sim::fn::name>::value, #name ": the binding's type is not the " \
                                                                             "stand-in's");
// Expands to one static_assert per entry point in the list, so a type mismatch stops the build and
// the message names the entry.
CAMLIB_ENTRY_POINTS(SAME_TYPE)
#undef SAME_TYPE
static_assert(std::is_same<GXCaptureCallBack, sim::FrameCallback>::value, "capture callback types differ");
static_assert(std::is_same<GXDeviceOfflineCallBack, sim::OfflineCallback>::value, "offline callback types differ");
static_assert(std::is_same<GXFeatureCallBack, sim::FeatureCallback>::value, "feature callback types differ");

#define FIELD(prog, simrec, a, b) {#a, offsetof(prog, a), sizeof(prog::a), offsetof(simrec, b), sizeof(simrec::b)}

struct Field {
    const char* name;
    size_t prog_offset, prog_size, sim_offset, sim_size;
};

// Offset and size are both needed: a member can start at the right byte and still be narrower or
// wider than its partner. EXPECT rather than ASSERT lets one run list all the mismatches.
void expect_same(const std::vector<Field>& fields)
{
    for (const Field& f : fields) {
        EXPECT_EQ(f.prog_offset, f.sim_offset) << f.name;
        EXPECT_EQ(f.prog_size, f.sim_size) << f.name;
    }
}

// The total size is compared besides the members, which also catches a difference in what follows
// the last listed one.
TEST(CameraInterface, OpenParameterRecord)
{
    EXPECT_EQ(sizeof(GX_OPEN_PARAM), sizeof(sim::OpenParam));
    expect_same({FIELD(GX_OPEN_PARAM, sim::OpenParam, pszContent, content),
                 FIELD(GX_OPEN_PARAM, sim::OpenParam, openMode, open_mode),
                 FIELD(GX_OPEN_PARAM, sim::OpenParam, accessMode, access_mode)});
    EXPECT_EQ(GX_OPEN_BY_INDEX, sim::kOpenByIndex);
    EXPECT_EQ(GX_ACCESS_EXCLUSIVE, sim::kAccessExclusive);
    // The literals pin the values themselves. Without them, both sides could change together and
    // the comparisons above would still pass.
    EXPECT_EQ(GX_OPEN_BY_INDEX, 3);
    EXPECT_EQ(GX_ACCESS_EXCLUSIVE, 4);
}

// The driver passes 672 as the buffer size to GXGetAllDeviceBaseInfo, so both definitions are held
// to that number and not just to each other.
TEST(CameraInterface, BaseInfoRecord)
{
    EXPECT_EQ(sizeof(GX_DEVICE_BASE_INFO), 672u);
    EXPECT_EQ(sizeof(sim::BaseInfo), 672u);
    expect_same({FIELD(GX_DEVICE_BASE_INFO, sim::BaseInfo, szVendorName, vendor_name),
                 FIELD(GX_DEVICE_BASE_INFO, sim::BaseInfo, szModelName, model_name),
                 FIELD(GX_DEVICE_BASE_INFO, sim::BaseInfo, szSN, serial_number),
                 FIELD(GX_DEVICE_BASE_INFO, sim::BaseInfo, szDisplayName, display_name),
                 FIELD(GX_DEVICE_BASE_INFO, sim::BaseInfo, szDeviceID, device_id),
                 FIELD(GX_DEVICE_BASE_INFO, sim::BaseInfo, szUserID, user_id),
                 FIELD(GX_DEVICE_BASE_INFO, sim::BaseInfo, accessStatus, access_status),
                 FIELD(GX_DEVICE_BASE_INFO, sim::BaseInfo, deviceClass, device_class)});
}

TEST(CameraInterface, FrameRecord)
{
    EXPECT_EQ(sizeof(GX_FRAME_CALLBACK_PARAM), sizeof(sim::FrameRecord));
    expect_same({FIELD(GX_FRAME_CALLBACK_PARAM, sim::FrameRecord, pUserParam, user),
                 FIELD(GX_FRAME_CALLBACK_PARAM, sim::FrameRecord, status, status),
                 FIELD(GX_FRAME_CALLBACK_PARAM, sim::FrameRecord, pImgBuf, pixels),
                 FIELD(GX_FRAME_CALLBACK_PARAM, sim::FrameRecord, nImgSize, image_size),
                 FIELD(GX_FRAME_CALLBACK_PARAM, sim::FrameRecord, nWidth, width),
                 FIELD(GX_FRAME_CALLBACK_PARAM, sim::FrameRecord, nHeight, height),
                 FIELD(GX_FRAME_CALLBACK_PARAM, sim::FrameRecord, nPixelFormat, pixel_format),
                 FIELD(GX_FRAME_CALLBACK_PARAM, sim::FrameRecord, nFrameID, frame_id),
                 FIELD(GX_FRAME_CALLBACK_PARAM, sim::FrameRecord, nTimestamp, timestamp)});
}

// Feature numbers cross the boundary as plain values, so the compiler cannot notice when the two
// lists drift apart. The table pairs them by hand and adds the kind of value expected behind each
// number.
TEST(CameraInterface, FeatureNumbersAndKinds)
{
    struct Row {
        const char* name;
        GX_FEATURE_ID prog;
        sim::Feature stand_in;
        int kind;
    };
    const Row rows[] = {
        {"payload size", GX_INT_PAYLOAD_SIZE, sim::kPayloadSize, sim::kKindInteger},
        {"sensor width", GX_INT_WIDTH_MAX, sim::kSensorWidth, sim::kKindInteger},
        {"sensor height", GX_INT_HEIGHT_MAX, sim::kSensorHeight, sim::kKindInteger},
        {"offset x", GX_INT_OFFSET_X, sim::kOffsetX, sim::kKindInteger},
        {"offset y", GX_INT_OFFSET_Y, sim::kOffsetY, sim::kKindInteger},
        {"width", GX_INT_WIDTH, sim::kWidth, sim::kKindInteger},
        {"height", GX_INT_HEIGHT, sim::kHeight, sim::kKindInteger},
        {"first enumeration", GX_ENUM_A, sim::kEnumFirst, sim::kKindEnumeration},
        {"second enumeration", GX_ENUM_B, sim::kEnumSecond, sim::kKindEnumeration},
        {"acquisition start", GX_COMMAND_ACQUISITION_START, sim::kAcquisitionStart, sim::kKindCommand},
        {"acquisition stop", GX_COMMAND_ACQUISITION_STOP, sim::kAcquisitionStop, sim::kKindCommand},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.prog, r.stand_in) << r.name;
        EXPECT_EQ(sim::kind_of(r.prog), r.kind) << r.name;
    }
    EXPECT_EQ(GX_STATUS_SUCCESS, sim::kOk);
}

// Checks the names twice: first as two lists in the source, then as symbols in the built library.
TEST(CameraInterface, EntryPointNames)
{
    std::vector<std::string> prog;
// Turns the entry name into a string and ignores the parameters. The names are pushed in the order
// of the macro list.
#define CAMLIB_NAME(name, params) prog.push_back(#name);
    CAMLIB_ENTRY_POINTS(CAMLIB_NAME)
#undef CAMLIB_NAME
    const std::vector<std::string> stand_in(sim::kEntryPoints, sim::kEntryPoints + sim::kEntryPointCount);
    // Comparing whole vectors makes count and order matter as well as spelling, so a new entry
    // point must go at the same place in both lists.
    EXPECT_EQ(prog, stand_in);
    // And the stand-in exports each of them under that name.
    void* lib = dlopen(CAMSIM_PATH, RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the library's undefined functions at load, so an unresolved one shows up
    // here. The test must stop on a null handle, since the lookups below would then not be about
    // this library.
    ASSERT_NE(lib, nullptr) << dlerror();
    // A symbol found here proves the export but says nothing of its type; the static assertions
    // above cover that.
    for (const std::string& name : stand_in)
        EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    dlclose(lib);
}

}  // namespace
