// The stand-in engine's catalogue.
#include "engine/catalogue.h"
#include "engine/text.h"
#include "platform/sim/store.h"

#include <set>

namespace zelto::simtools::engine {
namespace {

using json = nlohmann::json;
using platform::RegType;

const char* const MM = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile";
const char* const GAMES_TASK =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile\\Tasks\\Games";
const char* const TCPIP = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
const char* const POLICIES = "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows";
const char* const ADV = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
const char* const CDM = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\ContentDeliveryManager";
const char* const MEMMGMT = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
const char* const KERNEL = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\kernel";
const char* const IFEO =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\{exe}\\PerfOptions";

// Tweaks that only take effect after Windows restarts.
const std::set<std::string> RESTART = {"d13", "i2",  "n1",  "p2",  "p5",  "p11", "p12", "p14", "p22",
                                       "p26", "p27", "p30", "p39", "x7",  "x8",  "x9",  "x15", "x18",
                                       "x28", "x30", "x32", "x34", "x37", "x40", "x43"};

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

Step D(const std::string& key, const std::string& name, std::uint32_t v, const std::string& desc) {
    return R(key, name, RegType::Dword, v, desc);
}

Step Sz(const std::string& key, const std::string& name, const std::string& v, const std::string& desc) {
    return R(key, name, RegType::String, v, desc);
}

Step S(const std::string& service, const std::string& start) {
    Step s;
    s.target.type = "Service";
    s.target.name = service;
    s.value = start;
    s.desc = "Service " + service + " set to " + start;
    return s;
}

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
    t.restart = RESTART.count(t.id) > 0;
    return t;
}

std::vector<TweakDef> build() {
    const std::string P = "Performance", N = "Network", DB = "Debloat", I = "Input", L = "Latency",
                      SEC = "Security";
    std::vector<TweakDef> c;
    auto add = [&c](TweakDef t) { c.push_back(std::move(t)); };
    // Performance
    add(def("p1", "Performance", "Med", "", "Ultimate Performance power plan",
            "Activates the strongest power plan.",
            {Sz("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes", "ActivePowerScheme",
                "e9a42b02-d5df-448d-aa00-03f14749eb61", "Active power plan set to Ultimate Performance")}));
    add(def("p2", "Performance", "High", "", "Hardware-accelerated GPU scheduling",
            "Turns on HAGS (HwSchMode=2).",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode", 2, "HAGS on")}));
    add(def(
        "p4", "Performance", "Med", "", "Game Mode on", "Lets Windows prioritise the game.",
        {D("HKCU\\Software\\Microsoft\\GameBar", "AutoGameModeEnabled", 1, "Game Mode on"),
         D("HKCU\\Software\\Microsoft\\GameBar", "AllowAutoGameMode", 1, "Automatic Game Mode allowed")}));
    add(def("p5", "Performance", "Med", "", "Fullscreen optimisations off", "Exclusive fullscreen behaviour.",
            {D("HKCU\\System\\GameConfigStore", "GameDVR_FSEBehaviorMode", 2, "Fullscreen optimisations off"),
             D("HKCU\\System\\GameConfigStore", "GameDVR_HonorUserFSEBehaviorMode", 1,
               "User fullscreen choice honoured")}));
    add(def("p6", "Performance", "Low", "m", "Visual effects for performance", "Fewer animations.",
            {D("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VisualEffects",
               "VisualFXSetting", 2, "Visual effects set for best performance")}));
    add(def("p7", "Performance", "Med", "g", "Game process priority", "Above Normal priority for the game.",
            {D(IFEO, "CpuPriorityClass", 6, "Above Normal priority for {exe}")}));
    add(def("p8", "Performance", "Med", "", "System responsiveness for games",
            "Multimedia scheduler favours games.",
            {D(MM, "SystemResponsiveness", 10, "System responsiveness 10%")}));
    add(def("p9", "Performance", "Low", "m", "Menu show delay", "Menus open at once.",
            {Sz("HKCU\\Control Panel\\Desktop", "MenuShowDelay", "0", "Menu delay 0 ms")}));
    add(def("p10", "Performance", "Low", "", "Startup delay off", "Autostarts run without the delay.",
            {D("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Serialize",
               "StartupDelayInMSec", 0, "Startup delay off")}));
    add(def("p11", "Performance", "Low", "", "Paging executive off", "Keeps drivers in memory.",
            {D(MEMMGMT, "DisablePagingExecutive", 1, "Kernel kept in memory")}));
    add(def("p12", "Performance", "Med", "", "Large system cache off", "Memory kept for programs.",
            {D(MEMMGMT, "LargeSystemCache", 0, "Large system cache off")}));
    add(def("p13", "Performance", "Low", "", "NTFS last-access time off", "Fewer disk writes.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\FileSystem", "NtfsDisableLastAccessUpdate",
               0x80000001u, "Last-access updates off")}));
    add(def("p14", "Performance", "High", "ro", "Memory Integrity off",
            "VBS/HVCI off, hypervisor off at boot.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\HypervisorEnforcedCodeInteg"
               "rity",
               "Enabled", 0, "Memory Integrity off"),
             D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceGuard", "EnableVirtualizationBasedSecurity",
               0, "Virtualisation-based security off")},
            "Memory Integrity can be turned back on in Windows Security, Device security, Core isolation."));
    add(def("p15", "Performance", "Low", "", "Power throttling off", "No background throttling.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\PowerThrottling", "PowerThrottlingOff", 1,
               "Power throttling off")}));
    add(def("p16", "Performance", "Low", "", "Windows tips off", "No tips while playing.",
            {D(CDM, "SubscribedContent-338389Enabled", 0, "Tips off")}));
    add(def("p17", "Performance", "Low", "", "Background apps off", "Store apps stop in the background.",
            {D("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\BackgroundAccessApplications",
               "GlobalUserDisabled", 1, "Background apps off")}));
    add(def("p18", "Performance", "Low", "", "Transparency off", "No acrylic blur.",
            {D("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
               "EnableTransparency", 0, "Transparency off")}));
    add(def("p19", "Performance", "High", "", "Game DVR off", "Background recording off.",
            {D("HKCU\\System\\GameConfigStore", "GameDVR_Enabled", 0, "Game DVR off"),
             D(std::string(POLICIES) + "\\GameDVR", "AllowGameDVR", 0, "Game DVR not allowed")}));
    add(def("p20", "Performance", "High", "", "GPU priority for games",
            "Games get GPU priority 8 and high scheduling.",
            {D(GAMES_TASK, "GPU Priority", 8, "GPU priority 8"),
             D(GAMES_TASK, "Priority", 6, "Task priority 6"),
             Sz(GAMES_TASK, "Scheduling Category", "High", "Scheduling category High")}));
    add(def("p21", "Performance", "Med", "", "SysMain off", "Superfetch stops preloading.",
            {S("SysMain", "Disabled")}));
    add(def("p22", "Performance", "Med", "", "Fast startup off", "Clean boots.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power", "HiberbootEnabled", 0,
               "Fast startup off")}));
    add(def("p23", "Performance", "Low", "", "Search indexing off", "Windows Search stops indexing.",
            {S("WSearch", "Disabled")}));
    add(def("p24", "Performance", "High", "", "Foreground priority boost",
            "Short, fixed quanta for the foreground.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\PriorityControl", "Win32PrioritySeparation", 38,
               "Priority separation 0x26")}));
    add(def("p25", "Performance", "Med", "", "Multimedia scheduler for games", "SFIO priority High.",
            {Sz(GAMES_TASK, "SFIO Priority", "High", "SFIO priority High")}));
    add(def(
        "p26", "Performance", "Low", "", "Hibernation off", "No hiberfil.sys.",
        {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power", "HibernateEnabled", 0, "Hibernation off")}));
    add(def("p27", "Performance", "Low", "", "Prefetch off", "No boot prefetching.",
            {D(MEMMGMT + std::string("\\PrefetchParameters"), "EnablePrefetcher", 0, "Prefetch off")}));
    add(def("p29", "Performance", "High", "o", "CPU power limits off",
            "No idle states or parking on desktops.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power", "CsEnabled", 0, "Connected standby off"),
             D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\PowerSettings\\54533251-82be-4824-96c1-"
               "47b60b740d00\\0cc5b647-c1df-4637-891a-dec35c318583",
               "ValueMax", 0, "Core parking off")}));
    add(def("p30", "Performance", "Low", "", "Memory compression off", "No compressed store.",
            {D(MEMMGMT, "DisableCompression", 1, "Memory compression off")}));
    add(def("p32", "Performance", "High", "", "Nagle-free GPU driver queue",
            "Pre-rendered frames kept at one.",
            {D("HKLM\\SOFTWARE\\NVIDIA Corporation\\Global\\NVTweak", "MaxPreRenderedFrames", 1,
               "Pre-rendered frames 1")}));
    add(def("p33", "Performance", "High", "", "Variable refresh for windowed games", "VRR and flip model.",
            {Sz("HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences", "DirectXUserGlobalSettings",
                "VRROptimizeEnable=1;SwapEffectUpgradeEnable=1;", "Windowed optimisations on")}));
    add(def("p34", "Performance", "Low", "g", "Unreal Engine.ini overrides",
            "Single-player Unreal games only.",
            {D("HKCU\\Software\\Zelto\\GameConfig\\{exe}", "OneFrameThreadLag", 0,
               "One-frame thread lag off for {exe}")}));
    add(def("p35", "Performance", "Med", "g", "High-performance GPU for games",
            "Games run on the discrete GPU.",
            {Sz("HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences", "{path}", "GpuPreference=2;",
                "{name} uses the high-performance GPU")}));
    add(def("p36", "Performance", "Med", "", "Timer coalescing off", "Timers fire on time.",
            {D(KERNEL, "CoalescingTimerInterval", 0, "Timer coalescing off")}));
    add(def("p37", "Performance", "Low", "", "Automatic maintenance off", "No maintenance mid-match.",
            {D("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Schedule\\Maintenance",
               "MaintenanceDisabled", 1, "Automatic maintenance off")}));
    add(def("p38", "Performance", "Med", "", "GPU preemption granularity", "Finer GPU scheduling.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers\\Scheduler", "EnablePreemption", 1,
               "GPU preemption on")}));
    add(def("p39", "Performance", "Med", "", "Dynamic tick off", "Steady system timer.",
            {D(KERNEL, "DisableDynamicTick", 1, "Dynamic tick off")}));
    add(def("m3", "Performance", "Low", "m", "Memory usage tuning", "NTFS memory usage raised.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\FileSystem", "NtfsMemoryUsage", 2,
               "NTFS memory usage 2")}));
    // Network
    add(def("n1", "Network", "Low", "", "Network throttling off", "No multimedia network throttling.",
            {D(MM, "NetworkThrottlingIndex", 0xffffffffu, "Network throttling off")}));
    add(def("n2", "Network", "Low", "m", "TCP auto-tuning normal", "Receive window tuning normal.",
            {D(TCPIP, "EnableWsd", 0, "Windows scaling heuristics off")}));
    add(def("n3", "Network", "Low", "", "Nagle's algorithm off", "ACKs without delay.",
            {D(TCPIP, "TcpAckFrequency", 1, "ACK frequency 1"), D(TCPIP, "TCPNoDelay", 1, "No-delay on")}));
    add(def(
        "n4", "Network", "Med", "", "Delivery Optimization off", "No upload to other PCs.",
        {D(std::string(POLICIES) + "\\DeliveryOptimization", "DODownloadMode", 0, "Peer downloads off")}));
    add(def("n5", "Network", "Low", "g", "Network priority for games", "A QoS policy per game.",
            {Sz("HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Zelto {name}", "Application Name",
                "{exe}", "QoS policy for {exe}"),
             Sz("HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\QoS\\Zelto {name}", "DSCP Value", "46",
                "DSCP 46 for {exe}")}));
    add(def("n6", "Network", "Low", "o", "Cloudflare DNS", "DNS to 1.1.1.1.",
            {Sz(std::string(TCPIP) + "\\Interfaces\\{b6d1c2a4-0000-4c3e-9a11-zelto0000001}", "NameServer",
                "1.1.1.1,1.0.0.1", "DNS servers 1.1.1.1 and 1.0.0.1")}));
    add(def("n7", "Network", "Low", "", "Network discovery chatter off", "No LLMNR.",
            {D(std::string(POLICIES) + " NT\\DNSClient", "EnableMulticast", 0, "LLMNR off")}));
    add(def("n8", "Network", "Med", "", "Receive-side scaling on", "Packets spread over cores.",
            {D(TCPIP, "EnableRSS", 1, "RSS on")}));
    // Debloat
    add(def("d1", "Debloat", "Med", "", "Telemetry off", "Diagnostic data to the minimum.",
            {D(std::string(POLICIES) + "\\DataCollection", "AllowTelemetry", 0, "Telemetry level 0"),
             S("DiagTrack", "Disabled")}));
    add(def("d2", "Debloat", "Low", "", "Advertising ID off", "No ad tracking.",
            {D("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\AdvertisingInfo", "Enabled", 0,
               "Advertising ID off")}));
    add(def("d3", "Debloat", "Low", "", "Suggested apps off", "No Start-menu suggestions.",
            {D(CDM, "SystemPaneSuggestionsEnabled", 0, "Start suggestions off"),
             D(CDM, "SilentInstalledAppsEnabled", 0, "Silent app installs off")}));
    add(def("d4", "Debloat", "Low", "n", "Remove preinstalled Store apps", "Removes the preinstalled apps.",
            {D("HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\CloudContent", "DisableWindowsConsumerFeatures",
               1, "Preinstalled Store apps removed")}));
    add(def("d5", "Debloat", "Med", "", "Compatibility telemetry tasks off", "Appraiser tasks off.",
            {T("\\Microsoft\\Windows\\Application Experience\\Microsoft Compatibility Appraiser", false),
             T("\\Microsoft\\Windows\\Application Experience\\ProgramDataUpdater", false)}));
    add(def("d6", "Debloat", "Med", "", "Customer Experience tasks off", "CEIP tasks off.",
            {T("\\Microsoft\\Windows\\Customer Experience Improvement Program\\Consolidator", false),
             T("\\Microsoft\\Windows\\Customer Experience Improvement Program\\UsbCeip", false)}));
    add(def("d7", "Debloat", "Med", "", "Error reporting off", "No crash uploads.",
            {S("WerSvc", "Disabled"),
             T("\\Microsoft\\Windows\\Windows Error Reporting\\QueueReporting", false)}));
    add(def("d8", "Debloat", "Med", "", "WAP push service off", "dmwappushservice off.",
            {S("dmwappushservice", "Disabled")}));
    add(def("d9", "Debloat", "Med", "no", "Remove OneDrive", "OneDrive uninstalled.",
            {D("HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\OneDrive", "DisableFileSyncNGSC", 1,
               "OneDrive removed")}));
    add(def("d10", "Debloat", "Low", "n", "Remove Cortana", "Cortana package removed.",
            {D(std::string(POLICIES) + "\\Windows Search", "AllowCortana", 0, "Cortana removed")}));
    add(def("d11", "Debloat", "Low", "", "Feedback prompts off", "No feedback requests.",
            {D("HKCU\\Software\\Microsoft\\Siuf\\Rules", "NumberOfSIUFInPeriod", 0, "Feedback prompts off"),
             T("\\Microsoft\\Windows\\Feedback\\Siuf\\DmClient", false)}));
    add(def("d12", "Debloat", "Med", "", "Xbox services to manual", "Xbox stack idle.",
            {S("XblAuthManager", "Manual"), S("XblGameSave", "Manual"), S("XboxNetApiSvc", "Manual")}));
    add(def("d13", "Debloat", "Low", "", "Widgets off", "The Widgets board off.",
            {D("HKLM\\SOFTWARE\\Policies\\Microsoft\\Dsh", "AllowNewsAndInterests", 0, "Widgets off")}));
    add(def("d14", "Debloat", "Med", "", "Maps updates off", "Maps broker and task off.",
            {S("MapsBroker", "Disabled"), T("\\Microsoft\\Windows\\Maps\\MapsUpdateTask", false)}));
    add(def("d15", "Debloat", "Med", "", "Diagnostics hub off", "Standard collector off.",
            {S("diagnosticshub.standardcollector.service", "Disabled")}));
    add(def("d16", "Debloat", "Med", "", "Retail demo off", "Retail demo service off.",
            {S("RetailDemo", "Disabled")}));
    add(def(
        "d17", "Debloat", "Med", "", "Disk diagnostics task off", "No disk data collector.",
        {T("\\Microsoft\\Windows\\DiskDiagnostic\\Microsoft-Windows-DiskDiagnosticDataCollector", false)}));
    add(def("d18", "Debloat", "Med", "", "Activity history off", "Timeline off.",
            {D(std::string(POLICIES) + "\\System", "EnableActivityFeed", 0, "Activity feed off"),
             D(std::string(POLICIES) + "\\System", "PublishUserActivities", 0, "Activity publishing off")}));
    add(def("d19", "Debloat", "Med", "", "Geolocation off", "Location service off.",
            {S("lfsvc", "Disabled")}));
    // Input
    add(def("i2", "Input", "Low", "", "Mouse data queue", "Larger mouse buffer.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Services\\mouclass\\Parameters", "MouseDataQueueSize", 32,
               "Mouse queue 32")}));
    add(def("i3", "Input", "Low", "m", "Keyboard repeat", "Fastest key repeat.",
            {Sz("HKCU\\Control Panel\\Keyboard", "KeyboardSpeed", "31", "Key repeat 31")}));
    add(def("i4", "Input", "Med", "", "Mouse acceleration off", "Enhance pointer precision off.",
            {Sz("HKCU\\Control Panel\\Mouse", "MouseSpeed", "0", "Pointer precision off"),
             Sz("HKCU\\Control Panel\\Mouse", "MouseThreshold1", "0", "Threshold 1 off"),
             Sz("HKCU\\Control Panel\\Mouse", "MouseThreshold2", "0", "Threshold 2 off")}));
    add(def(
        "i5", "Input", "Med", "", "Sticky Keys shortcut off", "No prompt on five Shift presses.",
        {Sz("HKCU\\Control Panel\\Accessibility\\StickyKeys", "Flags", "506", "Sticky Keys shortcut off")}));
    add(def("i6", "Input", "Med", "", "Filter Keys shortcut off", "No prompt on a held Shift.",
            {Sz("HKCU\\Control Panel\\Accessibility\\Keyboard Response", "Flags", "122",
                "Filter Keys shortcut off")}));
    add(def("i7", "Input", "Low", "", "Touch keyboard service to manual", "Handwriting panel idle.",
            {S("TabletInputService", "Manual")}));
    add(def(
        "i8", "Input", "Med", "", "Toggle Keys shortcut off", "No prompt on a held Num Lock.",
        {Sz("HKCU\\Control Panel\\Accessibility\\ToggleKeys", "Flags", "58", "Toggle Keys shortcut off")}));
    add(def("i9", "Input", "Med", "", "Game Bar shortcuts off", "Win+G does not open the Game Bar.",
            {D("HKCU\\Software\\Microsoft\\GameBar", "UseNexusForGameBarEnabled", 0,
               "Game Bar controller button off")}));
    // Latency
    for (const char* id : {"x1", "x2", "x3", "x4", "x5"})
        add(def(id, "Latency", "Low", "", (std::string("Latency setting ") + id).c_str(),
                "Kernel scheduler setting.",
                {D(std::string(KERNEL), std::string("ZeltoLatency_") + id, 1,
                   std::string("Latency setting ") + id)}));
    add(def("x6", "Latency", "Med", "", "Interrupt steering", "Interrupts kept off core 0.",
            {D(KERNEL, "InterruptSteeringDisabled", 1, "Interrupt steering off")}));
    add(def("x7", "Latency", "Low", "", "Platform clock off", "TSC as the only clock.",
            {D(KERNEL, "UsePlatformClock", 0, "Platform clock off")}));
    add(def("x8", "Latency", "Low", "", "Platform tick off", "No forced platform tick.",
            {D(KERNEL, "UsePlatformTick", 0, "Platform tick off")}));
    add(def("x9", "Latency", "Low", "", "Kernel stack paging off", "Kernel stacks stay resident.",
            {D(MEMMGMT, "DisablePagingCombining", 1, "Page combining off")}));
    add(def("x12", "Latency", "Low", "", "Global timer resolution requests",
            "Timer requests honoured system-wide.",
            {D(KERNEL, "GlobalTimerResolutionRequests", 1, "Global timer resolution on")}));
    add(def("x22", "Latency", "Low", "n", "Remove Xbox Game Bar", "Game Bar package removed.",
            {D(std::string(POLICIES) + "\\GameDVR", "GameBarRemoved", 1, "Xbox Game Bar removed")}));
    add(def("x23", "Security", "Med", "", "SmartScreen for Store apps off", "No URL checks for apps.",
            {D("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\AppHost", "EnableWebContentEvaluation", 0,
               "SmartScreen for apps off")}));
    add(def("x24", "Latency", "Low", "", "Chrome background extras off",
            "Chrome stops running in the background.",
            {D("HKLM\\SOFTWARE\\Policies\\Google\\Chrome", "BackgroundModeEnabled", 0,
               "Chrome background mode off")}));
    add(def("x25", "Latency", "Low", "", "Edge startup boost off", "Edge does not preload.",
            {D("HKLM\\SOFTWARE\\Policies\\Microsoft\\Edge", "StartupBoostEnabled", 0,
               "Edge startup boost off")}));
    add(def(
        "x26", "Latency", "Low", "nl", "Remove Edge WebView updater", "Updater removed.",
        {D("HKLM\\SOFTWARE\\Policies\\Microsoft\\EdgeUpdate", "UpdateDefault", 0, "Edge updater removed")}));
    add(def("x27", "Latency", "Low", "", "Scheduled defrag off", "No defrag mid-match.",
            {T("\\Microsoft\\Windows\\Defrag\\ScheduledDefrag", false)}));
    add(def("x28", "Latency", "Med", "", "GPU MSI interrupts",
            "The graphics card uses message-signalled interrupts.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_10DE&DEV_2786\\4&zelto&0&0008\\Device "
               "Parameters\\Interrupt Management\\MessageSignaledInterruptProperties",
               "MSISupported", 1, "MSI on for the graphics card")}));
    add(def("x30", "Latency", "Low", "", "High-precision event timer off", "Boot without HPET.",
            {D(KERNEL, "HpetDisabled", 1, "HPET off")}));
    add(def("x32", "Latency", "Low", "", "Spread-spectrum tick off", "Steady tick at boot.",
            {D(KERNEL, "TscSyncPolicy", 1, "TSC sync enhanced")}));
    add(def("x43", "Latency", "Low", "", "Network adapter MSI interrupts",
            "The adapter uses MSI like the GPU.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_15F3\\4&zelto&0&00E4\\Device "
               "Parameters\\Interrupt Management\\MessageSignaledInterruptProperties",
               "MSISupported", 1, "MSI on for the network adapter")}));
    // Security trade-offs
    add(def("x15", "Security", "High", "ro", "Spectre and Meltdown mitigations off",
            "Mitigations off on older CPUs.",
            {D(MEMMGMT, "FeatureSettingsOverride", 3, "Speculation mitigations off"),
             D(MEMMGMT, "FeatureSettingsOverrideMask", 3, "Speculation mitigation mask 3")},
            "The CPU mitigations come back when you undo this tweak."));
    add(def("x16", "Security", "Low", "r", "Windows Defender real-time scan off during games", "Scan paused.",
            {D("HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Real-Time Protection",
               "DisableScanOnRealtimeEnable", 1, "Real-time scan on enable off")}));
    add(def("x17", "Security", "Low", "r", "UAC prompt dimming off", "Prompts on the normal desktop.",
            {D("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
               "PromptOnSecureDesktop", 0, "Secure desktop off")}));
    add(def("x18", "Security", "Low", "r", "Kernel DMA protection relaxed", "Thunderbolt devices allowed.",
            {D("HKLM\\SOFTWARE\\Policies\\Microsoft\\FVE", "DisableExternalDMAUnderLock", 0,
               "DMA under lock allowed")}));
    add(def("x34", "Security", "Med", "r", "Hypervisor launch off", "No hypervisor at boot.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceGuard", "RequirePlatformSecurityFeatures", 0,
               "Hypervisor launch off")}));
    add(def("x35", "Security", "Low", "", "Remote Registry stays off", "Remote Registry disabled.",
            {S("RemoteRegistry", "Disabled")}));
    add(def(
        "x36", "Security", "Low", "", "Windows Script Host off", "No .vbs scripts.",
        {D("HKLM\\SOFTWARE\\Microsoft\\Windows Script Host\\Settings", "Enabled", 0, "Script Host off")}));
    add(def("x37", "Security", "Low", "nl", "System Guard off", "Firmware protection off at boot.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\SystemGuard", "Enabled", 0,
               "System Guard off")}));
    add(def("x38", "Security", "Med", "", "Fax and print spooler idle", "Spooler to manual.",
            {S("Spooler", "Manual")}));
    add(def("x40", "Security", "Low", "", "Boot menu policy legacy", "Faster boot menu.",
            {D("HKLM\\SYSTEM\\CurrentControlSet\\Control", "ZeltoBootMenuPolicy", 0, "Legacy boot menu")}));
    (void)P, (void)N, (void)DB, (void)I, (void)L, (void)SEC;
    return c;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
    return s;
}

