#pragma once
// The presets card of the Optimize page: the four presets as tiles, and the export and import of
// a profile file. A preset or a profile only sets choices; nothing runs.
#include <QMap>
#include <QString>
#include <functional>

#include "app/widgets/basics.h"

class QLabel;

namespace zelto {

class Chip;
class Context;
class GhostButton;

class PresetTile : public Card {
    Q_OBJECT
public:
    explicit PresetTile(const QString& key, QWidget* parent = nullptr);

    QString key() const { return m_key; }
    Chip* in_use() const { return m_chip; }
    // The accent edge and the "In use" chip.
    void set_active(bool on);

signals:
    void clicked(const QString& key);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_key;
    Chip* m_chip;
};

class PresetCard : public Card {
    Q_OBJECT
public:
    // Asks for a file: caption, starting path, filter; an empty answer means cancelled.
    using Chooser = std::function<QString(QWidget* parent, const QString& caption, const QString& start,
                                          const QString& filter)>;

    explicit PresetCard(Context* ctx, QWidget* parent = nullptr);

    Context* const ctx;
    QMap<QString, PresetTile*> tiles;
    // The file dialogs; tests put their own in place.
    Chooser save_chooser;
    Chooser open_chooser;

    GhostButton* export_button() const { return m_export; }
    GhostButton* import_button() const { return m_import; }

    // The tile of the preset in use active, every other one not.
    void mark_tiles();
    void choose(const QString& key);
    void export_profile();
    void import_profile();

signals:
    // A preset's key, or an empty text after a profile import.
    void picked(const QString& key);

private:
    GhostButton* m_export;
    GhostButton* m_import;
};

} // namespace zelto
