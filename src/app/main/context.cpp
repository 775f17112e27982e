/*
 * Carries out the requests pages make of the main window, holding the state they share. The
 * constructor copies the session and system data, while window, settings and monitor are reached
 * through pointers or a reference. Links go through site_url, which gives an empty string when no
 * address is usable, and open_site turns that into a toast. For release notes, whats_new decides
 * whether to show them, notes_dialog builds the text with _clip, and the settings remember the
 * version seen.
 */
#include "app/main/context.h"

#include "app/auth.h"
#include "app/config.h"
#include "app/main/window.h"
#include "app/notes.h"
#include "app/startup.h"
#include "app/stats.h"
#include "app/theme.h"
#include "app/tweaks/runner.h"
#include "app/version.h"
#include "app/widgets/basics.h"
#include "app/widgets/modal.h"

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace zelto {

namespace {

// A badge not named here, an empty one included, also falls through to the accent colour.
QColor badge_colour(const QString& badge) {
    if (badge == QLatin1String("Minor")) return theme::TEXT_2;
    if (badge == QLatin1String("New")) return theme::GREEN;
    if (badge == QLatin1String("Fixed")) return theme::AMBER;
    if (badge == QLatin1String("Removed")) return theme::TEXT_3;
    return theme::accent(); // Main and Improved
}

} // namespace

// Statuses start from the stored file; if it holds no "statuses" object, toObject gives an empty
// one.
Context::Context(MainWindow* window_, Settings& settings_, const QJsonObject& session_, SystemMonitor* monitor_,
                 const QJsonObject& sysinfo_, const QJsonObject& auth_cfg_)
    : QObject(window_), window(window_), settings(settings_), session(session_), monitor(monitor_),
      sysinfo(sysinfo_), auth_cfg(auth_cfg_) {
    tweak_status = tweaks::load(tweaks::status_path()).value(QStringLiteral("statuses")).toObject();
}

// The order matters: the theme values change first, then the stylesheet is fetched and the widgets
// repaint, and the signal goes last so that listeners find the new look in place.
void Context::apply_appearance() {
    theme::apply_accent(settings.text(QStringLiteral("accent")));
    theme::apply_surface(settings.text(QStringLiteral("surface")));
    // Motion needs both the system's animation setting and the user's own; either one switched off
    // disables it.
    theme::apply_motion(_windows_animations_on() && settings.flag(QStringLiteral("motion")));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(theme::stylesheet());
    if (window) {
        retime(window);
        restyle(window);
        // findChildren returns descendants at every depth but not the window itself, hence the
        // separate update after the loop.
        for (QWidget* w : window->findChildren<QWidget*>()) w->update();
        window->update();
    }
    emit appearance_changed();
}

bool Context::is_guest() const { return session.value(QStringLiteral("guest")).toBool(); }

// Returns false to a guest even when they choose to sign in, so the caller must drop the action;
// it is not resumed afterwards.
bool Context::require_account(const QString& what) {
    if (!is_guest()) return true;
    const QString phrase = what.isEmpty() ? QStringLiteral("use this") : what;
    ModalOptions options;
    options.icon_name = QStringLiteral("sparkle");
    options.icon_color = theme::accent();
    const auto answer = Modal::ask(
        window, QStringLiteral("Sign in to use Zelto"),
        QStringLiteral("You're looking around as a guest. To %1, sign in with Discord or Google. Signing in is free.")
            .arg(phrase.toHtmlEscaped()),
        {{QStringLiteral("Keep looking"), QStringLiteral("ghost")}, {QStringLiteral("Sign in"), QStringLiteral("primary")}},
        options);
    if (answer == 1 && window) {
        // The guest session was never saved, so the fresh copy opens the sign-in window.
        QPointer<MainWindow> target(window);
        // The zero timer lets the calling page return to the event loop before the window starts
        // signing out.
        QTimer::singleShot(0, window, [target] {
            if (target) target->sign_out();
        });
    }
    return false;
}

// Keeps just the scheme and host of the configured address, dropping any path it has. Leading
// slashes are stripped from the argument, so "patch-notes" and "/patch-notes" give the same
// address.
QString Context::site_url(const QString& path) const {
    static const QRegularExpression BASE(QStringLiteral("^https?://[^/]+"));
    const QString configured = auth_cfg.value(QStringLiteral("website_url")).toString().trimmed();
    const auto match = BASE.match(configured);
    if (!match.hasMatch()) return {};
    const QString base = match.captured(0);
    QString rest = path;
    while (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
    return path.isEmpty() ? base : base + QLatin1Char('/') + rest;
}

void Context::open_site(const QString& path) {
    const QString url = site_url(path);
    if (url.isEmpty()) {
        toast(QStringLiteral("This copy has no website address configured."), QStringLiteral("warn"));
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

void Context::whats_new(bool force) {
    const QString version = QString::fromLatin1(APP_VERSION);
    const QString seen_key = QStringLiteral("notes_seen");
    if (!force) {
        if (settings.text(seen_key) == version) return;
        if (!settings.flag(QStringLiteral("onboarded"))) {
            // A first start has nothing to catch up on; from the next version on, the notes show.
            settings.set(seen_key, version);
            settings.set(QStringLiteral("onboarded"), true);
            return;
        }
    }
    // A version without notes is marked as seen too, so the next unforced call returns at the
    // first test.
    const auto entry = notes::release_notes(version);
    if (!entry) {
        if (force) toast(QStringLiteral("This build has no patch notes of its own."), QStringLiteral("warn"));
        settings.set(seen_key, version);
        return;
    }
    const NotesDialog content = notes_dialog(*entry);
    ModalOptions options;
    options.icon_name = QStringLiteral("sparkle");
    options.icon_color = theme::GREEN;
    options.width = 560;
    for (const auto& bullet : content.bullets) options.bullets.append(bullet);
    // The context may be destroyed while the dialog waits for an answer, so no member may be
    // touched until this pointer has been tested.
    QPointer<Context> self(this);
    const auto answer = Modal::ask(
        window, QStringLiteral("What's new in %1").arg(version), content.body,
        {{QStringLiteral("All patch notes"), QStringLiteral("ghost")}, {QStringLiteral("Got it"), QStringLiteral("primary")}},
        options);
    if (!self) return;
    settings.set(seen_key, version);
    if (answer == 0) open_site(QStringLiteral("patch-notes"));
}

void Context::toast(const QString& text, const QString& kind) {
    if (window) new Toast(window, text, kind);
}

void Context::go(const QString& key) {
    if (window) window->navigate(key);
}

void Context::set_busy(bool on) { _busy = on; }

bool Context::refuse_if_busy() {
    if (!_busy) return false;
    toast(BUSY_TEXT, QStringLiteral("warn"));
    return true;
}

void Context::set_auto_refresh(bool on) {
    if (!monitor) return;
    if (on) {
        monitor->start();
    } else {
        monitor->_t->stop();
        monitor->_lt->stop();
    }
}

void Context::sign_out() {
    if (window) window->sign_out();
}

void Context::load_avatar(const QString& url, std::function<void(const QPixmap&)> callback) {
    auto* loader = new AvatarLoader(this);
    _avatar_loaders.append(loader);
    // Connected before fetch so that no early result is missed. Bytes that don't decode end here
    // without a callback, leaving the caller with whatever it already shows.
    connect(loader, &AvatarLoader::loaded, this, [callback](const QByteArray& bytes) {
        QImage image;
        if (!image.loadFromData(bytes) || image.isNull()) return;
        if (callback) callback(QPixmap::fromImage(image));
    });
    loader->fetch(url);
}

// With n = 9, "Hello, big world" is cut to "Hello, bi", goes back to the space at 6 for "Hello,",
// loses the comma and becomes "Hello…". A text without spaces is cut at n characters. The ellipsis
// comes on top of n.
QString _clip(const QString& text, int n) {
    QString value = text.trimmed();
    if (value.size() <= n) return value;
    value = value.left(n);
    const int space = value.lastIndexOf(QLatin1Char(' '));
    if (space >= 0) value = value.left(space);
    static const QString TRAILING = QStringLiteral(" ,.;:-");
    while (!value.isEmpty() && TRAILING.contains(value.back())) value.chop(1);
    return value + QChar(0x2026);
}

// If even one line is badged Main, just the Main lines are listed, without badge text; otherwise
// lines of every badge appear with it. Either way the list stops at five.
NotesDialog notes_dialog(const QJsonObject& entry) {
    NotesDialog out;
    const auto lines = notes::note_lines(entry);
    bool main_only = false;
    for (const auto& line : lines) main_only = main_only || line.first == QLatin1String("Main");
    int shown = 0;
    for (const auto& [badge, line] : lines) {
        if (shown == 5) break;
        // Clipping comes before escaping, so the 150 counts readable characters and the cut can't
        // split an HTML entity.
        const QString cut = _clip(line, 150).toHtmlEscaped();
        if (main_only) {
            if (badge != QLatin1String("Main")) continue;
            out.bullets.append({cut, theme::accent()});
        } else {
            out.bullets.append({QStringLiteral("<b>%1</b> &nbsp;%2").arg(badge, cut), badge_colour(badge)});
        }
        ++shown;
    }
    QString body = entry.value(QStringLiteral("summary")).toString();
    if (body.isEmpty()) {
        const QString date = entry.value(QStringLiteral("date")).toString();
        if (!date.isEmpty()) body = QStringLiteral("Released %1.").arg(date);
    }
    // Counts every line not listed, whether filtered out or past the limit: 8 lines with 3 Main
    // ones show 3 and leave 5.
    const int rest = static_cast<int>(lines.size()) - shown;
    if (rest > 0) {
        if (!body.isEmpty()) body += QLatin1Char(' ');
        body += rest == 1 ? QStringLiteral("1 smaller change is in the full notes.")
                          : QStringLiteral("%1 smaller changes are in the full notes.").arg(rest);
    }
    out.body = body;
    return out;
}

} // namespace zelto
