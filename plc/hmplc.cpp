/*
 * Sends the PLC's requests through a single gate and keeps an image of its registers in the
 * key-value store. A register request passes the checks of checked_rw(); _rw_() then holds
 * transaction_mutex, hands the frame to the transport thread by signal and sleeps until the
 * exchange has ended. The update methods read the PLC into the image and signal what changed, the
 * get methods answer from the image alone, and the set methods change the image before they write.
 * init() has to run before a port can be opened, and the gate refuses requests until activate()
 * has run.
 */
#include "hmplc.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>
#include <cstdlib>
#include <sched.h>
#include <utility>

#include "entrytimer.h"
#include "fp0r.h"
#include "frames.h"
#include "hmlog.h"
#include "kv_db.h"
#include "plclists.h"
#include "plcmap.h"

// Held for the whole of an exchange. activate(), deactivate() and uninit() take it as well, so
// they wait for a running exchange to end before they touch the link or the transport pointers.
// Where both are needed, it is locked before transport_mutex.
QMutex transaction_mutex;
HmPlc* plc_instance = nullptr;

namespace {

// The gate's last resort; the transport ends every exchange within ~1 s.
constexpr int kGateWaitMs = 1000000;

const QString kPlcGroup = QStringLiteral("PLC");
const QString kInvalidData = QStringLiteral("invalid data");

// Compare, store and the bit comparison of one image entry run under this
// lock, so two threads changing bits of one word cannot lose either change.
// Never held across an exchange or while a signal is emitted.
QMutex image_mutex;

// Logs under the function name passed in, so that a helper shared by the three register kinds can
// still report as, say, HmPlc::get_CR.
template <typename... Args>
void plog(spdlog::level::level_enum lvl, const char* func, int line, fmt::format_string<Args...> f, Args&&... args)
{
    plc_logger->log(spdlog::source_loc{__FILE__, line, func}, lvl, f, std::forward<Args>(args)...);
}
// The level is tested first, so arguments such as u162word(value) are not evaluated for a record
// that would be dropped. The do-while makes the macro one statement, which the unbraced if/else
// pairs below rely on.
#define PLOG(lvl, func, ...)                                      \
    do {                                                          \
        if (plc_logger->should_log(spdlog::level::lvl))           \
            plog(spdlog::level::lvl, func, __LINE__, __VA_ARGS__); \
    } while (0)

// The width is a minimum: word 5 with width 3 gives "CR005", word 1234 gives "CR1234".
QByteArray key_of(const char* prefix, ushort n, int width)
{
    QByteArray digits = QByteArray::number(uint(n));
    if (digits.size() < width)
        digits.prepend(QByteArray(width - digits.size(), '0'));
    return QByteArray(prefix) + digits;
}

// An entry that was never stored reads as "0". This decodes to 0 but differs from every text
// u162word() makes, so the first value read counts as a change in store_word() and store_dd(),
// even when it is 0.
QString plc_get(const QByteArray& key)
{
    return db_get(kPlcGroup, QString::fromLatin1(key), QStringLiteral("0")).toString();
}

// Contact words and ordinary data registers are written through both calls. A register that
// plc_is_global() picks out goes through plc_set_g() and plc_get_g() alone.
void plc_set_both(const QByteArray& key, const QByteArray& text)
{
    const QString k = QString::fromLatin1(key);
    const QString v = QString::fromLatin1(text);
    db_set(kPlcGroup, k, v);
    db_set_g(kPlcGroup, k, v);
}

QString plc_get_g(const QByteArray& key)
{
    return db_get_g(kPlcGroup, QString::fromLatin1(key), QStringLiteral("0")).toString();
}

void plc_set_g(const QByteArray& key, const QByteArray& text)
{
    db_set_g(kPlcGroup, QString::fromLatin1(key), QString::fromLatin1(text));
}

quint16 decode_text(const QString& text) { return word2u16(text.toLatin1()); }

// Names per register kind: log texts and the source function of each record.
struct KindNames {
    char code;
    const char* get;
    const char* update;
    const char* set;
    const char* get_s;
    const char* update_s;
    const char* set_s;
    const char* rcc;
    const char* wcc;
    const char* rcs;
    const char* wcs;
};

// Indexed by int(Kind), so the rows must stay in the order CR, CX, CY that word_key() uses as
// well. op() below skips seven characters, the length of "HmPlc::", so each function name has to
// begin with that.
const KindNames kNames[3] = {
    {plcmap::AREA_R, "HmPlc::get_CR", "HmPlc::update_CR", "HmPlc::set_CR", "HmPlc::get_SR", "HmPlc::update_SR",
     "HmPlc::set_SR", "HmPlc::rccr", "HmPlc::wccr", "HmPlc::rcsr", "HmPlc::wcsr"},
    {plcmap::AREA_X, "HmPlc::get_CX", "HmPlc::update_CX", "HmPlc::set_CX", "HmPlc::get_SX", "HmPlc::update_SX",
     "HmPlc::set_SX", "HmPlc::rccx", "HmPlc::wccx", "HmPlc::rcsx", "HmPlc::wcsx"},
    {plcmap::AREA_Y, "HmPlc::get_CY", "HmPlc::update_CY", "HmPlc::set_CY", "HmPlc::get_SY", "HmPlc::update_SY",
     "HmPlc::set_SY", "HmPlc::rccy", "HmPlc::wccy", "HmPlc::rcsy", "HmPlc::wcsy"},
};

// The operation's name without the class, for the message text.
const char* op(const char* func) { return func + 7; }

}  // namespace

