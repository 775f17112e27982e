/*
 * Stores a title and a sentence at construction and turns them into a heading above a card only
 * when build() runs, so a subclass supplies just its two strings.
 */
#include "app/main/placeholder_pages.h"

#include "app/main/context.h"
#include "app/main/window.h"
#include "app/theme.h"
#include "app/widgets/basics.h"

#include <QVBoxLayout>

namespace zelto {

PlaceholderPage::PlaceholderPage(Context* ctx, const QString& title, const QString& line, QWidget* parent)
    : Page(ctx, parent), m_title(title), m_line(line) {}

void PlaceholderPage::build() {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(34, 26, 34, 26);
    col->setSpacing(14);
    col->addWidget(label(m_title, 26, theme::TEXT, 700, {.display = true}));
    auto* card = new Card(this);
    // Plain text shows any markup characters in the line literally.
    card->body()->addWidget(label(m_line, 13, theme::TEXT_2, 400, {.wrap = true, .format = Qt::PlainText}));
    col->addWidget(card);
    // The stretch takes the spare height, keeping heading and card at the top.
    col->addStretch(1);
}

LiveBoostPage::LiveBoostPage(Context* ctx, QWidget* parent)
    : PlaceholderPage(ctx, QStringLiteral("Live Boost"),
                      QStringLiteral("Temporary changes while a chosen game runs come here."), parent) {}

} // namespace zelto
