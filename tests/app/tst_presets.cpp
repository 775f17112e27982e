// Presets and profile files: the choices they lay into the settings and the files they read and write.
#include "app/config.h"
#include "app/presets.h"
#include "app/shared.h"
#include "app/version.h"
#include "testlib/testlib.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace zelto;

namespace {

// Seven entries carry an id and the eighth has none, so every expected count in these tests tops
// out at seven. p1 and p29 share a category on purpose: the safe and laptop presets untick p29 but
// keep p1, which a choice made by category alone could not produce.
QJsonArray catalogue() {
    QJsonArray c;
    auto add = [&](const char* id, const char* cat) { c.append(QJsonObject{{"id", id}, {"cat", cat}}); };
    add("p1", "Performance");
    add("p29", "Performance");
    add("n6", "Network");
    add("d4", "Debloat");
    add("i4", "Input");
    add("x7", "Latency");
    add("x15", "Security");
    c.append(QJsonObject{{"name", "without id"}, {"cat", "Performance"}});
    return c;
}

// A value that is missing or not an array gives an empty list, and an element that is not text
// becomes an empty string. A comparison with a non-empty list therefore also proves that the key
// was there.
QStringList strings(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& x : v.toArray())
        out << x.toString();
    return out;
}

// Text that does not parse, or whose top level is not an object, comes back as an empty object
// without any error, so the literals handed in here have to be valid JSON.
QJsonObject obj(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the table for
// the slot of the same name; QFETCH then reads one row per run. Tests that touch settings or files
// create a TempMachine first and their Settings after it, so the machine is there before the
// settings and outlives them.
class TestPresets : public QObject {
    Q_OBJECT

private slots:
    void apply_preset_data();
    void apply_preset();
    void apply_preset_without_catalogue();
    void export_profile_keeps_known_ids();
    void written_file_format();
    void write_failure_is_raised();
    void round_trip();
    void read_profile_data();
    void read_profile();
    void import_profile_lists();
    void imported_ids_are_ids_only_data();
    void imported_ids_are_ids_only();
    void hostile_profile_files_data();
    void hostile_profile_files();
    void import_standby_data();
    void import_standby();
    void import_categories_preset_and_liveboost();
    void default_filename_data();
    void default_filename();
    void texts_are_cut_between_characters_data();
    void texts_are_cut_between_characters();
};

// In each row the length of skip plus ticked makes seven: safe unticks four and ticks three,
// competitive two and five. The entry without id counts on neither side. The skip lists are
// written in text order, where x15 comes before x7, because the test compares them with the stored
// list element by element.
void TestPresets::apply_preset_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("skip");
    QTest::addColumn<int>("ticked");
    QTest::newRow("safe") << "safe" << QStringList{"d4", "p29", "x15", "x7"} << 3;
    QTest::newRow("competitive") << "competitive" << QStringList{"d4", "x15"} << 5;
    QTest::newRow("laptop") << "laptop" << QStringList{"d4", "p29", "x15", "x7"} << 3;
    QTest::newRow("max") << "max" << QStringList() << 7;
}

void TestPresets::apply_preset() {
    QFETCH(QString, key);
    QFETCH(QStringList, skip);
    QFETCH(int, ticked);
    testing::TempMachine pc;
    Settings s;
    // n6 is the user's own opt-in. No row expects the preset to remove it or add to it, so the
    // last check shows that a preset writes the skip list and leaves the opt-in list alone.
    s.set("include_tweaks", QJsonArray{"n6"});
    // The namespace has to be spelled out: inside this class the plain name finds the test slot,
    // which hides the free function. The same goes for read_profile and default_filename below.
    PresetResult r = zelto::apply_preset(key, s, catalogue());
    QCOMPARE(r.categories, PRESETS()[key].categories);
    QCOMPARE(r.ticked, ticked);
    QCOMPARE(r.unticked, int(skip.size()));
    QCOMPARE(s.list("skip_tweaks"), skip);
    QCOMPARE(current(s), key);
    QCOMPARE(s.list("include_tweaks"), QStringList{"n6"});
}

