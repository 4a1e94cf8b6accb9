// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once
// The About window of the LED control ("Controllo LED"): the red lit LED,
// the heading, an etched separator, the credit line with the contact
// address (a click on it asks the desktop to open a "mailto:" link) and OK.

#include <lumkey/lumkey_global.h>

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;

class LUMKEY_EXPORT frmAboutLumkey : public QDialog {
    Q_OBJECT
public:
    // Opens a URL with the desktop's default handler; returns whether it did.
    using UrlOpener = std::function<bool(const QUrl &)>;

    explicit frmAboutLumkey(QWidget *parent = nullptr);

    // Replaces how the window opens the "mailto:" link, for every window;
    // an empty function restores QDesktopServices::openUrl.
    static void setUrlOpener(UrlOpener opener);

    static QString authorName();     // "relvo"
    static QString contactAddress(); // "lumkey@relvo.example"

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void openMail();

    QLabel *lblMail_ = nullptr;
};
