// One site worker against the real PLC layer on the PLC simulator and the
// programmer simulator: the cycle's handshake, results and failures.
#include <gtest/gtest.h>
#include <atomic>

#include "kv_db.h"
#include "plcrig.h"
#include "plcsim_machine.h"
#include "sitekit.h"

namespace {

using progsim::FaultKind;
using progsim::FaultRule;

FaultRule http_fault(FaultKind kind, const char* endpoint, int http_status = 500, QByteArray body = {}, int nth = 0,
                     int delay_ms = 0)
{
    FaultRule f;
    f.kind = kind;
    f.endpoint = QString::fromLatin1(endpoint);
    f.http_status = http_status;
    f.body = body;
    f.nth = nth;
    f.once = nth != 0;
    f.delay_ms = delay_ms;
    return f;
}

// The first status poll answers `body` (HTTP 200).
FaultRule first_status_body(const char* body) { return http_fault(FaultKind::Body, "status", 200, body, 1); }
FaultRule first_status(FaultKind kind, int delay_ms = 0) { return http_fault(kind, "status", 500, {}, 1, delay_ms); }

struct CycleCase {
    const char* name;
    const char* site;
    quint16 r, d;
    quint16 mask;
    int job_ms;
    QList<int> codes;
    QByteArray opinfo_body;
    QByteArray run_body;
    QVector<FaultRule> faults;
    int limit;
    QStringList timeline;  // PLC ops of the site and its HTTP requests
    QStringList results;   // in emission order
    QStringList errors;
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

QStringList cells(const QList<int>& codes)
{
    QStringList out;
    for (int i = 0; i < codes.size(); ++i)
        out << QStringLiteral("S%1=%2").arg(i + 1).arg(codes[i]);
    return out;
}
const QStringList kNone = cells({-1, -1, -1, -1, -1, -1, -1, -1});

class SiteCycle : public ::testing::TestWithParam<CycleCase> {};

TEST_P(SiteCycle, Handshake)
{
    const CycleCase c = GetParam();
    rig::Rig rig;
    ASSERT_TRUE(rig.ok());
    rig::Timeline timeline(rig);
    db_set_g(QStringLiteral("CONF"), QStringLiteral("run_time_out"), QString::number(c.limit));
    progsim::SiteScript s;
    s.job_ms = c.job_ms;
    s.codes = c.codes;
    s.run_body = c.run_body;
    // Until this cycle's job has ended, opinfo still reports an earlier job in
    // which every socket passed: read too early, it would pass them all.
    s.opinfo_for_job = [c](int job) {
        if (job == 0)
            return progsim::codes_json({0, 0, 0, 0, 0, 0, 0, 0});
        return c.opinfo_body.isEmpty() ? progsim::codes_json(c.codes) : c.opinfo_body;
    };
    const QString site = QString::fromLatin1(c.site);
    rig.prog_sim.set_site(site, s);
    for (const FaultRule& f : c.faults)
        rig.prog_sim.add_fault(f);

    rig::SiteWorker w(site, c.r, c.d);
    w.start();
    // Idle first: the worker polls its start request and reads its counters.
    const QString counters = QStringLiteral("RD D%1-%2").arg(c.d).arg(c.d + 15);
    auto first_index_of = [&](const QString& text) {
        const QVector<rig::PlcOp> ops = rig.ops();
        for (int i = 0; i < ops.size(); ++i)
            if (ops[i].text() == text)
                return i;
        return -1;
    };
    ASSERT_TRUE(testkit::wait_until([&] { return first_index_of(counters) >= 0; }, 5000));
    rig.offer(c.r, c.mask);
    ASSERT_TRUE(testkit::wait_until([&] { return rig.writes_to(c.r + 3) >= 1; }, 20000));
    rig.withdraw(c.r);
    ASSERT_TRUE(w.stop());

    EXPECT_EQ(rig::cycle_slice(timeline.site(c.r, site), c.r), c.timeline);
    EXPECT_EQ(w.rec.with_prefix(QStringLiteral("result ")), c.results);
    EXPECT_EQ(w.rec.with_prefix(QStringLiteral("error ")), c.errors);
    EXPECT_EQ(w.rec.with_prefix(QStringLiteral("run ")).size(), c.mask ? 1 : 0);
    EXPECT_EQ(w.rec.with_prefix(QStringLiteral("busy ")), (QStringList{"1", "0"}));
    EXPECT_EQ(rig.plc_sim.word(plcsim::Area::WR, c.r + 3), c.mask);
    // Every request reached the programmer once: one run, one opinfo (none
    // after a job given up).
    EXPECT_EQ(rig.prog_sim.records(QStringLiteral("run")).size(), c.mask ? 1 : 0);
    EXPECT_EQ(rig.prog_sim.records(QStringLiteral("opinfo")).size(), int(c.timeline.count(QStringLiteral("opinfo"))));
    // The idle pass read the site's counters before the cycle began.
    const int cycle_start = first_index_of(QStringLiteral("WCC R%1=0").arg(c.r + 4));
    ASSERT_GE(cycle_start, 0);
    EXPECT_LT(first_index_of(counters), cycle_start);
}

const QStringList kFailed{"Failed to contact Norvik"};

INSTANTIATE_TEST_SUITE_P(Table, SiteCycle, ::testing::Values(
    CycleCase{"mask_0", "A1", 10, 32590, 0, 100, {0, 0}, {}, "pass", {}, 600,
              {"RCC R10", "WCC R14=0", "RCC R12", "WCC R13=0"}, {}, {}},
    // S4 passes too, but the PLC offered only S1 and S3.
    CycleCase{"a2_mask_5_one_failure", "A2", 20, 32606, 5, 150, {0, 7, 0, 0}, {}, "pass", {}, 600,
              {"RCC R20", "WCC R24=0", "RCC R22", "run mask=5", "status", "opinfo", "WCC R24=5", "WCC R23=5"},
              cells({0, 7, 0, 0, -1, -1, -1, -1}), {}},
    // Keys S1..S10 arrive in text order (S1, S10, S2 ..); each code still lands on
    // its own socket, and the results go out in the cells' text order.
    CycleCase{"ten_codes_text_order", "B1", 30, 32622, 0xff, 100, {0, 1, 2, 0, 0, 0, 0, 0, 0, 9}, {}, "pass", {}, 600,
              {"RCC R30", "WCC R34=0", "RCC R32", "run mask=255", "status", "opinfo", "WCC R34=249", "WCC R33=255"},
              {"S1=0", "S10=9", "S2=1", "S3=2", "S4=0", "S5=0", "S6=0", "S7=0", "S8=0", "S9=0"}, {}},
    CycleCase{"seventeen_codes", "B2", 40, 32638, 0xff, 100, QVector<int>(17, 0).toList(), {}, "pass", {}, 600,
              {"RCC R40", "WCC R44=0", "RCC R42", "run mask=255", "status", "opinfo", "WCC R44=255", "WCC R43=255"},
              {"S1=0", "S10=0", "S11=0", "S12=0", "S13=0", "S14=0", "S15=0", "S16=0", "S17=0", "S2=0", "S3=0", "S4=0",
               "S5=0", "S6=0", "S7=0", "S8=0", "S9=0"}, {}},
    // A job that never ends: no result of its own, the alarm pulse, pass 0.
    CycleCase{"timeout_limit_2", "A1", 10, 32590, 3, -1, {0, 0}, {}, "pass", {}, 2,
              {"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "WCS R5.10=1", "WCS R5.10=0", "opinfo",
               "WCC R14=0", "WCC R13=3"},
              kNone, {"A1 timeout (2)"}},
    CycleCase{"run_fails", "A1", 10, 32590, 3, 100, {0, 0}, {}, "pass", {http_fault(FaultKind::HttpStatus, "run")}, 600,
              {"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "opinfo", "WCC R14=0", "WCC R13=3"},
              kNone, kFailed},
    // No job was started: one poll as for any cycle, then done; a programmer
    // that is down must not hold the site for the whole time limit.
    CycleCase{"run_fails_programmer_down", "A1", 10, 32590, 3, 100, {0, 0}, {}, "pass",
              {http_fault(FaultKind::HttpStatus, "run"), http_fault(FaultKind::HttpStatus, "status")}, 600,
              {"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "opinfo", "WCC R14=0", "WCC R13=3"},
              kNone, {"Failed to contact Norvik", "Failed to contact Norvik"}},
    // Not accepted: the operator sees the site and the body, cut to 80 characters.
    CycleCase{"run_not_pass", "A1", 10, 32590, 3, 100, {0, 0}, {}, "busy", {}, 600,
              {"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "opinfo", "WCC R14=0", "WCC R13=3"},
              kNone, {"A1 run not accepted: busy"}},
    CycleCase{"run_refused_long_body", "B1", 30, 32622, 1, 100, {0}, {}, QByteArray(100, 'x'), {}, 600,
              {"RCC R30", "WCC R34=0", "RCC R32", "run mask=1", "status", "opinfo", "WCC R34=0", "WCC R33=1"},
              kNone, {"B1 run not accepted: " + QString(80, QLatin1Char('x'))}},
    CycleCase{"run_pass_with_newline", "A1", 10, 32590, 3, 100, {0, 4}, {}, "pass\n", {}, 600,
              {"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "opinfo", "WCC R14=1", "WCC R13=3"},
              cells({0, 4, -1, -1, -1, -1, -1, -1}), {}},
    // Closed without an answer: a failed run, sent once, and no codes.
    CycleCase{"run_closed_without_answer", "A2", 20, 32606, 3, 100, {0, 0}, {}, "pass",
              {http_fault(FaultKind::CloseNoAnswer, "run")}, 600,
              {"RCC R20", "WCC R24=0", "RCC R22", "run mask=3", "status", "opinfo", "WCC R24=0", "WCC R23=3"},
              kNone, kFailed},
    // A failed poll is neither the end of the job nor its loss: polling goes
    // on and the job, seen to end, reports its own codes.
    CycleCase{"status_http_error_once", "A1", 10, 32590, 3, 2000, {0, 5}, {}, "pass",
              {http_fault(FaultKind::HttpStatus, "status", 503, {}, 2)}, 600,
              {"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "opinfo", "WCC R14=1", "WCC R13=3"},
              cells({0, 5, -1, -1, -1, -1, -1, -1}), kFailed},
    CycleCase{"status_not_json", "A1", 10, 32590, 3, 150, {5, 0}, {}, "pass", {first_status_body("busy")}, 600,
              {"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "opinfo", "WCC R14=2", "WCC R13=3"},
              cells({5, 0, -1, -1, -1, -1, -1, -1}), kFailed},
    CycleCase{"status_empty_object", "A2", 20, 32606, 3, 150, {5, 0}, {}, "pass", {first_status_body("{}")}, 600,
              {"RCC R20", "WCC R24=0", "RCC R22", "run mask=3", "status", "opinfo", "WCC R24=2", "WCC R23=3"},
              cells({5, 0, -1, -1, -1, -1, -1, -1}), kFailed},
    CycleCase{"status_as_text", "B1", 30, 32622, 3, 150, {5, 0}, {}, "pass", {first_status_body("{\"status\":\"1\"}")},
              600, {"RCC R30", "WCC R34=0", "RCC R32", "run mask=3", "status", "opinfo", "WCC R34=2", "WCC R33=3"},
              cells({5, 0, -1, -1, -1, -1, -1, -1}), kFailed},
    CycleCase{"status_late_2100ms", "B2", 40, 32638, 3, 150, {0, 0}, {}, "pass",
              {first_status(FaultKind::Delay, 2100)}, 600,
              {"RCC R40", "WCC R44=0", "RCC R42", "run mask=3", "status", "opinfo", "WCC R44=3", "WCC R43=3"},
              cells({0, 0, -1, -1, -1, -1, -1, -1}), kFailed},
    CycleCase{"status_reset", "A1", 10, 32590, 3, 150, {0, 0}, {}, "pass", {first_status(FaultKind::ResetMidBody)},
              600, {"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "opinfo", "WCC R14=3", "WCC R13=3"},
              cells({0, 0, -1, -1, -1, -1, -1, -1}), kFailed},
    CycleCase{"status_closed_without_answer", "A1", 10, 32590, 3, 150, {0, 0}, {}, "pass",
              {first_status(FaultKind::CloseNoAnswer)}, 600,
              {"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "opinfo", "WCC R14=3", "WCC R13=3"},
              cells({0, 0, -1, -1, -1, -1, -1, -1}), kFailed},
    // Never a good poll: given up after ten, past the limit but without the
    // time-out alarm, which is for a job seen running too long.
    CycleCase{"status_never_answers_right", "A1", 10, 32590, 3, 100, {0, 0}, {}, "pass",
              {http_fault(FaultKind::Body, "status", 200, "{}")}, 2,
              {"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "WCC R14=0", "WCC R13=3"},
              kNone, {"Failed to contact Norvik", "A1 status failed 10 times in a row"}},
    // Codes by their keys: a gap stays a gap, never closed up.
    CycleCase{"opinfo_gap", "A2", 20, 32606, 0x0005, 100, {}, "{\"S1\":7,\"S3\":0}", "pass", {}, 600,
              {"RCC R20", "WCC R24=0", "RCC R22", "run mask=5", "status", "opinfo", "WCC R24=4", "WCC R23=5"},
              cells({7, -1, 0, -1, -1, -1, -1, -1}), {}},
    CycleCase{"opinfo_gaps_unordered", "B1", 30, 32622, 0x0083, 100, {}, "{\"S2\":0,\"S1\":5,\"S8\":0}", "pass", {},
              600, {"RCC R30", "WCC R34=0", "RCC R32", "run mask=131", "status", "opinfo", "WCC R34=130", "WCC R33=131"},
              cells({5, 0, -1, -1, -1, -1, -1, 0}), {}},
    // Only offered sockets can pass.
    CycleCase{"pass_only_on_offered_sockets", "B2", 40, 32638, 0x0081, 100, {0, 0, 0, 0, 0, 0, 0, 0}, {}, "pass", {}, 600,
              {"RCC R40", "WCC R44=0", "RCC R42", "run mask=129", "status", "opinfo", "WCC R44=129", "WCC R43=129"},
              cells({0, 0, 0, 0, 0, 0, 0, 0}), {}},
    CycleCase{"opinfo_fails", "A1", 10, 32590, 3, 100, {0, 0}, {}, "pass", {http_fault(FaultKind::ResetMidBody, "opinfo")},
              600, {"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "opinfo", "WCC R14=0", "WCC R13=3"},
              kNone, kFailed},
    // Only a JSON integer is a code: a string or a fraction is none, never a pass.
    CycleCase{"malformed_codes", "A1", 10, 32590, 7, 100, {}, "{\"S1\":\"0\",\"S2\":0.5,\"S3\":0}", "pass", {}, 600,
              {"RCC R10", "WCC R14=0", "RCC R12", "run mask=7", "status", "opinfo", "WCC R14=4", "WCC R13=7"},
              cells({-1, -1, 0, -1, -1, -1, -1, -1}), {}},
    CycleCase{"fewer_codes_than_sockets", "A2", 20, 32606, 0x0F, 100, {0}, {}, "pass", {}, 600,
              {"RCC R20", "WCC R24=0", "RCC R22", "run mask=15", "status", "opinfo", "WCC R24=1", "WCC R23=15"},
              cells({0, -1, -1, -1, -1, -1, -1, -1}), {}},
    CycleCase{"opinfo_bad_json", "B1", 30, 32622, 0x03, 100, {}, "{\"S1\":0,", "pass", {}, 600,
              {"RCC R30", "WCC R34=0", "RCC R32", "run mask=3", "status", "opinfo", "WCC R34=0", "WCC R33=3"},
              kNone, {}}),
    [](const ::testing::TestParamInfo<CycleCase>& i) { return std::string(i.param.name); });

// ---- failed status polls in a row -------------------------------------------

// One letter per status poll, in order: F HTTP 500, X reset mid-body, B a body
// without a status, C closed without an answer, R "running", . the normal answer.
struct PollCase {
    const char* name;
    const char* polls;
    char rest;             // every poll after those
    int limit;
    int status_requests;   // exactly this many reach the programmer
    QStringList timeline;  // A1's PLC ops and HTTP requests, one cycle
    QStringList results;
    QStringList errors;
};

void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class StatusPolls : public ::testing::TestWithParam<PollCase> {};

TEST_P(StatusPolls, FailuresInARowAreBounded)
{
    const PollCase c = GetParam();
    rig::Rig rig;
    ASSERT_TRUE(rig.ok());
    rig::Timeline timeline(rig);
    rig::LogLines log;
    db_set_g(QStringLiteral("CONF"), QStringLiteral("run_time_out"), QString::number(c.limit));
    progsim::SiteScript s;
    s.job_ms = 100;  // over before the tenth poll, which comes ten seconds on
    s.opinfo_for_job = [](int job) { return progsim::codes_json(job == 0 ? QList<int>{0, 0} : QList<int>{0, 5}); };
    rig.prog_sim.set_site(QStringLiteral("A1"), s);
    const QByteArray polls(c.polls);
    const char rest = c.rest;
    rig.prog_sim.set_fault_picker([n = 0, polls, rest](const progsim::Record& rec, FaultRule* f) mutable {
        if (rec.endpoint != QLatin1String("status"))
            return false;
        const char k = n < polls.size() ? polls[n] : rest;
        ++n;
        switch (k) {
        case 'F': f->kind = FaultKind::HttpStatus; f->http_status = 500; return true;
        case 'X': f->kind = FaultKind::ResetMidBody; return true;
        case 'B': f->kind = FaultKind::Body; f->body = "{}"; return true;
        case 'C': f->kind = FaultKind::CloseNoAnswer; return true;
        case 'R': f->kind = FaultKind::Body; f->body = "{\"status\":1}"; return true;
        default: return false;
        }
    });

    rig::SiteWorker w(QStringLiteral("A1"), 10, 32590);
    w.start();
    rig.offer(10, 3);
    ASSERT_TRUE(testkit::wait_until([&] { return rig.writes_to(13) >= 1; }, 20000));
    rig.withdraw(10);
    ASSERT_TRUE(w.stop());

    EXPECT_EQ(rig.prog_sim.records(QStringLiteral("status")).size(), c.status_requests);
    EXPECT_EQ(rig::cycle_slice(timeline.site(10, QStringLiteral("A1")), 10), c.timeline);
    EXPECT_EQ(w.rec.with_prefix(QStringLiteral("result ")), c.results);
    EXPECT_EQ(w.rec.with_prefix(QStringLiteral("error ")), c.errors);
    EXPECT_EQ(w.rec.with_prefix(QStringLiteral("busy ")), (QStringList{"1", "0"}));
    EXPECT_EQ(rig.plc_sim.word(plcsim::Area::WR, 13), 3);
    const bool given_up = c.errors.contains(QStringLiteral("A1 status failed 10 times in a row"));
    EXPECT_EQ(log.all().count(QStringLiteral("warning: A1 status failed 10 times in a row, job given up")),
              given_up ? 1 : 0);
}

const QStringList kGivenUp{"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "WCC R14=0", "WCC R13=3"};
const QStringList kOwnCodes{"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "opinfo", "WCC R14=1",
                            "WCC R13=3"};
const QStringList kGivenUpErrors{"Failed to contact Norvik", "A1 status failed 10 times in a row"};

INSTANTIATE_TEST_SUITE_P(Table, StatusPolls, ::testing::Values(
    PollCase{"nine_failures_then_the_end", "FFFFFFFFF", '.', 600, 10, kOwnCodes,
             cells({0, 5, -1, -1, -1, -1, -1, -1}), kFailed},
    // Given up right after the tenth: no opinfo, every socket -1, pass 0, the echo.
    PollCase{"ten_fast_failures", "", 'F', 600, 10, kGivenUp, kNone, kGivenUpErrors},
    PollCase{"ten_failures_of_every_kind", "FXBCFXBCFX", 'F', 600, 10, kGivenUp, kNone, kGivenUpErrors},
    // A good answer in between starts the count again.
    PollCase{"a_success_resets_the_count", "FFFFFFFFFRFFFFFFFFF", '.', 600, 20, kOwnCodes,
             cells({0, 5, -1, -1, -1, -1, -1, -1}), kFailed},
    // The limit passes while nothing answers: no time-out alarm for that.
    PollCase{"failures_past_the_limit", "", 'F', 1, 10, kGivenUp, kNone, kGivenUpErrors},
    // Seen running once more, past the limit: that is a time-out.
    PollCase{"running_past_the_limit_after_failures", "FFFFR", 'R', 1, 5,
             {"RCC R10", "WCC R14=0", "RCC R12", "run mask=3", "status", "WCS R5.10=1", "WCS R5.10=0", "opinfo",
              "WCC R14=0", "WCC R13=3"},
             kNone, {"Failed to contact Norvik", "A1 timeout (1)"}}),
    [](const ::testing::TestParamInfo<PollCase>& i) { return std::string(i.param.name); });

// ---- stale PLC data ----------------------------------------------------------

// The image says "start, mask 3" from an earlier read; the next read fails.
void stale_case(int failing_offset)
{
    rig::Rig rig;
    ASSERT_TRUE(rig.ok());
    rig.offer(10, 3);
    ASSERT_TRUE(rig.plc->update_CR(10));
    ASSERT_TRUE(rig.plc->update_CR(12));
    ASSERT_TRUE(rig.plc->get_SR(10, 2));
    // The PLC's own state now: no request pending, or a request with no sockets.
    if (failing_offset == 0)
        rig.withdraw(10);
    rig.plc_sim.set_word(plcsim::Area::WR, 12, 0);
    plcsim::FaultRule f;
    f.kind = plcsim::FaultKind::ErrorReply;
    f.command = "RCC";
    f.address = 10 + failing_offset;
    f.error_code = 61;
    rig.plc_sim.add_fault(f);
    const int before = rig.ops().size();
    rig::LogLines log;

    rig::SiteWorker w(QStringLiteral("A1"), 10, 32590);
    w.start();
    // The failing read ...
    ASSERT_TRUE(testkit::wait_until([&] {
        const auto ops = rig.ops();
        for (int i = before; i < ops.size(); ++i)
            if (!ops[i].answered)
                return true;
        return false;
    }, 5000));
    // ... then the end of that loop pass and of two more: a cycle begun on the
    // stale image would have made its requests before its pass ended.
    const QString pass_end = QStringLiteral("debug: A1 sleep 1s ");
    const int passes = log.all().count(pass_end);
    ASSERT_TRUE(testkit::wait_until([&] { return log.all().count(pass_end) >= passes + 3; }, 10000));
    ASSERT_TRUE(w.stop());
    EXPECT_TRUE(rig.prog_sim.records().isEmpty());
    EXPECT_TRUE(w.rec.with_prefix(QStringLiteral("run ")).isEmpty());
    EXPECT_TRUE(w.rec.with_prefix(QStringLiteral("result ")).isEmpty());
    for (const rig::PlcOp& op : rig.ops())
        EXPECT_FALSE(op.command == "WCC" && op.first == 13 && op.value == 3) << op.text().toStdString();
}

TEST(SiteStale, FailedStartReadStartsNothing) { stale_case(0); }
TEST(SiteStale, FailedMaskReadStartsNothing) { stale_case(2); }

// ---- the loop around the cycle ----------------------------------------------

TEST(SiteLoop, BackToBackCyclesWhileTheRequestStays)
{
    rig::Rig rig;
    ASSERT_TRUE(rig.ok());
    progsim::SiteScript s;
    s.job_ms = 50;
    s.codes = {0};
    rig.prog_sim.set_site(QStringLiteral("A1"), s);
    rig::SiteWorker w(QStringLiteral("A1"), 10, 32590);
    w.start();
    rig.offer(10, 1);
    ASSERT_TRUE(testkit::wait_until([&] { return rig.writes_to(13) >= 2; }, 20000));
    rig.withdraw(10);
    ASSERT_TRUE(w.stop());
    const auto runs = rig.prog_sim.records(QStringLiteral("run"));
    ASSERT_GE(runs.size(), 2);
    // Echo, 2 s, then 1 s before the next read of the request: at least 3 s apart.
    const int second = 40;
    EXPECT_GE(runs[1].t_ms - runs[0].t_ms, 3 * second);
}

TEST(SiteLoop, StopBeforeTheInvocationLeavesAtOnce)
{
    rig::Rig rig;
    ASSERT_TRUE(rig.ok());
    rig::SiteWorker w(QStringLiteral("A1"), 10, 32590);
    w.dev->request_stop();
    const int before = rig.ops().size();
    w.start();
    // Queued behind srv(): once it runs, srv() has returned.
    std::atomic<bool> behind{false};
    QMetaObject::invokeMethod(w.dev.get(), [&behind] { behind = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(testkit::wait_until([&] { return behind.load(); }, 5000));
    EXPECT_FALSE(w.running());
    EXPECT_EQ(rig.ops().size(), before);
    // Withdrawn, the next invocation runs the loop again.
    w.dev->withdraw_stop();
    w.start();
    EXPECT_TRUE(testkit::wait_until([&] { return rig.ops().size() > before; }, 5000));
    EXPECT_TRUE(w.stop());
}

TEST(SiteLoop, IdleKeepsTheCountersFresh)
{
    rig::Rig rig;
    ASSERT_TRUE(rig.ok());
    rig.plc_sim.set_word(plcsim::Area::DT, 32606 + 3, 41);
    rig.plc_sim.set_word(plcsim::Area::DT, 32606 + 15, 7);
    rig::SiteWorker w(QStringLiteral("A2"), 20, 32606);
    w.start();
    EXPECT_TRUE(testkit::wait_until([&] { return rig.plc->get_DD(32606 + 15) == 7; }, 5000));
    EXPECT_EQ(rig.plc->get_DD(32609), 41);
    ASSERT_TRUE(w.stop());
    bool one_run = false;
    for (const rig::PlcOp& op : rig.ops())
        one_run |= op.command == "RD" && op.first == 32606 && op.last == 32621;
    EXPECT_TRUE(one_run);
}

// The machine seats the next devices at once, so the worker finds the next
// request on its first read after each cycle and never passes idle.
TEST(SiteLoop, CountersFollowContinuousProduction)
{
    rig::Rig rig;
    ASSERT_TRUE(rig.ok());
    plcsim::MachineConfig mc;
    mc.place_ms = 0;
    mc.sort_ms = 0;
    plcsim::Machine* machine = rig.plc_sim.enable_machine(mc);
    ASSERT_NE(machine, nullptr);
    const int d = 32606;
    progsim::SiteScript s;
    s.job_ms = 50;
    // Each job fails other sockets, so every counter moves now and then.
    s.opinfo_for_job = [](int job) {
        QList<int> codes;
        for (int k = 0; k < 8; ++k)
            codes << ((k + job) % 3 == 0 ? 4 : 0);
        return progsim::codes_json(codes);
    };
    rig.prog_sim.set_site(QStringLiteral("A2"), s);

    // At every run, the image must already hold what the PLC counted up to
    // the end of the cycle before.
    QMutex m;
    QStringList behind;
    int checked = 0;
    rig.prog_sim.set_request_hook([&](const progsim::Record& rec) {
        if (rec.endpoint != QLatin1String("run"))
            return;
        QStringList off;
        for (int i = 0; i < 16; ++i) {
            const int image = rig.plc->get_DD(ushort(d + i));
            const int plc = rig.plc_sim.word(plcsim::Area::DT, d + i);
            if (image != plc)
                off << QStringLiteral("DT %1: %2 in the image, %3 in the PLC").arg(d + i).arg(image).arg(plc);
        }
        QMutexLocker l(&m);
        ++checked;
        if (!off.isEmpty())
            behind << QStringLiteral("run %1: ").arg(checked) + off.join(QStringLiteral(", "));
    });

    rig::SiteWorker w(QStringLiteral("A2"), 20, d);
    w.start();
    rig.plc_sim.set_word(plcsim::Area::WR, 21, 0x00FF);
    rig.plc_sim.set_bit(plcsim::Area::WR, 50, 1, true);
    ASSERT_TRUE(testkit::wait_until([&] { return machine->cycles(1) >= 6; }, 30000))
        << machine->actions().join(QLatin1Char('\n')).toStdString();
    machine->set_manual(true);
    ASSERT_TRUE(w.stop());
    rig.prog_sim.set_request_hook({});

    {
        QMutexLocker l(&m);
        EXPECT_GE(checked, 6);
        EXPECT_TRUE(behind.isEmpty()) << behind.join(QLatin1Char('\n')).toStdString();
    }
    // The case at issue did happen: a cycle right after a done echo, with no
    // idle pass between.
    const QStringList ops = rig::site_ops(rig.ops(), 20);
    int back_to_back = 0;
    for (int i = 0; i + 2 < ops.size(); ++i)
        back_to_back += ops[i].startsWith(QLatin1String("WCC R23=")) && ops[i + 1] == QLatin1String("RCC R20")
            && ops[i + 2] == QLatin1String("WCC R24=0");
    EXPECT_GE(back_to_back, 1) << ops.join(QLatin1Char('\n')).toStdString();
    // One run of the 16 counters after each done echo.
    const QVector<rig::PlcOp> all = rig.ops();
    for (int i = 0; i < all.size(); ++i) {
        if (all[i].command != "WCC" || all[i].first != 23)
            continue;
        ASSERT_LT(i + 1, all.size());
        EXPECT_EQ(all[i + 1].text(), QStringLiteral("RD D%1-%2").arg(d).arg(d + 15));
    }
}

TEST(SiteLoop, NonNumericLimitTimesOutAtTheFirstCheck)
{
    rig::Rig rig;
    ASSERT_TRUE(rig.ok());
    db_set_g(QStringLiteral("CONF"), QStringLiteral("run_time_out"), QStringLiteral("soon"));
    rig::LogLines log;
    progsim::SiteScript s;
    s.job_ms = -1;
    rig.prog_sim.set_site(QStringLiteral("B2"), s);
    rig::SiteWorker w(QStringLiteral("B2"), 40, 32638);
    w.start();
    rig.offer(40, 1);
    ASSERT_TRUE(testkit::wait_until([&] { return rig.writes_to(43) >= 1; }, 20000));
    rig.withdraw(40);
    ASSERT_TRUE(w.stop());
    EXPECT_EQ(rig.prog_sim.records(QStringLiteral("status")).size(), 1);
    EXPECT_EQ(w.rec.with_prefix(QStringLiteral("error ")), QStringList{"B2 timeout (0)"});
    QStringList timeouts;
    for (const QString& l : log.all())
        if (l.startsWith(QLatin1String("warning: B2 timeout used: ")))
            timeouts << l;
    ASSERT_EQ(timeouts.size(), 1);
    EXPECT_TRUE(timeouts[0].endsWith(QLatin1String(" > 0"))) << timeouts[0].toStdString();
}

// Whether `want` occurs in `all` in this order (other lines between); a
// trailing '*' in a wanted line matches any rest.
bool in_order(const QStringList& all, const QStringList& want, QString* missing)
{
    int at = 0;
    for (const QString& w : want) {
        const bool prefix = w.endsWith(QLatin1Char('*'));
        const QString head = prefix ? w.left(w.size() - 1) : w;
        while (at < all.size() && !(prefix ? all[at].startsWith(head) : all[at] == head))
            ++at;
        if (at == all.size()) {
            *missing = w;
            return false;
        }
        ++at;
    }
    return true;
}

TEST(SiteLoop, LogLinesOfACycle)
{
    rig::Rig rig;
    ASSERT_TRUE(rig.ok());
    progsim::SiteScript s;
    s.job_ms = 50;
    s.codes = {0, 0};
    rig.prog_sim.set_site(QStringLiteral("A2"), s);
    rig.prog_sim.add_fault(http_fault(FaultKind::HttpStatus, "run", 500));
    rig::LogLines log;
    rig::SiteWorker w(QStringLiteral("A2"), 20, 32606);
    w.start();
    rig.offer(20, 3);
    ASSERT_TRUE(testkit::wait_until([&] { return rig.writes_to(23) >= 1; }, 20000));
    rig.withdraw(20);
    ASSERT_TRUE(w.stop());
    QString missing;
    EXPECT_TRUE(in_order(log.all(),
                         {"debug: starting: A2", "debug: now: A2 *", "debug: A2, mask: 3",
                          "critical: error: 401:*", "warning: Failed to contact Norvik", "debug: elapsed: *",
                          "debug: query: http://" + rig.prog_sim.peer() + "/api/v1/json/device/A2/status",
                          "debug: ack: {\"status\":0}", "debug: query: http://" + rig.prog_sim.peer() + "/api/v1/json/device/A2/opinfo", "debug: A2 sleep 1s ",
                          "debug: leaving: A2"},
                         &missing))
        << missing.toStdString() << "\n" << log.all().join(QLatin1Char('\n')).toStdString();
}

TEST(SiteLoop, ExceptionGuardWithoutPlcLayer)
{
    testkit::SettingsEnv env;
    ASSERT_EQ(plc_instance, nullptr);
    rig::SiteWorker w(QStringLiteral("A1"), 10, 32590);
    w.start();
    ASSERT_TRUE(testkit::wait_until([&] { return !w.rec.items().isEmpty(); }, 5000));
    EXPECT_TRUE(testkit::wait_until([&] { return !w.running(); }, 5000));
    EXPECT_EQ(w.rec.items(), QStringList{"error Caught standard exception: no PLC layer"});
}

}  // namespace
