/*
 * Turns the raw fields of a tweak's JSON entry into what the user reads: a plain sentence, a
 * category label and an impact level. Fixed tables hold the wording, and small functions look
 * things up in them with a fallback, so an entry the tables do not know still gets a usable
 * result. The functions keep no state apart from the tables, which are built on first use and
 * never changed. The link to the entries is by exact text or number: the id for summaries, the
 * category name for labels and the level for impact words.
 */
#include "app/tweak_text.h"

#include "app/shared.h"

namespace zelto {

// Maps a tweak's id to the sentence shown for it. The ids have gaps, for example there is no p3 or
// i1, and summary covers those with the entry's own description. Use value and not a position to
// read it: a QHash has no fixed order, so the groups below help the reader of the source only.
const QHash<QString, QString>& SUMMARY() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. C++ runs this initialisation once even when two threads call at the same time. Each
    // id must appear once, since a second entry would silently replace the first. Some sentences
    // carry promises, such as a restart or that Revert cannot undo the tweak, so they have to
    // change along with what the tweak does. The text of x43 also names x28 by its id and depends
    // on that id staying the same.
    static const QHash<QString, QString> table{
        // Performance
        {"p1", "Switches to the strongest power plan Windows has, so the CPU stops dropping into low power "
               "states between frames."},
        {"p2", "Lets the graphics card schedule its own memory, which takes work off the CPU. Works after a "
               "restart."},
        {"p4", "Turns on Game Mode, so Windows holds back updates and background work while a game runs."},
        {"p5",
         "Keeps less CPU time in reserve for background tasks, so the game gets more of it. Works after "
         "a restart."},
        {"p6", "Makes Windows favour the program in front with short, boosted time slices."},
        {"p7", "Starts your games at Above Normal priority and keeps Windows from putting them on the slow "
               "cores."},
        {"p8", "Turns off the Game Bar overlay, so it no longer hooks into every game."},
        {"p9", "Turns off window animations and shadows so the desktop draws less."},
        {"p10", "Turns off the see-through effects of the taskbar and windows."},
        {"p11", "Keeps Windows' own core code in memory instead of paging it out to disk. Works after a "
                "restart."},
        {"p12", "Turns off hibernation and Fast Startup, so every start is a clean one and the disk space of "
                "the hibernation file comes back."},
        {"p13", "Starts your start-up programs at once instead of after Windows' built-in delay."},
        {"p14",
         "Turns off Memory Integrity to win back CPU time. Off by default because it removes a security "
         "protection."},
        {"p15", "Lets Windows group its services into fewer processes, which saves memory."},
        {"p16", "Stops Windows writing the last time each file was opened, which saves disk writes."},
        {"p17", "Stops Windows making old-style short names for new files."},
        {"p18",
         "Turns off SysMain, the service that preloads apps into memory. Apps you rarely use may start "
         "a little slower."},
        {"p19", "Lets windowed and borderless games use the faster way of putting frames on screen."},
        {"p20", "Stops Windows recording the last minutes of your game in the background."},
        {"p21", "Stops Windows throttling programs to save power, for the whole PC."},
        {"p22",
         "Gives games the top place in Windows' multimedia scheduler for CPU and GPU time. Works after "
         "a restart."},
        {"p23", "Keeps hard disks spinning instead of letting them power down while you play."},
        {"p24", "Tells the graphics driver to keep the card at full clocks instead of saving power."},
        {"p25", "Lets the CPU boost its clock sooner and further when a game needs it."},
        {"p26", "Turns off the prefetcher that prepares app start-ups in the background. Works after a "
                "restart."},
        {"p27",
         "Turns off Modern Standby and goes back to classic sleep. Costs battery on laptops. Works after "
         "a restart."},
        {"p29",
         "Removes every CPU power limit on a desktop: no idle states, no core parking, processor always "
         "at 100%. Skipped on laptops."},
        {"p30", "Turns off the power service's energy estimation, which runs all the time. Works after a "
                "restart."},
        {"p32", "Caps every game at just under your monitor's refresh rate, for steady frame times and less "
                "input lag."},
        {"p33",
         "Has the graphics driver queue only one frame ahead, so your input reaches the screen sooner."},
        {"p34", "Adds performance settings to the Engine.ini of single-player Unreal games. Never touches "
                "Fortnite or VALORANT."},
        {"p35", "Lets windowed games use your monitor's variable refresh rate."},
        {"p36", "Stops Store apps running in the background when you are not using them."},
        {"p37", "Keeps Windows from using memory for a large file cache that games don't need."},
        {"p39", "Gives the graphics card more time before Windows resets it for hanging, so a long load does "
                "not crash the game. Works after a restart."},
        // Network
        {"n1", "Sends small network packets at once instead of bundling them. Works after a restart."},
        {"n2", "Removes the limit Windows puts on network traffic while media plays."},
        {"n3", "Sets how Windows sizes its network receive window to the standard level."},
        {"n4", "Spreads network work over several CPU cores."},
        {"n5", "Gives network priority to every game Zelto found on this PC."},
        {"n6", "Switches DNS to Cloudflare for faster name lookups. Off by default."},
        {"n7", "Turns off TCP timestamps, which makes every packet a little smaller."},
        {"n8", "Stops the network adapter from going to sleep to save power. Costs a little battery on "
               "laptops."},
        // Debloat
        {"d1", "Cuts Windows telemetry to the lowest level your edition allows."},
        {"d2", "Turns off the tips, tricks and suggestions Windows shows."},
        {"d3", "Keeps Start search on your PC instead of sending it to the web."},
        {"d4", "Removes the preinstalled Store apps. This one can't be undone with Revert."},
        {"d5", "Turns off Copilot and Recall."},
        {"d6", "Turns off Widgets and the news feed on the taskbar."},
        {"d7", "Turns off the advertising ID that apps use to show you targeted ads."},
        {"d8", "Turns off the scheduled tasks that collect and send usage data."},
        {"d9", "Uninstalls OneDrive. This one can't be undone with Revert."},
        {"d10",
         "Removes optional Windows features few people use, such as Steps Recorder and WordPad. This one "
         "can't be undone with Revert."},
        {"d11", "Turns off Cortana."},
        {"d12", "Stops Windows keeping a history of what you do on this PC."},
        {"d13",
         "Turns off Windows Error Reporting, so crashes are no longer packed up and sent. Works after a "
         "restart."},
        {"d14", "Stops Windows asking you for feedback."},
        {"d15", "Removes the tips and ads from the lock screen."},
        {"d16", "Stops Windows installing suggested apps by itself."},
        {"d17", "Stops Edge starting with Windows and running in the background."},
        {"d18", "Turns off online speech recognition and the collection of typing and inking data."},
        {"d19", "Stops Windows uploading updates from your PC to other people's PCs."},
        // Input
        {"i2", "Shortens the queues of mouse and keyboard input. Works after a restart."},
        {"i3",
         "Stops Windows putting USB devices to sleep to save power. Costs a little battery on laptops."},
        {"i4", "Turns off mouse acceleration, so the same hand movement always moves the pointer the same "
               "distance."},
        {"i5", "Turns off the Sticky Keys, Filter Keys and Toggle Keys shortcuts that pop up mid-game."},
        {"i6", "Makes held keys repeat sooner and faster."},
        {"i7", "Makes the mouse's speed curve a straight line."},
        {"i8", "Turns off the circles and trails Windows draws for touch and pen input."},
        {"i9", "Stops the controller's Xbox button from opening Game Bar."},
        // Memory
        {"m3", "Turns off memory compression, which saves CPU time but uses more RAM. Off by default."},
        // Latency, security and the rest
        {"x1", "Runs the Windows process that handles input and windows at High priority."},
        {"x2", "Raises the priority of the graphics driver's threads."},
        {"x3", "Raises the priority of the mouse and keyboard drivers' threads."},
        {"x4", "Makes the CPU wake from its idle states sooner."},
        {"x5", "Runs the Desktop Window Manager at High priority."},
        {"x6", "Makes a timer request from one program count for the whole system again, as it did before "
               "Windows 11."},
        {"x7",
         "Keeps the system timer ticking at a fixed rate instead of pausing it when idle. Works after a "
         "restart."},
        {"x8", "Drives the system timer from the platform clock. Works after a restart."},
        {"x9", "Makes Windows keep the CPU clocks of all cores more closely in step. Works after a restart."},
        {"x12", "Stops AMD graphics cards from dropping into their deepest power-saving state."},
        {"x15",
         "Turns off the Spectre and Meltdown mitigations, only on older CPUs where they cost real speed. "
         "Removes real protection."},
        {"x16", "Makes the network adapter hand over each packet at once instead of in batches."},
        {"x17", "Turns off flow control and energy saving on the network adapter."},
        {"x18", "Stops Windows grouping timer wake-ups together to save power. Works after a restart."},
        {"x22",
         "Deletes the update files Windows has already installed and no longer needs. This one can't be "
         "undone with Revert."},
        {"x23", "Limits Microsoft Defender's scans to a fifth of the CPU."},
        {"x24", "Stops Chrome running in the background after you close it. Safe Browsing stays on."},
        {"x25", "Turns off Discord's hardware acceleration and overlay, so it stops competing with the game "
                "for the graphics card."},
        {"x26",
         "Removes old devices that are no longer connected from Device Manager. This one can't be undone "
         "with Revert."},
        {"x27", "Starts the print service only when you print."},
        {"x28", "Moves the graphics card to MSI interrupts, a faster way to signal the CPU. Works after a "
                "restart."},
        {"x30", "Gives the graphics card's interrupts a higher priority. Works after a restart."},
        {"x32", "Turns off the High Precision Event Timer device. Works after a restart."},
        {"x34",
         "Turns off kernel stack protection to win back a little CPU time. Removes a security protection. "
         "Works after a restart."},
        {"x35", "Stops Windows Update replacing your drivers with its own versions."},
        {"x36", "Stops Windows quietly changing how a program that crashed often uses memory."},
        {"x37",
         "Gives back the disk space Windows reserves for updates. This one can't be undone with Revert. "
         "Works after a restart."},
        {"x38",
         "Keeps Microsoft Defender's real-time scan out of the folders of your games. Files there are no "
         "longer scanned as they load."},
        {"x40",
         "Stops PCI Express devices from saving power between bursts of work. Costs battery on laptops. "
         "Works after a restart."},
        {"x43", "Moves the network adapter to MSI interrupts, the same setting x28 writes for the graphics "
                "card."},
    };
    // Returned by reference, so a lookup does not copy the whole table.
    return table;
}

