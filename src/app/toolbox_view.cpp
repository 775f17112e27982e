#include "app/toolbox_view.h"

#include "app/debloat_view/applier.h"
#include "app/main/context.h"
#include "app/pages/frame.h"
#include "app/theme.h"
#include "app/toolbox_view/network.h"
#include "app/toolbox_view/tools.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace zelto {

using namespace theme;

QString ms(std::optional<double> value) {
    if (!value) return QStringLiteral("--");
    // The default rounding mode takes a tie to the even digit.
    if (*value >= 10) return QString::number(std::nearbyint(*value), 'f', 0) + QStringLiteral(" ms");
    return QString::number(std::nearbyint(*value * 10) / 10, 'f', 1) + QStringLiteral(" ms");
}

// ---- Section ------------------------------------------------------------------------------------

Section::Section(Context* ctx, const QString& title, const QString& icon_name, const QString& blurb_text,
                 const QString& button_text, QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(18, 14, 18, 16), .spacing = 10}), ctx(ctx) {
    QVBoxLayout* b = body();
    QHBoxLayout* head = section_title(title, icon_name);
    chip = new Chip(QString(), TEXT_3, this, {.px = 10, .height = 20});
    chip->hide();
    head->addWidget(chip, 0, Qt::AlignVCenter);
    b->addLayout(head);
    blurb = label(blurb_text, 11.5, TEXT_3, 400, {.wrap = true, .parent = this});
    b->addWidget(blurb);
    rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    b->addLayout(rows);
    progress = new GradientBar(this, 4);
    progress->hide();
    b->addWidget(progress);
    status = label(QString(), 11.5, TEXT_2, 500, {.wrap = true, .format = Qt::PlainText, .parent = this});
    status->hide();
    b->addWidget(status);
    buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    run_btn = new GradientButton(button_text, icon_name, this, {.height = 38, .px = 12.5});
    buttons->addWidget(run_btn);
    buttons->addStretch(1);
    b->addLayout(buttons);
    connect(run_btn, &QAbstractButton::clicked, this, [this] { run(); });
}

void Section::busy(bool on, const QString& text) {
    progress->setVisible(on);
    progress->busy(on);
    run_btn->setEnabled(!on);
    if (!text.isEmpty()) {
        status->setText(text);
        status->show();
    }
}

void Section::clear() {
    for (const QPointer<QWidget>& w : results)
        if (w) {
            rows->removeWidget(w);
            w->deleteLater();
            w->hide();
        }
    results.clear();
}

void Section::add(QWidget* widget) {
    rows->addWidget(widget);
    results.append(widget);
}

QWidget* Section::line(const QString& left, const QString& right, std::optional<QColor> colour,
                       const QString& tip) {
    auto* w = new QWidget(this);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);
    row->addWidget(label(left, 12.5, TEXT_2, 500, {.wrap = true, .format = Qt::PlainText, .parent = w}), 1);
    QLabel* value = label(right, 13, colour.value_or(TEXT), 600, {.format = Qt::PlainText, .parent = w});
    value->setFont(num_font(13, 600));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value, 0);
    if (!tip.isEmpty()) w->setToolTip(tip);
    add(w);
    return w;
}

void Section::work(std::function<QVariant()> fn, std::function<void(const QVariant&)> done) {
    if (m_job_running) return;
    m_job_running = true;
    worker = start_job(
        std::move(fn), this,
        [this, done](const QVariant& v) {
            m_job_running = false;
            if (done) done(v);
        },
        [this](const QString& text) {
            m_job_running = false;
            busy(false);
            ctx->toast(text, QStringLiteral("error"));
        });
}

// ---- the page -----------------------------------------------------------------------------------

ToolboxPage::ToolboxPage(Context* ctx, QWidget* parent) : Page(ctx, parent) {}

void ToolboxPage::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const ScrollPage sp = scroll_page(QMargins(30, 26, 30, 30), 16);
    outer->addWidget(sp.area);
    QWidget* content = sp.area->widget();
    sp.layout->addWidget(
        page_header(QStringLiteral("Toolbox"),
                    QStringLiteral("Measure the connection, tune the adapter, fix what is broken "
                                   "and clear what is only taking space."),
                    QStringLiteral("toolbox"))
            .widget);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(16);
    auto* right = new QVBoxLayout;
    right->setSpacing(16);
    connection = new ConnectionSection(ctx, content);
    bufferbloat = new BufferbloatSection(ctx, content);
    dns = new DnsSection(ctx, content);
    adapter = new AdapterSection(ctx, content);
    for (QWidget* w : {static_cast<QWidget*>(connection), static_cast<QWidget*>(bufferbloat),
                       static_cast<QWidget*>(dns), static_cast<QWidget*>(adapter)})
        left->addWidget(w);
    left->addStretch(1);
    fixes = new FixesSection(ctx, content);
    cleaner = new CleanerSection(ctx, content);
    polling = new PollingSection(ctx, content);
    for (QWidget* w :
         {static_cast<QWidget*>(fixes), static_cast<QWidget*>(cleaner), static_cast<QWidget*>(polling)})
        right->addWidget(w);
    right->addStretch(1);
    columns->addLayout(left, 6);
    columns->addLayout(right, 6);
    sp.layout->addLayout(columns);
    sp.layout->addStretch(1);
}

} // namespace zelto
