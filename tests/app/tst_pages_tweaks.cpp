// The Tweaks page: which tweaks are on, the choices stored, the filters, the grid and the chips.
#include "app/config.h"
#include "app/main/context.h"
#include "app/pages/tweaks.h"
#include "app/theme.h"
#include "app/tweaks/catalog.h"
#include "app/tweaks/runner.h"
#include "app/widgets/controls.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace zelto;

namespace {

// p2 is Measured, p1 Legacy, d4 Legacy and one-way, i4 Documented; the rest as flagged.
QJsonArray catalogue() {
    // The order here is on purpose not the grid order: p1 comes first but is Legacy. With empty
    // lists p2, i4 and zz are on, while n4 (opt-in) and p1 (Legacy) are off, hence "3 of 5" in the
    // summaries. The tags in i4's name check that names are shown as plain text.
    QJsonArray c{
        QJsonObject{{"id", "p1"}, {"name", "Power plan"}, {"cat", "Performance"}, {"impact", "High"}},
        QJsonObject{{"id", "p2"}, {"name", "GPU scheduling"}, {"cat", "Performance"}, {"impact", "Med"}},
        QJsonObject{{"id", "n4"}, {"name", "Nagle"}, {"cat", "Network"}, {"optin", true}},
        QJsonObject{{"id", "i4"}, {"name", "Mouse <b>acceleration</b>"}, {"cat", "Input"}, {"risky", true}},
        QJsonObject{{"id", "zz"}, {"name", "Unknown tweak"}, {"cat", "Input"}, {"desc", "Engine words"}},
    };
    // Works on the array in place. The tiers, the Legacy mark and the mechanism texts checked
    // below are not in the entries above, so a catalogue must go through this before a page gets
    // it.
    tweaks::annotate(c);
    return c;
}

// Keeps the order of the cards, so comparing the result checks the order as well as the set.
QStringList ids(const QList<TweakCard*>& cards) {
    QStringList out;
    for (TweakCard* c : cards)
        out << c->id();
    return out;
}

// Members are destroyed from last to first, and the order matters: the page goes before the
// context it points to, the context before the settings it was given, and the simulated PC last.
struct Rig {
    testing::TempMachine pc;
    Settings settings;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<TweaksPage> page;

    // The default session is a signed-in user. The guest test passes its own.
    explicit Rig(const QJsonObject& session = {{"id", "u1"}, {"name", "User"}}) {
        ctx = std::make_unique<Context>(nullptr, settings, session, nullptr, QJsonObject{}, QJsonObject{});
        page = std::make_unique<TweaksPage>(ctx.get());
        // Sized before it is shown, so the first layout already has 1000 pixels to divide into
        // columns.
        page->resize(1000, 700);
        // The page makes its content when it first comes into view.
        page->show();
    }
    // Null when no card has the id, which is also the case while a large catalogue is still coming
    // in. Most tests use the result unchecked, so they must ask for a card that is already made.
    TweakCard* card(const QString& id) const {
        for (TweakCard* c : page->cards)
            if (c->id() == id) return c;
        return nullptr;
    }
};

} // namespace

// Tests that need a page make their own Rig, so a flip or filter in one doesn't carry over to the
// next. The rules for a tweak being on and for the column count are checked without a page, as
// plain functions.
class TestPagesTweaks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setStyleSheet(theme::stylesheet()); }
    void waits_for_a_catalogue();
    void tweak_on_data();
    void tweak_on();
    void cards_in_tier_order_with_chips();
    void flips_store_the_lists_data();
    void flips_store_the_lists();
    void legacy_is_opt_in_without_its_chip();
    void filters_data();
    void filters();
    void enabled_only_keeps_a_flipped_card_in_view();
    void enable_all_keeps_opt_ins();
    void guest_flip_changes_nothing();
    void columns_data();
    void columns();
    void status_chips();
    void out_of_view_rebuilds_once_when_shown();
    void large_catalogue_comes_in_a_few_cards_at_a_time();
    void renders();
};

void TestPagesTweaks::waits_for_a_catalogue() {
    Rig rig;
    QVERIFY(rig.page->waiting());
    QCOMPARE(rig.page->summary_label()->text(), QString("Loading tweaks from the engine…"));
    // An empty catalogue ends the waiting, but the summary keeps its loading text because there is
    // nothing to count.
    rig.page->on_catalog({});
    QVERIFY(!rig.page->waiting());
    QVERIFY(rig.page->cards.isEmpty());
    QCOMPARE(rig.page->summary_label()->text(), QString("Loading tweaks from the engine…"));
}

