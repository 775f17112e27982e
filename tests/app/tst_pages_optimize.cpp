// The Optimize page and its presets card: counts, the advanced confirmation, the checks in front
// of a run, the target games, and the profile import's question.
#include "app/config.h"
#include "app/main/context.h"
#include "app/pages/optimize.h"
#include "app/pages/presets_card.h"
#include "app/presets.h"
#include "app/theme.h"
#include "app/tweaks/catalog.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

using namespace zelto;

namespace {

// Six tweaks over four categories, with none in Debloat or Latency. p2, p14, i4 and x15 count
// unless skipped; n4 and p1 count when they are included. The expected numbers in the tests follow
// from this list, so a new entry changes them.
QJsonArray catalogue() {
    QJsonArray c{
        QJsonObject{{"id", "p2"}, {"name", "GPU scheduling"}, {"cat", "Performance"}},
        QJsonObject{{"id", "p14"}, {"name", "Memory Integrity"}, {"cat", "Performance"}},
        QJsonObject{{"id", "n4"}, {"name", "Nagle"}, {"cat", "Network"}, {"optin", true}},
        QJsonObject{{"id", "i4"}, {"name", "Mouse"}, {"cat", "Input"}},
        QJsonObject{{"id", "x15"}, {"name", "Mitigations"}, {"cat", "Security"}},
        QJsonObject{{"id", "p1"}, {"name", "Power plan"}, {"cat", "Performance"}}, // Legacy: opt-in
    };
    // Runs before the array is handed out: p1 has no optin field of its own here, yet the counts
    // must treat it as opt-in.
    tweaks::annotate(c);
    return c;
}

// What an in-window question showed, and how it was answered.
struct Asked {
    // The text of the first label in the question, so a label put in front of the title would
    // change it.
    QString title;
    // The texts of all labels as they are set, title included, with any markup still in them.
    QStringList texts;
};

// Answers every question that comes up over `host` with the button at `index` (or Escape for -1),
// remembering what each one showed.
class Answerer : public QObject {
public:
    // The tests read `asked` straight after the click or call that raised the question, so the
    // answer has to come from inside that call. A timer does this, as it fires while the question
    // is open; the Answerer must therefore exist before the question does. Without a reply, the
    // call would not come back.
    Answerer(QWidget* host, QList<int> answers) : m_host(host), m_answers(std::move(answers)) {
        // The timer is a child of this object, so the polling ends with it and the next Answerer
        // over the same host works alone.
        auto* t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this] { poll(); });
        t->start(10);
    }
    QList<Asked> asked;

private:
    void poll() {
        for (Modal* m : m_host->findChildren<Modal*>()) {
            // An answered question may still be found among the children on a later tick, and must
            // not use up a second answer.
            if (m->property("_answered").toBool() || !m->isVisible()) continue;
            // Marked before the answer is given, since the key press or click can run code that
            // brings poll() round again.
            m->setProperty("_answered", true);
            Asked a;
            for (QLabel* l : m->findChildren<QLabel*>())
                a.texts << l->text();
            a.title = a.texts.value(0);
            asked << a;
            // When the list has run out, Escape is sent, so an unexpected question is closed
            // rather than left to hang the test.
            const int answer = m_answers.isEmpty() ? -1 : m_answers.takeFirst();
            if (answer < 0)
                QTest::keyClick(m, Qt::Key_Escape);
            else
                m->buttons().at(answer)->click();
        }
    }
    QWidget* m_host;
    QList<int> m_answers;
};

// The members are destroyed from the last to the first: the page goes before the context it points
// to, then the settings, and the temporary machine last. Keep that order when adding one.
struct Rig {
    testing::TempMachine pc;
    Settings settings;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<OptimizePage> page;

