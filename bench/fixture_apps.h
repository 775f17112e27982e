/*
 * Reads the registry document once, adds the desktop apps to it in memory and writes it back once,
 * so keys that were there before stay. The package document is built from nothing instead, and
 * what it held earlier is not carried over. Both belong to the simulated PC, which the caller sets
 * up first.
 */
#pragma once
// The generated apps the uninstaller's benchmarks list: written into the simulated PC's registry
// and package list in one piece (writing 2,000 keys value by value would measure the writer).
#include "platform/sim/store.h"

#include <QString>
#include <string>
#include <vector>

namespace bench {

// The JSON kind of data follows the argument, so REG_SZ callers pass strings and REG_DWORD callers
// pass numbers.
inline nlohmann::json value(const std::string& type, const nlohmann::json& data) {
    return {{"type", type}, {"data", data}};
}

// count desktop apps spread over the three Uninstall keys, each with the values real installers
// write (with its EstimatedSize only when sized), and 50 Store packages.
inline void make_apps(int count, bool sized = true) {
    nlohmann::json doc = zelto::platform::sim::read_doc("registry.json");
    const char* publishers[] = {"Foo Software GmbH", "Bar Games Ltd.", "Baz Labs Inc.", "Quux Corp",
                                "Zed Oy"};
    // Each part under the name the registry already has for it, in any case.
    auto uninstall_node = [&](nlohmann::json& root, std::vector<std::string> path) -> nlohmann::json& {
        nlohmann::json* node = &root;
        for (const auto& p : path) {
            // A missing "keys" is created here as null; the search below then finds nothing and
            // the indexing turns it into an object.
            nlohmann::json& keys = (*node)["keys"];
            std::string name = p;
            for (auto it = keys.begin(); it != keys.end(); ++it)
                if (QString::fromStdString(it.key()).compare(QString::fromStdString(p),
                                                             Qt::CaseInsensitive) == 0)
                    name = it.key();
            // Takes the existing spelling when one matched: with "Software" present, "SOFTWARE"
            // leads there and no second key differing only in case appears. Without a match the
            // key is added.
            node = &keys[name];
        }
        return (*node)["keys"];
    };
    // These three references point into doc and must outlive later insertions, also under the same
    // SOFTWARE key. That holds because the default json object is a std::map, whose elements stay
    // put when others are added.
    nlohmann::json& hklm =
        uninstall_node(doc["HKLM"], {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Uninstall"});
    nlohmann::json& hklm32 = uninstall_node(
        doc["HKLM"], {"SOFTWARE", "WOW6432Node", "Microsoft", "Windows", "CurrentVersion", "Uninstall"});
    nlohmann::json& hkcu =
        uninstall_node(doc["HKCU"], {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Uninstall"});
    for (int i = 0; i < count; ++i) {
        const std::string name = "Fixture App " + std::to_string(i);
        // bench/apps_tab.cpp fills the same folders from its own copy of this pattern, so the two
        // must change together.
        const std::string dir = "C:\\Program Files\\Fixture\\App" + std::to_string(i);
        // App 1234 gets version 2.34, the publisher at index 4 and date 20240215. The month runs
        // from 1 to 9, which keeps the date at eight digits.
        nlohmann::json values = {
            {"DisplayName", value("REG_SZ", name)},
            {"DisplayVersion", value("REG_SZ", std::to_string(1 + i % 9) + "." + std::to_string(i % 100))},
            {"Publisher", value("REG_SZ", publishers[i % 5])},
            {"InstallLocation", value("REG_SZ", dir)},
            {"InstallDate", value("REG_SZ", "20240" + std::to_string(1 + i % 9) + "15")},
            {"UninstallString", value("REG_SZ", "\"" + dir + "\\unins000.exe\" /SILENT")},
            {"QuietUninstallString", value("REG_SZ", "\"" + dir + "\\unins000.exe\" /VERYSILENT")},
            {"DisplayIcon",
             value("REG_EXPAND_SZ", "%ProgramFiles%\\Fixture\\App" + std::to_string(i) + "\\app.exe,0")},
            {"URLInfoAbout", value("REG_SZ", "https://example.com/app" + std::to_string(i))},
            {"NoModify", value("REG_DWORD", 1)},
            {"NoRepair", value("REG_DWORD", 1)},
        };
        // Left out entirely when not sized, which makes the Apps tab measure the folder.
        if (sized) values["EstimatedSize"] = value("REG_DWORD", 1024 + i);
        // Apps 0, 1 and 2 go to hklm, hklm32 and hkcu, then it repeats; 2,000 apps split into 667,
        // 667 and 666.
        nlohmann::json& into = i % 3 == 0 ? hklm : (i % 3 == 1 ? hklm32 : hkcu);
        into["App" + std::to_string(i)] = {{"values", values}, {"written", 133500000000000000ULL}};
    }
    zelto::platform::sim::write_doc("registry.json", doc);
    nlohmann::json packages = nlohmann::json::array();
    for (int i = 0; i < 50; ++i)
        packages.push_back({{"name", "Fixture.Package" + std::to_string(i)},
                            {"full", "Fixture.Package" + std::to_string(i) + "_1.0.0.0_x64__8wekyb3d8bbwe"},
                            {"family", "Fixture.Package" + std::to_string(i) + "_8wekyb3d8bbwe"},
                            {"publisher", "CN=Fixture, O=Fixture Inc."},
                            {"version", "1.0.0.0"},
                            {"location", "C:\\Program Files\\WindowsApps\\Fixture" + std::to_string(i)},
                            {"display", i % 2 ? "Fixture Package " + std::to_string(i) : ""},
                            {"when", "2024-03-01T10:20:30.1234567Z"}});
    zelto::platform::sim::write_doc("packages.json", {{"packages", packages}});
}

} // namespace bench
