// The Settings page and its on/off row: every choice stored at once, the appearance applied
// without a restart, the start with Windows kept to the real logon task, the leftovers choice,
// the account and the facts about this copy.
#include "app/config.h"
#include "app/engine.h"
#include "app/history.h"
#include "app/logon.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/setting_row.h"
#include "app/pages/settings.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/modal.h"
#include "testlib/http_server.h"
#include "testlib/pictures.h"
#include "testlib/testlib.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace zelto;

namespace {

// There is no avatar address in this record, so tests that use it as it is show the initials and
// have no picture to wait for.
const QJsonObject ACCOUNT{
    {"id", "7"}, {"name", "Ada Lovelace"}, {"provider", "discord"}, {"detail", "ada@example.org"}};

// A page over a Context without a window: everything but toasts, updates and sign-out.
struct Rig {
    // Members are destroyed in reverse order: the page goes before the context it points to, the
    // context before the settings, and the temporary machine last. Keep this order when adding a
    // member.
    testing::TempMachine pc;
    Settings settings;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SettingsPage> page;

    // The before callback runs ahead of the context and the page, so values it stores are already
    // there when the page first reads them. A change made after construction tests a live update
    // instead.
    explicit Rig(const QJsonObject& session = ACCOUNT, const std::function<void(Settings&)>& before = {}) {
        if (before) before(settings);
        ctx = std::make_unique<Context>(nullptr, settings, session, nullptr, QJsonObject{}, QJsonObject{});
        page = std::make_unique<SettingsPage>(ctx.get());
        page->resize(1000, 800);
        // Made now, as the page's first show would make it; tests choose when it is shown.
        page->ensure_built();
    }
    // Returns null for an unknown key. The click tests pass the result straight on, so they need
    // keys that exist in the theme tables.
    Swatch* swatch(const QList<Swatch*>& list, const QString& key) const {
        for (Swatch* s : list)
            if (s->key() == key) return s;
        return nullptr;
    }
    // A missing label gives a readable text instead of a null pointer, so the failed comparison
    // names the problem.
    QString text(const char* name) const {
        auto* l = page->findChild<QLabel*>(name);
        return l ? l->text() : QStringLiteral("<none>");
    }
};

// Takes the first button whose text matches exactly. Null is a useful answer too: tests use it to
// check that a button is absent, such as Sign out for a guest.
QPushButton* button(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Keeps the order of the swatches, so comparing the result with a theme table checks the order as
// well as the keys.
QStringList keys(const QList<Swatch*>& swatches) {
    QStringList out;
    for (Swatch* s : swatches)
        out << s->key();
    return out;
}

// Asks for the task itself, not for the stored flag, because several tests make the two differ on
// purpose.
bool task_exists_on_pc() {
    return startup_task_exists();
}

} // namespace

// Two setups are used. Most tests build a Rig, which is quick and has no window; those that need
// toasts, navigation or a relaunch call open(), and cleanup() takes that window down after each
// row.
class TestSettingsPage : public QObject {
    Q_OBJECT

    // The window-backed cases: toasts, the update check and the restart need the main window.
    std::unique_ptr<testing::TempMachine> m_pc;
    // The window is constructed over this object, so it has to outlive m_window, and both have to
    // go before m_pc.
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<MainWindow> m_window;
    // Counts calls of the window's relaunch hook; open() sets it back to zero.
    int m_relaunches = 0;

    // Makes a fresh machine, then the settings, then the window, as each needs the one before. It
    // returns with the page built but hidden behind the Dashboard, so a test can change things
    // first and then show the page.
    SettingsPage* open(const QJsonObject& session = ACCOUNT) {
        m_pc = std::make_unique<testing::TempMachine>();
        m_settings = std::make_unique<Settings>();
        m_relaunches = 0;
        m_window = std::make_unique<MainWindow>(*m_settings, session);
        // Replaces the real restart, so signing in or out only raises the counter and the test
        // process goes on.
        m_window->relaunch = [this] { ++m_relaunches; };
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get())) qWarning("window not exposed");
        // The page makes its content when it first comes into view; the Dashboard stays in front.
        m_window->navigate("settings");
        m_window->navigate("dashboard");
        // Gives null when the page is missing or of another type, which is why callers check it
        // before use.
        return qobject_cast<SettingsPage*>(m_window->pages.value("settings"));
    }
    // Lists the toasts still standing as kind and text, for example "ok: Start with Windows
    // enabled." An exact comparison of this list also proves that no further toast came up.
    QStringList toasts() const {
        QStringList out;
        for (Toast* t : Toast::standing(m_window.get()))
            out << t->kind() + ": " + t->text();
        return out;
    }
    void close() {
        // Background work of the window may still be running when a test ends, so it gets up to 15
        // seconds to finish before the window is destroyed.
        if (m_window) QTRY_VERIFY_WITH_TIMEOUT(!m_window->_info || !m_window->_info->isRunning(), 15000);
        // Window first, then the settings it was given, then the machine they are stored on.
        // Resetting an empty pointer does nothing, so tests that never called open() pass through
        // here too.
        m_window.reset();
        m_settings.reset();
        m_pc.reset();
    }

