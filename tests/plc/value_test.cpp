// Registers as bindable values: the stored value at once, then every change the
// layer reports, from whichever thread it comes.
#include <QSignalSpy>

#include "kv_db.h"
#include "plcfixture.h"
#include "plclists.h"
#include "plcvalue.h"

using plcsim::Area;

namespace {

class Value : public plctest::PlcFixture {
protected:
    void SetUp() override
    {
        PlcFixture::SetUp();
        load_plc_lists();
        ASSERT_TRUE(open());
    }
    // Reads a register from the PLC on another thread, as the site workers do.
    void update_off_thread(std::function<bool()> fn)
    {
        bool ok = false;
        ASSERT_TRUE(run_off_thread<bool>(std::move(fn), &ok));
        ASSERT_TRUE(ok);
    }
};

TEST_F(Value, WordStartsFromTheImageAndFollowsItsRegisterOnly)
{
    db_set("PLC", "DD00700", "2a00");  // 42, low byte first
    PlcWord w;
    QSignalSpy changed(&w, &PlcWord::valueChanged);
    w.set_address(700);
    EXPECT_EQ(w.value(), 42);
    EXPECT_EQ(changed.count(), 1);

    sim.set_word(Area::DT, 701, 5);
    sim.set_word(Area::DT, 700, 1234);
    update_off_thread([this] { return plc->update_DD(701) && plc->update_DD(700); });
    ASSERT_TRUE(testkit::wait_until([&] { return w.value() == 1234; }, 3000));
    EXPECT_EQ(changed.count(), 2);  // 701's change was not taken

    // A new address: its stored value, and the old one no longer followed.
    w.set_address(701);
    EXPECT_EQ(w.value(), 5);
    sim.set_word(Area::DT, 700, 7);
    sim.set_word(Area::DT, 701, short(-3));
    update_off_thread([this] { return plc->update_DD(700) && plc->update_DD(701); });
    ASSERT_TRUE(testkit::wait_until([&] { return w.value() == -3; }, 3000));
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(Value, BitFollowsItsAreaWordAndBit)
{
    PlcBit r, y, x;
    r.set_word(4);
    r.set_bit(4);
    y.set_area("Y");
    y.set_word(1);
    y.set_bit(10);
    x.set_area("X");
    x.set_word(0);
    x.set_bit(3);
    EXPECT_FALSE(r.value());

    // The same word and bit in other areas must not move R 4.4.
    sim.set_word(Area::WY, 4, 0x0010);
    sim.set_word(Area::WR, 5, 0x0010);
    sim.set_word(Area::WR, 4, 0x0010);
    update_off_thread([this] { return plc->update_CY(4) && plc->update_CR(5) && plc->update_CR(4); });
    ASSERT_TRUE(testkit::wait_until([&] { return r.value(); }, 3000));

    EXPECT_TRUE(plc->set_SY(1, 10, true));
    ASSERT_TRUE(testkit::wait_until([&] { return y.value(); }, 3000));
    EXPECT_FALSE(x.value());

    sim.set_word(Area::WR, 4, 0x0000);
    update_off_thread([this] { return plc->update_CR(4); });
    ASSERT_TRUE(testkit::wait_until([&] { return !r.value(); }, 3000));
}

TEST_F(Value, AddressesOutsideTheLayerReadZero)
{
    db_set("PLC", "DD00000", "0100");
    PlcWord w;
    w.set_address(-1);
    EXPECT_EQ(w.value(), 0);
    w.set_address(70000);
    EXPECT_EQ(w.value(), 0);
    PlcBit b;
    b.set_word(4);
    b.set_bit(16);
    EXPECT_FALSE(b.value());
}

}  // namespace
