// The stand-in engine's catalogue.
#include "engine/catalogue.h"
#include "engine/text.h"
#include "platform/process.h"
#include "platform/sim/store.h"

#include <set>

namespace zelto::simtools::engine {
namespace {

using json = nlohmann::json;
using platform::RegType;

// Holds the list of tweaks and turns each into concrete steps. The small builders make one step
// each for a registry value, service, scheduled task or adapter property; def() joins steps with
// flags, and build() lists the tweaks by category. catalogue() builds that list once and shares it
// for the life of the process. Per-game tweaks are stored as templates with placeholders, which
// steps_for() fills in for the games given to it, and machine_games() supplies those known on the
// PC.
const char* const MM = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile";
// A subkey of the profile above: the parent's values concern the whole system, these only the task
// class that games register with.
const char* const GAMES_TASK =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile\\Tasks\\Games";
const char* const TCPIP = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
// Some TCP settings are kept for each network interface under its own GUID, so they need this key
// and not the general Parameters key.
const char* const INTERFACE = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{"
                              "7C8E5A32-1B4D-4F6A-9E21-3D5B8C0F1A24}";
const char* const POLICIES = "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows";
const char* const CDM = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\ContentDeliveryManager";
const char* const MEMMGMT = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
const char* const KERNEL = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\kernel";
const char* const POWER = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power";
const char* const GRAPHICS = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";
const char* const GAMEBAR = "HKCU\\Software\\Microsoft\\GameBar";
const char* const DXSETTINGS = "HKCU\\Software\\Microsoft\\DirectX\\GraphicsSettings";
const char* const NVTWEAK = "HKLM\\SOFTWARE\\NVIDIA Corporation\\Global\\NVTweak";
const char* const FILESYSTEM = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\FileSystem";
// Windows looks up settings here by executable name, so a tweak appends the name, as in
// "\\dwm.exe\\PerfOptions".
const char* const IFEO =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
// The active power plan (Balanced) and the subgroups of its settings.
const char* const PLAN = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes\\"
                         "381b4222-f694-41f0-9685-ff5bb260df2e";
// Only the subgroup part of a path; build() puts the plan's key in front of it and each setting
// appends its own GUID.
const char* const PROCESSOR = "54533251-82be-4824-96c1-47b60b740d00";
// The boot entry of the running Windows.
const char* const BCD = "HKLM\\BCD00000000\\Objects\\{current}\\Elements";
const char* const GPU_DEVICE =
    "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_10DE&DEV_2786\\4&zelto&0&0008\\Device "
    "Parameters\\Interrupt Management";
const char* const NIC_DEVICE =
    "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_15F3\\4&zelto&0&00E4\\Device "
    "Parameters\\Interrupt Management";
const char* const DISPLAY_CLASS =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000";
const char* const NET_CLASS =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\0001";
// NicOffload steps name the adapter by this text in the target's path and put the driver keyword
// in the target's name.
const char* const ADAPTER = "Ethernet";

// Tweaks that only take effect after Windows restarts.
const std::set<std::string> RESTART = {"d13", "i2",  "n1",  "p2",  "p5",  "p11", "p12", "p14", "p22",
                                       "p26", "p27", "p30", "p39", "x7",  "x8",  "x9",  "x15", "x18",
                                       "x28", "x30", "x32", "x34", "x37", "x40", "x43"};

// The base of the registry builders. The JSON value must suit the type beside it: a number for
// Dword, text for String and hex digits for Binary.
Step R(const std::string& key, const std::string& name, RegType type, json value, const std::string& desc) {
    Step s;
    s.target.type = "Registry";
    s.target.path = key;
    s.target.name = name;
    s.target.value_type = type;
    s.value = std::move(value);
    s.desc = desc;
    return s;
}

// The parameter is unsigned, so values above 0x7FFFFFFF, such as those of p16 and n2, arrive as
// positive numbers.
Step D(const std::string& key, const std::string& name, std::uint32_t v, const std::string& desc) {
    return R(key, name, RegType::Dword, v, desc);
}

Step Sz(const std::string& key, const std::string& name, const std::string& v, const std::string& desc) {
    return R(key, name, RegType::String, v, desc);
}

// The bytes are given as hex text, two digits for each byte, because JSON has no binary form of
// its own.
Step Bin(const std::string& key, const std::string& name, const std::string& hex, const std::string& desc) {
    return R(key, name, RegType::Binary, hex, desc);
}

// A property of the network adapter's driver (its advanced settings).
Step Nic(const std::string& keyword, const std::string& v, const std::string& desc) {
    Step s;
    s.target.type = "NicOffload";
    s.target.path = ADAPTER;
    s.target.name = keyword;
    s.value = v;
    s.desc = desc;
    return s;
}

// A service has no path, so its name alone identifies it. The description is built from the
// arguments: "Service SysMain set to Disabled".
Step S(const std::string& service, const std::string& start) {
    Step s;
    s.target.type = "Service";
    s.target.name = service;
    s.value = start;
    s.desc = "Service " + service + " set to " + start;
    return s;
}

// The task's full path goes into the target's name, and the value is a plain true or false for
// enabled.
Step T(const std::string& path, bool enabled) {
    Step s;
    s.target.type = "ScheduledTask";
    s.target.name = path;
    s.value = enabled;
    s.desc = std::string("Scheduled task ") + path + (enabled ? " enabled" : " disabled");
    return s;
}

// flags: m marginal, r risky, o opt-in, l locked, n one-way (not recorded), g per game.
TweakDef def(const char* id, const char* cat, const char* impact, const char* flags, const char* name,
             const char* desc, std::vector<Step> steps, const char* manual = "") {
    TweakDef t;
    t.id = id;
    t.cat = cat;
    t.impact = impact;
    t.name = name;
    t.desc = desc;
    t.steps = std::move(steps);
    t.manual = manual;
    // The letters can stand in any order, so "or" and "ro" give the same tweak. A letter without a
    // case here is passed over silently, which makes a typing slip easy to miss.
    for (const char* f = flags; *f; ++f) {
        switch (*f) {
        case 'm':
            t.marginal = true;
            break;
        case 'r':
            t.risky = true;
            break;
        case 'o':
            t.optin = true;
            break;
        case 'l':
            t.locked = true;
            break;
        case 'n':
            t.notrack = true;
            break;
        case 'g':
            t.per_game = true;
            break;
        }
    }
    // The need for a restart comes from the RESTART set and not from a flag letter, so a new tweak
    // that needs one must have its id added there.
    t.restart = RESTART.count(t.id) > 0;
    return t;
}

// Lists the tweaks in the order the catalogue keeps. Ids have to be unique: find_tweak returns the
// first match, and backups note applied tweaks by id.
std::vector<TweakDef> build() {
    const std::string P = "Performance", N = "Network", DB = "Debloat", I = "Input", L = "Latency",
                      SEC = "Security";
    // Copies of the key constants as std::string, because two C strings cannot be joined with +
    // when the paths below are put together.
    const std::string plan = PLAN, proc = plan + "\\" + PROCESSOR, bcd = BCD, gpu = GPU_DEVICE,
                      nic = NIC_DEVICE, mm = MM, tcpip = TCPIP, iface = INTERFACE, pol = POLICIES, cdm = CDM,
                      mem = MEMMGMT, kernel = KERNEL, power = POWER, gfx = GRAPHICS, bar = GAMEBAR,
                      dx = DXSETTINGS, nv = NVTWEAK, fs = FILESYSTEM, ifeo = IFEO;
    std::vector<TweakDef> c;
    // Shortens the entries below: category, id, impact, flags, name, description, steps and, where
    // wanted, a manual note that goes into the Boost result.
    auto add = [&c](const std::string& cat, const char* id, const char* impact, const char* flags,
                    const char* name, const char* desc, std::vector<Step> steps, const char* manual = "") {
        c.push_back(def(id, cat.c_str(), impact, flags, name, desc, std::move(steps), manual));
    };
    // Performance
    add(P, "p1", "Low", "", "Ultimate Performance power plan",
        "Activates Ultimate Performance (or High performance) as the power plan.",
        {Sz(power + "\\User\\PowerSchemes", "ActivePowerScheme", "e9a42b02-d5df-448d-aa00-03f14749eb61",
            "Active power plan")});
    // Listed in RESTART, so writing this value makes Boost end with the request to restart
    // Windows.
    add(P, "p2", "High", "", "Hardware-accelerated GPU scheduling",
        "Turns on hardware-accelerated GPU scheduling (HAGS).",
        {D(gfx, "HwSchMode", 2, "GPU scheduling mode")});
    // Both values have to match before the tweak counts as already set; if only one differs, only
    // that one is recorded and written.
    add(P, "p4", "Med", "", "Game Mode on", "Turns on Windows Game Mode.",
        {D(bar, "AutoGameModeEnabled", 1, "Game Mode"),
         D(bar, "AllowAutoGameMode", 1, "Automatic Game Mode")});
    add(P, "p5", "Med", "", "System responsiveness for games",
        "Less CPU time held back for background tasks (MMCSS SystemResponsiveness).",
        {D(mm, "SystemResponsiveness", 10, "CPU share held for background tasks")});
    add(P, "p6", "Low", "", "Foreground priority boost",
        "Short, variable time slices with a boost for the program in front.",
        {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\PriorityControl", "Win32PrioritySeparation", 38,
           "Priority separation")});
    // A template: with two games Boost gets four steps. For foo.exe the first path ends in
    // "\\foo.exe\\PerfOptions". The class numbers do not rise with priority, as 6 is Above Normal
    // here and 3 is High in x1 and x5.
    add(P, "p7", "Med", "g", "Game process priority",
        "Above Normal priority and no power throttling for each game.",
        {D(ifeo + "\\{exe}\\PerfOptions", "CpuPriorityClass", 6, "CPU priority of {exe}"),
         D(power + "\\PowerThrottling\\{exe}", "PowerThrottlingOff", 1, "Power throttling of {exe}")});
    add(P, "p8", "Med", "", "Game Bar overlay off", "The Game Bar overlay no longer hooks into games.",
        {D(bar, "UseNexusForGameBarEnabled", 0, "Game Bar overlay")});
    // The marginal mark is passed on in the info entry; it does not keep the tweak out of a run,
    // as the opt-in and locked marks do.
    add(P, "p9", "Low", "m", "Visual effects for performance", "Window animations and shadows off.",
        {D("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VisualEffects", "VisualFXSetting",
           2, "Visual effects setting")});
    add(P, "p10", "Low", "m", "Transparency effects off", "The see-through taskbar and windows off.",
        {D("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", "EnableTransparency", 0,
           "Transparency effects")});
    add(P, "p11", "Low", "", "Kernel kept in memory", "Windows' kernel and drivers stay in RAM.",
        {D(mem, "DisablePagingExecutive", 1, "Paging of the kernel")});
    // Fast Startup relies on the hibernation file, so the two values belong together.
    add(P, "p12", "Med", "", "Hibernation and Fast Startup off",
        "No hibernation file and a clean start every time.",
        {D(power, "HibernateEnabled", 0, "Hibernation"),
         D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power", "HiberbootEnabled", 0,
           "Fast Startup")});
    add(P, "p13", "Low", "", "Start-up delay off", "Start-up programs run without Windows' delay.",
        {D("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Serialize", "StartupDelayInMSec", 0,
           "Delay of start-up programs")});
    // The threshold is in KB: 33554432 / 1024 / 1024 is 32 GB. Windows splits services into their
    // own processes when the PC has more memory than the threshold, so a PC below 32 GB keeps them
    // grouped.
    add(P, "p15", "Low", "", "Fewer service host processes", "Services share their host processes again.",
        {D("HKLM\\SYSTEM\\CurrentControlSet\\Control", "SvcHostSplitThresholdInKB", 33554432,
           "Service host split threshold")});
    // The u suffix and the unsigned parameter of D matter here, as the number is too large for a
    // signed 32-bit integer.
    add(P, "p16", "Low", "", "NTFS last-access time off", "No time stamp written each time a file is opened.",
        {D(fs, "NtfsDisableLastAccessUpdate", 0x80000001u, "Last-access time stamps")});
    add(P, "p17", "Low", "m", "Short 8.3 file names off", "No old-style short names for new files.",
        {D(fs, "NtfsDisable8dot3NameCreation", 1, "Short file names")});
    add(P, "p18", "Low", "", "SysMain off", "The SysMain (Superfetch) service is disabled.",
        {S("SysMain", "Disabled")});
    add(P, "p19", "High", "", "Flip model for windowed games",
        "Windowed and borderless games use the flip presentation model.",
        {D(dx, "SwapEffectUpgradeEnable", 1, "Flip model for windowed games")});
    // The two values sit in different keys of the user's hive, and each becomes its own change in
    // the backup, so each has its own old value.
    add(P, "p20", "High", "", "Game DVR off", "Background recording of games (Game DVR) off.",
        {D("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR", "AppCaptureEnabled", 0,
           "Background recording"),
         D("HKCU\\System\\GameConfigStore", "GameDVR_Enabled", 0, "Game DVR")});
    add(P, "p21", "Med", "", "Power throttling off", "Windows no longer throttles programs to save power.",
        {D(power + "\\PowerThrottling", "PowerThrottlingOff", 1, "Power throttling")});
    // The category is text while the two priorities are numbers, so it has to go through Sz; the
    // registry type is part of the target.
    add(P, "p22", "Med", "", "Multimedia scheduler for games",
        "Games get GPU priority 8, priority 6 and the High scheduling category.",
        {D(GAMES_TASK, "GPU Priority", 8, "GPU priority of games"),
         D(GAMES_TASK, "Priority", 6, "Priority of games"),
         Sz(GAMES_TASK, "Scheduling Category", "High", "Scheduling category of games")});
    // The AC index of a plan setting holds while the PC runs on mains power. The battery has an
    // index of its own, which the plan tweaks here leave alone.
    add(P, "p23", "Low", "", "Hard disks stay on", "Disks never power down in the active plan.",
        {D(plan + "\\0012ee47-9041-4b5d-9b77-535fba8b1442\\6738e2c4-e8a5-4a42-b16a-e040e769756e",
           "ACSettingIndex", 0, "Minutes before a disk powers down")});
    add(P, "p24", "High", "", "Graphics driver at full power",
        "The graphics driver prefers maximum performance over power saving.",
        {D(nv, "PowerMizerMode", 1, "Driver power management mode")});
    // proc already holds the plan and the processor subgroup, so only the setting's own GUID is
    // added.
    add(P, "p25", "Med", "", "Processor boost mode aggressive", "The CPU boosts sooner and further.",
        {D(proc + "\\be337238-0d82-4146-a960-4f3749d470c7", "ACSettingIndex", 2, "Processor boost mode")});
    add(P, "p26", "Low", "", "Prefetcher off", "App start-ups are no longer prepared in the background.",
        {D(mem + "\\PrefetchParameters", "EnablePrefetcher", 0, "Prefetcher")});
    // Risky but not opt-in: a normal run of its category takes it, and Boost logs the description
    // as a cost line before the steps.
    add(P, "p27", "Low", "r", "Modern Standby off", "Classic sleep in place of Modern Standby.",
        {D(power, "PlatformAoAcOverride", 0, "Modern Standby")});
    // Opt-in as well as risky, so it stays out until include or only names it. The three settings
    // are separate steps, and a failure in one does not stop the next.
    add(P, "p29", "Med", "or", "CPU power limits off",
        "No idle states, no core parking and a processor always at 100% on desktops.",
        {D(proc + "\\5d76a2ca-e8c0-402f-a133-2158492d58ad", "ACSettingIndex", 1, "Processor idle states off"),
         D(proc + "\\0cc5b647-c1df-4637-891a-dec35c318583", "ACSettingIndex", 100, "Cores kept unparked (%)"),
         D(proc + "\\893dee8e-2bef-41e0-89c6-b55d0929964c", "ACSettingIndex", 100,
           "Minimum processor state (%)")});
    add(P, "p30", "Low", "", "Energy estimation off", "The power service's energy estimation off.",
        {D(power, "EnergyEstimationEnabled", 0, "Energy estimation")});
    // 141 is 144 - 3, the cap for a 144 Hz monitor.
    add(P, "p32", "High", "", "Frame-rate cap below refresh",
        "Every game capped 3 frames below the monitor's refresh rate in the driver.",
        {D(nv, "FrameRateLimit", 141, "Driver frame-rate limit")});
    add(P, "p33", "High", "", "Low-latency mode", "The graphics driver queues one frame ahead at most.",
        {D(nv, "MaxPreRenderedFrames", 1, "Frames queued ahead")});
    // The game's executable is part of the key, so each game gets a key and an old value of its
    // own.
    add(P, "p34", "Low", "g", "Unreal Engine.ini overrides",
        "Performance settings for single-player Unreal games, never Fortnite or VALORANT.",
        {D("HKCU\\Software\\Zelto\\GameConfig\\{exe}", "OneFrameThreadLag", 0,
           "Engine.ini thread lag of {exe}")});
    add(P, "p35", "Med", "", "Variable refresh for windowed games",
        "Windowed games use the monitor's variable refresh rate.",
        {D(dx, "VRROptimizeEnable", 1, "Variable refresh for windowed games")});
    add(P, "p36", "Med", "", "Store apps in the background off",
        "Store apps no longer run in the background.",
        {D(pol + "\\AppPrivacy", "LetAppsRunInBackground", 2, "Store apps in the background")});
    add(P, "p37", "Low", "", "Large system cache off", "No large file cache that games do not need.",
        {D(mem, "LargeSystemCache", 0, "Large system cache")});
    // Here the placeholder is in the value's name, which is why steps_for fills names as well as
    // paths. The full path of the game can serve as a value name because those may hold
    // backslashes, while key names may not.
    add(P, "p38", "Med", "g", "High-performance GPU for games",
        "Each game found on this PC runs on the high-performance graphics card.",
        {Sz("HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences", "{path}", "GpuPreference=2",
            "Graphics card of {name}")});
    // The value is in seconds, matching the 8 s of the description.
    add(P, "p39", "Med", "", "GPU hang detection delay", "Windows waits 8 s before it resets a hanging GPU.",
        {D(gfx, "TdrDelay", 8, "Seconds before a GPU reset")});
    // Both letters apply: marginal for display and opt-in for selection, so a plain run leaves
    // memory compression alone.
    add(P, "m3", "Low", "mo", "Memory compression off", "Memory compression off: less CPU, more RAM.",
        {D(mem, "DisableCompression", 1, "Memory compression off")});
    // The value is a percentage, so 20 is the fifth that the description speaks of.
    add(P, "x23", "Med", "", "Defender scans capped at 20% CPU",
        "Microsoft Defender's scans use at most a fifth of the CPU.",
        {D("HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Scan", "AvgCPULoadFactor", 20,
           "CPU share of Defender scans (%)")});
    add(P, "x25", "Low", "", "Discord overlay and acceleration off",
        "Discord's hardware acceleration and in-game overlay off.",
        {D("HKCU\\Software\\Discord", "HardwareAcceleration", 0, "Discord hardware acceleration"),
         D("HKCU\\Software\\Discord", "OverlayEnabled", 0, "Discord overlay")});
    add(P, "x36", "Low", "m", "Fault Tolerant Heap off",
        "Windows no longer changes how crashing programs use memory.",
        {D("HKLM\\SOFTWARE\\Microsoft\\FTH", "Enabled", 0, "Fault Tolerant Heap")});
    // For Defender's path exclusions the value's name is what counts, so the folder goes there and
    // the data is just 0. A game at "C:\\Games\\Foo\\foo.exe" gives the name "C:\\Games\\Foo".
    add(P, "x38", "Med", "g", "Defender skips game folders",
        "Real-time scans leave the folders of the games found alone.",
        {D("HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Exclusions\\Paths", "{dir}", 0,
           "Defender exclusion for {name}")});
    // Network
    add(N, "n1", "Low", "", "Nagle's algorithm off", "Small packets go out at once on every adapter.",
        {D(iface, "TcpAckFrequency", 1, "Delayed acknowledgements"),
         D(iface, "TCPNoDelay", 1, "Nagle's algorithm")});
    // All 32 bits set, 4294967295 as an unsigned number, is the setting that turns the limit off
    // rather than a very high limit.
    add(N, "n2", "Low", "", "Network throttling off", "No limit on network traffic while media plays.",
        {D(mm, "NetworkThrottlingIndex", 0xFFFFFFFFu, "Network throttling index")});
    add(N, "n3", "Low", "", "TCP receive window tuning",
        "Receive window auto-tuning at normal, scaling heuristics off.",
        {D(tcpip, "TcpAutoTuningLevel", 1, "Receive window auto-tuning"),
         D(tcpip, "ScalingHeuristics", 0, "Window scaling heuristics")});
    add(N, "n4", "Med", "", "Receive-side scaling on", "Network work spread over several CPU cores.",
        {D(tcpip, "EnableRSS", 1, "Receive-side scaling")});
    // The policy's key carries the game's name, so a game called Foo gets "Zelto Foo" and two
    // games do not overwrite each other. Both steps write to that one key, and the DSCP mark is
    // text.
    add(N, "n5", "Low", "g", "Network priority for games", "Each game's traffic marked as DSCP 46.",
        {Sz(pol + "\\QoS\\Zelto {name}", "Application Name", "{exe}", "QoS policy of {name}"),
         Sz(pol + "\\QoS\\Zelto {name}", "DSCP Value", "46", "DSCP mark of {name}")});
    // Both servers are in one text value parted by a comma, so they are changed and undone
    // together. Being opt-in, the tweak leaves the DNS servers alone unless it is asked for.
    add(N, "n6", "Low", "or", "Cloudflare DNS", "DNS set to Cloudflare's 1.1.1.1 and 1.0.0.1.",
        {Sz(iface, "NameServer", "1.1.1.1,1.0.0.1", "DNS servers")});
    // One value governs both options: 1 leaves window scaling on and timestamps off, while 0 would
    // turn off scaling too.
    add(N, "n7", "Low", "", "TCP timestamps off", "Every packet a little smaller without TCP timestamps.",
        {D(tcpip, "Tcp1323Opts", 1, "TCP timestamps and window scaling")});
    add(N, "n8", "Med", "", "Network adapter power saving off",
        "The network adapter no longer sleeps to save power.",
        {D(NET_CLASS, "PnPCapabilities", 24, "Adapter power saving")});
    // These are driver properties and not registry steps, so Nic is used and the values are text,
    // "0" and not 0.
    add(N, "x17", "Low", "", "Flow control and EEE off",
        "Flow control and Energy-Efficient Ethernet of the network adapter off.",
        {Nic("*FlowControl", "0", "Flow control"), Nic("*EEE", "0", "Energy-Efficient Ethernet")});
    // Debloat
    add(DB, "d1", "Med", "", "Telemetry to the minimum",
        "Telemetry at the lowest level the edition allows; the DiagTrack service off.",
        {D(pol + "\\DataCollection", "AllowTelemetry", 1, "Telemetry level"), S("DiagTrack", "Disabled")});
    add(DB, "d2", "Low", "", "Tips and suggestions off", "Windows' tips, tricks and suggestions off.",
        {D(cdm, "SubscribedContent-338389Enabled", 0, "Tips and tricks"),
         D(cdm, "SoftLandingEnabled", 0, "Suggestions")});
    add(DB, "d3", "Low", "", "Web results in Start off", "Start search stays on this PC.",
        {D("HKCU\\Software\\Policies\\Microsoft\\Windows\\Explorer", "DisableSearchBoxSuggestions", 1,
           "Web results in Start search")});
    // One-way, so no old value is recorded and Revert cannot undo it. It is not opt-in, however,
    // so a run of Debloat takes it unless skip names it.
    add(DB, "d4", "Low", "n", "Remove preinstalled Store apps", "The preinstalled Store apps are removed.",
        {D(pol + "\\CloudContent", "DisableWindowsConsumerFeatures", 1, "Preinstalled Store apps removed")});
    add(DB, "d5", "Med", "", "Copilot and Recall off", "Copilot and Recall off by policy.",
        {D("HKCU\\Software\\Policies\\Microsoft\\Windows\\WindowsCopilot", "TurnOffWindowsCopilot", 1,
           "Copilot"),
         D(pol + "\\WindowsAI", "DisableAIDataAnalysis", 1, "Recall")});
    add(DB, "d6", "Med", "", "Widgets off", "Widgets and the news feed off.",
        {D("HKLM\\SOFTWARE\\Policies\\Microsoft\\Dsh", "AllowNewsAndInterests", 0, "Widgets and news")});
    add(DB, "d7", "Med", "", "Advertising ID off", "No advertising ID for apps.",
        {D(pol + "\\AdvertisingInfo", "DisabledByGroupPolicy", 1, "Advertising ID")});
    // false means disabled. A task that is not on this PC is counted as skipped, and the remaining
    // tasks are still handled.
    add(DB, "d8", "Med", "", "Telemetry tasks off", "The scheduled tasks that collect usage data off.",
        {T("\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser", false),
         T("\\Microsoft\\Windows\\Application Experience\\ProgramDataUpdater", false),
         T("\\Microsoft\\Windows\\Customer Experience Improvement Program\\Consolidator", false),
         T("\\Microsoft\\Windows\\Customer Experience Improvement Program\\UsbCeip", false)});
    // One-way and opt-in together: it cannot be undone with Revert, so it waits until include or
    // only names it.
    add(DB, "d9", "Med", "no", "Uninstall OneDrive", "OneDrive is uninstalled.",
        {D(pol + "\\OneDrive", "DisableFileSyncNGSC", 1, "OneDrive uninstalled")});
    add(DB, "d10", "Low", "n", "Remove optional features",
        "Steps Recorder, WordPad and Math Input are removed.",
        {D("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\OptionalFeatures", "ZeltoRemoved", 1,
           "Optional features removed")});
    add(DB, "d11", "Low", "", "Cortana off", "Cortana off by policy.",
        {D(pol + "\\Windows Search", "AllowCortana", 0, "Cortana")});
    add(DB, "d12", "Med", "", "Activity history off", "Windows keeps no history of what you do.",
        {D(pol + "\\System", "PublishUserActivities", 0, "Activity history"),
         D(pol + "\\System", "EnableActivityFeed", 0, "Activity feed")});
    // A service tweak that is also in RESTART, unlike the otherwise similar p18.
    add(DB, "d13", "Low", "", "Error reporting off", "The Windows Error Reporting service is disabled.",
        {S("WerSvc", "Disabled")});
    add(DB, "d14", "Med", "", "Feedback requests off", "Windows stops asking for feedback.",
        {D("HKCU\\Software\\Microsoft\\Siuf\\Rules", "NumberOfSIUFInPeriod", 0, "Feedback requests")});
    add(DB, "d15", "Med", "", "Lock screen tips off", "No tips or Spotlight ads on the lock screen.",
        {D(cdm, "RotatingLockScreenOverlayEnabled", 0, "Lock screen tips"),
         D(cdm, "SubscribedContent-338387Enabled", 0, "Spotlight ads")});
    add(DB, "d16", "Med", "", "Silent app installs off", "Windows installs no suggested apps by itself.",
        {D(cdm, "SilentInstalledAppsEnabled", 0, "Silent app installs")});
    add(DB, "d17", "Med", "", "Edge in the background off", "Edge's startup boost and background mode off.",
        {D("HKLM\\SOFTWARE\\Policies\\Microsoft\\Edge", "StartupBoostEnabled", 0, "Edge startup boost"),
         D("HKLM\\SOFTWARE\\Policies\\Microsoft\\Edge", "BackgroundModeEnabled", 0, "Edge background mode")});
    add(DB, "d18", "Med", "", "Speech and inking data off",
        "Online speech recognition and typing and inking data collection off.",
        {D("HKCU\\Software\\Microsoft\\Speech_OneCore\\Settings\\OnlineSpeechPrivacy", "HasAccepted", 0,
           "Online speech recognition"),
         D("HKCU\\Software\\Microsoft\\InputPersonalization", "RestrictImplicitInkCollection", 1,
           "Inking data collection off")});
    add(DB, "d19", "Med", "", "Update sharing off", "Delivery Optimization no longer uploads to other PCs.",
        {D(pol + "\\DeliveryOptimization", "DODownloadMode", 0, "Delivery Optimization mode")});
    // Marked one-way because no old value could bring deleted files back; the value written here
    // stands for the deletion.
    add(DB, "x22", "Low", "n", "Clear the Windows Update cache",
        "The update files Windows no longer needs are deleted.",
        {D("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate", "ZeltoDownloadCacheCleared",
           1, "Update download cache deleted")});
    add(DB, "x24", "Low", "", "Chrome background extras off",
        "Chrome stops running in the background; Safe Browsing is not touched.",
        {D("HKLM\\SOFTWARE\\Policies\\Google\\Chrome", "BackgroundModeEnabled", 0,
           "Chrome background mode")});
    // One-way for the same reason as x22: what is removed is not described by the value that is
    // written.
    add(DB, "x26", "Low", "n", "Remove old devices",
        "Devices that are no longer connected leave Device Manager.",
        {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceMigration", "ZeltoRemovedDisconnected", 1,
           "Disconnected devices removed")});
    // Manual and not Disabled, so that Windows can still start the service when something is
    // printed.
    add(DB, "x27", "Low", "", "Print Spooler on demand",
        "The Print Spooler service starts only when you print.", {S("Spooler", "Manual")});
    add(DB, "x35", "Low", "", "Driver updates through Windows Update off",
        "Windows Update no longer replaces drivers.",
        {D(pol + "\\WindowsUpdate", "ExcludeWUDriversInQualityUpdate", 1, "Drivers through Windows Update")});
    // Locked works like opt-in in the selection, and Boost also sends a locked event when the
    // tweak is taken. Being one-way as well, it leaves no record to revert.
    add(DB, "x37", "Low", "nl", "Reserved storage off",
        "The disk space Windows reserves for updates is given back.",
        {D("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ReserveManager", "ShippedWithReserves", 0,
           "Reserved storage")});
    // Input
    add(I, "i2", "Low", "", "Shorter input queues", "Shorter mouse and keyboard input queues.",
        {D("HKLM\\SYSTEM\\CurrentControlSet\\Services\\mouclass\\Parameters", "MouseDataQueueSize", 20,
           "Mouse input queue"),
         D("HKLM\\SYSTEM\\CurrentControlSet\\Services\\kbdclass\\Parameters", "KeyboardDataQueueSize", 20,
           "Keyboard input queue")});
    add(I, "i3", "Low", "", "USB selective suspend off", "USB devices no longer sleep to save power.",
        {D(plan + "\\2a737441-1930-4402-8d77-b2bebba308a3\\48e6b7a6-50f5-4782-a5d4-53bb8f07e226",
           "ACSettingIndex", 0, "USB selective suspend")});
    // Windows keeps the mouse settings in Control Panel as text, so zeros are written as "0"
    // through Sz; a Dword would have the wrong type. The three values together make up the
    // acceleration setting.
    add(I, "i4", "Med", "", "Mouse acceleration off", "Enhance pointer precision off.",
        {Sz("HKCU\\Control Panel\\Mouse", "MouseSpeed", "0", "Pointer precision"),
         Sz("HKCU\\Control Panel\\Mouse", "MouseThreshold1", "0", "Acceleration threshold 1"),
         Sz("HKCU\\Control Panel\\Mouse", "MouseThreshold2", "0", "Acceleration threshold 2")});
    add(I, "i5", "Med", "", "Accessibility shortcuts off",
        "The Sticky, Filter and Toggle Keys shortcuts off.",
        {Sz("HKCU\\Control Panel\\Accessibility\\StickyKeys", "Flags", "506", "Sticky Keys shortcut"),
         Sz("HKCU\\Control Panel\\Accessibility\\Keyboard Response", "Flags", "122", "Filter Keys shortcut"),
         Sz("HKCU\\Control Panel\\Accessibility\\ToggleKeys", "Flags", "58", "Toggle Keys shortcut")});
    // The two scales run in opposite directions: the lowest delay, 0, is the shortest wait, and
    // the highest speed, 31, is the fastest repeat.
    add(I, "i6", "Med", "", "Fastest key repeat", "The shortest repeat delay and the fastest repeat rate.",
        {Sz("HKCU\\Control Panel\\Keyboard", "KeyboardDelay", "0", "Key repeat delay"),
         Sz("HKCU\\Control Panel\\Keyboard", "KeyboardSpeed", "31", "Key repeat rate")});
    // The two curves describe the same points, one across and one up and down, so changing only
    // one of them would bend the pointer's movement.
    add(I, "i7", "Low", "m", "Linear mouse curve", "The mouse's speed curve becomes a straight line.",
        {Bin("HKCU\\Control Panel\\Mouse", "SmoothMouseXCurve", "0000000000000000c0cc0c0000000000",
             "Mouse speed curve, across"),
         Bin("HKCU\\Control Panel\\Mouse", "SmoothMouseYCurve", "00000000000000000000380000000000",
             "Mouse speed curve, up and down")});
    add(I, "i8", "Med", "", "Touch and pen feedback off", "No circles or trails for touch and pen input.",
        {D("HKCU\\Control Panel\\Cursors", "ContactVisualization", 0, "Touch feedback"),
         D("HKCU\\Control Panel\\Cursors", "GestureVisualization", 0, "Gesture feedback")});
    add(I, "i9", "Med", "", "Xbox button opens no Game Bar",
        "The controller's Xbox button no longer opens Game Bar.",
        {D(bar, "GamepadNexusChordEnabled", 0, "Xbox button opens Game Bar")});
    // Latency
    add(L, "x1", "Low", "", "csrss at high priority",
        "The process that handles input and windows at High priority.",
        {D(ifeo + "\\csrss.exe\\PerfOptions", "CpuPriorityClass", 3, "CPU priority of csrss.exe"),
         D(ifeo + "\\csrss.exe\\PerfOptions", "IoPriority", 3, "I/O priority of csrss.exe")});
    add(L, "x2", "Low", "", "Graphics driver thread priority",
        "The graphics driver's threads at raised priority.",
        {D("HKLM\\SYSTEM\\CurrentControlSet\\Services\\nvlddmkm\\Parameters", "ThreadPriority", 15,
           "Priority of the graphics driver's threads")});
    add(L, "x3", "Low", "", "Input driver thread priority",
        "The mouse and keyboard drivers' threads at raised priority.",
        {D("HKLM\\SYSTEM\\CurrentControlSet\\Services\\mouclass\\Parameters", "ThreadPriority", 15,
           "Priority of the mouse driver's threads"),
         D("HKLM\\SYSTEM\\CurrentControlSet\\Services\\kbdclass\\Parameters", "ThreadPriority", 15,
           "Priority of the keyboard driver's threads")});
    // Both thresholds belong to the active plan's processor subgroup, so switching to another plan
    // leaves these values behind.
    add(L, "x4", "Low", "", "Faster wake from idle",
        "Lower idle demote and promote thresholds in the active plan.",
        {D(proc + "\\4b92d758-5a24-4851-a470-815d78aee119", "ACSettingIndex", 10, "Idle demote threshold"),
         D(proc + "\\7b224883-b3cc-4d79-819f-8374152cbe7c", "ACSettingIndex", 10, "Idle promote threshold")});
    add(L, "x5", "Low", "", "Desktop Window Manager at high priority", "dwm.exe at High priority.",
        {D(ifeo + "\\dwm.exe\\PerfOptions", "CpuPriorityClass", 3, "CPU priority of dwm.exe")});
    add(L, "x6", "Med", "", "System-wide timer resolution",
        "A timer request of one program counts for the whole system again.",
        {D(kernel, "GlobalTimerResolutionRequests", 1, "Global timer resolution requests")});
    // Boot settings are kept as one key for each element, with the data in a value named
    // "Element". They are read when Windows starts, so x7, x8 and x9 are all in RESTART.
    add(L, "x7", "Low", "", "Dynamic tick off", "The system timer keeps ticking when idle.",
        {D(bcd + "\\26000060", "Element", 1, "Dynamic tick disabled")});
    add(L, "x8", "Low", "", "Platform tick on", "The system timer runs from the platform clock.",
        {D(bcd + "\\26000092", "Element", 1, "Platform tick")});
    add(L, "x9", "Low", "", "TSC sync policy enhanced", "The clocks of all cores kept closer in step.",
        {D(bcd + "\\25000066", "Element", 1, "TSC sync policy")});
    add(L, "x12", "Low", "", "AMD ULPS off", "AMD graphics cards stay out of their deepest power saving.",
        {D(DISPLAY_CLASS, "EnableUlps", 0, "Ultra-low power state")});
    add(L, "x16", "Low", "", "Interrupt moderation off",
        "The network adapter hands over each packet at once.",
        {Nic("*InterruptModeration", "0", "Interrupt moderation")});
    add(L, "x18", "Low", "", "Timer coalescing off", "Timer wake-ups are no longer grouped to save power.",
        {D(kernel, "CoalescingTimerInterval", 0, "Timer coalescing interval")});
    // The setting belongs to one device instance, so the path runs through that card's own key
    // under Enum. x30 uses a sibling subkey of the same device.
    add(L, "x28", "Med", "", "GPU MSI interrupts", "The graphics card uses message-signalled interrupts.",
        {D(gpu + "\\MessageSignaledInterruptProperties", "MSISupported", 1, "MSI of the graphics card")});
    add(L, "x30", "Low", "", "GPU interrupt priority",
        "The graphics card's interrupts at high device priority.",
        {D(gpu + "\\Affinity Policy", "DevicePriority", 3, "Interrupt priority of the graphics card")});
    // ConfigFlags belongs to the device instance, and 1 marks the device as disabled, so here a 1
    // turns something off.
    add(L, "x32", "Low", "", "HPET device off", "The High Precision Event Timer device is disabled.",
        {D("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0103\\0", "ConfigFlags", 1,
           "HPET device disabled")});
    // Risky without being opt-in, so a run of Latency includes it and shows its description as the
    // cost.
    add(L, "x40", "Low", "r", "PCI Express power saving off",
        "Link-state power management (ASPM) off for every device.",
        {D(plan + "\\501a4d13-42af-4429-9fd1-a8218c268e20\\ee12f906-d277-404b-b6da-e5fa1a576df5",
           "ACSettingIndex", 0, "PCI Express link-state power management")});
    // The same value as x28 under the network adapter's device key; the two devices are separate
    // tweaks, so one can be undone without the other.
    add(L, "x43", "Low", "", "Network adapter MSI interrupts",
        "The network adapter uses MSI like the graphics card.",
        {D(nic + "\\MessageSignaledInterruptProperties", "MSISupported", 1, "MSI of the network adapter")});
    // Security trade-offs
    add(SEC, "p14", "High", "ro", "Memory Integrity off",
        "Memory Integrity (VBS/HVCI) off and the hypervisor off at boot.",
        {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\HypervisorEnforcedCodeIntegrit"
           "y",
           "Enabled", 0, "Memory Integrity"),
         D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceGuard", "EnableVirtualizationBasedSecurity", 0,
           "Virtualisation-based security")},
        "Memory Integrity can be turned back on in Windows Security, Device security, Core isolation.");
    // The mask tells Windows which bits of the override count, so the two values have to be set as
    // a pair; the override alone would have no say.
    add(SEC, "x15", "High", "ro", "Spectre and Meltdown mitigations off",
        "The Spectre and Meltdown mitigations off on older CPUs.",
        {D(mem, "FeatureSettingsOverride", 3, "Speculation mitigations"),
         D(mem, "FeatureSettingsOverrideMask", 3, "Speculation mitigation mask")},
        "The CPU mitigations come back when you undo this tweak.");
    // Risky but not opt-in, unlike the other two Security tweaks, so choosing that category is
    // enough to include it.
    add(SEC, "x34", "Med", "r", "Kernel stack protection off",
        "Kernel-mode hardware-enforced stack protection off.",
        {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\KernelShadowStacks", "Enabled",
           0, "Kernel stack protection")});
    return c;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the placeholder
    // itself cannot loop. from must not be empty, since an empty search text matches at every
    // position and the loop would not end.
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
    return s;
}

