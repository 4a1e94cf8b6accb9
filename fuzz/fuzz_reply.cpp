// SPDX-License-Identifier: GPL-3.0-or-later
// What the link makes of one reception after a request, in the mode this
// target is built for (FUZZ_MODE_rtu, _ascii, _tcp with the 6-byte header,
// _tcp_rtu without it). The input: one byte choosing the request (read or
// write, function, slave), then the bytes received. Whatever comes, the
// intake stores at most its buffer, shows, checks, and answers true or
// false, or reports a run-time error the way the exchange's failure trap
// catches it; and the link's own intake, without the windows' form, comes to
// the same verdict and leaves the form's buffers as they were.

#include "fuzz_app.h"
#include "link/link.h"
#include "link/windows_form.h"
#include "link/message.h"


#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using relvo::Link;

class View : public relvo::LinkView {
public:
    int header = 1;
    int trasmetti_testata() const override { return header; }
};

struct Setup {
    Setup()
    {
        fuzz_app();
        relvo::set_message_handler([](const QString &, relvo::MsgButtons, relvo::MsgIcon, const QString &) { return true; });
        link.attach(nullptr, nullptr, &view);
#if defined(FUZZ_MODE_rtu)
        link.com_mode = Link::mode_rtu;
#elif defined(FUZZ_MODE_ascii)
        link.com_mode = Link::mode_ascii;
#else
        link.com_mode = Link::mode_tcp;
#endif
#if defined(FUZZ_MODE_tcp_rtu)
        view.header = 0;
#endif
    }
    View view;
    Link link;
};

// The requests a page sends: reads of registers, coils and inputs, single
// and multiple writes, to a slave or to all.
QByteArray request(uint8_t choice)
{
    static const uint8_t functions[] = {1, 2, 3, 4, 5, 6, 15, 16};
    const uint8_t slave = (choice & 0x80) ? 0 : 1 + (choice & 0x0F);
    const uint8_t fn = functions[(choice >> 4) & 7];
    QByteArray r;
    r += static_cast<char>(slave);
    r += static_cast<char>(fn);
    r += QByteArray::fromHex("0010");
    switch (fn) {
    case 5:
        r += QByteArray::fromHex("FF00");
        break;
    case 6:
        r += QByteArray::fromHex("1234");
        break;
    case 15:
        r += QByteArray::fromHex("000A02FF03");
        break;
    case 16:
        r += QByteArray::fromHex("0002040001FFFF");
        break;
    default:
        r += static_cast<char>(0);
        r += static_cast<char>(1 + (choice & 0x0F) * 8);
        break;
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup s;
    if (size < 1)
        return 0;
    const QByteArray req = request(data[0]);
    const QByteArray received(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    // The windows' form, then the form of try_exchange: the same verdict
    // (a run-time error included), and the second touches no buffer.
    const auto take = [&](bool values_only, std::string *error) {
        try {
            return values_only ? s.link.take_reception(req, received)
                               : relvo::windows_form(s.link).take_reception(req, received);
        } catch (const std::exception &e) {
            *error = e.what(); // the exchange's failure trap shows these
            return false;
        }
    };
    std::string loud_error;
    const bool loud = take(false, &loud_error);
    // A reply taken as good fits the reply buffer.
    const relvo::WindowsForm &form = relvo::windows_form(s.link);
    if (loud && (form.n_rx < 1 || form.n_rx > form.buff_rx.size()))
        __builtin_trap();
    const int16_t n_rx = form.n_rx;
    const QByteArray rx = relvo::to_bytes(form.buff_rx, relvo::buffer_size);
    std::string quiet_error;
    if (take(true, &quiet_error) != loud || quiet_error != loud_error)
        __builtin_trap();
    if (form.n_rx != n_rx || relvo::to_bytes(form.buff_rx, relvo::buffer_size) != rx)
        __builtin_trap();
    return 0;
}
