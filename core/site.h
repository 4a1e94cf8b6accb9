// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The site file: a plant's intended modules, line by line, each line with
// the link that reaches it.
//
//   {
//     "format": "relvo-site",
//     "version": 1,
//     "name": "Boiler house",
//     "lines": [
//       { "name": "line1",
//         "port": "/dev/ttyUSB0", "baud": 19200, "parity": "n", "bits": 8, "mode": "rtu",
//         "timeout": 1, "fast": true, "turnaround": 50,          (optional)
//         "modules": [
//           { "address": 3, "model": "539", "tag": "TT-101",
//             "settings": { "type": "Tc K", "mask": "FF", ... } },
//           { "address": 9, "model": "587", "offset": 4 },
//           { "address": 12, "model": null } ] },
//       { "name": "cabinet 2", "tcp": "127.0.0.1:502", "rtu_over_tcp": false, "modules": [ ... ] } ] }
//
// A module's settings are those of a snapshot file by name, never the
// address or the communication settings (the module's "address" and its
// line's link say those). A module without settings is checked for presence
// and model only; "model": null is a module of a model nobody knows yet.

#include "catalogue/result.h"
#include "catalogue/values.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace relvo::core {

inline const QString site_format = QStringLiteral("relvo-site");
inline constexpr int site_version = 1;

// How a line is reached: a serial port, or a TCP connection to a gateway.
struct SiteLink {
    QString port;           // serial: a device, a by-id link or "COMn"
    int baud = 9600;
    char parity = 'n';      // n, e, o, m, s
    int bits = 8;
    bool ascii = false;     // "mode": "ascii"
    QString tcp;            // "HOST:PORT"; non-empty for a TCP line
    bool rtu_over_tcp = false;
    std::optional<double> timeout;   // seconds
    std::optional<bool> fast;
    std::optional<int> turnaround;   // ms

    bool is_tcp() const { return !tcp.isEmpty(); }
    // "COM1 9600,n,8,1 RTU" or "127.0.0.1:502 (Modbus TCP)".
    QString describe() const;
};

struct SiteModule {
    int address = 0;
    const catalogue::Model *model = nullptr; // null: "model": null
    int offset = 0;                          // the 587's register offset
    QString tag;                             // the plant's name for it ("TT-101")
    std::optional<catalogue::Settings> settings;

    // The tag, else "ADDRESS".
    QString label() const;
};

struct SiteLine {
    QString name;
    SiteLink link;
    QList<SiteModule> modules;

    const SiteModule *module(int address) const;
};

struct Site {
    QString name;
    QList<SiteLine> lines;

    const SiteLine *line(const QString &name) const;
};

// The site of a file's text, or why it is not one, naming the field at
// fault ("lines[0].modules[2].address: 300 is outside 1-247").
catalogue::Result<Site> parse_site(const QByteArray &text);
// The file's text: keys in the order above, settings in catalogue order.
QByteArray to_json(const Site &site);

// Why a site module's settings cannot stand in a site file: an address or
// communication setting, an unknown name, a value that cannot be written.
// Returns the settings in canonical form.
catalogue::Result<catalogue::Settings> site_settings(const catalogue::Model &m, const catalogue::Settings &settings);

// The text is a site file (its "format" says so), not some other JSON file.
bool is_site_file(const QByteArray &text);

// The run records' folder of a site file: "plant.runs" beside "plant.json".
QString runs_folder(const QString &site_path);

} // namespace relvo::core