void TestPresets::apply_preset_without_catalogue() {
    // Before the catalogue arrives a preset unticks nothing and ticks nothing: the user's own skip
    // list survives, and no preset is marked as in use.
    QJsonArray id_less{QJsonObject{{"name", "without id"}, {"cat", "Performance"}}};
    // An array with no entries and an array whose only entry lacks an id must behave alike;
    // checking only whether the array is empty would let the second case wipe the user's skip
    // list.
    for (const QJsonArray& empty : {QJsonArray(), id_less}) {
        testing::TempMachine pc;
        Settings s;
        s.set("skip_tweaks", QJsonArray{"p29", "x7"});
        s.set("include_tweaks", QJsonArray{"n6"});
        s.set("preset", "max");
        PresetResult r = zelto::apply_preset("safe", s, empty);
        // The categories of the preset are still reported although nothing is stored, so a caller
        // cannot take a filled categories list as a sign that the preset was applied. The two
        // counts of zero tell that.
        QCOMPARE(r.categories, PRESETS()["safe"].categories);
        QCOMPARE(r.ticked, 0);
        QCOMPARE(r.unticked, 0);
        QCOMPARE(s.list("skip_tweaks"), (QStringList{"p29", "x7"}));
        QCOMPARE(s.list("include_tweaks"), QStringList{"n6"});
        QCOMPARE(current(s), QString("max"));
    }

    // A key that names no preset gives an empty result even with a full catalogue, and the preset
    // already in use stays marked.
    testing::TempMachine pc;
    Settings s;
    s.set("preset", "max");
    PresetResult none = zelto::apply_preset("turbo", s, catalogue());
    QVERIFY(none.categories.isEmpty());
    QCOMPARE(current(s), QString("max"));
}

void TestPresets::export_profile_keeps_known_ids() {
    testing::TempMachine pc;
    Settings s;
    // gone1 and gone2 are not in the catalogue. They are left out when the catalogue is passed and
    // kept when it is empty, and in both cases the exported ids come out sorted, whatever order
    // they were stored in.
    s.set("skip_tweaks", QJsonArray{"x7", "gone1", "d4"});
    s.set("include_tweaks", QJsonArray{"p1", "gone2"});
    // The blank category is dropped, while the order of the others is kept: categories are not
    // sorted the way ids are.
    s.set("preset_categories", QJsonArray{"Performance", "", "Network"});
    // Only the switches under global go into a profile, as a flat object. The games part is keyed
    // by paths on this machine and stays behind.
    s.set("liveboost", obj(R"({"global":{"timer":true},"games":{"c:\\g.exe":{"timer":false}}})"));
    // A stored 0 is not exported as it stands; the profile carries 2048 in its place.
    s.set("liveboost_standby_mb", 0);

    // The name has blanks on both sides to show that it is trimmed, and the note is 20 characters
    // over the limit of 280.
    QJsonObject p = export_profile(s, catalogue(), "  My setup  ", QString(300, 'n'));
    QCOMPARE(p.value("kind").toString(), QString("zelto-profile"));
    QCOMPARE(p.value("version").toInt(), 1);
    QCOMPARE(p.value("app").toString(), QString(APP_VERSION));
    QCOMPARE(p.value("created").toString(), QDate::currentDate().toString("yyyy-MM-dd"));
    QCOMPARE(p.value("name").toString(), QString("My setup"));
    QCOMPARE(p.value("note").toString().size(), 280);
    QCOMPARE(strings(p.value("skip_tweaks")), (QStringList{"d4", "x7"}));
    QCOMPARE(strings(p.value("include_tweaks")), QStringList{"p1"});
    QCOMPARE(strings(p.value("categories")), (QStringList{"Performance", "Network"}));
    QCOMPARE(p.value("liveboost").toObject(), obj(R"({"timer":true})"));
    QCOMPARE(p.value("liveboost_standby_mb").toInt(), 2048);
    QCOMPARE(p.value("preset").toString(), QString());

    // With no catalogue yet every stored id goes out.
    QJsonObject all = export_profile(s, {});
    QCOMPARE(strings(all.value("skip_tweaks")), (QStringList{"d4", "gone1", "x7"}));
    QCOMPARE(strings(all.value("include_tweaks")), (QStringList{"gone2", "p1"}));
    QCOMPARE(all.value("name").toString(), QString());
}

