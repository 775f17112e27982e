/*
 * Lists the installed apps in a table, uninstalls the picked ones and moves what they leave behind
 * to quarantine, where it can be put back or deleted. A read goes from ensure_loaded or reload
 * through a worker thread to _fill, which rebuilds the table and starts a second job for missing
 * sizes. An uninstall goes through _start, _confirm, _restore_point, _run, _after and _finished,
 * each handing its result to the next, and ends with a new read. Slow work runs in AppsJob threads
 * on copied data, and their callbacks touch widgets and members back on the UI thread. The list
 * lives in apps and by_key, the ticks in checked, and _busy holds off new reads and new work while
 * a batch or a restore runs.
 */
#include "app/debloat_view/apps.h"

#include "app/config.h"
#include "app/engine.h"
#include "app/history.h"
#include "app/icons.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/dashboard.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/uninstaller.h"
#include "app/uninstaller/quarantine.h"
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "app/widgets/modal.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPixmap>
#include <QTableWidget>
#include <QTimeZone>
#include <QTimer>
#include <QTransform>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

namespace zelto {

using namespace theme;

namespace {

// Handed to folder_size with each location, so it applies to one app's folder and not to the whole
// pass over the list.
constexpr double SIZE_BUDGET_S = 4.0;
// Two to the power of 30 bytes. The "Large" filter compares against this, so an app of
// 1,000,000,000 bytes does not count as large.
constexpr qint64 GB = 1073741824;
constexpr int SIZE_BATCH_MS = 100; // measured sizes reach the table at most this often
// Records past this number get no row in "Recently removed", and so no Restore or Delete button
// there; they stay in quarantine as they are.
constexpr int REMOVED_SHOWN = 15;

using SizeBatch = QList<QPair<QString, qint64>>;

// For names and messages that go into dialog bodies and bullets, which are written as rich text: a
// less-than sign in an app's name would otherwise be read as the start of a tag.
QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

QString dot_join() {
    return QStringLiteral("  ·  ");
}

// The two protection values that count here are "block", which takes away the tick box and the
// uninstall button, and "warn", which lets the uninstall go on but adds the reason to the
// question. Any other value is treated as no protection.
bool is_blocked(const App& a) {
    return a.protection == QLatin1String("block");
}

bool asks_first(const App& a) {
    return a.protection == QLatin1String("warn");
}

QHBoxLayout* hbox(int spacing = 10) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// Empties a layout, nested ones included, so a card can be filled again. The widgets belong to the
// card and not to the layout, so dropping the layout alone would leave them standing on it.
void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once, because the widget lives on until the event loop deletes it and
            // would show among the new content. The late deletion keeps a widget alive whose own
            // signal is still being handled.
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clear_layout(inner);
            inner->deleteLater();
        }
        // takeAt hands the item over to the caller. For a nested layout the item is the layout
        // object itself, so this line destroys it, and its pending deleteLater goes with it.
        delete item;
    }
}

// Nothing when the record has no time or one that does not parse; the row in "Recently removed"
// then leaves the date blank.
std::optional<QDateTime> when_of(const QJsonObject& record) {
    const QDateTime t =
        QDateTime::fromString(record.value(QStringLiteral("when")).toString(), Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t;
}

// Entries of a record still in quarantine: moved and not put back.
int in_quarantine(const QJsonObject& record) {
    int n = 0;
    for (const QJsonValue& v : record.value(QStringLiteral("items")).toArray()) {
        const QJsonObject e = v.toObject();
        // A missing "restored" reads as false, so an entry counts as in quarantine until it is
        // marked. Of five entries with one failed move and two put back, the result is 2.
        if (e.value(QStringLiteral("ok")).toBool() && !e.value(QStringLiteral("restored")).toBool()) ++n;
    }
    return n;
}

// Decides whether the message after a restore adds that services come back after a restart.
bool has_service(const QJsonObject& record) {
    for (const QJsonValue& v : record.value(QStringLiteral("items")).toArray())
        if (v.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("service")) return true;
    return false;
}

// Guards the set of record ids below. take_record and release_record are where the set is touched,
// and both hold this lock. Both objects are made on first use.
QMutex& records_lock() {
    static QMutex m;
    return m;
}
QSet<QString>& records_in_use() {
    static QSet<QString> s;
    return s;
}

} // namespace

// ---- tables -------------------------------------------------------------------------------------

const QStringList& _FILTERS() {
    // The order is a contract: _apply_filter tests the combo's index, 1 for desktop apps up to 5
    // for suggested ones. A new entry in the middle shifts the meaning of those after it, so the
    // tests there must change with it.
    static const QStringList f{
        "All apps", "Desktop apps", "Store apps", "Large (1 GB or more)", "Installed in the last 30 days",
        "Suggested"};
    return f;
}

// Lines up by index with _MODE_TEXT and with the three segments in _confirm. The picked string is
// what scan_leftovers receives as its mode.
const QStringList& _MODES() {
    static const QStringList m{"safe", "moderate", "advanced"};
    return m;
}

// _confirm keeps two lines of room for these sentences, since its dialog does not grow when the
// mode changes. A longer text has to fit that at the dialog's width.
const QStringList& _MODE_TEXT() {
    static const QStringList t{
        "Safe: the app's own folder, its entry in the list and shortcuts that point at nothing.",
        "Moderate: adds its data folders in ProgramData and AppData, and its settings in the registry.",
        "Advanced: adds broader name matches, and services and scheduled tasks whose program is gone."};
    return t;
}

// A kind without a title here is shown by its raw name.
QString _KIND_TITLE(const QString& kind) {
    static const QHash<QString, QString> t{{"folder", "Folders"},
                                           {"regkey", "Registry keys"},
                                           {"shortcut", "Shortcuts"},
                                           {"service", "Services"},
                                           {"task", "Scheduled tasks"}};
    return t.value(kind, kind);
}

// Claims a record for one restore or deletion. The test and the insert happen under one lock, so
// of two tabs asking for the same id just one gets true. That caller owes a release once the work
// has ended, or the record stays refused until the program closes.
bool take_record(const QString& id) {
    QMutexLocker lock(&records_lock());
    if (records_in_use().contains(id)) return false;
    records_in_use().insert(id);
    return true;
}

// Releasing an id that is not held changes nothing.
void release_record(const QString& id) {
    QMutexLocker lock(&records_lock());
    records_in_use().remove(id);
}

// One object for the whole program, made on first use and not deleted, so views can connect and
// disconnect at any time. The news carries its sender, which lets a view skip what it announced
// itself.
QuarantineNews* QuarantineNews::instance() {
    static QuarantineNews* news = new QuarantineNews;
    return news;
}

// The first match wins, so the order is a ranking. An app that asks first and also lacks its
// uninstaller is noted as "Asks first"; the details pane still explains the missing uninstaller,
// because it tests that flag separately.
std::pair<QString, QColor> app_note(const App& a) {
    if (is_blocked(a)) return {QStringLiteral("Protected"), TEXT_3};
    if (asks_first(a)) return {QStringLiteral("Asks first"), AMBER};
    if (a.broken) return {QStringLiteral("Uninstaller missing"), AMBER};
    if (a.suggested) return {QStringLiteral("Suggested"), accent()};
    return {QString(), TEXT_3};
}

QString checkbox_picture_dir() {
    return path_join(QString::fromStdString(platform::temp_dir()), QStringLiteral("zelto_ui"));
}

// A Qt style sheet takes its images from files, so the white tick and dash are drawn once and
// saved as PNGs. A file that exists is reused as it is, so a changed drawing needs a new file name
// to show up. The accent colour is read on each call, which is why the table's restyle hook calls
// this again.
QString checkbox_style() {
    const QString dir = checkbox_picture_dir();
    make_dirs(dir);
    QString paths[2];
    const char* names[2] = {"tick.png", "dash.png"};
    const char* icon_names[2] = {"check", "min"};
    for (int i = 0; i < 2; ++i) {
        const QString file = host_path(path_join(dir, QString::fromLatin1(names[i])));
        if (!QFileInfo::exists(file))
            icons::pixmap(QString::fromLatin1(icon_names[i]), QColor(0xFF, 0xFF, 0xFF), 14, 2.0, 3.0)
                .save(file, "PNG");
        // Style sheets treat a backslash as an escape character, so the paths go in with forward
        // slashes.
        paths[i] = QDir::fromNativeSeparators(file);
    }
    const QString a = accent().name();
    // The values go in through a single arg call, which replaces the placeholders in one pass. A
    // path that holds a percent sign and a digit is therefore not taken for another placeholder.
    return QStringLiteral(
               "QTableView::indicator, QTreeView::indicator { width: 15px; height: 15px; border-radius: 4px;"
               " background: %1; border: 1px solid %2; }"
               "QTableView::indicator:checked, QTreeView::indicator:checked { background: %3;"
               " border: 1px solid %3; image: url(%4); }"
               "QTreeView::indicator:indeterminate { background: %3; border: 1px solid %3; image: url(%5); }")
        .arg(CARD_2.name(), LINE_STRONG.name(), a, paths[0], paths[1]);
}

