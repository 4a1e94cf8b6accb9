// SPDX-License-Identifier: GPL-3.0-or-later
// The report's sections as blocks of HTML, and the HTML file made of them.
#include "core/report.h"

namespace relvo::core {

namespace {

// Blocks hold HTML and cell inserts it unchanged, so text from the site, the modules or the
// records is escaped while the blocks are built. It must be done once: a second pass would show
// the entities themselves to the reader.
QString esc(const QString &s)
{
    return s.toHtmlEscaped();
}

// Ten significant digits hide binary rounding noise and trailing zeros: 0.30000000000000004 prints
// as 0.3 and 4.0 as 4.
QString number_text(double v)
{
    return QString::number(v, 'g', 10);
}

// More reads than failures means at least one exchange was timed. With 5 reads and 5 failures, or
// with none made, the stored 0 is not a measurement, so "-" is shown.
QString ms_text(const ModuleReport &m, double v)
{
    return m.reads > m.failures ? QString::number(v, 'f', 1) : QStringLiteral("-");
}

// The title is put together from raw text and escaped once as a whole. A module without a tag
// reads like "bus1 · 10 · (no tag)" followed by its model.
QString module_title(const ModuleReport &m)
{
    return esc(QStringLiteral("%1 · %2 · %3 %4").arg(m.line).arg(m.address).arg(m.tag.isEmpty() ? QStringLiteral("(no tag)") : m.tag, m.model));
}

// The only block of level 1. An empty operator name prints as "-", and the trailing "t" in the
// date format adds the time zone.
ReportBlock header_block(const Report &r)
{
    ReportBlock b;
    b.level = 1;
    b.heading = QStringLiteral("Commissioning report: %1").arg(esc(r.site));
    b.text = QStringLiteral("<p>Operator: <b>%1</b><br>Date: %2<br>relvo %3<br>Site file: %4<br>"
                            "Site file SHA-256: <tt>%5</tt></p>")
                 .arg(esc(r.operator_name.isEmpty() ? QStringLiteral("-") : r.operator_name),
                      esc(r.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"))), esc(r.relvo_version),
                      esc(r.site_file), QString::fromLatin1(r.site_sha256));
    return b;
}

// The numbers come from the same Report methods as the JSON summary, so the two agree. Matching,
// differing and missing can add up to less than planned when a module is in another state.
ReportBlock summary_block(const Report &r)
{
    ReportBlock b;
    b.heading = QStringLiteral("Summary");
    b.widths = {50, 50};
    b.header = {QStringLiteral("What"), QStringLiteral("Count")};
    // Each pair deduces to a character pointer and an int, which gives the braces one element type
    // to loop over.
    for (const auto &[what, n] : {std::pair{"Modules planned", r.planned()}, std::pair{"Present", r.present()},
                                  std::pair{"Matching", r.matching()}, std::pair{"Differing", r.differing()},
                                  std::pair{"Missing", r.missing()}, std::pair{"Loop checks passed", r.checks_passed()},
                                  std::pair{"Loop checks failed", r.checks_failed()}})
        b.rows << ReportRow{{QLatin1String(what), QString::number(n)}, false};
    // The verdict row is highlighted only when the report is not accepted.
    b.rows << ReportRow{{QStringLiteral("<b>Overall verdict</b>"),
                         r.accepted() ? QStringLiteral("<b>accepted</b>") : QStringLiteral("<b>not accepted</b>")},
                        !r.accepted()};
    return b;
}

ReportBlock bus_block(const Report &r)
{
    ReportBlock b;
    b.heading = QStringLiteral("Bus");
    // Widths match the header by position and add up to 100 percent; a new column needs a cell in
    // each row and a share taken from the others.
    b.widths = {7, 6, 9, 7, 6, 7, 19, 12, 8, 8, 11};
    b.header = {"Line", "Addr", "Tag", "Model", "FW", "Name", "Line settings", "State", "p50 ms", "p99 ms",
                "Failed"};
    for (const ModuleReport &m : r.modules) {
        // The detail is added for missing modules only, giving "missing: " and the reason; other
        // states stand alone. Each state but "ok" highlights its row.
        const QString state = m.state + (m.state == u"missing" && !m.detail.isEmpty() ? QStringLiteral(": ") + m.detail : QString());
        b.rows << ReportRow{{esc(m.line), QString::number(m.address), esc(m.tag), esc(m.model), esc(m.firmware),
                             esc(m.name), esc(m.line_settings), esc(state), ms_text(m, m.p50_ms), ms_text(m, m.p99_ms),
                             m.reads ? QStringLiteral("%1 of %2").arg(m.failures).arg(m.reads) : QStringLiteral("-")},
                            m.state != u"ok"};
    }
    return b;
}

ReportBlock settings_block(const ModuleReport &m)
{
    ReportBlock b;
    b.level = 3;
    b.heading = module_title(m);
    // With no rows the header is left empty as well, which tells to_html and the PDF layout to
    // write the text and no table.
    if (m.settings.isEmpty()) {
        b.text = m.state == u"missing" ? QStringLiteral("<p>Not answering: no settings read.</p>")
                                       : QStringLiteral("<p>No settings read (%1).</p>").arg(esc(m.state));
        return b;
    }
    b.widths = {30, 30, 30, 10};
    b.header = {"Setting", "Site", "Module", "Unit"};
    for (const SettingRow &s : m.settings)
        b.rows << ReportRow{{esc(s.name), esc(s.site), esc(s.module), esc(s.unit)}, s.differs};
    return b;
}

ReportBlock live_block(const Report &r)
{
    ReportBlock b;
    b.heading = QStringLiteral("Live values");
    b.widths = {10, 6, 14, 30, 28, 12};
    b.header = {"Line", "Addr", "Tag", "Value", "Reading", "Unit"};
    // Modules without live values add no row, so the message below appears only when not one value
    // was decoded across the site.
    for (const ModuleReport &m : r.modules)
        for (const ValueRow &v : m.live)
            b.rows << ReportRow{{esc(m.line), QString::number(m.address), esc(m.tag), esc(v.name), esc(v.value), esc(v.unit)}};
    if (b.rows.isEmpty())
        b.text = QStringLiteral("<p>No module answered.</p>");
    return b;
}

// Output checks show the driven value with what was read back and measured, either of which may be
// absent and prints as "-". Input checks show the mean and its spread, for example "expected 12
// ±0.1, mean 12.02 (11.98 to 12.05)".
QString check_text(const std::optional<LoopCheck> &c)
{
    if (!c)
        return QStringLiteral("-");
    if (c->output)
        return esc(QStringLiteral("driven %1 ±%2, read %3, measured %4")
                       .arg(number_text(c->expected), number_text(c->tolerance),
                            c->read_back ? number_text(*c->read_back) : QStringLiteral("-"),
                            c->measured ? number_text(*c->measured) : QStringLiteral("-")));
    return esc(QStringLiteral("expected %1 ±%2, mean %3 (%4 to %5)")
                   .arg(number_text(c->expected), number_text(c->tolerance), number_text(c->mean), number_text(c->min),
                        number_text(c->max)));
}

QString verdict_text(const std::optional<LoopCheck> &c)
{
    return !c ? QStringLiteral("-") : c->pass ? QStringLiteral("pass") : QStringLiteral("<b>FAIL</b>");
}

ReportBlock loopcheck_block(const Report &r)
{
    ReportBlock b;
    b.heading = QStringLiteral("Loop checks");
    b.widths = {10, 10, 6, 28, 9, 28, 9};
    b.header = {"Tag", "Channel", "Unit", "As found", "Verdict", "As left", "Verdict"};
    for (const LoopPair &p : r.loopchecks) {
        // Relies on a pair holding at least one check, as pair_loopchecks makes them. The as-left
        // check is preferred, so the tag, channel and unit come from the one that decides the
        // verdict.
        const LoopCheck &any = p.left ? *p.left : *p.found;
        const QString tag = any.tag.isEmpty() ? QStringLiteral("%1 %2").arg(any.line).arg(any.address) : any.tag;
        // The same rule as checks_failed: a channel that failed as found and passed as left is not
        // highlighted, though its first verdict still reads FAIL.
        const bool failed = (p.left && !p.left->pass) || (!p.left && p.found && !p.found->pass);
        b.rows << ReportRow{{esc(tag), esc(any.channel), esc(any.unit), check_text(p.found), verdict_text(p.found),
                             check_text(p.left), verdict_text(p.left)},
                            failed};
    }
    if (b.rows.isEmpty())
        b.text = QStringLiteral("<p>No loop checks recorded.</p>");
    return b;
}

ReportBlock history_block(const Report &r)
{
    ReportBlock b;
    b.heading = QStringLiteral("History");
    b.widths = {20, 18, 31, 31};
    b.header = {"When", "Run", "Written", "Differed after"};
    // The rows keep the order of the report's history, which read_history sorts by start time.
    for (const HistoryRow &h : r.history)
        b.rows << ReportRow{{esc(h.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))), esc(h.kind), esc(h.written),
                             esc(h.differed)}};
    if (b.rows.isEmpty())
        b.text = QStringLiteral("<p>No run records.</p>");
    return b;
}

// Lists the same records as the history table in the same order, so a row there can be matched to
// its file and hash here.
ReportBlock records_block(const Report &r)
{
    ReportBlock b;
    b.level = 3;
    b.heading = QStringLiteral("Run records used");
    b.widths = {38, 62};
    b.header = {"Record", "SHA-256"};
    for (const HistoryRow &h : r.history)
        b.rows << ReportRow{{esc(h.file), QStringLiteral("<tt>%1</tt>").arg(QString::fromLatin1(h.sha256))}};
    return b;
}

ReportBlock signature_block()
{
    ReportBlock b;
    b.heading = QStringLiteral("Signatures");
    b.widths = {34, 33, 33};
    b.header = {"Commissioned by", "Accepted by", "Date"};
    // The line breaks make the row tall enough to sign in; the two empty cells are filled by cell
    // with a non-breaking space.
    b.rows << ReportRow{{QStringLiteral("<br><br><br>"), QString(), QString()}};
    return b;
}

// The arguments are replaced one at a time, so content has to come last: a "%3" inside it would
// otherwise be taken for a marker. The highlight is an attribute rather than a style rule, so it
// needs no entry in report_css.
QString cell(const QString &tag, int width, const QString &content, bool marked)
{
    return QStringLiteral("<%1 width=\"%2%\"%3>%4</%1>")
        .arg(tag)
        .arg(width)
        .arg(marked ? QStringLiteral(" bgcolor=\"#ffd966\"") : QString())
        .arg(content.isEmpty() ? QStringLiteral("&nbsp;") : content);
}

} // namespace

