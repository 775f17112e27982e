/*
 * Builds four cards: the adapter tuner, one-click fixes, the cache cleaner and the mouse polling
 * pad. The adapter and cleaner cards share one cycle: run starts a read through work, show_result
 * rebuilds the rows from it, and a finished change leads to another run, so the card shows what
 * the system reports and not what was asked for. Adapter and service changes are turned into
 * entries for an Applier, while the DNS, Winsock and cache actions call the toolbox functions
 * directly. User actions pass ctx->require_account before they touch the system, and riskier ones
 * also need a yes in a Modal. The polling pad stands apart and only counts the mouse events Qt
 * delivers to it.
 */
#include "app/toolbox_view/tools.h"

#include "app/debloat_view/applier.h"
#include "app/icons.h"
#include "app/main/context.h"
#include "app/shared.h"
#include "app/stats.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

// The four results below travel inside a QVariant from a job to the handler that shows them,
// packed with fromValue and unpacked with value. The type named on both ends has to match exactly,
// or value returns an empty default. The macro must stand at global scope, outside the zelto
// namespace.
Q_DECLARE_METATYPE(QList<zelto::toolbox::Adapter>)
Q_DECLARE_METATYPE(QList<zelto::toolbox::LocationSize>)
Q_DECLARE_METATYPE(zelto::toolbox::CleanResult)
Q_DECLARE_METATYPE(zelto::toolbox::SecurityState)

namespace zelto {

using namespace theme;
using namespace toolbox;

namespace {

// Sets the adapter's name apart from its description, and a file count from its note.
const QString SEP = QStringLiteral("  \u00B7  ");

// Gives back two things: the widget to put in the card, and through layout the row to fill. The
// layout belongs to the widget, so it goes when the widget goes.
QWidget* plain_row(QWidget* parent, QHBoxLayout** layout, const QMargins& margins, int spacing) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(margins);
    row->setSpacing(spacing);
    *layout = row;
    return w;
}

} // namespace

// Both the count in show_result and the entries in apply_best come from here, so what is promised
// and what is changed follow one rule. The pairs are copies and stay valid when adapters is
// replaced by a later read. Two adapters with three tuned properties each, one of them already
// set, give five pairs; an adapter without tuned properties gives none.
QList<QPair<Adapter, TunedProperty>> adapter_todo(const QList<Adapter>& adapters) {
    QList<QPair<Adapter, TunedProperty>> out;
    for (const Adapter& a : adapters)
        for (const TunedProperty& t : a.tuned)
            if (!t.already) out.append({a, t});
    return out;
}

// ---- adapter tuner ------------------------------------------------------------------------------

AdapterSection::AdapterSection(Context* ctx, QWidget* parent)
    : Section(ctx, QStringLiteral("Adapter tuner"), QStringLiteral("network"),
              QStringLiteral(
                  "The settings your network driver has, with what each one costs. Read them, then set "
                  "the best values for gaming in one go, or pick them one at a time. The adapter "
                  "restarts once, so the connection drops for a second or two. Undo everything puts it "
                  "all back."),
              QStringLiteral("Read the adapters"), parent) {
    // One Applier serves both the button for everything and the single rows; reread_after asks it
    // how the last run went.
    applier = new Applier(ctx, this);
    best_btn = new GradientButton(QStringLiteral("Apply the best settings"), QStringLiteral("zap"), this,
                                  {.height = 38, .px = 12.5});
    // Stays hidden until a read has found something to improve, as apply_best works from the
    // result of that read.
    best_btn->hide();
    buttons->insertWidget(0, best_btn);
    connect(best_btn, &QAbstractButton::clicked, this, [this] { apply_best(); });
}

// The account check comes first, so a refusal leaves the rows of the last read as they were.
void AdapterSection::run() {
    if (!ctx->require_account(QStringLiteral("read the network adapters"))) return;
    clear();
    // The field adapters still holds the previous read until show_result replaces it, so the
    // button that acts on it is taken away for the time between.
    best_btn->hide();
    busy(true, QStringLiteral("Asking the drivers what they have\u2026"));
    // The job captures nothing, so it cannot touch the section's widgets; the second lambda does
    // all the showing. The toolbox:: prefix is required, because a plain adapters would name the
    // field of this class.
    work([] { return QVariant::fromValue(toolbox::adapters()); },
         [this](const QVariant& v) { show_result(v.value<QList<Adapter>>()); });
}

