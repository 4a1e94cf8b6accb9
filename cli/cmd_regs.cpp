// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_regs.h"

#include "cli/command_table.h"
#include "cli/repeat.h"
#include "cli/session.h"
#include "core/bus_overview.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

namespace relvo::cli {

using catalogue::Result;
using catalogue::failure;

namespace {

// Reads and writes registers and coils by number, with the checks that keep a request within
// Modbus's limits. The _args functions parse the arguments first and return the reason for a
// refusal; the run_ functions then open a session through with_session and the workers parse the
// same arguments again, taking success for granted. Numbers stay as the user typed them (40001 up,
// coils from 1) until read_span or write_request turns them into wire addresses. Register values
// are held as unsigned words from 0 to 65535 and coils as 0 or 1.
constexpr int first_register = 40001;
constexpr int last_register = 49999;
constexpr int last_coil = 65536;
// These four limits keep a message within Modbus's 253 bytes after the slave address: 125
// registers or 2000 coils are 250 data bytes in a reply, while 123 registers or 1968 coils are 246
// in a write, whose request also carries the start, the count and a byte count.
constexpr int most_registers_read = 125;
constexpr int most_registers_written = 123;
constexpr int most_coils_read = 2000;
constexpr int most_coils_written = 1968;

// Base 10 is fixed, so 0x10 is refused here, as are empty text and a number too large for an int.
// Both bounds are included.
std::optional<int> whole_in(const QString &text, int low, int high)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok && v >= low && v <= high ? std::optional<int>(v) : std::nullopt;
}

// A register's value as typed: -32768 to 65535, or 0x0000 to 0xFFFF.
std::optional<int> word_value(const QString &text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        // The 0x is cut off before the conversion, so a bare "0x" leaves empty text and is
        // refused.
        const uint v = t.mid(2).toUInt(&ok, 16);
        return ok && v <= 0xFFFF ? std::optional<int>(static_cast<int>(v)) : std::nullopt;
    }
    const auto v = whole_in(t, -32768, 65535);
    // The mask turns a negative number into its two's complement word: -1 becomes 65535 and -32768
    // becomes 32768. Numbers from 0 up are unchanged.
    return v ? std::optional<int>(*v & 0xFFFF) : std::nullopt;
}

// FIRST and COUNT of a read: first from low to high, count from 1 to most
// and within the numbers.
struct Span {
    // In the user's numbering, not the wire's: 40001 for the first register, 1 for the first coil.
    int first = 0;
    int count = 1;
};
// args[0] is the module's address, so FIRST is args[1] and COUNT, which may be left out, is
// args[2]. A missing FIRST reads as empty text and is refused like a bad number. The word in what
// goes into the error text.
Result<Span> span_of(const QStringList &args, const char *what, int low, int high, int most)
{
    const auto first = whole_in(args.value(1), low, high);
    if (!first)
        return failure(QStringLiteral("%1 %2 is not from %3 to %4").arg(what, args.value(1)).arg(low).arg(high));
    // The count is held both to the request limit and to the end of the numbering: from register
    // 49990 the room is min(125, 49999 - 49990 + 1) = 10.
    const int room = std::min(most, high - *first + 1);
    const auto count = args.size() > 2 ? whole_in(args[2], 1, room) : std::optional<int>(1);
    if (!count)
        return failure(QStringLiteral("count %1 is not from 1 to %2 (from %3 %4)").arg(args[2]).arg(room).arg(what).arg(*first));
    return Span{*first, *count};
}

// A parsed write: the values go to consecutive registers or coils starting at first. One write is
// of one kind, as coils decides for the whole list.
struct RawWrite {
    bool coils = false;
    int first = 0;       // register from 40001, coil from 1
    QList<int> values;   // words 0..65535, or 0 and 1
};

