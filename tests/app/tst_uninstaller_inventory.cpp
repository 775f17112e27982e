/*
 * Checks how installed programs become one list, from the registry's Uninstall keys and from the
 * packages PowerShell reports. The string parsers, classify() and parse_store_list() are fed
 * directly; the other tests make a ProgramFreePc, write entries with put() or write_packages(),
 * read them back and pick an app by its key. A key is the place (HKLM:, HKLM32:, HKCU: or appx:)
 * followed by the subkey or the full package name. The PC has to exist before the first write,
 * since the helpers take none as an argument. A slot ending in _data fills the table from which Qt
 * runs its namesake once per row.
 */
#include "app/programs.h"
#include "app/shared.h"
#include "app/uninstaller/inventory.h"
#include "platform/registry.h"
#include "platform/sim/store.h"
#include "testlib/testlib.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace zelto;
using platform::RegHive;
using platform::RegValue;
using platform::RegView;

namespace {

// A simulated PC without the template's own installed programs, so each test sees only its rows.
struct ProgramFreePc : zelto::testing::TempMachine {
    // The base class is constructed first, so these deletions already act on the temporary
    // machine.
    ProgramFreePc() {
        using zelto::platform::RegHive;
        // The second path reaches the 32-bit programs by their literal place in the registry, so
        // no view has to be given. Leaving either path out would let the template's programs into
        // the lists that tests compare whole.
        for (const char* key : {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"})
            zelto::platform::reg_delete_tree(RegHive::LocalMachine, key);
        zelto::platform::reg_delete_tree(RegHive::CurrentUser,
                                         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    }
};

} // namespace

namespace {

// Holds neither hive nor view, as put() adds both. With the 32-bit view the same text leads to the
// key under WOW6432Node.
const std::string UNINSTALL = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Letters of both cases, so recognising a product code must not depend on case.
const QString GUID = QStringLiteral("{12345678-ABCD-ef01-2345-6789ABCDEF01}");

// "Name=sz:text", "Name=expand:text", "Name=dword:7", "Name=bin:" or "Name=multi:a|b".
RegValue value_of(const QString& spec) {
    const QString type = spec.section(':', 0, 0), data = spec.section(':', 1);
    // Text that is no number becomes 0 here, without an error.
    if (type == "dword") return RegValue::dword(data.toUInt());
    if (type == "expand") return RegValue::expand_sz(data.toStdString());
    // The bytes are fixed and whatever follows "bin:" is ignored; the rows need a value of the
    // wrong type, not certain contents.
    if (type == "bin") return RegValue::binary({1, 2, 3});
    if (type == "multi") {
        std::vector<std::string> list;
        for (const QString& s : data.split('|'))
            list.push_back(s.toStdString());
        return RegValue::multi_sz(list);
    }
    // Also reached by a type not named above, so a misspelt type in a row silently becomes plain
    // text.
    return RegValue::sz(data.toStdString());
}

// The key is created even when the list of values is empty. A failing QVERIFY marks the test as
// failed but returns from this helper only, so the calling test carries on.
void put(RegHive hive, RegView view, const QString& subkey, const QStringList& values) {
    const std::string key = UNINSTALL + "\\" + subkey.toStdString();
    QVERIFY(platform::reg_create_key(hive, key, view));
    // The name ends at the first equals sign and the rest is the value, so a command line may
    // contain further ones.
    for (const QString& v : values)
        QVERIFY(platform::reg_write(hive, key, v.section('=', 0, 0).toStdString(),
                                    value_of(v.section('=', 1)), view));
}

// Entries made here are expected under the prefix HKLM:, those of the 32-bit view under HKLM32:.
void put64(const QString& subkey, const QStringList& values) {
    put(RegHive::LocalMachine, RegView::Wow64_64, subkey, values);
}

// Returns a copy, so a caller can pass the temporary list from read_desktop_apps() and keep the
// result.
std::optional<App> find(const QList<App>& apps, const QString& key) {
    for (const App& a : apps)
        if (a.key == key) return a;
    return std::nullopt;
}

// A file of the simulated PC, made with some bytes.
QString make_file(const QString& path, qsizetype bytes = 1) {
    // The length matters to folder_size(); elsewhere it is enough that the file exists.
    write_bytes(path, QByteArray(bytes, 'x'), false);
    return path;
}

// Sets (or, with nothing, removes) the simulated registry's last write time of an Uninstall subkey
// of the 64-bit view.
void set_written(const QString& subkey, std::optional<qulonglong> filetime) {
    // The write time is no registry value, so it is edited in the stored document and not through
    // reg_write().
    platform::sim::update_doc("registry.json", [&](nlohmann::json& doc) {
        nlohmann::json* node = &doc["HKLM"];
        // The subkeys of a node hang under "keys". Indexing creates what is missing, and JSON
        // names are case-sensitive, so a part spelt differently from UNINSTALL would build a
        // second branch that no reader looks at.
        for (const char* part : {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Uninstall"})
            node = &(*node)["keys"][part];
        node = &(*node)["keys"][subkey.toStdString()];
        // Without a time the member is removed rather than set to 0, which would still be a time.
        if (filetime)
            (*node)["written"] = *filetime;
        else
            node->erase("written");
        return nlohmann::json(true);
    });
}

// Replaces the whole file, so one call has to name every package the PC should have. The file is
// closed on return, before anyone reads it.
void write_packages(const QJsonArray& packages) {
    QFile f(QString::fromStdString(platform::sim::machine_file("packages.json")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(QJsonObject{{"packages", packages}}).toJson());
}

// The full name becomes the part of the key after appx:, and the publisher is a certificate
// subject from which "Maker Inc." is read. An empty display name makes the inventory derive one
// from the package name. Callers add members such as "framework" to the returned object.
QJsonObject package(const QString& name, const QString& display,
                    const QString& publisher = "CN=Maker, O=Maker Inc., C=US") {
    return {{"name", name},
            {"full", name + "_1.0.0.0_x64__8wekyb3d8bbwe"},
            {"family", name + "_8wekyb3d8bbwe"},
            {"publisher", publisher},
            {"version", "1.0.0.0"},
            {"location", "C:\\Program Files\\WindowsApps\\" + name},
            {"display", display},
            {"when", "2024-03-01T10:20:30.1234567Z"}};
}

} // namespace

// The slots that need a PC build a new one for every row, so rows don't see each other's entries.
class TstUninstallerInventory : public QObject {
    Q_OBJECT

private slots:
    // Three ways to find the program in a command line: between the quotes, up to the first
    // program suffix that ends a word, or, with neither, the first word.
    void exe_of_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("exe");
        QTest::newRow("empty") << "   "
                               << "";
        QTest::newRow("quoted") << "\"C:\\Program Files\\Foo\\unins000.exe\" /SILENT"
                                << "C:\\Program Files\\Foo\\unins000.exe";
        // Nothing marks the end of the path, so the rest of the line is taken, arguments included.
        QTest::newRow("quoted, no closing quote") << "\"C:\\Foo\\u.exe /S"
                                                  << "C:\\Foo\\u.exe /S";
        // Empty quotes yield the text behind them, with its leading blank.
        QTest::newRow("empty quotes") << "\"\" x"
                                      << " x";
        // The suffix decides, not the first blank, which would cut this path down to "C:\Program".
        QTest::newRow("unquoted with blanks") << "C:\\Program Files\\Foo\\uninst.exe /S"
                                              << "C:\\Program Files\\Foo\\uninst.exe";
        QTest::newRow("msiexec") << "MsiExec.exe /X{1234}"
                                 << "MsiExec.exe";
        // The suffix is found in capitals too, and the path keeps the case it was written in.
        QTest::newRow("any case .CMD") << "C:\\x\\Remove.CMD --all"
                                       << "C:\\x\\Remove.CMD";
        // The first ".exe" is followed by an underscore and so does not end a word; the search
        // goes on to ".bat".
        QTest::newRow("not a word boundary") << "C:\\a.exe_old\\b.bat"
                                             << "C:\\a.exe_old\\b.bat";
        QTest::newRow("no program suffix") << "rundll32 shell32,Foo"
                                           << "rundll32";
    }
    void exe_of() {
        QFETCH(QString, command);
        QFETCH(QString, exe);
        // The namespace is needed: inside this class the bare name means the test slot, which
        // hides the function under test. The same goes for the other slots named after their
        // function.
        QCOMPARE(zelto::exe_of(command), exe);
    }

    // Drops the part before the first dot, turns further dots into blanks and puts a blank where a
    // small letter meets a capital.
    void pretty_package_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pretty");
        QTest::newRow("camel") << "Microsoft.ZuneVideo"
                               << "Zune Video";
        // "Xbox.TCUI" remains after the first dot and becomes "Xbox TCUI"; a run of capitals is
        // not pulled apart.
        QTest::newRow("inner dots") << "Microsoft.Xbox.TCUI"
                                    << "Xbox TCUI";
        QTest::newRow("no dot") << "SomeApp"
                                << "Some App";
        // Dropping the first part would leave an empty name here, so the name stays as it is.
        QTest::newRow("nothing after the dot") << "Foo."
                                               << "Foo.";
        // A digit behind a letter gets no blank, so "App2" stays one word.
        QTest::newRow("digits stay") << "4DF9E0F8.NetflixApp2"
                                     << "Netflix App2";
    }
    void pretty_package() {
        QFETCH(QString, name);
        QFETCH(QString, pretty);
        QCOMPARE(zelto::pretty_package(name), pretty);
    }

    // The organisation (O) is preferred and the common name (CN) is the fallback. The result is
    // meant for display, so an identifier in place of a name gives an empty text.
    void publisher_of_subject_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("publisher");
        QTest::newRow("O wins over CN")
            << "CN=Microsoft Corporation, O=Microsoft Corporation, L=Redmond, C=US"
            << "Microsoft Corporation";
        // Here the two differ, and O is taken although CN comes first and several blanks stand
        // between the parts.
        QTest::newRow("O after CN with blanks") << "CN=x,   O=Maker Ltd"
                                                << "Maker Ltd";
        QTest::newRow("CN only") << "CN=Maker"
                                 << "Maker";
        // The value ends at the comma even inside quotes, and the opening quote is dropped, which
        // leaves "Maker".
        QTest::newRow("quoted") << "CN=\"Maker, Inc.\""
                                << "Maker";
        // "FOO=1" contains "O=1", and "OU=" begins with an O as well; neither may pass for the
        // organisation, so CN supplies the name.
        QTest::newRow("O inside another value is not O") << "CN=FOO=1, OU=Unit"
                                                         << "FOO=1";
        // A common name in the form of a GUID tells the user nothing, so no publisher is given.
        QTest::newRow("publisher id GUID") << "CN=0a1b2c3d-4e5f-6789-abcd-ef0123456789"
                                           << "";
        // Hex digits alone are not enough to be taken for an identifier; the GUID's form is
        // needed.
        QTest::newRow("short hex is a name") << "CN=ABCDEF"
                                             << "ABCDEF";
        QTest::newRow("nothing") << ""
                                 << "";
    }
    void publisher_of_subject() {
        QFETCH(QString, subject);
        QFETCH(QString, publisher);
        QCOMPARE(zelto::publisher_of_subject(subject), publisher);
    }

    // An app is blocked, gets a warning or has no protection at all, and independently of its kind
    // it can be suggested for removal. Rules are tried in an order, so several rows exist to show
    // which one wins when two could apply.
    void classify_desktop_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("own_dir");
        QTest::addColumn<QString>("protection");
        QTest::addColumn<QString>("reason"); // its beginning
        QTest::addColumn<bool>("suggested");
        QTest::newRow("plain app") << "Foo Studio"
                                   << "HKLM:Foo"
                                   << ""
                                   << ""
                                   << ""
                                   << "" << false;
        // Year, architecture and build number change between releases, so the rule has to match
        // without them; the next row has them in another form.
        QTest::newRow("vc++ of any year")
            << "Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.38.33130"
            << "HKLM:x"
            << ""
            << ""
            << "block"
            << "Other programs need the Visual C++" << false;
        QTest::newRow("vc++ 2008 x86") << "Microsoft Visual C++ 2008 Redistributable - x86 9.0.30729"
                                       << "HKLM:x"
                                       << ""
                                       << ""
                                       << "block"
                                       << "Other programs need the Visual C++" << false;
        // The runtime and the framework row below are named quite differently but get the same
        // protection and the same beginning of the reason.
        QTest::newRow(".NET runtime") << "Microsoft Windows Desktop Runtime - 8.0.1 (x64)"
                                      << "HKLM:x"
                                      << ""
                                      << ""
                                      << "block"
                                      << "Other programs need the .NET" << false;
        QTest::newRow(".NET Framework") << "Microsoft .NET Framework 4.8 Targeting Pack"
                                        << "HKLM:x"
                                        << ""
                                        << ""
                                        << "block"
                                        << "Other programs need the .NET" << false;
        QTest::newRow("webview2") << "Microsoft Edge WebView2 Runtime"
                                  << "HKLM:x"
                                  << ""
                                  << ""
                                  << "block"
                                  << "Windows and many" << false;
        QTest::newRow("directx") << "DirectX Runtime June 2010"
                                 << "HKLM:x"
                                 << ""
                                 << ""
                                 << "block"
                                 << "Games need DirectX." << false;
        QTest::newRow("own by name") << "Zelto Tweaks"
                                     << "HKLM:x"
                                     << ""
                                     << ""
                                     << "block"
                                     << "This is Zelto." << false;
        // The program's own name has to be a whole word; a longer word that starts with it is
        // another program.
        QTest::newRow("not own: prefix of a word") << "Zeltoid"
                                                   << "HKLM:x"
                                                   << ""
                                                   << ""
                                                   << ""
                                                   << "" << false;
        // This row and the next fall under different rules: the English name gets the reason that
        // also mentions the control panel, the localised one the general reason for graphics
        // drivers.
        QTest::newRow("nvidia driver with version") << "NVIDIA Graphics Driver 546.33"
                                                    << "HKLM:x"
                                                    << ""
                                                    << ""
                                                    << "warn"
                                                    << "Graphics driver or its control panel." << false;
        QTest::newRow("nvidia localised driver") << "NVIDIA Grafiktreiber Treiber 1"
                                                 << "HKLM:x"
                                                 << ""
                                                 << ""
                                                 << "warn"
                                                 << "Graphics driver. Games" << false;
        QTest::newRow("amd") << "AMD Chipset Software"
                             << "HKLM:x"
                             << ""
                             << ""
                             << "warn"
                             << "AMD driver" << false;
        QTest::newRow("intel") << "Intel(R) Serial IO"
                               << "HKLM:x"
                               << ""
                               << ""
                               << "warn"
                               << "Intel driver" << false;
        QTest::newRow("audio") << "Realtek High Definition Audio Driver"
                               << "HKLM:x"
                               << ""
                               << ""
                               << "warn"
                               << "Audio driver" << false;
        QTest::newRow("vanguard") << "Riot Vanguard"
                                  << "HKLM:x"
                                  << ""
                                  << ""
                                  << "warn"
                                  << "Anti-cheat. Riot games" << false;
        QTest::newRow("eac") << "EasyAntiCheat"
                             << "HKLM:x"
                             << ""
                             << ""
                             << "warn"
                             << "Anti-cheat. Games that use Easy" << false;
        QTest::newRow("battleye") << "BattlEye for Game"
                                  << "HKLM:x"
                                  << ""
                                  << ""
                                  << "warn"
                                  << "Anti-cheat. Games that use BattlEye" << false;
        QTest::newRow("faceit") << "FACEIT AC"
                                << "HKLM:x"
                                << ""
                                << ""
                                << "warn"
                                << "Anti-cheat. FACEIT" << false;
        QTest::newRow("xbox") << "Xbox Console Companion"
                              << "HKLM:x"
                              << ""
                              << ""
                              << "warn"
                              << "Game Pass" << false;
        QTest::newRow("gameinput") << "Microsoft GameInput"
                                   << "HKLM:x"
                                   << ""
                                   << ""
                                   << "warn"
                                   << "Games use GameInput" << false;
        // This name counts only when it is the complete display name. The next row adds a word and
        // gets no warning.
        QTest::newRow("steam exactly") << "Steam"
                                       << "HKLM:x"
                                       << ""
                                       << ""
                                       << "warn"
                                       << "Steam's own uninstaller" << false;
        QTest::newRow("steam and more") << "Steam Link"
                                        << "HKLM:x"
                                        << ""
                                        << ""
                                        << ""
                                        << "" << false;
        // The general anti-cheat rule, for names that the specific rows above don't cover; its
        // reason names no product.
        QTest::newRow("other anti-cheat") << "Some Anti-Cheat"
                                          << "HKLM:x"
                                          << ""
                                          << ""
                                          << "warn"
                                          << "Anti-cheat. Games that use it" << false;
        // A redistributable outside the blocked families gets a warning and not a block.
        QTest::newRow("other redistributable") << "Foo Redistributable"
                                               << "HKLM:x"
                                               << ""
                                               << ""
                                               << "warn"
                                               << "A runtime." << false;
        // The display name says nothing here, so the ending of the registry key has to give the
        // driver away.
        QTest::newRow("driver part key") << "Some Part"
                                         << "HKLM:{B2FE1952-0186-46C3-BAEC-A80AA35AC5B8}_Display.Driver"
                                         << ""
                                         << ""
                                         << "warn"
                                         << "Graphics driver component." << false;
        // The same ending in small letters is not recognised, unlike the folder comparison further
        // down, which ignores case.
        QTest::newRow("driver part key is case-sensitive") << "Some Part"
                                                           << "HKLM:x_display.driver"
                                                           << ""
                                                           << ""
                                                           << ""
                                                           << "" << false;
        // Suggested apps carry no protection: the rows from here on with true expect an empty
        // protection and an empty reason.
        QTest::newRow("suggested") << "McAfee LiveSafe"
                                   << "HKLM:x"
                                   << ""
                                   << ""
                                   << ""
                                   << "" << true;
        QTest::newRow("suggested HP word") << "HP JumpStart Apps"
                                           << "HKLM:x"
                                           << ""
                                           << ""
                                           << ""
                                           << "" << true;
        QTest::newRow("suggested travel app") << "Booking.com Partner App"
                                              << "HKLM:x"
                                              << ""
                                              << ""
                                              << ""
                                              << "" << true;
        // The two folders differ in slashes, in case and in the closing backslash and still count
        // as the same. The name alone would earn a warning, so the folder is checked before the
        // names.
        QTest::newRow("own folder beats warn") << "Realtek Thing"
                                               << "HKLM:x"
                                               << "C:/Program Files/Zelto"
                                               << "c:\\program files\\zelto\\"
                                               << "block"
                                               << "This is Zelto." << false;
        // The name is on the suggested list, but the program must not suggest removing itself, so
        // a match of the folder also keeps the flag off.
        QTest::newRow("own folder beats suggested") << "McAfee"
                                                    << "HKLM:x"
                                                    << "C:\\Zelto"
                                                    << "C:\\Zelto"
                                                    << "block"
                                                    << "This is Zelto." << false;
        // Counterpart of the row above: with another folder the same name is suggested again, so
        // there it was the folder that decided.
        QTest::newRow("other folder") << "McAfee"
                                      << "HKLM:x"
                                      << "C:\\Other"
                                      << "C:\\Zelto"
                                      << ""
                                      << "" << true;
    }
    void classify_desktop() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QString, location);
        QFETCH(QString, own_dir);
        QFETCH(QString, protection);
        QFETCH(QString, reason);
        QFETCH(bool, suggested);
        App app;
        app.name = name;
        app.key = key;
        app.location = location;
        app.suggested = true; // a stale flag never survives
        classify(app, own_dir);
        QCOMPARE(app.protection, protection);
        // An empty expected reason matches the beginning of any text, so the second half is
        // needed: it makes a row that expects no reason fail when one is given.
        QVERIFY2(app.protect_reason.left(reason.size()) == reason &&
                     reason.isEmpty() == app.protect_reason.isEmpty(),
                 qPrintable(app.protect_reason));
        QCOMPARE(app.suggested, suggested);
    }