// Builds one header per adapter, a row for each property that can be improved, and one folded line
// for those that are already right. It is public and clears the card itself, so it can also be
// called without a run before it.
void AdapterSection::show_result(const QList<Adapter>& found) {
    busy(false);
    clear();
    run_btn->setText(QStringLiteral("Read again"));
    // Kept for apply_best, which works out its list from this read and does not ask the drivers
    // again.
    adapters = found;
    // The applier's sentence of a last change that did not go cleanly, kept in view with the read
    // that follows it.
    const QString counts = m_counts.value_or(QString());
    // Used once: a later press of Read again shows its own result without the old sentence in
    // front.
    m_counts.reset();
    const QString lead = counts.isEmpty() ? QString() : counts + " ";
    if (found.isEmpty()) {
        status->setText(lead +
                        QStringLiteral("No network adapter was found. Is the network driver installed?"));
        // Returning here leaves best_btn as run left it, hidden, since there is nothing to apply.
        status->show();
        return;
    }
    for (const Adapter& a : found) {
        QHBoxLayout* head = nullptr;
        QWidget* head_row = plain_row(this, &head, QMargins(0, 8, 0, 2), 10);
        // The name and description come from the system, so they are shown as plain text and a
        // character such as < cannot be taken for markup.
        head->addWidget(label(a.name + SEP + a.description, 13, TEXT, 700,
                              {.wrap = true, .format = Qt::PlainText, .parent = head_row}),
                        1);
        // Only the exact word Up counts as connected. Any other status is shown in its own words
        // and in grey.
        const bool up = a.status == QLatin1String("Up");
        auto* state = new Chip(up ? QStringLiteral("Connected") : a.status, up ? GREEN : TEXT_3, head_row,
                               {.px = 9, .height = 18});
        head->addWidget(state, 0, Qt::AlignTop);
        // The speed is shown for a connected adapter only, and only when one was reported.
        if (up && !a.speed.isEmpty())
            head->addWidget(new Chip(a.speed, TEXT_3, head_row, {.px = 9, .height = 18}), 0, Qt::AlignTop);
        add(head_row);
        if (a.tuned.isEmpty()) {
            add(label(QStringLiteral("This network driver has none of the settings Zelto can change. That is "
                                     "normal on Wi-Fi and on laptops. There is nothing to do here."),
                      11.5, TEXT_3, 400, {.wrap = true, .parent = this}));
            // With no tuned properties there are no rows and no folded line, and adapter_todo
            // skips this adapter as well.
            continue;
        }
        // Collects the properties that need no change, so they can share one folded line below
        // instead of taking a row each.
        QList<TunedProperty> at_best;
        for (const TunedProperty& t : a.tuned) {
            if (t.already) {
                at_best.append(t);
                continue;
            }
            auto* set = new GhostButton("Set to " + t.want_label, QStringLiteral("check"), nullptr,
                                        {.height = 32, .px = 11.5});
            // The same keyword can occur on several adapters, so the first argument joins it to
            // the adapter's name to tell the rows apart. When the driver gives no readable text
            // for the present value, the raw value is shown.
            auto* row = new Row(
                a.name + "|" + t.keyword, t.name,
                t.cost + "  \u00B7  now: " + (t.shown.isEmpty() ? t.value : t.shown),
                {.labels = {RowLabel{"Best: " + t.want_label, accent(), QString()}}, .trailing = set}, this);
            // The click comes long after this function has returned and maybe after another read,
            // so the lambda keeps copies of its own and no reference into the list.
            const Adapter adapter = a;
            const TunedProperty prop = t;
            connect(set, &QAbstractButton::clicked, this, [this, adapter, prop] { set_one(adapter, prop); });
            add(row);
        }
        // Besides sparing an empty line, this guarantees that details has at least one label,
        // which details.first() in the click handler below relies on.
        if (at_best.isEmpty()) continue;
        // The folded line: how many are already at their best, and a link that shows which.
        auto* block = new QWidget(this);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 4);
        column->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(new icons::Icon(QStringLiteral("checkcircle"), GREEN, 14, 1.9, block));
        top->addWidget(label(counted(at_best.size(), "setting", "settings") + " already at the best value",
                             12, TEXT_2, 500, {.parent = block}));
        auto* link = new QPushButton(QStringLiteral("Show"), block);
        link->setCursor(Qt::PointingHandCursor);
        link->setFlat(true);
        link->setFont(theme::font(11.5, 600));
        // accent() is read each time this runs, so running it again picks up the accent of that
        // moment. It is called once for the first look and then handed over as the restyle hook.
        const auto restyle_link = [link] {
            link->setStyleSheet(
                QStringLiteral("QPushButton { background: transparent; border: none; padding: 0 0 0 "
                               "4px; color: %1; } QPushButton:hover { color: %2; }")
                    .arg(accent().name(), TEXT.name()));
        };
        restyle_link();
        set_restyle_hook(link, restyle_link);
        top->addWidget(link);
        top->addStretch(1);
        column->addLayout(top);
        QList<QLabel*> details;
        for (const TunedProperty& t : at_best) {
            // A property that is already at its best can fall back on want_label when the driver
            // has no readable text, as that is the value it holds.
            QLabel* d = label(t.name + ": " + (t.shown.isEmpty() ? t.want_label : t.shown), 11.5, TEXT_3, 400,
                              {.wrap = true, .format = Qt::PlainText, .parent = block});
            // The 22 pixels are the icon's 14 plus the row's spacing of 8, so the details start
            // under the text and not under the icon.
            d->setContentsMargins(22, 0, 0, 0);
            d->hide();
            column->addWidget(d);
            details.append(d);
        }
        // With block as the context, the connection ends when the block is destroyed. The link and
        // the labels are its children, so the captured pointers last as long as the connection
        // does.
        connect(link, &QAbstractButton::clicked, block, [link, details] {
            // (hidden, not visible: the block itself may not be on screen yet)
            const bool show = details.first()->isHidden();
            for (QLabel* d : details)
                d->setVisible(show);
            link->setText(show ? QStringLiteral("Hide") : QStringLiteral("Show"));
        });
        add(block);
    }
    // Counted over all adapters, so the button's state and the number in the status line agree
    // with what apply_best will list.
    const auto todo = adapter_todo(found);
    best_btn->setVisible(!todo.isEmpty());
    status->setText(lead +
                    (todo.isEmpty()
                         ? QStringLiteral("Every setting Zelto knows is already at its best value.")
                         : QString::number(todo.size()) +
                               " setting(s) can be improved. Apply the best settings changes all of them and "
                               "restarts each adapter once."));
    status->show();
}

