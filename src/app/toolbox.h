#pragma once
// The Toolbox's network measurements and the hidden command runner the Toolbox's readers share.
// Every function blocks the calling thread and only reads or measures; callers run them on worker
// threads. Failures come back inside the results, never as exceptions.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace zelto::toolbox {

// One ICMP echo series. loss is per cent of the echoes sent, 100.0 when the series never ran;
// times are the answered echoes' round trips in ms in the order they came; error says why the
// series did not run. name is the target's label (connection test only).
struct EchoRecord {
    QString host;
    QString ip;
    int sent = 0;
    int received = 0;
    double loss = 100.0;
    std::optional<double> best;
    std::optional<double> worst;
    std::optional<double> avg;
    std::optional<double> jitter;
    QList<double> times;
    QString error;
    QString name;
};

// One candidate of the DNS benchmark; only its first server is asked.
struct ResolverRow {
    QString name;
    QStringList servers;
    std::optional<double> avg;
    std::optional<double> best;
    std::optional<double> worst;
    int failed = 0;
    int asked = 0;
    bool current = false;
};

// The IPv4 DNS servers of one adapter, in the order Windows lists them.
struct DnsServerRow {
    QString adapter;
    QStringList servers;
};

// The bufferbloat test's outcome: either the measurement or only error, a sentence for the user.
struct BloatResult {
    EchoRecord idle;
    EchoRecord loaded;
    double added = 0;
    QString grade;
    double mb = 0;
    QString url;
    QString error;
};

// A public DNS service: its name and its published IPv4 addresses, primary first.
struct Resolver {
    QString name;
    QStringList servers;
};

// A host to ping with the label its record gets.
struct Target {
    QString name;
    QString host;
};

extern const QList<Resolver> RESOLVERS;
extern const QList<Target> PUBLIC_TARGETS;
extern const QStringList DNS_NAMES;
extern const QString BLOAT_URL;
extern const QString USER_AGENT;
// The ICMP payload, the wait for each echo, the wait for each DNS answer and the size of a DNS
// message's header.
inline constexpr char PING_PAYLOAD[] = "zelto-ping-payload";
inline constexpr int ECHO_TIMEOUT_MS = 1000;
inline constexpr int DNS_TIMEOUT_MS = 1500;
inline constexpr int DNS_HEADER_SIZE = 12;

// The exact value of x to the nearest tenth, an exact tie to the even digit.
double round1(double x);

// The echo statistics of a series: sent, received, loss, best, worst, avg and jitter from the
// answered times (the rest of the record as given).
void fill_stats(EchoRecord& record);

// The bufferbloat grade of the added latency in ms: "A" below 5, "B" below 30, "C" below 60,
// else "D".
QString bloat_grade(double added);

// Runs a program (args[0], its full Windows path; the rest its arguments) without a window and
// waits up to timeout seconds for all of it, its start included; whatever it starts ends with
// it. Its exit code and its standard output followed by its standard error, trimmed; 1 and the
// failure's description when it cannot start or outlasts the time-out.
QPair<int, QString> run(const QStringList& args, double timeout = 60);

// Windows PowerShell's full path (from the system's own folder).
QString powershell();
// Runs one fixed script with PowerShell (-NoProfile, optionally -ExecutionPolicy Bypass, then
// -Command and the script; values only ever as data) and gives what run() gives for a program:
// its exit code and its output (standard output, then standard error) in the system's ANSI code
// page, trimmed; 1 and the failure's description when it cannot start or outlasts timeout_s.
QPair<int, QString> run_ps(const QString& script, int timeout_s, bool bypass = false);

// The query for name's IPv4 address (A, IN) with the identifier id and only recursion desired.
QByteArray dns_query_message(quint16 id, const QString& name);
// Whether a datagram is the answer to the query with identifier id: a whole header with that
// identifier, the response bit set and the response code "no error".
bool dns_answer_valid(const QByteArray& answer, quint16 id);
// The answer time in ms of one query for name to port 53 of server (dotted IPv4), with a fresh
// random identifier; nothing without a valid answer within DNS_TIMEOUT_MS.
std::optional<double> dns_query(const QString& server, const QString& name);

EchoRecord ping(const QString& host, int count, double gap);
// The router's IPv4 address, or empty text.
QString gateway();
// The router (when there is one), the targets, then the non-empty extra hosts, 12 echoes each.
QList<EchoRecord> connection_test(const QStringList& extra_hosts,
                                  const QList<Target>& targets = PUBLIC_TARGETS);
QList<DnsServerRow> current_dns();
// Every candidate (the PC's own resolvers, then the public ones) asked each of DNS_NAMES, fastest
// first.
QList<ResolverRow> dns_benchmark(const QList<Resolver>& resolvers = RESOLVERS);
// Idle and loaded pings to the router while url downloads.
BloatResult bufferbloat(double seconds = 8, const QString& url = BLOAT_URL);

} // namespace zelto::toolbox
