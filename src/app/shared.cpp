/*
 * Gives the application its file access, path handling and JSON output. Callers pass Windows
 * paths; the functions that open files through Qt translate them with host_path, while others hand
 * the path to the platform layer. Readers return an empty optional on failure, so a missing file
 * can be told from an empty one, and writers make the parent folder first. JSON text is built by
 * JsonWriter, which json_bytes creates anew for each call.
 */
#include "app/shared.h"

#include "platform/env.h"
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cmath>

namespace zelto {

// A variable set to an empty text looks the same as an unset one.
QString env(const QString& name) {
    auto v = platform::env(name.toStdString());
    return v ? QString::fromStdString(*v) : QString();
}

QString host_path(const QString& windows_path) {
    return QString::fromStdString(platform::host_path(windows_path.toStdString()));
}

QString win_path(const QString& host) {
    return QString::fromStdString(platform::win_path(host.toStdString()));
}

// Separators are trimmed where the two parts meet and one backslash is put between them: "C:\" and
// "\x" become "C:" and "x", then "C:\x". Separators elsewhere stay as they are, and an empty part
// returns the other one unchanged.
QString path_join(const QString& base, const QString& part) {
    if (base.isEmpty()) return part;
    if (part.isEmpty()) return base;
    QString b = base;
    while (b.endsWith('\\') || b.endsWith('/'))
        b.chop(1);
    QString p = part;
    while (p.startsWith('\\') || p.startsWith('/'))
        p.remove(0, 1);
    return b + '\\' + p;
}

// Both separators count, whichever comes last. A path that ends in one has an empty name.
QString path_name(const QString& path) {
    qsizetype i = std::max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
    return i < 0 ? path : path.mid(i + 1);
}

QString path_parent(const QString& path) {
    qsizetype i = std::max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
    if (i < 0) return QString();
    // The parent of "C:\x" has to stay "C:\", because "C:" alone means the current folder of that
    // drive. With "C:\a\x" the last separator is at 4 and the result is "C:\a".
    if (i == 2 && path.size() > 1 && path[1] == ':') return path.left(3);
    return path.left(i);
}

std::optional<QByteArray> read_bytes(const QString& path) {
    QFile f(host_path(path));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

std::optional<QByteArray> read_bytes_from(const QString& path, qint64 offset) {
    QFile f(host_path(path));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // An offset at or past the end is no error, so a reader following a growing file gets empty
    // bytes when nothing was added. A file that has become shorter than the offset looks the same.
    if (offset >= f.size()) return QByteArray();
    if (!f.seek(offset)) return std::nullopt;
    return f.readAll();
}

std::optional<QString> read_text(const QString& path, bool allow_bom) {
    auto bytes = read_bytes(path);
    if (!bytes) return std::nullopt;
    if (allow_bom && bytes->startsWith("\xEF\xBB\xBF")) bytes->remove(0, 3);
    return QString::fromUtf8(*bytes);
}

std::optional<QJsonValue> read_json(const QString& path, bool allow_bom) {
    auto bytes = read_bytes(path);
    if (!bytes) return std::nullopt;
    if (bytes->startsWith("\xEF\xBB\xBF")) {
        // Without allow_bom a leading mark makes the whole file invalid; it is not skipped.
        if (!allow_bom) return std::nullopt;
        bytes->remove(0, 3);
    }
    QJsonParseError err;
    // Wrap so that a top-level scalar parses too.
    auto doc = QJsonDocument::fromJson("[" + *bytes + "]", &err);
    // The count matters because of the wrapping: "1,2" would parse as a list of two, and an empty
    // file as a list of none. Both are refused.
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

// A missing file is passed over silently, since that is an ordinary case; other failures leave a
// warning with the reason.
std::optional<QByteArray> read_trusted_bytes(const QString& path, bool user_too, QString* owner) {
    const platform::TrustedRead r =
        platform::read_trusted(path.toStdString(), user_too ? platform::Writers::administrators_or_user
                                                            : platform::Writers::administrators);
    // Set before the outcome is looked at, so the caller's text is overwritten even when no bytes
    // are returned.
    if (owner) *owner = QString::fromStdString(r.owner);
    if (r.bytes) return QByteArray::fromStdString(*r.bytes);
    if (!r.missing) qWarning("Passed over %s: %s", qUtf8Printable(path), r.refused.c_str());
    return std::nullopt;
}

bool write_bytes(const QString& path, const QByteArray& bytes, bool atomic) {
    QString host = host_path(path);
    // The result is not checked here: if the folder could not be made, opening the file below
    // fails and reports it.
    make_dirs(path_parent(path));
    if (atomic) {
        QSaveFile f(host);
        if (!f.open(QIODevice::WriteOnly)) return false;
        if (f.write(bytes) != bytes.size()) {
            // After a short write the temporary file is dropped and the old contents stay in
            // place.
            f.cancelWriting();
            return false;
        }
        return f.commit();
    }
    QFile f(host);
    // Truncate empties the file on opening, so on this path a failed write can leave it empty or
    // cut short.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

bool append_bytes(const QString& path, const QByteArray& bytes) {
    QString host = host_path(path);
    make_dirs(path_parent(path));
    QFile f(host);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    return f.write(bytes) == bytes.size();
}

std::optional<QDateTime> modified_time(const QString& path) {
    QFileInfo info(host_path(path));
    if (!info.exists()) return std::nullopt;
    QDateTime t = info.lastModified();
    if (!t.isValid()) return std::nullopt;
    return t;
}

bool exists(const QString& path) {
    return QFileInfo::exists(host_path(path));
}

QString canonical_path(const QString& path) {
    if (path.isEmpty()) return {};
    const auto real = platform::canonical_path(path.toStdString());
    return real ? QString::fromStdString(*real) : QString();
}

// "C:\x" and "C:/x" pass, but "C:x" does not, since it depends on the drive's current folder.
// "\\server\share" passes, while "\\?\C:\x" and "\\.\pipe" fail on their third character. The sep
// helper checks the length before it indexes, so short values are simply false.
bool is_absolute_path(const QString& value) {
    const auto sep = [&](qsizetype i) { return value.size() > i && (value[i] == '\\' || value[i] == '/'); };
    if (value.size() >= 3 && value[0].isLetter() && value[0].unicode() < 128 && value[1] == ':' && sep(2))
        return true;
    // A share: two separators, then a server name that is neither "." nor "?" (device paths).
    if (!sep(0) || !sep(1) || value.size() < 3 || sep(2)) return false;
    return value[2] != '.' && value[2] != '?';
}

bool path_within(const QString& path, const QString& folder) {
    const QString p = canonical_path(path), f = canonical_path(folder);
    if (p.isEmpty() || f.isEmpty()) return false;
    // The closing backslash stops a sibling with the same beginning from matching: "C:\Database"
    // does not start with "C:\Data\". A drive root already ends in one and must not get a second.
    // The length test below leaves out the folder itself.
    const QString base = f.endsWith('\\') ? f : f + '\\';
    return p.size() > base.size() && p.startsWith(base, Qt::CaseInsensitive);
}

bool is_dir(const QString& path) {
    return QFileInfo(host_path(path)).isDir();
}

bool make_dirs(const QString& path) {
    return !path.isEmpty() && platform::make_folders(path.toStdString());
}

QStringList list_dir(const QString& path) {
    QDir d(host_path(path));
    if (!d.exists()) return {};
    // Hidden and system entries are asked for by name, because Qt leaves them out otherwise.
    return d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The target's folder is made first, because renaming does not create it. It stays even when the
// move then fails.
bool move_path(const QString& from, const QString& to) {
    QString h_to = host_path(to);
    make_dirs(path_parent(to));
    return QDir().rename(host_path(from), h_to);
}

// An empty path is refused before it can reach the recursive delete.
bool remove_path(const QString& path) {
    return !path.isEmpty() && platform::remove_tree(path.toStdString());
}

QString counted(qint64 n, const QString& one, const QString& many) {
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

// The ends are trimmed separately, so the quotes need not be balanced, and inner ones stay. A text
// of nothing but quotes becomes empty.
QString trim_quotes(QString text) {
    while (text.startsWith('"'))
        text.remove(0, 1);
    while (text.endsWith('"'))
        text.chop(1);
    return text;
}

QString json_text(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return value.toVariant().toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return QString();
    }
}

// kept counts characters and at counts UTF-16 units. For "a", an emoji and "b" with n = 2, at goes
// from 0 to 1 to 3, and the result holds the "a" and the whole emoji. A lone surrogate counts as
// one character, and n of 0 or less gives an empty text.
QString left_chars(const QString& text, qsizetype n) {
    qsizetype at = 0;
    for (qsizetype kept = 0; kept < n && at < text.size(); ++kept)
        at += text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
    return text.left(at);
}

// Texts are judged by length alone, so "false" and "0" count as set. Null and undefined do not.
bool json_truthy(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
        return !value.toArray().isEmpty();
    case QJsonValue::Object:
        return !value.toObject().isEmpty();
    default:
        return false;
    }
}

namespace {

// Writes a JSON value by recursion, appending to out: value() picks the form by type, and object()
// and array() call it again for their contents. It keeps a reference to the format, which must
// therefore outlive the writer.
class JsonWriter {
public:
    explicit JsonWriter(const JsonFormat& format) : f(format) {}
    QByteArray out;

    // under is the key this value stands under, used to look up an object's key order; depth is
    // the level of the line it begins on.
    void value(const QJsonValue& v, const QString& under, int depth) {
        switch (v.type()) {
        case QJsonValue::Bool:
            out += v.toBool() ? "true" : "false";
            break;
        case QJsonValue::Double:
            number(v.toDouble());
            break;
        case QJsonValue::String:
            string(v.toString());
            break;
        case QJsonValue::Array:
            array(v.toArray(), under, depth);
            break;
        case QJsonValue::Object:
            object(ordered(v.toObject(), under), depth);
            break;
        default:
            out += "null";
        }
    }

    // Writes the members as given: no sorting, and a key that occurs twice is written twice. With
    // an indent of 2, one member a = 1 gives "{", then "a": 1 after two blanks on its own line,
    // then "}" at the outer level. An empty object stays on one line as {}.
    void object(const JsonMembers& members, int depth) {
        if (members.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [k, v] : members) {
            if (!first) out += ',';
            first = false;
            line(depth + 1);
            string(k);
            out += f.indent < 0 ? ":" : ": ";
            value(v, k, depth + 1);
        }
        line(depth);
        out += '}';
    }

private:
    const JsonFormat& f;

    // Two passes: first the keys the format names, where present, then the remaining ones in
    // QJsonObject's own sorted order. With the order id, name and an object holding a, id, name,
    // the result is id, name, a. The format must not name a key twice, or it would be written
    // twice.
    JsonMembers ordered(const QJsonObject& o, const QString& under) const {
        JsonMembers members;
        const QStringList first = f.order ? f.order(under) : QStringList();
        for (const QString& k : first)
            if (o.contains(k)) members.emplace_back(k, o.value(k));
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!first.contains(it.key())) members.emplace_back(it.key(), it.value());
        return members;
    }

    // Called before each item and before the closing bracket. An indent of 0 still breaks lines; a
    // negative one does not.
    void line(int depth) {
        if (f.indent < 0) return;
        out += f.newline;
        out += QByteArray(f.indent * depth, ' ');
    }

    void array(const QJsonArray& a, const QString& under, int depth) {
        if (a.isEmpty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const QJsonValue& v : a) {
            if (!first) out += ',';
            first = false;
            line(depth + 1);
            value(v, under, depth + 1);
        }
        line(depth);
        out += ']';
    }

    // JSON has no infinity or NaN, so these become null. Whole numbers below 2 to the power of 53
    // are written as integers, 2.0 as 2, well within the range of qint64. Others get the shortest
    // text that reads back as the same double, such as 1.12.
    void number(double d) {
        if (!std::isfinite(d))
            out += "null";
        else if (d == std::trunc(d) && std::abs(d) < 9007199254740992.0)
            out += QByteArray::number(qint64(d));
        else
            out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    }

    void string(const QString& s) {
        out += '"';
        for (QChar c : s) {
            const char16_t u = c.unicode();
            switch (u) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (u < 0x20 || u > 0x7E)
                    out += "\\u" + QByteArray::number(int(u), 16).rightJustified(4, '0');
                else
                    out += char(u);
            }
        }
        out += '"';
    }
};

} // namespace

QByteArray json_bytes(const QJsonValue& value, const JsonFormat& format) {
    JsonWriter w(format);
    w.value(value, QString(), 0);
    return w.out;
}

QByteArray json_bytes(const JsonMembers& members, const JsonFormat& format) {
    JsonWriter w(format);
    // Goes straight to object(), so the caller's order holds at the top; objects nested inside are
    // still arranged by the format's order or sorted.
    w.object(members, 0);
    return w.out;
}

// NewOnly makes opening fail when the name is already taken, so checking and creating are one
// step, and a clash just draws another random name, up to 16 times. The file is closed on return
// but stays on disk; removing it is up to the caller.
QString temp_file(const QString& prefix, const QString& suffix) {
    QString dir = QString::fromStdString(platform::temp_dir());
    make_dirs(dir);
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString name = prefix + QString::number(QRandomGenerator::system()->generate64(), 36) + suffix;
        QString p = path_join(dir, name);
        QFile f(host_path(p));
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return p;
    }
    return QString();
}

} // namespace zelto