// Both apply_best and set_one end here once the applier is done. The sentence has to be stored
// before run, because show_result takes it from m_counts. If the account check stops the read, the
// sentence waits there for the next one.
void AdapterSection::reread_after() {
    if (applier->clean())
        m_counts.reset();
    else
        m_counts = applier->message();
    run();
}

void AdapterSection::apply_best() {
    if (!ctx->require_account(QStringLiteral("change adapter settings"))) return;
    // Worked out once, before the dialog opens, so the entries sent later are the very ones the
    // user was shown and agreed to.
    const auto todo = adapter_todo(adapters);
    if (todo.isEmpty()) return;
    QStringList lines;
    // The dialog lists at most 12 changes and sums up the rest: 15 to do give 12 lines and "and 3
    // more", while exactly 12 give no extra line. The limit is for the text only, all of them are
    // applied.
    for (int i = 0; i < todo.size() && i < 12; ++i)
        lines << "&bull; " + todo[i].first.name.toHtmlEscaped() + ": " + todo[i].second.name + " to " +
                     todo[i].second.want_label;
    QString body = lines.join("<br>");
    if (todo.size() > 12) body += "<br>&bull; and " + QString::number(todo.size() - 12) + " more";
    const auto answer = Modal::ask(
        this, "Apply the best " + QString::number(todo.size()) + " setting(s)?", body,
        {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
         {QStringLiteral("Apply them"), QStringLiteral("primary")}},
        {.icon_name = QStringLiteral("network"),
         .icon_color = accent(),
         .bullets = {
             {QStringLiteral("Each adapter restarts once, so the connection drops for a second or two. Don't "
                             "do it mid-match."),
              AMBER},
             {QStringLiteral("The values they have now are saved first, and Undo everything puts them back."),
              accent()}}});
    // The answer is the index of the button: 0 is Cancel and 1 is Apply them. Any other value
    // counts as a no too, so nothing changes without the explicit choice.
    if (answer != 1) return;
    // Off while the changes run, so the same list cannot be sent a second time. It comes back on
    // in the callback, or below when the run did not start.
    best_btn->setEnabled(false);
    QList<ChangeEntry> entries;
    for (const auto& [a, t] : todo)
        entries << nic_entry(a.name, t, t.want);
    // The run may outlast the section, for instance when the window closes. The QPointer turns
    // null when the section is destroyed, and the callback then does nothing.
    QPointer<AdapterSection> self(this);
    // The callback ignores its flag because reread_after asks the applier itself whether the run
    // was clean.
    const bool started = applier->apply(entries, [self](bool) {
        if (!self) return;
        self->best_btn->setEnabled(true);
        self->reread_after();
    });
    // Covers a run that apply turned down, so the button does not depend on the callback to come
    // back.
    if (!started) best_btn->setEnabled(true);
}

