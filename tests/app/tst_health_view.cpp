// The Health page in the main window against the stand-in engine: the groups and counts, the
// stored result and the automatic re-check after a restart, what changed, the busy flag and the
// guest, the copied report and the restart into the firmware setup screen.
#include "app/config.h"
#include "app/health.h"
#include "app/health_view.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace zelto;

namespace {

// Builds one finding as the engine would report it. The entries of `more` are copied last, so a
// key repeated there replaces the title or severity given before it.
QJsonObject f(const QString& title, const QString& severity, const QJsonObject& more = {}) {
    QJsonObject o{{"title", title}, {"severity", severity}};
    for (auto it = more.begin(); it != more.end(); ++it)
        o[it.key()] = it.value();
    return o;
}

// A finding about a firmware setting. The area is fixed to "bios", and groups() expects these rows
// in the "bios" group whatever their severity: "fw info" with severity Info goes there and not to
// "fine".
QJsonObject fw(const QString& title, const QString& severity, const QString& setting, const QString& where,
               const QString& vendor = "ASUS") {
    return f(title, severity,
             {{"biosSetting", setting}, {"biosWhere", where}, {"biosVendor", vendor}, {"area", "bios"}});
}

// Reads the titles from the findings the rows carry, in row order, so a comparison with this list
// checks sorting as well as content. `g` is used without a check and must point to a group.
QStringList titles_of(const HealthPage::Group* g) {
    QStringList out;
    for (FindingRow* r : g->items)
        out << r->finding.value("title").toString();
    return out;
}

// Writes health.json as a check at `at` (seconds since the epoch) on the boot `boot`.
void store(const QJsonArray& findings, double at, qint64 boot) {
    // JSON numbers are doubles, so the boot time is converted here and cast back to qint64 where a
    // test compares it. A count of seconds is far below 2^53 and survives the trip exactly.
    QJsonObject o{{"at", at}, {"boot", double(boot)}, {"findings", findings}};
    // QVERIFY in a helper leaves only the helper. The failure is recorded, but the calling test
    // runs on.
    QVERIFY(write_bytes(STORE(), QJsonDocument(o).toJson()));
}

// The time in seconds with its fraction, the unit of `at` in the stored file. Tests subtract whole
// seconds from it to age a result.
double now() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Answers the next dialog over `window`: the index of a button, or -1 for Escape; keeps its texts.
void answer_next(QWidget* window, int answer, QStringList* seen) {
    // Must be called before the click or timer that opens the dialog. restart_dialog() reads
    // `seen` straight after its click, so the dialog is answered inside that click and nothing
    // after it could press a button.
    auto* poll = new QTimer(window);
    poll->setInterval(5);
    // The lambda keeps the pointer `seen`, not a copy, so the caller's list must live until the
    // dialog has been answered. The window is both parent and context, so the polling ends with
    // it.
    QObject::connect(poll, &QTimer::timeout, window, [=] {
        Modal* m = nullptr;
        // Dialogs that are hidden but not yet deleted are passed over. If several are visible, the
        // last one found is answered.
        for (Modal* c : window->findChildren<Modal*>())
            if (c->isVisible()) m = c;
        // No dialog yet: the timer keeps running and looks again 5 ms later.
        if (!m) return;
        // One call answers one dialog. A test that expects a second dialog has to call
        // answer_next() again.
        poll->deleteLater();
        // The texts are taken before the answer, while the dialog still exists. Button texts
        // follow the label texts in the same list, so tests can look for either.
        if (seen) {
            for (QLabel* l : m->findChildren<QLabel*>())
                seen->append(l->text());
            for (QAbstractButton* b : m->buttons())
                seen->append(b->text());
        }
        // The index follows the order of Modal::buttons(). In the restart dialog 0 is "Not now"
        // and 1 is "Restart now"; an index past the end is an error of the test.
        if (answer < 0)
            QTest::keyClick(m, Qt::Key_Escape);
        else
            m->buttons().at(answer)->click();
    });
    poll->start();
}

} // namespace