std::string fill(const std::string& s, const EngineGame& g) {
    // Either kind of slash ends the folder part: "C:\\Games\\Foo\\foo.exe" gives "C:\\Games\\Foo".
    // A path without a slash is used whole.
    const auto cut = g.path.find_last_of("\\/");
    const std::string dir = cut == std::string::npos ? g.path : g.path.substr(0, cut);
    // The replacements run from the inside out: exe, name, path, then dir. Text without
    // placeholders comes back unchanged, so fixed fields can go through here too.
    return replace_all(
        replace_all(replace_all(replace_all(s, "{exe}", g.exe), "{name}", g.name), "{path}", g.path), "{dir}",
        dir);
}

} // namespace

const std::vector<TweakDef>& catalogue() {
    // Built at the first call and constant from then on, which is what lets find_tweak and Boost's
    // selection hand out pointers into it.
    static const std::vector<TweakDef> c = build();
    return c;
}

const TweakDef* find_tweak(const std::string& id) {
    // Ids are compared without regard to case, so "P14" finds p14. The caller has to expect a null
    // pointer for an id that is not listed.
    for (auto& t : catalogue())
        if (iequals(t.id, id)) return &t;
    return nullptr;
}

const std::vector<std::string>& categories() {
    // The spelling must match the names in build(). Boost walks this list, so a tweak whose
    // category is not here could be selected but would not be run.
    static const std::vector<std::string> c = {"Performance", "Network", "Debloat",
                                               "Input",       "Latency", "Security"};
    return c;
}