// The same path as apply_best for a single property: ask, send one entry, read again. The new read
// moves the property from its own row to the folded line if the driver now reports the best value.
void AdapterSection::set_one(const Adapter& adapter, const TunedProperty& prop) {
    if (!ctx->require_account(QStringLiteral("change an adapter setting"))) return;
    const auto answer = Modal::ask(
        this, prop.name + "?",
        prop.cost + "<br><br>Zelto will set it to " + prop.want_label + " on " +
            adapter.name.toHtmlEscaped() + ".",
        {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
         {QStringLiteral("Change it"), QStringLiteral("primary")}},
        {.icon_name = QStringLiteral("network"),
         .icon_color = AMBER,
         .bullets = {
             {QStringLiteral("The adapter restarts, so the connection drops for a second or two."), AMBER},
             {QStringLiteral("The value it has now is saved first, and Undo everything puts it back."),
              accent()}}});
    // Only button 1, Change it, goes on.
    if (answer != 1) return;
    QPointer<AdapterSection> self(this);
    applier->apply({nic_entry(adapter.name, prop, prop.want)}, [self](bool) {
        if (self) self->reread_after();
    });
}

// ---- fixes --------------------------------------------------------------------------------------

FixesSection::FixesSection(Context* ctx, QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(18, 14, 18, 16), .spacing = 10}), ctx(ctx) {
    applier = new Applier(ctx, this);
    QVBoxLayout* b = body();
    b->addLayout(section_title(QStringLiteral("Fixes"), QStringLiteral("wrench")));
    b->addWidget(
        label(QStringLiteral("Each one fixes a single thing. Nothing runs by itself. Anything that changes a "
                             "setting is backed up first, like everything else in Zelto."),
              11.5, TEXT_3, 400, {.wrap = true, .parent = this}));
    // Each fix is a row of data with a pointer to the method it runs, so one loop can build and
    // connect them all. A new fix needs an entry in the list and a method that takes and returns
    // nothing.
    struct Fix {
        QString title, blurb;
        bool danger;
        void (FixesSection::*act)();
    };
    // The order here is the order on the card and also that of run_buttons, so moving an entry
    // shifts the index of its button.
    const QList<Fix> fixes = {
        {"Flush the DNS cache",
         "Clears the names Windows remembers. The usual fix when a site or a launcher reaches the wrong "
         "address.",
         false, &FixesSection::flush_dns},
        {"Reset Winsock",
         "Puts Windows' network layer back to its defaults. Windows' own repair for a PC that has no working "
         "connection after a VPN or a filter driver. Needs a restart, and there is nothing to undo "
         "afterwards.",
         true, &FixesSection::reset_winsock},
        {"Repair Xbox and Game Pass services",
         "Sets the Xbox services back to the start types Windows ships with, for Game Pass games that will "
         "not "
         "launch or sign in.",
         false, &FixesSection::repair_xbox},
        {"Restore Windows Update",
         "Puts Windows Update and its helpers back to their own defaults, for a PC where debloating went too "
         "far.",
         false, &FixesSection::restore_update},
        {"Valorant / Vanguard check",
         "Reads what Vanguard needs (Secure Boot, the TPM, Memory Integrity and Control Flow Guard) and sets "
         "the vgc "
         "service back to Manual.",
         false, &FixesSection::valorant_check},
    };
    for (const Fix& f : fixes) {
        b->addWidget(hline());
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(label(f.title, 13, TEXT, 600, {.parent = this}));
        column->addWidget(label(f.blurb, 11.5, TEXT_3, 400, {.wrap = true, .parent = this}));
        row->addLayout(column, 1);
        GhostButtonOptions o{.height = 34, .px = 12};
        // The amber tone only marks the button. The question before a dangerous fix is asked by
        // the fix's own method.
        if (f.danger) o.tone = AMBER;
        auto* run = new GhostButton(QStringLiteral("Run"), QStringLiteral("wrench"), this, o);
        row->addWidget(run, 0, Qt::AlignVCenter);
        run_buttons.append(run);
        // The list is local to the constructor, so the handler keeps the method pointer by value
        // and not a reference to f.
        const auto act = f.act;
        connect(run, &QAbstractButton::clicked, this, [this, act] { (this->*act)(); });
        b->addLayout(row);
    }
    // Starts empty and is filled by the first fix that reports something. Output of Windows tools
    // can land in it, hence plain text.
    status = label(QString(), 11.5, TEXT_2, 500, {.wrap = true, .format = Qt::PlainText, .parent = this});
    b->addWidget(status);
}

