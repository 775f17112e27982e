/*
 * Checks how the sign-in configuration is put together and how a signed-in account is stored, read
 * back and refused. The configuration tests write JSON files into a temporary machine and compare
 * what load_auth makes of them with AUTH_DEFAULTS. The session tests save a record, then change
 * the file, the user, the key or the allowed list before load_session reads it, so the outcome
 * depends on that one change. A test that touches files makes its TempMachine first, because the
 * paths used afterwards are worked out from that machine.
 */
#include "app/config.h"
#include "app/session.h"
#include "platform/sim/store.h"
#include "testlib/testlib.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace zelto;

namespace {

// JSON text written with single quotes, for readable test data.
QByteArray j(const char* text) {
    // Every single quote becomes a double one, so a value in the test data cannot hold an
    // apostrophe itself.
    return QByteArray(text).replace('\'', '"');
}

QJsonObject account(const QString& id) {
    // The avatar is a JSON null and the time a fixed number, so a record read back can be compared
    // whole with the one saved.
    return QJsonObject{{"provider", "discord"},  {"id", id},         {"name", "Ada"},
                       {"avatar", QJsonValue()}, {"detail", "@ada"}, {"at", 1700000000}};
}

QJsonObject defaults_cfg() {
    QJsonObject cfg;
    for (const auto& [k, v] : AUTH_DEFAULTS)
        cfg.insert(k, v);
    return cfg;
}

// Text that does not parse as an array gives an empty list, and an empty list lets any account
// load. A typo in a row would therefore lift the restriction it means to test.
QJsonObject with_allowed(const char* ids) {
    QJsonObject cfg = defaults_cfg();
    cfg.insert("allowed_ids", QJsonDocument::fromJson(j(ids)).array());
    return cfg;
}

// Changes the user while the machine stays the same, so a session sealed before the call is read
// afterwards by somebody else.
void set_user(const std::string& user) {
    platform::sim::update_doc("machine.json", [&](nlohmann::json& doc) {
        doc["user"] = user;
        return nlohmann::json();
    });
}

} // namespace

class TstSession : public QObject {
    Q_OBJECT

private slots:
    void defaults() {
        testing::TempMachine pc;
        // The file does not exist, so each value has to come from the defaults.
        QJsonObject cfg = load_auth(path_join(env("TEMP"), "no_such_config.json"));
        QStringList keys;
        for (const auto& [k, v] : AUTH_DEFAULTS)
            keys << k;
        QStringList got = cfg.keys();
        // Sorted on both sides, so the comparison is about which keys exist and not about the
        // order of the table.
        got.sort();
        keys.sort();
        QCOMPARE(got, keys);
        QCOMPARE(cfg.value("require_login"), QJsonValue(true));
        QCOMPARE(cfg.value("allowed_ids"), QJsonValue(QJsonArray()));
        QCOMPARE(cfg.value("backend_url"), QJsonValue(""));
        QCOMPARE(AUTH_FILE(), path_join(DIR(), "auth.json"));
        QCOMPARE(SESSION_FILE(), path_join(DIR(), "session.bin"));
    }