QString sort_arrow_style() {
    // The arrows of the sorted column as Windows draws them: up while the column is sorted
    // ascending, down while descending, whatever the style would draw of its own.
    const QString dir = checkbox_picture_dir();
    make_dirs(dir);
    QString paths[2];
    const char* names[2] = {"sort_up.png", "sort_down.png"};
    for (int i = 0; i < 2; ++i) {
        const QString file = host_path(path_join(dir, QString::fromLatin1(names[i])));
        if (!QFileInfo::exists(file)) {
            QPixmap down = icons::pixmap(QStringLiteral("chevdown"), TEXT_3, 12, 2.0, 2.4);
            if (i == 0) {
                // The up arrow is the down arrow turned by 180 degrees. The pixel ratio is set
                // again on the turned copy, so the picture keeps its logical size on a scaled
                // display.
                const qreal dpr = down.devicePixelRatio();
                down = down.transformed(QTransform().rotate(180));
                down.setDevicePixelRatio(dpr);
            }
            down.save(file, "PNG");
        }
        paths[i] = QDir::fromNativeSeparators(file);
    }
    return QStringLiteral("QHeaderView::up-arrow { image: url(%1); width: 12px; height: 12px; }"
                          "QHeaderView::down-arrow { image: url(%2); width: 12px; height: 12px; }")
        .arg(paths[0], paths[1]);
}

// ---- AppsJob and SortItem -----------------------------------------------------------------------

AppsJob::AppsJob(Fn fn, QObject* parent) : QThread(parent), m_fn(std::move(fn)) {}

// Ends each run with exactly one signal, done or fail. An exception must not leave a thread's run
// function, since that would end the program, so both handlers turn it into a fail text that is
// not empty. The signals are sent from the worker thread, and Qt queues them to receivers that
// live on the UI thread.
void AppsJob::run() {
    QVariant result;
    try {
        result = m_fn([this](const QVariant& v) { emit progress(v); });
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        emit fail(text.isEmpty() ? QStringLiteral("exception") : text);
        return;
    } catch (...) {
        emit fail(QStringLiteral("unknown failure"));
        return;
    }
    emit done(result);
}

namespace {
constexpr int SORT_ROLE = Qt::UserRole + 1;
}

// The shown text and the value sorted by are kept apart. Without a key the lower-cased text is
// used, so such columns sort without regard to case.
SortItem::SortItem(const QString& text, const QVariant& key) : QTableWidgetItem(text) {
    set_key(key.isValid() ? key : QVariant(text.toLower()));
}

void SortItem::set_key(const QVariant& key) {
    setData(SORT_ROLE, key);
}

QVariant SortItem::key() const {
    return data(SORT_ROLE);
}

// Two keys that are not strings compare as numbers, so 900 MB sorts below 2 GB by its bytes
// although its text would come after. As soon as one side is a string, both compare as text; a
// column should therefore hold one sort of key.
bool SortItem::operator<(const QTableWidgetItem& other) const {
    const QVariant a = key(), b = other.data(SORT_ROLE);
    const bool an = a.typeId() != QMetaType::QString, bn = b.typeId() != QMetaType::QString;
    if (an && bn) return a.toDouble() < b.toDouble();
    return a.toString() < b.toString();
}

// ---- the tab ------------------------------------------------------------------------------------

AppsView::AppsView(Context* ctx, QWidget* parent) : QWidget(parent), ctx(ctx) {
    // Builds the widgets and connections only. No list is read and no record is shown until
    // ensure_loaded is called.
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(18);

    // Summary.
    auto* summary = new Card(this, {.radius = 6, .padding = QMargins(20, 14, 20, 14)});
    auto* line = hbox(28);
    summary->body()->addLayout(line);
    // The order matters: _fill writes figures 0 to 2 and _update_selection writes figure 3, both
    // by index.
    for (const QString& caption : {"Apps installed", "Desktop", "Store", "Selected"}) {
        auto* fig = new QVBoxLayout;
        fig->setContentsMargins(0, 0, 0, 0);
        fig->setSpacing(2);
        QLabel* v = label(QStringLiteral("0"), 22, TEXT, 600, {.parent = summary});
        v->setFont(num_font(22, 600));
        fig->addWidget(v);
        fig->addWidget(label(caption, 12, TEXT_3, 500, {.parent = summary}));
        line->addLayout(fig);
        figures << v;
    }
    line->addStretch(1);
    refresh_button = new GhostButton(QStringLiteral("Refresh"), QStringLiteral("search"), summary);
    line->addWidget(refresh_button, 0, Qt::AlignVCenter);
    connect(refresh_button, &QAbstractButton::clicked, this, &AppsView::reload);
    uninstall_button =
        new GradientButton(QStringLiteral("Uninstall selected"), QStringLiteral("trash"), summary);
    // Off until something is ticked; _update_selection decides from then on.
    uninstall_button->setEnabled(false);
    line->addWidget(uninstall_button, 0, Qt::AlignVCenter);
    connect(uninstall_button, &QAbstractButton::clicked, this, &AppsView::_uninstall_selected);
    col->addWidget(summary);

    // Administrator note.
    auto* note = new Card(this, {.radius = 6, .padding = QMargins(16, 11, 16, 11)});
    auto* nline = hbox(10);
    note->body()->addLayout(nline);
    nline->addWidget(new icons::Icon(QStringLiteral("alert"), AMBER, 18), 0, Qt::AlignTop);
    nline->addWidget(label(QStringLiteral("Uninstalling needs administrator rights. The list still works; "
                                          "restart Zelto as administrator to uninstall."),
                           12, TEXT_2, 500, {.wrap = true, .parent = note}),
                     1);
    admin_note = note;
    note->setVisible(!is_admin());
    col->addWidget(note);

    // Search and filter.
    auto* bar = hbox(10);
    search = new QLineEdit(this);
    search->setPlaceholderText(QStringLiteral("Search apps and publishers…"));
    search->setFixedHeight(32);
    bar->addWidget(search, 1);
    filter = new Combo(this);
    filter->addItems(_FILTERS());
    filter->fit(250);
    bar->addWidget(filter);
    col->addLayout(bar);
    // Connected after the combo has its entries. Adding the first entry to an empty combo changes
    // its index, and _apply_filter would then run before the table is made.
    connect(search, &QLineEdit::textChanged, this, [this] { _apply_filter(); });
    connect(filter, &QComboBox::currentIndexChanged, this, [this] { _apply_filter(); });

    // The table.
    table = data_table({"", "Name", "Publisher", "Size", "Installed", "Type", "Note"},
                       {38, 0, 180, 84, 150, 86, 132}, C_NAME);
    table->setParent(this);
    table->setIconSize(QSize(18, 18));
    // The table's own hook is kept and called first; the tick box and arrow rules are added to the
    // sheet it leaves, and so come after its rules. The guard turns a call made after the table
    // has gone into nothing.
    const RestyleHook base = restyle_hook(table);
    QPointer<QTableWidget> guard(table);
    RestyleHook hook = [guard, base] {
        if (!guard) return;
        if (base) base();
        guard->setStyleSheet(guard->styleSheet() + checkbox_style() + sort_arrow_style());
    };
    set_restyle_hook(table, hook);
    // Run once by hand, so the added rules apply now and not only at the next restyle.
    hook();
    col->addWidget(table);
    set_empty_text(table,
                   QStringLiteral("The apps installed on this PC are listed here once they are read."));
    _fit_table();
    connect(table, &QTableWidget::itemChanged, this, &AppsView::_item_changed);
    // Row is -1 when the table has no current cell, for instance after its rows were removed. The
    // app is found by the key stored in the name cell, since sorting moves rows and a row number
    // says nothing about the app.
    connect(table, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row < 0) return;
        if (QTableWidgetItem* it = table->item(row, C_NAME)) _show_details(it->data(KEY_ROLE).toString());
    });

    status = label(QString(), 11.5, TEXT_3, 400, {.wrap = true, .format = Qt::PlainText, .parent = this});
    status->hide();
    col->addWidget(status);

    details = new Card(this, {.radius = 6, .padding = QMargins(18, 14, 18, 16), .spacing = 10});
    m_details_body = details->body();
    col->addWidget(details);
    _clear_details();

    queue = new Card(this, {.radius = 6, .padding = QMargins(18, 14, 18, 16), .spacing = 8});
    m_queue_body = queue->body();
    queue->hide();
    col->addWidget(queue);

    // With an interval of 0 the timer fires whenever the event loop has nothing else to do, so the
    // window keeps responding between turns. 250 waiting icons take three turns of 100, 100 and
    // 50, and the timer stops itself after the last.
    m_icon_timer = new QTimer(this);
    m_icon_timer->setInterval(0);
    connect(m_icon_timer, &QTimer::timeout, this, [this] {
        constexpr int ICONS_PER_TURN = 100;
        // Setting an icon would raise itemChanged for each item. Blocking the table silences that,
        // while the model's own signal still reaches the view and repaints the cell.
        table->blockSignals(true);
        for (int i = 0; i < ICONS_PER_TURN && !m_icon_queue.isEmpty(); ++i) {
            const auto [item, app] = m_icon_queue.takeFirst();
            item->setIcon(_icon_for(app));
        }
        table->blockSignals(false);
        if (m_icon_queue.isEmpty()) m_icon_timer->stop();
    });

    removed = new Card(this, {.radius = 6, .padding = QMargins(18, 14, 18, 16), .spacing = 8});
    m_removed_body = removed->body();
    col->addWidget(removed);

    // A record written, put back or deleted on another tab shows here too.
    connect(QuarantineNews::instance(), &QuarantineNews::changed, this, [this](QObject* source) {
        // A view redraws after its own changes itself, so its own news is skipped. Before the
        // first load there is nothing to redraw, as ensure_loaded will do it.
        if (source != this && _loaded) _render_removed();
    });
}