// An ordinary tweak is on unless the skip list names it; an opt-in tweak is on only when the
// include list names it. Each kind ignores the other list, so an opt-in in both lists is on.
void TestPagesTweaks::tweak_on_data() {
    QTest::addColumn<bool>("optin");
    QTest::addColumn<QStringList>("skip");
    QTest::addColumn<QStringList>("include");
    QTest::addColumn<bool>("on");
    QTest::newRow("ordinary, no lists") << false << QStringList{} << QStringList{} << true;
    QTest::newRow("ordinary, skipped") << false << QStringList{"t"} << QStringList{} << false;
    QTest::newRow("ordinary, included means nothing") << false << QStringList{} << QStringList{"t"} << true;
    QTest::newRow("opt-in, no lists") << true << QStringList{} << QStringList{} << false;
    QTest::newRow("opt-in, included") << true << QStringList{} << QStringList{"t"} << true;
    QTest::newRow("opt-in, included and skipped") << true << QStringList{"t"} << QStringList{"t"} << true;
}

void TestPagesTweaks::tweak_on() {
    QFETCH(bool, optin);
    QFETCH(QStringList, skip);
    QFETCH(QStringList, include);
    QFETCH(bool, on);
    // Needs the namespace in front, because the test slot of the same name hides the function
    // inside this class.
    QCOMPARE(zelto::tweak_on(QJsonObject{{"id", "t"}, {"optin", optin}}, skip, include), on);
}

void TestPagesTweaks::cards_in_tier_order_with_chips() {
    Rig rig;
    rig.page->on_catalog(catalogue());
    // Measured first, then Documented, then Legacy, then untiered; catalogue order within a tier.
    QCOMPARE(ids(rig.page->cards), QStringList({"p2", "n4", "i4", "p1", "zz"}));
    // The three are p2, i4 and zz. The one that asks is i4, the only risky entry.
    QCOMPARE(rig.page->summary_label()->text(),
             QString("3 of 5 tweaks enabled for Boost  ·  1 asks before it runs"));
    TweakCard* risky = rig.card("i4");
    QCOMPARE(risky->flag_chips().size(), 1);
    QCOMPARE(risky->flag_chips().first()->text(), QString("Asks first"));
    QCOMPARE(risky->tier_chip()->text(), QString("Documented"));
    // Names from the catalogue are shown as typed.
    QCOMPARE(risky->name_label()->textFormat(), Qt::PlainText);
    QCOMPARE(rig.card("n4")->flag_chips().first()->text(), QString("Opt-in"));
    QVERIFY(rig.card("zz")->tier_chip() == nullptr);
    // No tier text and no mechanism: no Read more.
    QVERIFY(rig.card("zz")->read_more() == nullptr);
    QVERIFY(rig.card("p2")->read_more() != nullptr);
    QVERIFY(rig.card("p2")->more_label()->isHidden());
    rig.page->show();
    rig.card("p2")->read_more()->click();
    QVERIFY(!rig.card("p2")->more_label()->isHidden());
    QCOMPARE(rig.card("p2")->read_more()->text(), QString("Show less"));
    // The mechanism text isn't in the literals of catalogue(); it comes in with annotate().
    QVERIFY(rig.card("p2")->more_label()->text().contains("How it works: HAGS on"));
}

// The expected lists are whole lists after one flip, starting from x9 in skip and a1 in include.
// Neither id is in the catalogue, so the rows also check that unknown ids are kept.
void TestPagesTweaks::flips_store_the_lists_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QStringList>("skip");
    QTest::addColumn<QStringList>("include");
    QTest::newRow("opt-in on adds to include")
        << "n4" << true << QStringList{"x9"} << QStringList{"a1", "n4"};
    // p2 lands in front of x9, which shows that the list is sorted and not just appended to.
    QTest::newRow("ordinary off adds to skip, sorted")
        << "p2" << false << QStringList{"p2", "x9"} << QStringList{"a1"};
    // A Legacy tweak is stored like an opt-in: turning it on writes to include and leaves skip
    // alone.
    QTest::newRow("legacy on adds to include")
        << "p1" << true << QStringList{"x9"} << QStringList{"a1", "p1"};
}