QByteArray cr_key(ushort word) { return key_of("CR", word, 3); }
QByteArray cx_key(ushort word) { return key_of("CX", word, 3); }
QByteArray cy_key(ushort word) { return key_of("CY", word, 3); }
QByteArray dd_key(ushort dda) { return key_of("DD", dda, 5); }

// --- life cycle -------------------------------------------------------------

HmPlc::HmPlc() : QObject(nullptr) { plc_instance = this; }

HmPlc::~HmPlc()
{
    if (transport)
        uninit();
    // A later object may have taken over the pointer, which must then stay as it is.
    if (plc_instance == this)
        plc_instance = nullptr;
}

void HmPlc::init()
{
    if (transport)
        return;
    // The new thread has not been moved to a CPU yet; -1 matches none, so the first exchange with
    // a known thread id will try to move it.
    transport_cpu_ = -1;
    transport_thread = new QThread();
    transport_thread->setObjectName(QStringLiteral("plc-transport"));
    // Created without a parent, because moveToThread() refuses an object that has one.
    transport = new Fp0r();
    transport->moveToThread(transport_thread);
    transport_thread->start(QThread::InheritPriority);
    // The two objects live in different threads, so these signals are queued and each slot runs in
    // its receiver's thread. The wr signal is left out on purpose of this list: activate() links
    // it once the port is open.
    connect(this, &HmPlc::openPort, transport, &Fp0r::OpenPort);
    connect(this, &HmPlc::closePort, transport, &Fp0r::ClosePort);
    connect(transport, &Fp0r::portClosed, this, &HmPlc::portClosed);
    connect(transport, &Fp0r::portOpened, this, &HmPlc::portOpened);
    connect(transport, &Fp0r::portClosed, this, &HmPlc::deactivate);
    connect(transport, &Fp0r::portOpened, this, &HmPlc::activate);
    connect(transport, &Fp0r::errorFound, this, &HmPlc::errorFound);
}

void HmPlc::uninit()
{
    if (!transport)
        return;
    disconnect(this, &HmPlc::openPort, transport, &Fp0r::OpenPort);
    disconnect(this, &HmPlc::closePort, transport, &Fp0r::ClosePort);
    disconnect(transport, &Fp0r::portClosed, this, &HmPlc::portClosed);
    disconnect(transport, &Fp0r::portOpened, this, &HmPlc::portOpened);
    disconnect(transport, &Fp0r::portClosed, this, &HmPlc::deactivate);
    disconnect(transport, &Fp0r::portOpened, this, &HmPlc::activate);
    disconnect(transport, &Fp0r::errorFound, this, &HmPlc::errorFound);
    Fp0r* t = nullptr;
    QThread* th = nullptr;
    {
        // No exchange is in flight while the transport goes away.
        QMutexLocker tx(&transaction_mutex);
        // Cleared under the lock, so a caller that gets into the gate afterwards finds null
        // pointers and reports a fault instead of using a transport that is going away.
        t = std::exchange(transport, nullptr);
        th = std::exchange(transport_thread, nullptr);
    }
    // Deleted in its own thread, which closes the port there.
    t->deleteLater();
    // The deletion was posted before this, and Qt still carries out pending deferred deletions
    // when a thread finishes, so the thread can be told to quit at once.
    th->quit();
    // Destroying a QThread that still runs would abort the program. After one second without an
    // end, the deletion is therefore tied to the thread's finished signal.
    if (th->wait(1000))
        th->deleteLater();
    else
        connect(th, &QThread::finished, th, &QObject::deleteLater);
}

// Only posts the wish to the transport thread. A return says nothing about the port; the outcome
// arrives later through portOpened or errorFound.
void HmPlc::openPlc(QString port) { emit openPort(port); }

void HmPlc::closePlc() { emit closePort(); }

void HmPlc::activate()
{
    // The alarm words are the PLC's alone: a copy kept from before the port
    // opened would make the first poll see "no change" and hide an alarm that
    // stands. Back to the never-read text, so that poll reports what it reads
    // (written only when it is not that already: every write is a flush).
    for (const ushort w : {plcmap::WR_ALARM, plcmap::WR_ACTION_ALARM}) {
        const QByteArray key = cr_key(w);
        // The lock ends with each pass, so image_mutex is free again before transaction_mutex is
        // taken below. Resetting an entry sends no change signal.
        QMutexLocker lock(&image_mutex);
        if (plc_get(key) != QLatin1String("0"))
            plc_set_both(key, "0");
    }
    {
        // Link and flag change as one step for the gate: a caller that saw the
        // layer active always finds the link it needs.
        QMutexLocker tx(&transaction_mutex);
        // Without the unique connection, a second portOpened with no close in between would link
        // the slot twice and send every frame twice.
        if (transport)
            connect(this, &HmPlc::wr, transport, &Fp0r::Wr, Qt::UniqueConnection);
        active_ = true;
    }
    // Emitted with the lock released: a receiver called directly may start an exchange, and
    // transaction_mutex cannot be locked twice by one thread.
    emit activeChanged();
}

