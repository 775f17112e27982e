#include "app/debloat_view/applier.h"

#include "app/main/context.h"
#include "app/main/page.h"
#include "app/main/window.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/widgets/controls.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zelto {

using namespace theme;

// ---- jobs ---------------------------------------------------------------------------------------

Worker* start_job(std::function<QVariant()> fn, QObject* receiver,
                  std::function<void(const QVariant&)> on_done, std::function<void(const QString&)> on_fail) {
    auto* job = new Worker(std::move(fn));
    QObject::connect(job, &Worker::done, receiver, [on_done](const QVariant& v) {
        if (on_done) on_done(v);
    });
    QObject::connect(job, &Worker::fail, receiver, [on_fail](const QString& text) {
        if (on_fail) on_fail(text);
    });
    QObject::connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->start();
    return job;
}

// ---- Applier ------------------------------------------------------------------------------------

namespace {

// Qt ends the program when a thread is destroyed while it runs, so a run that is replaced, or
// whose tab goes away, leaves its owner and deletes itself once it has ended.
void let_go(EngineRunner* run) {
    if (run->isFinished()) {
        run->deleteLater();
        return;
    }
    run->setParent(nullptr);
    QObject::connect(run, &QThread::finished, run, &QObject::deleteLater);
}

} // namespace

Applier::Applier(Context* ctx, QWidget* owner) : QObject(owner), ctx(ctx), owner(owner) {}

Applier::~Applier() {
    if (!m_runner) return;
    disconnect(m_runner, nullptr, this, nullptr);
    // The tab goes (its window was closed for good): the engine is stopped, and its run ends
    // before what it reads goes too, when it does so in good time.
    stop_and_wait(m_runner, STOP_WAIT_MS);
    let_go(m_runner);
}

int Applier::count(const QString& key) const {
    return m_stats.value(key).toInt(0);
}

bool Applier::apply(const QList<ChangeEntry>& entries, std::function<void(bool)> on_done,
                    const QString& success) {
    if (entries.isEmpty()) return false;
    if (ctx->refuse_if_busy()) return false;
    m_on_done = std::move(on_done);
    ctx->set_busy(true);
    m_stats = {};
    m_counted = false;
    m_error.clear();
    m_success = success;
    m_message.clear();
    m_kind.clear();
    m_clean = false;
    m_running = true;
    // The previous run has ended (the busy flag saw to that); the new one takes its place.
    if (m_runner) {
        disconnect(m_runner, nullptr, this, nullptr);
        let_go(m_runner);
    }
    auto* run =
        new EngineRunner(QStringLiteral("debloat-apply"), EngineOptions{.entries = entries, .parent = owner});
    m_runner = run;
    connect(run, &EngineRunner::event, this, &Applier::on_event);
    connect(run, &EngineRunner::failed, this, &Applier::on_failed);
    connect(run, &EngineRunner::done, this, &Applier::on_finished);
    run->start();
    return true;
}

namespace {

QString broke_off(int ok, int failed) {
    return QStringLiteral(
               "%1 changed, %2 failed, then the engine stopped without finishing. The change history "
               "says which.")
        .arg(ok)
        .arg(failed);
}

} // namespace

void Applier::say(const QString& text, const QString& kind) {
    m_message = text;
    m_kind = kind;
    ctx->toast(text, kind);
}

void Applier::on_event(const QJsonObject& event) {
    if (!m_running) return;
    const QString type = event.value(QStringLiteral("t")).toString();
    if (type == QLatin1String("result")) {
        if (event.value(QStringLiteral("action")).toString() == QLatin1String("debloat-apply")) {
            m_stats = event.value(QStringLiteral("stats")).toObject();
            m_counted = true;
        }
    } else if (type == QLatin1String("error") && m_error.isEmpty()) {
        // Said at once, and once: the run is a failure whatever follows.
        const QString m = event.value(QStringLiteral("m")).toString();
        m_error = m.isEmpty() ? QStringLiteral("That did not work.") : m;
        say(m_error, QStringLiteral("error"));
    }
}

void Applier::on_failed(const QString& message) {
    if (!m_running) return;
    m_running = false;
    // An error event said already counts as the account of this run; counts that came before it
    // broke off are said with it.
    if (m_error.isEmpty())
        say(m_counted ? broke_off(count(QStringLiteral("verified")), count(QStringLiteral("failed")))
                      : message,
            QStringLiteral("error"));
    ctx->set_busy(false);
    // The run may have got as far as changing something before it broke off.
    if (m_counted && ctx->window) ctx->window->refresh_history();
    if (auto done = std::exchange(m_on_done, {})) done(false);
}

