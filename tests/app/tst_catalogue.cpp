// The tweak catalogue tells one story: the engine's catalogue (here the stand-in engine's `info`)
// and the application's own tables (tiers, facts, plain sentences, categories) describe the same
// tweak under each id. Both are held against one list, tests/fixtures/tweak_catalogue.json: per id
// its category, the engine's name and the subject that the engine's words and the application's
// words must both name.
#include "app/engine.h"
#include "app/shared.h"
#include "app/tweak_text.h"
#include "app/tweaks/catalog.h"
#include "app/tweaks/facts.h"
#include "app/tweaks/tiers.h"
#include "testlib/testlib.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace zelto;

namespace {

QJsonArray the_list() {
    QFile f(QStringLiteral(ZELTO_FIXTURES "/tweak_catalogue.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).array();
}

// The engine's catalogue as its `info` event brings it.
QHash<QString, QJsonObject> engine_catalogue() {
    EngineRunner info(QStringLiteral("info"));
    QJsonArray tweaks;
    QObject::connect(&info, &EngineRunner::event, &info, [&](const QJsonObject& e) {
        if (e.value("t").toString() == "info") tweaks = e.value("tweaks").toArray();
    });
    QSignalSpy done(&info, &EngineRunner::done);
    info.start();
    if (!done.wait(60000)) return {};
    info.wait();
    QHash<QString, QJsonObject> out;
    for (const QJsonValue& v : tweaks)
        out.insert(json_text(v.toObject().value("id")), v.toObject());
    return out;
}

bool names(const QString& text, const QString& subject) {
    return text.contains(subject, Qt::CaseInsensitive);
}

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT

    QJsonArray m_list;
    QHash<QString, QJsonObject> m_engine;
    std::unique_ptr<testing::TempMachine> m_pc;

private slots:
    void initTestCase() {
        m_list = the_list();
        QVERIFY(!m_list.isEmpty());
        m_pc = std::make_unique<testing::TempMachine>();
        m_engine = engine_catalogue();
        QVERIFY(!m_engine.isEmpty());
    }

    // Every id of the application's tier table is on the list, and nothing else; the engine
    // offers exactly these.
    void the_same_ids_everywhere() {
        QSet<QString> listed;
        for (const QJsonValue& v : m_list)
            listed << json_text(v.toObject().value("id"));
        QCOMPARE(listed.size(), int(m_list.size())); // no id twice
        const QList<QString> judged = tweaks::JUDGED().keys();
        QCOMPARE(listed, QSet<QString>(judged.begin(), judged.end()));
        const QList<QString> offered = m_engine.keys();
        QCOMPARE(QSet<QString>(offered.begin(), offered.end()), listed);
    }

    void each_id_data() {
        QTest::addColumn<QJsonObject>("row");
        for (const QJsonValue& v : m_list) {
            const QJsonObject row = v.toObject();
            QTest::newRow(qPrintable(json_text(row.value("id")))) << row;
        }
    }
    // One id: the engine's entry and the application's texts describe the list's tweak.
    void each_id() {
        QFETCH(QJsonObject, row);
        const QString id = json_text(row.value("id"));
        const QString subject = json_text(row.value("subject"));
        const QJsonObject entry = m_engine.value(id);
        QVERIFY2(!entry.isEmpty(), "the engine does not offer it");

        // The engine's own entry.
        QCOMPARE(json_text(entry.value("cat")), json_text(row.value("cat")));
        QCOMPARE(json_text(entry.value("name")), json_text(row.value("name")));
        QVERIFY2(names(json_text(entry.value("name")) + " " + json_text(entry.value("desc")), subject),
                 qPrintable("the engine's words do not name " + subject));
        // What the application knows of the engine's handling of it.
        QCOMPARE(json_truthy(entry.value("notrack")), tweaks::ONE_WAY().contains(id));
        QCOMPARE(json_truthy(entry.value("restart")), tweaks::RESTART().contains(id));

        // The application's words: the mechanism line of its tier and the card's sentence.
        const tweaks::Tier tier = tweaks::JUDGED().value(id);
        const QString sentence = summary(entry);
        QVERIFY(!sentence.isEmpty());
        QVERIFY2(names(tier.mechanism + " " + sentence, subject),
                 qPrintable("the application's words do not name " + subject + ": " + tier.mechanism + " / " +
                            sentence));
        // The category has its label and its place on the pages.
        QVERIFY(CATEGORY_ORDER().contains(json_text(row.value("cat"))));
    }

    // What the issue was about: Memory Integrity is a security trade-off, off by default.
    void memory_integrity_is_a_security_trade_off() {
        const QJsonObject p14 = m_engine.value("p14");
        QCOMPARE(json_text(p14.value("cat")), QString("Security"));
        QCOMPARE(category_label(json_text(p14.value("cat"))), QString("Security trade-offs"));
        QVERIFY(json_truthy(p14.value("optin")));
        QVERIFY(json_truthy(p14.value("risky")));
        const QJsonObject x15 = m_engine.value("x15");
        QCOMPARE(json_text(x15.value("cat")), QString("Security"));
    }

    // The one-way tweaks never run unless someone turns them on: they are opt-in, either by the
    // engine or as Legacy tweaks.
    void one_way_tweaks_are_opt_in() {
        QJsonArray annotated;
        for (const QString& id : tweaks::ONE_WAY())
            annotated.append(m_engine.value(id));
        annotated = tweaks::annotate(annotated);
        for (const QJsonValue& v : annotated)
            QVERIFY2(json_truthy(v.toObject().value("optin")),
                     qPrintable(json_text(v.toObject().value("id"))));
    }
};

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
