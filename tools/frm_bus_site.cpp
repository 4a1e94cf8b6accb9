// SPDX-License-Identifier: GPL-3.0-or-later
// The bus overview's Open... of a site file: the modules of one of its lines.

#include "core/site.h"
#include "link/message.h"
#include "link/transports.h"
#include "tools/frm_bus.h"
#include "util/file_io.h"

#include <QInputDialog>
#include <QRegularExpression>

namespace relvo {

// Lists the modules of one line of a site file in the bus overview. open_site parses the text,
// gets a line name by itself or through choose_line, and hands that line's modules to the
// BusOverview; ask_line is the dialog for such a choice and gives a null string when cancelled.
// The serial port is preset only once the new list has been accepted.
QString frm_bus::ask_line(const QStringList &lines)
{
    bool ok = false;
    const QString line = QInputDialog::getItem(this, windowTitle(), QStringLiteral("The line whose modules to list"),
                                               lines, 0, false, &ok);
    return ok ? line : QString();
}

void frm_bus::open_site(const QString &path, const QByteArray &text)
{
    const auto site = core::parse_site(text);
    if (!site) {
        msgbox(util::file_text(path, site.error()));
        return;
    }
    QStringList names;
    for (const core::SiteLine &l : site->lines)
        names << l.name;
    // A site with a single line asks nothing; with none or several the choice goes through
    // choose_line.
    const QString chosen = names.size() == 1 ? names.first() : choose_line(names);
    const core::SiteLine *line = site->line(chosen);
    if (!line)
        return;
    QList<core::BusModule> modules;
    QStringList unknown;
    for (const core::SiteModule &m : line->modules) {
        if (m.model)
            modules << core::BusModule{m.address, m.model, m.offset};
        else
            unknown << QString::number(m.address);
    }
    // A refused list ends the open here, before the port is touched.
    if (const auto why = overview_->set_modules(modules)) {
        msgbox(*why);
        return;
    }
    // Where the line is, ready for Open Com; an open link stays as it is.
    static const QRegularExpression com(QStringLiteral(R"(^com\s*(\d{1,2})$)"), QRegularExpression::CaseInsensitiveOption);
    // "COM 3" and "com12" match and are passed on as "COM 3" and "COM 12"; a port named otherwise
    // leaves the communication window alone.
    const auto port = com.match(line->link.port.trimmed());
    if (LinkControl *control = link_.control(); control && port.hasMatch())
        control->choose_serial_line(QStringLiteral("COM %1").arg(port.captured(1)), line->link.baud,
                                    line->link.ascii ? Framing::Ascii : Framing::Rtu);
    if (!unknown.isEmpty())
        msgbox(QStringLiteral("Left out, of a model the site does not know: address %1").arg(unknown.join(QStringLiteral(", "))));
}

} // namespace relvo
