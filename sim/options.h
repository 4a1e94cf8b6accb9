// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of relvo-sim.

#include "sim/dispatcher.h"
#include "sim/gateway.h"
#include "sim/models.h"
#include "sim/serial_line.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace relvo::sim {

struct Endpoint {
    QHostAddress host;
    quint16 port = 0;
};

struct ModuleSpec {
    ModelInfo model;
    int address = 1;
    int baud = 9600;
    bool ascii = false;
    int offset = 0; // register offset of a 587
};

// The modules an option names: those given with the address, or with
// MODEL@ADDRESS only those of that model.
struct Target {
    int address = 0;
    QString model; // empty: any model
    bool names(const ModuleSpec &m) const
    {
        return m.address == address && (model.isEmpty() || m.model.name == model);
    }
    QString text() const; // "5", "583@5"
};

// A coil of one module drives a digital input of another.
struct WireSpec {
    Target from;
    int coil = 0;  // 0-based
    Target to;
    int input = 0; // 0-based
};

// An analog input channel that starts open.
struct OpenSpec {
    Target target;
    int channel = 0; // 0-based
};

struct PresetSpec {
    Target target;
    bool coil = false;
    int index = 0;    // 0-based register index, or 0-based coil index
    uint16_t value = 0;
};

struct FaultSpec {
    Target target;
    Fault fault;
};

struct Options {
    bool help = false;
    bool version = false;
    QString pty_link;
    QString serial_path;
    int serial_baud = 9600;
    std::optional<Endpoint> tcp;
    std::optional<Endpoint> tcp_rtu;
    std::optional<Endpoint> discovery;
    quint16 setup_port = 9999;         // of every 595's setup dialogue, at its own address
    std::optional<Endpoint> setup_also; // another address of the first 595's dialogue
    QString setup_log;
    std::optional<Endpoint> control;
    // Client connections of all TCP servers together, and how long one may
    // stay idle (0: for ever).
    int max_connections = 256;
    int idle_timeout_s = 60;
    QList<ModuleSpec> modules;
    QList<PresetSpec> presets;
    QList<FaultSpec> faults;
    QList<WireSpec> wires;
    QList<OpenSpec> opens;
    QList<GatewaySpec> gateways;
    bool frozen = false;
    bool log = false;
    int master_every_ms = 0; // --master MS: another master polls the modules on the pty
    LineFault line_fault;    // --line-fault echo|baud:RATE|overlap
    // Not a simulator: send "power-cycle [ADDRESS]" to the running one at
    // --control and exit (0: every module).
    std::optional<int> power_cycle;
};

// Parses the arguments (without the program name); false with a reason.
// Every option takes its value as --name=value or --name value, but
// --power-cycle, whose optional address comes only as --power-cycle=ADDRESS.
bool parse_options(const QStringList &args, Options *out, QString *error);
QString usage();

} // namespace relvo::sim