    void config_sources_data() {
        QTest::addColumn<QByteArray>("program"); // auth_config.json beside the program; "-" none
        QTest::addColumn<QByteArray>("user");    // auth.json in the app data folder; "-" none
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("expected");
        QTest::newRow("byte-order mark is read")
            << ("\xEF\xBB\xBF" + j("{'discord_client_id':'abc'}")) << QByteArray("-") << "discord_client_id"
            << QJsonValue("abc");
        QTest::newRow("blank backend keeps the default")
            << j("{'backend_url':'   '}") << QByteArray("-") << "backend_url" << QJsonValue("");
        QTest::newRow("off is stored unchanged")
            << j("{'backend_url':'off'}") << QByteArray("-") << "backend_url" << QJsonValue("off");
        // The default is the boolean true, yet the number 0 replaces it as it stands. Code that
        // reads this key can meet a number.
        QTest::newRow("values are taken without a type check")
            << j("{'require_login':0}") << QByteArray("-") << "require_login" << QJsonValue(0);
        // Undefined is what QJsonObject::value returns for an absent key, so this row expects the
        // key to be dropped, not stored empty.
        QTest::newRow("unknown keys are ignored")
            << j("{'client_id':'x','website_url':'https://zelto.example'}") << QByteArray("-") << "client_id"
            << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("not an object is skipped")
            << j("['discord_client_id']") << QByteArray("-") << "discord_client_id" << QJsonValue("");
        QTest::newRow("invalid JSON is skipped") << QByteArray("{discord_client_id: 1") << QByteArray("-")
                                                 << "discord_client_id" << QJsonValue("");
        QTest::newRow("developer auth.json overrides")
            << j("{'google_client_id':'shipped'}") << j("{'google_client_id':'mine'}") << "google_client_id"
            << QJsonValue("mine");
        // An empty text counts as not given in the second file too, so the value from the first
        // file stays.
        QTest::newRow("developer auth.json cannot blank a value")
            << j("{'google_client_id':'shipped'}") << j("{'google_client_id':''}") << "google_client_id"
            << QJsonValue("shipped");
        QTest::newRow("auth.json alone") << QByteArray("-") << j("{'allowed_ids':['1','2']}") << "allowed_ids"
                                         << QJsonValue(QJsonArray{"1", "2"});
    }
    void config_sources() {
        QFETCH(QByteArray, program);
        QFETCH(QByteArray, user);
        QFETCH(QString, key);
        QFETCH(QJsonValue, expected);
        testing::TempMachine pc;
        QString shipped = path_join(env("ProgramFiles"), "Zelto", "auth_config.json");
        // A dash leaves the file uncreated, which is a different case from a file with blank or
        // invalid content.
        if (program != "-") QVERIFY(write_bytes(shipped, program));
        if (user != "-") QVERIFY(write_bytes(AUTH_FILE(), user));
        QJsonObject cfg = load_auth(shipped);
        QCOMPARE(cfg.value(key), expected);
        // The number of keys must match the table whatever the files hold: unknown keys add
        // nothing and a skipped file removes nothing.
        QCOMPARE(cfg.size(), int(AUTH_DEFAULTS.size()));
    }

