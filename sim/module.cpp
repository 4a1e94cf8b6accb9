// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/module.h"

#include "framing/comm_word.h"

namespace relvo::sim {

namespace {

// The bytes go through uint8_t because char may be signed: 0x80 would otherwise extend its sign
// over the high byte. The caller makes sure that at + 1 is inside the array.
uint16_t be16(const QByteArray &b, int at)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}

void put16(QByteArray &b, uint16_t v)
{
    b += static_cast<char>(v >> 8);
    b += static_cast<char>(v & 0xFF);
}

Outcome reply(const QByteArray &pdu)
{
    return {true, pdu, {}};
}

Outcome silence(const QString &why)
{
    return {false, {}, why};
}

// The reply is the function with its top bit set, then the code: function 3 refused for its
// address gives 83 02. A broadcast gets no reply, so its refusal shows only in the note.
Outcome exception(uint8_t function, uint8_t code, bool broadcast)
{
    if (broadcast)
        return silence(QStringLiteral("broadcast refused (exception %1)").arg(code));
    QByteArray pdu;
    pdu += static_cast<char>(function | 0x80);
    pdu += static_cast<char>(code);
    return reply(pdu);
}

// Start and quantity of a read (functions 1 to 4), quantity 1 to max_count;
// false with the outcome when the request is refused.
bool read_request(const QByteArray &pdu, bool broadcast, int max_count, int *first, int *count, Outcome *refused)
{
    // A read is the function byte, a two-byte start and a two-byte quantity. A request of another
    // length gets silence, while a bad quantity in a well-formed one gets an exception.
    if (pdu.size() != 5) {
        *refused = silence(QStringLiteral("malformed read"));
        return false;
    }
    if (broadcast) {
        *refused = silence(QStringLiteral("broadcast read ignored"));
        return false;
    }
    *first = be16(pdu, 1);
    *count = be16(pdu, 3);
    // The limit also keeps the reply's byte count within one byte: 125 registers or 2000 bits both
    // make 250 bytes.
    if (*count < 1 || *count > max_count) {
        *refused = exception(static_cast<uint8_t>(pdu[0]), IllegalDataValue, false);
        return false;
    }
    return true;
}

// Indexes are 0-based: these are registers 40001, 40006 and 40007.
constexpr int kCommandReg = 0;
constexpr int kCommReg = 5;
constexpr int kAddressReg = 6;

} // namespace

// Defines the registers common to all models; those left undefined stay Unused. define() does not
// check its index, so the map must hold at least eight registers and the model's watchdog timer
// register.
Module::Module(const ModelInfo &model, const LineSettings &line)
    : model_(model), regs_(static_cast<size_t>(model.registers)), address_(line.address), baud_(line.baud),
      ascii_(line.ascii), offset_(line.offset)
{
    // Padding and cutting to exactly four characters makes v[0] to v[3] and t[0] to t[3] valid
    // whatever the model gives. Version "2.4H" becomes 0x322E and 0x3448.
    const QByteArray v = model.version.leftJustified(4, ' ', true);
    const QByteArray t = model.tag.leftJustified(4, ' ', true);
    auto pair = [](char high, char low) {
        return static_cast<uint16_t>((static_cast<uint8_t>(high) << 8) | static_cast<uint8_t>(low));
    };
    define(kCommandReg, Access::Command);
    define(1, Access::ReadOnly, pair(v[0], v[1]));
    define(2, Access::ReadOnly, pair(v[2], v[3]));
    // Name: character 1 in the low byte of 40004, character 2 in its high byte.
    define(3, Access::Setting, pair(t[1], t[0]));
    define(4, Access::Setting, pair(t[3], t[2]));
    // A rate without a code is stored as code 3, while baud_ keeps the rate asked for until
    // commit_line_settings() reads the register.
    const int code = code_of_baud(line.baud);
    // 8 data bits, parity code 3 (space in ASCII, none in RTU).
    const auto comm = static_cast<uint16_t>(CommWord{code < 0 ? 3 : code, true, 3, !line.ascii}.encode());
    define(kCommReg, Access::Setting, comm);
    define(kAddressReg, Access::Setting, static_cast<uint16_t>(line.address));
    define(7, Access::Setting, 0);
    // In steps of 0.5 s, so the watchdog time starts out at 10 s.
    define(model.wdt_register, Access::Setting, 20);
}

Module::~Module() = default;

