#include "shell/app.h"

#include <QApplication>
#include <QMainWindow>

namespace relvo {

int run_app(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("MODBUS 770"));
    w.show();
    return app.exec();
}

} // namespace relvo
