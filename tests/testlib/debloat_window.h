#pragma once
// The real main window opened on the Debloat page, as the Debloat tabs' tests use it: built with
// a session, waited for until its first reads are done, shown at 1280 x 860 with the page in view;
// tabs picked with a click on the view switch, buttons clicked once scrolled into view.
#include <QJsonObject>
#include <QString>
#include <memory>

class QAbstractButton;
class QWidget;

namespace zelto {
class DebloatPage;
class MainWindow;
class Settings;
} // namespace zelto

namespace zelto::testing {

class DebloatWindow {
public:
    ~DebloatWindow();
    // Opens the window (a developer session unless given); false when it did not come up.
    bool open(const QJsonObject& session = {{"name", "Developer"}, {"id", "dev"}});
    // Clicks the tab's item on the view switch; false when the page did not switch.
    bool pick(const QString& key);
    // Scrolls the page so the widget is in view.
    void scroll_to(QWidget* w);
    // Scrolls to the button and clicks it; false when it is missing or disabled.
    bool click(QAbstractButton* button);
    // Closes the window (jobs of the tabs must have ended first).
    void close();

    std::unique_ptr<Settings> settings;
    std::unique_ptr<MainWindow> window;
    DebloatPage* page = nullptr;
};

} // namespace zelto::testing