// Modules are completed here and not in the constructor, because virtual calls made in the base
// constructor would not reach the family's overrides. Both takes_offset() and the hooks run by
// start() need the finished object.
std::unique_ptr<Module> Module::create(const ModelInfo &model, int address, int baud, bool ascii, int offset)
{
    std::unique_ptr<Module> m = model.make(model, {address, baud, ascii, offset});
    if (!m->takes_offset())
        m->offset_ = 0;
    m->start();
    return m;
}

// The answer is a virtual of the family's class, so a temporary module is made just to ask it; the
// address and rate passed do not affect the question.
int digital_inputs(const ModelInfo &m)
{
    return Module::create(m, 1, 9600, false)->digital_inputs();
}

int analog_inputs(const ModelInfo &m)
{
    return Module::create(m, 1, 9600, false)->analog_inputs();
}

bool takes_offset(const ModelInfo &m)
{
    return Module::create(m, 1, 9600, false)->takes_offset();
}

QString Module::label() const
{
    return QStringLiteral("%1@%2").arg(model_.name).arg(address_);
}

// Sets up a register without looking at what it was. The two masks have effect only with
// Access::Status, where apply_write() uses them; pinned bits are left as they are.
void Module::define(int index, Access access, uint16_t value, uint16_t writable, uint16_t clearable)
{
    Reg &r = regs_[static_cast<size_t>(index)];
    r.value = value;
    r.access = access;
    r.writable = writable;
    r.clearable = clearable;
}

// Changes the bit whatever the register's access and even when it is pinned. Code that moves
// readings should use drive_bit(), which respects presets.
void Module::set_bit(int index, int bit_no, bool on)
{
    const uint16_t mask = static_cast<uint16_t>(1u << bit_no);
    Reg &r = regs_[static_cast<size_t>(index)];
    r.value = on ? (r.value | mask) : (r.value & ~mask);
}

// Pinned bits keep their value and the others take the new one: with 0x1234 in the register and
// 0x00FF pinned, driving 0xABCD gives 0xAB34.
void Module::drive(int index, uint16_t value)
{
    Reg &r = regs_[static_cast<size_t>(index)];
    r.value = static_cast<uint16_t>((r.value & r.pinned) | (value & ~r.pinned));
}

void Module::drive_bit(int index, int bit_no, bool on)
{
    if (!((regs_[static_cast<size_t>(index)].pinned >> bit_no) & 1))
        set_bit(index, bit_no, on);
}

// The two bytes of a status register are swapped against coil order. Coil 0 is bit 8 of the first
// register, coil 9 is bit 1 of it, and coil 17 is bit 9 of the second. The outputs are left
// untouched on failure.
bool Module::coil_location(int coil_index, int *index, int *bit_no) const
{
    if (coil_index < 0 || coil_index >= model_.status_count * 16)
        return false;
    *index = model_.status_first + coil_index / 16;
    const int k = coil_index % 16;
    *bit_no = k < 8 ? 8 + k : k - 8;
    return true;
}

// The power-up event is set before powered_up(), so the family's hook can already see it, and the
// readings are computed last, from the state that hook leaves.
void Module::start()
{
    if (power_up_.index >= 0)
        set_bit(power_up_.index, power_up_.bit, true);
    powered_up();
    resimulate();
}

// The registers themselves survive, presets included, except for what powered_off() and start()
// change. The line settings are taken first, before any hook can alter the registers.
void Module::power_cycle()
{
    commit_line_settings();
    if (wdt_event_.index >= 0)
        set_bit(wdt_event_.index, wdt_event_.bit, false);
    powered_off();
    // Silence from before the power cycle must not count, so the watchdog starts afresh; clearing
    // wdt_was_enabled_ makes the next tick() restart the count if the timer is enabled.
    last_request_ms_ = sim_time_;
    wdt_was_enabled_ = false;
    start();
}

void Module::resimulate()
{
    simulate(frozen_ ? 0 : sim_time_);
}