    // Separate from construction so that a test can fill the settings first; the page takes its
    // switches from them as it is built.
    void build() {
        ctx = std::make_unique<Context>(nullptr, settings, QJsonObject{{"id", "u1"}, {"name", "User"}},
                                        nullptr, QJsonObject{}, QJsonObject{});
        page = std::make_unique<OptimizePage>(ctx.get());
        page->resize(1180, 1500);
        page->show();
    }
    // Gives null for a name without a row. The callers use the result unchecked, so they have to
    // pass a real category name.
    CategoryToggle* row(const QString& name) const {
        for (CategoryToggle* r : page->cat_toggles)
            if (r->name == name) return r;
        return nullptr;
    }
    // One text per category row, in the page's order: Performance, Network, Debloat, Input,
    // Latency, Security.
    QStringList counts() const {
        QStringList out;
        for (CategoryToggle* r : page->cat_toggles)
            out << r->count->text();
        return out;
    }
};

// Looks for a part, because the labels hold whole sentences with markup around the words of
// interest.
bool any_contains(const QStringList& texts, const QString& part) {
    for (const QString& t : texts)
        if (t.contains(part)) return true;
    return false;
}

} // namespace

// A test fills Rig's settings, calls build(), hands the catalogue and the games to on_catalog(),
// and puts an Answerer over the page before doing anything that may ask. It then checks three
// things: what the question said, what the settings hold, and whether a run started. No test here
// lets a run begin.
class TestPagesOptimize : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setStyleSheet(theme::stylesheet()); }
    void counts_data();
    void counts();
    void advanced_confirmation();
    void preset_confirms_its_advanced_categories();
    void no_catalogue_refuses_runs();
    void boost_confirmation_data();
    void boost_confirmation();
    void target_games_store_unticked();
    void preset_refused_without_catalogue();
    void right_column_follows_the_first_frame();
    void import_shows_profile_values_as_typed();
    void import_defaults_and_cancel();
    void export_writes_the_chosen_file();
    void renders();
    void pinned_boost_button();
};

void TestPagesOptimize::counts_data() {
    QTest::addColumn<QStringList>("skip");
    QTest::addColumn<QStringList>("include");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("rows");
    // The line adds up the categories that are on: 2 in Performance and 1 in Input make 3. Network
    // and Debloat are on as well and count among the 4 with no tweak selected. Security shows its
    // own 1 but is off, so it is left out of the sum.
    QTest::newRow("defaults") << QStringList{} << QStringList{} << "3 tweaks selected across 4 categories"
                              << QStringList{"2 tweaks", "none", "none", "1 tweak", "none", "1 tweak"};
    // Performance loses p2 and gains p1, so it stays at 2; Network gains n4 and Input loses i4.
    // The sum is 3 again, but the rows show that it is made up differently.
    QTest::newRow("skipped and opted in")
        << QStringList{"p2", "i4"} << QStringList{"n4", "p1"} << "3 tweaks selected across 4 categories"
        << QStringList{"2 tweaks", "1 tweak", "none", "none", "none", "1 tweak"};
}

void TestPagesOptimize::counts() {
    QFETCH(QStringList, skip);
    QFETCH(QStringList, include);
    QFETCH(QString, line);
    QFETCH(QStringList, rows);
    Rig rig;
    rig.settings.set("skip_tweaks", QJsonArray::fromStringList(skip));
    rig.settings.set("include_tweaks", QJsonArray::fromStringList(include));
    rig.build();
    QCOMPARE(rig.page->count_line->text(), QString("Loading tweak catalogue…"));
    // Before the catalogue arrives a row shows "--", which keeps "not known yet" apart from
    // "none".
    QCOMPARE(rig.counts(), QStringList(6, "--"));
    rig.page->on_catalog(catalogue(), {});
    QCOMPARE(rig.page->count_line->text(), line);
    QCOMPARE(rig.counts(), rows);
    // Only Input on: one category, and the singular words where they fit.
    for (CategoryToggle* r : rig.page->cat_toggles)
        r->set_on(r->name == "Performance");
    rig.row("Performance")->toggle->setChecked(false);
    rig.row("Performance")->toggle->setChecked(true);
    // Just the ending is checked, since it tells the singular "1 category" from the plural.
    QCOMPARE(rig.page->count_line->text().endsWith("across 1 category"), true);
}

