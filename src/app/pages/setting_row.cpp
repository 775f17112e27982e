/*
 * Ties one switch to one boolean key of a Settings store. A flip goes through flipped(), which
 * stores the value before it tells the callback. set_on() moves the switch from code and bypasses
 * both.
 */
#include "app/pages/setting_row.h"

#include "app/config.h"
#include "app/theme.h"
#include "app/widgets/basics.h"
#include "app/widgets/controls.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zelto {

// The store is kept by reference and must outlive the row.
SettingRow::SettingRow(const QString& key, const QString& title, const QString& desc, Settings& settings,
                       OnChange on_change, QWidget* parent)
    : QWidget(parent), m_key(key), m_settings(settings), m_on_change(std::move(on_change)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(18);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(3);
    m_title = label(title, 13.5, theme::TEXT, 600, {.format = Qt::PlainText});
    m_desc = label(desc, 11.5, theme::TEXT_3, 400, {.wrap = true, .format = Qt::PlainText});
    text->addWidget(m_title);
    text->addWidget(m_desc);
    row->addLayout(text, 1);

    m_toggle = new Toggle(settings.flag(key), this);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    // Connected after the switch has its starting value, so building the row stores nothing.
    connect(m_toggle, &QAbstractButton::toggled, this, &SettingRow::flipped);
}

void SettingRow::flipped(bool on) {
    m_settings.set(m_key, on);
    if (m_on_change) m_on_change(m_key, on);
}

void SettingRow::set_on(bool on) {
    {
        const QSignalBlocker block(m_toggle);
        m_toggle->setChecked(on);
    }
    // A slide still running would move the knob again, so it is stopped before the end position is
    // set.
    m_toggle->knob_animation()->stop();
    m_toggle->set_pos(on ? 1.0 : 0.0);
}

} // namespace zelto