void HmPlc::deactivate()
{
    {
        // Waits for a running exchange, so the link is not cut between a request and its reply.
        QMutexLocker tx(&transaction_mutex);
        if (transport)
            disconnect(this, &HmPlc::wr, transport, &Fp0r::Wr);
        active_ = false;
    }
    emit activeChanged();
}

// --- the gate ---------------------------------------------------------------

namespace {

// Runs a transaction's two threads on one CPU: the caller stays on the CPU it
// is on until the transaction ends, and the transport thread is moved there
// before it is woken. Both hand-offs then wake a thread on the CPU that is
// about to give itself up, a few microseconds each; a wake-up that has to
// bring back an idle CPU costs tens. Where the affinity cannot be set, the
// transaction runs as it would without.
struct CallerCpu {
    int batch_depth = 0;  // open PlcBatch scopes of this thread
    bool pinned = false;  // kept on `cpu` by the gate; `saved` is its own mask
    int cpu = -1;
    cpu_set_t saved;
};
thread_local CallerCpu caller_cpu;

}  // namespace

// Sharing is on unless the environment variable exists, whatever its value, even an empty one. It
// is looked up once at program start; the flag itself is read again for each exchange.
std::atomic<bool> plc_shared_cpu{std::getenv("BREVIX_PLC_NO_PIN") == nullptr};

namespace {

// Acts on the calling thread, so it must run on the thread that was pinned. Without a pin it does
// nothing, which lets the gate and PlcBatch both call it.
void release_caller_cpu()
{
    if (caller_cpu.pinned)
        sched_setaffinity(0, sizeof caller_cpu.saved, &caller_cpu.saved);
    caller_cpu.pinned = false;
}

class SharedCpu {
public:
    // Pins the caller first and the transport thread second. A thread id of 0 means the port was
    // never opened, so there is nothing to move yet. transport_cpu remembers where the transport
    // thread was put and saves the system call while the CPU stays the same; a failed move stores
    // -1, so the next exchange tries again.
    SharedCpu(int transport_tid, std::atomic<int>& transport_cpu)
    {
        if (!plc_shared_cpu.load(std::memory_order_relaxed))
            return;
        const int cpu = sched_getcpu();
        // Beyond CPU_SETSIZE the fixed-size mask has no bit for the CPU; the exchange then runs
        // without pinning.
        if (cpu < 0 || cpu >= CPU_SETSIZE)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        // Within a PlcBatch the pin outlasts the exchange, so later exchanges on the same CPU skip
        // these system calls.
        if (!(caller_cpu.pinned && caller_cpu.cpu == cpu)) {
            // An older pin has to go before the mask is read. Otherwise the single-CPU mask would
            // be saved as the thread's own, and the thread would stay confined after the release.
            release_caller_cpu();
            // On failure pinned stays false, so nothing is restored later and the transport thread
            // is left where it is.
            if (sched_getaffinity(0, sizeof caller_cpu.saved, &caller_cpu.saved) != 0 ||
                sched_setaffinity(0, sizeof one, &one) != 0)
                return;
            caller_cpu.pinned = true;
            caller_cpu.cpu = cpu;
        }
        // Only ever written under transaction_mutex; atomic for the lock's sake
        // in tools that do not see inside Qt's.
        if (transport_tid > 0 && transport_cpu.load(std::memory_order_relaxed) != cpu)
            transport_cpu.store(sched_setaffinity(transport_tid, sizeof one, &one) == 0 ? cpu : -1,
                                std::memory_order_relaxed);
    }
    ~SharedCpu()
    {
        // In an open batch the pin is kept for the next exchange, and the outermost PlcBatch
        // releases it.
        if (caller_cpu.batch_depth == 0)
            release_caller_cpu();
    }
    SharedCpu(const SharedCpu&) = delete;
    SharedCpu& operator=(const SharedCpu&) = delete;
};

}  // namespace

// Only counts; the pin itself is made by the first exchange in the scope. The count belongs to the
// thread, so a batch must end on the thread that opened it. Scopes may nest, and only the last one
// to close gives the old mask back.
PlcBatch::PlcBatch() { ++caller_cpu.batch_depth; }

PlcBatch::~PlcBatch()
{
    if (--caller_cpu.batch_depth == 0)
        release_caller_cpu();
}

