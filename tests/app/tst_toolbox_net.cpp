// The Toolbox's network measurements: echo statistics, the PC's router and resolvers through the
// simulated PC's PowerShell, the DNS benchmark against resolvers on loopback addresses and the
// bufferbloat test against a loopback HTTPS server. No packet leaves the loopback interface.
#include "app/shared.h"
#include "app/toolbox.h"
#include "testlib/http_server.h"
#include "testlib/testlib.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

using namespace zelto;
using namespace zelto::toolbox;
using testing::HttpAnswer;
using testing::HttpTestServer;

Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// How a loopback resolver answers.
enum class Reply { Answer, ErrorCode, WrongId, Short };

// A DNS responder on port 53 of one loopback address, answering after delay_ms.
class DnsResponder {
public:
    DnsResponder(const char* ip, Reply how, int delay_ms) : how_(how), delay_(delay_ms) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(53);
        ::inet_pton(AF_INET, ip, &a.sin_addr);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (bound_) thread_ = std::thread([this] { serve(); });
    }
    ~DnsResponder() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    bool bound() const { return bound_; }
    int queries() const { return queries_; }
    QByteArray last() const { return last_; }

private:
    void serve() {
        char buf[1024];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 12) continue;
            ++queries_;
            QByteArray q(buf, static_cast<int>(n));
            last_ = q;
            QByteArray out = q;
            out[2] = static_cast<char>(0x81);
            out[3] = static_cast<char>(how_ == Reply::ErrorCode ? 0x83 : 0x80); // NXDOMAIN or fine
            if (how_ == Reply::WrongId) out[1] = static_cast<char>(out[1] ^ 0x01);
            if (how_ == Reply::Short) out = q.left(3);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_));
            ::sendto(fd_, out.constData(), static_cast<size_t>(out.size()), 0,
                     reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    int fd_ = -1;
    bool bound_ = false;
    Reply how_;
    int delay_;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    QByteArray last_;
    std::thread thread_;
};

QList<double> doubles(const QVariantList& v) {
    QList<double> out;
    for (const QVariant& x : v)
        out.append(x.toDouble());
    return out;
}

} // namespace

