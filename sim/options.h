#pragma once
// The command line of relvo-sim.

#include "sim/dispatcher.h"
#include "sim/gateway.h"
#include "sim/models.h"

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
};

struct PresetSpec {
    int address = 0;  // modules with this address on the command line
    bool coil = false;
    int index = 0;    // 0-based register index, or 0-based coil index
    uint16_t value = 0;
};

struct FaultSpec {
    int address = 0;
    Fault fault;
};

struct Options {
    bool help = false;
    QString pty_link;
    QString serial_path;
    int serial_baud = 9600;
    std::optional<Endpoint> tcp;
    std::optional<Endpoint> tcp_rtu;
    std::optional<Endpoint> discovery;
    std::optional<Endpoint> setup;
    QString setup_log;
    QList<ModuleSpec> modules;
    QList<PresetSpec> presets;
    QList<FaultSpec> faults;
    QList<GatewaySpec> gateways;
    bool frozen = false;
    bool log = false;
};

// Parses the arguments (without the program name); false with a reason.
bool parse_options(const QStringList &args, Options *out, QString *error);
QString usage();

} // namespace relvo::sim
