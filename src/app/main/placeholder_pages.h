#pragma once
// The pages that are not built yet, each under its own name with the operations the main window
// calls on it, so the window, its page stack and its shutdown work in full until a page's real
// class takes its place (and its declaration here goes).
#include "app/main/page.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace zelto {

// A page that shows its title and a line on what it will hold.
class PlaceholderPage : public Page {
    Q_OBJECT
public:
    PlaceholderPage(Context* ctx, const QString& title, const QString& line);
};

class DashboardPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit DashboardPage(Context* ctx);
    void set_games(const QJsonArray& games);
    // Re-reads the change history.
    void refresh_history();
    // A drift result that names undone tweaks.
    void show_drift(const QJsonObject& result);

    QJsonArray games() const { return m_games; }
    int history_reads() const { return m_reads; }
    QJsonObject drift() const { return m_drift; }

signals:
    // Each call the window makes, by the operation's name, as it happens.
    void called(const QString& operation);

private:
    QJsonArray m_games;
    int m_reads = 0;
    QJsonObject m_drift;
};

class LiveBoostPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit LiveBoostPage(Context* ctx);
};

class DebloatPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit DebloatPage(Context* ctx);
};

class ToolboxPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ToolboxPage(Context* ctx);
};

} // namespace zelto
