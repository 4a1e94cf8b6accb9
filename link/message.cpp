// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/message.h"

#include <QDebug>

namespace relvo {

namespace {
// Constructed on first call, so it is ready even for callers that run during static
// initialisation.
MessageHandler &handler()
{
    static MessageHandler h;
    return h;
}
} // namespace

bool msgbox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title)
{
    if (handler())
        return handler()(text, buttons, icon, title);
    qWarning().noquote() << title << ":" << text;
    return true;
}

MessageHandler set_message_handler(MessageHandler h)
{
    // Moved out before the slot is overwritten, so a caller can restore it later by passing it
    // back, even when empty.
    MessageHandler previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}

} // namespace relvo
