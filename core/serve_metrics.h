// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A served site's modules for Prometheus: /metrics in the text exposition
// format, through prometheus-cpp's registry and its HTTP endpoint.
//   relvo_value{site,line,address,tag,model,name,unit}       gauge
//   relvo_module_up{site,line,address,tag,model}             gauge, 1 or 0
//   relvo_exchange_seconds{site,line,address,tag,model}      histogram of round trips
//   relvo_failures_total{site,line,address,tag,model,kind}   counter
//   relvo_last_seen_timestamp_seconds{site,line,address,tag,model}

#include "core/serve_line.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace relvo::core {

class ServeMetrics : public QObject {
    Q_OBJECT
public:
    explicit ServeMetrics(QString site, QObject *parent = nullptr);
    ~ServeMetrics() override;

    // Listens on ADDRESS:PORT; why not.
    std::optional<QString> listen(const QString &address, int port);
    void add_line(ServeLine *line);

private:
    struct Impl;
    void on_read(ServeLine *line, int index, const ModuleRead &r);
    void on_state(ServeLine *line, int index);
    std::unique_ptr<Impl> d_;
};

} // namespace relvo::core
