#pragma once
// The main window's chrome: the hit test of the frameless frame, the 50-pixel title bar with the
// product's wordmark and the window buttons, the icon rail with its page entries, the account
// avatar at its foot, and the painted window background.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QVariantAnimation;
class QVBoxLayout;

namespace zelto {

class Context;
class WindowButton;

// ---- hit test -----------------------------------------------------------------------------------

// The answers of the frame's hit test (Windows' own codes); HT_DEFAULT leaves the point to the
// default handling.
enum HitCode : int {
    HT_DEFAULT = 0,
    HTCAPTION = 2,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
};

// A window rectangle as Windows gives it: right and bottom lie just outside.
struct FrameRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The resize border: 6 pixels times the pixel ratio, rounded half to even, at least 4.
int resize_border(double device_pixel_ratio);

// Where a point of the screen falls: a resize edge or corner (never while maximised), else the
// caption when the cursor lies in the title bar's drag area, else the default handling.
HitCode hit_test(const FrameRect& window, int x, int y, double device_pixel_ratio, bool maximised,
                 bool cursor_in_caption);

// The edges of a resize answer (none for any other answer).
Qt::Edges hit_edges(HitCode code);

// The client area of the maximised window, from the proposed window rectangle. Windows places a
// maximised window its frame thickness beyond the monitor's work area on every side, but Qt fits
// a frameless window to the work area itself: so only what lies beyond the work area is cut, and
// the content ends exactly at its edges either way. Without a work area (the monitor could not be
// read) the frame thickness (frame_x left and right, frame_y top and bottom) is cut instead.
FrameRect maximised_client(const FrameRect& proposed, const std::optional<FrameRect>& work, int frame_x,
                           int frame_y);

// ---- title bar ----------------------------------------------------------------------------------

// Whether a press on the drag area has become a drag: the left button is still held and the pointer
// has moved at least `distance` pixels (the platform's drag distance, as a Manhattan length) from
// where the button went down. A press that has not moved is a plain click.
bool press_became_drag(const QPoint& pressed_at, const QPoint& now, Qt::MouseButtons buttons, int distance);

class _Wordmark : public QWidget {
    Q_OBJECT
public:
    explicit _Wordmark(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* window);

    // Inside the bar and not over a window button.
    bool is_drag_area(const QPoint& pos) const;

    _Wordmark* wordmark;
    WindowButton* min_btn;
    WindowButton* max_btn;
    WindowButton* close_btn;

signals:
    void toggle_max_requested();
    // The bar has handed a drag on its drag area to the system, which now moves the window.
    void move_started();

protected:
    // A press on the drag area only notes where it went down: the system's move starts once the
    // pointer has really moved with the button held, so a click stays a click and the second
    // press of a double-click never finds a move under way (on Windows too: the frame's hit test
    // leaves the drag area to the window).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QWidget* m_window;
    // Where a press on the drag area went down (global), until it ends or becomes a move.
    std::optional<QPoint> m_pressed_at;
};

// ---- icon rail ----------------------------------------------------------------------------------

struct RailEntry {
    QString key;
    QString icon;
    QString label;
};
struct RailGroup {
    QString name;
    std::vector<RailEntry> entries;
};

// Openness of an entry of this width, 0 to 1: (width - 90) / 90.
double openness(int width);

class NavButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int ICON_X = 28;

    NavButton(const QString& key, const QString& icon_name, const QString& tip, QWidget* parent = nullptr);
    QString key() const { return m_key; }
    QString label() const { return m_label; }
    bool active() const { return m_active; }
    void set_active(bool on);
    void set_expanded(bool on);

signals:
    void clicked(const QString& key);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_key;
    QString m_icon;
    QString m_label;
    bool m_active = false;
    bool m_hover = false;
};

class _RailToggle : public QWidget {
    Q_OBJECT
public:
    explicit _RailToggle(QWidget* parent = nullptr);
    bool expanded() const { return m_expanded; }
    void set_expanded(bool on);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_expanded = false;
    bool m_hover = false;
};

class _RailCaption : public QWidget {
    Q_OBJECT
public:
    explicit _RailCaption(const QString& text, QWidget* parent = nullptr);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

class _RailAvatar : public QWidget {
    Q_OBJECT
public:
    explicit _RailAvatar(Context* ctx, QWidget* parent = nullptr);
    QString name() const { return m_name; }
    QString letters() const { return m_letters; }
    bool has_picture() const { return !m_picture.isNull(); }
    void set_expanded(bool on);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QString m_letters;
    QPixmap m_picture;
    bool m_expanded = false;
};

class NavRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int NARROW = 72;
    static constexpr int WIDE = 212;
    static const std::vector<RailGroup>& GROUPS();

    explicit NavRail(Context* ctx, QWidget* parent = nullptr);

    bool expanded() const { return m_expanded; }
    void toggle_expanded();
    void set_active(const QString& key);
    // The entry of a key (Settings included), or nullptr.
    NavButton* button(const QString& key) const;
    QStringList keys() const;
    QList<_RailCaption*> captions() const { return m_captions; }
    _RailToggle* toggle() const { return m_toggle; }
    _RailAvatar* avatar() const { return m_avatar; }
    QVariantAnimation* animation() const { return m_anim; }

signals:
    void navigate(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply_state();

    Context* m_ctx;
    bool m_expanded = false;
    _RailToggle* m_toggle;
    QList<_RailCaption*> m_captions;
    QList<NavButton*> m_buttons;
    _RailAvatar* m_avatar;
    QVariantAnimation* m_anim = nullptr;
};

// ---- background ---------------------------------------------------------------------------------

// The window's backdrop: the surface colour, the fading grid and the three accent lights. Reads
// nothing but its arguments, so it may be painted on a worker thread.
QImage paint_backdrop(const QSize& size, double device_pixel_ratio, const QColor& surface,
                      const QColor& accent);

} // namespace zelto
