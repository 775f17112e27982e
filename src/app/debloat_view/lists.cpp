/*
 * Builds three searchable lists of switches, for autostarts, services and scheduled tasks, and
 * turns a flipped switch or a bulk button into change entries for an applier. The shared base owns
 * the layout, the reading job, the rows and the status line, while each tab supplies reader() for
 * the worker thread and fill() for the UI thread. Data goes from reload() through reader() to
 * on_read(), which clears the old rows before fill() adds new ones. A flip goes through
 * apply_switch(), whose callback lets the tab correct its own records and counts. Those records
 * sit beside the rows and are tied to them by key. Nothing is read until ensure_loaded() or a
 * reload is called.
 */
#include "app/debloat_view/lists.h"

#include "app/config.h"
#include "app/main/context.h"
#include "app/programs.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"

#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace zelto {

using namespace theme;

namespace {

// Five minutes. The same value limits the run and is passed to failure(), so the limit and the
// message about it stay in step.
constexpr int CATALOGUE_TIMEOUT_MS = 300000;
// The trailing space is part of the marker: its full length of five characters is cut off before
// the rest of the line is parsed as JSON.
const QString MARKER = QStringLiteral("@@ZE ");

QString text_of(const QJsonObject& o, const char* key) {
    return json_text(o.value(QLatin1String(key)));
}

// The first n names of a list, joined by ", ".
QString first_names(const QStringList& names, int n) {
    return names.mid(0, n).join(QStringLiteral(", "));
}

} // namespace

// ---- the catalogue ------------------------------------------------------------------------------

QJsonObject _catalogue_of(const QByteArray& output) {
    // Output is scanned line by line because other text may surround the result. A marker line
    // with broken JSON, a non-object or another action is skipped rather than ending the search,
    // so a later valid line can still be found.
    const QString text = QString::fromUtf8(output);
    for (QString line : text.split('\n')) {
        // Splitting at the line feed leaves a carriage return at the end of lines with Windows
        // endings.
        if (line.endsWith('\r')) line.chop(1);
        if (!line.startsWith(MARKER)) continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line.mid(MARKER.size()).toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) continue;
        const QJsonObject o = doc.object();
        if (o.value(QStringLiteral("t")).toString() == QLatin1String("result") &&
            o.value(QStringLiteral("action")).toString() == QLatin1String("debloat-list"))
            return o;
    }
    // The fallback has the same shape as a real result, so the tabs' fill() methods read two empty
    // arrays and need no special case.
    return QJsonObject{
        {"t", "result"}, {"action", "debloat-list"}, {"services", QJsonArray()}, {"tasks", QJsonArray()}};
}

// Runs the bridge script through PowerShell with the debloat-list action and parses what it
// printed. An empty string from failure() counts as success; any other text becomes the message of
// the exception.
QJsonObject read_catalogue(Context*) {
    ToolRun run;
    run.program = powershell_exe();
    run.args = {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
                QStringLiteral("Bypass"),     QStringLiteral("-NonInteractive"),
                QStringLiteral("-File"),      bridge_path(),
                QStringLiteral("-ZeEngine"),  engine_path(),
                QStringLiteral("-ZeAction"),  QStringLiteral("debloat-list")};
    run.timeout_ms = CATALOGUE_TIMEOUT_MS;
    run.work_dir = win_path(QDir::toNativeSeparators(QDir::currentPath()));
    const ToolResult r = run_tool(run);
    const QString failure = r.failure(QStringLiteral("The service list"), CATALOGUE_TIMEOUT_MS);
    if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
    return _catalogue_of(r.out);
}

// The values are matched to the struct by position, so their order must follow the field
// declarations. Six of them are strings, which means the compiler would not notice two that were
// swapped. An object without "present" counts as not present, and ServicesView::fill() then leaves
// it out.
CatalogueService CatalogueService::of(const QJsonObject& o) {
    return {text_of(o, "name"),
            text_of(o, "desc"),
            text_of(o, "group"),
            text_of(o, "status"),
            text_of(o, "startup"),
            text_of(o, "guard"),
            o.value(QStringLiteral("present")).toBool(false)};
}

QString CatalogueService::what() const {
    return name + " (" + desc + ")";
}

// Also filled by position: path, name, folder, enabled. A missing "enabled" reads as false, so
// that task shows as switched off and disable_all() passes over it.
CatalogueTask CatalogueTask::of(const QJsonObject& o) {
    return {text_of(o, "path"), text_of(o, "name"), text_of(o, "folder"),
            o.value(QStringLiteral("enabled")).toBool(false)};
}

