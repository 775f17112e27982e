/*
 * Shows what can still be put back and runs the undo, for every change at once or for one tweak.
 * Each showing goes through refresh(), which refills the lists and starts a restore-point query on
 * a thread of its own. An undo runs as an EngineRunner held in m_run: its events fill m_result and
 * m_error, and on_done() turns those into a status line, updates the stored tweak statuses and
 * refreshes the page. The lists are emptied and refilled whole, never patched row by row. Code
 * that touches the widgets calls ensure_built() or tests built() first.
 */
#include "app/pages/recovery_view.h"

#include "app/config.h"
#include "app/engine.h"
#include "app/history.h"
#include "app/liveboost.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/frame.h"
#include "app/pages/setting_row.h"
#include "app/pages/tweaks.h"
#include "app/programs.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/tweaks/model.h"
#include "app/tweaks/runner.h"
#include "app/widgets/basics.h"
#include "app/widgets/modal.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <thread>

namespace zelto {

namespace {

using namespace theme;

// Must end in exactly one full stop: on_done() chops the last character to append ": " and the
// engine's reason.
const QString UNDO_UNFINISHED = QStringLiteral("The undo did not finish.");

// Groups of changes the engine records under ids that are no catalogue tweak.
const QList<QPair<QString, QString>>& APP_JOBS() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<QPair<QString, QString>> jobs{
        {"app-debloat", "Programs stopped from starting with Windows"},
        {"app-uninstall", "Restore point before uninstalling"},
    };
    return jobs;
}

// Prints one line, "sequence|time|description", or nothing when no point matches. The ascending
// sort with -Last 1 picks the highest sequence number. The description stands last because it is
// free text that may hold a "|" itself, and parse_restore_point() splits only at the first two.
const QString RESTORE_POINT_SCRIPT =
    QStringLiteral("Get-ComputerRestorePoint -ErrorAction SilentlyContinue | Where-Object { $_.Description "
                   "-like 'Zelto*' } | "
                   "Sort-Object SequenceNumber | Select-Object -Last 1 | ForEach-Object { '{0}|{1}|{2}' -f "
                   "$_.SequenceNumber, "
                   "$_.ConvertToDateTime($_.CreationTime).ToString('yyyy-MM-dd HH:mm'), $_.Description }");
constexpr auto QUERY_TIMEOUT = std::chrono::seconds(40);

const QString NOTHING_YET = QStringLiteral("Zelto has not changed anything on this PC yet.");
const QString LOOKING = QStringLiteral("Looking for the newest one Zelto made…");

// Empties a list before it is refilled. The widgets go through deleteLater() because a refill can
// run inside the click of a button in that very list, as when put_back() ends in refresh();
// deleting the button at once would destroy it while its signal is still being delivered. The
// layout item is not owned by the widget and is deleted here.
void clear(QVBoxLayout* list) {
    while (QLayoutItem* item = list->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

QLabel* plain_line(const QString& text, const QColor& color = TEXT_2) {
    return label(text, 13, color, 400, {.wrap = true, .format = Qt::PlainText});
}

// One row of a list: a title, a dim line under it, and a ghost button at the right.
GhostButton* add_row(QVBoxLayout* list, const QString& title, const QString& line, const QString& button) {
    // A line goes above each row but the first, so this relies on the list having been cleared
    // before the first row is added.
    if (list->count() > 0) list->addWidget(hline());
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Plain text, so a name that contains markup characters is shown as it is written.
    texts->addWidget(label(title, 13.5, TEXT, 600, {.wrap = true, .format = Qt::PlainText}));
    if (!line.isEmpty()) texts->addWidget(label(line, 12, TEXT_3, 400, {.format = Qt::PlainText}));
    h->addLayout(texts, 1);
    auto* b = new GhostButton(button, QStringLiteral("revert"), nullptr, {.height = 34, .px = 12});
    h->addWidget(b, 0, Qt::AlignVCenter);
    list->addWidget(row);
    return b;
}

QVBoxLayout* new_list(Card* card) {
    auto* list = new QVBoxLayout;
    list->setSpacing(6);
    // Adding the layout to the card's body hands over its ownership; the returned pointer is only
    // for filling it.
    card->body()->addLayout(list);
    return list;
}

} // namespace

// ---- reading -------------------------------------------------------------------------------------

QList<TweakGroup> changes_by_tweak() {
    // Groups are found through their index, not through a pointer, because appending to the list
    // may move its elements. For ids in the order A, B, A the map holds A at 0 and B at 1, and the
    // third change raises the count of group 0 to 2.
    QList<TweakGroup> groups;
    QHash<QString, int> at;
    for (const BackupRecord& backup : list_backups()) {
        for (const QJsonValue& value : backup.changes) {
            if (!value.isObject()) continue;
            const QJsonObject change = value.toObject();
            const QString id = json_text(change.value(QStringLiteral("Tweak")));
            // A change without an id cannot be undone on its own, so it appears in no group.
            if (id.isEmpty()) continue;
            std::optional<QDateTime> time = parse_time(json_text(change.value(QStringLiteral("Time"))));
            // A change without a readable time takes the time of its backup, which may be missing
            // too; the group then stays without a time unless another change supplies one.
            if (!time) time = backup.created;
            auto it = at.find(id);
            if (it == at.end()) {
                it = at.insert(id, int(groups.size()));
                groups.append({id, 0, std::nullopt});
            }
            // Taken after the append above, so the reference cannot be left pointing at moved
            // storage.
            TweakGroup& group = groups[*it];
            ++group.count;
            if (time && (!group.last || time_key(time) > time_key(group.last))) group.last = time;
        }
    }
    // Groups with a time come before those without, then the later time first. Two groups without
    // a time compare as equal in both directions, which the sort needs for a valid order, and
    // stability then keeps them in the order they were found.
    std::stable_sort(groups.begin(), groups.end(), [](const TweakGroup& a, const TweakGroup& b) {
        if (a.last.has_value() != b.last.has_value()) return a.last.has_value();
        return a.last && time_key(a.last) > time_key(b.last);
    });
    return groups;
}

// For "7|T|Zelto a|b" the sequence is "7", the time is "T" and the description is "Zelto a|b". A
// line with no bar becomes the sequence alone, and one with a single bar leaves the description
// empty.
std::optional<RestorePoint> parse_restore_point(const QString& output) {
    const QString text = output.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // With a single line lastIndexOf() gives -1, so the cut starts at 0 and takes the whole text.
    // The second trim removes a carriage return or blanks around the last line.
    QString line = text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1).trimmed();
    RestorePoint point;
    const qsizetype first = line.indexOf(QLatin1Char('|'));
    point.sequence = line.left(first < 0 ? line.size() : first);
    if (first >= 0) {
        const qsizetype second = line.indexOf(QLatin1Char('|'), first + 1);
        point.time = second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1);
        if (second >= 0) point.description = line.mid(second + 1);
    }
    return point;
}