    // Packages are judged by their package name, which stays the same in every display language.
    void classify_store_data() {
        QTest::addColumn<QString>("package_name");
        QTest::addColumn<QString>("protection");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("suggested");
        QTest::newRow("store") << "Microsoft.WindowsStore"
                               << "block"
                               << "The Microsoft Store is how" << false;
        QTest::newRow("security") << "Microsoft.SecHealthUI"
                                  << "block"
                                  << "This is Windows Security." << false;
        QTest::newRow("game bar") << "Microsoft.XboxGamingOverlay"
                                  << "warn"
                                  << "The Game Bar." << false;
        QTest::newRow("amd") << "AdvancedMicroDevicesInc-2.AMDRadeonSoftware"
                             << "warn"
                             << "AMD Radeon Software." << false;
        // The language code at the end varies, so this is matched by its beginning.
        QTest::newRow("language pack") << "Microsoft.LanguageExperiencePackde-DE"
                                       << "block"
                                       << "Windows shows its menus" << false;
        QTest::newRow("winget source") << "Microsoft.Winget.Source"
                                       << "block"
                                       << "Part of App Installer" << false;
        QTest::newRow("edge") << "Microsoft.MicrosoftEdge.Stable"
                              << "block"
                              << "Remove Microsoft Edge" << false;
        QTest::newRow("codec") << "Microsoft.HEVCVideoExtension"
                               << "warn"
                               << "A codec." << false;
        // One letter more than the codec above and the protection is gone, so codec names are
        // compared whole.
        QTest::newRow("codec lookalike") << "Microsoft.HEVCVideoExtensionX"
                                         << ""
                                         << "" << false;
        // Protected names are compared with case, while the suggested ones two rows below are
        // found in any case.
        QTest::newRow("other case is not protected") << "microsoft.windowsstore"
                                                     << ""
                                                     << "" << false;
        QTest::newRow("weather") << "Microsoft.BingWeather"
                                 << ""
                                 << "" << true;
        QTest::newRow("prefix any case") << "clipchamp.Clipchamp"
                                         << ""
                                         << "" << true;
        // The publisher's part contains a dot itself, so the match can't rely on the first dot as
        // the end of the publisher.
        QTest::newRow("candy crush publisher") << "king.com.CandyCrushSaga"
                                               << ""
                                               << "" << true;
        QTest::newRow("plain") << "Microsoft.WindowsCalculator"
                               << ""
                               << "" << false;
    }
    void classify_store() {
        QFETCH(QString, package_name);
        QFETCH(QString, protection);
        QFETCH(QString, reason);
        QFETCH(bool, suggested);
        // The bare record the complete debloat builds.
        App app;
        // Key and name both repeat the package name, and there is no location or publisher, so the
        // verdict has to come from the package name alone.
        app.key = "appx:" + package_name;
        app.name = package_name;
        app.kind = "Store";
        app.package_name = package_name;
        classify(app, "C:\\Zelto");
        QCOMPARE(app.protection, protection);
        QVERIFY2(app.protect_reason.left(reason.size()) == reason &&
                     reason.isEmpty() == app.protect_reason.isEmpty(),
                 qPrintable(app.protect_reason));
        QCOMPARE(app.suggested, suggested);
    }

