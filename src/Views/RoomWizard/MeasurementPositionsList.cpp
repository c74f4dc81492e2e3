/*
 * Shows the session's measured positions as rows under a header with their count. The data runs
 * one way: a change of the presenter's positions calls refresh, which matches the rows to the ids
 * and then writes each position into its row. Removing goes the other way, from a row's context
 * menu to the presenter, and the list itself drops no row until the positions change. Rows and
 * menus therefore hold an id, not a pointer to a position.
 */
#include "Views/RoomWizard/MeasurementPositionsList.hpp"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

#include "Measurement/Session/MeasurementPosition.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/ProfileRowMenu.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/RoomWizard/Core/RoomWizardCorrectionTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/Core/RoomWizardReviewTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {

namespace {

constexpr int kRowPaddingV = 4;

// The pointer goes into the given vector, so it holds only until the positions change; use it at
// once and do not store it.
const MeasurementPosition* findPosition(const std::vector<MeasurementPosition>& positions, const Uuid& id) {
    for (const MeasurementPosition& p : positions)
        if (p.id() == id) return &p;
    return nullptr;
}

// The time of day in the locale's short form, in local time.
QString shortTime(MeasurementPosition::TimePoint at) {
    // QDateTime counts milliseconds from the Unix epoch, so this relies on the time point's clock
    // starting there too.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::ShortFormat);
}

}  // namespace

