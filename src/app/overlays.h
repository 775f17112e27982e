#pragma once
// What draws over a game and what else keeps the processor busy: the known overlays and
// recorders with where each one's own switch is, and the programs that are busy while the game
// runs and on none of the application's lists. Read-only; the measurement blocks.
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace zelto {

struct Overlay {
    QString name;      // shown
    QStringList procs; // process names without extension
    QString where;     // where its own switch is
};
extern const QList<Overlay> OVERLAYS;

// From this share of one logical processor (per cent over the sample) a program counts as busy.
inline constexpr double HEAVY_CPU = 25.0;

// The overlays at least one of whose processes runs, in table order. names maps a lower-case
// process name without extension to the number of its processes; without it, the process list.
QList<Overlay> overlays(const std::optional<QHash<QString, int>>& names = std::nullopt);

// The busy programs the application does not know (not the game, not an overlay, not on the
// never-touch list, no vendor suite), heaviest first, each with its share of one logical
// processor rounded to one decimal. Measures for seconds unless a sample (name to per cent) is
// given.
QList<QPair<QString, double>>
heavy_unknown(const QString& game_exe = {}, double seconds = 3.0,
              const std::optional<QList<QPair<QString, double>>>& sample = std::nullopt);

// Whether the application knows the process name (without extension).
bool known_program(const QString& name);

} // namespace zelto
