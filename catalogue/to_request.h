// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A catalogue request as the Request (framing/request.h) for one slave, to
// hand to Link::exchange.

#include "catalogue/catalogue.h"
#include "framing/request.h"

namespace relvo::catalogue {

// Maps a catalogue request onto the matching Request constructor by its function code, then turns
// it into a broadcast if asked. Missing values count as zero or off, and a function without a case
// of its own goes out raw with an empty body.
inline Request to_request(const ModbusRequest &r, uint8_t slave)
{
    Request out;
    switch (r.function) {
    case 4:
        out = Request::read_input(slave, r.address, r.count);
        break;
    case 5:
        out = Request::write_coil(slave, r.address, !r.values.isEmpty() && r.values[0] != 0);
        break;
    case 6:
        out = Request::write_register(slave, r.address, r.values.value(0));
        break;
    case 15: {
        // Coils are packed eight to a byte, lowest bit first: ten coils take two bytes, and coil
        // index 9 is bit 1 of the second.
        QByteArray bits((r.count + 7) / 8, '\0');
        for (int i = 0; i < r.count; ++i)
            if (r.values.value(i))
                bits[i / 8] = static_cast<char>(bits[i / 8] | (1 << (i % 8)));
        out = Request::write_coils(slave, r.address, r.count, bits);
        break;
    }
    case 16:
        out = Request::write_registers(slave, r.address, r.values);
        break;
    default:
        out = Request::raw(slave, r.function, {});
        break;
    }
    return r.broadcast ? out.broadcast() : out;
}

} // namespace relvo::catalogue