// The labels are made without a parent and get this row as theirs when their layouts are joined to
// its own. The texts are left to setPosition at the end, so a new row and an updated one are
// filled the same way.
MeasurementPositionRow::MeasurementPositionRow(const MeasurementPosition& position, QWidget* parent)
    : QWidget(parent),
      label_(new ElidedLabel),
      time_(new RoleLabel(QString(), TextStyle::Caption2, ColorRole::Tertiary)),
      samples_(new RoleLabel(QString(), TextStyle::Caption2, ColorRole::Secondary)) {
    setObjectName(QStringLiteral("positionRow"));
    label_->setObjectName(QStringLiteral("positionLabel"));
    label_->setFont(ViewTheme::font(TextStyle::Caption, FontWeight::Medium));
    time_->setObjectName(QStringLiteral("positionTime"));
    samples_->setObjectName(QStringLiteral("positionSamples"));

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(roomwizard::kRowSpacing);
    texts->addWidget(label_);
    texts->addWidget(time_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(roomwizard::kListHeaderPaddingH, kRowPaddingV, roomwizard::kListHeaderPaddingH, kRowPaddingV);
    layout->addLayout(texts, 1);
    layout->addWidget(samples_, 0, Qt::AlignVCenter);
    // The sample count keeps its hinted width, so a narrow row takes the space from the label,
    // which can be cut.
    samples_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Makes the row emit customContextMenuRequested, which makeRow connects to the menu; without
    // this policy the signal does not come.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setPosition(position);
}

// Also called for rows that are kept, so whatever depends on the position has to be set here and
// not in the constructor. The tooltip holds the full label for when the row cuts it.
void MeasurementPositionRow::setPosition(const MeasurementPosition& position) {
    label_->setFullText(qtext(position.label()));
    setPlainToolTip(label_, qtext(position.label()));
    setPlainLabel(time_, shortTime(position.recordedAt()));
    setPlainLabel(samples_, qtext(roomwizard::sampleCountText(position.impulseResponse().samples().size())));
}

// The order matters at the end: the reconciler needs the rows' layout, and refresh needs the
// reconciler. The first refresh is called by hand to show the positions that exist before any
// change.
MeasurementPositionsList::MeasurementPositionsList(RoomWizardPresenter& wizard, std::function<void()> resetAll,
                                                   const roomwizard::RoomWizardTexts& texts, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      wizard_(wizard),
      count_(new RoleLabel(QString(), TextStyle::Caption, ColorRole::Tertiary)),
      scroll_(new QScrollArea),
      rowsLayout_(nullptr) {
    setObjectName(QStringLiteral("measurementPositionsList"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    count_->setObjectName(QStringLiteral("positionsCount"));

    auto* title = new RoleLabel(qtext(texts_.review.listTitle), TextStyle::Caption, ColorRole::Secondary);
    title->setObjectName(QStringLiteral("positionsTitle"));
    title->setFont(ViewTheme::font(TextStyle::Caption, FontWeight::Medium));
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("positionsHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(roomwizard::kListHeaderPaddingH, roomwizard::kListHeaderPaddingV,
                                     roomwizard::kListHeaderPaddingH, roomwizard::kListHeaderPaddingV);
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    headerLayout->addWidget(count_);
    // An empty function means no button, and `resetAll_` stays null. The test has to come before
    // the function is moved into the click handler.
    if (resetAll) {
        // Every step shows the list, so the results can be dropped from any of them.
        resetAll_ = new RoleSymbolButton(texts_.correction.resetAll, texts_.correction.resetSymbol, ColorRole::Red,
                                         ControlSize::Small, "positionsResetAllButton");
        resetAll_->setAccessibleName(qtext(texts_.correction.positionsResetAllName));
        markRemovingAction(resetAll_);
        connect(resetAll_, &QPushButton::clicked, this, [reset = std::move(resetAll)] { reset(); });
        headerLayout->addWidget(resetAll_, 0, Qt::AlignVCenter);
    }

    auto* rowsHost = new QWidget;
    rowsHost->setObjectName(QStringLiteral("positionRows"));
    rowsLayout_ = new QVBoxLayout(rowsHost);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // Takes the height the rows leave over, so a few rows keep their own height instead of
    // spreading over the viewport.
    rowsLayout_->addStretch(1);
    scroll_->setObjectName(QStringLiteral("positionsScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Makes the rows as wide as the viewport when their minimum allows it, which matters because
    // there is no horizontal scroll bar to reach what lies beyond.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(rowsHost);
    scroll_->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns the background filling of its widget on; set earlier,
    // it would be undone.
    rowsHost->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(new DividerLine);
    layout->addWidget(scroll_, 1);

    rows_ = std::make_unique<RowReconciler<Uuid>>(rowsLayout_, [this](const Uuid& id) { return makeRow(id); });
    watch(this, [this] { refresh(); }, wizard_.readings().positions.changed);
    refresh();
}

MeasurementPositionsList::~MeasurementPositionsList() = default;

QSize MeasurementPositionsList::sizeHint() const {
    return {QWidget::sizeHint().width(), roomwizard::kPositionsMaxHeight};
}

// The cast holds because makeRow, the reconciler's only source of rows, builds nothing but
// MeasurementPositionRow. A null stays null through it, and refresh tests for that.
MeasurementPositionRow* MeasurementPositionsList::row(const Uuid& id) const {
    return static_cast<MeasurementPositionRow*>(rows_->row(id));
}

// Builds the row for an id the reconciler has no row for yet. The position is looked up again by
// id, and an id no longer among the positions gives null.
QWidget* MeasurementPositionsList::makeRow(const Uuid& id) {
    const MeasurementPosition* position = findPosition(wizard_.readings().positions.get(), id);
    if (position == nullptr) return nullptr;
    auto* r = new MeasurementPositionRow(*position);
    // The id is captured by value, since the reference comes from a list that lives only as long
    // as one refresh. The row is the signal's sender, so its pointer is good whenever this runs.
    connect(r, &QWidget::customContextMenuRequested, this, [this, id, r](const QPoint& pos) {
        QMenu* menu = makeRowMenu(id, this);
        // popup returns while the menu is still open, so it cannot be deleted after the call; it
        // deletes itself on closing instead. Otherwise each opening would leave a menu behind as a
        // child of the list.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(r->mapToGlobal(pos));
    });
    return r;
}

QMenu* MeasurementPositionsList::makeRowMenu(const Uuid& id, QWidget* parent) {
    // The destructive item draws in red, as in the profiles list.
    auto* menu = new ProfileRowMenu(parent);
    QAction* remove = menu->addAction(qtext(texts_.review.remove));
    remove->setObjectName(QStringLiteral("removePosition"));
    remove->setProperty("destructive", true);
    markRemovingAction(remove);
    // Removes by id and not by row number, so the choice still means the same position if the list
    // changed while the menu was open.
    connect(remove, &QAction::triggered, this, [this, id] { wizard_.removePosition(id); });
    return menu;
}

void MeasurementPositionsList::refresh() {
    const std::vector<MeasurementPosition>& positions = wizard_.readings().positions.get();
    setPlainLabel(count_, qtext(roomwizard::positionCountText(positions.size())));
    std::vector<Uuid> ids;
    ids.reserve(positions.size());
    for (const MeasurementPosition& p : positions) ids.push_back(p.id());
    rows_->reconcile(ids);
    // Reconciling goes by id alone, so a kept row would go on showing an old label or time. Each
    // row is therefore given its position again, which for a new row just repeats the same texts.
    for (const MeasurementPosition& p : positions)
        if (MeasurementPositionRow* r = row(p.id())) r->setPosition(p);
}

}  // namespace veltro
