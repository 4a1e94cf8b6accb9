// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the digital module pages (583/581, 587, 589) share: their traits, the
// Digital I/O group that Start leaves enabled, the power-up and safe output
// patterns, rows of LEDs and the LED tooltip texts of the 583 page, which
// the other two pages carry by LED index.

#include "pages/module_page.h"

#include <functional>

class QVBoxLayout;

namespace relvo {

// The traits every digital page has: parity decoded before
// the protocol, no Read after a write, the "Programmazione" group.
PageTraits digital_traits(const QString &window_name, const QString &caption);

// The tooltip of Led(index) on the 583 page; empty for an index it lacks.
QString digital_led_tooltip(int index);

// The WatchDog LEDs "En", "wdt", "pup" as elements first to first + 2.
QList<WatchdogLed> digital_watchdog_leds(int first);

class DigitalPage : public ModulePage {
    Q_OBJECT
public:
    QGroupBox *Frame8 = nullptr;        // Digital I/O
    QLineEdit *txt_powerup = nullptr;   // pages with output patterns
    QLineEdit *txt_safe = nullptr;
    QMap<int, QLabel *> Label3;         // the digits under the LEDs of led_row

protected:
    DigitalPage(const QString &model, PageTraits traits, Link &link, QWidget *parent);

    // The page of a module with outputs (583, 589): the address bar with the
    // model tag, the Program group with the output patterns, the WatchDog
    // group of Led(32) to Led(34) and the Digital I/O group, whose layout it
    // returns for the page to fill.
    QVBoxLayout *output_page(const QString &tag);
    // The patterns from register 40012: power-up in the high byte.
    void show_patterns(const RegisterView &r);
    // A group of LEDs first..first+count-1 in one row, element first at the
    // right, each with its digit under it; digit_label(k) numbers the label
    // Label3(n) under element k of the row.
    QGroupBox *led_row(QWidget *parent, const QString &name, const QString &caption, int first, int count,
                       const std::function<int(int)> &digit_label);

    // The page: the address bar over the Program and WatchDog groups at the
    // left and the Digital I/O group at the right.
    void lay_out(QWidget *bar, QWidget *program, QWidget *watchdog);

    // Sends the request built from the page's controls, with the page held;
    // an input that cannot be sent shows its message and nothing goes out.
    void send(const std::function<Request()> &build);

    // Start leaves the Digital I/O group enabled: outputs can be switched while polling.
    QList<QWidget *> start_disables() const override;
    QList<QWidget *> stop_enables() const override;

private:
    // "PowerUp" and "Safe" below the Program group's rows, with cmd_invia(6),
    // which writes 40012 from the two patterns.
    void add_patterns();
};

} // namespace relvo
