/*
 * Measures the connection from several sides: echo times to hosts, answer times of name servers
 * and the delay a running download adds at the router. The tests rest on ping for echo series,
 * dns_query for single lookups and run_ps for what Windows reports through PowerShell. They run
 * step by step on the calling thread and block it until they are done; only the download has a
 * thread of its own, sharing a Download record with bufferbloat. Failures come back inside the
 * results, as an error text, an empty value or a count.
 */
#include "toolbox.h"

#include "app/programs.h"
#include "platform/net.h"
#include "shared.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zelto::toolbox {

// The first server of each entry is the one that gets pinged and timed. The table has to stay
// above PUBLIC_TARGETS, which is built from it at start-up: within one source file such objects
// are initialised in the order they are written.
const QList<Resolver> RESOLVERS = {
    {QStringLiteral("Cloudflare"), {QStringLiteral("1.1.1.1"), QStringLiteral("1.0.0.1")}},
    {QStringLiteral("Google"), {QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4")}},
    {QStringLiteral("Quad9"), {QStringLiteral("9.9.9.9"), QStringLiteral("149.112.112.112")}},
    {QStringLiteral("OpenDNS"), {QStringLiteral("208.67.222.222"), QStringLiteral("208.67.220.220")}},
};

namespace {

// Names are looked up in RESOLVERS so that the addresses stand in one place. A name missing there
// adds no target, and the order of the names here is the order of the targets.
QList<Target> public_targets() {
    QList<Target> out;
    for (const QString& name :
         {QStringLiteral("Cloudflare"), QStringLiteral("Google"), QStringLiteral("Quad9")})
        for (const Resolver& r : RESOLVERS)
            if (r.name == name) out.append({name + " (" + r.servers.first() + ")", r.servers.first()});
    return out;
}

} // namespace

const QList<Target> PUBLIC_TARGETS = public_targets();

// dns_benchmark asks each resolver for every name once, so the length of this list is also the
// number of queries per row.
const QStringList DNS_NAMES = {
    QStringLiteral("steamcommunity.com"),
    QStringLiteral("epicgames.com"),
    QStringLiteral("riotgames.com"),
    QStringLiteral("discord.com"),
    QStringLiteral("xboxlive.com"),
    QStringLiteral("battle.net"),
    QStringLiteral("ea.com"),
    QStringLiteral("nvidia.com"),
};

const QString BLOAT_URL = QStringLiteral("https://speed.cloudflare.com/__down?bytes=30000000");

// The version here is the download's own, not the application's.
const QString USER_AGENT = QStringLiteral("Zelto/1.5 (+https://zelto.app)");

namespace {

const int GATEWAY_TIMEOUT_S = 30;
const int DNS_READ_TIMEOUT_S = 40;
const int DNS_PORT = 53;
// 512 bytes is the limit of a DNS answer over UDP unless the query offers more, and
// dns_query_message offers nothing.
const std::size_t DNS_MAX_ANSWER = 512;
const int CONNECTION_ECHOES = 12;
const double CONNECTION_GAP = 0.06;
const int IDLE_ECHOES = 12;
const int LOADED_ECHOES_PER_SECOND = 8;
const double BLOAT_GAP = 0.08;
const int HEAD_START_MS = 1000;
const int DOWNLOAD_WAIT_MS = 3000;
const int DOWNLOAD_TIMEOUT_MS = 20000;
const qint64 CHUNK = 65536;

// Takes the first interface that has an IPv4 default gateway and prints only the next hop, the
// form gateway() expects on its first line.
const QString GATEWAY_SCRIPT = QStringLiteral(
    "(Get-NetIPConfiguration | Where-Object { $_.IPv4DefaultGateway } | Select-Object -First 1)"
    ".IPv4DefaultGateway.NextHop");
// Prints one line per interface, the alias, a bar and the addresses joined by commas. current_dns
// splits on exactly these marks, so both have to change together.
const QString DNS_SCRIPT =
    QStringLiteral("Get-DnsClientServerAddress -AddressFamily IPv4 | Where-Object { $_.ServerAddresses } | "
                   "ForEach-Object { $_.InterfaceAlias + '|' + ($_.ServerAddresses -join ',') }");

// An empty list has no mean. The callers that dereference the result at once have checked for an
// empty list before.
std::optional<double> mean(const QList<double>& v) {
    if (v.isEmpty()) return std::nullopt;
    double sum = 0;
    for (double x : v)
        sum += x;
    return sum / static_cast<double>(v.size());
}

} // namespace

// Builds the 12-byte header from six big-endian numbers, then the question. Labels have to be 1 to
// 63 bytes long and the name comes without a trailing dot, which would add an empty label and so
// end the name early.
QByteArray dns_query_message(quint16 id, const QString& name) {
    QByteArray m;
    auto put16 = [&m](quint16 v) {
        m.append(static_cast<char>(v >> 8));
        m.append(static_cast<char>(v & 0xFF));
    };
    put16(id);
    put16(0x0100); // recursion desired, nothing else
    put16(1);      // one question
    put16(0);
    put16(0);
    put16(0);
    // Each label follows its length: ea.com becomes 2, e, a, 3, c, o, m and the closing 0, which
    // with the header and the two closing numbers makes 24 bytes.
    for (const QString& part : name.split('.')) {
        QByteArray label = part.toLatin1();
        m.append(static_cast<char>(label.size()));
        m.append(label);
    }
    m.append('\0');
    put16(1); // A
    put16(1); // IN
    return m;
}

// Judges the header alone: a reply without any address record still counts, because only the
// answer time is wanted, while a name reported as unknown (code 3) does not.
bool dns_answer_valid(const QByteArray& answer, quint16 id) {
    if (answer.size() < DNS_HEADER_SIZE) return false;
    // A plain char may be signed, so 0x80 could read as -128 and fail the comparison with the
    // identifier; the cast keeps bytes within 0 to 255.
    const auto byte = [&answer](int i) { return static_cast<unsigned char>(answer[i]); };
    if (byte(0) != (id >> 8) || byte(1) != (id & 0xFF)) return false;
    // The response bit set and the response code "no error".
    return (byte(2) & 0x80) != 0 && (byte(3) & 0x0F) == 0;
}

std::optional<double> dns_query(const QString& server, const QString& name) {
    // A fresh random identifier per query, so a stray or forged datagram cannot pass as the answer;
    // the socket is connected, so only the server asked can answer.
    const auto id = static_cast<quint16>(QRandomGenerator::system()->generate() & 0xFFFF);
    const QByteArray m = dns_query_message(id, name);
    auto a = platform::udp_exchange(server.toStdString(), DNS_PORT, m.toStdString(), DNS_TIMEOUT_MS,
                                    DNS_MAX_ANSWER);
    // No reply and an unusable reply look the same to the caller; dns_benchmark counts both as
    // failed.
    if (!a || !dns_answer_valid(QByteArray::fromStdString(a->data), id)) return std::nullopt;
    return a->elapsed_ms;
}

namespace {

// What the download thread and the measuring thread share; it lives as long as either holds it,
// so a download still inside a read after the measurement gave up writes into live memory.
struct Download {
    // stop goes from the measuring thread to the download and bytes the other way, both without
    // the lock. ended and error are guarded by the lock.
    std::atomic<bool> stop{false};
    std::atomic<qint64> bytes{0};
    std::mutex lock;
    std::condition_variable ended_cv;
    bool ended = false;
    QString error;

    void fail(const QString& why) {
        std::lock_guard<std::mutex> g(lock);
        // The first reason is kept, so a later failure cannot hide the cause.
        if (error.isEmpty()) error = why;
    }
};

void download(const std::shared_ptr<Download>& d, const QString& url) {
    {
        // These Qt objects belong to the thread that creates them, so they are made and destroyed
        // here. The reply is declared after its manager and therefore goes first, before the
        // manager could delete it as its child.
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(url)};
        req.setRawHeader("User-Agent", USER_AGENT.toUtf8());
        req.setTransferTimeout(DOWNLOAD_TIMEOUT_MS);
        std::unique_ptr<QNetworkReply> reply(nam.get(req));
        // Limits what Qt holds unread, so the download does not pile up in memory; the data is
        // only counted.
        reply->setReadBufferSize(CHUNK);
        QEventLoop loop;
        QTimer poll;
        // Setting stop raises no Qt signal, so without this timer a stalled download would notice
        // it only at the next network event.
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        poll.start();
        while (!d->stop) {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // The status is invalid until the response headers arrive. It is tested before the
            // read so that the body of an error page is not counted as load.
            if (status.isValid() && status.toInt() >= 400) {
                d->fail(reply->errorString().isEmpty() ? QStringLiteral("HTTP status %1").arg(status.toInt())
                                                       : reply->errorString());
                break;
            }
            const QByteArray chunk = reply->read(CHUNK);
            if (!chunk.isEmpty()) {
                d->bytes += chunk.size();
                // Goes back to read again, so the buffer is drained before the end of the reply is
                // looked at and the last bytes are counted too.
                continue;
            }
            if (reply->isFinished()) {
                if (reply->error() != QNetworkReply::NoError) d->fail(reply->errorString());
                break;
            }
            loop.exec();
        }
        // Ends a transfer that was cut short by stop. The error this raises is not recorded, as
        // the loop that reads errors is already left.
        reply->abort();
    }
    // Reached only after the block above has destroyed the Qt objects. The flag is set under the
    // lock so that the waiting thread cannot miss the wake-up between its test and its wait.
    std::lock_guard<std::mutex> g(d->lock);
    d->ended = true;
    d->ended_cv.notify_all();
}

} // namespace

// Rounds to one decimal by the exact value of x, halves to the even digit. 0.25 is a true half and
// gives 0.2; 0.15 is stored slightly below its half, so t is 1.5 but e is negative, and the result
// is 0.1.
double round1(double x) {
    // Infinity and NaN have no digits to round and would spoil the arithmetic below, so they pass
    // through.
    if (!std::isfinite(x)) return x;
    const double t = x * 10;
    // t is x*10 rounded; e is what that rounding lost, exactly, so the comparisons below see the
    // exact value of x*10.
    const double e = std::fma(x, 10, -t);
    const double n = std::floor(t);
    const double d = (t - n) - 0.5;
    double r;
    // d is the distance of t from the half and e the part lost in t, so the three branches stand
    // for d + e above, below and exactly at zero.
    if (d > -e)
        r = n + 1;
    else if (d < -e)
        r = n;
    else
        r = std::fmod(n, 2) == 0 ? n : n + 1;
    return r / 10;
}

// Needs sent and times filled in first, with the times in the order they were measured, since the
// jitter depends on it. best and worst stay unrounded here.
void fill_stats(EchoRecord& r) {
    r.received = static_cast<int>(r.times.size());
    // With 12 sent and 11 received this is 8.333, rounded to 8.3. The lower limit of 1 avoids a
    // division by zero and makes an empty series 0 % loss.
    r.loss = round1(100.0 * (r.sent - r.received) / std::max(1, r.sent));
    // Cleared before the early returns, so a record filled a second time shows no figures from the
    // first.
    r.best = r.worst = r.avg = r.jitter = std::nullopt;
    if (r.times.isEmpty()) return;
    r.best = *std::min_element(r.times.begin(), r.times.end());
    r.worst = *std::max_element(r.times.begin(), r.times.end());
    r.avg = round1(*mean(r.times));
    if (r.times.size() < 2) return;
    double sum = 0;
    // Jitter is the mean step between neighbouring times: 10, 14 and 12 give (4 + 2) / 2 = 3. One
    // time alone has no step, hence the return above.
    for (qsizetype i = 0; i + 1 < r.times.size(); ++i)
        sum += std::abs(r.times[i + 1] - r.times[i]);
    r.jitter = round1(sum / static_cast<double>(r.times.size() - 1));
}

// Each limit belongs to the worse grade: 4.9 is an A, 5 a B and 60 a D. A negative value, with the
// loaded line quicker than the idle one, is an A.
QString bloat_grade(double added) {
    if (added < 5) return QStringLiteral("A");
    if (added < 30) return QStringLiteral("B");
    if (added < 60) return QStringLiteral("C");
    return QStringLiteral("D");
}

namespace {

// A tool's result as the runner gives it: the exit code and the output (standard output, then
// standard error) in the system's ANSI code page, trimmed; 1 and the failure's description when it
// did not start or outlasted its time-out.
QPair<int, QString> outcome(const ToolResult& r, const QString& program, int timeout_ms) {
    if (!r.started || r.timed_out) return {1, r.failure(program, timeout_ms)};
    return {r.code, (ansi_text(r.out) + ansi_text(r.err)).trimmed()};
}

} // namespace

QPair<int, QString> run(const QStringList& args, double timeout) {
    if (args.isEmpty()) return {1, QStringLiteral("No program was given.")};
    // One limit for the whole run, its start included.
    const int ms = static_cast<int>(std::max(0.0, timeout) * 1000);
    return outcome(run_tool({.program = args.first(), .args = args.mid(1), .timeout_ms = ms}), args.first(),
                   ms);
}

QString powershell() {
    return powershell_exe();
}

QPair<int, QString> run_ps(const QString& script, int timeout_s, bool bypass) {
    // PowerShell writes in the system's ANSI code page here, as the runner reads every program.
    const int ms = timeout_s * 1000;
    // The output is asked for without UTF-8 because outcome decodes it with ansi_text; the two
    // have to agree or accented adapter names come out garbled.
    return outcome(
        run_powershell({.script = script, .timeout_ms = ms, .bypass = bypass, .utf8_output = false}),
        powershell(), ms);
}

EchoRecord ping(const QString& host, int count, double gap) {
    EchoRecord r;
    r.host = host;
    const auto found = platform::resolve_ipv4(host.toStdString());
    // The lookup comes first, and without an address the record goes back with its error and no
    // statistics.
    if (found.ip.empty()) {
        r.error = "could not be looked up (" + QString::fromStdString(found.error) + ")";
        return r;
    }
    r.ip = QString::fromStdString(found.ip);
    // The series goes to the address just found, not to the name, so the address in the record is
    // the one that was measured.
    const auto series = platform::echo_series(found.ip, count, gap, PING_PAYLOAD, ECHO_TIMEOUT_MS);
    if (!series.error.empty()) {
        r.error = QString::fromStdString(series.error);
        return r;
    }
    r.sent = series.sent;
    for (double t : series.times)
        r.times.append(t);
    fill_stats(r);
    return r;
}

QString gateway() {
    const auto [code, out] = run_ps(GATEWAY_SCRIPT, GATEWAY_TIMEOUT_S);
    if (code != 0 || out.isEmpty()) return {};
    // Standard error follows standard output in the text, so the first line is the address;
    // trimming also removes the carriage return of a Windows line end.
    return out.section('\n', 0, 0).trimmed();
}

QList<EchoRecord> connection_test(const QStringList& extra_hosts, const QList<Target>& targets) {
    QList<Target> all;
    const QString router = gateway();
    // Without a known router the test goes on with the other targets instead of failing.
    if (!router.isEmpty()) all.append({QStringLiteral("Your router"), router});
    all.append(targets);
    for (const QString& h : extra_hosts)
        if (!h.isEmpty()) all.append({h, h});
    QList<EchoRecord> out;
    for (const Target& t : all) {
        EchoRecord r = ping(t.host, CONNECTION_ECHOES, CONNECTION_GAP);
        // ping knows only the host, so the display name is added here. A host that failed keeps
        // its row, with the error in it.
        r.name = t.name;
        out.append(r);
    }
    return out;
}

QList<DnsServerRow> current_dns() {
    const auto [code, out] = run_ps(DNS_SCRIPT, DNS_READ_TIMEOUT_S);
    QList<DnsServerRow> rows;
    if (code != 0) return rows;
    for (const QString& line : out.split('\n')) {
        const qsizetype bar = line.indexOf('|');
        // Lines without a bar, such as blank ones or error text, are passed over.
        if (bar < 0) continue;
        DnsServerRow row{line.left(bar).trimmed(), {}};
        for (const QString& a : line.mid(bar + 1).split(','))
            if (!a.trimmed().isEmpty()) row.servers.append(a.trimmed());
        // A row needs an alias and at least one address: the benchmark asks the first.
        if (row.adapter.isEmpty() || row.servers.isEmpty()) continue;
        rows.append(row);
    }
    return rows;
}

// Times the listed resolvers together with those the adapters use now. A failure to read the
// adapters leaves just the given list.
QList<ResolverRow> dns_benchmark(const QList<Resolver>& resolvers) {
    const QList<DnsServerRow> mine = current_dns();
    QList<Resolver> candidates = resolvers;
    QStringList all_mine;
    for (const DnsServerRow& row : mine) {
        all_mine += row.servers;
        const QString& first = row.servers.first();
        const bool known = std::any_of(candidates.begin(), candidates.end(),
                                       [&](const Resolver& c) { return c.servers.contains(first); });
        // Because the new entry joins candidates at once, a second adapter with the same first
        // server finds it there and adds no duplicate row.
        if (!known) candidates.prepend({"Yours (" + row.adapter + ")", row.servers});
    }
    QList<ResolverRow> rows;
    for (const Resolver& c : candidates) {
        ResolverRow row{c.name, c.servers};
        row.asked = static_cast<int>(DNS_NAMES.size());
        row.current = !c.servers.isEmpty() && all_mine.contains(c.servers.first());
        QList<double> times;
        for (const QString& name : DNS_NAMES) {
            // Only the first server of a candidate is asked. One without servers fails on each
            // name, so asked and failed come out equal.
            const auto t = c.servers.isEmpty() ? std::nullopt : dns_query(c.servers.first(), name);
            if (t)
                times.append(*t);
            else
                ++row.failed;
        }
        // The figures cover answered queries only; a resolver that never answered keeps them
        // empty, which the sort below relies on.
        if (!times.isEmpty()) {
            row.avg = round1(*mean(times));
            row.best = round1(*std::min_element(times.begin(), times.end()));
            row.worst = round1(*std::max_element(times.begin(), times.end()));
        }
        rows.append(row);
    }
    // Quickest average first, rows without one last. Two rows without an average count as equal
    // and keep their order.
    std::stable_sort(rows.begin(), rows.end(), [](const ResolverRow& a, const ResolverRow& b) {
        if (a.avg && b.avg) return *a.avg < *b.avg;
        return a.avg.has_value() && !b.avg.has_value();
    });
    return rows;
}

BloatResult bufferbloat(double seconds, const QString& url) {
    BloatResult res;
    const QString router = gateway();
    if (router.isEmpty()) {
        res.error =
            QStringLiteral("No router address could be read, so there is nothing to measure against.");
        return res;
    }
    // Measured before the download thread starts, as this is the baseline the loaded series is
    // compared with.
    const EchoRecord idle = ping(router, IDLE_ECHOES, BLOAT_GAP);
    auto d = std::make_shared<Download>();
    // Detached: a download stuck in a read never keeps the program from ending.
    std::thread([d, url] { download(d, url); }).detach();
    // Gives the download time to connect and fill the line, so the loaded series does not begin on
    // an idle one.
    std::this_thread::sleep_for(std::chrono::milliseconds(HEAD_START_MS));
    const EchoRecord loaded =
        ping(router, static_cast<int>(std::lround(LOADED_ECHOES_PER_SECOND * seconds)), BLOAT_GAP);
    d->stop = true;
    const qint64 bytes = d->bytes;
    QString error;
    {
        std::unique_lock<std::mutex> g(d->lock);
        // The wait is bounded because the download may be stuck. The condition is tested under the
        // lock before waiting, so a download that ended earlier causes no delay.
        d->ended_cv.wait_for(g, std::chrono::milliseconds(DOWNLOAD_WAIT_MS), [&] { return d->ended; });
        error = d->error;
    }
    // Includes the bytes the thread still read between the first count and its end.
    const qint64 counted = std::max(bytes, d->bytes.load());
    // No byte arrived, so the line was never loaded: that is no measurement, whether the download
    // failed or was still waiting for its first byte when the loaded series ended.
    if (counted == 0)
        return {{},
                {},
                0,
                {},
                0,
                {},
                "The download did not start (" +
                    (error.isEmpty() ? QStringLiteral("nothing arrived within the test") : error.left(120)) +
                    ")."};
    // An average is missing when no echo came back, and without both of them there is no
    // difference to grade.
    if (!idle.avg || !loaded.avg)
        return {{}, {}, 0, {}, 0, {}, QStringLiteral("The router did not answer enough pings to measure.")};
    res.idle = idle;
    res.loaded = loaded;
    // An idle average of 2.1 and a loaded one of 38.4 give 36.3 added, which is a C.
    res.added = round1(*loaded.avg - *idle.avg);
    res.grade = bloat_grade(res.added);
    // Counted in units of 1024 * 1024 bytes, so a complete download of 30000000 bytes shows as
    // 28.6.
    res.mb = round1(static_cast<double>(counted) / 1048576.0);
    res.url = url;
    return res;
}

} // namespace zelto::toolbox
