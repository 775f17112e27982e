// The Context every page gets: the busy flag, the sign-in offer, website links, release notes,
// toasts and appearance changes without a restart.
#include "app/config.h"
#include "app/main/context.h"
#include "app/main/page.h"
#include "app/main/window.h"
#include "app/session.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/widgets/basics.h"
#include "app/widgets/modal.h"
#include "testlib/testlib.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

using namespace zelto;

namespace {

// Gives the first Modal below `window` that is on screen, or null. The visibility check matters
// because a dialog can be a child of the window without being shown. Callers use null both as "not
// open yet" while polling and as proof that no question was asked.
Modal* open_modal(QWidget* window) {
    for (Modal* m : window->findChildren<Modal*>())
        if (m->isVisible()) return m;
    return nullptr;
}

// Answers the next dialog over `window` from inside its nested loop: a button index, or -1 for
// Escape.
void answer_when_open(QWidget* window, int answer, QStringList* seen = nullptr) {
    // A timer is needed because the call that opens the dialog does not return until the dialog is
    // answered. Arm it before that call. As a child of `window` it goes away with the window if no
    // dialog turns up.
    auto* poll = new QTimer(window);
    poll->setInterval(1);
    // The lambda copies its captures, `seen` included, so the list behind that pointer has to live
    // until the dialog is answered.
    QObject::connect(poll, &QTimer::timeout, window, [=] {
        Modal* m = open_modal(window);
        if (!m) return;
        // The poll is retired before the answer is given, since the answer ends the nested loop
        // and the next tick could otherwise meet a later dialog. deleteLater() keeps the timer
        // valid until this slot has returned.
        poll->deleteLater();
        if (seen)
            for (auto* b : m->buttons()) seen->append(b->text());
        // Zero and up index into buttons(): for the sign-in offer 0 is "Keep looking" and 1 is
        // "Sign in". The labels are read above, before the click can close the dialog.
        if (answer < 0) QTest::keyClick(m, Qt::Key_Escape);
        else m->buttons().at(answer)->click();
    });
    poll->start();
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Works as an event filter installed on the widget to watch. Returning false passes the event
    // on, so the widget still paints while it is being counted.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

} // namespace

// QtTest runs init() and cleanup() around each test row on this one object, so a row gets a fresh
// machine, settings and window. A test calls open() with the session it needs and then works
// through the window's Context.
class TestContext : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_pc;
    // The window is built on these settings, and tests read back here what its Context stored.
    // They therefore have to outlive the window, which both the member order and cleanup() ensure.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<MainWindow> m_window;
    int m_relaunches = 0;

    // Builds and shows the window, which stays owned by m_window; a second call replaces it and
    // ends the first pointer's life. `relaunch` is swapped for a counter before show(), so a
    // restart is counted instead of carried out. A window that is not exposed in time gives a
    // warning and the test goes on.
    MainWindow* open(const QJsonObject& session, const QJsonObject& auth_cfg = {}) {
        m_window = std::make_unique<MainWindow>(*m_settings, session, auth_cfg);
        m_window->relaunch = [this] { ++m_relaunches; };
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get())) qWarning("window not exposed");
        return m_window.get();
    }
    // Joins kind and text, as in "warn: Something is already running.". Comparing the whole list
    // checks the number of standing toasts along with their wording.
    QStringList toasts() const {
        QStringList out;
        for (Toast* t : Toast::standing(m_window.get())) out << t->kind() + ": " + t->text();
        return out;
    }

