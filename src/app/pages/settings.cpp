/*
 * Builds the Settings page as one scrolling column of cards and keeps its controls in step with
 * the stored settings and with Windows. build() makes the cards and fills the rows and swatch
 * lists, through which the later handlers find their widgets. Picking a colour or a leftovers
 * period writes to ctx->settings, and the appearance choices then have the Context apply the new
 * look. The engine version and the logon task live outside the page, so they are read again when
 * it comes into view: showEvent() or a window state change calls became_visible(), which arms
 * m_check_task, and the viewport's next paint, seen in eventFilter(), queues
 * sync_startup_switch().
 */
#include "app/pages/settings.h"

#include "app/config.h"
#include "app/engine.h"
#include "app/history.h"
#include "app/icons.h"
#include "app/logon.h"
#include "app/main/context.h"
#include "app/main/window.h"
#include "app/pages/frame.h"
#include "app/pages/setting_row.h"
#include "app/theme.h"
#include "app/version.h"
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace zelto {

namespace {

// general_changed() compares against this key and the switch is looked up in rows by it, so it has
// to stay equal to the literal in the TEXTS table of build_general().
const QString START_KEY = QStringLiteral("start_with_windows");

// A group card's rows, each after a thin line from the second on.
class Group {
public:
    // The card is borrowed, not owned: a Group lives only as long as the build function using it,
    // while the card goes on to the page's layout.
    explicit Group(Card* card) : m_card(card) {}
    Card* card() const { return m_card; }
    void add(QWidget* row) {
        rule();
        m_card->body()->addWidget(row);
    }
    void add(QLayout* row) {
        rule();
        m_card->body()->addLayout(row);
    }

private:
    void rule() {
        // The count is tested before it is raised, so the first row gets no line and each later
        // one gets a line above it: three rows have two lines between them.
        if (m_rows++ > 0) m_card->body()->addWidget(hline());
    }
    Card* m_card;
    int m_rows = 0;
};

// A title over its wrapped description, the left side of a row.
QVBoxLayout* text_block(const QString& title, const QString& desc, const QColor& title_color = theme::TEXT) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(label(title, 13.5, title_color, 600, {.format = Qt::PlainText}));
    column->addWidget(label(desc, 11.5, theme::TEXT_3, 400, {.wrap = true, .format = Qt::PlainText}));
    return column;
}

// Capitalises the first letter and lowers the rest, so "abC" becomes "Abc". A single letter works
// too, because mid(1) is then empty.
QString provider_name(const QString& provider) {
    if (provider.isEmpty()) return {};
    return provider.left(1).toUpper() + provider.mid(1).toLower();
}

GhostButton* small_ghost(const QString& text, const QString& icon_name,
                         std::optional<QColor> tone = std::nullopt) {
    return new GhostButton(text, icon_name, nullptr, {.height = 34, .radius = 9, .px = 12.5, .tone = tone});
}

} // namespace

// ---- Swatch -------------------------------------------------------------------------------------

Swatch::Swatch(const QString& key, const QString& title, const Colors& colors, bool selected, QWidget* parent)
    : QWidget(parent), m_key(key), m_title(title), m_colors(colors), m_selected(selected) {
    // paintEvent() places the panel, the bar and the check mark with fixed insets that fit this
    // size, so a change here needs those numbers looked at as well.
    setFixedSize(88, 50);
    setCursor(Qt::PointingHandCursor);
    setToolTip(title);
}

// update() only schedules a paint, so changing the colours and the selection in one handler does
// not paint the swatch twice.
void Swatch::set_colors(const Colors& colors) {
    m_colors = colors;
    update();
}

void Swatch::set_selected(bool on) {
    m_selected = on;
    update();
}

// The swatch does not select itself. It reports its key, and the page's pick handler then sets the
// selection on the whole row, which keeps two swatches from being marked at once.
void Swatch::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked(m_key);
}

void Swatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset leaves room for the outline: a pen 1.5 wide is centred on the path and
    // reaches 0.75 pixels outside it.
    const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath frame;
    frame.addRoundedRect(outer, 6, 6);
    p.fillPath(frame, m_colors[0]);

    // The clip keeps the panel and the bar inside the rounded frame. It has to be dropped again
    // before the outline is drawn, or the outer half of that line would be cut away.
    p.save();
    p.setClipPath(frame);
    const QRectF inner = outer.adjusted(8, 10, -8, -8);
    QPainterPath panel;
    panel.addRoundedRect(inner, 4, 4);
    p.fillPath(panel, m_colors[1]);
    // With the 88 by 50 widget, outer is 86 by 48 and inner 70 by 30, so the bar is 35 wide and 6
    // high, 6 in from the panel's left edge and centred on its height.
    const QRectF bar(inner.left() + 6, inner.center().y() - 3, inner.width() / 2, 6);
    QPainterPath accent_bar;
    accent_bar.addRoundedRect(bar, 3, 3);
    p.fillPath(accent_bar, m_colors[2]);
    p.restore();

    p.setPen(QPen(m_selected ? m_colors[2] : theme::LINE_STRONG, m_selected ? 1.5 : 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
    // The check mark is 14 pixels square and starts 19 from the right edge, which leaves 5 pixels
    // between it and the frame.
    if (m_selected)
        icons::draw(p, QStringLiteral("check"), QRectF(outer.right() - 19, outer.top() + 4, 14, 14),
                    m_colors[2], 2.6);
}

// ---- Avatar -------------------------------------------------------------------------------------

Avatar::Avatar(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
}

// The text shows only while no picture is set, because paintEvent() prefers the picture.
void Avatar::set_initial(const QString& text) {
    m_initial = text;
    update();
}

// Setting a null pixmap brings the initials back, since paintEvent() decides by isNull() each time
// it draws.
void Avatar::set_pixmap(const QPixmap& picture) {
    m_picture = picture;
    update();
}

void Avatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    const QRectF circle = QRectF(0, 0, side, side).adjusted(1, 1, -1, -1);
    if (!m_picture.isNull()) {
        draw_round_picture(p, m_picture, circle);
        // A faint white ring marks the edge of the picture, so that a dark one still stands out
        // from the card.
        p.setPen(QPen(QColor(255, 255, 255, 30), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(theme::accent());
    p.drawEllipse(circle);
    // Counting code points rather than QChars makes a character stored as a surrogate pair count
    // as one. At a height of 54 a single character is drawn at size 22.68 and a longer text at
    // 19.44, so that two initials still fit the circle.
    const bool one = m_initial.toUcs4().size() <= 1;
    p.setFont(theme::font(height() * (one ? 0.42 : 0.36), 700, {.display = true}));
    p.setPen(Qt::white);
    p.drawText(circle, Qt::AlignCenter, m_initial);
}

// ---- the leftovers choice -----------------------------------------------------------------------

int quarantine_choice(const QJsonValue& stored) {
    // Only a number that equals one of the choices is accepted: 30 gives 30, while 45, 30.5, the
    // text "30" and a missing value all give 14. Comparing as double keeps 30.5 from being cut
    // down to 30.
    if (stored.isDouble()) {
        const double days = stored.toDouble();
        for (int choice : QUARANTINE_CHOICES)
            if (days == choice) return choice;
    }
    return QUARANTINE_DEFAULT;
}

// ---- SettingsPage -------------------------------------------------------------------------------

SettingsPage::SettingsPage(Context* context, QWidget* parent) : Page(context, parent) {}

// The constructor creates no widgets, so until this has run the member pointers are null and rows
// is empty. That is why show_engine_version() and became_visible() test their pointers, and why
// sync_startup_switch() calls ensure_built() first.
void SettingsPage::build() {
    auto* own = new QVBoxLayout(this);
    own->setContentsMargins(0, 0, 0, 0);
    auto [area, layout] = scroll_page(QMargins(30, 26, 30, 30), 18);
    own->addWidget(area);
    // The cards are drawn inside the scroll area's viewport, so its paint events do not reach this
    // widget's own handlers. The event filter is what lets eventFilter() see them.
    m_viewport = area->viewport();
    m_viewport->installEventFilter(this);
    layout->addWidget(page_header(QStringLiteral("Settings"),
                                  QStringLiteral("How Zelto behaves and how it looks."),
                                  QStringLiteral("cog"))
                          .widget);
    // The choice between the two cards is made once, when the page is built. Both variants set
    // m_avatar and name their label account_name, so other code can find them in either case.
    m_account = ctx->is_guest() ? build_guest() : build_account();
    layout->addWidget(m_account);
    layout->addWidget(build_general());
    layout->addWidget(build_appearance());
    layout->addWidget(build_always_on());
    layout->addWidget(build_about());
    layout->addStretch(1);
}

// Each session field may be missing, as a missing key reads as an empty string. An empty name
// shows "Signed in", an empty detail "Local session", an empty provider gives no chip, and an
// empty avatar leaves the initials in place.
QWidget* SettingsPage::build_account() {
    const QJsonObject& session = ctx->session;
    const QString name = session.value(QStringLiteral("name")).toString();
    const QString provider = session.value(QStringLiteral("provider")).toString();
    const QString detail = session.value(QStringLiteral("detail")).toString();

    Card* card = panel();
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    m_avatar = new Avatar(54);
    m_avatar->set_initial(initials(name));
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* name_row = new QHBoxLayout;
    name_row->setSpacing(10);
    // The name comes from the session, so it is set as plain text: a "<b>" in it is shown as typed
    // instead of being read as markup. The detail label below does the same.
    auto* name_label = label(name.isEmpty() ? QStringLiteral("Signed in") : name, 17, theme::TEXT, 700,
                             {.display = true, .format = Qt::PlainText});
    name_label->setObjectName(QStringLiteral("account_name"));
    name_row->addWidget(name_label);
    if (!provider.isEmpty()) {
        auto* chip = new Chip(provider_name(provider));
        chip->setObjectName(QStringLiteral("account_provider"));
        name_row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    name_row->addStretch(1);
    column->addLayout(name_row);
    auto* detail_label = label(detail.isEmpty() ? QStringLiteral("Local session") : detail, 12.5,
                               theme::TEXT_3, 400, {.format = Qt::PlainText});
    detail_label->setObjectName(QStringLiteral("account_detail"));
    column->addWidget(detail_label);
    row->addLayout(column, 1);

    auto* sign_out = small_ghost(QStringLiteral("Sign out"), QStringLiteral("signout"), theme::ALARM);
    connect(sign_out, &QPushButton::clicked, this, [this] { ctx->sign_out(); });
    row->addWidget(sign_out, 0, Qt::AlignVCenter);
    card->body()->addLayout(row);

    const QString picture = session.value(QStringLiteral("avatar")).toString();
    if (!picture.isEmpty()) {
        // The callback may run after the page is gone. A QPointer turns null when the avatar is
        // deleted, so a late picture is dropped instead of being written to a dead widget. Until a
        // picture arrives the initials stay visible.
        QPointer<Avatar> target(m_avatar);
        ctx->load_avatar(picture, [target](const QPixmap& pixmap) {
            if (target) target->set_pixmap(pixmap);
        });
    }
    return card;
}

QWidget* SettingsPage::build_guest() {
    Card* card = panel();
    card->set_accent(true);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    m_avatar = new Avatar(54);
    m_avatar->set_initial(QStringLiteral("G"));
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* name_label = label(QStringLiteral("Guest"), 17, theme::TEXT, 700, {.display = true});
    name_label->setObjectName(QStringLiteral("account_name"));
    column->addWidget(name_label);
    column->addWidget(label(
        QStringLiteral("You're looking around without an account. Sign in to use any feature. It's free."),
        12.5, theme::TEXT_2, 400, {.wrap = true, .format = Qt::PlainText}));
    row->addLayout(column, 1);
    auto* sign_in = new GradientButton(QStringLiteral("Sign in"), QStringLiteral("user"), nullptr,
                                       {.height = 38, .radius = 10, .px = 13});
    sign_in->setObjectName(QStringLiteral("sign_in"));
    // Signing out of the guest session restarts into the sign-in window.
    connect(sign_in, &QPushButton::clicked, this, [this] { ctx->sign_out(); });
    row->addWidget(sign_in, 0, Qt::AlignVCenter);
    card->body()->addLayout(row);
    return card;
}

QWidget* SettingsPage::build_general() {
    Group group(panel(QStringLiteral("General"), QStringLiteral("home")));
    struct RowText {
        const char* key;
        const char* title;
        const char* desc;
    };
    // The order here is the order on the page. Each key serves both as the settings key of its row
    // and as its key in rows, and the texts are decoded as UTF-8 when the rows are made.
    static const RowText TEXTS[] = {
        {"close_to_tray", "Keep running in the system tray",
         "Closing the window minimises Zelto to the tray instead of quitting. Recommended."},
        {"minimize_to_tray", "Minimise to tray", "The minimise button sends Zelto to the tray."},
        {"start_with_windows", "Start with Windows", "Launch Zelto automatically when you sign in."},
        {"launch_minimized", "Launch minimised", "Start hidden in the tray, out of your way."},
        {"tray_notifications", "Tray notifications",
         "Show a balloon when Zelto keeps running in the tray or finishes a task."},
    };
    // All these rows report to general_changed(), which acts on the start-with-Windows key alone;
    // for the others it returns at once.
    for (const RowText& t : TEXTS) {
        auto* row =
            new SettingRow(QString::fromUtf8(t.key), QString::fromUtf8(t.title), QString::fromUtf8(t.desc),
                           ctx->settings, [this](const QString& key, bool on) { general_changed(key, on); });
        rows.insert(row->key(), row);
        group.add(row);
    }

    auto* leftovers = new QHBoxLayout;
    leftovers->setSpacing(18);
    leftovers->addLayout(
        text_block(QStringLiteral("Keep uninstall leftovers"),
                   QStringLiteral("How long Zelto keeps what it moved out of the way, so you can put "
                                  "it back. After that it is deleted.")),
        1);
    m_leftovers = new Combo;
    // Each item carries its number of days as data. Both the preselection and the stored value go
    // through that data, so the wording of the item can change without touching what is saved.
    for (int days : QUARANTINE_CHOICES)
        m_leftovers->addItem(QStringLiteral("%1 days").arg(days), days);
    m_leftovers->fit(120);
    // quarantine_choice() returns only values that are in QUARANTINE_CHOICES, its default of 14
    // included, so findData() finds a row here even when the stored value is unknown or absent.
    m_leftovers->setCurrentIndex(
        m_leftovers->findData(quarantine_choice(ctx->settings.get("quarantine_days"))));
    // Only a choice of the user stores: an unknown stored value stays until then.
    connect(m_leftovers, &QComboBox::activated, this, [this](int index) {
        ctx->settings.set(QStringLiteral("quarantine_days"), m_leftovers->itemData(index).toInt());
    });
    leftovers->addWidget(m_leftovers, 0, Qt::AlignVCenter);
    group.add(leftovers);
    return group.card();
}

QWidget* SettingsPage::build_appearance() {
    Group group(panel(QStringLiteral("Appearance"), QStringLiteral("palette")));
    group.add(
        label(QStringLiteral("Every change here applies the moment you pick it."), 12.5, theme::TEXT_2, 400));

    // A stored key that matches no entry leaves every swatch of that row unselected; nothing is
    // corrected or written back here.
    const QString accent_key = ctx->settings.text(QStringLiteral("accent"));
    const QString surface_key = ctx->settings.text(QStringLiteral("surface"));

    auto* accents = new QVBoxLayout;
    accents->setSpacing(10);
    accents->addLayout(
        text_block(QStringLiteral("Accent"),
                   QStringLiteral("The colour that means 'you can press this'. Green, orange and red "
                                  "never change, because they mean something.")));
    auto* accent_row = new QHBoxLayout;
    accent_row->setSpacing(10);
    // Each swatch previews the result of picking it: the surface and panel in use now, with the
    // accent it offers. pick_surface() therefore has to recolour these swatches when the surface
    // changes.
    for (const theme::Accent& a : theme::ACCENTS) {
        auto* swatch = new Swatch(a.key, a.label, {theme::BG, theme::CARD_2, a.color}, a.key == accent_key);
        connect(swatch, &Swatch::clicked, this, &SettingsPage::pick_accent);
        accent_swatches << swatch;
        accent_row->addWidget(swatch);
    }
    accent_row->addStretch(1);
    accents->addLayout(accent_row);
    group.add(accents);

    auto* surfaces = new QVBoxLayout;
    surfaces->setSpacing(10);
    surfaces->addLayout(
        text_block(QStringLiteral("Surface"), QStringLiteral("How dark the window and its panels are.")));
    auto* surface_row = new QHBoxLayout;
    surface_row->setSpacing(10);
    // The other way round, these show their own surface and panel with the accent in use now, so
    // pick_accent() refreshes their third colour.
    for (const theme::Surface& s : theme::SURFACES) {
        auto* swatch = new Swatch(s.key, s.label, {s.BG, s.CARD_2, theme::accent()}, s.key == surface_key);
        connect(swatch, &Swatch::clicked, this, &SettingsPage::pick_surface);
        surface_swatches << swatch;
        surface_row->addWidget(swatch);
    }
    surface_row->addStretch(1);
    surfaces->addLayout(surface_row);
    group.add(surfaces);

    // This row is added to rows like the General ones, but its callback re-applies the appearance
    // instead of going through general_changed(), and it needs neither the key nor the new state
    // for that.
    auto* motion =
        new SettingRow(QStringLiteral("motion"), QStringLiteral("Animations"),
                       QStringLiteral("Hover fades, sweeping gauges and the progress shimmer. Turn them off "
                                      "for an instant interface."),
                       ctx->settings, [this](const QString&, bool) { ctx->apply_appearance(); });
    rows.insert(motion->key(), motion);
    group.add(motion);
    return group.card();
}

QWidget* SettingsPage::build_always_on() {
    Group group(panel(QStringLiteral("Always on"), QStringLiteral("shieldcheck")));
    group.add(
        label(QStringLiteral("These are not settings. They are how Zelto works."), 12.5, theme::TEXT_2, 400));
    struct Fact {
        const char* title;
        const char* desc;
    };
    static const Fact FACTS[] = {
        {"Zelto's own backup of every change", "Every value is saved before it is changed, so Recovery can "
                                               "put it back. A Windows restore point is made "
                                               "too, unless you switch that off on the Recovery page."},
        {"Confirmation before anything is applied", "The costs of the run are shown and have to be accepted "
                                                    "first. Nothing is ever changed by a single click."},
        {"Live statistics",
         "The dashboard samples this machine continuously. A frozen dashboard is worse than no dashboard."},
    };
    // The icon is aligned to the top so that it stays beside the title when the description wraps
    // over several lines. The rows have no control and are not added to rows.
    for (const Fact& f : FACTS) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new icons::Icon(QStringLiteral("checkcircle"), theme::GREEN, 18), 0, Qt::AlignTop);
        row->addLayout(text_block(QString::fromUtf8(f.title), QString::fromUtf8(f.desc), theme::TEXT_2), 1);
        group.add(row);
    }
    return group.card();
}

QWidget* SettingsPage::build_about() {
    Group group(panel(QStringLiteral("About"), QStringLiteral("info")));
    // Returns the value label so the caller can give it an object name or keep it for later
    // updates. It holds group by reference, so it must not be used after this function returns.
    auto fact = [&](const QString& name, const QString& value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(label(name, 12.5, theme::TEXT_3, 600));
        row->addStretch(1);
        auto* value_label = label(value, 12.5, theme::TEXT_2, 500, {.format = Qt::PlainText});
        // The value can be selected with the mouse, so that a folder path or the version can be
        // copied from the page.
        value_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value_label);
        group.add(row);
        return value_label;
    };
    fact(QStringLiteral("Version"), QStringLiteral("Zelto ") + QString::fromLatin1(APP_VERSION))
        ->setObjectName(QStringLiteral("about_version"));
    // The row starts empty and m_engine has to be set before show_engine_version() is called,
    // because that method returns without doing anything while the pointer is null.
    m_engine = fact(QStringLiteral("Engine"), {});
    m_engine->setObjectName(QStringLiteral("about_engine"));
    show_engine_version();
    // This is read once while the page is built, which is enough because a running process does
    // not gain or lose administrator rights.
    fact(QStringLiteral("Administrator"), is_admin() ? QStringLiteral("Running as administrator")
                                                     : QStringLiteral("No, Windows asks when needed"))
        ->setObjectName(QStringLiteral("about_admin"));
    fact(QStringLiteral("App data"), DIR())->setObjectName(QStringLiteral("about_app_data"));
    fact(QStringLiteral("Backups"), DATA_DIR())->setObjectName(QStringLiteral("about_backups"));

    // The sentence takes all the spare width and wraps, while the buttons keep their own size at
    // the right. Like fact, this lambda refers to the local group.
    auto link_row = [&](const QString& sentence, const QList<GhostButton*>& buttons) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(label(sentence, 12.5, theme::TEXT_2, 400, {.wrap = true}), 1);
        for (GhostButton* b : buttons)
            row->addWidget(b, 0, Qt::AlignVCenter);
        group.add(row);
    };
    auto* updates = small_ghost(QStringLiteral("Check for updates"), QStringLiteral("download"));
    // The window pointer is tested at the moment of the click, so a Context without a window makes
    // the button do nothing.
    connect(updates, &QPushButton::clicked, this, [this] {
        if (ctx->window) ctx->window->check_for_updates(true);
    });
    link_row(QStringLiteral("Zelto updates itself: it asks when a new version is out."), {updates});
    auto* notes = small_ghost(QStringLiteral("What's new"), QStringLiteral("news"));
    connect(notes, &QPushButton::clicked, this, [this] { ctx->whats_new(true); });
    link_row(QStringLiteral("What changed in this version, and in every one before it."), {notes});
    auto* guides = small_ghost(QStringLiteral("Guides"), QStringLiteral("book"));
    auto* faq = small_ghost(QStringLiteral("FAQ"), QStringLiteral("help"));
    auto* support = small_ghost(QStringLiteral("Support"), QStringLiteral("link"));
    connect(guides, &QPushButton::clicked, this, [this] { ctx->open_site(QStringLiteral("guides")); });
    connect(faq, &QPushButton::clicked, this, [this] { ctx->open_site(QStringLiteral("faq")); });
    connect(support, &QPushButton::clicked, this, [this] { ctx->open_site(QStringLiteral("support")); });
    link_row(QStringLiteral("Guides, common questions and how to reach us."), {guides, faq, support});
    return group.card();
}

