#pragma once
// The Apps tab of the Debloat page, the uninstaller's screen: every installed desktop and Store
// app in one sortable table with a search box, filters, sizes measured in the background and a
// details pane; the uninstall flow (confirmation with the leftover-scan mode, a restore point, each
// app's own uninstaller in turn while a queue shows its state, the review of what each left
// behind, the quarantine, the log and the outcome) and the "Recently removed" card, where
// quarantine records are restored, deleted for good or reinstalled from the Store.
#include "app/uninstaller/inventory.h"
#include "app/uninstaller/leftovers.h"
#include "app/uninstaller/runner.h"

#include <QAbstractFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTableWidgetItem>
#include <QThread>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QAbstractFileIconProvider;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QVBoxLayout;

namespace zelto {

class Card;
class Combo;
class Context;
class EngineRunner;
class GhostButton;
class GradientButton;

// Column indexes of the table; the tick and Name items carry the app's key in Qt::UserRole.
inline constexpr int C_CHECK = 0, C_NAME = 1, C_PUB = 2, C_SIZE = 3, C_DATE = 4, C_TYPE = 5, C_NOTE = 6;
inline constexpr int KEY_ROLE = Qt::UserRole;

// The entries of the filter drop-down, by index.
const QStringList& _FILTERS();
// The leftover-scan modes by index, the sentence under the mode switch, the review's group titles.
const QStringList& _MODES();
const QStringList& _MODE_TEXT();
QString _KIND_TITLE(const QString& kind);

// A thread of the Apps tab: runs fn with a callback that sends values to the UI thread as
// progress, then reports done or fail (the text of what it threw, or the kind of failure).
class AppsJob : public QThread {
    Q_OBJECT
public:
    using Fn = std::function<QVariant(const std::function<void(const QVariant&)>& progress)>;
    explicit AppsJob(Fn fn, QObject* parent = nullptr);

signals:
    void progress(const QVariant& value);
    void done(const QVariant& value);
    void fail(const QString& text);

protected:
    void run() override;

private:
    Fn m_fn;
};

// A table item that sorts by its own key (a number or a text) instead of its text.
class SortItem : public QTableWidgetItem {
public:
    explicit SortItem(const QString& text = {}, const QVariant& key = {});
    void set_key(const QVariant& key);
    QVariant key() const;
    bool operator<(const QTableWidgetItem& other) const override;
};

// What the confirmation returns.
struct UninstallChoice {
    QString mode = QStringLiteral("safe");
    bool quiet = false;
    bool all_users = false;
};

// One app of a batch: the app, what its uninstall gave and the leftovers found.
struct BatchResult {
    App app;
    UninstallResult result;
    QList<Leftover> leftovers;
};

// One removed app after the quarantine batch: the items moved and the entries that failed.
struct QuarantineOutcome {
    App app;
    int moved = 0;
    QList<QJsonObject> failed;
    QString error; // the record could not be written
};

// The note an app gets in the table and the details pane: its text and colour.
std::pair<QString, QColor> app_note(const App& app);

// The check-box style of the table and the review tree (its pictures written once into the
// user's temporary folder).
QString checkbox_style();
// The Apps table's sort arrows (their pictures written once beside the check-box pictures).
QString sort_arrow_style();
// The folder holding the check-box pictures.
QString checkbox_picture_dir();

// Quarantine records being restored or deleted right now, by id: the tabs never work on one
// record twice at once. take() is false when the record is already in use.
bool take_record(const QString& id);
void release_record(const QString& id);
// Gives a taken record back when it goes (at the end of a job, however it ends).
struct RecordHold {
    QString id;
    ~RecordHold() { release_record(id); }
};

// The tabs that show quarantine records (the Apps tab's "Recently removed" and the Leftovers tab)
// follow each other: whoever writes, puts back or deletes a record says so here, on the UI thread,
// and the others read the records again.
class QuarantineNews : public QObject {
    Q_OBJECT
public:
    static QuarantineNews* instance();
    // The records changed; `source` is the view that changed them (it has shown the change already).
    void tell(QObject* source) { emit changed(source); }

signals:
    void changed(QObject* source);
};

class AppsView : public QWidget {
    Q_OBJECT
public:
    explicit AppsView(Context* ctx, QWidget* parent = nullptr);