void TestPagesOptimize::advanced_confirmation() {
    Rig rig;
    rig.build();
    rig.page->on_catalog(catalogue(), {});
    CategoryToggle* latency = rig.row("Latency");
    QVERIFY(!latency->checked());
    QVERIFY(!rig.row("Security")->checked());
    {
        // Each block has its own Answerer, so its count starts at zero and two of them do not
        // compete for one question.
        Answerer answers(rig.page.get(), {0}); // "Keep it off"
        latency->toggle->click();
        QCOMPARE(answers.asked.size(), 1);
        QCOMPARE(answers.asked[0].title, QString("Turn on Latency (advanced)?"));
        // Declining has to put the switch back, because the click had already moved it. It must
        // also not count as a confirmation, as the next block expects to be asked again.
        QVERIFY(!latency->checked());
    }
    {
        Answerer answers(rig.page.get(), {1}); // asks again, "Turn on"
        latency->toggle->click();
        QCOMPARE(answers.asked.size(), 1);
        QVERIFY(latency->checked());
        // Off and on again: turning off asks nothing, and turning on is already confirmed.
        latency->toggle->click();
        latency->toggle->click();
        // Long enough for several polls of 10 ms, so a question that came up late would still be
        // recorded.
        QTest::qWait(50);
        QCOMPARE(answers.asked.size(), 1); // never again in this run
        QVERIFY(latency->checked());
    }
    {
        Answerer answers(rig.page.get(), {-1}); // Escape keeps Security off
        rig.row("Security")->toggle->click();
        QCOMPARE(answers.asked.size(), 1);
        QCOMPARE(answers.asked[0].title, QString("Turn on Security trade-offs?"));
        QVERIFY(!rig.row("Security")->checked());
        // The row counts its tweaks whether or not the category is on, so the user can see what
        // turning it on would add.
        QCOMPARE(rig.row("Security")->count->text(), QString("1 tweak"));
    }
}

void TestPagesOptimize::preset_confirms_its_advanced_categories() {
    Rig rig;
    // The saved list decides all the switches: Network, which is on by default, is off here
    // because it is not named.
    rig.settings.set("preset_categories", QJsonArray{"Performance", "Security"});
    rig.build();
    QVERIFY(rig.row("Security")->checked());
    QVERIFY(!rig.row("Network")->checked());
    // Categories that come in switched on through the settings count as confirmed from the start.
    QVERIFY(rig.page->confirmed.contains("Security"));
    // With no answers listed a question would get Escape, which keeps Security off, so the last
    // check would fail too.
    Answerer answers(rig.page.get(), {});
    rig.row("Security")->toggle->click();
    rig.row("Security")->toggle->click();
    QTest::qWait(50);
    QVERIFY(answers.asked.isEmpty());
    QVERIFY(rig.row("Security")->checked());
}

void TestPagesOptimize::no_catalogue_refuses_runs() {
    Rig rig;
    rig.build();
    // Answer 1 would agree to a run, so a question that slipped through would show in the phase as
    // well.
    Answerer answers(rig.page.get(), {1});
    rig.page->_boost();
    rig.page->_preview();
    QTest::qWait(50);
    // Nothing is asked and nothing starts while no catalogue is loaded.
    QVERIFY(answers.asked.isEmpty());
    QCOMPARE(rig.page->run()->phase(), BoostRun::Phase::Idle);
    QVERIFY(!rig.ctx->is_busy());
    QVERIFY(rig.page->preview_results->state_chip()->text() == "Not run yet");
}

