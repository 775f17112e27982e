// One whole engine road through EngineRunner on a fresh simulated PC without administrator
// rights: info, a preview, an elevated Boost that writes a backup, a verify in which one tweak
// did not stick, and the revert of that tweak. The simulated PC's registry must end exactly as
// the backup says.
#include "app/engine.h"
#include "app/shared.h"
#include "platform/registry.h"
#include "testlib/testlib.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace zelto;

namespace {

struct Run {
    QList<QJsonObject> events;
    QStringList failed;
    QList<int> done;
    QJsonObject result() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->value("t") == "result") return *it;
        return {};
    }
    QJsonObject first(const QString& type) const {
        for (const auto& e : events)
            if (e.value("t") == type) return e;
        return {};
    }
};

Run run(const QString& action, EngineOptions options = {}) {
    Run r;
    EngineRunner runner(action, std::move(options));
    QObject ctx;
    QObject::connect(&runner, &EngineRunner::event, &ctx, [&](const QJsonObject& e) { r.events << e; });
    QObject::connect(&runner, &EngineRunner::failed, &ctx, [&](const QString& t) { r.failed << t; });
    QObject::connect(&runner, &EngineRunner::done, &ctx, [&](int c) { r.done << c; });
    QEventLoop loop;
    QObject::connect(&runner, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    runner.start();
    loop.exec();
    runner.wait(10000);
    QCoreApplication::processEvents();
    return r;
}

QStringList backups() {
    QStringList out;
    for (const QString& n : list_dir(path_join(env("ProgramData"), "Zelto")))
        if (n.startsWith("backup_")) out << n;
    return out;
}

// A registry value in the form the backup files keep it, nothing when it is missing.
QJsonValue registry_value(const QString& path, const QString& name) {
    auto key = platform::reg_parse_path(path.toStdString());
    if (!key) return QJsonValue::Undefined;
    auto v = platform::reg_read(key->first, key->second, name.toStdString());
    if (!v) return QJsonValue::Null;
    switch (v->type) {
    case platform::RegType::Dword:
    case platform::RegType::Qword:
        return double(v->number);
    case platform::RegType::String:
    case platform::RegType::ExpandString:
        return QString::fromStdString(v->text);
    default:
        return QJsonValue::Undefined;
    }
}

} // namespace

class TstEngineRoad : public QObject {
    Q_OBJECT

private slots:
    void whole_road_without_administrator_rights();
};

void TstEngineRoad::whole_road_without_administrator_rights() {
    testing::TempMachine pc;
    QVERIFY(pc.edit([](QJsonObject& d) { d["admin"] = false; }));

    // info: the catalogue.
    Run info = run("info");
    QCOMPARE(info.done, QList<int>{0});
    QJsonArray tweaks = info.first("info").value("tweaks").toArray();
    QVERIFY(tweaks.size() > 20);

    // A preview runs inline and changes nothing.
    const QByteArray before = pc.state({"registry.json"});
    EngineOptions preview;
    preview.categories = QStringList{"Performance"};
    preview.audit = true;
    Run audit = run("boost", preview);
    QVERIFY(audit.failed.isEmpty());
    QVERIFY(audit.result().value("audit").toBool());
    QCOMPARE(pc.state({"registry.json"}), before);
    QVERIFY(backups().isEmpty());

    // The Boost needs rights it lacks: one elevated run, followed through its event file.
    EngineOptions boost;
    boost.categories = QStringList{"Performance"};
    Run applied = run("boost", boost);
    QVERIFY2(applied.failed.isEmpty(), qPrintable(applied.failed.join("; ")));
    QCOMPARE(applied.done, QList<int>{0});
    const QString backup = applied.result().value("backup").toString();
    QVERIFY(!backup.isEmpty());
    QVERIFY(exists(backup));
    QCOMPARE(backups().size(), 1);
    QVERIFY(pc.state({"registry.json"}) != before);

    // Pick a registry tweak the backup recorded and make the verify say it did not stick.
    QJsonObject saved = read_json(backup, true)->toObject();
    QString failing;
    for (const auto& c : saved.value("Changes").toArray())
        if (c.toObject().value("Type") == "Registry") {
            failing = c.toObject().value("Tweak").toString();
            break;
        }
    QVERIFY(!failing.isEmpty());
    QVERIFY(pc.set_knobs(QJsonObject{{"verify_fail", QJsonArray{failing}}}));

    EngineOptions check;
    check.backup = backup;
    Run verify = run("verify", check);
    QStringList failed_ids;
    for (const auto& t : verify.result().value("tweaks").toArray())
        if (t.toObject().value("verdict") == "failed") failed_ids << t.toObject().value("id").toString();
    QCOMPARE(failed_ids, QStringList{failing});

    // Undo that tweak alone, elevated like the Boost.
    EngineOptions undo;
    undo.backup = backup;
    undo.tweak = failing;
    Run reverted = run("revert", undo);
    QVERIFY2(reverted.failed.isEmpty(), qPrintable(reverted.failed.join("; ")));
    QCOMPARE(reverted.result().value("action").toString(), QString("revert"));

    // Every recorded registry change now reads as the backup says: the reverted tweak's old
    // values, every other tweak's new ones.
    saved = read_json(backup, true)->toObject();
    int checked = 0;
    for (const auto& item : saved.value("Changes").toArray()) {
        QJsonObject c = item.toObject();
        if (c.value("Type") != "Registry") continue;
        QJsonValue now = registry_value(c.value("Path").toString(), c.value("Name").toString());
        bool put_back = c.value("Tweak") == failing;
        QJsonValue want = put_back ? (c.value("Existed").toBool() ? c.value("OldValue") : QJsonValue::Null)
                                   : c.value("NewValue");
        QVERIFY2(now == want, qPrintable(c.value("Tweak").toString() + " " + c.value("Name").toString()));
        ++checked;
    }
    QVERIFY(checked > 1);
}

QTEST_MAIN(TstEngineRoad)
#include "tst_engine_road.moc"
