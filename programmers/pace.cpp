/*
 * A test build reads the setting on each call and falls back to 1000 for unusable values.
 */
#include "pace.h"

#ifdef BREVIX_TEST_BUILD
#include "kv_db.h"
#endif

int loop_second_ms()
{
#ifdef BREVIX_TEST_BUILD
    bool ok = false;
    const int ms = db_get_g(QStringLiteral("CONF"), QStringLiteral("test_second_ms"), 1000).toInt(&ok);
    if (ok && ms >= 1 && ms <= 1000)
        return ms;
#endif
    return 1000;
}
