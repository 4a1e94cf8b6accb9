#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An independent Modbus master (pymodbus) driven line by line from stdin.

usage: modbus_client.py rtu|ascii DEVICE BAUD
       modbus_client.py tcp|rtu-over-tcp PORT

Each input line is a JSON request, for example
  {"op": "read_input", "slave": 1, "address": 0, "count": 7}
and gets one JSON line back: {"registers": [...]}, {"bits": [...]},
{"ok": true} for a write, {"exception": CODE} for an exception reply, or
{"error": "..."} when no valid reply came. The line "READY" comes first.
"""
import json
import logging
import sys

logging.basicConfig(level=logging.CRITICAL, force=True)

from pymodbus.client import ModbusSerialClient, ModbusTcpClient
from pymodbus.exceptions import ModbusException
from pymodbus.other_message import ReportSlaveIdRequest
from pymodbus.pdu import ExceptionResponse
from pymodbus.transaction import ModbusAsciiFramer, ModbusRtuFramer, ModbusSocketFramer


def make_client(argv):
    kind = argv[1]
    common = dict(timeout=1, retries=0, retry_on_empty=False)
    if kind in ("rtu", "ascii"):
        framer = ModbusRtuFramer if kind == "rtu" else ModbusAsciiFramer
        return ModbusSerialClient(port=argv[2], framer=framer, baudrate=int(argv[3]),
                                  bytesize=8, parity="N", stopbits=1, **common)
    framer = ModbusSocketFramer if kind == "tcp" else ModbusRtuFramer
    return ModbusTcpClient("127.0.0.1", port=int(argv[2]), framer=framer, **common)


def run(client, req):
    op, slave = req["op"], req.get("slave", 1)
    if op == "read_input":
        rr = client.read_input_registers(req["address"], req["count"], slave=slave)
    elif op == "read_holding":
        rr = client.read_holding_registers(req["address"], req["count"], slave=slave)
    elif op == "read_coils":
        rr = client.read_coils(req["address"], req["count"], slave=slave)
    elif op == "read_discrete":
        rr = client.read_discrete_inputs(req["address"], req["count"], slave=slave)
    elif op == "report_slave_id":
        rr = client.execute(ReportSlaveIdRequest(unit=slave))
    elif op == "write_register":
        rr = client.write_register(req["address"], req["value"], slave=slave)
    elif op == "write_registers":
        rr = client.write_registers(req["address"], req["values"], slave=slave)
    elif op == "write_coil":
        rr = client.write_coil(req["address"], bool(req["value"]), slave=slave)
    elif op == "write_coils":
        rr = client.write_coils(req["address"], [bool(v) for v in req["values"]], slave=slave)
    else:
        return {"error": "unknown op " + op}
    if isinstance(rr, ExceptionResponse):
        return {"exception": rr.exception_code}
    if isinstance(rr, ModbusException) or rr is None or rr.isError():
        return {"error": str(rr)}
    if hasattr(rr, "registers") and op.startswith("read"):
        return {"registers": list(rr.registers)}
    if hasattr(rr, "bits") and op.startswith("read"):
        return {"bits": [int(b) for b in rr.bits][:req["count"]]}
    return {"ok": True}


def main():
    client = make_client(sys.argv)
    client.connect()
    print("READY", flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            result = run(client, json.loads(line))
        except Exception as e:  # report, keep serving
            result = {"error": "%s: %s" % (type(e).__name__, e)}
        print(json.dumps(result), flush=True)
    client.close()


if __name__ == "__main__":
    main()
