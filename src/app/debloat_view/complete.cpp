/*
 * A check on a worker thread gathers what the PC readers report and turns it into steps, and back
 * in the view each step becomes a card with a tick box. Confirming a run copies the ticked steps
 * into a queue, hands their change entries to the applier as one batch, then closes programs and
 * removes apps in a second job. The run ends by starting a fresh check, so the cards show the new
 * state. Two flags, one for checking and one for running, keep these phases from overlapping. A
 * separate card takes before and after readings and redraws itself from the settings.
 */
#include "app/debloat_view/complete.h"

#include "app/config.h"
#include "app/debloat_more.h"
#include "app/debloat_view/apps.h"
#include "app/debloat_view/lists.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/shared.h"
#include "app/stats.h"
#include "app/theme.h"
#include "app/uninstaller.h"
#include "app/uninstaller/quarantine.h"
#include "app/uninstaller/runner.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"
#include "platform/process.h"
#include "platform/sysstat.h"

#include <algorithm>

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

namespace zelto {

using namespace theme;

namespace {

// Caps the lines a card prints, not the work done: with 45 items the list shows 40 lines and then
// "and 5 more", while the count label still says 45.
constexpr int LIST_LIMIT = 40;

QString text_of(const QJsonObject& o, const char* key) {
    return json_text(o.value(QLatin1String(key)));
}

// Fills in just the fixed wording and defaults; entries, items, findings and apps start empty and
// are added by build_steps. Title, blurb and note are read as UTF-8, so they may hold non-ASCII
// text, while key and icon are read as Latin-1.
debloat::Step step_of(const char* key, const char* icon, const char* title, const char* blurb, bool on = true,
                      bool undo = true, const char* note = "") {
    debloat::Step s;
    s.key = QString::fromLatin1(key);
    s.icon = QString::fromLatin1(icon);
    s.title = QString::fromUtf8(title);
    s.blurb = QString::fromUtf8(blurb);
    s.on = on;
    s.undo = undo;
    s.note = QString::fromUtf8(note);
    return s;
}

// Adds an "s" unless n is exactly 1, so 0 gives "0 changes". It suits only words with a regular
// plural.
QString plural(qint64 n, const QString& word) {
    return QString::number(n) + " " + word + (n == 1 ? "" : "s");
}

// The layout comes back without a parent, so the caller has to add it to another layout, which
// then owns it.
QHBoxLayout* hbox(int spacing) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// What the closing and removal job hands back.
struct OwnWork {
    // Counts for the closing toast: closed adds programs that were asked to close and those that
    // were forced, while removed and failed count apps.
    int closed = 0, removed = 0, failed = 0;
};

} // namespace

} // namespace zelto

// The macro has to stand outside any namespace, which is why zelto is closed and reopened around
// it. Both types travel from a worker to its callback inside a QVariant.
Q_DECLARE_METATYPE(zelto::OwnWork)
Q_DECLARE_METATYPE(QList<zelto::debloat::Step>)

