#pragma once
// The Toolbox's three network cards: the connection test, the bufferbloat test and the DNS
// benchmark with its switch to the fastest resolver (the one change made from here, through the
// engine). Each measures on a worker thread of its own; none takes the busy flag.
#include "app/toolbox.h"
#include "app/toolbox_view.h"

#include <QList>
#include <optional>

class QLineEdit;

namespace zelto {

class Applier;
class GhostButton;

// The hosts typed into the connection card's field: split at commas and semicolons, trimmed,
// empty ones left out, in order.
QStringList extra_hosts(const QString& text);

// The colour of a connection row with this loss and jitter.
QColor connection_colour(double loss, std::optional<double> jitter);

class ConnectionSection : public Section {
    Q_OBJECT
public:
    explicit ConnectionSection(Context* ctx, QWidget* parent = nullptr);
    void run() override;
    void show_result(const QList<toolbox::EchoRecord>& rows);

    QLineEdit* hosts = nullptr;
    // The public endpoints asked (the measurements' own table; tests put loopback ones here).
    QList<toolbox::Target> targets = toolbox::PUBLIC_TARGETS;
};

class BufferbloatSection : public Section {
    Q_OBJECT
public:
    explicit BufferbloatSection(Context* ctx, QWidget* parent = nullptr);
    void run() override;
    void show_result(const toolbox::BloatResult& result);

    // What the test downloads and how long it loads the line (tests shorten both).
    QString url = toolbox::BLOAT_URL;
    double seconds = 8;
};

class DnsSection : public Section {
    Q_OBJECT
public:
    explicit DnsSection(Context* ctx, QWidget* parent = nullptr);
    void run() override;
    void show_result(const QList<toolbox::ResolverRow>& rows);
    // "Use the fastest": the best row's servers on every adapter that has DNS servers, through the
    // engine, then the benchmark again.
    void use_fastest();

    Applier* applier = nullptr;
    std::optional<toolbox::ResolverRow> best;
    GhostButton* apply_btn = nullptr;
    // The public resolvers asked (the measurements' own table; tests put loopback ones here).
    QList<toolbox::Resolver> resolvers = toolbox::RESOLVERS;
};

} // namespace zelto
