// SPDX-License-Identifier: GPL-3.0-or-later
// The help text of relvo-sim; its models come from the model table.

#include "sim/module.h"
#include "sim/options.h"

#include <QMap>

namespace relvo::sim {

namespace {

// The words as lines of at most 78 characters, each indented by 26.
QString wrapped(const QString &text)
{
    const QString indent(26, QLatin1Char(' '));
    QString out;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && indent.size() + line.size() + 1 + word.size() > 78) {
            out += indent + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return out + indent + line + QLatin1Char('\n');
}

// The --module paragraph of the help, its models from the model table.
QString models_text()
{
    QMap<int, QStringList> slower; // models by their highest baud rate below 115200
    QStringList offset;            // models that take a register offset
    for (const QString &name : model_names()) {
        const ModelInfo m = *find_model(name);
        if (m.max_baud < 115200)
            slower[m.max_baud] << name;
        if (takes_offset(m))
            offset << name;
    }
    QStringList limits;
    for (auto it = slower.begin(); it != slower.end(); ++it) {
        QStringList names = it.value();
        names.sort();
        limits << QStringLiteral(", at most %1 for %2").arg(it.key()).arg(names.join(QStringLiteral(", ")));
    }
    return wrapped(QStringLiteral("MODEL: %1; ADDRESS 1-247; BAUD 1200 to 115200 (default 9600%2); protocol "
                                  "default rtu. offset=R (%3 only): its block 40002-40022 moves to the protocol "
                                  "addresses R+1 to R+21; 40001 stays, address R reads 0, a function-16 write of 8 "
                                  "registers at 40015 is the counter reset whatever R is, any other address gets "
                                  "exception 2")
                       .arg(model_names().join(QLatin1Char(' ')), limits.join(QString()), offset.join(QStringLiteral(", "))));
}

} // namespace

QString usage()
{
    return QStringLiteral(R"(usage: relvo-sim [options]

Simulates modules of the ORVA 770 family and the family's Ethernet gateways,
for relvo's tests and for trying relvo without hardware.

Where the modules are reached (at least one, or a gateway):
  --pty LINK              create a pty pair and make LINK a symbolic link to
                          the end the master opens; a module answers only
                          while the master's baud rate on that end is its own
  --serial PATH[:BAUD]    use an existing serial device, raw 8N1 at BAUD
                          (default 9600)
  --tcp HOST:PORT         Modbus TCP with the 6-byte header (unit id = address)
  --tcp-rtu HOST:PORT     RTU frames with CRC over TCP, no header
                          Over TCP every module answers by its address alone.
                          PORT 0 takes any free port (printed at start).

Modules (repeatable):
  --module MODEL@ADDRESS[:BAUD][:ascii|:rtu][:offset=R]
%1  --set ADDRESS:REGISTER=VALUE
                          preset a register, e.g. --set 1:40010=0x0105
                          (VALUE decimal, negative or 0x hex; REGISTER as at
                          offset 0)
  --coil ADDRESS:COIL=0|1 preset a coil (1-based), e.g. --coil 1:9=1
                          A preset holds against the moving readings; the
                          master's writes still change it.
  --open ADDRESS:CHANNEL  analog input CHANNEL (from 0) starts open: its open
                          flag is set and its reading is 32767 (repeatable)
  --wire ADDRESS:COIL=ADDRESS:INPUT
                          a coil (from 1) of one module drives a digital input
                          (from 0) of another, e.g. --wire 2:17=87:0: the
                          input follows the coil, the 587 counts its rising
                          edges (repeatable)
  --static                freeze the moving readings and inputs
  --fault ADDRESS:KIND    inject a fault into a module (repeatable, combinable):
                            silent          never answers, executes nothing
                            bad-check       the reply's CRC (RTU) or LRC
                                            (ASCII) is wrong
                            split[:GAPMS]   the reply goes in two bursts with
                                            a gap (default 100 ms)
                            exception[:CODE]
                                            every request gets an exception
                                            reply (default code 4)
                            delay:MS        the reply comes MS ms later
                          (the turnaround: MS more after the request's end
                          and the 3.5 characters of silence)
                            ignore-writes   a write is answered as done, and
                                            not done
  In --set, --coil, --open, --wire and --fault, MODEL@ADDRESS names only the
  modules of that model at ADDRESS, e.g. --fault 583@5:delay:100.
  Modules may share an address: all execute what is sent to it; on the serial
  line their replies collide bit by bit as two drivers would (unless they
  come apart in time), over TCP none is sent.

Commands written to 40001:
  10 synchronises the analog inputs, 0 or 10 the digital inputs. Zero and
  span on 521, 525, 527, 531, 533, 537, 539, 539p, 553, 557, 559: 21+c and
  31+c channel c, 20 and 30 every channel. An input channel's Zero makes its present
  reading 0, its Span makes it 10000 counts (exception 4 when the reading
  equals the zero); an output channel goes to the calibration value written
  to 40011 before. 39 makes the 527 take K3 (40013) as the correction of its
  temperature (40014, in 0.1 degrees C). A channel the model lacks, or 39 on
  another model, gets exception 3.

Power cycle and run-time switches:
  A write of the address (40007) or the communication word (40006) shows in
  the registers at once; the module answers at its new address, baud rate
  and protocol only after a power cycle, which also sets the power-up event,
  clears the watchdog event, latches and sync bits and puts the outputs to
  their power-up pattern or values.
  SIGUSR1                 power-cycles every module
  --control HOST:PORT     a TCP control socket; each line gets one answer:
                            power-cycle [ADDRESS]
                                            every module, or those answering
                                            at ADDRESS
                            open ADDRESS:CHANNEL=1|0
                                            open or close an analog input
  --power-cycle[=ADDRESS] with --control HOST:PORT of a running simulator:
                          send it "power-cycle [ADDRESS]", print the answer
                          and exit (0 when it answered "ok")

Gateways:
  --gateway 950[,mac=XX-XX-XX-XX-XX-XX][,addr=N][,name=NAME][,ip=A][,discovery=F]
  --gateway 595[,mac=XX-XX-XX-XX-XX-XX][,ip=A][,discovery=F][,setup=S]
                          a web gateway (950) or Modbus TCP gateway (595) that
                          answers the discovery datagrams (repeatable). Each
                          answers from its own address A (default 127.0.0.2
                          for the first gateway, 127.0.0.3 for the second,
                          ...). Faults: discovery=short (the reply loses its
                          last 4 bytes), garbled (every byte XOR 5Ah) or
                          silent; setup=pieces (the banner in pieces of 30
                          characters 100 ms apart), short[:N] (answer N cut
                          to 20 characters), silent[:N] (nothing from answer
                          N on), refused (no setup dialogue); N counts the
                          answers of a connection, 1 = the banner (default)
  --discovery HOST:PORT   UDP address of the discovery responder (default
                          127.0.0.1:30718); the gateways answer from their own
                          addresses at the same port
  --setup [HOST:]PORT     TCP port of each 595's setup dialogue at its own
                          address (default 9999; 0 any free port); with HOST
                          the first 595's dialogue is also reached there
  --setup-log FILE        append what the setup dialogues received and set

Connections (Modbus TCP, RTU over TCP, control socket, setup dialogues):
  --max-connections N     client connections of all of them together (default
                          256); at the limit a new connection is still taken
                          and the one idle the longest is closed
  --idle-timeout SECONDS  a connection on which nothing has been received or
                          sent for so long is closed (default 60; 0 never)

The line (--pty or --serial):
  --master MS             another master on the bus: every MS milliseconds a
                          read of 40001+6 (function 4) to the next RTU module
                          in turn, written on the line with the replies
  --line-fault KIND       echo: every request comes back before its reply;
                          baud:RATE: the modules talk at RATE, and the line
                          carries what a port at its own rate reads of it;
                          overlap: each reply runs into the one before (a 0
                          wins), the line carries both combined

Output:
  --log                   one line per request on standard output
  --help, -h              this text
  --version               the program's name and version

On standard output relvo-sim prints what it simulates and where, then the line
"relvo-sim: ready", and "relvo-sim: power cycle ..." after each power cycle.
SIGINT or SIGTERM end it cleanly (the pty link is removed).
Exit status: 0 after a signal, 1 when it cannot start, 2 for a bad command line.
)")
        .arg(models_text());
}

} // namespace relvo::sim