// Checks what Windows really did instead of trusting the click. If the user turns the switch on
// but no task exists afterwards, real is false and differs from on: the switch goes back to off,
// false is stored and the error message shows. If both agree, the message confirms the new state.
void SettingsPage::general_changed(const QString& key, bool on) {
    if (key != START_KEY) return;
    // Storing the value has already created or deleted the task; Windows may have refused.
    const bool real = startup_task_exists();
    if (real != on) {
        // Both the switch and the stored value take what Windows reports, so the two agree again
        // after a refusal. The row is known to be there, since this handler is reached only from a
        // row that build_general() made.
        rows.value(START_KEY)->set_on(real);
        ctx->settings.set_quiet(START_KEY, real);
        ctx->toast(QStringLiteral("Windows didn't accept that change. Try again in a moment."),
                   QStringLiteral("error"));
        return;
    }
    ctx->toast(on ? QStringLiteral("Start with Windows enabled.")
                  : QStringLiteral("Start with Windows disabled."),
               QStringLiteral("ok"));
}

// May be called before the page was ever opened, so the page is built first; otherwise the lookup
// in rows would give a null pointer. It waits for the answer from Windows, which is why the page
// itself calls it only after it has been drawn.
void SettingsPage::sync_startup_switch() {
    ensure_built();
    rows.value(START_KEY)->set_on(startup_task_exists());
}

