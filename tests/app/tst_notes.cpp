// Release notes read from the site data folder.
#include "app/notes.h"
#include "app/shared.h"
#include "testlib/testlib.h"

#include <QJsonArray>
#include <QtTest>

using namespace zelto;
using namespace zelto::notes;

namespace {

// The tests write below this path after creating a testing::TempMachine, so that object has to
// come first in any new test.
const QString SITE = "C:\\Program Files\\Zelto\\data";

QJsonObject entry(const QString& version) {
    return QJsonObject{{"version", version}};
}

// Reads through json_text() rather than toString(), which gives an empty text for a JSON number:
// the version 1.5 comes out as "1.5".
QStringList versions(const QList<QJsonObject>& entries) {
    QStringList out;
    for (const QJsonObject& e : entries)
        out << json_text(e.value("version"));
    return out;
}

} // namespace

// The tests follow one order: create the TempMachine, write changelog.json, then construct
// SiteData and ask it. A function ending in _data fills the table for the test of the same name,
// which Qt Test then runs once per row.
class TestNotes : public QObject {
    Q_OBJECT

private slots:
    void release_notes_match_version_as_text_data();
    void release_notes_match_version_as_text();
    void changelog_keeps_only_usable_entries();
    void broken_or_missing_file_gives_no_notes_data();
    void broken_or_missing_file_gives_no_notes();
    void each_file_is_read_once();
    void note_lines_in_kind_order();
    void site_data_folder_falls_back_to_website_data();
};

void TestNotes::release_notes_match_version_as_text_data() {
    QTest::addColumn<QByteArray>("changelog");
    QTest::addColumn<QString>("found"); // the entry's date, empty for none
    // The match stands second, behind a version that differs in its last digit, so taking the
    // first entry would give "a" and fail.
    QTest::newRow("second entry") << QByteArray(R"({"entries":[{"version":"1.12.1","date":"a"},
                                                              {"version":"1.12.0","date":"b"}]})")
                                  << "b";
    QTest::newRow("1.12 is not 1.12.0") << QByteArray(R"({"entries":[{"version":"1.12","date":"a"}]})") << "";
    QTest::newRow("newest of two wins") << QByteArray(R"({"entries":[{"version":"1.12.0","date":"new"},
                                                                    {"version":"1.12.0","date":"old"}]})")
                                        << "new";
    // The common lookup of "1.12.0" finds nothing here. The point of the row is the extra lookup
    // of "2" in the test body.
    QTest::newRow("a number is read as its text")
        << QByteArray(R"({"entries":[{"version":2,"date":"n"}]})") << "";
}

void TestNotes::release_notes_match_version_as_text() {
    QFETCH(QByteArray, changelog);
    QFETCH(QString, found);
    testing::TempMachine pc;
    QVERIFY(write_bytes(path_join(SITE, "changelog.json"), changelog));
    SiteData site(SITE);
    auto notes = site.release_notes("1.12.0");
    // A missing entry and an entry without a date both come out as an empty text, so the rows that
    // expect a match carry a date.
    QCOMPARE(notes ? notes->value("date").toString() : QString(), found);
    // The tag has to be spelt as in the data function, or this check is skipped without notice.
    if (QTest::currentDataTag() == QByteArray("a number is read as its text"))
        QVERIFY(site.release_notes("2"));
}

void TestNotes::changelog_keeps_only_usable_entries() {
    testing::TempMachine pc;
    // The byte-order mark needs an ordinary literal of its own, because a raw string does not
    // process escapes.
    QVERIFY(write_bytes(path_join(SITE, "changelog.json"),
                        "\xEF\xBB\xBF"
                        R"({"entries":[{"version":"1.2"},"text",{"version":""},{"date":"x"},
                                          {"version":1.5},[],{"version":"1.0","extra":{"site":true}}],
                                          "site_only":1})"));
    SiteData site(SITE);
    // Three of the seven entries are left, in file order. The text and the list are not objects,
    // {"version":""} and {"date":"x"} have no version text, and the number 1.5 counts as "1.5".
    QCOMPARE(versions(site.changelog()), (QStringList{"1.2", "1.5", "1.0"}));
    // An empty version must not match the entries that were dropped for having none.
    QVERIFY(!site.release_notes(""));
}