namespace zelto {

// Compared as case-insensitive prefixes of the package name. The final dot matters:
// "Microsoft.Windows." does not cover "Microsoft.WindowsAlarms", so such names need entries of
// their own.
const QStringList& debloat::_KEEP_BACKGROUND() {
    static const QStringList k{"windows.",
                               "Microsoft.Windows.",
                               "MicrosoftWindows.",
                               "Microsoft.WindowsStore",
                               "Microsoft.StorePurchaseApp",
                               "Microsoft.SecHealthUI",
                               "Microsoft.Xbox",
                               "Microsoft.GamingApp",
                               "Microsoft.GamingServices",
                               "Microsoft.DesktopAppInstaller",
                               "Microsoft.WindowsTerminal",
                               "Microsoft.AAD.",
                               "Microsoft.AccountsControl",
                               "Microsoft.LockApp",
                               "Microsoft.Win32WebViewHost",
                               "Microsoft.WindowsAlarms",
                               "NcsiUwpApp"};
    return k;
}

// ---- the check ----------------------------------------------------------------------------------

QList<debloat::Step> debloat::build_steps(const CheckInput& in) {
    debloat::Step startup =
        step_of("startup", "startup", "Stop heavy programs starting with Windows",
                "RGB, fan, overlay and recorder suites that start with Windows and sit in the "
                "background. They still open when you start them yourself.");
    // Patterns are compiled once per check instead of once per autostart. Vendors without a
    // pattern are left out because an empty expression would match every program. The pointers
    // refer to elements of VENDORS, so that list must stay unchanged while this one is in use.
    QList<std::pair<const Vendor*, QRegularExpression>> heavy;
    for (const Vendor& v : VENDORS)
        if (v.heavy && !v.startup.isEmpty())
            heavy.append({&v, QRegularExpression(v.startup, QRegularExpression::CaseInsensitiveOption)});
    for (const AutoStart& a : in.autostarts) {
        // An autostart that is already off would inflate the count with work that changes nothing,
        // and a protected one must not be offered at all.
        if (!a.enabled || a.is_protected()) continue;
        // Name and command are searched as one text, so a vendor is recognised even when it shows
        // up only in the program's path.
        const QString text = a.name + " " + a.command;
        for (const auto& [vendor, pattern] : heavy) {
            if (!pattern.match(text).hasMatch()) continue;
            startup.entries << startup_entry(a, false);
            startup.items << vendor->what;
            // Stops at the first matching vendor. Without this, an autostart that fits two
            // patterns would be added twice, and the card would promise more changes than there
            // are programs.
            break;
        }
    }

    debloat::Step tasks =
        step_of("tasks", "clock", "Switch off telemetry and PC-maker tasks",
                "Scheduled jobs that send usage data or look for vendor updates, often mid-match. They are "
                "switched off, not deleted.");
    for (const QJsonValue& v : in.catalogue.value(QStringLiteral("tasks")).toArray()) {
        const CatalogueTask t = CatalogueTask::of(v.toObject());
        // Tasks that are already off are dropped, so a check after a run lists only what is still
        // left to do.
        if (!t.enabled) continue;
        tasks.entries << task_entry(t.path, false, "Scheduled task '" + t.name + "'");
        QString folder = t.folder;
        // Reduces the folder to its last part for display: "\Microsoft\Windows\Feedback\" loses
        // its outer backslashes and then yields "Feedback". The trailing one has to go first,
        // since otherwise the last section would be empty. A task in the root folder "\" ends up
        // with an empty folder.
        while (folder.startsWith('\\'))
            folder.remove(0, 1);
        while (folder.endsWith('\\'))
            folder.chop(1);
        folder = folder.section('\\', -1);
        // The folder in brackets tells apart tasks with similar names. It is left out when empty
        // or when it would merely repeat the task's name.
        tasks.items << (folder.isEmpty() || folder == t.name ? t.name : t.name + "  (" + folder + ")");
    }

    debloat::Step services =
        step_of("services", "cog", "Switch off services nothing here uses",
                "Diagnostics, fax, Work Folders, geolocation and the like. Anything this PC does use is "
                "skipped.");
    debloat::Step more =
        step_of("services_more", "cpu", "Also the hardware and Xbox services this PC doesn't use",
                "Services for hardware that is not in this PC, the Xbox stack and SysMain. Leave this off if "
                "you play Game Pass games.",
                false);
    for (const QJsonValue& v : in.catalogue.value(QStringLiteral("services")).toArray()) {
        const CatalogueService s = CatalogueService::of(v.toObject());
        // Skips services that do not exist here, those for which the catalogue gives a guard text,
        // and those already disabled.
        if (!s.present || !s.guard.isEmpty() || s.disabled()) continue;
        // The group decides the card: "Idle" goes to the step ticked by default, while "Hardware",
        // "Xbox" and "SysMain" go to the one that starts unticked. Any other group leaves the
        // pointer null and the service is skipped, so a new group in the catalogue has no effect
        // until it is named here.
        debloat::Step* into = nullptr;
        if (s.group == QLatin1String("Idle"))
            into = &services;
        else if (s.group == QLatin1String("Hardware") || s.group == QLatin1String("Xbox") ||
                 s.group == QLatin1String("SysMain"))
            into = &more;
        if (!into) continue;
        into->entries << service_entry(s.name, QStringLiteral("Disabled"), s.what());
        // Falls back to the service's name, so a missing description does not produce a blank line
        // in the list.
        into->items << (s.desc.isEmpty() ? s.name : s.desc);
    }

    debloat::Step background =
        step_of("background", "moon", "Stop Store apps running in the background",
                "Weather, News, Photos and other Store apps stop waking up on their own. They work as "
                "normal when you open them.");
    for (const BackgroundApp& b : in.background) {
        if (!b.allowed) continue;
        // A family name is the package name, an underscore and a publisher id.
        // "Contoso.News_abc123" becomes "Contoso.News", the form that the prefixes are written
        // for.
        const QString package = b.family.section('_', 0, 0);
        bool keep = false;
        for (const QString& prefix : _KEEP_BACKGROUND())
            if (package.startsWith(prefix, Qt::CaseInsensitive)) keep = true;
        if (keep) continue;
        // A minimal App is built just so that classify can judge the package by its name and kind.
        // A package it marks as protected is therefore skipped here too, in addition to those
        // matched by the prefix list.
        App bare;
        bare.key = "appx:" + package;
        bare.name = package;
        bare.package_name = package;
        bare.kind = QStringLiteral("Store");
        classify(bare);
        if (!bare.protection.isEmpty()) continue;
        // The change needs the full family name, publisher id included; the readable form is for
        // the list only.
        background.entries << background_entry(b.family, false);
        background.items << pretty_package(package);
    }

    debloat::Step close =
        step_of("close", "power", "Close heavy programs running now",
                "Asks each one to close, then ends any that stay open after 5 seconds. They start again next "
                "time you open them.",
                true, false, "Nothing to undo: they are only closed");
    for (const Finding& f : in.findings) {
        // Scan results also cover vendors that are not heavy or not running, and neither gives
        // this step anything to close.
        if (!f.vendor.heavy || !f.running()) continue;
        close.findings << f;
        // Converts bytes to whole megabytes: 524288000 / 1048576 shows as 500 MB. The step gets
        // findings instead of change entries because own_work carries it out, not the engine.
        close.items << f.vendor.what + "  (" + QString::number(f.ram() / 1048576) + " MB)";
    }

    debloat::Step apps =
        step_of("apps", "trash", "Remove preinstalled apps you didn't ask for",
                "Candy Crush, Clipchamp, News, Weather, Solitaire and similar extras. The Store, Xbox, Game "
                "Bar and everything games need are protected.",
                false, false, "Undo everything can't put these back. The Store can");
    for (const App& a : in.apps) {
        // An app has to pass all three tests: from the Store, suggested for removal, and without a
        // protection reason. The step still starts unticked, since the engine's undo does not
        // cover it.
        if (a.kind != QLatin1String("Store") || !a.suggested || !a.protection.isEmpty()) continue;
        apps.apps << a;
        apps.items << a.name;
    }
    // The engine's catalogue always lists services; none at all means the bridge gave no list.
    if (in.catalogue.value(QStringLiteral("services")).toArray().isEmpty() &&
        in.catalogue.value(QStringLiteral("tasks")).toArray().isEmpty())
        tasks.unread = services.unread = more.unread = true;
    // This order is the order of the cards, and it also sets the order in which the change entries
    // are joined for the engine run.
    return {startup, tasks, services, more, background, close, apps};
}

// The readers run one after another, and exclude reaches only the scan for running programs. A
// program named there can still appear under startup or another step.
QList<debloat::Step> debloat::check(Context* ctx, const QStringList& exclude) {
    CheckInput in;
    in.autostarts = read_autostarts(false);
    in.catalogue = read_catalogue(ctx);
    in.background = background_apps();
    in.findings = scan(exclude);
    in.apps = list_apps();
    return build_steps(in);
}

// ---- StepRow ------------------------------------------------------------------------------------

StepRow::StepRow(const debloat::Step& s, QWidget* parent)
    : Card(parent, {.radius = 8, .padding = QMargins(16, 12, 16, 12), .spacing = 6, .hover = true}), step(s) {
    auto* top = hbox(12);
    body()->addLayout(top);
    m_box = new CheckBox(s.on, this);
    top->addWidget(m_box, 0, Qt::AlignVCenter);
    top->addWidget(new IconBadge(s.icon, 34, {}, this, {.radius = 9}), 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(3);
    auto* title_line = hbox(8);
    m_title = label(s.title, 13, TEXT, 600, {.wrap = true, .parent = this});
    // The title takes the width of the row, up to its whole line, and wraps only when the row is
    // narrower (a wrapping label alone asks for a quarter of its text's width).
    m_title->setMaximumWidth(QFontMetrics(m_title->font()).horizontalAdvance(s.title) + 2);
    title_line->addWidget(m_title, 1);
    // Steps that can be undone get no chip. Of the others, "apps" is marked amber as a real
    // one-way change, while closing programs gets a muted chip because there is nothing to put
    // back. The tooltip gives the step's note.
    if (!s.undo) {
        const bool one_way = s.key == QLatin1String("apps");
        auto* chip = new Chip(one_way ? QStringLiteral("One-way") : QStringLiteral("Nothing to undo"),
                              one_way ? AMBER : TEXT_3, this, {.px = 9, .height = 18});
        chip->setToolTip(s.note);
        title_line->addWidget(chip, 0, Qt::AlignTop);
    }
    title_line->addStretch(1);
    words->addLayout(title_line);
    words->addWidget(label(s.blurb, 11.5, TEXT_3, 400, {.wrap = true, .parent = this}));
    top->addLayout(words, 1);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(2);
    m_count = label(QString(), 12, TEXT, 600, {.parent = this});
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(m_count, 0, Qt::AlignRight);
    m_link = new QPushButton(QStringLiteral("Show the list"), this);
    m_link->setFlat(true);
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->setFont(theme::font(11, 600));
    // The colours are read inside the lambda, so each call picks up the accent in force at that
    // moment. It runs once now and is then registered as the restyle hook; the QPointer turns a
    // call after the button's deletion into a no-op.
    const auto restyle_link = [link = QPointer<QPushButton>(m_link)] {
        if (!link) return;
        link->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0;"
                           " text-align: right; } QPushButton:hover { color: %2; }")
                .arg(accent().name(), TEXT.name()));
    };
    restyle_link();
    set_restyle_hook(m_link, restyle_link);
    right->addWidget(m_link, 0, Qt::AlignRight);
    top->addLayout(right);