// ---- the skeleton -------------------------------------------------------------------------------

ListView::ListView(Context* ctx, const QString& title, const QString& blurb, QWidget* parent)
    : QWidget(parent), ctx(ctx), applier(new Applier(ctx, this)) {
    // The column holds the header card, the rows, the status line and a stretch that keeps short
    // lists at the top. No reading starts here: reader() and fill() are pure virtual in this class
    // and can't be called while the base is still being constructed.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new Card(this, {.radius = 6, .padding = QMargins(18, 14, 18, 14), .spacing = 10});
    column->addWidget(header);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    header->body()->addLayout(top);
    auto* words = new QVBoxLayout;
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(3);
    words->addWidget(label(title, 15, TEXT, 700, {.display = true, .parent = header}));
    words->addWidget(label(blurb, 11.5, TEXT_3, 400, {.wrap = true, .parent = header}));
    top->addLayout(words, 1);
    // Left empty here; the derived constructors fill it through add_action(), so buttons stand in
    // the order of those calls.
    actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    top->addLayout(actions);

    search = new QLineEdit(header);
    search->setPlaceholderText(QStringLiteral("Search…"));
    search->setFixedHeight(30);
    header->body()->addWidget(search);
    progress = new GradientBar(header, 4);
    progress->hide();
    header->body()->addWidget(progress);
    connect(search, &QLineEdit::textChanged, this, [this] { apply_filter(); });

    m_list = new QVBoxLayout;
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    column->addLayout(m_list);
    status = label(QStringLiteral("Reading…"), 11.5, TEXT_3, 400, {.wrap = true, .parent = this});
    // Remembers the first text too, so typing in the search box and clearing it before any reading
    // has ended brings this line back instead of a blank one.
    m_status_text = status->text();
    column->addWidget(status);
    column->addStretch(1);
}

GhostButton* ListView::add_action(const QString& text, const QString& icon_name, const QString& tooltip) {
    auto* button = new GhostButton(text, icon_name, this, {.height = 34, .px = 12});
    if (!tooltip.isEmpty()) button->setToolTip(tooltip);
    actions->addWidget(button);
    return button;
}

// Has to be the last call of a tab's constructor, since add_action() appends and a button added
// later would stand after Rescan.
void ListView::finish_actions() {
    m_rescan = add_action(QStringLiteral("Rescan"), QStringLiteral("search"));
    connect(m_rescan, &QAbstractButton::clicked, this, &ListView::reload);
}

void ListView::ensure_loaded() {
    if (_loaded) return;
    // Set before the reading starts and not reset when it fails, so showing the tab again doesn't
    // retry by itself; after a failure, Rescan or another reload() is what reads again.
    _loaded = true;
    reload();
}

void ListView::reload() {
    // A second request during a reading is dropped, not queued; reload_when_idle() is the call for
    // when the fresh reading must happen. The pointer is tested first because a finished worker
    // deletes itself and leaves it null.
    if (worker && worker->isRunning()) return;
    progress->show();
    progress->busy(true);
    // Written to the label only and not to m_status_text, so the tab's last real status line
    // survives until set_status() replaces it.
    status->setText(QStringLiteral("Reading…"));
    // Counted after the guard, so a dropped request doesn't raise the number.
    ++m_readings;
    // reader() is called here on the UI thread to make the job, and only the function it returns
    // goes to the worker. The two callbacks receive either the data or the error message.
    worker = start_job(
        reader(), this, [this](const QVariant& data) { on_read(data); },
        [this](const QString& message) { on_fail(message); });
}

void ListView::reload_when_idle() {
    QPointer<Worker> job = worker;
    if (!job || !job->isRunning()) {
        reload();
        return;
    }
    // Connected before the test, so an end that comes in between is not missed; once only.
    auto once = std::make_shared<bool>(false);
    // The lambda is copied into the connection and is also called directly below. The flag is
    // therefore shared by pointer: a bool captured by value would be separate in each copy and
    // could let the list reload twice.
    auto again = [this, once] {
        if (*once) return;
        *once = true;
        reload();
    };
    // Passing the view as context runs the callback on the view's thread and drops the connection
    // if the view is destroyed first.
    connect(job, &QThread::finished, this, again);
    if (!job->isRunning()) again();
}