std::optional<RestorePoint> latest_zelto_restore_point() {
    // Nothing may be thrown out of here: the caller is the body of a std::thread, where an
    // escaping exception would end the whole program.
    try {
        // Windows PowerShell from the system folder, never one found first on the search path.
        const ToolResult r =
            run_powershell({.script = RESTORE_POINT_SCRIPT,
                            .timeout_ms = int(std::chrono::milliseconds(QUERY_TIMEOUT).count()),
                            .non_interactive = true,
                            .utf8_output = false});
        // Errors come apart from the answer; still only a clean end counts as one.
        if (!r.ok()) return std::nullopt;
        // The script was run with utf8_output off, so the bytes are decoded with ansi_text() and
        // not as UTF-8. The two settings have to change together.
        return parse_restore_point(ansi_text(r.out));
    } catch (...) {
        return std::nullopt;
    }
}

// The height of wrapped text depends on the width, so it is asked for at the present width. Before
// the widget has a width, or when the layout has no such dependence, the ordinary hint stands.
QSize FitsContent::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    if (QLayout* l = layout(); l && l->hasHeightForWidth() && width() > 0)
        hint.setHeight(l->totalHeightForWidth(width()));
    return hint;
}

// ---- the page ------------------------------------------------------------------------------------

RecoveryPage::RecoveryPage(Context* ctx_, QWidget* parent) : Page(ctx_, parent) {
    // A queued connection stores a copy of the argument until the event loop delivers it, and Qt
    // needs the type registered for that.
    qRegisterMetaType<std::optional<RestorePoint>>();
    connect(this, &RecoveryPage::restore_point_found, this, &RecoveryPage::show_restore_point,
            Qt::QueuedConnection);
}

