#pragma once
// What the traffic window writes about a frame: its short meaning in the
// program's own numbering (registers 4xxxx, coils from 1), with what the
// module's common register block tells (command, communication word,
// address, name and version), and the plain texts of its columns.

#include "link/link.h"

#include <QByteArray>
#include <QString>

namespace relvo::traffic {

// The ADU of a frame (slave address, function code, data) without its
// check bytes or TCP header, as its link kind's framer reads it; empty when
// the frame does not hold one.
QByteArray frame_adu(const TrafficFrame &f);

// A request: "read input 40001+30", "write 40007 = 12 (address)", ...
QString request_meaning(const QByteArray &adu);
// A good reply to request: "40001+2 = 0, 12872", "coil 17 = on", ...
QString reply_meaning(const QByteArray &request, const QByteArray &reply);
// The row of a frame: its request, its reply, how the exchange failed
// ("timeout", "CRC error", "exception 02 illegal data address", ...), or
// what the link discarded and why ("late reply: ...").
QString meaning(const TrafficFrame &f);

// "M531 2.4H" from a read of 40001 onward that covers the name and the
// version; empty for any other reply.
QString module_of(const QByteArray &request, const QByteArray &reply);

// The failure kinds as the statistics name them.
QString result_name(TrafficFrame::Result r);
bool is_failure(TrafficFrame::Result r);

} // namespace relvo::traffic