    // Plain text keeps Qt from reading task, service or app names as markup if they contain
    // characters such as "<".
    m_list = label(QString(), 11.5, TEXT_2, 400, {.wrap = true, .format = Qt::PlainText, .parent = this});
    m_list->setContentsMargins(80, 0, 0, 0);
    m_list->hide();
    body()->addWidget(m_list);

    connect(m_box, &QAbstractButton::toggled, this, [this] { emit toggled(); });
    // The caption is chosen after the visibility has changed. isVisible() also depends on the
    // parents being shown, which holds here because the link was just clicked.
    connect(m_link, &QAbstractButton::clicked, this, [this] {
        m_list->setVisible(!m_list->isVisible());
        m_link->setText(m_list->isVisible() ? QStringLiteral("Hide the list")
                                            : QStringLiteral("Show the list"));
    });
    // Brings the new card to its final state, including unticking and disabling a step that is on
    // by default but found nothing.
    refresh();
}

// Both the totals and the queue rely on this test, so a step without items is never counted or
// run, whatever its box says.
bool StepRow::wanted() const {
    return m_box->isChecked() && !step.items.isEmpty();
}

// Derives the count, list, link and box from step.items, so it has to be called again if those
// items are changed after construction. A box it unticks for an empty step is not ticked again
// when items return.
void StepRow::refresh() {
    const qsizetype n = step.items.size();
    m_count->setText(n ? QStringLiteral("%1 to do").arg(n) : QStringLiteral("Nothing to do"));
    set_label_color(m_count, n ? TEXT : TEXT_4);
    m_link->setVisible(n != 0);
    QStringList lines;
    // The template argument is needed because LIST_LIMIT is an int and n a qsizetype, and std::min
    // does not accept mixed types.
    for (qsizetype i = 0; i < std::min<qsizetype>(LIST_LIMIT, n); ++i)
        lines << QStringLiteral("•  ") + step.items[i];
    if (n > LIST_LIMIT) lines << QStringLiteral("•  and %1 more").arg(n - LIST_LIMIT);
    m_list->setText(lines.join('\n'));
    m_box->setEnabled(n != 0);
    if (n == 0) {
        // Unticking here is housekeeping, not a choice by the user, so toggled is held back and
        // the view does not recount.
        const QSignalBlocker block(m_box);
        m_box->setChecked(false);
    }
    set_label_color(m_title, n ? TEXT : TEXT_3);
}