    // Most rows take the plain entry and change one thing, so a row that turns out wrong points at
    // a single rule.
    void skip_rules_data() {
        QTest::addColumn<QString>("subkey");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("listed");
        const QString un = "UninstallString=sz:C:\\x\\u.exe";
        QTest::newRow("plain") << "Foo" << QStringList{"DisplayName=sz:Foo", un} << true;
        QTest::newRow("no name") << "Foo" << QStringList{un} << false;
        // Blanks are trimmed before the name is tested, so this counts as having no name.
        QTest::newRow("blank name") << "Foo" << QStringList{"DisplayName=sz:   ", un} << false;
        // A value of the wrong type is treated as if it were missing and is not converted to text.
        QTest::newRow("name not text") << "Foo" << QStringList{"DisplayName=bin:", un} << false;
        QTest::newRow("system component")
            << "Foo" << QStringList{"DisplayName=sz:Foo", un, "SystemComponent=dword:1"} << false;
        // The flag hides an entry only as a number; the text "1" has no effect, and neither has
        // the number 0 in the next row.
        QTest::newRow("system component as text")
            << "Foo" << QStringList{"DisplayName=sz:Foo", un, "SystemComponent=sz:1"} << true;
        QTest::newRow("system component 0")
            << "Foo" << QStringList{"DisplayName=sz:Foo", un, "SystemComponent=dword:0"} << true;
        QTest::newRow("parent key") << "Foo"
                                    << QStringList{"DisplayName=sz:Foo", un, "ParentKeyName=sz:Office"}
                                    << false;
        // The value is present but empty, so there is no parent and the entry is listed.
        QTest::newRow("empty parent key")
            << "Foo" << QStringList{"DisplayName=sz:Foo", un, "ParentKeyName=sz:"} << true;
        QTest::newRow("security update")
            << "KB1" << QStringList{"DisplayName=sz:KB1", un, "ReleaseType=sz:Security Update"} << false;
        QTest::newRow("hotfix") << "KB2" << QStringList{"DisplayName=sz:KB2", un, "ReleaseType=sz:hotfix"}
                                << false;
        QTest::newRow("other release type")
            << "Foo" << QStringList{"DisplayName=sz:Foo", un, "ReleaseType=sz:Product"} << true;
        QTest::newRow("no uninstaller") << "Foo" << QStringList{"DisplayName=sz:Foo"} << false;
        QTest::newRow("blank uninstaller")
            << "Foo" << QStringList{"DisplayName=sz:Foo", "UninstallString=sz:  "} << false;
        // An installer package can be removed by its product code, so it needs no command of its
        // own. That takes both the GUID as subkey and the flag as a number; each of the next two
        // rows lacks one half and is dropped.
        QTest::newRow("msi without uninstaller")
            << GUID << QStringList{"DisplayName=sz:Foo", "WindowsInstaller=dword:1"} << true;
        QTest::newRow("installer flag, no guid")
            << "Foo" << QStringList{"DisplayName=sz:Foo", "WindowsInstaller=dword:1"} << false;
        QTest::newRow("guid, flag as text")
            << GUID << QStringList{"DisplayName=sz:Foo", "WindowsInstaller=sz:1"} << false;
    }
    void skip_rules() {
        QFETCH(QString, subkey);
        QFETCH(QStringList, values);
        QFETCH(bool, listed);
        ProgramFreePc pc;
        put64(subkey, values);
        const QList<App> apps = read_desktop_apps();
        // Rows go into the 64-bit machine view, hence the prefix.
        auto app = find(apps, "HKLM:" + subkey);
        QCOMPARE(app.has_value(), listed);
        // The code comes from the name of the subkey. One GUID row is not listed, so the result
        // has to be tested before it is used.
        if (app && subkey == GUID) QCOMPARE(app->product_code, GUID);
    }

