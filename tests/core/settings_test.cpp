#include "kv_db.h"
#include "testkit.h"

TEST(Settings, Smoke)
{
    testkit::SettingsEnv env;
    db_set("CONF", "x", "1");
    EXPECT_EQ(db_get("CONF", "x", "0").toString(), "1");
}
