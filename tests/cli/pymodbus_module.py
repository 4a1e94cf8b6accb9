#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A module of the family played by pymodbus, an independent Modbus slave,
for relvo-cli's wire tests: its registers are those of a snapshot file, and
a write of a holding register is what a read of the input registers then
returns (one register map, as on the modules).

usage: pymodbus_module.py SNAPSHOT.json rtu DEVICE [UNIT]
       pymodbus_module.py SNAPSHOT.json tcp PORT [UNIT]
The unit identifier is the snapshot's "address" unless UNIT is given.
"""
import json
import logging
import sys

logging.basicConfig(level=logging.CRITICAL, force=True)

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartSerialServer, StartTcpServer
from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer


def main():
    snapshot = json.load(open(sys.argv[1]))
    kind, where = sys.argv[2], sys.argv[3]
    registers = [0] * 64
    for number, value in snapshot["registers"].items():
        registers[int(number) - 40001] = value
    one_map = ModbusSequentialDataBlock(0, registers)
    unit = ModbusSlaveContext(ir=one_map, hr=one_map,
                              co=ModbusSequentialDataBlock(0, [0] * 96),
                              di=ModbusSequentialDataBlock(0, [0] * 96),
                              zero_mode=True)
    unit_id = int(sys.argv[4]) if len(sys.argv) > 4 else snapshot["address"]
    ctx = ModbusServerContext(slaves={unit_id: unit}, single=False)
    print("READY", flush=True)
    if kind == "rtu":
        StartSerialServer(context=ctx, framer=ModbusRtuFramer, port=where, baudrate=9600,
                          parity="N", bytesize=8, stopbits=1, timeout=0.005)
    else:
        StartTcpServer(context=ctx, framer=ModbusSocketFramer, address=("127.0.0.1", int(where)))


if __name__ == "__main__":
    main()