class TestToolboxNet : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_machine;

    // adapters.json of the simulated PC: each adapter's name, gateway and DNS servers.
    void set_adapters(const QJsonArray& adapters) {
        QFile f(m_machine->file("adapters.json"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(QJsonObject{{"adapters", adapters}}).toJson());
    }
    static QJsonObject adapter(const QString& name, const QString& gateway, const QStringList& dns) {
        return {{"name", name}, {"gateway", gateway}, {"dns", QJsonArray::fromStringList(dns)}};
    }

private slots:
    void init() { m_machine = std::make_unique<testing::TempMachine>(); }
    void cleanup() { m_machine.reset(); }

    void rounds_exact_values_to_tenths_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("want");
        QTest::newRow("a quarter is an exact tie: even digit") << 0.25 << 0.2;
        QTest::newRow("three quarters: even digit upwards") << 0.75 << 0.8;
        QTest::newRow("0.35 is stored just below the tie") << 0.35 << 0.3;
        QTest::newRow("0.45 is stored just above the tie") << 0.45 << 0.5;
        QTest::newRow("one in twelve") << 100.0 / 12 << 8.3;
        QTest::newRow("one in sixty-four") << 100.0 / 64 << 1.6;
        QTest::newRow("negative tie") << -0.25 << -0.2;
        QTest::newRow("whole") << 17.0 << 17.0;
    }
    void rounds_exact_values_to_tenths() {
        QFETCH(double, x);
        QFETCH(double, want);
        QCOMPARE(round1(x), want);
    }

    void echo_statistics_data() {
        QTest::addColumn<int>("sent");
        QTest::addColumn<QVariantList>("times");
        QTest::addColumn<double>("loss");
        QTest::addColumn<std::optional<double>>("best");
        QTest::addColumn<std::optional<double>>("avg");
        QTest::addColumn<std::optional<double>>("worst");
        QTest::addColumn<std::optional<double>>("jitter");
        using O = std::optional<double>;
        QTest::newRow("one reply: best, mean and worst equal, no jitter")
            << 4 << QVariantList{7.0} << 75.0 << O(7) << O(7) << O(7) << O();
        QTest::newRow("1 of 12 lost")
            << 12 << QVariantList{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1} << 8.3 << O(1) << O(1) << O(1) << O(0);
        QTest::newRow("jitter is the mean step between consecutive replies")
            << 4 << QVariantList{10.0, 12.0, 11.0, 15.0} << 0.0 << O(10) << O(12) << O(15) << O(2.3);
        QTest::newRow("mean to one decimal")
            << 3 << QVariantList{1.0, 2.0, 2.0} << 0.0 << O(1) << O(1.7) << O(2) << O(0.5);
        QTest::newRow("nothing answered") << 5 << QVariantList{} << 100.0 << O() << O() << O() << O();
        QVariantList sixty_three;
        for (int i = 0; i < 63; ++i)
            sixty_three << 20.0;
        QTest::newRow("1 of 64 lost") << 64 << sixty_three << 1.6 << O(20) << O(20) << O(20) << O(0);
    }
    void echo_statistics() {
        QFETCH(int, sent);
        QFETCH(QVariantList, times);
        EchoRecord r;
        r.sent = sent;
        r.times = doubles(times);
        fill_stats(r);
        QCOMPARE(r.received, times.size());
        QTEST(r.loss, "loss");
        QTEST(r.best, "best");
        QTEST(r.avg, "avg");
        QTEST(r.worst, "worst");
        QTEST(r.jitter, "jitter");
    }

    void pings_loopback_and_reports_a_name_it_cannot_look_up() {
        EchoRecord r = ping("127.0.0.1", 3, 0.01);
        QCOMPARE(r.error, QString());
        QCOMPARE(r.ip, QString("127.0.0.1"));
        QCOMPARE(r.sent, 3);
        QCOMPARE(r.received, 3);
        QCOMPARE(r.loss, 0.0);
        QVERIFY(r.avg.has_value());

        EchoRecord none = ping("", 3, 0.01);
        QVERIFY2(none.error.startsWith("could not be looked up ("), qPrintable(none.error));
        QVERIFY(none.error.endsWith(")"));
        QCOMPARE(none.ip, QString());
        QCOMPARE(none.sent, 0);
        QCOMPARE(none.loss, 100.0);
        QVERIFY(!none.avg.has_value());
    }

    void runs_programs_with_their_output_and_failures() {
        auto [code, out] = run(powershell_args("no such command"), 10);
        QCOMPARE(code, 1);
        QVERIFY2(out.contains("not available"), qPrintable(out)); // the stand-in's standard error
        auto [missing, why] = run({"C:\\Windows\\System32\\no-such-tool.exe"}, 5);
        QCOMPARE(missing, 1);
        QVERIFY(!why.isEmpty());
        QCOMPARE(powershell_args("x", true),
                 QStringList({powershell(), "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", "x"}));
        QCOMPARE(powershell(), QString("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    }

    void reads_the_router_and_the_resolvers_data() {
        QTest::addColumn<QByteArray>("adapters"); // adapters.json as written
        QTest::addColumn<QString>("router");
        QTest::addColumn<QStringList>("dns"); // alias=servers
        QTest::newRow("the first adapter with a gateway")
            << QByteArray(R"({"adapters":[{"name":"Wi-Fi","dns":["127.0.0.9"]},
                 {"name":"Ethernet","gateway":"127.0.0.1","dns":["127.0.0.8","127.0.0.9"]}]})")
            << "127.0.0.1" << QStringList{"Wi-Fi=127.0.0.9", "Ethernet=127.0.0.8,127.0.0.9"};
        QTest::newRow("no gateway, an adapter without servers is left out")
            << QByteArray(
                   R"({"adapters":[{"name":"Ethernet","dns":[]},{"name":"Wi-Fi","dns":["127.0.0.7"]}]})")
            << "" << QStringList{"Wi-Fi=127.0.0.7"};
        QTest::newRow("PowerShell fails: nothing") << QByteArray("not json") << "" << QStringList{};
    }
    void reads_the_router_and_the_resolvers() {
        QFETCH(QByteArray, adapters);
        QFile f(m_machine->file("adapters.json"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(adapters);
        f.close();
        QTEST(gateway(), "router");
        QStringList got;
        for (const DnsServerRow& row : current_dns())
            got << row.adapter + "=" + row.servers.join(',');
        QTEST(got, "dns");
    }

    void connection_test_pings_the_router_then_the_targets_then_the_extra_hosts() {
        set_adapters({adapter("Ethernet", "127.0.0.1", {})});
        const QList<EchoRecord> rs =
            connection_test({"", "127.0.0.3", ""}, {{"Loopback (127.0.0.2)", "127.0.0.2"}});
        QStringList names;
        for (const EchoRecord& r : rs)
            names << r.name + "@" + r.ip;
        QCOMPARE(names, QStringList({"Your router@127.0.0.1", "Loopback (127.0.0.2)@127.0.0.2",
                                     "127.0.0.3@127.0.0.3"}));
        for (const EchoRecord& r : rs) {
            QCOMPARE(r.sent, 12);
            QCOMPARE(r.received, 12);
        }
        set_adapters({adapter("Ethernet", "", {})});
        QCOMPARE(connection_test({"127.0.0.1"}, {}).size(), 1);
    }

    void the_public_tables() {
        QCOMPARE(RESOLVERS.size(), 4);
        QCOMPARE(RESOLVERS[0].name, QString("Cloudflare"));
        QCOMPARE(RESOLVERS[3].name, QString("OpenDNS"));
        for (const Resolver& r : RESOLVERS)
            QCOMPARE(r.servers.size(), 2);
        QCOMPARE(PUBLIC_TARGETS.size(), 3);
        QCOMPARE(PUBLIC_TARGETS[0].name, "Cloudflare (" + RESOLVERS[0].servers[0] + ")");
        QCOMPARE(PUBLIC_TARGETS[2].host, RESOLVERS[2].servers[0]);
        QCOMPARE(DNS_NAMES.size(), 8);
        QVERIFY(BLOAT_URL.startsWith("https://"));
        QVERIFY(BLOAT_URL.endsWith("/__down?bytes=30000000"));
        QVERIFY(USER_AGENT.startsWith("Zelto/1.5 (+https://"));
        QVERIFY(USER_AGENT.endsWith(")"));
    }

    void dns_benchmark_ranks_by_mean_answer_time() {
        DnsResponder slow("127.0.0.2", Reply::Answer, 40), fast("127.0.0.3", Reply::Answer, 0),
            nxdomain("127.0.0.4", Reply::ErrorCode, 10), wrong("127.0.0.5", Reply::WrongId, 0),
            brief("127.0.0.6", Reply::Short, 0);
        if (!slow.bound()) QSKIP("port 53 of the loopback addresses cannot be bound here");
        set_adapters({adapter("Ethernet", "", {"127.0.0.3", "127.0.0.6"})});
        const QList<ResolverRow> rows = dns_benchmark({{"Wrong id", {"127.0.0.5"}},
                                                       {"Slow", {"127.0.0.2", "127.0.0.3"}},
                                                       {"Short", {"127.0.0.6"}},
                                                       {"Error code", {"127.0.0.4"}},
                                                       {"Fast", {"127.0.0.3"}}});
        QStringList order;
        for (const ResolverRow& r : rows)
            order << r.name;
        // An error code is an answer; the rows without one keep the candidates' order.
        QCOMPARE(order, QStringList({"Fast", "Error code", "Slow", "Wrong id", "Short"}));
        for (const ResolverRow& r : rows)
            QCOMPARE(r.asked, 8);
        QCOMPARE(rows[0].failed, 0);
        QVERIFY(rows[0].current);
        QCOMPARE(rows[2].failed, 0);
        QVERIFY(*rows[2].best >= 40);
        QVERIFY(*rows[2].avg >= *rows[2].best && *rows[2].worst >= *rows[2].avg);
        QVERIFY(!rows[2].current); // only the first address counts
        QCOMPARE(rows[3].failed, 8);
        QVERIFY(!rows[3].avg.has_value());
        QVERIFY(rows[4].current);
        QCOMPARE(slow.queries(), 8);
        QCOMPARE(fast.queries(), 8);
        // The query: identifier 0x5A65, recursion desired, one question for nvidia.com, A, IN.
        QCOMPARE(fast.last().toHex(), QByteArray("5a6501000001000000000000") +
                                          QByteArray("\x06nvidia\x03"
                                                     "com",
                                                     11)
                                              .toHex() +
                                          "0000010001");
    }

    void dns_benchmark_adds_the_pcs_own_resolvers_data() {
        QTest::addColumn<QStringList>("pc");   // alias=servers
        QTest::addColumn<QStringList>("want"); // name=current, in candidate order
        QTest::newRow("the last one read stands first")
            << QStringList{"Ethernet=127.0.0.21,127.0.0.22", "Wi-Fi=127.0.0.23"}
            << QStringList{"Yours (Wi-Fi)=1", "Yours (Ethernet)=1", "One=0", "Two=0"};
        QTest::newRow("two adapters sharing their first server give one candidate")
            << QStringList{"Ethernet=127.0.0.21", "Wi-Fi=127.0.0.21,127.0.0.23"}
            << QStringList{"Yours (Ethernet)=1", "One=0", "Two=0"};
        QTest::newRow("a public secondary first: no candidate, and not current")
            << QStringList{"Ethernet=127.0.0.12"} << QStringList{"One=0", "Two=0"};
        QTest::newRow("a public secondary first with its primary too: current")
            << QStringList{"Ethernet=127.0.0.12,127.0.0.11"} << QStringList{"One=1", "Two=0"};
    }
    void dns_benchmark_adds_the_pcs_own_resolvers() {
        QFETCH(QStringList, pc);
        // Every address answers at once with another identifier, so every row fails and the
        // result keeps the order of the candidates.
        std::vector<std::unique_ptr<DnsResponder>> responders;
        for (const char* ip :
             {"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.21", "127.0.0.22", "127.0.0.23"}) {
            responders.push_back(std::make_unique<DnsResponder>(ip, Reply::WrongId, 0));
            if (!responders.back()->bound()) QSKIP("port 53 of the loopback addresses cannot be bound here");
        }
        QJsonArray adapters;
        for (const QString& p : pc)
            adapters.append(adapter(p.section('=', 0, 0), "", p.section('=', 1).split(',')));
        set_adapters(adapters);
        QStringList got;
        for (const ResolverRow& r :
             dns_benchmark({{"One", {"127.0.0.11", "127.0.0.12"}}, {"Two", {"127.0.0.13"}}}))
            got << r.name + "=" + (r.current ? "1" : "0");
        QTEST(got, "want");
    }

    void grades_the_added_latency_data() {
        QTest::addColumn<double>("added");
        QTest::addColumn<QString>("grade");
        QTest::newRow("faster under load") << -3.2 << "A";
        QTest::newRow("just below 5") << 4.9 << "A";
        QTest::newRow("5") << 5.0 << "B";
        QTest::newRow("29.9") << 29.9 << "B";
        QTest::newRow("30") << 30.0 << "C";
        QTest::newRow("59.9") << 59.9 << "C";
        QTest::newRow("60") << 60.0 << "D";
        QTest::newRow("far above") << 480.0 << "D";
    }
    void grades_the_added_latency() {
        QFETCH(double, added);
        QTEST(bloat_grade(added), "grade");
    }

    void bufferbloat_data() {
        QTest::addColumn<bool>("router");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("stall_after"); // -1: the whole body
        QTest::addColumn<QString>("error");   // its beginning; empty for a measurement
        QTest::addColumn<double>("mb");
        QTest::newRow("the whole body, ended before the loaded series") << true << 200 << -1 << "" << 1.5;
        QTest::newRow("a download still reading when the series ends") << true << 200 << 700000 << "" << 0.7;
        QTest::newRow("an error status before any byte")
            << true << 404 << -1 << "The download did not start (" << 0.0;
        QTest::newRow("no router")
            << false << 200 << -1
            << "No router address could be read, so there is nothing to measure against." << 0.0;
    }
    void bufferbloat() {
        QFETCH(bool, router);
        QFETCH(int, status);
        QFETCH(int, stall_after);
        QFETCH(QString, error);
        testing::trust_test_ca();
        set_adapters({adapter("Ethernet", router ? "127.0.0.1" : "", {})});
        HttpTestServer server(true);
        HttpAnswer answer;
        answer.status = status;
        answer.body = QByteArray(1572864, 'z'); // 1.5 MiB
        answer.type = "application/octet-stream";
        answer.stall_after = stall_after;
        server.route("/__down", answer);
        const QString url = server.url() + "/__down?bytes=1572864";
        std::optional<BloatResult> res;
        std::atomic<bool> done{false};
        std::thread measuring([&] {
            res = toolbox::bufferbloat(0.5, url);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000); // the server answers on this thread's event loop
        measuring.join();
        if (!error.isEmpty()) {
            QVERIFY2(res->error.startsWith(error), qPrintable(res->error));
            if (status != 200) QVERIFY(res->error.endsWith(")."));
            return;
        }
        QCOMPARE(res->error, QString());
        QCOMPARE(res->idle.sent, 12);
        QCOMPARE(res->loaded.sent, 4);
        QCOMPARE(res->added, round1(*res->loaded.avg - *res->idle.avg));
        QCOMPARE(res->grade, bloat_grade(res->added));
        QTEST(res->mb, "mb");
        QCOMPARE(res->url, url);
        const auto reqs = server.requests("/__down");
        QCOMPARE(reqs.size(), 1);
        QCOMPARE(reqs[0].headers.value("user-agent"), USER_AGENT.toUtf8());
        QCOMPARE(reqs[0].query, QByteArray("bytes=1572864"));
    }
};

QTEST_GUILESS_MAIN(TestToolboxNet)
#include "tst_toolbox_net.moc"