// Makes the cards from top to bottom and the labels and list layouts that the fill functions and
// status lines write to. Only the one-way list is filled here; the others wait for refresh().
void RecoveryPage::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFrameShape(QFrame::NoFrame);
    auto* body = new FitsContent;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(30, 26, 30, 30);
    col->setSpacing(16);
    area->setWidget(body);
    outer->addWidget(area);

    PageHeader header = page_header(QStringLiteral("Recovery"),
                                    QStringLiteral("Put back what Zelto changed, one tweak or all of it."),
                                    QStringLiteral("history"));
    auto* back =
        new GhostButton(QStringLiteral("Back to Boost"), QStringLiteral("chevleft"), nullptr, {.height = 36});
    connect(back, &QPushButton::clicked, this, [this] { ctx->go(QStringLiteral("optimize")); });
    header.row->addWidget(back, 0, Qt::AlignTop);
    col->addWidget(header.widget);

    Card* all = panel(QStringLiteral("Undo everything"), QStringLiteral("revert"));
    auto* all_row = new QHBoxLayout;
    all_row->setSpacing(16);
    auto* all_text = new QVBoxLayout;
    all_text->setSpacing(6);
    all_text->addWidget(plain_line(QStringLiteral(
        "Puts every change Zelto made back to how it was, newest first, from Zelto's own backup.")));
    // Hidden until set_status() has something to say.
    m_status = label({}, 12.5, TEXT, 500, {.wrap = true, .format = Qt::PlainText});
    m_status->hide();
    all_text->addWidget(m_status);
    all_row->addLayout(all_text, 1);
    m_undo_all = new GradientButton(QStringLiteral("Undo everything"), QStringLiteral("revert"));
    // The lambda drops the checked flag that clicked carries and calls undo() with its defaults;
    // the empty id means every change.
    connect(m_undo_all, &QPushButton::clicked, this, [this] { undo(); });
    all_row->addWidget(m_undo_all, 0, Qt::AlignVCenter);
    all->body()->addLayout(all_row);
    col->addWidget(all);

    Card* one = panel(QStringLiteral("One tweak at a time"), QStringLiteral("history"));
    one->body()->addWidget(plain_line(QStringLiteral(
        "Every tweak Zelto has applied, from its change history. Undo one and only its changes are put back; "
        "everything else stays.")));
    m_tweak_status = label({}, 12.5, TEXT, 500, {.wrap = true, .format = Qt::PlainText});
    m_tweak_status->hide();
    one->body()->addWidget(m_tweak_status);
    m_tweaks = new_list(one);
    col->addWidget(one);

    Card* sessions = panel(QStringLiteral("Live Boost sessions"), QStringLiteral("gamepad"));
    sessions->body()->addWidget(plain_line(QStringLiteral(
        "A session that did not end cleanly, because the app was closed or the PC went off mid-game, is put "
        "back when Zelto starts. Any that are still here can be put back now.")));
    m_sessions = new_list(sessions);
    col->addWidget(sessions);

    Card* point = panel(QStringLiteral("Windows restore point"), QStringLiteral("shieldcheck"));
    point->body()->addWidget(plain_line(QStringLiteral("A second safety net, made by Windows itself. Using "
                                                       "it puts the whole PC back to that moment, not only "
                                                       "Zelto's changes.")));
    auto* point_row = new QHBoxLayout;
    point_row->setSpacing(16);
    // The looking text stands only until the first answer. Later queries leave the previous answer
    // in place until theirs arrives.
    m_restore_point = label(LOOKING, 12.5, TEXT, 500, {.wrap = true, .format = Qt::PlainText});
    point_row->addWidget(m_restore_point, 1);
    auto* open = new GhostButton(QStringLiteral("Open System Restore"), QStringLiteral("export"), nullptr,
                                 {.height = 36});
    connect(open, &QPushButton::clicked, this, &RecoveryPage::open_system_restore);
    point_row->addWidget(open, 0, Qt::AlignVCenter);
    point->body()->addLayout(point_row);
    col->addWidget(point);

    Card* one_way = panel(QStringLiteral("Cannot be undone"), QStringLiteral("alert"));
    one_way->body()->addWidget(plain_line(QStringLiteral(
        "These tweaks cannot be put back by Zelto. Each one says so and asks before it runs.")));
    m_one_way = new_list(one_way);
    col->addWidget(one_way);

    Card* settings = panel(QStringLiteral("Settings"), QStringLiteral("cog"));
    // The row writes to the settings store by itself, so no callback is passed for it or for the
    // one below. undo() and put_back() read ask_before_revert afresh on each call, so a flip takes
    // effect at once.
    settings->body()->addWidget(new SettingRow(
        QStringLiteral("restore_point_before_boost"), QStringLiteral("Make a restore point before Boost"),
        QStringLiteral(
            "Windows' own safety net, made before every Boost. Zelto's backup of each change is written "
            "either way."),
        ctx->settings));
    settings->body()->addWidget(hline());
    settings->body()->addWidget(
        new SettingRow(QStringLiteral("ask_before_revert"), QStringLiteral("Ask before undoing"),
                       QStringLiteral("Show a question before anything is put back."), ctx->settings));
    col->addWidget(settings);
    col->addStretch(1);

    // A catalogue that arrived before the page was built was only stored, so its rows are made
    // now.
    fill_one_way();
}

