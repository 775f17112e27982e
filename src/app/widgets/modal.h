#pragma once
// The in-window dialog (a question over the dimmed window, answered in a nested event loop) and
// the toasts that stack at the bottom right of the main window.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

#include "app/theme.h"

class QAbstractButton;
class QEventLoop;
class QLabel;
class QTimer;
class QVariantAnimation;

namespace zelto {

class Card;

// A button of a dialog: its text and kind ("primary", "danger", anything else a plain one).
using ModalButton = std::pair<QString, QString>;
using ModalButtons = QList<ModalButton>;
// A bullet line: rich text the program writes (escape outside values) and the colour of its dot.
using ModalBullet = std::pair<QString, QColor>;

struct ModalOptions {
    QString icon_name = QStringLiteral("alert");
    QColor icon_color = theme::AMBER;
    QList<ModalBullet> bullets;
    int width = 500;
    QWidget* extra = nullptr; // placed below the bullets; the dialog takes it over
};

class Modal : public QWidget {
    Q_OBJECT
public:
    // Cancel (dismissive, index 0) and OK.
    static ModalButtons default_buttons();

    // Builds the dialog over the top-level window of `host`. The title is shown as plain text, the
    // body as rich text.
    Modal(QWidget* host, const QString& title, const QString& body, const ModalButtons& buttons,
          const ModalOptions& options = {});
    ~Modal() override;

    // Shows the dialog and waits in a nested event loop: the index of the pressed button, or
    // nothing after Escape, when the window (and with it the dialog) went away meanwhile, or when
    // the program quits. Every other event goes on being delivered during the wait. The dialog
    // deletes itself afterwards; shown once. Touch nothing of the dialog after it returns.
    std::optional<int> exec();

    // Builds a dialog over the window of `host` (any widget of it) and runs exec(). The caller's
    // own state may have changed, or its objects gone, by the time this returns.
    static std::optional<int> ask(QWidget* host, const QString& title, const QString& body,
                                  const ModalButtons& buttons = default_buttons(),
                                  const ModalOptions& options = {});

    Card* card() const { return m_card; }
    QList<QAbstractButton*> buttons() const { return m_buttons; }
    double dim() const { return m_dim; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void finish(std::optional<int> result);
    void place_card();

    QPointer<QWidget> m_host;
    Card* m_card = nullptr;
    QList<QAbstractButton*> m_buttons;
    double m_dim = 0.0;
    QVariantAnimation* m_dim_anim = nullptr;
    bool m_shown = false;
    // Set only while exec() waits; they point into its stack frame.
    QEventLoop* m_loop = nullptr;
    std::optional<int>* m_result = nullptr;
};

// A short message at the bottom right of the host window that goes away by itself. At most
// LIMIT stand at once, oldest at the bottom; the same text replaces an older toast.
class Toast : public QWidget {
    Q_OBJECT
public:
    static constexpr int GAP = 10;
    static constexpr int MARGIN = 22;
    static constexpr int TEXT_WIDTH = 340;
    static constexpr int LIMIT = 3;
    static constexpr int LIFETIME_MS = 4200;

    // Shows at once. The text is shown as plain text. Kinds: "ok", "warn", "error"; anything else
    // is information.
    Toast(QWidget* host, const QString& text, const QString& kind = QStringLiteral("ok"));

    // The toasts standing on `host` (not closing), oldest first.
    static QList<Toast*> standing(const QWidget* host);

    QString text() const { return m_text; }
    // The kind it was shown with ("ok", "warn", "error", or another word for information).
    QString kind() const { return m_kind; }
    quint64 serial() const { return m_serial; }
    bool closing() const { return m_closing; }
    // The single-shot timer that ends the toast.
    QTimer* life() const { return m_life; }
    // Hides the toast at once, closes the gap in the stack, and deletes it later.
    void dismiss();
    // Where the toast rests in the stack now.
    QPoint resting_place() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_host;
    QString m_text;
    QString m_kind;
    quint64 m_serial;
    bool m_closing = false;
    QTimer* m_life = nullptr;
    QVariantAnimation* m_slide = nullptr;
};

} // namespace zelto
