/*
 * Matches running processes against a fixed table of overlays, and measures which other programs
 * use much processor time. overlays() looks up the table's process names in a set of running ones;
 * heavy_unknown() reads processor times twice with a pause between, adds up the shares by name,
 * and drops the names that known_program() recognises. Names are compared without extension and
 * without regard to case in both filters, so table entries are written without ".exe".
 */
#include "app/overlays.h"

#include "app/debloat.h"
#include "platform/process.h"
#include "platform/procstat.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace zelto {

const QList<Overlay> OVERLAYS{
    {"Discord overlay",
     {"DiscordHookHelper64", "DiscordHookHelper"},
     "Discord > User Settings > Game Overlay > Enable in-game overlay"},
    {"Steam overlay",
     {"GameOverlayUI"},
     "Steam > Settings > In Game > Enable the Steam Overlay while in-game"},
    {"Xbox Game Bar", {"GameBar", "GameBarFTServer"}, "Windows Settings > Gaming > Game Bar > off"},
    {"NVIDIA overlay", {"NVIDIA Overlay", "NVIDIA Share"}, "NVIDIA app > Settings > In-game overlay > off"},
    {"RivaTuner (RTSS)",
     {"RTSS", "RTSSHooksLoader64"},
     "RivaTuner Statistics Server > Application detection level > None"},
    {"Overwolf", {"Overwolf", "OverwolfBrowser"}, "Close Overwolf, or turn off its in-game overlay"},
    {"Medal", {"Medal", "MedalEncoder"}, "Medal > Settings > Overlay > off"},
    {"OBS / Streamlabs",
     {"obs64", "obs32", "Streamlabs OBS"},
     "Only while you are not streaming or recording"},
};

namespace {

// A process name without its extension.
QString stem(const QString& name) {
    const qsizetype dot = name.lastIndexOf('.');
    // The test is > 0 so that a name starting with its only dot stays whole: "a.b.exe" gives
    // "a.b", ".x" stays ".x".
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

QList<Overlay> overlays(const std::optional<QHash<QString, int>>& names) {
    QHash<QString, int> seen;
    if (names) {
        seen = *names;
    } else {
        for (const auto& p : platform::process_names()) {
            const QString n = QString::fromStdString(p.name);
            if (!n.isEmpty()) seen[stem(n).toLower()] += 1;
        }
    }
    QList<Overlay> out;
    for (const Overlay& o : OVERLAYS)
        for (const QString& p : o.procs)
            if (seen.contains(p.toLower())) {
                // One running process is enough; leaving the inner loop keeps an overlay with two
                // running processes from being listed twice.
                out << o;
                break;
            }
    return out;
}

bool known_program(const QString& name) {
    for (const Overlay& o : OVERLAYS)
        for (const QString& p : o.procs)
            if (p.compare(name, Qt::CaseInsensitive) == 0) return true;
    return never_touch(name) || vendor_of_process(name) >= 0;
}

// Blocks the calling thread for about the given seconds unless a sample is passed. Processes of
// one name are summed before the threshold applies, so two at 15 % each count as one program at 30
// %.
QList<QPair<QString, double>> heavy_unknown(const QString& game_exe, double seconds,
                                            const std::optional<QList<QPair<QString, double>>>& sample) {
    // Totals per name, in the order the names were first met.
    QList<QPair<QString, double>> totals;
    auto add = [&](const QString& name, double share) {
        for (auto& t : totals)
            if (t.first == name) {
                t.second += share;
                return;
            }
        totals.append({name, share});
    };
    if (sample) {
        for (const auto& [name, share] : *sample)
            add(name, share);
    } else {
        struct First {
            platform::Pid pid;
            QString name;
            double cpu;
            double start;
        };
        QList<First> first;
        QElapsedTimer clock;
        clock.start();
        for (const auto& p : platform::process_names()) {
            const auto u = platform::process_usage(p.pid);
            if (!u) continue;
            first.append({p.pid, stem(QString::fromStdString(p.name)), u->cpu_seconds, u->start_time});
        }
        QThread::msleep(static_cast<unsigned long>(std::max(0.0, seconds) * 1000));
        // The time really passed is used, since the sleep and the process scan may take longer
        // than asked; the floor keeps the division from meeting zero. 0.9 processor seconds over
        // 3.0 s give 30 %.
        const double elapsed = std::max(1e-3, static_cast<double>(clock.nsecsElapsed()) / 1e9);
        for (const First& f : first) {
            const auto u = platform::process_usage(f.pid);
            // A process may end during the wait and its id go to a new one. A differing start time
            // shows that, and the two readings must not be subtracted.
            if (!u || std::fabs(u->start_time - f.start) > 1.0) continue;
            add(f.name, std::max(0.0, u->cpu_seconds - f.cpu) / elapsed * 100.0);
        }
    }
    QString game = game_exe.section('\\', -1).section('/', -1);
    game = stem(game).toLower();
    QList<QPair<QString, double>> kept;
    for (const auto& [name, share] : totals) {
        // The unrounded total is tested: 24.96 is dropped, although it would be shown as 25.0.
        if (name.isEmpty() || share < HEAVY_CPU) continue;
        if (!game.isEmpty() && name.compare(game, Qt::CaseInsensitive) == 0) continue;
        if (known_program(name)) continue;
        kept.append({name, std::round(share * 10.0) / 10.0});
    }
    // The stable sort leaves programs with equal shares in the order they were first met.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return kept;
}

} // namespace zelto
