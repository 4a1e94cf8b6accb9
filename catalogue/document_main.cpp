// SPDX-License-Identifier: GPL-3.0-or-later
// relvo-catalogue-doc: prints docs/catalogue.md, generated from the catalogue.

#include "catalogue/document.h"

#include <QCoreApplication>

#include <cstdio>

// Builds the whole document in memory, then writes it in one go; exits with 0 on success, 1 when
// output fails, 2 on an unknown argument.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The whole list is compared, so the option counts only when it stands alone.
    if (args == QStringList{QStringLiteral("--help")}) {
        std::fputs("Usage: relvo-catalogue-doc > docs/catalogue.md\n"
                   "Prints the module catalogue as Markdown on standard output.\n", stdout);
        return 0;
    }
    if (args == QStringList{QStringLiteral("--version")}) {
        std::fputs("relvo-catalogue-doc 1.0\n", stdout);
        return 0;
    }
    if (!args.isEmpty()) {
        std::fprintf(stderr, "relvo-catalogue-doc: unknown argument %s (try --help)\n", qPrintable(args.first()));
        return 2;
    }
    // UTF-8 whatever the locale, as the text holds characters such as ÷ and ×.
    const QByteArray text = relvo::catalogue::catalogue_document().toUtf8();
    const auto size = static_cast<size_t>(text.size());
    // fwrite may only fill the buffer; the flush brings out a late error, such as a full disk,
    // while the exit status can still report it.
    return std::fwrite(text.constData(), 1, size, stdout) == size && std::fflush(stdout) == 0 ? 0 : 1;
}