// Returns true only for an exchange that ended well. When the gate refuses or times out, reply
// stays as the caller passed it and the fault is signalled; an exchange that ended badly returns
// false without a signal from here.
bool HmPlc::_rw_(const QByteArray& frame, QByteArray& reply)
{
    SPDLOG_LOGGER_DEBUG(plc_logger, "rw: {}", printable(frame));
    bool ok = false;
    QString fault;
    {
        QMutexLocker tx(&transaction_mutex);
        if (!active_) {
            fault = QStringLiteral("plc is inactive.");
        } else if (!transport || !transport_thread) {
            // Reached when uninit() has taken the transport away, since that leaves active_ as it
            // was.
            SPDLOG_LOGGER_ERROR(plc_logger, "no underlying plc;");
            fault = QStringLiteral("no underlying plc;");
        } else {
            SPDLOG_LOGGER_TRACE(plc_logger, "rw: {}", printable(frame));
            // Declared before the transport lock and so destroyed after it: transport_mutex is
            // released first, and the caller's own CPU mask comes back after that, still under
            // transaction_mutex.
            const SharedCpu cpu(transport->thread_id(), transport_cpu_);
            QMutexLocker tl(&transport_mutex);
            SPDLOG_LOGGER_TRACE(plc_logger, "locked: {},{}", printable(frame), printable(reply));
            // Must happen under the lock and before the emit. A flag left from the previous
            // exchange would end the wait at once and hand out the old reply.
            reply_done = false;
            last_reply.clear();
            // Queued to the transport thread, so the emit returns before the exchange has begun.
            // wait() below releases transport_mutex, which lets the other side deliver its result.
            emit wr(frame);
            // One deadline for all passes of the loop, so repeated spurious wake-ups cannot extend
            // it. 1000000 ms is about 16 minutes and 40 seconds.
            const QDeadlineTimer deadline(kGateWaitMs);
            // Loop against spurious wake-ups: only the end of the exchange counts.
            while (!reply_done) {
                if (!reply_ready.wait(&transport_mutex, deadline))
                    break;
            }
            // The flag decides, not the result of the wait: an exchange that ends just as the
            // deadline passes still counts as ended.
            if (reply_done) {
                reply = last_reply;
                ok = last_ok;
            } else {
                SPDLOG_LOGGER_ERROR(plc_logger, "underlying fp0r rw timeout!");
                fault = QStringLiteral("underlying fp0r rw timeout!");
            }
            SPDLOG_LOGGER_TRACE(plc_logger, "unlocked: {}, {}", printable(frame), printable(reply));
        }
    }
    // After the lock: a receiver may call the PLC again.
    if (!fault.isEmpty())
        emit errorFound(fault);
    return ok;
}

// --- frame builders ---------------------------------------------------------

template <typename Build>
bool HmPlc::checked_rw(bool code_ok, char code, bool args_ok, Build build, const char* what, QByteArray& reply)
{
    // The code is judged before the arguments, so a call with both wrong reports only the code.
    // build() is called after both tests, which is what lets the frame builders rely on checked
    // values.
    if (!code_ok) {
        emit errorFound(QStringLiteral("invalid code: ") + QLatin1Char(code));
        return false;
    }
    // Refused before a frame exists: a malformed frame would drop the link.
    if (!args_ok) {
        emit errorFound(kInvalidData);
        return false;
    }
    if (!_rw_(build(), reply)) {
        SPDLOG_LOGGER_ERROR(plc_logger, "{}, plc rw failed;", what);
        return false;
    }
    return true;
}

namespace {
// One word per address, or the frame does not match its range.
bool range_ok(quint16 first, quint16 last, const QList<quint16>* words = nullptr)
{
    // Reads pass no list and are checked for order only. Registers 10 to 12 need three words. The
    // sum is done in int, so the full range 0 to 65535 gives 65536 and does not wrap to 0.
    return last >= first && (!words || words->size() == int(last) - int(first) + 1);
}
}  // namespace

bool HmPlc::_rcs_(char code, quint16 word, quint8 bit, quint8& value)
{
    QByteArray reply;
    // Decoding runs only after a good exchange, so value keeps what the caller put there on each
    // way to false.
    return checked_rw(contact_code_ok(code), code, bit <= 15, [&] { return rcs_frame(code, word, bit); }, "_rcs_", reply)
        && decode_contact(reply, value);
}

bool HmPlc::_wcs_(char code, quint16 word, quint8 bit, quint8 value)
{
    QByteArray reply;
    // A value above 1 is refused here because the frame builder would write it as a digit without
    // complaint.
    return checked_rw(contact_code_ok(code), code, bit <= 15 && value <= 1,
                      [&] { return wcs_frame(code, word, bit, value); }, "_wcs_", reply);
}

bool HmPlc::_rcc_(char code, quint16 first, quint16 last, QList<quint16>& words)
{
    QByteArray reply;
    return checked_rw(contact_code_ok(code), code, range_ok(first, last), [&] { return rcc_frame(code, first, last); },
                      "_rcc_", reply)
        && decode_words(reply, words);
}

