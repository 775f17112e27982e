/*
 * Puts two kinds of child widget over a window: a dialog that dims it and blocks its caller for an
 * answer, and short messages stacked in a corner. The dialog builds its card in the constructor,
 * then exec() shows it and runs a local event loop; a button or Escape goes through finish(),
 * which writes the answer into exec()'s frame and ends that loop. Toasts keep no shared list: each
 * finds its siblings among the host's children, and serial order decides both who is dropped and
 * how high each one stands.
 */
#include "app/widgets/modal.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "app/icons.h"
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"

namespace zelto {

using namespace theme;

namespace {

// Every toast takes the next number, so a higher one is newer.
quint64 next_serial = 0;

struct ToastKind {
    QColor color;
    QString icon;
};

// The match is exact and case-sensitive, so "Warn" gets the accent colour and the info icon like
// an unknown word.
ToastKind toast_kind(const QString& kind) {
    if (kind == QLatin1String("ok")) return {GREEN, QStringLiteral("checkcircle")};
    if (kind == QLatin1String("warn")) return {AMBER, QStringLiteral("alert")};
    if (kind == QLatin1String("error")) return {RED, QStringLiteral("alert")};
    return {accent(), QStringLiteral("info")};
}

// The button is created without a parent; it gets one when the row it is added to joins the card's
// layout.
QAbstractButton* dialog_button(const QString& text, const QString& kind) {
    QAbstractButton* b;
    if (kind == QLatin1String("primary"))
        b = new GradientButton(text, {}, nullptr, {.height = 40, .glow = false});
    else if (kind == QLatin1String("danger"))
        b = new GhostButton(text, {}, nullptr, {.height = 40, .tone = RED});
    else
        b = new GhostButton(text, {}, nullptr, {.height = 40});
    b->setMinimumWidth(110);
    return b;
}

} // namespace

// ---- Modal --------------------------------------------------------------------------------------

ModalButtons Modal::default_buttons() {
    return {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
            {QStringLiteral("OK"), QStringLiteral("primary")}};
}

Modal::Modal(QWidget* host, const QString& title, const QString& body, const ModalButtons& buttons,
             const ModalOptions& o)
    : QWidget(host ? host->window() : nullptr), m_host(host ? host->window() : nullptr) {
    // Needed for exec() to give the dialog itself the focus, so Escape reaches keyPressEvent()
    // before any button is clicked.
    setFocusPolicy(Qt::StrongFocus);
    // Clicks outside the card end nowhere: not here and not in the window behind.
    setAttribute(Qt::WA_NoMousePropagation);
    if (m_host) {
        setGeometry(m_host->rect());
        // The dialog is a plain child that no layout resizes, so it watches the window for resizes
        // and follows them in eventFilter().
        m_host->installEventFilter(this);
    }

    m_card = new Card(this, {.radius = 20,
                             .padding = QMargins(26, 24, 26, 22),
                             .spacing = 14,
                             .glow = accent(),
                             .glow_at = QStringLiteral("tr"),
                             .glow_alpha = 55,
                             .accent = true});
    m_card->setFixedWidth(o.width);
    QVBoxLayout* body_layout = m_card->body();

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new IconBadge(o.icon_name, 40, {o.icon_color, o.icon_color}), 0, Qt::AlignTop);
    head->addWidget(label(title, 18, TEXT, 700, {.display = true, .wrap = true, .format = Qt::PlainText}), 1);
    body_layout->addLayout(head);

    if (!body.isEmpty())
        body_layout->addWidget(label(body, 13, TEXT_2, 400, {.wrap = true, .format = Qt::RichText}));

    for (const auto& [text, colour] : o.bullets) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new Dot(colour), 0, Qt::AlignTop);
        // Top-aligned only: a horizontal alignment would keep the text from taking the rest of the row.
        QLabel* line =
            label(text, 12.5, QColor(0xC9, 0xCE, 0xDA), 400, {.wrap = true, .format = Qt::RichText});
        line->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        row->addWidget(line, 1, Qt::AlignTop);
        body_layout->addLayout(row);
    }

    if (o.extra) body_layout->addWidget(o.extra);

    body_layout->addSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch();
    for (int i = 0; i < buttons.size(); ++i) {
        QAbstractButton* b = dialog_button(buttons[i].first, buttons[i].second);
        // The index is captured by value and becomes exec()'s result: with the default buttons,
        // Cancel gives 0 and OK gives 1.
        connect(b, &QAbstractButton::clicked, this, [this, i] { finish(i); });
        row->addWidget(b);
        m_buttons.append(b);
    }
    body_layout->addLayout(row);

    // Comes after all the content is in, because the card's height is worked out from it.
    place_card();
    m_dim_anim = anim(
        this,
        [this](const QVariant& v) {
            m_dim = v.toDouble();
            update();
        },
        160);
    hide();
}