// Replaces the whole list after a successful reading. The order matters: remember the focus, take
// out the old rows, clear both containers, let the tab add new rows, apply the current search,
// then give the focus back.
void ListView::on_read(const QVariant& data) {
    progress->busy(false);
    progress->hide();
    // Cleared before fill(), because fill() ends in set_status(), and apply_filter() would
    // otherwise still put the old failure in front of the new text.
    m_failure.clear();
    // The switch that has the keyboard focus keeps it on the new row of its key: a row that goes
    // away with the focus would hand it on down the list, and the page would scroll after it.
    QString focused;
    for (const QString& key : order) {
        Row* row = rows.value(key);
        if (row && row->toggle() && row->toggle()->hasFocus()) {
            focused = key;
            row->toggle()->clearFocus();
        }
    }
    for (const QString& key : order) {
        if (Row* row = rows.value(key)) {
            m_list->removeWidget(row);
            // deleteLater() only deletes once control is back in the event loop, so the row is
            // hidden now to keep it from showing among the new ones.
            row->hide();
            row->deleteLater();
        }
    }
    rows.clear();
    order.clear();
    fill(data);
    apply_filter();
    // With no remembered focus the key is empty and the lookup is expected to find no row. A key
    // that vanished in this reading gives null as well, and the focus is then left alone.
    if (Row* row = rows.value(focused); row && row->toggle()) row->toggle()->setFocus(Qt::OtherFocusReason);
}

// Keeps the rows of the last good reading on screen and changes only the status line.
void ListView::on_fail(const QString& message) {
    progress->busy(false);
    progress->hide();
    // An empty m_failure means "no failure", so an error without a message needs a text of its own
    // or it would go unnoticed.
    m_failure = message.isEmpty() ? QStringLiteral("The list could not be read.") : message;
    apply_filter();
}

// The search text is lowered once here and the query is lowered in apply_filter(), which makes the
// search ignore case.
void ListView::add(Row* row, const QString& search_text) {
    row->search_text = search_text.toLower();
    if (Row* old = rows.value(row->key())) {
        // Keys are unique within a tab; a repeated one replaces the row before it.
        m_list->removeWidget(old);
        old->deleteLater();
        // The old key must leave the order list, or it would stand there twice and the row would
        // be counted twice in apply_filter(). The replacement goes to the end: adding A, B, A
        // leaves B, A.
        order.removeAll(row->key());
    }
    m_list->addWidget(row);
    rows.insert(row->key(), row);
    order << row->key();
}

// Stores the text first, then lets apply_filter() decide whether it may show; a standing query or
// a failed reading takes precedence over it.
void ListView::set_status(const QString& text) {
    m_status_text = text;
    status->setText(text);
    apply_filter();
}

void ListView::set_row(const QString& key, bool on) {
    if (Row* row = rows.value(key)) row->set_on(on);
}

// The switch has already moved when this is called, so each path that doesn't carry the change out
// has to move it back. The done callback runs only if a run was started; after a refusal the tab's
// records are still right and need no update.
void ListView::apply_switch(const QString& key, bool on, const QString& what,
                            std::function<ChangeEntry()> entry, std::function<void(bool made)> done) {
    // The view may be destroyed while the account check is open, so members are touched only after
    // this pointer has been tested.
    QPointer<ListView> self(this);
    if (!ctx->require_account(what)) {
        if (self) set_row(key, !on);
        return;
    }
    if (!self) return;
    // entry() is evaluated here, after the check, and makes the run's single entry.
    const bool started = applier->apply({entry()}, [this, key, on, done](bool ok) {
        // The switch shows what the engine did: a change it counted as failed puts it back.
        const bool made = ok && applier->count(QStringLiteral("failed")) == 0;
        // The row is looked up again by key, since a reading may have replaced it during the run.
        // Example: switching off passes on = false; if the run ends ok but counts one failure,
        // made is false and the switch returns to true.
        set_row(key, made ? on : !on);
        if (done) done(made);
    });
    if (!started) set_row(key, !on);
}

