// The DNS benchmark's answer times against loopback resolvers with known delays, side by side with
// dnsperf (Debian's dnsperf package) asking the same resolvers the same eight names one query at
// a time. Prints one table: per resolver its delay, the median of the benchmark's per-run averages
// and the median of dnsperf's per-query latencies, in ms.
//
//   bench_dns_vs_dnsperf [--runs N]     (root: the resolvers listen on port 53 of 127.x addresses)
#include "app/toolbox.h"
#include "testlib/dns_responder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zelto;

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// dnsperf's per-query latencies in ms for one server: one outstanding query at a time, the eight
// names `runs` times over.
std::vector<double> dnsperf_latencies(const QString& dnsperf, const QString& ip, const QString& names,
                                      int runs) {
    QProcess p;
    p.start(dnsperf, {"-s", ip, "-p", "53", "-d", names, "-n", QString::number(runs), "-q", "1", "-c", "1",
                      "-t", "2", "-v"});
    p.waitForFinished(120000);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    // Verbose lines: "> NOERROR steamcommunity.com A 0.000123"
    static const QRegularExpression line(QStringLiteral("^> (\\S+) \\S+ \\S+ ([0-9.]+)$"),
                                         QRegularExpression::MultilineOption);
    std::vector<double> v;
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1) == "NOERROR") v.push_back(m.captured(2).toDouble() * 1000.0);
    }
    if (v.empty())
        std::fprintf(stderr, "dnsperf gave no latencies for %s:\n%s\n", qPrintable(ip), qPrintable(out));
    return v;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf("--runs"); i >= 0 && i + 1 < args.size()) runs = args[i + 1].toInt();

    const QList<int> delays = {0, 5, 20, 50, 100};
    std::vector<std::unique_ptr<testing::DnsResponder>> responders;
    QList<toolbox::Resolver> resolvers;
    for (int i = 0; i < delays.size(); ++i) {
        responders.push_back(std::make_unique<testing::DnsResponder>(testing::loopback_for(36 + i),
                                                                     testing::DnsReply::Answer, delays[i]));
        if (!responders.back()->bound()) {
            std::fprintf(stderr, "port 53 of %s cannot be bound (run as root)\n",
                         qPrintable(responders.back()->ip()));
            return 1;
        }
        resolvers.append({QStringLiteral("delay %1 ms").arg(delays[i]), {responders.back()->ip()}});
    }

    // The benchmark itself, run after run; only the loopback resolvers are candidates (the PC's
    // own resolvers are read from the simulated PC, whose only one is 127.0.0.1).
    std::vector<std::vector<double>> averages(delays.size());
    for (int r = 0; r < runs; ++r)
        for (const toolbox::ResolverRow& row : toolbox::dns_benchmark(resolvers))
            for (int i = 0; i < delays.size(); ++i)
                if (row.name == resolvers[i].name && row.avg) averages[i].push_back(*row.avg);

    const QString dnsperf = QStandardPaths::findExecutable("dnsperf");
    QTemporaryDir dir;
    const QString names = dir.path() + "/names.txt";
    QFile f(names);
    if (f.open(QIODevice::WriteOnly))
        for (const QString& n : toolbox::DNS_NAMES)
            f.write((n + " A\n").toLatin1());
    f.close();

    std::printf("%-14s %10s %18s %18s %8s\n", "resolver", "delay_ms", "zelto_median_ms", "dnsperf_median_ms",
                "queries");
    for (int i = 0; i < delays.size(); ++i) {
        std::vector<double> perf;
        if (!dnsperf.isEmpty()) perf = dnsperf_latencies(dnsperf, responders[i]->ip(), names, runs);
        std::printf("%-14s %10d %18.2f %18.2f %8zu\n", qPrintable(responders[i]->ip()), delays[i],
                    median(averages[i]), median(perf), perf.size());
    }
    if (dnsperf.isEmpty())
        std::printf("dnsperf is not installed (apt-get install dnsperf): its column is -1\n");
    return 0;
}