Modal::~Modal() {
    // Gone while exec() waits (its window was closed): let the wait end with no answer.
    if (m_loop) m_loop->exit();
    // The host is held in a QPointer, so it reads null here once the window itself is gone.
    if (m_host) m_host->removeEventFilter(this);
}

std::optional<int> Modal::exec() {
    std::optional<int> result;
    // A second call, or a dialog built without a host, returns nothing without showing or waiting.
    if (m_shown || !m_host) return result;
    m_shown = true;

    QEventLoop loop;
    QPointer<Modal> self(this);
    // Quitting the program ends the wait (with no answer) however the quit is asked for.
    connect(qApp, &QCoreApplication::aboutToQuit, &loop, [&loop] { loop.exit(); });
    // Both pointers refer to locals of this call. finish() works only while they are set, so they
    // must be cleared before this frame ends.
    m_loop = &loop;
    m_result = &result;

    // The keyboard focus goes back where the dialog found it, so a key pressed after the dialog
    // reaches what the user left it on rather than the next control of the window.
    const QPointer<QWidget> before = m_host->focusWidget();
    setGeometry(m_host->rect());
    place_card();
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    m_dim_anim->setStartValue(0.0);
    m_dim_anim->setEndValue(1.0);
    m_dim_anim->start();

    // With the application object already being torn down no quit signal would come to end the
    // loop, so the wait is skipped and the answer stays empty.
    if (!QCoreApplication::closingDown()) loop.exec();

    if (!self) return result; // the dialog went with its window; nothing of it is left to touch
    m_loop = nullptr;
    m_result = nullptr;
    if (m_host) m_host->removeEventFilter(this);
    // Done before hide(), since hiding a widget that holds the focus makes Qt pass it to another
    // one. Focus that has already moved outside the dialog is left alone.
    if (QWidget* fw = m_host ? m_host->focusWidget() : nullptr; fw && (fw == this || isAncestorOf(fw))) {
        if (before && before != this && !isAncestorOf(before) && before->isVisible() && before->isEnabled())
            before->setFocus(Qt::OtherFocusReason);
        else
            fw->clearFocus(); // (what it had is gone: no focus rather than whatever comes next)
    }
    hide();
    deleteLater();
    return result;
}

std::optional<int> Modal::ask(QWidget* host, const QString& title, const QString& body,
                              const ModalButtons& buttons, const ModalOptions& options) {
    if (!host) return std::nullopt;
    return (new Modal(host, title, body, buttons, options))->exec();
}

void Modal::finish(std::optional<int> result) {
    // Without a waiting exec() there is no loop to end and nowhere to write, so the call does
    // nothing.
    if (!m_loop) return;
    if (m_result) *m_result = result;
    m_loop->exit();
}

void Modal::place_card() {
    if (!m_host) return;
    const int w = m_card->maximumWidth(); // fixed at build
    int h = m_card->hasHeightForWidth() ? m_card->heightForWidth(w) : -1;
    // A layout that can't tell its height for a width gives -1 or 0; the size hint then stands in.
    if (h <= 0) h = m_card->sizeHint().height();
    const int left = (m_host->width() - w) / 2;
    // Sits 10 px above the centre but at least 20 px from the top: in a window 700 high, a card of
    // 300 goes to 190, while one of 680 would come to 0 and is put at 20.
    const int top = std::max(20, (m_host->height() - h) / 2 - 10);
    m_card->setGeometry(left, top, w, h);
}

bool Modal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(m_host->rect());
        place_card();
    }
    // The resize is only observed, so the window still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void Modal::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) finish(std::nullopt);
    // Every key that reaches the dialog stays here, so none reaches the window behind.
    event->accept();
}

void Modal::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(4, 6, 10, int(175 * m_dim)));
    const QRectF c = m_card->geometry();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, int(14 * m_dim)));
    // Five faint rectangles overlap, so the shadow is darkest next to the card and fades outwards.
    // Each is shifted 6 px down: at i = 10 it reaches 4 px above the card and 16 px below. The
    // card is a child widget and paints over the middle.
    for (int i = 10; i >= 2; i -= 2) {
        const QRectF r = c.adjusted(-i, -(i - 6), i, i + 6);
        p.drawRoundedRect(r, 20 + i, 20 + i);
    }
}