// The time is stored first because resimulate() and the families' hooks read it. now_ms must come
// from the same clock as the time given to handle(), as the watchdog subtracts one from the other.
void Module::tick(qint64 now_ms)
{
    sim_time_ = now_ms;
    resimulate();

    // Host watchdog: with the timer running and the master silent for longer
    // than timer x 0.5 s, the event is raised and the outputs go safe.
    const bool enabled = bit(wdt_enable_);
    // Counting starts when the timer is switched on. Without this, enabling it after a long
    // silence could raise the event at once.
    if (enabled && !wdt_was_enabled_)
        last_request_ms_ = now_ms;
    wdt_was_enabled_ = enabled;
    // Only the low byte counts, and 0 turns the watchdog off. With 20 the limit is 10000 ms, and
    // the event comes at the first tick beyond it.
    const int timer = reg(model_.wdt_register) & 0xFF;
    // The event bit also serves as the latch: while it is set, watchdog_expired() is not called
    // again. A family that sets wdt_enable_ must set wdt_event_ too, since set_bit() uses the
    // index unchecked.
    if (enabled && timer > 0 && !bit(wdt_event_) && now_ms - last_request_ms_ > timer * 500) {
        set_bit(wdt_event_.index, wdt_event_.bit, true);
        watchdog_expired();
    }
}

void Module::commit_line_settings()
{
    // A value outside 1 to 247 leaves the module at its old address. The master cannot write one,
    // but a preset can put it there.
    const int address = reg(kAddressReg) & 0xFF;
    if (address >= 1 && address <= 247)
        address_ = address;
    const int comm = reg(kCommReg) & 0xFF;
    const CommWord word = CommWord::decode(comm);
    baud_ = baud_of_code(word.baud_code, model_.max_baud);
    ascii_ = !word.rtu;
}

// Bypasses check_write() and written(), so read-only registers can be preset too and no hook runs.
// Pinning all 16 bits makes drive() leave the register alone; a master's write ignores the pins.
bool Module::preset_register(int index, uint16_t value, QString *error)
{
    if (index < 0 || index >= size()) {
        *error = QStringLiteral("register %1 is outside the map of model %2 (40001 to %3)")
                     .arg(40001 + index)
                     .arg(model_.name)
                     .arg(40000 + size());
        return false;
    }
    Reg &r = regs_[static_cast<size_t>(index)];
    r.value = value;
    r.pinned = 0xFFFF;
    resimulate();
    return true;
}

bool Module::coil_state(int coil_index, bool *on) const
{
    int index = 0;
    int bit_no = 0;
    if (!coil_location(coil_index, &index, &bit_no))
        return false;
    *on = bit(index, bit_no);
    return true;
}

// By default protocol address and index are the same: address 5 is register 40006. An override may
// also return kBlank for an address that exists but holds nothing.
int Module::index_of(int address, uint8_t, int, int) const
{
    return address >= 0 && address < size() ? address : kNone;
}

bool Module::preset_coil(int coil_index, bool on, QString *error)
{
    int index = 0;
    int bit_no = 0;
    if (!coil_location(coil_index, &index, &bit_no)) {
        *error = QStringLiteral("model %1 has no coil %2").arg(model_.name).arg(coil_index + 1);
        return false;
    }
    set_bit(index, bit_no, on);
    // Only this coil's bit is pinned, so the simulation can still move the other 15 bits of the
    // register.
    regs_[static_cast<size_t>(index)].pinned |= static_cast<uint16_t>(1u << bit_no);
    resimulate();
    return true;
}

Outcome Module::handle(const QByteArray &pdu, bool broadcast, bool ascii_frame, qint64 now_ms)
{
    // Any request that gets here restarts the watchdog time, even a broadcast or one refused
    // further down.
    last_request_ms_ = now_ms;
    if (pdu.isEmpty())
        return silence(QStringLiteral("no function code"));
    // Cleared before dispatch because the hooks run by the handlers leave their text here through
    // note(); an old one would otherwise be logged again.
    note_.clear();
    const uint8_t function = static_cast<uint8_t>(pdu[0]);
    Outcome out;
    switch (function) {
    case 1:
    case 2:
        out = read_bits(pdu, broadcast);
        break;
    case 3:
    case 4:
        out = read(pdu, broadcast);
        break;
    case 5:
        out = write_coil(pdu, broadcast);
        break;
    case 6:
        out = write_register(pdu, broadcast);
        break;
    case 15:
        out = write_coils(pdu, broadcast);
        break;
    case 16:
        out = write_registers(pdu, broadcast, ascii_frame);
        break;
    default:
        out = exception(function, IllegalFunction, broadcast);
        break;
    }
    // Joins the handler's own note with the hook's, as in "broadcast executed, ..." followed by
    // what the command did.
    if (!note_.isEmpty())
        out.note = out.note.isEmpty() ? note_ : out.note + QStringLiteral(", ") + note_;
    return out;
}

