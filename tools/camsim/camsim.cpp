// Camera library stand-in: the 57 entry points over a simulated camera that
// draws a device on a noisy background at a position given by the scene.
#include "camsim.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "camsim_abi.h"

// Answers the camera library's calls from one shared simulation and hands drawn frames to the
// registered callback. Each entry point builds a Call, which takes the lock, applies any
// configured delay and failure, gathers check results and logs the outcome. Starting acquisition
// launches a frame thread that renders from a copy of the settings and invokes the callback
// without the main lock. The lock order is cb_mutex before m, so code that holds m must let go of
// it before it takes cb_mutex. The camsim_ functions let a test change settings, ask for frames
// and read back the log.
#define CAMSIM_EXPORT extern "C" __attribute__((visibility("default")))

using namespace camsim_abi;

namespace {

// The single handle value in use. It is compared but never dereferenced, so it only has to be
// non-null and recognisable.
Handle const kHandle = reinterpret_cast<Handle>(uintptr_t(0x5eed0001));

// What a test can configure, through the environment or camsim_set. The frame thread copies the
// whole struct for each frame, so a change shows from the next frame that is prepared.
struct Settings {
    int cameras = 1;
    int sensor_w = 1280;
    int sensor_h = 1024;
    int fps = 30;
    bool device = true;
    int device_size = 100;
    // While set, head wins and the scene file is not read at all.
    bool head_set = false;
    long head[3] = {0, 0, 0};
    std::string scene_file;
    double target[2] = {0, 0};
    double scale = 1.0;
    uint32_t seed = 12345;
    // Keyed by entry point name without the "fail." prefix, optionally followed by a dot and a
    // feature in hex. The value is the status to return; zero is not stored, because setting zero
    // erases the entry.
    std::map<std::string, int> fail;
    std::map<std::string, int> delay;
    int frame_status = 0;
    bool frame_size_set = false;
    int frame_w = 0, frame_h = 0;
    bool frame_null = false;
    bool base_info_unterminated = false;
};

struct Sim {
    std::mutex m;  // everything below except the callback slot
    Settings s;
    int init_count = 0;
    bool open = false;
    int64_t roi[4] = {0, 0, 1280, 1024};  // offset x, offset y, width, height
    bool acquiring = false;
    std::vector<std::string> calls;
    std::vector<std::string> violations;
    std::map<std::string, int> counts;
    // The last position read in full from the scene file. It stays in use while the file is
    // missing or cannot be parsed.
    long last_head[3] = {0, 0, 0};

    // Frame thread.
    std::thread thread;
    bool thread_stop = false;
    // Frames asked for by camsim_trigger and not yet begun. While this is above zero the frame
    // thread does not wait for its schedule.
    int pending = 0;
    // Counts only frames for which a callback ran, whereas frame_id also advances for frames that
    // nobody received.
    uint64_t delivered = 0;
    uint64_t frame_id = 0;
    std::condition_variable cv;
    std::vector<uint8_t> last_frame;
    int last_w = 0, last_h = 0;