void TestPresets::written_file_format() {
    testing::TempMachine pc;
    Settings s;
    s.set("skip_tweaks", QJsonArray{"d4"});
    QJsonObject p = export_profile(s, catalogue(), QString::fromUtf8("Caf\xc3\xa9 night"));
    // Nothing in this test creates the out folder before the write, so write_profile has to manage
    // with a path whose parent it has not been given ready-made.
    QString path = path_join(DIR(), "out", "mine.zelto");
    QCOMPARE(write_profile(path, p), path);
    QByteArray bytes = *read_bytes(path);
    // The file is plain UTF-8 without a byte-order mark, with line feeds only and one at the very
    // end, so the same profile has the same line ends on every platform.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("}\n") && !bytes.contains('\r'));
    QVERIFY(bytes.contains("\"name\": \"Caf\xc3\xa9 night\""));
    // QJsonObject keeps its keys sorted by name, so its own output would begin with app. This
    // order exists only because the writer lays the keys out itself, and switching to a plain
    // QJsonDocument dump would break it.
    QVERIFY2(bytes.startsWith("{\n  \"kind\": \"zelto-profile\",\n  \"version\": 1,\n  \"app\": "),
             bytes.constData());
    QStringList order{"kind",        "version",        "app",       "created",
                      "name",        "note",           "preset",    "categories",
                      "skip_tweaks", "include_tweaks", "liveboost", "liveboost_standby_mb"};
    // Starting at -1 makes one comparison cover both faults. The first key is found at offset 1,
    // just after the opening brace, and 1 > -1 passes; a missing key gives -1, which is never
    // greater than last.
    qsizetype last = -1;
    for (const QString& key : order) {
        // The line break and the two blanks in the pattern tie the match to a top-level key, so
        // the same word inside a value or a nested object is not mistaken for it.
        qsizetype at = bytes.indexOf("\n  \"" + key.toUtf8() + "\":");
        QVERIFY2(at > last, qPrintable(key));
        last = at;
    }
}

void TestPresets::write_failure_is_raised() {
    testing::TempMachine pc;
    // A folder already sits at the target path, so a file cannot be written there. The failure has
    // to arrive as a std::runtime_error and not as a return value, since write_profile returns the
    // path on success.
    QString folder = path_join(DIR(), "taken");
    QVERIFY(make_dirs(folder));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             write_profile(folder, QJsonObject{{"kind", "zelto-profile"}}));
}

void TestPresets::round_trip() {
    testing::TempMachine pc;
    QString path = path_join(DIR(), "shared.zelto");
    {
        // The inner block ends the sender's Settings before the file is read, so what follows can
        // only come from the file.
        Settings s;
        s.set("skip_tweaks", QJsonArray{"x7", "d4"});
        s.set("include_tweaks", QJsonArray{"n6"});
        s.set("preset", "competitive");
        s.set("preset_categories", QJsonArray{"Performance", "Latency"});
        s.set("liveboost", obj(R"({"global":{"timer":true,"bg_close":false}})"));
        s.set("liveboost_standby_mb", 4096);
        write_profile(path, export_profile(s, catalogue(), "Friend"));
    }
    ProfileRead read = zelto::read_profile(path);
    QVERIFY2(read.profile, qPrintable(read.message));
    QCOMPARE(read.message, QString());

    // A second machine plays the friend who receives the profile. It is set up after the file has
    // been read, because DIR() was used for the path while the first machine was the current one.
    testing::TempMachine other;
    Settings s;
    // Import replaces the global switches as a whole and does not merge them: sys_dnd is gone
    // afterwards. The per-game entries belong to the receiver and survive.
    s.set("liveboost", obj(R"({"global":{"sys_dnd":false},"games":{"k":{"timer":true}}})"));
    ImportSummary sum = import_profile(*read.profile, s, catalogue());
    QCOMPARE(sum.name, QString("Friend"));
    QCOMPARE(sum.from, QString(APP_VERSION));
    QCOMPARE(sum.excluded, 2);
    QCOMPARE(sum.opt_in, 1);
    QCOMPARE(sum.dropped, 0);
    QCOMPARE(s.list("skip_tweaks"), (QStringList{"d4", "x7"}));
    QCOMPARE(s.text("preset"), QString("competitive"));
    QCOMPARE(s.list("preset_categories"), (QStringList{"Performance", "Latency"}));
    QCOMPARE(s.number("liveboost_standby_mb"), 4096.0);
    QCOMPARE(s.object("liveboost"),
             obj(R"({"global":{"timer":true,"bg_close":false},"games":{"k":{"timer":true}}})"));
}

