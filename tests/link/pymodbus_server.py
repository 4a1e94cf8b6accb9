#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An independent Modbus slave (pymodbus) for the link's wire tests.

usage: pymodbus_server.py rtu|ascii DEVICE
       pymodbus_server.py tcp|rtu-over-tcp PORT
Unit 1 holds input registers 100.. and holding registers 200.. from address 0.
In RTU it answers 3.5 characters after the request at earliest, as a slave
on a real line, which ends a request only at that silence.
"""
import asyncio
import logging
import sys

logging.basicConfig(level=logging.CRITICAL, force=True)

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartSerialServer, StartTcpServer
from pymodbus.server.async_io import ModbusSingleRequestHandler
from pymodbus.transaction import (ModbusAsciiFramer, ModbusRtuFramer,
                                  ModbusSocketFramer)


BAUD = 9600


def answer_after_the_gap(baud):
    """Holds every serial reply back for 3.5 characters of 11 bits (1.75 ms
    above 19200 baud)."""
    gap = 3.5 * 11 / baud if baud <= 19200 else 0.00175
    send = ModbusSingleRequestHandler._send_

    def later(self, data):
        asyncio.get_running_loop().call_later(gap, send, self, data)

    ModbusSingleRequestHandler._send_ = later


def main():
    kind, where = sys.argv[1], sys.argv[2]
    unit = ModbusSlaveContext(
        ir=ModbusSequentialDataBlock(0, [100 + i for i in range(40)]),
        hr=ModbusSequentialDataBlock(0, [200 + i for i in range(40)]),
        co=ModbusSequentialDataBlock(0, [0] * 40),
        di=ModbusSequentialDataBlock(0, [0] * 40),
        zero_mode=True)
    ctx = ModbusServerContext(slaves={1: unit}, single=False)
    print("READY", flush=True)
    if kind in ("rtu", "ascii"):
        framer = ModbusRtuFramer if kind == "rtu" else ModbusAsciiFramer
        if kind == "rtu":
            answer_after_the_gap(BAUD)
        StartSerialServer(context=ctx, framer=framer, port=where, baudrate=BAUD,
                          parity="N", bytesize=8, stopbits=1, timeout=0.005)
    else:
        framer = ModbusSocketFramer if kind == "tcp" else ModbusRtuFramer
        StartTcpServer(context=ctx, framer=framer, address=("127.0.0.1", int(where)))


if __name__ == "__main__":
    main()
