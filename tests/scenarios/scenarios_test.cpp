// An operator at the real window: clicks and keys on the program that run.sh
// starts, effects read from the simulators' records and from screenshots.
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

#include "rig.h"

using scenario::Item;
using scenario::Rig;
using scenario::View;

namespace {

std::string joined(const QStringList& l) { return l.join(QLatin1Char('\n')).toStdString(); }

bool greenish(const QColor& c) { return c.green() > c.red() + 50 && c.green() > c.blue() + 50; }
bool reddish(const QColor& c) { return c.red() > c.green() + 80 && c.red() > c.blue() + 80; }
bool orangeish(const QColor& c) { return c.red() > 180 && c.green() > 80 && c.green() < 200 && c.blue() < 90; }

// Index of the first op at or after `from` that starts with `prefix`, or -1.
int index_of(const QStringList& ops, const QString& prefix, int from = 0)
{
    for (int i = std::max(0, from); i < ops.size(); ++i)
        if (ops[i].startsWith(prefix))
            return i;
    return -1;
}

// True when `want` appears in `ops` in this order (other ops in between).
bool in_order(const QStringList& ops, const QStringList& want)
{
    int at = 0;
    for (const QString& w : want) {
        at = ops.indexOf(w, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

bool presses_box(const Item& i) { return i.cls.contains(QLatin1String("ChkBox")) || i.cls.contains(QLatin1String("CheckBox")); }

// The number shown right of a row's label, on the same line (-1 when none).
int value_right_of(const View& v, const QString& label)
{
    const Item* l = v.find(label);
    if (!l)
        return -1;
    const Item* best = nullptr;
    for (const Item& i : v.items) {
        bool num = false;
        i.text.toInt(&num);
        if (num && std::abs(i.rect.center().y() - l->rect.center().y()) < 10 && i.rect.left() > l->rect.left() &&
            (!best || i.rect.left() < best->rect.left()))
            best = &i;
    }
    return best ? best->text.toInt() : -1;
}

// A scenario paced by the site workers' second runs on the test build's short
// second; a build without it skips the scenario rather than fail on timing.
#define NEEDS_SHORT_SECOND()                                                                                 \
    if (!scenario::kShortSecond)                                                                              \
    GTEST_SKIP() << "needs the short loop second of a test build (configure with -DBREVIX_TEST_BUILD=ON)"

class Scenario : public ::testing::Test {
protected:
    bool up(const Rig::Options& options = Rig::Options())
    {
        rig = std::make_unique<Rig>(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        const bool ok = rig->start(options);
        EXPECT_TRUE(ok) << rig->error().toStdString();
        return ok;
    }
    // The service's refresh loop ends on its own after a stop, up to a second
    // and one more refresh later (the site loops end before `active` turns
    // false). Its debug line says when: it has made its last PLC call then.
    static Rig::Options service_says_when_it_ends()
    {
        Rig::Options o;
        o.log_filter = QStringLiteral("default.debug=true");
        return o;
    }
    int refresh_loop_ends() const { return rig->app_log().count(QLatin1String(kRefreshEnds)); }
    bool refresh_loop_ended(int before)
    {
        return rig->wait_until([&] { return refresh_loop_ends() > before; }, 10000,
                               QStringLiteral("the refresh loop ended"));
    }
    static constexpr const char* kRefreshEnds = "leaving: freshing loop.";
    // The end of the first register push: the window has left its start-up.
    bool booted()
    {
        return rig->wait_for([](const View& v) { return v.prop("booting") == false && v.prop("srv_running") == true; },
                             30000, QStringLiteral("the first push ends and the service runs"));
    }
    // The end of a Connect started after plc_mark(): its register push has
    // reached the PLC and no step of it is shown any more.
    bool connect_done()
    {
        static const QStringList steps{"Contacting programmers;", "Saving configurations;", "Syncing PLC;", "Reloading;"};
        return rig->wait_for([&](const View& v) {
            for (const QString& s : steps)
                if (v.shows(s))
                    return false;
            return v.prop("booting") == false &&
                   rig->plc_ops().filter(QRegularExpression(QStringLiteral("^WD D"))).size() >= 100 &&
                   !v.shows(QStringLiteral(" Syncing in process\n100%")) && !v.shows(QStringLiteral("Syncing ..."));
        }, 30000, QStringLiteral("the connect sequence ends with its push"));
    }
    // Connect from the tool bar, up to the end of its register push.
    bool connected()
    {
        rig->plc_mark();
        return rig->press(QStringLiteral("Connect")) && connect_done();
    }
    void TearDown() override
    {
        if (!rig)
            return;
        if (rig->program_running())
            rig->shot(QStringLiteral("last"));
        EXPECT_EQ(joined(rig->qml_warnings()), "") << "QML warnings in the program's log";
        rig->stop();
    }
    // The lamp at the tool bar's right end.
    const Item* service_lamp(const View& v) const { return v.named(QStringLiteral("serviceLamp")); }
    std::unique_ptr<Rig> rig;
};

TEST_F(Scenario, Boot)
{
    ASSERT_TRUE(up());
    ASSERT_TRUE(booted());
    const View v = rig->view();
    rig->shot(QStringLiteral("booted"));

    // Model, the configured port and baud rate, and the version.
    const QString title = v.window.value(QLatin1String("title")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^RZ-510 \\[.*/plc-port, 115200\\] \\(4\\.2\\.3\\.0\\)$")).match(title).hasMatch())
        << title.toStdString();

    // The push was announced in its popup and reached the PLC.
    // ("Syncing ..." is replaced by the first progress before a frame shows it.)
    EXPECT_TRUE(v.seen.contains(QStringLiteral(" Syncing in process\n100%"))) << joined(v.seen);
    EXPECT_TRUE(rig->wait_ops([](const QStringList& ops) {
        return ops.filter(QRegularExpression(QStringLiteral("^WD D"))).size() >= 100;
    }, 10000, QStringLiteral("the register push")));
    EXPECT_TRUE(rig->wait_ops({QStringLiteral("WCS Y001A1")})) << "the light on";
    EXPECT_FALSE(v.shows(QStringLiteral("[Port]")));

    // The service lamp, lit green.
    const Item* lamp = service_lamp(v);
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(greenish(rig->colour_of(*lamp))) << rig->colour_of(*lamp).name().toStdString();
}

// Connect: the loader's steps in the connect popup, the programmers asked for
// their configuration, a new push, and Start usable on the production page.
TEST_F(Scenario, Connect)
{
    ASSERT_TRUE(up());
    ASSERT_TRUE(booted());
    ASSERT_TRUE(connected());
    const View v = rig->view();
    rig->shot(QStringLiteral("connected"));
    // The steps that stayed up for a frame; the last ones are often replaced
    // before the next frame.
    EXPECT_TRUE(v.seen.contains(QStringLiteral("Contacting programmers;")) || v.seen.contains(QStringLiteral("Syncing PLC;")))
        << joined(v.seen);
    EXPECT_EQ(v.prop("connected"), true);
    EXPECT_FALSE(v.shows(QStringLiteral("Device"))) << "no error popup";
    EXPECT_TRUE(rig->wait_request(QStringLiteral("/device/conf")));

    ASSERT_TRUE(rig->press(QStringLiteral("Automatic")));
    EXPECT_TRUE(rig->wait_for([](const View& v) { const Item* b = v.button(QStringLiteral("Start")); return b && b->enabled; },
                              8000, QStringLiteral("Start is enabled after Connect")));
    rig->shot(QStringLiteral("production-ready"));
}

// Connect with the programmers down: the error popup under "Device", and
// Connect no longer counts.
TEST_F(Scenario, ConnectProgrammersDown)
{
    ASSERT_TRUE(up());
    ASSERT_TRUE(booted());
    ASSERT_TRUE(rig->stop_programmers());
    rig->plc_mark();
    ASSERT_TRUE(rig->press(QStringLiteral("Connect")));
    ASSERT_TRUE(rig->wait_for([](const View& v) { return v.shows(QStringLiteral("Device")) && v.shows(QStringLiteral("CLOSE")); },
                              20000, QStringLiteral("the error popup shows \"Device\"")));
    EXPECT_TRUE(rig->wait_for([](const View& v) { return !v.containing(QStringLiteral("Failed to contact programmers")).isEmpty(); },
                              8000, QStringLiteral("the popup says why")));
    View v = rig->view();
    rig->shot(QStringLiteral("device-error"));
    EXPECT_EQ(v.prop("connected"), false);
    // The loader's sequence still runs to its end; CLOSE then empties the popup.
    EXPECT_TRUE(connect_done());
    ASSERT_TRUE(rig->press(QStringLiteral("CLOSE")));
    EXPECT_TRUE(rig->wait_gone(QStringLiteral("CLOSE")));
    EXPECT_FALSE(rig->view().shows(QStringLiteral("Device")));
    // Production cannot start on that Connect.
    ASSERT_TRUE(rig->press(QStringLiteral("Automatic")));
    const Item hint = rig->item(QStringLiteral("Use [Connect] to enable [Start]."));
    const View page = rig->view();
    ASSERT_NE(page.button(QStringLiteral("Start")), nullptr);
    EXPECT_FALSE(page.button(QStringLiteral("Start"))->enabled);
    rig->shot(QStringLiteral("start-disabled"));
}

// Production: Start, every shown lamp orange while its site runs, then green
// or red by the scripted codes (A2 S2 gives 5, B2 S3 gives 7), the counters
// and the ratio moving, Stop.
TEST_F(Scenario, Production)
{
    NEEDS_SHORT_SECOND();
    Rig::Options o;
    o.loop_second_ms = 250;
    o.image = QStringList{"DD32580=0400", "DD32581=0500"};  // a tray of 4 rows and 5 columns
    ASSERT_TRUE(up(o));
    ASSERT_TRUE(booted());
    ASSERT_TRUE(connected());
    ASSERT_TRUE(rig->press(QStringLiteral("Automatic")));
    rig->item(QStringLiteral("Pass"));
    rig->shot(QStringLiteral("production-idle"));
    rig->plc_mark();
    ASSERT_TRUE(rig->press(QStringLiteral("Start")));
    EXPECT_TRUE(rig->wait_for([](const View& v) { return v.shows(QStringLiteral("Automatic processing started!")); }, 5000,
                              QStringLiteral("the started message")));
    EXPECT_TRUE(rig->wait_ops({QStringLiteral("WCS R05011")})) << "R 50.1 on";

    // Sixteen sockets in mode S4; besides the service lamp, the socket lamps are
    // the window's only images of these colours.
    auto lamps = [](const View& v, const QString& colour) {
        int n = 0;
        for (const Item& i : v.items)
            if (i.name != QLatin1String("serviceLamp") && i.source.endsWith(QStringLiteral("/") + colour + QStringLiteral(".png")))
                ++n;
        return n;
    };
    EXPECT_TRUE(rig->wait_for([&](const View& v) { return lamps(v, QStringLiteral("orange")) >= 4; }, 20000,
                              QStringLiteral("a site's lamps turn orange")));
    {
        const View v = rig->view();
        rig->shot(QStringLiteral("cycle-running"));
        for (const Item& i : v.items) {
            if (i.source.endsWith(QLatin1String("/orange.png"))) {
                EXPECT_TRUE(orangeish(rig->colour_of(i))) << rig->colour_of(i).name().toStdString();
            }
        }
    }
    // Stop after the first results: the cycles under way end, no new one starts,
    // and every lamp keeps its socket's result.
    ASSERT_TRUE(rig->wait_for([&](const View& v) { return lamps(v, QStringLiteral("green")) + lamps(v, QStringLiteral("red")) > 0; },
                              30000, QStringLiteral("the first results")));
    rig->plc_mark();
    ASSERT_TRUE(rig->press(QStringLiteral("Stop")));
    EXPECT_TRUE(rig->wait_for([](const View& v) { return v.shows(QStringLiteral("Automatic processing stopped!")); }, 5000,
                              QStringLiteral("the stopped message")));
    EXPECT_TRUE(rig->wait_ops({QStringLiteral("WCS R05010")})) << "R 50.1 off";
    ASSERT_TRUE(rig->wait_for([&](const View& v) { return lamps(v, QStringLiteral("green")) + lamps(v, QStringLiteral("red")) == 16; },
                              30000, QStringLiteral("all sixteen lamps show a result")));
    const View done = rig->view();
    rig->shot(QStringLiteral("cycle-results"));
    EXPECT_EQ(lamps(done, QStringLiteral("red")), 2);
    // Each red lamp sits beside the box of its socket: "2 : S2" and "4 : S3".
    QStringList red_cells;
    for (const Item& lamp : done.items) {
        if (!lamp.source.endsWith(QLatin1String("/red.png")))
            continue;
        EXPECT_TRUE(reddish(rig->colour_of(lamp))) << rig->colour_of(lamp).name().toStdString();
        const Item* box = nullptr;
        for (const Item& i : done.items)
            if (QRegularExpression(QStringLiteral("^\\d : S\\d$")).match(i.text).hasMatch() && presses_box(i) &&
                std::abs(i.rect.center().y() - lamp.rect.center().y()) < 40 && i.rect.left() <= lamp.rect.left() &&
                (!box || i.rect.left() > box->rect.left()))
                box = &i;
        if (box)
            red_cells << box->text;
    }
    red_cells.sort();
    EXPECT_EQ(joined(red_cells), "2 : S2\n4 : S3");
    for (const Item& lamp : done.items) {
        if (lamp.name != QLatin1String("serviceLamp") && lamp.source.endsWith(QLatin1String("/green.png"))) {
            EXPECT_TRUE(greenish(rig->colour_of(lamp))) << rig->colour_of(lamp).name().toStdString();
        }
    }

    // The job's counters follow the PLC's, and the ratio with them.
    EXPECT_TRUE(rig->wait_for([&](const View& v) {
        return !v.containing(QStringLiteral("%")).isEmpty() && value_right_of(v, QStringLiteral("Pass")) > 0;
    }, 20000, QStringLiteral("the pass counter and the ratio move")));
    rig->shot(QStringLiteral("counters"));

}

// Alarm words from the PLC: "[Door]" in the tool bar while WR 4 bit 4 is on,
// and an action alarm (R 5.5) as an "Action" entry in the error popup.
TEST_F(Scenario, Alarms)
{
    ASSERT_TRUE(up());
    ASSERT_TRUE(booted());
    EXPECT_FALSE(rig->view().shows(QStringLiteral("[Door]")));
    ASSERT_TRUE(rig->plc_command(QStringLiteral("alarm 0x0011 0")));
    ASSERT_TRUE(rig->wait_for([](const View& v) { return v.shows(QStringLiteral("[Door]")) && v.shows(QStringLiteral("[Emg]")); },
                              8000, QStringLiteral("[Door] and [Emg] show")));
    View v = rig->view();
    rig->shot(QStringLiteral("door-emg"));
    for (const char* off : {"[Air]", "[Ref. Point]", "[Device Power]", "[Power]"})
        EXPECT_FALSE(v.shows(QString::fromLatin1(off))) << off;
    EXPECT_TRUE(rig->has_colour(*v.find(QStringLiteral("[Door]")), reddish)) << "drawn in red";

    ASSERT_TRUE(rig->plc_command(QStringLiteral("alarm 0x0011 0x0120")));
    ASSERT_TRUE(rig->wait_for([](const View& v) {
        return v.shows(QStringLiteral("Action")) && v.shows(QStringLiteral("Job done")) && v.shows(QStringLiteral("Run out/Input"));
    }, 8000, QStringLiteral("the action alarms show")));
    v = rig->view();
    rig->shot(QStringLiteral("action-alarm"));
    EXPECT_EQ(v.all(QStringLiteral("Action")).size(), 2);

    ASSERT_TRUE(rig->press(QStringLiteral("CLOSE")));
    ASSERT_TRUE(rig->plc_command(QStringLiteral("alarm 0 0")));
    // Every read from the mark on sees both words off; the window has had WR 5's
    // new value once a request follows its read.
    rig->plc_mark();
    EXPECT_TRUE(rig->wait_ops([](const QStringList& ops) {
        const int r5 = ops.indexOf(QStringLiteral("RCC R5"));
        return r5 >= 0 && r5 + 1 < ops.size();
    }, 10000, QStringLiteral("WR 5 read after the alarms went off")));
    EXPECT_TRUE(rig->wait_gone(QStringLiteral("[Door]")));
    v = rig->view();
    EXPECT_FALSE(v.shows(QStringLiteral("[Emg]")));
    EXPECT_FALSE(v.shows(QStringLiteral("Action"))) << "a bit turning off adds nothing";
}

// The door and emergency alarms stood when the program last ran and still
// stand when it starts again: the stored alarm word equals the PLC's, and the
// labels show from the first poll all the same.
TEST_F(Scenario, StandingAlarmShownAtStart)
{
    Rig::Options o;
    o.image = QStringList{QStringLiteral("CR004=1100")};  // 0x0011, low byte first
    o.plc_at_start = QStringList{QStringLiteral("alarm 0x0011 0")};
    ASSERT_TRUE(up(o));
    ASSERT_TRUE(booted());
    EXPECT_TRUE(rig->wait_ops({QStringLiteral("RCC R4")}));
    ASSERT_TRUE(rig->wait_for([](const View& v) { return v.shows(QStringLiteral("[Door]")) && v.shows(QStringLiteral("[Emg]")); },
                              8000, QStringLiteral("[Door] and [Emg] show")));
    const View v = rig->view();
    rig->shot(QStringLiteral("standing-alarms"));
    for (const char* off : {"[Air]", "[Ref. Point]", "[Device Power]", "[Power]"})
        EXPECT_FALSE(v.shows(QString::fromLatin1(off))) << off;
}

// The line hangs up during production: "Machine" in the error popup, "[Port]"
// in red, the programmer service stopped; Plc/Open (Help menu) opens it again,
// pushes the register image again and starts the service again.
TEST_F(Scenario, PortFailure)
{
    NEEDS_SHORT_SECOND();
    Rig::Options o;
    o.loop_second_ms = 250;
    ASSERT_TRUE(up(o));
    ASSERT_TRUE(booted());
    // Mid-run: the sites are programming when the line goes.
    ASSERT_TRUE(connected());
    ASSERT_TRUE(rig->press(QStringLiteral("Automatic")));
    ASSERT_TRUE(rig->press(QStringLiteral("Start")));
    ASSERT_TRUE(rig->wait_for([](const View& v) {
        for (const Item& i : v.items)
            if (i.source.endsWith(QLatin1String("/orange.png")))
                return true;
        return false;
    }, 20000, QStringLiteral("a site runs")));
    ASSERT_TRUE(rig->plc_command(QStringLiteral("hangup")));
    ASSERT_TRUE(rig->wait_for([](const View& v) { return v.shows(QStringLiteral("[Port]")) && v.shows(QStringLiteral("Machine")); },
                              10000, QStringLiteral("[Port] and the \"Machine\" error show")));
    View v = rig->view();
    rig->shot(QStringLiteral("port-lost"));
    EXPECT_TRUE(rig->has_colour(*v.find(QStringLiteral("[Port]")), reddish)) << "drawn in red";
    EXPECT_EQ(v.prop("port_active"), false);
    // A PLC fault stops the programmer service (its lamp goes dark).
    EXPECT_TRUE(rig->wait_for([](const View& v) { return v.prop("srv_running") == false; }, 5000,
                              QStringLiteral("the service stops")));

    ASSERT_TRUE(rig->press(QStringLiteral("CLOSE")));
    ASSERT_TRUE(rig->wait_gone(QStringLiteral("CLOSE")));
    rig->plc_mark();
    rig->menu(QStringLiteral("Help"), QStringLiteral("Plc/Open"));
    ASSERT_TRUE(rig->wait_gone(QStringLiteral("[Port]"), 10000));
    ASSERT_TRUE(rig->wait_for([&](const View& v) {
        return v.seen.contains(QStringLiteral(" Syncing in process\n100%")) &&
               rig->plc_ops().filter(QRegularExpression(QStringLiteral("^WD D"))).size() >= 100;
    }, 20000, QStringLiteral("a new push after Plc/Open")));
    v = rig->view();
    rig->shot(QStringLiteral("port-back"));
    EXPECT_EQ(v.prop("port_active"), true);
    EXPECT_FALSE(v.shows(QStringLiteral("Machine")));
    // The end of the new push starts the service again.
    EXPECT_TRUE(rig->wait_for([](const View& v) { return v.prop("srv_running") == true; }, 10000,
                              QStringLiteral("the service runs again")));
}

// Whether a cell's numbers under its button hold `part` ("X 1032").
bool shown_under(const View& v, const QString& button, const QString& part)
{
    const Item* b = v.button(button);
    if (!b)
        return false;
    for (const Item* i : v.containing(part))
        if (i->rect.left() >= b->rect.left() - 2 && i->rect.left() < b->rect.right() && i->rect.top() >= b->rect.bottom() &&
            i->rect.top() < b->rect.bottom() + 40)
            return true;
    return false;
}

// Teaching: press Tray UL (the head goes to its taught place), jog Left and
// Front, Save: the PLC stores the new place and the cell shows it.
TEST_F(Scenario, Teaching)
{
    Rig::Options o;
    o.image = QStringList{"DD32470=e803", "DD32471=d007"};  // Tray UL taught at X 1000, Y 2000
    ASSERT_TRUE(up(o));
    ASSERT_TRUE(booted());
    ASSERT_TRUE(rig->press(QStringLiteral("Position")));
    rig->plc_mark();
    ASSERT_TRUE(rig->press(QStringLiteral("Tray : UL")));
    EXPECT_TRUE(rig->wait_for([](const View& v) { const Item* b = v.button(QStringLiteral("Save")); return b && b->enabled; },
                              5000, QStringLiteral("Save is enabled")));
    // The operator waits for the head to arrive before jogging it.
    ASSERT_TRUE(rig->wait_for([&](const View&) { return rig->head().startsWith(QLatin1String("1000 2000")); }, 5000,
                              QStringLiteral("the head at Tray UL")));
    ASSERT_TRUE(rig->press(QStringLiteral("Left")));
    ASSERT_TRUE(rig->wait_for([](const View& v) { return value_right_of(v, QStringLiteral("X:")) == 1032; }, 5000,
                              QStringLiteral("X: shows the moved head")));
    ASSERT_TRUE(rig->press(QStringLiteral("Front")));
    ASSERT_TRUE(rig->wait_for([](const View& v) { return value_right_of(v, QStringLiteral("Y:")) == 2032; }, 5000,
                              QStringLiteral("Y: shows the moved head")));
    rig->shot(QStringLiteral("teaching-jogged"));
    ASSERT_TRUE(rig->press(QStringLiteral("Save")));
    // Every re-read after Save, whichever of them comes last.
    static const char* const rereads[] = {"RD D100",   "RD D102",   "RD D104",   "RD D32470", "RD D32471",
                                          "RD D32490", "RD D32491", "RD D32570", "RD D32571"};
    auto reread_after_save = [](const QStringList& ops, const char* r) {
        const int save = ops.indexOf(QStringLiteral("WD D1=-3"));
        return save >= 0 && ops.indexOf(QString::fromLatin1(r), save) >= 0;
    };
    EXPECT_TRUE(rig->wait_ops([&](const QStringList& ops) {
        for (const char* r : rereads)
            if (!reread_after_save(ops, r))
                return false;
        return true;
    }, 8000, QStringLiteral("the re-reads after Save")));
    const QStringList ops = rig->plc_ops();
    EXPECT_TRUE(in_order(ops, {"WD D1=41", "WD D32496=32", "WD D0=1", "WD D32497=32", "WD D0=3", "WD D1=-3"})) << joined(ops);
    for (const char* r : rereads)
        EXPECT_TRUE(reread_after_save(ops, r)) << r << " after Save";
    EXPECT_TRUE(rig->wait_for([](const View& v) { const Item* b = v.button(QStringLiteral("Save")); return b && !b->enabled; },
                              5000, QStringLiteral("Save ends the selection")));
    // The cell shows the stored place (X 1032, Y 2032).
    EXPECT_TRUE(rig->wait_for([&](const View& v) { return shown_under(v, QStringLiteral("Tray : UL"), QStringLiteral("1032")) &&
                                                          shown_under(v, QStringLiteral("Tray : UL"), QStringLiteral("2032")); },
                              5000, QStringLiteral("Tray UL shows its new place under its button")));
    rig->shot(QStringLiteral("teaching-saved"));
}

// Home after a jog: the head goes back to 0 0 0 and the X/Y and Z panels show
// where it stopped, not the place it started from.
TEST_F(Scenario, HomeShowsTheNewPosition)
{
    ASSERT_TRUE(up());
    ASSERT_TRUE(booted());
    ASSERT_TRUE(rig->press(QStringLiteral("Left")));
    ASSERT_TRUE(rig->wait_for([](const View& v) { return value_right_of(v, QStringLiteral("X:")) == 32; }, 5000,
                              QStringLiteral("X: shows the jogged head")));
    ASSERT_TRUE(rig->press(QStringLiteral("Front")));
    ASSERT_TRUE(rig->wait_for([](const View& v) { return value_right_of(v, QStringLiteral("Y:")) == 32; }, 5000,
                              QStringLiteral("Y: shows the jogged head")));
    rig->shot(QStringLiteral("before-home"));
    rig->plc_mark();
    ASSERT_TRUE(rig->press(QStringLiteral("Home")));
    EXPECT_TRUE(rig->wait_for([&](const View&) { return rig->head().startsWith(QLatin1String("0 0 0")); }, 8000,
                              QStringLiteral("the head at the origin")));
    EXPECT_TRUE(rig->wait_for([](const View& v) {
        return value_right_of(v, QStringLiteral("X:")) == 0 && value_right_of(v, QStringLiteral("Y:")) == 0 &&
               value_right_of(v, QStringLiteral("Z:")) == 0;
    }, 8000, QStringLiteral("X:, Y: and Z: show the origin")));
    // Read fresh, moved back, read again (the transcript may trail the window).
    EXPECT_TRUE(rig->wait_for([&](const View&) {
        return in_order(rig->plc_ops(), {"RD D100", "RD D102", "RD D104", "WD D0=4", "WD D0=2", "RD D100", "RD D102", "RD D104"});
    }, 5000, QStringLiteral("the positions re-read after the moves"))) << joined(rig->plc_ops());
    rig->shot(QStringLiteral("after-home"));
}

// A Connect whose programmers name another job: once it ends, the teaching
// page shows the new job's taught places without F5.
TEST_F(Scenario, ConnectShowsTheNewJob)
{
    Rig::Options o;
    o.job = QStringLiteral("Spare");
    o.job_image = QStringList{"DD32470=ae08"};  // Tray UL of the job shown first: X 2222
    o.image = QStringList{"DD32470=5704"};      // CopyCat, the programmers' job: X 1111
    ASSERT_TRUE(up(o));
    ASSERT_TRUE(booted());
    ASSERT_TRUE(rig->wait_for([](const View& v) { return v.shows(QStringLiteral("[Spare/S4]")) &&
                                                         shown_under(v, QStringLiteral("Tray : UL"), QStringLiteral("X 2222")); },
                              5000, QStringLiteral("the first job's Tray UL")));
    ASSERT_TRUE(connected());
    EXPECT_TRUE(rig->wait_for([](const View& v) { return v.shows(QStringLiteral("[CopyCat/S4]")) &&
                                                         shown_under(v, QStringLiteral("Tray : UL"), QStringLiteral("X 1111")); },
                              8000, QStringLiteral("Tray UL of the job Connect loaded")));
    rig->shot(QStringLiteral("new-job"));
}

// The line goes while teaching: Zero, whose Z cannot be read, says so; with
// the port closed the page's command buttons are disabled; after Plc/Open a
// nozzle command that cannot go out says so and marks nothing as sent.
TEST_F(Scenario, TeachingPortLost)
{
    ASSERT_TRUE(up(service_says_when_it_ends()));
    ASSERT_TRUE(booted());
    // Nothing else on the line: the next request is the page's.
    const int refresh_ends = refresh_loop_ends();
    rig->menu(QStringLiteral("Help"), QStringLiteral("Srv/Stop"));
    ASSERT_TRUE(rig->wait_for([](const View& v) { return v.prop("srv_running") == false; }, 8000,
                              QStringLiteral("the service stopped")));
    ASSERT_TRUE(refresh_loop_ended(refresh_ends));
    rig->menu(QStringLiteral("Help"), QStringLiteral("Status Off"));
    rig->plc_mark();
    ASSERT_TRUE(rig->plc_command(QStringLiteral("hangup")));
    ASSERT_TRUE(rig->press(QStringLiteral("Zero")));
    ASSERT_TRUE(rig->wait_for([](const View& v) {
        return v.shows(QStringLiteral("Zero: the position could not be read; nothing was moved.")) &&
               v.shows(QStringLiteral("[Port]"));
    }, 10000, QStringLiteral("Zero says that Z was not read")));
    View v = rig->view();
    rig->shot(QStringLiteral("zero-unread"));
    EXPECT_EQ(joined(rig->plc_ops()), "RD D104") << "Z asked for, nothing moved";
    ASSERT_TRUE(rig->press(QStringLiteral("CLOSE")));
    ASSERT_TRUE(rig->wait_gone(QStringLiteral("CLOSE")));
    v = rig->view();
    for (const char* b : {"Tray : UL", "1 : S1", "Left", "Rear", "Zero", "Up", "Suck On", "On"}) {
        const Item* i = v.button(QString::fromLatin1(b));
        ASSERT_NE(i, nullptr) << b;
        EXPECT_FALSE(i->enabled) << b << " with the port closed";
    }
    rig->shot(QStringLiteral("port-closed"));

    rig->plc_mark();
    rig->menu(QStringLiteral("Help"), QStringLiteral("Plc/Open"));
    ASSERT_TRUE(rig->wait_for([&](const View& v) {
        const Item* b = v.button(QStringLiteral("Suck On"));
        for (const Item& i : v.items)
            if (i.text.contains(QLatin1String("Syncing")))
                return false;
        return !v.shows(QStringLiteral("[Port]")) && b && b->enabled &&
               rig->plc_ops().filter(QRegularExpression(QStringLiteral("^WD D"))).size() >= 100;
    }, 20000, QStringLiteral("the port open again and its push ended")));
    ASSERT_TRUE(rig->plc_command(QStringLiteral("hangup")));
    rig->plc_mark();
    ASSERT_TRUE(rig->press(QStringLiteral("Suck On")));
    ASSERT_TRUE(rig->wait_for([](const View& v) { return v.shows(QStringLiteral("Left/Nozzle Suck On: the output was not set.")); },
                              10000, QStringLiteral("the failed command named")));
    v = rig->view();
    rig->shot(QStringLiteral("suck-on-failed"));
    EXPECT_TRUE(rig->plc_ops().contains(QStringLiteral("WCS Y00101"))) << joined(rig->plc_ops());
    ASSERT_TRUE(rig->press(QStringLiteral("CLOSE")));
    ASSERT_TRUE(rig->wait_gone(QStringLiteral("CLOSE")));
    v = rig->view();
    rig->shot(QStringLiteral("suck-on-not-marked"));
    const Item* on = v.button(QStringLiteral("Suck On"));
    const Item* off = v.button(QStringLiteral("Suck Off"));
    ASSERT_TRUE(on && off);
    // Both in the same (disabled) colours: neither is marked as the one sent.
    EXPECT_EQ(rig->colour_of(*on).name().toStdString(), rig->colour_of(*off).name().toStdString());
}

// Vision assistance on one socket, after training the template: the alignment
// popup names the socket and closes by itself when the socket is aligned.
TEST_F(Scenario, Alignment)
{
    ASSERT_TRUE(up());
    ASSERT_TRUE(booted());
    ASSERT_TRUE(rig->press(QStringLiteral("Position")));
    // The device as the camera sees it now becomes the template the vision
    // service looks for.
    ASSERT_TRUE(rig->press(QStringLiteral("Train")));
    ASSERT_TRUE(rig->wait_for([&](const View&) { return QFile::exists(rig->run_dir() + QStringLiteral("/templ.JPEG")); }, 5000,
                              QStringLiteral("the template is stored")));
    const Item cell = rig->item(QStringLiteral("1 : S1"));
    // The socket's own V/Assist: the one nearest to its button.
    const Item* assist = nullptr;
    const View v = rig->view();
    auto dist = [&](const Item* i) { return QLineF(i->rect.center(), cell.rect.center()).length(); };
    for (const Item* i : v.all(QStringLiteral("V/Assist")))
        if (!assist || dist(i) < dist(assist))
            assist = i;
    ASSERT_NE(assist, nullptr);
    rig->plc_mark();
    rig->click(*assist);
    ASSERT_TRUE(rig->wait_for([](const View& v) { return v.seen.contains(QStringLiteral("A1:S1")); }, 10000,
                              QStringLiteral("the alignment popup names A1:S1")));
    rig->shot(QStringLiteral("alignment"));
    EXPECT_TRUE(rig->wait_ops({QStringLiteral("WD D1=1")})) << "the head goes to socket 1";
    // The popup closes by itself at the end, or keeps a "Calc" entry saying
    // why it stopped (the panel's own "Calc" button does not count).
    auto calc_entry = [](const View& v) {
        const Item* button = v.button(QStringLiteral("Calc"));
        for (const Item* i : v.all(QStringLiteral("Calc")))
            if (!button || !button->rect.contains(i->rect))  // the button and its own label
                return true;
        return false;
    };
    EXPECT_TRUE(rig->wait_for([&](const View& v) { return !v.shows(QStringLiteral("Changed")) || calc_entry(v); }, 30000,
                              QStringLiteral("the alignment ends")));
    const View end = rig->view();
    rig->shot(QStringLiteral("alignment-end"));
    EXPECT_FALSE(calc_entry(end)) << "the alignment failed: " << joined(end.seen);
    // The socket's place re-read once it was corrected.
    EXPECT_TRUE(rig->wait_ops({QStringLiteral("RD D32500"), QStringLiteral("RD D32501")}));
}

// The parameter popup: Ok writes the fifteen registers in the popup's order.
TEST_F(Scenario, Parameters)
{
    ASSERT_TRUE(up());
    ASSERT_TRUE(booted());
    ASSERT_TRUE(rig->press(QStringLiteral("Settings")));
    rig->item(QStringLiteral("Ok"));
    rig->shot(QStringLiteral("parameters"));
    rig->plc_mark();
    ASSERT_TRUE(rig->press(QStringLiteral("Ok")));
    ASSERT_TRUE(rig->wait_ops([](const QStringList& ops) { return index_of(ops, QStringLiteral("WD D32489=")) >= 0; }, 8000,
                              QStringLiteral("the last parameter is written")));
    QStringList writes = rig->plc_ops().filter(QRegularExpression(QStringLiteral("^WD D")));
    for (QString& w : writes)
        w = w.section(QLatin1Char('='), 0, 0);
    EXPECT_EQ(joined(writes), joined({"WD D32450", "WD D32451", "WD D32452", "WD D32453", "WD D32454", "WD D32455", "WD D32456",
                                      "WD D32457", "WD D32458", "WD D32485", "WD D32486", "WD D32586", "WD D32487", "WD D32488",
                                      "WD D32489"}));
    EXPECT_TRUE(rig->wait_gone(QStringLiteral("Ok")));
}

// The close question: No keeps the program, Yes ends it in order.
TEST_F(Scenario, CloseQuestion)
{
    ASSERT_TRUE(up());
    ASSERT_TRUE(booted());
    rig->close_request();
    rig->item(QStringLiteral("Are you sure?"));
    rig->shot(QStringLiteral("question"));
    ASSERT_TRUE(rig->press(QStringLiteral("No")));
    ASSERT_TRUE(rig->wait_gone(QStringLiteral("Are you sure?")));
    EXPECT_TRUE(rig->program_running());
    rig->close_request();
    rig->item(QStringLiteral("Are you sure?"));
    ASSERT_TRUE(rig->press(QStringLiteral("Yes")));
    EXPECT_TRUE(rig->wait_exit(20000)) << "the program ends";
    EXPECT_TRUE(rig->app_log().contains(QLatin1String("Released properly.")));
}

// F5 during a register push: the page is rebuilt while the image's changes
// still arrive, without a QML warning, and is whole afterwards.
TEST_F(Scenario, ReloadDuringPush)
{
    ASSERT_TRUE(up());
    ASSERT_TRUE(booted());
    rig->plc_mark();
    rig->menu(QStringLiteral("File"), QStringLiteral("Write/Plc"));
    for (int i = 0; i < 3; ++i)
        rig->key(QStringLiteral("F5"));
    ASSERT_TRUE(rig->wait_for([&](const View& v) {
        return rig->plc_ops().filter(QRegularExpression(QStringLiteral("^WD D"))).size() >= 100 &&
               !v.shows(QStringLiteral(" Syncing in process\n100%"));
    }, 20000, QStringLiteral("the push ends")));
    EXPECT_TRUE(rig->wait_log(QStringLiteral("f5"))) << "the reloads were asked for";
    rig->item(QStringLiteral("Tray : UL"));
    rig->shot(QStringLiteral("reloaded"));
}

// ---- the production page: what the window shows is what reached the PLC

// With the port closed the production commands cannot be pressed: a click on
// Start sends nothing and says nothing; after Plc/Open they work again.
TEST_F(Scenario, CommandsNeedThePort)
{
    ASSERT_TRUE(up(service_says_when_it_ends()));
    ASSERT_TRUE(booted());
    ASSERT_TRUE(connected());
    ASSERT_TRUE(rig->press(QStringLiteral("Automatic")));
    ASSERT_TRUE(rig->wait_for([](const View& v) { const Item* b = v.button(QStringLiteral("Start")); return b && b->enabled; },
                              8000, QStringLiteral("Start is enabled after Connect")));
    const int refresh_ends = refresh_loop_ends();
    rig->menu(QStringLiteral("Help"), QStringLiteral("Plc/Close"));
    ASSERT_TRUE(rig->wait_for([](const View& v) { return v.shows(QStringLiteral("[Port]")); }, 8000,
                              QStringLiteral("[Port] shows")));
    // The running service meets the closed port: the PLC layer reports it and
    // the service stops. Its errors would open the error popup over the clicks
    // below, so wait until nothing of the service can call the PLC any more.
    ASSERT_TRUE(rig->wait_for([](const View& v) {
        return v.prop("srv_running") == false && v.shows(QStringLiteral("plc is inactive."));
    }, 10000, QStringLiteral("the service reports the closed port and stops")));
    ASSERT_TRUE(refresh_loop_ended(refresh_ends));
    ASSERT_TRUE(rig->press(QStringLiteral("CLOSE")));
    ASSERT_TRUE(rig->wait_gone(QStringLiteral("CLOSE")));
    View v = rig->view();
    for (const char* b : {"Start", "Cleanup", "Reset", "Update", "Apply"}) {
        const Item* i = v.button(QString::fromLatin1(b));
        ASSERT_NE(i, nullptr) << b;
        EXPECT_FALSE(i->enabled) << b << " with the port closed";
    }
    rig->shot(QStringLiteral("port-closed-commands-disabled"));
    rig->plc_mark();
    rig->click(*v.button(QStringLiteral("Start")));
    // Plc/Open: its push is the next thing on the wire; nothing of Start came before it.
    rig->menu(QStringLiteral("Help"), QStringLiteral("Plc/Open"));
    ASSERT_TRUE(rig->wait_for([&](const View&) { return index_of(rig->plc_ops(), QStringLiteral("WD D")) >= 0; }, 10000,
                              QStringLiteral("the push after Plc/Open")));
    const QStringList ops = rig->plc_ops();
    EXPECT_LT(index_of(ops, QStringLiteral("WCS R0501")), 0) << joined(ops.mid(0, 5));
    v = rig->view();
    EXPECT_FALSE(v.shows(QStringLiteral("Automatic processing started!")));
    EXPECT_FALSE(v.shows(QStringLiteral("Starting automatic processing.")));
    EXPECT_TRUE(rig->wait_for([](const View& v) { const Item* b = v.button(QStringLiteral("Start")); return b && b->enabled; },
                              10000, QStringLiteral("Start usable again")));
}

// "1,000" typed into Job/Qty: the field lets only the digits in, so Update
// writes the 1000 it shows, never the 1 before the comma.
TEST_F(Scenario, QuantityTypedWithSeparator)
{
    ASSERT_TRUE(up());
    ASSERT_TRUE(booted());
    ASSERT_TRUE(rig->press(QStringLiteral("Automatic")));
    rig->item(QStringLiteral("Job/Qty"));
    const View v = rig->view();
    const Item* qty = v.named(QStringLiteral("qty"));
    ASSERT_NE(qty, nullptr);
    rig->click(*qty);
    rig->key(QStringLiteral("ctrl+a"));
    rig->type(QStringLiteral("1,000"));
    ASSERT_TRUE(rig->wait_for([](const View& v) { const Item* q = v.named(QStringLiteral("qty")); return q && q->text == QLatin1String("1000"); },
                              5000, QStringLiteral("the field shows 1000")));
    rig->plc_mark();
    ASSERT_TRUE(rig->press(QStringLiteral("Update")));
    ASSERT_TRUE(rig->wait_for([&](const View&) { return rig->plc_ops().contains(QStringLiteral("WD D32656=1000")); }, 5000,
                              QStringLiteral("DT 32656 = 1000")));
    EXPECT_FALSE(rig->plc_ops().contains(QStringLiteral("WD D32656=1")));
    EXPECT_TRUE(rig->wait_for([](const View& v) { return value_right_of(v, QStringLiteral("Target")) == 1000; }, 5000,
                              QStringLiteral("Target shows 1000")));
    rig->shot(QStringLiteral("quantity-1000"));
}

// Relocation on run.sh's sample tray (4 rows, 5 columns): a row past the
// tray is marked and Ok cannot be pressed; a row of the tray can.
TEST_F(Scenario, RelocationInsideTheTray)
{
    ASSERT_TRUE(up());
    ASSERT_TRUE(booted());
    ASSERT_TRUE(rig->press(QStringLiteral("Automatic")));
    ASSERT_TRUE(rig->press(QStringLiteral("Reset")));
    ASSERT_TRUE(rig->press(QStringLiteral("Reloc")));
    rig->item(QStringLiteral("Main Tray"));
    View v = rig->view();
    EXPECT_FALSE(v.containing(QStringLiteral("4 rows (0 to 3) and 5 columns (0 to 4)")).isEmpty()) << "the sample tray";
    const Item* row = v.named(QStringLiteral("pickRow"));
    ASSERT_NE(row, nullptr);
    rig->click(*row);              // the field selects its text on focus
    rig->type(QStringLiteral("9"));
    ASSERT_TRUE(rig->wait_for([](const View& v) { const Item* b = v.button(QStringLiteral("Ok")); return b && !b->enabled; }, 5000,
                              QStringLiteral("Ok refused for row 9")));
    rig->shot(QStringLiteral("relocation-row-past-the-tray"));
    rig->key(QStringLiteral("ctrl+a"));     // still in the field: select, then replace
    rig->type(QStringLiteral("3"));
    ASSERT_TRUE(rig->wait_for([](const View& v) { const Item* b = v.button(QStringLiteral("Ok")); return b && b->enabled; }, 5000,
                              QStringLiteral("Ok for row 3")));
    rig->plc_mark();
    ASSERT_TRUE(rig->press(QStringLiteral("Ok")));
    ASSERT_TRUE(rig->wait_for([&](const View&) { return rig->plc_ops().contains(QStringLiteral("WCS R05050")); }, 8000,
                              QStringLiteral("the relocation handed over")));
    EXPECT_TRUE(rig->plc_ops().contains(QStringLiteral("WD D32583=3"))) << joined(rig->plc_ops());
}

}  // namespace
