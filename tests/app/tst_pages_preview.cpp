// The preview results card: the piles, the score, the line splitter and the card's states.
#include "app/engine.h"
#include "app/pages/preview.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include "testlib/pictures.h"
#include "testlib/testlib.h"

using namespace zelto;

namespace {

using Lines = QMap<QString, QStringList>;

// Fills PreviewEntry in the order id, name, lines. The name is built as "Tweak " plus the id,
// which is what the table checks expect: p1 shows as "Tweak p1".
PreviewEntry entry(const QString& id, const Lines& lines) {
    return {id, "Tweak " + id, lines};
}

// The default line carries both a now and a new value, so split_line makes "Power plan" and
// "balanced → ultimate" of it. A test that needs another kind of change passes its own line.
PreviewEntry would(const QString& id, const QString& line = "Power plan  (now: balanced; new: ultimate)") {
    return entry(id, {{"would", {line}}});
}

// An entry with only an "ok" line, so it lands in the done pile and its value reads "0, already
// set".
PreviewEntry already(const QString& id) {
    return entry(id, {{"ok", {"Mouse acceleration off (already correct; new: 0)"}}});
}

// The colour a label is shown in, as "#RRGGBB".
QString colour_of(QLabel* l) {
    return theme::hex(label_color(l));
}

// Takes the larger of the size hint and 560 x 200 in each direction, so a hint of 400 x 300
// becomes 560 x 300. The widget stays shown and resized afterwards, so call this after the other
// checks.
void save_png(QWidget* w, const QString& name) {
    w->resize(w->sizeHint().expandedTo(QSize(560, 200)));
    w->show();
    // Lets the pending show and layout events run before the picture is taken.
    QCoreApplication::processEvents();
    QVERIFY_PICTURE(w, name);
}

// The stand-in engine's preview of the categories a default Boost runs, on a fresh simulated PC:
// the "@@ZE " lines of its tweak and log events of the kinds a preview entry collects.
const QString RECORDING = QStringLiteral(ZELTO_FIXTURES "/engine/preview_default.ndjson");
// These names are also the keys of PreviewEntry::lines. live_preview filters by them, while
// entries_of files a line under whatever kind it carries.
const QStringList PREVIEW_KINDS{"would", "ok", "skipped", "failed"};

// Runs the engine in audit mode on its own TempMachine and keeps the matching events as text, in
// the order they arrive. Returns an empty list when the run doesn't end in time.
QStringList live_preview() {
    // Declared before the runner, so the simulated PC is still there while the runner is
    // destroyed.
    testing::TempMachine pc;
    EngineOptions o;
    o.categories = QStringList{"Performance", "Network", "Debloat", "Input"};
    o.audit = true;
    EngineRunner run(QStringLiteral("boost"), o);
    QStringList lines;
    QObject::connect(&run, &EngineRunner::event, &run, [&](const QJsonObject& e) {
        const QString t = e.value("t").toString();
        const QString k = e.value("k").toString();
        // Tweak events open an entry and the four log kinds fill it. Other events are dropped
        // here, which keeps them out of the recording as well.
        if (t == "tweak" || (t == "log" && PREVIEW_KINDS.contains(k)))
            lines << "@@ZE " + QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact));
    });
    // The spy is connected before the start, so an early done signal can't be missed.
    QSignalSpy done(&run, &EngineRunner::done);
    run.start();
    // After a minute without done, the lines collected so far are dropped. A partial list would
    // look like a changed preview; an empty one fails the caller's own check.
    if (!done.wait(60000)) return {};
    run.wait();
    return lines;
}

