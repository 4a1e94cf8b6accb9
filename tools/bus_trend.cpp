// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/bus_trend.h"

#include "link/message.h"
#include "util/file_io.h"
#include "widgets/controls.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace relvo {

namespace {

// New readings show at most this late.
constexpr int refresh_ms = 500;
// Used for the field's first text and whenever the field holds no number.
constexpr int default_minutes = 10;
// One day, the upper bound that minutes() clamps to.
constexpr int longest_minutes = 1440;
constexpr qint64 minute_ms = 60'000;
// While the view stands still, a value keeps at most this many points.
constexpr qsizetype most_points = 200'000;

// The chart's view: a zoom by the rubber band, a right click or the wheel
// is told, so that the view stops scrolling.
class TrendView : public QChartView {
public:
    TrendView(QChart *chart, QWidget *parent) : QChartView(chart, parent) {}
    // Called after the axes have changed, so the receiver reads the new range. It may be left
    // unset.
    std::function<void()> on_zoom;

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        // The range before the base class handles the button, for mouseReleaseEvent to compare
        // with.
        shown_ = range();
        QChartView::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The base class does its zooming here, by rubber band or right button, so it must run
        // before the ranges are compared. A click that changes nothing leaves the range equal and
        // the view goes on scrolling.
        QChartView::mouseReleaseEvent(e);
        if (range() != shown_ && on_zoom)
            on_zoom();
    }
    void wheelEvent(QWheelEvent *e) override
    {
        if (e->angleDelta().y() == 0)
            return;
        // The two factors undo each other (1.25 * 0.8 = 1), so a step in and a step out end at the
        // same scale.
        chart()->zoom(e->angleDelta().y() > 0 ? 1.25 : 0.8);
        if (on_zoom)
            on_zoom();
        e->accept();
    }

private:
    // The ends of each axis in one flat list, times as milliseconds, so that a change on any axis
    // shows in a single comparison.
    QList<qreal> range() const
    {
        QList<qreal> out;
        for (QAbstractAxis *a : chart()->axes()) {
            if (auto *v = qobject_cast<QValueAxis *>(a))
                out << v->min() << v->max();
            else if (auto *d = qobject_cast<QDateTimeAxis *>(a))
                out << d->min().toMSecsSinceEpoch() << d->max().toMSecsSinceEpoch();
        }
        return out;
    }
    QList<qreal> shown_;
};

} // namespace

// The chart, its axes and the view that zooms it.
void BusTrend::build_chart()
{
    // Runs before the layout is built, which needs cht_trend. The chart is made without a parent
    // because the view made below takes ownership of it.
    chart_ = new QChart;
    chart_->setObjectName(QStringLiteral("chart"));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    x_ = new QDateTimeAxis(chart_);
    x_->setFormat(QStringLiteral("HH:mm:ss"));
    x_->setTitleText(QStringLiteral("Time"));
    y_ = new QValueAxis(chart_);
    y_->setLabelFormat(QStringLiteral("%g"));
    chart_->addAxis(x_, Qt::AlignBottom);
    chart_->addAxis(y_, Qt::AlignLeft);
    // An empty series holds both axes from the start: an axis laid out
    // while no series used it stays hidden after one does.
    auto *anchor = new QLineSeries(chart_);
    chart_->addSeries(anchor);
    anchor->attachAxis(x_);
    anchor->attachAxis(y_);
    // The anchor is not in lines_ and has no name, so its legend entry would be an empty one.
    for (QLegendMarker *marker : chart_->legend()->markers(anchor))
        marker->setVisible(false);
    auto *view = new TrendView(chart_, this);
    view->setRubberBand(QChartView::RectangleRubberBand);
    view->setRenderHint(QPainter::Antialiasing);
    view->on_zoom = [this] { set_zoomed(); };
    view->setToolTip(QStringLiteral("Drag to zoom in, wheel to zoom, right click to zoom out"));
    cht_trend = view;
    cht_trend->setObjectName(QStringLiteral("cht_trend"));
    // Small enough that the rows above can take most of a laptop's screen.
    cht_trend->setMinimumSize(360, 140);
}

