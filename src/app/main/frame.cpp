// The frameless window's native frame. On Windows the window keeps the system's move, resize,
// snap, shadow, dark frame and rounded corners through its window styles, the Desktop Window
// Manager and two window messages; elsewhere the same hit test drives Qt's system move and
// resize.
#include "app/main/window.h"

#include <QMouseEvent>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>
#include <dwmapi.h>
#include <windowsx.h>
#endif

namespace zelto {

#ifdef Q_OS_WIN

void MainWindow::_native_frame() {
    HWND hwnd = reinterpret_cast<HWND>(winId());
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    SetWindowLongPtrW(hwnd, GWL_STYLE, style | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU);
    // A one-pixel frame inside the client area keeps the system shadow.
    const MARGINS margins{1, 1, 1, 1};
    DwmExtendFrameIntoClientArea(hwnd, &margins);
    // Results ignored: an older Windows keeps its own corners and border.
    const INT dark = 1;
    DwmSetWindowAttribute(hwnd, 20, &dark, sizeof dark);
    const INT round = 2;
    DwmSetWindowAttribute(hwnd, 33, &round, sizeof round);
    const COLORREF border = 0x382B26;
    DwmSetWindowAttribute(hwnd, 34, &border, sizeof border);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

bool MainWindow::nativeEvent(const QByteArray& type, void* message, qintptr* result) {
    if (type != "windows_generic_MSG" || !message || !result) return QWidget::nativeEvent(type, message, result);
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_NCCALCSIZE && msg->wParam) {
        if (IsZoomed(msg->hwnd)) {
            // A maximised window may reach past the work area by its frame: keep the content
            // inside the work area of the monitor it is maximised on.
            auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(msg->lParam);
            RECT& proposed = params->rgrc[0];
            UINT dpi = GetDpiForWindow(msg->hwnd);
            if (!dpi) dpi = 96;
            const int pad = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
            const int fx = GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) + pad;
            const int fy = GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi) + pad;
            std::optional<FrameRect> work;
            MONITORINFO info{};
            info.cbSize = sizeof info;
            HMONITOR monitor = MonitorFromRect(&proposed, MONITOR_DEFAULTTONEAREST);
            if (monitor && GetMonitorInfoW(monitor, &info))
                work = FrameRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
            const FrameRect client = maximised_client(
                FrameRect{proposed.left, proposed.top, proposed.right, proposed.bottom}, work, fx, fy);
            proposed = RECT{client.left, client.top, client.right, client.bottom};
        }
        *result = 0;
        return true;
    }
    if (msg->message == WM_NCHITTEST) {
        RECT r;
        if (!GetWindowRect(msg->hwnd, &r)) return QWidget::nativeEvent(type, message, result);
        const int x = GET_X_LPARAM(msg->lParam);
        const int y = GET_Y_LPARAM(msg->lParam);
        // The title bar's drag area stays client area: a press there reaches the title bar, which
        // hands the drag to the system's move (snapping included) only once the pointer has really
        // moved, and maximises or restores on a double-click. Answered as the caption, the press
        // itself started the move; under Wine the window manager's, which a quick release left
        // under way, so the window followed the pointer, took no other input meanwhile, and the
        // second press of a double-click never reached it.
        const HitCode code = hit_test(FrameRect{r.left, r.top, r.right, r.bottom}, x, y, devicePixelRatioF(),
                                      IsZoomed(msg->hwnd) != 0, false);
        if (code != HT_DEFAULT) {
            *result = code;
            return true;
        }
    }
    return QWidget::nativeEvent(type, message, result);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }

#else

void MainWindow::_native_frame() {
    // Presses near the edges reach the window before any page: the filter turns them into a
    // system resize.
    if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
}

bool MainWindow::nativeEvent(const QByteArray& type, void* message, qintptr* result) {
    return QWidget::nativeEvent(type, message, result);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    QWindow* handle = windowHandle();
    if (!handle || watched != handle) return QWidget::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove) return QWidget::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    // Qt's coordinates are already device independent: the border is the logical 6 pixels.
    const HitCode code =
        hit_test(FrameRect{0, 0, width(), height()}, at.x(), at.y(), 1.0, maximised(), false);
    const Qt::Edges edges = hit_edges(code);
    if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
            handle->setCursor(Qt::SizeFDiagCursor);
        else if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
            handle->setCursor(Qt::SizeBDiagCursor);
        else if (edges == Qt::LeftEdge || edges == Qt::RightEdge) handle->setCursor(Qt::SizeHorCursor);
        else if (edges) handle->setCursor(Qt::SizeVerCursor);
        else if (m_edge_cursor) handle->unsetCursor();
        m_edge_cursor = bool(edges);
        return false;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges) {
        handle->startSystemResize(edges);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

#endif

} // namespace zelto
