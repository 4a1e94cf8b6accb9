/*
 * Starts Qt, installs what the main window's constructor draws on, then runs the event loop until
 * the program ends.
 */
#include "shell/app.h"

#include "shell/frm_MDI.h"
#include "shell/message_box.h"

#include <QApplication>

namespace relvo {

int run_app(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("relvo"));
    install_message_boxes();
    install_windows();
    frm_MDI main_window;
    main_window.show();
    return app.exec();
}

} // namespace relvo