    // One entry with as many values as possible, written with stray blanks, quotes and doubled
    // backslashes, to show which fields are cleaned and which keep their text.
    void record_fields() {
        ProgramFreePc pc;
        const QString dir = "C:\\Program Files\\Foo";
        // The file has to exist: an entry whose uninstaller is gone would be marked broken. The
        // icon below must exist too, or the uninstaller's would be used.
        const QString exe = make_file(dir + "\\unins000.exe");
        make_file(dir + "\\foo.ico");
        // As stored, the location ends in two backslashes and a quote, and the icon has its index
        // after the closing quote, a comma and a blank. Both come out as bare paths.
        put64("Foo_is1", {"DisplayName=sz:  Foo Studio  ", "DisplayVersion=sz:2.1", "Publisher=sz: Foo GmbH ",
                          "UninstallString=sz:\"" + exe + "\" /SILENT",
                          "QuietUninstallString=sz: \"" + exe + "\" /VERYSILENT ", "EstimatedSize=dword:2048",
                          "InstallDate=sz:20240131", "DisplayIcon=sz:\"" + dir + "\\foo.ico\", -3",
                          "InstallLocation=sz:\"" + dir + "\\\\\"", "HelpLink=sz: https://help.example ",
                          "URLInfoAbout=sz:"});
        auto app = find(read_desktop_apps(), "HKLM:Foo_is1");
        QVERIFY(app);
        QCOMPARE(app->name, QString("Foo Studio"));
        QCOMPARE(app->publisher, QString("Foo GmbH"));
        QCOMPARE(app->version, QString("2.1"));
        QCOMPARE(app->kind, QString("Desktop"));
        QCOMPARE(app->size, qint64(2048) * 1024);
        QVERIFY(app->installed);
        // The registry gives a day without time or zone; it is read as midnight UTC so the result
        // does not depend on the PC's time zone.
        QCOMPARE(*app->installed, QDateTime(QDate(2024, 1, 31), QTime(0, 0), QTimeZone::utc()));
        QCOMPARE(app->icon, dir + "\\foo.ico");
        QCOMPARE(app->location, dir);
        // Commands lose the blanks around them but keep their quotes and arguments, because they
        // are run later as they stand.
        QCOMPARE(app->uninstall, "\"" + exe + "\" /SILENT");
        QCOMPARE(app->quiet, "\"" + exe + "\" /VERYSILENT");
        // "Foo_is1" is no GUID, so there is no product code.
        QCOMPARE(app->product_code, QString());
        // View, hive and subkey together are enough to open this entry again; reg_path is the same
        // place written out with its hive.
        QCOMPARE(app->reg_view, KEY_WOW64_64KEY);
        QCOMPARE(app->reg_hive, RegHive::LocalMachine);
        QCOMPARE(app->reg_subkey, QString::fromStdString(UNINSTALL) + "\\Foo_is1");
        QCOMPARE(app->reg_path, "HKLM\\" + QString::fromStdString(UNINSTALL) + "\\Foo_is1");
        // The text is trimmed, and the empty URLInfoAbout does not replace it.
        QCOMPARE(app->link, QString("https://help.example"));
        QVERIFY(!app->broken);
        QCOMPARE(app->store_link(), QString());
    }