// Splits the arguments after the address into a target and its values. The target's coil: prefix
// picks the branch, and with it the form the values may take: on and off for coils, numbers for
// registers. The first bad value refuses the whole write, so nothing is sent in part.
Result<RawWrite> write_of(const QStringList &args)
{
    RawWrite w;
    const QString target = args.value(1).trimmed();
    w.coils = target.startsWith(QLatin1String("coil:"), Qt::CaseInsensitive);
    const QStringList values = args.mid(2);
    if (w.coils) {
        // Five characters is the length of "coil:"; what follows must be a plain whole number.
        const auto k = whole_in(target.mid(5), 1, last_coil);
        if (!k)
            return failure(QStringLiteral("%1: a coil is coil:K, K from 1 to %2").arg(target).arg(last_coil));
        w.first = *k;
        for (const QString &v : values) {
            const QString t = v.trimmed().toLower();
            if (t != u"on" && t != u"off")
                return failure(QStringLiteral("%1: a coil is written on or off").arg(v));
            w.values << (t == u"on" ? 1 : 0);
        }
        // The last coil touched is first + size - 1: one value at coil 65536 is fine, two would
        // end at 65537 and are refused.
        if (w.first + w.values.size() - 1 > last_coil || w.values.size() > most_coils_written)
            return failure(QStringLiteral("%1 coils from coil %2: at most %3, up to coil %4")
                               .arg(w.values.size()).arg(w.first).arg(most_coils_written).arg(last_coil));
        return w;
    }
    const auto reg = whole_in(target, first_register, last_register);
    if (!reg)
        return failure(QStringLiteral("register %1 is not from %2 to %3 (or coil:K)")
                           .arg(target).arg(first_register).arg(last_register));
    w.first = *reg;
    for (const QString &v : values) {
        const auto word = word_value(v);
        if (!word)
            return failure(QStringLiteral("value %1 is not from -32768 to 65535 (or 0x0000 to 0xFFFF)").arg(v));
        w.values << *word;
    }
    // The same test as for coils: two values from register 49998 end at 49999 and pass, three do
    // not.
    if (w.first + w.values.size() - 1 > last_register || w.values.size() > most_registers_written)
        return failure(QStringLiteral("%1 values from register %2: at most %3, up to register %4")
                           .arg(w.values.size()).arg(w.first).arg(most_registers_written).arg(last_register));
    return w;
}

