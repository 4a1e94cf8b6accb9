// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/option_values.h"

#include "sim/module.h"

#include <QMap>
#include <QRegularExpression>

namespace relvo::sim {

// A whole number: decimal (also negative) or hexadecimal with 0x.
std::optional<long> number(const QString &text)
{
    bool ok = false;
    long v = 0;
    // Blanks around the number are dropped first. "0x1F" is read from its third character in base
    // 16 and gives 31, while "-0x10" does not start with 0x, goes to the decimal reading and
    // fails.
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLong(&ok, 16);
    else
        v = t.toLong(&ok, 10);
    // The conversion fails on empty text, on trailing characters and on a number too large for a
    // long, so callers need only their own range checks.
    if (!ok)
        return std::nullopt;
    return v;
}

// Writes *out only after both halves have passed, and *error only on failure. setup_spec() relies
// on this for its second form.
bool endpoint(const QString &text, Endpoint *out, QString *error)
{
    // The last colon divides host from port. With no colon the index is -1, which the test below
    // refuses together with an empty host.
    const int colon = static_cast<int>(text.lastIndexOf(QLatin1Char(':')));
    const QHostAddress host(text.left(colon));
    const auto port = number(text.mid(colon + 1));
    // The range is tested while the port is still a long, because the cast to 16 bits would turn
    // 65536 into 0.
    if (colon <= 0 || host.isNull() || !port || *port < 0 || *port > 65535) {
        *error = QStringLiteral("\"%1\" is not HOST:PORT (an IPv4 address and a port, 0 for any free port)").arg(text);
        return false;
    }
    out->host = host;
    out->port = static_cast<quint16>(*port);
    return true;
}

// Fills *out as it reads, so after a false return it may be half written and must not be used.
// Settings that the text leaves out keep the values *out came with.
bool module_spec(const QString &text, ModuleSpec *out, QString *error)
{
    const QString bad = QStringLiteral("\"%1\" is not MODEL@ADDRESS[:BAUD][:ascii|:rtu][:offset=R]").arg(text);
    const int at = static_cast<int>(text.indexOf(QLatin1Char('@')));
    if (at <= 0) {
        *error = bad;
        return false;
    }
    // The model is settled before the settings, since the offset and baud checks below depend on
    // it.
    const auto model = find_model(text.left(at));
    if (!model) {
        *error = QStringLiteral("unknown model \"%1\" (models: %2)")
                     .arg(text.left(at), model_names().join(QLatin1Char(' ')));
        return false;
    }
    out->model = *model;
    const QStringList parts = text.mid(at + 1).split(QLatin1Char(':'));
    // Splitting gives at least one part even for empty text, so parts[0] exists; an empty address
    // then fails in number().
    const auto address = number(parts[0]);
    if (!address || *address < 1 || *address > 247) {
        *error = bad + QStringLiteral(": the address must be 1 to 247");
        return false;
    }
    out->address = static_cast<int>(*address);
    // The settings may come in any order, and a repeated one overwrites the earlier.
    // "587@5:9600:offset=0x10" sets address 5, then baud 9600, then offset 16.
    for (const QString &p : parts.mid(1)) {
        if (p.startsWith(QLatin1String("offset="))) {
            const auto r = number(p.mid(7));
            // Tested before the range, so that another model is told it takes no offset at all
            // instead of getting a complaint about the number.
            if (!takes_offset(out->model)) {
                *error = QStringLiteral("%1: only the 587 takes a register offset").arg(text);
                return false;
            }
            if (!r || *r < 0 || *r > kMaxOffset) {
                *error = bad + QStringLiteral(": the offset must be 0 to %1").arg(kMaxOffset);
                return false;
            }
            out->offset = static_cast<int>(*r);
        } else if (p.compare(QLatin1String("ascii"), Qt::CaseInsensitive) == 0) {
            out->ascii = true;
        } else if (p.compare(QLatin1String("rtu"), Qt::CaseInsensitive) == 0) {
            out->ascii = false;
        } else {
            // Whatever is no other setting is taken for a baud rate, so a misspelled word also
            // ends in the baud error.
            const auto baud = number(p);
            if (!baud || code_of_baud(static_cast<int>(*baud)) < 0) {
                *error = bad + QStringLiteral(": \"%1\" is not one of the baud rates 1200 to 115200").arg(p);
                return false;
            }
            // A rate from the known list can still be too fast for this model, which has its own
            // limit.
            if (*baud > out->model.max_baud) {
                *error = QStringLiteral("model %1 runs at %2 baud at most").arg(out->model.name).arg(out->model.max_baud);
                return false;
            }
            out->baud = static_cast<int>(*baud);
        }
    }
    return true;
}

// ADDRESS, or MODEL@ADDRESS for the modules of that model there only; `bad`
// is the error for a bad address.
bool target(const QString &text, Target *out, QString *error, const QString &bad)
{
    const int at = static_cast<int>(text.indexOf(QLatin1Char('@')));
    if (at >= 0) {
        const auto model = find_model(text.left(at));
        if (!model) {
            *error = QStringLiteral("unknown model \"%1\" in \"%2\"").arg(text.left(at), text);
            return false;
        }
        // Stores the name from the model found, not the text typed. Without a model the field is
        // left alone; Target::text() shows an empty one as a bare address.
        out->model = model->name;
    }
    // Without "@" the index is -1, so this reads from position 0, the whole text.
    const auto address = number(text.mid(at + 1));
    // No range is tested here. For presets, faults, wires and open inputs, check() in options.cpp
    // later refuses a target that names no module given.
    if (!address) {
        *error = bad;
        return false;
    }
    out->address = static_cast<int>(*address);
    return true;
}

// ADDR:WHAT=VALUE
bool preset_spec(const QString &text, bool coil, PresetSpec *out, QString *error)
{
    const QString bad = coil ? QStringLiteral("\"%1\" is not ADDRESS:COIL=0|1").arg(text)
                             : QStringLiteral("\"%1\" is not ADDRESS:REGISTER=VALUE (REGISTER 40001...)").arg(text);
    const int colon = static_cast<int>(text.indexOf(QLatin1Char(':')));
    const int eq = static_cast<int>(text.indexOf(QLatin1Char('=')));
    // Refuses a missing colon or equals sign, an empty target, and nothing between the two signs.
    // In "3:40010=5" they stand at 1 and 7, so the five characters between them are the register.
    if (colon <= 0 || eq <= colon + 1) {
        *error = bad;
        return false;
    }
    if (!target(text.left(colon), &out->target, error, bad))
        return false;
    const auto what = number(text.mid(colon + 1, eq - colon - 1));
    const auto value = number(text.mid(eq + 1));
    if (!what || !value) {
        *error = bad;
        return false;
    }
    out->coil = coil;
    if (coil) {
        // Coils are counted from 1 in the text and from 0 in the index. Whether the model has that
        // coil is left to check(), which knows the modules.
        if (*what < 1 || *what > 2000 || (*value != 0 && *value != 1)) {
            *error = bad;
            return false;
        }
        out->index = static_cast<int>(*what - 1);
    } else {
        // The value may be written signed or unsigned, as both fit one 16-bit register: -1 and
        // 65535 are stored as the same bits. Register 40010 becomes index 9.
        if (*what < 40001 || *what > 49999 || *value < -32768 || *value > 65535) {
            *error = bad + QStringLiteral(": the value must be -32768 to 65535");
            return false;
        }
        out->index = static_cast<int>(*what - 40001);
    }
    out->value = static_cast<uint16_t>(*value);
    return true;
}

// Sets one fault in *out and leaves the others as they were.
bool fault_spec(const QString &text, FaultSpec *out, QString *error)
{
    const QString bad =
        QStringLiteral("\"%1\" is not ADDRESS:silent|bad-check|split[:GAPMS]|exception[:CODE]|delay:MS|ignore-writes").arg(text);
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3) {
        *error = bad;
        return false;
    }
    if (!target(parts[0], &out->target, error, bad))
        return false;
    const QString kind = parts[1].toLower();
    // The number read below must be 0 to 60000, so -1 can only mean that none was given. Kinds
    // without a number test for arg < 0, and a number given to them falls through to the error.
    long arg = -1; // the optional number after the kind
    if (parts.size() == 3) {
        const auto n = number(parts[2]);
        if (!n || *n < 0 || *n > 60000) {
            *error = bad;
            return false;
        }
        arg = *n;
    }
    if (kind == QLatin1String("silent") && arg < 0) {
        out->fault.silent = true;
    } else if (kind == QLatin1String("bad-check") && arg < 0) {
        out->fault.bad_check = true;
    } else if (kind == QLatin1String("split")) {
        // A gap of 0 that was given is kept; only a missing one becomes 100.
        out->fault.split_gap_ms = arg >= 0 ? static_cast<int>(arg) : 100;
    } else if (kind == QLatin1String("exception") && arg != 0 && arg <= 255) {
        // The test lets -1 through as well as 1 to 255: "5:exception" answers with DeviceFailure,
        // "5:exception:2" with code 2, and "5:exception:0" is refused.
        out->fault.exception_code = arg > 0 ? static_cast<int>(arg) : DeviceFailure;
    } else if (kind == QLatin1String("delay") && arg >= 0) {
        out->fault.delay_ms = static_cast<int>(arg);
    } else if (kind == QLatin1String("ignore-writes") && arg < 0) {
        out->fault.ignore_writes = true;
    } else {
        *error = bad;
        return false;
    }
    return true;
}