RecoveryPage::~RecoveryPage() {
    // A run may not reach a page that is gone, and its thread object may not die while it runs.
    if (m_run) {
        // The order matters: the signals are cut first so that stopping the run cannot call back
        // into a half-destroyed page. The wait then blocks the destroying thread until the run has
        // ended.
        disconnect(m_run, nullptr, this, nullptr);
        m_run->stop();
        m_run->wait();
    }
}

// Changes recorded while the page was hidden show up because each showing reads everything again.
void RecoveryPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    refresh();
}

void RecoveryPage::on_catalog(const QJsonArray& catalog_) {
    ++m_catalogues;
    catalog = catalog_;
    if (built()) fill_one_way(); // else filled when the page is made
}

// The stored catalogue is left alone, so rows from an earlier one remain. With an empty catalogue
// the text depends on ctx->engine_silent, which must be set before this is called.
void RecoveryPage::on_catalog_failed() {
    if (built()) fill_one_way();
}

void RecoveryPage::refresh() {
    ensure_built();
    fill_tweaks();
    fill_sessions();
    fill_one_way();
    query_restore_point();
}

// The two engine jobs are looked up first, then the catalogue. An id found in neither, or one
// whose entry has no name, is shown as it is, so a row never lacks a title and can be filled
// before any catalogue has come.
QString RecoveryPage::name_of(const QString& id) const {
    for (const auto& [job, name] : APP_JOBS())
        if (job == id) return name;
    for (const QJsonValue& v : catalog) {
        const QJsonObject entry = v.toObject();
        if (entry.value(QStringLiteral("id")).toString() == id) {
            const QString name = entry.value(QStringLiteral("name")).toString();
            return name.isEmpty() ? id : name;
        }
    }
    return id;
}

void RecoveryPage::fill_tweaks() {
    clear(m_tweaks);
    const QList<TweakGroup> groups = changes_by_tweak();
    if (groups.isEmpty()) {
        m_tweaks->addWidget(plain_line(NOTHING_YET, TEXT_3));
        return;
    }
    for (const TweakGroup& group : groups) {
        QString line = counted(group.count, QStringLiteral("change"), QStringLiteral("changes"));
        if (group.last) line += QStringLiteral("  ·  last ") + fmt_date(group.last, false, true);
        const QString name = name_of(group.id);
        GhostButton* b = add_row(m_tweaks, name, line, QStringLiteral("Undo"));
        // The id in the object name lets a row's button be found without going through its text.
        b->setObjectName(QStringLiteral("undo:") + group.id);
        // The id and name are captured as copies, since the groups are gone by the time the button
        // is clicked.
        connect(b, &QPushButton::clicked, this, [this, id = group.id, name] { undo(id, name); });
    }
}

