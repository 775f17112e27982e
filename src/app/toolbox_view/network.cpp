/*
 * Builds three network test cards that share one path. A card's run() asks for the account,
 * empties the result area, shows the busy state and hands Section::work a function that measures
 * off the UI thread. The answer comes back inside a QVariant to show_result, which ends the busy
 * state and turns the records into lines, colours and a status sentence. The DNS card goes one
 * step further: show_result keeps a candidate in best, and use_fastest confirms it with the user,
 * sends it through the Applier and runs the benchmark again.
 */
#include "app/toolbox_view/network.h"

#include "app/debloat_view/applier.h"
#include "app/main/context.h"
#include "app/shared.h"
#include "app/theme.h"
#include "app/toolbox/readers.h"
#include "app/widgets/controls.h"
#include "app/widgets/modal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

// Section::work carries a result as a QVariant, so these types must be known to Qt's meta-type
// system. The macro belongs outside any namespace and ahead of the first fromValue or value call
// that uses the type.
Q_DECLARE_METATYPE(QList<zelto::toolbox::EchoRecord>)
Q_DECLARE_METATYPE(zelto::toolbox::BloatResult)
Q_DECLARE_METATYPE(QList<zelto::toolbox::ResolverRow>)

namespace zelto {

using namespace theme;
using namespace toolbox;

namespace {

// "  ·  ": two blanks, a middle dot, two blanks.
const QString SEP = QStringLiteral("  \u00B7  ");

// A time without decimals (ties to the even digit).
QString whole(double v) {
    return QString::number(std::nearbyint(v), 'f', 0);
}

QString one_decimal(double v) {
    return QString::number(v, 'f', 1);
}

} // namespace

QStringList extra_hosts(const QString& text) {
    QStringList out;
    // The replace edits a temporary copy, so one split handles both separators: "one; two,," gives
    // "one", " two", "" and "", of which "one" and "two" remain. Duplicates are kept.
    for (const QString& piece : QString(text).replace(';', ',').split(',')) {
        const QString host = piece.trimmed();
        if (!host.isEmpty()) out.append(host);
    }
    return out;
}

// Missing jitter counts as 0, so a row without loss is then green. Jitter alone never goes past
// amber: loss 0 with jitter 30 is amber, as is loss 4.9 with any jitter, while loss 5 is already
// ALARM.
QColor connection_colour(double loss, std::optional<double> jitter) {
    if (loss == 0 && jitter.value_or(0) < 5) return GREEN;
    if (loss < 5) return AMBER;
    return ALARM;
}

// ---- connection test ----------------------------------------------------------------------------

ConnectionSection::ConnectionSection(Context* ctx, QWidget* parent)
    : Section(ctx, QStringLiteral("Connection test"), QStringLiteral("activity"),
              QStringLiteral(
                  "Round trips to your router and to the big public endpoints: the average, how much it "
                  "moves from one reply to the next (jitter, which is what a match feels), and how many "
                  "replies never came back. Add a game server's own address to measure that too."),
              QStringLiteral("Run the test"), parent) {
    hosts = new QLineEdit(this);
    hosts->setPlaceholderText(QStringLiteral("Add a host to test, e.g. your game server's address"));
    hosts->setFixedHeight(30);
    // Between the blurb and the result area.
    body()->insertWidget(body()->indexOf(blurb) + 1, hosts);
}

// The account check comes before clear(), so a refusal leaves the previous results on the card.
void ConnectionSection::run() {
    if (!ctx->require_account(QStringLiteral("run a connection test"))) return;
    clear();
    busy(true, QStringLiteral("Measuring\u2026"));
    // The field is read here, on the UI thread, because the job must not touch widgets. The lambda
    // holds its own copies of both lists, so later edits to the field or to targets do not reach a
    // running test.
    const QStringList extra = extra_hosts(hosts->text());
    const QList<Target> asked = targets;
    work([extra, asked] { return QVariant::fromValue(connection_test(extra, asked)); },
         [this](const QVariant& v) { show_result(v.value<QList<EchoRecord>>()); });
}

// Sorts each record into one of three outcomes: an error, silence, or measured times. run() has
// already cleared the area; clearing again makes a direct call replace the old lines instead of
// adding to them.
void ConnectionSection::show_result(const QList<EchoRecord>& rows) {
    busy(false);
    clear();
    for (const EchoRecord& r : rows) {
        const QString name = r.name;
        // A host whose name already contains its IP is not given it twice; others get it in
        // brackets after the name.
        const QString labelled = r.name.contains(r.ip) && !r.ip.isEmpty() ? name : name + " (" + r.ip + ")";
        // The error is tested before the reply count, so a target that failed outright reads "no
        // answer" with the reason in the tooltip, and only one without an error can read "100%
        // lost".
        if (!r.error.isEmpty()) {
            line(name, QStringLiteral("no answer"), TEXT_3, r.error);
        } else if (r.received == 0) {
            line(labelled, QStringLiteral("100% lost"), ALARM,
                 QStringLiteral("Nothing came back. Either it does not answer pings, or the path is down."));
        } else {
            line(labelled,
                 ms(r.avg) + " average" + SEP + ms(r.jitter) + " jitter" + SEP + one_decimal(r.loss) +
                     "% lost" + SEP + "best " + ms(r.best) + ", worst " + ms(r.worst),
                 connection_colour(r.loss, r.jitter));
        }
    }
    // The count is of all records, including targets that failed or stayed silent.
    status->setText("Measured with ICMP, " + QString::number(rows.size()) +
                    " target(s). A router that answers in a few milliseconds with no jitter is the best sign "
                    "there is that the "
                    "problem is not your own network.");
    status->show();
}

// ---- bufferbloat --------------------------------------------------------------------------------

BufferbloatSection::BufferbloatSection(Context* ctx, QWidget* parent)
    : Section(
          ctx, QStringLiteral("Bufferbloat test"), QStringLiteral("waves"),
          QStringLiteral("Pings your router with nothing going on, then again while the line is full, and "
                         "reports the difference. That difference is your ping in a match while something "
                         "else downloads. This is the one test here that uses the internet: it downloads "
                         "about 30 MB from ") +
              QUrl(BLOAT_URL).host() + QStringLiteral("."),
          QStringLiteral("Run the test"), parent) {}

void BufferbloatSection::run() {
    if (!ctx->require_account(QStringLiteral("run a bufferbloat test"))) return;
    clear();
    busy(true, QStringLiteral("Measuring the quiet line\u2026"));
    // Copied for the worker thread, which then reads nothing from the card while it runs.
    const QString from = url;
    const double s = seconds;
    work([from, s] { return QVariant::fromValue(toolbox::bufferbloat(s, from)); },
         [this](const QVariant& v) { show_result(v.value<BloatResult>()); });
}

// On an error the status line carries the message and no result lines are added. Otherwise one
// colour, chosen from the grade, ties together the loaded ping, the added delay and the chip; the
// quiet ping keeps the default colour.
void BufferbloatSection::show_result(const BloatResult& r) {
    busy(false);
    clear();
    if (!r.error.isEmpty()) {
        status->setText(r.error);
        status->show();
        return;
    }
    // Any grade other than A, B or C falls through to ALARM, so a new grade needs a case here as
    // well as a sentence in the table below.
    const QColor colour = r.grade == "A" || r.grade == "B" ? GREEN : r.grade == "C" ? AMBER : ALARM;
    line(QStringLiteral("Ping with the line quiet"), ms(r.idle.avg));
    line(QStringLiteral("Ping while downloading"), ms(r.loaded.avg), colour);
    // A loaded line that answers faster than a quiet one adds nothing: shown with its sign.
    const QString added = r.added >= 0 ? "+" + whole(r.added) + " ms" : "\u2212" + whole(-r.added) + " ms";
    line(QStringLiteral("What the download adds"), added, colour);
    chip->set("Grade " + r.grade, colour);
    chip->show();
    static const QHash<QString, QString> SENTENCES = {
        {"A", "Your router keeps the queue short. Nothing to fix."},
        {"B", "A small delay under load. Most people would not notice it in a match."},
        {"C",
         "Downloads noticeably delay your game's packets. Smart Queue Management (SQM or fq_codel) in your "
         "router's settings is the fix. Zelto cannot set it."},
        {"D",
         "Downloads badly delay your game's packets. This is worth fixing in the router before any setting "
         "on this PC."},
    };
    // A grade that is not in the table yields an empty string, leaving just the download sentence.
    status->setText("Downloaded " + one_decimal(r.mb) + " MB from " + r.url + ". " +
                    SENTENCES.value(r.grade));
    status->show();
}

// ---- DNS benchmark ------------------------------------------------------------------------------

DnsSection::DnsSection(Context* ctx, QWidget* parent)
    : Section(ctx, QStringLiteral("DNS benchmark"), QStringLiteral("globe"),
              QStringLiteral(
                  "How long each resolver takes to answer the names a gaming PC looks up: Steam, Epic, "
                  "Riot, Discord, Xbox, Battle.net. It changes how quickly launchers and stores respond, "
                  "not your ping in a match."),
              QStringLiteral("Test the resolvers"), parent) {
    applier = new Applier(ctx, this);
    apply_btn = new GhostButton(QStringLiteral("Use the fastest"), QStringLiteral("check"), this,
                                {.height = 38, .px = 12.5});
    apply_btn->hide();
    // The base constructor has put the run button at index 0 and a stretch after it; index 1
    // places this button between them.
    buttons->insertWidget(1, apply_btn);
    connect(apply_btn, &QAbstractButton::clicked, this, [this] { use_fastest(); });
}

void DnsSection::run() {
    if (!ctx->require_account(QStringLiteral("test DNS resolvers"))) return;
    clear();
    busy(true, QStringLiteral("Asking each resolver the same names\u2026"));
    const QList<Resolver> asked = resolvers;
    work([asked] { return QVariant::fromValue(dns_benchmark(asked)); },
         [this](const QVariant& v) { show_result(v.value<QList<ResolverRow>>()); });
}

// Relies on the rows arriving fastest first, with unanswered ones last: the first row is taken as
// the fastest and is the one painted green.
void DnsSection::show_result(const QList<ResolverRow>& rows) {
    busy(false);
    clear();
    best.reset();
    for (int i = 0; i < rows.size(); ++i) {
        const ResolverRow& r = rows[i];
        const QString name = r.name + (r.current ? QStringLiteral("  (in use now)") : QString());
        if (!r.avg) {
            line(name, QStringLiteral("no answer"), TEXT_3);
            continue;
        }
        // Takes the first row that answered and is not in use, so the resolver already set is
        // never the candidate.
        if (!best && !r.current) best = r;
        QString value = whole(*r.avg) + " ms average" + SEP + "best " + whole(r.best.value_or(0)) + " ms";
        if (r.failed > 0)
            value += SEP + QString::number(r.failed) + " of " + QString::number(r.asked) + " did not answer";
        line(name, value, i == 0 ? GREEN : TEXT, r.servers.join(", "));
    }
    // Finds the resolver in use, provided it answered. Both pointers point into rows, so comparing
    // addresses below tells whether it is also the first row.
    const ResolverRow* current = nullptr;
    for (const ResolverRow& r : rows)
        if (r.current && r.avg) {
            current = &r;
            break;
        }
    const ResolverRow* fastest = !rows.isEmpty() && rows.first().avg ? &rows.first() : nullptr;
    if (current && fastest && current != fastest) {
        // The difference is rounded after subtracting, so it can disagree with the rounded rows:
        // averages of 24.6 and 11.2 show as 25 and 11, yet the sentence says 13 ms.
        status->setText(
            fastest->name + " answered " + whole(*current->avg - *fastest->avg) +
            " ms faster on average. Switching is recorded in Zelto's backup, and Undo everything puts "
            "your own servers back.");
        best = *fastest;
        apply_btn->show();
    } else if (current) {
        status->setText(
            QStringLiteral("The resolver you already use is the fastest of these. Nothing to do."));
        // Takes away a button left from an earlier run, as happens when the benchmark repeats
        // after a successful switch.
        apply_btn->hide();
    } else {
        // With no answer from a resolver in use there is nothing to compare, and this also removes
        // the progress text that busy(false) leaves standing.
        status->setText(QString());
    }
    status->show();
}

void DnsSection::use_fastest() {
    if (!ctx->require_account(QStringLiteral("change the DNS servers"))) return;
    if (!best) return;
    // On the UI thread, as the switch asks for it: the adapters' servers as they are now.
    const QList<DnsServerRow> adapters = current_dns();
    if (adapters.isEmpty()) {
        ctx->toast(QStringLiteral("No adapter with DNS servers was found."), QStringLiteral("warn"));
        return;
    }
    // A copy, so the dialog text and the entries built after it name the same resolver even if
    // best changes in between.
    const ResolverRow chosen = *best;
    QStringList aliases;
    // Adapter names are free text and go into the dialog's message, so characters such as & and <
    // are escaped. The change entries below use the unescaped name, which has to match the
    // adapter.
    for (const DnsServerRow& a : adapters)
        aliases << a.adapter.toHtmlEscaped();
    const auto answer = Modal::ask(
        this, "Use " + chosen.name + " for DNS?",
        "Zelto will set " + chosen.servers.join(", ").toHtmlEscaped() + " on: " + aliases.join(", ") + ".",
        {{QStringLiteral("Cancel"), QStringLiteral("ghost")},
         {QStringLiteral("Use it"), QStringLiteral("primary")}},
        {.icon_name = QStringLiteral("globe"),
         .icon_color = accent(),
         .bullets = {{QStringLiteral("Your own servers are recorded first, and Undo everything puts them "
                                     "back."),
                      accent()},
                     {QStringLiteral("On a school, office or hotel network this can stop names resolving "
                                     "at all. Undo everything fixes that too."),
                      AMBER}}});
    // Answers are button positions: 0 is Cancel and 1 is "Use it". Anything but 1 leaves the
    // servers untouched.
    if (answer != 1) return;
    QList<ChangeEntry> entries;
    // One entry per adapter, handed over together in a single apply call.
    for (const DnsServerRow& a : adapters)
        entries << dns_entry(a.adapter, chosen.servers);
    // The callback may come after the card is gone, so it holds a guarded pointer. It ignores the
    // outcome flag and measures again either way, so the card shows which resolver is in use
    // afterwards.
    QPointer<DnsSection> self(this);
    applier->apply(entries, [self](bool) {
        if (self) self->run();
    });
}

} // namespace zelto
