// The in-window dialog and the toast stack.
#include "app/widgets/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <memory>

using namespace zelto;

namespace {

// These tests drive an in-window dialog and a stack of toasts on real, shown widgets. Modal::ask
// blocks in a nested event loop until it is answered, so each dialog test first arms a timer
// through when_open (or a single shot), then calls ask, and the armed callback inspects and
// answers the dialog from inside the wait. Results leave the callback through captured locals and
// are compared after ask returns. The toast tests need no such detour: they create toasts directly
// and read positions and state back, with motion switched off except where the slide itself is
// tested.
Modal* open_modal(QWidget* window) {
    const QList<Modal*> all = window->findChildren<Modal*>(Qt::FindDirectChildrenOnly);
    for (Modal* m : all)
        if (m->isVisible()) return m;
    // With none visible the last child is returned, possibly hidden; hidden_window_waits_unseen
    // relies on this to reach a dialog whose window is not shown. Null means no dialog exists yet,
    // so pollers must check for it.
    return all.isEmpty() ? nullptr : all.last();
}

// Runs `act` once the dialog over `window` stands (from inside its nested loop).
void when_open(QWidget* window, std::function<void(Modal*)> act) {
    // The window owns the timer and is also the connection's context, so polling ends by itself if
    // the window is destroyed before a dialog appears.
    auto* poll = new QTimer(window);
    poll->setInterval(1);
    // Captured by value, because when_open has long returned when the timer fires; `act` itself
    // may hold references to the test's locals, which stay alive while ask blocks.
    QObject::connect(poll, &QTimer::timeout, window, [=] {
        if (Modal* m = open_modal(window); m && m->isVisible()) {
            // Scheduled before `act` runs, since `act` may delete the window and this timer with
            // it; touching `poll` afterwards would then be a use of freed memory.
            poll->deleteLater();
            act(m);
        }
    });
    poll->start();
}

// A main window with a page deep inside it.
struct Window {
    // Owns the whole tree: page and deep are plain pointers to Qt children and die with it. A test
    // that destroys the window itself must release() it first, or it would be deleted twice.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* page;
    QWidget* deep;
    Window() {
        window->resize(1000, 700);
        page = new QWidget(window.get());
        page->setGeometry(200, 0, 800, 700);
        deep = new QWidget(page);
        deep->setGeometry(10, 10, 100, 100);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) qWarning("window not exposed");
    }
};

} // namespace