    // Held while the callback runs, so unregistering waits for a callback in flight.
    std::mutex cb_mutex;
    FrameCallback callback = nullptr;  // written under cb_mutex and m
    void* user = nullptr;
};

// A function-local static is built on first use, so env_init can reach it while the library's
// other statics are still being initialised.
Sim& sim()
{
    static Sim* s = new Sim();  // never destroyed: the frame thread is joined by the guard below
    return *s;
}

std::string fmt(const char* f, ...)
{
    // Longer text is cut to 511 characters plus the terminator, which bounds what a long argument
    // can add to the log.
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

std::string hex(int32_t v) { return fmt("0x%08X", unsigned(v)); }

void violation(Sim& S, const std::string& what) { S.violations.push_back(what); }

bool parse_size(const std::string& v, int& w, int& h)
{
    return std::sscanf(v.c_str(), "%dx%d", &w, &h) == 2;
}

// Applies one key and value, returning 0 when taken and -1 for an unknown key or a value that does
// not parse. Plain integers go through atoi, so text that is not a number counts as 0. Called with
// m held, except by from_environment, which works on its own copy.
int apply(Settings& s, const std::string& key, const std::string& value)
{
    const int iv = std::atoi(value.c_str());
    if (key == "cameras") s.cameras = iv;
    else if (key == "sensor") { if (!parse_size(value, s.sensor_w, s.sensor_h)) return -1; }
    else if (key == "fps") s.fps = iv;
    else if (key == "device") s.device = iv != 0;
    else if (key == "device_size") s.device_size = iv;
    else if (key == "head") {
        long x = 0, y = 0, z = 0;
        // Two numbers are enough, and z is then 0. An empty value is the regular way to drop the
        // fixed position and go back to the scene file, so it succeeds; other unreadable text also
        // drops it but returns -1.
        if (std::sscanf(value.c_str(), "%ld %ld %ld", &x, &y, &z) < 2) { s.head_set = false; return value.empty() ? 0 : -1; }
        s.head[0] = x; s.head[1] = y; s.head[2] = z; s.head_set = true;
    }
    else if (key == "scene_file") s.scene_file = value;
    else if (key == "target") { if (std::sscanf(value.c_str(), "%lf %lf", &s.target[0], &s.target[1]) != 2) return -1; }
    else if (key == "scale") s.scale = std::atof(value.c_str());
    else if (key == "seed") s.seed = uint32_t(std::strtoul(value.c_str(), nullptr, 0));
    else if (key.rfind("fail.", 0) == 0) { if (iv) s.fail[key.substr(5)] = iv; else s.fail.erase(key.substr(5)); }
    else if (key.rfind("delay.", 0) == 0) { if (iv) s.delay[key.substr(6)] = iv; else s.delay.erase(key.substr(6)); }
    else if (key == "frame_status") s.frame_status = iv;
    else if (key == "frame_size") { s.frame_size_set = !value.empty() && parse_size(value, s.frame_w, s.frame_h); if (!value.empty() && !s.frame_size_set) return -1; }
    else if (key == "frame_null") s.frame_null = iv != 0;
    else if (key == "base_info_unterminated") s.base_info_unterminated = iv != 0;
    else return -1;
    return 0;
}

Settings from_environment()
{
    // Starts from the defaults and ignores the results of apply, so a bad entry leaves loading the
    // library unaffected. The options come last and can override the separate scene, target and
    // scale variables.
    Settings s;
    if (const char* f = std::getenv("BREVIX_CAMSIM_SCENE")) s.scene_file = f;
    if (const char* t = std::getenv("BREVIX_CAMSIM_TARGET")) apply(s, "target", t);
    if (const char* k = std::getenv("BREVIX_CAMSIM_SCALE")) apply(s, "scale", k);
    if (const char* o = std::getenv("BREVIX_CAMSIM_OPTIONS")) {
        std::stringstream ss(o);
        std::string item;
        // Items are split at semicolons and then at the first equals sign:
        // "fps=60;fail.GXOpenDevice=-5" sets fps to 60 and makes GXOpenDevice return -5. An item
        // without an equals sign is skipped.
        while (std::getline(ss, item, ';')) {
            const auto eq = item.find('=');
            if (eq != std::string::npos)
                apply(s, item.substr(0, eq), item.substr(eq + 1));
        }
    }
    return s;
}

struct EnvInit {
    // Runs while the library is being loaded, so the environment is in force before the first
    // entry point is called.
    EnvInit() { sim().s = from_environment(); }
} env_init;

// Status for one call: a fault by setting, after an optional delay. Called with m held.
int fault(Sim& S, const std::string& name, int32_t feature = 0, bool with_feature = false)
{
    auto d = S.s.delay.find(name);
    if (d != S.s.delay.end()) {
        S.m.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(d->second));
        S.m.lock();
    }
    // Looked up after the delay, so a failure that is set while the call sleeps still counts. The
    // most specific key wins: the name with the feature in lower-case hex, then in upper-case hex,
    // then the bare name, which covers every feature of that call.
    if (with_feature) {
        auto f = S.s.fail.find(name + "." + fmt("0x%08x", unsigned(feature)));
        if (f != S.s.fail.end()) return f->second;
        f = S.s.fail.find(name + "." + fmt("0x%08X", unsigned(feature)));
        if (f != S.s.fail.end()) return f->second;
    }
    auto f = S.s.fail.find(name);
    return f != S.s.fail.end() ? f->second : 0;
}

Status record(Sim& S, const std::string& name, const std::string& args, Status rc)
{
    // Written when the call finishes, so the log is in order of completion. Refused and failed
    // calls are logged and counted like successful ones.
    S.calls.push_back(name + "(" + args + ") -> " + std::to_string(rc));
    S.counts[name]++;
    return rc;
}

// Common checks of a device call. Called with m held; 0 when the call may go on.
Status device_checks(Sim& S, const char* name, Handle h)
{
    // Checked before the handle, so a call made before initialisation reports that cause alone,
    // whatever handle it passes.
    if (S.init_count == 0) {
        violation(S, std::string(name) + " before GXInitLib");
        return kBadCall;
    }
    if (!S.open || h != kHandle) {
        violation(S, std::string(name) + " with a handle that is not open");
        return kBadHandle;
    }
    return 0;
}

// ---- Frames ----

uint32_t xorshift(uint32_t& st)
{
    st ^= st << 13;
    st ^= st >> 17;
    st ^= st << 5;
    return st;
}

void read_scene_file(Sim& S)
{
    if (S.s.head_set || S.s.scene_file.empty())
        return;
    // Opened again for every frame, so another process can move the head while acquisition runs.
    // All three numbers must parse before last_head changes; a half-written file therefore cannot
    // produce a mixed position.
    std::ifstream in(S.s.scene_file);
    long x, y, z;
    if (in >> x >> y >> z) {
        S.last_head[0] = x;
        S.last_head[1] = y;
        S.last_head[2] = z;
    }
}

void fill(std::vector<uint8_t>& px, int w, int h, int x0, int y0, int x1, int y1, uint8_t v)
{
    // The right and bottom edges are exclusive, and the rectangle is clipped to the image. Callers
    // may pass coordinates that are partly or wholly outside it.
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
            px[size_t(y) * size_t(w) + size_t(x)] = v;
}

// Noise, then a dark body with bright pads on its left and right and a bright
// mark near one corner only, so a match is unique.
void render(std::vector<uint8_t>& px, int w, int h, const Settings& s, const long head[3], uint64_t frame_id)
{
    // The noise depends only on the seed and the frame number. As camsim_reset puts the number
    // back to 0, a repeated run with the same seed gets the same noise.
    uint32_t st = s.seed * 2654435761u ^ uint32_t(frame_id * 40503u) ^ 0x9e3779b9u;
    // A xorshift generator never leaves zero, which would make the background perfectly flat.
    if (st == 0) st = 1;
    for (auto& p : px)
        p = uint8_t(110 + xorshift(st) % 37);
    if (!s.device)
        return;
    // The device appears at the image centre plus the distance from head to target, scaled to
    // pixels. With target x 10, head x 0, scale 2 and width 1280, cx is 640 + 20 = 660. Moving the
    // head towards the target brings the device to the centre.
    const double cx = w / 2.0 + (s.target[0] - double(head[0])) * s.scale;
    const double cy = h / 2.0 + (s.target[1] - double(head[1])) * s.scale;
    // A centre outside the image leaves only noise, even if an edge of the body would still be
    // visible. Writing the test as a negation also sends a NaN centre this way.
    if (!(cx >= 0 && cx < w && cy >= 0 && cy < h))
        return;
    const int b = s.device_size;
    // For a centre of 660, 512 and size 100 the body spans 610 to 710 across and 462 to 562 down.
    const int left = int(std::lround(cx)) - b / 2, top = int(std::lround(cy)) - b / 2;
    fill(px, w, h, left, top, left + b, top + b, 35);
    const int pads = 5, pad_h = std::max(2, b / 12), pad_w = std::max(3, b / 8);
    for (int i = 0; i < pads; ++i) {
        // Spaces the pads evenly, leaving a gap at both ends. With top 462 and size 100 the first
        // pad is centred at 462 + 100 / 6 = 478 and, being 8 high, starts at 474.
        const int py = top + (i + 1) * b / (pads + 1) - pad_h / 2;
        fill(px, w, h, left - pad_w, py, left, py + pad_h, 225);
        fill(px, w, h, left + b, py, left + b + pad_w, py + pad_h, 225);
    }
    const int mk = std::max(4, b / 7);
    // With left 610, top 462 and size 100 this square covers 620 to 634 across and 472 to 486
    // down. It has no counterpart in the other corners, which is what tells the orientations
    // apart.
    fill(px, w, h, left + b / 10, top + b / 10, left + b / 10 + mk, top + b / 10 + mk, 240);
    fill(px, w, h, left + b / 2, top + b - b / 5, left + b - b / 10, top + b - b / 5 + std::max(2, b / 25), 200);
}

// Body of the frame thread. It holds m while waiting, choosing settings and updating results, and
// gives it up for rendering and for the callback, so other calls can proceed during the slow
// parts.
void frame_loop()
{
    Sim& S = sim();
    std::vector<uint8_t> px;
    std::unique_lock<std::mutex> lk(S.m);
    auto next = std::chrono::steady_clock::now();
    while (!S.thread_stop) {
        if (S.pending == 0) {
            if (S.s.fps > 0) {
                // The deadline advances by a fixed step, 33333 microseconds at 30 fps, instead of
                // being counted from now, so rendering time does not lower the rate. A trigger
                // ends the wait early.
                next += std::chrono::microseconds(1000000 / S.s.fps);
                S.cv.wait_until(lk, next, [&] { return S.thread_stop || S.pending > 0; });
                if (S.thread_stop) break;
                const auto now = std::chrono::steady_clock::now();
                // After a stall of more than a second the schedule restarts from now; otherwise
                // the loop would send a burst of frames to catch up.
                if (now > next + std::chrono::seconds(1)) next = now;
            } else {
                // With fps at zero or below there is no schedule, and frames come only from
                // camsim_trigger. This gives a test exact control over when an image appears.
                S.cv.wait(lk, [&] { return S.thread_stop || S.pending > 0; });
                if (S.thread_stop) break;
            }
        }
        if (S.pending > 0) S.pending--;

        read_scene_file(S);
        // Settings, head position, area and number are all taken under m, so one frame is
        // consistent in itself even if a test changes values while it is being drawn.
        const Settings s = S.s;
        const long head[3] = {s.head_set ? s.head[0] : S.last_head[0], s.head_set ? s.head[1] : S.last_head[1],
                              s.head_set ? s.head[2] : S.last_head[2]};
        const int rw = int(S.roi[2]), rh = int(S.roi[3]);
        const uint64_t id = ++S.frame_id;
        lk.unlock();

        px.assign(size_t(rw) * size_t(rh), 0);
        render(px, rw, rh, s, head, id);
        FrameRecord rec{};
        rec.status = s.frame_status;
        rec.width = s.frame_size_set ? s.frame_w : rw;
        rec.height = s.frame_size_set ? s.frame_h : rh;
        // Multiplied in 64 bits and then cut to 32, so an absurd size wraps without signed
        // overflow: a claimed 100000 by 100000 is reported as 1410065408.
        rec.image_size = int32_t(uint32_t(int64_t(rec.width) * int64_t(rec.height)));
        rec.frame_id = id;
        rec.timestamp = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        std::vector<uint8_t> big;
        const int64_t claimed = int64_t(rec.width) * int64_t(rec.height);
        // A claimed 2000 by 2000 needs 4000000 bytes, more than the 1310720 of a full 1280 by 1024
        // area, so it is rendered separately at that size. A claim that fits within the area's
        // buffer uses that buffer.
        if (claimed > int64_t(px.size()) && claimed <= (int64_t(64) << 20)) {
            // A larger frame than the area of interest: real pixels for all of it.
            big.assign(size_t(claimed), 0);
            render(big, rec.width, rec.height, s, head, id);
            rec.pixels = big.data();
        } else {
            // Claims beyond 64 MiB get only the area's pixels: reading on is the program's fault.
            rec.pixels = px.data();
        }
        if (s.frame_null) rec.pixels = nullptr;

        bool called = false;
        {
            // Held across the callback, so whoever takes cb_mutex knows that no callback is
            // running. The slot is read under m, but m is released before the call, because the
            // callback may itself enter the library and need it.
            std::lock_guard<std::mutex> cb(S.cb_mutex);
            FrameCallback fn = nullptr;
            {
                std::lock_guard<std::mutex> g(S.m);
                fn = S.callback;
                rec.user = S.user;
            }
            if (fn) {
                fn(reinterpret_cast<GX_FRAME_CALLBACK_PARAM*>(&rec));
                called = true;
            }
        }
        lk.lock();
        if (called) {
            S.delivered++;
            // Keeps what was drawn, even when frame_null made the callback see a null pointer, so
            // camsim_frame can still show it.
            S.last_frame = big.empty() ? px : big;
            S.last_w = big.empty() ? rw : rec.width;
            S.last_h = big.empty() ? rh : rec.height;
        }
        // Wakes camsim_trigger, which waits for the delivered count to rise.
        S.cv.notify_all();
    }
}

// Starts the frame thread. Called with m held.
void start_thread(Sim& S)
{
    // Assigning to a std::thread that is still joinable ends the process, so a thread that already
    // runs is left alone.
    if (S.thread.joinable())
        return;
    S.thread_stop = false;
    S.thread = std::thread(frame_loop);
}

// Ends the frame thread and waits for it. Called with m held (released while waiting).
void stop_thread(Sim& S, std::unique_lock<std::mutex>& lk)
{
    if (!S.thread.joinable())
        return;
    // A thread cannot join itself. The attempt is recorded and the thread keeps running.
    if (S.thread.get_id() == std::this_thread::get_id()) {
        violation(S, "camera library called from its own frame callback to stop");
        return;
    }
    S.thread_stop = true;
    S.pending = 0;
    S.cv.notify_all();
    // Moved out before m is released, so other callers see no joinable thread during the join and
    // do not try to join it too. It also ends a wait in camsim_trigger. The lock has to be dropped
    // because the frame thread needs m to leave its loop.
    std::thread t = std::move(S.thread);
    lk.unlock();
    t.join();
    lk.lock();
    // Cleared under the lock again, so the flag does not stop a thread started later.
    S.thread_stop = false;
}

struct Guard {
    ~Guard()
    {
        // Unloading the library with acquisition running: end the frame thread first.
        Sim& S = sim();
        std::unique_lock<std::mutex> lk(S.m);
        stop_thread(S, lk);
    }
} guard;

void copy_text(char* dst, size_t n, const char* src, bool terminate)
{
    // Without termination the rest of the field is filled with X and holds no zero: "bench" in 8
    // bytes becomes "benchXXX". With termination the last byte is zero even if the text had to be
    // cut.
    std::memset(dst, terminate ? 0 : 'X', n);
    std::memcpy(dst, src, std::min(n, std::strlen(src)));
    if (terminate) dst[n - 1] = 0;
}

// One call of an entry point: the simulation under its lock, the status so far
// (a fault by setting, after its delay) and the record of the call at its end.
class Call {
public:
    explicit Call(const char* name, Feature feature = 0, bool with_feature = false)
        : sim_(sim()), lock_(sim_.m), name_(name), rc_(fault(sim_, name, feature, with_feature))
    {
    }
    Sim& S() { return sim_; }
    // Held for the whole call; stop_thread and the callback slot let go of it for a while.
    std::unique_lock<std::mutex>& lock() { return lock_; }
    // Checks do not end a call, so one call can record several violations. An entry point must
    // therefore test this before it writes through caller pointers or changes state.
    bool ok() const { return rc_ == 0; }
    // The first failure stays: a fault by setting wins over a refusal.
    void fail(Status code)
    {
        if (rc_ == 0)
            rc_ = code;
    }
    // What the caller passed wrongly: noted, and the call fails with `code`.
    void refuse(const std::string& what, Status code)
    {
        violation(sim_, what);
        fail(code);
    }
    // Noted only; the call goes on.
    void note(const std::string& what) { violation(sim_, what); }
    void needs_init()
    {
        if (sim_.init_count == 0)
            refuse(std::string(name_) + " before GXInitLib", kBadCall);
    }
    // Initialised, and `h` is the open device.
    void needs_device(Handle h)
    {
        // device_checks has already noted the violation, so this only sets the status; refuse
        // would record it twice.
        if (Status c = device_checks(sim_, name_, h))
            fail(c);
    }
    Status done(const std::string& args) { return record(sim_, name_, args, rc_); }

private:
    // The order of these members matters: they are initialised as declared, and rc_ comes from
    // fault, which needs the lock already taken by lock_.
    Sim& sim_;
    std::unique_lock<std::mutex> lock_;
    const char* name_;
    Status rc_;
};

// Waits for a callback in flight (it runs under cb_mutex), then clears the slot.
void clear_callback(Call& c)
{
    Sim& S = c.S();
    // The frame thread takes cb_mutex first and m second. Waiting for cb_mutex with m still held
    // would deadlock against a callback about to be looked up.
    c.lock().unlock();
    std::lock_guard<std::mutex> cbl(S.cb_mutex);
    c.lock().lock();
    S.callback = nullptr;
    S.user = nullptr;
}

}  // namespace