namespace {

// What the page showed at its first painted frame.
class FirstFrame : public QObject {
public:
    // The filter sits on the application because the first paint may go to any widget inside the
    // page. It has to be in place before show(), or that paint is missed.
    explicit FirstFrame(OptimizePage* page) : m_page(page) { qApp->installEventFilter(this); }
    ~FirstFrame() override { qApp->removeEventFilter(this); }
    bool seen = false;
    bool right_shown = false;
    int card_width = 0;
    // -1 means that no frame was seen, which keeps it apart from a frame with no rows.
    qsizetype game_rows = -1;
    bool game_line_shown = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        // boost_btn is tested because the page makes its widgets later than itself, and the lines
        // below read them. The filter runs before the widget handles the paint, so the values are
        // those of the frame about to be drawn.
        if (!seen && event->type() == QEvent::Paint && w && m_page->isAncestorOf(w) && m_page->boost_btn) {
            seen = true;
            right_shown = m_page->preview_results->isVisible();
            card_width = m_page->boost_btn->width();
            game_rows = m_page->targets->rows().size();
            game_line_shown = m_page->targets->line()->isVisible();
        }
        // The event goes on to its receiver; returning true would swallow the paint.
        return false;
    }

private:
    OptimizePage* m_page;
};

} // namespace

// The right-hand column (preview results, activity, engine log) is made with the page but comes
// into view one turn of the event loop after the page's first frame; that frame keeps its place,
// so the left column does not move when it comes. Its widgets take their lines before that. The
// rows of games already known come with it, and no line says they are still looked for.
void TestPagesOptimize::right_column_follows_the_first_frame() {
    // Built by hand because Rig::build() shows the page at once, while here the games and the
    // filter must be in place first.
    Rig rig;
    rig.ctx = std::make_unique<Context>(nullptr, rig.settings, QJsonObject{{"id", "u1"}, {"name", "User"}},
                                        nullptr, QJsonObject{}, QJsonObject{});
    rig.page = std::make_unique<OptimizePage>(rig.ctx.get());
    rig.page->resize(1180, 900);
    const QJsonArray games{QJsonObject{{"name", "A"}, {"exe", "a.exe"}, {"path", "c:\\games\\a.exe"}},
                           QJsonObject{{"name", "B"}, {"exe", "b.exe"}, {"path", "c:\\games\\b.exe"}}};
    rig.page->on_catalog(catalogue(), games); // before the page is made
    FirstFrame first(rig.page.get());
    rig.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.page.get()));
    QTRY_VERIFY(first.seen);
    QVERIFY(!first.right_shown);
    QVERIFY(!rig.page->log_view->toPlainText().isEmpty()); // the opening lines are in already
    // Both games were handed over before show(), yet their rows wait for the right column.
    QCOMPARE(first.game_rows, 0);
    QVERIFY(!first.game_line_shown);
    QTRY_VERIFY(rig.page->preview_results->isVisible());
    QVERIFY(rig.page->log_view->isVisible());
    QCOMPARE(rig.page->targets->rows().size(), 2);
    QCOMPARE(rig.page->selected_games(), QStringList({"c:\\games\\a.exe", "c:\\games\\b.exe"}));
    // The button keeps its width, so the place of the right column was already held free in the
    // first frame.
    QCOMPARE(rig.page->boost_btn->width(), first.card_width);
    // Both points are mapped to the page, as the widgets have different parents: the results start
    // to the right of the button's right edge.
    QVERIFY(rig.page->preview_results->mapTo(rig.page.get(), QPoint()).x() >
            rig.page->boost_btn->mapTo(rig.page.get(), QPoint(rig.page->boost_btn->width(), 0)).x());
}

