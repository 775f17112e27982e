// The tweak catalogue: tiers, facts, plain texts, the tweak record, pre-checks and statuses.
#include "app/config.h"
#include "app/shared.h"
#include "app/tweak_text.h"
#include "app/tweaks/catalog.h"
#include "app/tweaks/facts.h"
#include "app/tweaks/model.h"
#include "app/tweaks/runner.h"
#include "app/tweaks/tiers.h"
#include "testlib/testlib.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace zelto;
using namespace zelto::tweaks;

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object and no
// error, so a typo in a test row shows up only as an entry without fields.
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

QSet<QString> set_of(const QString& spaced) {
    QStringList l = spaced.split(' ', Qt::SkipEmptyParts);
    return QSet<QString>(l.begin(), l.end());
}

// The reverse of tier_of: it scans the whole JUDGED table, so an id that is there but missing from
// a test row is noticed too.
QSet<QString> ids_of_tier(const QString& tier) {
    QSet<QString> out;
    for (auto it = JUDGED().begin(); it != JUDGED().end(); ++it)
        if (it->tier == tier) out.insert(it.key());
    return out;
}

// Builds each tweak from its id alone; what the tables know about the id is filled in by build,
// while fields such as the name stay at their defaults.
QHash<QString, Tweak> catalogue_tweaks(const QStringList& ids) {
    QHash<QString, Tweak> out;
    for (const QString& id : ids)
        out.insert(id, build(QJsonObject{{"id", id}}));
    return out;
}

