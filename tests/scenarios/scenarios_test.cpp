// An operator at the real window: clicks and keys on the program that run.sh
// starts, effects read from the simulators' records and from screenshots.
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

class Scenario : public ::testing::Test {
protected:
    bool up(const Rig::Options& options = Rig::Options())
    {
        rig = std::make_unique<Rig>(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        const bool ok = rig->start(options);
        EXPECT_TRUE(ok) << rig->error().toStdString();
        return ok;
    }
    // The end of the first register push: the window has left its start-up.
    bool booted()
    {
        return rig->wait_for([](const View& v) { return v.prop("booting") == false && v.prop("srv_running") == true; },
                             30000, QStringLiteral("the first push ends and the service runs"));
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
    // The toolbar's rightmost small item without text: the service lamp.
    const Item* service_lamp(const View& v) const
    {
        const Item* best = nullptr;
        const double top = v.window.value(QLatin1String("y")).toDouble();
        for (const Item& i : v.items) {
            if (!i.text.isEmpty() || i.rect.top() > top + 60 || i.rect.width() > 40 || i.rect.height() > 40 ||
                i.rect.width() < 8 || !(i.cls.contains(QLatin1String("Rectangle")) || i.cls.contains(QLatin1String("Image"))))
                continue;
            if (!best || i.rect.right() > best->rect.right())
                best = &i;
        }
        return best;
    }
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
    EXPECT_TRUE(v.seen.contains(QStringLiteral("Syncing ..."))) << joined(v.seen);
    const QString log = rig->app_log();
    EXPECT_TRUE(log.contains(QLatin1String("Sync_start")) && log.contains(QLatin1String("Sync_stop")));
    const QStringList ops = rig->plc_ops();
    EXPECT_GE(ops.filter(QRegularExpression(QStringLiteral("^WD D"))).size(), 100) << "the register push";
    EXPECT_TRUE(ops.contains(QStringLiteral("WCS Y001A1"))) << "the light on";
    EXPECT_FALSE(v.shows(QStringLiteral("[Port]")));

    // The service lamp, lit green.
    const Item* lamp = service_lamp(v);
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(greenish(rig->colour_of(*lamp))) << rig->colour_of(*lamp).name().toStdString();
}

}  // namespace