void TestPagesOptimize::boost_confirmation_data() {
    QTest::addColumn<bool>("restore_point");
    QTest::addColumn<int>("games");
    QTest::addColumn<QStringList>("advanced");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // The four basic categories are on and no advanced one, so the number is 4 and neither warning
    // may appear.
    QTest::newRow("restore point, one game")
        << true << 1 << QStringList{}
        << QStringList{"A System Restore point", "Every change is saved", "<b>4</b> categories"}
        << QStringList{"game-specific", "Latency (advanced)", "Security"};
    // The two advanced categories bring the number to 6. With restore points switched off, the
    // question must not promise one.
    QTest::newRow("no restore point, two games, both costs")
        << false << 2 << QStringList{"Latency", "Security"}
        << QStringList{"each of your 2 selected games", "Latency (advanced) keeps", "Security trade-offs can",
                       "<b>6</b> categories"}
        << QStringList{"A System Restore point"};
}

void TestPagesOptimize::boost_confirmation() {
    QFETCH(bool, restore_point);
    QFETCH(int, games);
    QFETCH(QStringList, advanced);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    Rig rig;
    rig.settings.set("restore_point_before_boost", restore_point);
    QStringList cats{"Performance", "Network", "Debloat", "Input"};
    cats << advanced;
    // Saved categories count as confirmed, so the advanced ones raise no question of their own and
    // the one recorded below is the run's.
    rig.settings.set("preset_categories", QJsonArray::fromStringList(cats));
    rig.build();
    QJsonArray list;
    // The games have no path, which is enough here because the question gives their number and not
    // their names.
    for (int i = 0; i < games; ++i)
        list.append(QJsonObject{{"name", QString("Game %1").arg(i)}, {"exe", QString("g%1.exe").arg(i)}});
    rig.page->on_catalog(catalogue(), list);
    Answerer answers(rig.page.get(), {-1}); // Escape: nothing starts
    rig.page->_boost();
    QCOMPARE(answers.asked.size(), 1);
    QCOMPARE(answers.asked[0].title, QString("Apply Zelto tweaks?"));
    // The text looked for goes into the failure message, since one row checks several.
    for (const QString& p : present)
        QVERIFY2(any_contains(answers.asked[0].texts, p), qPrintable(p));
    for (const QString& a : absent)
        QVERIFY2(!any_contains(answers.asked[0].texts, a), qPrintable(a));
    QCOMPARE(rig.page->run()->phase(), BoostRun::Phase::Idle);
    QVERIFY(!rig.ctx->is_busy());
    // Latency's bullet comes before Security's.
    const QString all = answers.asked[0].texts.join("\n");
    if (advanced.size() == 2)
        QVERIFY(all.indexOf("Latency (advanced) keeps") < all.indexOf("Security trade-offs can"));
}

