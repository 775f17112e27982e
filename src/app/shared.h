#pragma once
// File helpers of the application. Paths are Windows paths ("C:\ProgramData\Zelto\x.json");
// every access goes through here so the simulated PC maps them to its drives on Linux.
#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zelto {

// A Windows environment variable, empty when unset.
QString env(const QString& name);

// Windows path -> host path, and back.
QString host_path(const QString& windows_path);
QString win_path(const QString& host);

// Joins Windows path parts with single backslashes.
QString path_join(const QString& base, const QString& part);
template <typename... Rest> QString path_join(const QString& base, const QString& part, const Rest&... rest) {
    return path_join(path_join(base, part), rest...);
}
// The last component of a Windows (or host) path, and everything before it.
QString path_name(const QString& path);
QString path_parent(const QString& path);

// The bytes of a file, nothing when it cannot be read.
std::optional<QByteArray> read_bytes(const QString& path);
// The bytes of a file from offset on (empty when it has no more), opened shared so that another
// process can go on appending; nothing when it cannot be opened or read.
std::optional<QByteArray> read_bytes_from(const QString& path, qint64 offset);
// A UTF-8 text file; with allow_bom a leading byte-order mark is dropped, without it the text is
// returned as stored (so a JSON reader that allows none then fails on it).
std::optional<QString> read_text(const QString& path, bool allow_bom);
// A JSON file; nothing when missing, unreadable or invalid.
std::optional<QJsonValue> read_json(const QString& path, bool allow_bom);

// A file that decides what an elevated run or a put-back does (a backup, a journal, a manifest):
// opened without following a link, and read only when its owner may have written it, SYSTEM or
// Administrators and, with user_too, the current user. A file passed over is named in a log line
// and left where it is. Nothing when it is missing, passed over or unreadable.
// With owner, the SID of the file's owner as read from the opened handle is given there.
std::optional<QByteArray> read_trusted_bytes(const QString& path, bool user_too, QString* owner = nullptr);

// Writes a file whole. With atomic the bytes go to a temporary file beside it that then replaces
// it, so a crash never leaves half a file. Parent folders are made. False on any failure.
bool write_bytes(const QString& path, const QByteArray& bytes, bool atomic = true);
// Appends to a file (made when missing).
bool append_bytes(const QString& path, const QByteArray& bytes);

bool exists(const QString& path);
// Whether a value from a launcher, the registry or the environment names a place at all: only an
// absolute path does, a drive path ("C:\..." or "C:/...") or a share ("\\server\share..."). Empty,
// "." and relative values name nothing, so they are never read against the working folder.
bool is_absolute_path(const QString& value);
// The path with links and junctions resolved and ".." folded, as Windows names it (the OS layer's
// canonical_path); empty when it does not exist.
QString canonical_path(const QString& path);
// Whether path lies inside folder (not the folder itself) once both are canonical; false when
// either does not exist.
bool path_within(const QString& path, const QString& folder);
// When the file was last written; nothing when it cannot be told.
std::optional<QDateTime> modified_time(const QString& path);
bool is_dir(const QString& path);
// Makes the folder and its parents; those it makes under ProgramData get the program's protected
// DACL (platform::make_folders), as the folders that write_bytes and append_bytes make do.
bool make_dirs(const QString& path);
// The names in a folder (not paths), sorted; empty when it cannot be listed.
QStringList list_dir(const QString& path);
bool move_path(const QString& from, const QString& to);
// Deletes a file, or a folder with everything in it, never following a link or junction (a link
// is deleted itself); true when nothing is left at the path.
bool remove_path(const QString& path);

// The text without the double quotes at its two ends (every one of them).
QString trim_quotes(QString text);

// A JSON value as text, the way a record's text field reads it: a text as it is, a number as its
// shortest text ("2", "1.12"), true/false as "True"/"False", anything else as empty.
QString json_text(const QJsonValue& value);
// The first n characters of a text: a character beyond the Basic Multilingual Plane (an emoji, a
// rare ideograph) counts as one and is never split into half a surrogate pair.
QString left_chars(const QString& text, qsizetype n);
// Whether a JSON flag counts as set: true, a non-zero number, a non-empty text, list or object.
bool json_truthy(const QJsonValue& value);

// A count with its noun in the form the number asks for: "1 change", "2 changes".
QString counted(qint64 n, const QString& one, const QString& many);
// How json_bytes lays out its text. Every non-ASCII character is written as a \u escape (UTF-16
// units, so characters beyond the BMP become a surrogate pair), so the files read the same in any
// code page.
struct JsonFormat {
    // Blanks per level; negative writes everything on one line without blanks.
    int indent = 2;
    // What ends each line of an indented text.
    QByteArray newline = "\n";
    // The keys an object lists first, in this order, given the key the object stands under (empty
    // for the top and for the items of a list, which get their list's key); the other keys follow
    // sorted. Without it every object is sorted.
    std::function<QStringList(const QString& under)> order;
};
using JsonMembers = std::vector<std::pair<QString, QJsonValue>>;
// A JSON value, or an object given as its members in their order, as text.
QByteArray json_bytes(const QJsonValue& value, const JsonFormat& format = {});
QByteArray json_bytes(const JsonMembers& members, const JsonFormat& format = {});

// A new empty file in the user's temporary folder named prefix + random + suffix; its Windows
// path, or empty when none could be made.
QString temp_file(const QString& prefix, const QString& suffix);

} // namespace zelto
