// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module models of the family, one for each of the catalogue's models:
// the function of the family that makes them, register map size, where the
// common registers and the coil status registers sit, line speeds, identity.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace relvo::sim {

class Module;
struct ModelInfo;

// How a module starts out on its line.
struct LineSettings {
    int address = 1;
    int baud = 9600;
    bool ascii = false;
    int offset = 0; // register offset, where the family has one (the 587)
};

// Makes a module of the model: each family states itself with one such
// function (sim/families.h), named by its models' rows.
using MakeModule = std::unique_ptr<Module> (*)(const ModelInfo &model, const LineSettings &line);

struct ModelInfo {
    QString name;       // as given on the command line: "531", "539p", ...
    MakeModule make = nullptr; // the family's
    int registers = 0;      // size of the register map from 40001
    int wdt_register = 0;   // 0-based index of the host watchdog timer register
    int status_first = 0;   // 0-based index of the first coil status register
    int status_count = 0;   // number of status registers carrying coils
    int channels = 0;       // analog channels, digital inputs or analog outputs
    int outputs = 0;        // digital outputs (digital models, 521)
    int max_baud = 0;       // highest rate of the communication word
    QByteArray version; // four version bytes as characters
    QByteArray tag;     // default module name (4 characters)
};

// The model named by text, or nothing.
std::optional<ModelInfo> find_model(const QString &name);
// All model names in a stable order.
QStringList model_names();

// Coils of a model (in its status registers).
int coil_count(const ModelInfo &m);

// Baud rate of a communication word code (0..7) for a model whose highest
// rate is max_baud: codes above it answer at max_baud.
int baud_of_code(int code, int max_baud);
// Code of a baud rate, or -1 when it is not one of the eight rates.
int code_of_baud(int baud);

} // namespace relvo::sim
