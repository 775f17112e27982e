// The actions health and restore-point.
#include "engine/actions.h"
#include "engine/backups.h"
#include "engine/targets.h"
#include "platform/registry.h"
#include "platform/sim/store.h"
#include "platform/sysstat.h"

namespace zelto::simtools::engine {
namespace {

using json = nlohmann::json;

// What the simulated PC's hardware section says (machine.json "hardware"), with plain defaults.
json hardware() {
    json h = platform::sim::machine_value("/hardware", json::object());
    // The kind is checked again because default_findings calls value() on the result, and value()
    // throws on anything but an object. A section that holds a list or a text therefore counts as
    // empty, and the defaults apply.
    return h.is_object() ? h : json::object();
}

// The five keys set here are the common shape of a finding; action_health reads "severity" and
// "title" back from it. Callers add further keys, such as "biosSetting", "physical" or "keep", to
// the returned object.
json finding(const std::string& title, const std::string& severity, const std::string& area,
             const std::string& detail, const std::string& fix) {
    return {{"title", title}, {"severity", severity}, {"area", area}, {"detail", detail}, {"fix", fix}};
}

// Gives seven findings in a fixed order. A fact in good order still gets an entry, with severity
// "Info" and empty texts, so the length of the list does not depend on the state of the PC.
json default_findings() {
    json h = hardware();
    json out = json::array();
    const std::string ram = h.value("ram_type", std::string("DDR5"));
    // With no hardware section the defaults give 4800 < 6000, so an unconfigured PC already
    // reports slow memory as a "High" finding.
    int speed = h.value("ram_speed", 4800), rated = h.value("ram_rated", 6000);
    std::string vendor = h.value("board_vendor", std::string("ASUS"));
    if (speed < rated) {
        json f = finding(ram + " running at " + std::to_string(speed) + " MHz", "High", "memory",
                         "The memory is rated for " + std::to_string(rated) +
                             " MHz; games lose frames to the slower speed.",
                         "Turn on the memory profile in the BIOS.");
        // The name of the setting follows the board and the memory: ASUS with DDR5 gives "EXPO",
        // ASUS with another type "D.O.C.P.", another vendor "XMP". The vendor comparison minds
        // case.
        f["biosSetting"] = vendor == "ASUS" ? (ram == "DDR5" ? "EXPO" : "D.O.C.P.") : "XMP";
        f["biosWhere"] =
            vendor == "ASUS" ? "Ai Tweaker > Ai Overclock Tuner" : "Overclocking > Memory profile";
        f["biosVendor"] = vendor;
        out.push_back(f);
    } else {
        out.push_back(
            finding(ram + " at its rated " + std::to_string(rated) + " MHz", "Info", "memory", "", ""));
    }
    // The rate Windows drives the screen at is the one the application reads from the screen
    // itself (kept in machine.json's "display"); the monitor's own best is a hardware fact.
    int best = h.value("monitor_hz", 144);
    // The display section goes first, then the hardware section's "refresh_hz", then 60.
    int hz = platform::sim::machine_value("/display/rate", h.value("refresh_hz", 60));
    // With a 144 Hz monitor, 60 gives "Critical", 120 gives "Medium" and 144 gives "Info". The 60
    // Hz limit matters only below the monitor's best, so 60 on a 60 Hz monitor is "Info".
    out.push_back(hz < best ? finding("Display running at " + std::to_string(hz) + " Hz",
                                      hz <= 60 ? "Critical" : "Medium", "display",
                                      "The monitor can run at " + std::to_string(best) +
                                          " Hz; Windows drives it at " + std::to_string(hz) + " Hz.",
                                      "Set the refresh rate in Display settings, Advanced display.")
                            : finding("Display at " + std::to_string(hz) + " Hz", "Info", "display", "", ""));
    int lanes = h.value("gpu_lanes", 16);
    json gpu = finding("Graphics card on PCIe x" + std::to_string(lanes), lanes < 16 ? "Medium" : "Info",
                       "gpu", lanes < 16 ? "The card can use x16; it runs on a narrower link." : "",
                       lanes < 16 ? "Move the card to the top slot." : "");
    // The key is left out for a full link instead of being set to false, so a reader has to test
    // for its presence.
    if (lanes < 16) gpu["physical"] = true;
    out.push_back(gpu);
    const bool secure_boot = h.value("secure_boot", true);
    json sb = secure_boot
                  ? finding("Secure Boot on", "Info", "bios", "", "")
                  : finding("Secure Boot off", "High", "bios", "Anti-cheat of some games needs Secure Boot.",
                            "Turn Secure Boot on in the BIOS.");
    // Set whether Secure Boot is on or off, unlike the BIOS directions below, which are added only
    // when there is something to turn on.
    sb["keep"] = true;
    if (!secure_boot) {
        sb["biosSetting"] = "Secure Boot";
        sb["biosWhere"] = "Boot > Secure Boot";
        sb["biosVendor"] = vendor;
    }
    out.push_back(sb);
    json tpm = finding("TPM 2.0 ready", "Info", "bios", "", "");
    tpm["keep"] = true;
    out.push_back(tpm);
    // The system drive as the application measures it: the volume the simulated C: lives on.
    auto disk = platform::disk_usage("C:\\");
    // The division drops the fraction, so 19.9 becomes 19 and falls under the limit of 20 used
    // below. When the drive can't be measured, machine.json's "system_free_gb" is used, then 120.
    long long free_gb = disk ? static_cast<long long>(disk->free / (1024ull * 1024 * 1024))
                             : h.value("system_free_gb", 120LL);
    out.push_back(finding("System drive " + std::to_string(free_gb) + " GB free",
                          free_gb < 20 ? "Medium" : "Info", "storage",
                          free_gb < 20 ? "Windows and games slow down on a nearly full drive." : "",
                          free_gb < 20 ? "Free some space on C:." : ""));
    out.push_back(finding("Graphics driver up to date", "Info", "gpu", "", ""));
    return out;
}

} // namespace

// Logs the areas first and builds the findings afterwards, so the "Checking" lines are progress
// text and not results. The findings are then logged one by one, counted, and sent whole in a
// single result event.
void action_health(Context& ctx) {
    auto& ev = ctx.events;
    ev.log("section", "Health check");
    for (const char* area : {"memory", "display", "graphics card", "firmware", "storage"})
        ev.log("dim", std::string("Checking ") + area + "...");
    // An array in the knob replaces the built list completely, even an empty one, which then
    // reports 0 problems. Any other JSON kind there means the list is built from the simulated
    // hardware.
    json findings = ctx.knobs.health.is_array() ? ctx.knobs.health : default_findings();
    int problems = 0;
    for (auto& f : findings) {
        // A list from the knob can hold anything. An entry that isn't an object gets an empty
        // severity here, so it is neither counted nor logged, yet it stays in the result.
        std::string sev = f.is_object() ? f.value("severity", std::string()) : std::string();
        bool problem = sev == "Critical" || sev == "High" || sev == "Medium";
        problems += problem;
        if (f.is_object()) ev.log(problem ? "failed" : "ok", f.value("title", std::string()));
    }
    ev.log("text", std::to_string(problems) + (problems == 1 ? " problem" : " problems") +
                       " found. Nothing was changed.");
    ev.emit({{"t", "result"}, {"action", "health"}, {"findings", findings}});
}

void action_restore_point(Context& ctx) {
    // Windows makes at most one restore point a day unless this value allows more; the engine
    // records its change of it before it makes one.
    Target freq;
    // The value type and view keep their defaults, Dword and Native, which suit the number 0
    // written below.
    freq.type = "Registry";
    freq.path = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
    freq.name = "SystemRestorePointCreationFrequency";
    json old = read_target(freq);
    // An absent value reads as null, which is not the same as 0, so it is recorded and written
    // too. A value that is already 0 needs neither a record nor a write.
    if (!same_value(freq, old, 0)) {
        BackupWriter backup(ctx.knobs.version);
        // The old value is recorded before the write, and a failed record skips the write, so the
        // setting is not changed without a way back. A null old value stands for deletion when
        // given to write_target.
        if (backup.record("app-uninstall", "Allow a restore point now", freq, old, 0)) {
            write_target(freq, 0);
            ctx.changed();
        }
        backup.finish();
    }
    bool ok = make_restore_point("Zelto before uninstall", !ctx.knobs.no_restore_point);
    ctx.events.log(ok ? "ok" : "failed", ok ? "Restore point made" : "No restore point could be made");
    ctx.events.emit({{"t", "result"},
                     {"action", "restore-point"},
                     {"ok", ok},
                     {"message", ok ? "Restore point made." : "System Restore is turned off on this PC."}});
}

} // namespace zelto::simtools::engine
