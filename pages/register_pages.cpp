#include "pages/frm_539.h"
#include "pages/frm_583.h"
#include "shell/windows.h"

namespace relvo {

// Makes the module pages known to the main window's menus.
void register_pages()
{
    register_window(QStringLiteral("frm_539"), [] { return new frm_539; });
    register_window(QStringLiteral("frm_583"), [] { return new frm_583; });
}

} // namespace relvo
