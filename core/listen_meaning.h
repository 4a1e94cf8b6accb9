// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a frame means, in the program's own numbering (registers 4xxxx,
// coils from 1): the short texts of the traffic window and of relvo-cli's
// listen, with what the common register block tells (command,
// communication word, address, name and version). Where the model of the
// module at an address is known (LineModules), the catalogue names the
// settings and values a frame carries, scaled and with their units.

#include "catalogue/values.h"
#include "link/traffic.h"

#include <QByteArray>
#include <QString>
#include <map>

namespace relvo::core {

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

// "13:05:59.123456": a moment of the monotonic clock (us) as the time of
// day, given the time of day (of_day_us) at the moment anchor_us.
QString time_of_day_text(int64_t us, int64_t anchor_us, int64_t anchor_of_day_us);

// The failure kinds as the statistics name them.
QString result_name(ExchangeResult r);
bool is_failure(ExchangeResult r);

// The modules on a line as far as a listener knows them: the model at each
// address (given by the user, or named by a read of the module's name seen
// on the line) and the registers the line has shown (read or written), so
// that a reading is scaled by its channel's type read before. A 587 is
// taken at register offset 0.
class LineModules {
public:
    // The user's word: the model at this address (never changed by what
    // the line shows).
    void give(int address, const catalogue::Model *model);
    // The model at an address; null when not known.
    const catalogue::Model *model(int address) const;
    // How it is known: "given", "named M539 on the line"; empty when not.
    QString known_by(int address) const;

    // What a good exchange shows of the module: its registers, its name.
    void learn(const QByteArray &request, const QByteArray &reply);

    // request_meaning and reply_meaning, with the catalogue's names of what
    // the frame carries when the model is known.
    QString request_text(const QByteArray &adu) const;
    QString reply_text(const QByteArray &request, const QByteArray &reply) const;

    void clear_learned();

private:
    struct Entry {
        const catalogue::Model *model = nullptr;
        bool given = false;
        QString name; // the name the module gave
        catalogue::Registers registers;
    };
    const Entry *entry(const QByteArray &adu) const;
    std::map<int, Entry> entries_;
};

} // namespace relvo::core