void TestPresets::read_profile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message"); // empty: accepted; "*" prefix: begins with
    const QString not_profile = "That is not an Zelto profile.";
    const QString newer = "That profile was made by a newer version of Zelto. Update Zelto and try again.";
    // A missing or empty version is accepted like version 1. A number above 1 is refused as newer,
    // also when written as text, and anything that cannot be read as a number means the file is no
    // profile at all.
    QTest::newRow("version 1") << QByteArray(R"({"kind":"zelto-profile","version":1})") << "";
    QTest::newRow("no version") << QByteArray(R"({"kind":"zelto-profile"})") << "";
    QTest::newRow("empty version") << QByteArray(R"({"kind":"zelto-profile","version":""})") << "";
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"kind\":\"zelto-profile\",\"version\":1}")
                                     << "";
    QTest::newRow("version 2") << QByteArray(R"({"kind":"zelto-profile","version":2})") << newer;
    QTest::newRow("version 2 as text") << QByteArray(R"({"kind":"zelto-profile","version":"2"})") << newer;
    QTest::newRow("version a word") << QByteArray(R"({"kind":"zelto-profile","version":"two"})")
                                    << not_profile;
    QTest::newRow("version a list") << QByteArray(R"({"kind":"zelto-profile","version":[1]})") << not_profile;
    QTest::newRow("other kind") << QByteArray(R"({"kind":"other-profile","version":1})") << not_profile;
    QTest::newRow("no kind") << QByteArray(R"({"version":1})") << not_profile;
    QTest::newRow("a list") << QByteArray(R"([{"kind":"zelto-profile"}])") << not_profile;
    QTest::newRow("a lone text") << QByteArray(R"("zelto-profile")") << not_profile;
    // The part in brackets is the reader's own detail and may differ between platforms, so only
    // the start and the end of the message are fixed.
    QTest::newRow("broken JSON") << QByteArray(R"({"kind":)") << "*That file could not be read (";
    // Empty content stands for a file that does not exist: the test writes nothing in that case. A
    // file that exists but has no bytes is covered by the hostile files.
    QTest::newRow("no file") << QByteArray() << "*That file could not be read (";
}

void TestPresets::read_profile() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    testing::TempMachine pc;
    QString path = path_join(DIR(), "in.zelto");
    if (!content.isEmpty()) QVERIFY(write_bytes(path, content));
    ProfileRead r = zelto::read_profile(path);
    if (message.isEmpty()) {
        QVERIFY2(r.profile, qPrintable(r.message));
        QCOMPARE(r.message, QString());
    } else if (message.startsWith('*')) {
        QVERIFY(!r.profile);
        QVERIFY2(r.message.startsWith(message.mid(1)) && r.message.endsWith(")."), qPrintable(r.message));
    } else {
        QVERIFY(!r.profile);
        QCOMPARE(r.message, message);
    }
}