void TestPagesTweaks::flips_store_the_lists() {
    QFETCH(QString, id);
    QFETCH(bool, on);
    QFETCH(QStringList, skip);
    QFETCH(QStringList, include);
    Rig rig;
    // Stored before the catalogue arrives, so that the cards are made from these lists.
    rig.settings.set("skip_tweaks", QJsonArray{"x9"});
    rig.settings.set("include_tweaks", QJsonArray{"a1"});
    rig.page->on_catalog(catalogue());
    // Each row flips away from the starting state: n4 and p1 start off, p2 starts on. A row that
    // asked for the state a card already has would change nothing.
    rig.card(id)->toggle()->setChecked(on);
    QCOMPARE(rig.settings.list("skip_tweaks"), skip);
    QCOMPARE(rig.settings.list("include_tweaks"), include);
    QCOMPARE(rig.card(id)->marked(), on);
}

void TestPagesTweaks::legacy_is_opt_in_without_its_chip() {
    Rig rig;
    rig.page->on_catalog(catalogue());
    TweakCard* legacy = rig.card("p1");
    QVERIFY(legacy->entry().value("legacy").toBool());
    QVERIFY(!legacy->toggle()->isChecked());
    for (Chip* chip : legacy->flag_chips())
        QVERIFY(chip->text() != "Opt-in");
    // Index 3 is the opt-in choice. It lists p1 too, although p1's card has no Opt-in chip.
    rig.page->state_filter()->setCurrentIndex(3);
    QCOMPARE(ids(rig.page->passing()), QStringList({"n4", "p1"}));
    rig.settings.set("include_tweaks", QJsonArray{"p1"});
    // The page takes the changed list from the settings when the catalogue is handed over again,
    // even though the catalogue itself is the same.
    rig.page->on_catalog(catalogue());
    QVERIFY(rig.card("p1")->toggle()->isChecked());
}

// The enabled and asking counts are taken over the whole catalogue, whatever is filtered. The
// search for n4 still says that one asks, although i4 is out of view.
void TestPagesTweaks::filters_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("category"); // item text
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("summary");
    QTest::newRow("everything") << ""
                                << "All categories" << 0 << QStringList{"p2", "n4", "i4", "p1", "zz"}
                                << "3 of 5 tweaks enabled for Boost  ·  1 asks before it runs";
    QTest::newRow("one category") << ""
                                  << "Input" << 0 << QStringList{"i4", "zz"}
                                  << "3 of 5 tweaks enabled for Boost  ·  2 shown  ·  1 asks before it runs";
    // The search is trimmed and ignores case, so "  N4 " finds n4.
    QTest::newRow("search by id, trimmed, any case")
        << "  N4 "
        << "All categories" << 0 << QStringList{"n4"}
        << "3 of 5 tweaks enabled for Boost  ·  1 shown  ·  1 asks before it runs";
    // Matches the "Engine words" description of zz; neither its id nor its name holds the word.
    QTest::newRow("search by the engine's words")
        << "engine"
        << "All categories" << 0 << QStringList{"zz"}
        << "3 of 5 tweaks enabled for Boost  ·  1 shown  ·  1 asks before it runs";
    QTest::newRow("excluded only") << ""
                                   << "All categories" << 2 << QStringList{"n4", "p1"}
                                   << "3 of 5 tweaks enabled for Boost  ·  2 shown  ·  1 asks before it runs";
    // The filters add up: Performance holds p1 and p2, and of those only p2 is on.
    QTest::newRow("enabled in performance")
        << ""
        << "Performance" << 1 << QStringList{"p2"}
        << "3 of 5 tweaks enabled for Boost  ·  1 shown  ·  1 asks before it runs";
    // This choice goes by the Legacy mark, not by a category: p1's own category is Performance. It
    // also replaces the whole summary with a text of its own.
    QTest::newRow("legacy tweaks")
        << ""
        << "Legacy tweaks" << 0 << QStringList{"p1"}
        << "1 Legacy tweaks. No measurable effect in our testing. Kept for users who "
           "want it. Off unless you turn one on, and never counted.";
}

