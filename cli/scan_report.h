// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What relvo-cli's scan tells beside its lines: on a terminal the progress
// on standard error (the address asked, the rate, the time left) updated in
// place, at the end a summary ("scan: 3 modules, 1 conflict, 247 addresses
// in 21.8 s"), and with --csv the findings as CSV rows under their header.

#include "core/bus_scan_export.h"

#include <QElapsedTimer>
#include <QTextStream>

namespace relvo::cli {

class ScanReport {
public:
    // probes: the addresses the scan will ask, each rate counted.
    ScanReport(QTextStream &out, QTextStream &err, int probes, bool csv);
    void probe(int address, const core::ScanPlace &where);
    // A module or conflict: its CSV row with --csv; counted.
    void found(const core::ScanFinding &f);
    void finish();

    static const QStringList csv_header;

private:
    void clear_progress();

    QTextStream &out_;
    QTextStream &err_;
    int probes_;
    bool csv_;
    bool terminal_;
    bool progress_shown_ = false;
    int asked_ = 0;
    int modules_ = 0;
    int conflicts_ = 0;
    QElapsedTimer clock_;
};

} // namespace relvo::cli