void TestPresets::import_profile_lists() {
    testing::TempMachine pc;
    Settings s;
    s.set("skip_tweaks", QJsonArray{"p1"});
    // Only unknown and zz count as dropped, which makes 2. The repeated x7 is merged, and the 5
    // and the null are passed over, without adding to that count. The numeric app must still come
    // out as the text 7.
    QJsonObject p = obj(R"({"kind":"zelto-profile","name":"N","note":"x",
        "skip_tweaks":["x7","x7","unknown",5,null,"d4"],"include_tweaks":["n6","zz"],"app":7})");
    ImportSummary sum = import_profile(p, s, catalogue());
    QCOMPARE(s.list("skip_tweaks"), (QStringList{"d4", "x7"}));
    QCOMPARE(s.list("include_tweaks"), QStringList{"n6"});
    QCOMPARE(sum.excluded, 2);
    QCOMPARE(sum.opt_in, 1);
    QCOMPARE(sum.dropped, 2);
    QCOMPARE(sum.from, QString("7"));

    // With no catalogue nothing can be checked, so the tweak choices stay as they are; only the
    // entries that are no id at all count as dropped.
    s.set("skip_tweaks", QJsonArray{"p29"});
    s.set("include_tweaks", QJsonArray{"x15", "i4"});
    // The entries p1,p2 and -rf do not have the form of an id and make up the dropped count of 2.
    // The word unknown has the right form, and without a catalogue nobody can say that it is
    // wrong, so it is not counted.
    QJsonObject odd = obj(R"({"skip_tweaks":["x7","p1,p2","unknown"],"include_tweaks":["-rf","n6"]})");
    ImportSummary blind = import_profile(odd, s, {});
    QCOMPARE(s.list("skip_tweaks"), QStringList{"p29"});
    QCOMPARE(s.list("include_tweaks"), (QStringList{"x15", "i4"}));
    // These counts describe the lists that stay in force, one skipped and two opted in, not the
    // lists in the file. The opt-in list also keeps its unsorted order, which shows that it was
    // not rewritten.
    QCOMPARE(blind.excluded, 1);
    QCOMPARE(blind.opt_in, 2);
    QCOMPARE(blind.dropped, 2);

    // Missing lists replace the user's with empty ones; long texts are cut.
    ImportSummary bare = import_profile(QJsonObject{{"name", QString(100, 'a')}}, s, catalogue());
    QCOMPARE(s.list("skip_tweaks"), QStringList());
    QCOMPARE(bare.name.size(), 60);
    QCOMPARE(bare.dropped, 0);
}

// An id is an ASCII letter followed by ASCII letters or digits, and nothing else. Entries are not
// trimmed or repaired: x7 with a blank after it is dropped, not turned into x7.
void TestPresets::imported_ids_are_ids_only_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("kept");
    QTest::newRow("an id") << "x7" << true;
    QTest::newRow("capitals and digits") << "Ab12" << true;
    QTest::newRow("comma") << "p1,p2" << false;
    QTest::newRow("trailing blank") << "x7 " << false;
    QTest::newRow("blank inside") << "x 7" << false;
    QTest::newRow("quotes") << "\"x7\"" << false;
    QTest::newRow("leading dash") << "-ZeAudit" << false;
    QTest::newRow("line break") << "x7\n" << false;
    QTest::newRow("semicolon") << "x7;calc" << false;
    QTest::newRow("leading digit") << "7x" << false;
    QTest::newRow("underscore") << "x_7" << false;
    // The literal is split because a hex escape takes in every hex digit that follows, so a 7
    // written directly after a9 would become part of the escape.
    QTest::newRow("letter outside ASCII") << QString::fromUtf8("\xc3\xa9"
                                                               "7")
                                          << false;
    QTest::newRow("empty") << "" << false;
}

void TestPresets::imported_ids_are_ids_only() {
    // Even a catalogue that lists the odd id (a tampered cache) does not let it through.
    QFETCH(QString, id);
    QFETCH(bool, kept);
    testing::TempMachine pc;
    Settings s;
    QJsonArray c = catalogue();
    // Listing the id in the catalogue takes the unknown-id check out of play, so a refusal can
    // only come from the form of the id. It stands in both lists of the profile, hence 2 dropped.
    c.append(QJsonObject{{"id", id}, {"cat", "Performance"}});
    ImportSummary sum = import_profile(
        QJsonObject{{"skip_tweaks", QJsonArray{id}}, {"include_tweaks", QJsonArray{id}}}, s, c);
    QCOMPARE(s.list("skip_tweaks"), kept ? QStringList{id} : QStringList());
    QCOMPARE(s.list("include_tweaks"), kept ? QStringList{id} : QStringList());
    QCOMPARE(sum.dropped, kept ? 0 : 2);
}

