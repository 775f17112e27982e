/*
 * Drives a real MainWindow through its Debloat page with simulated clicks. open has to succeed
 * first, since it sets the page that pick works on; close, which the destructor also calls, takes
 * everything down and may run twice.
 */
#include "testlib/debloat_window.h"

#include "app/config.h"
#include "app/debloat_view.h"
#include "app/engine.h"
#include "app/main/window.h"
#include "app/pages/dashboard.h"
#include "app/pages/frame.h"
#include "app/widgets/modal.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

namespace zelto::testing {

DebloatWindow::~DebloatWindow() {
    close();
}

bool DebloatWindow::open(const QJsonObject& session) {
    settings = std::make_unique<Settings>();
    window = std::make_unique<MainWindow>(*settings, session);
    // An empty function, so that nothing in a test can start the program anew.
    window->relaunch = [] {};
    if (!QTest::qWaitFor([this] { return window->_info && !window->_info->isRunning(); }, 30000))
        return false;
    // The dashboard's first read must be over too before the page is changed.
    auto* dash = qobject_cast<DashboardPage*>(window->pages.value("dashboard"));
    if (!dash || !QTest::qWaitFor([dash] { return !dash->first_read->isActive(); }, 30000)) return false;
    page = qobject_cast<DebloatPage*>(window->pages.value("debloat"));
    if (!page) return false;
    window->resize(1280, 860);
    window->show();
    window->navigate("debloat");
    return QTest::qWaitFor([this] { return page->isVisible(); }, 5000);
}

bool DebloatWindow::pick(const QString& key) {
    ModeSwitch* sw = page->switcher();
    // The switch has no item rectangles at first, and the click below needs one.
    if (!QTest::qWaitFor([sw] { return !sw->item_rects().isEmpty(); }, 5000)) return false;
    int at = -1;
    for (int i = 0; i < sw->items().size(); ++i)
        if (sw->items()[i].first == key) at = i;
    if (at < 0) return false;
    // Items and rectangles share their order, so the index found by key also picks the rectangle.
    QTest::mouseClick(sw, Qt::LeftButton, {}, sw->item_rects()[at].center().toPoint());
    return page->tab() == key;
}

void DebloatWindow::scroll_to(QWidget* w) {
    if (auto* area = page ? page->findChild<QScrollArea*>() : nullptr) area->ensureWidgetVisible(w, 0, 0);
}

bool DebloatWindow::click(QAbstractButton* button) {
    if (!button || !button->isEnabled()) return false;
    scroll_to(button);
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

void DebloatWindow::close() {
    if (window)
        for (Modal* m : window->findChildren<Modal*>())
            m->close();
    // The window owns the page, so the pointer is dropped first. The settings go last because the
    // window was built on a reference to them.
    page = nullptr;
    window.reset();
    settings.reset();
}

} // namespace zelto::testing