// The words for the levels impact_level returns. Its results run from 2 to 5 and each has a word
// here, so a new level there needs a new word here. A lookup with any other number, such as 1,
// gives an empty string.
const QHash<int, QString>& IMPACT_WORDS() {
    // The words sit one step above the entry's own: an entry marked "Low" gets level 3 and reads
    // Medium, because the word Low is kept for marginal tweaks at level 2.
    static const QHash<int, QString> table{{2, "Low"}, {3, "Medium"}, {4, "High"}, {5, "Very high"}};
    return table;
}

// A list and not a hash, because here the order itself is the information. The names are the raw
// category names as they stand in the entries; the text for the screen comes from category_label.
const QStringList& CATEGORY_ORDER() {
    // The spelling has to match the keys of CATEGORY_LABEL, or the category is shown under its raw
    // name.
    static const QStringList order{"Performance", "Network", "Debloat", "Input", "Latency", "Security"};
    return order;
}

// Maps the raw category name to the text on screen, so the wording can change without touching the
// entries that refer to it.
const QHash<QString, QString>& CATEGORY_LABEL() {
    // Most labels repeat their key. Latency and Security are the ones that say more, to warn that
    // these tweaks are advanced or cost something. Extreme has a label here but no place in
    // CATEGORY_ORDER.
    static const QHash<QString, QString> table{
        {"Performance", "Performance"},
        {"Network", "Network"},
        {"Debloat", "Debloat"},
        {"Input", "Input"},
        {"Latency", "Latency (advanced)"},
        {"Security", "Security trade-offs"},
        {"Extreme", "Extreme"},
    };
    return table;
}