private slots:
    void initTestCase() {
        qApp->setStyleSheet(theme::stylesheet());
        // With the hook in place, storing start_with_windows also creates or removes the task. The
        // window tests rely on this when they set the flag and at once expect the task to exist.
        install_startup_task_hook();
        testing::trust_test_ca();
    }
    // Runs after each data row. The theme is shared by the whole process, so accent, surface and
    // motion are put back here; otherwise a test that picks carbon and rose would change the
    // colours the next one sees.
    void cleanup() {
        close();
        theme::apply_accent(QStringLiteral("signal"));
        theme::apply_surface(QStringLiteral("ink"));
        theme::apply_motion(true);
    }

    void row_stores_at_once_data();
    void row_stores_at_once();
    void row_set_on_stores_nothing();
    void page_rows_store_at_once_data();
    void page_rows_store_at_once();
    void swatches_follow_the_tables();
    void surface_then_accent_apply_at_once();
    void animations_data();
    void animations();
    void quarantine_days_data();
    void quarantine_days();
    void account_card_data();
    void account_card();
    void guest_card_signs_in();
    void account_signs_out();
    void account_picture_data();
    void account_picture();
    void about_card_data();
    void about_card();
    void engine_row_follows_the_context();
    void start_with_windows_data();
    void start_with_windows();
    void showing_mirrors_the_real_task();
    void buttons_of_the_about_card();
    void swatch_and_avatar_paint();
    void renders();
};

// ---- the row ------------------------------------------------------------------------------------

void TestSettingsPage::row_stores_at_once_data() {
    // The rows include a switch that starts on and one that starts off, so the first click is
    // tested in both directions.
    QTest::addColumn<QString>("key");
    QTest::newRow("close to tray (on by default)") << "close_to_tray";
    QTest::newRow("launch minimised (off by default)") << "launch_minimized";
    QTest::newRow("restore point before a Boost") << "restore_point_before_boost";
}

// Settings() makes a new object for each check, so the value has to come from the store and not
// from the memory of the object the row was given.
void TestSettingsPage::row_stores_at_once() {
    QFETCH(QString, key);
    testing::TempMachine pc;
    Settings settings;
    const bool before = settings.flag(key);
    QList<QPair<QString, bool>> seen;
    SettingRow row(key, "Title", "Description", settings, [&](const QString& k, bool on) {
        // The value is already stored when the owner hears of it.
        QCOMPARE(Settings().flag(k), on);
        seen.append({k, on});
    });
    QCOMPARE(row.toggle()->isChecked(), before);
    row.toggle()->click();
    QCOMPARE(Settings().flag(key), !before);
    row.toggle()->click();
    QCOMPARE(Settings().flag(key), before);
    // Two clicks must give exactly two calls, in order. For close_to_tray, on by default, these
    // are false and then true.
    QCOMPARE(seen, (QList<QPair<QString, bool>>{{key, !before}, {key, before}}));
}

// set_on is for showing a state that was decided elsewhere. It moves the switch but neither stores
// nor calls back, or mirroring a state would count as a choice by the user.
void TestSettingsPage::row_set_on_stores_nothing() {
    testing::TempMachine pc;
    Settings settings;
    int calls = 0;
    SettingRow row("motion", "Animations", "", settings, [&](const QString&, bool) { ++calls; });
    row.set_on(false);
    QVERIFY(!row.toggle()->isChecked());
    // Position 0.0 is the off end. It is read straight after the call, so the knob must jump there
    // without an animation.
    QCOMPARE(row.toggle()->pos(), 0.0);
    QVERIFY(Settings().flag("motion"));
    QCOMPARE(calls, 0);
    // Without a callback the row still stores.
    SettingRow plain("motion", "Animations", "", settings);
    // Motion is still stored as on, because set_on(false) above left it alone, so one click has to
    // store off.
    plain.toggle()->click();
    QVERIFY(!Settings().flag("motion"));
}