// Shows the rows that contain the query and picks the status line. Spaces around the query are
// ignored, so " Fax " searches for "fax". With 12 rows and 3 matches the line reads "3 of 12
// shown".
void ListView::apply_filter() {
    const QString query = search->text().trimmed().toLower();
    int shown = 0, total = 0;
    for (const QString& key : order) {
        Row* row = rows.value(key);
        if (!row) continue;
        ++total;
        const bool visible = query.isEmpty() || row->search_text.contains(query);
        row->setVisible(visible);
        if (visible) ++shown;
    }
    // A failed reading says so whatever the search; with the search box empty again the tab's own
    // line comes back.
    if (!m_failure.isEmpty())
        status->setText(m_failure);
    else
        status->setText(query.isEmpty() ? m_status_text
                                        : QStringLiteral("%1 of %2 shown").arg(shown).arg(total));
}

// ---- Startup ------------------------------------------------------------------------------------

StartupView::StartupView(Context* ctx, QWidget* parent)
    : ListView(
          ctx, QStringLiteral("Everything that starts with Windows"),
          QStringLiteral("Run keys, both Startup folders and the scheduled tasks that run when you sign in. "
                         "Switching one off is the same flag Task Manager writes, and it is recorded in "
                         "Zelto's backup, so Undo everything puts it back."),
          parent) {
    finish_actions();
}

std::function<QVariant()> StartupView::reader() const {
    // The list is wrapped in a QVariant because the job's result type is common to all tabs;
    // fill() must unwrap exactly the same list type, or it would get an empty list.
    return [] { return QVariant::fromValue(read_autostarts(true)); };
}

// Keeps the records in entries, because flip() and summarise() work from them and not from the
// rows.
void StartupView::fill(const QVariant& data) {
    entries = data.value<QList<AutoStart>>();
    for (const AutoStart& a : entries) {
        QList<RowLabel> labels{{a.source, TEXT_3, QString()}};
        if (a.running)
            labels.append(
                {QStringLiteral("Running now"), GREEN, QStringLiteral("It is running at the moment.")});
        // An empty suite name means there is no warning for this autostart, and the label is left
        // out.
        const auto [suite, sentence] = oem_warning(a.name);
        if (!suite.isEmpty()) labels.append({QStringLiteral("Vendor suite"), AMBER, sentence});
        const QString subtitle = (a.publisher.isEmpty() ? QStringLiteral("Publisher unknown") : a.publisher) +
                                 "  ·  " + a.impact();
        RowOptions o;
        o.on = a.enabled;
        o.labels = labels;
        o.detail = left_chars(a.command, 120);
        o.is_protected = a.is_protected();
        o.protect_reason = QStringLiteral(
            "Windows, audio, graphics drivers and anti-cheat are never switched off by Zelto.");
        auto* row = new Row(a.key, a.name, subtitle, o, this);
        connect(row, &Row::changed, this, &StartupView::flip);
        // The search covers publisher, command and source too, so a row can match on text that its
        // title doesn't show.
        add(row, QStringList{a.name, a.publisher, a.command, a.source}.join(' '));
    }
    summarise();
}

void StartupView::summarise() {
    int on = 0, running = 0;
    for (const AutoStart& a : entries) {
        if (a.enabled) ++on;
        if (a.running) ++running;
    }
    set_status(
        QStringLiteral("%1 autostart(s), %2 enabled, %3 running now. Impact is measured where Zelto "
                       "can measure it; Windows' own \"startup impact\" comes from boot traces with no "
                       "API behind them.")
            .arg(entries.size())
            .arg(on)
            .arg(running));
}

// Finds the record for the row's key and ignores a key that is no longer listed.
void StartupView::flip(const QString& key, bool on) {
    const auto found =
        std::find_if(entries.cbegin(), entries.cend(), [&](const AutoStart& a) { return a.key == key; });
    if (found == entries.cend()) return;
    // A copy, because a reading that lands during the account check would replace entries and
    // leave the iterator dangling before the change entry is made.
    const AutoStart row = *found;
    apply_switch(
        key, on, QStringLiteral("change what starts with Windows"),
        [row, on] { return startup_entry(row, on); },
        [this, key, on](bool made) {
            // Searches by key again, as the list may have been replaced during the run. A failed
            // change leaves the record as it was, so the counts agree with the switch that was put
            // back.
            for (AutoStart& a : entries)
                if (a.key == key && made) a.enabled = on;
            summarise();
        });
}

// ---- Services -----------------------------------------------------------------------------------