// Each test follows one path: store() and set_findings() prepare the simulated PC, open() shows
// the page, a click or the re-check timer starts a run, and the checks read the page's widgets and
// the stored file. The preparation has to come first, because the page already shows a stored
// result when open() returns. A run goes on in the background, so its end is awaited through the
// busy flag of the window's context.
class TestHealthView : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempMachine> m_pc;
    // Handed to the main window by open(), so it has to be created before the window and destroyed
    // after it.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<MainWindow> m_window;

    // The default session is a signed-in user; guest_is_offered_sign_in() passes its own. A
    // missing page or one of another type gives null, which
    // first_start_shows_only_the_empty_card() checks for.
    HealthPage* open(const QJsonObject& session = {{"id", "u1"}, {"name", "User"}, {"provider", "discord"}}) {
        m_window = std::make_unique<MainWindow>(*m_settings, session);
        // The pictures are taken of this window, so its size is part of what they compare.
        m_window->resize(1280, 900);
        m_window->show();
        auto* page = qobject_cast<HealthPage*>(m_window->pages.value("health"));
        // isVisible() is true only if every parent is shown too. The window is therefore shown and
        // the page made current before a test asks what is visible.
        m_window->ctx->go("health");
        return page;
    }
    // Kind and text are joined into one string, such as "warn: Something is already running.", so
    // one comparison covers both.
    QStringList toasts() const {
        QStringList out;
        for (Toast* t : Toast::standing(m_window.get()))
            out << t->kind() + ": " + t->text();
        return out;
    }
    void set_findings(const QJsonArray& findings) { QVERIFY(m_pc->set_knobs({{"health", findings}})); }
    // Runs a check to its end.
    void run_to_end(HealthPage* page) {
        page->run_button->click();
        // No events are processed between the click and this check, so the click itself has to
        // raise the flag.
        QVERIFY(m_window->ctx->is_busy());
        // Tests read the cards as soon as this returns, so the page has to be filled by the time
        // the flag drops. A failed run ends here as well, since its flag drops too.
        QVERIFY(QTest::qWaitFor([&] { return !m_window->ctx->is_busy(); }, 30000));
    }