bool HmPlc::_wcc_(char code, quint16 first, quint16 last, const QList<quint16>& words)
{
    QByteArray reply;
    return checked_rw(contact_code_ok(code), code, range_ok(first, last, &words),
                      [&] { return wcc_frame(code, first, last, words); }, "_wcc_", reply);
}

bool HmPlc::_rd_(char code, quint16 first, quint16 last, QList<quint16>& words)
{
    QByteArray reply;
    return checked_rw(data_code_ok(code), code, range_ok(first, last), [&] { return rd_frame(code, first, last); }, "_rd_",
                      reply)
        && decode_words(reply, words);
}

bool HmPlc::_wd_(char code, quint16 first, quint16 last, const QList<quint16>& words)
{
    QByteArray reply;
    return checked_rw(data_code_ok(code), code, range_ok(first, last, &words),
                      [&] { return wd_frame(code, first, last, words); }, "_wd_", reply);
}

// Goes straight to the gate, since this frame has neither an area code nor a range to check. It
// still needs an active link, and the result is dropped.
void HmPlc::panic()
{
    QByteArray reply;
    _rw_(panic_frame(), reply);
}

// --- register image -----------------------------------------------------------

namespace {
QByteArray word_key(int kind, ushort word)
{
    switch (kind) {
    case 0: return cr_key(word);
    case 1: return cx_key(word);
    default: return cy_key(word);
    }
}
}  // namespace

// Returns whether the stored text changed. From 0x1234 to 0x1235 the text goes from "3412" to
// "3512", the difference is 0x0001, and bit 0 is signalled before the word. A first read of 0
// replaces "0" with "0000": the word is signalled, but no bit.
bool HmPlc::store_word(Kind kind, ushort word, quint16 value)
{
    const QByteArray key = word_key(int(kind), word);
    const QByteArray text = u162word(value);
    quint16 old = 0;
    {
        QMutexLocker lock(&image_mutex);
        const QString stored = plc_get(key);
        if (stored == QLatin1String(text))
            return false;
        old = decode_text(stored);
        plc_set_both(key, text);
    }
    // From here on the lock is free and the new text stored, so a receiver that reads the image or
    // calls back in finds the new value.
    const quint16 diff = old ^ value;
    for (uchar b = 0; b < 16; ++b) {
        if (diff & (1u << b))
            emit_bit(kind, word, b, (value >> b) & 1u);
    }
    emit_word(kind, word, value);
    return true;
}

// Returns whether the bit changed; new_word holds the resulting word either way. Unlike
// store_word(), clearing a bit of a word never read changes nothing and stores nothing. The caller
// must have checked that bit is at most 15.
bool HmPlc::store_bit(Kind kind, ushort word, uchar bit, bool on, quint16& new_word)
{
    const QByteArray key = word_key(int(kind), word);
    {
        QMutexLocker lock(&image_mutex);
        // Read, change and write form one step under the lock. With 0x0005 stored, switching bit 1
        // on stores 0x0007 and leaves the other bits alone.
        const quint16 old = decode_text(plc_get(key));
        if (bool((old >> bit) & 1u) == on) {
            new_word = old;
            return false;
        }
        new_word = on ? quint16(old | (1u << bit)) : quint16(old & ~(1u << bit));
        plc_set_both(key, u162word(new_word));
    }
    emit_bit(kind, word, bit, on);
    emit_word(kind, word, new_word);
    return true;
}

bool HmPlc::store_dd(ushort dda, quint16 value)
{
    const QByteArray key = dd_key(dda);
    const QByteArray text = u162word(value);
    {
        QMutexLocker lock(&image_mutex);
        // The answer picks the store for both the comparison and the write, so a global register
        // is never compared with a copy kept elsewhere.
        const bool global = plc_is_global(dda);
        const QString stored = global ? plc_get_g(key) : plc_get(key);
        if (stored == QLatin1String(text))
            return false;
        if (global)
            plc_set_g(key, text);
        else
            plc_set_both(key, text);
    }
    // The same 16 bits read as signed: 0xFFFF goes out as -1.
    emit ddChanged(dda, short(value));
    return true;
}

void HmPlc::emit_word(Kind kind, ushort word, quint16 value)
{
    switch (kind) {
    case Kind::CR: emit crChanged(word, short(value)); break;
    case Kind::CX: emit cxChanged(word, short(value)); break;
    case Kind::CY: emit cyChanged(word, short(value)); break;
    }
}

void HmPlc::emit_bit(Kind kind, ushort word, uchar bit, bool on)
{
    switch (kind) {
    case Kind::CR: emit srChanged(word, bit, on); break;
    case Kind::CX: emit sxChanged(word, bit, on); break;
    case Kind::CY: emit syChanged(word, bit, on); break;
    }
}

// True means refused, with the error already signalled. The callers ask before they touch the
// image or the line.
bool HmPlc::refuse_bit(uchar bit)
{
    if (bit <= 15)
        return false;
    SPDLOG_LOGGER_ERROR(plc_logger, "bit {} out of range", bit);
    emit errorFound(kInvalidData);
    return true;
}

