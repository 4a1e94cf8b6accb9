// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/report_pdf.h"

#include "util/file_io.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <memory>
#include <vector>

namespace relvo::core {

namespace {

// The rows that go to a new page with their table's heading and header
// rather than leave them alone at the foot of a page.
constexpr int rows_kept_with_header = 2;

// Letters as they are, no ligatures: "differs" reads back from the PDF's
// text as typed, for a search and for the tools that read it.
QFont report_font(int points)
{
    QFont f(QStringLiteral("DejaVu Sans"), points);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// The document is borrowed from the Layout, which must outlive the painting. One document can be
// placed several times, as a repeated table header is.
struct Placed {
    int page = 0;
    qreal y = 0;
    QTextDocument *doc = nullptr;
};

// The blocks laid out one after the other down the pages.
class Layout {
public:
    Layout(QPaintDevice *device, qreal width, qreal height) : device_(device), width_(width), height_(height) {}

    void add(const ReportBlock &b);
    // page_ counts from 0, so an empty layout still has one page.
    int pages() const { return page_ + 1; }
    const std::vector<Placed> &placed() const { return placed_; }

private:
    QTextDocument *make(const QString &html);
    static qreal height_of(const QTextDocument *d) { return d->size().height(); }
    bool fits(qreal h) const { return y_ + h <= height_; }
    void new_page()
    {
        ++page_;
        y_ = 0;
    }
    // Does not test for room; add calls fits and new_page first.
    void put(QTextDocument *d)
    {
        placed_.push_back({page_, y_, d});
        y_ += height_of(d);
    }

    QPaintDevice *device_;
    qreal width_;
    qreal height_;
    int page_ = 0;
    qreal y_ = 0;
    std::vector<std::unique_ptr<QTextDocument>> docs_;
    std::vector<Placed> placed_;
};

// The paint device is set first so that sizes are measured at the writer's resolution, and the
// style sheet before the HTML because Qt applies it only to HTML set afterwards. The text width
// comes before any height is asked for, since wrapping decides it.
QTextDocument *Layout::make(const QString &html)
{
    auto d = std::make_unique<QTextDocument>();
    d->documentLayout()->setPaintDevice(device_);
    d->setDefaultStyleSheet(report_css());
    d->setDefaultFont(report_font(9));
    d->setDocumentMargin(0);
    d->setHtml(html);
    d->setTextWidth(width_);
    docs_.push_back(std::move(d));
    return docs_.back().get();
}

// The gap above a heading is a fraction of an inch: at 300 dpi 36 units, or 18 for level 3. At the
// top of a page there is none.
void Layout::add(const ReportBlock &b)
{
    // A block's heading stands clear of what goes before it.
    if (y_ > 0)
        y_ += device_->logicalDpiY() * (b.level == 3 ? 0.06 : 0.12);
    QTextDocument *head = make(block_head_html(b));
    if (b.header.isEmpty()) {
        // At the top of a page a new one would give no more room, so an oversized block is placed
        // where it is instead of leaving an empty page.
        if (!fits(height_of(head)) && y_ > 0)
            new_page();
        put(head);
        return;
    }
    QTextDocument *header = make(table_html(b, true, {}));
    std::vector<QTextDocument *> rows;
    for (const ReportRow &row : b.rows)
        rows.push_back(make(table_html(b, false, {row})));
    // Heading, header and the first two rows are measured together and move to the next page as
    // one; a shorter table counts the rows it has.
    qreal kept = height_of(head) + height_of(header);
    for (size_t i = 0; i < rows.size() && i < rows_kept_with_header; ++i)
        kept += height_of(rows[i]);
    if (!fits(kept) && y_ > 0)
        new_page();
    put(head);
    put(header);
    for (QTextDocument *row : rows) {
        // Rows are not split: one that does not fit moves whole to the next page, under a second
        // placing of the same header document.
        if (!fits(height_of(row))) {
            new_page();
            put(header);
        }
        put(row);
    }
}

void paint_footer(QPainter &p, const Report &r, int page, int pages, const QRectF &area)
{
    p.save();
    p.setFont(report_font(7));
    p.setPen(QColor(0x44, 0x44, 0x44));
    p.drawLine(QPointF(area.left(), area.top()), QPointF(area.right(), area.top()));
    p.drawText(area, Qt::AlignLeft | Qt::AlignBottom, footer_text(r, page, pages));
    p.restore();
}

} // namespace

QByteArray report_pdf(const Report &r)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the writer before the bytes are returned, so the buffer then
        // holds the finished PDF.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 12), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("Commissioning report: %1").arg(r.site));
        writer.setCreator(QStringLiteral("relvo %1").arg(r.relvo_version));
        // Measured after the resolution is set, because both the font metrics and the page height
        // are in the writer's units. The layout gets what remains above the footer.
        const qreal footer = QFontMetricsF(report_font(7), &writer).height() * 2;
        const qreal body = writer.height() - footer;
        Layout layout(&writer, writer.width(), body);
        for (const ReportBlock &b : report_blocks(r))
            layout.add(b);
        QPainter p(&writer);
        for (int page = 0; page < layout.pages(); ++page) {
            if (page > 0)
                writer.newPage();
            // Placed pages count from 0 and the footer's from 1. Positions are relative to the
            // page, so each document is shifted down by its own y and the painter restored after
            // it.
            for (const Placed &placed : layout.placed()) {
                if (placed.page != page)
                    continue;
                p.save();
                p.translate(0, placed.y);
                placed.doc->drawContents(&p);
                p.restore();
            }
            // The footer starts a quarter of its height below the body and ends at the page's
            // edge: with a height of 80 it begins 20 down and takes 60.
            paint_footer(p, r, page + 1, layout.pages(), QRectF(0, body + footer / 4, writer.width(), footer * 3 / 4));
        }
        p.end();
    }
    return bytes;
}

// An empty result means the file was written; otherwise it holds the reason together with the
// path.
std::optional<QString> write_report_pdf(const Report &r, const QString &path)
{
    if (const auto why = util::write_file(path, report_pdf(r)))
        return util::file_text(path, *why);
    return std::nullopt;
}

} // namespace relvo::core
