// Cell lists through HmCalc: parsing, the order of the signals, early stops,
// the stop flag, lists queued behind a running one, and the worker's life cycle.
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include "alignkit.h"

using align::cell_list;
using align::locations;
using visionsim::Reply;

namespace {

// --- parsing ------------------------------------------------------------------

struct ParseRow {
    const char* text;
    QList<QPair<QByteArray, int>> cells;
};

TEST(CellList, Parse)
{
    const ParseRow rows[] = {
        {R"([{"code":1,"name":"A1:S1"},{"code":2,"name":"A1:S2"}])", {{"A1:S1", 1}, {"A1:S2", 2}}},
        {"[]", {}},
        {"", {}},
        {"not json", {}},
        {R"({"code":1,"name":"A1:S1"})", {}},
        {R"([{"code":1}])", {{"", 1}}},
        {R"([{"name":"B2:S8"}])", {{"B2:S8", 0}}},
        {R"([{"code":1.5,"name":"x"}])", {{"x", 0}}},
        {R"([{"code":"3","name":"x"}])", {{"x", 0}}},
        {R"([{"code":1e300,"name":"x"}])", {{"x", 0}}},
        {R"([{"code":65537,"name":"x"}])", {{"x", 1}}},
        {R"([{"code":-3,"name":"x"}])", {{"x", -3}}},
        {R"([{"code":32,"name":7}])", {{"", 32}}},
        {R"([5,{"code":9,"name":"A2:S1"}])", {{"", 0}, {"A2:S1", 9}}},
        {R"([{"code":1,"name":"Ä1:S1"}])", {{QByteArray("\xc3\x84" "1:S1"), 1}}},
    };
    for (const ParseRow& r : rows) {
        SCOPED_TRACE(r.text);
        const QList<Code> got = parse_cells(QString::fromUtf8(r.text));
        ASSERT_EQ(got.size(), r.cells.size());
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, r.cells[i].first);
            EXPECT_EQ(got[i].code, r.cells[i].second);
        }
    }
}

// --- lists ----------------------------------------------------------------------

class ListTest : public align::AlignRig {
protected:
    void SetUp() override
    {
        AlignRig::SetUp();
        for (int code = 1; code <= 9; ++code)
            teach(code, qint16(1000 + 100 * code), qint16(2000 - 50 * code));
        // Every cell converges on its first pass unless a test scripts otherwise.
        service.set_default(Reply::offset(0.5, 0.5));
    }

    QList<QPair<int, QString>> a1(int n)
    {
        QList<QPair<int, QString>> cells;
        for (int k = 1; k <= n; ++k)
            cells.append({k, QString("A1:S%1").arg(k)});
        return cells;
    }
    QStringList ops() { return align::ops(sim.transcript()); }
};

TEST_F(ListTest, EmptyOrNoArrayIsDoneAtOnceWithoutPlcTraffic)
{
    for (const char* text : {"[]", "not json", R"({"code":1,"name":"A1:S1"})", ""}) {
        SCOPED_TRACE(text);
        rec->clear();
        ASSERT_TRUE(run_list(QString::fromUtf8(text)));
        EXPECT_EQ(list_lines(), QStringList{"done"});
    }
    EXPECT_TRUE(sim.transcript().isEmpty());
    EXPECT_EQ(service.count(), 0);
}

TEST_F(ListTest, EveryCellInOrderThenDone)
{
    ASSERT_TRUE(run_list(cell_list(a1(3))));
    EXPECT_EQ(list_lines(), (QStringList{"v A1:S1", "v A1:S2", "v A1:S3", "done"}));
    EXPECT_EQ(locations(ops()), (QList<int>{1, -3, 2, -3, 3, -3}));
}