// A file that can't be opened gives an empty list and not a failure here, so callers must check
// the size or compare the result.
QStringList recorded_preview() {
    QFile f(RECORDING);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Skips empty parts because the recording ends in a newline; the empty piece after it would
    // make the list one longer than the live one.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The preview entries of an engine's event lines, as the Boost run collects them.
QList<PreviewEntry> entries_of(const QStringList& lines) {
    QList<PreviewEntry> out;
    for (const QString& line : lines) {
        // Cuts the five characters of "@@ZE " so that only the JSON is parsed.
        const QJsonObject e = QJsonDocument::fromJson(line.mid(5).toUtf8()).object();
        // A tweak event opens a new entry, and the log lines after it belong to that entry until
        // the next tweak event. Log lines before the first tweak have no owner and are dropped.
        if (e.value("t") == "tweak")
            out.append({json_text(e.value("id")), json_text(e.value("name")), {}});
        else if (!out.isEmpty())
            out.last().lines[e.value("k").toString()] << json_text(e.value("m"));
    }
    return out;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and a slot with a _data partner once for
// each row. The recorded preview is therefore checked before the live run may rewrite it: after
// recording anew, run the program again to check the new lines.
class TestPagesPreview : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots, so each card is made under the app's style sheet.
    void initTestCase() { qApp->setStyleSheet(theme::stylesheet()); }
    void split_data();
    void split();
    void sort_data();
    void sort();
    void score_data();
    void score();
    void empty_preview();
    void recorded_engine_preview_fills_every_column();
    void engine_preview_matches_its_recording();
    void finish_fills_piles_and_table();
    void filter_refills_table();
    void one_change_uses_the_singular();
    void a_boost_after_the_preview_claims_nothing_pending();
    void unfinished_preview_settles_back();
    void settle_after_finish_changes_nothing();
    void boost_button_sends_boost();
};

// Each row gives a raw line, the text expected in front of its note, and the value made from the
// note. A note that isn't recognised stays in the change text and leaves the value empty.
void TestPagesPreview::split_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("value");
    QTest::newRow("now and new") << "Power plan  (now: balanced; new: ultimate)"
                                 << "Power plan"
                                 << "balanced → ultimate";
    // With "already correct" the new value comes first and ", already set" follows it.
    QTest::newRow("already correct") << "Mouse acceleration off (already correct; new: 0)"
                                     << "Mouse acceleration off"
                                     << "0, already set";
    QTest::newRow("consent") << "Telemetry services (would ask for consent)"
                             << "Telemetry services"
                             << "Asks first";
    // A lone now value gets a capital, on to On, while a value joined by the arrow keeps its case.
    QTest::newRow("now only, capitalised") << "Game bar off (now: on)"
                                           << "Game bar off"
                                           << "On";
    QTest::newRow("no note") << "Nothing to do on this PC"
                             << "Nothing to do on this PC"
                             << "";
    QTest::newRow("already set without new") << "Nagle off (Already set)"
                                             << "Nagle off"
                                             << "Already set";
    QTest::newRow("already set with new") << "Nagle off (already set; new: 1)"
                                          << "Nagle off"
                                          << "1, already set";
    // Keys match in any case, and blanks are trimmed around the line, the keys and the values.
    QTest::newRow("keys in any case, blanks around") << "  HPET ( NOW : on ;  NEW : off )  "
                                                     << "HPET"
                                                     << "on → off";
    // Only the first colon parts key from value, so the second one in 1:2 belongs to the value.
    QTest::newRow("value holds a colon") << "Timer (now: 1:2; new: 3)"
                                         << "Timer"
                                         << "1:2 → 3";
    QTest::newRow("unknown note stays whole") << "Service stopped (by policy)"
                                              << "Service stopped (by policy)"
                                              << "";
    // Taking the note off would leave no change text at all, so the line is kept whole.
    QTest::newRow("nothing before the brackets") << "(now: on; new: off)"
                                                 << "(now: on; new: off)"
                                                 << "";
    QTest::newRow("brackets inside the last group") << "X (a (now: on))"
                                                    << "X (a (now: on))"
                                                    << "";
    // The brackets count as a note only when they close the line.
    QTest::newRow("text after the brackets") << "X (now: on) later"
                                             << "X (now: on) later"
                                             << "";
    QTest::newRow("only the last group is the note") << "Adapter (eth0) (now: off; new: on)"
                                                     << "Adapter (eth0)"
                                                     << "off → on";
    // An empty now still counts as given: the arrow stays, with a blank in front of it and nothing
    // before that.
    QTest::newRow("empty now with new") << "Y (now: ; new: 5)"
                                        << "Y"
                                        << " → 5";
    QTest::newRow("empty line") << ""
                                << ""
                                << "";
}

void TestPagesPreview::split() {
    QFETCH(QString, line);
    QFETCH(QString, change);
    QFETCH(QString, value);
    const SplitLine s = split_line(line);
    QCOMPARE(s.change, change);
    QCOMPARE(s.value, value);
}

