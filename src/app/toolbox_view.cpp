#include "app/toolbox_view.h"

#include "app/debloat_view/applier.h"
#include "app/main/context.h"
#include "app/pages/frame.h"
#include "app/theme.h"
#include "app/toolbox_view/network.h"
#include "app/toolbox_view/tools.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace zelto {

using namespace theme;

namespace {

// A column of cards. It asks for no more width than its cards need at the least, so the page's two
// columns share the width by their equal stretch alone: a result line that arrives in one card
// never widens its column at the other's cost.
class ColumnLayout : public QVBoxLayout {
public:
    QSize sizeHint() const override { return {minimumSize().width(), QVBoxLayout::sizeHint().height()}; }
};

// A result line's value: on one line where the card has the room, wrapped at its blanks where it
// has not, so a long reading never makes its card, or its column, wider than the page gives it.
class ValueLabel : public WrapLabel {
public:
    using WrapLabel::WrapLabel;
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        const int w =
            QFontMetrics(font()).horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 1;
        return {w, heightForWidth(w)};
    }
};

} // namespace

// ---- the page's body ----------------------------------------------------------------------------

ToolboxBody::ToolboxBody(QWidget* parent) : QWidget(parent) {}

bool ToolboxBody::focusNextPrevChild(bool next) {
    // Qt moves the focus on when the widget that holds it is disabled or hidden; a key press from
    // the user finds it on a widget that can take it.
    QWidget* fw = window()->focusWidget();
    if (fw && isAncestorOf(fw) && (!fw->isEnabled() || !fw->isVisible())) {
        park(fw);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void ToolboxBody::park(QWidget* from) {
    // Its card holds the focus, or else the nearest part around it that can, in the end the body.
    QWidget* at = from->parentWidget();
    QWidget* usable = nullptr;
    while (at && at != this && !(qobject_cast<Card*>(at) && at->isVisible() && at->isEnabled())) {
        if (!usable && at->isVisible() && at->isEnabled()) usable = at;
        at = at->parentWidget();
    }
    if (!at || at == this) at = usable ? usable : this;
    if (m_from) m_from->removeEventFilter(this);
    m_from = from;
    m_parked = at;
    from->installEventFilter(this);
    at->setFocus(Qt::OtherFocusReason);
}

bool ToolboxBody::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_from && (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show)) {
        // Back where the user left it, unless the focus has gone somewhere else meanwhile.
        QWidget* from = m_from;
        if (from->isEnabled() && from->isVisible()) {
            from->removeEventFilter(this);
            m_from = nullptr;
            if (m_parked && window()->focusWidget() == m_parked) from->setFocus(Qt::OtherFocusReason);
            m_parked = nullptr;
        }
    }
    return QWidget::eventFilter(watched, event);
}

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
    rows_box = new QWidget(this);
    rows = new QVBoxLayout(rows_box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    b->addWidget(rows_box);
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
    // While the tool runs, the results it cleared keep their room (the layout has not yet taken
    // them away when the run starts), so the page below does not move up under the user's view
    // and back down when the new results come.
    rows_box->setMinimumHeight(on ? rows_box->height() : 0);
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
    auto* value = new ValueLabel(right, w);
    value->setTextFormat(Qt::PlainText);
    value->setFont(num_font(13, 600));
    value->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    value->setSizePolicy(policy);
    set_label_color(value, colour.value_or(TEXT));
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
    body = new ToolboxBody(sp.area->widget());
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(16);
    sp.layout->addWidget(body);
    content->addWidget(
        page_header(QStringLiteral("Toolbox"),
                    QStringLiteral("Measure the connection, tune the adapter, fix what is broken "
                                   "and clear what is only taking space."),
                    QStringLiteral("toolbox"))
            .widget);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    auto* left = new ColumnLayout;
    left->setSpacing(16);
    auto* right = new ColumnLayout;
    right->setSpacing(16);
    connection = new ConnectionSection(ctx, body);
    bufferbloat = new BufferbloatSection(ctx, body);
    dns = new DnsSection(ctx, body);
    adapter = new AdapterSection(ctx, body);
    for (QWidget* w : {static_cast<QWidget*>(connection), static_cast<QWidget*>(bufferbloat),
                       static_cast<QWidget*>(dns), static_cast<QWidget*>(adapter)})
        left->addWidget(w);
    left->addStretch(1);
    fixes = new FixesSection(ctx, body);
    cleaner = new CleanerSection(ctx, body);
    polling = new PollingSection(ctx, body);
    for (QWidget* w :
         {static_cast<QWidget*>(fixes), static_cast<QWidget*>(cleaner), static_cast<QWidget*>(polling)})
        right->addWidget(w);
    right->addStretch(1);
    columns->addLayout(left, 6);
    columns->addLayout(right, 6);
    content->addLayout(columns);
    sp.layout->addStretch(1);
}

} // namespace zelto
