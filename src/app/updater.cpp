#include "app/updater.h"

#include "app/auth.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/widgets/modal.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/process.h"
#include "platform/signature.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace zelto {

namespace {

const qint64 CHUNK = 262144;
const int DOWNLOAD_TIMEOUT_MS = 30000;
const double CHECK_TIMEOUT_S = 8;
const int CANCEL_POLL_MS = 100;

// A download step that failed, with the message for the user.
struct Refused : std::runtime_error {
    explicit Refused(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The version answer is trusted only over verified TLS, or from this PC itself.
bool secure_backend(const QString& backend) {
    QUrl u(backend);
    QString scheme = u.scheme().toLower();
    return scheme == "https" || (scheme == "http" && is_loopback_host(u.host()));
}

bool is_https(const QUrl& url) {
    return url.scheme().compare("https", Qt::CaseInsensitive) == 0;
}

// The first three runs of decimal digits without their leading zeros ("" stands for 0), padded to three.
std::array<QString, 3> version_runs(const QString& text) {
    static const QRegularExpression digits("[0-9]+");
    std::array<QString, 3> runs;
    auto it = digits.globalMatch(text);
    for (int i = 0; i < 3 && it.hasNext(); ++i) {
        QString run = it.next().captured();
        qsizetype zeros = 0;
        while (zeros < run.size() && run[zeros] == '0')
            ++zeros;
        runs[i] = run.mid(zeros);
    }
    return runs;
}

// The SHA-256 of a held file as read through its handle, in lower-case hexadecimal; empty when
// it cannot be read to its end.
QString held_sha256(const platform::HeldFile& file) {
    QCryptographicHash digest(QCryptographicHash::Sha256);
    std::uint64_t at = 0;
    for (;;) {
        std::optional<std::string> chunk = file.read(at, std::size_t(CHUNK));
        if (!chunk) return {};
        if (chunk->empty()) break;
        digest.addData(QByteArrayView(chunk->data(), qsizetype(chunk->size())));
        at += chunk->size();
    }
    return QString::fromLatin1(digest.result().toHex());
}

bool is_digest(const QString& s) {
    static const QRegularExpression hex("^[0-9a-f]{64}$");
    return hex.match(s).hasMatch();
}

} // namespace

QString UpdateInfo::version() const {
    return json_text(data.value("version"));
}

bool UpdateInfo::required() const {
    QString min = json_text(data.value("min_version"));
    return !min.isEmpty() && is_newer(min);
}

QString UpdateInfo::url() const {
    return json_text(data.value("url"));
}
QString UpdateInfo::sha256() const {
    return json_text(data.value("sha256")).trimmed().toLower();
}
QString UpdateInfo::notes() const {
    return json_text(data.value("notes"));
}

Version parse_version(const QString& text) {
    static const QRegularExpression digits("[0-9]+");
    Version v{0, 0, 0};
    auto it = digits.globalMatch(text);
    for (int i = 0; i < 3 && it.hasNext(); ++i) {
        bool ok = false;
        qint64 n = it.next().captured().toLongLong(&ok);
        v[i] = ok ? n : std::numeric_limits<qint64>::max(); // more digits than fit: huge
    }
    return v;
}

bool is_newer(const QString& latest, const QString& current) {
    // Compared as digit texts, so numbers of any length compare exactly.
    const auto a = version_runs(latest), b = version_runs(current);
    for (int i = 0; i < 3; ++i) {
        if (a[i].size() != b[i].size()) return a[i].size() > b[i].size();
        if (int c = a[i].compare(b[i]); c != 0) return c > 0;
    }
    return false;
}

const QStringList INSTALL_ARGS{"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/ZELTOUPDATE=1"};

QString installer_name(const QString& version) {
    QString safe;
    for (QChar c : version)
        if ((c >= '0' && c <= '9') || c == '.') safe += c;
    return "ZeltoSetup-" + safe + ".exe";
}

QString download_address(const QString& url, const QString& version) {
    return url + (url.contains('?') ? "&" : "?") +
           "v=" + QString::fromLatin1(QUrl::toPercentEncoding(version, "/"));
}

bool can_install() {
    return frozen();
}

bool launch_installer(const QString& path) {
    std::vector<std::string> args;
    for (const QString& a : INSTALL_ARGS)
        args.push_back(a.toStdString());
    auto r = platform::start_detached(host_path(path).toStdString(), args,
                                      host_path(path_parent(path)).toStdString());
    return r.pid.has_value();
}

std::pair<QString, QString> signature(const QString& path) {
    platform::FileSignature s = platform::file_signature(path.toStdString());
    return {QString::fromStdString(s.status), QString::fromStdString(s.thumb).toUpper()};
}

std::pair<QString, QString> signature(const platform::HeldFile& file) {
    platform::FileSignature s = platform::file_signature(file);
    return {QString::fromStdString(s.status), QString::fromStdString(s.thumb).toUpper()};
}

// --- the check ---

UpdateChecker::UpdateChecker(const QString& backend, QObject* parent) : QThread(parent), m_backend(backend) {
    qRegisterMetaType<UpdateInfo>();
    while (m_backend.endsWith('/'))
        m_backend.chop(1);
}

void UpdateChecker::run() {
    if (m_backend.isEmpty()) return;
    if (!secure_backend(m_backend)) {
        emit unreachable();
        return;
    }
    QJsonValue answer;
    try {
        answer = http_json(m_backend + "/version", std::nullopt, {}, CHECK_TIMEOUT_S);
    } catch (const std::exception&) {
        emit unreachable();
        return;
    }
    // Anything but an object says nothing about the versions: the check failed, it did not
    // find this build to be the newest.
    if (!answer.isObject()) {
        emit unreachable();
        return;
    }
    UpdateInfo info{answer.toObject()};
    if (!is_newer(info.version())) {
        emit current();
        return;
    }
    emit available(info);
}

// --- the download ---

UpdateInstaller::UpdateInstaller(const UpdateInfo& info, QObject* parent)
    : QThread(parent), m_info(info), m_installed(can_install()) {}

UpdateInstaller::~UpdateInstaller() = default;

std::shared_ptr<platform::HeldFile> UpdateInstaller::take_file() {
    std::lock_guard<std::mutex> lk(m_lock);
    return std::move(m_file);
}

void UpdateInstaller::run() {
    std::optional<QString> message;
    std::optional<platform::PrivateFolder> folder;
    std::optional<platform::HeldFile> file;
    bool done = false;
    try {
        done = download(folder, file);
    } catch (const Refused& r) {
        message = r.message();
    } catch (const std::exception&) {
        message = DOWNLOAD_FAILED;
    }
    if (done && folder && file) {
        const QString path = QString::fromStdString(file->path());
        folder->keep(); // the installer runs from it after this program has ended
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_file = std::make_shared<platform::HeldFile>(std::move(*file));
        }
        emit progress(100);
        emit ready(path);
        return;
    }
    // Only the file this download made goes, through its own handle, then its folder.
    if (file) file->discard();
    if (folder) folder->remove();
    if (message) emit failed(*message);
}

bool UpdateInstaller::download(std::optional<platform::PrivateFolder>& folder,
                               std::optional<platform::HeldFile>& held) {
    const QString url = m_info.url();
    const QString published = m_info.sha256();
    if (!is_https(QUrl(url))) throw Refused(INSECURE_LINK);
    if (!is_digest(published)) throw Refused(NO_CHECKSUM);

    QNetworkRequest req{QUrl(download_address(url, m_info.version()))};
    req.setRawHeader("User-Agent", USER_AGENT.toUtf8());
    req.setTransferTimeout(DOWNLOAD_TIMEOUT_MS);
    // Verified or not at all.
    auto ssl = ssl_context();
    if (!ssl) throw Refused(DOWNLOAD_FAILED);
    req.setSslConfiguration(*ssl);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // A fresh folder that only this user and Administrators can write: nothing can be waiting
    // in it, and nobody else can put anything next to the installer.
    folder = platform::PrivateFolder::create(DOWNLOAD_PREFIX.toStdString());
    if (!folder) throw Refused(DOWNLOAD_FAILED);
    const QString file = path_join(QString::fromStdString(folder->path()), installer_name(m_info.version()));

    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(req));
    reply->setReadBufferSize(CHUNK);
    bool insecure = false;
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl& to) {
        if (is_https(to)) {
            emit reply->redirectAllowed();
        } else {
            insecure = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Wakes the wait now and then so a cancel is seen even while nothing arrives.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(CANCEL_POLL_MS);

    qint64 length = 0, got = 0;
    for (;;) {
        if (m_cancel) return false;
        bool finished = reply->isFinished();
        qint64 waiting = reply->bytesAvailable();
        if (!held && (waiting > 0 || finished) && !insecure && reply->error() == QNetworkReply::NoError) {
            // The answer's headers are in.
            if (!is_https(reply->url())) throw Refused(INSECURE_LINK);
            QByteArray raw = reply->rawHeader("Content-Length");
            if (!raw.isEmpty()) {
                bool ok = false;
                length = raw.trimmed().toLongLong(&ok);
                if (!ok) throw Refused(DOWNLOAD_FAILED);
            }
            // One handle writes the file and keeps everyone else's writes and deletes out until
            // the installer has started.
            held = platform::HeldFile::create(file.toStdString());
            if (!held) throw Refused(DOWNLOAD_FAILED);
        }
        if (held && waiting > 0 && (waiting >= CHUNK || finished)) {
            QByteArray chunk = reply->read(CHUNK);
            if (!held->write(std::string_view(chunk.constData(), size_t(chunk.size()))))
                throw Refused(DOWNLOAD_FAILED);
            got += chunk.size();
            if (length > 0) emit progress(static_cast<int>(std::min<qint64>(99, got * 100 / length)));
            continue;
        }
        if (finished) break;
        loop.exec();
    }
    if (insecure) throw Refused(INSECURE_LINK);
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 400 || !held) throw Refused(DOWNLOAD_FAILED);
    // From here on the file only reads, and the checks read it through the handle that holds it:
    // what they pass is what starts.
    if (!held->finish()) throw Refused(DOWNLOAD_FAILED);
    if (held_sha256(*held) != published) throw Refused(BAD_CHECKSUM);

    auto [own_status, own_thumb] = signature(exe_path());
    // The installed program whose own signer cannot be read cannot tell its maker's installer
    // from another's.
    if (m_installed && own_status.isEmpty()) throw Refused(NOT_SIGNED);
    if (own_status == "Valid") {
        auto [status_, thumb] = signature(*held);
        if (status_ != "Valid" || thumb.isEmpty() || thumb != own_thumb) throw Refused(NOT_SIGNED);
    }
    if (!held->at_path()) throw Refused(DOWNLOAD_FAILED);
    return true;
}

