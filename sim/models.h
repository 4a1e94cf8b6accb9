#pragma once
// The module models of the family: register map size, where the common
// registers and the coil status registers sit, line speeds, identity.

#include <QString>
#include <QStringList>
#include <optional>

namespace relvo::sim {

enum class Family {
    MultiInput,  // 531, 533, 537, 539: one input type for all channels
    TypedInput,  // 539p: one type per channel, calibration
    Universal,   // 521: one universal input, thresholds, two outputs
    Resistive,   // 525
    Resistive8,  // 527: one type per channel, channel offsets
    DigitalIo,   // 581, 583: 4 inputs with latches and sync, 4/8 outputs
    Counter,     // 587: 12 inputs, latches, sync, 8 counters
    DigitalIo8,  // 589: 8 inputs, 8 outputs
    SingleOut,   // 551
    MultiOut,    // 553, 557, 559
};

struct ModelInfo {
    QString name;       // as given on the command line: "531", "539p", ...
    Family family;
    int registers;      // size of the register map from 40001
    int wdt_register;   // 0-based index of the host watchdog timer register
    int status_first;   // 0-based index of the first coil status register
    int status_count;   // number of status registers carrying coils
    int channels;       // analog channels, digital inputs or analog outputs
    int outputs;        // digital outputs (digital models, 521)
    int max_baud;       // highest rate of the communication word
    const char *version; // four version bytes as characters
    const char *tag;     // default module name (4 characters)
};

// The model named by text, or nothing.
std::optional<ModelInfo> find_model(const QString &name);
// All model names in a stable order.
QStringList model_names();

// Coils of a model (in its status registers).
int coil_count(const ModelInfo &m);
// Digital inputs of a model (0 for the analog ones but the 521).
int digital_inputs(const ModelInfo &m);
// Analog input channels that can be open (0 for the other models).
int analog_inputs(const ModelInfo &m);

// Baud rate of a communication word code (0..7) for a model whose highest
// rate is max_baud: codes above it answer at max_baud.
int baud_of_code(int code, int max_baud);
// Code of a baud rate, or -1 when it is not one of the eight rates.
int code_of_baud(int baud);

} // namespace relvo::sim
