// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/listen_meaning.h"

#include "framing/comm_word.h"
#include "catalogue/catalogue.h"
#include "framing/framer.h"
#include "framing/framing.h"
#include "framing/identity.h"
#include "framing/request.h"
#include "link/link.h"

#include <QStringList>
#include <algorithm>

namespace relvo::core {

namespace {

using Result = TrafficFrame::Result;

// Values and bits a meaning lists before it stops with "…".
constexpr int listed_values = 4;
constexpr int listed_bits = 16;

// Checks no bounds, so callers test the size first. QByteArray holds plain char, which may be
// signed: without the cast a byte such as 0xFF would come out as -1 and spoil the sums and bit
// tests built on it.
uint8_t byte_at(const QByteArray &b, int i)
{
    return static_cast<uint8_t>(b[i]);
}

// Modbus sends the high byte first, so 0x12 0x34 gives 18 * 256 + 52 = 4660. The result is 0 to
// 65535, never negative; value_text adds the signed reading.
int word_at(const QByteArray &b, int i)
{
    return byte_at(b, i) * 256 + byte_at(b, i + 1);
}

QString reg_text(int address)
{
    return QString::number(40001 + address);
}

// A written 16-bit value; one that reads as negative shows that too.
QString value_text(int word)
{
    // 65535 reads "65535 (-1)", as 65535 - 65536 = -1, and 32768 reads "32768 (-32768)"; 32767 is
    // the last value shown alone.
    return word < 0x8000 ? QString::number(word) : QStringLiteral("%1 (%2)").arg(word).arg(word - 0x10000);
}

// first is a byte offset, count a number of registers. Nothing here checks that the data is long
// enough, so callers clip count to the bytes present beforehand.
QString value_list(const QByteArray &data, int first, int count, bool signed_too)
{
    QStringList out;
    for (int i = 0; i < count && i < listed_values; ++i) {
        const int w = word_at(data, first + 2 * i);
        out << (signed_too ? value_text(w) : QString::number(w));
    }
    if (count > listed_values)
        out << QStringLiteral("…");
    return out.join(QStringLiteral(", "));
}

// Coils or inputs packed eight to a byte, the first in the lowest bit.
QString bit_list(const QByteArray &packed, int first, int count)
{
    QString out;
    // A packed byte of 0x05 with count 3 gives "101". Unlike value_list this stops by itself where
    // the data ends, so the count of a request may be passed as it came. The "…" depends on count
    // alone.
    for (int i = 0; i < count && i < listed_bits; ++i) {
        const int byte = first + i / 8;
        if (byte >= packed.size())
            break;
        out += (byte_at(packed, byte) >> (i % 8)) & 1 ? u'1' : u'0';
    }
    if (count > listed_bits)
        out += QStringLiteral("…");
    return out;
}

QString printable(uint8_t c)
{
    return c >= 0x20 && c < 0x7F ? QString(QChar(c)) : QStringLiteral("?");
}

// What a value written to one register of the common block means.
QString common_register(int reg, int value)
{
    switch (reg) {
    case 40001:
        if (value == 0 || value == 10)
            return QStringLiteral("sync");
        if (value == 20)
            return QStringLiteral("zero");
        if (value == 30)
            return QStringLiteral("span");
        // Channels count from 0: 21 is zero channel 0 and 28 is channel 7. The span commands run
        // the same way from 31 to 38. Values outside the listed ones, such as 29, get no note.
        if (value > 20 && value < 29)
            return QStringLiteral("zero channel %1").arg(value - 21);
        if (value > 30 && value < 39)
            return QStringLiteral("span channel %1").arg(value - 31);
        if (value == 39)
            return QStringLiteral("K3");
        return {};
    case 40006: {
        const CommWord w = CommWord::decode(value);
        // Only codes 0 to 2 are turned into a letter; a higher one shows as "n/s" without asking
        // parity_letter.
        const QString parity = w.parity_code < 3 ? parity_letter(w.parity_code, w.rtu) : QStringLiteral("n/s");
        return QStringLiteral("%1 baud, %2 bits, parity %3, %4")
            .arg(w.baud())
            .arg(w.eight_bits ? 8 : 7)
            .arg(parity, w.rtu ? QStringLiteral("RTU") : QStringLiteral("ASCII"));
    }
    case 40007:
        return QStringLiteral("address");
    case 40008:
        return QStringLiteral("Rx/Tx delay, ms");
    default:
        return {};
    }
}

QString annotated(const QString &text, const QString &note)
{
    return note.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, note);
}

// The name the module keeps in 40004-40005, from the data of a write or
// read whose first register is first_reg.
QString name_in(const QByteArray &data, int at, int first_reg, int count)
{
    // Both registers must be in the block, or there is no name. The caller also has to make sure
    // that the bytes of the whole block are there, as the four reads below are not checked.
    if (first_reg > 40004 || first_reg + count - 1 < 40005)
        return {};
    // at is where the data of first_reg begins. With first_reg 40003 and at 7, i is 9: register
    // 40004 fills bytes 9 and 10. Each register holds its two characters low byte first, so byte
    // 10 is printed before byte 9.
    const int i = at + 2 * (40004 - first_reg);
    return printable(byte_at(data, i + 1)) + printable(byte_at(data, i)) + printable(byte_at(data, i + 3))
           + printable(byte_at(data, i + 2));
}

QString short_request(int fc, int data_bytes)
{
    return QStringLiteral("function %1, %2 data bytes").arg(fc).arg(data_bytes);
}

} // namespace

