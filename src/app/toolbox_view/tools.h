#pragma once
// The Toolbox's four cards that are no network measurements: the adapter tuner (the drivers'
// advanced properties set to their best values through the engine), the one-click fixes, the cache
// cleaner and the mouse polling-rate pad.
#include "app/toolbox/readers.h"
#include "app/toolbox_view.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QTimer;

namespace zelto {

class Applier;
class CheckBox;
class GhostButton;

// The (adapter, tuned property) pairs not at their best value: adapters in the order read,
// properties in table order, connected or not.
QList<QPair<toolbox::Adapter, toolbox::TunedProperty>> adapter_todo(const QList<toolbox::Adapter>& adapters);

class AdapterSection : public Section {
    Q_OBJECT
public:
    explicit AdapterSection(Context* ctx, QWidget* parent = nullptr);
    void run() override;
    void show_result(const QList<toolbox::Adapter>& found);
    // "Apply the best settings" and a row's "Set to ...".
    void apply_best();
    void set_one(const toolbox::Adapter& adapter, const toolbox::TunedProperty& prop);

    Applier* applier = nullptr;
    QList<toolbox::Adapter> adapters;
    GradientButton* best_btn = nullptr;

private:
    // After a change, the next read keeps the applier's sentence of a run that did not go
    // cleanly in view.
    void reread_after();
    std::optional<QString> m_counts;
};

class FixesSection : public Card {
    Q_OBJECT
public:
    explicit FixesSection(Context* ctx, QWidget* parent = nullptr);

    void flush_dns();
    void reset_winsock();
    void repair_xbox();
    void restore_update();
    void valorant_check();
    // The Valorant dialog with what the read found.
    void show_security(const toolbox::SecurityState& state);

    Context* const ctx;
    Applier* applier = nullptr;
    QPointer<Worker> worker;
    QLabel* status = nullptr;
    // The Run buttons, in the order of the fixes.
    QList<GhostButton*> run_buttons;

private:
    // Says a text twice: in the status line and as a toast.
    void say(const QString& text, const QString& kind);
    // Sends service entries; says done when every change took, what failed otherwise.
    void send_services(const QList<toolbox::ServicePair>& pairs, const QString& why, const QString& done);
};

class CleanerSection : public Section {
    Q_OBJECT
public:
    explicit CleanerSection(Context* ctx, QWidget* parent = nullptr);
    void run() override;
    void show_result(const QList<toolbox::LocationSize>& sizes);
    void clean();

    // The tick box of each location, by key, in table order.
    QList<QPair<QString, CheckBox*>> boxes;
    GhostButton* clean_btn = nullptr;
};

// The pad that counts the mouse movements Windows delivers: the times of the last second's
// movements, counted every 250 ms while the pointer is inside.
class PollingPad : public QWidget {
    Q_OBJECT
public:
    explicit PollingPad(QWidget* parent = nullptr);
    double hz() const { return m_hz; }
    int times() const { return static_cast<int>(m_times.size()); }
    QTimer* timer() const { return m_timer; }

signals:
    void measured(double hz, int samples);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();
    double now() const;
    void drop_before(double t);

    QElapsedTimer m_clock;
    QList<double> m_times;
    double m_hz = 0;
    QTimer* m_timer = nullptr;
};

// The result line's text for a count: too few samples, or the nearest polling setting.
QString polling_verdict(double hz, int samples);

class PollingSection : public Card {
    Q_OBJECT
public:
    explicit PollingSection(Context* ctx, QWidget* parent = nullptr);
    Context* const ctx;
    PollingPad* pad = nullptr;
    QLabel* result = nullptr;
};

} // namespace zelto
