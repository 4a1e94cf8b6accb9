// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-sim's side of a request: the input is cut into pieces fed to the
// request framing of a serial line (RTU and ASCII, with line silences
// between pieces) and to the Modbus TCP header framing, and every frame that
// comes out is served by a module of the model the first byte chooses.

#include "fuzz_app.h"
#include "sim/frames.h"
#include "sim/models.h"
#include "sim/module.h"


#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace relvo::sim;

struct Setup {
    Setup()
    {
        fuzz_app();
        for (const QString &name : model_names())
            models.push_back(*find_model(name));
    }
    std::vector<ModelInfo> models;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup s;
    if (size < 2)
        return 0;
    const ModelInfo &model = s.models[data[0] % s.models.size()];
    const bool ascii = data[1] & 1;
    std::unique_ptr<Module> module = Module::create(model, 1 + (data[1] >> 1) % 247, 9600, ascii);
    qint64 now_ms = 0;
    const auto serve = [&](const Frame &f) {
        if (!f.error.isEmpty() || f.adu.size() < 2)
            return;
        const uint8_t to = static_cast<uint8_t>(f.adu[0]);
        if (to != 0 && to != module->address())
            return;
        const Outcome out = module->handle(f.adu.mid(1), to == 0, f.ascii, now_ms += 7);
        if (out.answer && out.pdu.isEmpty())
            __builtin_trap(); // an answer has at least a function code
    };

    FrameAssembler line(serve);
    QByteArray tcp;
    // Pieces: a length byte, then that many bytes; a length of 0 is a silence.
    size_t at = 2;
    while (at < size) {
        const size_t wanted = data[at++];
        const size_t n = std::min<size_t>(wanted, size - at);
        const QByteArray piece(reinterpret_cast<const char *>(data + at), static_cast<qsizetype>(n));
        at += n;
        if (n == 0) {
            line.on_gap();
            continue;
        }
        line.feed(piece);
        tcp += piece;
        if (!take_mbap_frames(tcp, [&](const Frame &f, uint16_t) { serve(f); }))
            tcp.clear();
        if (tcp.size() > 4096)
            __builtin_trap(); // whole requests are taken as they come: no backlog grows
    }
    line.on_gap();
    return 0;
}