// The kinds are tried in the order would, ok, skipped, failed. The first one with lines decides
// the pile, and one of its lines stands for the entry.
void TestPagesPreview::sort_data() {
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QString>("pile");
    QTest::addColumn<QString>("line");
    QTest::newRow("would wins") << Lines{{"ok", {"fine"}}, {"would", {"w1", "w2"}}} << "change"
                                << "w1";
    // A would line that asks for consent is passed over when another would line exists, so B is
    // shown although A comes first.
    QTest::newRow("consent lines give way")
        << Lines{{"would", {"A (would ask for consent)", "B (now: 1)"}}} << "change"
        << "B (now: 1)";
    // With nothing but consent lines, the first of them is used and the entry still counts as a
    // change.
    QTest::newRow("only consent lines still change")
        << Lines{{"would", {"A (would ask for consent)", "C (would ask for consent)"}}} << "change"
        << "A (would ask for consent)";
    QTest::newRow("ok is already set") << Lines{{"ok", {"o1", "o2"}}, {"skipped", {"s"}}} << "done"
                                       << "o1";
    QTest::newRow("skipped before failed") << Lines{{"failed", {"f"}}, {"skipped", {"s1"}}} << "skip"
                                           << "s1";
    QTest::newRow("failed only") << Lines{{"failed", {"f1", "f2"}}} << "skip"
                                 << "f1";
    QTest::newRow("no lines") << Lines{} << "skip"
                              << "Nothing to do on this PC";
    // A kind whose list is empty counts as missing, so having the key isn't enough to choose a
    // pile.
    QTest::newRow("empty lists count as none") << Lines{{"would", {}}, {"ok", {}}} << "skip"
                                               << "Nothing to do on this PC";
}

void TestPagesPreview::sort() {
    QFETCH(Lines, lines);
    QFETCH(QString, pile);
    QFETCH(QString, line);
    const Sorted s = sort_entry(entry("p1", lines));
    QCOMPARE(s.pile, pile);
    QCOMPARE(s.line, line);
}

// The score is settled out of total as a whole percentage, with exact halves rounded to the even
// number.
void TestPagesPreview::score_data() {
    QTest::addColumn<int>("settled");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("score");
    // A total of zero gives 100, so nothing is divided by zero.
    QTest::newRow("nothing looked at") << 0 << 0 << 100;
    QTest::newRow("one of four") << 1 << 4 << 25;
    QTest::newRow("nine of ten") << 9 << 10 << 90;
    // 1 of 8 is 12.5 and goes down to 12, while 3 of 8 is 37.5 and goes up to 38. Rounding halves
    // up would give 13 here.
    QTest::newRow("one of eight, half to even down") << 1 << 8 << 12;
    QTest::newRow("three of eight, half to even up") << 3 << 8 << 38;
    QTest::newRow("two of three") << 2 << 3 << 67;
    QTest::newRow("all") << 5 << 5 << 100;
    QTest::newRow("none") << 0 << 7 << 0;
}

void TestPagesPreview::score() {
    QFETCH(int, settled);
    QFETCH(int, total);
    QFETCH(int, score);
    QCOMPARE(preview_score(settled, total), score);
}

void TestPagesPreview::empty_preview() {
    PreviewResults card;
    card.begin();
    card.finish({});
    QCOMPARE(card.score_label()->text(), QString("100"));
    QVERIFY(colour_of(card.score_label()).contains(theme::hex(theme::GREEN)));
    for (const Pile& p : PILES())
        QCOMPARE(card.count_label(p.key)->text(), QString("0"));
    // These tests ask isHidden() because the card itself isn't shown: isVisible() would be false
    // for each part of it, whether or not the card had hidden that part.
    QVERIFY(card.call_to_action()->isHidden());
    // With no changes and nothing already set, the filter falls through to the last pile.
    QCOMPARE(card.filter()->index(), 2);
    QCOMPARE(card.table()->rowCount(), 0);
    QVERIFY(!card.numbers()->isHidden());
    QVERIFY(card.state_chip()->isHidden());
}

