// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A served line's own link: its Link, the port or connection it opens, and
// the options to open it again when the connection or the device went away.
// A TCP connection is made from the event loop (at most the line's reply
// timeout), so a line whose gateway does not answer holds no other line up.

#include "cli/link_port.h"
#include "core/serve_line.h"

namespace relvo::cli {

class LineLink final : public core::LineConnection {
public:
    explicit LineLink(LinkOptions options) : options_(std::move(options)) {}

    Link &link() override { return link_; }
    bool is_open() const override { return open_; }
    void open(std::function<void(std::optional<QString>)> ready) override;
    void close() override;

private:
    Link link_;
    LinkPort port_{link_};
    LinkOptions options_;
    bool open_ = false;
};

} // namespace relvo::cli