// ---- the page's switches ------------------------------------------------------------------------

void TestSettingsPage::page_rows_store_at_once_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");
    QTest::newRow("tray on close") << "close_to_tray"
                                   << "Keep running in the system tray";
    QTest::newRow("tray on minimise") << "minimize_to_tray"
                                      << "Minimise to tray";
    QTest::newRow("start with Windows") << "start_with_windows"
                                        << "Start with Windows";
    QTest::newRow("launch minimised") << "launch_minimized"
                                      << "Launch minimised";
    QTest::newRow("tray notifications") << "tray_notifications"
                                        << "Tray notifications";
    QTest::newRow("animations") << "motion"
                                << "Animations";
}

void TestSettingsPage::page_rows_store_at_once() {
    QFETCH(QString, key);
    QFETCH(QString, title);
    Rig rig;
    // Rows are looked up by settings key. An unknown key gives null, which the next check catches
    // before the row is used.
    SettingRow* row = rig.page->rows.value(key);
    QVERIFY(row);
    QCOMPARE(row->title_label()->text(), title);
    const bool before = rig.settings.flag(key);
    QCOMPARE(row->toggle()->isChecked(), before);
    row->toggle()->click();
    QCOMPARE(Settings().flag(key), !before);
    QCOMPARE(row->toggle()->isChecked(), !before);
    // A second page built afterwards starts from what is stored.
    SettingsPage again(rig.ctx.get());
    // A page makes its content when it is first shown, so its rows can be looked up only after
    // this call.
    again.show();
    QCOMPARE(again.rows.value(key)->toggle()->isChecked(), !before);
}

// ---- appearance ---------------------------------------------------------------------------------

void TestSettingsPage::swatches_follow_the_tables() {
    // Both values are stored before the page is built, so the selection below has to be read from
    // the settings.
    Rig rig(ACCOUNT, [](Settings& s) {
        s.set("accent", "cyan");
        s.set("surface", "midnight");
    });
    QStringList accent_keys, surface_keys;
    for (const auto& a : theme::ACCENTS)
        accent_keys << a.key;
    for (const auto& s : theme::SURFACES)
        surface_keys << s.key;
    // The lists must match in order as well, so adding a colour to a theme table needs no change
    // here as long as the page follows the table.
    QCOMPARE(keys(rig.page->accent_swatches), accent_keys);
    QCOMPARE(keys(rig.page->surface_swatches), surface_keys);
    for (Swatch* s : rig.page->accent_swatches) {
        QCOMPARE(s->selected(), s->key() == "cyan");
        QCOMPARE(s->toolTip(), theme::find_accent(s->key())->label);
        // A swatch holds three colours: background, panel and accent. An accent swatch brings its
        // own third colour, a surface swatch its own first two.
        QCOMPARE(s->colors()[2], theme::find_accent(s->key())->color);
        QCOMPARE(s->size(), QSize(88, 50));
    }
    for (Swatch* s : rig.page->surface_swatches) {
        QCOMPARE(s->selected(), s->key() == "midnight");
        QCOMPARE(s->colors()[0], theme::find_surface(s->key())->BG);
        QCOMPARE(s->colors()[1], theme::find_surface(s->key())->CARD_2);
    }
    // The swatches sit 10 apart.
    rig.page->show();
    // The layout places the swatches while events are handled, so their positions can be measured
    // only after this.
    QCoreApplication::processEvents();
    // QRect::right() is the last column inside the rectangle, hence the extra 1. A swatch at 0
    // that is 88 wide ends at 87; with the next one at 98 this gives 98 - 87 - 1 = 10.
    QCOMPARE(rig.page->accent_swatches[1]->x() - rig.page->accent_swatches[0]->geometry().right() - 1, 10);
}