void TestPagesPreview::finish_fills_piles_and_table() {
    PreviewResults card;
    card.begin();
    QVERIFY(card.running());
    QCOMPARE(card.state_chip()->text(), QString("Running"));
    QCOMPARE(card.blurb()->text(), QString("Going through every selected tweak. Nothing is changed."));
    // Three would entries and one ok entry make 1 settled of 4, a score of 25. The consent entry
    // p2 counts as a change like the other two.
    card.finish(
        {would("p1"), would("p2", "Telemetry services (would ask for consent)"), would("p3"), already("p4")});
    QVERIFY(!card.running());
    QCOMPARE(card.score_label()->text(), QString("25"));
    QVERIFY(colour_of(card.score_label()).contains(theme::hex(theme::TEXT)));
    QCOMPARE(card.count_label("change")->text(), QString("3"));
    QCOMPARE(card.count_label("done")->text(), QString("1"));
    QCOMPARE(card.count_label("skip")->text(), QString("0"));
    QVERIFY(card.state_chip()->isHidden());
    QVERIFY(card.blurb()->isHidden());
    QVERIFY(!card.call_to_action()->isHidden());
    QCOMPARE(card.call_text()->text(), QString("3 changes are ready. Boost applies them."));
    QCOMPARE(card.filter()->index(), 0);

    QTableWidget* t = card.table();
    QCOMPARE(t->rowCount(), 3);
    QCOMPARE(t->item(0, 0)->text(), QString("Tweak p1"));
    QCOMPARE(t->item(0, 0)->toolTip(), QString("Tweak p1"));
    QCOMPARE(t->item(0, 1)->text(), QString("Power plan"));
    // The cell shows the line without its note; the tooltip keeps the raw line, both blanks
    // included.
    QCOMPARE(t->item(0, 1)->toolTip(), QString("Power plan  (now: balanced; new: ultimate)"));
    QCOMPARE(t->item(0, 2)->text(), QString("balanced → ultimate"));
    QCOMPARE(t->item(0, 2)->foreground().color(), theme::accent());
    QCOMPARE(t->item(1, 2)->text(), QString("Asks first"));
    // A consent row has no new value to point out, so it gets the dimmer text colour and not the
    // accent.
    QCOMPARE(t->item(1, 2)->foreground().color(), theme::TEXT_3);
    QCOMPARE(t->item(0, 2)->font().family(), theme::font(11.5, 500, {.mono = true}).family());
    QCOMPARE(t->horizontalHeaderItem(2)->text(), QString("Now → after"));

    save_png(&card, "pages_preview.png");
}

void TestPagesPreview::filter_refills_table() {
    PreviewResults card;
    // Finishes without a begin() first, which the card allows.
    card.finish({already("p4"), entry("p5", {{"failed", {"Could not read the key"}}}), entry("p6", {})});
    // Nothing would change: the filter starts on Already set.
    QCOMPARE(card.filter()->index(), 1);
    QCOMPARE(card.table()->rowCount(), 1);
    QCOMPARE(card.table()->item(0, 2)->text(), QString("0, already set"));
    // One entry is already set and two are in the skip pile. 1 of 3 would give 33, so the skip
    // pile doesn't lower the score.
    QCOMPARE(card.score_label()->text(), QString("100"));
    card.filter()->set_index(2, true);
    QCOMPARE(card.table()->rowCount(), 2);
    QCOMPARE(card.table()->item(0, 1)->text(), QString("Could not read the key"));
    QCOMPARE(card.table()->item(1, 1)->text(), QString("Nothing to do on this PC"));
    // The cell must exist even when its text is empty, as the item is read without a null check.
    QCOMPARE(card.table()->item(1, 2)->text(), QString());
    card.filter()->set_index(0, true);
    QCOMPARE(card.table()->rowCount(), 0);
}

void TestPagesPreview::one_change_uses_the_singular() {
    PreviewResults card;
    card.finish({would("p1"), already("p2")});
    QCOMPARE(card.call_text()->text(), QString("1 change is ready. Boost applies it."));
    QCOMPARE(card.score_label()->text(), QString("50"));
}

// The piles stay after a Boost, but the line no longer says their changes are waiting, and no
// button offers to apply them again; the next preview offers Boost again.
void TestPagesPreview::a_boost_after_the_preview_claims_nothing_pending() {
    PreviewResults card;
    card.finish({would("p1"), would("p3"), already("p2")});
    QVERIFY(!card.boost_button()->isHidden());
    // Changes the text and hides the button, but leaves the call to action and the piles in place.
    card.boosted();
    QCOMPARE(card.call_text()->text(),
             QString("The last Boost applied these. Preview again to see what is left."));
    QVERIFY(!card.call_to_action()->isHidden());
    QVERIFY(card.boost_button()->isHidden());
    QCOMPARE(card.pile("change").size(), 2);
    card.begin();
    card.finish({would("p1"), would("p3")});
    QCOMPARE(card.call_text()->text(), QString("2 changes are ready. Boost applies them."));
    QVERIFY(!card.boost_button()->isHidden());
    // A Boost without anything offered leaves the card as it was.
    card.finish({already("p2")});
    // The second finish left no changes, so boosted() must not bring the call to action back.
    card.boosted();
    QVERIFY(card.call_to_action()->isHidden());
}

