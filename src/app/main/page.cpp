/*
 * Delays building a page until it is first shown, and asks a background thread to stop, waiting a
 * limited time for it.
 */
#include "app/main/page.h"

#include "app/engine.h"

namespace zelto {

void Page::ensure_built() {
    if (m_built) return;
    // Set before build, so a nested call made during building returns at once.
    m_built = true;
    build();
}

void Page::setVisible(bool visible) {
    if (visible) ensure_built();
    QWidget::setVisible(visible);
}

// False means the thread may still be running, so its object must not be deleted yet.
bool stop_and_wait(QThread* thread, int wait_ms) {
    if (!thread) return true;
    try {
        if (auto* run = qobject_cast<EngineRunner*>(thread)) {
            run->stop();
        } else {
            // Other threads offer stop or cancel as invokable methods, when at all.
            const QMetaObject* meta = thread->metaObject();
            if (meta->indexOfMethod("stop()") >= 0)
                QMetaObject::invokeMethod(thread, "stop", Qt::DirectConnection);
            else if (meta->indexOfMethod("cancel()") >= 0)
                QMetaObject::invokeMethod(thread, "cancel", Qt::DirectConnection);
        }
        if (thread->isRunning()) thread->wait(wait_ms);
        return !thread->isRunning();
    } catch (...) {
        return false;
    }
}

} // namespace zelto