const QList<ServicesView::Preset>& ServicesView::PRESETS() {
    // Built on first use and unchanged afterwards, so pointers into it stay valid, as
    // apply_preset() needs while its dialog is open. The group names are compared exactly,
    // including case, with the "group" field of the catalogue; a misspelt one would simply match
    // nothing.
    static const QList<Preset> table{
        {"basic",
         "Basic",
         {"Idle"},
         "The services nothing on a gaming PC calls: diagnostics, fax, Work Folders, geolocation, the mobile "
         "hotspot."},
        {"advanced",
         "Advanced",
         {"Idle", "Hardware", "Xbox", "SysMain"},
         "Basic, plus services for hardware this PC does not have and the Xbox stack. Anything this PC does "
         "use "
         "is skipped, with the reason."},
    };
    return table;
}

ServicesView::ServicesView(Context* ctx, QWidget* parent)
    : ListView(
          ctx, QStringLiteral("Windows services"),
          QStringLiteral("Zelto only offers services from its own catalogue, and only when this PC does not "
                         "use them. Every one says why it is safe here, or why it is not."),
          parent) {
    for (const Preset& p : PRESETS()) {
        auto* button = add_action(p.name + " preset", QStringLiteral("bookmark"), p.sentence);
        m_presets.insert(p.key, button);
        // The handler captures a copy of the key and looks the preset up on each click.
        const QString key = p.key;
        connect(button, &QAbstractButton::clicked, this, [this, key] { apply_preset(key); });
    }
    finish_actions();
}

std::function<QVariant()> ServicesView::reader() const {
    // The pointer is copied to a local so that the lambda captures it alone; using the member
    // directly would capture the view, which may be gone while the worker still runs.
    Context* context = ctx;
    return [context] { return QVariant(read_catalogue(context)); };
}

// Keeps only services marked present. A non-empty guard is the reason a service is in use: it
// marks the row protected, adds the amber label and replaces the "nothing uses it" text in the
// subtitle.
void ServicesView::fill(const QVariant& data) {
    services.clear();
    for (const QJsonValue& v : data.toJsonObject().value(QStringLiteral("services")).toArray()) {
        const CatalogueService s = CatalogueService::of(v.toObject());
        if (s.present) services << s;
    }
    for (const CatalogueService& s : services) {
        QList<RowLabel> labels{{s.group, TEXT_3, QString()}};
        if (s.running()) labels.append({QStringLiteral("Running"), GREEN, QString()});
        if (!s.guard.isEmpty()) labels.append({QStringLiteral("Used here"), AMBER, s.guard});
        const QString subtitle =
            "Startup: " + s.startup +
            (s.guard.isEmpty() ? QStringLiteral("  ·  nothing on this PC uses it") : "  ·  " + s.guard);
        RowOptions o;
        // The switch reflects the startup type, not whether the service is running: a stopped
        // service set to Manual shows as on.
        o.on = !s.disabled();
        o.labels = labels;
        o.is_protected = !s.guard.isEmpty();
        o.protect_reason = s.guard;
        // The "svc:" prefix must stay four characters long, because flip() cuts that many off to
        // get the service name.
        auto* row = new Row("svc:" + s.name, s.name + " — " + s.desc, subtitle, o, this);
        connect(row, &Row::changed, this, &ServicesView::flip);
        add(row, QStringList{s.name, s.desc, s.group}.join(' '));
    }
    summarise();
}

// The second number counts every listed service with an empty guard, including those already
// disabled. With five services, two of them guarded, it says 3 however many are switched off.
void ServicesView::summarise() {
    int safe = 0;
    for (const CatalogueService& s : services)
        if (s.guard.isEmpty()) ++safe;
    set_status(QStringLiteral("%1 service(s) in the catalogue, %2 safe to switch off on this PC. Turning one "
                              "back on here sets it to Manual, which is how Windows starts it when something "
                              "asks for it.")
                   .arg(services.size())
                   .arg(safe));
}

void ServicesView::flip(const QString& key, bool on) {
    // "svc:Fax" becomes "Fax", the name under which the record and the change entry are found.
    const QString name = key.mid(4);
    const auto found = std::find_if(services.cbegin(), services.cend(),
                                    [&](const CatalogueService& s) { return s.name == name; });
    if (found == services.cend()) return;
    // Back on means Manual: Windows starts it when something asks for it. Never an automatic start.
    const QString startup = on ? QStringLiteral("Manual") : QStringLiteral("Disabled");
    // Taken as a copy now, since the iterator may not outlive the account check inside
    // apply_switch().
    const QString what = found->what();
    apply_switch(
        key, on, QStringLiteral("change a service"),
        [name, startup, what] { return service_entry(name, startup, what); },
        [this, name, startup](bool made) {
            // Updates the record at once so the status line is right before the new reading comes
            // in.
            for (CatalogueService& s : services)
                if (s.name == name && made) s.startup = startup;
            summarise();
            // Runs after a failed change as well, because status, guard and startup type come from
            // the system and are read afresh. If a reading is already under way, this call does
            // nothing.
            reload();
        });
}