// ---- CompleteView -------------------------------------------------------------------------------

CompleteView::CompleteView(Context* ctx, QWidget* parent)
    : QWidget(parent), ctx(ctx), applier(new Applier(ctx, this)) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);

    auto* hero =
        new Card(this, {.radius = 8, .padding = QMargins(22, 18, 22, 18), .spacing = 10, .accent = true});
    hero->body()->addLayout(section_title(QStringLiteral("Complete debloat"), QStringLiteral("broom")));
    hero->body()->addWidget(
        label(QStringLiteral("Everything the Debloat tabs can do, in one go. Zelto checks this PC "
                             "first and shows what each step would change. Tick what you want, "
                             "then press Debloat now."),
              12, TEXT_2, 400, {.wrap = true, .parent = hero}));
    m_bar = new GradientBar(hero, 4);
    m_bar->hide();
    hero->body()->addWidget(m_bar);
    m_summary = label(QStringLiteral("Not checked yet. Checking only reads: nothing changes."), 12, TEXT_3,
                      500, {.wrap = true, .format = Qt::PlainText, .parent = hero});
    hero->body()->addWidget(m_summary);
    auto* buttons = hbox(10);
    m_go = new GradientButton(QStringLiteral("Debloat now"), QStringLiteral("broom"), hero,
                              {.height = 40, .px = 13});
    // Stays off until a finished check has something ticked; count() is where this class turns it
    // on.
    m_go->setEnabled(false);
    buttons->addWidget(m_go);
    m_check = new GhostButton(QStringLiteral("Check this PC"), QStringLiteral("search"), hero,
                              {.height = 40, .px = 12.5});
    buttons->addWidget(m_check);
    buttons->addStretch(1);
    hero->body()->addLayout(buttons);
    m_layout->addWidget(hero);
    connect(m_check, &QAbstractButton::clicked, this, &CompleteView::run_check);
    connect(m_go, &QAbstractButton::clicked, this, &CompleteView::debloat_now);

    // The cards have a layout of their own, so each check can replace them while they keep their
    // place between the top card and the closing note.
    m_cards = new QVBoxLayout;
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(8);
    m_layout->addLayout(m_cards);
    m_layout->addWidget(
        label(QStringLiteral("Everything that goes through Zelto's engine is saved first, and Undo "
                             "everything puts it back. Anti-cheat, audio, graphics drivers, Defender "
                             "and your games are never touched."),
              11.5, TEXT_3, 400, {.wrap = true, .parent = this}));
    m_layout->addStretch(1);
}

