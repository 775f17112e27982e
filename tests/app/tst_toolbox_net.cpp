// The Toolbox's network measurements: echo statistics, echo times against loopback and against a
// test host in a network namespace with added delay, the PC's router and resolvers through the
// simulated PC's PowerShell, the DNS benchmark against resolvers on loopback addresses, and the
// bufferbloat test against HTTPS servers on loopback and behind a shaped link to a namespace. No
// packet leaves this machine.
#include "app/shared.h"
#include "app/toolbox.h"
#include "testlib/dns_responder.h"
#include "testlib/http_server.h"
#include "testlib/netns.h"
#include "testlib/testlib.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

using namespace zelto;
using namespace zelto::toolbox;
using testing::DnsReply;
using testing::DnsResponder;
using testing::HttpAnswer;
using testing::HttpTestServer;
using testing::loopback_for;

// Drives the echo, DNS and bufferbloat measurements and checks their figures against far ends
// whose delay, answer or silence is known beforehand. A fresh simulated PC is built for each test
// row, and the adapters.json written there decides which router and which resolvers of its own the
// PC has. Tests that need port 53, a network namespace or a shaped link skip where the machine
// cannot give them. Bufferbloat runs on a second thread, because the HTTPS server answers on the
// event loop of the test's own thread. The metatype declarations let optional times and DnsReply
// values be data table columns.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(zelto::testing::DnsReply)

namespace {

// What the machine may add to a time on top of what the far end waited: generous for a loaded
// machine, yet far below what a wrong unit or a wrong time-out would give.
constexpr int SLACK_MS = 300;

QList<double> doubles(const QVariantList& v) {
    QList<double> out;
    for (const QVariant& x : v)
        out.append(x.toDouble());
    return out;
}

} // namespace

// QtTest runs each private slot as a test, once per row where a slot of the same name ending in
// _data fills a table. init and cleanup surround every row, so no row sees the adapters or
// recorded calls of another.
class TestToolboxNet : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_machine;

    // adapters.json of the simulated PC: each adapter's name, gateway and DNS servers.
    void set_adapters(const QJsonArray& adapters) {
        QFile f(m_machine->file("adapters.json"));
        // A failed check returns from this helper alone: the failure is recorded, and the calling
        // test goes on to its next line.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text reaches the disk when f is destroyed at the end of this function, so it is
        // complete before the caller starts anything that reads the adapters.
        f.write(QJsonDocument(QJsonObject{{"adapters", adapters}}).toJson());
    }
    // An empty gateway is written as an empty string instead of being left out; the tests use that
    // form for a PC without a router, and an empty list for an adapter without resolvers.
    static QJsonObject adapter(const QString& name, const QString& gateway, const QStringList& dns) {
        return {{"name", name}, {"gateway", gateway}, {"dns", QJsonArray::fromStringList(dns)}};
    }

