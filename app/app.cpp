#include "app/app.h"

#include "shell/frm_MDI.h"
#include "shell/frm_comunica.h"
#include "widgets/message_box.h"

#include <QApplication>
#include <QCommandLineParser>

namespace relvo {

CommandLine parse_command_line(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Configures and watches the modules of the ORVA 770 family."));
    parser.addHelpOption();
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("relvo"));
    QApplication::setOrganizationName(QStringLiteral("relvo")); // settings in ~/.config/relvo/relvo.conf
    const CommandLine options = parse_command_line(QApplication::arguments());
    install_message_boxes();
    install_windows();
    frm_MDI main_window;
    if (options.fast_replies)
        main_window.comunica()->set_fast_replies(true);
    main_window.show();
    return app.exec();
}

} // namespace relvo
