// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve_link.h"

namespace relvo::cli {

void LineLink::open(std::function<void(std::optional<QString>)> ready)
{
    // open_ is set before ready runs, so a callback that asks is_open() gets the outcome of this
    // attempt.
    port_.start_open(options_, [this, ready = std::move(ready)](std::optional<QString> why) {
        open_ = !why;
        ready(std::move(why));
    });
}

void LineLink::close()
{
    port_.close();
    open_ = false;
}

} // namespace relvo::cli
