/*
 * Holds the judgement on each tweak as a compile-time table and serves it as hashes keyed by id or
 * by tier. JUDGED() starts from RAW, leaves out the ids in REMOVED_IDS() and then lays FIXED over
 * the rest; tier_of() reads that result. The tier links the two hashes: an id leads to a tier in
 * JUDGED(), and the tier leads to its wording in TIER_TEXT(). RECORDED(), build() and annotate()
 * draw on these lookups, so editing one row can change what counts as recorded, what is opt-in and
 * what is shown.
 */
#include "app/tweaks/tiers.h"

namespace zelto::tweaks {

namespace {

// One judgement as plain pointers to string literals, which lets the tables be constexpr. Rows are
// filled by position and the four fields share one type, so swapping two strings still compiles
// and puts the texts in the wrong places. A field left off the end becomes a null pointer, which
// fromUtf8() turns into an empty string; for a T1 or T2 row without verify, problems() then
// reports that nothing says how it is verified.
struct Row {
    // The key that joins a row to the engine's catalogue, RESTART(), ONE_WAY() and RIOT_BLOCKED(),
    // by exact, case-sensitive match. Renaming it here alone would leave the catalogue entry
    // without a tier. Ids should be unique within a table: JUDGED() inserts row by row, and a
    // second row with the same id would silently replace the first.
    const char* id;
    // T1 to T4, compared as text. T3 makes annotate() mark the entry legacy and opt-in, so
    // changing p5 from T2 to T3 would put it in the legacy_skip() list until the user opts in. T1
    // and T2 rows need a verify text to pass problems(). T4 marks a tweak the engine must not
    // carry; each T4 row in RAW is either dropped through REMOVED_IDS() or replaced by a FIXED
    // row.
    const char* tier;
    // What the tweak does, copied by annotate() into the catalogue entry. The words "one-way" in
    // it are only prose; the code acts on ONE_WAY(), so d4, d9, d10, x22, x26 and x37 are marked
    // in both places and have to be kept in step.
    const char* mechanism;
    // How to tell that the tweak took effect, in words; problems() only tests whether it is empty.
    // Where it speaks of a reboot, as for p2, the waiting itself comes from RESTART(): judge()
    // reports pending through needs_restart, so a row that gains such a note also needs its id in
    // that set.
    const char* verify;
};

// Every tweak that was ever judged, the harmful ones included; JUDGED is built from it.
constexpr Row RAW[] = {
    // Performance
    {"p1", "T3", "Activates Ultimate Performance (or High performance).",
     "powercfg /getactivescheme; per-setting read of PROCTHROTTLEMIN and core parking."},
    {"p2", "T1", "HAGS on (HwSchMode=2).",
     "Registry read-back, then after the reboot D3DKMT/dxdiag reports scheduling enabled. Pending until "
     "reboot."},
    {"p4", "T2", "Game Mode on (AutoGameModeEnabled=1).",
     "Registry read-back of GameBar\\AutoGameModeEnabled."},
    {"p5", "T2", "MMCSS SystemResponsiveness 10, so less CPU time is held back for background tasks.",
     "Registry read-back of SystemProfile\\SystemResponsiveness; pending until reboot."},
    {"p6", "T3", "Win32PrioritySeparation 0x26 (short, variable quanta with a foreground boost).",
     "Registry read-back of PriorityControl\\Win32PrioritySeparation."},
    {"p7", "T2", "Above Normal priority and EcoQoS off for the game exe (IFEO).",
     "At game start: GetPriorityClass and GetProcessInformation(ProcessPowerThrottling) on the game "
     "process."},
    {"p8", "T2", "Game Bar overlay off (UseNexusForGameBarEnabled=0).",
     "Registry read-back of GameBar\\UseNexusForGameBarEnabled."},
    {"p9", "T3", "Visual effects set to best performance (animations and shadows off).",
     "Registry read-back of VisualEffects\\VisualFXSetting and UserPreferencesMask."},
    {"p10", "T3", "Transparency effects off (EnableTransparency=0).", "Registry read-back of Personalize."},
    {"p11", "T3", "Kernel and drivers kept in RAM (DisablePagingExecutive=1).",
     "Registry read-back of Memory Management; pending until reboot."},
    {"p12", "T2", "Hibernation and Fast Startup off (powercfg /h off, HiberbootEnabled=0).",
     "powercfg /a and registry read-back of HiberbootEnabled; pending until reboot."},
    {"p13", "T3", "Start-up delay of desktop apps removed (StartupDelayInMSec=0).",
     "Registry read-back of Explorer\\Serialize."},
    {"p14", "T1", "Memory Integrity (VBS/HVCI) off, hypervisor off at boot.",
     "Win32_DeviceGuard VirtualizationBasedSecurityStatus after reboot; pending until reboot."},
    {"p15", "T3", "SvcHostSplitThresholdInKB raised to the installed RAM, so services share host processes.",
     "Registry read-back of Control\\SvcHostSplitThresholdInKB."},
    {"p16", "T3", "NTFS last-access time stamps off (fsutil disablelastaccess 1).",
     "fsutil behavior query disablelastaccess."},
    {"p17", "T3", "8.3 short names off for new files (fsutil 8dot3name).", "fsutil 8dot3name query."},
    {"p18", "T3", "SysMain (Superfetch) service disabled.", "Start type read-back of the SysMain service."},
    {"p19", "T1", "Windowed games use the flip presentation model (SwapEffectUpgradeEnable=1).",
     "Registry read-back of DirectX\\UserGpuPreferences DirectXUserGlobalSettings."},
    {"p20", "T1", "Background recording (Game DVR) off (AppCaptureEnabled=0, GameDVR_Enabled=0).",
     "Registry read-back of GameDVR\\AppCaptureEnabled and GameConfigStore\\GameDVR_Enabled."},
    {"p21", "T2", "Power throttling off for the whole system (PowerThrottlingOff=1).",
     "Registry read-back of Power\\PowerThrottling."},
    {"p22", "T2", "MMCSS Games task: GPU Priority 8, Priority 6, Scheduling Category High.",
     "Registry read-back of SystemProfile\\Tasks\\Games; pending until reboot."},
    {"p23", "T3", "Hard disks never turn off in the active plan (DISKIDLE 0).",
     "powercfg /query of the active plan's disk subgroup."},
    {"p24", "T1", "Graphics driver power management set to prefer maximum performance.",
     "Driver profile read-back of the power management mode."},
    {"p25", "T2", "Processor boost mode Aggressive in the active plan (PERFBOOSTMODE 2).",
     "powercfg /query of PERFBOOSTMODE in the active plan."},
    {"p26", "T3", "Prefetcher off (EnablePrefetcher=0).",
     "Registry read-back of PrefetchParameters; pending until reboot."},
    {"p27", "T3", "Modern Standby off (PlatformAoAcOverride=0); classic sleep after the restart.",
     "Registry read-back of Control\\Power; powercfg /a after reboot."},
    {"p29", "T2", "Idle states and core parking off, minimum processor state 100% (desktops only).",
     "powercfg /query of IDLEDISABLE, CPMINCORES and PROCTHROTTLEMIN in the active plan."},
    {"p30", "T3", "Energy estimation of the power service off (EnergyEstimationEnabled=0).",
     "Registry read-back of Control\\Power; pending until reboot."},
    {"p32", "T1", "Driver frame-rate limit 3 below the monitor's refresh rate, for every game.",
     "Driver profile read-back of the frame-rate limit."},
    {"p33", "T1", "Low-latency mode in the graphics driver (one pre-rendered frame).",
     "Driver profile read-back of the maximum pre-rendered frames."},
    {"p34", "T4", "Engine.ini overrides for every Unreal game, Fortnite and Valorant included.",
     "Relaunch, re-read Engine.ini."},
    {"p35", "T2", "Variable refresh rate for windowed games (VRROptimizeEnable=1).",
     "Registry read-back of DirectXUserGlobalSettings."},
    {"p36", "T2", "Store apps no longer run in the background (LetAppsRunInBackground=2).",
     "Policy read-back of AppPrivacy\\LetAppsRunInBackground."},
    {"p37", "T3", "Large system cache off (LargeSystemCache=0).", "Registry read-back of Memory Management."},
    {"p38", "T2", "Games found on this PC are set to the high-performance GPU (UserGpuPreferences).",
     "Registry read-back of DirectX\\UserGpuPreferences for each game."},
    {"p39", "T2", "GPU hang detection waits 8 s before a reset (TdrDelay=8).",
     "Registry read-back of GraphicsDrivers\\TdrDelay; pending until reboot."},
    // Network
    {"n1", "T3", "Nagle's algorithm off on every adapter (TcpAckFrequency=1, TCPNoDelay=1).",
     "Registry read-back of each Tcpip interface; pending until reboot."},
    {"n2", "T3", "Network throttling off (NetworkThrottlingIndex=0xFFFFFFFF).",
     "Registry read-back of SystemProfile\\NetworkThrottlingIndex."},
    {"n3", "T3", "TCP receive window auto-tuning normal, scaling heuristics off.",
     "netsh int tcp show global."},
    {"n4", "T2", "Receive-side scaling on (netsh int tcp set global rss=enabled).",
     "netsh int tcp show global."},
    {"n5", "T3", "QoS policy marking the traffic of every game found as DSCP 46.",
     "Get-NetQosPolicy for each game."},
    {"n6", "T3", "DNS servers set to Cloudflare (1.1.1.1, 1.0.0.1) on the active adapters.",
     "Get-DnsClientServerAddress on each active adapter."},
    {"n7", "T3", "TCP timestamps off (netsh int tcp set global timestamps=disabled).",
     "netsh int tcp show global."},
    {"n8", "T2", "Power saving of the network adapter off (the adapter may no longer sleep).",
     "Get-NetAdapterPowerManagement on each active adapter."},
    // Debloat
    {"d1", "T2", "Telemetry at the lowest level the edition allows; DiagTrack service off.",
     "Policy read-back of AllowTelemetry; start type of DiagTrack."},
    {"d2", "T3", "Tips, tricks and suggestions off (ContentDeliveryManager).",
     "Registry read-back of ContentDeliveryManager."},
    {"d3", "T3", "Web results in Start search off (DisableSearchBoxSuggestions=1).",
     "Policy read-back of Explorer\\DisableSearchBoxSuggestions."},
    {"d4", "T3", "Remove preinstalled Store apps (one-way).", "Get-AppxPackage."},
    {"d5", "T2", "Copilot and Recall off by policy.", "Policy read-back of WindowsCopilot and WindowsAI."},
    {"d6", "T2", "Widgets and the news feed off (AllowNewsAndInterests=0).", "Policy read-back of Dsh."},
    {"d7", "T2", "Advertising ID off (DisabledByGroupPolicy=1).", "Policy read-back of AdvertisingInfo."},
    {"d8", "T2", "Telemetry scheduled tasks off (Compatibility Appraiser, CEIP).",
     "Get-ScheduledTask state of each task."},
    {"d9", "T2", "Uninstall OneDrive (one-way).", "OneDriveSetup /uninstall exit code; OneDrive.exe gone."},
    {"d10", "T3",
     "Remove optional features from Zelto's list: Steps Recorder, WordPad, Math Input (one-way).",
     "Get-WindowsCapability state of each feature."},
    {"d11", "T3", "Cortana off by policy (AllowCortana=0).", "Policy read-back of Windows Search."},
    {"d12", "T2", "Activity history off (PublishUserActivities=0).", "Policy read-back of System."},
    {"d13", "T3", "Windows Error Reporting service disabled.", "Start type of WerSvc; pending until reboot."},
    {"d14", "T2", "Feedback requests off (NumberOfSIUFInPeriod=0).", "Registry read-back of Siuf\\Rules."},
    {"d15", "T2", "Lock screen tips and Spotlight ads off.", "Registry read-back of ContentDeliveryManager."},
    {"d16", "T2", "Silent installs of suggested apps off (SilentInstalledAppsEnabled=0).",
     "Registry read-back of ContentDeliveryManager."},
    {"d17", "T2", "Edge startup boost and background mode off by policy.", "Policy read-back of Edge."},
    {"d18", "T2", "Online speech recognition and inking data collection off.",
     "Registry read-back of Speech_OneCore and InputPersonalization."},
    {"d19", "T2", "Delivery Optimization uploads to other PCs off (DODownloadMode=0).",
     "Policy read-back of DeliveryOptimization."},
    // Input
    {"i2", "T3", "Mouse and keyboard input queues shortened (MouseDataQueueSize, KeyboardDataQueueSize).",
     "Registry read-back of mouclass and kbdclass Parameters; pending until reboot."},
    {"i3", "T3", "USB selective suspend off in the active plan.", "powercfg /query of the USB subgroup."},
    {"i4", "T2", "Enhance pointer precision (mouse acceleration) off.",
     "Registry read-back of Control Panel\\Mouse MouseSpeed and thresholds."},
    {"i5", "T2", "Sticky, Filter and Toggle Keys shortcuts off.",
     "Registry read-back of Control Panel\\Accessibility Flags."},
    {"i6", "T2", "Shortest keyboard repeat delay and fastest repeat rate.",
     "Registry read-back of Control Panel\\Keyboard."},
    {"i7", "T3", "Linear mouse curves (SmoothMouseXCurve, SmoothMouseYCurve).",
     "Registry read-back of Control Panel\\Mouse."},
    {"i8", "T2", "Touch and pen visual feedback off (ContactVisualization=0, GestureVisualization=0).",
     "Registry read-back of Control Panel\\Cursors."},
    {"i9", "T2", "The controller's Xbox button no longer opens Game Bar.",
     "Registry read-back of GameBar\\UseNexusForGameBarEnabled and the controller setting."},
    // Memory
    {"m3", "T3", "Memory compression off (Disable-MMAgent -MemoryCompression).", "Get-MMAgent."},
    // Latency, security and the rest
    {"x1", "T3", "csrss.exe at High CPU and I/O priority (IFEO).", "Registry read-back of the IFEO key."},
    {"x2", "T3", "Graphics driver threads at raised priority (ThreadPriority=15).",
     "Registry read-back of the display driver's Parameters."},
    {"x3", "T3", "Mouse and keyboard driver threads at raised priority (ThreadPriority=15).",
     "Registry read-back of mouclass and kbdclass Parameters."},
    {"x4", "T3", "Processor idle demote and promote thresholds lowered in the active plan.",
     "powercfg /query of IDLEDEMOTE and IDLEPROMOTE."},
    {"x5", "T3", "Desktop Window Manager at High priority (IFEO).", "Registry read-back of the IFEO key."},
    {"x6", "T2", "Timer resolution requests honoured system-wide (GlobalTimerResolutionRequests=1).",
     "Registry read-back of Session Manager\\kernel."},
    {"x7", "T3", "Dynamic tick off (bcdedit /set disabledynamictick yes).",
     "bcdedit /enum {current}; pending until reboot."},
    {"x8", "T3", "Platform tick on (bcdedit /set useplatformtick yes).",
     "bcdedit /enum {current}; pending until reboot."},
    {"x9", "T3", "TSC sync policy enhanced (bcdedit /set tscsyncpolicy enhanced).",
     "bcdedit /enum {current}; pending until reboot."},
    {"x12", "T3", "Ultra-low power state (ULPS) of AMD graphics cards off.",
     "Registry read-back of EnableUlps in the display adapter's class key."},
    {"x13", "T4", "Paging file off on every drive.", "Win32_PageFileSetting."},
    {"x15", "T2", "Spectre/Meltdown mitigations off (also writes VBS keys).",
     "Registry read-back; Get-SpeculationControlSettings after reboot."},
    {"x16", "T3", "Interrupt moderation of the network adapter off.",
     "Get-NetAdapterAdvancedProperty on each active adapter."},
    {"x17", "T3", "Flow control and Energy-Efficient Ethernet of the network adapter off.",
     "Get-NetAdapterAdvancedProperty on each active adapter."},
    {"x18", "T3", "Timer coalescing off (CoalescingTimerInterval=0).",
     "Registry read-back of Session Manager\\kernel; pending until reboot."},
    {"x20", "T4", "Microsoft Defender real-time protection off.", "Get-MpComputerStatus."},
    {"x21", "T4", "User Account Control off (EnableLUA=0).", "Registry read-back of Policies\\System."},
    {"x22", "T3", "Delete the Windows Update download cache (one-way).",
     "SoftwareDistribution\\Download is empty."},
    {"x23", "T2", "Microsoft Defender scans limited to 20% CPU (ScanAvgCPULoadFactor=20).",
     "Get-MpPreference ScanAvgCPULoadFactor."},
    {"x24", "T4", "Chrome background extras and Safe Browsing off.", "Policy read-back."},
    {"x25", "T3", "Discord hardware acceleration and in-game overlay off.",
     "Read-back of Discord's settings.json."},
    {"x26", "T3", "Remove devices that are no longer connected from Device Manager (one-way).",
     "pnputil /enum-devices /disconnected."},
    {"x27", "T3", "Print Spooler service set to manual.", "Start type of the Spooler service."},
    {"x28", "T2", "MSI interrupts for the graphics card (MSISupported=1).",
     "Registry read-back of the GPU's Interrupt Management key; pending until reboot."},
    {"x29", "T4", "Data Execution Prevention off (bcdedit /set nx AlwaysOff).", "bcdedit /enum {current}."},
    {"x30", "T3", "Graphics card interrupts at high device priority (DevicePriority=3).",
     "Registry read-back of the GPU's Affinity Policy; pending until reboot."},
    {"x31", "T4", "Windows Update service disabled.", "Start type of wuauserv."},
    {"x32", "T3", "High Precision Event Timer device off in Device Manager.",
     "Get-PnpDevice status of the HPET device; pending until reboot."},
    {"x33", "T4", "Windows Firewall off for every profile.", "Get-NetFirewallProfile."},
    {"x34", "T2", "Kernel-mode Hardware-enforced Stack Protection off.",
     "Registry read-back of DeviceGuard\\Scenarios; pending until reboot."},
    {"x35", "T3", "Driver updates through Windows Update off (ExcludeWUDriversInQualityUpdate=1).",
     "Policy read-back of WindowsUpdate."},
    {"x36", "T3", "Fault Tolerant Heap off (FTH Enabled=0).", "Registry read-back of FTH."},
    {"x37", "T3", "Reserved storage off (DISM /Set-ReservedStorageState /State:Disabled, one-way).",
     "DISM /Get-ReservedStorageState after reboot; pending until reboot."},
    {"x38", "T2", "Microsoft Defender skips the folders of the games found in real-time scans.",
     "Get-MpPreference ExclusionPath."},
    {"x39", "T4", "Kernel Control Flow Guard off.", "Get-ProcessMitigation -System."},
    {"x40", "T3", "PCI Express link-state power management (ASPM) off for every device.",
     "Registry read-back of the PCI Express settings; pending until reboot."},
    {"x41", "T4", "System Restore off and every restore point deleted.", "Get-ComputerRestorePoint."},
    {"x42", "T4", "Driver signature enforcement off (bcdedit /set testsigning on).",
     "bcdedit /enum {current}."},
    {"x43", "T3", "MSI interrupts for the network adapter (MSISupported=1).",
     "Registry read-back of the adapter's Interrupt Management key; pending until reboot."},
};

// Reworked rows of two tweaks that were harmful as first written.
constexpr Row FIXED[] = {
    {"x24", "T3", "Chrome background extras off. Safe Browsing is no longer touched.", "Policy read-back."},
    {"p34", "T3", "Engine.ini overrides for single-player Unreal games. Never Fortnite or Valorant.",
     "Relaunch, re-read Engine.ini; many UE titles ignore [SystemSettings]."},
};

// Decodes one row into strings that own their text. The braces fill Tier by position, so its
// fields must stay in the order tier, mechanism, verify. The id is left out because it becomes the
// hash key. Both loops in JUDGED() go through here, so RAW and FIXED rows are converted alike.
Tier tier_from(const Row& r) {
    return {QString::fromUtf8(r.tier), QString::fromUtf8(r.mechanism), QString::fromUtf8(r.verify)};
}

} // namespace

// Tweaks that are judged but kept out of the table. Their rows stay in RAW and JUDGED() skips
// them, so tier_of("x13") is empty and RECORDED() does not hold it either. Should the engine still
// send such an entry, build() leaves its tier empty and problems() reports it. Taking an id off
// this list lets its T4 row into the table, and problems() then reports it as T4 instead. x24 and
// p34 are T4 in RAW too but are not listed, because FIXED gives them a new row.
const QStringList& REMOVED_IDS() {
    static const QStringList ids{"x13", "x20", "x21", "x29", "x31", "x33", "x39", "x41", "x42"};
    return ids;
}

// The merged table, keyed by id. The lambda runs on the first call, once even if several threads
// arrive together, and later calls return the same hash. A QHash has no fixed order, so code that
// needs the order of RAW or of the catalogue must not get it by walking this table. The lambda
// calls REMOVED_IDS(), which therefore must not call back into JUDGED() while the table is being
// built.
const QHash<QString, Tier>& JUDGED() {
    static const QHash<QString, Tier> table = [] {
        QHash<QString, Tier> t;
        for (const Row& r : RAW) {
            QString id = QString::fromUtf8(r.id);
            // Skipped rows are absent from the result, not marked: a lookup cannot tell a removed
            // tweak from an id that was never judged.
            if (REMOVED_IDS().contains(id)) continue;
            t.insert(id, tier_from(r));
        }
        // This loop has to come second, because insert() replaces the value of a key that is
        // already present. x24 goes in from RAW as T4 and ends up here as T3 with its new
        // mechanism, and so does p34; in the other order the T4 rows would win. REMOVED_IDS() is
        // not consulted here, so an id that stood in both places would return to the table through
        // its FIXED row.
        for (const Row& r : FIXED)
            t.insert(QString::fromUtf8(r.id), tier_from(r));
        return t;
    }();
    return table;
}

// Tier to the word and sentence that annotate() writes as tier_word and tier_text: p2 is T1 and so
// reads Measured, p1 is T3 and reads Legacy. There is no row for T4 or for the empty tier of an
// unknown id; annotate() asks with value(), which then yields a default TierText. A new tier needs
// a row here, or its entries would arrive without wording.
const QHash<QString, TierText>& TIER_TEXT() {
    static const QHash<QString, TierText> table{
        {"T1", {"Measured", "Independent tests measured a real gain from this on gaming PCs."}},
        {"T2",
         {"Documented", "Windows or the driver documents how this works. We have no hard numbers for it yet, "
                        "so Zelto does not promise one."}},
        {"T3", {"Legacy", LEGACY_NOTE}},
    };
    return table;
}

// Gives an empty string for an id that is unknown or removed. annotate() builds on this: an empty
// tier is not T3, so it does not mark the entry legacy. With the present rows the answer is T1,
// T2, T3 or empty, never T4.
QString tier_of(const QString& tweak_id) {
    auto it = JUDGED().constFind(tweak_id);
    // The end test guards it->tier, since an end iterator must not be read.
    return it == JUDGED().constEnd() ? QString() : it->tier;
}

} // namespace zelto::tweaks
