/*
 * Fills two list tabs and carries out the removal or restore a row asks for. In both, reader()
 * supplies the function that gathers the data, fill() unpacks its result into the view's own list
 * and builds the rows, and a row signal leads back by key to an entry of that list. The entry is
 * copied before a dialog opens, and a start_job() worker then does the slow part. Its callbacks
 * show a toast, refresh the history and have the list read again. QuarantineNews links the tabs: a
 * finished removal is announced there, and the leftovers list hears it and reloads.
 */
#include "app/debloat_view/store_lists.h"

#include "app/config.h"
#include "app/debloat_view/apps.h"
#include "app/history.h"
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

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <stdexcept>

namespace zelto {

using namespace theme;

namespace {

// What a Store removal job hands back to the tab.
struct Removal {
    // A failed uninstall travels in here as ok == false with its message. It is not thrown, so it
    // reaches the callback that also handles success.
    UninstallResult result;
    QString record_error; // removed, but its quarantine record could not be written
};

} // namespace

} // namespace zelto

// The macro has to stand outside any namespace, which is why zelto is closed above and opened
// again below. It comes before the first QVariant::fromValue() of a Removal.
Q_DECLARE_METATYPE(zelto::Removal)

namespace zelto {

// ---- Windows apps -------------------------------------------------------------------------------

WindowsAppsView::WindowsAppsView(Context* ctx, QWidget* parent)
    : ListView(ctx, QStringLiteral("Windows apps"),
               QStringLiteral(
                   "The packaged apps Windows ships with. The Store, the Xbox components, Game Bar, the "
                   "Calculator, Photos and the media codecs are protected: games and Game Pass depend "
                   "on them."),
               parent) {
    finish_actions();
}

bool WindowsAppsView::removing() const {
    // The QPointer turns null when its worker is deleted, so the null test must come before
    // isRunning(). Entries of ended removals may stay in the list, they just do not count.
    for (const auto& w : removals)
        if (w && w->isRunning()) return true;
    return false;
}

std::function<QVariant()> WindowsAppsView::reader() const {
    // The function captures nothing of the view, so it can run away from the window's thread, even
    // after the view is gone.
    return [] {
        QList<App> store;
        for (const App& a : list_apps())
            if (a.kind == QLatin1String("Store")) store << a;
        return QVariant::fromValue(store);
    };
}

// Replaces apps, the list flip() searches, and builds one row per entry. A row gets at most one
// label, and protection wins over a suggestion: an app that is both "warn" and suggested shows
// "Asks first" alone.
void WindowsAppsView::fill(const QVariant& data) {
    apps = data.value<QList<App>>();
    int removable = 0;
    for (const App& a : apps) {
        QList<RowLabel> labels;
        if (a.protection == QLatin1String("block"))
            labels.append({QStringLiteral("Protected"), GREEN, a.protect_reason});
        else if (a.protection == QLatin1String("warn"))
            labels.append({QStringLiteral("Asks first"), AMBER, a.protect_reason});
        else if (a.suggested)
            labels.append({QStringLiteral("Suggested"), accent(),
                           QStringLiteral("Commonly preinstalled and rarely used. Never ticked by Zelto.")});
        // Apps that ask first are left out of this count as well as the protected ones. With 40
        // apps, 12 on "block" and 3 on "warn", the status line says 25.
        if (a.protection.isEmpty()) ++removable;
        RowOptions o;
        // Whatever is listed is installed, so a row starts switched on, and switching it off is
        // the request to remove.
        o.on = true;
        o.labels = labels;
        o.detail = a.package_name;
        o.is_protected = a.protection == QLatin1String("block");
        o.protect_reason = a.protect_reason;
        // flip() rebuilds this same "appx:" key to find the app again, so the two must change
        // together.
        auto* row = new Row("appx:" + a.key, a.name,
                            a.publisher.isEmpty() ? QStringLiteral("Microsoft") : a.publisher, o, this);
        connect(row, &Row::changed, this, &WindowsAppsView::flip);
        add(row, QStringList{a.name, a.publisher, a.package_name}.join(' '));
    }
    set_status(QStringLiteral("%1 Windows app(s), %2 that Zelto will remove if you ask. Removing one is not "
                              "covered by Undo everything. The Store link to put it back is shown when it is "
                              "gone.")
                   .arg(apps.size())
                   .arg(removable));
}

// Handles a switch that was turned off as a request to remove that app. Turning one on does
// nothing, so putting the switch back below cannot start a second request.
void WindowsAppsView::flip(const QString& key, bool on) {
    if (on) return;
    const auto found =
        std::find_if(apps.cbegin(), apps.cend(), [&](const App& a) { return "appx:" + a.key == key; });
    // The key may belong to a row whose app has left the list since; then there is nothing to
    // remove.
    if (found == apps.cend()) return;
    // A copy, because the list can be filled again while a dialog is open, which would leave the
    // iterator dangling. The worker needs its own copy too.
    const App app = *found;
    // The switch never stays off: the list shows what is installed, and a removal re-reads it.
    set_row(key, true);
    // The account prompt and the question can keep the event loop running, and the view may be
    // destroyed meanwhile. self is tested after both, before any member is used again.
    QPointer<WindowsAppsView> self(this);
    if (!ctx->require_account(QStringLiteral("remove a Windows app")) || !self) return;
    ModalOptions o;
    o.icon_name = QStringLiteral("broom");
    o.icon_color = AMBER;
    if (app.protection == QLatin1String("warn"))
        o.bullets.append({app.protect_reason.toHtmlEscaped(), ALARM});
    o.bullets.append(
        {QStringLiteral("This one cannot be undone by Undo everything. Zelto shows the Store link to "
                        "install it again."),
         AMBER});
    const std::optional<int> pressed =
        Modal::ask(this, "Remove " + app.name + "?",
                   QStringLiteral("It is removed for the account you are signed in as."),
                   {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
                    {QStringLiteral("Remove"), QStringLiteral("danger")}},
                   o);
    // The buttons count from 0, so 1 is Remove. A dialog closed without a choice gives an empty
    // optional, which also differs from 1 and counts as Cancel.
    if (!self || pressed != 1) return;
    set_status("Removing " + app.name + "…");
    // The first function does the work and captures just the app, by value. The other two take the
    // outcome back to the view and may use its members.
    Worker* job = start_job(
        [app] {
            Removal r;
            r.result = uninstall(app);
            if (r.result.ok) {
                // The record carries the Store link; the log line is written whatever becomes of it.
                try {
                    // The app is already gone at this point. An exception let out of here would
                    // skip the log line and report the whole removal as failed, so it is caught
                    // and carried along as record_error.
                    quarantine(app, {}, QStringLiteral("store"));
                } catch (const std::exception& e) {
                    r.record_error = QString::fromUtf8(e.what());
                }
                log_event(app.name, QStringLiteral("store"), {});
            } else {
                log_event(app.name, QStringLiteral("failed"), r.result.message);
            }
            return QVariant::fromValue(r);
        },
        this,
        [this, app](const QVariant& v) {
            // Three outcomes are told apart: not removed, removed without its record, and removed
            // with it. The middle one is a warning, since the app is gone all the same.
            const Removal r = v.value<Removal>();
            if (!r.result.ok)
                ctx->toast(app.name + " could not be removed.", QStringLiteral("warn"));
            else if (!r.record_error.isEmpty())
                ctx->toast(app.name + " removed, but its record could not be written: " + r.record_error,
                           QStringLiteral("warn"));
            else
                ctx->toast(app.name + " removed. The Store can put it back.", QStringLiteral("ok"));
            if (ctx->window) ctx->window->refresh_history();
            // Asked for after a failure too, so the rows and the status line, which still says
            // "Removing", go back to what is installed.
            reload_when_idle();
            // Passing this as the source lets the leftovers list see that the news is not its own
            // and reload.
            if (r.result.ok) QuarantineNews::instance()->tell(this);
            emit removal_ended();
        },
        [this](const QString& text) {
            ctx->toast(text.isEmpty() ? QStringLiteral("The removal did not work.") : text,
                       QStringLiteral("error"));
            emit removal_ended();
        });
    // worker holds the newest job alone. A second removal can start while the first runs, so
    // removals collects them all for removing().
    worker = job;
    removals << job;
}

// ---- Leftovers ----------------------------------------------------------------------------------

namespace {

// The combo is filled in this order and its index is used straight into this list, so entry i of
// the combo is DAYS[i].
const QList<int> DAYS{7, 14, 30, 90};

// The removal's time in the form every screen gives a date with its time, in local time (the
// Apps tab's "Recently removed" shows the same record); the stored text when it does not read.
QString shown_time(const QJsonObject& record) {
    const QString when = record.value(QStringLiteral("when")).toString();
    const QDateTime t = QDateTime::fromString(when, Qt::ISODateWithMs);
    if (t.isValid()) return fmt_date(t, true);
    // The first 16 characters of an ISO time reach to its minutes; the T between date and time
    // becomes a space.
    return when.left(16).replace('T', ' ');
}

// Names a row by the record's id, for example "rec:a1" for id "a1", or by its shown time when it
// has none. fill() and put_back() both go through here, so a key from a row finds its record
// again.
QString row_key(const QJsonObject& record) {
    const QString id = record.value(QStringLiteral("id")).toString();
    return "rec:" + (id.isEmpty() ? shown_time(record) : id);
}

} // namespace

LeftoversView::LeftoversView(Context* ctx, QWidget* parent)
    : ListView(ctx, QStringLiteral("Leftovers in quarantine"),
               QStringLiteral(
                   "When an app is uninstalled, Zelto moves what it left behind here instead of deleting "
                   "it. Everything can be put back until the quarantine expires."),
               parent) {
    m_days = new Combo(this);
    for (int d : DAYS)
        m_days->addItem(QStringLiteral("%1 days").arg(d));
    m_days->fit(110);
    const QJsonValue stored = ctx->settings.get(QStringLiteral("quarantine_days"));
    const int at = stored.isDouble() ? int(DAYS.indexOf(int(stored.toDouble()))) : -1;
    // Selects the stored number of days when it is exactly one of the choices, else index 1, which
    // is 14 days. A stored 30 is found at index 2. A stored 30.5 is cut to 30 and found there too,
    // but the comparison with the full value rejects it. A missing or non-numeric setting gives -1
    // and ends at 14 as well.
    m_days->setCurrentIndex(at >= 0 && double(DAYS[at]) == stored.toDouble() ? at : 1);
    actions->addWidget(m_days);
    // Connected after the first selection, so opening the tab does not write the setting. The
    // index is -1 when nothing is selected, hence the range test.
    connect(m_days, &QComboBox::currentIndexChanged, this, [this](int i) {
        // ctx is reached through this because the plain name would mean the constructor's
        // parameter, which the lambda does not capture.
        if (i >= 0 && i < DAYS.size()) this->ctx->settings.set(QStringLiteral("quarantine_days"), DAYS[i]);
    });
    // Comes after the combo has been put into actions.
    finish_actions();
    // Records written, put back or deleted on another tab: the list reads them again.
    connect(QuarantineNews::instance(), &QuarantineNews::changed, this, [this](QObject* source) {
        // This view reloads by itself after its own restores, so its own news is passed over. A
        // list that was not loaded yet has nothing to renew.
        if (source != this && loaded()) reload_when_idle();
    });
}

std::function<QVariant()> LeftoversView::reader() const {
    // The qualification is needed: inside the class, records means the member list, which hides
    // the free function.
    return [] { return QVariant::fromValue(zelto::records()); };
}

void LeftoversView::fill(const QVariant& data) {
    records = data.value<QList<QJsonObject>>();
    for (const QJsonObject& rec : records) {
        const QJsonArray items = rec.value(QStringLiteral("items")).toArray();
        // An item without a size adds 0 but is still counted. Three items of 1000, 500 and no size
        // show as 3 item(s) and 1500 bytes.
        double bytes = 0;
        for (const QJsonValue& v : items)
            bytes += v.toObject().value(QStringLiteral("size")).toDouble(0);
        const QString app = rec.value(QStringLiteral("app")).toString();
        const QString subtitle =
            QStringList{QStringLiteral("%1 item(s)").arg(items.size()), fmt_bytes(bytes), shown_time(rec)}
                .join("  ·  ");
        QString how = rec.value(QStringLiteral("how")).toString();
        // A record that does not say how the app was removed is labelled as an uninstall.
        if (how.isEmpty()) how = QStringLiteral("uninstall");
        const QString key = row_key(rec);
        auto* button = new GhostButton(QStringLiteral("Put it back"), QStringLiteral("revert"), this,
                                       {.height = 32, .px = 11.5});
        // A reload during a restore builds new rows, so the disabled state cannot live in the
        // button. It is taken from restoring each time.
        button->setEnabled(!restoring.contains(rec.value(QStringLiteral("id")).toString()));
        // The button keeps the key and not the record, so the click looks the record up in
        // whatever list is current.
        connect(button, &QAbstractButton::clicked, this, [this, key] { put_back(key); });
        RowOptions o;
        o.labels = {{how, TEXT_3, QString()}};
        o.trailing = button;
        auto* row = new Row(key, app.isEmpty() ? QStringLiteral("Removed app") : app, subtitle, o, this);
        add(row, app);
    }
    if (records.isEmpty())
        set_status(QStringLiteral(
            "Nothing in quarantine. This fills up when you uninstall something from the Apps tab."));
    else
        set_status(QStringLiteral("%1 removal(s) still restorable. They are deleted after %2 days.")
                       .arg(records.size())
                       .arg(quarantine_days_of(ctx->settings.get(QStringLiteral("quarantine_days")))));
}

// Restores the record behind a row: finds it, asks, claims its id, then hands the work to a
// worker. An unknown key, a refused account check or a cancelled question ends it with nothing
// changed.
void LeftoversView::put_back(const QString& key) {
    const auto found = std::find_if(records.cbegin(), records.cend(),
                                    [&](const QJsonObject& r) { return row_key(r) == key; });
    if (found == records.cend()) return;
    // Copied for the same reason as in flip(): the list may be refilled while a dialog is open.
    const QJsonObject record = *found;
    QPointer<LeftoversView> self(this);
    if (!ctx->require_account(QStringLiteral("restore leftovers")) || !self) return;
    const QString app = record.value(QStringLiteral("app")).toString();
    const std::optional<int> pressed = Modal::ask(
        this, QStringLiteral("Put these files back?"),
        "Everything Zelto moved aside when " + app.toHtmlEscaped() + " was removed goes back where it was.",
        {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
         {QStringLiteral("Put it back"), QStringLiteral("primary")}},
        {.icon_name = QStringLiteral("revert"), .icon_color = accent()});
    if (!self || pressed != 1) return;
    const QString id = record.value(QStringLiteral("id")).toString();
    // Claimed after the question, so a cancelled dialog leaves no claim behind. False means the
    // record is already being worked on.
    if (!take_record(id)) {
        ctx->toast(QStringLiteral("That record is being worked on already."), QStringLiteral("warn"));
        return;
    }
    // The restore runs on a worker of its own: the window keeps responding while the outside
    // commands run, and the row's button waits until it has ended.
    restoring.insert(id);
    // Looked up now and not before the dialog, since the row may have been replaced or gone in the
    // meantime.
    if (Row* row = rows.value(key))
        for (GhostButton* b : row->findChildren<GhostButton*>())
            b->setEnabled(false);
    set_status("Putting back what " + (app.isEmpty() ? QStringLiteral("the app") : app) + " left…");
    // Shared by both endings. The id has to leave restoring before the reload, or the new row
    // would come up with its button still disabled.
    auto finish = [this, id] {
        restoring.remove(id);
        reload_when_idle();
        emit restore_ended();
    };
    start_job(
        [record, id] {
            // Bound to this function's scope, so the hold ends with the restore whether that
            // returns or throws.
            const RecordHold hold{id};
            const RestoreOutcome r = restore(record);
            // The order matters to the callback: the count of restored items first, then the list
            // of failures. {3, one failure} is reported as 3 back and 1 not restored.
            return QVariant(QVariantList{r.restored, r.failures});
        },
        this,
        [this, finish](const QVariant& v) {
            const QVariantList l = v.toList();
            const int restored = l.value(0).toInt();
            const int failed = int(l.value(1).toStringList().size());
            if (failed > 0)
                ctx->toast(
                    QStringLiteral("%1 item(s) back, %2 could not be restored.").arg(restored).arg(failed),
                    QStringLiteral("warn"));
            else
                // A record with nothing left in it (a removed Store app's) is closed, which is no
                // success of a restore.
                ctx->toast(QStringLiteral("%1 item(s) put back.").arg(restored),
                           restored > 0 ? QStringLiteral("ok") : QStringLiteral("info"));
            if (ctx->window) ctx->window->refresh_history();
            // The source is this view, so its own handler ignores the news and the reload comes
            // from finish().
            QuarantineNews::instance()->tell(this);
            finish();
        },
        [this, finish](const QString& text) {
            ctx->toast(text.isEmpty() ? QStringLiteral("The restore did not work.") : text,
                       QStringLiteral("error"));
            // Without this the id would stay in restoring after an error and the button could not
            // be pressed again.
            finish();
        });
}

} // namespace zelto
