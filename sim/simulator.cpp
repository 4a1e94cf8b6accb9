// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simulator.h"

#include <QRegularExpression>

namespace relvo::sim {

namespace {

// Builds the modules from the options and hangs them on one dispatcher, to which the serial line
// and the Modbus TCP servers deliver their requests. start() first applies presets, open inputs
// and wires, then opens the transports, and starts the clock last. After a request, a tick or a
// power cycle, propagate() carries changed coils along the wires to the inputs they drive. Entry i
// of modules_ is made from entry i of options_.modules, and lookups by command-line target rely on
// the two lists staying in step.
constexpr int kTickMs = 250;

} // namespace

Simulator::Simulator(const Options &options) : options_(options), log_(options.log)
{
    for (const ModuleSpec &s : options_.modules) {
        modules_.push_back(Module::create(s.model, s.address, s.baud, s.ascii, s.offset));
        modules_.back()->set_frozen(options_.frozen);
    }
    dispatcher_ = std::make_unique<Dispatcher>(modules_, log_);
    clients_ = std::make_unique<ClientPool>(options_.max_connections, options_.idle_timeout_s, log_);
    // Wires follow a request at once instead of waiting for the next tick. Until apply_setup()
    // fills wires_, propagate() has nothing to do.
    dispatcher_->set_after_request([this] { propagate(); });
    for (size_t i = 0; i < modules_.size(); ++i) {
        // Several fault options may name one module, so they are combined before the one
        // set_fault() call. Flags add up, delays are summed (100 ms and 50 ms give 150 ms), and of
        // split gaps and exception codes the last one given wins.
        Fault merged;
        bool any = false;
        for (const FaultSpec &f : options_.faults) {
            if (!f.target.names(options_.modules[static_cast<qsizetype>(i)]))
                continue;
            any = true;
            merged.silent |= f.fault.silent;
            merged.bad_check |= f.fault.bad_check;
            // A negative gap means none was given, so it leaves an earlier one in place; 0 is a
            // real value.
            if (f.fault.split_gap_ms >= 0)
                merged.split_gap_ms = f.fault.split_gap_ms;
            if (f.fault.exception_code)
                merged.exception_code = f.fault.exception_code;
            merged.delay_ms += f.fault.delay_ms;
            merged.ignore_writes |= f.fault.ignore_writes;
        }
        if (any)
            dispatcher_->set_fault(modules_[i].get(), merged);
    }
    tick_.setInterval(kTickMs);
    // tick_ is the last member and so is destroyed first: this handler cannot run once the modules
    // are gone.
    QObject::connect(&tick_, &QTimer::timeout, [this] {
        const qint64 now = dispatcher_->now_ms();
        for (const auto &m : modules_)
            m->tick(now);
        propagate();
    });
}

// Members go in reverse order of declaration: timer, servers and serial line first, then the
// client pool, the dispatcher and at last the modules they refer to.
Simulator::~Simulator() = default;

bool Simulator::start_gateways(QString *error)
{
    for (const GatewaySpec &g : options_.gateways) {
        if (g.kind == GatewaySpec::Web)
            Log::info(QStringLiteral("gateway 950 \"%1\" MAC %2 address %3 at %4")
                          .arg(g.name.left(7), mac_text(g.mac))
                          .arg(g.address)
                          .arg(g.ip.toString()));
        else
            Log::info(QStringLiteral("gateway 595 MAC %1 at %2").arg(mac_text(g.mac), g.ip.toString()));
    }
    // Without a discovery option only the loopback address is bound.
    const Endpoint where = options_.discovery.value_or(Endpoint{QHostAddress::LocalHost, 30718});
    discovery_ = std::make_unique<Discovery>(options_.gateways, log_);
    if (!discovery_->bind(where.host, where.port, error))
        return false;
    Log::info(QStringLiteral("discovery %1").arg(discovery_->where()));

    // Every 595 has its dialogue at its own address, all at one port (the
    // first one taken when the port is 0).
    quint16 port = options_.setup_port;
    for (const GatewaySpec &g : options_.gateways) {
        // A Refused gateway gets no listener at all. It does not count as the first dialogue
        // either, so setup_also goes to the next 595 that has one.
        if (g.kind != GatewaySpec::ModbusTcp || g.setup_fault == GatewaySpec::SetupFault::Refused)
            continue;
        auto setup = std::make_unique<SetupServer>(g, log_, options_.setup_log, clients_.get());
        if (setups_.empty() && options_.setup_also) {
            if (!setup->listen(options_.setup_also->host, port, error))
                return false;
            // With port 0 the system picks one here, and the gateway's own address must then use
            // the same: if it picks 40001, this and later dialogues all listen on 40001.
            port = setup->port();
        }
        if (!setup->listen(g.ip, port, error))
            return false;
        port = setup->port();
        Log::info(QStringLiteral("setup %1 (gateway %2)").arg(setup->where(), g.ip.toString()));
        // Stored only once its listeners are up; on an earlier return the local pointer closes
        // them. The log line has to come before the move, which leaves setup null.
        setups_.push_back(std::move(setup));
    }
    return true;
}

// Matches the address and model of the command line, not the module's present address(), which
// power_cycle() and control() compare with. The pointers stay owned by modules_.
std::vector<Module *> Simulator::given_as(const Target &target) const
{
    std::vector<Module *> out;
    for (size_t i = 0; i < modules_.size(); ++i) {
        if (target.names(options_.modules[static_cast<qsizetype>(i)]))
            out.push_back(modules_[i].get());
    }
    return out;
}

void Simulator::propagate()
{
    for (Wire &w : wires_) {
        bool on = false;
        // State starts at -1, so the first pass delivers an off coil too (0 differs from -1);
        // after that only changes go through. Where coil_state() fails, the wire is skipped and
        // its state kept.
        if (!w.from->coil_state(w.coil, &on) || static_cast<int>(on) == w.state)
            continue;
        w.state = on;
        w.to->drive_input(w.input, on);
    }
}

int Simulator::power_cycle(int address)
{
    QStringList labels;
    for (const auto &m : modules_) {
        if (address != 0 && m->address() != address)
            continue;
        m->power_cycle();
        labels << m->label();
    }
    // Only after the whole loop, so that wires see the coils as they are once every chosen module
    // has been cycled.
    propagate();
    Log::info(QStringLiteral("power cycle: %1")
                  .arg(labels.isEmpty() ? QStringLiteral("no module") : labels.join(QLatin1Char(' '))));
    return static_cast<int>(labels.size());
}

QString Simulator::control(const QString &line)
{
    // Even an empty line splits into one empty word, so words[0] exists; it ends at the unknown
    // command answer.
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    const QString &verb = words[0];
    if (verb == QLatin1String("power-cycle") && words.size() <= 2) {
        bool ok = true;
        // No address leaves 0, which means every module, with ok still true. The error below can
        // therefore use words[1]: it is reached only when an address was given.
        const int address = words.size() == 2 ? words[1].toInt(&ok) : 0;
        if (!ok || address < 0 || address > 247)
            return QStringLiteral("error: \"%1\" is not an address").arg(words[1]);
        const int n = power_cycle(address);
        if (n)
            return QStringLiteral("ok %1 module%2 power-cycled").arg(n).arg(n == 1 ? "" : "s");
        return address ? QStringLiteral("error: no module answers at %1").arg(address)
                       : QStringLiteral("error: no module");
    }
    if (verb == QLatin1String("open") && words.size() == 2) {
        // open ADDRESS:CHANNEL=1|0
        const QStringList parts = words[1].split(QRegularExpression(QStringLiteral("[:=]")));
        bool ok1 = false, ok2 = false;
        const int address = parts.value(0).toInt(&ok1);
        const int channel = parts.value(1).toInt(&ok2);
        const QString state = parts.value(2);
        if (parts.size() != 3 || !ok1 || !ok2 || (state != QLatin1String("0") && state != QLatin1String("1")))
            return QStringLiteral("error: open ADDRESS:CHANNEL=1|0");
        int n = 0;
        for (const auto &m : modules_) {
            // The channel is 0-based, as in OpenSpec. Modules of different models may share an
            // address, so the loop goes on after a hit.
            if (m->address() == address && m->set_open(channel, state == QLatin1String("1")))
                ++n;
        }
        if (!n)
            return QStringLiteral("error: no module at %1 with analog input %2").arg(address).arg(channel);
        return QStringLiteral("ok input %1 of %2 %3")
            .arg(channel)
            .arg(address)
            .arg(state == QLatin1String("1") ? QStringLiteral("open") : QStringLiteral("closed"));
    }
    return QStringLiteral("error: unknown command (power-cycle [ADDRESS], open ADDRESS:CHANNEL=1|0)");
}

// Wires come last, so the closing propagate() hands the preset coil states to the inputs. The
// first preset that fails ends the setup, with the reason in error.
bool Simulator::apply_setup(QString *error)
{
    // Presets go to every module their target names.
    for (const PresetSpec &p : options_.presets) {
        for (Module *m : given_as(p.target)) {
            const bool ok = p.coil ? m->preset_coil(p.index, p.value != 0, error)
                                   : m->preset_register(p.index, p.value, error);
            if (!ok)
                return false;
            // Done before log_setup() reads address and baud, and before any transport is open.
            m->commit_line_settings();
        }
    }
    for (const OpenSpec &op : options_.opens) {
        for (Module *m : given_as(op.target))
            m->set_open(op.channel, true);
    }
    for (const WireSpec &w : options_.wires) {
        // Each source is joined to each destination: two modules matching from and three matching
        // to make six wires.
        for (Module *from : given_as(w.from)) {
            for (Module *to : given_as(w.to))
                wires_.push_back({from, w.coil, to, w.input});
        }
    }
    propagate();
    return true;
}

void Simulator::log_setup() const
{
    for (const auto &m : modules_) {
        Log::info(QStringLiteral("module %1 at address %2, %3 baud, %4%5")
                      .arg(m->model().name)
                      .arg(m->address())
                      .arg(m->baud())
                      .arg(m->ascii() ? QStringLiteral("ASCII") : QStringLiteral("RTU"),
                           m->offset() ? QStringLiteral(", register offset %1").arg(m->offset()) : QString()));
    }
    // One line per wire option, however many wires it made. Coils are printed from 1 and inputs
    // from 0, so coil 0 shows as "coil 1" but input 0 as "input 0".
    for (const WireSpec &w : options_.wires)
        Log::info(QStringLiteral("wire: coil %1 of %2 -> input %3 of %4")
                      .arg(w.coil + 1)
                      .arg(w.from.text())
                      .arg(w.input)
                      .arg(w.to.text()));
}

bool Simulator::open_serial(QString *error)
{
    // The pty wins if both are set. With neither, serial_ stays null and the run goes on without a
    // bus.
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
    if (serial_) {
        serial_->set_fault(options_.line_fault);
        if (options_.master_every_ms > 0) {
            QList<int> addresses;
            // The master polls in RTU, so ASCII modules are left out. An address shared by several
            // modules is listed once: 5, 5, 7 gives 5, 7, one poll each per round.
            for (const ModuleSpec &m : options_.modules)
                if (!m.ascii && !addresses.contains(m.address))
                    addresses << m.address;
            serial_->start_master(addresses, options_.master_every_ms);
        }
    }
    return true;
}

bool Simulator::open_servers(QString *error)
{
    if (options_.tcp) {
        tcp_ = std::make_unique<TcpServer>(TcpServer::Framing::Header, *dispatcher_, clients_.get());
        if (!tcp_->listen(options_.tcp->host, options_.tcp->port, error))
            return false;
        Log::info(QStringLiteral("tcp %1 (Modbus TCP, 6-byte header)").arg(tcp_->where()));
    }
    if (options_.tcp_rtu) {
        tcp_rtu_ = std::make_unique<TcpServer>(TcpServer::Framing::Rtu, *dispatcher_, clients_.get());
        if (!tcp_rtu_->listen(options_.tcp_rtu->host, options_.tcp_rtu->port, error))
            return false;
        Log::info(QStringLiteral("tcp-rtu %1 (RTU frames over TCP)").arg(tcp_rtu_->where()));
    }

    // Discovery is bound in start_gateways(), so a run without gateways leaves its port alone.
    if (!options_.gateways.isEmpty() && !start_gateways(error))
        return false;
    if (options_.control) {
        control_ = std::make_unique<ControlServer>([this](const QString &line) { return control(line); },
                                                   clients_.get());
        if (!control_->listen(options_.control->host, options_.control->port, error))
            return false;
        Log::info(QStringLiteral("control %1").arg(control_->where()));
    }
    return true;
}

bool Simulator::start(QString *error)
{
    if (!apply_setup(error))
        return false;
    log_setup();
    // A serial failure keeps the servers from being opened. What did open before a failure stays
    // open until the simulator is destroyed.
    if (!open_serial(error) || !open_servers(error))
        return false;
    // The first tick comes one interval later, and only while the Qt event loop runs.
    tick_.start();
    return true;
}

} // namespace relvo::sim
