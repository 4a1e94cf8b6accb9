// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-cli: relvo's Modbus master on the command line (see --help).

#include "cli/cmd_report.h"
#include "cli/commands.h"
#include "core/serial_devices.h"
#include "relvo_version.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

int main(int argc, char *argv[])
{
    // The report draws its PDF with Qt Gui, on the offscreen platform: it
    // needs no display. Every other command keeps to Qt Core.
    QStringList given;
    for (int i = 0; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    std::unique_ptr<QCoreApplication> app;
    if (relvo::cli::command_of(given) == u"report") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("relvo-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELVO_VERSION));
    relvo::core::install_com_assignments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto parsed = relvo::cli::parse_command_line(QCoreApplication::arguments());
    if (const auto *usage = std::get_if<relvo::cli::Usage>(&parsed)) {
        if (usage->help) {
            out << relvo::cli::help_text();
            return 0;
        }
        if (usage->version) {
            out << "relvo-cli " << RELVO_VERSION << "\n";
            return 0;
        }
        err << "relvo-cli: " << usage->message << "\n"
            << "Try 'relvo-cli --help' for more." << Qt::endl;
        return 2;
    }
    return relvo::cli::run_command(std::get<relvo::cli::Invocation>(parsed), out, err);
}