void Applier::on_finished(int code) {
    if (!m_running) return;
    m_running = false;
    ctx->set_busy(false);
    const int ok = count(QStringLiteral("verified"));
    const int failed = count(QStringLiteral("failed"));
    bool finished = false;
    if (!m_error.isEmpty()) {
        // Said when it came.
    } else if (code != 0) {
        say(m_counted
                ? broke_off(ok, failed)
                : QStringLiteral("The engine stopped with exit code %1 before it said what it changed. The "
                                 "change history says what it did.")
                      .arg(code),
            QStringLiteral("error"));
    } else if (!m_counted) {
        say(QStringLiteral(
                "The engine ended without saying what it changed. The change history says what it did."),
            QStringLiteral("error"));
    } else {
        finished = true;
        m_clean = failed == 0;
        if (failed != 0)
            say(QStringLiteral("%1 changed, %2 failed. The change history says which.").arg(ok).arg(failed),
                QStringLiteral("warn"));
        else if (!m_success.isEmpty())
            say(m_success, QStringLiteral("ok"));
        else if (ok != 0)
            say(QStringLiteral("%1 change(s) applied. Undo everything undoes them.").arg(ok),
                QStringLiteral("ok"));
        else
            say(QStringLiteral("Nothing needed changing."), QStringLiteral("ok"));
    }
    if (ctx->window) ctx->window->refresh_history();
    if (auto done = std::exchange(m_on_done, {})) done(finished);
}

// ---- Row ----------------------------------------------------------------------------------------

Row::Row(const QString& key, const QString& title, const QString& subtitle, const RowOptions& o,
         QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(14, 10, 14, 10), .spacing = 4, .hover = true}),
      m_key(key) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    body()->addLayout(line);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    line->addLayout(text, 1);

    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    text->addLayout(head);
    m_title = label(title, 13, TEXT, 600, {.wrap = true, .format = Qt::PlainText, .parent = this});
    // As wide as its text where there is room, so the chips follow it; wrapped where there is not.
    m_title->setMaximumWidth(QFontMetrics(m_title->font()).horizontalAdvance(title) + 4);
    head->addWidget(m_title, 1);
    for (const auto& [chip_text, colour, tip] : o.labels) {
        auto* chip = new Chip(chip_text, colour, this, {.px = 9, .height = 18});
        if (!tip.isEmpty()) chip->setToolTip(tip);
        m_chips << chip;
        head->addWidget(chip, 0, Qt::AlignTop);
    }
    // The room the title does not need, once it has all of its own.
    head->addStretch(0);
    if (!subtitle.isEmpty()) {
        m_subtitle =
            label(subtitle, 11, TEXT_3, 400, {.wrap = true, .format = Qt::PlainText, .parent = this});
        text->addWidget(m_subtitle);
    }
    if (!o.detail.isEmpty()) {
        m_detail = label(o.detail, 11, TEXT_4, 400, {.wrap = true, .format = Qt::PlainText, .parent = this});
        text->addWidget(m_detail);
    }

    if (o.trailing) {
        line->addWidget(o.trailing, 0, Qt::AlignVCenter);
    } else if (o.is_protected) {
        m_protected = new Chip(QStringLiteral("Protected"), GREEN, this, {.px = 9, .height = 20});
        m_protected->setToolTip(o.protect_reason.isEmpty() ? QStringLiteral("Zelto never switches this off.")
                                                           : o.protect_reason);
        line->addWidget(m_protected, 0, Qt::AlignVCenter);
    } else {
        m_toggle = new Toggle(o.on, this);
        line->addWidget(m_toggle, 0, Qt::AlignVCenter);
        connect(m_toggle, &QAbstractButton::toggled, this, [this](bool on) { emit changed(m_key, on); });
    }
}

void Row::set_on(bool on) {
    if (!m_toggle) return;
    // A slide the user's own flip started must not carry the knob away again.
    m_toggle->knob_animation()->stop();
    const bool was = m_toggle->blockSignals(true);
    m_toggle->setChecked(on);
    m_toggle->set_pos(on ? 1.0 : 0.0);
    m_toggle->blockSignals(was);
    m_toggle->update();
}

bool Row::is_on() const {
    return m_toggle && m_toggle->isChecked();
}

} // namespace zelto