// ---- The eleven entry points the program calls, and the unregistering one ----

CAMSIM_EXPORT Status GXInitLib()
{
    Call c("GXInitLib");
    // Calls are counted, but any value above zero means initialised, and a single GXCloseLib sets
    // it back to 0.
    if (c.ok()) c.S().init_count++;
    return c.done("");
}

CAMSIM_EXPORT Status GXCloseLib()
{
    Call c("GXCloseLib");
    Sim& S = c.S();
    if (S.init_count == 0) c.refuse("GXCloseLib without GXInitLib", kBadCall);
    if (S.open) c.note("GXCloseLib with the device open");
    if (c.ok()) {
        stop_thread(S, c.lock());
        S.init_count = 0;
    }
    return c.done("");
}

CAMSIM_EXPORT Status GXUpdateDeviceList(uint32_t* num, uint32_t timeout)
{
    Call c("GXUpdateDeviceList");
    c.needs_init();
    if (!num) c.refuse("GXUpdateDeviceList: null count", kBadParameter);
    else if (*num != 0) c.note("GXUpdateDeviceList: count not preset to 0");
    // A negative camera setting is reported as 0. On failure the caller's count is left as it was.
    if (c.ok()) *num = uint32_t(std::max(0, c.S().s.cameras));
    return c.done(fmt("num=%u, timeout=%u", num ? *num : 0u, timeout));
}

