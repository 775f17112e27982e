/*
 * Shows the presets as clickable tiles and lets a setup be saved to a file or loaded from one. A
 * click on a tile and an import follow the same path: the account check, the check for an empty
 * catalogue, the change to the settings, then mark_tiles, the picked signal and a toast. The
 * settings in the context are the shared state: the tiles hold no choice of their own and are
 * marked from what is stored there, so the settings must change before mark_tiles runs. Export
 * stops after writing its file and leaves the tiles and the signal alone.
 */
#include "app/pages/presets_card.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <exception>

#include "app/config.h"
#include "app/main/context.h"
#include "app/pages/frame.h"
#include "app/presets.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/modal.h"

namespace zelto {

using namespace theme;

namespace {

const QString FILTER = QStringLiteral("Zelto profile (*.zelto)");

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// The non-empty strings of a JSON array, in order. A value that is missing or not an array gives
// an empty list, and entries of another type are passed over: ["a", 3, ""] gives just "a".
QStringList texts(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& v : value.toArray())
        if (v.isString() && !v.toString().isEmpty()) out << v.toString();
    return out;
}

} // namespace

// ---- PresetTile ---------------------------------------------------------------------------------

PresetTile::PresetTile(const QString& key, QWidget* parent)
    : Card(parent, {.radius = 8, .padding = QMargins(14, 12, 14, 12), .spacing = 4, .hover = true}),
      m_key(key) {
    const Preset preset = PRESETS().value(key);
    setCursor(Qt::PointingHandCursor);
    setToolTip(preset.detail);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(label(preset.name, 13.5, TEXT, 700));
    top->addStretch(1);
    m_chip = new Chip("In use", std::nullopt, nullptr, {.dot = true, .px = 9, .height = 18});
    // Hidden from the start, so a new tile makes no claim until the card's mark_tiles has compared
    // its key with the settings.
    m_chip->hide();
    top->addWidget(m_chip);
    body()->addLayout(top);
    body()->addWidget(label(preset.line, 11.5, TEXT_3, 400, {.wrap = true}));
    body()->addStretch(1);
}

void PresetTile::set_active(bool on) {
    set_accent(on);
    m_chip->setVisible(on);
}

// A click counts on release and only while the pointer is still over the tile, so a press can be
// taken back by sliding off before letting go. Other buttons go straight to the base class.
void PresetTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked(m_key);
    Card::mouseReleaseEvent(event);
}

// ---- PresetCard ---------------------------------------------------------------------------------

PresetCard::PresetCard(Context* ctx, QWidget* parent)
    : Card(parent, {.radius = 6, .padding = QMargins(18, 14, 18, 16), .spacing = 10}), ctx(ctx) {
    save_chooser = [](QWidget* p, const QString& caption, const QString& start, const QString& filter) {
        return QFileDialog::getSaveFileName(p, caption, start, filter);
    };
    open_chooser = [](QWidget* p, const QString& caption, const QString& start, const QString& filter) {
        return QFileDialog::getOpenFileName(p, caption, start, filter);
    };

    body()->addLayout(section_title("Presets", "bookmark"));
    body()->addWidget(
        label("Click one to set the groups and tweaks for One-click boost. You can still change "
              "anything after.",
              11.5, TEXT_3, 400, {.wrap = true}));
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    for (int i = 0; i < ORDER().size(); ++i) {
        auto* tile = new PresetTile(ORDER()[i]);
        // Kept by key for lookups. The map sorts by key, so going through it does not give the
        // order on screen; that order comes from ORDER() and the grid position below.
        tiles.insert(tile->key(), tile);
        // Two tiles to a row, filled left to right: index 2 lands in row 1, column 0, and index 3
        // in row 1, column 1.
        grid->addWidget(tile, i / 2, i % 2);
        connect(tile, &PresetTile::clicked, this, &PresetCard::choose);
    }
    body()->addLayout(grid);
    body()->addWidget(hline());

    auto* share = new QHBoxLayout;
    share->setSpacing(10);
    share->addWidget(label("Share this setup", 12.5, TEXT_2, 600), 1);
    m_export = new GhostButton("Export .zelto", "export", nullptr, {.height = 32, .px = 11.5});
    m_export->setToolTip(
        "Saves your tweak choices and Live Boost settings to a file. It holds nothing about you "
        "and nothing about this PC.");
    share->addWidget(m_export);
    m_import = new GhostButton("Import", "import", nullptr, {.height = 32, .px = 11.5});
    share->addWidget(m_import);
    body()->addLayout(share);
    connect(m_export, &QPushButton::clicked, this, &PresetCard::export_profile);
    connect(m_import, &QPushButton::clicked, this, &PresetCard::import_profile);

    // Needs the tiles in place, so it comes last; a preset chosen in an earlier session is then
    // marked as soon as the card appears.
    mark_tiles();
}

void PresetCard::mark_tiles() {
    // Asked once for the whole pass. When the answer matches no tile's key, the loop switches
    // every mark off.
    const QString in_use = current(ctx->settings);
    for (PresetTile* tile : tiles)
        tile->set_active(tile->key() == in_use);
}

