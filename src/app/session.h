#pragma once
// The auth configuration (whether sign-in is required, the OAuth clients, the account backend,
// the allow-list) and the sign-in session sealed to the Windows user in session.bin.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace zelto {

// The auth configuration's keys and defaults, in their order.
extern const std::vector<std::pair<QString, QJsonValue>> AUTH_DEFAULTS;

// auth.json (read by a developer build only) and session.bin in the app data folder.
QString AUTH_FILE();
QString SESSION_FILE();

// AUTH_DEFAULTS overlaid by auth_config.json beside the program and then, in a developer build,
// by auth.json; an object with exactly the default keys. Blank texts never replace a value.
QJsonObject load_auth();
// The same with the program's configuration read from config_file.
QJsonObject load_auth(const QString& config_file);

// An account id as text: a JSON number is written out in whole (ids such as Discord's do not
// fit a double), a text stays as it is; anything else is empty.
QString account_id_text(const QJsonValue& id);
// True when allowed_ids of the configuration is empty or one of its entries, as text, is id.
bool id_allowed(const QString& id, const QJsonObject& auth_cfg);

// The session the guest button hands out; never saved.
QJsonObject guest_session();

// Seals the record and writes session.bin; failures are ignored. The guest and developer
// sessions are never written.
void save_session(const QJsonObject& session);
// The saved record when session.bin opens for this Windows user, is an object with an id and
// that id is on the configuration's allow-list; else nothing.
std::optional<QJsonObject> load_session(const QJsonObject& auth_cfg);
// Deletes session.bin; a missing file is no error.
void clear_session();

} // namespace zelto