CAMSIM_EXPORT Status GXOpenDevice(GX_OPEN_PARAM* record, Handle* h)
{
    const OpenParam* p = reinterpret_cast<const OpenParam*>(record);
    Call c("GXOpenDevice");
    Sim& S = c.S();
    std::string args = "null";
    if (p) args = fmt("content=\"%s\", open_mode=%d, access_mode=%d", p->content ? p->content : "(null)",
                      p->open_mode, p->access_mode);
    c.needs_init();
    if (!p || !h || !p->content)
        c.refuse("GXOpenDevice: null parameter", kBadParameter);
    else if (p->open_mode != kOpenByIndex || p->access_mode != kAccessExclusive || std::strcmp(p->content, "1") != 0)
        c.refuse("GXOpenDevice: unexpected open parameters " + args, kBadParameter);
    // These two are states of the camera, not mistakes in the parameters, so they set a status
    // without recording a violation.
    if (c.ok() && S.s.cameras < 1) c.fail(kNoDevice);
    if (c.ok() && S.open) c.fail(kBadAccess);
    if (c.ok()) {
        S.open = true;
        // Each open starts with the whole sensor, so a changed sensor setting reaches the area of
        // interest only here.
        S.roi[0] = S.roi[1] = 0;
        S.roi[2] = S.s.sensor_w;
        S.roi[3] = S.s.sensor_h;
        *h = kHandle;
    }
    return c.done(args);
}

