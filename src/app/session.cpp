/*
 * Builds the sign-in configuration and keeps the signed-in account between starts. load_auth
 * begins with the defaults and lays one or two JSON files over them; the resulting object is what
 * id_allowed and load_session check an account against. save_session turns a record into ASCII
 * JSON, seals it and writes it; load_session goes the opposite way and drops the record at the
 * first check that fails. Ids are compared as text throughout, through account_id_text.
 */
#include "app/session.h"

#include "app/config.h"
#include "platform/seal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace zelto {

// This list also decides what a configuration file may set: overlay passes over keys that are not
// in it.
const std::vector<std::pair<QString, QJsonValue>> AUTH_DEFAULTS = {
    {"require_login", true},       {"discord_client_id", ""},    {"discord_client_secret", ""},
    {"google_client_id", ""},      {"google_client_secret", ""}, {"backend_url", ""},
    {"allowed_ids", QJsonArray()}, {"website_url", ""},
};

namespace {

// Seals and unseals for the current Windows user; both throw platform::SealError.
QByteArray protect(const QByteArray& bytes) {
    return QByteArray::fromStdString(platform::seal(bytes.toStdString(), "Zelto"));
}

QByteArray unprotect(const QByteArray& bytes) {
    return QByteArray::fromStdString(platform::unseal(bytes.toStdString()));
}

// JSON text in plain ASCII: every character beyond it as a \u escape (in UTF-16 units).
QByteArray ascii_json(const QJsonObject& record) {
    QString text = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            out += static_cast<char>(c.unicode());
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar('0')).toLatin1();
    }
    return out;
}

// Asked on saving and again on loading, so a guest or dev record found in the session file is not
// taken up either.
bool never_saved(const QJsonObject& s) {
    return s.value("guest").toBool() || s.value("provider").toString() == "guest" ||
           s.value("provider").toString() == "dev";
}

// A missing or unparsable file, or one whose top is not an object, changes nothing. A blank text
// such as "  " keeps the earlier value, while false or an empty list does replace it.
void overlay(QJsonObject& cfg, const QString& path) {
    auto doc = read_json(path, true);
    if (!doc || !doc->isObject()) return;
    const QJsonObject src = doc->toObject();
    for (const auto& [key, def] : AUTH_DEFAULTS) {
        if (!src.contains(key)) continue;
        QJsonValue v = src.value(key);
        if (v.isString() && v.toString().trimmed().isEmpty()) continue;
        cfg.insert(key, v);
    }
}

} // namespace

QString AUTH_FILE() {
    return path_join(DIR(), "auth.json");
}
QString SESSION_FILE() {
    return path_join(DIR(), "session.bin");
}

QJsonObject load_auth() {
    return load_auth(resource("auth_config.json"));
}

QJsonObject load_auth(const QString& config_file) {
    QJsonObject cfg;
    for (const auto& [key, def] : AUTH_DEFAULTS)
        cfg.insert(key, def);
    // Later files win, so the order of the two overlays sets their precedence.
    overlay(cfg, config_file);
    // A developer may point a build at a test client; the installed program never reads it.
    if (!frozen()) overlay(cfg, AUTH_FILE());
    return cfg;
}

QString account_id_text(const QJsonValue& id) {
    if (id.isString()) return id.toString();
    if (!id.isDouble()) return {};
    // Whole numbers that fit 64 bits are kept as integers, and the variant hands them over
    // unrounded. Going through a double first would turn 9007199254740993 into 9007199254740992.
    QVariant v = id.toVariant();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return QString::number(v.toLongLong());
    double d = id.toDouble();
    // 17 significant digits are enough to tell any two doubles apart.
    return QString::number(d, 'g', 17);
}

// Entries pass through account_id_text, so 42 and "42" in the list both match the id "42".
bool id_allowed(const QString& id, const QJsonObject& auth_cfg) {
    const QJsonArray allowed = auth_cfg.value("allowed_ids").toArray();
    if (allowed.isEmpty()) return true;
    for (const QJsonValue& entry : allowed)
        if (account_id_text(entry) == id) return true;
    return false;
}

QJsonObject guest_session() {
    return QJsonObject{{"guest", true}, {"name", "Guest"}, {"provider", "guest"}, {"id", ""}};
}

// Sealing happens before write_bytes is entered, so when it throws, an earlier session file is
// left as it was.
void save_session(const QJsonObject& session) {
    if (never_saved(session)) return;
    try {
        write_bytes(SESSION_FILE(), protect(ascii_json(session)));
    } catch (const platform::SealError&) {
        // Not saved: the next start simply asks for a sign-in again.
    }
}

// Cheap failures come first: no file, then a seal that does not open, then text that is not a JSON
// object. Then the id is checked, and each refusal looks the same to the caller: no session.
std::optional<QJsonObject> load_session(const QJsonObject& auth_cfg) {
    auto sealed = read_bytes(SESSION_FILE());
    if (!sealed) return std::nullopt;
    QByteArray text;
    try {
        text = unprotect(*sealed);
    } catch (const platform::SealError&) {
        return std::nullopt;
    }
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    QJsonObject record = doc.object();
    QString id = account_id_text(record.value("id"));
    if (id.isEmpty() || never_saved(record)) return std::nullopt;
    // The allow-list may have changed since this session was saved.
    if (!id_allowed(id, auth_cfg)) return std::nullopt;
    // The stored id may be a JSON number, for which toString() gives an empty text; callers get it
    // as text in either case.
    record.insert("id", id);
    return record;
}

void clear_session() {
    remove_path(SESSION_FILE());
}

} // namespace zelto
