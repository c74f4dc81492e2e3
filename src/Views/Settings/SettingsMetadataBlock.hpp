#pragma once

#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

#include "Models/NowPlayingMetadata.hpp"
#include "Views/Settings/Core/SettingsTexts.hpp"

class QLabel;
class QVBoxLayout;

namespace veltro {

class ElidedLabel;

// The Settings page's read-out of the last now-playing record: a heading, then one line per present,
// non-empty field (label in a fixed box, value cut with "…" when long). Hidden while there is no
// record; each record replaces the lines as a whole. Values are outside text, shown as plain text.
class SettingsMetadataBlock final : public QWidget {
    // Its page's texts.
    const settings::SettingsTexts& texts_;

public:
    explicit SettingsMetadataBlock(const settings::SettingsTexts& texts = settings::kSettingsTexts,
                                   QWidget* parent = nullptr);

    void showRecord(const std::optional<NowPlayingMetadata>& record);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Line {
        QLabel* label;
        ElidedLabel* value;
    };

    void restyle();

    QVBoxLayout* layout_ = nullptr;
    QLabel* heading_ = nullptr;
    std::vector<QWidget*> rows_;
    std::vector<Line> lines_;
};

}  // namespace veltro