bool AppsView::jobs_running() const {
    // A job counts until its end has been handled here, which comes after its result.
    for (const auto& j : _jobs)
        if (j) return true;
    return false;
}

// Runs fn on a thread of its own and the callbacks on the UI thread. Because fn runs beside the
// UI, it must work on copies and leave the view and its widgets alone. A failure without on_fail
// becomes an error toast, so a job that has set the busy flag needs its own on_fail to clear it.
// The job deletes itself at its end, so the returned pointer must not be kept beyond that.
AppsJob* AppsView::_start_job(AppsJob::Fn fn, std::function<void(const QVariant&)> on_done,
                              std::function<void(const QVariant&)> on_progress,
                              std::function<void(const QString&)> on_fail) {
    // The thread belongs to no widget, so it is never destroyed while it runs; results reach the
    // tab only while it lives.
    auto* job = new AppsJob(std::move(fn));
    connect(job, &AppsJob::done, this, [on_done](const QVariant& v) {
        if (on_done) on_done(v);
    });
    if (on_progress)
        connect(job, &AppsJob::progress, this, [on_progress](const QVariant& v) { on_progress(v); });
    connect(job, &AppsJob::fail, this, [this, on_fail](const QString& text) {
        if (on_fail)
            on_fail(text);
        else
            ctx->toast(text, QStringLiteral("error"));
    });
    QPointer<AppsView> self(this);
    // The job is its own context here, so this runs and frees the thread object even when the view
    // has gone; only the view's list is then left alone.
    connect(job, &QThread::finished, job, [self, job] {
        if (self) self->_jobs.removeAll(QPointer<AppsJob>(job));
        job->deleteLater();
    });
    _jobs << job;
    job->start();
    return job;
}

// An empty text hides the line. A text starting with "Working" has a meaning: _apply_filter and
// the size job test for that word to tell whether the message belongs to the size job, so it must
// change in all these places together.
void AppsView::_say(const QString& text) {
    status->setText(text);
    status->setVisible(!text.isEmpty());
}

int AppsView::_days() const {
    return quarantine_days_of(ctx->settings.get(QStringLiteral("quarantine_days")));
}

// Only the first call does anything; the flag is set before the jobs start, so a second call while
// they run does not start them again. The number of days is read here, so the worker does not
// touch the settings. Expired records are purged beside the reading of the list, and other views
// are told only when something was removed.
void AppsView::ensure_loaded() {
    if (_loaded) return;
    _loaded = true;
    const int days = _days();
    _start_job([days](const auto&) { return QVariant(purge_expired(days)); },
               [this](const QVariant& gone) {
                   _render_removed();
                   if (gone.toInt() > 0) QuarantineNews::instance()->tell(this);
               });
    reload();
}

// Does nothing while a batch or a restore runs, so a caller that ends one must clear the busy flag
// before calling this. The Refresh button stays off until the read has come back, whether it
// worked or not.
void AppsView::reload() {
    if (_busy) return;
    refresh_button->setEnabled(false);
    _say(QStringLiteral("Reading the list of installed apps…"));
    // The table says what it is waiting for until the list is there (an empty one included).
    set_empty_text(table, QStringLiteral("Reading the list of installed apps…"));
    const QString own = frozen() ? app_dir() : QString();
    _start_job([own](const auto&) { return QVariant::fromValue(list_apps(own)); },
               [this](const QVariant& v) {
                   set_empty_text(table, QStringLiteral("No installed apps were found."));
                   _fill(v.value<QList<App>>());
               },
               {},
               [this](const QString& text) {
                   // A batch may have started while the list was being read; the button then stays
                   // off until the batch ends.
                   refresh_button->setEnabled(!_busy);
                   set_empty_text(table, QStringLiteral("The list of installed apps could not be read."));
                   _say("Couldn't read the list of apps: " + text);
               });
}

// Icons are cached by their path. The generic icon has a key starting with a control character,
// which keeps it apart from real paths. A path that gives no icon is cached with the generic one
// too, so the provider is not asked about it again.
QIcon AppsView::_icon_for(const App& app) {
    if (app.icon.isEmpty()) {
        static const QString none = QStringLiteral("\x01none");
        if (!_icons.contains(none)) _icons.insert(none, icons::icon(QStringLiteral("app"), TEXT_3, 18));
        return _icons.value(none);
    }
    if (auto it = _icons.constFind(app.icon); it != _icons.cend()) return *it;
    if (!_provider) _provider = std::make_unique<QFileIconProvider>();
    QIcon icon = _provider->icon(QFileInfo(host_path(app.icon)));
    if (icon.isNull()) icon = icons::icon(QStringLiteral("app"), TEXT_3, 18);
    _icons.insert(app.icon, icon);
    return icon;
}

// Takes over a fresh list: first apps and by_key, then the ticks, which are checked against
// by_key, then the table, the figures, the filter and the details. Sizes that are still unknown
// are started last, when the rows they will be written to exist.
void AppsView::_fill(const QList<App>& list) {
    // Counted before the test below, so a read that is thrown away because of a running batch
    // counts as well.
    ++m_reads;
    refresh_button->setEnabled(!_busy);
    if (_busy) return; // the list does not change under a batch
    apps = list;
    by_key.clear();
    for (const App& a : apps)
        by_key.insert(a.key, a);
    // Ticks survive a refresh as long as the app is still listed. Keys of apps that have gone are
    // dropped.
    for (auto it = checked.begin(); it != checked.end();)
        it = by_key.contains(*it) ? std::next(it) : checked.erase(it);

    // Icons the cache does not hold yet come in a few at a time after the list is shown.
    m_icon_queue.clear();
    // With sorting on, setting a cell in the sorted column would move its row at once, and the
    // next cells of the same app would land in another row. The signals are blocked because the
    // check states set below would otherwise come back through _item_changed as if the user had
    // ticked them.
    table->setSortingEnabled(false);
    table->blockSignals(true);
    // Deletes the old items. The icon queue holds plain pointers to such items, which is why it is
    // emptied before this.
    table->clearContents();
    table->setRowCount(int(apps.size()));
    for (int r = 0; r < apps.size(); ++r) {
        const App& a = apps[r];
        const bool blocked = is_blocked(a);
        // The key of 1 or 0 lets a click on the column's header bring the ticked apps together.
        auto* tick = new SortItem(QString(), checked.contains(a.key) ? 1 : 0);
        tick->setData(KEY_ROLE, a.key);
        if (blocked) {
            // Without the checkable flag and without a check state no box is drawn; the lock
            // stands in its place.
            tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            tick->setIcon(icons::icon(QStringLiteral("lock"), TEXT_4, 14));
            tick->setToolTip(a.protect_reason);
        } else {
            tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            tick->setCheckState(checked.contains(a.key) ? Qt::Checked : Qt::Unchecked);
        }
        table->setItem(r, C_CHECK, tick);

        auto* name = new SortItem(a.name, a.name.toLower());
        name->setData(KEY_ROLE, a.key);
        if (a.icon.isEmpty() || _icons.contains(a.icon))
            name->setIcon(_icon_for(a));
        else
            m_icon_queue.append({name, a});
        name->setToolTip((a.name + "\n" + a.publisher + "  " + a.version).trimmed());
        name->setForeground(blocked ? TEXT_3 : TEXT);
        table->setItem(r, C_NAME, name);

        auto* pub = new SortItem(a.publisher);
        pub->setForeground(TEXT_2);
        pub->setToolTip(a.publisher);
        table->setItem(r, C_PUB, pub);

        auto* size = new SortItem(_fmt_size(a.size), double(a.size));
        size->setForeground(TEXT_2);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(r, C_SIZE, size);

        // An app without a date gets the key 0 and so sorts as the oldest.
        auto* date = new SortItem(a.installed ? fmt_date(a.installed) : QString(),
                                  double(a.installed ? a.installed->toSecsSinceEpoch() : 0));
        date->setForeground(TEXT_3);
        table->setItem(r, C_DATE, date);

        auto* type = new SortItem(a.kind);
        type->setForeground(TEXT_3);
        table->setItem(r, C_TYPE, type);

        const auto [text, colour] = app_note(a);
        auto* note = new SortItem(text);
        note->setForeground(colour);
        note->setToolTip(a.protect_reason);
        table->setItem(r, C_NOTE, note);
    }
    table->blockSignals(false);
    table->setSortingEnabled(true);
    // Each read puts the table back into name order, whatever column it was sorted by before.
    table->sortItems(C_NAME, Qt::AscendingOrder);
    fit_columns(table);
    if (!m_icon_queue.isEmpty()) m_icon_timer->start();

    // Whatever is not a Store app counts as desktop here, so the two figures add up to the first:
    // 120 apps with 30 from the Store show 90 and 30.
    int desktop = 0;
    for (const App& a : apps)
        if (a.kind != QLatin1String("Store")) ++desktop;
    figures[0]->setText(QString::number(apps.size()));
    figures[1]->setText(QString::number(desktop));
    figures[2]->setText(QString::number(apps.size() - desktop));

    _update_selection();
    _apply_filter();
    _render_removed();
    // The details pane shows the app as this read found it; an app that is gone (uninstalled)
    // leaves the pane, so nothing offers to uninstall it again.
    if (current) {
        if (by_key.contains(current->key))
            _show_details(current->key);
        else {
            current.reset();
            _clear_details();
        }
    }

    // Sizes the Uninstall keys do not give are measured in the background, a batch at a time.
    QList<QPair<QString, QString>> todo;
    for (const App& a : apps)
        if (a.size == 0 && !a.location.isEmpty() && exists(a.location)) todo << qMakePair(a.key, a.location);
    if (todo.isEmpty()) {
        _say({});
        return;
    }
    _say(QStringLiteral("Working out sizes for %1 apps…").arg(todo.size()));
    _start_job(
        [todo](const std::function<void(const QVariant&)>& progress) {
            // Sizes are collected until 100 ms have passed since the last report and then sent
            // together, so the table is not updated for each app. With folders that take 30 ms
            // each, a batch goes out after the fourth, at 120 ms; a slow folder is reported as
            // soon as it is done.
            SizeBatch batch;
            QElapsedTimer since;
            since.start();
            for (const auto& [key, location] : todo) {
                batch << qMakePair(key, folder_size(location, SIZE_BUDGET_S));
                if (since.elapsed() >= SIZE_BATCH_MS) {
                    progress(QVariant::fromValue(batch));
                    batch.clear();
                    since.restart();
                }
            }
            // The rest that did not fill its 100 ms; without this the last sizes would not arrive.
            if (!batch.isEmpty()) progress(QVariant::fromValue(batch));
            return QVariant();
        },
        [this](const QVariant&) {
            // Clears only this job's own message, as another may have taken its place. It comes
            // before _apply_filter, which leaves the line alone while it starts with "Working".
            // The filter runs again because the new sizes can bring apps into the "Large" view.
            if (status->text().startsWith(QLatin1String("Working"))) _say({});
            _apply_filter();
        },
        [this](const QVariant& v) { _got_sizes(v); },
        [this](const QString&) {
            if (status->text().startsWith(QLatin1String("Working"))) _say({});
        });
}

