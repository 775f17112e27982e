#include "app/pages/dashboard_cards.h"

#include "app/icons.h"
#include "app/main/context.h"
#include "app/shared.h"
#include "app/stats.h"
#include "app/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/gauges.h"
#include "platform/sysstat.h"

#include <QConicalGradient>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelto {

using namespace theme;

namespace {

// A figure rounded to a whole number, halves to the even neighbour.
QString whole(double v) {
    return QString::number(static_cast<long long>(std::nearbyint(v)));
}

QString percent(double v) {
    return whole(v) + QLatin1Char('%');
}

std::optional<double> number(const QJsonObject& sample, const QString& key) {
    const QJsonValue v = sample.value(key);
    if (!v.isDouble() || std::isnan(v.toDouble())) return std::nullopt;
    return v.toDouble();
}

QString memory_name(const QJsonObject& sysinfo) {
    return fmt_bytes(number(sysinfo, QStringLiteral("ram_total"))) + QStringLiteral(" memory");
}

void set_paint_font(QPainter& p, double px, double weight) {
    p.setFont(font(px, weight));
}

} // namespace

QString clock_text(std::optional<double> mhz) {
    if (!mhz || !(*mhz > 0) || !std::isfinite(*mhz)) return {};
    return QString::number(*mhz / 1000.0, 'f', 2) + QStringLiteral(" GHz");
}

QString _cpu_freq() {
    return clock_text(platform::cpu_clock_mhz());
}

QString gpu_detail(const QJsonObject& sample) {
    const QJsonValue temp = sample.value(QStringLiteral("gpu_temp"));
    if (!temp.isDouble()) return {};
    QString text = json_text(temp) + QStringLiteral("°C");
    if (auto watts = number(sample, QStringLiteral("gpu_power")); watts && *watts != 0)
        text += QStringLiteral(" · ") + whole(*watts) + QStringLiteral(" W");
    return text;
}

// ---- Emblem -------------------------------------------------------------------------------------

Emblem::Emblem(int size, QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(size, size);
    m_born.start();
    now = [this] { return m_born.nsecsElapsed() / 1e9; };
    m_timer->setInterval(TICK_MS);
    connect(m_timer, &QTimer::timeout, this, &Emblem::_tick);
}

void Emblem::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer->start();
}

void Emblem::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer->stop();
}

void Emblem::_tick() {
    if (!MOTION || !isVisible()) {
        if (m_lengths || m_glow) {
            m_lengths.reset();
            m_glow.reset();
            update();
        }
        return;
    }
    const double t = now();
    m_phase = std::fmod(t / RING_PERIOD, 1.0);
    const double ripple = std::fmod(t, SWEEP + REST);
    if (ripple < SWEEP) {
        const double crest = -1.5 + 12.0 * (ripple / SWEEP);
        std::vector<double> lengths, glow;
        for (std::size_t i = 0; i < icons::MARK_RECTS.size(); ++i) {
            const double h = icons::MARK_RECTS[i].h;
            const double d = static_cast<double>(i) - crest;
            const double a = std::exp(-(d * d) / (2 * WIDTH * WIDTH));
            lengths.push_back(h + (icons::MARK_MAX - h) * 0.82 * a);
            glow.push_back(a);
        }
        m_lengths = std::move(lengths);
        m_glow = std::move(glow);
    } else {
        m_lengths.reset();
        m_glow.reset();
    }
    update();
}

void Emblem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const QPointF c = r.center();
    const QColor acc = accent();
    const double pulse = 0.5 + 0.5 * std::sin(m_phase * 4 * std::numbers::pi);

    QRadialGradient halo(c, r.width() / 2);
    halo.setColorAt(0, qcolor(acc, static_cast<int>(60 + 40 * pulse)));
    halo.setColorAt(0.6, qcolor(acc, 16));
    halo.setColorAt(1, qcolor(acc, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(r);

    const QRectF ring = r.adjusted(20, 20, -20, -20);
    QConicalGradient light(c, 90 - 360 * m_phase);
    light.setColorAt(0, grad().second);
    light.setColorAt(0.5, qcolor(acc, 30));
    light.setColorAt(1, grad().second);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(light), 3));
    p.drawEllipse(ring);

    const QRectF disc = ring.adjusted(9, 9, -9, -9);
    QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
    fill.setColorAt(0, QColor(0x17, 0x1A, 0x24));
    fill.setColorAt(1, QColor(0x0C, 0x0E, 0x13));
    p.setBrush(fill);
    p.setPen(QPen(qcolor(Qt::white, 16), 1));
    p.drawEllipse(disc);

    icons::draw_mark(p, disc.adjusted(17, 17, -17, -17), std::nullopt, m_lengths, m_glow);
}

// ---- PerfGraph ----------------------------------------------------------------------------------

PerfGraph::PerfGraph(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(176);
    for (const QString& k : PerfCard::KEYS)
        m_series.insert(k, {});
}