// The order matters: the new key is stored, then the appearance is applied, and only then is
// theme::accent() read for the surface swatches. Read any earlier, it would still give the old
// accent.
void SettingsPage::pick_accent(const QString& key) {
    ctx->settings.set(QStringLiteral("accent"), key);
    for (Swatch* s : accent_swatches)
        s->set_selected(s->key() == key);
    ctx->apply_appearance();
    for (Swatch* s : surface_swatches) {
        Swatch::Colors c = s->colors();
        c[2] = theme::accent();
        s->set_colors(c);
    }
}

// The accent swatches take their background and panel straight from the surface that was found, so
// they can be recoloured before the appearance is applied. An unknown key leaves their colours as
// they were.
void SettingsPage::pick_surface(const QString& key) {
    ctx->settings.set(QStringLiteral("surface"), key);
    for (Swatch* s : surface_swatches)
        s->set_selected(s->key() == key);
    if (const theme::Surface* surface = theme::find_surface(key)) {
        for (Swatch* s : accent_swatches) {
            Swatch::Colors c = s->colors();
            c[0] = surface->BG;
            c[1] = surface->CARD_2;
            s->set_colors(c);
        }
    }
    ctx->apply_appearance();
}

void SettingsPage::show_engine_version() {
    if (!m_engine) return; // shown when the page is made
    // A known version wins over engine_silent, so the "No answer" text appears only while no
    // version has been read.
    if (!ctx->engine_version.isEmpty())
        m_engine->setText(QStringLiteral("Zelto ") + ctx->engine_version);
    else
        m_engine->setText(ctx->engine_silent ? QStringLiteral("No answer from the engine")
                                             : QStringLiteral("Reading…"));
}

void SettingsPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // Restoring the window from minimised counts as becoming visible too; the window's state
    // changes are watched for platforms that send no show event then.
    if (QWidget* top = window(); top != this && top != m_watched) {
        if (m_watched) m_watched->removeEventFilter(this);
        m_watched = top;
        top->installEventFilter(this);
    }
    // A show event from the window system, as on a restore, counts only while m_stale is set. If
    // the state change in eventFilter() has already handled that restore, the flag is clear and
    // the check does not run twice. A show made by the program itself always counts.
    if (!event->spontaneous() || m_stale) became_visible();
}

void SettingsPage::hideEvent(QHideEvent* event) {
    Page::hideEvent(event);
    m_stale = true;
}

bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
    // The flag is cleared before the check is queued, so one appearance of the page leads to one
    // check, however many paints follow.
    if (m_check_task && watched == m_viewport && event->type() == QEvent::Paint) {
        m_check_task = false;
        // The zero timer lets this paint finish before the waiting call starts. Passing this as
        // context cancels it if the page is deleted, and the visibility test skips it if the user
        // has already moved on; the next show asks again.
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) sync_startup_switch();
        });
    }
    if (watched == m_watched && event->type() == QEvent::WindowStateChange) {
        // By the time this event arrives the window already has its new state, so isMinimized()
        // tells which way it went. The isVisible() test keeps a page that is not the one on
        // display from querying Windows when the window is restored.
        if (m_watched->isMinimized())
            m_stale = true;
        else if (m_stale && isVisible())
            became_visible();
    }
    // The filter only observes: the viewport and the window still receive their events unless the
    // base class takes them.
    return Page::eventFilter(watched, event);
}

void SettingsPage::became_visible() {
    // Clearing the flag first marks this appearance as handled, so the second of the two possible
    // signals for one restore is ignored.
    m_stale = false;
    show_engine_version();
    // Asking Windows runs a tool and waits for it, which is no part of drawing the page: the page
    // comes into view first and its switch follows the answer a moment later. (A window restored
    // from minimised need not draw anything anew, so the page asks for its frame.)
    m_check_task = true;
    // Without a viewport yet, the flag simply stays set, and the first paint after the page is
    // built starts the check.
    if (m_viewport) m_viewport->update();
}

} // namespace zelto