void TestPagesTweaks::filters() {
    QFETCH(QString, search);
    QFETCH(QString, category);
    QFETCH(int, state);
    QFETCH(QStringList, shown);
    QFETCH(QString, summary);
    Rig rig;
    rig.page->on_catalog(catalogue());
    rig.page->show();
    rig.page->search()->setText(search);
    // findText() gives -1 for a text that isn't there, which would clear the choice, so the rows
    // must spell the item exactly.
    rig.page->category_filter()->setCurrentIndex(rig.page->category_filter()->findText(category));
    rig.page->state_filter()->setCurrentIndex(state);
    QCOMPARE(ids(rig.page->passing()), shown);
    QCOMPARE(rig.page->summary_label()->text(), summary);
    // Cards filtered out stay in the list and are only hidden. isVisible() is true only while the
    // page itself is shown as well.
    for (TweakCard* card : rig.page->cards)
        QCOMPARE(card->isVisible(), shown.contains(card->id()));
}

void TestPagesTweaks::enabled_only_keeps_a_flipped_card_in_view() {
    Rig rig;
    rig.page->on_catalog(catalogue());
    rig.page->show();
    rig.page->state_filter()->setCurrentIndex(1);
    QCOMPARE(ids(rig.page->passing()), QStringList({"p2", "i4", "zz"}));
    // The flip updates the count from 3 to 2 at once but doesn't run the filter again, so the card
    // stays where it is.
    rig.card("p2")->toggle()->setChecked(false);
    QVERIFY(rig.card("p2")->isVisible());
    QCOMPARE(rig.page->summary_label()->text(),
             QString("2 of 5 tweaks enabled for Boost  ·  1 asks before it runs"));
    // A single blank is trimmed to an empty search and matches everything. The change of text is
    // what runs the filters again, and now p2 drops out.
    rig.page->search()->setText(" ");
    QCOMPARE(ids(rig.page->passing()), QStringList({"i4", "zz"}));
}

void TestPagesTweaks::enable_all_keeps_opt_ins() {
    Rig rig;
    rig.settings.set("skip_tweaks", QJsonArray{"p2", "i4"});
    rig.settings.set("include_tweaks", QJsonArray{"n4"});
    rig.page->on_catalog(catalogue());
    // Only empties the skip list. The include list stays as it is, so n4 remains on and p1, which
    // is in neither list, remains off.
    rig.page->enable_all_button()->click();
    QCOMPARE(rig.settings.list("skip_tweaks"), QStringList());
    QCOMPARE(rig.settings.list("include_tweaks"), QStringList({"n4"}));
    QVERIFY(rig.card("p2")->toggle()->isChecked());
    QVERIFY(rig.card("n4")->toggle()->isChecked());
    QVERIFY(!rig.card("p1")->toggle()->isChecked());
}

void TestPagesTweaks::guest_flip_changes_nothing() {
    Rig rig(QJsonObject{{"guest", true}, {"name", "Guest"}});
    rig.settings.set("skip_tweaks", QJsonArray{"x9"});
    rig.page->on_catalog(catalogue());
    TweakCard* card = rig.card("p2");
    // For a guest the switch goes back by itself and nothing is stored, so skip still holds only
    // x9.
    card->toggle()->setChecked(false);
    QVERIFY(card->toggle()->isChecked());
    // The knob must be back at its end position too, not left part of the way.
    QCOMPARE(card->toggle()->pos(), 1.0);
    QVERIFY(card->marked());
    QCOMPARE(rig.settings.list("skip_tweaks"), QStringList({"x9"}));
    QCOMPARE(rig.settings.list("include_tweaks"), QStringList());
}

// The count is kept between 1 and 3, as the widths of 100 and 5000 show.
void TestPagesTweaks::columns_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("columns");
    QTest::newRow("500 wide") << 500 << 330 << 1;
    // Three cards of 330 need 990, yet 1000 gives only two columns: the gaps and edges take room
    // as well. At 1100 the third one fits.
    QTest::newRow("1000 wide") << 1000 << 330 << 2;
    QTest::newRow("1100 wide") << 1100 << 330 << 3;
    QTest::newRow("very wide") << 5000 << 330 << 3;
    QTest::newRow("very narrow") << 100 << 330 << 1;
    QTest::newRow("wide cards") << 1100 << 600 << 1;
}

void TestPagesTweaks::columns() {
    QFETCH(int, width);
    QFETCH(int, minimum);
    QFETCH(int, columns);
    QCOMPARE(TweaksPage::columns_for(width, minimum), columns);
}