BusTrend::BusTrend(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("trend"));
    lst_trend = new QTreeWidget(this);
    lst_trend->setObjectName(QStringLiteral("lst_trend"));
    lst_trend->setHeaderLabel(QStringLiteral("Values"));
    lst_trend->setToolTip(QStringLiteral("Tick the values to draw"));
    lst_trend->setMinimumWidth(lst_trend->fontMetrics().horizontalAdvance(QStringLiteral("input_float [°C] ")) + 70);

    build_chart();

    lbl_minuti = make_label(this, QStringLiteral("lbl_minuti"), QStringLiteral("Minutes"));
    txt_minuti = make_field(this, QStringLiteral("txt_minuti"), QStringLiteral("The minutes the trend shows (1 to 1440)"),
                            QString::number(default_minutes));
    txt_minuti->setFixedWidth(txt_minuti->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    lbl_minuti->setBuddy(txt_minuti);
    cmd_pausa = make_button(this, QStringLiteral("cmd_pausa"), QStringLiteral("Pause"),
                            QStringLiteral("Hold the view still (the readings go on being kept)"));
    cmd_zoom = make_button(this, QStringLiteral("cmd_zoom"), QStringLiteral("Reset zoom"),
                           QStringLiteral("Back to the last minutes, scrolling"));
    cmd_png = make_button(this, QStringLiteral("cmd_png"), QStringLiteral("Save PNG..."),
                          QStringLiteral("Save the chart as a picture"));

    auto *bar = new QHBoxLayout;
    bar->addWidget(lbl_minuti);
    bar->addWidget(txt_minuti);
    bar->addSpacing(8);
    bar->addWidget(cmd_pausa);
    bar->addWidget(cmd_zoom);
    bar->addStretch(1);
    bar->addWidget(cmd_png);
    auto *right = new QVBoxLayout;
    right->addLayout(bar);
    right->addWidget(cht_trend, 1);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(lst_trend);
    outer->addLayout(right, 1);

    refresh_timer_ = new QTimer(this);
    // Single shot, started by the first reading after a redraw: readings that come within the
    // interval share one redraw.
    refresh_timer_->setSingleShot(true);
    refresh_timer_->setInterval(refresh_ms);
    connect(refresh_timer_, &QTimer::timeout, this, &BusTrend::refresh);
    // itemChanged also fires when code sets a tick, which is why set_choices and choose block the
    // tree's signals while they do so.
    connect(lst_trend, &QTreeWidget::itemChanged, this, &BusTrend::ticked);
    connect(cmd_pausa, &QPushButton::clicked, this, &BusTrend::cmd_pausa_Click);
    connect(cmd_zoom, &QPushButton::clicked, this, &BusTrend::cmd_zoom_Click);
    connect(cmd_png, &QPushButton::clicked, this, &BusTrend::cmd_png_Click);
    connect(txt_minuti, &QLineEdit::editingFinished, this, &BusTrend::refresh);
    // Must come after the field, the axes and the timer are made, as refresh uses all three.
    refresh(); // the last minutes up to now, before any reading

    // cmd_png_Click asks for the path through this function object, and an empty answer means that
    // nothing is saved.
    choose_file = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save the trend"), QDir::home().filePath(QStringLiteral("trend.png")),
                                            QStringLiteral("PNG pictures (*.png)"));
    };
}

BusTrend::~BusTrend() = default;

// Reads the field each time and leaves its text as typed: "0" counts as 1, "5000" as 1440, and
// "abc" as the default 10.
int BusTrend::minutes() const
{
    bool ok = false;
    const int m = txt_minuti->text().trimmed().toInt(&ok);
    return ok ? std::clamp(m, 1, longest_minutes) : default_minutes;
}