private slots:
    // Heights and pictures depend on the stylesheet, so it is in place before the first window is
    // created.
    void initTestCase() { qApp->setStyleSheet(theme::stylesheet()); }
    // Runs before every test function and again for every data row, so no row sees the files or
    // settings of another.
    void init() {
        m_pc = std::make_unique<testing::TempMachine>();
        m_settings = std::make_unique<Settings>();
        theme::apply_motion(false);
    }
    // Runs after a failed test too. The order is the reverse of init(): the window goes first,
    // while the settings and the simulated PC it works with still exist.
    void cleanup() {
        m_window.reset();
        m_settings.reset();
        m_pc.reset();
    }

    void first_start_shows_only_the_empty_card() {
        HealthPage* page = open();
        QVERIFY(page);
        QVERIFY(page->empty->isVisible());
        QVERIFY(!page->summary->isVisible());
        QVERIFY(!page->change->isVisible());
        // The groups exist from the start, even without findings; their cards are hidden.
        for (const auto& g : page->groups)
            QVERIFY(!g.card->isVisible());
        QVERIFY(!page->bios_button->isVisible());
        QVERIFY(!page->bar->isVisible() && !page->status->isVisible());
        QCOMPARE(page->run_button->text(), QString("Run health check"));
        // Without a stored result there is no earlier boot to compare with, so no re-check is
        // waiting.
        QVERIFY(!page->recheck->isActive());
        QVERIFY_PICTURE(m_window.get(), "health_empty.png");
        // The centred text gets the height its wrapped lines need.
        QLabel* line = nullptr;
        // The label is found by its opening words. If that text is reworded, `line` stays null and
        // the next check fails.
        for (QLabel* l : page->empty->findChildren<QLabel*>())
            if (l->text().startsWith("The check looks at")) line = l;
        QVERIFY(line);
        QCOMPARE(line->width(), 560);
        // heightForWidth() gives the height of the text once wrapped at 560 pixels. A lower label
        // would cut off its last lines.
        QVERIFY(line->height() >= line->heightForWidth(560));
    }

    // Where each finding goes, in which order, and what the counts and chips say.
    void groups_data() {
        // The column names are also the strings that QFETCH and QTEST look up in groups(), so both
        // sides have to change together.
        QTest::addColumn<QJsonArray>("findings");
        QTest::addColumn<QStringList>("fix");
        QTest::addColumn<QStringList>("bios");
        QTest::addColumn<QStringList>("fine");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<bool>("bios_button");
        // c1 is Critical and h1 High, so they lead; m1 and m2 tie and keep the engine's order. The
        // Low finding joins the Info ones. To look at are the four in "fix" and "fw high", which
        // makes 5 of 8. A chip counts the same way: Memory has two findings but shows 1, and
        // Storage has nothing to look at and shows no number. The chips follow neither the
        // engine's order nor severity.
        QTest::newRow("by severity, engine order among equals")
            << QJsonArray{f("m1", "Medium", {{"area", "gpu"}}),
                          f("i1", "Info", {{"area", "memory"}}),
                          f("c1", "Critical", {{"area", "display"}}),
                          f("m2", "Medium", {{"area", "gpu"}}),
                          f("h1", "High", {{"area", "memory"}}),
                          f("odd", "Low", {{"area", "storage"}}),
                          fw("fw info", "Info", "Secure Boot", "Boot > Secure Boot"),
                          fw("fw high", "High", "XMP", "Ai Tweaker")}
            << QStringList{"c1", "h1", "m1", "m2"} << QStringList{"fw high", "fw info"}
            << QStringList{"i1", "odd"} << "5 to look at  ·  8 checked"
            << QStringList{"Memory  1", "Monitor and cable  1", "Graphics card  2", "Storage", "BIOS  1"}
            << true;
        // Without an area there is nothing to make a chip from, and without a firmware finding
        // there is no BIOS button. The counts still work.
        QTest::newRow("an engine without areas: no chips")
            << QJsonArray{f("a", "High"), f("b", "Info")} << QStringList{"a"} << QStringList{}
            << QStringList{"b"} << "1 to look at  ·  2 checked" << QStringList{} << false;
    }
    void groups() {
        QFETCH(QJsonArray, findings);
        set_findings(findings);
        HealthPage* page = open();
        run_to_end(page);
        QFETCH(QStringList, fix);
        QFETCH(QStringList, bios);
        QFETCH(QStringList, fine);
        QCOMPARE(titles_of(page->group("fix")), fix);
        QCOMPARE(titles_of(page->group("bios")), bios);
        QCOMPARE(titles_of(page->group("fine")), fine);
        for (const auto& g : page->groups) {
            // A card shows exactly when its group has rows, so an empty group leaves no empty
            // frame behind.
            QCOMPARE(g.card->isVisible(), !g.items.isEmpty());
            QCOMPARE(g.count->text(), QString("%1 item(s)").arg(g.items.size()));
        }
        QTEST(page->counts->text(), "counts");
        QStringList chips;
        for (Chip* c : page->area_chips)
            chips << c->text();
        QTEST(chips, "chips");
        QTEST(page->bios_button->isVisible(), "bios_button");
        QVERIFY(!page->empty->isVisible());
        QVERIFY(page->summary->isVisible());
        QCOMPARE(page->run_button->text(), QString("Run again"));
        QVERIFY(page->run_button->isEnabled());
        QVERIFY(!page->bar->isVisible() && !page->status->isVisible());
        // The result is stored with this boot.
        const auto data = load();
        QVERIFY(data);
        // The file keeps the findings as the engine sent them, not in the sorted and grouped order
        // of the cards.
        QCOMPARE(data->value("findings").toArray(), findings);
        QCOMPARE(qint64(data->value("boot").toDouble()), boot_time());
        QVERIFY(!page->change->isVisible()); // nothing stored before: nothing to compare
    }

    // Text from the engine shows as typed, never as markup.
    void engine_text_is_plain() {
        // Title, detail and fix each carry markup, because each is a text of its own in the row.
        set_findings(
            {f("<b>x</b> & <img src=a>", "High", {{"detail", "<i>slow</i>"}, {"fix", "<a href=x>go</a>"}})});
        HealthPage* page = open();
        run_to_end(page);
        FindingRow* row = page->group("fix")->items.value(0);
        QVERIFY(row);
        QStringList texts;
        for (QLabel* l : row->findChildren<QLabel*>()) {
            if (l->text().isEmpty()) continue;
            // The default format of a QLabel guesses: it would take "<b>x</b>" for rich text. The
            // row therefore has to ask for plain text on every label it fills.
            QCOMPARE(l->textFormat(), Qt::PlainText);
            texts << l->text();
        }
        QCOMPARE(texts, (QStringList{"<b>x</b> & <img src=a>", "<i>slow</i>", "<a href=x>go</a>"}));
    }

    // A result stored on an earlier boot shows at once with its time, and 2.5 s later the page
    // checks again by itself; that run says what the restart changed.
    void recheck_after_a_restart() {
        const double at = now() - 3 * 86400;
        // The check is three days old and its boot one day before the current one. The differing
        // boot is what makes the page check again.
        store({f("Secure Boot off", "High"), f("Display at 144 Hz", "Info")}, at, boot_time() - 86400);
        set_findings(
            {f("Secure Boot on", "Info"), f("Display at 144 Hz", "Info"), f("Slow drive", "Medium")});
        HealthPage* page = open();
        // No run has happened yet: these rows come from the stored file.
        QCOMPARE(titles_of(page->group("fix")), QStringList{"Secure Boot off"});
        // The English locale is named because the month is spelled out; the system's language must
        // not change the expected text.
        const QString when =
            QLocale(QLocale::English)
                .toString(QDateTime::fromMSecsSinceEpoch(qint64(at * 1000)), "dd MMMM, HH:mm");
        QCOMPARE(page->counts->text(), "1 to look at  ·  2 checked  ·  from the check on " + when);
        QVERIFY(page->recheck->isActive());
        QVERIFY(page->recheck->isSingleShot());
        QCOMPARE(page->recheck->interval(), 2500);
        QVERIFY(!m_window->ctx->is_busy());
        // Drive the timer now rather than wait for it.
        page->recheck->setInterval(0);
        // start() on an active timer restarts it, now with an interval of 0, so it fires the next
        // time events are processed.
        page->recheck->start();
        // Two waits are needed. The flag is still down before the timer fires, so waiting just for
        // a lowered flag would succeed before the re-check began.
        QVERIFY(QTest::qWaitFor([&] { return m_window->ctx->is_busy(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !m_window->ctx->is_busy(); }, 30000));
        QVERIFY(page->change->isVisible());
        QCOMPARE(page->change->title(), QString("What changed after the restart"));
        // "Secure Boot off" is gone and counts as fixed; "Slow drive" is a new Medium finding.
        // "Display at 144 Hz" is in both results and "Secure Boot on" is new but Info, so neither
        // gets a row.
        QCOMPARE(page->change->rows(),
                 (QList<QPair<QString, QString>>{{"Fixed", "Secure Boot off"}, {"New", "Slow drive"}}));
        QCOMPARE(page->counts->text(), QString("1 to look at  ·  3 checked"));
        QVERIFY(!rebooted_since(load())); // stored again, on this boot
    }

    void no_recheck_on_the_same_boot() {
        // The stored boot equals the current one, so the result is shown without arming the timer.
        store({f("Secure Boot off", "High")}, now() - 60, boot_time());
        HealthPage* page = open();
        QVERIFY(!page->recheck->isActive());
        QCOMPARE(titles_of(page->group("fix")), QStringList{"Secure Boot off"});
    }

    void second_run_within_the_hour() {
        // The stored check is 725 seconds old, and 725 / 60 is 12 whole minutes. The seconds
        // beyond the twelfth minute leave room on both sides for the time the run takes.
        store({f("Secure Boot off", "High"), f("Display at 60 Hz", "Critical")}, now() - 12 * 60 - 5,
              boot_time());
        set_findings({f("Display at 60 Hz", "Critical"), f("Secure Boot on", "Info")});
        HealthPage* page = open();
        run_to_end(page);
        QCOMPARE(page->change->title(), QString("What changed since the check 12 minute(s) ago"));
        // The Critical finding is in both results and so did not change; the new Info finding is
        // no problem and is not listed as new.
        QCOMPARE(page->change->rows(), (QList<QPair<QString, QString>>{{"Fixed", "Secure Boot off"}}));
    }

    // A run that ends in an error keeps the cards and the stored file, and says so.
    void failed_run_keeps_everything() {
        store({f("Secure Boot off", "High")}, now() - 60, boot_time());
        const QByteArray before = *read_bytes(STORE());
        // `error` is the message to fail with and `fail_actions` names the action it applies to.
        QVERIFY(
            m_pc->set_knobs({{"error", "WMI is not answering."}, {"fail_actions", QJsonArray{"health"}}}));
        HealthPage* page = open();
        run_to_end(page);
        // Waited for on its own, because the toast need not be there the moment the flag drops.
        QVERIFY(QTest::qWaitFor([&] { return toasts().contains("error: WMI is not answering."); }, 5000));
        QCOMPARE(page->run_button->text(), QString("Run again"));
        QCOMPARE(titles_of(page->group("fix")), QStringList{"Secure Boot off"});
        // Compares whole files, so even storing the same findings with a newer time would fail.
        QCOMPARE(*read_bytes(STORE()), before);
        QVERIFY(!page->change->isVisible());
    }

    // A run that cannot start: its failure as a toast, the flag cleared, the page as it was.
    void run_that_cannot_start() {
        store({f("Secure Boot off", "High")}, now() - 60, boot_time());
        // Takes away the program the run would start. host_path() turns the simulated Windows path
        // into the real file on this machine.
        QVERIFY(QFile::remove(host_path(
            path_join(env("SystemRoot"), "System32", "WindowsPowerShell", "v1.0", "powershell.exe"))));
        HealthPage* page = open();
        // run_to_end() does not fit here: it demands a raised flag after the click, and a failed
        // start may already have lowered it again.
        page->run_button->click();
        QVERIFY(QTest::qWaitFor([&] { return !m_window->ctx->is_busy(); }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return !toasts().isEmpty(); }, 5000));
        QVERIFY2(toasts().value(0).startsWith("error: ") && toasts().value(0).contains("powershell"),
                 qPrintable(toasts().join(" | ")));
        QCOMPARE(page->run_button->text(), QString("Run again"));
        QVERIFY(page->run_button->isEnabled());
        QCOMPARE(titles_of(page->group("fix")), QStringList{"Secure Boot off"});
        QCOMPARE(load()->value("findings").toArray().size(), 1);
    }

    void busy_flag_refuses() {
        HealthPage* page = open();
        // Stands for a job started elsewhere in the window. The click has to warn, start no runner
        // and leave the button usable.
        m_window->ctx->set_busy(true);
        page->run_button->click();
        QCOMPARE(toasts(), QStringList{"warn: Something is already running."});
        QVERIFY(!page->runner());
        QVERIFY(page->run_button->isEnabled());
        m_window->ctx->set_busy(false);
    }

    // A guest is offered sign-in, by the button and by the re-check after a restart alike.
    void guest_is_offered_sign_in() {
        // Boot 0 differs from any real boot time, so this result counts as one from before a
        // restart.
        store({f("Secure Boot off", "High")}, now() - 60, 0);
        HealthPage* page = open({{"guest", true}, {"name", "Guest"}});
        QStringList seen;
        answer_next(m_window.get(), 0, &seen);
        page->recheck->setInterval(0);
        page->recheck->start();
        QVERIFY(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 5000));
        QVERIFY(seen.contains("Sign in to use Zelto"));
        QVERIFY(!page->runner());
        QVERIFY(!m_window->ctx->is_busy());
        // Cleared so that the second wait is for the second dialog and is not met by the texts of
        // the first.
        seen.clear();
        answer_next(m_window.get(), 0, &seen);
        page->run_button->click();
        QVERIFY(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 5000));
        QVERIFY(!page->runner());
    }

    void copied_report() {
        // One finding with a fix, one with a firmware setting but no fix, and one with nothing
        // except a title. The report adds the "fix" and "BIOS" lines just where they apply, and a
        // missing severity leaves empty brackets.
        store({f("DDR4 running at 2400 MHz", "High", {{"fix", "Turn on XMP."}}),
               fw("Secure Boot off", "High", "Secure Boot", "Boot > Secure Boot"),
               QJsonObject{{"title", "Bare"}}},
              now() - 60, boot_time());
        HealthPage* page = open();
        // Set after open() and before the copy. 17179869184 bytes are 16 x 1024^3, shown as "16.0
        // GB"; the empty board name becomes "Unknown".
        m_window->ctx->sysinfo = QJsonObject{
            {"cpu", "Ryzen 7"},           {"cores", 8},         {"threads", 16},        {"gpu", "RTX 3070"},
            {"ram_total", 17179869184.0}, {"os", "Windows 11"}, {"os_version", "23H2"}, {"board", ""}};
        page->copy_button->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString("Zelto health check\nCPU: Ryzen 7 (8C/16T)\nGPU: RTX 3070\nMemory: 16.0 GB\n"
                         "Windows: Windows 11 23H2\nMotherboard: Unknown\n\n"
                         "[High] DDR4 running at 2400 MHz\n    fix: Turn on XMP.\n"
                         "[High] Secure Boot off\n    BIOS: Secure Boot (Boot > Secure Boot)\n"
                         "[] Bare"));
        QVERIFY(toasts().contains("ok: Health report copied. Paste it into a support email or Discord."));
    }

    void restart_dialog_data() {
        QTest::addColumn<QJsonArray>("findings");
        QTest::addColumn<QStringList>("listed"); // settings named in the body, in order
        QJsonArray six;
        // All six have the same severity, so the four that are listed are the first four in the
        // engine's order.
        for (int i = 1; i <= 6; ++i)
            six.append(
                fw(QString("fw %1").arg(i), "High", QString("Setting %1").arg(i), QString("Menu %1").arg(i)));
        QTest::newRow("six problems: the first four")
            << six << QStringList{"Setting 1", "Setting 2", "Setting 3", "Setting 4"};
        // The button is there for any firmware finding, but the list is for problems. With none,
        // the body is the lead sentence alone.
        QTest::newRow("an Info firmware finding is not listed")
            << QJsonArray{fw("TPM", "Info", "TPM", "Security > TPM", "Generic")} << QStringList{};
        // The body is rich text, so a setting name from the engine has to be escaped before it
        // goes between the bold tags.
        QTest::newRow("setting names are escaped")
            << QJsonArray{fw("x", "Medium", "<b>A&B</b>", "Advanced > <i>CPU</i>")}
            << QStringList{"&lt;b&gt;A&amp;B&lt;/b&gt;"};
    }
    void restart_dialog() {
        QFETCH(QJsonArray, findings);
        QFETCH(QStringList, listed);
        store(findings, now() - 60, boot_time());
        HealthPage* page = open();
        QVERIFY(page->bios_button->isVisible());
        QStringList seen;
        answer_next(m_window.get(), 0, &seen); // "Not now"
        page->bios_button->click();
        QVERIFY(seen.contains("Restart into the BIOS now?"));
        QVERIFY(seen.contains("Not now") && seen.contains("Restart now"));
        QString body;
        // The body is the one text that starts this way; the heading and the button texts are in
        // `seen` as well.
        for (const QString& s : seen)
            if (s.startsWith("Windows will restart")) body = s;
        const QString lead =
            "Windows will restart straight into your motherboard's own setup screen. Zelto never "
            "changes anything there.";
        if (listed.isEmpty()) {
            QCOMPARE(body, lead);
        } else {
            QVERIFY(body.startsWith(
                lead + " You do, and these are the settings this check found:<br><br>&bull; <b>"));
            int at = 0;
            for (const QString& s : listed) {
                const int next = body.indexOf("<b>" + s + "</b>", at);
                // indexOf() gives -1 for a missing name, and each position has to lie beyond the
                // last, so this checks both presence and order.
                QVERIFY2(next > at, qPrintable(s));
                at = next;
            }
            // One bullet per expected setting: with six problems, a fifth entry would show here.
            QCOMPARE(body.count("&bull;"), listed.size());
        }
        QVERIFY(!QFile::exists(m_pc->file("shutdown.json"))); // "Not now" restarts nothing
    }

    // "Restart now" stores what the page shows, then asks shutdown for the firmware restart; a
    // refusal says why.
    void restart_now() {
        const QJsonArray shown{fw("XMP off", "High", "XMP", "Ai Tweaker")};
        store(shown, now() - 60, boot_time());
        // The engine would answer with another finding, so storing the run's result in place of
        // what is shown would be noticed below.
        QVERIFY(m_pc->set_knobs({{"health", QJsonArray{f("other", "High")}}, {"hang", 2}}));
        HealthPage* page = open();
        page->run_button->click(); // the run empties `findings`; the cards still show the stored result
        QVERIFY(m_window->ctx->is_busy());
        answer_next(m_window.get(), 1, nullptr);
        page->bios_button->click();
        // Read straight after the click, without waiting: the request to shut down has been made
        // by the time the dialog is closed.
        QFile file(m_pc->file("shutdown.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject s = QJsonDocument::fromJson(file.readAll()).object().value("scheduled").toObject();
        QCOMPARE(s.value("firmware").toBool(), true);
        // The default of -1 makes a missing value fail; with a default of 0 it would pass as "at
        // once".
        QCOMPARE(s.value("seconds").toInt(-1), 0);
        QCOMPARE(load()->value("findings").toArray(), shown);
        // The run from above has to end before the second request and before the window is
        // destroyed.
        QVERIFY(QTest::qWaitFor([&] { return !m_window->ctx->is_busy(); }, 30000));

        // A second request: the restart already scheduled makes shutdown refuse.
        answer_next(m_window.get(), 1, nullptr);
        page->bios_button->click();
        bool refused = false;
        // Other toasts may be standing as well, so one match among them is enough.
        for (const QString& t : toasts())
            refused |= t.startsWith("error: Windows would not restart into firmware: A system shutdown has "
                                    "already been scheduled.");
        QVERIFY2(refused, qPrintable(toasts().join(" | ")));
    }

    void renders() {
        // One row of each look: a memory problem with a firmware setting, a plain Critical one, a
        // physical one, a firmware one, and two Info rows, one of them marked `keep`.
        set_findings(
            {f("DDR4 running at 2400 MHz", "High",
               {{"area", "memory"},
                {"detail", "The memory is rated for 3200 MHz; games lose frames to the slower speed."},
                {"fix", "Turn on the memory profile in the BIOS."},
                {"biosSetting", "D.O.C.P."},
                {"biosWhere", "Ai Tweaker > Ai Overclock Tuner"},
                {"biosVendor", "ASUS"}}),
             f("Display running at 60 Hz", "Critical",
               {{"area", "display"},
                {"detail", "The monitor can go faster than the refresh rate Windows uses."},
                {"fix", "Set the refresh rate in Display settings, Advanced display."}}),
             f("Graphics card on PCIe x8", "Medium",
               {{"area", "gpu"},
                {"physical", true},
                {"detail", "The card can use x16; it runs on a narrower link."},
                {"fix", "Move the card to the top slot."}}),
             fw("Secure Boot off", "High", "Secure Boot", "Boot > Secure Boot", "Generic"),
             f("TPM 2.0 ready", "Info", {{"area", "bios"}, {"keep", true}}),
             f("System drive 120 GB free", "Info", {{"area", "storage"}})});
        // An older result is stored first so that the card with the changes is in the picture.
        store({f("Display at 144 Hz", "Medium")}, now() - 5 * 60, boot_time());
        HealthPage* page = open();
        run_to_end(page);
        auto* area = page->findChild<QScrollArea*>();
        QVERIFY(area);
        QWidget* content = area->widget();
        // Gives the content its full height, so the picture shows the whole page and not just the
        // part scrolled into view.
        content->resize(area->viewport()->width(), content->sizeHint().height());
        // Lets the layouts react to the new size before the picture is taken.
        QCoreApplication::processEvents();
        QVERIFY_PICTURE(content, "health_page.png");
        QVERIFY_PICTURE(m_window.get(), "health_window.png");
        // A maximum of 0 means nothing sticks out sideways at this window width.
        QVERIFY(area->horizontalScrollBar()->maximum() == 0);
    }
};

// Creates a QApplication, which the widgets, the clipboard and the stylesheet need.
QTEST_MAIN(TestHealthView)
#include "tst_health_view.moc"
