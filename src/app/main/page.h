#pragma once
// What every page of the main window is: a widget built once with the Context, which may keep
// its current engine run in runner() and its background job in worker(). Shutdown stops both
// on every page and waits a while for each.
//
// A page object exists from the start, but the widgets it shows are made the first time it comes
// into view (build()): a page nobody opens costs neither start-up time nor memory. Until then
// the page keeps what its callers hand it and shows it once it is built.
#include <QPointer>
#include <QThread>
#include <QWidget>

namespace zelto {

class Context;

class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(Context* ctx, QWidget* parent = nullptr) : QWidget(parent), ctx(ctx) {}

    // Whether the page's content has been made.
    bool built() const { return m_built; }
    // Makes the content now, if it is not made yet (the first show does it on its own).
    void ensure_built();
    // Coming into view makes the content first, so the page is polished and laid out once, whole.
    void setVisible(bool visible) override;

    // The page's current engine run and background job, or nullptr.
    virtual QThread* runner() const { return m_runner; }
    virtual QThread* worker() const { return m_worker; }
    void keep_runner(QThread* run) { m_runner = run; }
    void keep_worker(QThread* job) { m_worker = job; }

    Context* const ctx;

protected:
    // Makes the page's widgets; runs once. A page that makes everything in its constructor
    // leaves it empty.
    virtual void build() {}

private:
    bool m_built = false;
    QPointer<QThread> m_runner;
    QPointer<QThread> m_worker;
};

// Ends a page's or the shell's thread at shutdown: stop() where it has one (an engine run),
// else cancel(), then a wait of up to wait_ms while it still runs. False when it still runs.
bool stop_and_wait(QThread* thread, int wait_ms);

} // namespace zelto
