// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the commands that speak to modules share: the open link with its
// module configurations, snapshot files read, JSON printed, and the exit
// statuses.

#include "catalogue/snapshot.h"
#include "cli/link_port.h"
#include "cli/options.h"
#include "core/module_config.h"

#include <QJsonValue>
#include <QTextStream>

namespace relvo::cli {

constexpr int done = 0;
constexpr int failed = 1;

// An address the parser has checked.
inline int address_arg(const QString &text)
{
    return text.trimmed().toInt();
}

void print_json(QTextStream &out, const QJsonValue &v);
catalogue::Result<catalogue::Snapshot> load_snapshot(const QString &path);

// A COMn whose assigned adapter is not plugged in is named, not just
// reported as a missing file: true after saying so.
bool port_missing(const Invocation &inv, QTextStream &err);

class Session {
public:
    Session(const Invocation &inv, QTextStream &err) : inv_(inv), err_(err) {}

    // Opens the link; false after saying why.
    bool open();
    core::ModuleConfig &config() { return config_; }
    core::Exchanger exchanger() { return port_.exchanger(); }
    // One request as it is, its failure a value in the link's words.
    Exchange exchange(const Request &r, const ExchangeOptions &o = {}) { return port_.exchange(r, o); }
    // Says why on stderr; the exit status of a failure.
    int fail(const QString &why);

private:
    const Invocation &inv_;
    QTextStream &err_;
    LinkPort port_;
    core::ModuleConfig config_{port_.exchanger()};
};

} // namespace relvo::cli