// Makes a folder refuse new files, also for root (through the immutable flag); false when this
// machine cannot.
bool lock_folder(const QString& host_dir) {
    // Taking away the write permission stops an ordinary user but not root, so the probe finds out
    // which of the two is running. If the probe still opens, only the immutable flag can do the
    // job.
    QFile::setPermissions(host_dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile probe(host_dir + "/probe");
    if (!probe.open(QIODevice::WriteOnly)) return true;
    probe.close();
    // The probe has to go before the flag is set, because an immutable folder refuses deletions as
    // well as new files.
    probe.remove();
    // A chattr that is absent or cannot start gives a negative code from execute, so it counts as
    // a failure just like a non-zero exit.
    return QProcess::execute("chattr", {"+i", host_dir}) == 0;
}

void unlock_folder(const QString& host_dir) {
    // The flag comes off first, since permissions of an immutable folder cannot be changed. The
    // exit code is ignored because lock_folder may have succeeded without setting the flag.
    QProcess::execute("chattr", {"-i", host_dir});
    QFile::setPermissions(host_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table, and the slot of
// the same name without the ending runs once for each row, reading it with QFETCH, whose variable
// names and types must match the columns. A failed check returns from the slot at once, so steps
// after it do not run.
class TestTweaks : public QObject {
    Q_OBJECT

private slots:
    void tier_table_data();
    void tier_table();
    void tables_agree_with_each_other();
    void annotate_data();
    void annotate();
    void annotate_twice_and_empty();
    void legacy_skip_data();
    void legacy_skip();
    void plain_texts_data();
    void plain_texts();
    void category_labels_data();
    void category_labels();
    void build_and_verifier_data();
    void build_and_verifier();
    void problems_of_unknown_entries();
    void precheck_data();
    void precheck();
    void judge_data();
    void judge();
    void to_revert_sorts_by_character_code();
    void failed_rows_data();
    void failed_rows();
    void record_writes_the_status_file();
    void record_into_unwritable_folder_keeps_earlier_file();
    void load_rejects_data();
    void load_rejects();
};

// The rows list the full membership of each tier, not samples. A tweak that is added or moved
// needs its row changed here, and an added one also changes the counts in
// tables_agree_with_each_other.
void TestTweaks::tier_table_data() {
    QTest::addColumn<QString>("tier");
    QTest::addColumn<QString>("ids");
    QTest::newRow("T1") << "T1"
                        << "p2 p14 p19 p20 p24 p32 p33";
    QTest::newRow("T2")
        << "T2"
        << "d1 d5 d6 d7 d8 d9 d12 d14 d15 d16 d17 d18 d19 i4 i5 i6 i8 i9 n4 n8 p4 p5 p7 p8 p12 "
           "p21 p22 p25 p29 p35 p36 p38 p39 x6 x15 x23 x28 x34 x38";
    QTest::newRow("T3")
        << "T3"
        << "d2 d3 d4 d10 d11 d13 i2 i3 i7 m3 n1 n2 n3 n5 n6 n7 p1 p6 p9 p10 p11 p13 p15 p16 p17 "
           "p18 p23 p26 p27 p30 p34 p37 x1 x2 x3 x4 x5 x7 x8 x9 x12 x16 x17 x18 x22 x24 x25 x26 "
           "x27 x30 x32 x35 x36 x37 x40 x43";
    QTest::newRow("T4 never found") << "T4"
                                    << "";
}

void TestTweaks::tier_table() {
    QFETCH(QString, tier);
    QFETCH(QString, ids);
    // Comparing sets catches both missing and surplus ids in JUDGED; the loop then checks that
    // tier_of gives the same answer as the table.
    QCOMPARE(ids_of_tier(tier), set_of(ids));
    for (const QString& id : set_of(ids))
        QCOMPARE(tier_of(id), tier);
}

void TestTweaks::tables_agree_with_each_other() {
    // The sum of the tier rows above: 7 in T1, 39 in T2 and 56 in T3 make 102, which leaves none
    // for T4.
    QCOMPARE(JUDGED().size(), 102);
    for (const QString& id : REMOVED_IDS()) {
        QVERIFY2(!JUDGED().contains(id), qPrintable(id));
        QCOMPARE(tier_of(id), QString());
    }
    QCOMPARE(RESTART().size(), 25);
    QCOMPARE(ONE_WAY().size(), 6);
    QCOMPARE(RECORDED().size(), 96);
    // No overlap here and the union below together mean that each judged id is either recorded or
    // one-way, never both and never neither: 96 + 6 = 102.
    QVERIFY(!RECORDED().intersects(ONE_WAY()));
    QSet<QString> judged(JUDGED().keyBegin(), JUDGED().keyEnd());
    QCOMPARE(RECORDED() + ONE_WAY(), judged);
    // Given a set, contains is a subset test: each restart-bound id must also be judged.
    QVERIFY(judged.contains(RESTART()));
    // Needing a restart and being one-way are independent properties, and x37 has both. A row of
    // build_and_verifier_data relies on this.
    QVERIFY(RESTART().contains("x37") && ONE_WAY().contains("x37"));

    // One sentence for every tweak but p38, and every row keeps the rules.
    QSet<QString> summarised(SUMMARY().keyBegin(), SUMMARY().keyEnd());
    QCOMPARE(summarised, judged - QSet<QString>{"p38"});
    QList<Tweak> all;
    for (const QString& id : judged) {
        all << build(QJsonObject{{"id", id}});
        QVERIFY2(!JUDGED()[id].mechanism.isEmpty() && !JUDGED()[id].verify.isEmpty(), qPrintable(id));
        QVERIFY2(!SUMMARY().value(id).isEmpty() || id == "p38", qPrintable(id));
    }
    // The ids come out of a QSet in no fixed order, which does not matter as long as the expected
    // list is empty.
    QCOMPARE(problems(all), QStringList());
}

// The optin column holds the value expected after annotate, which can differ from the one in the
// entry.
void TestTweaks::annotate_data() {
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("tier");
    QTest::addColumn<bool>("optin");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("mechanism");
    // For an id without a tier, annotate has no ground to decide on opt-in, so the value sent with
    // the entry survives.
    QTest::newRow("unknown id keeps engine opt-in") << obj(R"({"id":"z99","optin":true})") << "" << true << ""
                                                    << "";
    QTest::newRow("removed id") << obj(R"({"id":"x20","optin":false})") << "" << false << ""
                                << "";
    QTest::newRow("no id") << obj(R"({"name":"x"})") << "" << false << ""
                           << "";
    QTest::newRow("reworked x24") << obj(R"({"id":"x24"})") << "T3" << true << "Legacy"
                                  << "Chrome background extras off. Safe Browsing is no longer touched.";
    QTest::newRow("reworked p34") << obj(R"({"id":"p34"})") << "T3" << true << "Legacy"
                                  << "Engine.ini overrides for single-player Unreal games. Never Fortnite or "
                                     "Valorant.";
    // T3 forces opt-in: the entry says false and the result is true. The two reworked rows get
    // true without sending the field at all.
    QTest::newRow("legacy sent without opt-in")
        << obj(R"({"id":"p1","optin":false})") << "T3" << true << "Legacy"
        << "Activates Ultimate Performance (or High performance).";
    QTest::newRow("T1 keeps engine opt-in")
        << obj(R"({"id":"p14","optin":true})") << "T1" << true << "Measured"
        << "Memory Integrity (VBS/HVCI) off, hypervisor off at boot.";
    QTest::newRow("T2 stays not opt-in")
        << obj(R"({"id":"x15","optin":false})") << "T2" << false << "Documented"
        << "Spectre/Meltdown mitigations off (also writes VBS keys).";
}

void TestTweaks::annotate() {
    QFETCH(QJsonObject, entry);
    QFETCH(QString, tier);
    QFETCH(bool, optin);
    QFETCH(QString, word);
    QFETCH(QString, mechanism);
    QJsonArray catalog{entry};
    // The qualifier is needed, because inside this method the plain name would find the test slot
    // itself. The same holds for the other slots that share a name with the function they test.
    QJsonArray& same = tweaks::annotate(catalog);
    // Equal addresses prove that annotate edits the caller's array in place and returns a
    // reference to it, not a copy.
    QCOMPARE(&same, &catalog);
    QJsonObject e = catalog.at(0).toObject();
    QCOMPARE(e.value("tier").toString(), tier);
    QCOMPARE(e.value("legacy").toBool(), tier == "T3");
    QCOMPARE(e.value("optin").toBool(), optin);
    QCOMPARE(e.value("tier_word").toString(), word);
    QCOMPARE(e.value("tier_text").toString(), TIER_TEXT().value(tier).line);
    QCOMPARE(e.value("mechanism").toString(), mechanism);
    if (tier == "T3") QCOMPARE(e.value("tier_text").toString(), QString(LEGACY_NOTE));
    // A missing key reads as an empty string in the checks above, so only this line proves that
    // the keys are written for entries without a tier too.
    QVERIFY(e.contains("tier") && e.contains("tier_word") && e.contains("mechanism"));
}

void TestTweaks::annotate_twice_and_empty() {
    // The bare number stands among the objects to show that annotate leaves an element that is not
    // an object as it is, without dropping or replacing it.
    QJsonArray catalog{obj(R"({"id":"p2","optin":false})"), obj(R"({"id":"p1"})"), QJsonValue(7)};
    tweaks::annotate(catalog);
    // This copy keeps the state after the first pass, since Qt containers detach when one side is
    // changed. The opt-in forced on p1 must not shift again in the second pass.
    QJsonArray once = catalog;
    tweaks::annotate(catalog);
    QCOMPARE(catalog, once);
    QCOMPARE(catalog.at(2), QJsonValue(7));
    QJsonArray empty;
    QVERIFY(tweaks::annotate(empty).isEmpty());
}

void TestTweaks::legacy_skip_data() {
    QTest::addColumn<QStringList>("include");
    QTest::addColumn<QStringList>("skipped");
    QTest::newRow("nothing opted in") << QStringList() << QStringList{"p1", "d4", "x24"};
    // Opting in p2 has no effect because it is T1 and was not going to be skipped. The result
    // follows the catalogue order, not the order of include.
    QTest::newRow("some opted in") << QStringList{"d4", "p2"} << QStringList{"p1", "x24"};
    QTest::newRow("every legacy opted in") << QStringList{"x24", "p1", "d4"} << QStringList();
}

void TestTweaks::legacy_skip() {
    QFETCH(QStringList, include);
    QFETCH(QStringList, skipped);
    QJsonArray catalog{obj(R"({"id":"p1"})"), obj(R"({"id":"p2"})"), obj(R"({"id":"d4"})"),
                       obj(R"({"id":"zz"})"), obj(R"({"id":"x24"})")};
    // This has to run before legacy_skip, which goes by what annotate wrote into the entries and
    // not by tier_of: x22 is T3 in the tables, yet it goes unlisted when appended afterwards.
    tweaks::annotate(catalog);
    catalog.append(obj(R"({"id":"x22"})")); // never annotated: not listed
    QCOMPARE(tweaks::legacy_skip(catalog, include), skipped);
}

void TestTweaks::plain_texts_data() {
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("impact");
    // The built-in sentence wins over the description sent with the entry. Low gives level 3, the
    // same as a missing or unknown impact.
    QTest::newRow("sentence of p1")
        << obj(R"({"id":"p1","desc":"engine words","impact":"Low"})")
        << "Switches to the strongest power plan Windows has, so the CPU stops dropping "
           "into low power states between frames."
        << 3;
    // Having no sentence in SUMMARY, p38 shows its own description with the surrounding white
    // space trimmed.
    QTest::newRow("p38 falls back to its description")
        << obj(R"({"id":"p38","desc":"  GPU pick \n","impact":"Med"})") << "GPU pick" << 4;
    // The marginal flag is looked at before the impact: High alone would give 5, but the result is
    // 2.
    QTest::newRow("marginal beats high impact")
        << obj(R"({"id":"n6","impact":"High","marginal":true})")
        << "Switches DNS to Cloudflare for faster name lookups. Off by "
           "default."
        << 2;
    QTest::newRow("high") << obj(R"({"id":"zz","desc":"d","impact":"High"})") << "d" << 5;
    QTest::newRow("no impact, no description") << obj(R"({"id":"zz"})") << "" << 3;
    QTest::newRow("unknown impact") << obj(R"({"impact":"Huge"})") << "" << 3;
}

void TestTweaks::plain_texts() {
    QFETCH(QJsonObject, entry);
    QFETCH(QString, summary);
    QFETCH(int, impact);
    QCOMPARE(zelto::summary(entry), summary);
    QCOMPARE(impact_level(entry), impact);
    // Each level that impact_level returns here needs a word to show for it.
    QVERIFY(IMPACT_WORDS().contains(impact));
}

void TestTweaks::category_labels_data() {
    QTest::addColumn<QString>("cat");
    QTest::addColumn<QString>("label");
    QTest::newRow("Latency") << "Latency"
                             << "Latency (advanced)";
    QTest::newRow("Security") << "Security"
                              << "Security trade-offs";
    QTest::newRow("Performance") << "Performance"
                                 << "Performance";
    // A category without a label of its own is shown under its raw name.
    QTest::newRow("without a label") << "Gaming"
                                     << "Gaming";
    QTest::newRow("empty") << ""
                           << "";
}

void TestTweaks::category_labels() {
    QFETCH(QString, cat);
    QFETCH(QString, label);
    QCOMPARE(category_label(cat), label);
}

// The rows fix the order of the choice: a recorded id is read back even if notrack made it
// one-way, any other one-way tweak is checked at run, and what is left has no verifier.
void TestTweaks::build_and_verifier_data() {
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<bool>("one_way");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("verifier");
    QTest::newRow("recorded, restart-bound") << obj(R"({"id":"p2"})") << false << true << "read-back";
    QTest::newRow("notrack on a recorded id")
        << obj(R"({"id":"p4","notrack":true})") << true << false << "read-back";
    QTest::newRow("one-way id") << obj(R"({"id":"d4"})") << true << false << "checked-at-run";
    QTest::newRow("one-way and restart-bound") << obj(R"({"id":"x37"})") << true << true << "checked-at-run";
    // Here notrack is the number 1 and must count as true. QJsonValue::toBool returns false for a
    // number, so a plain toBool would not pass this row.
    QTest::newRow("unknown id with notrack")
        << obj(R"({"id":"q1","notrack":1})") << true << false << "checked-at-run";
    QTest::newRow("unknown id") << obj(R"({"id":"q1"})") << false << false << "none";
}

void TestTweaks::build_and_verifier() {
    QFETCH(QJsonObject, entry);
    QFETCH(bool, one_way);
    QFETCH(bool, restart);
    QFETCH(QString, verifier);
    // These fields do not affect the verifier. They are added here so the rows show only what
    // decides the outcome.
    entry.insert("name", "N");
    entry.insert("cat", "Performance");
    entry.insert("risky", true);
    Tweak t = build(entry);
    QCOMPARE(t.one_way, one_way);
    QCOMPARE(t.needs_restart, restart);
    QCOMPARE(tweaks::verifier(t), verifier);
    QCOMPARE(t.name, QString("N"));
    QCOMPARE(t.cat, QString("Performance"));
    QVERIFY(t.risky);
    QCOMPARE(t.tier, tier_of(t.id));
    QCOMPARE(t.legacy, t.tier == "T3");
    QCOMPARE(t.verify, JUDGED().value(t.id).verify);
}

void TestTweaks::problems_of_unknown_entries() {
    // The next two records are filled in by hand because build takes the tier from tier_of and
    // would not produce such contradictions.
    Tweak t4;
    t4.id = "x99";
    t4.tier = "T2";
    t4.recorded = true;
    Tweak banned;
    banned.id = "x20";
    banned.tier = "T4";
    banned.one_way = true;
    QList<Tweak> list{build(obj(R"({"id":"q1"})")), build(obj(R"({"id":"q2","notrack":true})")), t4, banned,
                      build(obj(R"({"id":"p2"})"))};
    // Messages follow the list order, and one tweak can cause several: q1 lacks both tier and
    // verifier, while notrack gives q2 a verifier. A sound tweak such as p2 adds nothing.
    QCOMPARE(problems(list),
             (QStringList{"q1: has no tier", "q1: has no verifier (records nothing and is not one-way)",
                          "q2: has no tier", "x99: counted, but tiers says nothing about how it is verified",
                          "x20: is T4 and must not be in the engine"}));
}

void TestTweaks::precheck_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("games"); // name|source|exe|root
    QTest::addColumn<QString>("names");
    // The closing bar matters: it leaves an empty fourth field for the root, which the test reads
    // by index.
    const QString lol = "League of Legends|riot|C:\\Riot Games\\League of Legends\\LeagueClient.exe|";
    QTest::newRow("no games") << "p14" << QStringList() << "";
    QTest::newRow("only a non-Riot game")
        << "p14" << QStringList{"Fortnite|epic|C:\\Games\\F.exe|C:\\Games"} << "";
    QTest::newRow("League named") << "p14" << QStringList{lol} << "League of Legends";
    // A Riot game that is not recognised as League is reported as VALORANT, whatever its own name
    // is.
    QTest::newRow("other Riot game counts as VALORANT")
        << "x15" << QStringList{"Some Product|riot|C:\\x.exe|"} << "VALORANT";
    // The second game has another name and source but is still recognised as League, and the
    // shared name appears once in the message.
    QTest::newRow("two League games named once")
        << "p14" << QStringList{lol, "league pbe|windows|C:\\x\\league_of_legends\\a.exe|"}
        << "League of Legends";
    QTest::newRow("both, sorted") << "p14"
                                  << QStringList{"VALORANT|riot|C:\\Riot Games\\VALORANT\\live\\v.exe|", lol}
                                  << "League of Legends, VALORANT";
    // The source says steam, but the Riot Games folder in the exe path is enough to count it as
    // Riot.
    QTest::newRow("Riot found by its folder")
        << "p14" << QStringList{"Game|steam|D:\\Riot Games\\x.exe|"} << "VALORANT";
    QTest::newRow("p2 is never blocked") << "p2" << QStringList{lol} << "";
}

void TestTweaks::precheck() {
    QFETCH(QString, id);
    QFETCH(QStringList, games);
    QFETCH(QString, names);
    QList<Game> installed;
    for (const QString& g : games) {
        // By default split keeps empty parts, so a row with three bars always gives the four
        // fields indexed below.
        QStringList f = g.split('|');
        Game game;
        game.name = f[0];
        game.source = f[1];
        game.exe = f[2];
        game.root = f[3];
        installed << game;
    }
    auto reason = tweaks::precheck(build(QJsonObject{{"id", id}}), installed);
    if (names.isEmpty()) {
        QVERIFY(!reason);
        return;
    }
    QVERIFY(reason);
    QCOMPARE(*reason,
             QString("Blocked because %1 is installed. Riot's anti-cheat needs this protection on, and "
                     "turning it off can get your account flagged.")
                 .arg(names));
}

void TestTweaks::judge_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("restart_pending");
    QTest::addColumn<QStringList>("blocked");
    QTest::addColumn<QStringList>("expected"); // id=status in order
    QTest::newRow("blocked stays blocked")
        << R"({"tweaks":[{"id":"p14","verdict":"verified"},{"id":"p4","verdict":"verified"}]})" << false
        << QStringList{"p14"} << QStringList{"p14=blocked", "p4=verified"};
    // Once an id has a status, later rows for it are ignored, so the verified row cannot hide the
    // failure.
    QTest::newRow("first status wins")
        << R"({"tweaks":[{"id":"p4","verdict":"failed"},{"id":"p4","verdict":"verified"}]})" << false
        << QStringList() << QStringList{"p4=failed"};
    // A verdict that is not understood gives no status, so the id stays open and the next row can
    // settle it; unchecked then becomes applied.
    QTest::newRow("unknown verdict does not stop a later row")
        << R"({"tweaks":[{"id":"p4","verdict":"maybe"},{"id":"p4","verdict":"unchecked"}]})" << false
        << QStringList() << QStringList{"p4=applied"};
    // A pending status needs three things together: a verdict of verified, a tweak that needs a
    // restart, and a restart still outstanding. The next two rows each take one of them away.
    QTest::newRow("restart-bound, restart pending") << R"({"tweaks":[{"id":"p2","verdict":"verified"}]})"
                                                    << true << QStringList() << QStringList{"p2=pending"};
    QTest::newRow("already set is never pending") << R"({"tweaks":[{"id":"p2","verdict":"already"}]})" << true
                                                  << QStringList() << QStringList{"p2=verified"};
    QTest::newRow("no restart pending") << R"({"tweaks":[{"id":"p2","verdict":"verified"}]})" << false
                                        << QStringList() << QStringList{"p2=verified"};
    // Since x7 is not among the tweaks handed to judge, nothing says it needs a restart, and it
    // stays verified although one is pending.
    QTest::newRow("not in the catalogue") << R"({"tweaks":[{"id":"x7","verdict":"verified"}]})" << true
                                          << QStringList() << QStringList{"x7=verified"};
    QTest::newRow("empty result, two blocked")
        << "{}" << false << QStringList{"p14", "x15"} << QStringList{"p14=blocked", "x15=blocked"};
    // Rows with an empty or missing id and the bare 7 are passed over, while the numeric id 5 is
    // turned into text and kept.
    QTest::newRow("empty and numeric ids")
        << R"({"tweaks":[{"id":"","verdict":"failed"},{"verdict":"failed"},{"id":5,"verdict":"failed"},7]})"
        << false << QStringList() << QStringList{"5=failed"};
    // Blocked ids come first, then the rows in the order of the result. Sorting would have put d1
    // ahead of x1.
    QTest::newRow("order of giving")
        << R"({"tweaks":[{"id":"x1","verdict":"failed"},{"id":"d1","verdict":"already"}]})" << false
        << QStringList{"p14"} << QStringList{"p14=blocked", "x1=failed", "d1=verified"};
}

void TestTweaks::judge() {
    QFETCH(QString, result);
    QFETCH(bool, restart_pending);
    QFETCH(QStringList, blocked);
    QFETCH(QStringList, expected);
    IdTexts reasons;
    for (const QString& id : blocked)
        reasons.append({id, "reason " + id});
    // The local variable has the same name as the namespace. The call below still works because a
    // name before :: is looked up only among namespaces and types.
    auto tweaks = catalogue_tweaks({"p2", "p4", "p14", "x1", "d1"});
    IdTexts got = tweaks::judge(obj(result.toUtf8()), tweaks, restart_pending, reasons);
    QStringList flat;
    for (const auto& [id, status] : got)
        flat << id + "=" + status;
    QCOMPARE(flat, expected);
    for (const auto& [id, status] : got)
        QVERIFY(STATUS_TEXT().contains(status));
}

void TestTweaks::to_revert_sorts_by_character_code() {
    IdTexts statuses{
        {"x1", "failed"}, {"p2", "failed"}, {"p4", "verified"}, {"p10", "failed"}, {"d1", "failed"}};
    // Character order puts p10 before p2, since 1 sorts before 2. Only failed ids are returned, so
    // p4 is left out.
    QCOMPARE(to_revert(statuses), (QStringList{"d1", "p10", "p2", "x1"}));
    QCOMPARE(to_revert({}), QStringList());
}

void TestTweaks::failed_rows_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("rows");
    // B is dropped because it is still set, and the changed row without a description keeps its
    // place as an empty string. The second p4 entry is not read, so "later" does not appear.
    QTest::newRow("what did not stick, first row only") << "p4" << QStringList{"A was undone", "", "C gone"};
    QTest::newRow("all still set") << "d1" << QStringList();
    QTest::newRow("no row") << "q9" << QStringList();
}