// The kind matters to the toast alone; the status line looks the same for success and failure.
void FixesSection::say(const QString& text, const QString& kind) {
    status->setText(text);
    ctx->toast(text, kind);
}

void FixesSection::flush_dns() {
    if (!ctx->require_account(QStringLiteral("flush the DNS cache"))) return;
    // On the UI thread, as the fix asks for it (ipconfig answers at once, or within 40 s).
    const auto [ok, out] = toolbox::flush_dns();
    if (ok)
        say(QStringLiteral("The DNS cache is cleared."), QStringLiteral("ok"));
    else
        say("Windows would not flush the cache: " + out.left(120), QStringLiteral("error"));
}

// This runs directly and not through the applier, so no earlier state is saved that could be put
// back. That is why the question comes first and says so.
void FixesSection::reset_winsock() {
    if (!ctx->require_account(QStringLiteral("reset Winsock"))) return;
    const auto answer = Modal::ask(
        this, QStringLiteral("Reset Winsock?"),
        QStringLiteral(
            "This is Windows' own repair for a network that has got into a bad state. It works after you "
            "restart."),
        {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
         {QStringLiteral("Reset it"), QStringLiteral("danger")}},
        {.icon_name = QStringLiteral("alert"),
         .icon_color = AMBER,
         .bullets = {
             {QStringLiteral("Zelto cannot undo this one: Windows does not record what the catalogue looked "
                             "like before."),
              AMBER},
             {QStringLiteral("VPN and filter drivers may need installing again afterwards."), TEXT_2}}});
    // Only button 1, Reset it, goes on to the reset.
    if (answer != 1) return;
    const auto [ok, out] = toolbox::winsock_reset();
    if (ok)
        say(QStringLiteral("Winsock reset. Restart the PC to finish."), QStringLiteral("ok"));
    else
        say("That did not work: " + out.left(140), QStringLiteral("error"));
}

// Shared by the Xbox, Windows Update and Valorant repairs, which differ only in their service
// table, the reason recorded with the entries and the sentence for success.
void FixesSection::send_services(const QList<ServicePair>& pairs, const QString& why, const QString& done) {
    QPointer<FixesSection> self(this);
    // The applier says the one sentence of the run: the repair's own words only when every
    // change went in, else the engine's counts or what went wrong. The card's line repeats it.
    applier->apply(
        service_entries(pairs, why),
        [self](bool) {
            if (self) self->status->setText(self->applier->message());
        },
        done);
}

// No dialog here: the start types come from a fixed table and go through the applier like any
// other change. The same holds for restore_update.
void FixesSection::repair_xbox() {
    if (!ctx->require_account(QStringLiteral("repair the Xbox services"))) return;
    send_services(XBOX_SERVICES, QStringLiteral("Xbox repair"),
                  QStringLiteral("The Xbox services are back to their Windows defaults."));
}

void FixesSection::restore_update() {
    if (!ctx->require_account(QStringLiteral("restore Windows Update"))) return;
    send_services(UPDATE_SERVICES, QStringLiteral("Windows Update repair"),
                  QStringLiteral("Windows Update and its helpers are back to their own defaults."));
}

// Works in two steps. The job only reads the security state; the vgc service is changed later, and
// only if the user picks that in the dialog show_security opens. A job that fails is reported
// through say.
void FixesSection::valorant_check() {
    if (!ctx->require_account(QStringLiteral("run the Valorant check"))) return;
    worker = start_job([] { return QVariant::fromValue(security_state()); }, this,
                       [this](const QVariant& v) { show_security(v.value<SecurityState>()); },
                       [this](const QString& text) { say(text, QStringLiteral("error")); });
}

