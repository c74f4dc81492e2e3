#pragma once

#include <QString>

#include "Views/Widgets/Kit/TintedPanel.hpp"

class QLabel;
class QShowEvent;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace veltro {

// A question asked in place in the view that asked it, on the yellow tint of the banners that warn:
// the question on top (a wrapped plain-text label named "question"), then what the deriving view
// adds to column(). Its parts are made alike by the helpers below. Main thread only.
class QuestionPanel : public TintedPanel {
public:
    // An answer: a button that Tab reaches and Return presses.
    static QPushButton* answerButton(const QString& name, const char* text);
    // A field for a profile's name, as long as a name may be.
    static QLineEdit* profileNameField(const QString& name);
    // A wrapped plain-text note under the field (why a name cannot be used), hidden at first.
    static QLabel* noteLabel(const QString& name);

protected:
    explicit QuestionPanel(QWidget* parent = nullptr);
    void showEvent(QShowEvent* event) override;

    QLabel* question() const { return question_; }
    QVBoxLayout* column() const { return column_; }

private:
    QLabel* question_;
    QVBoxLayout* column_;
};

}  // namespace veltro