    void id_text_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << j("['81234']") << "81234";
        QTest::newRow("small number") << j("[123456]") << "123456";
        // Doubles near this value are 16 apart, so a detour through one would turn
        // 123456789012345678 into 123456789012345680.
        QTest::newRow("snowflake beyond a double") << j("[123456789012345678]") << "123456789012345678";
        // A null id becomes empty text, and the records test shows that a session with an empty id
        // does not load.
        QTest::newRow("null") << j("[null]") << "";
    }
    void id_text() {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QCOMPARE(account_id_text(QJsonDocument::fromJson(json).array().at(0)), text);
    }

    void round_trip() {
        testing::TempMachine pc;
        QJsonObject rec = account("123456789012345678");
        rec.insert("name", QString::fromUtf8("Zoë \xF0\x9F\x8E\xAE")); // beyond ASCII, with a surrogate pair
        save_session(rec);
        auto sealed = read_bytes(SESSION_FILE());
        QVERIFY(sealed);
        // The id is searched for in the raw file, so storing the record as readable JSON would
        // fail here.
        QVERIFY2(!sealed->contains("123456789012345678"), "the session is stored sealed");
        auto back = load_session(defaults_cfg());
        QVERIFY(back);
        // Comparing the whole object also catches a lost null avatar, a changed number or an added
        // key.
        QCOMPARE(*back, rec);
        clear_session();
        QVERIFY(!exists(SESSION_FILE()));
        clear_session(); // a missing file is no error
        QVERIFY(!load_session(defaults_cfg()));
    }

    void broken_files_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("one byte flipped") << "flip";
        QTest::newRow("cut short") << "cut";
        QTest::newRow("plain JSON, never sealed") << "plain";
        QTest::newRow("sealed by another user") << "user";
        QTest::newRow("copied from another PC") << "pc";
    }
    // Each case starts from a properly sealed file and spoils one thing. The result must be no
    // session at all, not a partly filled one.
    void broken_files() {
        QFETCH(QString, how);
        testing::TempMachine pc;
        save_session(account("42"));
        QByteArray bytes = read_bytes(SESSION_FILE()).value();
        // Flipping one bit always changes the byte but keeps the length, so a check of the size
        // alone would not notice it.
        if (how == "flip") bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
        if (how == "cut") bytes.chop(1);
        if (how == "plain") bytes = QJsonDocument(account("42")).toJson();
        // The bytes stay intact here. SESSION_FILE() is asked again below, so they lie where the
        // new user's session is looked for and the refusal has to come from the unsealing.
        if (how == "user") set_user("Intruder");
        if (how == "pc") {
            // The second machine lasts only for this block, so the file is written and read inside
            // it. The return keeps the shared steps below from running once it is gone.
            testing::TempMachine other;
            QVERIFY(write_bytes(SESSION_FILE(), bytes));
            QVERIFY(!load_session(defaults_cfg()));
            return;
        }
        QVERIFY(write_bytes(SESSION_FILE(), bytes));
        QVERIFY(!load_session(defaults_cfg()));
    }

    // The simulated PC's sealing key damaged (a torn write, a disk fault): the stored session is
    // gone, and the next sign-in is saved and read again as before.
    void a_damaged_key_costs_the_session_only() {
        testing::TempMachine pc;
        save_session(account("42"));
        // Loading once before the damage shows that the later failure comes from the key and not
        // from the save.
        QVERIFY(load_session(defaults_cfg()));
        const QString key = host_path(env("APPDATA") + "\\Microsoft\\Protect\\user.key");
        QFile f(key);
        QVERIFY(f.exists());
        // Seven bytes are left of a key that is 32 bytes long, so it is present but unusable.
        QVERIFY(f.resize(7));
        QVERIFY(!load_session(defaults_cfg()));
        save_session(account("43"));
        auto back = load_session(defaults_cfg());
        QVERIFY2(back, "a new sign-in is saved again");
        QCOMPARE(back->value("id"), QJsonValue("43"));
        // The full length shows that saving made a new key instead of going on with the seven
        // bytes.
        QCOMPARE(QFileInfo(key).size(), 32);
        // Qt reports the owner's rights again as the current user's when both are the same, so
        // four flags stand for plain owner read and write. Any group or other right would fail the
        // comparison.
        QCOMPARE(QFile::permissions(key), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    void records_data() {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QByteArray>("allowed");
        QTest::addColumn<bool>("loads");
        QTest::newRow("any account without a list") << account("7") << j("[]") << true;
        QTest::newRow("empty id") << account("") << j("[]") << false;
        QTest::newRow("on the list as a number")
            << account("123456789012345678") << j("[123456789012345678]") << true;
        // The ids ending in 678 and 679 both round to the double ending in 680. Comparing them as
        // numbers of that type would let the wrong account in.
        QTest::newRow("a neighbouring id that a double would equal")
            << account("123456789012345679") << j("[123456789012345678]") << false;
        QTest::newRow("on the list as text") << account("123456") << j("['9','123456']") << true;
        // The save takes no list. The list is applied on loading, so removing an id ends a session
        // that is already stored.
        QTest::newRow("taken off the list since") << account("123456") << j("['9']") << false;
    }
    void records() {
        QFETCH(QJsonObject, record);
        QFETCH(QByteArray, allowed);
        QFETCH(bool, loads);
        testing::TempMachine pc;
        save_session(record);
        QCOMPARE(load_session(with_allowed(allowed)).has_value(), loads);
    }

    void never_saved_data() {
        QTest::addColumn<QJsonObject>("record");
        QTest::newRow("guest") << guest_session();
        // This record has a name and a non-empty id, so a filled id alone is not enough for a
        // record to be saved.
        QTest::newRow("developer") << QJsonObject{{"name", "Developer"}, {"provider", "dev"}, {"id", "dev"}};
    }
    void never_saved() {
        QFETCH(QJsonObject, record);
        testing::TempMachine pc;
        save_session(record);
        QVERIFY(!exists(SESSION_FILE()));
    }

    void guest() {
        QJsonObject g = guest_session();
        QCOMPARE(g.value("guest"), QJsonValue(true));
        QCOMPARE(g.value("name"), QJsonValue("Guest"));
        QCOMPARE(g.value("provider"), QJsonValue("guest"));
        // With an empty id a guest record would not load even if it had been stored.
        QCOMPARE(g.value("id"), QJsonValue(""));
    }
};

// No widget is made here, so a core application without a GUI is enough. The moc include below is
// needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TstSession)
#include "tst_session.moc"
