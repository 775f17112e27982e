#pragma once
// One on/off choice of the settings store: a title and a description at the left, the switch at
// the right. Flipping the switch stores the key at once; the optional callback then sees the key
// and the new value, so an owner can check what storing it did.
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;

namespace zelto {

class Settings;
class Toggle;

class SettingRow : public QWidget {
    Q_OBJECT
public:
    using OnChange = std::function<void(const QString& key, bool on)>;

    // The switch starts on when the store reads the key as true.
    SettingRow(const QString& key, const QString& title, const QString& desc, Settings& settings,
               OnChange on_change = {}, QWidget* parent = nullptr);

    QString key() const { return m_key; }
    Settings& settings() const { return m_settings; }
    Toggle* toggle() const { return m_toggle; }
    QLabel* title_label() const { return m_title; }
    QLabel* desc_label() const { return m_desc; }

    // Puts the switch at `on` without its signal (nothing is stored, no callback) and with the
    // knob at its end at once.
    void set_on(bool on);

private:
    void flipped(bool on);

    QString m_key;
    Settings& m_settings;
    OnChange m_on_change;
    Toggle* m_toggle;
    QLabel* m_title;
    QLabel* m_desc;
};

} // namespace zelto