QByteArray frame_adu(const TrafficFrame &f)
{
    // The empty ADU returned for a frame without bytes is a case the callers handle: reply_meaning
    // then says "0 bytes", and an exception is shown without its code.
    return f.wire.isEmpty() ? QByteArray() : framer(f.framing()).decode(f.wire).adu;
}

QString request_meaning(const QByteArray &adu)
{
    if (adu.size() < 2)
        return QStringLiteral("a request of %1 bytes").arg(adu.size());
    // Byte 0 is the slave address and byte 1 the function. Bytes 2-3 hold the first address,
    // counted from 0, and bytes 4-5 the quantity or, for functions 5 and 6, the value written. A
    // request too short for its function leaves the switch and gets the plain text at the end.
    const int fc = byte_at(adu, 1);
    const int n = static_cast<int>(adu.size()) - 2; // data bytes
    const bool has_range = n >= 4;
    const int address = has_range ? word_at(adu, 2) : 0;
    const int quantity = has_range ? word_at(adu, 4) : 0;
    switch (fc) {
    case 1:
    case 2:
    case 3:
    case 4: {
        if (!has_range)
            break;
        // Indexed by function code minus 1, so the order must stay that of functions 1 to 4.
        static const char *what[] = {"read coils %1+%2", "read discrete inputs %1+%2", "read holding %1+%2",
                                     "read input %1+%2"};
        const QString first = fc <= 2 ? QString::number(address + 1) : reg_text(address);
        return QString::fromLatin1(what[fc - 1]).arg(first).arg(quantity);
    }
    case 5:
        if (!has_range)
            break;
        // Any value but the two the protocol defines is shown as four hex digits, so 0x12AB reads
        // "12ABh". The h is added after toUpper to stay small.
        return QStringLiteral("write coil %1 = %2")
            .arg(address + 1)
            .arg(quantity == 0xFF00   ? QStringLiteral("on")
                 : quantity == 0x0000 ? QStringLiteral("off")
                                      : QString::number(quantity, 16).rightJustified(4, u'0').toUpper() + u'h');
    case 6:
        if (!has_range)
            break;
        return annotated(QStringLiteral("write %1 = %2").arg(reg_text(address), value_text(quantity)),
                         common_register(40001 + address, quantity));
    case 15:
        // Five data bytes are the address, the quantity and the byte count; the packed coils start
        // after them, at byte 7 of the ADU.
        if (n < 5)
            break;
        return QStringLiteral("write coils %1+%2 = %3").arg(address + 1).arg(quantity).arg(bit_list(adu, 7, quantity));
    case 16: {
        if (n < 5)
            break;
        // The quantity is only what the request claims, so it is cut to the whole registers
        // present: with n = 9 and quantity 3, (9 - 5) / 2 leaves 2 values. The name is looked for
        // only when nothing was cut, which keeps name_in inside the data.
        const int values = std::min(quantity, (n - 5) / 2);
        const QString name = values == quantity ? name_in(adu, 7, 40001 + address, quantity) : QString();
        return annotated(QStringLiteral("write %1+%2 = %3")
                             .arg(reg_text(address))
                             .arg(quantity)
                             .arg(value_list(adu, 7, values, true)),
                         name.isEmpty() ? QString() : QStringLiteral("name \"%1\"").arg(name));
    }
    default:
        return n == 0 ? QStringLiteral("function %1").arg(fc) : short_request(fc, n);
    }
    return short_request(fc, n);
}