// Asks the image only, without an exchange. A word never read gives 0, so update_word() has to run
// first for the PLC's present value.
short HmPlc::get_word(Kind kind, ushort word)
{
    const KindNames& n = kNames[int(kind)];
    const short v = short(decode_text(plc_get(word_key(int(kind), word))));
    PLOG(info, n.get, "{} {} -> {}", op(n.get), word, v);
    return v;
}

bool HmPlc::update_word(Kind kind, ushort word)
{
    const KindNames& n = kNames[int(kind)];
    QList<quint16> words;
    const bool ok = _rcc_(n.code, word, word, words);
    // The 0 serves the trace line alone; both failure cases return before anything is stored.
    const quint16 value = ok && words.size() == 1 ? words.first() : 0;
    PLOG(trace, n.rcc, "{}: {:04d} -> {:04x}, {:5d}", op(n.rcc), word, value, value);
    if (!ok) {
        PLOG(info, n.update, "{} {} ~> ack", op(n.update), word);
        return false;
    }
    if (words.size() != 1) {
        // The image is the master copy: a reply of the wrong size must not become a 0 in it.
        PLOG(err, n.update, "{} {} ~> {} words", op(n.update), word, words.size());
        return false;
    }
    const bool changed = store_word(kind, word, value);
    if (changed)
        PLOG(info, n.update, "{} {} -> {}, emited", op(n.update), word, u162word(value));
    else
        PLOG(info, n.update, "{} {} -> {}", op(n.update), word, u162word(value));
    return true;
}

// The image changes and its signals go out before the write, and the result speaks for the write
// alone. The frame is sent even when the image already held the value.
bool HmPlc::set_word(Kind kind, ushort word, short value)
{
    const KindNames& n = kNames[int(kind)];
    store_word(kind, word, quint16(value));
    PLOG(trace, n.wcc, "{}: {:04d} -> {:04x}, {:5d}", op(n.wcc), word, quint16(value), value);
    const bool ok = _wcc_(n.code, word, word, {quint16(value)});
    PLOG(info, n.set, "{} {} -> {}", op(n.set), word, value);
    return ok;
}

// Refreshes a single bit; the other 15 bits of the word in the image stay as last stored.
bool HmPlc::update_bit(Kind kind, ushort word, uchar bit)
{
    const KindNames& n = kNames[int(kind)];
    if (refuse_bit(bit))
        return false;
    quint8 state = 0;
    const bool ok = _rcs_(n.code, word, bit, state);
    if (kind == Kind::CX)
        PLOG(trace, n.rcs, "{}: {:04d} -> {:04x}, {:5d}", op(n.rcs), word, state, state);
    else
        PLOG(trace, n.rcs, "{}: {}, {} -> {}", op(n.rcs), word, bit, state);
    if (!ok) {
        PLOG(info, n.update_s, "{} {}, {}", op(n.update_s), word, bit);
        return false;
    }
    const bool on = state != 0;
    quint16 new_word = 0;
    if (store_bit(kind, word, bit, on, new_word))
        PLOG(info, n.update_s, "{} {}, {} -> {}, emited", op(n.update_s), word, bit, on);
    else
        PLOG(info, n.update_s, "{} {}, {} -> {}", op(n.update_s), word, bit, on);
    return true;
}

short HmPlc::get_CR(ushort cra) { return get_word(Kind::CR, cra); }
short HmPlc::get_CX(ushort cxa) { return get_word(Kind::CX, cxa); }
short HmPlc::get_CY(ushort cya) { return get_word(Kind::CY, cya); }
bool HmPlc::update_CR(ushort cra) { return update_word(Kind::CR, cra); }
bool HmPlc::update_CX(ushort cxa) { return update_word(Kind::CX, cxa); }
bool HmPlc::update_CY(ushort cya) { return update_word(Kind::CY, cya); }
bool HmPlc::set_CR(ushort cra, short crv) { return set_word(Kind::CR, cra, crv); }
bool HmPlc::set_CX(ushort cxa, short cxv) { return set_word(Kind::CX, cxa, cxv); }
bool HmPlc::set_CY(ushort cya, short cyv) { return set_word(Kind::CY, cya, cyv); }

bool HmPlc::get_bit(Kind kind, ushort word, uchar bit)
{
    const KindNames& n = kNames[int(kind)];
    const quint16 w = decode_text(plc_get(word_key(int(kind), word)));
    // The range test comes first because a shift by 32 or more is undefined. A bit above 15 reads
    // as false, without the error signal that update_bit() and set_bit() give.
    const bool v = bit <= 15 && ((w >> bit) & 1u);
    PLOG(info, n.get_s, "{} {}, {} -> {}", op(n.get_s), word, bit, v);
    return v;
}