void RecoveryPage::fill_sessions() {
    clear(m_sessions);
    QList<UnfinishedSession> found = unfinished_sessions();
    // The session Live Boost runs now has a journal too, but it is not unfinished.
    const QString running = ctx->liveboost ? ctx->liveboost->path() : QString();
    // With no running session there is no path to compare, and everything found is kept.
    if (!running.isEmpty())
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const UnfinishedSession& s) {
                                       // Both paths get backslashes and are compared without
                                       // regard to case, so "C:/a/S.json" and "c:\a\s.json" count
                                       // as the same journal. A miss here would offer to put back
                                       // a session that is still in use.
                                       return QString(s.path).replace('/', '\\').compare(
                                                  QString(running).replace('/', '\\'), Qt::CaseInsensitive) ==
                                              0;
                                   }),
                    found.end());
    if (found.isEmpty()) {
        m_sessions->addWidget(plain_line(QStringLiteral("Every Live Boost session ended cleanly."), TEXT_3));
        return;
    }
    for (const UnfinishedSession& session : found) {
        QString game = session.journal.value(QStringLiteral("game")).toString();
        if (game.isEmpty()) game = QStringLiteral("A game");
        // A journal without a changes array counts as 0, and its row is still shown so that it can
        // be put back.
        const qsizetype n = session.journal.value(QStringLiteral("changes")).toArray().size();
        const QString title =
            QStringLiteral("%1  ·  %2 %3")
                .arg(game)
                .arg(n)
                .arg(n == 1 ? QStringLiteral("change not put back") : QStringLiteral("changes not put back"));
        GhostButton* b = add_row(m_sessions, title, {}, QStringLiteral("Put back"));
        b->setObjectName(QStringLiteral("putback:") + path_name(session.path));
        connect(b, &QPushButton::clicked, this, [this, path = session.path] { put_back(path); });
    }
}

void RecoveryPage::fill_one_way() {
    clear(m_one_way);
    int rows = 0;
    for (const QJsonValue& v : catalog) {
        const QJsonObject entry = v.toObject();
        // Only what the engine itself does not record: a catalogue entry flagged notrack.
        if (!json_truthy(entry.value(QStringLiteral("notrack")))) continue;
        m_one_way->addWidget(
            plain_line(QStringLiteral("•  ") + entry.value(QStringLiteral("name")).toString(), TEXT));
        ++rows;
    }
    // An empty list has three meanings: a catalogue without such tweaks, an engine that gave no
    // answer, or one still awaited. The catalogue is tested first, so one that did arrive
    // outweighs the silent flag.
    if (rows == 0)
        m_one_way->addWidget(
            plain_line(!catalog.isEmpty() ? QStringLiteral("None.")
                       : ctx->engine_silent
                           ? QStringLiteral("The engine did not answer, so this list could not be read.")
                           : QStringLiteral("Loading the list…"),
                       TEXT_3));
}

void RecoveryPage::query_restore_point() {
    // Not waited for: the answer comes back through the signal, and only while the page lives.
    // Only the newest query speaks: an older one that timed out must not overwrite its answer.
    QPointer<RecoveryPage> self(this);
    // If query 1 is still waiting when query 2 starts, m_query is 2; the late answer carries
    // serial 1, fails the comparison and is dropped.
    const int serial = ++m_query;
    // The worker only carries the guarded pointer along and never looks through it; the page is
    // touched in the posted function alone. Being detached, the thread does not make the page's
    // destructor wait for PowerShell.
    std::thread([self, serial] {
        std::optional<RestorePoint> point = latest_zelto_restore_point();
        // Posted to the application object because the page may be destroyed before the answer
        // comes. It also moves the check of self onto the UI thread, where the page cannot vanish
        // between the test and the emit.
        QMetaObject::invokeMethod(
            qApp,
            [self, serial, point] {
                if (self && self->m_query == serial) emit self->restore_point_found(point);
            },
            Qt::QueuedConnection);
    }).detach();
}

void RecoveryPage::show_restore_point(const std::optional<RestorePoint>& point) {
    if (point)
        m_restore_point->setText(
            QStringLiteral("Newest from Zelto: %1  (#%2)").arg(point->time, point->sequence));
    else
        m_restore_point->setText(QStringLiteral(
            "Zelto has not made a restore point on this PC yet, or Windows has deleted it to make space."));
}

void RecoveryPage::open_system_restore() {
    // A process id of zero means that nothing was started. Otherwise the tool runs on
    // independently of this program.
    if (!platform::start_detached(host_path(system_program(QStringLiteral("rstrui.exe"))).toStdString()).pid)
        ctx->toast(QStringLiteral("System Restore could not be opened."), QStringLiteral("error"));
}