// The second argument is the fallback, so an unknown category is shown under its own name and
// never as a blank. "Latency" gives "Latency (advanced)", while "Memory", which has no entry,
// comes back unchanged. The match is exact, including upper and lower case.
QString category_label(const QString& cat) {
    return CATEGORY_LABEL().value(cat, cat);
}

// Prefers the sentence written for the user over the description inside the entry. For the id p19
// the table answers and desc is not read; for p3, which the table lacks, the text of desc is used.
QString summary(const QJsonObject& entry) {
    // A missing id is not an error: value then returns an empty string, which the next line takes
    // as the sign to fall back. It also means that an empty sentence in the table would count as
    // none.
    QString sentence = SUMMARY().value(json_text(entry.value("id")));
    if (!sentence.isEmpty()) return sentence;
    // Trimmed because this text comes from the entry as it was written, while the table's
    // sentences have no stray spaces around them.
    return json_text(entry.value("desc")).trimmed();
}

// Gives a number from 2 to 5 that can be compared and also looked up in IMPACT_WORDS. The tests
// are exact, so the spelling in the entry matters.
int impact_level(const QJsonObject& entry) {
    // Checked first, so it overrules the impact field: a marginal entry that also says "High" gets
    // 2 and not 5. This is the one way to reach level 2.
    if (json_truthy(entry.value("marginal"))) return 2;
    // A field that is missing or not a string becomes an empty string here, matches none of the
    // tests and ends at the default below.
    QString impact = entry.value("impact").toString();
    // From here each impact word goes up one level: "Low" is 3, "Med" is 4 and "High" is 5. With
    // IMPACT_WORDS an entry marked "Med" therefore reads High.
    if (impact == "Low") return 3;
    if (impact == "Med") return 4;
    if (impact == "High") return 5;
    // An unknown or missing impact is treated like "Low", so it ranks above a marginal tweak but
    // never above one with a stated higher impact. The long spelling "Medium" would end here too,
    // at 3 instead of 4.
    return 3;
}

} // namespace zelto