Outcome Module::read(const QByteArray &pdu, bool broadcast)
{
    int first = 0;
    int count = 0;
    Outcome refused;
    if (!read_request(pdu, broadcast, 125, &first, &count, &refused))
        return refused;
    const uint8_t function = static_cast<uint8_t>(pdu[0]);
    // Every address is resolved before the reply is built, so one address outside the map refuses
    // the whole read and no after_read() hook runs. kBlank entries are kept, as they read 0.
    std::vector<int> indexes;
    for (int a = first; a < first + count; ++a) {
        const int i = index_of(a, function, first, count);
        if (i == kNone)
            return exception(function, IllegalDataAddress, false);
        indexes.push_back(i);
    }
    QByteArray out;
    out += static_cast<char>(function);
    out += static_cast<char>(2 * count);
    for (int i : indexes)
        put16(out, i < 0 || regs_[static_cast<size_t>(i)].access == Access::Command ? 0 : reg(i));
    // The hooks run after all values are in the reply, so a register that changes on being read
    // cannot alter what this request returns.
    for (int i : indexes) {
        if (i >= 0)
            after_read(i);
    }
    return reply(out);
}

// Functions 1 (coils) and 2 (digital inputs): the bits packed eight to a
// byte, the first one in the lowest bit.
Outcome Module::read_bits(const QByteArray &pdu, bool broadcast)
{
    int first = 0;
    int count = 0;
    Outcome refused;
    if (!read_request(pdu, broadcast, 2000, &first, &count, &refused))
        return refused;
    const uint8_t function = static_cast<uint8_t>(pdu[0]);
    // Rounds up to whole bytes: 10 bits take 2 bytes, and the 6 unused bits stay 0.
    QByteArray bits((count + 7) / 8, '\0');
    for (int i = 0; i < count; ++i) {
        bool on = false;
        const bool known = function == 1 ? coil_state(first + i, &on) : input_state(first + i, &on);
        if (!known)
            return exception(function, IllegalDataAddress, false);
        // Bit 9 of the request goes to bit 1 of byte 1.
        if (on)
            bits[i / 8] = static_cast<char>(static_cast<uint8_t>(bits[i / 8]) | (1u << (i % 8)));
    }
    QByteArray out;
    out += static_cast<char>(function);
    out += static_cast<char>(bits.size());
    return reply(out + bits);
}

// Changes nothing, so write_registers() can check a whole block before touching any of it. The
// first test also catches kNone and kBlank, which are negative.
uint8_t Module::check_write(int index, uint16_t value) const
{
    if (index < 0 || index >= size())
        return IllegalDataAddress;
    switch (regs_[static_cast<size_t>(index)].access) {
    case Access::Unused:
    case Access::ReadOnly:
        return IllegalDataAddress;
    case Access::Command:
        return refuse_command(value);
    case Access::Setting:
        // The address is the one setting checked here, since a module at 0 or above 247 could not
        // be addressed on the bus.
        if (index == kAddressReg && (value < 1 || value > 247))
            return IllegalDataValue;
        return 0;
    default:
        return 0;
    }
}

// Expects a write that check_write() has passed, or a coil write. The hooks run after the new
// value is stored and get the old one to compare with.
void Module::apply_write(int index, uint16_t value)
{
    Reg &r = regs_[static_cast<size_t>(index)];
    const uint16_t before = r.value;
    switch (r.access) {
    case Access::Command:
        command(value);
        break;
    case Access::Status: {
        // Writable bits take the written value, clearable ones can only go from 1 to 0, the rest
        // stay. With writable 0x00FF and clearable 0x0300, writing 0x02AA over 0x0155 gives
        // 0x00AA: bit 8 is cleared and bit 9 is not set.
        const uint16_t keep = static_cast<uint16_t>(~(r.writable | r.clearable));
        r.value = static_cast<uint16_t>((before & keep) | (value & r.writable) | (before & value & r.clearable));
        written(index, before);
        break;
    }
    case Access::Setting:
    case Access::Counter:
        r.value = value;
        written(index, before);
        break;
    default:
        break;
    }
}

// Writes the whole register with the other bits at their present values. A clearable bit that is 1
// is thus written as 1 and survives. Setting a coil that is not writable has no effect.
void Module::apply_coil(int index, int bit_no, bool on)
{
    const uint16_t mask = static_cast<uint16_t>(1u << bit_no);
    const uint16_t value = on ? (reg(index) | mask) : (reg(index) & ~mask);
    apply_write(index, value);
}