void TestPresets::hostile_profile_files_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("refused");  // the start of the message; empty when read
    QTest::addColumn<QStringList>("skip"); // skip_tweaks after importing what was read
    // The head ends in a comma, so each row that uses it adds at least one more member and the
    // closing brace.
    const QByteArray head = R"({"kind":"zelto-profile","version":1,)";
    const QString unreadable = "That file could not be read (";
    const QString not_profile = "That is not an Zelto profile.";

    // q0 to q99999 all have the form of an id but are not in the catalogue. Each brings its own
    // comma, which is why the real id d4 has to close the list.
    QByteArray many_ids;
    for (int i = 0; i < 100000; ++i)
        many_ids += "\"q" + QByteArray::number(i) + "\",";
    QTest::newRow("a hundred thousand unknown ids") << head + R"("skip_tweaks":[)" + many_ids + R"("d4"]})"
                                                    << "" << QStringList{"d4"};
    QTest::newRow("a name of eight million characters")
        << head + R"("name":")" + QByteArray(8 << 20, 'n') + R"(","note":")" + QByteArray(1 << 20, 'o') +
               R"("})"
        << "" << QStringList();
    QTest::newRow("eight megabytes of noise") << QByteArray(8 << 20, '\x9c') << unreadable << QStringList();
    // The parser has to stop at its nesting limit and report an error; following every bracket
    // would use up the stack.
    QTest::newRow("nested far too deep") << QByteArray(200000, '[') << unreadable << QStringList();
    QTest::newRow("empty file") << QByteArray("") << unreadable << QStringList();
    // The length is given because a QByteArray made from a bare pointer ends at the first NUL. 26
    // bytes are the 24 of the object and two NULs, and bytes after the closing brace make the file
    // unreadable.
    QTest::newRow("NUL bytes") << QByteArray("{\"kind\":\"zelto-profile\"}\0\0\0", 26) << unreadable
                               << QStringList();
    QTest::newRow("UTF-16 text") << QByteArray("\xff\xfe{\0}\0", 6) << unreadable << QStringList();
    QTest::newRow("two objects") << QByteArray(R"({"kind":"zelto-profile"}{"kind":"zelto-profile"})")
                                 << unreadable << QStringList();
    QTest::newRow("kind a number") << QByteArray(R"({"kind":1,"version":1})") << not_profile << QStringList();
    QTest::newRow("kind in capitals")
        << QByteArray(R"({"kind":"ZELTO-PROFILE"})") << not_profile << QStringList();
    // A number beyond any integer is treated as no version at all, so the message is the one for a
    // file that is no profile, not the one asking for an update.
    QTest::newRow("version far too large")
        << QByteArray(R"({"kind":"zelto-profile","version":1e300})") << not_profile << QStringList();
    QTest::newRow("version an object")
        << QByteArray(R"({"kind":"zelto-profile","version":{"v":1}})") << not_profile << QStringList();
    // This name has 65 characters, so the cut at 60 applies here too and takes off the last five.
    QTest::newRow("markup in the name")
        << head + R"("name":"<b>Pro</b><img src=x onerror=alert(1)><a href='file:///C:/'>x</a>"})"
        << "" << QStringList();
    // The third entry is a single string with quotes inside it, not two entries. Of the four only
    // the bare x7 has the form of an id, and the whole string is dropped each time, not just the
    // part after the blank or comma.
    QTest::newRow("ids with commas and switches")
        << head + R"("skip_tweaks":["p1,p29","d4 -ZeAudit","x7\" -ZeOnly \"p1","x7"],
                     "include_tweaks":["n6,-ZeAllowNoRestorePoint"]})"
        << "" << QStringList{"x7"};
    QTest::newRow("lists of the wrong type")
        << head + R"("skip_tweaks":"p1,x7","include_tweaks":{"p1":true},"categories":"Security",
                     "liveboost":"all","liveboost_standby_mb":[4096],"preset":["max"]})"
        << "" << QStringList();
}

