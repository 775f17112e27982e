/*
 * Shows the sign-in window and turns one of three choices, Discord, Google or guest, into a
 * session record. A provider button starts an OAuthWorker, whose signals come back to the window:
 * status texts are shown, success saves the record and emits authenticated after a short pause,
 * and failure makes the buttons usable again. The guest choice skips the worker and emits at once,
 * without saving. m_authed marks that a choice has succeeded; it blocks further sign-ins and
 * decides whether closing the window counts as leaving without a login.
 */
#include "app/login.h"

#include "app/auth.h"
#include "app/icons.h"
#include "app/session.h"
#include "app/theme.h"
#include "app/widgets/basics.h"
#include "app/widgets/gauges.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zelto {
namespace {

QColor with_alpha(QColor c, int alpha) {
    // The colour comes in by value, so a shared theme colour passed here keeps its own alpha.
    c.setAlpha(alpha);
    return c;
}

QString css_colour(const QColor& c) {
    // Gives #rrggbb for style sheets; any alpha is dropped.
    return c.name(QColor::HexRgb);
}

// The slowly drifting backdrop of soft accent blobs under a vignette; it moves whatever the
// motion setting says.
class Aurora : public QWidget {
public:
    explicit Aurora(QWidget* parent) : QWidget(parent) {
        // The backdrop covers the whole window, so presses must pass through it for the window's
        // own drag handling to get them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            // A step of 0.006 every 33 ms is about 0.18 a second, so one full sine swing takes
            // around 35 seconds.
            m_t += 0.006;
            update();
        });
        timer->start(33);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width(), h = height(), big = std::max(w, h), t = m_t;
        p.fillRect(rect(), theme::BG);
        const QColor accent = theme::accent();
        // Centres are fractions of the width and height, while the radius is a fraction of the
        // longer side: 0.55 of 620 is 341 pixels. Each blob fills the whole widget and fades to
        // nothing at its radius, so no edge shows.
        auto blob = [&](double fx, double fy, double radius) {
            QRadialGradient g(QPointF(fx * w, fy * h), radius * big);
            g.setColorAt(0, with_alpha(accent, 60));
            g.setColorAt(1, with_alpha(accent, 0));
            p.fillRect(rect(), g);
        };
        // The sines and cosines run at different rates, so the blobs drift against each other and
        // not as one group. This one swings between 0.25 and 0.35 of the width, 115 to 161 pixels
        // in a window 460 wide.
        blob(0.3 + 0.05 * std::sin(t), 0.28 + 0.05 * std::cos(0.9 * t), 0.55);
        blob(0.7 + 0.06 * std::cos(0.8 * t), 0.34 + 0.05 * std::sin(1.1 * t), 0.55);
        blob(0.52 + 0.05 * std::sin(1.2 * t), 0.75 + 0.04 * std::cos(t), 0.42);
        // Clear in the middle and darker outwards. At 460 by 620 the radius is 465 and a corner
        // lies about 386 away, so the corners reach roughly 83% of the full 160 alpha.
        QRadialGradient vignette(QPointF(w / 2, h / 2), 0.75 * big);
        vignette.setColorAt(0, QColor(4, 6, 10, 0));
        vignette.setColorAt(1, QColor(4, 6, 10, 160));
        p.fillRect(rect(), vignette);
        p.setPen(QPen(QColor(255, 255, 255, 18), 1));
        p.setBrush(Qt::NoBrush);
        // Moved in by half a pixel so the one-pixel line lies on whole pixels; on the bare edge,
        // half of it would be cut off.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    double m_t = 0.0;
};

class Logo : public QWidget {
public:
    explicit Logo(QWidget* parent) : QWidget(parent) { setFixedSize(84, 84); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 22, 22);
        QLinearGradient base(r.topLeft(), r.bottomRight());
        base.setColorAt(0, QColor("#161A26"));
        base.setColorAt(1, QColor("#0B0D12"));
        p.fillPath(path, base);
        // Runs from the bottom left to the top right, across the base gradient, at a low alpha so
        // the dark base stays visible.
        QLinearGradient tint(r.bottomLeft(), r.topRight());
        tint.setColorAt(0, with_alpha(QColor("#3D5AFE"), 46));
        tint.setColorAt(1, with_alpha(QColor("#B24BF3"), 46));
        p.fillPath(path, tint);
        p.setPen(QPen(with_alpha(theme::accent(), 90), 1));
        p.drawPath(path);
        // The inset of 20 on each side leaves a 44 pixel square for the mark inside the 84 pixel
        // tile.
        icons::draw_mark(p, QRectF(rect()).adjusted(20, 20, -20, -20));
    }
};

class Wordmark : public QWidget {
public:
    explicit Wordmark(QWidget* parent) : QWidget(parent) { setFixedSize(176, 34); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 26 pixel high word sits in a widget of 34, with 4 pixels free above and below.
        icons::draw_wordmark(p, QRectF(0, 4, 176, 26), theme::TEXT);
    }
};