// FROM:COIL=TO:INPUT
bool wire_spec(const QString &text, WireSpec *out, QString *error)
{
    const QString bad = QStringLiteral("\"%1\" is not ADDRESS:COIL=ADDRESS:INPUT (coil from 1, input from 0)").arg(text);
    // Stricter than number(): the addresses, coil and input are plain digits, with no sign, 0x or
    // blanks. Groups 1 and 3 are the targets, 2 the coil and 4 the input.
    const QRegularExpression re(QStringLiteral("^((?:\\w+@)?\\d+):(\\d+)=((?:\\w+@)?\\d+):(\\d+)$"));
    const QRegularExpressionMatch m = re.match(text);
    // Coil 0 is refused here, and so is a coil number too large for an int, for which toInt()
    // gives 0.
    if (!m.hasMatch() || m.captured(2).toInt() < 1) {
        *error = bad;
        return false;
    }
    // The pattern checks only the form; target() can still fail on an unknown model name.
    if (!target(m.captured(1), &out->from, error, bad) || !target(m.captured(3), &out->to, error, bad))
        return false;
    // Only the coil is shifted, as inputs already count from 0: "1:1=2:0" stores coil 0 and input
    // 0. check() adds the 1 back in its message.
    out->coil = m.captured(2).toInt() - 1;
    out->input = m.captured(4).toInt();
    return true;
}

