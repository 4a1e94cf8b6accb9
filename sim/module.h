// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One simulated field module: its register map, the coils that live in its
// status registers, the Modbus functions it serves, its watchdog, its power
// cycle and the slowly moving readings that make polling show life.

#include "sim/models.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace relvo::sim {

enum class Access : uint8_t {
    Unused,   // inside the map, reads 0, refuses writes
    ReadOnly, // readings, version: refuses writes
    Setting,  // kept as written, read back
    Command,  // 40001: written only, reads 0
    Status,   // coil bits: some set and cleared by the master, some only cleared
    Counter,  // pulse counters: counted by the module, written by the master
};

enum ExceptionCode : uint8_t {
    IllegalFunction = 1,
    IllegalDataAddress = 2,
    IllegalDataValue = 3,
    DeviceFailure = 4,
};

// What a module does with one request.
struct Outcome {
    bool answer = false; // a reply is to be sent
    QByteArray pdu;      // function code and data of the reply
    QString note;        // for the log: why there is no reply, or what a command did
};

class Module {
public:
    // A module of the model (made by its family), powered up, with its line
    // settings. `offset` shifts the register block where the family has one
    // (the 587) and is ignored elsewhere.
    static std::unique_ptr<Module> create(const ModelInfo &model, int address, int baud, bool ascii,
                                          int offset = 0);
    virtual ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    const ModelInfo &model() const { return model_; }
    int address() const { return address_; }
    int baud() const { return baud_; }
    bool ascii() const { return ascii_; }
    QString label() const; // "531@31"
    int offset() const { return offset_; }
    int size() const { return static_cast<int>(regs_.size()); }
    uint16_t reg(int index) const { return regs_[static_cast<size_t>(index)].value; }
    // Rx/Tx delay register, in milliseconds.
    int rx_tx_delay_ms() const { return reg(7) & 0xFF; }

    // Serves one request PDU (function code and data). `broadcast`: executed
    // and never answered. `ascii_frame`: the request came in ASCII, where a
    // function-16 byte count may be sent doubled.
    Outcome handle(const QByteArray &pdu, bool broadcast, bool ascii_frame, qint64 now_ms);
    // Takes the address and the communication word from its registers (the
    // module reads them at power-up; a write by the master changes the
    // registers at once and the line only at the next power cycle).
    void commit_line_settings();
    // Switched off and on: the line settings of the registers take effect,
    // the volatile state (watchdog event, latches, sync bits) is lost, the
    // power-up event is set and the outputs take their power-up states.
    void power_cycle();

    // Moves readings and inputs to time now_ms and runs the watchdog.
    void tick(qint64 now_ms);
    // Frozen: readings and inputs keep their values of time 0.
    void set_frozen(bool frozen) { frozen_ = frozen; }

    // Command-line presets. A preset is held against the moving simulation
    // (the master's writes still change it).
    bool preset_register(int index, uint16_t value, QString *error);
    bool preset_coil(int coil_index, bool on, QString *error);

    // State of coil `coil_index` (0-based); false when there is no such coil.
    bool coil_state(int coil_index, bool *on) const;
    // State of digital input j (0-based); false when there is no such input.
    virtual bool input_state(int /*j*/, bool * /*on*/) const { return false; }
    // Digital input j is wired to something outside that now drives it to
    // `on` (the simulation stops moving it); false when there is no such input.
    virtual bool drive_input(int /*j*/, bool /*on*/) { return false; }
    // Analog input channel c open (a broken sensor wire) or closed again;
    // false when the model has no such channel.
    virtual bool set_open(int /*channel*/, bool /*open*/) { return false; }

    // What the command line may name: digital inputs (0 to n - 1, driven by
    // wires), analog input channels that can be open, a register offset.
    virtual int digital_inputs() const { return 0; }
    virtual int analog_inputs() const { return 0; }
    virtual bool takes_offset() const { return false; }

protected:
    Module(const ModelInfo &model, const LineSettings &line);

