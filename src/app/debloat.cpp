// The background-program finder and closing.
#include "debloat.h"

#include "platform/env.h"
#include "platform/process.h"
#include "platform/procstat.h"
#include "platform/sysstat.h"
#include "shared.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <thread>

namespace zelto {

using platform::RegHive;

// A row's index is its vendor number throughout this code, so the order carries meaning. A proc
// pattern ending in $ takes the whole base name: "^OneDrive$" leaves out "OneDriveSetup", while
// "^lghub" also takes "lghub_agent". The startup pattern "(?!)" can never match, so those rows
// gain an autostart only when its program path equals that of a running process of the suite.
const QList<Vendor> VENDORS = {
    {"Armoury Crate (ASUS)", true,
     "^(ArmouryCrate|ArmourySocketServer|ArmouryHtmlDebugServer|AsusCertService|RogLiveService)",
     "ArmouryCrate|ArmourySocketServer|ASUS", "RGB and fan control fall back to the motherboard's defaults"},
    {"iCUE (Corsair)", true, "^(iCUE|Corsair)", "iCUE|Corsair",
     "RGB and fan curves fall back to defaults until iCUE starts again"},
    {"Razer Synapse", true, "^(Razer Synapse|RazerAppEngine|RzSDKService)",
     "Razer.*Synapse|RzSDK|Razer Synapse", "Mouse and keyboard keep their onboard profile"},
    {"Logitech G HUB", true, "^lghub", "lghub|LGHUB|Logitech G HUB",
     "Devices keep their onboard memory profile"},
    {"SteelSeries GG", true, "^SteelSeries", "SteelSeries", ""},
    {"NZXT CAM", true, "^NZXT", "NZXT.*CAM", "Pump and fan curves fall back to defaults"},
    {"MSI Center / Mystic Light", true, "^(MSI Center|Dragon Center|MysticLight)",
     "MysticLight|Dragon Center|MSI Center", ""},
    {"Wallpaper Engine", true, "^(wallpaper32|wallpaper64)", "wallpaper32|wallpaper64|Wallpaper Engine",
     "Your desktop background goes static"},
    {"MSI Afterburner / RTSS", true, "^(MSIAfterburner|RTSS)", "MSIAfterburner|RTSS|RivaTuner",
     "Overclocks and the on-screen display stop until it starts again"},
    {"ASUS GPU Tweak", true, "^GPUTweak", "GPUTweak|GPU Tweak", ""},
    {"Overwolf", true, "^Overwolf", "Overwolf", ""},
    {"OBS / Streamlabs", true, "^(obs64|obs32|Streamlabs)", "obs64|obs32|Streamlabs",
     "A recording in progress will be lost"},
    {"Alienware Command Center", true, "^(AlienwareCommandCenter|AWCC)",
     "AlienwareCommandCenter|AWCC|Alienware", ""},
    {"Lenovo Vantage", true, "^(LenovoVantage|ImController)", "LenovoVantage|Lenovo Vantage|ImController",
     ""},
    {"Gigabyte RGB Fusion", true, "^(RGBFusion|GCC$|GigabyteControlCenter)",
     "RGBFusion|GCC\\.exe|Gigabyte.*Control", ""},
    {"Cooler Master MasterPlus", true, "^(MasterPlus|CMMasterPlus)", "MasterPlus|Cooler.?Master", ""},
    {"Thermaltake TT RGB Plus", true, "^(TT ?RGB|TTRGBPlus|Thermaltake)", "TT.?RGB|Thermaltake", ""},
    {"NVIDIA overlay (ShadowPlay UI)", true, "^(NVIDIA Share|NVIDIA Overlay)", "(?!)",
     "Instant replay and the Alt+Z overlay stop until the NVIDIA app starts it again"},
    {"Vendor support assistant", false, "^(HPSupportAssistant|SupportAssist|DellSupportAssist)",
     "HPSupportAssistant|HP.*Analytics|DellSupportAssist|SupportAssist", ""},
    {"Acer Care Center", false, "^(AcerJumpstart|ACCStd|AcerCare)", "AcerJumpstart|Acer.*Care", ""},
    {"Elgato Stream Deck", false, "^StreamDeck", "ElgatoStreamDeck|Stream Deck",
     "Your Stream Deck buttons stop working"},
    {"OneDrive", false, "^OneDrive$", "OneDrive",
     "Closing it pauses syncing. A file mid-upload waits until it restarts"},
    {"Microsoft Teams", false, "^(ms-teams|Teams)$", "Teams", ""},
    {"Adobe updater", false,
     "^(AdobeARM|AdobeUpdateService|AcroTray|CCXProcess|Adobe Desktop Service|AdobeIPCBroker)",
     "Adobe.*(ARM|Updater|Creative Cloud)|AcroTray", ""},
    {"Spotify", false, "^Spotify$", "Spotify", "Music stops"},
    {"Epic Games Launcher", false, "^(EpicGamesLauncher|EpicWebHelper)$", "EpicGamesLauncher",
     "Close it only when no Epic game is running"},
    {"Windows Widgets", false, "^(Widgets|WidgetService)$", "(?!)", "Reopens when you open the widget board"},
    {"Phone Link", false, "^(PhoneExperienceHost|YourPhone)$", "(?!)",
     "Phone notifications pause until it restarts"},
};

// These are prefixes, not whole names: "cmd" also covers a longer name that starts with it, so a
// short entry protects more than it seems to. scan tests this list before the vendor patterns, so
// a suite process that begins with one of these is not found. NEVER joins the entries unescaped,
// so an entry must not contain regular-expression characters.
const QStringList NEVER_PREFIXES = {
    "System",
    "Registry",
    "Idle",
    "smss",
    "csrss",
    "wininit",
    "winlogon",
    "services",
    "lsass",
    "svchost",
    "dwm",
    "explorer",
    "fontdrvhost",
    "sihost",
    "ctfmon",
    "taskhostw",
    "RuntimeBroker",
    "conhost",
    "audiodg",
    "MsMpEng",
    "SecurityHealth",
    "NisSrv",
    "EasyAntiCheat",
    "BEService",
    "BEDaisy",
    "vgc",
    "vgtray",
    "vgk",
    "FACEIT",
    "ESEA",
    "nvcontainer",
    "NVDisplay",
    "nvsphelper",
    "atieclxx",
    "atiesrxx",
    "amdow",
    "RadeonSoftware",
    "igfx",
    "RtkAudUService",
    "RtkNGUI64",
    "RAVCpl64",
    "NahimicService",
    "powershell",
    "pwsh",
    "cmd",
    "python",
    "pythonw",
    "Zelto",
};

// Has to stay below NEVER_PREFIXES: namespace-scope objects in one source file are initialised
// from top to bottom, and this one reads the finished list.
const QString NEVER = "^(" + NEVER_PREFIXES.join('|') + ")";

// Searched anywhere in name + " " + command, and it overrules the vendor rows: "OneDriveSetup"
// would otherwise match the OneDrive row. The adjacent literals form one pattern, so the bar at
// the end of a piece separates two alternatives. A bar after the very last one would add an empty
// alternative, which matches everything and would hide all autostarts.
const QString KEEP_STARTUP =
    "SecurityHealth|Windows Defender|OneDriveSetup|MicrosoftEdgeAutoLaunch|RTHDVCPL|RtkAudUService|Realtek|"
    "NvBackend|NVIDIA|igfx|AMD.*(Install|Ray)|Radeon|EasyAntiCheat|BEService|BattlEye|Vanguard|vgtray|FACEIT|"
    "ESEA|Logitech.*Update";

// Text for display only. The protection comes from NEVER_PREFIXES and KEEP_STARTUP, so adding a
// label here protects nothing.
const QStringList PROTECTED_LABELS = {"Windows shell",      "Audio stack",   "Graphics drivers",
                                      "Microsoft Defender", "EasyAntiCheat", "BattlEye",
                                      "Riot Vanguard",      "FACEIT",        "Your game"};

// The 32-bit machine key is spelled out with WOW6432Node because read_startup opens all rows in
// the 64-bit view. Its on/off flags live under Run32 rather than Run, so key and approval have to
// be kept as a matching pair.
const QList<RunKey> RUN_KEYS = {
    {RegHive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
     "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
     "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
     "HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"},
    {RegHive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
     "HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
     "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
     "HKLM:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"},
    {RegHive::LocalMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
     "HKLM:\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
     "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32",
     "HKLM:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32"},
};

namespace {

constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

// The patterns, compiled once per call that uses them.
struct Patterns {
    // Both lists run parallel to VENDORS: position i holds the patterns of row i, which is why a
    // match position can be returned as the vendor number.
    QList<QRegularExpression> proc, startup;
    QRegularExpression keep{KEEP_STARTUP, CI};
    Patterns() {
        for (const auto& v : VENDORS) {
            proc.append(QRegularExpression(v.proc, CI));
            startup.append(QRegularExpression(v.startup, CI));
        }
    }
    // Tries the rows in table order and stops at the first hit, so "iCUE" gives 1, the second row.
    // Matching is anchored at offset 0, which holds a pattern to the start of the name even if it
    // is written without "^".
    int vendor_of(const QString& base) const {
        for (int i = 0; i < proc.size(); ++i)
            if (proc[i]
                    .match(base, 0, QRegularExpression::NormalMatch,
                           QRegularExpression::AnchorAtOffsetMatchOption)
                    .hasMatch())
                return i;
        return -1;
    }
};

// Flattens a registry value of whatever type into text, so that an oddly typed autostart can still
// be matched by its name and command.
QString text_of(const platform::RegValue& v) {
    using platform::RegType;
    switch (v.type) {
    case RegType::String:
    case RegType::ExpandString:
        return QString::fromStdString(v.text);
    case RegType::Dword:
    case RegType::Qword:
        return QString::number(v.number);
    case RegType::MultiString: {
        QStringList parts;
        for (const auto& s : v.strings)
            parts << QString::fromStdString(s);
        return parts.join('\n');
    }
    case RegType::Binary:
        // Latin-1 maps each byte to one character, so arbitrary binary data converts without a
        // decoding error.
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(v.bytes.data()), qsizetype(v.bytes.size())));
    }
    return {};
}

