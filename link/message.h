// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every message box of the program goes through msgbox(). The windows install
// a handler that shows a real box; tests install one that records the calls.

#include <QString>
#include <functional>

namespace relvo {

inline const QString app_title = QStringLiteral("ORVA770 Modbus");
inline const QString trap_title = QStringLiteral("RELVO");

enum class MsgIcon { None, Critical };
enum class MsgButtons { Ok, OkCancel };

// Shows a modal message box; true when the user answered OK.
bool msgbox(const QString &text, MsgButtons buttons = MsgButtons::Ok,
            MsgIcon icon = MsgIcon::None, const QString &title = app_title);

using MessageHandler = std::function<bool(const QString &text, MsgButtons, MsgIcon, const QString &title)>;

// Replaces the handler and returns the previous one. Without a handler the
// message is written to the log and answered with OK.
MessageHandler set_message_handler(MessageHandler handler);

} // namespace relvo
