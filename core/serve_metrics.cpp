// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/serve_metrics.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <QHash>
#include <exception>

namespace relvo::core {

using namespace catalogue;

namespace {

// Turns the signals of served lines into Prometheus series held in one registry, which the exposer
// serves over HTTP. Adding a line creates its modules' up, exchange and failure series and
// connects its signals; from then on each ended read or state change looks its series up again by
// labels and updates them. The label set is the shared key: it is rebuilt from the line's name and
// the module's row each time, so a changed tag or name would start new series beside the old ones.
std::string s(const QString &q)
{
    return q.toStdString();
}

// Upper bounds in seconds, 1 ms to 1 s; a slower round trip counts only in the implicit +Inf
// bucket.
const prometheus::Histogram::BucketBoundaries &buckets()
{
    static const prometheus::Histogram::BucketBoundaries b{0.001, 0.002, 0.005, 0.01, 0.02,
                                                           0.05,  0.1,   0.2,   0.5,  1.0};
    return b;
}

} // namespace

struct ServeMetrics::Impl {
    QString site;
    // Declared before the families, since members are initialised in order and each family below
    // registers itself on it.
    std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
    std::unique_ptr<prometheus::Exposer> exposer;
    prometheus::Family<prometheus::Gauge> &value =
        prometheus::BuildGauge().Name("relvo_value").Help("A module's live value in its unit").Register(*registry);
    prometheus::Family<prometheus::Gauge> &up =
        prometheus::BuildGauge().Name("relvo_module_up").Help("1 while the module answers, else 0").Register(*registry);
    prometheus::Family<prometheus::Histogram> &exchange = prometheus::BuildHistogram()
                                                               .Name("relvo_exchange_seconds")
                                                               .Help("Round trip of the module's exchanges")
                                                               .Register(*registry);
    prometheus::Family<prometheus::Counter> &failures =
        prometheus::BuildCounter().Name("relvo_failures_total").Help("Failed exchanges by kind").Register(*registry);
    prometheus::Family<prometheus::Gauge> &last_seen = prometheus::BuildGauge()
                                                           .Name("relvo_last_seen_timestamp_seconds")
                                                           .Help("When the module last answered a whole read")
                                                           .Register(*registry);

    // The model pointer is dereferenced unchecked, so each module needs one.
    prometheus::Labels labels(const ServeLine *line, const ServedModule &m) const
    {
        return {{"site", s(site)},
                {"line", s(line->name())},
                {"address", std::to_string(m.module.address)},
                {"tag", s(m.tag)},
                {"model", s(m.module.model->name)}};
    }
};

ServeMetrics::ServeMetrics(QString site, QObject *parent) : QObject(parent), d_(std::make_unique<Impl>())
{
    d_->site = std::move(site);
}

// Defined here, where Impl is complete, as unique_ptr needs that to delete it.
ServeMetrics::~ServeMetrics() = default;

std::optional<QString> ServeMetrics::listen(const QString &address, int port)
{
    // An IPv6 address needs brackets to set its colons apart from the port's: ::1 and 9100 give
    // [::1]:9100.
    const QString bind = address.contains(u':') ? QStringLiteral("[%1]:%2").arg(address).arg(port)
                                                : QStringLiteral("%1:%2").arg(address).arg(port);
    // The exposer reports a failed bind by throwing; it is turned into the returned reason here.
    try {
        d_->exposer = std::make_unique<prometheus::Exposer>(s(bind), 2);
        d_->exposer->RegisterCollectable(d_->registry);
    } catch (const std::exception &e) {
        return QStringLiteral("--metrics %1: cannot listen (%2)").arg(bind, QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

// Call this before the line starts: up begins at 0 and changes only with a later state_changed.
void ServeMetrics::add_line(ServeLine *line)
{
    for (const ServedModule &m : line->modules()) {
        const auto labels = d_->labels(line, m);
        d_->up.Add(labels).Set(0);
        d_->exchange.Add(labels, buckets());
        // Creates each kind's counter at 0, so that the first failure shows as a step from 0 to 1.
        // A new FailureKind must be added here too.
        for (FailureKind k : {FailureKind::Timeout, FailureKind::Checksum, FailureKind::Exception,
                              FailureKind::WrongAnswer, FailureKind::Link}) {
            auto l = labels;
            l.emplace("kind", s(failure_kind_name(k)));
            d_->failures.Add(l);
        }
    }
    connect(line, &ServeLine::module_read, this,
            [this, line](int index, const ModuleRead &r) { on_read(line, index, r); });
    connect(line, &ServeLine::state_changed, this, [this, line](int index) { on_state(line, index); });
}

void ServeMetrics::on_read(ServeLine *line, int index, const ModuleRead &r)
{
    const ServedModule &m = line->modules()[index];
    const auto labels = d_->labels(line, m);
    // Add returns the existing histogram when the labels are known already.
    auto &histogram = d_->exchange.Add(labels, buckets());
    // Exchanges count even when the read failed as a whole: a timeout followed by an Ok of 12500
    // us adds one failure and one observation of 0.0125 s.
    for (const Exchange &x : r.exchanges) {
        if (const auto kind = failure_kind(x)) {
            auto l = labels;
            l.emplace("kind", s(failure_kind_name(*kind)));
            d_->failures.Add(l).Increment();
        }
        if (x.result == ExchangeResult::Ok)
            histogram.Observe(static_cast<double>(x.round_trip_us()) / 1e6);
    }
    // After a failed read the gauges keep their last values; the unchanged last_seen shows their
    // age.
    if (!m.read_ok)
        return;
    d_->last_seen.Add(labels).Set(static_cast<double>(m.last_seen.toMSecsSinceEpoch()) / 1000.0);
    for (const LiveValue &v : m.values) {
        // Text and null have no gauge form, so a series already made keeps its earlier number.
        if (!v.value.isDouble() && !v.value.isBool())
            continue;
        auto l = labels;
        l.emplace("name", s(v.item->name));
        l.emplace("unit", s(v.unit));
        d_->value.Add(l).Set(v.value.isBool() ? (v.value.toBool() ? 1.0 : 0.0) : v.value.toDouble());
    }
}

// Reads the state from the module's row, which must therefore be updated before the signal is
// emitted.
void ServeMetrics::on_state(ServeLine *line, int index)
{
    const ServedModule &m = line->modules()[index];
    d_->up.Add(d_->labels(line, m)).Set(m.online ? 1 : 0);
}

} // namespace relvo::core
