// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// relvo-cli serve: every line of a site read at once, each module's values
// and state on MQTT and for Prometheus, until SIGINT or SIGTERM.

#include "core/serve_write.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

class QCommandLineParser;

namespace relvo::cli {

struct Invocation;

struct ServeArgs {
    QStringList lines;               // --line NAME...; empty: every line
    int every_ms = 1000;             // --every
    int offline_after = 1;           // --offline-after
    QString mqtt_host;               // --mqtt HOST[:PORT]; empty: no MQTT
    int mqtt_port = 0;               // 0: 1883, or 8883 with TLS
    QString prefix = QStringLiteral("relvo");
    bool sparkplug = false;          // --mqtt-format sparkplug
    QString group = QStringLiteral("relvo"); // --group
    QString node;                    // --node; empty: the site's name
    QString primary_host;            // --primary-host; empty: none
    QString user;                    // --mqtt-user
    QString password_file;           // --mqtt-password-file
    QString cafile, certfile, keyfile;
    bool metrics = false;            // --metrics [ADDRESS]:PORT
    QString metrics_address = QStringLiteral("127.0.0.1");
    int metrics_port = 0;
    core::WriteScope writes = core::WriteScope::None; // --writes
    QString buffer;                  // --buffer DIR; empty: in memory only
    qint64 buffer_size = 10 << 20;   // --buffer-size
    qint64 buffer_age_ms = 24LL * 3600 * 1000; // --buffer-age
};

std::optional<QString> serve_options(const QCommandLineParser &p, Invocation &inv);
int run_serve(const Invocation &inv, QTextStream &out, QTextStream &err);

} // namespace relvo::cli
