// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The trend of the bus overview: the values the user ticks (in a list of
// the modules, each with its values) drawn over time
// (Qt Charts), the last N minutes scrolling with the newest reading at the
// right edge. Pause holds the view still; a rubber band (left drag) or the
// mouse wheel zooms, a right click zooms out, and the view stays where the
// user put it until Reset zoom; Save PNG... writes the chart as a picture.
//
// Only the ticked values are kept, for as long as the view can show them;
// the chart is drawn again at most twice a second, whatever the poll's pace.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineEdit;
class QLineSeries;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;
class QTimer;
class QValueAxis;

namespace relvo {

// A value that can be drawn: its key ("39 ch0.input"), the module it is
// listed under ("39 539"), its label there ("ch0.input [°C]") and its unit
// ("°C"; empty for a count or a flag). The values of one unit share a value
// axis titled with it.
struct TrendChoice {
    QString key;
    QString group;
    QString label;
    QString unit;
    bool operator==(const TrendChoice &o) const = default;
    // "39 539 ch0.input [°C]"
    QString name() const { return group + QLatin1Char(' ') + label; }
};

class BusTrend : public QWidget {
    Q_OBJECT
public:
    explicit BusTrend(QWidget *parent = nullptr);
    ~BusTrend() override;

    // The values offered; those ticked before stay ticked while offered.
    void set_choices(const QList<TrendChoice> &choices);
    const QList<TrendChoice> &choices() const { return choices_; }
    void choose(const QString &key, bool on);
    QStringList chosen() const;

    // A reading; kept only when its value is ticked.
    void add(const QString &key, const QDateTime &at, double value);
    // Draws what came since the last time (a timer does it; tests call it).
    void refresh();

    // The minutes the view shows (the box), 1 to 1440.
    int minutes() const;
    bool paused() const { return paused_; }
    bool zoomed() const { return zoomed_; }
    // The points of a ticked value as drawn (x: ms since the epoch).
    QList<QPointF> points(const QString &key) const;
    // The value axes, left to right as laid out: one per unit drawn, each
    // titled with its unit; one untitled while nothing is drawn.
    QList<QValueAxis *> value_axes() const;
    // The value axis a ticked value is drawn against; null when not ticked.
    QValueAxis *axis_of(const QString &key) const;
    // The time range shown, in ms since the epoch.
    std::pair<qint64, qint64> shown_range() const;

    void cmd_pausa_Click();
    void cmd_zoom_Click();
    void cmd_png_Click();
    // The chart as a PNG file; why not otherwise.
    std::optional<QString> save_png(const QString &path) const;
    // Asks for the file of Save PNG... (empty: cancelled). Tests replace it.
    std::function<QString()> choose_file;

    QTreeWidget *lst_trend;
    QChartView *cht_trend;
    QLabel *lbl_minuti;
    QLineEdit *txt_minuti;
    QPushButton *cmd_pausa;
    QPushButton *cmd_zoom;
    QPushButton *cmd_png;

private:
    struct Line {
        QLineSeries *series = nullptr;
        QString unit;
        QList<QPointF> points;
        bool dirty = false;
    };
    void ticked(QTreeWidgetItem *item);
    void build_chart();
    void set_zoomed();
    void drop_old(qint64 keep_from);
    // One value axis per unit drawn, each line on its unit's.
    void assign_axes();
    void fit_axis(QValueAxis *axis, qint64 left);
    QString unit_of(const QString &key) const;

    QChart *chart_;
    QDateTimeAxis *x_;
    QValueAxis *y_;              // the first unit's, on the left
    QList<QValueAxis *> more_y_; // a further unit's each, right and left in turn
    QList<TrendChoice> choices_;
    QHash<QString, Line> lines_;
    qint64 newest_ms_ = 0;   // the newest reading kept
    qint64 frozen_from_ = 0; // paused or zoomed: the view's left edge when it stopped moving
    bool paused_ = false;
    bool zoomed_ = false;
    QTimer *refresh_timer_;
};

} // namespace relvo
