// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything one relvo-sim run simulates: the modules, the serial bus, the
// TCP front ends, the gateways, the wires between modules, the control
// socket and the clock that moves the readings.

#include "sim/control.h"
#include "sim/dispatcher.h"
#include "sim/gateway.h"
#include "sim/module.h"
#include "sim/options.h"
#include "sim/serial_line.h"
#include "sim/tcp_server.h"

#include <QTimer>
#include <memory>
#include <vector>

namespace relvo::sim {

class Simulator {
public:
    explicit Simulator(const Options &options);
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Opens every transport and prints what is simulated where; false with
    // a reason when something cannot be opened.
    bool start(QString *error);

    // Power-cycles the modules answering at `address` (0: every module);
    // the number of modules.
    int power_cycle(int address);
    // One line of the control socket and its answer.
    QString control(const QString &line);

private:
    // A coil of one module driving a digital input of another.
    struct Wire {
        Module *from = nullptr;
        int coil = 0;
        Module *to = nullptr;
        int input = 0;
        int state = -1; // last state passed on, -1 before the first
    };
    bool apply_setup(QString *error);   // presets, open inputs, wires
    void log_setup() const;
    bool open_serial(QString *error);   // the pty or the serial device
    bool open_servers(QString *error);  // TCP, TCP-RTU, gateways, control
    bool start_gateways(QString *error);
    // Modules that the target names on the command line.
    std::vector<Module *> given_as(const Target &target) const;
    // Passes changed coils on along the wires.
    void propagate();

    Options options_;
    Log log_;
    std::vector<std::unique_ptr<Module>> modules_;
    std::vector<Wire> wires_;
    // Declared after the modules: destroyed before them.
    std::unique_ptr<Dispatcher> dispatcher_;
    // Declared before the servers: their connections go before it.
    std::unique_ptr<ClientPool> clients_;
    std::unique_ptr<SerialLine> serial_;
    std::unique_ptr<TcpServer> tcp_;
    std::unique_ptr<TcpServer> tcp_rtu_;
    std::unique_ptr<Discovery> discovery_;
    std::vector<std::unique_ptr<SetupServer>> setups_;
    std::unique_ptr<ControlServer> control_;
    QTimer tick_;
};

} // namespace relvo::sim