json entry_json(const TweakDef& t) {
    // Describes a tweak for display only: its steps and its manual note are left out, and the
    // per-game flag is sent under the key "pergame".
    return {{"id", t.id},         {"name", t.name},         {"cat", t.cat},         {"desc", t.desc},
            {"impact", t.impact}, {"marginal", t.marginal}, {"risky", t.risky},     {"optin", t.optin},
            {"locked", t.locked}, {"notrack", t.notrack},   {"restart", t.restart}, {"pergame", t.per_game}};
}

std::vector<Step> steps_for(const TweakDef& t, const std::vector<EngineGame>& games) {
    // An ordinary tweak ignores the games, so its steps come back even when that list is empty.
    if (!t.per_game) return t.steps;
    std::vector<Step> out;
    // All steps of one game come before those of the next: two games and two steps give four, in
    // the order A1, A2, B1, B2. The step is copied in the loop, so the shared template keeps its
    // placeholders for the next game.
    for (auto& g : games)
        for (auto s : t.steps) {
            s.target.path = fill(s.target.path, g);
            s.target.name = fill(s.target.name, g);
            // Only text can hold a placeholder; numbers and booleans are passed on unchanged with
            // their JSON type.
            if (s.value.is_string()) s.value = fill(s.value.get<std::string>(), g);
            s.desc = fill(s.desc, g);
            out.push_back(s);
        }
    return out;
}