class TstWidgetsModal : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and data row, so each starts from the same
    // theme. Motion is off so that sizes, positions and dimming can be read at their final values
    // without waiting.
    void init() {
        theme::apply_accent("signal");
        theme::apply_surface("ink");
        theme::apply_motion(false);
    }

    // ---- Modal ----------------------------------------------------------------------------------

    void ask_answers_data() {
        // The action strings select the branch in ask_answers; one that matches no named branch,
        // such as "keys then click 1", lands in the final else. An empty optional stands for a
        // dialog closed without choosing a button, which is distinct from button 0.
        QTest::addColumn<QString>("action");
        QTest::addColumn<std::optional<int>>("expected");
        QTest::newRow("OK") << "click 1" << std::optional<int>(1);
        QTest::newRow("Cancel") << "click 0" << std::optional<int>(0);
        QTest::newRow("Escape") << "escape" << std::optional<int>();
        QTest::newRow("Escape from a button") << "escape on button" << std::optional<int>();
        QTest::newRow("other keys do nothing") << "keys then click 1" << std::optional<int>(1);
    }
    void ask_answers() {
        QFETCH(QString, action);
        QFETCH(std::optional<int>, expected);
        Window w;
        QStringList texts;
        when_open(w.window.get(), [&](Modal* m) {
            for (QAbstractButton* b : m->buttons())
                texts << b->text();
            if (action == "click 1") {
                m->buttons()[1]->click();
            } else if (action == "click 0") {
                m->buttons()[0]->click();
            } else if (action == "escape") {
                QTest::keyClick(m, Qt::Key_Escape);
            } else if (action == "escape on button") {
                // The key goes to the focused button rather than to the dialog, so this row passes
                // only if Escape also works from a child widget.
                m->buttons()[0]->setFocus();
                QTest::keyClick(m->buttons()[0], Qt::Key_Escape);
            } else {
                // Neither a letter nor Return may close the dialog, so it must still be visible
                // before button 1 supplies the expected answer.
                QTest::keyClick(m, Qt::Key_A);
                QTest::keyClick(m, Qt::Key_Return);
                QVERIFY(m->isVisible());
                m->buttons()[1]->click();
            }
        });
        // The host is a widget two levels down, yet open_modal looks only at direct children of
        // the window; finding the dialog there shows that it attaches to the top-level window.
        const std::optional<int> got = Modal::ask(w.deep, "Apply tweaks?", "Nothing is changed yet.");
        QCOMPARE(got, expected);
        QCOMPARE(texts, QStringList({"Cancel", "OK"}));
        QTRY_VERIFY(w.window->findChildren<Modal*>().isEmpty()); // deleted afterwards
    }

    // After the dialog the keyboard focus is back on what the user left it on, never on the next
    // control of the window; when that is gone meanwhile, nothing has the focus.
    void the_focus_goes_back_where_it_was_data() {
        QTest::addColumn<bool>("gone");
        QTest::newRow("the button is still there") << false;
        QTest::newRow("the button went while the dialog stood") << true;
    }
    void the_focus_goes_back_where_it_was() {
        QFETCH(bool, gone);
        Window w;
        // Gives the window another focusable control outside the page, so focus wrongly passed
        // along would show up on it or on `after`.
        auto* first = new QPushButton("First", w.window.get());
        auto* asked = new QPushButton("Asks", w.page);
        auto* after = new QPushButton("After", w.page);
        for (QWidget* b :
             {static_cast<QWidget*>(first), static_cast<QWidget*>(asked), static_cast<QWidget*>(after)})
            b->show();
        w.window->activateWindow();
        // Focus can only be checked reliably in the active window, so the test waits for
        // activation before it sets any.
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        asked->setFocus(Qt::MouseFocusReason);
        QCOMPARE(QApplication::focusWidget(), asked);
        when_open(w.window.get(), [&](Modal* m) {
            // Focus may sit on the dialog itself or on something inside it; both count as having
            // left the page.
            QVERIFY(m->hasFocus() || m->isAncestorOf(QApplication::focusWidget()));
            // Hiding is enough to make the button unable to take focus back, while the pointer
            // stays valid for the rest of the test.
            if (gone) asked->hide();
            m->buttons()[1]->click();
        });
        QCOMPARE(Modal::ask(asked, "Change it?", {}), std::optional<int>(1));
        if (gone)
            QCOMPARE(QApplication::focusWidget(), nullptr);
        else
            QCOMPARE(QApplication::focusWidget(), asked);
    }

    void events_go_on_during_the_wait() {
        Window w;
        int ticks = 0;
        bool queued = false;
        QTimer clock;
        clock.setInterval(2);
        connect(&clock, &QTimer::timeout, this, [&] { ++ticks; });
        clock.start();
        // Posted before ask is called, so only the dialog's nested loop can deliver it in time for
        // the answer.
        QMetaObject::invokeMethod(
            this, [&] { queued = true; }, Qt::QueuedConnection);
        when_open(w.window.get(), [&](Modal* m) {
            // Answer only once the timer and the queued call have been delivered meanwhile.
            auto* wait = new QTimer(m);
            // `m` is copied because it is a parameter of the outer callback, which has returned by
            // the time this fires; the test's locals can be taken by reference. The dialog owns
            // the timer, so the ticking ends with it.
            connect(wait, &QTimer::timeout, m, [&, m] {
                if (ticks >= 5 && queued) m->buttons()[1]->click();
            });
            wait->start(1);
        });
        QCOMPARE(Modal::ask(w.deep, "Restart now?", {}), std::optional<int>(1));
        QVERIFY(ticks >= 5);
        QVERIFY(queued);
    }

    void window_gone_during_the_wait_data() {
        QTest::addColumn<bool>("later");
        QTest::newRow("deleted at once") << false;
        QTest::newRow("deleted later") << true;
    }
    void window_gone_during_the_wait() {
        QFETCH(bool, later);
        Window w;
        // Ownership leaves the fixture, because the callback deletes the window while ask is still
        // waiting on it; the fixture must not delete it again at the end.
        QWidget* window = w.window.release();
        QPointer<QWidget> guard(window);
        when_open(window, [=](Modal*) {
            if (later)
                window->deleteLater();
            else
                delete window;
        });
        const std::optional<int> got = Modal::ask(w.deep, "Close programs?", "They will be closed.");
        QCOMPARE(got, std::optional<int>());
        // Retries while running the event loop, since a window passed to deleteLater may still be
        // awaiting its deletion when ask returns.
        QTRY_VERIFY(!guard);
    }

    void caller_gone_during_the_wait() {
        Window w;
        QPointer<QWidget> page(w.page);
        when_open(w.window.get(), [&](Modal* m) {
            delete w.page; // the asking page goes; the dialog belongs to the window and still answers
            m->buttons()[1]->click();
        });
        // w.deep is a child of the page and is destroyed with it, so the widget handed to ask no
        // longer exists when the answer comes back.
        QCOMPARE(Modal::ask(w.deep, "Remove?", {}), std::optional<int>(1));
        QVERIFY(!page);
    }

    // The outer ask waits, a single shot starts the inner ask on top of it, and the inner one must
    // return first. Button 0 ends the inner and button 1 the outer, so the recorded order also
    // shows that each answer reached its own caller.
    void nested_dialogs_end_inner_first() {
        Window w;
        QStringList order;
        int step = 0;
        when_open(w.window.get(), [&](Modal* outer) {
            Q_UNUSED(outer);
            // A handler that runs during the wait opens a second dialog over the first.
            QTimer::singleShot(0, w.window.get(), [&] {
                when_open(w.window.get(), [&](Modal*) {
                    // The callback's own argument is ignored: open_modal returns the first visible
                    // dialog, which can be the outer one, so the inner is picked as the last
                    // child.
                    QList<Modal*> all = w.window->findChildren<Modal*>(Qt::FindDirectChildrenOnly);
                    QCOMPARE(all.size(), 2);
                    all.last()->buttons()[0]->click();
                });
                ++step;
                const auto inner = Modal::ask(w.deep, "Inner", {});
                order << QString("inner %1").arg(inner.value_or(-1));
                // Deferred so that this handler finishes and the stack unwinds to the outer wait
                // before the outer dialog is answered.
                QTimer::singleShot(0, w.window.get(), [&] {
                    w.window->findChildren<Modal*>(Qt::FindDirectChildrenOnly).first()->buttons()[1]->click();
                });
            });
        });
        const auto outer = Modal::ask(w.deep, "Outer", {});
        order << QString("outer %1").arg(outer.value_or(-1));
        QCOMPARE(order, QStringList({"inner 0", "outer 1"}));
        QCOMPARE(step, 1);
    }

    void covers_window_and_follows_resizes() {
        Window w;
        // Geometry is copied out inside the callback, because the dialog is finished once ask
        // returns.
        QRect card_at;
        QRect dim_at;
        QRect card_after;
        QRect dim_after;
        double dim = 0;
        when_open(w.window.get(), [&](Modal* m) {
            dim = m->dim(); // motion off: full strength at once
            card_at = m->card()->geometry();
            dim_at = m->geometry();
            w.window->resize(1300, 300);
            QApplication::processEvents();
            card_after = m->card()->geometry();
            dim_after = m->geometry();
            m->buttons()[0]->click();
        });
        Modal::ask(w.deep, "Undo everything?", "Every change goes back.");
        QCOMPARE(dim, 1.0);
        QCOMPARE(dim_at, QRect(0, 0, 1000, 700));
        QCOMPARE(card_at.width(), 500);
        QCOMPARE(card_at.left(), 250);
        // Centred, then raised by 10 px, but never closer than 20 px to the top. In the 300 px
        // window below, a 200 px card would sit at 40, while any card of 240 px or more is held at
        // 20.
        QCOMPARE(card_at.top(), std::max(20, (700 - card_at.height()) / 2 - 10));
        QCOMPARE(dim_after, QRect(0, 0, 1300, 300));
        // The card keeps its 500 px width when the window grows: (1300 - 500) / 2 = 400.
        QCOMPARE(card_after.left(), 400);
        QCOMPARE(card_after.top(), std::max(20, (300 - card_after.height()) / 2 - 10));
    }

    void card_grows_with_content() {
        Window w;
        auto height_of = [&](const QString& title, const ModalOptions& o) -> int {
            int h = 0;
            when_open(w.window.get(), [&](Modal* m) {
                h = m->card()->height();
                m->buttons()[0]->click();
            });
            Modal::ask(w.deep, title, "A body.", Modal::default_buttons(), o);
            // Lets the event loop turn once between measurements, so work left over from the
            // finished dialog can run before the next one opens.
            QTest::qWait(0);
            return h;
        };
        const int plain = height_of("Short", {});
        auto* extra = new QCheckBox("Also clear the cache");
        const int full =
            height_of("Short", {.bullets = {{"One <b>thing</b>", theme::GREEN}, {"Another", theme::AMBER}},
                                .extra = extra});
        const int long_title = height_of(QString("A long title that has to wrap ").repeated(4), {});
        // Both dialogs have the same title and body, so the extra height comes from the two
        // bullets and the checkbox alone.
        QVERIFY(full > plain + 40);
        QVERIFY(long_title > plain + 20);
    }

    void title_is_plain_text() {
        Window w;
        // Starts at a value other than the expected one, so the comparison also fails if no label
        // with the title is found.
        Qt::TextFormat format = Qt::AutoText;
        when_open(w.window.get(), [&](Modal* m) {
            for (QLabel* l : m->card()->findChildren<QLabel*>())
                if (l->text().contains("Remove")) format = l->textFormat();
            m->buttons()[0]->click();
        });
        Modal::ask(w.deep, "Remove <b>Game</b>?", {});
        QCOMPARE(format, Qt::PlainText);
    }

    void hidden_window_waits_unseen() {
        Window w;
        w.window->hide();
        bool seen_hidden = false;
        // when_open would wait for a visible dialog and never fire here, so a plain delayed call
        // finds the hidden one through open_modal's fallback. Showing the window must then reveal
        // the dialog, which is answered as usual.
        QTimer::singleShot(10, w.window.get(), [&] {
            Modal* m = open_modal(w.window.get());
            QVERIFY(m);
            seen_hidden = !m->isVisible();
            w.window->show();
            QVERIFY(m->isVisible());
            m->buttons()[1]->click();
        });
        QCOMPARE(Modal::ask(w.deep, "Boost?", {}), std::optional<int>(1));
        QVERIFY(seen_hidden);
    }

    // Without a host there is nothing to click, so ask has to return by itself with an empty
    // answer instead of waiting.
    void no_host_answers_nothing() { QCOMPARE(Modal::ask(nullptr, "x", "y"), std::optional<int>()); }

    // ---- Toast ----------------------------------------------------------------------------------

    void toast_stack_keeps_three() {
        Window w;
        QWidget* host = w.window.get();
        // A guarded pointer, because the fourth toast pushes this one out and it deletes itself
        // later; the check below accepts either state.
        QPointer<Toast> first = new Toast(host, "one");
        new Toast(host, "two");
        new Toast(host, "three");
        QCOMPARE(Toast::standing(host).size(), 3);
        new Toast(host, "four", "warn");
        // The list runs from oldest to newest, so after "one" is dropped index 0 is "two" and
        // index 2 is "four".
        QList<Toast*> stand = Toast::standing(host);
        QCOMPARE(stand.size(), 3);
        QVERIFY(!first || first->closing());
        QCOMPARE(stand[0]->text(), QString("two"));
        QCOMPARE(stand[2]->text(), QString("four"));
        // Oldest at the bottom, 22 px above the window's bottom edge; newer ones above, 10 px apart.
        QCOMPARE(stand[0]->geometry().bottom() + 1, host->height() - Toast::MARGIN);
        // QRect::bottom() is y + height - 1, hence the + 1 to get the real lower edge.
        QCOMPARE(stand[1]->geometry().bottom() + 1 + Toast::GAP, stand[0]->y());
        QCOMPARE(stand[2]->geometry().bottom() + 1 + Toast::GAP, stand[1]->y());
        // Toasts keep 24 px to the right edge: 1000 - 402 - 24 = 574 in this window.
        QCOMPARE(stand[0]->x(), host->width() - stand[0]->width() - 24);
        QCOMPARE(stand[0]->width(), 402);
        QTRY_VERIFY(!first);
    }

    void same_text_replaces() {
        Window w;
        QWidget* host = w.window.get();
        Toast* a = new Toast(host, "Saved");
        new Toast(host, "Other");
        Toast* b = new Toast(host, "Saved");
        // The older toast with the same text is closing but not yet destroyed, as no event loop
        // has run since, so it can still be read here.
        QVERIFY(a->closing());
        QList<Toast*> stand = Toast::standing(host);
        QCOMPARE(stand.size(), 2);
        QCOMPARE(stand.last(), b); // the newest place
        QVERIFY(b->life()->isActive());
        QVERIFY(b->life()->isSingleShot());
        QCOMPARE(b->life()->interval(), Toast::LIFETIME_MS);
        QCOMPARE(Toast::LIFETIME_MS, 4200);
    }

    void expiry_closes_the_gap() {
        Window w;
        QWidget* host = w.window.get();
        Toast* bottom = new Toast(host, "first");
        Toast* top = new Toast(host, "second");
        const int bottom_y = bottom->y();
        QVERIFY(top->y() < bottom_y);
        // The lifetime runs out (driven here rather than waited for).
        QSignalSpy gone(bottom, &QObject::destroyed);
        // Emits the timer's signal by name, which runs the real expiry path without waiting out
        // the 4200 ms.
        QVERIFY(QMetaObject::invokeMethod(bottom->life(), "timeout"));
        QVERIFY(bottom->closing());
        QVERIFY(!bottom->isVisible());
        // The lower edge of the remaining toast takes over the lower edge of the expired one;
        // comparing edges rather than y keeps this true for toasts of different heights.
        QCOMPARE(top->y() + top->height(), bottom_y + bottom->height()); // moved down at once
        QVERIFY(gone.wait(1000));
        // A toast that was dismissed already ignores its own timer.
        top->dismiss();
        // A second dismissal must be harmless, since a click and the timer can both reach the same
        // toast.
        top->dismiss();
        QVERIFY(top->closing());
    }

    void long_message_wraps() {
        Window w;
        Toast* one = new Toast(w.window.get(), "Short");
        Toast* two = new Toast(w.window.get(),
                               QString("A message that is far longer than one line of text. ").repeated(3));
        QCOMPARE(two->width(), one->width());
        QVERIFY(two->height() > one->height() + 10);
        Toast* markup = new Toast(w.window.get(), "<b>Game</b> closed");
        QLabel* l = markup->findChild<QLabel*>();
        QVERIFY(l);
        QCOMPARE(l->textFormat(), Qt::PlainText);
    }

    void slide_with_motion() {
        // Must come before the toast is created, which then starts away from its place; init()
        // switches motion off again for the next test.
        theme::apply_motion(true);
        Window w;
        Toast* t = new Toast(w.window.get(), "Sliding");
        const QPoint rest = t->resting_place();
        QVERIFY(t->y() > rest.y()); // starts below its place
        // Polls until the animation has arrived, so the test does not depend on how long the slide
        // takes.
        QTRY_COMPARE(t->pos(), rest);
    }
};

QTEST_MAIN(TstWidgetsModal)
#include "tst_widgets_modal.moc"
