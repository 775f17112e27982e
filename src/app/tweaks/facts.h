#pragma once
// What the engine does with each tweak. These sets must agree with the engine in use.
#include <QSet>
#include <QString>

namespace zelto::tweaks {

// Takes effect only after Windows restarts.
const QSet<QString>& RESTART();
// Revert cannot undo it.
const QSet<QString>& ONE_WAY();
// The engine writes each change to its backup before making it, so it can be read back and undone.
const QSet<QString>& RECORDED();

} // namespace zelto::tweaks