void TestPagesPreview::unfinished_preview_settles_back() {
    PreviewResults card;
    card.begin();
    // Ends a run that got no finish(): the card leaves its running state and says so, with the
    // numbers and the table still hidden.
    card.settle();
    QVERIFY(!card.running());
    QCOMPARE(card.state_chip()->text(), QString("Not run yet"));
    QVERIFY(!card.state_chip()->isHidden());
    QCOMPARE(card.blurb()->text(), QString("The preview didn't finish. The log below says why."));
    QVERIFY(card.numbers()->isHidden());
    QVERIFY(card.table()->isHidden());
    QVERIFY(card.call_to_action()->isHidden());
}

void TestPagesPreview::settle_after_finish_changes_nothing() {
    PreviewResults card;
    card.begin();
    card.finish({would("p1")});
    // settle() after finish() does nothing, so it can be called at the end of a run whether or not
    // results came.
    card.settle();
    QVERIFY(card.state_chip()->isHidden());
    QVERIFY(!card.table()->isHidden());
    QCOMPARE(card.pile("change").size(), 1);
    // A new preview starts over.
    card.begin();
    QVERIFY(card.pile("change").isEmpty());
    QVERIFY(card.table()->isHidden());
}

void TestPagesPreview::boost_button_sends_boost() {
    PreviewResults card;
    // The button is offered only with a change waiting, so the card needs one before the click.
    card.finish({would("p1")});
    QSignalSpy spy(&card, &PreviewResults::boost);
    card.boost_button()->click();
    QCOMPARE(spy.count(), 1);
}

// The engine's preview lines end in the bracketed note the card reads: every line that would
// change something shows "now → after", every line already right shows its value as set.
void TestPagesPreview::recorded_engine_preview_fills_every_column() {
    const QStringList lines = recorded_preview();
    // A missing recording reads as an empty list and fails here, with its path in the message.
    QVERIFY2(lines.size() > 50, qPrintable(RECORDING));
    const QList<PreviewEntry> entries = entries_of(lines);
    // These counters hide the helper would() inside this test, so it can't be called here.
    int would = 0, ok = 0;
    for (const PreviewEntry& e : entries) {
        for (const QString& line : e.lines.value("would")) {
            const SplitLine split = split_line(line);
            // The second half proves that the note was taken off. A consent line gives "Asks
            // first" without an arrow, so the recording must not hold one among its would lines.
            QVERIFY2(split.value.contains("→") && split.change != line.trimmed(), qPrintable(line));
            ++would;
        }
        for (const QString& line : e.lines.value("ok")) {
            const SplitLine split = split_line(line);
            QVERIFY2(split.value.endsWith(", already set") || split.value == "Already set", qPrintable(line));
            ++ok;
        }
    }
    // Without these counts the loops above would pass on a recording that has no such lines.
    QVERIFY(would > 20);
    QVERIFY(ok > 0);
    // In the card, no row of the first two piles has an empty value column.
    PreviewResults card;
    card.finish(entries);
    // Only the change and done piles are walked, because a skipped entry may rightly have no
    // value.
    for (int pile : {0, 1}) {
        card.filter()->set_index(pile, true);
        QVERIFY(card.table()->rowCount() > 0);
        for (int r = 0; r < card.table()->rowCount(); ++r)
            QVERIFY2(!card.table()->item(r, 2)->text().isEmpty(),
                     qPrintable(card.table()->item(r, 1)->text()));
    }
}

// The recording is what the stand-in says today, so the test above holds the engine itself.
void TestPagesPreview::engine_preview_matches_its_recording() {
    const QStringList live = live_preview();
    // Must come before the recording is written: a run that failed or timed out would otherwise
    // empty the file.
    QVERIFY(!live.isEmpty());
    // Any value turns recording on, even an empty one, since only the presence of the variable is
    // tested.
    if (qEnvironmentVariableIsSet("ZELTO_RECORD_PREVIEW")) {
        QFile f(RECORDING);
        // The file object lives only in this block. It is closed and flushed at the end of it,
        // before recorded_preview() opens the file again.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((live.join('\n') + '\n').toUtf8());
    }
    // Compares text and order, line by line. QJsonObject keeps its keys sorted, so the same event
    // always gives the same compact text.
    QCOMPARE(live, recorded_preview());
}

QTEST_MAIN(TestPagesPreview)
#include "tst_pages_preview.moc"