    // Shows what happens to values of unexpected type or content. An entry stays listed whatever
    // its optional values look like, and the icon falls back to the uninstaller.
    void value_forms_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("icon");
        const QString un = "UninstallString=sz:C:\\Foo\\uninst.exe /S";
        // The size is taken from a number only; as text it counts as unknown, which is 0.
        QTest::newRow("size as text")
            << QStringList{un, "EstimatedSize=sz:2048"} << qint64(0) << "C:\\Foo\\uninst.exe";
        QTest::newRow("size 0") << QStringList{un, "EstimatedSize=dword:0"} << qint64(0)
                                << "C:\\Foo\\uninst.exe";
        QTest::newRow("icon with index")
            << QStringList{un, "DisplayIcon=sz:C:\\Foo\\app.exe,0"} << qint64(0) << "C:\\Foo\\app.exe";
        // The path is well formed but no such file exists, so the uninstaller's icon is used
        // instead.
        QTest::newRow("icon missing, uninstaller icon")
            << QStringList{un, "DisplayIcon=sz:C:\\Gone\\a.ico"} << qint64(0) << "C:\\Foo\\uninst.exe";
        // The script exists, but the fallback accepts only an .exe, so no icon is left.
        QTest::newRow("uninstaller not .exe")
            << QStringList{"UninstallString=sz:C:\\Foo\\remove.cmd"} << qint64(0) << "";
        // The variable is expanded before the file is looked for: %SystemDrive% becomes "C:".
        QTest::newRow("expanded icon") << QStringList{un, "DisplayIcon=expand:%SystemDrive%\\Foo\\app.exe"}
                                       << qint64(0) << "C:\\Foo\\app.exe";
        // Each of these values has a type its field does not accept; they are passed over one by
        // one and the entry survives.
        QTest::newRow("odd types everywhere") << QStringList{un,
                                                             "DisplayVersion=dword:3",
                                                             "Publisher=multi:A|B",
                                                             "DisplayIcon=bin:",
                                                             "InstallLocation=dword:5",
                                                             "HelpLink=bin:",
                                                             "EstimatedSize=bin:"}
                                              << qint64(0) << "C:\\Foo\\uninst.exe";
    }
    void value_forms() {
        QFETCH(QStringList, values);
        QFETCH(qint64, size);
        QFETCH(QString, icon);
        ProgramFreePc pc;
        // Icon paths are checked against the disk, so the files named in the rows have to be
        // there, apart from the one in C:\Gone.
        make_file("C:\\Foo\\uninst.exe");
        make_file("C:\\Foo\\app.exe");
        make_file("C:\\Foo\\remove.cmd");
        put64("Foo", QStringList{"DisplayName=sz:Foo"} + values);
        auto app = find(read_desktop_apps(), "HKLM:Foo");
        QVERIFY(app);
        QCOMPARE(app->size, size);
        QCOMPARE(app->icon, icon);
    }

    // The written date comes first, then the last write time of the key, and with neither the date
    // stays unset.
    void install_date_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<QDateTime>("installed");
        const QDateTime day(QDate(2024, 1, 31), QTime(0, 0), QTimeZone::utc());
        // 133500000000000000 in 100-ns steps since 1601 is 1705526400 s since 1970.
        const QDateTime written = QDateTime::fromSecsSinceEpoch(1705526400, QTimeZone::utc());
        QTest::newRow("eight digits") << "InstallDate=sz: 20240131 " << true << day;
        // The number's decimal digits are read as a date, so 20240131 gives 31 January 2024 just
        // as the text does.
        QTest::newRow("eight digits as a number") << "InstallDate=dword:20240131" << true << day;
        // Eight digits, but no day of the calendar, so the value is ignored as a whole and not
        // moved on into March.
        QTest::newRow("30 February: the key's time") << "InstallDate=sz:20240230" << true << written;
        // Day and month can't be told apart reliably in this form, so it is not interpreted.
        QTest::newRow("m/d/y: the key's time") << "InstallDate=sz:1/31/2024" << true << written;
        QTest::newRow("none: the key's time") << "" << true << written;
        QTest::newRow("no date, no key time") << "InstallDate=sz:2024" << false << QDateTime();
    }
    void install_date() {
        QFETCH(QString, date);
        QFETCH(bool, stamped);
        QFETCH(QDateTime, installed);
        ProgramFreePc pc;
        QStringList values{"DisplayName=sz:Foo", "UninstallString=sz:u.exe"};
        if (!date.isEmpty()) values << date;
        put64("Foo", values);
        // Comes after put64(), so it has the last word on the key's time. 133500000000000000 steps
        // are 13,350,000,000 seconds since 1601; less the 11,644,473,600 seconds up to 1970 that
        // makes 1,705,526,400.
        set_written("Foo", stamped ? std::optional<qulonglong>(133500000000000000ULL) : std::nullopt);
        auto app = find(read_desktop_apps(), "HKLM:Foo");
        QVERIFY(app);
        // An unset date becomes an invalid QDateTime, so one comparison serves the rows with and
        // without a date.
        QCOMPARE(app->installed.value_or(QDateTime()), installed);
    }

    // An entry is broken when its uninstaller is named by a full path and no file is there. Where
    // the path is not full, nothing can be concluded and the entry counts as intact.
    void broken_data() {
        QTest::addColumn<QString>("subkey");
        QTest::addColumn<QString>("uninstall");
        QTest::addColumn<bool>("broken");
        // Windows finds this program through its search path, so a missing folder is no sign of
        // damage.
        QTest::newRow("msiexec without folder") << "Foo"
                                                << "MsiExec.exe /X{1}" << false;
        QTest::newRow("quoted gone") << "Foo"
                                     << "\"C:\\Gone\\unins000.exe\" /SILENT" << true;
        // The folder's name contains a blank, so the check depends on the path being cut at the
        // suffix as in exe_of().
        QTest::newRow("unquoted gone") << "Foo"
                                       << "C:\\Gone Away\\uninst.exe /S" << true;
        QTest::newRow("forward slashes gone") << "Foo"
                                              << "C:/Gone/uninst.exe" << true;
        QTest::newRow("present") << "Foo"
                                 << "\"C:\\Foo\\uninst.exe\"" << false;
        // The file does not exist at this relative path either, but it is unclear relative to
        // what, so no verdict is given.
        QTest::newRow("relative") << "Foo"
                                  << "Gone\\uninst.exe" << false;
        // Removed by its product code, so the missing file is of no importance.
        QTest::newRow("msi app never") << GUID << "C:\\Gone\\uninst.exe" << false;
    }
    void broken() {
        QFETCH(QString, subkey);
        QFETCH(QString, uninstall);
        QFETCH(bool, broken);
        ProgramFreePc pc;
        make_file("C:\\Foo\\uninst.exe");
        // The installer flag is set in every row; with the subkey "Foo" it has no effect, which
        // leaves the GUID as the difference in the last row.
        put64(subkey, {"DisplayName=sz:Foo", "WindowsInstaller=dword:1", "UninstallString=sz:" + uninstall});
        auto app = find(read_desktop_apps(), "HKLM:" + subkey);
        QVERIFY(app);
        QCOMPARE(app->broken, broken);
    }

    // The expected keys also fix the order: the 64-bit machine view, then the 32-bit one, then the
    // user's hive.
    void views_and_duplicates_data() {
        QTest::addColumn<QStringList>("in64");
        QTest::addColumn<QStringList>("in32");
        QTest::addColumn<QStringList>("keys");
        const QString un = "UninstallString=sz:x.exe";
        // Name and publisher agree once case and outer blanks are ignored, so the two are one
        // program and the 64-bit entry, which is read first, is kept.
        QTest::newRow("same identity, other case")
            << QStringList{"DisplayName=sz:Foo", "Publisher=sz:Maker", un}
            << QStringList{"DisplayName=sz:FOO", "Publisher=sz: maker ", un}
            << QStringList{"HKLM:Foo", "HKCU:Foo"};
        // The version belongs to the identity, so two versions side by side remain two entries.
        QTest::newRow("other version") << QStringList{"DisplayName=sz:Foo", "DisplayVersion=sz:1", un}
                                       << QStringList{"DisplayName=sz:Foo", "DisplayVersion=sz:2", un}
                                       << QStringList{"HKLM:Foo", "HKLM32:Foo", "HKCU:Foo"};
        QTest::newRow("only 32-bit") << QStringList{} << QStringList{"DisplayName=sz:Foo", un}
                                     << QStringList{"HKLM32:Foo"};
    }
    void views_and_duplicates() {
        QFETCH(QStringList, in64);
        QFETCH(QStringList, in32);
        QFETCH(QStringList, keys);
        ProgramFreePc pc;
        if (!in64.isEmpty()) put64("Foo", in64);
        put(RegHive::LocalMachine, RegView::Wow64_32, "Foo", in32);
        // The user's entry has a name of its own, so it is not merged with either machine entry;
        // it is written only for rows that expect it.
        if (keys.contains("HKCU:Foo"))
            put(RegHive::CurrentUser, RegView::Native, "Foo",
                {"DisplayName=sz:Foo User", "UninstallString=sz:u.exe"});
        QStringList got;
        for (const App& a : read_desktop_apps())
            got << a.key;
        QCOMPARE(got, keys);
        auto app32 = find(read_desktop_apps(), "HKLM32:Foo");
        if (app32) {
            QCOMPARE(app32->reg_view, KEY_WOW64_32KEY);
            // The displayed path names the real place under WOW6432Node, while reg_subkey stays
            // without it, because the 32-bit flag in reg_view already leads there.
            QCOMPARE(
                app32->reg_path,
                QString("HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Foo"));
            QCOMPARE(app32->reg_subkey, QString::fromStdString(UNINSTALL) + "\\Foo");
        }
        auto user = find(read_desktop_apps(), "HKCU:Foo");
        if (user) {
            // The user's hive is read without a view flag, so the record holds 0.
            QCOMPARE(user->reg_view, 0);
            QCOMPARE(user->reg_hive, RegHive::CurrentUser);
            QCOMPARE(user->reg_path, "HKCU\\" + QString::fromStdString(UNINSTALL) + "\\Foo");
        }
    }

    // PowerShell writes a single result as a bare object and several as an array, so both have to
    // be read. Anything else gives an empty list and no error.
    void store_output_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("keys");
        const QString one =
            "{\"name\":\"Microsoft.ZuneVideo\",\"full\":\"Microsoft.ZuneVideo_1_x64__8we\",\"family\":"
            "\"Microsoft.ZuneVideo_8we\",\"publisher\":\"CN=Microsoft Corporation, O=Microsoft Corporation, "
            "L=Redmond, S=Washington, C=US\",\"version\":\"1\",\"location\":\"C:\\\\Program "
            "Files\\\\WindowsApps\\\\z\",\"display\":\"\",\"when\":\"2024-03-01T10:20:30.1234567Z\"}";
        QTest::newRow("one object") << "\r\n" + one + "\r\n"
                                    << QStringList{"appx:Microsoft.ZuneVideo_1_x64__8we"};
        // Of these six entries two remain: one needs a full name that is not empty, since the key
        // is built from it. The second has nothing but its two names and is still accepted.
        QTest::newRow("array")
            << "[" + one + ",{\"name\":\"A\",\"full\":\"A_1\"},{\"name\":\"nofull\"},{\"full\":\"\"},7,\"x\"]"
            << QStringList{"appx:Microsoft.ZuneVideo_1_x64__8we", "appx:A_1"};
        QTest::newRow("empty") << "  \r\n" << QStringList{};
        QTest::newRow("empty array") << "[]" << QStringList{};
        // An error message in place of the list must not stop the desktop programs from being
        // shown.
        QTest::newRow("not json") << "Get-AppxPackage : Access denied" << QStringList{};
        QTest::newRow("a bare number") << "42" << QStringList{};
    }
    void store_output() {
        QFETCH(QString, output);
        QFETCH(QStringList, keys);
        QStringList got;
        for (const App& a : parse_store_list(output))
            got << a.key;
        QCOMPARE(got, keys);
    }

    // The first package has neither a display name nor a readable publisher, the second has both
    // but no date, so between them they cover each fallback.
    void store_record() {
        const QString out =
            "[{\"name\":\"Microsoft.ZuneVideo\",\"full\":\"Microsoft.ZuneVideo_1_x64__8we\",\"family\":"
            "\"Microsoft.ZuneVideo_8we\",\"publisher\":\"CN=0a1b2c3d-4e5f-6789-abcd-ef0123456789\","
            "\"version\":\"10.1\",\"location\":\"C:\\\\Program "
            "Files\\\\WindowsApps\\\\z\",\"display\":\"\",\"when\":\"2024-03-01T10:20:30.1234567Z\"},"
            "{\"name\":\"Microsoft.BingWeather\",\"full\":\"W_1\",\"family\":\"W_f\",\"publisher\":\"CN="
            "Microsoft Corporation, O=Microsoft "
            "Corporation\",\"version\":\"4\",\"location\":\"\",\"display\":\"Weather\",\"when\":null}]";
        const QList<App> apps = parse_store_list(out);
        QCOMPARE(apps.size(), 2);
        const App& v = apps[0];
        // The display name is empty, so the name is made from the package name by the rules of
        // pretty_package().
        QCOMPARE(v.name, QString("Zune Video"));
        QCOMPARE(v.publisher, QString());
        QCOMPARE(v.version, QString("10.1"));
        QCOMPARE(v.kind, QString("Store"));
        QCOMPARE(v.package, QString("Microsoft.ZuneVideo_1_x64__8we"));
        QCOMPARE(v.family, QString("Microsoft.ZuneVideo_8we"));
        QCOMPARE(v.package_name, QString("Microsoft.ZuneVideo"));
        QCOMPARE(v.location, QString("C:\\Program Files\\WindowsApps\\z"));
        QVERIFY(v.installed);
        // The text has seven decimals, but QTime keeps milliseconds, so .1234567 becomes 123.
        QCOMPARE(*v.installed, QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30, 123), QTimeZone::utc()));
        // The store is addressed by the family name, which does not contain the version.
        QCOMPARE(v.store_link(), QString("ms-windows-store://pdp/?PFN=Microsoft.ZuneVideo_8we"));
        // The list gives no size, so it stays 0, and no registry place belongs to a package
        // either.
        QCOMPARE(v.size, qint64(0));
        QCOMPARE(v.reg_hive, std::nullopt);
        QCOMPARE(apps[1].name, QString("Weather"));
        QCOMPARE(apps[1].publisher, QString("Microsoft Corporation"));
        QVERIFY(!apps[1].installed);
    }

    // The whole inventory through the simulated PC's PowerShell.
    void list_apps_merges_and_sorts() {
        // Both sources in one list, ordered by name without regard to case.
        ProgramFreePc pc;
        // In small letters on purpose of the sorting: a comparison with case would put "zed"
        // behind "Zelto", yet it is expected before it.
        put64("Zed", {"DisplayName=sz:zed", "UninstallString=sz:z.exe"});
        put64("Weather", {"DisplayName=sz:Weather", "UninstallString=sz:w.exe"});
        put(RegHive::CurrentUser, RegView::Native, "Mine",
            {"DisplayName=sz:Zelto", "UninstallString=sz:C:\\Zelto\\u.exe", "InstallLocation=sz:C:\\Zelto"});
        // Frameworks and system packages are present on the PC but must not appear in the list;
        // each of these two has one of the marks that exclude it.
        QJsonObject framework = package("Microsoft.VCLibs", "VC Libs");
        framework["framework"] = true;
        QJsonObject system = package("Microsoft.Windows.ShellExperienceHost", "Shell");
        system["signature"] = "System";
        write_packages({package("Microsoft.BingWeather", "Weather"), package("Microsoft.Xbox.TCUI", ""),
                        framework, system});
        // The folder passed here is the install location of the last entry, which is therefore
        // blocked as the program itself.
        const QList<App> apps = list_apps("C:\\Zelto");
        QStringList got;
        for (const App& a : apps)
            got << a.key;
        // The two entries named Weather are not merged, as one is a desktop program and the other
        // a package; with equal names the desktop one stands first.
        QCOMPARE(got, (QStringList{"HKLM:Weather", "appx:Microsoft.BingWeather_1.0.0.0_x64__8wekyb3d8bbwe",
                                   "appx:Microsoft.Xbox.TCUI_1.0.0.0_x64__8wekyb3d8bbwe", "HKLM:Zed",
                                   "HKCU:Mine"}));
        QCOMPARE(apps[1].suggested, true);
        QCOMPARE(apps[1].publisher, QString("Maker Inc."));
        // Its display name was left empty, so sorting already has to use the derived name.
        QCOMPARE(apps[2].name, QString("Xbox TCUI"));
        QCOMPARE(apps[2].protection, QString("warn"));
        QCOMPARE(apps[4].protection, QString("block"));
    }

    void list_apps_without_powershell() {
        ProgramFreePc pc;
        put64("Foo", {"DisplayName=sz:Foo", "UninstallString=sz:f.exe"});
        // The package is installed, so its absence from the result can only come from the missing
        // PowerShell.
        write_packages({package("Microsoft.BingWeather", "Weather")});
        // The path is one of the simulated PC, so it is translated to the real file first. Should
        // the removal fail, the test stops here instead of passing or failing for another reason.
        QVERIFY(QFile::remove(host_path(powershell_exe())));
        const QList<App> apps = list_apps();
        QCOMPARE(apps.size(), 1);
        QCOMPARE(apps[0].key, QString("HKLM:Foo"));
    }

    void run_ps_outcomes() {
        // Two outcomes have to be kept apart: a script that ran and reported an error, and
        // PowerShell not running at all.
        ProgramFreePc pc;
        // A script the simulated PC does not know runs and fails with its words on the error output.
        PsResult r = run_ps("Write-Output 'ünïcode'", 30);
        // The script ran, so failure stays empty although the exit code is 1.
        QCOMPARE(r.failure, QString());
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("not available"));
        QVERIFY(QFile::remove(host_path(powershell_exe())));
        r = run_ps("Get-Date", 30);
        // Without the program there is no exit code to judge by, so failure has to carry a
        // message.
        QVERIFY(!r.failure.isEmpty());
    }

    // Measures real files below the top folder, does not follow links it meets on the way, and
    // reports through capped whether it had to stop early.
    void folder_size() {
        ProgramFreePc pc;
        make_file("C:\\Big\\a.bin", 100);
        make_file("C:\\Big\\sub\\b.bin", 20);
        make_file("C:\\Big\\sub\\deeper\\c.bin", 3);
        make_file("C:\\Elsewhere\\huge.bin", 5000);
        // A link to a folder and one to a file, both leading to 5000 bytes outside. Had either
        // been followed, the sum would be larger than expected.
        QVERIFY(QFile::link(host_path("C:\\Elsewhere"), host_path("C:\\Big\\link")));
        QVERIFY(QFile::link(host_path("C:\\Elsewhere\\huge.bin"), host_path("C:\\Big\\huge.lnk")));
        make_file("C:\\Big\\.hidden", 4000);
        // Starts as true, so the check below also shows that the function resets it.
        bool capped = true;
        // 100 + 20 + 3 bytes plus the 4000 of the hidden file make 4123.
        QCOMPARE(zelto::folder_size("C:\\Big", 6.0, &capped), qint64(4123));
        QVERIFY(!capped);
        // A spent budget stops after the first folder below the top: a floor, and it says so.
        make_file("C:\\Big\\other\\d.bin", 10000);
        // The budget is used up before the start, yet the files directly in the top folder are
        // counted: 100 + 4000 = 4100 is the least. Everything together would be 4123 + 10000 =
        // 14123, so a smaller result shows that something was left out. Which subfolder is visited
        // first is not fixed, hence the range.
        const qint64 floor = zelto::folder_size("C:\\Big", -1, &capped);
        QVERIFY(capped);
        QVERIFY2(floor >= 4100 && floor < 14123, qPrintable(QString::number(floor)));
        // A folder that does not exist has the size 0, and that is a complete answer, not a capped
        // one.
        QCOMPARE(zelto::folder_size("C:\\Missing", 6.0, &capped), qint64(0));
        QVERIFY(!capped);
        // A folder that is itself a link measures as nothing; one reached through a link is measured.
        QVERIFY(QFile::link(host_path("C:\\Big"), host_path("C:\\BigLink")));
        QCOMPARE(zelto::folder_size("C:\\BigLink"), qint64(0));
        // Just the last folder of the path is tested for being a link, so this one is measured as
        // usual: 20 + 3 = 23.
        QCOMPARE(zelto::folder_size("C:\\BigLink\\sub"), qint64(23));
    }
};

QTEST_GUILESS_MAIN(TstUninstallerInventory)
#include "tst_uninstaller_inventory.moc"