// Writes measured sizes to the three places that hold them: the list, by_key and the table cell. A
// size of 0 and a key that is no longer listed are dropped, so results of a job started by an
// earlier read do no harm when they arrive after a newer one.
void AppsView::_got_sizes(const QVariant& value) {
    const SizeBatch batch = value.value<SizeBatch>();
    QHash<QString, qint64> wanted;
    for (const auto& [key, bytes] : batch)
        if (bytes > 0 && by_key.contains(key)) wanted.insert(key, bytes);
    if (wanted.isEmpty()) return;
    for (App& a : apps)
        if (const auto it = wanted.constFind(a.key); it != wanted.cend()) a.size = *it;
    // New keys in a sorted size column would move rows while the loop walks them, so that one row
    // could be missed and another met twice. Switching sorting back on sorts once at the end.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    table->blockSignals(true);
    for (int r = 0; r < table->rowCount(); ++r) {
        QTableWidgetItem* name = table->item(r, C_NAME);
        if (!name) continue;
        const QString key = name->data(KEY_ROLE).toString();
        const auto it = wanted.constFind(key);
        if (it == wanted.cend()) continue;
        by_key[key].size = *it;
        if (auto* size = dynamic_cast<SortItem*>(table->item(r, C_SIZE))) {
            // The text and the sort key must change together, or the column would show one size
            // and sort by another.
            size->setText(_fmt_size(*it));
            size->set_key(double(*it));
        }
    }
    table->blockSignals(false);
    table->setSortingEnabled(sorting);
    _update_selection();
}

// Shows a row when it passes both the search text, found in the name or the publisher without
// regard to case, and the chosen filter. Hidden rows keep their ticks: they still count under
// "Selected" and are still part of "Uninstall selected".
void AppsView::_apply_filter() {
    const QString query = search->text().trimmed().toLower();
    // The limit for "Installed in the last 30 days"; an install at exactly this moment still
    // counts.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-30);
    // The index follows the order of _FILTERS. 0 matches none of the tests below and so leaves the
    // search text as the only condition.
    const int f = filter->currentIndex();
    int shown = 0;
    for (int r = 0; r < table->rowCount(); ++r) {
        QTableWidgetItem* name = table->item(r, C_NAME);
        const auto it = name ? by_key.constFind(name->data(KEY_ROLE).toString()) : by_key.cend();
        bool show = it != by_key.cend();
        if (show) {
            const App& a = *it;
            if (!query.isEmpty() && !a.name.toLower().contains(query) &&
                !a.publisher.toLower().contains(query))
                show = false;
            else if (f == 1)
                show = a.kind == QLatin1String("Desktop");
            else if (f == 2)
                show = a.kind == QLatin1String("Store");
            else if (f == 3)
                show = a.size >= GB;
            else if (f == 4)
                show = a.installed && *a.installed >= cutoff;
            else if (f == 5)
                show = a.suggested;
        }
        table->setRowHidden(r, !show);
        if (show) ++shown;
    }
    _fit_table();
    if (!apps.isEmpty() && !status->text().startsWith(QLatin1String("Working"))) {
        if (shown < apps.size())
            _say(QStringLiteral("Showing %1 of %2 apps.").arg(shown).arg(apps.size()));
        else
            _say({});
    }
}

void AppsView::_fit_table() {
    // As tall as the rows shown, up to 440 px, where it scrolls: a few apps leave no empty table
    // between them and the details below. Never under four rows, room for what an empty one says.
    int shown = 0;
    for (int r = 0; r < table->rowCount(); ++r)
        if (!table->isRowHidden(r)) ++shown;
    constexpr int ROW = 36, MOST = 440;
    const int header = table->horizontalHeader()->sizeHint().height();
    const int frame = 2 * table->frameWidth();
    // Three shown rows are given the room of four, 144 px, plus header and frame. Thirteen rows
    // need 468 px, so from there the limit of 440 applies whatever the header's height.
    table->setFixedHeight(std::min(MOST, header + std::max(shown, 4) * ROW + frame + 2));
}

// The keys come in the order the rows stand in now, so they follow the current sorting.
QStringList AppsView::shown_keys() const {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        if (!table->isRowHidden(r))
            if (QTableWidgetItem* it = table->item(r, C_NAME)) out << it->data(KEY_ROLE).toString();
    return out;
}

// Keeps the set of ticks in step with the boxes. The signal comes for a change in any cell, so
// other columns are left out first. Code that writes to cells blocks the table's signals to stay
// out of here.
void AppsView::_item_changed(QTableWidgetItem* item) {
    if (!item || item->column() != C_CHECK) return;
    const QString key = item->data(KEY_ROLE).toString();
    const bool on = item->checkState() == Qt::Checked;
    if (on)
        checked.insert(key);
    else
        checked.remove(key);
    if (auto* s = dynamic_cast<SortItem*>(item)) {
        // The new sort key is itself a change of the item, which would call this method again.
        table->blockSignals(true);
        s->set_key(on ? 1 : 0);
        table->blockSignals(false);
    }
    _update_selection();
}

// Adds up the ticked apps that are still listed. Apps of unknown size add 0, and the total is left
// out when nothing is known: two ticked apps without sizes show just "2". The uninstall button
// follows the count and the busy flag, so this must run after either changes.
void AppsView::_update_selection() {
    int n = 0;
    qint64 bytes = 0;
    for (const QString& key : checked) {
        const auto it = by_key.constFind(key);
        if (it == by_key.cend()) continue;
        ++n;
        bytes += it->size;
    }
    QString text = QString::number(n);
    if (bytes != 0) text += dot_join() + _fmt_size(bytes);
    figures[3]->setText(text);
    uninstall_button->setEnabled(n > 0 && !_busy);
}

// ---- details ------------------------------------------------------------------------------------

void AppsView::_clear_details() {
    clear_layout(m_details_body);
    // These point at buttons that have just been handed over for deletion, so they must not
    // outlive them.
    details_uninstall = details_forced = details_open = details_link = nullptr;
    m_details_body->addLayout(section_title(QStringLiteral("Details"), QStringLiteral("info")));
    m_details_body->addWidget(label(QStringLiteral("Pick an app from the list to see where it is, how it "
                                                   "uninstalls, and what Zelto knows about it."),
                                    12, TEXT_3, 400, {.wrap = true, .parent = details}));
}