    // Places of the map that index_of() can return besides an index.
    static constexpr int kNone = -1;  // outside the map
    static constexpr int kBlank = -2; // reads 0, takes no write

    struct BitRef {
        int index = -1;
        int bit = 0;
    };

    void define(int index, Access access, uint16_t value = 0, uint16_t writable = 0,
                uint16_t clearable = 0);
    void set(int index, uint16_t value) { regs_[static_cast<size_t>(index)].value = value; }
    void set_bit(int index, int bit, bool on);
    bool bit(int index, int bit) const { return (reg(index) >> bit) & 1; }
    bool bit(BitRef b) const { return b.index >= 0 && bit(b.index, b.bit); }
    // Changes made by the simulation: they leave preset bits alone.
    void drive(int index, uint16_t value);
    void drive_bit(int index, int bit, bool on);
    int16_t signed_reg(int index) const { return static_cast<int16_t>(reg(index)); }
    qint64 sim_time() const { return sim_time_; }
    // Recomputes readings and inputs for the present time.
    void resimulate();

    // Where coil `coil_index` (0-based) lives; false when the model has no
    // such coil. Default: status registers from status_first, coil 1-8 in
    // bits 8-15 and coil 9-16 in bits 0-7 of each.
    virtual bool coil_location(int coil_index, int *index, int *bit_no) const;
    // Where protocol address `address` of a request (function, first
    // address, count) lives: default the address itself inside the map.
    virtual int index_of(int address, uint8_t function, int first, int count) const;
    // 0 when 40001 may take the value, else the exception code.
    virtual uint8_t refuse_command(uint16_t /*value*/) const { return 0; }
    // 40001 written (after refuse_command() let it through).
    virtual void command(uint16_t) {}
    // After a write of a setting or status register; `before` is the old value.
    virtual void written(int /*index*/, uint16_t /*before*/) {}
    // After register `index` has been read.
    virtual void after_read(int /*index*/) {}
    // Computes readings and inputs for time t_ms (0 when frozen).
    virtual void simulate(qint64 /*t_ms*/) {}
    // Switched off: forgets what does not survive a power cycle.
    virtual void powered_off() {}
    // At power-up and when the host watchdog expires.
    virtual void powered_up() {}
    virtual void watchdog_expired() {}
    // What the current request did, for the log.
    void note(const QString &text) { note_ = text; }

    BitRef wdt_enable_, wdt_event_, power_up_;

private:
    struct Reg {
        uint16_t value = 0;
        Access access = Access::Unused;
        uint16_t writable = 0;
        uint16_t clearable = 0;
        uint16_t pinned = 0;
    };

    Outcome read(const QByteArray &pdu, bool broadcast);
    Outcome read_bits(const QByteArray &pdu, bool broadcast);
    Outcome write_register(const QByteArray &pdu, bool broadcast);
    Outcome write_registers(const QByteArray &pdu, bool broadcast, bool ascii_frame);
    Outcome write_coil(const QByteArray &pdu, bool broadcast);
    Outcome write_coils(const QByteArray &pdu, bool broadcast);
    // 0 when the value may be written to the register, else an exception code.
    uint8_t check_write(int index, uint16_t value) const;
    void apply_write(int index, uint16_t value);
    void apply_coil(int index, int bit_no, bool on);
    void start();

    ModelInfo model_;
    std::vector<Reg> regs_;
    int address_;
    int baud_;
    bool ascii_;
    int offset_;
    QString note_;
    bool frozen_ = false;
    qint64 sim_time_ = 0;
    qint64 last_request_ms_ = 0;
    bool wdt_was_enabled_ = false;
};

// What a module of the model has (see Module::digital_inputs() and the
// others), for the command line's checks.
int digital_inputs(const ModelInfo &m);
int analog_inputs(const ModelInfo &m);
bool takes_offset(const ModelInfo &m);

} // namespace relvo::sim
