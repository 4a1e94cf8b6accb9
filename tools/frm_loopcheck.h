// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loop checks from the Site window: every channel of a module, or of the
// whole site, as a row of tbl_loopcheck (tag, channel, unit, the value
// expected or driven, the tolerance, what was measured, the verdict). The
// row chosen shows a live reading beside it. Take checks the row chosen as
// relvo-cli loopcheck does and appends its record to the site's
// loopchecks.jsonl: an input is read five times a second apart; an output
// is driven and read back, and held there until its measured value is
// typed into txt_measured and Take is clicked again, then put back as it
// was (typed before the first Take, it is all one step).
//
// The bus is reached through the Site window (frm_site::with_line), which
// reopens the port at the line's settings and holds the window busy.

#include "core/loopcheck.h"
#include "core/site.h"

#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace relvo {

class frm_loopcheck : public QWidget {
    Q_OBJECT
public:
    // Runs body over the line reached; why it could not.
    using LineAccess = std::function<QString(const core::SiteLine &, const std::function<void(const core::Exchanger &)> &)>;
    // The channels of the module at address on line (an index), or of every
    // module of the site when line is -1.
    frm_loopcheck(const core::Site &site, const QString &site_path, int line, int address, LineAccess access,
                  QWidget *parent = nullptr);

    enum Column { Tag, Channel, Unit, Value, Tolerance, Measured, Verdict, Columns };
    // The samples of an input, a second apart.
    static constexpr int samples = 5;
    static constexpr int every_ms = 1000;

    void cmd_take_Click();
    // The live reading of the row chosen, beside it.
    void show_live();

    QTableWidget *tbl_loopcheck;
    QComboBox *cmb_phase;
    QLineEdit *txt_measured;
    QLineEdit *txt_note;
    QPushButton *cmd_take;
    QLabel *lbl_live;
    QLabel *lbl_result;

protected:
    // An output still held is put back as it was.
    void closeEvent(QCloseEvent *event) override;

private:
    struct Row {
        int line = 0;
        const core::SiteModule *module = nullptr;
        const catalogue::Item *item = nullptr;
    };
    // An output driven and held, waiting for its measured value.
    struct Held {
        int row = -1;
        double driven = 0;
        double read_back = 0;
        double original = 0;
        catalogue::Registers before;
    };
    void fill();
    std::optional<core::LoopCheck> take_input(const Row &r, core::LoopCheck c, QString *why);
    std::optional<core::LoopCheck> take_output(int row, const Row &r, core::LoopCheck c, QString *why);
    void finish(int row, const core::LoopCheck &c);

    core::Site site_;
    QString path_;
    LineAccess access_;
    QList<Row> rows_;
    std::optional<Held> held_;
};

} // namespace relvo