private slots:
    void init() { m_machine = std::make_unique<testing::TempMachine>(); }
    // The old simulated PC is torn down here and not by the assignment in init, which would build
    // the new one while the old one still existed.
    void cleanup() { m_machine.reset(); }

    // The rows tell rounding of the stored value from rounding after a multiplication by ten. 0.35
    // is stored slightly below 0.35 and must give 0.3, but 0.35 * 10 comes out as exactly 3.5,
    // which would round to 0.4. Exact ties go to the even digit, so 0.25 gives 0.2 and 0.75 gives
    // 0.8.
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

    // An empty optional and a zero mean different things here: empty says there was nothing to
    // compute from, zero is a computed figure. Each row therefore states which of the two it
    // expects.
    void echo_statistics_data() {
        QTest::addColumn<int>("sent");
        QTest::addColumn<QVariantList>("times");
        QTest::addColumn<double>("loss");
        QTest::addColumn<std::optional<double>>("best");
        QTest::addColumn<std::optional<double>>("avg");
        QTest::addColumn<std::optional<double>>("worst");
        QTest::addColumn<std::optional<double>>("jitter");
        using O = std::optional<double>;
        // Three of four echoes are missing, so the loss is 75. A single reply has no step to a
        // neighbour, and the jitter stays empty instead of becoming 0.
        QTest::newRow("one reply: best, mean and worst equal, no jitter")
            << 4 << QVariantList{7.0} << 75.0 << O(7) << O(7) << O(7) << O();
        // One lost of twelve is 8.333 percent, rounded to 8.3. Eleven equal replies give ten steps
        // of 0, so the jitter is a real 0.
        QTest::newRow("1 of 12 lost")
            << 12 << QVariantList{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1} << 8.3 << O(1) << O(1) << O(1) << O(0);
        // The steps are 2, 1 and 4, taken without their sign: 7 / 3 = 2.333, rounded to 2.3.
        // Sorting the times first would give 1, 1 and 3 and a wrong 1.7, so the order of arrival
        // has to be kept.
        QTest::newRow("jitter is the mean step between consecutive replies")
            << 4 << QVariantList{10.0, 12.0, 11.0, 15.0} << 0.0 << O(10) << O(12) << O(15) << O(2.3);
        // The mean is 5 / 3 = 1.667, rounded to 1.7; the steps 1 and 0 average to 0.5.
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
        // The test sets sent and times and nothing else, so the received count, the loss and the
        // four optional figures compared below are what fill_stats derives from those two.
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

        // An empty name fails the look-up without any query having to leave the machine. No echo
        // is sent then, yet the loss is reported as 100 and not as 0 or the result of a division
        // by zero.
        EchoRecord none = ping("", 3, 0.01);
        QVERIFY2(none.error.startsWith("could not be looked up ("), qPrintable(none.error));
        QVERIFY(none.error.endsWith(")"));
        QCOMPARE(none.ip, QString());
        QCOMPARE(none.sent, 0);
        QCOMPARE(none.loss, 100.0);
        QVERIFY(!none.avg.has_value());
    }

    void runs_programs_with_their_output_and_failures() {
        // Recording has to be switched on before the first call, since the test later expects
        // exactly the two calls made below.
        m_machine->record_powershell();
        auto [code, out] = run_ps("no such command", 10);
        QCOMPARE(code, 1);
        QVERIFY2(out.contains("not available"), qPrintable(out)); // the stand-in's standard error
        auto [bypassed, _] = run_ps("no such command either", 10, true);
        QCOMPARE(bypassed, 1);
        const QList<QJsonObject> calls = m_machine->powershell_calls();
        QCOMPARE(calls.size(), 2);
        // The whole argument list is compared, in order: the command stays one argument although
        // it contains spaces, and the execution policy appears in the second call alone, where the
        // third parameter of run_ps is true.
        QCOMPARE(calls[0]["args"].toArray().toVariantList(),
                 QVariantList({"-NoProfile", "-Command", "no such command"}));
        QCOMPARE(
            calls[1]["args"].toArray().toVariantList(),
            QVariantList({"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", "no such command either"}));
        // A program that cannot be started comes back like one that failed, with code 1 and a text
        // saying why, so callers have one failure path to handle.
        auto [missing, why] = run({"C:\\Windows\\System32\\no-such-tool.exe"}, 5);
        QCOMPARE(missing, 1);
        QVERIFY(!why.isEmpty());
        QCOMPARE(powershell(), QString("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    }

    void reads_the_router_and_the_resolvers_data() {
        QTest::addColumn<QByteArray>("adapters"); // adapters.json as written
        QTest::addColumn<QString>("router");
        QTest::addColumn<QStringList>("dns"); // alias=servers
        // Wi-Fi stands first but has no gateway, so the router comes from Ethernet. The DNS list
        // does not depend on the gateway: both adapters appear, in the order of the file.
        QTest::newRow("the first adapter with a gateway")
            << QByteArray(R"({"adapters":[{"name":"Wi-Fi","dns":["127.0.0.9"]},
                 {"name":"Ethernet","gateway":"127.0.0.1","dns":["127.0.0.8","127.0.0.9"]}]})")
            << "127.0.0.1" << QStringList{"Wi-Fi=127.0.0.9", "Ethernet=127.0.0.8,127.0.0.9"};
        QTest::newRow("no gateway, an adapter without servers is left out")
            << QByteArray(
                   R"({"adapters":[{"name":"Ethernet","dns":[]},{"name":"Wi-Fi","dns":["127.0.0.7"]}]})")
            << "" << QStringList{"Wi-Fi=127.0.0.7"};
        // Both readers turn the failure into empty values. A caller cannot tell this from a PC
        // that has neither a router nor resolvers.
        QTest::newRow("PowerShell fails: nothing") << QByteArray("not json") << "" << QStringList{};
    }
    void reads_the_router_and_the_resolvers() {
        QFETCH(QByteArray, adapters);
        QFile f(m_machine->file("adapters.json"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(adapters);
        // f is still in scope when gateway() runs, so the explicit close is what puts the text on
        // disk in time.
        f.close();
        QTEST(gateway(), "router");
        QStringList got;
        for (const DnsServerRow& row : current_dns())
            got << row.adapter + "=" + row.servers.join(',');
        QTEST(got, "dns");
    }

    void connection_test_pings_the_router_then_the_targets_then_the_extra_hosts() {
        set_adapters({adapter("Ethernet", "127.0.0.1", {})});
        // The first list holds extra hosts typed by the user, the second the named targets. The
        // two empty entries must be skipped: with the router, one target and one extra host, three
        // records come back and not five.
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
        // Without a gateway there is no router record at all, not an empty or failed one, so the
        // single extra host is the whole result.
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
        // Two targets are compared with the resolver table instead of with written addresses, so
        // changing an address in one table and not in the other fails here.
        QCOMPARE(PUBLIC_TARGETS[0].name, "Cloudflare (" + RESOLVERS[0].servers[0] + ")");
        QCOMPARE(PUBLIC_TARGETS[2].host, RESOLVERS[2].servers[0]);
        QCOMPARE(DNS_NAMES.size(), 8);
        QVERIFY(BLOAT_URL.startsWith("https://"));
        QVERIFY(BLOAT_URL.endsWith("/__down?bytes=30000000"));
        QVERIFY(USER_AGENT.startsWith("Zelto/1.5 (+https://"));
        QVERIFY(USER_AGENT.endsWith(")"));
    }

    void dns_query_checks_each_answer_data() {
        QTest::addColumn<DnsReply>("how");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("low"); // the answer time, or the wait without one, in ms
        QTest::addColumn<int>("high");
        QTest::newRow("answered at once") << DnsReply::Answer << 0 << true << 0 << SLACK_MS;
        QTest::newRow("answered after 120 ms") << DnsReply::Answer << 120 << true << 120 << 120 + SLACK_MS;
        // The upper bound is the limit itself, without slack: an answer that took longer than 1500
        // ms would have been given up, so a larger time could not be returned.
        QTest::newRow("answered inside the 1.5 s limit") << DnsReply::Answer << 1250 << true << 1250 << 1500;
        QTest::newRow("answered after the 1.5 s limit")
            << DnsReply::Answer << 1700 << false << 1500 << 1500 + SLACK_MS;
        QTest::newRow("silent: the 1.5 s limit") << DnsReply::Silent << 0 << false << 1500 << 1500 + SLACK_MS;
        // A reply from the resolver that was asked ends the query even when it is unusable. This
        // row and the five below it must therefore fail within 300 ms instead of waiting out the
        // 1500 ms.
        QTest::newRow("another identifier") << DnsReply::WrongId << 0 << false << 0 << SLACK_MS;
        QTest::newRow("REFUSED") << DnsReply::Refused << 0 << false << 0 << SLACK_MS;
        QTest::newRow("NXDOMAIN") << DnsReply::NxDomain << 0 << false << 0 << SLACK_MS;
        QTest::newRow("no response bit") << DnsReply::NoResponseBit << 0 << false << 0 << SLACK_MS;
        QTest::newRow("short reply") << DnsReply::Short << 0 << false << 0 << SLACK_MS;
        QTest::newRow("header cut short") << DnsReply::CutHeader << 0 << false << 0 << SLACK_MS;
        // Not from the resolver asked: never taken, so the wait runs to the limit.
        QTest::newRow("from another port") << DnsReply::OtherPort << 0 << false << 1500 << 1500 + SLACK_MS;
    }
    void dns_query_checks_each_answer() {
        QFETCH(DnsReply, how);
        QFETCH(int, delay);
        QFETCH(bool, answered);
        QFETCH(int, low);
        QFETCH(int, high);
        DnsResponder resolver(loopback_for(0), how, delay);
        if (!resolver.bound()) QSKIP("port 53 of a loopback address cannot be bound here");
        QElapsedTimer clock;
        clock.start();
        const std::optional<double> t = dns_query(resolver.ip(), "steamcommunity.com");
        const qint64 waited = clock.elapsed();
        QCOMPARE(t.has_value(), answered);
        // With an answer, the time reported by dns_query is judged; without one there is no such
        // time, and the stopwatch around the call shows how long it waited.
        const double measured = answered ? *t : double(waited);
        QVERIFY2(measured >= low && measured <= high,
                 qPrintable(QString("%1 ms, not within %2 to %3 ms").arg(measured).arg(low).arg(high)));
        // One query per call, also after silence or a bad reply: a retry would show up as a second
        // query here.
        QCOMPARE(resolver.queries(), 1);
    }

    void a_resolver_where_nothing_listens_fails_at_once() {
        QElapsedTimer clock;
        clock.start();
        // Nothing is bound to this address in this test. The failure has to show well before the
        // 1500 ms a silent resolver would cost, which tells an absent resolver from a slow one.
        QVERIFY(!dns_query(loopback_for(1), "epicgames.com").has_value());
        QVERIFY2(clock.elapsed() < SLACK_MS, qPrintable(QString::number(clock.elapsed())));
    }

    void each_query_has_its_own_random_identifier() {
        DnsResponder resolver(loopback_for(0), DnsReply::Answer);
        if (!resolver.bound()) QSKIP("port 53 of a loopback address cannot be bound here");
        for (const QString& name : DNS_NAMES)
            QVERIFY(dns_query(resolver.ip(), name).has_value());
        const QList<QByteArray> got = resolver.received();
        QCOMPARE(got.size(), 8);
        QSet<QByteArray> ids;
        for (int i = 0; i < got.size(); ++i) {
            // The first two bytes are the identifier, the one part that may differ between runs.
            // The rest is compared with a message built for the same name with identifier 0, after
            // cutting those two bytes from both.
            ids.insert(got[i].left(2));
            // Recursion desired, one question, nothing else; the name, A, IN.
            QCOMPARE(got[i].mid(2), dns_query_message(0, DNS_NAMES[i]).mid(2));
        }
        // Eight random 16-bit values contain a repeat in about 28 of 65536 runs. One repeat is
        // tolerated so that chance does not fail the test, while a fixed identifier would leave a
        // set of size 1.
        QVERIFY2(ids.size() >= 7, "the identifiers repeat");
        // The identifier 1234 is followed by the flags 0100, one question and three zero counts.
        // The name takes 12 bytes: 1 + 6 for nvidia, 1 + 3 for com, and the closing zero, which
        // the explicit length keeps. The literal is split after \x03 because the c of com would
        // otherwise be read as another hex digit.
        QCOMPARE(dns_query_message(0x1234, "nvidia.com").toHex(), QByteArray("123401000001000000000000") +
                                                                      QByteArray("\x06nvidia\x03"
                                                                                 "com\x00",
                                                                                 12)
                                                                          .toHex() +
                                                                      "00010001");
    }

    void dns_benchmark_table_against_local_resolvers() {
        DnsResponder delayed(loopback_for(2), DnsReply::Answer, 120),
            fast(loopback_for(3), DnsReply::Answer, 5), wrong(loopback_for(4), DnsReply::WrongId),
            refused(loopback_for(5), DnsReply::Refused), brief(loopback_for(6), DnsReply::Short),
            silent(loopback_for(7), DnsReply::Silent);
        if (!delayed.bound()) QSKIP("port 53 of a loopback address cannot be bound here");
        // The PC's first resolver is already the address of the candidate Fast, so no row of its
        // own is added for it and six rows come back. The second one, brief, matters for the
        // current mark of Short below.
        set_adapters({adapter("Ethernet", "", {fast.ip(), brief.ip()})});
        QElapsedTimer clock;
        clock.start();
        // The candidates are listed in neither speed nor name order, so the order of the result
        // can come only from the sorting.
        const QList<ResolverRow> rows = dns_benchmark({{"Silent", {silent.ip()}},
                                                       {"Wrong id", {wrong.ip()}},
                                                       {"Delayed", {delayed.ip(), fast.ip()}},
                                                       {"Short", {brief.ip()}},
                                                       {"Refused", {refused.ip()}},
                                                       {"Fast", {fast.ip()}}});
        const qint64 took = clock.elapsed();
        QStringList order;
        for (const ResolverRow& r : rows)
            order << r.name;
        // Answered ones by their mean; the rest in the candidates' order.
        QCOMPARE(order, QStringList({"Fast", "Delayed", "Silent", "Wrong id", "Short", "Refused"}));
        auto within = [](const std::optional<double>& v, double low, double high) {
            return v && *v >= low && *v <= high;
        };
        for (const ResolverRow& r : rows)
            QCOMPARE(r.asked, 8);
        QCOMPARE(rows[0].failed, 0);
        QVERIFY2(within(rows[0].avg, 5, 5 + SLACK_MS), qPrintable(QString::number(rows[0].avg.value_or(-1))));
        QVERIFY(rows[0].current);
        QCOMPARE(rows[1].failed, 0);
        // Delayed also lists the fast resolver as its second address. A best time of at least 120
        // ms shows that no query went there.
        QVERIFY2(within(rows[1].best, 120, 120 + SLACK_MS),
                 qPrintable(QString::number(rows[1].best.value_or(-1))));
        QVERIFY(within(rows[1].avg, *rows[1].best, 120 + SLACK_MS));
        QVERIFY(within(rows[1].worst, *rows[1].avg, 120 + SLACK_MS));
        QVERIFY(!rows[1].current); // only the first address counts
        for (int i = 2; i < rows.size(); ++i) {
            QCOMPARE(rows[i].failed, 8);
            QVERIFY(!rows[i].avg.has_value());
            QVERIFY(!rows[i].best.has_value());
        }
        QVERIFY(!rows[2].current);
        // Short is current although its address is the PC's second resolver: a candidate's first
        // address is looked for among all servers of the adapter, not just the first.
        QVERIFY(rows[4].current);
        QCOMPARE(delayed.queries(), 8);
        QCOMPARE(silent.queries(), 8);
        // The silent resolver waits out 1.5 s per name, one query after the other.
        const qint64 floor = 8 * 1500 + 8 * 120;
        // The floor is 12000 + 960 = 12960 ms and the ceiling 15360 ms. Asking the candidates side
        // by side would finish after about 12000 ms, below the floor, so this also proves that
        // they are asked in turn.
        QVERIFY2(took >= floor && took <= floor + 8 * SLACK_MS, qPrintable(QString::number(took)));
    }

    void dns_benchmark_adds_the_pcs_own_resolvers_data() {
        QTest::addColumn<QStringList>("pc");   // alias=roles of its servers
        QTest::addColumn<QStringList>("want"); // name=current, in candidate order
        // The numbers are roles that loopback_for turns into addresses; 11 and 12 belong to One,
        // 13 to Two. Each adapter's first server is put in front of the list, so Wi-Fi, read after
        // Ethernet, ends up above it.
        QTest::newRow("the last one read stands first")
            << QStringList{"Ethernet=21,22", "Wi-Fi=23"}
            << QStringList{"Yours (Wi-Fi)=1", "Yours (Ethernet)=1", "One=0", "Two=0"};
        QTest::newRow("two adapters sharing their first server give one candidate")
            << QStringList{"Ethernet=21", "Wi-Fi=21,23"}
            << QStringList{"Yours (Ethernet)=1", "One=0", "Two=0"};
        // 12 is the second address of One, so it counts as known and adds no candidate. One is
        // still not current, because its first address, 11, is not set on the PC; the next row
        // adds 11 and the mark appears.
        QTest::newRow("a public secondary first: no candidate, and not current")
            << QStringList{"Ethernet=12"} << QStringList{"One=0", "Two=0"};
        QTest::newRow("a public secondary first with its primary too: current")
            << QStringList{"Ethernet=12,11"} << QStringList{"One=1", "Two=0"};
    }
    void dns_benchmark_adds_the_pcs_own_resolvers() {
        QFETCH(QStringList, pc);
        // Every address answers at once with another identifier, so every row fails and the
        // result keeps the order of the candidates.
        std::vector<std::unique_ptr<DnsResponder>> responders;
        for (int role : {11, 12, 13, 21, 22, 23}) {
            responders.push_back(std::make_unique<DnsResponder>(loopback_for(role), DnsReply::WrongId));
            if (!responders.back()->bound()) QSKIP("port 53 of a loopback address cannot be bound here");
        }
        QJsonArray adapters;
        for (const QString& p : pc) {
            QStringList servers;
            // A row such as Ethernet=21,22 is split at the equals sign: the part before it names
            // the adapter, and the part after it gives one loopback address per number.
            for (const QString& role : p.section('=', 1).split(','))
                servers << loopback_for(role.toInt());
            adapters.append(adapter(p.section('=', 0, 0), "", servers));
        }
        set_adapters(adapters);
        QStringList got;
        for (const ResolverRow& r :
             dns_benchmark({{"One", {loopback_for(11), loopback_for(12)}}, {"Two", {loopback_for(13)}}}))
            got << r.name + "=" + (r.current ? "1" : "0");
        QTEST(got, "want");
    }

    void echo_times_against_a_test_host_with_added_delay() {
        testing::NetNamespace ns;
        // usable() returns the reason why a namespace cannot be had, and an empty string when it
        // can; the reason becomes the skip message.
        if (!ns.usable().isEmpty()) QSKIP(qPrintable(ns.usable()));
        testing::DelayedEcho echo(ns, 40);
        QVERIFY2(echo.running(), "the test host's echo responder did not start");
        const EchoRecord r = ping(ns.host_ip(), 6, 0.01);
        QCOMPARE(r.error, QString());
        QCOMPARE(r.ip, ns.host_ip());
        QCOMPARE(r.sent, 6);
        QCOMPARE(r.received, 6);
        QCOMPARE(r.loss, 0.0);
        for (double t : r.times)
            QVERIFY2(t >= 40 && t <= 40 + SLACK_MS, qPrintable(QString::number(t)));
        QVERIFY(*r.best >= 40 && *r.worst <= 40 + SLACK_MS);
        // If each time lies between 40 and 340 ms, no step between two replies can exceed 300 ms,
        // so the slack is also the right ceiling for the jitter.
        QVERIFY(*r.jitter >= 0 && *r.jitter <= SLACK_MS);
        // This count has to be read before the connection test below, which sends twelve more
        // echoes to the same host.
        QCOMPARE(echo.answered(), 6);

        // The connection test reaches the router there, and loopback answers at once.
        set_adapters({adapter("Ethernet", ns.host_ip(), {})});
        const QList<EchoRecord> rs = connection_test({}, {{"Loopback (127.0.0.1)", "127.0.0.1"}});
        QCOMPARE(rs.size(), 2);
        QCOMPARE(rs[0].name, QString("Your router"));
        QCOMPARE(rs[0].received, 12);
        QVERIFY2(*rs[0].avg >= 40 && *rs[0].avg <= 40 + SLACK_MS, qPrintable(QString::number(*rs[0].avg)));
        QCOMPARE(rs[1].received, 12);
        QVERIFY(*rs[1].avg >= 0 && *rs[1].avg <= SLACK_MS);
    }

    void a_test_host_that_does_not_answer_loses_every_echo() {
        testing::NetNamespace ns;
        if (!ns.usable().isEmpty()) QSKIP(qPrintable(ns.usable()));
        QVERIFY(ns.silence_echo());
        QElapsedTimer clock;
        clock.start();
        const EchoRecord r = ping(ns.host_ip(), 2, 0.0);
        QCOMPARE(r.sent, 2);
        QCOMPARE(r.received, 0);
        QCOMPARE(r.loss, 100.0);
        QVERIFY(!r.avg.has_value());
        // Each echo waits its 1000 ms (a wait counted in whole milliseconds may end a millisecond
        // short of this clock's).
        QVERIFY2(clock.elapsed() >= 2000 - 2 && clock.elapsed() <= 2000 + SLACK_MS,
                 qPrintable(QString::number(clock.elapsed())));
    }

    // Each limit belongs to the worse grade: 5 is already B, 30 is C and 60 is D. A negative
    // value, a line that got faster under load, is an A.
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
        // The size is counted in units of 1048576 bytes: 1572864 of them are 1.5, where units of a
        // million would give 1.6. The next row stops after 700000 bytes, which is 0.67 and rounds
        // to 0.7.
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
        // The thread writes res and then sets done. This thread reads res after the join, so the
        // optional is never touched from both sides at once.
        std::thread measuring([&] {
            res = toolbox::bufferbloat(0.5, url);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000); // the server answers on this thread's event loop
        measuring.join();
        if (!error.isEmpty()) {
            QVERIFY2(res->error.startsWith(error), qPrintable(res->error));
            // The 404 sentence carries its reason in brackets and so ends in a bracket and a full
            // stop. The sentence about the missing router has no such part.
            if (status != 200) QVERIFY(res->error.endsWith(")."));
            return;
        }
        QCOMPARE(res->error, QString());
        QCOMPARE(res->idle.sent, 12);
        // A loaded series of 0.5 s makes 4 echoes, and the shaped-link test expects 16 for 2 s.
        // The idle series has 12 echoes in both.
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

    // An offline PC: the router answers, but the download's host sits behind a link that drops
    // every packet, so not one byte arrives while the line should be loaded. That is no
    // measurement: the error sentence with its reason, never a grade.
    void bufferbloat_through_a_link_that_drops_every_packet() {
        testing::NetNamespace ns;
        if (!ns.usable().isEmpty()) QSKIP(qPrintable(ns.usable()));
        // The namespace's way back to this machine leads nowhere: whatever the test host answers
        // (the handshake of the download among it) is dropped without a word.
        QVERIFY(ns.exec({"ip", "route", "add", "blackhole", ns.local_ip() + "/32"}));
        set_adapters({adapter("Ethernet", "127.0.0.1", {})});
        const QString url = "https://" + ns.host_ip() + "/__down?bytes=30000000";
        std::optional<BloatResult> res;
        std::atomic<bool> done{false};
        std::thread measuring([&] {
            res = toolbox::bufferbloat(0.5, url);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        measuring.join();
        QCOMPARE(res->error, QString("The download did not start (nothing arrived within the test)."));
        QCOMPARE(res->grade, QString());
        QCOMPARE(res->mb, 0.0);
        // The router on loopback can answer, but the result of a failed download carries neither
        // series, so no caller can show half a measurement.
        QVERIFY(!res->idle.avg && !res->loaded.avg);
    }

    void bufferbloat_through_a_shaped_link_to_a_router_in_a_namespace() {
        // The router and the download server sit behind one link whose queue holds up to 400 ms:
        // while the download fills it, the router's echo replies wait behind the data.
        testing::NetNamespace ns;
        if (!ns.usable().isEmpty()) QSKIP(qPrintable(ns.usable()));
        // 2 Mbit/s is 250000 bytes a second, so a queue of 400 ms holds roughly 100 kB. The
        // download has to fill that before the echo replies are held up for long.
        if (!ns.shape_host_egress({"tbf", "rate", "2mbit", "burst", "16kb", "latency", "400ms"}))
            QSKIP("this machine's kernel has no token bucket filter to shape the link with");
        const testing::TestCertificate cert = testing::certificate_for_ip(ns.host_ip());
        if (!cert.error.isEmpty()) QSKIP(qPrintable(cert.error));
        // The server is built inside the namespace so that its listening socket belongs there and
        // its traffic crosses the shaped link. The object itself lives on this thread, whose event
        // loop serves it as in the other tests.
        std::unique_ptr<HttpTestServer> server;
        QVERIFY(
            ns.inside([&] { server = std::make_unique<HttpTestServer>(cert.cert, cert.key, ns.host_ip()); }));
        QVERIFY(server->port() != 0);
        HttpAnswer answer;
        // At 250000 bytes a second this body would need 120 s, so the download is still running
        // when the 2 s loaded series ends.
        answer.body = QByteArray(30000000, 'z');
        answer.type = "application/octet-stream";
        server->route("/__down", answer);
        set_adapters({adapter("Ethernet", ns.host_ip(), {})});
        const QString url = server->url() + "/__down?bytes=30000000";
        std::optional<BloatResult> res;
        std::atomic<bool> done{false};
        std::thread measuring([&] {
            res = toolbox::bufferbloat(2, url);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        measuring.join();
        QCOMPARE(res->error, QString());
        QCOMPARE(res->idle.received, 12);
        QCOMPARE(res->loaded.sent, 16);
        QVERIFY2(*res->idle.avg <= SLACK_MS / 3, qPrintable(QString::number(*res->idle.avg)));
        QString loaded;
        for (double t : res->loaded.times)
            loaded += QString::number(t) + " ";
        // The lower bound of 60 ms is where grade D begins, which makes the grade check below
        // follow from it. The upper bound is the full queue plus the machine's own share.
        QVERIFY2(res->added >= 60 && res->added <= 400 + SLACK_MS,
                 qPrintable(QString("added %1 ms; loaded echoes %2").arg(res->added).arg(loaded)));
        QCOMPARE(res->grade, QString("D"));
        // The whole body would be 30000000 / 1048576 = 28.6, so a larger figure would mean bytes
        // were counted twice.
        QVERIFY(res->mb > 0 && res->mb <= 28.7);
        QCOMPARE(server->requests("/__down").size(), 1);
    }
};

// The application object made here has an event loop but needs no display. The moc include after
// it is required because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestToolboxNet)
#include "tst_toolbox_net.moc"