void TestNotes::broken_or_missing_file_gives_no_notes_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("half written") << QByteArray(R"({"entries":[{"version":"1.12.0")");
    QTest::newRow("not an object") << QByteArray(R"([{"version":"1.12.0"}])");
    QTest::newRow("entries not a list") << QByteArray(R"({"entries":{"version":"1.12.0"}})");
    // A null array, unlike the empty one in the next row, tells the test to write no file at all.
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF");
    // The length is given because the bytes contain zeros; without it the array would end after
    // the brace, at three bytes.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFE{\0}\0", 6);
    // The front part alone is valid JSON, but the 32 zero bytes behind it make the file count as
    // broken as a whole.
    QTest::newRow("zeros after a torn write")
        << QByteArray(R"({"entries":[{"version":"1.12.0"}]})") + QByteArray(32, '\0');
    QTest::newRow("no entries") << QByteArray(R"({"versions":[{"version":"1.12.0"}]})");
    QTest::newRow("entries null") << QByteArray(R"({"entries":null})");
    QTest::newRow("entries a text") << QByteArray(R"({"entries":"1.12.0"})");
    QTest::newRow("nested far too deep") << QByteArray(R"({"entries":)") + QByteArray(5000, '[');
    QTest::newRow("versions of the wrong type")
        << QByteArray(R"({"entries":[{"version":null},{"version":["1.12.0"]},{"version":{}}]})");
}

void TestNotes::broken_or_missing_file_gives_no_notes() {
    QFETCH(QByteArray, content);
    testing::TempMachine pc;
    // isNull() is true for the "no file" row alone; isEmpty() would also skip writing the empty
    // file.
    if (!content.isNull()) QVERIFY(write_bytes(path_join(SITE, "changelog.json"), content));
    SiteData site(SITE);
    QVERIFY(site.changelog().isEmpty());
    QVERIFY(!site.release_notes("1.12.0"));
}

void TestNotes::each_file_is_read_once() {
    testing::TempMachine pc;
    QString file = path_join(SITE, "changelog.json");
    QVERIFY(write_bytes(file, R"({"entries":[{"version":"1.0"}]})"));
    SiteData site(SITE);
    QCOMPARE(versions(site.changelog()), QStringList{"1.0"});
    // The file now holds 2.0, but the same SiteData object still answers 1.0 from its first read.
    QVERIFY(write_bytes(file, R"({"entries":[{"version":"2.0"}]})"));
    QCOMPARE(versions(site.changelog()), QStringList{"1.0"});

    // A failed read is kept too, with the fallback it gave.
    QCOMPARE(site.load("faq", QJsonArray{1}), QJsonValue(QJsonArray{1}));
    // The file appears after the failed read, so the next load must give the kept [1] and not [2],
    // even though that call passes no fallback.
    QVERIFY(write_bytes(path_join(SITE, "faq.json"), "[2]"));
    QCOMPARE(site.load("faq"), QJsonValue(QJsonArray{1}));
    QCOMPARE(site.load("missing"), QJsonValue(QJsonObject()));
}

void TestNotes::note_lines_in_kind_order() {
    QJsonObject e{{"version", "1.12.0"},
                  {"fixed", QJsonArray{"", "  Crash on start  ", "\t"}},
                  {"new", QJsonArray{"Profiles"}},
                  {"removed", "Old tray menu"},
                  {"improved", QJsonObject{{"a", "b"}}},
                  {"minor", 5},
                  {"main", QJsonArray{QJsonObject(), 12}}};
    // A list gives one line per usable item, trimmed: the blank ones and the object go, and the
    // number 12 becomes "12". A single text counts as one line, while a bare number or an object
    // gives none. So six filled keys give four lines.
    QList<QPair<QString, QString>> expected{
        {"Main", "12"}, {"New", "Profiles"}, {"Fixed", "Crash on start"}, {"Removed", "Old tray menu"}};
    QCOMPARE(note_lines(e), expected);
    QVERIFY(note_lines(entry("1.0")).isEmpty());
    QCOMPARE(NOTE_KINDS().size(), 6);
}

void TestNotes::site_data_folder_falls_back_to_website_data() {
    testing::TempMachine pc;
    const QString program = "C:\\Zelto";
    // Neither folder exists yet, so this is the answer when nothing is found.
    QCOMPARE(site_data_dir(program, program), QString("C:\\Zelto\\website\\data"));
    QVERIFY(write_bytes("C:\\Zelto\\website\\data\\changelog.json", R"({"entries":[{"version":"9"}]})"));
    SiteData dev(site_data_dir(program, program));
    QCOMPARE(versions(dev.changelog()), QStringList{"9"});

    // An empty data folder is enough to take over from website\data, although the changelog lies
    // in the latter.
    QVERIFY(make_dirs("C:\\Zelto\\data"));
    QCOMPARE(site_data_dir(program, program), QString("C:\\Zelto\\data"));
    QVERIFY(!data_dir().isEmpty());
}

QTEST_GUILESS_MAIN(TestNotes)
#include "tst_notes.moc"