CAMSIM_EXPORT Status GXGetAllDeviceBaseInfo(GX_DEVICE_BASE_INFO* records, size_t* size)
{
    BaseInfo* info = reinterpret_cast<BaseInfo*>(records);
    Call c("GXGetAllDeviceBaseInfo");
    Sim& S = c.S();
    // The caller must pass exactly this many bytes, neither more nor less. With no cameras the
    // size is 0 and a null buffer is accepted, though the size pointer is still required.
    const size_t want = size_t(std::max(0, S.s.cameras)) * sizeof(BaseInfo);
    const std::string args = fmt("buffer=%s, size=%zu", info ? "set" : "null", size ? *size : size_t(0));
    c.needs_init();
    if (!size || (want > 0 && !info))
        c.refuse("GXGetAllDeviceBaseInfo: null parameter", kBadParameter);
    else if (*size != want)
        c.refuse(fmt("GXGetAllDeviceBaseInfo: size %zu, expected %zu", *size, want), kBadParameter);
    if (c.ok()) {
        const bool term = !S.s.base_info_unterminated;
        for (int i = 0; i < S.s.cameras; ++i) {
            BaseInfo& r = info[i];
            std::memset(&r, 0, sizeof r);
            copy_text(r.vendor_name, sizeof r.vendor_name, "Camsim Works", term);
            copy_text(r.model_name, sizeof r.model_name, "CS-1280M", term);
            // Numbering starts at 1: the first camera gets serial "CS000001" and device id
            // "camsim-1".
            copy_text(r.serial_number, sizeof r.serial_number, fmt("CS%06d", i + 1).c_str(), term);
            copy_text(r.display_name, sizeof r.display_name, "Camsim CS-1280M", term);
            copy_text(r.device_id, sizeof r.device_id, fmt("camsim-%d", i + 1).c_str(), term);
            copy_text(r.user_id, sizeof r.user_id, "bench", term);
            r.access_status = 1;
            r.device_class = 2;
        }
    }
    return c.done(args);
}

