#pragma once

#include <QBoxLayout>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace veltro {

// Keeps one row widget per id in a box layout, in the order of the ids: the widget of a kept id
// stays the same object (focus, edits and drags in it survive), new ids get a new row, rows of
// removed ids are destroyed, the rest are moved into place. Rows sit at the start of the layout.
// A new row in a shown list is shown at once (not at the next turn of the event loop), so the focus
// can go to it in the same showing.
template <typename Id>
class RowReconciler {
public:
    using Factory = std::function<QWidget*(const Id&)>;

    RowReconciler(QBoxLayout* layout, Factory make) : layout_(layout), make_(std::move(make)) {}

    void reconcile(const std::vector<Id>& ids) {
        std::map<Id, QPointer<QWidget>> next;
        for (const auto& id : ids) {
            if (next.count(id) != 0) continue;  // a repeated id keeps its first place
            auto it = rows_.find(id);
            if (it != rows_.end() && it->second) {
                next.emplace(id, it->second);
                rows_.erase(it);
            } else {
                next.emplace(id, QPointer<QWidget>(make_(id)));
            }
        }
        for (auto& [id, widget] : rows_) {
            if (!widget) continue;
            layout_->removeWidget(widget);
            widget->hide();
            widget->deleteLater();
        }
        rows_ = std::move(next);
        order_.clear();
        int index = 0;
        for (const auto& id : ids) {
            QWidget* w = rows_[id];
            if (w == nullptr || std::find(order_.begin(), order_.end(), id) != order_.end()) continue;
            order_.push_back(id);
            if (layout_->indexOf(w) != index) {
                layout_->removeWidget(w);
                layout_->insertWidget(index, w);
            }
            const QWidget* list = layout_->parentWidget();
            const bool hiddenByItsMaker = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
            if (list != nullptr && list->isVisible() && !w->isVisible() && !hiddenByItsMaker) w->show();
            ++index;
        }
    }

    QWidget* row(const Id& id) const {
        auto it = rows_.find(id);
        return it == rows_.end() ? nullptr : it->second.data();
    }
    const std::vector<Id>& order() const { return order_; }

private:
    QBoxLayout* layout_;
    Factory make_;
    std::map<Id, QPointer<QWidget>> rows_;
    std::vector<Id> order_;
};

}  // namespace veltro