// ADDRESS:CHANNEL
bool open_spec(const QString &text, OpenSpec *out, QString *error)
{
    const QString bad = QStringLiteral("\"%1\" is not ADDRESS:CHANNEL (channel from 0)").arg(text);
    const QRegularExpression re(QStringLiteral("^((?:\\w+@)?\\d+):(\\d+)$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        *error = bad;
        return false;
    }
    if (!target(m.captured(1), &out->target, error, bad))
        return false;
    // Kept as given, counted from 0; check() compares it with the number of analog inputs of each
    // module named.
    out->channel = m.captured(2).toInt();
    return true;
}

bool gateway_spec(const QString &text, int index, GatewaySpec *out, QString *error)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts[0] == QLatin1String("950"))
        out->kind = GatewaySpec::Web;
    else if (parts[0] == QLatin1String("595"))
        out->kind = GatewaySpec::ModbusTcp;
    else {
        *error = QStringLiteral("\"%1\": a gateway is 950 or 595").arg(text);
        return false;
    }
    // The defaults are set before the settings are read, so that mac= and ip= can replace them.
    // The last byte is overwritten on the next line with the gateway's place, 1 for index 0, which
    // keeps the defaults of the first gateways apart.
    out->mac = QByteArray::fromHex(out->kind == GatewaySpec::Web ? "020000095000" : "020000059500");
    out->mac[5] = static_cast<char>(index + 1);
    // The default is a loopback address ending in 2 for index 0, 3 for index 1 and so on.
    out->ip = QHostAddress(static_cast<quint32>((127u << 24) | static_cast<quint32>(2 + index)));
    for (const QString &p : parts.mid(1)) {
        const QString key = p.section(QLatin1Char('='), 0, 0);
        // Takes all after the first equals sign, so a value may contain another one, but no comma,
        // which ends the setting. A setting without the sign has an empty value.
        const QString value = p.section(QLatin1Char('='), 1);
        if (key == QLatin1String("mac")) {
            const QByteArray mac = QByteArray::fromHex(value.toLatin1());
            // fromHex() skips characters that are not hex digits, so the six bytes alone do not
            // prove the form; the five dashes are counted separately.
            if (mac.size() != 6 || value.count(QLatin1Char('-')) != 5) {
                *error = QStringLiteral("\"%1\" is not a MAC address like 02-00-AB-12-34-56").arg(value);
                return false;
            }
            out->mac = mac;
        } else if (key == QLatin1String("addr")) {
            const auto a = number(value);
            if (!a || *a < 0 || *a > 255) {
                *error = QStringLiteral("\"%1\" is not a Modbus address 0 to 255").arg(value);
                return false;
            }
            out->address = static_cast<int>(*a);
        } else if (key == QLatin1String("name")) {
            out->name = value;
        } else if (key == QLatin1String("ip")) {
            const QHostAddress ip(value);
            // The protocol is tested as well because IPv6 has a loopback address too.
            if (ip.isNull() || ip.protocol() != QAbstractSocket::IPv4Protocol || !ip.isLoopback()) {
                *error = QStringLiteral("\"%1\" is not a loopback address 127.x.x.x").arg(value);
                return false;
            }
            out->ip = ip;
        } else if (key == QLatin1String("discovery")) {
            using F = GatewaySpec::DiscoveryFault;
            const QMap<QString, F> kinds{{"short", F::Short}, {"garbled", F::Garbled}, {"silent", F::Silent}};
            // Must come before value(), which returns a default for an unknown key instead of
            // failing.
            if (!kinds.contains(value)) {
                *error = QStringLiteral("\"%1\": a discovery fault is short, garbled or silent").arg(p);
                return false;
            }
            out->discovery_fault = kinds.value(value);
        } else if (key == QLatin1String("setup")) {
            using F = GatewaySpec::SetupFault;
            const QMap<QString, F> kinds{
                {"pieces", F::Pieces}, {"short", F::Short}, {"silent", F::Silent}, {"refused", F::Refused}};
            const QString kind = value.section(QLatin1Char(':'), 0, 0);
            const QString answer = value.section(QLatin1Char(':'), 1);
            // No number means the first answer: "short" gives 1 and "short:3" gives 3.
            const auto n = answer.isEmpty() ? std::optional<long>(1) : number(answer);
            const bool numbered = kind == QLatin1String("short") || kind == QLatin1String("silent");
            // The gateway's kind is known by now, as it is the first part of the text. "pieces:2"
            // is refused because only short and silent take a number.
            if (out->kind != GatewaySpec::ModbusTcp || !kinds.contains(kind) || !n || *n < 1 || *n > 99 ||
                (!numbered && !answer.isEmpty())) {
                *error = QStringLiteral("\"%1\": a 595's setup fault is pieces, short[:N], silent[:N] or refused "
                                        "(N: the answer, 1 = the banner)")
                             .arg(p);
                return false;
            }
            out->setup_fault = kinds.value(kind);
            out->fault_answer = static_cast<int>(*n);
        } else {
            *error = QStringLiteral("\"%1\": unknown gateway setting (mac=, addr=, name=, ip=, discovery=, setup=)")
                         .arg(p);
            return false;
        }
    }
    return true;
}