    void ensure_loaded();
    void reload();

    Context* const ctx;
    QList<App> apps;
    QHash<QString, App> by_key;
    QSet<QString> checked;
    std::optional<App> current;
    bool busy() const { return _busy; }
    bool loaded() const { return _loaded; }
    // Jobs whose end has not been handled yet, and how many list reads arrived.
    QList<QPointer<AppsJob>> jobs() const { return _jobs; }
    bool jobs_running() const;
    int reads() const { return m_reads; }

    QTableWidget* table = nullptr;
    QLineEdit* search = nullptr;
    Combo* filter = nullptr;
    QLabel* status = nullptr;
    GhostButton* refresh_button = nullptr;
    GradientButton* uninstall_button = nullptr;
    QList<QLabel*> figures; // installed, desktop, store, selected
    QWidget* admin_note = nullptr;
    Card* details = nullptr;
    Card* queue = nullptr;
    Card* removed = nullptr;
    // The details pane's buttons (null when not shown), for the tests.
    QPointer<QAbstractButton> details_uninstall, details_forced, details_open, details_link;
    // The queue rows' status labels by app key.
    QHash<QString, QPointer<QLabel>> _queue_rows;

    // The flow (also reached from the details pane).
    void _uninstall_selected();
    void _start(const QList<App>& chosen, bool forced = false);
    std::optional<UninstallChoice> _confirm(const QList<App>& chosen, bool forced);
    void _render_removed();
    void _restore(const QJsonObject& record);
    void _delete(const QJsonObject& record);
    QList<Leftover> _pick_leftovers(const App& app, const QList<Leftover>& items);
    // The rows shown after the filter, by app key, in table order.
    QStringList shown_keys() const;
    void _show_details(const QString& key);

    // The restore-point run while it goes.
    QPointer<EngineRunner> restore_point_run;

signals:
    // A batch came to its end (finished, or stopped by a failure); for the tests.
    void batch_ended();

private:
    AppsJob* _start_job(AppsJob::Fn fn, std::function<void(const QVariant&)> on_done,
                        std::function<void(const QVariant&)> on_progress = {},
                        std::function<void(const QString&)> on_fail = {});
    void _say(const QString& text);
    void _fill(const QList<App>& list);
    void _got_sizes(const QVariant& batch);
    void _apply_filter();
    void _fit_table();
    void _update_selection();
    void _item_changed(QTableWidgetItem* item);
    QIcon _icon_for(const App& app);
    void _set_busy(bool on);
    void _restore_point(std::function<void()> then);
    void _run(const QList<App>& chosen, const UninstallChoice& choice, bool forced);
    void _after(const QList<BatchResult>& results, const UninstallChoice& choice, bool forced);
    void _finished(const QList<BatchResult>& results, const QList<QuarantineOutcome>& done);
    void _queue_start(const QList<App>& chosen);
    void _queue_set(const QString& key, const QString& text, std::optional<QColor> color = std::nullopt);
    void _refresh_history();
    int _days() const;
    void _clear_details();
    // The queue card's title: "Uninstalling" while a batch runs, its end once it is over.
    void _queue_title(const QString& text, const QString& icon_name, const QColor& color);

    bool _busy = false;
    bool _loaded = false;
    int m_reads = 0;
    QHash<QString, QIcon> _icons;
    std::unique_ptr<QAbstractFileIconProvider> _provider;
    QList<QPointer<AppsJob>> _jobs;
    // Name items waiting for their icon (the first sight of each icon file is looked up after the
    // list is shown), and the timer that sets them a few at a time.
    QList<std::pair<QTableWidgetItem*, App>> m_icon_queue;
    QTimer* m_icon_timer = nullptr;
    QVBoxLayout* m_details_body = nullptr;
    QVBoxLayout* m_queue_body = nullptr;
    QPointer<QLabel> m_queue_title_label;
    QPointer<QWidget> m_queue_title_icon;
    QVBoxLayout* m_removed_body = nullptr;
};

} // namespace zelto

Q_DECLARE_METATYPE(zelto::App)
Q_DECLARE_METATYPE(zelto::BatchResult)
Q_DECLARE_METATYPE(zelto::QuarantineOutcome)