void TestPagesOptimize::target_games_store_unticked() {
    Rig rig;
    // Already unticked before the page exists: one game that is found below, and one that is no
    // longer installed.
    rig.settings.set("untarget_games", QJsonArray{"c:\\gone\\old.exe", "c:\\games\\b.exe"});
    rig.build();
    QVERIFY(rig.page->targets->line()->text().startsWith("Looking for installed games"));
    const QJsonArray games{
        QJsonObject{{"name", "A <i>game</i>"},
                    {"exe", "a.exe"},
                    {"path", "c:\\games\\a.exe"},
                    {"running", true},
                    {"verified", true}},
        QJsonObject{{"name", "B"}, {"exe", "b.exe"}, {"path", "c:\\games\\b.exe"}},
        QJsonObject{{"name", "C"}, {"exe", "c.exe"}},
    };
    rig.page->on_catalog(catalogue(), games);
    // A game is known by its path, or by its exe when it has none, as with C. B is left out
    // because the settings name it.
    QCOMPARE(rig.page->targets->selected(), QStringList({"c:\\games\\a.exe", "c.exe"}));
    // Unticking A adds it to the stored list, which comes back sorted. old.exe stays in although
    // no row shows it, so a game that is away for a while keeps its choice.
    rig.page->targets->rows()[0].box->click();
    QCOMPARE(rig.settings.list("untarget_games"),
             QStringList({"c:\\games\\a.exe", "c:\\games\\b.exe", "c:\\gone\\old.exe"}));
    // Ticking B takes its own entry out and leaves the others alone.
    rig.page->targets->rows()[1].box->click();
    QCOMPARE(rig.settings.list("untarget_games"), QStringList({"c:\\games\\a.exe", "c:\\gone\\old.exe"}));
    // The rows are made anew from the same games and take their ticks from the settings, so both
    // clicks survive a reload.
    rig.page->on_catalog(catalogue(), games);
    QCOMPARE(rig.page->targets->selected(), QStringList({"c:\\games\\b.exe", "c.exe"}));
    bool literal = false;
    // The name contains markup, and it must appear letter by letter. That needs the raw text
    // together with the plain text format, so both are checked on the same label.
    for (QLabel* l : rig.page->targets->findChildren<QLabel*>())
        literal |= l->text() == "A <i>game</i>" && l->textFormat() == Qt::PlainText;
    QVERIFY(literal);
    // An empty list after a search means that nothing was found, and the line must no longer say
    // it is still looking.
    rig.page->on_catalog(catalogue(), {});
    QVERIFY(rig.page->targets->line()->text().startsWith("No supported game was found on this PC."));
    QVERIFY(rig.page->targets->selected().isEmpty());
}

void TestPagesOptimize::preset_refused_without_catalogue() {
    Rig rig;
    rig.settings.set("skip_tweaks", QJsonArray{"p2"});
    rig.build();
    QSignalSpy picked(rig.page->presets, &PresetCard::picked);
    // Without a catalogue the choice is refused whole: no signal, the skipped tweaks unchanged and
    // no current preset.
    rig.page->presets->choose("competitive");
    QCOMPARE(picked.count(), 0);
    QCOMPARE(rig.settings.list("skip_tweaks"), QStringList({"p2"}));
    QCOMPARE(current(rig.settings), QString());

    // The catalogue goes to both places, the context and the page, before the same choice is tried
    // again.
    rig.ctx->catalog = catalogue();
    rig.page->on_catalog(catalogue(), {});
    rig.page->presets->choose("competitive");
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.first().first().toString(), QString("competitive"));
    QCOMPARE(current(rig.settings), QString("competitive"));
    // isVisibleTo() asks whether the mark would show if the card did, so the result does not
    // depend on the card being on screen.
    QVERIFY(rig.page->presets->tiles.value("competitive")->in_use()->isVisibleTo(rig.page->presets));
    QVERIFY(!rig.page->presets->tiles.value("safe")->in_use()->isVisibleTo(rig.page->presets));
    QCOMPARE(rig.settings.list("preset_categories"), PRESETS().value("competitive").categories);
}

void TestPagesOptimize::import_shows_profile_values_as_typed() {
    Rig rig;
    rig.build();
    // The context alone is enough for the card's import; on_catalog() is not called here.
    rig.ctx->catalog = catalogue();
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.zelto");
    QJsonObject profile = export_profile(rig.settings, catalogue(), "<b>Bold</b> & co", "<i>note</i>");
    // Changed after the export, so that fields the user does not type carry markup too.
    profile["app"] = "<u>9</u>";
    profile["categories"] = QJsonArray{"Performance", "<img src=x>"};
    write_profile(path, profile);
    // Takes the place of the file dialog, which would wait for a user. It holds path by reference,
    // so path must live as long as the chooser is used.
    rig.page->presets->open_chooser = [&](QWidget*, const QString&, const QString&, const QString&) {
        return path;
    };
    QSignalSpy picked(rig.page->presets, &PresetCard::picked);
    Answerer answers(rig.page.get(), {-1});
    rig.page->presets->import_profile();
    QCOMPARE(answers.asked.size(), 1);
    const QStringList& texts = answers.asked[0].texts;
    // The title is plain text: the name exactly as typed.
    QCOMPARE(answers.asked[0].title, QString("Use the profile “<b>Bold</b> & co”?"));
    // Unlike the title, these lines are rich text, so values from the profile must arrive escaped:
    // "<u>" has to be in the label as "&lt;u&gt;".
    QVERIFY(any_contains(texts, "Made with Zelto &lt;u&gt;9&lt;/u&gt; on "));
    QVERIFY(any_contains(texts, "Groups: Performance, &lt;img src=x&gt;."));
    QVERIFY(texts.contains("&lt;i&gt;note&lt;/i&gt;"));
    // The note is the first bullet.
    QVERIFY(texts.indexOf("&lt;i&gt;note&lt;/i&gt;") <
            texts.indexOf("It sets which tweaks are ticked. Nothing is applied: "
                          "you still press Boost."));
    // Escape leaves the profile unused, so no signal comes.
    QCOMPARE(picked.count(), 0);
}

