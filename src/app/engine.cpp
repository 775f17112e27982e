/*
 * Runs the engine through a PowerShell bridge on a thread of its own and turns the marked lines it
 * prints into event signals. run() checks the options and backups, writes the change entries to a
 * private file, then takes one of two paths: a child process read through a pipe, or an elevated
 * process read through a file it writes. Both feed a LineReader, whose lines go through
 * handle_line() and parse_event(). A run that cannot start emits failed alone; one that started
 * ends with done, after failed if no closing event came. Callers on other threads reach it through
 * m_cancel and, under m_child_lock, m_child.
 */
#include "app/engine.h"

#include "app/config.h"
#include "app/programs.h"
#include "app/shared.h"
#include "platform/cmdline.h"
#include "platform/elevate.h"
#include "platform/files.h"
#include "platform/run.h"
#include "platform/system.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <algorithm>
#include <exception>
#include <vector>

namespace zelto {
namespace {

// Tells the engine's events from anything else on the same output; lines without it are passed
// over.
const QString MARKER = QStringLiteral("@@ZE ");
// The actions that change the machine and so need administrator rights, unless previewed.
const QStringList ADMIN_ACTIONS = {"restore-point", "boost", "revert"};
const QString DECLINED = QStringLiteral("Administrator rights were declined. Nothing was changed.");
const QString UNEXPECTED_END = QStringLiteral("The elevated task ended unexpectedly.");
const QString NO_ANSWER = QStringLiteral("The engine ended without an answer.");
// How long one wait for the elevated process lasts before its file is read again and a cancel is
// noticed.
constexpr int POLL_MS = 120;
// The pause between the end of the elevated process and the last read of its file.
constexpr int SETTLE_MS = 50;
// Given to a child that is stopped, and reported by done when the stop came before the child was
// started.
constexpr unsigned STOPPED_EXIT_CODE = 1;

// The engine data folder and the older one beside it: where backup files live.
QStringList engine_data_dirs() {
    const QString base = program_data_dir();
    return {path_join(base, "Zelto"), path_join(base, "Quillfen")};
}

// A leading dash (PowerShell takes the en dash, em dash and horizontal bar for one too) would
// turn a value into a parameter name of the bridge.
bool starts_with_dash(const QString& s) {
    // Spaces are cut first, so " -x" counts as starting with a dash too.
    QString t = s.trimmed();
    if (t.isEmpty()) return false;
    QChar c = t.front();
    return c == u'-' || c == u'\u2013' || c == u'\u2014' || c == u'\u2015';
}

bool has_control(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Accepts a backup_*.json file lying directly in one of the engine's data folders. Case is ignored
// and forward slashes are taken as backslashes; a file in a subfolder fails because its parent is
// compared whole.
bool valid_backup(const QString& path) {
    if (path.contains(u'"') || has_control(path)) return false;
    QString p = path;
    p.replace(u'/', u'\\');
    QString name = path_name(p);
    // A colon in a file name addresses a stream of another file on Windows. "backup_1.json:x.json"
    // would pass the tests on start and end, so it is refused here.
    if (name.contains(u':') || !name.startsWith("backup_", Qt::CaseInsensitive) ||
        !name.endsWith(".json", Qt::CaseInsensitive))
        return false;
    QString parent = path_parent(p);
    for (const QString& dir : engine_data_dirs())
        if (parent.compare(dir, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// A value as a message shows it: control characters, which would not show, as U+XXXX.
QString shown(const QString& value) {
    QString out;
    // A tab comes out as U+0009 and the delete character as U+007F: four hex digits, padded with
    // zeros.
    for (QChar c : value)
        out += c.category() == QChar::Other_Control
                   ? QStringLiteral("U+%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0')).toUpper()
                   : QString(c);
    return out;
}

QString refused(const QString& value, const QString& option) {
    // Both values go in with one arg() call. With two calls, a "%2" inside the refused value would
    // be replaced by the option's name.
    return QStringLiteral("The engine was not started: \"%1\" is not a valid value for %2.")
        .arg(shown(value), option);
}

std::vector<std::string> to_std(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

QByteArray json_value(const QJsonValue& v) {
    // QJsonDocument takes an array or an object but no bare value. So the value is wrapped in an
    // array, and the two brackets are cut off again: ["a"] becomes "a" with its quotes.
    QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// True when a raw control character stands inside a JSON string: JSON allows them there only
// escaped, however lenient a parser is about it.
bool raw_control_in_string(QStringView json) {
    // Walks the text with two flags. A backslash inside a string sets escaped, so the next
    // character cannot end the string: in "a\"b" the middle quote is skipped. Line breaks and tabs
    // between values are let through.
    bool in_string = false, escaped = false;
    for (QChar c : json) {
        if (!in_string) {
            in_string = c == u'"';
            continue;
        }
        // Comes before the escape handling, so a control character right after a backslash is
        // caught as well.
        if (c.unicode() < 0x20) return true;
        if (escaped)
            escaped = false;
        else if (c == u'\\')
            escaped = true;
        else if (c == u'"')
            in_string = false;
    }
    return false;
}

} // namespace

// ---- change entries ----

ChangeEntry ChangeEntry::service(const QString& name, const QString& startup, const QString& what) {
    return {"service", what, {{"name", name}, {"startup", startup}}};
}

ChangeEntry ChangeEntry::task(const QString& path, bool enable, const QString& what) {
    return {"task", what, {{"path", path}, {"enable", enable}}};
}

ChangeEntry ChangeEntry::startup(const QString& approved, const QString& name, bool enable,
                                 const QString& what) {
    return {"startup", what, {{"approved", approved}, {"name", name}, {"enable", enable}}};
}

ChangeEntry ChangeEntry::regvalue(const QString& path, const QString& name, int value, const QString& what) {
    // The kind is fixed: this builder makes number values and no other registry type.
    return {"regvalue", what, {{"path", path}, {"name", name}, {"value", value}, {"kind", "DWord"}}};
}

ChangeEntry ChangeEntry::nic(const QString& adapter, const QString& keyword, const QString& value,
                             const QString& what) {
    return {"nic", what, {{"adapter", adapter}, {"keyword", keyword}, {"value", value}}};
}

ChangeEntry ChangeEntry::dns(const QString& adapter, const QStringList& servers, const QString& what) {
    // The servers are written as an array even when there is just one or none.
    return {"dns", what, {{"adapter", adapter}, {"servers", QJsonArray::fromStringList(servers)}}};
}

// Writes the object by hand with type and what first and the entry's own fields after them;
// QJsonObject would sort the keys. Names and values both go through json_value(), so quotes in
// them are escaped.
QByteArray ChangeEntry::to_json() const {
    QByteArray out = "{\"type\":" + json_value(type) + ",\"what\":" + json_value(what);
    for (const auto& [key, value] : fields)
        out += "," + json_value(key) + ":" + json_value(value);
    return out + "}";
}

// ---- free functions ----

std::optional<QString> foreign_backup() {
    for (const QString& dir : engine_data_dirs()) {
        for (const QString& name : list_dir(dir)) {
            if (!name.startsWith("backup_", Qt::CaseInsensitive) ||
                !name.endsWith(".json", Qt::CaseInsensitive))
                continue;
            const QString path = path_join(dir, name);
            const platform::TrustedRead r =
                platform::read_trusted(path.toStdString(), platform::Writers::administrators);
            // Readable under the ownership rule, or gone since the folder was listed: neither
            // stands in the way. The first file that is refused ends the search, and its message
            // keeps the whole undo from starting.
            if (r.bytes || r.missing) continue;
            qWarning("Passed over %s: %s", qUtf8Printable(path), r.refused.c_str());
            return QStringLiteral(
                       "Nothing was undone: %1 in the backup folder was not written by Zelto (%2). "
                       "Remove it, then try again.")
                .arg(name, QString::fromStdString(r.refused));
        }
    }
    return std::nullopt;
}

// The items are joined with commas later, so an item "a,b" would arrive as two. An empty item
// passes.
bool valid_list_item(const QString& item) {
    return !item.contains(u',') && !item.contains(u'"') && !has_control(item) && !starts_with_dash(item);
}

// Cuts decoded text into lines at LF, CR or CR LF and hands them to fn without the break. Fed
// "ab\r" and then "\ncd", it delivers "ab" at once, skips the LF, and keeps "cd" for the next call
// or for finish(). When fn returns false it stops, and the unread rest stays in the buffer.
bool LineReader::feed(QByteArrayView bytes, const std::function<bool(const QString&)>& fn) {
    m_buf += m_decoder.decode(bytes);
    qsizetype start = 0;
    qsizetype i = m_scanned;
    bool go_on = true;
    // The flag survives an empty piece, since the LF it waits for may still come.
    if (m_after_cr && i < m_buf.size()) {
        // The LF of a CR LF whose CR ended the previous piece.
        if (m_buf.at(i) == u'\n') start = ++i;
        m_after_cr = false;
    }
    for (; i < m_buf.size() && go_on; ++i) {
        ++m_examined;
        const QChar c = m_buf.at(i);
        if (c != u'\n' && c != u'\r') continue;
        go_on = fn(QStringView(m_buf).mid(start, i - start).toString());
        if (c == u'\r') {
            if (i + 1 < m_buf.size()) {
                // A CR LF within one piece is a single break; without this step the LF would yield
                // an extra empty line.
                if (m_buf.at(i + 1) == u'\n') ++i;
            } else {
                m_after_cr = true;
            }
        }
        start = i + 1;
    }
    // Only the rest after the last line break is kept; what of it was looked at is not again.
    m_buf.remove(0, start);
    // The index is counted anew because the delivered part was removed. After "ab\ncd", start is 3
    // and i is 5, so the next call begins at 2, behind "cd".
    m_scanned = i - start;
    return go_on;
}

void LineReader::finish(const std::function<bool(const QString&)>& fn) {
    // Text after the last break is a line too, delivered here because no further break will come.
    if (!m_buf.isEmpty()) fn(m_buf);
    m_buf.clear();
    m_scanned = 0;
    m_after_cr = false;
}

bool is_admin() {
    // A query that fails counts as not being administrator, so an action that needs the rights
    // asks for them.
    try {
        return platform::is_admin();
    } catch (...) {
        return false;
    }
}

// Gives the object of a line such as @@ZE {"t":"done"}, and nullopt for a line without the marker,
// with broken JSON or with something other than an object.
std::optional<QJsonObject> parse_event(const QString& line) {
    QStringView text = QStringView(line).trimmed();
    if (!text.startsWith(MARKER)) return std::nullopt;
    const QStringView json = text.mid(MARKER.size());
    if (raw_control_in_string(json)) return std::nullopt;
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// ---- the runner ----

EngineRunner::EngineRunner(const QString& action, EngineOptions options)
    : QThread(options.parent), m_action(action), m_options(std::move(options)) {}

EngineRunner::~EngineRunner() = default;

// Sets the flag and returns at once. An inline run notices it at the next line, an elevated one at
// its next poll.
void EngineRunner::cancel() {
    m_cancel = true;
}

// Goes further than cancel(): it ends the child directly, so a run blocked on a silent child gets
// on too. An elevated run has no m_child and reacts to the flag alone.
void EngineRunner::stop() {
    m_cancel = true;
    // m_child points at a local variable of run_inline(). The lock keeps that variable from going
    // away during the call.
    std::lock_guard lk(m_child_lock);
    if (m_child) m_child->stop(STOPPED_EXIT_CODE);
}

bool EngineRunner::needs_elevation() const {
    // A preview changes nothing and runs without the rights. A program that already has them runs
    // the engine inline.
    return ADMIN_ACTIONS.contains(m_action) && !m_options.audit && !is_admin();
}

// A backup steers what a run with administrator rights writes into the registry: it is used only
// when SYSTEM or Administrators own it (the elevated engine wrote it), never a file anyone could
// have put into the data folder.
QString EngineRunner::check_backups() const {
    // Without administrator rights, held or about to be asked for, no ownership check is made.
    if (!needs_elevation() && !is_admin()) return {};
    // A backup named by the caller is judged by itself, and the others in the folder do not
    // matter. A revert without a name goes on to check them all.
    if (m_options.backup && !m_options.backup->isEmpty()) {
        const platform::TrustedRead r =
            platform::read_trusted(m_options.backup->toStdString(), platform::Writers::administrators);
        if (r.bytes || r.missing) return {};
        qWarning("Passed over %s: %s", qUtf8Printable(*m_options.backup), r.refused.c_str());
        return QStringLiteral(
                   "The engine was not started: the backup %1 was not written by Zelto (%2), so it "
                   "was left alone.")
            .arg(*m_options.backup, QString::fromStdString(r.refused));
    }
    if (m_action == QLatin1String("revert")) return foreign_backup().value_or(QString());
    return {};
}

// Every value that goes onto the command line as part of a comma-joined list, or as a path,
// is checked first: none may split an argument, add one, or point the engine elsewhere.
QString EngineRunner::check_options() const {
    const std::pair<const char*, const QStringList*> lists[] = {
        {"-ZeSkip", &m_options.skip},
        {"-ZeInclude", &m_options.include},
        {"-ZeOnly", &m_options.only},
        {"-ZeGames", &m_options.games},
    };
    for (const auto& [option, list] : lists)
        for (const QString& item : *list)
            if (!valid_list_item(item)) return refused(item, option);
    if (m_options.categories)
        for (const QString& item : *m_options.categories)
            if (!valid_list_item(item)) return refused(item, "-ZeCategories");
    // The tweak option is itself a comma-joined list in one string, so its parts are checked one
    // by one, but the message shows it whole.
    if (m_options.tweak)
        for (const QString& item : m_options.tweak->split(u','))
            if (!valid_list_item(item)) return refused(*m_options.tweak, "-ZeTweak");
    if (m_options.backup && !m_options.backup->isEmpty() && !valid_backup(*m_options.backup))
        return refused(*m_options.backup, "-ZeBackup");
    return {};
}

// Builds the command line; options left unset or at 0 are omitted. It relies on check_options()
// having passed, since joining with commas escapes nothing.
QStringList EngineRunner::arguments(const QString& out_file) const {
    const EngineOptions& o = m_options;
    QStringList a = {"-NoProfile",  "-ExecutionPolicy", "Bypass",      "-NonInteractive", "-File",
                     bridge_path(), "-ZeEngine",        engine_path(), "-ZeAction",       m_action};
    // Passed even when the list is empty, unlike the lists below: set but empty is not the same as
    // unset.
    if (o.categories) a << "-ZeCategories" << o.categories->join(u',');
    if (!o.skip.isEmpty()) a << "-ZeSkip" << o.skip.join(u',');
    if (!o.include.isEmpty()) a << "-ZeInclude" << o.include.join(u',');
    if (!o.only.isEmpty()) a << "-ZeOnly" << o.only.join(u',');
    if (!o.game.isEmpty()) a << "-ZeGame" << o.game;
    if (!o.games.isEmpty()) a << "-ZeGames" << o.games.join(u',');
    if (!o.label.isEmpty()) a << "-ZeLabel" << o.label;
    if (o.seconds && *o.seconds != 0) a << "-ZeSeconds" << QString::number(*o.seconds);
    if (o.delay && *o.delay != 0) a << "-ZeDelay" << QString::number(*o.delay);
    // run() must have written the file by now, because the name comes from m_entries_file and not
    // from the options.
    if (o.entries) a << "-ZeEntriesFile" << m_entries_file;
    if (o.backup && !o.backup->isEmpty()) a << "-ZeBackup" << *o.backup;
    if (o.tweak && !o.tweak->isEmpty()) a << "-ZeTweak" << *o.tweak;
    if (o.skip_rp) a << "-ZeSkipRestorePoint";
    if (o.audit) a << "-ZeAudit";
    if (o.allow_no_rp) a << "-ZeAllowNoRestorePoint";
    // Given for an elevated run, whose output cannot be read through a pipe. An inline run passes
    // an empty name and reads the child's output.
    if (!out_file.isEmpty()) a << "-ZeOut" << out_file;
    return a;
}

bool EngineRunner::handle_line(const QString& line) {
    auto value = parse_event(line);
    if (!value) return false;
    QString type = value->value("t").toString();
    // Remembers that the engine gave its own ending, so neither path adds a failed signal for a
    // missing answer.
    if (type == "done" || type == "error") m_terminal = true;
    emit event(*value);
    return true;
}

void EngineRunner::run() {
    try {
        // The checks come before a file is written or a process started, so a refused run leaves
        // nothing to clean up.
        if (QString bad = check_options(); !bad.isEmpty()) {
            emit failed(bad);
            return;
        }
        if (QString bad = check_backups(); !bad.isEmpty()) {
            emit failed(bad);
            return;
        }
        if (m_options.entries) {
            m_entries_file = private_file("zelto_entries_", ".json");
            QByteArray doc = "[";
            // The comma goes before every entry but the first. A set but empty list is written as
            // [].
            for (qsizetype i = 0; i < m_options.entries->size(); ++i)
                doc += (i ? "," : "") + m_options.entries->at(i).to_json();
            doc += "]";
            if (m_entries_file.isEmpty() || !write_bytes(m_entries_file, doc, false)) {
                if (!m_entries_file.isEmpty()) remove_path(m_entries_file);
                emit failed(QStringLiteral("Could not write the change entries file."));
                return;
            }
        }
        if (needs_elevation())
            run_elevated();
        else
            run_inline(arguments(QString()));
    } catch (const std::exception& ex) {
        // An exception leaving a thread's run() would end the whole program, so it becomes a
        // failed signal.
        emit failed(QString::fromUtf8(ex.what()));
    }
    // Done after the run has returned, because the engine reads this file while it works.
    if (!m_entries_file.isEmpty()) remove_path(m_entries_file);
    m_private.reset(); // the run's folder goes with whatever is left in it
}

QString EngineRunner::private_file(const QString& prefix, const QString& suffix) {
    // The files an elevated engine reads or writes must not be open to other programs between
    // their write and their read: one fresh folder per run that only the user and Administrators
    // can use, each file created there exclusively.
    if (!m_private) m_private = platform::PrivateFolder::create("zelto_run_");
    if (!m_private) return {};
    // A random name can still be refused, so eight are tried. An empty result tells the caller
    // that no file was made.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = prefix + QString::number(QRandomGenerator::system()->generate64(), 36) + suffix;
        const std::string path = m_private->create_file(name.toStdString());
        if (!path.empty()) return QString::fromStdString(path);
    }
    return {};
}

void EngineRunner::run_inline(const QStringList& args) {
    platform::RunOptions options;
    options.program = powershell_exe().toStdString();
    options.args = to_std(args);
    options.work_dir = DIR().toStdString();
    // Error output joins the normal output, so one read loop drains both and neither can fill up
    // and block the child.
    options.merge_errors = true;
    platform::ChildProcess child;
    {
        // A stop that comes while the child is being started waits here, then ends it.
        std::lock_guard lk(m_child_lock);
        // A stop before the start is no failure: done comes alone, with the code a stopped child
        // would have.
        if (m_cancel) {
            emit done(static_cast<int>(STOPPED_EXIT_CODE));
            return;
        }
        std::string error = child.start(options);
        if (!error.empty()) {
            emit failed(QString::fromStdString(error));
            return;
        }
        // From here stop() can reach the child. It is set under the same lock as the start, so no
        // stop can fall between the two.
        m_child = &child;
    }
    LineReader reader;
    auto on_line = [this, &child](const QString& line) {
        // Checked once per line. Returning false makes feed() give up, which ends the read loop
        // below.
        if (m_cancel) {
            child.stop(STOPPED_EXIT_CODE);
            return false;
        }
        handle_line(line);
        return true;
    };
    char buf[16384];
    bool reading = true;
    while (reading) {
        std::size_t n = child.read(buf, sizeof buf);
        // Zero bytes mean the output has ended.
        if (n == 0) break;
        reading = reader.feed(QByteArrayView(buf, static_cast<qsizetype>(n)), on_line);
    }
    // Skipped after a cancel, where the rest of the output is no longer wanted.
    if (reading) reader.finish(on_line);
    // Waited for after the reading: a child whose pipe is full would never exit if this came
    // first.
    int code = child.wait();
    {
        // Cleared under the lock before child goes out of scope, so a late stop() finds null and
        // not a dead object.
        std::lock_guard lk(m_child_lock);
        m_child = nullptr;
    }
    // A bridge that printed nothing, broke off mid-line or is not there at all ends like an
    // elevated run without its last event: the reason first, so no caller waits on a result that
    // cannot come. A run the caller stopped needs no reason.
    if (!m_terminal && !m_cancel)
        emit failed(code == 0
                        ? NO_ANSWER
                        : QStringLiteral("The engine ended without an answer (exit code %1).").arg(code));
    emit done(code);
}

void EngineRunner::run_elevated() {
    // Created before the process, since its path is part of the command line.
    QString out_file = private_file("zelto_out_", ".ndjson");
    if (out_file.isEmpty()) {
        emit failed(QStringLiteral("Could not create the event file for the elevated task."));
        return;
    }
    std::string parameters = platform::join_args(to_std(arguments(out_file)));
    auto process =
        platform::ElevatedProcess::start(powershell_exe().toStdString(), parameters, DIR().toStdString());
    if (!process.started()) {
        remove_path(out_file);
        unsigned long err = process.error();
        // Declining the prompt is the user's choice and gets its own text; other errors show their
        // number.
        emit failed(err == platform::ELEVATION_DECLINED
                        ? DECLINED
                        : QStringLiteral("Could not start an elevated process (error %1).").arg(err));
        return;
    }

    qint64 pos = 0;
    LineReader reader;
    auto read_new = [&] {
        // Reads from where the last read ended, so a line is not delivered twice. When the file
        // cannot be read, pos stays put and the next poll tries the same place again.
        auto bytes = read_bytes_from(out_file, pos);
        if (!bytes) return QByteArray();
        pos += bytes->size();
        return *bytes;
    };
    auto on_line = [this](const QString& line) {
        handle_line(line);
        return true;
    };
    for (;;) {
        bool alive = !process.wait(POLL_MS);
        reader.feed(read_new(), on_line);
        if (!alive) {
            QThread::msleep(SETTLE_MS);
            // Lines written after the previous read and before the end would be lost without this
            // last one. finish() then delivers a line that has no break.
            reader.feed(read_new(), on_line);
            reader.finish(on_line);
            break;
        }
        // Looked at after the new lines were delivered, so a cancel takes effect within about one
        // poll.
        if (m_cancel) break;
    }
    process.close();
    remove_path(out_file);
    // Comes before done, as in run_inline(), so the reason is known when the end is announced.
    if (!m_terminal) emit failed(UNEXPECTED_END);
    // The code is 0 however the elevated process ended; how the run went shows in the events and
    // in failed.
    emit done(0);
}

} // namespace zelto
