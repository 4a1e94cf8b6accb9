#include "sim/simulator.h"

namespace relvo::sim {

namespace {

constexpr int kTickMs = 250;

} // namespace

Simulator::Simulator(const Options &options) : options_(options), log_(options.log)
{
    for (const ModuleSpec &s : options_.modules) {
        modules_.push_back(Module::create(s.model, s.address, s.baud, s.ascii));
        modules_.back()->set_frozen(options_.frozen);
    }
    dispatcher_ = std::make_unique<Dispatcher>(modules_, log_);
    for (size_t i = 0; i < modules_.size(); ++i) {
        Fault merged;
        bool any = false;
        for (const FaultSpec &f : options_.faults) {
            if (f.address != options_.modules[static_cast<qsizetype>(i)].address)
                continue;
            any = true;
            merged.silent |= f.fault.silent;
            merged.bad_check |= f.fault.bad_check;
            if (f.fault.split_gap_ms >= 0)
                merged.split_gap_ms = f.fault.split_gap_ms;
            if (f.fault.exception_code)
                merged.exception_code = f.fault.exception_code;
            merged.delay_ms += f.fault.delay_ms;
        }
        if (any)
            dispatcher_->set_fault(modules_[i].get(), merged);
    }
    tick_.setInterval(kTickMs);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
        const qint64 now = dispatcher_->now_ms();
        for (const auto &m : modules_)
            m->tick(now);
    });
}

Simulator::~Simulator() = default;

bool Simulator::start(QString *error)
{
    // Presets go to every module given with that address.
    for (const PresetSpec &p : options_.presets) {
        for (size_t i = 0; i < modules_.size(); ++i) {
            if (options_.modules[static_cast<qsizetype>(i)].address != p.address)
                continue;
            Module &m = *modules_[i];
            const bool ok = p.coil ? m.preset_coil(p.index, p.value != 0, error)
                                   : m.preset_register(p.index, p.value, error);
            if (!ok)
                return false;
            m.commit_line_settings();
        }
    }
    for (const auto &m : modules_) {
        Log::info(QStringLiteral("module %1 at address %2, %3 baud, %4")
                      .arg(m->model().name)
                      .arg(m->address())
                      .arg(m->baud())
                      .arg(m->ascii() ? QStringLiteral("ASCII") : QStringLiteral("RTU")));
    }

    if (!options_.pty_link.isEmpty()) {
        serial_ = std::make_unique<SerialLine>(*dispatcher_);
        if (!serial_->open_pty(options_.pty_link, error))
            return false;
        Log::info(QStringLiteral("pty %1 -> %2").arg(options_.pty_link, serial_->device()));
    } else if (!options_.serial_path.isEmpty()) {
        serial_ = std::make_unique<SerialLine>(*dispatcher_);
        if (!serial_->open_device(options_.serial_path, options_.serial_baud, error))
            return false;
        Log::info(QStringLiteral("serial %1 at %2 baud").arg(options_.serial_path).arg(options_.serial_baud));
    }
    if (options_.tcp) {
        tcp_ = std::make_unique<TcpServer>(TcpServer::Framing::Header, *dispatcher_);
        if (!tcp_->listen(options_.tcp->host, options_.tcp->port, error))
            return false;
        Log::info(QStringLiteral("tcp %1 (Modbus TCP, 6-byte header)").arg(tcp_->where()));
    }
    if (options_.tcp_rtu) {
        tcp_rtu_ = std::make_unique<TcpServer>(TcpServer::Framing::Rtu, *dispatcher_);
        if (!tcp_rtu_->listen(options_.tcp_rtu->host, options_.tcp_rtu->port, error))
            return false;
        Log::info(QStringLiteral("tcp-rtu %1 (RTU frames over TCP)").arg(tcp_rtu_->where()));
    }

    if (!options_.gateways.isEmpty()) {
        for (const GatewaySpec &g : options_.gateways) {
            if (g.kind == GatewaySpec::Web)
                Log::info(QStringLiteral("gateway 950 \"%1\" MAC %2 address %3")
                              .arg(g.name.left(7), mac_text(g.mac))
                              .arg(g.address));
            else
                Log::info(QStringLiteral("gateway 595 MAC %1").arg(mac_text(g.mac)));
        }
        const Endpoint where = options_.discovery.value_or(Endpoint{QHostAddress::LocalHost, 30718});
        discovery_ = std::make_unique<Discovery>(options_.gateways, log_);
        if (!discovery_->bind(where.host, where.port, error))
            return false;
        Log::info(QStringLiteral("discovery %1").arg(discovery_->where()));
        for (const GatewaySpec &g : options_.gateways) {
            if (g.kind != GatewaySpec::ModbusTcp)
                continue;
            const Endpoint at = options_.setup.value_or(Endpoint{QHostAddress::LocalHost, 9999});
            setup_ = std::make_unique<SetupServer>(g, log_, options_.setup_log);
            if (!setup_->listen(at.host, at.port, error))
                return false;
            Log::info(QStringLiteral("setup %1").arg(setup_->where()));
            break;
        }
    }
    tick_.start();
    return true;
}

} // namespace relvo::sim
