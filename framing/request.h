// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Modbus requests as the windows build them: the slave address, the function
// code and the function's data (the ADU without check bytes). The windows'
// form (WindowsForm::exchange) places one into buff_tx and runs the
// transaction; Link::try_exchange takes it as it is.
//
// Addresses are the 0-based protocol addresses: register 4xxxx travels as
// 4xxxx - 40001 (reg_address), coil k as k - 1.

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <initializer_list>

namespace relvo {

// Protocol address of a register numbered as the pages show it (40001 -> 0).
constexpr int reg_address(int reg)
{
    return reg - 40001;
}

// The slave address of a broadcast, which no module answers.
inline constexpr uint8_t broadcast_address = 255;

struct Request {
    QByteArray adu;         // slave address, function code, data
    bool wait_reply = true; // false for a broadcast

    uint8_t slave() const { return adu.isEmpty() ? 0 : static_cast<uint8_t>(adu[0]); }
    uint8_t function() const { return adu.size() < 2 ? 0 : static_cast<uint8_t>(adu[1]); }

    // Function 1 (read coils) and 2 (read discrete inputs): count bits from
    // the 0-based address.
    static Request read_coils(uint8_t slave, int address, int count);
    static Request read_discrete(uint8_t slave, int address, int count);
    // Function 4 (read input registers) and 3 (read holding registers).
    static Request read_input(uint8_t slave, int address, int count);
    static Request read_holding(uint8_t slave, int address, int count);
    // Function 6: one 16-bit register, high byte first.
    static Request write_register(uint8_t slave, int address, int value);
    // Function 16: registers from address, each value high byte first.
    static Request write_registers(uint8_t slave, int address, const QList<int> &values);
    // Function 16 with its data bytes given as they go on the wire.
    static Request write_register_bytes(uint8_t slave, int address, const QByteArray &data);
    // Function 5: FF00h for on, 0000h for off.
    static Request write_coil(uint8_t slave, int coil_address, bool on);
    // Function 15: count coils from coil_address, bits packed 8 to a byte.
    static Request write_coils(uint8_t slave, int coil_address, int count, const QByteArray &bits);
    // Any bytes after the slave address and function code.
    static Request raw(uint8_t slave, int function, const QByteArray &data);
    static Request raw(std::initializer_list<int> adu);

    // The same request sent to every module, with no reply awaited.
    Request broadcast() const;
};

} // namespace relvo
