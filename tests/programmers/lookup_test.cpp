// Requests to a programmer address given by name: the name's lookup counts
// against the request's own time limit.
#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <gtest/gtest.h>

#include "kv_db.h"
#include "progsim.h"
#include "requests.h"
#include "testkit.h"

namespace {
// A resolver that does not answer for this name (a name server out of reach).
const char* const kStalledName = "stalled-lookup.invalid";
constexpr int kStallMs = 6000;
}  // namespace

// Every lookup of the process passes here; only the one name stalls.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res)
{
    using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && std::strcmp(node, kStalledName) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs));
        return EAI_AGAIN;
    }
    return real(node, service, hints, res);
}

namespace {

class Lookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start());
        progsim::SiteScript s;
        s.codes = {0, 3};
        sim.set_site(QStringLiteral("A1"), s);
    }
    void use_host(const QString& host)
    {
        const QString port = sim.peer().section(QLatin1Char(':'), -1);
        db_set_g(QStringLiteral("CONF"), QStringLiteral("peer"), host + QLatin1Char(':') + port);
    }

    testkit::SettingsEnv env;
    progsim::Simulator sim;
};

TEST_F(Lookup, StalledLookupEndsAsATimeOut)
{
    use_host(QString::fromLatin1(kStalledName));
    const QUrl u = status_url(QStringLiteral("A1"));
    const RequestResult r = request(u);
    EXPECT_EQ(r.first, -1);
    const QString head = QStringLiteral("Request timed out (");
    ASSERT_TRUE(r.second.startsWith(head)) << r.second.toStdString();
    EXPECT_TRUE(r.second.endsWith(QStringLiteral(") for ") + u.toString())) << r.second.toStdString();
    // The time the request reports: its own limit, not the resolver's stall.
    const int ms = r.second.mid(head.size(), r.second.indexOf(QLatin1Char(')')) - head.size()).toInt();
    EXPECT_LT(ms, kStallMs - 1000);
}

TEST_F(Lookup, NamedHostIsReached)
{
    use_host(QStringLiteral("localhost"));
    const StatusResult st = device_status(QStringLiteral("A1"));
    EXPECT_EQ(st.first, 0);
    EXPECT_EQ(sim.records(QStringLiteral("status")).size(), 1);
}

TEST_F(Lookup, UnknownHostIsAnError)
{
    use_host(QStringLiteral("no-such-host.invalid"));
    const QUrl u = status_url(QStringLiteral("A1"));
    const RequestResult r = request(u);
    EXPECT_EQ(r.first, -1);
    EXPECT_TRUE(r.second.startsWith(QLatin1String("error: 3:"))) << r.second.toStdString();
    EXPECT_TRUE(r.second.endsWith(QStringLiteral(" for ") + u.toString())) << r.second.toStdString();
}

}  // namespace