// The two clicks belong together: the accent click must leave the chosen surface in place. The
// signal count after each click shows that one choice announces exactly one change.
void TestSettingsPage::surface_then_accent_apply_at_once() {
    Rig rig;
    const auto* carbon = theme::find_surface("carbon");
    const auto* rose = theme::find_accent("rose");
    int applied = 0;
    connect(rig.ctx.get(), &Context::appearance_changed, [&] { ++applied; });

    QTest::mouseClick(rig.swatch(rig.page->surface_swatches, "carbon"), Qt::LeftButton);
    QCOMPARE(Settings().text("surface"), QString("carbon"));
    QCOMPARE(theme::BG, carbon->BG);
    QCOMPARE(applied, 1);
    for (Swatch* s : rig.page->surface_swatches)
        QCOMPARE(s->selected(), s->key() == "carbon");
    // Accent swatches are drawn on the current surface, so a new surface has to recolour them all,
    // selected or not. The accent click below checks the same the other way round, with the third
    // colour of the surface swatches.
    for (Swatch* s : rig.page->accent_swatches) {
        QCOMPARE(s->colors()[0], QColor(0, 0, 0));
        QCOMPARE(s->colors()[1], carbon->CARD_2);
    }

    QTest::mouseClick(rig.swatch(rig.page->accent_swatches, "rose"), Qt::LeftButton);
    QCOMPARE(Settings().text("accent"), QString("rose"));
    QCOMPARE(theme::accent(), rose->color);
    QCOMPARE(applied, 2);
    for (Swatch* s : rig.page->accent_swatches)
        QCOMPARE(s->selected(), s->key() == "rose");
    for (Swatch* s : rig.page->surface_swatches)
        QCOMPARE(s->colors()[2], rose->color);
    // The choice survives a new start: the stored values are what the next run applies.
    QCOMPARE(Settings().text("surface"), QString("carbon"));
}

// Motion runs only when both Windows and the switch allow it, so a switch turned on cannot
// override Windows.
void TestSettingsPage::animations_data() {
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("switch_on");
    QTest::addColumn<bool>("motion");
    QTest::newRow("off while Windows animates: stops at once") << true << false << false;
    QTest::newRow("on while Windows animates") << true << true << true;
    QTest::newRow("on while Windows does not: stays off") << false << true << false;
}

void TestSettingsPage::animations() {
    QFETCH(bool, windows);
    QFETCH(bool, switch_on);
    QFETCH(bool, motion);
    // Stores the opposite of the wanted state, so that a single click arrives at switch_on.
    Rig rig(ACCOUNT, [&](Settings& s) { s.set("motion", !switch_on); });
    // Windows' own setting is changed after the page was built, so the click has to read it
    // afresh.
    QVERIFY(rig.pc.edit([&](QJsonObject& doc) { doc["client_area_animation"] = windows; }));
    // Starts from the opposite of the expected result; if the click applied nothing, the last
    // comparison would fail.
    theme::apply_motion(!motion);
    rig.page->rows.value("motion")->toggle()->click();
    QCOMPARE(Settings().flag("motion"), switch_on);
    QCOMPARE(theme::MOTION, motion);
}

// ---- leftovers ----------------------------------------------------------------------------------

void TestSettingsPage::quarantine_days_data() {
    QTest::addColumn<QJsonValue>("stored"); // undefined: nothing stored
    QTest::addColumn<QString>("shown");
    QTest::newRow("nothing stored") << QJsonValue(QJsonValue::Undefined) << "14 days";
    QTest::newRow("7") << QJsonValue(7) << "7 days";
    QTest::newRow("30") << QJsonValue(30) << "30 days";
    QTest::newRow("90") << QJsonValue(90) << "90 days";
    // Only an exact number from the list of choices counts. Zero, 45, 30.5 and the text "30" all
    // show 14 days; nothing is rounded or converted.
    QTest::newRow("zero") << QJsonValue(0) << "14 days";
    QTest::newRow("45 is no choice") << QJsonValue(45) << "14 days";
    QTest::newRow("30.5") << QJsonValue(30.5) << "14 days";
    QTest::newRow("text") << QJsonValue("30") << "14 days";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "14 days";
}