void CompleteView::run_check() {
    start_check(false);
}

// after_run skips the test for a job in progress: finish() gets here from a job's own callback,
// when that worker may still report itself as running. The account request comes first and the
// view is tested again afterwards, since it may have been destroyed during that call.
void CompleteView::start_check(bool after_run) {
    QPointer<CompleteView> self(this);
    if (!ctx->require_account(QStringLiteral("check what to debloat")) || !self) return;
    if (!after_run && ((worker && worker->isRunning()) || m_running)) return;
    // Both buttons stay off until the check ends: the cards of the check before it cannot be
    // ticked meanwhile either, so nothing counts them back on.
    m_checking = true;
    m_go->setEnabled(false);
    m_check->setEnabled(false);
    for (StepRow* r : rows)
        r->setEnabled(false);
    m_bar->show();
    m_bar->busy(true);
    m_summary->setText(QStringLiteral("Checking startup programs, services, tasks and apps…"));
    set_label_color(m_summary, TEXT_2);
    // The games' executables are passed on so that the scan leaves them out and the close step
    // does not list a game.
    QStringList exclude;
    for (const QJsonValue& g : ctx->games)
        exclude << g.toObject().value(QStringLiteral("exe")).toString();
    // The job captures copies of the context pointer and the list instead of this, because it runs
    // on another thread and must not touch the widgets. The context has to outlive the job.
    Context* c = ctx;
    worker = start_job([c, exclude] { return QVariant::fromValue(debloat::check(c, exclude)); }, this,
                       [this](const QVariant& v) {
                           ++m_checks;
                           // Must be cleared before count() below, which keeps "Debloat now" off
                           // while a check is marked as under way.
                           m_checking = false;
                           m_bar->busy(false);
                           m_bar->hide();
                           m_check->setEnabled(true);
                           m_check->setText(QStringLiteral("Check again"));
                           for (StepRow* r : rows) {
                               // Deletion waits for the event loop, so the old card is also taken
                               // out of the layout and hidden at once; otherwise it could still be
                               // seen beside its replacement.
                               m_cards->removeWidget(r);
                               r->hide();
                               r->deleteLater();
                           }
                           rows.clear();
                           // Every card gets its own copy of its step, and a run reads the cards'
                           // copies, not this list. Ticks from the previous check are not carried
                           // over: new cards start from each step's default.
                           steps = v.value<QList<debloat::Step>>();
                           for (const debloat::Step& s : steps) {
                               auto* row = new StepRow(s, this);
                               connect(row, &StepRow::toggled, this, &CompleteView::count);
                               m_cards->addWidget(row);
                               rows << row;
                           }
                           count();
                       },
                       [this](const QString& message) {
                           ++m_checks;
                           m_checking = false;
                           m_bar->busy(false);
                           m_bar->hide();
                           m_check->setEnabled(true);
                           // The earlier cards stay as they were; "Debloat now" stays off.
                           for (StepRow* r : rows)
                               r->setEnabled(true);
                           m_summary->setText("The check did not finish: " + left_chars(message, 160));
                           set_label_color(m_summary, TEXT_2);
                       });
}

// Adds up items over all cards and, separately, over the ticked ones. With 3 startup items ticked
// and 5 tasks unticked, total is 8, n is 3 and k is 1, which reads "3 changes ticked, in 1 step."
void CompleteView::count() {
    qsizetype n = 0, total = 0, k = 0;
    for (StepRow* r : rows) {
        total += r->step.items.size();
        if (r->wanted()) {
            n += r->step.items.size();
            ++k;
        }
    }
    // One unread step is enough to alter the message, but only when no card has any items. As soon
    // as there is something to do, the normal count is shown.
    const bool unread =
        std::any_of(rows.cbegin(), rows.cend(), [](const StepRow* r) { return r->step.unread; });
    if (total == 0 && unread) {
        // Nothing found because nothing was read is no clean bill of health.
        m_summary->setText(
            QStringLiteral("Nothing to act on was found, but the engine gave no list of services and "
                           "tasks, so those were not checked. Check again later."));
        set_label_color(m_summary, AMBER);
    } else if (total == 0) {
        m_summary->setText(
            QStringLiteral("Nothing to do: this PC is already as clean as Zelto would make it."));
        set_label_color(m_summary, GREEN);
    } else {
        m_summary->setText(QStringLiteral("%1 ticked, in %2.").arg(plural(n, "change"), plural(k, "step")));
        set_label_color(m_summary, TEXT);
    }
    // Ticking a box calls this at any time, so the running and checking flags are tested here as
    // well; a tick alone cannot bring the button back mid-run.
    m_go->setEnabled(n > 0 && !m_running && !m_checking);
}

