#pragma once
// Two list tabs of the Debloat page that do the application's own work, never the engine's: the
// Windows apps tab, which removes one Store app at a time for this user (recorded in the
// quarantine with its Store link, and in the uninstall log), and the Leftovers tab, which lists
// the quarantine records not yet put back and restores a whole record on request, with the choice
// of how long the quarantine keeps them.
#include "app/debloat_view/lists.h"
#include "app/uninstaller/inventory.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>

namespace zelto {

class Combo;

class WindowsAppsView : public ListView {
    Q_OBJECT
public:
    explicit WindowsAppsView(Context* ctx, QWidget* parent = nullptr);
    QList<App> apps;
    // Removals still running, one worker each.
    QList<QPointer<Worker>> removals;
    bool removing() const;

signals:
    // A removal's outcome reached the tab (after its toast); for the tests.
    void removal_ended();

protected:
    std::function<QVariant()> reader() const override;
    void fill(const QVariant& data) override;

private:
    void flip(const QString& key, bool on);
};

class LeftoversView : public ListView {
    Q_OBJECT
public:
    explicit LeftoversView(Context* ctx, QWidget* parent = nullptr);
    QList<QJsonObject> records;
    Combo* days_combo() const { return m_days; }
    // Restores running now, by record id.
    QSet<QString> restoring;
    // The restore of the record shown under this row key ("Put it back").
    void put_back(const QString& key);

signals:
    void restore_ended();

protected:
    std::function<QVariant()> reader() const override;
    void fill(const QVariant& data) override;

private:
    Combo* m_days = nullptr;
};

} // namespace zelto