void PerfGraph::push(const QJsonObject& sample) {
    for (const QString& k : PerfCard::KEYS) {
        auto& s = m_series[k];
        const auto v = number(sample, k);
        s.append(v ? std::optional(std::clamp(*v, 0.0, 100.0)) : std::nullopt);
        while (s.size() > SPAN)
            s.removeFirst();
    }
    update();
}

void PerfGraph::show_key(const QString& key) {
    m_key = key;
    update();
}

QList<double> PerfGraph::values() const {
    QList<double> out;
    for (const auto& v : m_series.value(m_key))
        if (v) out << *v;
    return out;
}

QRectF PerfGraph::plot() const {
    return QRectF(40, 10, width() - 50, height() - 34);
}

QList<QPointF> PerfGraph::points() const {
    const QRectF pl = plot();
    const auto s = m_series.value(m_key);
    const double step = pl.width() / (SPAN - 1);
    QList<QPointF> out;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (s[i])
            out << QPointF(pl.right() - step * static_cast<double>(s.size() - 1 - i),
                           pl.bottom() - pl.height() * *s[i] / 100.0);
    return out;
}

QString PerfGraph::placeholder() const {
    if (values().size() >= 2) return {};
    if (m_key == QLatin1String("gpu") && m_series.value(m_key).size() > 3)
        return QStringLiteral("Load isn't reported for this graphics card");
    return QStringLiteral("Collecting…");
}

void PerfGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pl = plot();
    set_paint_font(p, 10, 500);
    for (int pct : {0, 25, 50, 75, 100}) {
        const double y = pl.bottom() - pl.height() * pct / 100.0;
        p.setPen(QPen(LINE, 1, pct == 0 ? Qt::SolidLine : Qt::DashLine));
        p.drawLine(QPointF(pl.left(), y), QPointF(pl.right(), y));
        p.setPen(TEXT_4);
        p.drawText(QRectF(0, y - 8, 32, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%1%").arg(pct));
    }
    const QStringList axis{"60 s", "45 s", "30 s", "15 s", "now"};
    for (int i = 0; i < axis.size(); ++i) {
        const double x = pl.left() + pl.width() * i / 4.0;
        p.drawText(QRectF(x - 30, pl.bottom() + 8, 60, 16), Qt::AlignCenter, axis[i]);
    }

    const QList<QPointF> pts = points();
    if (pts.size() < 2) {
        set_paint_font(p, 11.5, 500);
        p.drawText(pl, Qt::AlignCenter, placeholder());
        return;
    }
    const QColor acc = accent();
    QPainterPath line(pts.first());
    for (qsizetype i = 1; i < pts.size(); ++i)
        line.lineTo(pts[i]);
    QPainterPath area = line;
    area.lineTo(pts.last().x(), pl.bottom());
    area.lineTo(pts.first().x(), pl.bottom());
    area.closeSubpath();
    QLinearGradient under(0, pl.top(), 0, pl.bottom());
    under.setColorAt(0, qcolor(acc, 96));
    under.setColorAt(1, qcolor(acc, 0));
    p.fillPath(area, under);

    p.setBrush(Qt::NoBrush);
    p.setPen(
        QPen(QBrush(linear(pl.left(), 0, pl.right(), 0)), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(line);

    const QPointF head = pts.last();
    QRadialGradient halo(head, 18);
    halo.setColorAt(0, qcolor(acc, 180));
    halo.setColorAt(1, qcolor(acc, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(head, 18, 18);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawEllipse(head, 4.4, 4.4);
    p.setBrush(acc);
    p.drawEllipse(head, 2.4, 2.4);
}

// ---- PerfCard -----------------------------------------------------------------------------------

namespace {

CardOptions panel(int spacing) {
    CardOptions o;
    o.radius = 6;
    o.padding = QMargins(18, 14, 18, 14);
    o.spacing = spacing;
    return o;
}

QLabel* figure(double px) {
    QLabel* l = label(QStringLiteral("--"), px, TEXT, 600);
    l->setFont(num_font(px, 600));
    return l;
}

} // namespace

PerfCard::PerfCard(Context* ctx, QWidget* parent) : Card(parent, panel(8)) {
    const QJsonObject info = ctx ? ctx->sysinfo : QJsonObject{};
    names.insert(QStringLiteral("cpu"), json_text(info.value(QStringLiteral("cpu"))));
    names.insert(QStringLiteral("gpu"), json_text(info.value(QStringLiteral("gpu"))));
    names.insert(QStringLiteral("ram"), memory_name(info));

    QHBoxLayout* header = section_title(QStringLiteral("Performance"), QStringLiteral("activity"));
    tabs = new Segmented({QStringLiteral("CPU"), QStringLiteral("GPU"), QStringLiteral("RAM")});
    header->addWidget(tabs);
    connect(tabs, &Segmented::changed, this, &PerfCard::_tab);
    body()->addLayout(header);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    name = label(names.value(QStringLiteral("cpu")), 12.5, TEXT_2, 500, {.format = Qt::PlainText});
    now = figure(28);
    row->addWidget(name, 1, Qt::AlignVCenter);
    row->addWidget(now, 0, Qt::AlignVCenter);
    body()->addLayout(row);

    graph = new PerfGraph;
    body()->addWidget(graph, 1);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(24);
    const std::initializer_list<std::pair<QLabel**, const char*>> columns{
        {&average, "Average"}, {&peak, "Peak"}, {&lowest, "Lowest"}};
    for (auto [slot, caption] : columns) {
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        *slot = figure(16);
        column->addWidget(*slot);
        column->addWidget(label(QString::fromUtf8(caption), 10.5, TEXT_3, 500));
        foot->addLayout(column);
    }
    foot->addStretch();
    detail = label({}, 11, TEXT_3, 500, {.format = Qt::PlainText});
    foot->addWidget(detail, 0, Qt::AlignBottom);
    body()->addLayout(foot);
}

void PerfCard::sample(const QJsonObject& sample, const QString& freq) {
    m_sample = sample;
    m_freq = freq;
    graph->push(sample);
    _refresh();
}

void PerfCard::_tab(int index) {
    const QString key = KEYS.value(index, KEYS.first());
    graph->show_key(key);
    name->setText(names.value(key));
    _refresh();
}

void PerfCard::_refresh() {
    const QString key = graph->key();
    const auto v = number(m_sample, key);
    now->setText(v ? percent(*v) : QStringLiteral("--"));
    const QList<double> vals = graph->values();
    if (vals.isEmpty()) {
        for (QLabel* l : {average, peak, lowest})
            l->setText(QStringLiteral("--"));
    } else {
        double sum = 0;
        for (double x : vals)
            sum += x;
        average->setText(percent(sum / static_cast<double>(vals.size())));
        peak->setText(percent(*std::max_element(vals.begin(), vals.end())));
        lowest->setText(percent(*std::min_element(vals.begin(), vals.end())));
    }
    QString text;
    if (key == QLatin1String("cpu")) {
        text = m_freq;
    } else if (key == QLatin1String("gpu")) {
        text = gpu_detail(m_sample);
    } else if (auto used = number(m_sample, QStringLiteral("ram_used")); used && *used != 0) {
        text = fmt_bytes(*used) + QStringLiteral(" in use");
    }
    detail->setText(text);
}

// ---- LiveCard -----------------------------------------------------------------------------------

LiveCard::LiveCard(QWidget* parent) : Card(parent, panel(10)) {
    QHBoxLayout* header = section_title(QStringLiteral("Live"), QStringLiteral("activity"));
    stamp = label(QStringLiteral("sampling…"), 11, TEXT_4, 500);
    header->addWidget(stamp);
    body()->addLayout(header);

    auto* rings = new QHBoxLayout;
    rings->setSpacing(6);
    cpu = new Ring(QStringLiteral("CPU"));
    gpu = new Ring(QStringLiteral("GPU"));
    memory = new Ring(QStringLiteral("Memory"));
    rings->addStretch();
    for (Ring* r : {cpu, gpu, memory}) {
        rings->addWidget(r);
        rings->addStretch();
    }
    body()->addLayout(rings);
    body()->addWidget(hline());

    spark = new Sparkline(120, nullptr, {.height = 78, .fill = true});
    body()->addWidget(spark);

    auto* foot = new QHBoxLayout;
    foot->addWidget(label(QStringLiteral("CPU, last 2 minutes"), 11, TEXT_3, 500));
    foot->addStretch();
    peak = label({}, 11, TEXT_3, 500);
    foot->addWidget(peak);
    body()->addLayout(foot);
}

void LiveCard::sample(const QJsonObject& sample, const QString& freq, const QTime& at) {
    const auto c = number(sample, QStringLiteral("cpu"));
    cpu->set(c, freq);
    gpu->set(number(sample, QStringLiteral("gpu")), gpu_detail(sample));
    QString mem;
    if (auto total = number(sample, QStringLiteral("ram_total")); total && *total != 0)
        mem =
            fmt_bytes(number(sample, QStringLiteral("ram_used"))) + QStringLiteral(" / ") + fmt_bytes(*total);
    memory->set(number(sample, QStringLiteral("ram")), mem);
    spark->push(c);
    if (c) raise_peak(*c);
    stamp->setText((at.isValid() ? at : QTime::currentTime()).toString(QStringLiteral("HH:mm:ss")));
}

void LiveCard::raise_peak(double cpu) {
    m_peak = std::max(m_peak, cpu);
    peak->setText(QStringLiteral("peak ") + percent(m_peak));
}

void LiveCard::settle() {
    for (Ring* r : {cpu, gpu, memory})
        r->settle();
}

} // namespace zelto