void TestSettingsPage::quarantine_days() {
    QFETCH(QJsonValue, stored);
    QFETCH(QString, shown);
    Rig rig(ACCOUNT, [&](Settings& s) {
        // An undefined value is not written at all, so the first row really tests a missing key
        // and not an empty one.
        if (!stored.isUndefined()) s.set("quarantine_days", stored);
    });
    Combo* combo = rig.page->leftovers();
    QCOMPARE(combo->count(), 4);
    QCOMPARE(combo->itemText(0), QString("7 days"));
    QCOMPARE(combo->itemText(3), QString("90 days"));
    // 120 wide, or wider where the longest choice needs it in the font in use (the page's
    // picture test checks that every choice fits).
    QVERIFY(combo->width() >= 120);
    QCOMPARE(combo->currentText(), shown);
    // Showing leaves what is stored alone, even a value that is no choice.
    if (!stored.isUndefined()) QCOMPARE(Settings().get("quarantine_days"), stored);
    // Choosing stores the number of days at once.
    for (int i = 0; i < combo->count(); ++i) {
        combo->setCurrentIndex(i);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is sent by hand to stand for the click.
        emit combo->activated(i);
        // The entries and QUARANTINE_CHOICES share one index. Reordering only one of them would
        // store a number of days other than the one shown.
        QCOMPARE(Settings().get("quarantine_days"), QJsonValue(QUARANTINE_CHOICES[i]));
    }
}

// ---- account ------------------------------------------------------------------------------------

void TestSettingsPage::account_card_data() {
    QTest::addColumn<QJsonObject>("session");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("provider"); // "<none>": no chip
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("initials");
    QTest::newRow("two words") << ACCOUNT << "Ada Lovelace"
                               << "Discord"
                               << "ada@example.org"
                               << "AL";
    // The missing name is shown as "Signed in", but the initial is A and not S, so it is not taken
    // from the text on the label.
    QTest::newRow("no name, no picture") << QJsonObject{{"id", "1"}} << "Signed in"
                                         << "<none>"
                                         << "Local session"
                                         << "A";
    // The provider is matched whatever its case and shown in its usual spelling; the initial of a
    // lower-case name becomes a capital.
    QTest::newRow("provider in capitals")
        << QJsonObject{{"id", "2"}, {"name", "kim"}, {"provider", "GOOGLE"}} << "kim"
        << "Google"
        << "Local session"
        << "K";
    // The brackets are skipped for the initials: the first two parts of the name, split at the
    // space, give B and I.
    QTest::newRow("markup stays plain text")
        << QJsonObject{{"id", "3"}, {"name", "<b>Bo</b> <img src=x>"}, {"detail", "<i>x</i>"}}
        << "<b>Bo</b> <img src=x>"
        << "<none>"
        << "<i>x</i>"
        << "BI";
}

void TestSettingsPage::account_card() {
    QFETCH(QJsonObject, session);
    QFETCH(QString, name);
    QFETCH(QString, provider);
    QFETCH(QString, detail);
    QFETCH(QString, initials);
    Rig rig(session);
    auto* name_label = rig.page->findChild<QLabel*>("account_name");
    QCOMPARE(name_label->text(), name);
    // A label returns its raw text even when it would draw it as markup, so the comparison above
    // is not enough and the format is checked as well.
    QCOMPARE(name_label->textFormat(), Qt::PlainText);
    QCOMPARE(rig.page->findChild<QLabel*>("account_detail")->textFormat(), Qt::PlainText);
    auto* chip = rig.page->findChild<Chip*>("account_provider");
    // A provider that is not given means there is no chip at all, not an empty one.
    QCOMPARE(chip ? chip->text() : QString("<none>"), provider);
    QCOMPARE(rig.text("account_detail"), detail);
    QCOMPARE(rig.page->avatar()->initial(), initials);
    QCOMPARE(rig.page->avatar()->size(), QSize(54, 54));
    QVERIFY(button(rig.page.get(), "Sign out"));
    QVERIFY(!button(rig.page.get(), "Sign in"));
}

// Needs the real window, since signing in goes through its relaunch hook. A guest gets exactly one
// of the two buttons, the reverse of what account_card expects.
void TestSettingsPage::guest_card_signs_in() {
    SettingsPage* page = open(QJsonObject{{"guest", true}, {"name", "Guest"}, {"provider", "guest"}});
    QVERIFY(page);
    QCOMPARE(page->findChild<QLabel*>("account_name")->text(), QString("Guest"));
    QCOMPARE(page->avatar()->initial(), QString("G"));
    QVERIFY(!button(page, "Sign out"));
    QVERIFY(!page->findChild<Chip*>("account_provider"));
    QPushButton* sign_in = button(page, "Sign in");
    QVERIFY(sign_in);
    sign_in->click();
    QCOMPARE(m_relaunches, 1);
}

