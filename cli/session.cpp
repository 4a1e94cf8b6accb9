// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/session.h"

#include "core/serial_devices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace relvo::cli {

using namespace catalogue;

// Takes an array or an object; any other value comes out as an empty object.
void print_json(QTextStream &out, const QJsonValue &v)
{
    const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
    out << doc.toJson(QJsonDocument::Indented);
}

Result<Snapshot> load_snapshot(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("%1: %2").arg(path, f.errorString()));
    const auto s = parse_snapshot(f.readAll());
    if (!s)
        return failure(QStringLiteral("%1: %2").arg(path, s.error()));
    return s;
}

// Checks only a COMn: a TCP link or a device path yields no number and returns false, which does
// not mean that the port exists.
bool port_missing(const Invocation &inv, QTextStream &err)
{
    if (const auto n = inv.link.tcp() ? std::nullopt : com_number(inv.link.port_given)) {
        if (const core::ComPort port = core::serial_devices().com_port(*n); port.missing) {
            err << "relvo-cli: " << inv.link.port_given << " is " << port.not_plugged_in() << Qt::endl;
            return true;
        }
    }
    return false;
}

bool Session::open()
{
    // Asked before the port is opened, so that an unplugged adapter gets its own message instead
    // of the open error.
    if (port_missing(inv_, err_))
        return false;
    if (const auto why = port_.open(inv_.link)) {
        err_ << "relvo-cli: " << *why << Qt::endl;
        return false;
    }
    return true;
}

// Returns the status so that a command can report and end in one statement: return fail(why).
int Session::fail(const QString &why)
{
    err_ << "relvo-cli: " << why << Qt::endl;
    return failed;
}

} // namespace relvo::cli