void TestTweaks::failed_rows() {
    QFETCH(QString, id);
    QFETCH(QStringList, rows);
    QJsonObject result = obj(R"({"tweaks":[
        {"id":"p4","verdict":"failed","rows":[{"desc":"A was undone","state":"undone"},{"desc":"B","state":"set"},
                                               {"state":"changed"},{"desc":"C gone","state":"gone"}]},
        {"id":"p4","verdict":"failed","rows":[{"desc":"later","state":"undone"}]},
        {"id":"d1","verdict":"verified","rows":[{"desc":"ok","state":"set"}]}]})");
    QCOMPARE(tweaks::failed_rows(result, id), rows);
    QCOMPARE(tweaks::failed_rows(QJsonObject(), id), QStringList());
}

void TestTweaks::record_writes_the_status_file() {
    testing::TempMachine pc;
    QString path = status_path();
    QCOMPARE(path, path_join(DIR(), "tweak-status.json"));
    // The older file holds an id that the new statuses lack, so the check for zz further down can
    // tell replacing from merging.
    QVERIFY(write_bytes(path, R"({"when":"old","statuses":{"zz":"verified"},"reasons":{}})"));

    // The order is deliberately not alphabetical, so that keeping the given order can be told from
    // sorting.
    IdTexts statuses{{"x15", "blocked"}, {"p4", "verified"}, {"d1", "failed"}};
    IdTexts reasons{
        {"x15", QString::fromUtf8("Blocked because VALORANT is installed \xe2\x80\x94 caf\xc3\xa9")}};
    QJsonObject wrote = record(path, statuses, reasons);

    QByteArray bytes = *read_bytes(path);
    QString text = QString::fromLatin1(bytes);
    // Keys in their order, one-space indent, only ASCII on disk, statuses in the order given.
    QVERIFY2(bytes.startsWith("{\n \"when\": \""), bytes.constData());
    // QJsonObject sorts its keys and would put reasons first, so this order cannot come from a
    // plain QJsonDocument dump.
    QVERIFY(text.indexOf("\"statuses\"") < text.indexOf("\"reasons\""));
    QVERIFY(text.indexOf("\"x15\": \"blocked\"") < text.indexOf("\"p4\"") &&
            text.indexOf("\"p4\"") < text.indexOf("\"d1\""));
    QVERIFY(text.contains("\\u2014") && text.contains("caf\\u00e9"));
    // Where char is signed, a byte of 0x80 or more is negative and would pass the comparison
    // without the cast.
    for (char c : bytes)
        QVERIFY(static_cast<unsigned char>(c) < 0x80);
    QVERIFY(!text.contains("zz"));
    // UTC is written as an offset, not as Z, and the fraction always has six digits.
    static const QRegularExpression iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00$)");
    QVERIFY2(iso.match(wrote.value("when").toString()).hasMatch(),
             qPrintable(wrote.value("when").toString()));

    QJsonObject back = load(path);
    // The object that record returns must equal what load reads back, so the escaped characters
    // have to decode to the original text.
    QCOMPARE(back, wrote);
    QCOMPARE(back.value("reasons").toObject().value("x15").toString(), reasons[0].second);
    // No temporary file may stay beside the target after a successful write.
    QVERIFY(!exists(path + ".tmp"));

    // With the reasons left out, the file gets an empty object; those of the previous call are not
    // carried over.
    QJsonObject none = record(path, {{"p4", "verified"}});
    QCOMPARE(load(path).value("reasons").toObject(), QJsonObject());
    QCOMPARE(none.value("statuses").toObject(), (QJsonObject{{"p4", "verified"}}));
}