void TestPagesTweaks::status_chips() {
    Rig rig;
    // Set on the context before the catalogue arrives, so the cards are made with their chips. A
    // status the page doesn't know, like the one of zz, gives no chip, and neither does a missing
    // one.
    rig.ctx->tweak_status = QJsonObject{{"p2", "blocked"}, {"i4", "verified"}, {"zz", "weird"}};
    rig.page->on_catalog(catalogue());
    QCOMPARE(rig.card("p2")->status_chip()->text(), QString("Blocked"));
    QCOMPARE(rig.card("p2")->status_chip()->toolTip(), tweaks::STATUS_TEXT().value("blocked"));
    QCOMPARE(rig.card("i4")->status_chip()->text(), QString("Verified"));
    QVERIFY(rig.card("zz")->status_chip() == nullptr);
    QVERIFY(rig.card("n4")->status_chip() == nullptr);
    // The argument maps ids to reasons, and a reason replaces the general text in the tooltip.
    rig.page->refresh_status(QJsonObject{{"p2", "Valorant is installed"}});
    QCOMPARE(rig.card("p2")->status_chip()->toolTip(), QString("Valorant is installed"));
    // Handing the catalogue over again brings the general text back; the reason from the last
    // refresh isn't kept.
    rig.page->on_catalog(catalogue());
    QCOMPARE(rig.card("p2")->status_chip()->toolTip(), tweaks::STATUS_TEXT().value("blocked"));
}

// A page out of view keeps the newest catalogue and statuses and makes its cards once, when it is
// shown again; the catalogue its cards came from makes none anew, in view or not.
void TestPagesTweaks::out_of_view_rebuilds_once_when_shown() {
    Rig rig;
    rig.page->on_catalog(catalogue());
    // Holds the card pointers themselves, so the comparisons below tell whether the same cards are
    // still in use, not just equal ones.
    const QList<TweakCard*> first = rig.page->cards;
    QCOMPARE(rig.page->rebuilds(), 1);
    rig.card("p2")->read_more()->click();
    // An equal catalogue, though a new array: the page compares the content and keeps its cards.
    rig.page->on_catalog(catalogue());
    QCOMPARE(rig.page->cards, first);
    QCOMPARE(rig.page->rebuilds(), 1);
    // Set back as a rebuild would set it.
    QVERIFY(rig.card("p2")->more_label()->isHidden());
    QCOMPARE(rig.card("p2")->read_more()->text(), QString("Read more"));

    rig.page->hide();
    QJsonArray bigger = catalogue();
    bigger.append(QJsonObject{{"id", "n9"}, {"name", "Receive buffers"}, {"cat", "Network"}});
    // Run again over the whole array, as the appended entry hasn't been annotated yet.
    tweaks::annotate(bigger);
    rig.page->on_catalog(bigger);
    QJsonArray newest = bigger;
    newest.append(QJsonObject{{"id", "i9"}, {"name", "Pointer trails"}, {"cat", "Input"}});
    tweaks::annotate(newest);
    rig.page->on_catalog(newest);
    // The status goes into the context first; refresh_status() itself is handed only the reasons.
    rig.ctx->tweak_status = QJsonObject{{"p2", "blocked"}};
    rig.page->refresh_status(QJsonObject{{"p2", "Valorant is installed"}});
    QCOMPARE(rig.page->cards, first);
    QCOMPARE(rig.page->rebuilds(), 1);
    // The new catalogue is stored at once, while the cards on the page are still those of the old
    // one.
    QCOMPARE(rig.page->catalog, newest);

    rig.page->show();
    // Two catalogues came while the page was hidden, but only the last is built, so the count goes
    // from 1 to 2 and not to 3.
    QCOMPARE(rig.page->rebuilds(), 2);
    // The first rows come at once, the rest within a few turns of the event loop.
    QTRY_COMPARE(rig.page->cards.size(), newest.size());
    QCOMPARE(rig.page->rebuilds(), 2);
    QVERIFY(rig.card("i9") && rig.card("n9"));
    QCOMPARE(rig.card("p2")->status_chip()->text(), QString("Blocked"));
    // The reason arrived while the page was hidden and had to wait for the rebuild to be shown.
    QCOMPARE(rig.card("p2")->status_chip()->toolTip(), QString("Valorant is installed"));
    // The three that were on before, plus n9 and i9, which are ordinary tweaks and so on by
    // default.
    QCOMPARE(rig.page->summary_label()->text(),
             QString("5 of 7 tweaks enabled for Boost  ·  1 asks before it runs"));

    // Shown again with nothing new: no new cards.
    rig.page->hide();
    rig.page->on_catalog(newest);
    rig.page->show();
    QCOMPARE(rig.page->rebuilds(), 2);
}