void FixesSection::show_security(const SecurityState& s) {
    const QString needed = QStringLiteral("OFF, Vanguard needs it");
    // Secure Boot and the TPM are the two that stop Vanguard, so they turn green or
    // alarm-coloured. The other two are there for information and keep a neutral colour. With
    // Secure Boot on and the TPM off, the first line reads "on" in green and the second "OFF,
    // Vanguard needs it".
    const QList<ModalBullet> bullets = {
        {"Secure Boot: " + (s.secure_boot ? QStringLiteral("on") : needed), s.secure_boot ? GREEN : ALARM},
        {"TPM: " + (s.tpm ? QStringLiteral("on") : needed), s.tpm ? GREEN : ALARM},
        {"Memory Integrity: " + (s.memory_integrity ? QStringLiteral("on") : QStringLiteral("off")), TEXT_2},
        {"Control Flow Guard: " + (s.cfg.isEmpty() ? QStringLiteral("not reported") : s.cfg.toHtmlEscaped()),
         TEXT_2},
    };
    const auto answer = Modal::ask(
        this, QStringLiteral("What Vanguard checks on this PC"),
        QStringLiteral(
            "Riot's anti-cheat will not start if Secure Boot or the TPM is off. The other common cause is "
            "the vgc service, and Zelto can set that back to Manual for you."),
        {{QStringLiteral("Close"), QStringLiteral("ghost")},
         {QStringLiteral("Set vgc back to Manual"), QStringLiteral("primary")}},
        {.icon_name = QStringLiteral("shieldcheck"), .icon_color = accent(), .bullets = bullets});
    // Closing the dialog leaves everything as it was read; only button 1 sends the vgc entry.
    if (answer != 1) return;
    send_services(VALORANT_SERVICES, QStringLiteral("Valorant repair"),
                  QStringLiteral("vgc is back to Manual. Restart the PC, then start Valorant."));
}

// ---- cleaner ------------------------------------------------------------------------------------

CleanerSection::CleanerSection(Context* ctx, QWidget* parent)
    : Section(ctx, QStringLiteral("Cleaner"), QStringLiteral("broom"),
              QStringLiteral(
                  "What each of these is holding, measured first. Nothing is deleted until you tick it and "
                  "press Clean, and anything in use is skipped and counted."),
              QStringLiteral("Measure what is there"), parent) {
    clean_btn = new GhostButton(QStringLiteral("Clean the ticked ones"), QStringLiteral("broom"), this,
                                {.height = 38, .px = 12.5});
    // Hidden until a measurement has produced locations that can be ticked.
    clean_btn->hide();
    buttons->insertWidget(1, clean_btn);
    connect(clean_btn, &QAbstractButton::clicked, this, [this] { clean(); });
}

void CleanerSection::run() {
    if (!ctx->require_account(QStringLiteral("measure the caches"))) return;
    clear();
    // The list holds bare pointers to tick boxes inside the rows, so it is emptied together with
    // them. Otherwise clean could read a box that no longer exists.
    boxes.clear();
    busy(true, QStringLiteral("Measuring\u2026"));
    work([] { return QVariant::fromValue(cleaner_sizes()); },
         [this](const QVariant& v) { show_result(v.value<QList<LocationSize>>()); });
}