QString module_of(const QByteArray &request, const QByteArray &reply)
{
    if (request.size() < 6 || reply.size() < 3)
        return {};
    const int fc = byte_at(request, 1);
    // Only a read from address 0 of five registers or more takes in 40001 to 40005, and so the
    // name registers.
    if ((fc != 3 && fc != 4) || word_at(request, 2) != 0 || word_at(request, 4) < 5)
        return {};
    const std::optional<Identity> id = decode_identity(reply);
    if (!id)
        return {};
    QString name;
    for (uint8_t b : id->name)
        name += printable(b);
    QString version;
    for (uint8_t b : id->version)
        version += printable(b);
    return name + u' ' + version;
}

QString reply_meaning(const QByteArray &request, const QByteArray &reply)
{
    // The request is needed as well: replies to functions 1 to 4 carry data but not where it
    // starts, so address and quantity come from there.
    if (reply.size() < 2 || request.size() < 2)
        return QStringLiteral("%1 bytes").arg(reply.size());
    const int fc = byte_at(reply, 1);
    const bool has_range = request.size() >= 6;
    const int address = has_range ? word_at(request, 2) : 0;
    const int quantity = has_range ? word_at(request, 4) : 0;
    switch (fc) {
    case 1:
    case 2:
        if (reply.size() < 3 || !has_range)
            break;
        return QStringLiteral("%1 %2+%3 = %4")
            .arg(fc == 1 ? QStringLiteral("coils") : QStringLiteral("discrete inputs"))
            .arg(address + 1)
            .arg(quantity)
            .arg(bit_list(reply, 3, quantity));
    case 3:
    case 4: {
        if (reply.size() < 3 || !has_range)
            break;
        // Takes the smaller of the byte count stated and the bytes that follow it, then whole
        // registers only. A count byte of 4 in a reply of 6 bytes gives min(4, 3) / 2 = 1
        // register.
        const int count = std::min<int>(byte_at(reply, 2), static_cast<int>(reply.size()) - 3) / 2;
        return annotated(
            QStringLiteral("%1+%2 = %3").arg(reg_text(address)).arg(count).arg(value_list(reply, 3, count, false)),
            module_of(request, reply));
    }
    case 5:
        if (reply.size() < 6)
            break;
        return QStringLiteral("coil %1 = %2")
            .arg(word_at(reply, 2) + 1)
            .arg(word_at(reply, 4) == 0xFF00 ? QStringLiteral("on") : QStringLiteral("off"));
    case 6:
        if (reply.size() < 6)
            break;
        // Replies to writes repeat the address, so this case and those of 5, 15 and 16 read it
        // from the reply itself and not from the request.
        return QStringLiteral("%1 = %2").arg(reg_text(word_at(reply, 2)), value_text(word_at(reply, 4)));
    case 15:
        if (reply.size() < 6)
            break;
        return QStringLiteral("coils %1+%2 written").arg(word_at(reply, 2) + 1).arg(word_at(reply, 4));
    case 16:
        if (reply.size() < 6)
            break;
        return QStringLiteral("%1+%2 written").arg(reg_text(word_at(reply, 2))).arg(word_at(reply, 4));
    default:
        break;
    }
    return QStringLiteral("function %1, %2 data bytes").arg(fc).arg(reply.size() - 2);
}

