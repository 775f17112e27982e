#pragma once
// The Recovery page: every way back in one place. Undo of everything or of one tweak through the
// engine's own backups, the Live Boost sessions that never ended, the newest System Restore point
// Zelto made with a way into System Restore, the tweaks that cannot be undone, and the two
// settings that guard a Boost and an undo.
#include "app/main/page.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace zelto {

class EngineRunner;
class GradientButton;

// The recorded changes of one tweak id.
struct TweakGroup {
    QString id;
    int count = 0;
    std::optional<QDateTime> last; // the newest time among them
};

// The newest restore point Zelto made, as the restore-point query gives it: all text, the time as
// local "yyyy-MM-dd HH:mm".
struct RestorePoint {
    QString sequence;
    QString time;
    QString description;
};

// The groups of changes that carry a tweak id over every backup, newest first; groups without
// a time last, equal times in the order the ids first appear.
QList<TweakGroup> changes_by_tweak();

// The restore-point query's output read: the last line of the trimmed text split at its first
// two "|"; nothing for empty output.
std::optional<RestorePoint> parse_restore_point(const QString& output);

// Asks Windows PowerShell for the newest restore point whose description begins with the
// product's name. Waits for PowerShell (at most 40 s), so it belongs on a thread of its own;
// every failure gives nothing.
std::optional<RestorePoint> latest_zelto_restore_point();

// A scroll body that asks for no more height than its layout needs at the width it really has,
// so wrapped labels leave no screen of empty space under the last card.
class FitsContent : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override { return {0, 0}; }
    QSize sizeHint() const override;
};

class RecoveryPage : public Page {
    Q_OBJECT
public:
    explicit RecoveryPage(Context* ctx, QWidget* parent = nullptr);
    ~RecoveryPage() override;

    // Every catalogue the main window gets: a copy is kept and the one-way list refilled.
    void on_catalog(const QJsonArray& catalog);
    // The engine's info run ended without its answer: the one-way list stops saying it loads.
    void on_catalog_failed();
    // The three lists again, and a new restore-point query.
    void refresh();
    // Undo of every recorded change (an empty id) or of one tweak's, after the question when
    // ask_before_revert is on.
    void undo(const QString& tweak_id = {}, const QString& name = {});
    // Puts back one unfinished Live Boost session journal.
    void put_back(const QString& journal_path);
    void open_system_restore();

    QJsonArray catalog;
    EngineRunner* run() const { return m_run; }

    GradientButton* undo_all_button() const { return m_undo_all; }
    QLabel* status_label() const { return m_status; }
    // The status line of an undo of one tweak, in that tweak's own panel.
    QLabel* tweak_status_label() const { return m_tweak_status; }
    QLabel* restore_point_label() const { return m_restore_point; }
    QVBoxLayout* tweak_list() const { return m_tweaks; }
    QVBoxLayout* session_list() const { return m_sessions; }
    QVBoxLayout* one_way_list() const { return m_one_way; }
    int catalogues() const { return m_catalogues; }

signals:
    // The restore-point query's answer, delivered on the UI thread.
    void restore_point_found(const std::optional<RestorePoint>& point);

protected:
    void build() override;
    void showEvent(QShowEvent* event) override;

private:
    void fill_tweaks();
    void fill_sessions();
    void fill_one_way();
    void query_restore_point();
    void show_restore_point(const std::optional<RestorePoint>& point);
    QString name_of(const QString& id) const;
    void set_status(const QString& text);
    QLabel* status_line() const { return m_all ? m_status : m_tweak_status; }
    void on_failed(const QString& text);
    void on_done();

    QPointer<EngineRunner> m_run;
    std::optional<QJsonObject> m_result;
    QString m_error;       // the first error event's message of the current run
    bool m_failed = false; // the current run's failure has been said
    bool m_all = false;
    QString m_tweak_id, m_tweak_name;
    int m_catalogues = 0;
    int m_query = 0; // the newest restore-point query
    GradientButton* m_undo_all = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_tweak_status = nullptr;
    QLabel* m_restore_point = nullptr;
    QVBoxLayout* m_tweaks = nullptr;
    QVBoxLayout* m_sessions = nullptr;
    QVBoxLayout* m_one_way = nullptr;
};

} // namespace zelto

Q_DECLARE_METATYPE(std::optional<zelto::RestorePoint>)