void TestTweaks::record_into_unwritable_folder_keeps_earlier_file() {
    testing::TempMachine pc;
    QString folder = path_join(DIR(), "locked");
    QString path = path_join(folder, "tweak-status.json");
    // Nothing in this test creates the folder beforehand, so this first write also needs it to be
    // made on the way.
    record(path, {{"p4", "verified"}});
    QJsonObject earlier = load(path);
    QCOMPARE(earlier.value("statuses").toObject().value("p4").toString(), QString("verified"));

    // QFile and chattr work on the real file system, so they need the host path and not the one
    // the app uses.
    QString host = host_path(folder);
    if (!lock_folder(host)) QSKIP("this machine cannot make a folder read-only for root");
    // A failed write shows in neither an exception nor an empty result: the caller gets the new
    // statuses back while the disk keeps the earlier ones.
    QJsonObject wrote = record(path, {{"d1", "failed"}}, {{"d1", "why"}});
    // Unlocking comes before the checks, because a failing QCOMPARE returns at once and would
    // leave behind a folder whose contents cannot be deleted.
    unlock_folder(host);
    QCOMPARE(wrote.value("statuses").toObject(), (QJsonObject{{"d1", "failed"}}));
    QCOMPARE(wrote.value("reasons").toObject(), (QJsonObject{{"d1", "why"}}));
    QCOMPARE(load(path), earlier);
}

void TestTweaks::load_rejects_data() {
    QTest::addColumn<QByteArray>("content");
    // The element inside looks like a status object, but the top level must itself be an object.
    QTest::newRow("a list") << QByteArray(R"([{"statuses":{}}])");
    // Apart from the three leading bytes this is a valid status file, so the mark alone causes the
    // rejection.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"statuses\":{\"p4\":\"verified\"}}");
    QTest::newRow("invalid JSON") << QByteArray("{\"statuses\":");
    // Empty content is the sign for load_rejects to write no file at all.
    QTest::newRow("no file") << QByteArray();
}

void TestTweaks::load_rejects() {
    QFETCH(QByteArray, content);
    testing::TempMachine pc;
    if (!content.isEmpty()) QVERIFY(write_bytes(status_path(), content));
    // Each kind of failure gives the same empty object, so a caller cannot tell a missing file
    // from a broken one.
    QCOMPARE(load(status_path()), QJsonObject());
}

// This main sets up only a QCoreApplication, so the tests run without a display. The moc file has
// to be included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTweaks)
#include "tst_tweaks.moc"
