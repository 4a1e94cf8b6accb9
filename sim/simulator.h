#pragma once
// Everything one relvo-sim run simulates: the modules, the serial bus, the
// TCP front ends and the gateways, and the clock that moves the readings.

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

private:
    Options options_;
    Log log_;
    std::vector<std::unique_ptr<Module>> modules_;
    // Declared after the modules: destroyed before them.
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<SerialLine> serial_;
    std::unique_ptr<TcpServer> tcp_;
    std::unique_ptr<TcpServer> tcp_rtu_;
    std::unique_ptr<Discovery> discovery_;
    std::unique_ptr<SetupServer> setup_;
    QTimer tick_;
};

} // namespace relvo::sim
