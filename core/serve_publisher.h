// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What serve asks of the publisher of a site's modules on MQTT, whatever the
// format of its messages (JSON, Sparkplug B).

#include "core/serve_line.h"
#include "core/serve_write.h"

#include <QObject>
#include <QString>
#include <functional>

namespace relvo::core {

class ServePublisher : public QObject {
public:
    using QObject::QObject;
    virtual void add_line(ServeLine *line) = 0;
    // Commands within scope; each write and refusal told to log with the
    // topic it came on.
    virtual void set_writes(WriteScope scope, std::function<void(const QString &)> log) = 0;
    // The service's and every module's end, through the outbox.
    virtual void publish_offline() = 0;
};

} // namespace relvo::core