void PresetCard::choose(const QString& key) {
    if (!ctx->require_account("use a preset")) return;
    // Against an empty catalogue the preset could skip nothing, and Legacy tweaks would run.
    if (ctx->catalog.isEmpty()) {
        ctx->toast(NO_CATALOGUE_TEXT, "warn");
        return;
    }
    // The result carries the categories and the two counts that the rest of this method stores and
    // reports.
    const PresetResult result = apply_preset(key, ctx->settings, ctx->catalog);
    // Stored before the signal goes out, so a slot that runs directly on picked already reads the
    // new categories.
    ctx->settings.set("preset_categories", QJsonArray::fromStringList(result.categories));
    mark_tiles();
    emit picked(key);
    ctx->toast(QStringLiteral("%1: %2 tweaks ticked, %3 left out.")
                   .arg(PRESETS().value(key).name)
                   .arg(result.ticked)
                   .arg(result.unticked),
               "ok");
}

void PresetCard::export_profile() {
    if (!ctx->require_account("export a profile")) return;
    // The profile is put together before the dialog opens, so it holds the choices as they were at
    // the click. The zelto:: prefix is needed: without it the name would find this member
    // function, not the free one.
    const QJsonObject profile = zelto::export_profile(ctx->settings, ctx->catalog);
    const QString start = QDir(QDir::homePath()).filePath(default_filename());
    const QString path = save_chooser(window(), "Save this setup", start, FILTER);
    // Cancelling is no error, so it ends without a toast.
    if (path.isEmpty()) return;
    try {
        // Failure comes back as an exception and ends in the error toast, so the success toast
        // below is reached only after the write has returned normally.
        write_profile(path, profile);
    } catch (const std::exception& e) {
        ctx->toast(QStringLiteral("Couldn't save the profile there: %1").arg(QString::fromUtf8(e.what())),
                   "error");
        return;
    }
    ctx->toast("Profile saved. It holds your tweak choices and nothing about this PC.", "ok");
}

void PresetCard::import_profile() {
    if (!ctx->require_account("import a profile")) return;
    // Ids the catalogue does not know are dropped, so an empty catalogue would drop every choice.
    if (ctx->catalog.isEmpty()) {
        ctx->toast(NO_CATALOGUE_TEXT, "warn");
        return;
    }
    // The catalogue check stands before this dialog, so nobody picks a file that could not be used
    // anyway.
    const QString path = open_chooser(window(), "Open an Zelto profile", QDir::homePath(), FILTER);
    if (path.isEmpty()) return;
    // Without a profile in the result, its message is what the user sees, and the settings have
    // not been touched yet.
    const ProfileRead read = read_profile(path);
    if (!read.profile) {
        ctx->toast(read.message, "error");
        return;
    }
    const QJsonObject& profile = *read.profile;
    QString who = json_text(profile.value("name"));
    if (who.isEmpty()) who = QFileInfo(path).fileName();
    QString app = json_text(profile.value("app"));
    if (app.isEmpty()) app = "an older build";
    QString created = json_text(profile.value("created"));
    if (created.isEmpty()) created = "an unknown date";
    QString groups = texts(profile.value("categories")).join(", ");
    if (groups.isEmpty()) groups = "the groups you have on now";
    const QString note = json_text(profile.value("note"));

    ModalOptions options;
    options.icon_name = "folder";
    options.icon_color = accent();
    if (!note.isEmpty()) options.bullets << ModalBullet{escaped(note), TEXT_2};
    options.bullets << ModalBullet{
        "It sets which tweaks are ticked. Nothing is applied: you still press Boost.", accent()};
    options.bullets << ModalBullet{
        "A profile holds tweak ids and Live Boost settings only: no account, no paths, "
        "nothing about the PC it came from.",
        TEXT_2};
    // The title is shown as plain text; the body and the bullets are rich text, so every value from
    // the file is escaped there.
    const auto answer = Modal::ask(window(), QStringLiteral("Use the profile “%1”?").arg(who),
                                   QStringLiteral("Made with Zelto %1 on %2.<br><br>Groups: %3.")
                                       .arg(escaped(app), escaped(created), escaped(groups)),
                                   {{"Cancel", "ghost"}, {"Use it", "primary"}}, options);
    // The buttons count from 0 in the order given above, so 1 is "Use it". Any other answer leaves
    // the settings as they were; reordering the buttons means changing this number.
    if (answer != 1) return;
    const ImportSummary summary = zelto::import_profile(profile, ctx->settings, ctx->catalog);
    mark_tiles();
    emit picked(QString());
    QString text = QStringLiteral("Profile loaded: %1 tweak(s) unticked, %2 opt-in item(s) on.")
                       .arg(summary.excluded)
                       .arg(summary.opt_in);
    // Mentioned only when something was left out, so a profile that fits completely gets the short
    // message.
    if (summary.dropped > 0)
        text += QStringLiteral("  %1 setting(s) in it are not in this version of Zelto and were left out.")
                    .arg(summary.dropped);
    ctx->toast(text, "ok");
}

} // namespace zelto