// Applies a whole preset as one run: check the account, sort the services of its groups, ask, then
// send one entry per target.
void ServicesView::apply_preset(const QString& key) {
    const Preset* preset = nullptr;
    for (const Preset& p : PRESETS())
        if (p.key == key) preset = &p;
    if (!preset) return;
    QPointer<ServicesView> self(this);
    if (!ctx->require_account(QStringLiteral("apply a services preset")) || !self) return;
    // A preset over nothing read switches nothing off: that is no success to report.
    if (services.isEmpty()) {
        ctx->toast(
            QStringLiteral("No services are listed, so the preset has nothing to switch off. Rescan to "
                           "read them again."),
            QStringLiteral("warn"));
        return;
    }
    QList<CatalogueService> targets;
    QStringList skipped;
    for (const CatalogueService& s : services) {
        // The guard is tested before the disabled state, so a guarded service counts as skipped
        // even when it is already off. Example: of a guarded A, a disabled B and a Manual C in the
        // group, A is skipped, B is passed over and C becomes the only target.
        if (!preset->groups.contains(s.group)) continue;
        if (!s.guard.isEmpty())
            skipped << s.name;
        else if (!s.disabled())
            targets << s;
    }
    if (targets.isEmpty()) {
        ctx->toast(
            QStringLiteral("Nothing to do: everything in that preset is already off or in use on this PC."));
        return;
    }
    QStringList listed;
    // The dialog text is HTML, so catalogue text is escaped; a "<" in a description would
    // otherwise be read as markup. At most ten names are listed: 13 targets give ten bullets and
    // "and 3 more".
    for (const CatalogueService& s : targets.mid(0, 10))
        listed << "&bull; " + (s.name + " — " + s.desc).toHtmlEscaped();
    QString body =
        QStringLiteral("This switches off %1 service(s):<br><br>").arg(targets.size()) + listed.join("<br>");
    if (targets.size() > 10) body += QStringLiteral("<br>&bull; and %1 more").arg(targets.size() - 10);
    ModalOptions options;
    options.icon_name = QStringLiteral("bookmark");
    options.icon_color = accent();
    options.bullets = {
        {preset->sentence.toHtmlEscaped(), TEXT_2},
        {QStringLiteral("Each one is recorded before it changes, and Undo everything puts them back."),
         accent()}};
    // The count covers all skipped services, but only the first four are named, which keeps the
    // bullet short.
    if (!skipped.isEmpty())
        options.bullets.append(
            {(QStringLiteral("%1 service(s) in this preset are skipped because this PC uses them: ")
                  .arg(skipped.size()) +
              first_names(skipped, 4) + ".")
                 .toHtmlEscaped(),
             AMBER});
    const auto answer = Modal::ask(this, QStringLiteral("Apply the %1 preset?").arg(preset->name), body,
                                   {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
                                    {QStringLiteral("Apply"), QStringLiteral("primary")}},
                                   options);
    // The answer is the button's position: 0 is Cancel and 1 is Apply, so reordering the buttons
    // means changing this test. The view is tested again because it may have gone while the dialog
    // was open.
    if (!self || answer != 1) return;
    // Built from targets, which holds copies, so the run covers what the dialog announced even if
    // services was re-read meanwhile.
    QList<ChangeEntry> entries;
    for (const CatalogueService& s : targets)
        entries << service_entry(s.name, QStringLiteral("Disabled"), s.what());
    // No switch was moved beforehand, so nothing has to be put back; the new reading shows what
    // changed, whether the run succeeded or not.
    applier->apply(entries, [this](bool) { reload(); });
}

// ---- Tasks --------------------------------------------------------------------------------------

TasksView::TasksView(Context* ctx, QWidget* parent)
    : ListView(
          ctx, QStringLiteral("Scheduled tasks"),
          QStringLiteral("Telemetry, the customer experience programme, OEM updaters and the maintenance "
                         "jobs that like to start mid-match. Zelto offers the same list its own tweak uses, "
                         "and disabling one never deletes it."),
          parent) {
    m_disable_all = add_action(QStringLiteral("Disable all of them"), QStringLiteral("broom"));
    connect(m_disable_all, &QAbstractButton::clicked, this, &TasksView::disable_all);
    finish_actions();
}