CAMSIM_EXPORT Status GXGetEnum(Handle h, Feature f, int64_t* v)
{
    Call c("GXGetEnum", f, true);
    c.needs_device(h);
    if (!v) c.refuse("GXGetEnum: null value", kBadParameter);
    if (c.ok()) *v = (f == kEnumFirst) ? 0 : 1;
    return c.done("feature=" + hex(f));
}

CAMSIM_EXPORT Status GXGetInt(Handle h, Feature f, int64_t* v)
{
    Call c("GXGetInt", f, true);
    Sim& S = c.S();
    c.needs_device(h);
    if (!v) c.refuse("GXGetInt: null value", kBadParameter);
    int64_t value = 0;
    switch (f) {
    // One byte per pixel, so 1280 by 1024 gives 1310720. It follows the area of interest, not the
    // sensor.
    case kPayloadSize: value = S.roi[2] * S.roi[3]; break;
    case kSensorWidth: value = S.s.sensor_w; break;
    case kSensorHeight: value = S.s.sensor_h; break;
    case kOffsetX: value = S.roi[0]; break;
    case kOffsetY: value = S.roi[1]; break;
    case kWidth: value = S.roi[2]; break;
    case kHeight: value = S.roi[3]; break;
    default: c.refuse("GXGetInt: unknown feature " + hex(f), kNotImplemented);
    }
    if (c.ok()) *v = value;
    return c.done("feature=" + hex(f) + fmt(" -> %" PRId64, c.ok() ? value : int64_t(0)));
}

CAMSIM_EXPORT Status GXSetInt(Handle h, Feature f, int64_t v)
{
    Call c("GXSetInt", f, true);
    Sim& S = c.S();
    c.needs_device(h);
    if (c.ok() && S.acquiring) c.refuse("GXSetInt during acquisition", kBadAccess);
    int64_t r[4] = {S.roi[0], S.roi[1], S.roi[2], S.roi[3]};
    int idx = -1;
    switch (f) {
    case kOffsetX: idx = 0; break;
    case kOffsetY: idx = 1; break;
    case kWidth: idx = 2; break;
    case kHeight: idx = 3; break;
    default: c.refuse("GXSetInt: unexpected feature " + hex(f), kNotImplemented);
    }
    // The new value is tried together with the three others as they stand, so the order of calls
    // matters. On a 1280 wide sensor with width still 1280, offset 16 fails because 16 + 1280
    // exceeds it; after width 640, offsets up to 640 are accepted.
    if (c.ok() && idx >= 0) {
        r[idx] = v;
        if (idx < 2 && v % 16 != 0)
            c.refuse(fmt("GXSetInt: offset %" PRId64 " is not a multiple of 16", v), kOutOfRange);
        // The camera refuses an area that leaves the sensor.
        if (r[0] < 0 || r[1] < 0 || r[2] < 1 || r[3] < 1 || r[0] + r[2] > S.s.sensor_w || r[1] + r[3] > S.s.sensor_h)
            c.fail(kOutOfRange);
        if (c.ok()) S.roi[idx] = v;
    }
    return c.done("feature=" + hex(f) + fmt(", value=%" PRId64, v));
}

CAMSIM_EXPORT Status GXSendCommand(Handle h, Feature f)
{
    Call c("GXSendCommand", f, true);
    Sim& S = c.S();
    c.needs_device(h);
    if (c.ok()) {
        if (f == kAcquisitionStart) {
            // A second start fails, while a stop without a running acquisition succeeds.
            if (S.acquiring) c.fail(kBadCall);
            else {
                S.acquiring = true;
                start_thread(S);
            }
        } else if (f == kAcquisitionStop) {
            S.acquiring = false;
            stop_thread(S, c.lock());
        } else {
            c.refuse("GXSendCommand: unexpected command " + hex(f), kNotImplemented);
        }
    }
    return c.done("feature=" + hex(f));
}

#ifndef CAMSIM_WITHOUT_REGISTER_CAPTURE
CAMSIM_EXPORT Status GXRegisterCaptureCallback(Handle h, void* user, FrameCallback cb)
{
    Call c("GXRegisterCaptureCallback");
    Sim& S = c.S();
    c.needs_device(h);
    if (!cb) c.refuse("GXRegisterCaptureCallback: null callback", kBadParameter);
    // The slot holds one callback; a second registration fails until the first is removed.
    if (c.ok() && S.callback) c.fail(kBadCall);
    if (c.ok()) {
        // Takes the locks in the frame thread's order, as clear_callback does, and stores both
        // values under them, so a callback is never paired with another registration's user
        // pointer.
        c.lock().unlock();
        std::lock_guard<std::mutex> cbl(S.cb_mutex);
        c.lock().lock();
        S.callback = cb;
        S.user = user;
    }
    return c.done(fmt("user=%p, callback=%s", user, cb ? "set" : "null"));
}
#endif

CAMSIM_EXPORT Status GXUnregisterCaptureCallback(Handle h)
{
    Call c("GXUnregisterCaptureCallback");
    c.needs_device(h);
    if (c.ok()) {
        // Only noted: the frame thread keeps running and numbering frames, with nobody to receive
        // them.
        if (c.S().acquiring) c.note("GXUnregisterCaptureCallback during acquisition");
        // Once this returns no callback runs.
        clear_callback(c);
    }
    return c.done("");
}