QLabel* text_line(const QString& text, double px, int weight, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(parent);
    // The status line shows what providers and servers answered, the hint a path: never markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(theme::font(px, weight));
    l->setAlignment(Qt::AlignCenter);
    // The transparent background lets the moving backdrop show behind the text.
    l->setStyleSheet(QString("color: %1; background: transparent;").arg(css_colour(colour)));
    return l;
}

} // namespace

LoginWindow::LoginWindow(const QJsonObject& auth_cfg, QWidget* parent) : QWidget(parent), m_cfg(auth_cfg) {
    setWindowTitle(QString("Zelto ") + QChar(0x00B7) + " Sign in");
    setWindowIcon(icons::app_icon());
    // Without a system frame there is no title bar, so the close button made in build and the
    // mouse handlers below stand in for it.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(460, 620);
    build();
    // Needs the widgets from build, as does the hint text below.
    set_idle();
    // With both providers set up none of the branches applies and the hint stays empty.
    const bool discord = is_configured("discord", m_cfg), google = is_configured("google", m_cfg);
    if (!discord && !google)
        m_hint->setText("Sign-in isn't set up yet. The owner adds a Discord or Google client ID in "
                        "%APPDATA%\\Zelto\\auth.json (see AUTH_SETUP.md).");
    else if (!discord)
        m_hint->setText("Discord sign-in isn't configured yet.");
    else if (!google)
        m_hint->setText("Google sign-in isn't configured yet.");
}

LoginWindow::~LoginWindow() {
    // Destroying a QThread that still runs ends the program, and as a child of this window the
    // worker would be deleted with it. It is therefore cut loose: its signals no longer reach the
    // window, it loses its parent, and it deletes itself once it has finished.
    if (m_worker && m_worker->isRunning()) {
        m_worker->disconnect(this);
        m_worker->setParent(nullptr);
        connect(m_worker.data(), &QThread::finished, m_worker.data(), &QObject::deleteLater);
    }
}

void LoginWindow::build() {
    // Kept out of the layout, since it lies under everything else; resizeEvent gives it its size.
    m_aurora = new Aurora(this);
    m_aurora->lower();

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(40, 22, 40, 34);
    col->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->addStretch(1);
    GhostButtonOptions close_opts;
    close_opts.height = 30;
    close_opts.radius = 8;
    close_opts.tone = theme::RED;
    close_opts.fill = false;
    auto* close = new GhostButton("", "close", this, close_opts);
    close->setObjectName("close");
    close->setFixedSize(34, 30);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    top->addWidget(close);
    col->addLayout(top);
    // Together with the stretch near the end of the column this keeps the content centred between
    // the top row and the lowest line.
    col->addStretch(1);

    col->addWidget(new Logo(this), 0, Qt::AlignHCenter);
    col->addSpacing(20);
    col->addWidget(new Wordmark(this), 0, Qt::AlignHCenter);
    col->addSpacing(6);
    col->addWidget(text_line("Sign in to unlock your optimizer", 13.5, 400, theme::TEXT_2, this));
    col->addSpacing(30);

    auto* status_row = new QHBoxLayout;
    status_row->setSpacing(0);
    status_row->addStretch(1);
    m_spinner = new Spinner(20, this);
    m_spinner->hide();
    status_row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    status_row->addSpacing(8);
    m_status = text_line("", 12.5, 600, theme::accent(), this);
    m_status->setWordWrap(true);
    // Keeps the row's height while the text is empty, so the buttons below don't jump when a
    // one-line message appears.
    m_status->setMinimumHeight(18);
    // 380 is the window's 460 less the two side margins of 40; longer messages wrap.
    m_status->setMaximumWidth(380);
    status_row->addWidget(m_status, 0, Qt::AlignVCenter);
    status_row->addStretch(1);
    col->addLayout(status_row);
    col->addSpacing(10);

    GradientButtonOptions d_opts;
    d_opts.height = 48;
    d_opts.px = 14;
    d_opts.stops = {QColor("#5865F2"), QColor("#7C4DFF")};
    d_opts.brand = "discord";
    m_discord = new GradientButton("Continue with Discord", {}, this, d_opts);
    connect(m_discord, &QPushButton::clicked, this, [this] { start("discord"); });
    col->addWidget(m_discord);
    col->addSpacing(12);

    GhostButtonOptions g_opts;
    g_opts.height = 48;
    g_opts.px = 14;
    g_opts.brand = "google";
    m_google = new GhostButton("Continue with Google", {}, this, g_opts);
    connect(m_google, &QPushButton::clicked, this, [this] { start("google"); });
    col->addWidget(m_google);
    col->addSpacing(8);

    m_guest = new QPushButton("Continue as guest", this);
    // The style sheet below selects by this name, so the two must change together.
    m_guest->setObjectName("guest");
    m_guest->setCursor(Qt::PointingHandCursor);
    m_guest->setFlat(true);
    m_guest->setFont(theme::font(13, 600));
    m_guest->setStyleSheet(
        QString("QPushButton#guest { color: %1; background: transparent; border: none; "
                "padding: 8px 12px; }"
                "QPushButton#guest:hover { color: %2; text-decoration: underline; }"
                "QPushButton#guest:disabled { color: %3; }")
            .arg(css_colour(theme::TEXT_3), css_colour(theme::TEXT), css_colour(theme::TEXT_4)));
    connect(m_guest, &QPushButton::clicked, this, &LoginWindow::on_guest);
    col->addWidget(m_guest, 0, Qt::AlignHCenter);
    col->addSpacing(18);

    m_hint = text_line("", 11.5, 400, theme::TEXT_3, this);
    // Both the setup text and the log path can be longer than the fixed window is wide.
    m_hint->setWordWrap(true);
    col->addWidget(m_hint);
    col->addStretch(1);
    col->addWidget(
        text_line(QString("Protected access ") + QChar(0x00B7) + " Your login is verified in your browser",
                  11, 400, theme::TEXT_4, this));
}