std::function<QVariant()> TasksView::reader() const {
    // Copied for the same reason as in ServicesView: the job must not hold the view.
    Context* context = ctx;
    return [context] { return QVariant(read_catalogue(context)); };
}

// Unlike the services there is no presence filter: each task in the result gets a row.
void TasksView::fill(const QVariant& data) {
    tasks.clear();
    for (const QJsonValue& v : data.toJsonObject().value(QStringLiteral("tasks")).toArray())
        tasks << CatalogueTask::of(v.toObject());
    for (const CatalogueTask& t : tasks) {
        RowOptions o;
        o.on = t.enabled;
        // Both branches name RowLabel because a bare braced list can't be an operand of the
        // conditional operator. This single label is the chip that flip() rewrites later.
        o.labels = {t.enabled ? RowLabel{QStringLiteral("Enabled"), GREEN, QString()}
                              : RowLabel{QStringLiteral("Disabled"), TEXT_3, QString()}};
        // The key uses the path rather than the name, since tasks in different folders may share a
        // name. flip() relies on "task:" being five characters long.
        auto* row = new Row("task:" + t.path, t.name, t.folder, o, this);
        connect(row, &Row::changed, this, &TasksView::flip);
        add(row, t.name + ' ' + t.folder);
    }
    summarise();
}

void TasksView::summarise() {
    int on = 0;
    for (const CatalogueTask& t : tasks)
        if (t.enabled) ++on;
    set_status(QStringLiteral("%1 task(s) from Zelto's list are on this PC, %2 still enabled. Disabled means "
                              "switched off, not deleted.")
                   .arg(tasks.size())
                   .arg(on));
}

// Works like the services' flip but starts no new reading afterwards, so the record, the chip and
// the counts all have to be brought up to date in the callback.
void TasksView::flip(const QString& key, bool on) {
    const QString path = key.mid(5);
    const auto found =
        std::find_if(tasks.cbegin(), tasks.cend(), [&](const CatalogueTask& t) { return t.path == path; });
    if (found == tasks.cend()) return;
    const QString what = "Scheduled task '" + found->name + "'";
    apply_switch(
        key, on, QStringLiteral("change a scheduled task"),
        [path, on, what] { return task_entry(path, on, what); },
        [this, key, path, on](bool made) {
            for (CatalogueTask& t : tasks)
                if (t.path == path && made) t.enabled = on;
            // The row's word follows its switch, as the counts do.
            if (Row* row = rows.value(key); row && made && !row->chips().isEmpty())
                row->chips().first()->set(on ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
                                          on ? GREEN : TEXT_3);
            summarise();
        });
}

// Switches off every task that the last reading or a later flip left enabled, in one run after a
// confirmation.
void TasksView::disable_all() {
    QPointer<TasksView> self(this);
    if (!ctx->require_account(QStringLiteral("change scheduled tasks")) || !self) return;
    // Copies are taken before the dialog opens, so the number in its title matches the entries
    // sent even if tasks is filled again in the meantime.
    QList<CatalogueTask> targets;
    for (const CatalogueTask& t : tasks)
        if (t.enabled) targets << t;
    if (targets.isEmpty()) {
        ctx->toast(QStringLiteral("They are all off already."));
        return;
    }
    ModalOptions options;
    options.icon_name = QStringLiteral("broom");
    options.icon_color = accent();
    const auto answer = Modal::ask(
        this, QStringLiteral("Disable %1 scheduled task(s)?").arg(targets.size()),
        QStringLiteral(
            "These tasks send usage data or check for updates from your PC maker. They are switched "
            "off, not deleted, and Undo everything turns them back on."),
        {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
         {QStringLiteral("Disable them"), QStringLiteral("primary")}},
        options);
    // Only the second button, position 1, goes ahead; any other answer leaves everything as it
    // was.
    if (!self || answer != 1) return;
    QList<ChangeEntry> entries;
    for (const CatalogueTask& t : targets)
        entries << task_entry(t.path, false, "Scheduled task '" + t.name + "'");
    // The result flag is ignored and the list is read again, so after a partly failed run each
    // switch shows the state that was actually read.
    applier->apply(entries, [this](bool) { reload(); });
}

} // namespace zelto