// --- the controller ---

Updates::Updates(Settings& settings, const QJsonObject& auth_cfg, QWidget* window, UpdateHooks hooks,
                 QObject* parent)
    : QObject(parent), m_settings(settings), m_auth_cfg(auth_cfg), m_window(window),
      m_hooks(std::move(hooks)) {
    m_update_timer = new QTimer(this);
    m_update_timer->setInterval(EVERY_MS);
    connect(m_update_timer, &QTimer::timeout, this, [this] { check(); });
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &Updates::offer);
}

Updates::~Updates() {
    stop();
}

void Updates::start() {
    QTimer::singleShot(FIRST_CHECK_MS, this, [this] { check(); });
    m_update_timer->start();
}

bool Updates::downloading() const {
    return m_updater && m_updater->isRunning();
}
bool Updates::checking() const {
    return m_update_check && m_update_check->isRunning();
}

void Updates::check(bool manual) {
    if (checking()) {
        // The check under way answers this press too: what it finds is said as to a check the
        // user started, never nothing.
        if (manual) m_manual = true;
        return;
    }
    QString backend = backend_url(m_auth_cfg);
    if (backend.isEmpty()) {
        if (manual) emit toast("No update server is configured for this copy.", "warn");
        return;
    }
    m_manual = manual;
    auto* checker = new UpdateChecker(backend, this);
    m_update_check = checker;
    // Whether the user asked is read when the answer comes, so a press during an automatic
    // check is answered by it.
    connect(checker, &UpdateChecker::available, this,
            [this](const UpdateInfo& info) { on_update(info, std::exchange(m_manual, false)); });
    connect(checker, &UpdateChecker::current, this, [this] {
        if (std::exchange(m_manual, false))
            emit toast(QString("You have the newest version, Zelto %1.").arg(APP_VERSION), "ok");
    });
    connect(checker, &UpdateChecker::unreachable, this, [this] {
        if (std::exchange(m_manual, false))
            emit toast("Couldn't reach the update server. Try again later.", "warn");
    });
    connect(checker, &QThread::finished, checker, &QObject::deleteLater);
    checker->start();
}

