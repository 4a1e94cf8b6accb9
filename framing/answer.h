// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a reply answers its request, as pure functions over ADUs (slave
// address, function code, data; no check bytes or header).

#include <QByteArray>
#include <QString>

namespace relvo {

// Why a reply whose slave and function match does not answer the request as
// its function asks (byte count, length, the echo of a write); empty when it
// does, and for a function whose reply is not known by its code. Request
// bytes that are not there count as 0.
QString reply_shape_error(const QByteArray &request, const QByteArray &reply);

// "Exception 02: illegal data address": a Modbus exception code and what it means.
QString exception_text(int code);

} // namespace relvo