// A large catalogue's first cards come with the rebuild and the others right after, a few at each
// turn of the event loop; the count in the summary is whole from the start, the widest card (far
// down the list) decides the columns before any card is placed, and the cards end in grid order.
void TestPagesTweaks::large_catalogue_comes_in_a_few_cards_at_a_time() {
    Rig rig;
    rig.page->resize(1180, 760);
    QJsonArray big;
    for (int i = 0; i < 60; ++i)
        big.append(QJsonObject{
            {"id", QString("zz%1").arg(i)}, {"name", QString("Tweak %1").arg(i)}, {"cat", "Performance"}});
    // The widest card is the last one: every flag, so four chips in its footer, and a long word.
    big.append(QJsonObject{{"id", "wide"},
                           {"name", "Everything"},
                           {"cat", "Performance"},
                           {"risky", true},
                           {"optin", true},
                           {"locked", true},
                           {"notrack", true},
                           {"mechanism", "Acts on Supercalifragilisticexpialidocious settings."}});
    tweaks::annotate(big);
    rig.page->on_catalog(big);
    // Checked straight after the call, with no turn of the event loop between, so the later cards
    // can't have come in yet.
    QVERIFY(rig.page->laying_out());
    QVERIFY(rig.page->cards.size() < big.size());
    // 60 of 61 because the wide entry is an opt-in and starts off. The count comes from the
    // catalogue, not from the cards made so far.
    QVERIFY2(rig.page->summary_label()->text().startsWith(QString("60 of 61 tweaks enabled for Boost")),
             qPrintable(rig.page->summary_label()->text()));
    // Remembered while the widest card may not exist yet. The same number at the end shows that
    // its arrival didn't move the grid to other columns.
    const int first_columns = rig.page->columns();
    QTRY_VERIFY(!rig.page->laying_out());
    QCOMPARE(rig.page->cards.size(), big.size());
    QCOMPARE(rig.page->passing().size(), big.size());
    QCOMPARE(rig.page->columns(), first_columns);
    QCOMPARE(rig.page->columns(), TweaksPage::columns_for(rig.page->width(), rig.page->min_card_width()));
    QStringList want;
    for (const QJsonValue& v : big)
        want << v["id"].toString();
    // No entry here sorts ahead of another by tier, so the grid must follow the catalogue from
    // first to last.
    QCOMPARE(ids(rig.page->cards), want);
    for (TweakCard* card : rig.page->cards)
        QVERIFY(card->isVisible());
    // A filter chosen now shows its cards at once.
    rig.page->search()->setText("wide");
    QCOMPARE(ids(rig.page->passing()), QStringList{"wide"});
}

void TestPagesTweaks::renders() {
    Rig rig;
    rig.ctx->tweak_status = QJsonObject{{"p2", "verified"}, {"i4", "pending"}};
    rig.page->on_catalog(catalogue());
    rig.page->resize(1180, 760);
    // The page has no window behind it here, so it must paint the theme's background itself for
    // the picture.
    rig.page->setAutoFillBackground(true);
    QPalette palette = rig.page->palette();
    palette.setColor(QPalette::Window, theme::BG);
    rig.page->setPalette(palette);
    rig.page->show();
    QCoreApplication::processEvents();
    // Holds the grid to the same rule columns() tests with plain numbers, here with the measured
    // width of the cards.
    QCOMPARE(rig.page->columns(), TweaksPage::columns_for(rig.page->width(), rig.page->min_card_width()));
    // Puts the measured minimum in the test log, which helps to explain a changed number of
    // columns.
    qInfo() << "card minimum" << rig.page->min_card_width();
    QVERIFY_PICTURE(rig.page.get(), "pages_tweaks.png");
}

QTEST_MAIN(TestPagesTweaks)
#include "tst_pages_tweaks.moc"