CAMSIM_EXPORT Status GXCloseDevice(Handle h)
{
    Call c("GXCloseDevice");
    Sim& S = c.S();
    c.needs_device(h);
    if (c.ok()) {
        if (S.callback) c.note("GXCloseDevice with the capture callback registered");
        S.acquiring = false;
        // The thread is stopped before the slot is cleared and the device marked closed, so no new
        // frame is produced for a closed device.
        stop_thread(S, c.lock());
        clear_callback(c);
        S.open = false;
    }
    return c.done("");
}

// ---- Bound but never called by the program: recorded only ----

namespace {
Status unused(const char* name)
{
    // The call still passes through fault, so a configured delay or status applies here too and
    // replaces kNotImplemented.
    Call c(name);
    c.fail(kNotImplemented);
    return c.done("");
}
}  // namespace

#define CAMSIM_UNUSED(name, params) CAMSIM_EXPORT Status name params { return unused(#name); }
CAMSIM_UNUSED(GXExportConfigFile, (Handle, const char*))
CAMSIM_UNUSED(GXExportConfigFileW, (Handle, const wchar_t*))
CAMSIM_UNUSED(GXFlushEvent, (Handle))
CAMSIM_UNUSED(GXFlushQueue, (Handle))
CAMSIM_UNUSED(GXGetBool, (Handle, Feature, Flag*))
CAMSIM_UNUSED(GXGetBuffer, (Handle, Feature, uint8_t*, size_t*))
CAMSIM_UNUSED(GXGetBufferLength, (Handle, Feature, size_t*))
CAMSIM_UNUSED(GXGetDeviceIPInfo, (uint32_t, GX_DEVICE_IP_INFO*))
CAMSIM_UNUSED(GXGetDevicePersistentIpAddress, (Handle, char*, size_t*, char*, size_t*, char*, size_t*))
CAMSIM_UNUSED(GXGetEnumDescription, (Handle, Feature, GX_ENUM_DESCRIPTION*, size_t*))
CAMSIM_UNUSED(GXGetEnumEntryNums, (Handle, Feature, uint32_t*))
CAMSIM_UNUSED(GXGetEventNumInQueue, (Handle, uint32_t*))
CAMSIM_UNUSED(GXGetFeatureName, (Handle, Feature, char*, size_t*))
CAMSIM_UNUSED(GXGetFloat, (Handle, Feature, double*))
CAMSIM_UNUSED(GXGetFloatRange, (Handle, Feature, GX_FLOAT_RANGE*))
CAMSIM_UNUSED(GXGetImage, (Handle, GX_FRAME_DATA*, uint32_t))
CAMSIM_UNUSED(GXGetIntRange, (Handle, Feature, GX_INT_RANGE*))
CAMSIM_UNUSED(GXGetLastError, (Status*, char*, size_t*))
CAMSIM_UNUSED(GXGetOptimalPacketSize, (Handle, uint32_t*))
CAMSIM_UNUSED(GXGetString, (Handle, Feature, char*, size_t*))
CAMSIM_UNUSED(GXGetStringLength, (Handle, Feature, size_t*))
CAMSIM_UNUSED(GXGetStringMaxLength, (Handle, Feature, size_t*))
CAMSIM_UNUSED(GXGigEForceIp, (const char*, const char*, const char*, const char*))
CAMSIM_UNUSED(GXGigEIpConfiguration, (const char*, int32_t, const char*, const char*, const char*, const char*))
CAMSIM_UNUSED(GXGigEResetDevice, (const char*, int32_t))
CAMSIM_UNUSED(GXImportConfigFile, (Handle, const char*, Flag))
CAMSIM_UNUSED(GXImportConfigFileW, (Handle, const wchar_t*, Flag))
CAMSIM_UNUSED(GXIsImplemented, (Handle, Feature, Flag*))
CAMSIM_UNUSED(GXIsReadable, (Handle, Feature, Flag*))
CAMSIM_UNUSED(GXIsWritable, (Handle, Feature, Flag*))
CAMSIM_UNUSED(GXOpenDeviceByIndex, (uint32_t, Handle*))
CAMSIM_UNUSED(GXReadRemoteDevicePort, (Handle, uint64_t, void*, size_t*))
CAMSIM_UNUSED(GXRegisterDeviceOfflineCallback, (Handle, void*, OfflineCallback, EventCallbackHandle*))
CAMSIM_UNUSED(GXRegisterFeatureCallback, (Handle, void*, FeatureCallback, Feature, FeatureCallbackHandle*))
CAMSIM_UNUSED(GXSetAcqusitionBufferNumber, (Handle, uint64_t))
CAMSIM_UNUSED(GXSetBool, (Handle, Feature, Flag))
CAMSIM_UNUSED(GXSetBuffer, (Handle, Feature, const uint8_t*, size_t))
CAMSIM_UNUSED(GXSetDevicePersistentIpAddress, (Handle, const char*, const char*, const char*))
CAMSIM_UNUSED(GXSetEnum, (Handle, Feature, int64_t))
CAMSIM_UNUSED(GXSetFloat, (Handle, Feature, double))
CAMSIM_UNUSED(GXSetString, (Handle, Feature, const char*))
CAMSIM_UNUSED(GXUnregisterDeviceOfflineCallback, (Handle, EventCallbackHandle))
CAMSIM_UNUSED(GXUnregisterFeatureCallback, (Handle, Feature, FeatureCallbackHandle))
CAMSIM_UNUSED(GXUpdateAllDeviceList, (uint32_t*, uint32_t))
CAMSIM_UNUSED(GXWriteRemoteDevicePort, (Handle, uint64_t, const void*, size_t*))
#undef CAMSIM_UNUSED

