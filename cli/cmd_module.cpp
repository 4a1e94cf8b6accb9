// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cmd_module.h"

#include "catalogue/values.h"
#include "cli/session.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>

namespace relvo::cli {

using namespace catalogue;

namespace {

// Reads one module and prints what it holds: its identity, its live values, or a backup of its
// settings. A run_ function opens a Session and hands it to its worker, which talks to the module
// through s.config(). Reading live values and backing up first settle the model with model_of,
// since the later calls need it; identify can do without one. Results go to standard output as
// text or JSON, and errors return through s.fail.
QString parity_text(const Identity &id)
{
    static const char *codes[] = {"m", "e", "o"};
    const int p = id.parity_code();
    // Codes 0 to 2 index the table; a higher code means no letter from it, and the protocol
    // decides: n for RTU, s for ASCII.
    return p < 3 ? QString::fromLatin1(codes[p]) : id.rtu() ? QStringLiteral("n") : QStringLiteral("s");
}

int identify(const Invocation &inv, Session &s, QTextStream &out)
{
    const int address = address_arg(inv.args[0]);
    const auto id = s.config().identify(address, inv.offset);
    if (!id) {
        if (inv.json) {
            const QString prefix = QStringLiteral("address %1: ").arg(address);
            // The JSON has the address in a field of its own, so a leading "address 5: " is cut
            // from the error text; an error without that prefix is kept whole.
            const QString why = id.error().startsWith(prefix) ? id.error().mid(prefix.size()) : id.error();
            print_json(out, QJsonObject{{"address", address}, {"answered", !s.config().last_silent()}, {"error", why}});
        }
        // Reached with --json too: the object goes to standard output and the command still fails.
        return s.fail(id.error());
    }
    const Identity &i = id->identity;
    // At a wrong offset the block read is not the identity.
    if (inv.offset_given && i.address != address)
        return s.fail(QStringLiteral("no module identity at offset %1: its address register holds %2")
                          .arg(inv.offset)
                          .arg(i.address));
    // A model named on the command line wins over the one found from the module. The result may be
    // null, which prints as null in JSON and as unknown in text.
    const Model *m = inv.model ? inv.model : id->model;
    const int baud = comm_baud_rates[i.baud_code()];
    if (inv.json) {
        QJsonObject o{{"address", address},
                      {"model", m ? QJsonValue(m->name) : QJsonValue()},
                      {"name", i.name_text()},
                      {"firmware", id->firmware},
                      {"module_address", i.address},
                      {"communication_word", i.comm_word},
                      {"baud", baud},
                      {"data_bits", i.eight_bits() ? 8 : 7},
                      {"parity", parity_text(i)},
                      {"protocol", i.rtu() ? "RTU" : "ASCII"}};
        print_json(out, o);
    } else {
        out << "address " << address << "\n"
            << "model " << (m ? m->name : QStringLiteral("unknown (its name is no model's factory name)")) << "\n"
            << "name " << i.name_text() << "\n"
            << "firmware " << id->firmware << "\n"
            << "module address " << i.address << "\n"
            << "communication " << baud << "," << parity_text(i) << "," << (i.eight_bits() ? 8 : 7) << " "
            << (i.rtu() ? "RTU" : "ASCII") << QStringLiteral(" (word %1h)").arg(i.comm_word, 2, 16, QChar(u'0')).toUpper()
            << "\n";
    }
    return done;
}

int read_live(const Invocation &inv, Session &s, QTextStream &out)
{
    const int address = address_arg(inv.args[0]);
    const auto m = s.config().model_of(address, inv.model, inv.offset);
    if (!m)
        return s.fail(m.error());
    const auto regs = s.config().read_registers(**m, address, inv.offset, true);
    if (!regs)
        return s.fail(regs.error());
    const QList<LiveValue> values = decode_live(**m, *regs);
    if (inv.json) {
        QJsonArray a;
        for (const LiveValue &v : values)
            a.append(QJsonObject{{"name", v.item->name}, {"value", v.value}, {"unit", v.unit}});
        print_json(out, QJsonObject{{"address", address}, {"model", (*m)->name}, {"values", a}});
    } else {
        for (const LiveValue &v : values)
            out << v.item->name << "\t" << display_text(v.value, v.unit) << "\n";
    }
    return done;
}

int backup(const Invocation &inv, Session &s, QTextStream &out, QTextStream &err)
{
    const int address = address_arg(inv.args[0]);
    const auto m = s.config().model_of(address, inv.model, inv.offset);
    if (!m)
        return s.fail(m.error());
    const auto snap = s.config().backup(**m, address, inv.offset);
    if (!snap)
        return s.fail(snap.error());
    const QByteArray text = to_json(*snap);
    // Without an output file the backup itself goes to standard output, so no message is mixed in
    // with it.
    if (inv.output.isEmpty()) {
        out << text;
        return done;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure on the
    // way leaves an earlier backup of that name as it was.
    QSaveFile f(inv.output);
    // The order matters: open, then write the full length, then commit. A short write stops before
    // the commit and the temporary file is dropped.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        return s.fail(QStringLiteral("%1: %2").arg(inv.output, f.errorString()));
    err << "relvo-cli: " << (*m)->name << " at address " << address << " backed up to " << inv.output << Qt::endl;
    return done;
}

} // namespace

int run_identify(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    // The session lives as long as this call; when open() fails the worker is not run and the
    // command returns failed.
    Session s(inv, err);
    return s.open() ? identify(inv, s, out) : failed;
}

int run_read(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    Session s(inv, err);
    return s.open() ? read_live(inv, s, out) : failed;
}

int run_backup(const Invocation &inv, QTextStream &out, QTextStream &err)
{
    Session s(inv, err);
    return s.open() ? backup(inv, s, out, err) : failed;
}

} // namespace relvo::cli