QString hex_word(int v)
{
    // toUpper() raises the x of the prefix along with the digits, so it is put back: 255 goes from
    // 0x00ff to 0X00FF to 0x00FF.
    return QStringLiteral("0x%1").arg(v, 4, 16, QChar(u'0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

int signed_word(int v)
{
    // Reads the word's 16 bits as two's complement: 65535 gives -1, 32767 stays 32767.
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

// The bits of a function 1 or 2 reply: count of them, the first in the low
// bit of the first byte.
QList<int> reply_bits(const QByteArray &reply, int count)
{
    QList<int> bits;
    // The data starts at byte 3, after the slave address, the function and the byte count. Bit 9,
    // for example, is bit 1 of reply[4]. A reply shorter than count asks for ends the list early
    // instead of being read past its end.
    for (int i = 0; i < count && 3 + i / 8 < reply.size(); ++i)
        bits << ((static_cast<uint8_t>(reply[3 + i / 8]) >> (i % 8)) & 1);
    return bits;
}

// The reverse of reply_bits, without the three leading bytes. The size is rounded up, so 9 bits
// take 2 bytes and the unused high bits stay 0; the bits 1, 0, 1 give 0x05.
QByteArray packed_bits(const QList<int> &bits)
{
    QByteArray out((bits.size() + 7) / 8, '\0');
    for (int i = 0; i < bits.size(); ++i)
        if (bits[i])
            out[i / 8] = static_cast<char>(out[i / 8] | (1 << (i % 8)));
    return out;
}

// One read of registers or bits: the values, or the link's words.
Result<QList<int>> read_span(Session &s, int address, int function, const Span &span)
{
    const auto slave = static_cast<uint8_t>(address);
    // Functions 1 and 2 address bits, which the wire counts from 0, so coil 1 goes out as 0.
    // Registers are converted by reg_address.
    const int protocol = function <= 2 ? span.first - 1 : reg_address(span.first);
    const Request r = function == 1   ? Request::read_coils(slave, protocol, span.count)
                      : function == 2 ? Request::read_discrete(slave, protocol, span.count)
                      : function == 3 ? Request::read_holding(slave, protocol, span.count)
                                      : Request::read_input(slave, protocol, span.count);
    const Exchange x = s.exchange(r);
    if (!x.ok())
        return failure(QStringLiteral("address %1: %2").arg(address).arg(core::failure_text(x)));
    // Bit replies are packed eight to a byte and word replies are not, so they are decoded apart;
    // callers get one value per bit or register either way.
    return function <= 2 ? reply_bits(x.reply, span.count) : core::reply_values(x.reply);
}

// Keys are the register numbers as text, such as "40001", so a value can be looked up without
// counting from the start of the span.
QJsonObject registers_object(const Span &span, const QList<int> &values)
{
    QJsonObject o;
    for (int i = 0; i < values.size(); ++i)
        o.insert(QString::number(span.first + i), values[i]);
    return o;
}

// Prints a single reading. A word is shown unsigned, signed and in hex, since the register itself
// does not say which is meant.
void print_registers(const Invocation &inv, int function, const Span &span, const QList<int> &values,
                     QTextStream &out)
{
    if (inv.json) {
        QJsonArray list;
        for (int i = 0; i < values.size(); ++i)
            list.append(QJsonObject{{"register", span.first + i},
                                    {"unsigned", values[i]},
                                    {"signed", signed_word(values[i])},
                                    {"hex", hex_word(values[i])}});
        print_json(out, QJsonObject{{"address", address_arg(inv.args[0])}, {"function", function}, {"registers", list}});
        return;
    }
    for (int i = 0; i < values.size(); ++i)
        out << span.first + i << "\t" << values[i] << "\t" << signed_word(values[i]) << "\t" << hex_word(values[i])
            << "\n";
}

// regs --every: a CSV row or a JSON line a pass; a failed pass is said on
// standard error, its row's cells empty.
int every_pass(const Invocation &inv, Session &s, int function, const Span &span, QTextStream &out,
               QTextStream &err)
{
    const int address = address_arg(inv.args[0]);
    if (!inv.json) {
        QStringList header{QStringLiteral("time")};
        for (int i = 0; i < span.count; ++i)
            header << QString::number(span.first + i);
        out << header.join(u',') << "\n";
        // Flushed at once, here and after each row, so that a program reading the pipe sees a row
        // when its pass is done and not when a buffer fills.
        out.flush();
    }
    int failures = 0;
    repeat_passes(inv, [&] {
        // The time is taken before the exchange, so a slow reply or a timeout does not shift it.
        const QString at = core::iso_time_ms(QDateTime::currentDateTime());
        const auto values = read_span(s, address, function, span);
        if (!values) {
            // A failed pass is counted and reported, and the repeating goes on; the count settles
            // the exit code at the end.
            ++failures;
            err << "relvo-cli: " << at << " " << values.error() << Qt::endl;
        }
        if (inv.json) {
            QJsonObject o{{"time", at}};
            o.insert(values ? QStringLiteral("registers") : QStringLiteral("error"),
                     values ? QJsonValue(registers_object(span, *values)) : QJsonValue(values.error()));
            print_json_line(out, o);
            // Leaves this pass only; repeat_passes decides whether another follows.
            return;
        }
        QStringList row{at};
        // A failed pass still gets span.count cells, empty ones, so the columns stay in line with
        // the header.
        for (int i = 0; i < span.count; ++i)
            row << (values ? QString::number(values->value(i)) : QString());
        out << row.join(u',') << "\n";
        out.flush();
    });
    return failures ? failed : done;
}

int regs(const Invocation &inv, Session &s, QTextStream &out, QTextStream &err)
{
    // Dereferenced without a check: regs_args must have accepted these same arguments beforehand.
    // The limits here and there have to stay the same.
    const Span span = *span_of(inv.args, "register", first_register, last_register, most_registers_read);
    // Function 4 reads input registers and 3 holding registers; the number range typed is the same
    // for both.
    const int function = inv.input ? 4 : 3;
    if (inv.every_ms >= 0)
        return every_pass(inv, s, function, span, out, err);
    const auto values = read_span(s, address_arg(inv.args[0]), function, span);
    if (!values)
        return s.fail(values.error());
    print_registers(inv, function, span, *values, out);
    return done;
}

int coils(const Invocation &inv, Session &s, QTextStream &out, QTextStream &)
{
    // Relies on coils_args having accepted the arguments, as regs does on regs_args.
    const Span span = *span_of(inv.args, "coil", 1, last_coil, most_coils_read);
    const int function = inv.discrete ? 2 : 1;
    const auto bits = read_span(s, address_arg(inv.args[0]), function, span);
    if (!bits)
        return s.fail(bits.error());
    if (inv.json) {
        QJsonArray list;
        for (int i = 0; i < bits->size(); ++i)
            list.append(QJsonObject{{"coil", span.first + i}, {"on", (*bits)[i] != 0}});
        print_json(out, QJsonObject{{"address", address_arg(inv.args[0])}, {"function", function}, {"coils", list}});
        return done;
    }
    for (int i = 0; i < bits->size(); ++i)
        out << span.first + i << "\t" << (*bits)[i] << "\n";
    return done;
}

Request write_request(const Invocation &inv, const RawWrite &w)
{
    const auto slave = static_cast<uint8_t>(address_arg(inv.args[0]));
    // One value goes out as a single write unless --multiple asks for the multiple form, which
    // serves a module that takes just that one. More than one value needs the multiple form.
    const bool several = w.values.size() > 1 || inv.multiple;
    if (w.coils)
        return several ? Request::write_coils(slave, w.first - 1, static_cast<int>(w.values.size()), packed_bits(w.values))
                       : Request::write_coil(slave, w.first - 1, w.values[0] != 0);
    return several ? Request::write_registers(slave, reg_address(w.first), w.values)
                   : Request::write_register(slave, reg_address(w.first), w.values[0]);
}

QString value_text(const RawWrite &w, int v)
{
    return w.coils ? QString::fromLatin1(v ? "on" : "off") : QString::number(v);
}

// One line a register or coil: "written", "differs" with what was sent and
// what was read, or "sent" without a read back.
int write_raw(const Invocation &inv, Session &s, QTextStream &out, QTextStream &)
{
    // Needs write_args to have accepted the arguments first, as the result is used unchecked.
    const RawWrite w = *write_of(inv.args);
    const int address = address_arg(inv.args[0]);
    const Exchange x = s.exchange(write_request(inv, w));
    if (!x.ok())
        return s.fail(QStringLiteral("address %1: %2").arg(address).arg(core::failure_text(x)));
    QList<int> read;
    if (!inv.no_readback) {
        // The read back covers the span just written, with function 1 for coils and 3 for
        // registers. One read is enough for it, because the read limits (2000 and 125) are above
        // the write limits (1968 and 123).
        const auto back = read_span(s, address, w.coils ? 1 : 3, Span{w.first, static_cast<int>(w.values.size())});
        if (!back)
            return s.fail(QStringLiteral("written, but the read back failed: %1").arg(back.error()));
        read = *back;
    }
    bool differs = false;
    QJsonArray list;
    for (int i = 0; i < w.values.size(); ++i) {
        const QString name = w.coils ? QStringLiteral("coil:%1").arg(w.first + i) : QString::number(w.first + i);
        const QString sent = value_text(w, w.values[i]);
        // Both sides are unsigned words, so a typed -1 is compared as 65535. Without a read back
        // there is nothing to compare, and the value counts as the same so that the command can
        // succeed.
        const bool same = inv.no_readback || read.value(i) == w.values[i];
        differs |= !same;
        const QString status = inv.no_readback ? QStringLiteral("sent") : same ? QStringLiteral("written")
                                                                                : QStringLiteral("differs");
        QJsonObject o{{"name", name}, {"status", status}, {"sent", sent}};
        if (!inv.no_readback)
            o.insert(QStringLiteral("read"), value_text(w, read.value(i)));
        list.append(o);
        if (!inv.json)
            out << name << "\t" << status << "\t" << sent << (same ? QString() : "\t" + value_text(w, read.value(i)))
                << "\n";
    }
    // Byte 1 of the request, after the slave address, is the function code actually sent, so
    // single and multiple writes can be told apart in the JSON.
    if (inv.json)
        print_json(out, QJsonObject{{"address", address}, {"function", x.request.size() > 1 ? static_cast<uint8_t>(x.request[1]) : 0},
                                    {"writes", list}});
    // A single differing value fails the command, though the write was answered without error.
    return differs ? failed : done;
}

// The worker is a template argument, so regs, coils and write_raw share one way to open the
// session, and it outlives the worker's use of it.
template <int (*F)(const Invocation &, Session &, QTextStream &, QTextStream &)>
int with_session(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    Session s(inv, err);
    return s.open() ? F(inv, s, out, err) : failed;
}

} // namespace

// An empty result means accepted. The parsed span is thrown away and parsed again in regs, which
// counts on this check having passed.
std::optional<QString> regs_args(const Invocation &inv)
{
    if (const auto why = address_refusal(inv.args[0]))
        return why;
    const auto span = span_of(inv.args, "register", first_register, last_register, most_registers_read);
    return span ? std::nullopt : std::optional<QString>(span.error());
}

std::optional<QString> coils_args(const Invocation &inv)
{
    if (const auto why = address_refusal(inv.args[0]))
        return why;
    const auto span = span_of(inv.args, "coil", 1, last_coil, most_coils_read);
    return span ? std::nullopt : std::optional<QString>(span.error());
}

// Checks the target and the values in full, so a bad one is refused before a session is opened in
// run_write.
std::optional<QString> write_args(const Invocation &inv)
{
    if (const auto why = address_refusal(inv.args[0]))
        return why;
    const auto w = write_of(inv.args);
    return w ? std::nullopt : std::optional<QString>(w.error());
}

// One function sets the options of regs, coils and write alike; a worker looks just at the flags
// it knows, such as discrete in coils.
std::optional<QString> raw_options(const QCommandLineParser &p, Invocation &inv)
{
    inv.input = p.isSet("input");
    inv.discrete = p.isSet("discrete");
    inv.multiple = p.isSet("multiple");
    inv.no_readback = p.isSet("no-readback");
    return read_repeat_options(p, inv);
}

int run_regs(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    return with_session<regs>(inv, out, err);
}

int run_coils(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    return with_session<coils>(inv, out, err);
}

int run_write(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    return with_session<write_raw>(inv, out, err);
}

} // namespace relvo::cli