#ifdef CAMSIM_WITHOUT_REGISTER_CAPTURE
// Declared only, for the check below: this build does not export it.
extern "C" Status GXRegisterCaptureCallback(Handle h, void* user, FrameCallback cb);
#endif

// Each export has exactly the type of the interface's table.
#define CAMSIM_CHECK(name, params) \
    static_assert(std::is_same<decltype(&::name), fn::name>::value, #name " differs from its type in camsim_abi.h");
// Expands the interface's list into one compile-time comparison per entry point, so a wrong
// signature stops the build instead of failing at run time.
CAMSIM_ENTRY_POINTS(CAMSIM_CHECK)
#undef CAMSIM_CHECK


// ---- Control ----

CAMSIM_EXPORT int camsim_set(const char* key, const char* value)
{
    Sim& S = sim();
    std::lock_guard<std::mutex> lk(S.m);
    return apply(S.s, key ? key : "", value ? value : "");
}

CAMSIM_EXPORT int camsim_get(const char* key, char* buf, int len)
{
    Sim& S = sim();
    std::string out;
    {
        std::lock_guard<std::mutex> lk(S.m);
        const std::string k = key ? key : "";
        if (k == "calls") {
            for (const auto& c : S.calls) out += c + "\n";
        } else if (k == "violations") {
            for (const auto& v : S.violations) out += v + "\n";
        } else if (k == "state") {
            out = fmt("init=%d open=%d acquiring=%d callback=%d thread=%d roi=%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64,
                      S.init_count, int(S.open), int(S.acquiring), int(S.callback != nullptr), int(S.thread.joinable()),
                      S.roi[0], S.roi[1], S.roi[2], S.roi[3]);
        } else if (k == "delivered") {
            out = std::to_string(S.delivered);
        } else if (k.rfind("count.", 0) == 0) {
            // Uses find so that asking about a call that never happened gives 0 without adding an
            // entry.
            auto it = S.counts.find(k.substr(6));
            out = std::to_string(it == S.counts.end() ? 0 : it->second);
        } else {
            return -1;
        }
    }
    // The result is the full length even when the text is cut: 20 characters into a buffer of 8
    // store 7 plus the terminator and return 20. A null buffer can thus be used to ask for the
    // size first.
    if (buf && len > 0) {
        const size_t n = std::min(out.size(), size_t(len - 1));
        std::memcpy(buf, out.data(), n);
        buf[n] = 0;
    }
    return int(out.size());
}

CAMSIM_EXPORT int camsim_trigger(int frames, int timeout_ms)
{
    Sim& S = sim();
    std::unique_lock<std::mutex> lk(S.m);
    if (!S.thread.joinable() || frames <= 0)
        return 0;
    // Counts every frame delivered from here on, scheduled ones included. From 10, a request for 3
    // waits until 13, the timeout or the end of the thread, and the result may be below or above
    // 3. Without a callback the count does not move.
    const uint64_t start = S.delivered;
    S.pending += frames;
    S.cv.notify_all();
    S.cv.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                  [&] { return S.delivered >= start + uint64_t(frames) || !S.thread.joinable(); });
    return int(S.delivered - start);
}

CAMSIM_EXPORT int camsim_frame(unsigned char* buf, int len, int* width, int* height)
{
    Sim& S = sim();
    std::lock_guard<std::mutex> lk(S.m);
    if (width) *width = S.last_w;
    if (height) *height = S.last_h;
    // Copies at most len bytes but returns the full size, so a null buffer only asks for the
    // dimensions and size. All are 0 until a frame has been delivered.
    if (buf && len > 0)
        std::memcpy(buf, S.last_frame.data(), std::min(S.last_frame.size(), size_t(len)));
    return int(S.last_frame.size());
}

CAMSIM_EXPORT void camsim_reset()
{
    Sim& S = sim();
    std::unique_lock<std::mutex> lk(S.m);
    // The thread goes first, so that no frame is in progress while the counters and buffers below
    // are cleared.
    stop_thread(S, lk);
    lk.unlock();
    {
        std::lock_guard<std::mutex> cbl(S.cb_mutex);
        // Taken inside cb_mutex to keep the lock order, and held until the function ends, so the
        // remaining resets are also done under m.
        lk.lock();
        S.callback = nullptr;
        S.user = nullptr;
    }
    // Drops everything set through camsim_set and reads the environment afresh.
    S.s = from_environment();
    S.init_count = 0;
    S.open = false;
    S.acquiring = false;
    S.calls.clear();
    S.violations.clear();
    S.counts.clear();
    S.pending = 0;
    S.delivered = 0;
    S.frame_id = 0;
    S.last_frame.clear();
    S.last_w = S.last_h = 0;
    S.last_head[0] = S.last_head[1] = S.last_head[2] = 0;
}
