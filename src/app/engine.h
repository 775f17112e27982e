#pragma once
// The engine bridge runner: one engine action, one bridge process, its event lines as signals.
#include "platform/files.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zelto {

namespace platform {
class ChildProcess;
}

// One change of a debloat-apply run as the engine reads it from the entries file: its type,
// the sentence the change history shows, then the keys of its type in their fixed order.
struct ChangeEntry {
    QString type;
    QString what;
    QList<std::pair<QString, QJsonValue>> fields;

    static ChangeEntry service(const QString& name, const QString& startup, const QString& what);
    static ChangeEntry task(const QString& path, bool enable, const QString& what);
    static ChangeEntry startup(const QString& approved, const QString& name, bool enable,
                               const QString& what);
    static ChangeEntry regvalue(const QString& path, const QString& name, int value, const QString& what);
    static ChangeEntry nic(const QString& adapter, const QString& keyword, const QString& value,
                           const QString& what);
    static ChangeEntry dns(const QString& adapter, const QStringList& servers, const QString& what);

    // The entry as one compact JSON object, keys in order.
    QByteArray to_json() const;
};

// What a caller gives a run besides its action; everything is optional.
struct EngineOptions {
    std::optional<QStringList> categories;     // the categories of a Boost or preview
    QStringList skip;                          // tweak ids to leave out
    QStringList include;                       // opt-in tweak ids to run
    QStringList only;                          // run only these
    QString game;                              // one game
    QStringList games;                         // target games of a Boost (engine game keys)
    std::optional<QList<ChangeEntry>> entries; // the changes of a debloat-apply run
    bool audit = false;                        // preview: report, change nothing
    bool allow_no_rp = false;                  // go on without a restore point
    QString label;
    std::optional<qint64> seconds;
    std::optional<qint64> delay;
    std::optional<QString> backup; // the backup file a Boost's result named
    std::optional<QString> tweak;  // one tweak id, or ids joined by commas, to undo
    bool skip_rp = false;          // make no restore point before a Boost
    QObject* parent = nullptr;     // owner of the thread object
};

// True when the application runs with administrator rights; any failure gives false.
bool is_admin();

// An item of an id list joined by commas: it stays one item of one argument only without a
// comma, a quote, a control character or a leading dash (PowerShell takes the en dash, em dash and
// horizontal bar for one too).
bool valid_list_item(const QString& item);

// Cuts text that arrives in pieces into lines (CR LF, LF or a lone CR end one). One decoder
// serves all pieces, so a character split between two of them is decoded whole; each character
// is looked at once, however long a line grows before its break comes.
class LineReader {
public:
    // Calls fn with each complete line; stops early when fn returns false (and then says so).
    bool feed(QByteArrayView bytes, const std::function<bool(const QString&)>& fn);
    // The rest, a last line without a line break.
    void finish(const std::function<bool(const QString&)>& fn);
    // Characters looked at so far, for checks that the work grows with the input alone.
    qint64 examined() const { return m_examined; }

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_buf;
    qsizetype m_scanned = 0; // of m_buf, known to hold no line break
    bool m_after_cr = false; // the last piece ended in a CR
    qint64 m_examined = 0;
};

// A revert reads every backup of the engine's data folders. The first backup there that Zelto's
// engine cannot have written (another account owns it, or it is a link), as a message naming it
// for the user; nothing when there is none. No revert runs with administrator rights while one is
// there, and the file is never deleted.
std::optional<QString> foreign_backup();

// One line of bridge output as an engine event: the object after the "@@ZE " marker, nothing
// for every other line.
std::optional<QJsonObject> parse_event(const QString& line);

// Runs one engine action on a thread of its own: inline (a windowless child whose output is
// read as it comes) when it needs no administrator rights or the application has them, else
// through one UAC prompt as a hidden elevated process whose events it follows in a file.
class EngineRunner : public QThread {
    Q_OBJECT
public:
    explicit EngineRunner(const QString& action, EngineOptions options = {});
    ~EngineRunner() override;

    // Sets the cancel flag: an inline run stops at the next line, an elevated one at its next poll.
    void cancel();
    // Sets the cancel flag and ends a running inline child at once.
    void stop();

signals:
    void event(const QJsonObject& value);
    // The run could not start (nothing follows), or it ended without a done or error event
    // (done follows): the reason, for the user.
    void failed(const QString& text);
    void done(int code);

protected:
    void run() override;

private:
    QString check_options() const;
    QString check_backups() const;
    QStringList arguments(const QString& out_file) const;
    bool needs_elevation() const;
    void run_inline(const QStringList& args);
    void run_elevated();
    bool handle_line(const QString& line);
    QString private_file(const QString& prefix, const QString& suffix);

    QString m_action;
    EngineOptions m_options;
    std::atomic<bool> m_cancel{false};
    QString m_entries_file;
    std::optional<platform::PrivateFolder> m_private; // this run's temporary folder
    std::mutex m_child_lock;
    platform::ChildProcess* m_child = nullptr; // owned by run() while it reads
    bool m_terminal = false;                   // a done or error event came (worker only)
};

} // namespace zelto