void TestPresets::hostile_profile_files() {
    QFETCH(QByteArray, content);
    QFETCH(QString, refused);
    QFETCH(QStringList, skip);
    testing::TempMachine pc;
    QString path = path_join(DIR(), "from-a-stranger.zelto");
    QVERIFY(write_bytes(path, content));
    ProfileRead r = zelto::read_profile(path);
    // A refused file has no profile to import, so the row ends here and its skip column is not
    // looked at.
    if (!refused.isEmpty()) {
        QVERIFY(!r.profile);
        QVERIFY2(r.message.startsWith(refused), qPrintable(r.message.left(200)));
        return;
    }
    QVERIFY2(r.profile, qPrintable(r.message.left(200)));
    Settings s;
    // These values differ from what the files ask for, so an untouched setting can be told from an
    // imported one. p1 must vanish in every row that is read, because a skip list that is missing
    // or of the wrong type counts as an empty one.
    s.set("skip_tweaks", QJsonArray{"p1"});
    s.set("preset_categories", QJsonArray{"Network"});
    s.set("liveboost_standby_mb", 1024);
    ImportSummary sum = import_profile(*r.profile, s, catalogue());
    QCOMPARE(s.list("skip_tweaks"), skip);
    QVERIFY(sum.name.size() <= 60 && sum.note.size() <= 280);
    const QSet<QString> known{"p1", "p29", "n6", "d4", "i4", "x7", "x15"};
    for (const QString& id : s.list("include_tweaks"))
        QVERIFY2(known.contains(id), qPrintable(id));
    // What is not a list or a switch table leaves those settings as they were.
    QCOMPARE(s.list("preset_categories"), QStringList{"Network"});
    QCOMPARE(s.number("liveboost_standby_mb"), 1024.0);
    // Markup stays plain text here; showing it escaped is the presets card's part.
    if (QTest::currentDataTag() == QByteArray("markup in the name"))
        QCOMPARE(sum.name,
                 QString("<b>Pro</b><img src=x onerror=alert(1)><a href='file:///C:/'>x</a>").left(60));
}

// Values from 256 to 32768 are taken, both ends included. Anything else is ignored and not
// clamped: 32769 leaves the stored 1024 in place and does not become 32768.
void TestPresets::import_standby_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("stored");
    QTest::newRow("255 ignored") << QJsonValue(255) << 1024;
    QTest::newRow("256 taken") << QJsonValue(256) << 256;
    QTest::newRow("4096 taken") << QJsonValue(4096) << 4096;
    QTest::newRow("decimals cut") << QJsonValue(4096.9) << 4096;
    QTest::newRow("32768 taken") << QJsonValue(32768) << 32768;
    QTest::newRow("32769 ignored") << QJsonValue(32769) << 1024;
    QTest::newRow("a word ignored") << QJsonValue("lots") << 1024;
    QTest::newRow("missing") << QJsonValue() << 1024;
}

void TestPresets::import_standby() {
    QFETCH(QJsonValue, value);
    QFETCH(int, stored);
    testing::TempMachine pc;
    Settings s;
    s.set("liveboost_standby_mb", 1024);
    QJsonObject p{{"kind", "zelto-profile"}};
    // A null value in the table means that the key is left out of the profile, so that row tests a
    // missing member and not an explicit null.
    if (!value.isNull()) p.insert("liveboost_standby_mb", value);
    import_profile(p, s, catalogue());
    QCOMPARE(s.number("liveboost_standby_mb"), double(stored));
}

void TestPresets::import_categories_preset_and_liveboost() {
    testing::TempMachine pc;
    Settings s;
    s.set("preset_categories", QJsonArray{"Network"});
    s.set("preset", "max");
    s.set("liveboost", obj(R"({"global":{"timer":true},"games":{"k":{"timer":true}}})"));

    // Three kinds of unusable input end differently. Categories with no accepted entry leave the
    // stored list alone, a list in place of the liveboost object leaves the switches alone, but an
    // unknown preset name clears the stored one.
    ImportSummary none =
        import_profile(obj(R"({"categories":["Gaming"],"preset":"turbo","liveboost":[1]})"), s, catalogue());
    QVERIFY(none.categories.isEmpty());
    QCOMPARE(s.list("preset_categories"), QStringList{"Network"});
    QCOMPARE(s.text("preset"), QString());
    QCOMPARE(s.object("liveboost").value("global").toObject(), obj(R"({"timer":true})"));

    // Accepted categories keep the order of the file. Switch values are turned into true or false,
    // so 1 becomes true and the empty text false, while rm_rf, which is no known switch, is left
    // out.
    ImportSummary some =
        import_profile(obj(R"({"categories":["Gaming","Security",3,"Performance"],"preset":"laptop",
                "liveboost":{"timer":1,"cpu_sets":false,"rm_rf":true,"net_qos":""}})"),
                       s, catalogue());
    QCOMPARE(some.categories, (QStringList{"Security", "Performance"}));
    QCOMPARE(s.list("preset_categories"), (QStringList{"Security", "Performance"}));
    QCOMPARE(s.text("preset"), QString("laptop"));
    QCOMPARE(
        s.object("liveboost"),
        obj(R"({"global":{"timer":true,"cpu_sets":false,"net_qos":false},"games":{"k":{"timer":true}}})"));
}