void CleanerSection::show_result(const QList<LocationSize>& sizes) {
    busy(false);
    clear();
    boxes.clear();
    qint64 total = 0;
    for (const LocationSize& l : sizes) {
        // A location whose count was cut short adds only what was counted, so the total is then a
        // lower bound as well.
        total += l.bytes;
        QHBoxLayout* row = nullptr;
        QWidget* w = plain_row(this, &row, QMargins(0, 4, 0, 4), 10);
        // Every box starts unticked, with or without a warning, so nothing is cleaned that the
        // user did not choose.
        auto* box = new CheckBox(false, w);
        row->addWidget(box, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(1);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(label(l.name, 12.5, TEXT, 600, {.parent = w}));
        if (l.warn) {
            auto* cost =
                new Chip(QStringLiteral("Costs a one-time stutter"), AMBER, w, {.px = 9, .height = 18});
            cost->setToolTip(l.note);
            head->addWidget(cost);
        }
        head->addStretch(1);
        // The plus sign marks a count that stopped early, and the tooltip below explains it.
        QLabel* size =
            label(fmt_bytes(double(l.bytes)) + (l.capped ? "+" : ""), 13, TEXT, 600, {.parent = w});
        size->setFont(num_font(13, 600));
        if (l.capped)
            size->setToolTip(QStringLiteral(
                "Zelto stopped counting after a few seconds, so there is at least this much."));
        head->addWidget(size);
        column->addLayout(head);
        column->addWidget(label(QString::number(l.files) + " file(s)" + SEP + l.note, 11, TEXT_3, 400,
                                {.wrap = true, .parent = w}));
        // A folder it must never empty (a system, program or personal folder, or a link) is named,
        // so a size of nothing is not taken for an empty cache.
        if (!l.refused.isEmpty())
            column->addWidget(label(QStringLiteral("Left alone, not a cache folder Zelto may empty: ") +
                                        l.refused.join(QStringLiteral(", ")),
                                    11, AMBER, 500, {.wrap = true, .format = Qt::PlainText, .parent = w}));
        row->addLayout(column, 1);
        add(w);
        // The key ties the box to its location; clean finds what to delete by key and not by the
        // row's position.
        boxes.append({l.key, box});
    }
    chip->set(fmt_bytes(double(total)) + " in total", TEXT_2);
    chip->show();
    clean_btn->setVisible(!sizes.isEmpty());
    status->setText(
        QStringLiteral("Shader caches are left unticked on purpose. If you clear them, every game has to "
                       "build them again, and you would feel that as stutter."));
    status->show();
}

// Collects the ticked keys, asks, deletes in a job and then measures again. An empty selection
// ends with a toast before the account check, so nobody is asked for an account when there is
// nothing to do.
void CleanerSection::clean() {
    QStringList keys, names;
    // The boxes carry only keys, so the names for the dialog are looked up in this table. A key
    // the table does not have would still be cleaned, but without a line in the dialog.
    const QList<Cleaner> table = cleaners();
    for (const auto& [key, box] : boxes) {
        if (!box->isChecked()) continue;
        keys << key;
        for (const Cleaner& c : table)
            if (c.key == key) names << "&bull; " + c.name.toHtmlEscaped();
    }
    if (keys.isEmpty()) {
        ctx->toast(QStringLiteral("Tick what you want cleaned first."), QStringLiteral("warn"));
        return;
    }
    if (!ctx->require_account(QStringLiteral("clean caches"))) return;
    const auto answer = Modal::ask(
        this, "Clean " + QString::number(keys.size()) + " location(s)?", names.join("<br>"),
        {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
         {QStringLiteral("Clean them"), QStringLiteral("danger")}},
        {.icon_name = QStringLiteral("broom"),
         .icon_color = AMBER,
         .bullets = {
             {QStringLiteral("Deleted files cannot be put back by Undo everything. These are caches: Windows "
                             "and your games build them again."),
              AMBER}}});
    if (answer != 1) return;
    busy(true, QStringLiteral("Cleaning\u2026"));
    // The keys are captured by value because this function returns before the job ends. The prefix
    // keeps plain clean from naming this method.
    work([keys] { return QVariant::fromValue(toolbox::clean(keys)); },
         [this](const QVariant& v) {
             const CleanResult r = v.value<CleanResult>();
             busy(false);
             QString text =
                 fmt_bytes(double(r.freed)) + " freed from " + QString::number(r.removed) + " file(s)";
             // Files in use are mentioned only when there were some, so a full clean gives the
             // shorter sentence.
             if (r.locked > 0) text += ", " + QString::number(r.locked) + " in use and left alone";
             ctx->toast(text, QStringLiteral("ok"));
             // Measures again, so the sizes are those after the clean and all boxes are unticked.
             // The busy state is ended above first, since run starts its own.
             run();
         });
}

// ---- polling pad --------------------------------------------------------------------------------

PollingPad::PollingPad(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(110);
    setCursor(Qt::CrossCursor);
    // Without tracking, Qt sends move events only while a button is held, and the pad would count
    // nothing.
    setMouseTracking(true);
    // Started once and never restarted, so the times in m_times can be compared with each other
    // for as long as the pad lives.
    m_clock.start();
    m_timer = new QTimer(this);
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, &PollingPad::tick);
}

// Seconds with a nanosecond source. At 1000 movements a second they lie only a millisecond apart,
// so a coarse clock would blur them.
double PollingPad::now() const {
    return double(m_clock.nsecsElapsed()) / 1e9;
}

// Times are appended from a clock that never runs backwards, so the list is sorted and the loop
// can stop at the first one that is recent enough.
void PollingPad::drop_before(double t) {
    while (!m_times.isEmpty() && m_times.first() < t)
        m_times.removeFirst();
}