QString meaning(const TrafficFrame &f)
{
    // A request row is described by its bytes alone; the result is looked at only for the other
    // rows.
    if (f.direction == TrafficFrame::Direction::Request)
        return request_meaning(f.request);
    const auto with_detail = [&f](const QString &what) {
        return f.detail.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, f.detail);
    };
    switch (f.result) {
    case Result::Ok:
        return reply_meaning(f.request, frame_adu(f));
    case Result::Sent:
        return QStringLiteral("no reply awaited");
    case Result::Timeout:
        return with_detail(QStringLiteral("timeout"));
    case Result::Checksum:
        if (f.mode != Link::mode_ascii)
            return QStringLiteral("CRC error");
        // The checksum result of an ASCII line covers more than the LRC: only the exact detail
        // "bad LRC" is named so, and any other detail is shown as a frame error.
        return f.detail == u"bad LRC" ? QStringLiteral("LRC error") : with_detail(QStringLiteral("frame error"));
    case Result::Exception: {
        const QByteArray adu = frame_adu(f);
        // The code is the byte after the function. Without it the row still says that it was an
        // exception. Code 11 is written as two hex digits, "0B".
        if (adu.size() < 3)
            return QStringLiteral("exception");
        const int code = byte_at(adu, 2);
        return QStringLiteral("exception %1 %2")
            .arg(QString::number(code, 16).rightJustified(2, u'0').toUpper(), exception_name(code));
    }
    case Result::WrongAnswer:
        return with_detail(QStringLiteral("wrong answer"));
    case Result::LinkError:
        return with_detail(QStringLiteral("link error"));
    case Result::Refused:
        return QStringLiteral("refused");
    case Result::Discarded:
        return f.detail;
    case Result::Pending:
        break;
    }
    return {};
}

QString time_of_day_text(int64_t us, int64_t anchor_us, int64_t anchor_of_day_us)
{
    constexpr int64_t day_us = 86'400'000'000;
    // The remainder keeps the sign of its left side in C++, so a moment before the anchor may give
    // a negative t, which is moved up by one day. With the anchor at 1 s past midnight, a moment 2
    // s earlier gives -1 s and then 23:59:59.000000. Moments past midnight wrap to 00:00.
    int64_t t = (anchor_of_day_us + (us - anchor_us)) % day_us;
    if (t < 0)
        t += day_us;
    const int64_t s = t / 1'000'000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(s / 3600, 2, 10, QChar(u'0'))
        .arg(s / 60 % 60, 2, 10, QChar(u'0'))
        .arg(s % 60, 2, 10, QChar(u'0'))
        .arg(t % 1'000'000, 6, 10, QChar(u'0'));
}

QString result_name(ExchangeResult r)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point to
    // a Result added later.
    switch (r) {
    case Result::Pending: return QStringLiteral("pending");
    case Result::Ok: return QStringLiteral("ok");
    case Result::Sent: return QStringLiteral("sent");
    case Result::Timeout: return QStringLiteral("timeout");
    case Result::Checksum: return QStringLiteral("checksum");
    case Result::Exception: return QStringLiteral("exception");
    case Result::WrongAnswer: return QStringLiteral("wrong answer");
    case Result::LinkError: return QStringLiteral("link error");
    case Result::Refused: return QStringLiteral("refused");
    case Result::Discarded: return QStringLiteral("discarded");
    }
    return {};
}