bool HmPlc::set_bit(Kind kind, ushort word, uchar bit, bool value)
{
    const KindNames& n = kNames[int(kind)];
    if (refuse_bit(bit))
        return false;
    quint16 new_word = 0;
    // Whether the bit changed does not matter here: for CR and CY the write follows in either
    // case.
    store_bit(kind, word, bit, value, new_word);
    if (kind == Kind::CX) {
        // Inputs belong to the machine: only the image changes.
        PLOG(info, n.set_s, "{} {} -> {}, {}", op(n.set_s), word, bit, value);
        return true;
    }
    if (kind == Kind::CR)
        PLOG(trace, n.wcs, "{}: {},{} -> {}", op(n.wcs), word, bit, value);
    else
        PLOG(trace, n.wcs, "{}: {}, {} -> {}", op(n.wcs), word, bit, value);
    const bool ok = _wcs_(n.code, word, bit, value ? 1 : 0);
    PLOG(info, n.set_s, "{} {}, {} -> {}", op(n.set_s), word, bit, value);
    return ok;
}

bool HmPlc::get_SR(ushort ra, uchar bit) { return get_bit(Kind::CR, ra, bit); }
bool HmPlc::get_SX(ushort xa, uchar bit) { return get_bit(Kind::CX, xa, bit); }
bool HmPlc::get_SY(ushort ya, uchar bit) { return get_bit(Kind::CY, ya, bit); }
bool HmPlc::update_SR(ushort ra, uchar bit) { return update_bit(Kind::CR, ra, bit); }
bool HmPlc::update_SX(ushort xa, uchar bit) { return update_bit(Kind::CX, xa, bit); }
bool HmPlc::update_SY(ushort ya, uchar bit) { return update_bit(Kind::CY, ya, bit); }
bool HmPlc::set_SR(ushort ra, uchar bit, bool srv) { return set_bit(Kind::CR, ra, bit, srv); }
bool HmPlc::set_SX(ushort xa, uchar bit, bool sxv) { return set_bit(Kind::CX, xa, bit, sxv); }
bool HmPlc::set_SY(ushort ya, uchar bit, bool syv) { return set_bit(Kind::CY, ya, bit, syv); }

short HmPlc::get_DD(ushort dda)
{
    const QByteArray key = dd_key(dda);
    const short v = short(decode_text(plc_is_global(dda) ? plc_get_g(key) : plc_get(key)));
    PLOG(info, "HmPlc::get_DD", "{}, {} -> {}", "get_DD", dda, v);
    return v;
}

bool HmPlc::update_DD(ushort dda)
{
    QList<quint16> words;
    const bool ok = _rd_(plcmap::AREA_D, dda, dda, words);
    const quint16 value = ok && words.size() == 1 ? words.first() : 0;
    PLOG(trace, "HmPlc::rdd", "rdd: {:05d} -> {:04x}, {:5d}", dda, value, value);
    if (!ok) {
        PLOG(err, "HmPlc::update_DD", "update_DD {} failed.", dda);
        return false;
    }
    if (words.size() != 1) {
        PLOG(err, "HmPlc::update_DD", "update_DD {} failed: {} words.", dda, words.size());
        return false;
    }
    if (store_dd(dda, value))
        PLOG(info, "HmPlc::update_DD", "update_DD {} -> {}. emitted", dda, u162word(value));
    else
        PLOG(info, "HmPlc::update_DD", "update_DD {} -> {}.", dda, u162word(value));
    return true;
}

// Reads the whole range in one exchange but stores register by register, so each changed one sends
// its own ddChanged. A range with last below first is refused by _rd_(), and the loop then has
// nothing to do.
bool HmPlc::update_DDS(ushort first, ushort last)
{
    QList<quint16> words;
    bool ok = _rd_(plcmap::AREA_D, first, last, words);
    if (ok && words.size() != int(last) - int(first) + 1) {
        PLOG(err, "HmPlc::update_DDS", "update_DDS {} ~ {}: {} words.", first, last, words.size());
        // An empty list keeps the loop below from storing words that cannot be matched to their
        // addresses.
        words.clear();
        ok = false;
    }
    for (int i = 0; i < words.size(); ++i) {
        const ushort r = ushort(first + i);
        if (store_dd(r, words[i]))
            PLOG(info, "HmPlc::update_DDS", "update_DDs {} -> {}. emitted", r, u162word(words[i]));
        else
            PLOG(info, "HmPlc::update_DDS", "update_DDs {} -> {}.", r, u162word(words[i]));
    }
    PLOG(info, "HmPlc::update_DDS", "update_DDS {} ~ {}", first, last);
    return ok;
}

// Changes the image as well as the PLC, whereas wdd() writes to the PLC alone.
bool HmPlc::set_DD(ushort dda, short ddv)
{
    EntryRaiiObjectWithTimer tracer("HmPlc::set_DD");
    store_dd(dda, quint16(ddv));
    const bool ok = wdd(dda, ddv);
    PLOG(info, "HmPlc::set_DD", "set_DD {} -> {}", dda, ddv);
    return ok;
}