TEST_F(ListTest, FailureInACellEndsTheListEarly)
{
    struct Row {
        const char* name;
        Reply second_cell;
        const char* message;
    };
    const Row rows[] = {
        {"not found", Reply::offset(1, 1, 0, 0.1, false), "Failure calc."},
        {"no result", Reply::raw(503, "down"), "Failure calc."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        rec->clear();
        sim.clear_transcript();
        service.push(Reply::offset(0.5, 0.5));
        service.push(r.second_cell);
        ASSERT_TRUE(run_list(cell_list(a1(3))));
        EXPECT_EQ(list_lines(), (QStringList{"v A1:S1", "v A1:S2", QString("error ") + r.message,
                                             "error This is an early stop."}));
        // The third cell is never touched and the failed one is not stored.
        EXPECT_EQ(locations(ops()), (QList<int>{1, -3, 2}));
    }
}

TEST_F(ListTest, GrowingOffsetEndsTheListEarly)
{
    service.push(Reply::offset(10, 0));
    service.push(Reply::offset(13, 0));
    ASSERT_TRUE(run_list(cell_list(a1(2))));
    EXPECT_EQ(list_lines(), (QStringList{"v A1:S1", "error Abnormal calc.", "error This is an early stop."}));
    EXPECT_EQ(locations(ops()), QList<int>{1});
}

TEST_F(ListTest, StopBetweenTwoCellsGivesOneMessage)
{
    // Seen at the first check of the second cell: after the first cell's last re-read.
    QObject::connect(
        plc.get(), &HmPlc::ddChanged, calc.get(),
        [&](ushort dda, short) {
            if (dda == 32501)
                calc->stop();
        },
        Qt::DirectConnection);
    service.push(Reply::offset(0, -1.5));
    ASSERT_TRUE(run_list(cell_list(a1(3))));
    EXPECT_EQ(list_lines(), (QStringList{"v A1:S1", "error User requested a stop"}));
    EXPECT_EQ(locations(ops()), (QList<int>{1, -3}));
}

TEST_F(ListTest, StopWhileTheThirdOfEightIsAligned)
{
    int measured = 0;
    QObject::connect(
        vision.get(), &HmVision::xChanged, calc.get(),
        [&] {
            if (++measured == 3)
                calc->stop();
        },
        Qt::DirectConnection);
    ASSERT_TRUE(run_list(cell_list(a1(8))));
    EXPECT_EQ(list_lines(), (QStringList{"v A1:S1", "v A1:S2", "v A1:S3", "error User requested a stop",
                                         "error This is an early stop."}));
    // The third cell's pass is made, then nothing more: not stored, cells 4 to 8 untouched.
    EXPECT_EQ(locations(ops()), (QList<int>{1, -3, 2, -3, 3}));
    EXPECT_EQ(ops().mid(ops().lastIndexOf("WD D1=3")),
              align::cell_start(3) + align::cell_pass(0, 0));
    EXPECT_EQ(service.count(), 3);
}

TEST_F(ListTest, StopWhileIdleDoesNotAffectTheNextList)
{
    calc->stop();
    ASSERT_TRUE(run_list(cell_list(a1(2))));
    EXPECT_EQ(list_lines(), (QStringList{"v A1:S1", "v A1:S2", "done"}));
}

TEST_F(ListTest, TheSameCodeTwiceIsAlignedTwice)
{
    ASSERT_TRUE(run_list(cell_list({{1, "A1:S1"}, {1, "again"}})));
    EXPECT_EQ(list_lines(), (QStringList{"v A1:S1", "v again", "done"}));
    EXPECT_EQ(locations(ops()), (QList<int>{1, -3, 1, -3}));
}

TEST_F(ListTest, ASecondListWaitsBehindTheRunningOne)
{
    // Both are queued before the first starts: the second reaches the worker
    // while the first waits for its vision reply.
    calc->calc(cell_list({{1, "A1:S1"}, {2, "A1:S2"}}));
    calc->calc(cell_list({{9, "A2:S1"}}));
    ASSERT_TRUE(testkit::wait_until([&] { return rec->lines().count("done") == 2; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(rec->lines(), (QStringList{"v A1:S1", "v A1:S2", "done", "v A2:S1", "done"}));
    const QStringList o = ops();
    EXPECT_EQ(locations(o), (QList<int>{1, -3, 2, -3, 9, -3}));
    // Nothing of the second list before the first list's last re-read.
    EXPECT_EQ(o.indexOf("WD D1=9"), o.indexOf("RD D32503") + 1);
}

TEST_F(ListTest, ASecondListAfterAFailedOneRunsNormally)
{
    service.push(Reply::offset(1, 1, 0, 0.1, false));
    calc->calc(cell_list({{1, "A1:S1"}}));
    calc->calc(cell_list({{2, "A1:S2"}}));
    ASSERT_TRUE(testkit::wait_until([&] { return rec->lines().count("done") == 1; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(rec->lines(), (QStringList{"v A1:S1", "error Failure calc.", "error This is an early stop.",
                                         "v A1:S2", "done"}));
}

TEST_F(ListTest, AStopAlsoDropsAListWaitingBehindTheRunningOne)
{
    int measured = 0;
    QObject::connect(
        vision.get(), &HmVision::xChanged, calc.get(),
        [&] {
            if (++measured == 1)
                calc->stop();
        },
        Qt::DirectConnection);
    calc->calc(cell_list({{1, "A1:S1"}, {2, "A1:S2"}}));
    calc->calc(cell_list({{9, "A2:S1"}}));
    // A list sent after the stop has ended everything runs as usual.
    ASSERT_TRUE(testkit::wait_until([&] { return rec->lines().size() >= 3; }, 30000));
    ASSERT_TRUE(run_list(cell_list({{3, "A1:S3"}})));
    EXPECT_EQ(list_lines(), (QStringList{"v A1:S1", "error User requested a stop", "error This is an early stop.",
                                         "v A1:S3", "done"}));
    EXPECT_EQ(locations(ops()), (QList<int>{1, 3, -3}));
}

// --- life cycle -------------------------------------------------------------------

TEST_F(ListTest, InitStartsTheWorkerInItsOwnThread)
{
    ASSERT_NE(calc->worker(), nullptr);
    ASSERT_NE(calc->thread_of_worker(), nullptr);
    EXPECT_EQ(calc->worker()->thread(), calc->thread_of_worker());
    EXPECT_NE(calc->thread_of_worker(), QThread::currentThread());
    EXPECT_TRUE(calc->thread_of_worker()->isRunning());
    EXPECT_EQ(calc->thread_of_worker()->priority(), QThread::currentThread()->priority());
}

TEST_F(ListTest, UninitWhenIdleReleasesWorkerAndThread)
{
    QPointer<Kip> kip = calc->worker();
    QPointer<QThread> thread = calc->thread_of_worker();
    calc->uninit();
    EXPECT_TRUE(kip.isNull());
    EXPECT_TRUE(thread.isNull());
    EXPECT_EQ(calc->worker(), nullptr);
    calc->uninit();  // a second call is harmless
    // Lists sent now reach nobody, not even a worker started later: the new
    // worker's end mark is the first thing it does.
    calc->calc(cell_list(a1(1)));
    calc->init();
    ASSERT_TRUE(run_list(QStringLiteral("[]")));
    EXPECT_EQ(list_lines(), QStringList{"done"});
    EXPECT_TRUE(sim.transcript().isEmpty());
}

TEST_F(ListTest, UninitStopsARunningListAndWaitsForIt)
{
    QPointer<Kip> kip = calc->worker();
    QPointer<QThread> thread = calc->thread_of_worker();
    calc->calc(cell_list(a1(8)));
    calc->calc(cell_list({{9, "A2:S1"}}));  // waits behind the first: must never start
    ASSERT_TRUE(testkit::wait_until([&] { return service.count() >= 1; }, 10000));
    calc->uninit();
    // Returned only once the worker's thread had ended.
    EXPECT_TRUE(kip.isNull());
    EXPECT_TRUE(thread.isNull());
    // A read of our own after uninit is the next request on the line: no
    // request of either list came after uninit returned.
    const int frames = sim.transcript().size();
    ASSERT_TRUE(plc->update_DD(100));
    EXPECT_EQ(align::ops(sim.transcript().mid(frames)), QStringList{"RD D100"});
    for (int code : locations(ops()))
        EXPECT_TRUE(code == 1 || code == 2 || code == -3) << code;
    EXPECT_FALSE(rec->lines().contains("done"));
}

}  // namespace