// ---- Toast --------------------------------------------------------------------------------------

Toast::Toast(QWidget* host, const QString& text, const QString& kind)
    : QWidget(host), m_host(host), m_text(text), m_kind(kind), m_serial(++next_serial) {
    // standing() returns a copy, so dismissing inside the loop is fine. It already finds this
    // toast as a child of the host, hence the check against this.
    for (Toast* t : standing(host))
        if (t != this && t->m_text == text) t->dismiss();
    QList<Toast*> left = standing(host);
    left.removeAll(this);
    // Leaves room for the new toast: with three others standing, the oldest goes and two stay.
    while (left.size() > LIMIT - 1)
        left.takeFirst()->dismiss();

    const ToastKind k = toast_kind(kind);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 18, 12);
    row->setSpacing(10);
    row->addWidget(new icons::Icon(k.icon, k.color, 18));
    // A path or an address in the text may break after its separators, so a long one wraps in
    // place of running out of the toast.
    QString shown = text;
    static const QRegularExpression separators(QStringLiteral("([\\\\/])(?=\\S)"));
    // Puts a zero-width space after each separator followed by a non-space: "a/b/" can break after
    // the first slash, and the last gets none. Only the shown copy changes; m_text keeps the
    // original for the duplicate check.
    shown.replace(separators, QStringLiteral("\\1\u200B"));
    QLabel* message = label(shown, 13, TEXT, 500, {.wrap = true, .format = Qt::PlainText});
    message->setFixedWidth(TEXT_WIDTH);
    // Reserves the wrapped text's full height at this width, so adjustSize() makes the toast tall
    // enough for every line.
    message->setMinimumHeight(message->heightForWidth(TEXT_WIDTH));
    row->addWidget(message);
    adjustSize();

    m_life = new QTimer(this);
    m_life->setSingleShot(true);
    m_life->setInterval(LIFETIME_MS);
    connect(m_life, &QTimer::timeout, this, &Toast::dismiss);

    m_slide = anim(
        this,
        [this](const QVariant& v) {
            if (m_closing) return;
            // Worked out anew at each step, so a toast still sliding in follows the stack when an
            // older one goes. The offset runs from 20 px below the place at 0, through 10 at 0.5,
            // to none at 1.
            const QPoint at = resting_place();
            move(at.x(), at.y() + int(std::lround(20 * (1.0 - v.toDouble()))));
        },
        260);

    const QPoint at = resting_place();
    // Set before show(), so the toast first appears where the slide begins.
    move(at.x(), at.y() + 20);
    show();
    raise();
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    m_slide->start();
    m_life->start();
}

QList<Toast*> Toast::standing(const QWidget* host) {
    QList<Toast*> out;
    if (!host) return out;
    for (Toast* t : host->findChildren<Toast*>(Qt::FindDirectChildrenOnly))
        if (!t->m_closing) out.append(t);
    // The order of the host's children can't serve as age, since raise() changes it; the serial
    // can.
    std::sort(out.begin(), out.end(),
              [](const Toast* a, const Toast* b) { return a->m_serial < b->m_serial; });
    return out;
}

// Stacks upwards from the bottom margin over the older toasts. In a host 800 high the first
// toast's bottom edge is at 778; if it is 44 high, the next one's is at 778 - (44 + 10) = 724.
QPoint Toast::resting_place() const {
    if (!m_host) return pos();
    int bottom = m_host->height() - MARGIN;
    for (const Toast* t : standing(m_host))
        if (t != this && t->m_serial < m_serial) bottom -= t->height() + GAP;
    return QPoint(m_host->width() - width() - 24, bottom - height());
}

void Toast::dismiss() {
    if (m_closing) return;
    // Set before the others are moved: standing() then leaves this toast out, so they close up
    // over its place. It also makes a repeated call harmless.
    m_closing = true;
    m_slide->stop();
    m_life->stop();
    hide();
    for (Toast* t : standing(m_host))
        t->move(t->resting_place());
    deleteLater();
}

void Toast::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(LINE_STRONG, 1.0));
    p.setBrush(CARD_2);
    // The half-pixel inset centres the 1 px outline on whole pixels, keeping it sharp and inside
    // the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace zelto
