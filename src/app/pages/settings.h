#pragma once
// The Settings page: who is signed in, the window, tray and start-with-Windows switches, how long
// the uninstaller keeps leftovers, the accent, surface and animations (applied the moment they are
// picked), what Zelto always does, and the facts about this copy with its update and help links.
// Every control stores its setting at once; nothing needs a restart.
#include <QColor>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>

#include "app/main/page.h"

class QLabel;

namespace zelto {

class Combo;
class SettingRow;

// One painted appearance choice: a small window in the surface colour with a panel and an accent
// bar, outlined in the accent while selected.
class Swatch : public QWidget {
    Q_OBJECT
public:
    using Colors = std::array<QColor, 3>; // surface, panel, accent

    Swatch(const QString& key, const QString& title, const Colors& colors, bool selected = false,
           QWidget* parent = nullptr);

    QString key() const { return m_key; }
    QString title() const { return m_title; }
    Colors colors() const { return m_colors; }
    bool selected() const { return m_selected; }
    void set_colors(const Colors& colors);
    void set_selected(bool on);

signals:
    void clicked(const QString& key);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_key;
    QString m_title;
    Colors m_colors;
    bool m_selected;
};

// The round account picture, or the initials on the accent while there is none.
class Avatar : public QWidget {
    Q_OBJECT
public:
    explicit Avatar(int size, QWidget* parent = nullptr);

    void set_initial(const QString& text);
    void set_pixmap(const QPixmap& picture);
    QString initial() const { return m_initial; }
    QPixmap picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_initial;
    QPixmap m_picture;
};

// The choices of the leftovers row, in days, and the one shown for anything else.
inline constexpr std::array<int, 4> QUARANTINE_CHOICES{7, 14, 30, 90};
inline constexpr int QUARANTINE_DEFAULT = 14;
// The choice a stored quarantine_days value shows.
int quarantine_choice(const QJsonValue& stored);

class SettingsPage : public Page {
    Q_OBJECT
public:
    explicit SettingsPage(Context* ctx, QWidget* parent = nullptr);

    // The on/off rows by settings key (the General ones and motion).
    QHash<QString, SettingRow*> rows;
    QList<Swatch*> accent_swatches;
    QList<Swatch*> surface_swatches;

    Avatar* avatar() const { return m_avatar; }
    // The account card, or the guest card for a guest.
    QWidget* account_card() const { return m_account; }
    QLabel* engine_label() const { return m_engine; }
    Combo* leftovers() const { return m_leftovers; }

    // Sets the "Start with Windows" switch to whether the logon task exists, storing nothing.
    void sync_startup_switch();
    // The About card's Engine row from the Context: the version, "Reading…" while the engine has
    // not answered yet, or that it did not answer.
    void show_engine_version();

protected:
    void build() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page came into view: the engine row is refreshed, and the logon task checked again
    // once the page's frame is out.
    void became_visible();
    QWidget* build_account();
    QWidget* build_guest();
    QWidget* build_general();
    QWidget* build_appearance();
    QWidget* build_always_on();
    QWidget* build_about();
    void general_changed(const QString& key, bool on);
    void pick_accent(const QString& key);
    void pick_surface(const QString& key);

    Avatar* m_avatar = nullptr;
    QWidget* m_account = nullptr;
    QLabel* m_engine = nullptr;
    Combo* m_leftovers = nullptr;
    // The page was out of sight (hidden, or its window minimised) since it was last checked.
    bool m_stale = true;
    QPointer<QWidget> m_watched;
    QPointer<QWidget> m_viewport; // the scroll area's, whose paint is the page's frame
    bool m_check_task = false;    // the logon task is to be checked after the next frame
};

} // namespace zelto