// Rebuilds the pane for one app from by_key; a key that is no longer listed leaves the pane as it
// was. The app is kept in current as a copy, by which _fill finds it again after a refresh.
void AppsView::_show_details(const QString& key) {
    const auto it = by_key.constFind(key);
    if (it == by_key.cend()) return;
    current = *it;
    const App a = *it;
    clear_layout(m_details_body);
    details_uninstall = details_forced = details_open = details_link = nullptr;

    auto* head = hbox(10);
    auto* pic = new QLabel(details);
    pic->setPixmap(_icon_for(a).pixmap(22, 22));
    pic->setFixedSize(22, 22);
    head->addWidget(pic);
    head->addWidget(
        label(a.name, 15, TEXT, 700, {.display = true, .format = Qt::PlainText, .parent = details}), 1);
    const auto [note, colour] = app_note(a);
    if (!note.isEmpty()) head->addWidget(new Chip(note, colour, details, {.px = 9, .height = 18}));
    m_details_body->addLayout(head);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, 130);
    grid->setColumnStretch(1, 1);
    QList<std::tuple<QString, QString, bool>> rows{
        {"Publisher", a.publisher, false},
        {"Version", a.version, false},
        {"Installed", a.installed ? fmt_date(a.installed) : QString(), false},
        {"Size", _fmt_size(a.size), false},
        {"Location", a.location, true}};
    if (a.kind == QLatin1String("Store")) {
        rows.append({"Package", a.package, true});
    } else {
        rows.append({"Uninstall command", _command(a, false), true});
        rows.append({"Quiet uninstall",
                     a.quiet.isEmpty() ? QStringLiteral("Not offered by the app")
                                       : QStringLiteral("Offered by the app"),
                     false});
        rows.append({"Registry key", a.reg_path, true});
    }
    int r = 0;
    for (const auto& [caption, value, mono] : rows) {
        // Empty values get no line, and r moves on only for lines shown, so the grid has no gaps.
        if (value.isEmpty()) continue;
        grid->addWidget(label(caption, 12, TEXT_3, 500, {.parent = details}), r, 0, Qt::AlignTop);
        QLabel* v = label(value, mono ? 12 : 12.5, TEXT_2, 500,
                          {.wrap = true, .mono = mono, .format = Qt::PlainText, .parent = details});
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(v, r, 1);
        ++r;
    }
    m_details_body->addLayout(grid);

    if (!a.protect_reason.isEmpty())
        m_details_body->addWidget(label(a.protect_reason, 12, is_blocked(a) ? TEXT_3 : AMBER, 400,
                                        {.wrap = true, .format = Qt::PlainText, .parent = details}));
    if (a.broken)
        m_details_body->addWidget(
            label(QStringLiteral("Its own uninstaller is missing, so it cannot run. Zelto can remove what is "
                                 "left instead, and it moves everything to a safe place first."),
                  12, AMBER, 400, {.wrap = true, .parent = details}));

    auto* buttons = hbox(10);
    // A blocked app gets no uninstall button. One whose uninstaller is missing gets the forced way
    // only, and the rest get the normal one.
    if (!is_blocked(a)) {
        if (a.broken) {
            auto* b = new GhostButton(QStringLiteral("Forced uninstall"), QStringLiteral("trash"), details,
                                      {.height = 38, .tone = RED});
            details_forced = b;
            // The button remembers the key and not the app, so a click uses what the latest read
            // found, or does nothing when the app has gone.
            connect(b, &QAbstractButton::clicked, this, [this, key] {
                if (by_key.contains(key)) _start({by_key.value(key)}, true);
            });
            buttons->addWidget(b);
        } else {
            auto* b = new GradientButton(QStringLiteral("Uninstall"), QStringLiteral("trash"), details,
                                         {.height = 38, .glow = false});
            details_uninstall = b;
            connect(b, &QAbstractButton::clicked, this, [this, key] {
                if (by_key.contains(key)) _start({by_key.value(key)});
            });
            buttons->addWidget(b);
        }
    }
    if (a.kind != QLatin1String("Store") && !a.location.isEmpty() && exists(a.location)) {
        auto* b = new GhostButton(QStringLiteral("Open location"), QStringLiteral("folder"), details,
                                  {.height = 38});
        details_open = b;
        const QString where = a.location;
        connect(b, &QAbstractButton::clicked, this, [where] { platform::shell_open(where.toStdString()); });
        buttons->addWidget(b);
    }
    // openUrl passes an address to whatever program is registered for its scheme, so only web
    // addresses get a button.
    const QString lower = a.link.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))) {
        auto* b = new GhostButton(QStringLiteral("Publisher page"), QStringLiteral("link"), details,
                                  {.height = 38});
        details_link = b;
        const QString link = a.link;
        connect(b, &QAbstractButton::clicked, this, [link] { QDesktopServices::openUrl(QUrl(link)); });
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    m_details_body->addLayout(buttons);
}

// ---- the uninstall flow -------------------------------------------------------------------------

void AppsView::_uninstall_selected() {
    // Goes by the ticks and not by the rows shown, so apps hidden by the search or the filter are
    // included. The order is that of the set, not of the table.
    QList<App> chosen;
    for (const QString& key : checked)
        if (by_key.contains(key)) chosen << by_key.value(key);
    _start(chosen);
}

// The view's own flag and the program-wide one change together here. Each way out of a batch or a
// restore has to pass false once, on failure and on cancel too; otherwise no new run can start and
// the Refresh and uninstall buttons stay off.
void AppsView::_set_busy(bool on) {
    _busy = on;
    ctx->set_busy(on);
    refresh_button->setEnabled(!on);
    _update_selection();
}

// Does nothing when there is no window or its dashboard page is not among the pages.
void AppsView::_refresh_history() {
    if (!ctx->window) return;
    if (auto* dash = qobject_cast<DashboardPage*>(ctx->window->pages.value(QStringLiteral("dashboard"))))
        dash->refresh_history();
}

// The one way into an uninstall, for the ticked apps and for the buttons of the details pane.
// Blocked apps are taken out here again, whatever the caller passed. Then come the account, the
// busy flag, the administrator rights and the question, and a refusal at any of them ends it with
// nothing changed.
void AppsView::_start(const QList<App>& given, bool forced) {
    QList<App> chosen;
    for (const App& a : given)
        if (!is_blocked(a)) chosen << a;
    if (chosen.isEmpty()) {
        ctx->toast(QStringLiteral("Tick at least one app that can be uninstalled."), QStringLiteral("warn"));
        return;
    }
    QPointer<AppsView> self(this);
    // The view may be destroyed before such a call returns, so the guarded pointer is tested
    // before any member is used again. The same holds after the question below.
    if (!ctx->require_account(QStringLiteral("uninstall apps")) || !self) return;
    if (_busy || ctx->is_busy()) {
        ctx->toast(BUSY_TEXT, QStringLiteral("warn"));
        return;
    }
    if (!is_admin()) {
        ctx->toast(QStringLiteral("Uninstalling needs administrator rights. Restart Zelto as administrator."),
                   QStringLiteral("error"));
        return;
    }
    const std::optional<UninstallChoice> choice = _confirm(chosen, forced);
    if (!self || !choice) return;
    if (_busy || ctx->is_busy()) { // something started while the question stood
        ctx->toast(BUSY_TEXT, QStringLiteral("warn"));
        return;
    }
    // Set before the restore point is made, so nothing else can start while the engine works on
    // it. The rest of the flow runs later, when this function has long returned, and therefore
    // holds its values as copies.
    _set_busy(true);
    _restore_point([this, chosen, c = *choice, forced] { _run(chosen, c, forced); });
}

// Asks one question for the whole batch and returns the choices made in it, or nothing unless the
// second button was pressed. A forced uninstall names only the first app, so it is meant to be
// called with a single one.
std::optional<UninstallChoice> AppsView::_confirm(const QList<App>& chosen, bool forced) {
    const int days = _days();
    QList<App> warn;
    int n_quiet = 0;
    bool store = false;
    for (const App& a : chosen) {
        if (asks_first(a)) warn << a;
        if (!a.quiet.isEmpty()) ++n_quiet;
        if (a.kind == QLatin1String("Store")) store = true;
    }
    const int n = int(chosen.size());
    QString title, body, go;
    if (forced) {
        title = "Forced uninstall of " + chosen.first().name + "?";
        body = QStringLiteral(
            "Its uninstaller is missing, so Zelto can't run it. A forced uninstall only removes "
            "what's left: its folder, settings and its entry in the list of apps.");
        go = QStringLiteral("Find leftovers");
    } else if (n == 1) {
        title = "Uninstall " + chosen.first().name + "?";
        go = warn.isEmpty() ? QStringLiteral("Uninstall") : QStringLiteral("Uninstall anyway");
    } else {
        title = QStringLiteral("Uninstall %1 apps?").arg(n);
        QStringList names;
        // At most six names are listed: eight apps show six names and an ellipsis, while the title
        // gives the full number.
        for (int i = 0; i < std::min(n, 6); ++i)
            names << esc(chosen[i].name);
        body = names.join(QStringLiteral(", ")) + (n > 6 ? QStringLiteral("…") : QString());
        go = warn.isEmpty() ? QStringLiteral("Uninstall") : QStringLiteral("Uninstall anyway");
    }
    ModalOptions o;
    o.icon_name = QStringLiteral("trash");
    o.icon_color = (!warn.isEmpty() || forced) ? AMBER : accent();
    o.width = 560;
    // No more than five warned apps get a line of their own, but one is enough to change the
    // button to "Uninstall anyway".
    for (int i = 0; i < std::min<qsizetype>(5, warn.size()); ++i)
        o.bullets.append({"<b>" + esc(warn[i].name) + "</b>. " + esc(warn[i].protect_reason), AMBER});
    o.bullets.append({forced ? QStringLiteral("Zelto makes a restore point first.")
                             : QStringLiteral("Zelto makes a restore point first, then runs each app's own "
                                              "uninstaller. Its window may ask you to confirm."),
                      TEXT_2});
    o.bullets.append(
        {QStringLiteral("Leftovers go to quarantine, not the bin. You can restore them for %1 days.")
             .arg(days),
         TEXT_2});

    // The choices live here: the dialog and its widgets are gone once it has been answered.
    auto picked = std::make_shared<UninstallChoice>();
    auto* extra = new QWidget;
    auto* ecol = new QVBoxLayout(extra);
    ecol->setContentsMargins(0, 4, 0, 0);
    ecol->setSpacing(10);
    auto* mode_row = hbox(10);
    mode_row->addWidget(label(QStringLiteral("Leftover scan"), 12.5, TEXT, 600, {.parent = extra}));
    mode_row->addStretch(1);
    auto* modes = new Segmented({"Safe", "Moderate", "Advanced"}, extra);
    modes->setObjectName(QStringLiteral("leftover_mode"));
    mode_row->addWidget(modes);
    ecol->addLayout(mode_row);
    QLabel* mode_text = label(_MODE_TEXT()[0], 11.5, TEXT_3, 400, {.wrap = true, .parent = extra});
    // The dialog keeps the size it was shown with: room for the longest sentence, two lines.
    mode_text->setMinimumHeight(QFontMetrics(mode_text->font()).lineSpacing() * 2 + 2);
    ecol->addWidget(mode_text);
    connect(modes, &Segmented::changed, mode_text, [picked, mode_text](int i) {
        if (i < 0 || i >= _MODES().size()) return;
        picked->mode = _MODES()[i];
        mode_text->setText(_MODE_TEXT()[i]);
    });
    // The field to fill is passed as a pointer to a member, so one helper serves both boxes. It
    // captures by reference and is used only inside this function; the connection it makes holds
    // the shared choices by value and so stays valid while the dialog stands.
    auto add_box = [&](const QString& text, const QString& name, bool UninstallChoice::*field) {
        auto* row = hbox(10);
        auto* box = new CheckBox(false, extra);
        box->setObjectName(name);
        row->addWidget(box, 0, Qt::AlignTop);
        row->addWidget(label(text, 12, TEXT_2, 400, {.wrap = true, .format = Qt::PlainText, .parent = extra}),
                       1);
        ecol->addLayout(row);
        connect(box, &QAbstractButton::toggled, extra, [picked, field](bool on) { (*picked).*field = on; });
    };
    // A box appears only when it could have an effect, here when at least one of the apps offers a
    // quiet uninstall. Without the box the choice keeps its initial value.
    if (!forced && n_quiet > 0)
        add_box(QStringLiteral(
                    "Quiet uninstall where the app offers one (%1 of %2). Its window won't ask anything.")
                    .arg(n_quiet)
                    .arg(n),
                QStringLiteral("quiet_box"), &UninstallChoice::quiet);
    if (!forced && store)
        add_box(QStringLiteral(
                    "For advanced users: remove Store apps for everyone on this PC, and for new accounts "
                    "too. Other people would have to install them again from the Store."),
                QStringLiteral("all_users_box"), &UninstallChoice::all_users);
    o.extra = extra;

    const std::optional<int> pressed =
        Modal::ask(this, title, body,
                   {{QStringLiteral("Cancel"), QStringLiteral("ghost")}, {go, QStringLiteral("primary")}}, o);
    // The result is the index of the button, 0 for Cancel and 1 for going on. An empty result
    // compares unequal to 1 and so counts as a cancel.
    if (pressed != 1) return std::nullopt;
    return *picked;
}

