// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame contract: what every module page does the same way, written
// once and run for each page by a short subclass that states the page's
// particulars. The subclass adds its own tests beside the contract's.
//
// The contract puts these modules of the page's model on the bus (9600 baud):
//   101 plain, RTU           102 version 1.0H, name ABCD, delay 20, timer 30
//   103 version bytes 1 2 3 4   104 version 1.0A
//   105 ASCII                106 silent (never answers)
// A subclass adds its own modules with page_modules().

#include "pages/module_page.h"
#include "support/bus_fixture.h"
#include "support/message_capture.h"

#include <QObject>
#include <functional>
#include <optional>

namespace relvo::test {

// Runs action once condition holds, looking every 10 ms from the event loop
// (while a page polls or waits): a test waits for a state, not for a time.
void when(QObject *context, std::function<bool()> condition, std::function<void()> action);

struct PageContract {
    QString menu;  // the menu item that opens the page
    QString model; // the simulator's model ("539p")
    // Requests of one Read without CRC, "AA" standing for the address byte.
    QStringList read = {QStringLiteral("AA 04 00 00 00 1E ")};
    int block_base = 40001;       // the register that stands for 40001
    int wdt_register = 40009;
    bool mode_before_parity = true;
    bool read_after_write = true;
    bool version_A_is_text = false; // version bytes ending in "A" shown as text
    std::optional<int> sync_value;  // none: the page has no Sync
    QString address_refusal = QStringLiteral("Address must be included between 1 and 247");
    QStringList refused_addresses = {QStringLiteral("0"), QStringLiteral("248"), QStringLiteral("abc")};
    int led = 8;                    // an LED whose click writes a coil
    int led_coil = 8;
    bool led_read_after = true;
    QStringList start_disables;     // besides cmd_leggi
    QStringList stop_enables;       // besides cmd_leggi
};

class PageContractSuite : public QObject {
    Q_OBJECT
protected:
    virtual PageContract contract() const = 0;
    // Simulator arguments for the page's own tests ("--module", "539@39", ...).
    virtual QStringList page_modules() const { return {}; }
    // Whatever the page needs before it talks to a module (the 587's offset).
    virtual void prepare(ModulePage *) {}

    // Opens the page from its menu item and sets its address.
    ModulePage *page(int address);
    template <class P>
    P *page(int address)
    {
        return qobject_cast<P *>(page(address));
    }
    // The page as it opens when it was not open: closed first if it was.
    ModulePage *fresh_page(int address);
    template <class P>
    P *fresh_page(int address)
    {
        return qobject_cast<P *>(fresh_page(address));
    }
    // A Read request of the contract for an address.
    QStringList read_frames(int address) const;

    BusFixture bus;

private slots:
    void initTestCase();
    void init();

    void contract_read();
    void contract_common_block_data();
    void contract_common_block();
    void contract_mode_and_parity_order();
    void contract_writes_data();
    void contract_writes();
    void contract_refusals_data();
    void contract_refusals();
    void contract_nothing_written_before_a_read();
    void contract_read_trap();
    void contract_sync();
    void contract_led_click();
    void contract_start_disables_and_failure_ends_the_loop();
    void contract_stop_ends_the_loop();
    void contract_close_while_busy_data();
    void contract_close_while_busy();
};

} // namespace relvo::test
