// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/message_capture.h"

namespace relvo::test {

// Takes over the message handler while the object lives and puts the previous one back at the end,
// so nested captures must end in reverse order of their creation.
MessageCapture::MessageCapture()
{
    previous_ = set_message_handler([this](const QString &text, MsgButtons b, MsgIcon i, const QString &title) {
        messages.append({text, b, i, title});
        return answer;
    });
}

MessageCapture::~MessageCapture()
{
    set_message_handler(std::move(previous_));
}

QStringList MessageCapture::texts() const
{
    QStringList out;
    for (const auto &m : messages)
        out << m.text;
    return out;
}

} // namespace relvo::test
