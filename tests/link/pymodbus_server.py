#!/usr/bin/python3
"""An independent Modbus slave (pymodbus) for the link's wire tests.

usage: pymodbus_server.py rtu|ascii DEVICE
       pymodbus_server.py tcp|rtu-over-tcp PORT
Unit 1 holds input registers 100.. and holding registers 200.. from address 0.
"""
import logging
import sys

logging.basicConfig(level=logging.CRITICAL, force=True)

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartSerialServer, StartTcpServer
from pymodbus.transaction import (ModbusAsciiFramer, ModbusRtuFramer,
                                  ModbusSocketFramer)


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
        StartSerialServer(context=ctx, framer=framer, port=where, baudrate=9600,
                          parity="N", bytesize=8, stopbits=1, timeout=0.005)
    else:
        framer = ModbusSocketFramer if kind == "tcp" else ModbusRtuFramer
        StartTcpServer(context=ctx, framer=framer, address=("127.0.0.1", int(where)))


if __name__ == "__main__":
    main()