// Each visit starts from an empty list, so movements from before the pointer left are not mixed
// into the new count.
void PollingPad::enterEvent(QEnterEvent* event) {
    m_times.clear();
    m_timer->start();
    update();
    QWidget::enterEvent(event);
}

// Stops the counting but keeps the times, so the last figure stays readable on the pad after the
// pointer has gone.
void PollingPad::leaveEvent(QEvent* event) {
    m_timer->stop();
    update();
    QWidget::leaveEvent(event);
}

void PollingPad::mouseMoveEvent(QMouseEvent* event) {
    const double t = now();
    m_times.append(t);
    // Keeps a window of one second: a movement at 5.3 drops everything earlier than 4.3.
    drop_before(t - 1.0);
    update();
    QWidget::mouseMoveEvent(event);
}

void PollingPad::tick() {
    // Needed here too, because a mouse at rest sends no events and nothing else would remove the
    // old times.
    drop_before(now() - 1.0);
    // The window is one second long, so the count is the rate: 500 times mean 500 Hz. It climbs
    // during the first second after entering; at 1000 movements a second the first tick sees about
    // 250.
    m_hz = double(m_times.size());
    // Below ten movements nothing is sent, so a hand coming to rest does not replace the last
    // verdict on the card.
    if (m_times.size() >= 10) emit measured(m_hz, static_cast<int>(m_times.size()));
    update();
}

void PollingPad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool any = !m_times.isEmpty();
    // Moved in by half a pixel, so the one-pixel border falls on whole pixels and is not cut off
    // at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    p.fillPath(path, CARD_2);
    p.setPen(QPen(qcolor(accent(), any ? 60 : 30), 1));
    p.drawPath(path);
    p.setPen(any ? TEXT : TEXT_3);
    p.setFont(num_font(26, 700));
    // Leaves 14 pixels above and 32 below for the caption. At the minimum height of 110 the figure
    // gets 64 pixels, from 14 to 78, and the caption starts at 82.
    const QRectF big(0, 14, width(), height() - 14 - 32);
    p.drawText(big, Qt::AlignCenter,
               any ? QString::number(std::nearbyint(m_hz), 'f', 0) + " Hz"
                   : QStringLiteral("Move the mouse here"));
    p.setPen(TEXT_3);
    p.setFont(theme::font(11, 500));
    p.drawText(QRectF(0, height() - 28, width(), 22), Qt::AlignCenter,
               QStringLiteral("movements Windows delivered in the last second"));
}

QString polling_verdict(double hz, int samples) {
    // Under 40 samples no rate is named. Steady movement at the slowest setting, 125 Hz, gives far
    // more than that within a second.
    if (samples < 40)
        return QStringLiteral("Not enough movement to measure. Move the mouse around inside the box, without "
                              "stopping, for about three seconds.");
    int rate = 1000;
    // Only a strictly smaller distance replaces the choice, so a tie keeps the higher setting: 750
    // lies 250 from both 1000 and 500 and stays at 1000. For 300 the choice goes from 1000 to 500
    // to 250, and 125 is farther away again.
    for (int r : {1000, 500, 250, 125})
        if (std::abs(hz - r) < std::abs(hz - rate)) rate = r;
    return QString::number(std::nearbyint(hz), 'f', 0) + " movements per second, from " +
           QString::number(samples) + " samples. That is closest to the " + QString::number(rate) +
           " Hz setting. Windows coalesces movement when it is busy, so this is the rate your PC received, "
           "which can "
           "be lower than the rate the mouse sent.";
}

PollingSection::PollingSection(Context* ctx, QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(18, 14, 18, 16), .spacing = 10}), ctx(ctx) {
    QVBoxLayout* b = body();
    b->addLayout(section_title(QStringLiteral("Mouse polling rate"), QStringLiteral("mouse")));
    b->addWidget(
        label(QStringLiteral("Move your mouse inside the box for a few seconds. Zelto counts how many "
                             "movements Windows passed on. That is the rate your game really gets."),
              11.5, TEXT_3, 400, {.wrap = true, .parent = this}));
    pad = new PollingPad(this);
    b->addWidget(pad);
    result = label(QString(), 12.5, TEXT_2, 500, {.wrap = true, .parent = this});
    b->addWidget(result);
    // Each measurement overwrites the line, up to four times a second while the mouse moves. After
    // the pointer leaves, the last verdict stays.
    connect(pad, &PollingPad::measured, this,
            [this](double hz, int samples) { result->setText(polling_verdict(hz, samples)); });
}

} // namespace zelto