// Has the engine make a restore point and calls then once it is there, or once the user agrees to
// go on without one. On cancel then is not called; the busy flag is cleared and the batch reported
// as ended. The function itself returns at once.
void AppsView::_restore_point(std::function<void()> then) {
    _say(QStringLiteral("Making a restore point…"));
    struct Outcome {
        // Stays empty when the run ends with neither a result nor an error event, which is later
        // treated like a failure.
        std::optional<bool> ok;
        QString message;
        bool ended = false;
    };
    auto outcome = std::make_shared<Outcome>();
    auto* run = new EngineRunner(QStringLiteral("restore-point"), EngineOptions{.parent = this});
    restore_point_run = run;
    connect(run, &QThread::finished, run, &QObject::deleteLater);
    connect(run, &EngineRunner::event, this, [outcome](const QJsonObject& e) {
        const QString t = e.value(QStringLiteral("t")).toString();
        if (t == QLatin1String("result") &&
            e.value(QStringLiteral("action")).toString() == QLatin1String("restore-point")) {
            outcome->ok = e.value(QStringLiteral("ok")).toBool();
            outcome->message = json_text(e.value(QStringLiteral("message")));
        } else if (t == QLatin1String("error")) {
            outcome->ok = false;
            outcome->message = e.value(QStringLiteral("m")).toString();
        }
    });
    auto end = [this, outcome, then] {
        // Both failed and done lead here, and only the first call may act: a second one would
        // start the batch twice. The flag is set before the question below, because that dialog
        // runs an event loop in which the other signal can arrive.
        if (outcome->ended) return;
        outcome->ended = true;
        if (outcome->ok.value_or(false)) {
            then();
            return;
        }
        const QString why =
            outcome->message.isEmpty() ? QStringLiteral("Windows didn't make one.") : outcome->message;
        QPointer<AppsView> self(this);
        const std::optional<int> pressed =
            Modal::ask(this, QStringLiteral("No restore point"),
                       "Zelto couldn't make a restore point: " + esc(why) +
                           "<br><br>The uninstall can still go ahead. Leftovers still go to quarantine, but "
                           "the uninstallers "
                           "themselves can't be undone without one.",
                       {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
                        {QStringLiteral("Continue without one"), QStringLiteral("primary")}},
                       {.icon_name = QStringLiteral("alert"), .icon_color = AMBER});
        if (!self) return;
        if (pressed == 1) {
            then();
        } else {
            _set_busy(false);
            _say({});
            emit batch_ended();
        }
    };
    connect(run, &EngineRunner::failed, this, [outcome, end](const QString& text) {
        if (!outcome->ended) {
            outcome->ok = false;
            outcome->message = text;
        }
        end();
    });
    connect(run, &EngineRunner::done, this, [end](int) { end(); });
    run->start();
}

// Sets up a row per app and remembers its status label by the app's key. The rows of the previous
// batch go first, together with the map, whose plain pointers would otherwise lead to deleted
// labels.
void AppsView::_queue_start(const QList<App>& chosen) {
    clear_layout(m_queue_body);
    _queue_rows.clear();
    QHBoxLayout* title = section_title(QStringLiteral("Uninstalling"), QStringLiteral("trash"));
    // Relies on section_title placing its icon first and its label second; a change of that order
    // has to be followed here.
    m_queue_title_icon = title->itemAt(0)->widget();
    m_queue_title_label = qobject_cast<QLabel*>(title->itemAt(1)->widget());
    m_queue_body->addLayout(title);
    for (const App& a : chosen) {
        auto* row = hbox(10);
        row->addWidget(label(a.name, 13, TEXT, 600, {.format = Qt::PlainText, .parent = queue}));
        row->addStretch(1);
        QLabel* s =
            label(QStringLiteral("Waiting"), 12, TEXT_3, 500, {.format = Qt::PlainText, .parent = queue});
        row->addWidget(s);
        m_queue_body->addLayout(row);
        _queue_rows.insert(a.key, s);
    }
    queue->show();
}

void AppsView::_queue_title(const QString& text, const QString& icon_name, const QColor& color) {
    if (m_queue_title_label) m_queue_title_label->setText(text);
    if (auto* icon = qobject_cast<icons::Icon*>(m_queue_title_icon.data())) icon->set(icon_name, color);
}

// A key without a row is ignored.
void AppsView::_queue_set(const QString& key, const QString& text, std::optional<QColor> color) {
    QLabel* s = _queue_rows.value(key);
    if (!s) return;
    s->setText(text);
    set_label_color(s, color);
}

// Runs the uninstallers one after another on a worker thread and looks for each app's leftovers
// right after it. Nothing is moved yet: the findings go to _after, which asks about them. Progress
// comes as maps of two forms, one with a key and a text while an app is worked on, and one marked
// "end" with its outcome.
void AppsView::_run(const QList<App>& chosen, const UninstallChoice& choice, bool forced) {
    _say({});
    _queue_start(chosen);
    // A copy made on the UI thread, so the worker does not read the view's list.
    const QList<App> listed = apps;
    _start_job(
        [chosen, choice, forced, listed](const std::function<void(const QVariant&)>& progress) {
            auto say = [&](const QString& key, const QString& text) {
                progress(QVariantMap{{"key", key}, {"text", text}});
            };
            // Apps this batch has removed already, which are left out of the apps handed to the
            // leftover scan as still installed. In a batch of A and then B, the scan for A is
            // given B among the others, while the scan for B is not given A. Had A failed, it
            // would be on the list for B.
            QSet<QString> gone;
            QList<BatchResult> results;
            for (const App& app : chosen) {
                say(app.key, QStringLiteral("Working"));
                UninstallResult r;
                if (forced) {
                    // No uninstaller is run, and the result is entered as a success, because only
                    // successes go on to the leftover scan.
                    r = {true, false, false, QStringLiteral("Forced")};
                } else {
                    // One app's failure is that app's result: the rest of the batch goes on.
                    try {
                        r = uninstall(app, choice.quiet, choice.all_users,
                                      [&](const QString& line) { say(app.key, line); });
                    } catch (const std::exception& e) {
                        r = {false, false, false, QString::fromUtf8(e.what())};
                    }
                }
                QList<Leftover> found;
                if (r.ok) {
                    gone.insert(app.key);
                    if (app.kind != QLatin1String("Store")) {
                        say(app.key, QStringLiteral("Looking for leftovers"));
                        QList<App> others;
                        for (const App& o : listed)
                            if (!gone.contains(o.key) && o.key != app.key) others << o;
                        try {
                            found = scan_leftovers(app, choice.mode, others);
                        } catch (...) {
                            // A scan that breaks off counts as one that found nothing; the app
                            // stays reported as uninstalled.
                            found.clear();
                        }
                    }
                }
                progress(QVariantMap{{"key", app.key},
                                     {"end", true},
                                     {"ok", r.ok},
                                     {"timed_out", r.timed_out},
                                     {"message", r.message},
                                     {"found", int(found.size())}});
                results << BatchResult{app, r, found};
            }
            return QVariant::fromValue(results);
        },
        [this, choice, forced](const QVariant& v) { _after(v.value<QList<BatchResult>>(), choice, forced); },
        [this](const QVariant& v) {
            const QVariantMap m = v.toMap();
            const QString key = m.value("key").toString();
            if (!m.value("end").toBool()) {
                _queue_set(key, m.value("text").toString());
            } else if (m.value("ok").toBool()) {
                // The number in the row is what the scan found; what is really moved depends on
                // the user's answer and appears in the closing message.
                const int n = m.value("found").toInt();
                _queue_set(key,
                           n > 0 ? QStringLiteral("Removed, %1 leftover(s) found").arg(n)
                                 : QStringLiteral("Removed"),
                           GREEN);
            } else {
                _queue_set(key, m.value("message").toString(), m.value("timed_out").toBool() ? AMBER : RED);
            }
        },
        [this](const QString& text) {
            ctx->toast("The uninstall stopped: " + text, QStringLiteral("error"));
            _queue_title(QStringLiteral("Uninstall stopped"), QStringLiteral("alert"), RED);
            _set_busy(false);
            emit batch_ended();
        });
}