// Collects the ticked steps, asks for confirmation, then commits. The steps are copied before the
// dialog opens, so what runs is exactly what the dialog listed, even if the cards change in the
// meantime.
void CompleteView::debloat_now() {
    QPointer<CompleteView> self(this);
    if (!ctx->require_account(QStringLiteral("debloat this PC")) || !self) return;
    QList<debloat::Step> chosen;
    for (StepRow* r : rows)
        if (r->wanted()) chosen << r->step;
    if (chosen.isEmpty() || m_running || m_checking) return;
    if (ctx->refuse_if_busy()) return;
    QStringList lines;
    bool close = false, apps = false;
    for (const debloat::Step& s : chosen) {
        // The lines are joined with <br> and shown as rich text, so the title is escaped to keep
        // its characters from being read as markup.
        lines << "&bull; " + s.title.toHtmlEscaped() + ": " + QString::number(s.items.size());
        if (s.key == QLatin1String("close")) close = true;
        if (s.key == QLatin1String("apps")) apps = true;
    }
    ModalOptions o;
    o.icon_name = QStringLiteral("broom");
    o.icon_color = accent();
    o.bullets.append(
        {QStringLiteral(
             "Every registry, service and task change is saved first. Undo everything puts it back."),
         accent()});
    if (close) o.bullets.append({QStringLiteral("Save your work in the programs being closed."), AMBER});
    if (apps)
        o.bullets.append(
            {QStringLiteral(
                 "Removed apps are not covered by Undo everything. The Store can install them again."),
             AMBER});
    const std::optional<int> pressed =
        Modal::ask(this, QStringLiteral("Debloat this PC?"), lines.join("<br>"),
                   {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
                    {QStringLiteral("Debloat now"), QStringLiteral("primary")}},
                   o);
    // The answer is the index of the pressed button, so 1 is "Debloat now". A dialog dismissed
    // without a choice gives an empty optional, which also differs from 1 and counts as a cancel.
    // The flags are tested again because a check or a run may have begun while the dialog was
    // open.
    if (!self || pressed != 1 || m_running || m_checking) return;
    // The queue is kept until finish(), since own_work() reads it after the engine run has ended.
    _queue = chosen;
    m_running = true;
    m_go->setEnabled(false);
    m_check->setEnabled(false);
    m_summary->setText(QStringLiteral("Working…"));
    set_label_color(m_summary, TEXT_2);
    // All steps' changes are joined into one list for a single engine run. The close and apps
    // steps add nothing, as they carry findings and apps instead of entries.
    QList<ChangeEntry> entries;
    for (const debloat::Step& s : _queue)
        entries << s.entries;
    // With only closing or removals ticked there is nothing for the engine, so its run is skipped
    // and the second half starts directly.
    if (entries.isEmpty()) {
        own_work();
        return;
    }
    // The outcome of the engine run does not stop the closing and removals the user confirmed.
    if (!applier->apply(entries, [this](bool) { own_work(); })) finish();
}

// Second half of a run, reached from the applier's callback or directly when there were no engine
// changes. Every path out of it leads to finish(), without which both buttons would stay off.
void CompleteView::own_work() {
    // The worker gets copies because _queue belongs to the view and is cleared by finish().
    QList<Finding> findings;
    QList<App> apps;
    bool any = false;
    for (const debloat::Step& s : _queue) {
        if (s.key == QLatin1String("close")) {
            findings = s.findings;
            any = true;
        } else if (s.key == QLatin1String("apps")) {
            apps = s.apps;
            any = true;
        }
    }
    if (!any) {
        finish();
        return;
    }
    m_bar->show();
    m_bar->busy(true);
    m_summary->setText(QStringLiteral("Closing programs and removing apps…"));
    set_label_color(m_summary, TEXT_2);
    worker = start_job(
        [findings, apps] {
            OwnWork w;
            if (!findings.isEmpty()) {
                // Gives the programs 5 seconds to close by themselves, matching what the step's
                // card promises. This comes before the removals, so the programs have been dealt
                // with by the time apps are uninstalled.
                const CloseSummary s = close_programs(findings, 5);
                w.closed = s.asked + s.forced;
            }
            // Each removal is recorded and logged as the tabs record theirs; one that fails or
            // throws is that app's failure, and the rest go on.
            for (const App& app : apps) {
                UninstallResult r;
                try {
                    r = uninstall(app);
                } catch (const std::exception& e) {
                    // Turns the exception into an ordinary failed result, so the branch below
                    // counts it and logs its text like any other failure.
                    r = {false, false, false, QString::fromUtf8(e.what())};
                }
                if (r.ok) {
                    ++w.removed;
                    try {
                        quarantine(app, {}, QStringLiteral("store"));
                    } catch (const std::exception&) {
                        // The removal stands; its log line still says so.
                    }
                    log_event(app.name, QStringLiteral("store"), {});
                } else {
                    ++w.failed;
                    log_event(app.name, QStringLiteral("failed"), r.message);
                }
            }
            return QVariant::fromValue(w);
        },
        this,
        [this](const QVariant& v) {
            // Only counts above zero are mentioned: 2 closed and 1 failed gives "2 program(s)
            // closed, 1 app(s) could not be removed." A single failure makes the toast a warning,
            // and if all three are zero there is no toast.
            const OwnWork w = v.value<OwnWork>();
            QStringList parts;
            if (w.closed) parts << QStringLiteral("%1 program(s) closed").arg(w.closed);
            if (w.removed) parts << QStringLiteral("%1 app(s) removed").arg(w.removed);
            if (w.failed) parts << QStringLiteral("%1 app(s) could not be removed").arg(w.failed);
            if (!parts.isEmpty())
                ctx->toast(parts.join(", ") + ".", w.failed ? QStringLiteral("warn") : QStringLiteral("ok"));
            // The job has added log lines for the apps it handled, so the window's history is
            // reloaded; the window pointer may be null.
            if (ctx->window) ctx->window->refresh_history();
            if (w.removed) QuarantineNews::instance()->tell(this);
            finish();
        },
        [this](const QString& text) {
            // Errors that escape the job end here. finish() is still called, because changes may
            // already have been made and the view has to be unlocked and checked again.
            ctx->toast(text.isEmpty() ? QStringLiteral("That did not work.") : text, QStringLiteral("error"));
            finish();
        });
}

