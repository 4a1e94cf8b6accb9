// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app.h"

#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "widgets/message_box.h"

#include "relvo_version.h"

#include <QApplication>
#include <QCommandLineParser>

namespace relvo {

// Starts the program, either as a text-only application that answers help and version requests or
// as the window application with its event loop. Both routes use this parser, whose process call
// ends the program itself on help, version or an unknown option, so a returned CommandLine holds
// accepted arguments. Menus and windows are installed before the main window is made.
CommandLine parse_command_line(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Configures and watches the modules of the ORVA 770 family."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption fast(QStringLiteral("fast-replies"),
                                  QStringLiteral("Start with \"Fast replies\" ticked in the communication window "
                                                 "for this run (a click on the box is remembered, this is not)."));
    parser.addOption(fast);
    parser.process(arguments);
    CommandLine out;
    out.fast_replies = parser.isSet(fast);
    return out;
}

int run_app(int argc, char **argv)
{
    // Name and version are set before any parsing, since --version prints both.
    QCoreApplication::setApplicationName(QStringLiteral("relvo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELVO_VERSION));
    // --help and --version are answered without a window system, so that
    // they work over ssh and for the manual page.
    for (int i = 1; i < argc && qstrcmp(argv[i], "--") != 0; ++i) {
        // Only whole words match; in "relvo -- --help" the scan stops at "--" and the window
        // application starts.
        for (const char *text_only : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (qstrcmp(argv[i], text_only) == 0) {
                QCoreApplication app(argc, argv);
                parse_command_line(QCoreApplication::arguments()); // prints, and ends the program
                return 0;
            }
        }
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("relvo")); // settings in ~/.config/relvo/relvo.conf
    const CommandLine options = parse_command_line(QApplication::arguments());
    install_message_boxes();
    install_windows();
    // Declared after app, so it is destroyed first, as Qt needs for widgets.
    frm_MDI main_window;
    // Without the option the box is left as it is; false does not untick it.
    if (options.fast_replies)
        main_window.comunica()->set_fast_replies(true);
    main_window.show();
    return app.exec();
}

} // namespace relvo