std::string fill(const std::string& s, const EngineGame& g) {
    return replace_all(replace_all(replace_all(s, "{exe}", g.exe), "{name}", g.name), "{path}", g.path);
}

} // namespace

const std::vector<TweakDef>& catalogue() {
    static const std::vector<TweakDef> c = build();
    return c;
}

const TweakDef* find_tweak(const std::string& id) {
    for (auto& t : catalogue())
        if (iequals(t.id, id)) return &t;
    return nullptr;
}

const std::vector<std::string>& categories() {
    static const std::vector<std::string> c = {"Performance", "Network", "Debloat",
                                               "Input",       "Latency", "Security"};
    return c;
}

json entry_json(const TweakDef& t) {
    return {{"id", t.id},         {"name", t.name},         {"cat", t.cat},         {"desc", t.desc},
            {"impact", t.impact}, {"marginal", t.marginal}, {"risky", t.risky},     {"optin", t.optin},
            {"locked", t.locked}, {"notrack", t.notrack},   {"restart", t.restart}, {"pergame", t.per_game}};
}

std::vector<Step> steps_for(const TweakDef& t, const std::vector<EngineGame>& games) {
    if (!t.per_game) return t.steps;
    std::vector<Step> out;
    for (auto& g : games)
        for (auto s : t.steps) {
            s.target.path = fill(s.target.path, g);
            s.target.name = fill(s.target.name, g);
            if (s.value.is_string()) s.value = fill(s.value.get<std::string>(), g);
            s.desc = fill(s.desc, g);
            out.push_back(s);
        }
    return out;
}

std::vector<EngineGame> machine_games() {
    std::vector<EngineGame> out;
    auto list = platform::sim::machine_value("/games", json::array());
    if (!list.is_array()) return out;
    for (auto& j : list) {
        if (!j.is_object()) continue;
        EngineGame g;
        g.name = j.value("name", std::string());
        g.exe = j.value("exe", std::string());
        g.path = j.value("path", std::string());
        g.running = j.value("running", false);
        g.verified = j.value("verified", true);
        if (g.exe.empty() && !g.path.empty()) g.exe = g.path.substr(g.path.find_last_of("\\/") + 1);
        if (!g.exe.empty()) out.push_back(g);
    }
    return out;
}

} // namespace zelto::simtools::engine
