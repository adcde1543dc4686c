// One cell's correction loop: scripted measurements from the vision-service
// stand-in, the real PLC layer against the simulated machine. Each row checks
// the cell's status, its messages, the PLC requests and what got stored.
#include <QCoreApplication>

#include "alignkit.h"
#include "log_capture.h"

using align::cell_pass;
using align::cell_start;
using align::cell_store;
using visionsim::Reply;

namespace {

// An empty script means the cell has to fail before it measures anything, because the test also
// requires the number of measurements to equal the script's length.
struct Row {
    const char* name;
    QList<Reply> script;
    QList<plcsim::FaultRule> faults;
    int stop_at_measurement;  // press stop while this measurement is taken; 0 = never
    AlignStatus status;
    QStringList messages;
    QStringList ops;
    // In each row that does not end in kAligned these stay at the taught values: the pass moves
    // alone do not change the stored point.
    qint16 stored_x, stored_y;  // the socket's registers in the PLC afterwards
};

// The nth field picks one request among several to the same register. With ("WD", 1, 2) the first
// write, WD D1=1, goes through and the second, the store's WD D1=-3, is refused.
plcsim::FaultRule refuse(const char* command, int address, int nth)
{
    plcsim::FaultRule r;
    r.kind = plcsim::FaultKind::ErrorReply;
    r.command = command;
    r.address = address;
    r.nth = nth;
    r.error_code = 61;
    return r;
}

// Takes command, address and nth from refuse and swaps only the kind, so the link drops at that
// request where refuse would have it answered with an error.
plcsim::FaultRule hang_up(const char* command, int address, int nth)
{
    plcsim::FaultRule r = refuse(command, address, nth);
    r.kind = plcsim::FaultKind::HangUp;
    return r;
}

// Has to stay constexpr: kX - 14 is an int, and brace initialisation of the qint16 fields accepts
// it only as a constant that fits.
constexpr qint16 kX = 1000, kY = 2000;  // socket A1:S1 as taught

// A move is the negated offset cut toward zero, so (3.5, 2.2) gives (-3, -2), and three_passes
// sums to -10-3-1 = -14 and 7-2+0 = 5. A converged pass still makes its move before the store.
// Growth is measured on the length: (3, 4) is 5 and (0, 7) is 7, a growth of 2, although y alone
// grew by 3. A jump from 10 to 13 ends the cell before the second move, while a drift of 60+50 =
// 110 is noticed after it. An offset of -32768.5 would need a move of 32768, one above the qint16
// maximum.
const Row kRows[] = {
    {"within_two_on_the_first_pass", {Reply::offset(0.5, -1.5)}, {}, 0, kAligned, {},
     cell_start(1) + cell_pass(0, 1) + cell_store(1), kX, kY + 1},
    {"three_passes", {Reply::offset(10, -7), Reply::offset(3.5, 2.2), Reply::offset(1, 0.5)}, {}, 0, kAligned, {},
     cell_start(1) + cell_pass(-10, 7) + cell_pass(-3, -2) + cell_pass(-1, 0) + cell_store(1), kX - 14, kY + 5},
    {"exactly_two_on_both_axes_is_converged", {Reply::offset(2.0, -2.0)}, {}, 0, kAligned, {},
     cell_start(1) + cell_pass(-2, 2) + cell_store(1), kX - 2, kY + 2},
    {"just_over_two_takes_another_pass", {Reply::offset(2.01, 0), Reply::offset(0, 0)}, {}, 0, kAligned, {},
     cell_start(1) + cell_pass(-2, 0) + cell_pass(0, 0) + cell_store(1), kX - 2, kY},
    {"growth_of_exactly_two_is_no_jump", {Reply::offset(3, 4), Reply::offset(0, 7), Reply::offset(0.5, 0)}, {}, 0,
     kAligned, {}, cell_start(1) + cell_pass(-3, -4) + cell_pass(0, -7) + cell_pass(0, 0) + cell_store(1), kX - 3,
     kY - 11},
    {"abnormal_jump", {Reply::offset(10, 0), Reply::offset(13, 0)}, {}, 0, kGrowing, {"Abnormal calc."},
     cell_start(1) + cell_pass(-10, 0), kX, kY},
    {"drift_of_exactly_100_is_allowed", {Reply::offset(60, 0), Reply::offset(40, 0), Reply::offset(0, 0)}, {}, 0,
     kAligned, {}, cell_start(1) + cell_pass(-60, 0) + cell_pass(-40, 0) + cell_pass(0, 0) + cell_store(1), kX - 100,
     kY},
    {"drift_over_100", {Reply::offset(60, 0), Reply::offset(50, 0)}, {}, 0, kDrifted,
     {"Abnormal distance ( > 100)."}, cell_start(1) + cell_pass(-60, 0) + cell_pass(-50, 0), kX, kY},
    {"not_found", {Reply::offset(1, 1, 0, 0.2, false)}, {}, 0, kNotFound, {"Failure calc."}, cell_start(1), kX, kY},
    {"service_error", {Reply::raw(500, "busy")}, {}, 0, kNoResult, {"Failure calc."}, cell_start(1), kX, kY},
    {"no_service_answer_body", {Reply::raw(200, "")}, {}, 0, kNoResult, {"Failure calc."}, cell_start(1), kX, kY},
    {"offset_beyond_a_16_bit_move", {Reply::offset(40000, 0)}, {}, 0, kNoResult, {"Failure calc."}, cell_start(1),
     kX, kY},
    {"offset_just_beyond_a_16_bit_move", {Reply::offset(0, -32768.5)}, {}, 0, kNoResult, {"Failure calc."},
     cell_start(1), kX, kY},
    // JSON has no infinity: the reply does not parse and reads as not found.
    {"offset_beyond_any_number", {Reply::raw(200, R"({"result":true,"offset":{"x":1e999,"y":0},"angle":0,"quality":1})")},
     {}, 0, kNotFound, {"Failure calc."}, cell_start(1), kX, kY},
    {"stop_during_a_cell", {Reply::offset(10, 0)}, {}, 1, kStopped, {"User requested a stop"},
     cell_start(1) + cell_pass(-10, 0), kX, kY},
    {"plc_refuses_the_location_move", {}, {refuse("WD", 1, 1)}, 0, kPlcFailed, {"PLC command failed: dt1(1)"},
     {"WD D1=1"}, kX, kY},
    {"plc_position_read_fails", {}, {refuse("RD", 100, 1)}, 0, kPlcFailed, {"PLC command failed: ux"},
     {"WD D1=1", "RCC X2", "RD D100"}, kX, kY},
    {"plc_refuses_the_store", {Reply::offset(0.5, 0.5)}, {refuse("WD", 1, 2)}, 0, kPlcFailed,
     {"PLC command failed: dt1(-3)"}, cell_start(1) + cell_pass(0, 0) + QStringList{"WD D1=-3"}, kX, kY},
    {"plc_re_read_fails", {Reply::offset(0.5, 0.5)}, {refuse("RD", 32501, 1)}, 0, kPlcFailed,
     {"PLC command failed: update_DD(32501)"}, cell_start(1) + cell_pass(0, 0) + cell_store(1), kX, kY},
    {"plc_axes_poll_refused", {}, {refuse("RCC", 2, 1)}, 0, kPlcFailed, {"PLC command failed: wait"},
     {"WD D1=1", "RCC X2"}, kX, kY},
    {"plc_link_lost_at_the_first_poll", {}, {hang_up("RCC", 2, 1)}, 0, kPlcFailed, {"PLC command failed: wait"},
     {"WD D1=1", "RCC X2"}, kX, kY},
    {"plc_axes_poll_refused_after_a_move", {Reply::offset(10, 0)}, {refuse("RCC", 2, 2)}, 0, kPlcFailed,
     {"PLC command failed: wait"}, cell_start(1) + QStringList{"WD D32496=10", "WD D0=2", "RCC X2"}, kX, kY},
    {"plc_link_lost_before_a_wait", {Reply::offset(10, 0)}, {hang_up("WD", 32496, 1)}, 0, kPlcFailed,
     {"PLC command failed: wait"}, cell_start(1) + QStringList{"WD D32496=10"}, kX, kY},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace. Without
// it a failing row would be printed as raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// The rig is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second ::testing::Test base.
class LoopTest : public align::AlignRig, public ::testing::WithParamInterface<Row> {};

TEST_P(LoopTest, Cell)
{
    const Row& row = GetParam();
    teach(1, kX, kY);
    // Replies are used up in the order pushed, one for each measurement.
    for (const Reply& r : row.script)
        service.push(r);
    // Anything beyond the script is a measurement nobody expected.
    service.set_default(Reply::raw(500, "unexpected measurement"));
    for (const plcsim::FaultRule& f : row.faults)
        sim.add_fault(f);
    int measured = 0;
    if (row.stop_at_measurement > 0) {
        // In the worker thread, while the measurement is taken: before that pass's moves.
        QObject::connect(
            vision.get(), &HmVision::xChanged, calc.get(),
            [&] {
                // Counting starts at 1. In stop_during_a_cell the stop comes with the first
                // measurement, yet the expected requests still hold cell_pass(-10, 0): the pass
                // under way finishes its move, and the stop takes effect before another
                // measurement.
                if (++measured == row.stop_at_measurement)
                    calc->stop();
            },
            Qt::DirectConnection);
    }
    // Requests made while teaching must not stand in front of the cell's own, since the whole
    // transcript is compared with row.ops.
    sim.clear_transcript();

    AlignStatus status = kAligned;
    // Has to be true for the failing rows as well: the outcome of the cell travels in status, not
    // in the return value.
    ASSERT_TRUE(run_cell(1, &status));
    EXPECT_EQ(status, row.status);
    // The whole record is compared, so a row without messages also demands that no error was
    // reported.
    EXPECT_EQ(rec->lines(), [&] {
        QStringList l;
        for (const QString& m : row.messages)
            l << "error " + m;
        return l;
    }());
    // An exact comparison in order: one extra move, or a store after a failed cell, breaks the
    // row.
    EXPECT_EQ(align::ops(sim.transcript()), row.ops);
    // Catches a loop that ends too early as well as one that measures again after it has
    // converged.
    EXPECT_EQ(service.count(), row.script.size());
    EXPECT_EQ(stored_x(1), row.stored_x);
    EXPECT_EQ(stored_y(1), row.stored_y);
    // Failed rows are left out because their re-read may not have happened; plc_re_read_fails, for
    // one, refuses the read of D32501.
    if (row.status == kAligned) {
        // The image follows what the PLC stored.
        EXPECT_EQ(plc->get_DD(32500), row.stored_x);
        EXPECT_EQ(plc->get_DD(32501), row.stored_y);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
// which binds the name field of new rows.
INSTANTIATE_TEST_SUITE_P(Scripted, LoopTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

using CellTest = align::AlignRig;

// What one pass logs: the origin, the measurement printf style, the position reached.
TEST_F(CellTest, LogsOriginMeasurementAndPresentPosition)
{
    teach(1, kX, kY);
    // Four different values, so that swapped fields would show in the logged line.
    service.push(Reply::offset(0.5, -1.5, 0.25, 0.75));
    LogCapture log;
    // Starts from a value other than the expected one, so kAligned can only have come from the
    // cell.
    AlignStatus status = kNoResult;
    ASSERT_TRUE(run_cell(1, &status));
    EXPECT_EQ(status, kAligned);
    const QStringList lines = log.all();
    // indexOf matches whole lines, so the double spaces count, and it gives -1 when the line is
    // missing.
    const int origin = lines.indexOf("debug: code:  1 origin:  QPoint(1000,2000)");
    const int measured = lines.indexOf("debug: 0.500000, -1.500000, 0.250000, 0.750000, 1");
    // The offset (0.5, -1.5) becomes the move (0, 1), which takes 1000,2000 to 1000,2001.
    const int present = lines.indexOf("debug: present:  QPoint(1000,2001)");
    EXPECT_GE(origin, 0) << lines.join('\n').toStdString();
    // With origin known to be at least 0, these two comparisons also prove that the later lines
    // exist.
    EXPECT_GT(measured, origin);
    EXPECT_GT(present, measured);
}

// The stop is read only where the loop looks at it: one set before the cell
// begins ends it before any PLC request.
TEST_F(CellTest, StopBeforeTheCellBeginsTouchesNothing)
{
    teach(1, kX, kY);
    calc_stop_flag = 0;
    Kip* kip = calc->worker();
    // Written in the worker thread and read here. finished is set after result, so once it reads
    // true the result is in place.
    std::atomic<bool> finished{false};
    std::atomic<int> result{0};
    QMetaObject::invokeMethod(
        kip,
        [&] {
            // Raised in the worker thread directly before the call, so no other event of that
            // thread can run between the two.
            calc_stop_flag.exchange(-1);
            Code c;
            c.code = 1;
            result = kip->_f_(c);
            finished = true;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(testkit::wait_until([&] { return finished.load(); }, 10000));
    // Delivers whatever the worker has queued to this thread before rec is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(result.load(), kStopped);
    EXPECT_EQ(rec->lines(), QStringList{"error User requested a stop"});
    EXPECT_TRUE(sim.transcript().isEmpty());
    EXPECT_EQ(service.count(), 0);
}

}  // namespace