private slots:
    void init() {
        m_pc = std::make_unique<testing::TempMachine>();
        m_settings = std::make_unique<Settings>();
        m_relaunches = 0;
        theme::apply_motion(false);
    }
    void cleanup() {
        m_window.reset();
        m_settings.reset();
        m_pc.reset();
        // Accent and surface are process-wide, so they outlast the window. Putting them back here,
        // and not at the end of the test that changes them, also covers a test that stopped at a
        // failed check.
        theme::apply_accent(QStringLiteral("signal"));
        theme::apply_surface(QStringLiteral("ink"));
    }

    // One run at a time: while the flag is set a page is refused with the one toast.
    void busy_flag_refuses_a_second_run() {
        Context* ctx = open({{"id", "dev"}, {"name", "Developer"}})->ctx;
        QVERIFY(!ctx->is_busy());
        // With the flag down the call must have no side effect: it returns false and the toast
        // list stays empty.
        QVERIFY(!ctx->refuse_if_busy());
        QVERIFY(toasts().isEmpty());
        ctx->set_busy(true);
        QVERIFY(ctx->refuse_if_busy());
        QVERIFY(ctx->refuse_if_busy());
        QCOMPARE(toasts(), QStringList{"warn: Something is already running."}); // the same text stands once
        ctx->set_busy(false);
        QVERIFY(!ctx->refuse_if_busy());
    }

    void accounts_pass_without_a_dialog_data() {
        QTest::addColumn<QJsonObject>("session");
        QTest::newRow("developer") << QJsonObject{{"name", "Developer"}, {"provider", "dev"}, {"id", "dev"}};
        QTest::newRow("saved account") << QJsonObject{{"provider", "discord"}, {"id", "42"}, {"name", "Ada"}};
    }
    // No answer is armed with answer_when_open() here, so a dialog opened by mistake would hold
    // require_account() in its nested loop. Returning true at once is part of what is tested.
    void accounts_pass_without_a_dialog() {
        QFETCH(QJsonObject, session);
        Context* ctx = open(session)->ctx;
        QVERIFY(!ctx->is_guest());
        QVERIFY(ctx->require_account("apply tweaks"));
        QVERIFY(!open_modal(m_window.get()));
    }

    // A guest gets false whatever the answer; only "Sign in" restarts into the sign-in window.
    void guest_is_offered_sign_in_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("Keep looking") << 0 << false;
        QTest::newRow("Sign in") << 1 << true;
        QTest::newRow("Escape") << -1 << false;
    }
    void guest_is_offered_sign_in() {
        QFETCH(int, answer);
        QFETCH(bool, restarts);
        // Puts a session file on disk so that signing out has something to remove. The window
        // below gets its guest session directly, which is why file and session name different
        // people.
        save_session({{"provider", "discord"}, {"id", "42"}, {"name", "Someone"}});
        QVERIFY(exists(SESSION_FILE()));
        Context* ctx = open({{"guest", true}, {"name", "Guest"}})->ctx;
        QVERIFY(ctx->is_guest());
        QStringList buttons;
        answer_when_open(m_window.get(), answer, &buttons);
        QVERIFY(!ctx->require_account("flush the DNS cache"));
        QCOMPARE(buttons, (QStringList{"Keep looking", "Sign in"}));
        QTest::qWait(20); // the sign-out is queued for a free event loop
        // "Sign in" has three effects together: one relaunch, a quitting window and a deleted
        // session file. The other two answers must leave the three untouched, though
        // require_account() returns false for them as well.
        QCOMPARE(m_relaunches, restarts ? 1 : 0);
        QCOMPARE(m_window->quitting(), restarts);
        QCOMPARE(exists(SESSION_FILE()), !restarts);
    }

    // The result is scheme, host and port of the configured address plus the given path; the
    // address's own path is dropped, so ".../account" with "faq" becomes ".../faq". Surrounding
    // blanks and leading slashes go, and an empty path gives the base without a slash at its end.
    // An address that cannot be used gives an empty string, and the scheme is matched in lower
    // case.
    void site_url_keeps_the_configured_base_data() {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::newRow("page") << "https://zelto.example/account" << "faq" << "https://zelto.example/faq";
        QTest::newRow("leading slashes go") << "https://zelto.example/account" << "//faq" << "https://zelto.example/faq";
        QTest::newRow("root") << "https://zelto.example/account/x" << "" << "https://zelto.example";
        QTest::newRow("port kept") << "  http://127.0.0.1:8080/a/b  " << "guides" << "http://127.0.0.1:8080/guides";
        QTest::newRow("capital scheme") << "HTTPS://zelto.example" << "faq" << "";
        QTest::newRow("no scheme") << "zelto.example" << "faq" << "";
        QTest::newRow("no host") << "https:///faq" << "faq" << "";
        QTest::newRow("other scheme") << "ftp://zelto.example" << "faq" << "";
        QTest::newRow("nothing configured") << "" << "faq" << "";
    }
    void site_url_keeps_the_configured_base() {
        QFETCH(QString, website);
        QFETCH(QString, path);
        QFETCH(QString, url);
        Context* ctx = open({{"id", "dev"}}, {{"website_url", website}})->ctx;
        QCOMPARE(ctx->site_url(path), url);
    }

    void open_site_without_an_address_warns() {
        Context* ctx = open({{"id", "dev"}})->ctx;
        ctx->open_site("support");
        QCOMPARE(toasts(), QStringList{"warn: This copy has no website address configured."});
    }

    void clip_cuts_at_a_word_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("clipped");
        const QString ellipsis = QString(QChar(0x2026));
        QTest::newRow("short stays") << "  Faster start.  " << 150 << "Faster start.";
        QTest::newRow("exactly n") << QString(150, 'a') << 150 << QString(150, 'a');
        // The first 12 characters are "one two thre"; the last space among them is at index 7,
        // which leaves "one two".
        QTest::newRow("cut at the last space") << "one two three four" << 12 << "one two" + ellipsis;
        // The first 9 characters are "one two, ". Cutting at the last space leaves "one two,", and
        // the comma then goes before the ellipsis is added.
        QTest::newRow("trailing punctuation goes") << "one two, three" << 9 << "one two" + ellipsis;
        // The ellipsis comes on top of n, so this result is 151 characters long.
        QTest::newRow("no space keeps n characters") << QString(200, 'x') << 150 << QString(150, 'x') + ellipsis;
        QTest::newRow("no space, punctuation at the cut") << QString(148, 'x') + "..;;zz" << 150
                                                          << QString(148, 'x') + ellipsis;
        QString long_line;
        while (long_line.size() < 200) long_line += "word ";
        // The text repeats a five-character unit, so character 150 is a space at index 149. The
        // cut falls there and keeps 149 characters, ending in a whole word.
        QTest::newRow("200 characters with spaces") << long_line << 150 << long_line.left(149) + ellipsis;
    }
    void clip_cuts_at_a_word() {
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(QString, clipped);
        QCOMPARE(_clip(text, n), clipped);
    }

    void notes_dialog_content_data() {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<int>("bullets");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("first");
        QJsonObject seven{{"date", "2 March 2026"},
                          {"new", QJsonArray{"a", "b", "c"}},
                          {"fixed", QJsonArray{"d", "e", "f", "g"}}};
        // Three new and four fixed lines make seven; five become bullets and the body counts the
        // other two. The body opens with the date when there is one.
        QTest::newRow("seven lines, no main") << seven << 5 << "Released 2 March 2026. 2 smaller changes are in the full notes."
                                              << "<b>New</b> &nbsp;a";
        QJsonObject six{{"summary", "Big one."}, {"improved", QJsonArray{"a", "b", "c", "d", "e", "f"}}};
        QTest::newRow("six lines") << six << 5 << "Big one. 1 smaller change is in the full notes."
                                   << "<b>Improved</b> &nbsp;a";
        QJsonObject main{{"main", QJsonArray{"m1", "m2", "m3", "m4", "m5", "m6"}}, {"new", QJsonArray{"n1"}}};
        // Six main lines and one new line make seven. Five main lines are shown, without a label,
        // and the rest is counted as 2; the new line does not appear as a bullet although an entry
        // without main lines would show it.
        QTest::newRow("main lines only, at most five") << main << 5 << "2 smaller changes are in the full notes."
                                                       << "m1";
        QJsonObject escaped{{"new", QJsonArray{"<b>x</b> & y"}}};
        QTest::newRow("lines are escaped") << escaped << 1 << "" << "<b>New</b> &nbsp;&lt;b&gt;x&lt;/b&gt; &amp; y";
    }
    void notes_dialog_content() {
        QFETCH(QJsonObject, entry);
        QFETCH(int, bullets);
        QFETCH(QString, body);
        QFETCH(QString, first);
        const NotesDialog d = notes_dialog(entry);
        QCOMPARE(d.bullets.size(), bullets);
        QCOMPARE(d.body, body);
        QCOMPARE(d.bullets.first().first, first);
    }

    void notes_dots_take_the_badge_colours() {
        // The values are plain strings here, and each counts as a list of one line. QJsonObject
        // keeps its keys sorted, which would put "fixed" first, so the order checked below comes
        // from notes_dialog() itself.
        const NotesDialog d = notes_dialog({{"new", "n"}, {"fixed", "f"}, {"removed", "r"}, {"minor", "m"}});
        QCOMPARE(d.bullets.size(), 4);
        QCOMPARE(d.bullets.at(0).second, theme::TEXT_2); // Minor comes first in badge order
        QCOMPARE(d.bullets.at(1).second, theme::GREEN);
        QCOMPARE(d.bullets.at(2).second, theme::AMBER);
        QCOMPARE(d.bullets.at(3).second, theme::TEXT_3);
        QCOMPARE(notes_dialog({{"main", "m"}}).bullets.first().second, theme::accent());
    }

    // This build has no notes of its own: forced, a toast; automatic, the version is recorded.
    void whats_new_without_notes() {
        Context* ctx = open({{"id", "dev"}})->ctx;
        ctx->whats_new(true);
        QCOMPARE(toasts(), QStringList{"warn: This build has no patch notes of its own."});
        // The forced call leaves the version recorded too. The literal has to follow the version
        // that whats_new() stores.
        QCOMPARE(m_settings->text("notes_seen"), QStringLiteral("1.12.0"));
        QVERIFY(!open_modal(m_window.get()));
    }

    void whats_new_before_onboarding_records_silently() {
        Context* ctx = open({{"id", "dev"}})->ctx;
        // A precondition: in fresh settings onboarding is still open, and that is what keeps the
        // next call silent.
        QVERIFY(!m_settings->flag("onboarded"));
        ctx->whats_new(false);
        QCOMPARE(m_settings->text("notes_seen"), QStringLiteral("1.12.0"));
        QVERIFY(toasts().isEmpty());
        QVERIFY(!open_modal(m_window.get()));
        ctx->whats_new(false); // seen: nothing
        QVERIFY(toasts().isEmpty());
    }

    // Accent, surface and motion take effect in the running window: stylesheet, restyle hooks
    // (the tray menu's among them), repaint and the signal; no new window.
    void apply_appearance_without_a_restart() {
        MainWindow* w = open({{"id", "dev"}});
        Context* ctx = w->ctx;
        QSignalSpy changed(ctx, &Context::appearance_changed);
        // The probe sits inside a page, so its hook runs only if the restyle walks down into the
        // pages.
        auto* probe = new QWidget(w->pages.value("settings"));
        int hooks = 0;
        set_restyle_hook(probe, [&hooks] { ++hooks; });
        PaintCounter counter;
        QWidget* rail_entry = w->rail->button("optimize");
        rail_entry->installEventFilter(&counter);
        // Lets the paints from opening the window pass first, so that later ones can be put down
        // to apply_appearance().
        QTest::qWait(50);
        const int paints_before = counter.paints;

        const theme::Accent& other = theme::ACCENTS.back();
        const theme::Surface& surface = theme::SURFACES.back();
        m_settings->set("accent", other.key);
        m_settings->set("surface", surface.key);
        m_settings->set("motion", false);
        // Sets the live flag to the opposite of the stored value. MOTION being false afterwards
        // then proves that the setting was read.
        theme::apply_motion(true);
        ctx->apply_appearance();

        QCOMPARE(theme::accent(), other.color);
        QCOMPARE(theme::BG, surface.BG);
        QVERIFY(!theme::MOTION);
        QCOMPARE(qApp->styleSheet(), theme::stylesheet());
        QCOMPARE(hooks, 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(w->tray_menu->styleSheet().contains(theme::qcolor(other.color, 55).name(QColor::HexArgb)));
        // Repaints are delivered by the event loop, so this one is waited for, unlike the checks
        // above, which must hold as soon as the call returns.
        QTRY_VERIFY(counter.paints > paints_before);
        // The backdrop is rebuilt for the new surface at the next paint.
        // Read behind the pages, which cover the backdrop with cards of their own.
        w->stack->hide();
        // Samples one pixel at the middle of the bottom edge, three rows up. Red and green may be
        // off by 6, which leaves room for shading in the backdrop.
        const QColor seen = w->grab().toImage().pixelColor(w->width() / 2, w->height() - 3);
        w->stack->show();
        QVERIFY2(std::abs(seen.red() - surface.BG.red()) <= 6 && std::abs(seen.green() - surface.BG.green()) <= 6,
                 qPrintable(seen.name() + " vs " + surface.BG.name()));
        QVERIFY(w->isVisible());
    }
};

QTEST_MAIN(TestContext)
#include "tst_context.moc"