// Rebuilds the tree for a new list of values. Lines are kept by key, so a value still offered
// keeps its tick, its points and its series; only its name and unit are renewed.
void BusTrend::set_choices(const QList<TrendChoice> &choices)
{
    // An equal list leaves the tree alone, with its selection and scroll position.
    if (choices == choices_)
        return;
    // Ticks and open groups are noted before clear() destroys the items that hold them.
    const QStringList was = chosen();
    QStringList open;
    for (int i = 0; i < lst_trend->topLevelItemCount(); ++i)
        if (lst_trend->topLevelItem(i)->isExpanded())
            open << lst_trend->topLevelItem(i)->text(0);
    choices_ = choices;
    // Without this, each setCheckState below would reach ticked and choose while the tree is half
    // built.
    QSignalBlocker block(lst_trend);
    lst_trend->clear();
    QStringList offered;
    QTreeWidgetItem *group = nullptr;
    for (const TrendChoice &c : choices) {
        // A heading is made whenever the group differs from the one before, so values of one group
        // must stand together in the list; otherwise the heading appears twice.
        if (!group || group->text(0) != c.group) {
            group = new QTreeWidgetItem(lst_trend, {c.group});
            // Enabled but not checkable: a heading only opens and closes.
            group->setFlags(Qt::ItemIsEnabled);
            group->setExpanded(open.contains(c.group));
        }
        auto *item = new QTreeWidgetItem(group, {c.label});
        item->setData(0, Qt::UserRole, c.key);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(0, was.contains(c.key) ? Qt::Checked : Qt::Unchecked);
        if (was.contains(c.key))
            group->setExpanded(true);
        offered << c.key;
        if (auto it = lines_.find(c.key); it != lines_.end()) {
            it->series->setName(c.name());
            it->unit = c.unit;
        }
    }
    // A value no longer offered (its module was removed) goes from the chart.
    for (const QString &key : was)
        if (!offered.contains(key))
            choose(key, false);
    // A unit may have changed while the set of lines stayed the same, a case in which choose has
    // not run.
    assign_axes();
    refresh();
}

QStringList BusTrend::chosen() const
{
    // A value is chosen exactly while it has a line; the ticks in the tree only mirror that.
    return lines_.keys();
}

void BusTrend::ticked(QTreeWidgetItem *item)
{
    // Headings have no parent and carry no key, so a change to one is ignored.
    if (item->parent())
        choose(item->data(0, Qt::UserRole).toString(), item->checkState(0) == Qt::Checked);
}

// Adds or removes the line of a value, whether the user ticked it or code asks for it. The tree is
// first brought into step, then the line is made or dropped. A key that is not offered still gets
// a line, named by the key and without a unit.
void BusTrend::choose(const QString &key, bool on)
{
    for (int g = 0; g < lst_trend->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = lst_trend->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem *item = group->child(i);
            if (item->data(0, Qt::UserRole).toString() == key && (item->checkState(0) == Qt::Checked) != on) {
                // Setting the tick would otherwise call this method again through ticked.
                QSignalBlocker block(lst_trend);
                item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
                group->setExpanded(group->isExpanded() || on);
            }
        }
    }
    // Already as wanted, for instance when a tick repeats an earlier call. This also keeps a
    // second series from being made for one key.
    if (on == lines_.contains(key))
        return;
    if (!on) {
        Line line = lines_.take(key);
        chart_->removeSeries(line.series);
        // removeSeries hands the series back to the caller, so it has to be deleted here. The kept
        // points go with the line, so a value ticked again starts empty.
        delete line.series;
        assign_axes();
        refresh();
        return;
    }
    QString label = key;
    for (const TrendChoice &c : std::as_const(choices_))
        if (c.key == key)
            label = c.name();
    Line line;
    line.series = new QLineSeries(chart_);
    line.series->setName(label);
    line.unit = unit_of(key);
    chart_->addSeries(line.series);
    // Only the time axis is attached here; assign_axes finds or makes the value axis for the unit.
    line.series->attachAxis(x_);
    lines_.insert(key, line);
    assign_axes();
    refresh();
}

QString BusTrend::unit_of(const QString &key) const
{
    for (const TrendChoice &c : choices_)
        if (c.key == key)
            return c.unit;
    return {};
}