// The checks come first and change nothing, so each early return leaves the page as it was. From
// set_busy(true) on, the busy state and the disabled button last until on_failed() or on_done()
// releases them.
void RecoveryPage::undo(const QString& tweak_id, const QString& name) {
    ensure_built(); // the run reports on the page
    if (ctx->refuse_if_busy()) return;
    const bool all = tweak_id.isEmpty();
    // Every undo reads all of the backups: none runs while one of them is not Zelto's own.
    if (const std::optional<QString> why = foreign_backup()) {
        // The reason is shown as foreign_backup() worded it, and no run is started.
        ctx->toast(*why, QStringLiteral("error"));
        return;
    }
    if (ctx->settings.flag(QStringLiteral("ask_before_revert"))) {
        ModalOptions options;
        options.icon_name = QStringLiteral("revert");
        options.icon_color = AMBER;
        // Events are still handled while the question is open, so the page can be destroyed before
        // the answer comes; the guarded pointer detects that.
        QPointer<RecoveryPage> self(this);
        const std::optional<int> answer =
            all ? Modal::ask(
                      this, QStringLiteral("Undo every change?"),
                      QStringLiteral("Every change Zelto made is put back, newest first, from its backup."),
                      {{"Cancel", "ghost"}, {"Undo", "danger"}}, options)
                : Modal::ask(
                      this, QStringLiteral("Undo %1?").arg(name),
                      QStringLiteral("Only the changes this tweak made are put back. Everything else stays."),
                      {{"Cancel", "ghost"}, {"Undo", "danger"}}, options);
        // The answer is the button's index: 0 for Cancel, 1 for Undo. A question closed without an
        // answer gives an empty optional, which also differs from 1 and so means no.
        if (!self || answer != 1) return;
        // Another run may have started while the question stood.
        if (ctx->refuse_if_busy()) return;
    }
    ctx->set_busy(true);
    m_undo_all->setEnabled(false);
    // Each undo speaks in its own panel; the other panel's line from an earlier undo goes.
    m_all = all;
    m_tweak_id = tweak_id;
    m_tweak_name = name;
    m_status->setText({});
    m_status->hide();
    m_tweak_status->setText({});
    m_tweak_status->hide();
    // Has to come after m_all is set, because that flag decides which of the two status labels is
    // written.
    set_status(QStringLiteral("Putting it back…"));
    // What the last run left is wiped before the new one starts; otherwise a run that ends without
    // a result would be reported with the old one.
    m_result.reset();
    m_error.clear();
    m_failed = false;
    EngineOptions options;
    // Without a tweak in the options the engine run covers every change.
    if (!all) options.tweak = tweak_id;
    // An earlier runner is cut off from the page so that a late signal cannot be taken for the new
    // run's. The deletion is connected before isFinished() is tested, so a thread that ends
    // between the two steps is still deleted; asking for it twice does no harm.
    if (m_run) {
        disconnect(m_run, nullptr, this, nullptr);
        connect(m_run, &QThread::finished, m_run, &QObject::deleteLater);
        if (m_run->isFinished()) m_run->deleteLater();
    }
    auto* run = new EngineRunner(QStringLiteral("revert"), options);
    m_run = run;
    keep_runner(run);
    // Connected before start() so that no event is missed. A later revert result replaces an
    // earlier one, while only the first error message is kept.
    connect(run, &EngineRunner::event, this, [this](const QJsonObject& e) {
        if (e.value(QStringLiteral("t")).toString() == QLatin1String("result") &&
            e.value(QStringLiteral("action")).toString() == QLatin1String("revert"))
            m_result = e;
        else if (e.value(QStringLiteral("t")).toString() == QLatin1String("error") && m_error.isEmpty())
            m_error = e.value(QStringLiteral("m")).toString();
    });
    connect(run, &EngineRunner::failed, this, &RecoveryPage::on_failed);
    connect(run, &EngineRunner::done, this, &RecoveryPage::on_done);
    run->start();
}

// Unlike undo(), this uses no runner: recover_sessions() is called directly and its summary is
// ready when it returns.
void RecoveryPage::put_back(const QString& journal_path) {
    ensure_built();
    LiveBoost* liveboost = ctx->liveboost;
    if (!liveboost) return;
    if (ctx->settings.flag(QStringLiteral("ask_before_revert"))) {
        ModalOptions options;
        options.icon_name = QStringLiteral("revert");
        options.icon_color = accent();
        QPointer<RecoveryPage> self(this);
        const std::optional<int> answer = Modal::ask(
            this, QStringLiteral("Put this session back?"),
            QStringLiteral(
                "Everything this Live Boost session changed is put back, the way it would have been when "
                "the game closed."),
            {{"Cancel", "ghost"}, {"Put back", "primary"}}, options);
        if (!self || answer != 1) return;
    }
    const QString summary = liveboost->recover_sessions({journal_path});
    // An empty summary means there was nothing left to do, for instance because the session had
    // been put back since the list was filled.
    ctx->toast(summary.isEmpty() ? QStringLiteral("Nothing was left to put back.") : summary,
               QStringLiteral("ok"));
    refresh();
}