// Common end of a run, whether it succeeded or not. m_running has to be false before the new check
// ends, or count() would leave "Debloat now" off. The check button is turned on here because
// start_check() can return early at the account request; if the check does start, it turns the
// button off again.
void CompleteView::finish() {
    m_bar->busy(false);
    m_bar->hide();
    m_check->setEnabled(true);
    m_running = false;
    _queue.clear();
    emit applied();
    start_check(true);
}

// ---- ResultCard ---------------------------------------------------------------------------------

namespace {

// All fields are doubles because that is how JSON numbers are read. ram is in bytes and at is in
// seconds since the epoch.
struct Reading {
    double processes = 0, ram = 0, startup = 0, at = 0;
};

// All or nothing: if any of the four numbers is missing or has another type, the whole reading
// counts as absent, so the card never compares against a field that silently became 0.
std::optional<Reading> reading_of(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    for (const char* k : {"processes", "ram", "startup", "at"})
        if (!o.value(QLatin1String(k)).isDouble()) return std::nullopt;
    return Reading{o.value("processes").toDouble(), o.value("ram").toDouble(), o.value("startup").toDouble(),
                   o.value("at").toDouble()};
}

// Seconds become milliseconds before the conversion, so 1700000000.5 turns into 1700000000500. The
// time is local, but month names are English whatever the system language is.
QString when_text(double at) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(at * 1000)).toLocalTime();
    return QLocale(QLocale::English).toString(t, QStringLiteral("dd MMMM, HH:mm"));
}

} // namespace

ResultCard::ResultCard(Context* ctx, QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(18, 14, 18, 16), .spacing = 10}), ctx(ctx) {
    QHBoxLayout* head = section_title(QStringLiteral("Debloat result"), QStringLiteral("table"));
    m_time = label(QString(), 11, TEXT_4, 500, {.parent = this});
    head->addWidget(m_time);
    body()->addLayout(head);
    m_sentence = label(QString(), 11.5, TEXT_3, 400, {.wrap = true, .parent = this});
    body()->addWidget(m_sentence);
    auto* cells = hbox(24);
    // The order of these captions is a contract with _render(), which fills the labels by position
    // and treats index 1 as memory.
    for (const QString& caption : {"Processes", "Memory in use", "Starts with Windows"}) {
        auto* cell = new QVBoxLayout;
        cell->setContentsMargins(0, 0, 0, 0);
        cell->setSpacing(2);
        QLabel* v = label(QStringLiteral("--"), 20, TEXT, 600, {.parent = this});
        v->setFont(num_font(20, 600));
        cell->addWidget(v);
        cell->addWidget(label(caption, 11.5, TEXT_3, 500, {.parent = this}));
        cells->addLayout(cell);
        m_values << v;
    }
    cells->addStretch(1);
    body()->addLayout(cells);
    auto* buttons = hbox(10);
    m_before = new GhostButton(QStringLiteral("Take a before reading"), QStringLiteral("gauge"), this,
                               {.height = 36, .px = 12});
    m_after = new GhostButton(QStringLiteral("Take an after reading"), QStringLiteral("gauge"), this,
                              {.height = 36, .px = 12});
    buttons->addWidget(m_before);
    buttons->addWidget(m_after);
    buttons->addStretch(1);
    body()->addLayout(buttons);
    connect(m_before, &QAbstractButton::clicked, this, [this] { take(true); });
    connect(m_after, &QAbstractButton::clicked, this, [this] { take(false); });
    _render();
}