void Updates::on_update(const UpdateInfo& info, bool manual) {
    m_update = info;
    if (manual) m_declined.clear();
    if (m_window && m_window->isVisible()) {
        // An offer that has to wait (a run holds the busy flag, Live Boost is active, a download
        // runs) is no answer to a check the user started: say what was found.
        if (manual && !m_offering &&
            (downloading() || (m_hooks.busy && m_hooks.busy()) ||
             (m_hooks.liveboost_active && m_hooks.liveboost_active())))
            emit toast(downloading()
                           ? QString("Zelto %1 is ready and already downloading.").arg(info.version())
                           : QString("Zelto %1 is ready. Zelto offers it once what is running now has "
                                     "finished.")
                                 .arg(info.version()),
                       "ok");
        offer();
        return;
    }
    if (m_settings.flag("tray_notifications") && info.version() != m_declined)
        emit tray(QString("Zelto %1 is ready").arg(info.version()), "Open Zelto to install the update.",
                  TRAY_MS);
}

void Updates::shown() {
    if (m_update) QTimer::singleShot(SHOWN_OFFER_MS, this, &Updates::offer);
}

void Updates::offer() {
    if (!m_update || m_offering || downloading()) return;
    const UpdateInfo info = *m_update;
    const bool required = info.required();
    if (info.version() == m_declined && !required) return;
    if ((m_hooks.busy && m_hooks.busy()) || (m_hooks.liveboost_active && m_hooks.liveboost_active())) {
        m_retry->start(RETRY_MS);
        return;
    }
    const bool installable = m_hooks.can_install && m_hooks.can_install();
    QString body;
    QString notes = info.notes().trimmed();
    if (!notes.isEmpty()) body += notes.toHtmlEscaped() + "<br><br>";
    body += installable ? "Zelto closes, installs the new version and opens again. It takes about a minute."
                        : "Download the new version from the Zelto website.";
    if (required) body = "This version of Zelto is no longer supported. " + body;
    ModalButtons buttons{{required ? "Quit" : "Later", "ghost"}, {"Update now", "primary"}};
    ModalOptions options;
    options.icon_name = "sparkle";
    options.icon_color = theme::accent();

    m_offering = true;
    QPointer<Updates> self(this);
    // The title is shown as plain text, so the version needs no escaping there.
    std::optional<int> answer =
        Modal::ask(m_window, QString("Zelto %1 is ready").arg(info.version()), body, buttons, options);
    if (!self) return;
    m_offering = false;
    if (answer != 1) {
        if (required)
            emit quit_requested();
        else
            m_declined = info.version();
        return;
    }
    if (!installable) {
        emit toast("Get the new version from the Zelto website.", "ok");
        return;
    }
    emit toast(QString::fromUtf8("Downloading the update\u2026"), "ok");
    begin_download();
}