void RecoveryPage::set_status(const QString& text) {
    QLabel* line = status_line();
    line->setText(text);
    // An empty line takes no room, so the text beside the button stays centred on it.
    line->setVisible(!text.isEmpty());
}

// Releases the busy state itself, so the page is usable again even if no done signal follows. If
// one does follow without a result, m_failed keeps on_done() from replacing this line.
void RecoveryPage::on_failed(const QString& text) {
    ctx->set_busy(false);
    m_undo_all->setEnabled(true);
    // The waiting line goes; what stands in its place says the undo is over, without its result.
    set_status(UNDO_UNFINISHED);
    m_failed = true;
    ctx->toast(text.isEmpty() ? QStringLiteral("The undo could not run.") : text, QStringLiteral("error"));
}

// Tells three endings apart: a result saying there was nothing to do, a result with counts, and no
// result at all. The order of the work below matters too: the statuses are written before the page
// and the history are refreshed.
void RecoveryPage::on_done() {
    ctx->set_busy(false);
    m_undo_all->setEnabled(true);
    const bool none = m_result && json_truthy(m_result->value(QStringLiteral("none")));
    if (m_result && none) {
        set_status(QStringLiteral("There was nothing to put back."));
    } else if (m_result) {
        const int restored = m_result->value(QStringLiteral("restored")).toInt();
        const int failed = m_result->value(QStringLiteral("failed")).toInt();
        QString line = QStringLiteral("Put back %1").arg(counted(restored, "change", "changes"));
        if (failed != 0) line += QStringLiteral(", %1 could not be").arg(failed);
        // For one tweak the sentence follows its name, so its first letter is lowered: "Put back
        // …" becomes "Name: put back …". The full stop is added after this, for both forms.
        if (!m_all) line = m_tweak_name + QStringLiteral(": ") + line.left(1).toLower() + line.mid(1);
        set_status(line + QLatin1Char('.'));
        ctx->toast(QStringLiteral("Undo complete."),
                   failed != 0 ? QStringLiteral("warn") : QStringLiteral("ok"));
    } else if (!m_failed) {
        // The engine ended without its result (an error, or nothing): never "Putting it back…" for
        // ever; the failure has already been said when the runner gave a reason.
        set_status(m_error.isEmpty() ? UNDO_UNFINISHED
                                     : UNDO_UNFINISHED.chopped(1) + QStringLiteral(": ") + m_error);
    }
    // An undo of everything drops the statuses whatever its count. An undo of one tweak that
    // restored 0 changes leaves them, since that tweak is still as the last check found it.
    if (m_result && !none && (m_all || m_result->value(QStringLiteral("restored")).toInt() > 0)) {
        // Every change is back, so no status from the last Boost's check holds any more; after
        // the undo of one tweak only that tweak's status goes, the others still stand.
        tweaks::IdTexts statuses, reasons;
        // For an undo of everything both lists stay empty. For one tweak the other entries are
        // copied over from the file, so that record() is given each status and reason that should
        // remain.
        if (!m_all) {
            const QJsonObject file = tweaks::load(tweaks::status_path());
            const QJsonObject old = file.value(QStringLiteral("statuses")).toObject();
            for (auto it = old.begin(); it != old.end(); ++it)
                if (it.key() != m_tweak_id) statuses.append({it.key(), json_text(it.value())});
            const QJsonObject why = file.value(QStringLiteral("reasons")).toObject();
            for (auto it = why.begin(); it != why.end(); ++it)
                if (it.key() != m_tweak_id) reasons.append({it.key(), json_text(it.value())});
        }
        const QJsonObject written = tweaks::record(tweaks::status_path(), statuses, reasons);
        // The shared copy is taken from what record() returned, so that it matches the file before
        // the tweaks page is told to read it again.
        ctx->tweak_status = written.value(QStringLiteral("statuses")).toObject();
        if (ctx->window)
            if (auto* page = qobject_cast<TweaksPage*>(ctx->window->pages.value(QStringLiteral("tweaks"))))
                page->refresh_status();
    }
    // Rereads the backups so that the counts and rows match what the undo left behind.
    refresh();
    if (ctx->window) ctx->window->refresh_history();
}

} // namespace zelto