bool is_failure(ExchangeResult r)
{
    // Written as the list of what is not a failure: a Result added later counts as one until it is
    // named here. Exceptions and refused requests count too.
    return r != Result::Pending && r != Result::Ok && r != Result::Sent && r != Result::Discarded;
}

// ---- with the catalogue --------------------------------------------------------------

namespace {

using catalogue::Model;
using catalogue::Registers;

// Registers a module's entry keeps at most: the line cannot make it grow
// without end.
constexpr int kept_registers = 1024;

// An item spread over several registers counts only when all of them are in the range. One with
// fields in 40010 and 40011 is left out for a range that ends at 40010, since half of its value
// would not come from the frame. An item without fields is never inside.
bool within(const catalogue::Item &item, int first, int last)
{
    if (item.fields.isEmpty())
        return false;
    for (const catalogue::Field &f : item.fields)
        if (f.reg < first || f.reg > last)
            return false;
    return true;
}

// "ch0 = 23.45 °C", ... for every item wholly in registers first to last:
// live values first, then identity, then settings.
QStringList items_in(const Model &m, const Registers &context, int first, int last)
{
    QStringList out;
    // context may hold far more registers than the range: decoding uses all of them, for instance
    // a channel's type read earlier, while first and last only decide which items are listed.
    for (const catalogue::LiveValue &v : catalogue::decode_live(m, context))
        if (within(*v.item, first, last))
            out << v.item->name + QStringLiteral(" = ") + catalogue::display_text(v.value, v.unit);
    for (const QList<catalogue::Item> *list : {&m.other, &m.settings})
        for (const catalogue::Item &item : *list) {
            if (!within(item, first, last))
                continue;
            // An item that cannot be decoded from the registers known so far is left out without a
            // word.
            const auto value = catalogue::decode(m, item, context);
            if (value)
                out << item.name + QStringLiteral(" = ")
                           + catalogue::display_text(*value, catalogue::unit_of(m, item, {}, context));
        }
    return out;
}

// coil counts from 1. A coil without a name gives an empty text; callers append it as it is and
// remove the empty ones at the end.
QString coil_text(const Model &m, int coil, bool on)
{
    const auto use = catalogue::coil_use(m, coil);
    if (!use || use->name.isEmpty())
        return {};
    return use->name + (on ? QStringLiteral(" = on") : QStringLiteral(" = off"));
}

// The command a write of value to 40001 gives the model ("sync", "zero.ch3").
QString command_text(const Model &m, int value)
{
    // The first command with a matching request wins. Commands that take a value are passed over,
    // because the number written does not identify them.
    for (const catalogue::Command &c : m.commands)
        for (const catalogue::ModbusRequest &r : c.requests)
            if (r.function == 6 && r.address == 0 && !c.takes_value && r.values.value(0) == value)
                return c.name;
    return {};
}

QString with_model(const QString &text, const Model &m, const QStringList &items)
{
    // With items to show, the last bracketed part is cut off, be it a note or a signed reading:
    // "write 40007 = 12 (address)" becomes "write 40007 = 12" before the model and items are
    // added. Without items the generic text stays whole.
    QString generic = text;
    // The catalogue says what the common block's note said.
    if (!items.isEmpty() && generic.endsWith(u')'))
        if (const qsizetype open = generic.lastIndexOf(QStringLiteral(" (")); open > 0)
            generic.truncate(open);
    return items.isEmpty() ? QStringLiteral("%1 (%2)").arg(generic, m.name)
                           : QStringLiteral("%1 (%2: %3)").arg(generic, m.name, items.join(QStringLiteral(", ")));
}

// Register values of a write request (6 or 16): register number -> value.
Registers written(const QByteArray &adu)
{
    Registers out;
    // Callers have made sure of six bytes. A write of several registers is cut to the values
    // present, as in request_meaning.
    const int fc = byte_at(adu, 1);
    if (fc == 6 && adu.size() >= 6) {
        out.insert(40001 + word_at(adu, 2), word_at(adu, 4));
    } else if (fc == 16 && adu.size() >= 7) {
        const int first = 40001 + word_at(adu, 2);
        const int count = std::min(word_at(adu, 4), (static_cast<int>(adu.size()) - 7) / 2);
        for (int i = 0; i < count; ++i)
            out.insert(first + i, word_at(adu, 7 + 2 * i));
    }
    return out;
}

// base is taken by value, so the caller's registers change only if it stores the result. Where
// both hold a register, more wins.
Registers merged(Registers base, const Registers &more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

} // namespace

void LineModules::give(int address, const catalogue::Model *model)
{
    // Creates the entry if there is none, and keeps the registers and name already learned. A null
    // model withdraws the user's word: given turns false, and a name read later may set the model
    // again.
    Entry &e = entries_[address];
    e.model = model;
    e.given = model != nullptr;
}

const catalogue::Model *LineModules::model(int address) const
{
    const auto it = entries_.find(address);
    return it == entries_.end() ? nullptr : it->second.model;
}

QString LineModules::known_by(int address) const
{
    const auto it = entries_.find(address);
    if (it == entries_.end() || !it->second.model)
        return {};
    return it->second.given ? QStringLiteral("given") : QStringLiteral("named %1 on the line").arg(it->second.name);
}

void LineModules::clear_learned()
{
    // Entries from the line go altogether; those given by the user keep their model and lose only
    // the registers and the name. erase returns the next entry, so the loop steps on by itself
    // only where nothing was erased.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second.given) {
            it = entries_.erase(it);
            continue;
        }
        it->second.registers.clear();
        it->second.name.clear();
        ++it;
    }
}

