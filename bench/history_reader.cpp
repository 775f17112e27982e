// The change-history reader over a large engine data folder: 500 backup files shaped as the
// engine writes them (indented JSON, 1 to 60 changes each, most of them registry values) and an
// uninstall log of 300 lines, on a temporary simulated PC.
//   list_backups:        every backup read and sorted (the Recovery page)
//   recent_changes(140): the Dashboard's history, uninstall log merged in
//   summary:             the headline numbers
// Run by hand: build/bench/bench_history_reader [files] [rounds]
#include "app/history.h"
#include "app/shared.h"
#include "app/uninstaller.h"
#include "platform/machine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace zelto;

namespace {

// Builds a synthetic data folder, then times the history readers over it and checks their totals.
// main has backup_file shape each file's bytes from its number and time alone, so runs with the
// same arguments get the same data, and it writes these files and the log before any timing
// starts. Each reader call then goes through measure, which boils the times of the rounds down to
// a Figures for printing. The exit code compares what the readers found with what was written.
QByteArray backup_file(int n, const QDateTime& created) {
    const char* types[] = {"Registry", "Registry", "Registry", "Service", "PowerSetting", "Bcd"};
    // 37 shares no factor with 60, so 60 consecutive file numbers give each count from 1 to 60
    // once: file 0 has 1 change, file 1 has 38, file 2 has 16. main repeats this formula for its
    // expected total, so the two must change together.
    const int changes = 1 + (n * 37) % 60;
    QByteArray out =
        "{\n  \"Created\": \"" + created.toString(Qt::ISODate).toUtf8() + "\",\n  \"Changes\": [";
    QByteArray applied;
    for (int i = 0; i < changes; ++i) {
        const char* type = types[(n + i) % 6];
        QByteArray id = "p" + QByteArray::number(1 + (n + i) % 39);
        out += QByteArray(i ? "," : "") + "\n    {\n      \"Time\": \"" +
               created.addSecs(i).toString(Qt::ISODate).toUtf8() + "\",\n      \"Type\": \"" + type +
               "\",\n      \"Tweak\": \"" + id + "\",\n      \"Desc\": \"Change " + QByteArray::number(i) +
               " of run " + QByteArray::number(n) +
               "\",\n      \"Path\": \"HKLM\\\\SYSTEM\\\\CurrentControlSet\\\\Control\\\\Thing\","
               "\n      \"Name\": \"Value" +
               QByteArray::number(i) + "\",\n      \"Existed\": " + (i % 3 ? "true" : "false") +
               ",\n      \"OldValue\": " + (i % 3 ? QByteArray::number(i) : "null") +
               ",\n      \"NewValue\": " + QByteArray::number(i + 1) + "\n    }";
        // A file can hold more changes than there are ids (39), so an id may come round again;
        // only its first use is listed. The quotes in the search keep p1 from matching inside p12.
        if (!applied.contains("\"" + id + "\""))
            applied +=
                QByteArray(applied.isEmpty() ? "" : ",") + "\n    {\n      \"Id\": \"" + id + "\"\n    }";
    }
    out += "\n  ],\n  \"AppliedTweaks\": [" + applied +
           "\n  ],\n  \"ChangeCount\": " + QByteArray::number(changes) + ",\n  \"Version\": \"3.8.2\"\n}";
    return out;
}

struct Figures {
    double first_ms = 0, median_ms = 0, best_ms = 0;
};

Figures measure(int rounds, const std::function<void()>& fn) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    Figures f;
    // Must be read before the sort, while the times are still in the order they ran; front() needs
    // at least one round.
    f.first_ms = times.front();
    std::sort(times.begin(), times.end());
    // With 15 rounds this is index 7, the middle one; an even count takes the upper of the two
    // middle times.
    f.median_ms = times[times.size() / 2];
    f.best_ms = times.front();
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int FILES = argc > 1 ? std::atoi(argv[1]) : 500;
    const int ROUNDS = argc > 2 ? std::atoi(argv[2]) : 15;
    QTemporaryDir tmp;
    platform::fresh_machine((tmp.path() + "/pc").toStdString());

    const QDateTime start = QDateTime::fromString("2025-01-01T00:00:00Z", Qt::ISODate);
    qint64 bytes = 0, changes = 0;
    for (int n = 0; n < FILES; ++n) {
        // Two hours apart, so the file names, which resolve to the second, differ and no backup
        // overwrites another.
        QDateTime created = start.addSecs(qint64(n) * 7200);
        QByteArray file = backup_file(n, created);
        bytes += file.size();
        changes += 1 + (n * 37) % 60;
        // Files 9, 19, 29 and so on go to LEGACY_DIR, 50 of the default 500, so the listing has to
        // cover both folders to reach the full count.
        const QString dir = n % 10 == 9 ? LEGACY_DIR() : DATA_DIR();
        write_bytes(path_join(dir, "backup_" + created.toString("yyyyMMdd-HHmmss") + ".json"), file, false);
    }
    QByteArray log;
    for (int i = 0; i < 300; ++i)
        log += "{\"time\": \"" + start.addSecs(i * 86400).toString("yyyy-MM-ddTHH:mm:ss").toUtf8() +
               "+00:00\", \"app\": \"App " + QByteArray::number(i) +
               "\", \"what\": \"uninstalled\", \"detail\": \"1 leftover(s) moved to quarantine\"}\n";
    write_bytes(uninstall_log_path(), log, false);
    std::printf(
        "history folder: %d backup files (%lld changes, %.1f MB), 300 uninstall log lines; %d rounds\n",
        FILES, static_cast<long long>(changes), bytes / 1048576.0, ROUNDS);

    int listed = 0, rows = 0, counted = 0;
    auto report = [](const char* what, const Figures& f) {
        std::printf("%-20s first %8.2f ms   median %8.2f ms   best %8.2f ms\n", what, f.first_ms, f.median_ms,
                    f.best_ms);
    };
    report("list_backups", measure(ROUNDS, [&] { listed = int(list_backups().size()); }));
    report("recent_changes(140)", measure(ROUNDS, [&] { rows = int(recent_changes(140).size()); }));
    report("recent_changes(200)", measure(ROUNDS, [&] { recent_changes(200); }));
    report("summary", measure(ROUNDS, [&] { counted = summary().changes; }));
    report("read_log(140)", measure(ROUNDS, [&] { read_log(140); }));
    std::printf("check: %d backups listed, %d rows, %d changes counted\n", listed, rows, counted);
    // changes sums the backup files only, so the summary's count must leave the log lines out to
    // match; rows is printed but not checked.
    return listed == FILES && counted == changes ? 0 : 1;
}
