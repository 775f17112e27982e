#pragma once
// The pages that are not built yet, each under its own name with the operations the main window
// calls on it, so the window, its page stack and its shutdown work in full until a page's real
// class takes its place (and its declaration here goes).
#include "app/main/page.h"

#include <QJsonArray>
#include <QString>

namespace zelto {

// A page that shows its title and a line on what it will hold.
class PlaceholderPage : public Page {
    Q_OBJECT
public:
    PlaceholderPage(Context* ctx, const QString& title, const QString& line, QWidget* parent = nullptr);

protected:
    void build() override;

private:
    QString m_title;
    QString m_line;
};

class LiveBoostPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit LiveBoostPage(Context* ctx, QWidget* parent = nullptr);
};

} // namespace zelto