// Only the relaunch is checked here; it has to be asked for once per click.
void TestSettingsPage::account_signs_out() {
    SettingsPage* page = open();
    button(page, "Sign out")->click();
    QCOMPARE(m_relaunches, 1);
}

void TestSettingsPage::account_picture_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<bool>("shown");
    QTest::newRow("a picture") << 200 << true << true;
    QTest::newRow("bytes that do not decode") << 200 << false << false;
    // The body is a proper picture here, so it must be the 404 status that keeps it from being
    // shown.
    QTest::newRow("missing picture") << 404 << true << false;
}

void TestSettingsPage::account_picture() {
    QFETCH(int, status);
    QFETCH(bool, decodes);
    QFETCH(bool, shown);
    testing::HttpTestServer server(true);
    QByteArray body = "not a picture";
    if (decodes) {
        // One plain colour in PNG, which loses nothing, so the pixel read back later can be
        // compared exactly.
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(QColor(0, 200, 0));
        QBuffer buffer(&body);
        // Emptied before writing, so no byte of the text above can be left in the picture.
        body.clear();
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    server.route("/me.png", testing::HttpAnswer{status, body, "image/png"});
    QJsonObject session = ACCOUNT;
    session["avatar"] = server.url() + "/me.png";
    Rig rig(session);
    // The initials are there from the start and stay afterwards, so the avatar is never blank
    // while the picture is being fetched or when it fails.
    QCOMPARE(rig.page->avatar()->initial(), QString("AL"));
    if (shown) {
        QTRY_VERIFY_WITH_TIMEOUT(!rig.page->avatar()->picture().isNull(), 20000);
        QCOMPARE(rig.page->avatar()->picture().toImage().pixelColor(5, 5), QColor(0, 200, 0));
    } else {
        // For a picture that must not appear, the test first waits for the request and then a
        // little longer for the answer to be handled. Without this the check would pass simply
        // because nothing had arrived yet.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests("/me.png").size(), 1, 20000);
        QTest::qWait(300);
        QVERIFY(rig.page->avatar()->picture().isNull());
    }
    QCOMPARE(rig.page->avatar()->initial(), QString("AL"));
}

// ---- about --------------------------------------------------------------------------------------

void TestSettingsPage::about_card_data() {
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("shown");
    QTest::newRow("administrator") << true << "Running as administrator";
    QTest::newRow("standard user") << false << "No, Windows asks when needed";
}

void TestSettingsPage::about_card() {
    QFETCH(bool, admin);
    QFETCH(QString, shown);
    Rig rig;
    // The machine says who runs before the page that reads it is built.
    QVERIFY(rig.pc.edit([&](QJsonObject& doc) { doc["admin"] = admin; }));
    // The rig's own page was built before the machine was edited, so a second page over the same
    // context is the one to read.
    SettingsPage page(rig.ctx.get());
    page.show();
    auto text = [&](const char* name) { return page.findChild<QLabel*>(name)->text(); };
    // The version is written out here, so this line has to change along with the program's
    // version.
    QCOMPARE(text("about_version"), QString("Zelto 1.12.0"));
    QCOMPARE(text("about_admin"), shown);
    QCOMPARE(text("about_app_data"), DIR());
    QCOMPARE(text("about_backups"), DATA_DIR());
    QVERIFY(DIR().contains("Zelto"));
}

void TestSettingsPage::engine_row_follows_the_context() {
    Rig rig;
    QCOMPARE(rig.page->engine_label()->text(), QString("Reading…"));
    // Sets the value without any signal, so the label can only pick it up when the page is shown.
    rig.ctx->engine_version = "2.4.1";
    rig.page->show();
    QCOMPARE(rig.page->engine_label()->text(), QString("Zelto 2.4.1"));
}

// ---- start with Windows -------------------------------------------------------------------------

void TestSettingsPage::start_with_windows_data() {
    QTest::addColumn<bool>("refuse"); // the simulated PC's schtasks fails every call
    QTest::addColumn<bool>("task");   // the task exists before the click
    QTest::addColumn<bool>("real");   // what the switch, the store and the PC end with
    QTest::addColumn<QString>("toast");
    const QString refused = "error: Windows didn't accept that change. Try again in a moment.";
    QTest::newRow("turned on") << false << false << true << "ok: Start with Windows enabled.";
    QTest::newRow("turned off") << false << true << false << "ok: Start with Windows disabled.";
    QTest::newRow("on, but the task cannot be made") << true << false << false << refused;
}

// The switch, the store and the task must all end in the same state, also after a refusal: the
// click first turns the switch on, then the failed task takes both switch and store back to off.
void TestSettingsPage::start_with_windows() {
    QFETCH(bool, refuse);
    QFETCH(bool, task);
    QFETCH(bool, real);
    QFETCH(QString, toast);
    SettingsPage* page = open();
    if (task) {
        // The hook from initTestCase creates the task as the flag is stored, so the stored value
        // and the real task agree before the click.
        m_settings->set("start_with_windows", true);
        QVERIFY(task_exists_on_pc());
        // The page was built before the task existed, so its switch has to be brought in line by
        // hand.
        page->sync_startup_switch();
    }
    if (refuse) QVERIFY(m_pc->edit([](QJsonObject& doc) { doc["schtasks"] = QJsonObject{{"fail", true}}; }));
    SettingRow* row = page->rows.value("start_with_windows");
    QCOMPARE(row->toggle()->isChecked(), task);
    row->toggle()->click();
    QCOMPARE(row->toggle()->isChecked(), real);
    if (refuse) QCOMPARE(row->toggle()->pos(), 0.0); // after a refusal the knob jumps back at once
    QCOMPARE(Settings().flag("start_with_windows"), real);
    // Looking for the task needs the same tool that was made to fail, so the failure is lifted
    // before asking.
    if (refuse) QVERIFY(m_pc->edit([](QJsonObject& doc) { doc.remove("schtasks"); }));
    QCOMPARE(task_exists_on_pc(), real);
    QCOMPARE(toasts(), QStringList{toast});
}

void TestSettingsPage::showing_mirrors_the_real_task() {
    SettingsPage* page = open();
    // Set while the Dashboard is in front, so the switch is out of date until the page is shown.
    m_settings->set("start_with_windows", true);
    QVERIFY(task_exists_on_pc());
    SettingRow* row = page->rows.value("start_with_windows");
    m_window->navigate("settings");
    QVERIFY(page->isVisible());
    QTRY_VERIFY(row->toggle()->isChecked());
    // The task goes away outside the program; the next showing shows the truth, stores nothing.
    // The page's frame comes first: the tool is asked after it, so the switch follows a moment
    // later.
    m_window->navigate("dashboard");
    // Changes the task directly and leaves the settings alone, as an outside tool would. The store
    // still says on while the task is gone.
    QVERIFY(apply_startup_task(false));
    m_window->navigate("settings");
    QVERIFY(row->toggle()->isChecked());
    QTRY_VERIFY(!row->toggle()->isChecked());
    QCOMPARE(row->toggle()->pos(), 0.0);
    // Mirroring moves only the switch. The user's stored choice stays on and no toast appears,
    // since nobody clicked anything.
    QVERIFY(Settings().flag("start_with_windows"));
    QVERIFY(toasts().isEmpty());
    // And back: the task made outside shows on again.
    m_window->navigate("dashboard");
    QVERIFY(apply_startup_task(true));
    m_window->navigate("settings");
    QTRY_VERIFY(row->toggle()->isChecked());
    // Restored from minimised counts as becoming visible: the task went away meanwhile.
    m_window->showMinimized();
    // The window system may minimise and restore with a delay, so each state is waited for before
    // the next step relies on it.
    QTRY_VERIFY(m_window->isMinimized());
    QVERIFY(apply_startup_task(false));
    m_window->showNormal();
    QTRY_VERIFY(!m_window->isMinimized());
    QTRY_VERIFY(!row->toggle()->isChecked());
    QVERIFY(toasts().isEmpty());
}

// This copy has neither an update server nor a website address, so each button has to answer with
// a warning instead of doing nothing.
void TestSettingsPage::buttons_of_the_about_card() {
    SettingsPage* page = open();
    QVERIFY(page);
    button(page, "Check for updates")->click();
    QCOMPARE(toasts(), QStringList{"warn: No update server is configured for this copy."});
    for (const char* text : {"Guides", "FAQ", "Support"}) {
        QVERIFY2(button(page, text), text);
        button(page, text)->click();
    }
    // Three buttons were clicked, but the website warning is listed once: the same message does
    // not pile up.
    QCOMPARE(toasts(), (QStringList{"warn: No update server is configured for this copy.",
                                    "warn: This copy has no website address configured."}));
}

// ---- painting -----------------------------------------------------------------------------------

void TestSettingsPage::swatch_and_avatar_paint() {
    const QColor surface(10, 20, 30), panel(60, 70, 80), bar(200, 40, 90);
    Swatch swatch("k", "Key", {surface, panel, bar}, true);
    QImage image = swatch.grab().toImage();
    // Coordinates below are in the swatch's own 88 by 50 units. At double density the picture is
    // 176 wide, so the scale is 2 and the point (44, 1) is read at pixel (88, 2).
    const double s = image.width() / 88.0; // the picture may be at a higher pixel density
    auto at = [&](double x, double y) { return image.pixelColor(int(x * s), int(y * s)); };
    QCOMPARE(at(4, 40), surface);          // between the frame and the panel
    QCOMPARE(at(75, 18), panel);           // the panel right of and above the bar
    QCOMPARE(at(20, 26), bar);             // the bar: 6 in from the panel's left, on its middle
    // The outline is thin and its edge may be blended, so only a strong red is asked for instead
    // of an exact colour. Once deselected, the same point must fall below 100.
    QCOMPARE(at(44, 1).red() > 150, true); // the selected outline in the accent at the top edge
    swatch.set_selected(false);
    QCOMPARE(swatch.grab().toImage().pixelColor(int(44 * s), int(1 * s)).red() < 100, true);

    Avatar avatar(54);
    avatar.set_initial("AL");
    image = avatar.grab().toImage();
    // Read at 85 percent of the height, which in a 54 high avatar is about 45, below the letters,
    // so the plain fill is hit and not the text.
    QCOMPARE(image.pixelColor(image.width() / 2, int(image.height() * 0.85)), theme::accent());
    QPixmap red(40, 40);
    red.fill(QColor(220, 20, 20));
    avatar.set_pixmap(red);
    image = avatar.grab().toImage();
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(220, 20, 20));
    // The point lies about 36 from the centre of a circle whose radius is 27, so the picture must
    // not reach it.
    QVERIFY(image.pixelColor(1, 1) != QColor(220, 20, 20)); // cut to the circle
}