Outcome Module::write_register(const QByteArray &pdu, bool broadcast)
{
    if (pdu.size() != 5)
        return silence(QStringLiteral("malformed write"));
    const int address = be16(pdu, 1);
    const int index = index_of(address, static_cast<uint8_t>(pdu[0]), address, 1);
    const uint16_t value = be16(pdu, 3);
    if (const uint8_t code = check_write(index, value))
        return exception(pdu[0], code, broadcast);
    apply_write(index, value);
    // Recomputed at once, so the next request already sees what the write brought about.
    resimulate();
    return broadcast ? silence(QStringLiteral("broadcast executed")) : reply(pdu);
}

Outcome Module::write_registers(const QByteArray &pdu, bool broadcast, bool ascii_frame)
{
    if (pdu.size() < 6)
        return silence(QStringLiteral("malformed write"));
    const int first = be16(pdu, 1);
    const int count = be16(pdu, 3);
    int byte_count = static_cast<uint8_t>(pdu[5]);
    const QByteArray data = pdu.mid(6);
    // An ASCII master sends the byte count of function 16 doubled.
    if (ascii_frame && byte_count == 2 * data.size())
        byte_count = static_cast<int>(data.size());
    if (byte_count != data.size())
        return silence(QStringLiteral("malformed write (byte count)"));
    if (count < 1 || count > 123 || byte_count != 2 * count)
        return exception(pdu[0], IllegalDataValue, broadcast);
    // Addresses are resolved, then values checked, then all written: a refusal at any register
    // leaves the whole block unwritten.
    std::vector<int> indexes;
    for (int i = 0; i < count; ++i) {
        indexes.push_back(index_of(first + i, static_cast<uint8_t>(pdu[0]), first, count));
        if (indexes.back() < 0)
            return exception(pdu[0], IllegalDataAddress, broadcast);
    }
    for (int i = 0; i < count; ++i) {
        if (const uint8_t code = check_write(indexes[static_cast<size_t>(i)], be16(data, 2 * i)))
            return exception(pdu[0], code, broadcast);
    }
    for (int i = 0; i < count; ++i)
        apply_write(indexes[static_cast<size_t>(i)], be16(data, 2 * i));
    resimulate();
    // The reply to a block write is the function, start and quantity without the data.
    return broadcast ? silence(QStringLiteral("broadcast executed")) : reply(pdu.left(5));
}

Outcome Module::write_coil(const QByteArray &pdu, bool broadcast)
{
    if (pdu.size() != 5)
        return silence(QStringLiteral("malformed coil write"));
    const int coil = be16(pdu, 1);
    const uint16_t value = be16(pdu, 3);
    // A single coil is written as FF00 for on or 0000 for off; other values are refused.
    if (value != 0xFF00 && value != 0x0000)
        return exception(pdu[0], IllegalDataValue, broadcast);
    int index = 0;
    int bit_no = 0;
    if (!coil_location(coil, &index, &bit_no))
        return exception(pdu[0], IllegalDataAddress, broadcast);
    apply_coil(index, bit_no, value == 0xFF00);
    resimulate();
    return broadcast ? silence(QStringLiteral("broadcast executed")) : reply(pdu);
}

Outcome Module::write_coils(const QByteArray &pdu, bool broadcast)
{
    if (pdu.size() < 6)
        return silence(QStringLiteral("malformed coil write"));
    const int first = be16(pdu, 1);
    const int count = be16(pdu, 3);
    const int byte_count = static_cast<uint8_t>(pdu[5]);
    const QByteArray data = pdu.mid(6);
    if (byte_count != data.size())
        return silence(QStringLiteral("malformed coil write (byte count)"));
    if (count < 1 || count > 1968 || byte_count != (count + 7) / 8)
        return exception(pdu[0], IllegalDataValue, broadcast);
    int index = 0;
    int bit_no = 0;
    // The first pass only checks that all coils exist, so a range running past the last one
    // changes nothing.
    for (int i = 0; i < count; ++i) {
        if (!coil_location(first + i, &index, &bit_no))
            return exception(pdu[0], IllegalDataAddress, broadcast);
    }
    // Each coil is its own register write, so written() runs once per coil and sees the states in
    // between. Coil i = 9 comes from bit 1 of data byte 1.
    for (int i = 0; i < count; ++i) {
        coil_location(first + i, &index, &bit_no);
        apply_coil(index, bit_no, (static_cast<uint8_t>(data[i / 8]) >> (i % 8)) & 1);
    }
    resimulate();
    return broadcast ? silence(QStringLiteral("broadcast executed")) : reply(pdu.left(5));
}

} // namespace relvo::sim
