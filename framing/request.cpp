// SPDX-License-Identifier: GPL-3.0-or-later
#include "framing/request.h"

namespace relvo {

namespace {

// Builds Modbus requests as slave address, function code and data, without check bytes. The named
// factories start from head, which writes the first two bytes, and append their 16-bit fields
// through put16; raw takes bytes as given, and broadcast readdresses a finished request.
void put16(QByteArray &out, int v)
{
    // Just the lower 16 bits travel, so -1 goes out as FF FF, the same as 65535.
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

Request head(uint8_t slave, int function)
{
    Request r;
    r.adu += static_cast<char>(slave);
    r.adu += static_cast<char>(function & 0xFF);
    return r;
}

// A read of functions 1 to 4: the first address and the quantity.
Request read_request(uint8_t slave, int function, int address, int count)
{
    Request r = head(slave, function);
    put16(r.adu, address);
    put16(r.adu, count);
    return r;
}

} // namespace

Request Request::read_coils(uint8_t slave, int address, int count)
{
    return read_request(slave, 1, address, count);
}

Request Request::read_discrete(uint8_t slave, int address, int count)
{
    return read_request(slave, 2, address, count);
}

Request Request::read_input(uint8_t slave, int address, int count)
{
    return read_request(slave, 4, address, count);
}

Request Request::read_holding(uint8_t slave, int address, int count)
{
    return read_request(slave, 3, address, count);
}

Request Request::write_register(uint8_t slave, int address, int value)
{
    Request r = head(slave, 6);
    put16(r.adu, address);
    put16(r.adu, value);
    return r;
}

Request Request::write_registers(uint8_t slave, int address, const QList<int> &values)
{
    // Packing the values first leaves the quantity and byte count to write_register_bytes: 1 and
    // 65535 become 00 01 FF FF.
    QByteArray data;
    for (int v : values)
        put16(data, v);
    return write_register_bytes(slave, address, data);
}

Request Request::write_register_bytes(uint8_t slave, int address, const QByteArray &data)
{
    Request r = head(slave, 16);
    put16(r.adu, address);
    // The quantity counts registers and the next field counts bytes: four bytes of data give 00
    // 02, then 04.
    put16(r.adu, static_cast<int>(data.size() / 2));
    r.adu += static_cast<char>(data.size() & 0xFF);
    r.adu += data;
    return r;
}

Request Request::write_coil(uint8_t slave, int coil_address, bool on)
{
    Request r = head(slave, 5);
    put16(r.adu, coil_address);
    r.adu += static_cast<char>(on ? 0xFF : 0x00);
    r.adu += '\0';
    return r;
}

Request Request::write_coils(uint8_t slave, int coil_address, int count, const QByteArray &bits)
{
    Request r = head(slave, 15);
    put16(r.adu, coil_address);
    // The size of bits cannot tell the exact quantity, so count is sent as given: 10 coils take 2
    // bytes, as do 16.
    put16(r.adu, count);
    r.adu += static_cast<char>(bits.size() & 0xFF);
    r.adu += bits;
    return r;
}

Request Request::raw(uint8_t slave, int function, const QByteArray &data)
{
    Request r = head(slave, function);
    r.adu += data;
    return r;
}

Request Request::raw(std::initializer_list<int> adu)
{
    Request r;
    for (int b : adu)
        r.adu += static_cast<char>(b & 0xFF);
    return r;
}

Request Request::broadcast() const
{
    // The change is made on a copy, so this request can still be sent to its own slave.
    Request r = *this;
    if (!r.adu.isEmpty())
        r.adu[0] = static_cast<char>(broadcast_address);
    r.wait_reply = false;
    return r;
}

} // namespace relvo
