#pragma once
// The list tabs of the Debloat page: one skeleton (a header card with a title, a sentence, action
// buttons and a search box, the rows, and a status line that says what is going on) and the
// Startup, Services and Tasks tabs built on it, with the reader of the engine's service and task
// catalogue. The tabs change nothing themselves: every change goes to the engine through the
// tab's Applier as one debloat-apply run.
#include "app/debloat_more.h"
#include "app/debloat_view/applier.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zelto {

class Context;
class GhostButton;
class GradientBar;

// Reads the engine's service and task catalogue (the result of debloat-list) by starting the
// bridge itself; blocks until the bridge has ended, up to 300 s. A bridge that gives no such
// result gives empty services and tasks; one that cannot start or outlasts the time-out throws.
// Never on the UI thread. The Context is not consulted.
QJsonObject read_catalogue(Context* ctx = nullptr);
// The catalogue out of the bridge's output: the first "@@ZE " line (at the very start of its
// line) whose object is the result of debloat-list; empty services and tasks when none.
QJsonObject _catalogue_of(const QByteArray& output);

// A service of the catalogue.
struct CatalogueService {
    QString name, desc, group, status, startup, guard;
    bool present = false;

    static CatalogueService of(const QJsonObject& o);
    bool running() const { return status == QLatin1String("Running"); }
    bool disabled() const { return startup == QLatin1String("Disabled"); }
    // The sentence the change history shows: "{name} ({desc})".
    QString what() const;
};

// A scheduled task of the catalogue.
struct CatalogueTask {
    QString path, name, folder;
    bool enabled = false;

    static CatalogueTask of(const QJsonObject& o);
};

// The skeleton every list tab shares.
class ListView : public QWidget {
    Q_OBJECT
public:
    ListView(Context* ctx, const QString& title, const QString& blurb, QWidget* parent = nullptr);

    // Reads the list the first time; later calls do nothing.
    void ensure_loaded();
    // Reads the list again, unless a reading of this tab still runs.
    void reload();
    // Reads the list again once the tab's current job has ended (at once when none runs).
    void reload_when_idle();
    // Puts one row at the end of the list under its key.
    void add(Row* row, const QString& search_text);

    Context* const ctx;
    Applier* const applier;
    // The rows of the last reading, by key, and their keys in the order they were added.
    QHash<QString, QPointer<Row>> rows;
    QStringList order;
    // The latest reading; it deletes itself once it has ended.
    QPointer<Worker> worker;
    bool loaded() const { return _loaded; }

    QLineEdit* search = nullptr;
    GradientBar* progress = nullptr;
    QLabel* status = nullptr;
    QHBoxLayout* actions = nullptr;
    GhostButton* rescan_button() const { return m_rescan; }
    // How many readings have started.
    int readings() const { return m_readings; }

protected:
    // The reading job, made on the UI thread and run on the worker thread: it holds values only,
    // never the tab or a widget.
    virtual std::function<QVariant()> reader() const = 0;
    // Adds the rows of one reading and sets the status line (UI thread).
    virtual void fill(const QVariant& data) = 0;

    // A button of the header's action row (34 pixels high, 12-pixel text), before "Rescan".
    GhostButton* add_action(const QString& text, const QString& icon_name, const QString& tooltip = {});
    // The status line the tab itself gives (the search's count replaces it while a query stands;
    // the failure of the last reading stands in front of both until a reading succeeds).
    void set_status(const QString& text);
    // Sets a row's switch, found by its key, without sending changed; a row that a newer reading
    // replaced is found under the same key, one that is gone is left alone.
    void set_row(const QString& key, bool on);
    // A flipped switch: the account check with `what`, then one entry (made after the check) in a
    // run of its own. The switch goes back when the check or the applier refuses, and shows what
    // the engine did when the run ends; done(made) then, made when the engine carried it out.
    void apply_switch(const QString& key, bool on, const QString& what, std::function<ChangeEntry()> entry,
                      std::function<void(bool made)> done);
    // Ends the layout with the Rescan button; each tab calls it after adding its own buttons.
    void finish_actions();

private:
    void on_read(const QVariant& data);
    void on_fail(const QString& message);
    void apply_filter();

    bool _loaded = false;
    QVBoxLayout* m_list = nullptr;
    GhostButton* m_rescan = nullptr;
    QString m_status_text;
    QString m_failure;
    int m_readings = 0;
};

// Everything that starts with Windows.
class StartupView : public ListView {
    Q_OBJECT
public:
    explicit StartupView(Context* ctx, QWidget* parent = nullptr);
    QList<AutoStart> entries;

protected:
    std::function<QVariant()> reader() const override;
    void fill(const QVariant& data) override;

private:
    void flip(const QString& key, bool on);
    // The status line's counts, from the records as the tab believes them now.
    void summarise();
};

// The engine's catalogue of services that are safe to switch off on this PC.
class ServicesView : public ListView {
    Q_OBJECT
public:
    explicit ServicesView(Context* ctx, QWidget* parent = nullptr);

    struct Preset {
        QString key, name;
        QStringList groups;
        QString sentence;
    };
    static const QList<Preset>& PRESETS();

    // The catalogue's services that are present on this PC, in its order.
    QList<CatalogueService> services;
    GhostButton* preset_button(const QString& key) const { return m_presets.value(key); }
    void apply_preset(const QString& key);

protected:
    std::function<QVariant()> reader() const override;
    void fill(const QVariant& data) override;

private:
    void flip(const QString& key, bool on);
    void summarise();
    QHash<QString, GhostButton*> m_presets;
};

// The scheduled tasks of the engine's list that are on this PC.
class TasksView : public ListView {
    Q_OBJECT
public:
    explicit TasksView(Context* ctx, QWidget* parent = nullptr);
    QList<CatalogueTask> tasks;
    GhostButton* disable_all_button() const { return m_disable_all; }
    void disable_all();

protected:
    std::function<QVariant()> reader() const override;
    void fill(const QVariant& data) override;

private:
    void flip(const QString& key, bool on);
    void summarise();
    GhostButton* m_disable_all = nullptr;
};

} // namespace zelto