// PATH[:BAUD]
bool serial_spec(const QString &text, Options *o, QString *error)
{
    // A path may contain colons itself, so only the text after the last one can be a baud rate,
    // and if that is no number the whole text is the path.
    const int colon = static_cast<int>(text.lastIndexOf(QLatin1Char(':')));
    const auto baud = colon > 0 ? number(text.mid(colon + 1)) : std::nullopt;
    if (!baud) {
        o->serial_path = text;
        return true;
    }
    // A whole number after the last colon always counts as a baud rate. A path that itself ends in
    // a colon and a number therefore needs the rate written after it, as in "a:1:9600".
    if (code_of_baud(static_cast<int>(*baud)) < 0) {
        *error = QStringLiteral("\"%1\" is not one of the baud rates 1200 to 115200").arg(text.mid(colon + 1));
        return false;
    }
    o->serial_baud = static_cast<int>(*baud);
    o->serial_path = text.left(colon);
    return true;
}

// PORT, or HOST:PORT where HOST is one more address of the first 595.
bool setup_spec(const QString &text, Options *o, QString *error)
{
    Endpoint e;
    // A plain number sets only the port. One out of range goes on to endpoint(), fails there for
    // want of a colon, and gets the error below in place of endpoint()'s own.
    const auto port = number(text);
    if (port && *port >= 0 && *port <= 65535) {
        o->setup_port = static_cast<quint16>(*port);
    } else if (endpoint(text, &e, error)) {
        o->setup_port = e.port;
        o->setup_also = e;
    } else {
        *error = QStringLiteral("\"%1\" is not PORT or HOST:PORT").arg(text);
        return false;
    }
    return true;
}

} // namespace relvo::sim
