// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/models.h"

#include "sim/families.h"

#include <array>
#include <span>

namespace relvo::sim {

namespace {

constexpr int k38400 = 38400;
constexpr int k115200 = 115200;

std::span<const ModelInfo> models()
{
    // name, the family's make, registers, wdt, status first, status count,
    // channels, outputs, max baud, version, tag
    static const ModelInfo table[] = {
        {"531", family::current_inputs, 30, 8, 9, 1, 4, 0, k38400, "2.4H", "M531"},
        {"533", family::thermocouple_inputs, 30, 8, 9, 1, 4, 0, k38400, "2.4H", "M533"},
        {"537", family::current_inputs, 30, 8, 9, 1, 8, 0, k38400, "2.4H", "M537"},
        {"539", family::thermocouple_inputs, 30, 8, 9, 1, 8, 0, k38400, "2.4H", "M539"},
        {"539p", family::typed_inputs, 38, 8, 9, 1, 8, 0, k115200, "3.1H", "539P"},
        {"521", family::universal_input, 20, 13, 18, 1, 1, 2, k38400, "1.7H", "M521"},
        {"525", family::resistive_inputs, 30, 8, 9, 1, 4, 0, k115200, "1.2H", "M525"},
        {"527", family::resistive_inputs8, 38, 8, 9, 1, 8, 0, k115200, "1.3H", "M527"},
        {"581", family::digital_io, 13, 12, 8, 3, 4, 4, k115200, "1.5H", "M581"},
        {"583", family::digital_io, 13, 12, 8, 3, 4, 8, k115200, "1.5H", "M583"},
        {"587", family::counter, 22, 8, 9, 5, 12, 0, k115200, "1.6H", "M587"},
        {"589", family::digital_io8, 13, 12, 8, 3, 8, 8, k115200, "1.1H", "M589"},
        {"551", family::single_output, 17, 8, 16, 1, 1, 0, k38400, "1.4H", "M551"},
        {"553", family::multi_output, 31, 8, 9, 1, 2, 0, k115200, "2.2H", "M553"},
        {"557", family::multi_output, 31, 8, 9, 1, 4, 0, k115200, "2.2H", "M557"},
        {"559", family::multi_output, 31, 8, 9, 1, 8, 0, k115200, "2.2H", "M559"},
    };
    return table;
}

constexpr std::array<int, 8> kRates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

} // namespace

std::optional<ModelInfo> find_model(const QString &name)
{
    for (const ModelInfo &m : models()) {
        if (m.name.compare(name, Qt::CaseInsensitive) == 0)
            return m;
    }
    return std::nullopt;
}

QStringList model_names()
{
    QStringList out;
    for (const ModelInfo &m : models())
        out << m.name;
    return out;
}

int coil_count(const ModelInfo &m)
{
    return m.status_count * 16;
}

int baud_of_code(int code, int max_baud)
{
    const int rate = kRates[static_cast<size_t>(code & 7)];
    return rate > max_baud ? max_baud : rate;
}

int code_of_baud(int baud)
{
    for (size_t i = 0; i < kRates.size(); ++i) {
        if (kRates[i] == baud)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace relvo::sim