void TestPagesOptimize::import_defaults_and_cancel() {
    Rig rig;
    rig.settings.set("skip_tweaks", QJsonArray{"p2"});
    rig.build();
    rig.ctx->catalog = catalogue();
    rig.page->on_catalog(catalogue(), {});
    QTemporaryDir dir;
    const QString path = dir.filePath("bare.zelto");
    {
        // The inner block closes the file, so its content is on disk before the import reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Name, app, date and categories are left out, so the question has to fill four gaps: the
        // file's name, "an older build", "an unknown date" and the groups that are on now.
        f.write(R"({"kind": "zelto-profile", "version": 1, "skip_tweaks": ["i4", "zz"]})");
    }
    rig.page->presets->open_chooser = [&](QWidget*, const QString&, const QString&, const QString&) {
        return path;
    };
    QSignalSpy picked(rig.page->presets, &PresetCard::picked);
    {
        Answerer answers(rig.page.get(), {0}); // "Cancel"
        rig.page->presets->import_profile();
        QCOMPARE(answers.asked.size(), 1);
        QCOMPARE(answers.asked[0].title, QString("Use the profile “bare.zelto”?"));
        QVERIFY(any_contains(answers.asked[0].texts, "Made with Zelto an older build on an unknown date."));
        QVERIFY(any_contains(answers.asked[0].texts, "Groups: the groups you have on now."));
        QCOMPARE(rig.settings.list("skip_tweaks"), QStringList({"p2"}));
    }
    {
        Answerer answers(rig.page.get(), {1}); // "Use it"
        rig.page->presets->import_profile();
        QCOMPARE(picked.count(), 1);
        // An imported profile is no preset, so the signal carries an empty key.
        QCOMPARE(picked.first().first().toString(), QString());
        // The profile's list replaces the old one, so p2 goes. "zz" is not in the catalogue and is
        // dropped.
        QCOMPARE(rig.settings.list("skip_tweaks"), QStringList({"i4"}));
        // i4 is the one tweak in Input, and the row follows the import without another
        // on_catalog().
        QCOMPARE(rig.row("Input")->count->text(), QString("none"));
    }
    // A cancelled file dialog asks nothing.
    rig.page->presets->open_chooser = [](QWidget*, const QString&, const QString&, const QString&) {
        // An empty path is what a cancelled dialog returns.
        return QString();
    };
    Answerer answers(rig.page.get(), {1});
    rig.page->presets->import_profile();
    QTest::qWait(30);
    QVERIFY(answers.asked.isEmpty());
    QCOMPARE(picked.count(), 1);
}

