#include "app/shared.h"

#include "platform/env.h"
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>

namespace zelto {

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

QString path_name(const QString& path) {
    qsizetype i = std::max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
    return i < 0 ? path : path.mid(i + 1);
}

QString path_parent(const QString& path) {
    qsizetype i = std::max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
    if (i < 0) return QString();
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
        if (!allow_bom) return std::nullopt;
        bytes->remove(0, 3);
    }
    QJsonParseError err;
    // Wrap so that a top-level scalar parses too.
    auto doc = QJsonDocument::fromJson("[" + *bytes + "]", &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

std::optional<QByteArray> read_trusted_bytes(const QString& path, bool user_too) {
    const platform::TrustedRead r =
        platform::read_trusted(path.toStdString(), user_too ? platform::Writers::administrators_or_user
                                                            : platform::Writers::administrators);
    if (r.bytes) return QByteArray::fromStdString(*r.bytes);
    if (!r.missing) qWarning("Passed over %s: %s", qUtf8Printable(path), r.refused.c_str());
    return std::nullopt;
}

bool write_bytes(const QString& path, const QByteArray& bytes, bool atomic) {
    QString host = host_path(path);
    make_dirs(path_parent(path));
    if (atomic) {
        QSaveFile f(host);
        if (!f.open(QIODevice::WriteOnly)) return false;
        if (f.write(bytes) != bytes.size()) {
            f.cancelWriting();
            return false;
        }
        return f.commit();
    }
    QFile f(host);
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

bool is_dir(const QString& path) {
    return QFileInfo(host_path(path)).isDir();
}

bool make_dirs(const QString& path) {
    return !path.isEmpty() && platform::make_folders(path.toStdString());
}

QStringList list_dir(const QString& path) {
    QDir d(host_path(path));
    if (!d.exists()) return {};
    return d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

bool move_path(const QString& from, const QString& to) {
    QString h_to = host_path(to);
    make_dirs(path_parent(to));
    return QDir().rename(host_path(from), h_to);
}

bool remove_path(const QString& path) {
    return !path.isEmpty() && platform::remove_tree(path.toStdString());
}

QString counted(qint64 n, const QString& one, const QString& many) {
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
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

QString left_chars(const QString& text, qsizetype n) {
    qsizetype at = 0;
    for (qsizetype kept = 0; kept < n && at < text.size(); ++kept)
        at += text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
    return text.left(at);
}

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