// Shows one app's leftovers as a tree grouped by kind and returns the ticked ones. The list is
// empty when the user keeps everything, closes the dialog or ticks nothing.
QList<Leftover> AppsView::_pick_leftovers(const App& app, const QList<Leftover>& items) {
    auto* tree = new QTreeWidget;
    tree->setObjectName(QStringLiteral("leftover_tree"));
    tree->setColumnCount(2);
    tree->setHeaderLabels({"Item", "Size"});
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    tree->header()->resizeSection(1, 80);
    tree->header()->setStretchLastSection(false);
    tree->setUniformRowHeights(true);
    tree->setStyleSheet(
        QStringLiteral(
            "QTreeWidget { background: %1; border: 1px solid %2; border-radius: 6px; color: %3;"
            " font-size: 12px; outline: none; }"
            // Rows padded top and bottom only: a side padding moves the style's tick box off the
            // place the native one is drawn, so each row showed two boxes, the text against them.
            "QTreeWidget::item { padding: 3px 0px; }"
            "QTreeWidget::item:selected { background: %4; color: %5; }"
            "QHeaderView::section { background: %1; color: %6; border: none; border-bottom: 1px solid %7;"
            " padding: 6px 8px; font-size: 12px; font-weight: 600; }")
            .arg(CARD.name(), LINE.name(), TEXT_2.name(), CARD_2.name(), TEXT.name(), TEXT_3.name(),
                 LINE_STRONG.name()) +
        checkbox_style());
    int groups = 0, sure = 0;
    QFont bold = tree->font();
    bold.setBold(true);
    // Each tree row points back at its item by index.
    for (const QString& kind : {"folder", "regkey", "shortcut", "service", "task"}) {
        // Items are grouped by the kinds named above. One of any other kind gets no row, cannot be
        // ticked and so stays where it is.
        QList<int> of_kind;
        for (int i = 0; i < items.size(); ++i)
            if (items[i].kind == kind) of_kind << i;
        if (of_kind.isEmpty()) continue;
        ++groups;
        auto* group =
            new QTreeWidgetItem(tree, {QStringLiteral("%1 (%2)").arg(_KIND_TITLE(kind)).arg(of_kind.size())});
        // With the automatic third state a group's box follows its rows and a click on it sets
        // them all, so its own state is not set here.
        group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        group->setForeground(0, TEXT);
        for (int i : of_kind) {
            const Leftover& l = items[i];
            auto* row =
                new QTreeWidgetItem(group, {l.path, kind == QLatin1String("folder") ? l.detail : QString()});
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // Only items the scan is certain about start ticked; the others need a tick from the
            // user before they are moved.
            row->setCheckState(0, l.confident ? Qt::Checked : Qt::Unchecked);
            row->setData(0, Qt::UserRole, i);
            row->setToolTip(0, (l.path + "\n" + l.detail).trimmed());
            if (l.confident) {
                ++sure;
                row->setFont(0, bold);
                row->setForeground(0, TEXT);
            }
        }
        group->setExpanded(true);
    }
    // Five items in two groups make seven rows and 40 + 24 * 7 = 208 px. Twelve rows come to 328
    // px; from thirteen on the limit of 330 holds and the tree scrolls.
    tree->setFixedHeight(std::min(330, 40 + 24 * (int(items.size()) + groups)));

    const int days = _days();
    const QString name = esc(app.name);
    QString body = QStringLiteral("The uninstaller left %1 item(s) behind. ").arg(items.size());
    body +=
        sure > 0
            ? QStringLiteral("The %1 in bold belong to %2 for certain and are ticked. ").arg(sure).arg(name)
            : QStringLiteral("None of them is certain, so nothing is ticked. ");
    body +=
        QStringLiteral("Nothing is deleted: ticked items move to quarantine and can be restored for %1 days.")
            .arg(days);

    // What is ticked is read while the dialog stands: it and the tree are gone once answered.
    auto ticked = std::make_shared<QList<int>>();
    // Collects the ticked rows anew on each change. Groups have no index of their own, so only the
    // second level is read.
    auto read = [tree, ticked] {
        ticked->clear();
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = tree->topLevelItem(g);
            for (int c = 0; c < group->childCount(); ++c)
                if (group->child(c)->checkState(0) == Qt::Checked)
                    *ticked << group->child(c)->data(0, Qt::UserRole).toInt();
        }
    };
    // Needed for the rows ticked from the start: the connection is made after the tree was filled,
    // so no signal has reported them.
    read();
    connect(tree, &QTreeWidget::itemChanged, tree, [read] { read(); });
    const std::optional<int> pressed = Modal::ask(
        this, "Leftovers from " + app.name, body,
        {{QStringLiteral("Keep everything"), QStringLiteral("ghost")},
         {QStringLiteral("Move to quarantine"), QStringLiteral("primary")}},
        {.icon_name = QStringLiteral("broom"), .icon_color = accent(), .width = 680, .extra = tree});
    if (pressed != 1) return {};
    QList<Leftover> out;
    for (int i : *ticked)
        out << items[i];
    return out;
}

// Asks about the leftovers of each removed app in turn, then moves everything in one background
// job. Failed uninstalls are written to the history here and get no plan, so their files are left
// alone. An app whose leftovers are all kept still gets a plan, because its entry in the history
// is written by the job.
void AppsView::_after(const QList<BatchResult>& results, const UninstallChoice&, bool forced) {
    struct Plan {
        App app;
        QList<Leftover> items;
    };
    QList<Plan> plan;
    QPointer<AppsView> self(this);
    for (const BatchResult& b : results) {
        if (!b.result.ok) {
            log_event(b.app.name, QStringLiteral("failed"), b.result.message);
            continue;
        }
        QList<Leftover> items;
        if (!b.leftovers.isEmpty()) items = _pick_leftovers(b.app, b.leftovers);
        // The view can be destroyed while a dialog stands; the job below must then not be started
        // from it.
        if (!self) return;
        plan.append({b.app, items});
    }
    _start_job(
        [plan, forced](const auto&) {
            QList<QuarantineOutcome> outcomes;
            for (const Plan& p : plan) {
                const bool store = p.app.kind == QLatin1String("Store");
                const QString how = forced  ? QStringLiteral("forced")
                                    : store ? QStringLiteral("store")
                                            : QStringLiteral("uninstall");
                QuarantineOutcome o{p.app, 0, {}, {}};
                // A Store app gets a record even with nothing to move, since the record is what
                // puts it under "Recently removed", where its link for installing it again is
                // offered. Any other app with nothing ticked gets none.
                if (!p.items.isEmpty() || store) {
                    // A record that cannot be written is this app's failure; the others go on.
                    try {
                        const QJsonObject record = quarantine(p.app, p.items, how);
                        for (const QJsonValue& v : record.value(QStringLiteral("items")).toArray()) {
                            const QJsonObject e = v.toObject();
                            const QString m = e.value(QStringLiteral("message")).toString();
                            // Three outcomes: moved, failed with a message, or neither. "Already
                            // gone." falls in the last group, since nothing is left to move. The
                            // text is compared word for word, so it must stay equal to what
                            // quarantine writes.
                            if (e.value(QStringLiteral("ok")).toBool())
                                ++o.moved;
                            else if (!m.isEmpty() && m != QLatin1String("Already gone."))
                                o.failed << e;
                        }
                    } catch (const std::exception& e) {
                        o.error = QString::fromUtf8(e.what());
                    }
                }
                QString detail = moved_detail(o.moved, int(o.failed.size()));
                if (!o.error.isEmpty())
                    detail =
                        (detail.isEmpty() ? QString() : detail + ", ") + "no quarantine record: " + o.error;
                // The history holds "uninstalled", "forced" or "store", followed by the counts and
                // any error with the record.
                log_event(p.app.name, how == QLatin1String("uninstall") ? QStringLiteral("uninstalled") : how,
                          detail);
                outcomes << o;
            }
            return QVariant::fromValue(outcomes);
        },
        [this, results](const QVariant& v) { _finished(results, v.value<QList<QuarantineOutcome>>()); }, {},
        [this](const QString& text) {
            // The uninstallers have run by now, so the list is read again although the move
            // failed. The busy flag must be cleared before that, because reload returns at once
            // while it is set.
            ctx->toast("Moving leftovers failed: " + text, QStringLiteral("error"));
            _queue_title(QStringLiteral("Uninstall finished"), QStringLiteral("alert"), AMBER);
            _set_busy(false);
            reload();
            QuarantineNews::instance()->tell(this);
            emit batch_ended();
        });
}

