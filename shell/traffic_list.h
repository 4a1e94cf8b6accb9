// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The communication window's traffic list (List1): a line an exchange, drawn
// from cached layouts, laid out again only when its updates come back on.

#include <QApplication>
#include <QCache>
#include <QListWidget>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace relvo {

// Draws a List1 line from a cached layout: polling adds a line and scrolls
// the whole list on every exchange, and laying the visible lines out again
// each time was most of what a poll cost. Only the lines in view are drawn,
// so only the most recently drawn are kept: a poll whose replies change on
// every pass would otherwise fill the cache with layouts (some 4 KiB each)
// of lines long scrolled away.
class TrafficLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = std::exchange(opt.text, QString());
        const QWidget *view = option.widget;
        QStyle *style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, view); // background, focus
        const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
        painter->save();
        painter->setClipRect(r);
        painter->setFont(opt.font);
        const bool selected = opt.state & QStyle::State_Selected;
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
                                          selected ? QPalette::HighlightedText : QPalette::Text));
        const QStaticText &line = *layout(text, opt.font);
        const int y = r.top() + (r.height() - qRound(line.size().height())) / 2;
        painter->drawStaticText(r.left() + text_margin, y, line);
        painter->restore();
    }

private:
    static constexpr int text_margin = 2;
    // Several screens of lines in view: a tall window, a scroll back.
    static constexpr int cached_lines = 160;

    const QStaticText *layout(const QString &text, const QFont &font) const
    {
        if (font != font_) {
            cache_.clear();
            font_ = font;
        }
        if (const QStaticText *line = cache_.object(text))
            return line;
        auto *line = new QStaticText(text);
        line->setTextFormat(Qt::PlainText);
        line->setPerformanceHint(QStaticText::AggressiveCaching);
        line->prepare(QTransform(), font);
        cache_.insert(text, line); // the least recently drawn goes past the limit
        return line;
    }

    mutable QCache<QString, QStaticText> cache_{cached_lines};
    mutable QFont font_;
};

// The traffic list. While its updates are off (polling adds lines faster
// than they are shown) it also leaves their layout for when they come back
// on: Qt lays the whole list out again after every line added or removed.
class TrafficList : public QListWidget {
public:
    using QListWidget::QListWidget;

    void doItemsLayout() override
    {
        if (!updatesEnabled()) {
            layout_pending_ = true;
            return;
        }
        layout_pending_ = false;
        QListWidget::doItemsLayout();
    }
    // Updates back on, with the layout left meanwhile.
    void catch_up()
    {
        setUpdatesEnabled(true);
        if (layout_pending_)
            doItemsLayout();
    }

private:
    bool layout_pending_ = false;
};

} // namespace relvo