void TestPagesOptimize::export_writes_the_chosen_file() {
    Rig rig;
    rig.build();
    rig.ctx->catalog = catalogue();
    QTemporaryDir dir;
    QString start;
    const QString path = dir.filePath("mine.zelto");
    // Answers with the path when caption and filter are exactly as expected, and otherwise acts
    // like a cancelled dialog. A changed wording therefore shows up as a missing file below.
    rig.page->presets->save_chooser = [&](QWidget*, const QString& caption, const QString& s,
                                          const QString& filter) {
        start = s;
        return caption == "Save this setup" && filter == "Zelto profile (*.zelto)" ? path : QString();
    };
    rig.page->presets->export_profile();
    QVERIFY(QFile::exists(path));
    // The dialog must open with the default file name already suggested, whatever folder stands
    // before it.
    QVERIFY(start.endsWith(default_filename()));
    // Reading the file back shows that the export writes what the import accepts.
    QVERIFY(read_profile(path).profile);
}

void TestPagesOptimize::renders() {
    Rig rig;
    rig.build();
    rig.page->on_catalog(catalogue(), QJsonArray{QJsonObject{{"name", "Valorant"},
                                                             {"exe", "VALORANT.exe"},
                                                             {"path", "c:\\riot\\valorant.exe"},
                                                             {"running", true},
                                                             {"verified", true}}});
    // The page is rendered without the main window behind it, so it has to fill its own background
    // with the theme's colour.
    rig.page->setAutoFillBackground(true);
    QPalette palette = rig.page->palette();
    palette.setColor(QPalette::Window, theme::BG);
    rig.page->setPalette(palette);
    rig.page->resize(1180, 1400);
    // Lets the new size and the column that comes in late settle before the picture is taken.
    QCoreApplication::processEvents();
    QVERIFY_PICTURE(rig.page.get(), "pages_optimize.png");
}

// In a low window the pinned "Boost now" stands under the scrolling body, covering none of it,
// while no part of the card's own button is in view; the two never show at once.
void TestPagesOptimize::pinned_boost_button() {
    Rig rig;
    rig.build();
    rig.page->on_catalog(catalogue(), QJsonArray{});
    // Low enough that the card's button starts below the visible part of the body.
    rig.page->resize(1100, 620);
    auto* area = rig.page->findChild<QScrollArea*>();
    QVERIFY(area);
    QScrollBar* bar = area->verticalScrollBar();
    // The dock and the viewport have different parents, so their rectangles can be compared only
    // after both are mapped to the page.
    const auto rect_in_page = [&](QWidget* w) {
        return QRect(w->mapTo(rig.page.get(), QPoint(0, 0)), w->size());
    };
    // The button's place in the viewport moves with scrolling and can lie wholly outside it; one
    // shared pixel counts as seen.
    const auto card_button_seen = [&] {
        return area->viewport()->rect().intersects(
            QRect(rig.page->boost_btn->mapTo(area->viewport(), QPoint(0, 0)), rig.page->boost_btn->size()));
    };
    bar->setValue(0);
    // The dock may appear a turn of the event loop after the scroll, so this is tried repeatedly.
    QTRY_VERIFY(!card_button_seen() && rig.page->boost_dock->isVisible());
    QVERIFY(!rect_in_page(rig.page->boost_dock).intersects(rect_in_page(area->viewport())));
    // The dock takes the width of the card around the button, so the two line up.
    QCOMPARE(rig.page->boost_dock->width(), rig.page->boost_btn->parentWidget()->width());
    // The card's button comes into view a few pixels at a time: from its first pixel on, the
    // pinned one is gone.
    for (int v = bar->minimum(); v <= bar->maximum(); v += 7) {
        bar->setValue(v);
        QCoreApplication::processEvents();
        // A second pass handles what the first one posted, so the dock has caught up with the
        // scroll before it is checked.
        QCoreApplication::processEvents();
        // The scroll position goes into the message, to show where in the sweep both buttons were
        // visible.
        QVERIFY2(!(card_button_seen() && rig.page->boost_dock->isVisible()), qPrintable(QString::number(v)));
    }
}

QTEST_MAIN(TestPagesOptimize)
#include "tst_pages_optimize.moc"