const LineModules::Entry *LineModules::entry(const QByteArray &adu) const
{
    if (adu.isEmpty())
        return nullptr;
    const auto it = entries_.find(byte_at(adu, 0));
    // learn also makes entries for modules whose model is not known. They count as absent here, so
    // whoever gets an entry may use its model without a null check.
    return it == entries_.end() || !it->second.model ? nullptr : &it->second;
}

void LineModules::learn(const QByteArray &request, const QByteArray &reply)
{
    // A function byte with 0x80 set is an exception: the module did not do what was asked, so the
    // values of a refused write must not be remembered.
    if (request.size() < 6 || reply.size() < 2 || byte_at(reply, 1) & 0x80)
        return;
    const int fc = byte_at(request, 1);
    Registers seen;
    if ((fc == 3 || fc == 4) && byte_at(reply, 1) == fc && reply.size() >= 3) {
        const int first = 40001 + word_at(request, 2);
        const int count = std::min<int>(byte_at(reply, 2), static_cast<int>(reply.size()) - 3) / 2;
        for (int i = 0; i < count; ++i)
            seen.insert(first + i, word_at(reply, 3 + 2 * i));
    } else if (fc == 6 || fc == 16) {
        seen = written(request);
    }
    seen.remove(40001); // the command register reads 0 and is written only as a command
    if (seen.isEmpty())
        return;
    Entry &e = entries_[byte_at(request, 0)];
    // The sum counts registers held already as if they were new. With 1000 held and 30 seen, 1030
    // is over the limit: the old ones are dropped and the 30 kept. The model and the name stay.
    if (e.registers.size() + seen.size() > kept_registers)
        e.registers.clear();
    e.registers = merged(std::move(e.registers), seen);
    // Only a read tells the name; a write to these registers is remembered as values and leaves
    // name and model alone.
    if ((fc == 3 || fc == 4) && seen.contains(40004) && seen.contains(40005)) {
        const int a = seen.value(40004);
        const int b = seen.value(40005);
        // Low byte first in each register, the same order as in name_in: 0x334D in 40004 gives
        // "M3".
        e.name = printable(static_cast<uint8_t>(a & 0xFF)) + printable(static_cast<uint8_t>(a >> 8))
                 + printable(static_cast<uint8_t>(b & 0xFF)) + printable(static_cast<uint8_t>(b >> 8));
        if (!e.given)
            if (const Model *named = catalogue::find_by_factory_name(e.name))
                e.model = named;
    }
}

