#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "Platform/Async/ReadOnlyObservable.hpp"

class QLabel;
class QPushButton;

namespace veltro {

class RoleSymbol;

// The controller's error text on a row padded 10 all round: the orange warning symbol and the text
// (plain, wrapping, orange), then "Dismiss", which clears the text (and a notice behind it).
// Without an error, the controller's notice the same way with a green check mark and the text in
// the primary colour.
// Shown whenever the controller holds a text, the empty text included, and never on a timer.
// Main thread only.
class ErrorBanner final : public QWidget {
public:
    // What the banner shows, and the dismissal of both texts.
    struct Texts {
        ReadOnlyObservable<std::optional<std::string>>& error;
        ReadOnlyObservable<std::optional<std::string>>& notice;
        std::function<void()> dismiss;
    };
    explicit ErrorBanner(Texts texts, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void restyle();

    Texts texts_;
    RoleSymbol* symbol_;
    QLabel* text_;
    QPushButton* dismiss_;
    bool showsError_ = true;
};

}  // namespace veltro