// Closes the batch: one message built from all results, then a fresh list. The busy flag is
// cleared first, since reload does nothing while it is set.
void AppsView::_finished(const QList<BatchResult>& results, const QList<QuarantineOutcome>& done) {
    _set_busy(false);
    int removed = 0, moved = 0, failed = 0;
    QStringList errors;
    for (const BatchResult& b : results)
        if (b.result.ok) ++removed;
    for (const QuarantineOutcome& o : done) {
        moved += o.moved;
        failed += int(o.failed.size());
        if (!o.error.isEmpty()) errors << o.app.name + "'s leftovers could not be recorded: " + o.error;
    }
    // The parts are joined into one message. With two apps of which one failed, and three items
    // moved, it reads "1 of 2 app(s) uninstalled. 3 leftover(s) moved to quarantine." and is shown
    // as a warning.
    QStringList parts;
    if (results.size() == 1) {
        parts << results.first().app.name + (removed ? " uninstalled" : " is still installed");
    } else {
        parts << QStringLiteral("%1 of %2 app(s) uninstalled").arg(removed).arg(results.size());
    }
    if (moved > 0) parts << QStringLiteral("%1 leftover(s) moved to quarantine").arg(moved);
    if (failed > 0) parts << QStringLiteral("%1 couldn't be moved (in use)").arg(failed);
    // A full stop at the end of an error is cut off, because joining the parts adds one.
    for (const QString& e : errors)
        parts << (e.endsWith('.') ? e.chopped(1) : e);
    const bool warn = removed < results.size() || failed > 0 || !errors.isEmpty();
    if (warn)
        _queue_title(QStringLiteral("Uninstall finished"), QStringLiteral("alert"), AMBER);
    else
        _queue_title(QStringLiteral("Uninstall finished"), QStringLiteral("checkcircle"), GREEN);
    ctx->toast(parts.join(QStringLiteral(". ")) + ".", warn ? QStringLiteral("warn") : QStringLiteral("ok"));
    // An app that could not be removed keeps its tick, so the user can try again without picking
    // it anew.
    for (const BatchResult& b : results)
        if (b.result.ok) checked.remove(b.app.key);
    reload();
    _refresh_history();
    // Meant for the other views, as this one skips its own news; its card of removed apps is
    // redrawn by _fill when the reload comes in.
    QuarantineNews::instance()->tell(this);
    emit batch_ended();
}

// ---- Recently removed ---------------------------------------------------------------------------

void AppsView::_render_removed() {
    clear_layout(m_removed_body);
    auto* head = section_title(QStringLiteral("Recently removed"), QStringLiteral("history"));
    head->addWidget(
        label(QStringLiteral("Emptied after %1 days").arg(_days()), 11.5, TEXT_3, 500, {.parent = removed}));
    m_removed_body->addLayout(head);
    const QList<QJsonObject> list = records();
    if (list.isEmpty()) {
        m_removed_body->addWidget(
            label(QStringLiteral("Nothing in quarantine. What the Uninstaller moves out of the "
                                 "way shows up here, and can be put back."),
                  12, TEXT_3, 400, {.wrap = true, .parent = removed}));
        return;
    }
    for (int i = 0; i < std::min<qsizetype>(REMOVED_SHOWN, list.size()); ++i) {
        const QJsonObject rec = list[i];
        if (i > 0) m_removed_body->addWidget(hline());
        auto* row = hbox(10);
        auto* words = new QVBoxLayout;
        words->setContentsMargins(0, 0, 0, 0);
        words->setSpacing(2);
        const QString how = rec.value(QStringLiteral("how")).toString();
        const QString kind = how == QLatin1String("forced")  ? QStringLiteral("Forced uninstall")
                             : how == QLatin1String("store") ? QStringLiteral("Store app")
                                                             : QStringLiteral("Uninstalled");
        const auto when = when_of(rec);
        QString line = kind + dot_join() + (when ? fmt_date(when, true) : QString());
        const int left = in_quarantine(rec);
        if (left > 0) line += dot_join() + QStringLiteral("%1 item(s) in quarantine").arg(left);
        words->addWidget(label(rec.value(QStringLiteral("app")).toString(), 13, TEXT, 600,
                               {.format = Qt::PlainText, .parent = removed}));
        words->addWidget(label(line, 11.5, TEXT_3, 400, {.format = Qt::PlainText, .parent = removed}));
        row->addLayout(words, 1);
        const GhostButtonOptions small{.height = 34, .px = 12};
        const QString link = rec.value(QStringLiteral("store_link")).toString();
        if (!link.isEmpty()) {
            auto* b = new GhostButton(QStringLiteral("Reinstall from the Store"), QStringLiteral("link"),
                                      removed, small);
            connect(b, &QAbstractButton::clicked, this, [link] { QDesktopServices::openUrl(QUrl(link)); });
            row->addWidget(b, 0, Qt::AlignVCenter);
        }
        // Restore is offered only while something is left to put back. "Delete now" is on each
        // row, so a Store app's record without any items can be cleared too.
        if (left > 0) {
            auto* b = new GhostButton(QStringLiteral("Restore"), QStringLiteral("revert"), removed, small);
            connect(b, &QAbstractButton::clicked, this, [this, rec] { _restore(rec); });
            row->addWidget(b, 0, Qt::AlignVCenter);
        }
        GhostButtonOptions red = small;
        red.tone = RED;
        auto* del = new GhostButton(QStringLiteral("Delete now"), QStringLiteral("trash"), removed, red);
        connect(del, &QAbstractButton::clicked, this, [this, rec] { _delete(rec); });
        row->addWidget(del, 0, Qt::AlignVCenter);
        m_removed_body->addLayout(row);
    }
}

// Puts a record's items back on a worker thread, with the busy flag set, so no uninstall runs
// meanwhile.
void AppsView::_restore(const QJsonObject& record) {
    if (_busy || ctx->is_busy()) {
        ctx->toast(BUSY_TEXT, QStringLiteral("warn"));
        return;
    }
    if (!is_admin()) {
        ctx->toast(QStringLiteral("Restoring needs administrator rights. Restart Zelto as administrator."),
                   QStringLiteral("error"));
        return;
    }
    const QString id = record.value(QStringLiteral("id")).toString();
    // The last of the checks on purpose: once the id is taken, a return without starting the job
    // would leave it taken.
    if (!take_record(id)) {
        ctx->toast(QStringLiteral("That record is being worked on already."), QStringLiteral("warn"));
        return;
    }
    _set_busy(true);
    const QString app = record.value(QStringLiteral("app")).toString();
    const bool service = has_service(record);
    _start_job(
        [record, id](const auto&) {
            // Built from the id taken above and alive until this function is left, also when
            // restore throws.
            const RecordHold hold{id};
            const RestoreOutcome r = restore(record);
            // Packed as a list for the trip between the threads; the callback reads the count at 0
            // and the failures at 1, so both sides must keep this order.
            return QVariant(QVariantList{r.restored, r.failures});
        },
        [this, app, service](const QVariant& v) {
            _set_busy(false);
            const QVariantList l = v.toList();
            const int ok = l.value(0).toInt();
            const QStringList failures = l.value(1).toStringList();
            if (!failures.isEmpty())
                ctx->toast(
                    QStringLiteral("%1 item(s) put back, %2 couldn't be: ").arg(ok).arg(failures.size()) +
                        failures.first(),
                    QStringLiteral("warn"));
            else
                // Nothing put back is no success: the record was emptied meanwhile (on the other tab).
                ctx->toast(app + QStringLiteral(": %1 item(s) put back.").arg(ok) +
                               (service && ok > 0 ? QStringLiteral(" Services come back after a restart.")
                                                  : QString()),
                           ok > 0 ? QStringLiteral("ok") : QStringLiteral("info"));
            _render_removed();
            _refresh_history();
            QuarantineNews::instance()->tell(this);
        },
        {},
        [this](const QString& text) {
            _set_busy(false);
            ctx->toast("Restore failed: " + text, QStringLiteral("error"));
        });
}

// Deletes a record for good after asking. It does not set or test the busy flag; the claim on the
// record's id is what keeps it apart from a restore of the same record.
void AppsView::_delete(const QJsonObject& record) {
    const QString app = record.value(QStringLiteral("app")).toString();
    QPointer<AppsView> self(this);
    const std::optional<int> pressed =
        Modal::ask(this, "Delete " + app + "'s leftovers for good?",
                   QStringLiteral("They're removed from quarantine and can't be restored after this."),
                   {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
                    {QStringLiteral("Delete"), QStringLiteral("danger")}},
                   {.icon_name = QStringLiteral("trash"), .icon_color = RED});
    if (!self || pressed != 1) return;
    const QString id = record.value(QStringLiteral("id")).toString();
    // Claimed after the question, so a dialog left standing does not lock the record for the other
    // views.
    if (!take_record(id)) {
        ctx->toast(QStringLiteral("That record is being worked on already."), QStringLiteral("warn"));
        return;
    }
    // No on_fail is given, so an error appears as a toast through _start_job. No busy flag has to
    // be cleared here.
    _start_job(
        [record, id](const auto&) {
            const RecordHold hold{id};
            delete_record(record);
            return QVariant();
        },
        [this](const QVariant&) {
            _render_removed();
            QuarantineNews::instance()->tell(this);
            ctx->toast(QStringLiteral("Deleted from quarantine."), QStringLiteral("ok"));
        });
}

} // namespace zelto