// Gives each unit in use one value axis: the first takes y_, unit i takes more_y_[i - 1]. With °C,
// V and A drawn, °C is on y_ at the left, V on a new axis at the right and A on another at the
// left. Missing axes are made first, then the series are moved, and only then are surplus axes
// removed.
void BusTrend::assign_axes()
{
    // The units in the order their values are offered.
    QStringList units;
    for (const TrendChoice &c : std::as_const(choices_))
        if (lines_.contains(c.key) && !units.contains(c.unit))
            units << c.unit;
    // Lines whose value is not among the choices add their units last.
    for (const Line &line : std::as_const(lines_))
        if (!units.contains(line.unit))
            units << line.unit;
    while (more_y_.size() < units.size() - 1) {
        auto *axis = new QValueAxis(chart_);
        axis->setLabelFormat(QStringLiteral("%g"));
        chart_->addAxis(axis, more_y_.size() % 2 == 0 ? Qt::AlignRight : Qt::AlignLeft);
        more_y_ << axis;
    }
    const auto axis_for = [&](const QString &unit) {
        const qsizetype i = units.indexOf(unit);
        // Index 0 is the first unit and takes the fixed axis; a unit not found (-1) would take it
        // too.
        return i <= 0 ? y_ : more_y_[i - 1];
    };
    for (Line &line : lines_) {
        QValueAxis *want = axis_for(line.unit);
        // The old value axis is detached first, so a series is scaled by one value axis only and
        // axis_of has a single answer.
        for (QAbstractAxis *a : line.series->attachedAxes())
            if (a != x_ && a != want)
                line.series->detachAxis(a);
        if (!line.series->attachedAxes().contains(want))
            line.series->attachAxis(want);
    }
    // By now no series uses the axes at the end. The lower bound of 0 matters when nothing is
    // drawn: units.size() - 1 is then -1, and the loop would try to take from an empty list.
    while (more_y_.size() > std::max<qsizetype>(0, units.size() - 1)) {
        QValueAxis *axis = more_y_.takeLast();
        // removeAxis passes ownership to the caller, hence the delete.
        chart_->removeAxis(axis);
        delete axis;
    }
    y_->setTitleText(units.value(0));
    for (qsizetype i = 0; i < more_y_.size(); ++i)
        more_y_[i]->setTitleText(units[i + 1]);
}

// Mirrors the sides chosen in assign_axes: even places were put on the right and follow y_, odd
// ones on the left and go before it. Three extra axes give the order 1, y_, 0, 2.
QList<QValueAxis *> BusTrend::value_axes() const
{
    QList<QValueAxis *> out{y_};
    for (qsizetype i = 0; i < more_y_.size(); ++i) {
        if (i % 2 == 0)
            out << more_y_[i];
        else
            out.prepend(more_y_[i]);
    }
    return out;
}

QValueAxis *BusTrend::axis_of(const QString &key) const
{
    const auto it = lines_.find(key);
    if (it == lines_.end())
        return nullptr;
    // The time axis is attached too, but it is no QValueAxis, so the cast skips it.
    for (QAbstractAxis *a : it->series->attachedAxes())
        if (auto *v = qobject_cast<QValueAxis *>(a))
            return v;
    return nullptr;
}

// Takes in one reading. Readings of values that are not chosen are dropped, so a line starts with
// the first reading after its tick. The series itself is left to refresh; here the point is only
// kept and the line marked.
void BusTrend::add(const QString &key, const QDateTime &at, double value)
{
    auto it = lines_.find(key);
    if (it == lines_.end())
        return;
    const qint64 t = at.toMSecsSinceEpoch();
    it->points << QPointF(static_cast<qreal>(t), value);
    it->dirty = true;
    // The maximum, so a reading with an earlier time does not move the right edge back.
    newest_ms_ = std::max(newest_ms_, t);
    // A running timer is not restarted: readings arriving faster than the interval would otherwise
    // put off the redraw without end.
    if (!refresh_timer_->isActive())
        refresh_timer_->start();
}

// The points kept, including those that refresh has not yet passed to the series.
QList<QPointF> BusTrend::points(const QString &key) const
{
    const auto it = lines_.find(key);
    return it == lines_.end() ? QList<QPointF>{} : it->points;
}

std::pair<qint64, qint64> BusTrend::shown_range() const
{
    return {x_->min().toMSecsSinceEpoch(), x_->max().toMSecsSinceEpoch()};
}

// Cuts each line at the front. The search stops at the first point that is new enough, so it
// counts on points being in order of time.
void BusTrend::drop_old(qint64 keep_from)
{
    for (Line &line : lines_) {
        qsizetype old = 0;
        while (old < line.points.size() && line.points[old].x() < keep_from)
            ++old;
        // Whichever cut is larger wins: 200,500 points with none too old lose the first 500. For a
        // short line the difference is negative and has no effect.
        old = std::max(old, line.points.size() - most_points);
        if (old > 0) {
            line.points.remove(0, old);
            line.dirty = true;
        }
    }
}