// The order here is the order in both the HTML file and the PDF. "Planned against actual" is a
// heading without a table, and the level 3 blocks that follow it, one per module, form its
// content.
QList<ReportBlock> report_blocks(const Report &r)
{
    QList<ReportBlock> out{header_block(r), summary_block(r), bus_block(r)};
    ReportBlock planned;
    planned.heading = QStringLiteral("Planned against actual");
    planned.text = QStringLiteral("<p>Settings that differ from the site's are highlighted.</p>");
    out << planned;
    for (const ModuleReport &m : r.modules)
        out << settings_block(m);
    out << live_block(r) << loopcheck_block(r) << history_block(r);
    if (!r.history.isEmpty())
        out << records_block(r);
    out << signature_block();
    return out;
}

// The level fills the opening and the closing tag. Heading and text go in together, so percent
// signs in one are not taken for the marker of the other.
QString block_head_html(const ReportBlock &b)
{
    return QStringLiteral("<h%1>%2</h%1>%3").arg(b.level).arg(b.heading, b.text);
}

// The PDF layout calls this once for the header and once per row, each result a table of its own.
// Full table width and a percentage on each cell keep those separate tables in line. A column
// without a width gets 0.
QString table_html(const ReportBlock &b, bool with_header, const QList<ReportRow> &rows)
{
    QString html = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\">");
    if (with_header) {
        html += QStringLiteral("<thead><tr>");
        for (int i = 0; i < b.header.size(); ++i)
            html += cell(QStringLiteral("th"), b.widths.value(i), b.header.at(i), false);
        html += QStringLiteral("</tr></thead>");
    }
    for (const ReportRow &row : rows) {
        html += QStringLiteral("<tr>");
        for (int i = 0; i < row.cells.size(); ++i)
            html += cell(QStringLiteral("td"), b.widths.value(i), row.cells.at(i), row.marked);
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// Shared by the HTML file and the text documents of the PDF, so a change here alters both,
// including the row heights that decide the page breaks.
QString report_css()
{
    return QStringLiteral("body { font-family: 'DejaVu Sans', sans-serif; font-size: 9pt; }"
                          "h1 { font-size: 16pt; } h2 { font-size: 13pt; margin-top: 12px; } h3 { font-size: 10pt; }"
                          "table { border-collapse: collapse; }"
                          "th { background-color: #dde3ea; text-align: left; border: 1px solid #999999; font-size: 8pt; }"
                          "td { border: 1px solid #bbbbbb; vertical-align: top; font-size: 8pt; }"
                          "tt { font-family: 'DejaVu Sans Mono', monospace; font-size: 7pt; }");
}

QByteArray to_html(const Report &r)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title><style>%2</style>"
                                  "</head><body>\n")
                       .arg(esc(r.site), report_css());
    for (const ReportBlock &b : report_blocks(r)) {
        html += block_head_html(b);
        if (!b.header.isEmpty())
            html += table_html(b, true, b.rows);
        html += u'\n';
    }
    // The file has no pages, so "page 1 of 1" is cut off at the first separator; the site's name
    // and hash remain, even if the name contains the separator itself.
    html += QStringLiteral("<p><small>%1</small></p></body></html>\n").arg(esc(footer_text(r, 1, 1)).section(QStringLiteral(" · "), 1));
    return html.toUtf8();
}

} // namespace relvo::core