// The name is trimmed and put in lower case, blanks become hyphens, and what is not a letter,
// digit, hyphen or underscore is dropped. In the second row the blank, hyphen and blank between
// lag and 2 give three hyphens in a row. If nothing is left, zelto-profile is used.
void TestPresets::default_filename_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("capitals, blanks, punctuation") << "My Best Setup! (v2.0)"
                                                   << "my-best-setup-v20.zelto";
    QTest::newRow("keeps hyphens and underscores") << "  low_lag - 2 "
                                                   << "low_lag---2.zelto";
    QTest::newRow("path separators dropped") << "..\\..\\evil/name"
                                             << "evilname.zelto";
    QTest::newRow("only punctuation") << "?!*"
                                      << "zelto-profile.zelto";
    QTest::newRow("no name") << ""
                             << "zelto-profile.zelto";
}

void TestPresets::default_filename() {
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(zelto::default_filename(name), file);
}

void TestPresets::texts_are_cut_between_characters_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("kept_name");
    QTest::addColumn<QString>("kept_note");
    const QString face = QString::fromUtf8("\xf0\x9f\x98\x80"); // U+1F600, two UTF-16 units
    const QString clef = QString::fromUtf8("\xf0\x9d\x84\x9e"); // U+1D11E
    // The name holds 60 characters up to and including the emoji but 61 UTF-16 units, so a plain
    // left(60) would keep half of the pair. The note does the same at 280 characters and 281
    // units.
    QTest::newRow("an emoji as the 60th character")
        << QString(59, 'a') + face + "b" << QString(279, 'n') + clef + "z" << QString(59, 'a') + face
        << QString(279, 'n') + clef;
    QTest::newRow("only emoji") << face.repeated(61) << clef.repeated(281) << face.repeated(60)
                                << clef.repeated(280);
    QTest::newRow("short texts stay whole") << "Caf" + face << clef << "Caf" + face << clef;
}

// Names and notes are cut at 60 and 280 characters, never inside a surrogate pair: what is
// written and what is read back is whole text, a character beyond the Basic Multilingual Plane
// counting as one.
void TestPresets::texts_are_cut_between_characters() {
    QFETCH(QString, name);
    QFETCH(QString, note);
    QFETCH(QString, kept_name);
    QFETCH(QString, kept_note);
    testing::TempMachine pc;
    Settings s;
    QJsonObject p = export_profile(s, catalogue(), name, note);
    QCOMPARE(p.value("name").toString(), kept_name);
    QCOMPARE(p.value("note").toString(), kept_note);
    QString path = write_profile(path_join(DIR(), "cut.zelto"), p);
    ProfileRead r = zelto::read_profile(path);
    QVERIFY(r.profile);
    QCOMPARE(r.profile->value("name").toString(), kept_name);
    // Import gets the full texts here, not the ones export has already shortened, so its own cut
    // is tested. A profile made elsewhere may carry texts of any length.
    ImportSummary sum = import_profile(QJsonObject{{"kind", "zelto-profile"}, {"name", name}, {"note", note}},
                                       s, catalogue());
    QCOMPARE(sum.name, kept_name);
    QCOMPARE(sum.note, kept_note);
    // back() needs a text that is not empty, which holds because every row has a name.
    QVERIFY(!sum.name.back().isHighSurrogate());
}

// The tests show no windows, so the guiless main runs them on a QCoreApplication and needs no
// display. The moc file has to be included after it because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestPresets)
#include "tst_presets.moc"