void Updates::begin_download() {
    auto* installer = new UpdateInstaller(*m_update, this);
    installer->set_installed(m_hooks.can_install && m_hooks.can_install());
    m_updater = installer;
    connect(installer, &UpdateInstaller::ready, this, &Updates::install);
    connect(installer, &UpdateInstaller::failed, this, &Updates::on_failed);
    connect(installer, &QThread::finished, installer, &QObject::deleteLater);
    installer->start();
}

void Updates::on_failed(const QString& message) {
    emit toast(message, "error");
    if (m_update && m_update->required()) QTimer::singleShot(REOFFER_MS, this, &Updates::offer);
}

void Updates::install(const QString& path) {
    // The checked file stays held until the installer has started, so nothing can be put in its
    // place meanwhile; then it is let go (the file itself stays for the installer).
    std::shared_ptr<platform::HeldFile> held = m_updater ? m_updater->take_file() : nullptr;
    const bool intact = held && held->at_path() && QString::fromStdString(held->path()) == path;
    const bool started = intact && m_hooks.launch && m_hooks.launch(path);
    held.reset();
    if (!started) {
        emit toast("The installer couldn't be started. Download Zelto from the website instead.", "error");
        return;
    }
    emit installing();
}

void Updates::stop() {
    m_update_timer->stop();
    m_retry->stop();
    if (UpdateInstaller* d = m_updater; d && d->isRunning()) {
        d->cancel();
        d->wait(DOWNLOAD_STOP_MS);
    }
    if (UpdateChecker* c = m_update_check; c && c->isRunning()) c->wait(CHECK_STOP_MS);
}

} // namespace zelto