// The program itself, its parent, the parent's parent ...; and the ids 0 and 4.
QSet<qint64> skip_set(const std::vector<platform::ProcessInfo>& all) {
    // Child-to-parent map from the same process list that scan goes through, so the ancestors are
    // those of that moment.
    QHash<qint64, qint64> parent;
    for (const auto& p : all)
        parent.insert(p.pid, p.parent_pid);
    QSet<qint64> skip{0, 4};
    qint64 pid = platform::current_pid();
    // The walk ends at a parent that is not in the list (value gives 0) or at an id already
    // collected. The second test also stops a loop: Windows reuses ids, so a recorded parent may
    // be a newer, unrelated process. With own id 900, parent 500 and grandparent 4, the result is
    // {0, 4, 900, 500}.
    while (pid != 0 && !skip.contains(pid)) {
        skip.insert(pid);
        pid = parent.value(pid, 0);
    }
    return skip;
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// Removes one suffix only: "obs64.EXE" gives "obs64" and "a.exe.exe" gives "a.exe". A name that is
// just ".exe" becomes empty, which scan skips.
QString base_name(const QString& name) {
    return name.endsWith(".exe", Qt::CaseInsensitive) ? name.left(name.size() - 4) : name;
}

bool never_touch(const QString& base) {
    for (const auto& prefix : NEVER_PREFIXES)
        if (base.startsWith(prefix, Qt::CaseInsensitive)) return true;
    return false;
}

// Compiles the whole pattern set for a single lookup. A loop over many names should keep one
// Patterns object, as scan does.
int vendor_of_process(const QString& base) {
    return Patterns().vendor_of(base);
}

// Adds up working sets. Memory pages shared between the processes are counted once for each of
// them, so the sum can exceed what closing the suite frees.
qint64 Finding::ram() const {
    qint64 sum = 0;
    for (const auto& p : procs)
        sum += p.rss;
    return sum;
}

// The shares can simply be added because each is already a percentage of the whole machine, not of
// one processor.
double Finding::cpu() const {
    double sum = 0;
    for (const auto& p : procs)
        sum += p.cpu;
    return sum;
}

QList<StartupEntry> Finding::startup_enabled() const {
    QList<StartupEntry> out;
    for (const auto& s : startup)
        if (s.enabled) out.append(s);
    return out;
}

QString _exe_of(const QString& command) {
    QString c = command.trimmed();
    if (c.isEmpty()) return {};
    QString exe;
    if (c.startsWith('"')) {
        // The search starts past the opening quote. For "C:\A B\x.exe" /s the closing quote is at
        // 13, and the 12 characters between are the program. With no closing quote (-1) or an
        // empty pair (1) the whole text is kept, quotes included.
        int end = c.indexOf('"', 1);
        exe = end > 1 ? c.mid(1, end - 1) : c;
    } else {
        // Takes the shortest run up to an ".exe" that is followed by the end or a non-word
        // character, so an unquoted path with spaces stays whole: C:\Program Files\App\a.exe /min
        // gives the part through a.exe. The ".exe" in "tool.exec" does not count.
        static const QRegularExpression lead(R"(^(.*?\.exe)(?=$|[^\w]))", CI);
        auto m = lead.match(c);
        // Without such an ".exe" the first whitespace-separated word is taken as the program.
        exe = m.hasMatch() ? m.captured(1) : c.section(QRegularExpression("\\s+"), 0, 0);
    }
    // %NAME% references; an unknown one stays as written.
    static const QRegularExpression ref("%([^%]+)%");
    // References are expanded after the program has been cut out, so a space inside a variable's
    // value cannot be mistaken for the start of the arguments. It is one pass: a reference inside
    // an inserted value is not expanded again.
    QString out;
    qsizetype at = 0;
    for (auto it = ref.globalMatch(exe); it.hasNext();) {
        auto m = it.next();
        out += exe.mid(at, m.capturedStart() - at);
        auto value = platform::env(m.captured(1).toStdString());
        out += value ? QString::fromStdString(*value) : m.captured(0);
        at = m.capturedEnd();
    }
    out += exe.mid(at);
    return out.trimmed();
}

bool _approved_enabled(RegHive hive, const QString& key, const QString& name) {
    try {
        auto v = platform::reg_read(hive, key.toStdString(), name.toStdString(), platform::RegView::Wow64_64);
        // A missing, empty or non-binary flag means enabled, and so does a failed read below: an
        // entry counts as off only on positive evidence.
        if (!v || v->type != platform::RegType::Binary || v->bytes.empty()) return true;
        // A first byte of 2 is even and reads as on; 3 is odd and reads as off.
        return v->bytes[0] % 2 == 0;
    } catch (...) {
        return true;
    }
}

QList<StartupEntry> read_startup() {
    QList<StartupEntry> out;
    for (const auto& rk : RUN_KEYS) {
        std::vector<std::pair<std::string, platform::RegValue>> values;
        // Each key is read under its own guard, so one that cannot be read costs only its own
        // entries and the others are still listed.
        try {
            values = platform::reg_values(rk.hive, rk.key.toStdString(), platform::RegView::Wow64_64);
        } catch (...) {
            continue;
        }
        for (const auto& [n, v] : values) {
            // An empty name is the key's default value, not a named autostart.
            if (n.empty()) continue;
            StartupEntry e;
            e.name = QString::fromStdString(n);
            e.command = text_of(v);
            e.exe = _exe_of(e.command);
            e.run_path = rk.run_path;
            e.approved_path = rk.approved_path;
            // The flag is stored under the same value name as the autostart, so the name has to be
            // passed on unchanged.
            e.enabled = _approved_enabled(rk.hive, rk.approval, e.name);
            out.append(e);
        }
    }
    return out;
}

// Works in three stages: claim processes by name, measure them over one shared interval, then
// attach autostarts to the suites found or open a suite for them. The filtering and sorting at the
// end need all three to be complete.
QList<Finding> scan(const QStringList& exclude_names) {
    const Patterns pat;
    auto all = platform::list_processes();
    const QSet<qint64> skip = skip_set(all);
    QSet<QString> exclude;
    for (const auto& n : exclude_names)
        if (!n.isEmpty()) exclude.insert(base_name(n.toLower()));
    // Listing order is made predictable here: within a finding, processes appear by ascending id,
    // and suites are first created in that order too.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });

    struct Claimed {
        platform::ProcessInfo info;
        int vendor;
        // Stays empty when the first reading fails. The process is still reported if the second
        // one succeeds, with a processor share of 0.
        std::optional<platform::ProcessUsage> first;
    };
    QList<Claimed> claimed;
    for (const auto& p : all) {
        QString base = base_name(QString::fromStdString(p.name));
        if (base.isEmpty() || skip.contains(p.pid) || never_touch(base) || exclude.contains(base.toLower()))
            continue;
        int v = pat.vendor_of(base);
        if (v >= 0) claimed.append({p, v, std::nullopt});
    }

    // One sample serves every claimed process: all first readings, one wait, all second ones.
    auto t0 = std::chrono::steady_clock::now();
    for (auto& c : claimed)
        c.first = platform::process_usage(c.info.pid);
    // The pause is what gives the two processor readings a distance; with nothing claimed there is
    // nothing to measure and it is skipped.
    if (!claimed.isEmpty()) sleep_ms(700);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Used as a divisor below, so it is held at 1 or more.
    const int cpus = std::max(1, platform::logical_processors());

    QList<Finding> findings;
    QHash<int, int> by_vendor;  // vendor row -> index into findings
    QHash<QString, int> owners; // program path, lower case -> index into findings
    // Returns the suite's index and creates its finding on first use. Callers get an index rather
    // than a reference because a later append may move the list's elements. The new index is the
    // size before the append, so the first finding gets 0.
    auto finding_of = [&](int vendor) {
        if (!by_vendor.contains(vendor)) {
            by_vendor.insert(vendor, int(findings.size()));
            findings.append(Finding{VENDORS[vendor], {}, {}});
        }
        return by_vendor.value(vendor);
    };
    for (const auto& c : claimed) {
        auto second = platform::process_usage(c.info.pid);
        if (!second) continue; // ended or refused access during the sample
        Proc p;
        p.pid = c.info.pid;
        p.name = base_name(QString::fromStdString(c.info.name));
        if (!c.info.path.empty()) p.exe = QString::fromStdString(platform::win_path(c.info.path));
        p.rss = qint64(second->working_set);
        // Processor seconds gained, divided by the elapsed time and the processor count: 0.35 s
        // over 0.7 s on 8 processors is 0.35 / 0.7 / 8 * 100 = 6.25 percent. The floor at 0 covers
        // a second reading lower than the first, as when the id has passed to a younger process in
        // between.
        if (c.first && elapsed > 0)
            p.cpu = std::max(0.0, second->cpu_seconds - c.first->cpu_seconds) / elapsed / cpus * 100.0;
        // close_programs compares this for exact equality with the start time of the process it
        // opens, so it must be stored without rounding.
        p.create_time = second->start_time;
        int f = finding_of(c.vendor);
        findings[f].procs.append(p);
        // Empty paths are kept out of the map; otherwise an autostart whose program could not be
        // worked out would be assigned to an unrelated suite.
        if (!p.exe.isEmpty()) owners.insert(p.exe.toLower(), f);
    }

    for (const auto& e : read_startup()) {
        const QString text = e.name + " " + e.command;
        // Tested before ownership, so a kept autostart stays out even when its program belongs to
        // a running suite.
        if (pat.keep.match(text).hasMatch()) continue;
        // The exact program path decides first, and the patterns are only the fallback. An
        // autostart thus joins the suite whose process was really found, even where its text would
        // match another row.
        int owner = owners.value(e.exe.toLower(), -1);
        if (owner < 0) {
            // The loop ends at the first matching row. finding_of may create a suite here that has
            // no processes, which is how one that merely starts with Windows gets reported.
            for (int v = 0; v < pat.startup.size() && owner < 0; ++v)
                if (pat.startup[v].match(text).hasMatch()) owner = finding_of(v);
        }
        if (owner >= 0) findings[owner].startup.append(e);
    }

    // Drops suites that are neither running nor set to start, such as one whose sole autostart is
    // switched off. A kept suite still carries its disabled entries.
    QList<Finding> kept;
    for (const auto& f : findings)
        if (f.running() || !f.startup_enabled().isEmpty()) kept.append(f);
    // Heavy suites come first, then running ones, then larger memory use. Being stable, the sort
    // leaves full ties in the order they were found.
    std::stable_sort(kept.begin(), kept.end(), [](const Finding& a, const Finding& b) {
        if (a.vendor.heavy != b.vendor.heavy) return a.vendor.heavy;
        if (a.running() != b.running()) return a.running();
        return a.ram() > b.ram();
    });
    return kept;
}

void _ask_to_close(const QList<qint64>& pids) {
    std::vector<platform::Pid> ids;
    for (auto pid : pids)
        ids.push_back(platform::Pid(pid));
    platform::ask_to_close(ids);
}

CloseSummary close_programs(const QList<Finding>& findings, double grace) {
    using clock = std::chrono::steady_clock;
    CloseSummary out;
    // Each target is opened once, at its identity check, and everything after reaches it through
    // that handle: a process that took a checked id over is never ended. A record without a start
    // time cannot be checked: it is asked to close, never ended by force.
    struct Target {
        Proc proc;
        // Empty when the process could not be opened. Such a target is kept only if its start time
        // is unknown and its id is running, and it is then followed by id alone.
        std::optional<platform::ProcessHandle> handle;
        bool checked = false; // its start time matched: it may be ended by force
    };
    std::vector<Target> targets;
    for (const auto& f : findings) {
        for (const auto& p : f.procs) {
            auto handle = platform::ProcessHandle::open(platform::Pid(p.pid));
            if (!handle) {
                if (p.create_time == 0 && platform::is_running(platform::Pid(p.pid)))
                    targets.push_back({p, {}});
                continue;
            }
            // The same id with another start time is another program that took the id over.
            const bool checked = p.create_time != 0 && handle->start_time() == p.create_time;
            if (checked || p.create_time == 0) targets.push_back({p, std::move(handle), checked});
        }
    }
    // The names as they are now, read while the handles hold their processes: a target must still
    // run under the name the scan saw, and a name of the never-touch list is never asked or ended,
    // whatever record asks for it.
    QHash<qint64, QString> live;
    for (const auto& p : platform::list_processes())
        live.insert(p.pid, base_name(QString::fromStdString(p.name)));
    // Has to follow the opening of the handles and precede the close request, so that both checks
    // apply to the names in force just before anything is asked.
    std::erase_if(targets, [&](const Target& t) {
        const auto it = live.constFind(t.proc.pid);
        return it == live.constEnd() || it->compare(t.proc.name, Qt::CaseInsensitive) != 0 ||
               never_touch(*it);
    });
    // Counted after the checks, so processes that have already gone or changed name are not part
    // of the total. Asked, forced and failed can add up to less than this: a survivor without a
    // start time is in none of them.
    out.total = int(targets.size());
    if (targets.empty()) return out;

    std::vector<platform::Pid> pids;
    for (const auto& t : targets)
        pids.push_back(platform::Pid(t.proc.pid));
    platform::ask_to_close(pids);

    auto ended = [](const Target& t, int ms) {
        return t.handle ? t.handle->wait(ms) : platform::wait_exit(platform::Pid(t.proc.pid), ms);
    };
    // All targets share one deadline instead of getting a full wait each. If the first uses up a
    // grace of 5 s, the rest are given 0 ms, which still checks whether they have ended.
    auto wait_all = [&](const QList<const Target*>& ts, clock::time_point deadline) {
        QList<const Target*> alive;
        for (const Target* t : ts) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (!ended(*t, int(std::max<long long>(0, left)))) alive.append(t);
        }
        return alive;
    };
    QList<const Target*> all;
    // These are pointers into targets, so that vector must not grow or shrink from here on.
    for (const auto& t : targets)
        all.append(&t);
    // The grace is in seconds and may be fractional: 0.5 becomes 500 ms.
    const QList<const Target*> stayed =
        wait_all(all, clock::now() + std::chrono::milliseconds(qint64(grace * 1000)));
    out.asked = int(all.size() - stayed.size());
    QList<const Target*> forced;
    for (const Target* t : stayed) {
        if (!t->checked) continue; // no start time, no force: it shows among what is left
        // checked is set only for a target that was opened, so the handle is always present here.
        const auto r = t->handle->end();
        if (r.ended) {
            ++out.forced;
            forced.append(t);
        } else if (r.gone) {
            // It ended by itself between the end of the wait and this call, so it counts as closed
            // on request, not by force.
            ++out.asked;
        } else {
            out.failed.append(QString::number(t->proc.pid) + ": " + QString::fromStdString(r.error));
        }
    }
    // Up to three seconds shared by the forced ones. The result is not used, since what remains is
    // read from a fresh process list below.
    if (!forced.isEmpty()) wait_all(forced, clock::now() + std::chrono::seconds(3));
    // A program that is started again under the same name during this pause will show up among
    // what is left.
    sleep_ms(600);

    QSet<QString> names;
    for (const auto& t : targets)
        names.insert(t.proc.name);
    // Matched by name, not id, so a restarted or second copy also counts, even if all the targets
    // ended. The set reduces several processes of one name to a single entry, and its order is
    // unspecified, hence the sort below.
    QSet<QString> left;
    for (const auto& p : platform::list_processes()) {
        QString base = base_name(QString::fromStdString(p.name));
        if (names.contains(base)) left.insert(base);
    }
    out.left = QStringList(left.begin(), left.end());
    out.left.sort();
    return out;
}

} // namespace zelto