QJsonObject ResultCard::sample() {
    const qint64 processes = qint64(platform::list_processes().size());
    double ram = 0;
    // Memory in use is the total minus what is available: 16 GB with 10 GB available gives 6 GB.
    // If the status cannot be read, the value stays 0 and the reading is still stored.
    if (auto m = platform::memory_status()) ram = double(m->total) - double(m->available);
    int startup = 0;
    for (const AutoStart& a : read_autostarts(false))
        if (a.enabled) ++startup;
    return {{"processes", double(processes)},
            {"ram", ram},
            {"startup", startup},
            {"at", double(QDateTime::currentMSecsSinceEpoch()) / 1000.0}};
}

// Measures on a worker, then stores and draws in the callback. Nothing is written until the
// measurement has succeeded, so a failure leaves the earlier readings as they were.
void ResultCard::take(bool before) {
    m_sentence->setText(QStringLiteral("Measuring…"));
    worker = start_job(
        [] { return QVariant(sample()); }, this,
        [this, before](const QVariant& v) {
            // Works on a copy of the stored object, so the other reading is kept when this one is
            // inserted, and set() has to write the result back.
            QJsonObject stored = ctx->settings.get(QStringLiteral("debloat_result")).toObject();
            stored.insert(before ? QStringLiteral("before") : QStringLiteral("after"), v.toJsonObject());
            // A new before reading starts a new comparison; keeping the old after reading would
            // show a difference between unrelated moments.
            if (before) stored.remove(QStringLiteral("after"));
            ctx->settings.set(QStringLiteral("debloat_result"), stored);
            _render();
            ctx->toast(QString(before ? "Before" : "After") + " reading taken.", QStringLiteral("ok"));
            emit reading_ended();
        },
        [this](const QString& text) {
            // Redraws from the settings, which replaces "Measuring…" with the sentence that fits
            // the readings still stored.
            _render();
            ctx->toast(text.isEmpty() ? QStringLiteral("The reading did not work.") : text,
                       QStringLiteral("error"));
            emit reading_ended();
        });
}

// Draws one of three states from the settings alone: no before reading, a before reading only, or
// both. Because it keeps no state of its own, it serves the constructor and both outcomes of
// take().
void ResultCard::_render() {
    const QJsonObject stored = ctx->settings.get(QStringLiteral("debloat_result")).toObject();
    const std::optional<Reading> before = reading_of(stored.value(QStringLiteral("before")));
    // An after reading without a valid before has nothing to be compared with, so it is ignored.
    const std::optional<Reading> after =
        before ? reading_of(stored.value(QStringLiteral("after"))) : std::nullopt;
    if (!before) {
        m_sentence->setText(
            QStringLiteral("Take a reading now. Then switch things off, and take another one. Zelto "
                           "measures the same three things both times and shows you the difference."));
        for (QLabel* v : m_values) {
            v->setText(QStringLiteral("--"));
            set_label_color(v, TEXT);
            v->setToolTip({});
        }
        m_time->setText({});
        // The after button depends on a before reading, so the order of the two measurements
        // cannot be reversed from the card.
        m_after->setEnabled(false);
        return;
    }
    m_after->setEnabled(true);
    // Index 1 is memory and is formatted as bytes; the other two are counts, stored as doubles and
    // rounded to whole numbers.
    auto fmt = [](int i, double value) {
        return i == 1 ? fmt_bytes(value) : QString::number(qint64(std::llround(value)));
    };
    const double b[3] = {before->processes, before->ram, before->startup};
    for (int i = 0; i < 3; ++i) {
        QLabel* v = m_values[i];
        if (!after) {
            v->setText(fmt(i, b[i]));
            set_label_color(v, TEXT);
            v->setToolTip({});
            continue;
        }
        const double a[3] = {after->processes, after->ram, after->startup};
        v->setText(fmt(i, b[i]) + " → " + fmt(i, a[i]));
        // Lower is better for all three values, so a drop turns green, while a rise or no change
        // keeps the normal colour. With 180 processes before and 150 after, the label reads "180 →
        // 150" in green and the tooltip "↓ 30".
        set_label_color(v, a[i] < b[i] ? GREEN : TEXT);
        const QString arrow = a[i] < b[i] ? "↓" : a[i] > b[i] ? "↑" : "=";
        v->setToolTip(arrow + " " + fmt(i, std::abs(a[i] - b[i])));
    }
    // Shows the time of the newer reading, so it moves on once the after reading exists.
    m_time->setText(when_text(after ? after->at : before->at));
    m_sentence->setText(
        after ? QStringLiteral("Measured on this PC, both times.")
              : QStringLiteral("Before reading taken. Do your debloating, then take the after reading."));
}

} // namespace zelto
