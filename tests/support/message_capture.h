// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records every message box the program shows while it is alive, and answers
// them (OK by default) instead of a user.

#include "link/message.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace relvo::test {

struct ShownMessage {
    QString text;
    MsgButtons buttons;
    MsgIcon icon;
    QString title;
};

class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QList<ShownMessage> messages;
    bool answer = true; // what an OK/Cancel box answers

    QStringList texts() const;
    void clear() { messages.clear(); }

private:
    MessageHandler previous_;
};

} // namespace relvo::test