std::vector<EngineGame> machine_games() {
    std::vector<EngineGame> out;
    auto list = platform::sim::machine_value("/games", json::array());
    // Anything but a list counts as a PC without games, so callers get an empty result and no
    // error.
    if (!list.is_array()) return out;
    // A game runs when a process of its executable runs on the PC, as the engine sees it.
    std::set<std::string> running;
    // Names are gathered in lower case once, because Windows treats "Foo.exe" and "foo.exe" as the
    // same program; the lookup below lowers its side too.
    for (auto& p : platform::process_names())
        running.insert(lower(p.name));
    for (auto& j : list) {
        if (!j.is_object()) continue;
        EngineGame g;
        // value() falls back to the default only when the key is missing; a value of the wrong
        // type throws, so each field must have its expected type.
        g.name = j.value("name", std::string());
        g.exe = j.value("exe", std::string());
        g.path = j.value("path", std::string());
        g.running = j.value("running", false);
        // A game counts as verified unless its entry says otherwise, while running starts from
        // false.
        g.verified = j.value("verified", true);
        // The name is taken from behind the last slash. With no slash find_last_of gives npos, and
        // npos + 1 wraps to 0, so a bare "foo.exe" is taken whole.
        if (g.exe.empty() && !g.path.empty()) g.exe = g.path.substr(g.path.find_last_of("\\/") + 1);
        // A game with neither an executable nor a path is dropped, since the per-game keys are
        // built from the executable's name.
        if (g.exe.empty()) continue;
        // Either source is enough: the entry's own flag can declare a game running without a
        // process, and a process found does so even when the flag is false.
        g.running = g.running || running.count(lower(g.exe)) > 0;
        out.push_back(g);
    }
    return out;
}

} // namespace zelto::simtools::engine