// Leaves the image as it is and sends no ddChanged, so get_DD() does not show the value until the
// register is read back.
bool HmPlc::wdd(ushort dda, short ddv)
{
    EntryRaiiObjectWithTimer tracer("HmPlc::wdd");
    PLOG(trace, "HmPlc::wdd", "wdd: {:05d} -> {:04x}, {:5d}", dda, quint16(ddv), ddv);
    return _wd_(plcmap::AREA_D, dda, dda, {quint16(ddv)});
}

// --- machine commands -----------------------------------------------------------

bool HmPlc::start()
{
    // start() and stop() write 1 and 0 to the same contact, past the image: no srChanged follows
    // until the contact is read back.
    PLOG(trace, "HmPlc::wcsr", "wcsr: {},{} -> {}", plcmap::WR_START, plcmap::BIT_START, true);
    return _wcs_(plcmap::AREA_R, plcmap::WR_START, plcmap::BIT_START, 1);
}

bool HmPlc::stop()
{
    PLOG(trace, "HmPlc::wcsr", "wcsr: {},{} -> {}", plcmap::WR_START, plcmap::BIT_START, false);
    return _wcs_(plcmap::AREA_R, plcmap::WR_START, plcmap::BIT_START, 0);
}

bool HmPlc::probe()
{
    PLOG(trace, "HmPlc::wcsr", "wcsr: {},{} -> {}", plcmap::WR_CONTROL, plcmap::BIT_HOME, true);
    return _wcs_(plcmap::AREA_R, plcmap::WR_CONTROL, plcmap::BIT_HOME, 1);
}

bool HmPlc::dt0(short cmd_id) { return wdd(plcmap::DT_MOTION, cmd_id); }
bool HmPlc::dt1(short cmd_id) { return wdd(plcmap::DT_LOCATION, cmd_id); }

// Writes the count first and the motion command second, so the register is already set when the
// command arrives. For -200 the subtraction gives 200 in 16 bits, sent together with the minus
// command. Zero takes the plus branch.
void HmPlc::move_axis(ushort step_register, short steps, short plus, short minus)
{
    // The step is a pulse count; the direction goes in the command. -32768
    // negates to itself in 16 bits and travels as 0x8000.
    if (steps >= 0) {
        set_DD(step_register, steps);
        wdd(plcmap::DT_MOTION, plus);
    } else {
        set_DD(step_register, short(quint16(0) - quint16(steps)));
        wdd(plcmap::DT_MOTION, minus);
    }
}

void HmPlc::sx(short x) { move_axis(plcmap::DT_STEP_X, x, plcmap::MOVE_X_PLUS, plcmap::MOVE_X_MINUS); }
void HmPlc::sy(short y) { move_axis(plcmap::DT_STEP_Y, y, plcmap::MOVE_Y_PLUS, plcmap::MOVE_Y_MINUS); }
void HmPlc::sz(short z) { move_axis(plcmap::DT_STEP_Z, z, plcmap::MOVE_Z_PLUS, plcmap::MOVE_Z_MINUS); }

// These three return the position last stored in the image; call ux(), uy() or uz() first to fetch
// it from the PLC.
short HmPlc::x() { return get_DD(plcmap::DT_POS_X); }
short HmPlc::y() { return get_DD(plcmap::DT_POS_Y); }
short HmPlc::z() { return get_DD(plcmap::DT_POS_Z); }
void HmPlc::ux() { update_DD(plcmap::DT_POS_X); }
void HmPlc::uy() { update_DD(plcmap::DT_POS_Y); }
void HmPlc::uz() { update_DD(plcmap::DT_POS_Z); }

bool HmPlc::idle()
{
    update_CX(plcmap::WX_AXES);
    // The cast back to quint16 keeps a word with its top bit set from being sign-extended before
    // the mask is applied.
    return (quint16(get_CX(plcmap::WX_AXES)) & plcmap::AXES_BUSY_MASK) == 0;
}

// Blocks the calling thread until no busy bit is left, with no time limit as long as the link
// holds and the reads succeed. True means a fresh read showed the axes at rest; false means that
// this could not be learned.
bool HmPlc::wait()
{
    // deactivate() arrives as a queued signal in this object's own thread. If that is the thread
    // blocked here, active() cannot change meanwhile, and the failed read is what ends the loop.
    for (;;) {
        // Sleeping comes first, so even with the axes at rest the answer takes at least 100 ms.
        QThread::msleep(100);
        // Without a link the bits can never clear: give up instead of spinning.
        if (!active()) {
            SPDLOG_LOGGER_WARN(plc_logger, "wait: plc is inactive.");
            return false;
        }
        // A failed read leaves the last image, which says nothing about the
        // axes now: every such failure takes the link down, so give up too.
        if (!update_CX(plcmap::WX_AXES)) {
            SPDLOG_LOGGER_WARN(plc_logger, "wait: reading the axes failed.");
            return false;
        }
        if ((quint16(get_CX(plcmap::WX_AXES)) & plcmap::AXES_BUSY_MASK) == 0)
            return true;
    }
}

bool HmPlc::clear() { return true; }
bool HmPlc::reset() { return true; }
void HmPlc::clr() {}
void HmPlc::test() {}