// Brings the chart up to date: drops old points, hands changed lines to their series and, unless
// the view stands still, moves the time axis and fits the value axes.
void BusTrend::refresh()
{
    // A direct call does the work of a pending timeout, so that one is cancelled.
    refresh_timer_->stop();
    // The right edge is the newest reading, not the clock, so the curve stays put when readings
    // stop. The clock serves only until the first one.
    const qint64 right = newest_ms_ ? newest_ms_ : QDateTime::currentMSecsSinceEpoch();
    const qint64 left = right - minutes() * minute_ms;
    // A still view keeps what it shows; a moving one what the minutes hold.
    drop_old(paused_ || zoomed_ ? std::min(left, frozen_from_) : left);
    // A line without new or dropped points is skipped. The others are replaced whole, which costs
    // one chart update instead of one for each point.
    for (Line &line : lines_) {
        if (!std::exchange(line.dirty, false))
            continue;
        line.series->replace(line.points);
    }
    // A still view gets its new points all the same; only the axes are left as they are.
    if (paused_ || zoomed_)
        return;
    x_->setRange(QDateTime::fromMSecsSinceEpoch(left), QDateTime::fromMSecsSinceEpoch(right));
    fit_axis(y_, left);
    for (QValueAxis *axis : std::as_const(more_y_))
        fit_axis(axis, left);
}

void BusTrend::fit_axis(QValueAxis *axis, qint64 left)
{
    // The range of the values drawn against it, from the left edge on.
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const Line &line : std::as_const(lines_)) {
        if (!line.series->attachedAxes().contains(axis))
            continue;
        // Points left of the edge may still be kept, and must not stretch the scale.
        for (const QPointF &p : line.points)
            if (p.x() >= left) {
                lo = std::min(lo, p.y());
                hi = std::max(hi, p.y());
            }
    }
    // No point was found: lo is still infinite, which is no usable range for an axis.
    if (!std::isfinite(lo)) {
        axis->setRange(0, 1);
        return;
    }
    // Five percent of the span on both sides: 10 to 30 is drawn from 9 to 31. A flat line has no
    // span, so its own size is used, at least 1: a steady 400 gives 380 to 420, a steady 0 gives
    // -1 to 1.
    const double pad = hi > lo ? (hi - lo) * 0.05 : std::max(1.0, std::fabs(hi) * 0.05);
    axis->setRange(lo - pad, hi + pad);
    // Rounds the ends and ticks to even steps. A flat line is left out and stays in the middle.
    if (hi > lo)
        axis->applyNiceNumbers();
}

// frozen_from_ is set only on the step from a moving view to a still one; refresh uses it to
// decide how far back points must be kept.
void BusTrend::set_zoomed()
{
    if (!zoomed_ && !paused_)
        frozen_from_ = x_->min().toMSecsSinceEpoch();
    zoomed_ = true;
}

void BusTrend::cmd_pausa_Click()
{
    if (!paused_) {
        // Draws the readings that still wait for the timer, so the view is held at its latest
        // state and the edge noted below is the one shown.
        refresh();
        if (!zoomed_)
            frozen_from_ = x_->min().toMSecsSinceEpoch();
    }
    paused_ = !paused_;
    cmd_pausa->setText(paused_ ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    // The view catches up at once. If it is also zoomed it stays still until the zoom is reset.
    if (!paused_)
        refresh();
}

void BusTrend::cmd_zoom_Click()
{
    chart_->zoomReset();
    // Cleared before refresh, which would otherwise leave the axes alone. A paused view stays
    // paused and only loses its zoom.
    zoomed_ = false;
    refresh();
}

// Returns nothing on success, or a text ready to show. The picture is encoded in memory first, so
// a failure there happens before the target file is opened.
std::optional<QString> BusTrend::save_png(const QString &path) const
{
    const QString failed = QStringLiteral("The trend could not be saved to %1").arg(QDir::toNativeSeparators(path));
    // Asked before the picture is made, so a bad target is reported with its own reason.
    if (const auto why = util::check_output_target(path))
        return QStringLiteral("%1: %2").arg(failed, *why);
    // A picture of the widget as it stands, at its present size and zoom.
    const QPixmap picture = cht_trend->grab();
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&png, "PNG"))
        return failed;
    if (const auto why = util::write_file(path, png.data()))
        return QStringLiteral("%1: %2").arg(failed, *why);
    return std::nullopt;
}

void BusTrend::cmd_png_Click()
{
    // The picture then includes readings still waiting for the timer.
    refresh();
    QString path = choose_file();
    if (path.isEmpty())
        return;
    // A name without a suffix gets one: "trend" becomes "trend.png". Another suffix is kept, but
    // the content is PNG in any case.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    if (const auto why = save_png(path))
        msgbox(*why, MsgButtons::Ok, MsgIcon::Critical);
}

} // namespace relvo