void TestSettingsPage::renders() {
    Rig rig;
    // Set before the page is shown, or the picture would hold the text that stands there while the
    // version is being read.
    rig.ctx->engine_version = "2.4.1";
    rig.page->resize(1000, 1900);
    // There is no window behind the page to paint the background, so the page fills it itself with
    // the theme's colour.
    rig.page->setAutoFillBackground(true);
    QPalette palette = rig.page->palette();
    palette.setColor(QPalette::Window, theme::BG);
    rig.page->setPalette(palette);
    rig.page->show();
    QCoreApplication::processEvents();
    QVERIFY_PICTURE(rig.page.get(), "settings_page.png");
    QTest::mouseClick(rig.swatch(rig.page->surface_swatches, "carbon"), Qt::LeftButton);
    QTest::mouseClick(rig.swatch(rig.page->accent_swatches, "rose"), Qt::LeftButton);
    // The palette was copied from the old theme and does not follow the clicks, so the new
    // background has to be put in again before the second picture.
    palette.setColor(QPalette::Window, theme::BG);
    rig.page->setPalette(palette);
    QCoreApplication::processEvents();
    QVERIFY_PICTURE(rig.page.get(), "settings_page_carbon_rose.png");
    Rig guest(QJsonObject{{"guest", true}, {"name", "Guest"}});
    guest.page->resize(1000, 400);
    guest.page->setAutoFillBackground(true);
    // The guest picture is taken while carbon and rose are still applied, as cleanup() runs only
    // at the end. Moving this part before the clicks would change the picture.
    guest.page->setPalette(palette);
    guest.page->show();
    QCoreApplication::processEvents();
    QVERIFY_PICTURE(guest.page.get(), "settings_page_guest.png");
}

// Widgets need a full QApplication, which this macro creates before the first test runs.
QTEST_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