QString LineModules::request_text(const QByteArray &adu) const
{
    const QString generic = request_meaning(adu);
    const Entry *e = entry(adu);
    if (!e || adu.size() < 6)
        return generic;
    const Model &m = *e->model;
    const int fc = byte_at(adu, 1);
    const int address = word_at(adu, 2);
    QStringList items;
    switch (fc) {
    case 5:
        items << coil_text(m, address + 1, word_at(adu, 4) == 0xFF00);
        break;
    case 15:
        // Stops at the quantity or at the end of the data, whichever comes first. With i = 9 the
        // coil is bit 1 of byte 8.
        for (int i = 0; i < word_at(adu, 4) && 7 + i / 8 < adu.size(); ++i)
            items << coil_text(m, address + 1 + i, (byte_at(adu, 7 + i / 8) >> (i % 8)) & 1);
        break;
    case 6:
        // Address 0 is register 40001, where the value is a command and not a setting, so it is
        // looked up among the model's commands.
        if (address == 0) {
            items << command_text(m, word_at(adu, 4));
            break;
        }
        [[fallthrough]];
    case 16: {
        // The values written are laid over the remembered registers for this text only, so that
        // they can be scaled by settings seen before; the entry itself changes in learn, once a
        // good reply has come. The empty check matters because an empty map has no first or last
        // key.
        const Registers w = written(adu);
        if (!w.isEmpty())
            items << items_in(m, merged(e->registers, w), w.firstKey(), w.lastKey());
        break;
    }
    default:
        break;
    }
    // Coils without a name and unknown commands left empty texts, which would show as stray commas
    // and keep with_model from seeing that there is nothing to list.
    items.removeAll(QString());
    return with_model(generic, m, items);
}

QString LineModules::reply_text(const QByteArray &request, const QByteArray &reply) const
{
    const QString generic = reply_meaning(request, reply);
    // The module is looked up by the address in the request, not by that in the reply.
    const Entry *e = entry(request);
    if (!e || request.size() < 6 || reply.size() < 3)
        return generic;
    const Model &m = *e->model;
    const int fc = byte_at(reply, 1);
    const int address = word_at(request, 2);
    QStringList items;
    if (fc == 3 || fc == 4) {
        const int count = std::min<int>(byte_at(reply, 2), static_cast<int>(reply.size()) - 3) / 2;
        // The items are decoded from the remembered registers, not from the reply, so learn must
        // have been given this exchange first; otherwise older values are shown, or none.
        if (count > 0)
            items = items_in(m, e->registers, 40001 + address, 40001 + address + count - 1);
        // The values themselves are in the items: the range stays.
        if (!items.isEmpty())
            return QStringLiteral("%1+%2 (%3: %4)").arg(reg_text(address)).arg(count).arg(m.name,
                                                                                           items.join(QStringLiteral(", ")));
    } else if (fc == 1) {
        for (int i = 0; i < word_at(request, 4) && 3 + i / 8 < reply.size(); ++i)
            items << coil_text(m, address + 1 + i, (byte_at(reply, 3 + i / 8) >> (i % 8)) & 1);
    } else if (fc == 5 || fc == 6 || fc == 16) {
        // These replies only confirm a write, and the items were already shown with the request,
        // so just the model's name is added.
        return with_model(generic, m, {});
    }
    items.removeAll(QString());
    return with_model(generic, m, items);
}

} // namespace relvo::core