QPushButton* LoginWindow::discord_button() const {
    return m_discord;
}
QPushButton* LoginWindow::google_button() const {
    return m_google;
}
QPushButton* LoginWindow::guest_button() const {
    return m_guest;
}

void LoginWindow::set_status(const QString& text, const QColor& colour) {
    // The colour lives in the style sheet, so it is written anew with each status. The worker's
    // progress texts set only the text and keep the colour chosen last.
    m_status->setStyleSheet(QString("color: %1; background: transparent;").arg(css_colour(colour)));
    m_status->setText(text);
}

void LoginWindow::set_idle() {
    // A provider without configuration stays disabled even when idle, while the guest button is
    // available again whatever the configuration.
    m_discord->setEnabled(is_configured("discord", m_cfg));
    m_google->setEnabled(is_configured("google", m_cfg));
    m_guest->setEnabled(true);
    m_spinner->stop();
    m_spinner->hide();
    set_status("", theme::accent());
}

void LoginWindow::start(const QString& provider) {
    // Ignores a second start while a worker runs, and during the pause between a successful
    // sign-in and the authenticated signal.
    if (m_authed || (m_worker && m_worker->isRunning())) return;
    m_discord->setEnabled(false);
    m_google->setEnabled(false);
    // The guest choice is locked as well, so a running sign-in can't be overtaken by a guest
    // session.
    m_guest->setEnabled(false);
    m_spinner->show();
    m_spinner->start();
    set_status("", theme::accent());
    auto* worker = new OAuthWorker(provider, m_cfg, this);
    m_worker = worker;
    // The signals are connected before the worker starts, so an early one isn't lost. The window
    // is the receiver, so the slots run on its thread.
    connect(worker, &OAuthWorker::status, this, [this](const QString& text) { m_status->setText(text); });
    connect(worker, &OAuthWorker::ok, this, &LoginWindow::on_ok);
    connect(worker, &OAuthWorker::fail, this, &LoginWindow::on_fail);
    worker->start();
}

void LoginWindow::on_ok(const QJsonObject& record) {
    set_status("Welcome, " + record.value("name").toString(), theme::GREEN);
    save_session(record);
    // Set before the pause, so closing the window within that half second isn't reported as
    // leaving without a login. The buttons stay disabled, since set_idle isn't called on this
    // path.
    m_authed = true;
    // The pause leaves the welcome text readable. With the window as context, the call is dropped
    // if the window is destroyed first.
    QTimer::singleShot(500, this, [this, record] { emit authenticated(record); });
}

void LoginWindow::on_fail(const QString& message) {
    // Must run before the message is set, because set_idle empties the status line. The hint below
    // replaces whatever the constructor wrote there.
    set_idle();
    set_status(message, theme::RED);
    m_hint->setText("Full details were written to " + log_path());
}

void LoginWindow::on_guest() {
    // Set before the signal, since a receiver may close the window straight away and closeEvent
    // reads this flag.
    m_authed = true;
    emit authenticated(guest_session());
}

void LoginWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!m_authed) emit closed_without_login();
}

void LoginWindow::mousePressEvent(QMouseEvent* event) {
    // Only the top 80 pixels act as the handle. The offset from the window's corner is stored:
    // with the window at 100,100 and a press at 150,120 it is 50,20, so moving the cursor to
    // 300,200 puts the window at 250,180.
    if (event->button() == Qt::LeftButton && event->position().y() < 80)
        m_drag = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void LoginWindow::mouseMoveEvent(QMouseEvent* event) {
    // buttons() gives the buttons held down; button() names none during a move. Without a stored
    // offset the press began below the handle and the window stays put.
    if (m_drag && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - *m_drag);
    QWidget::mouseMoveEvent(event);
}

void LoginWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_drag.reset();
    QWidget::mouseReleaseEvent(event);
}

void LoginWindow::resizeEvent(QResizeEvent* event) {
    // Qt holds back the resize event of a window that isn't shown yet, so m_aurora exists here
    // although the constructor sets the size before build makes it.
    m_aurora->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace zelto
