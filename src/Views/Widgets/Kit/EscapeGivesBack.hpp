#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QEvent;
class QLineEdit;

namespace veltro {

// Escape in a text field that stores what is typed (at each key or when the field is left) gives
// back the text the field held when the focus came to it (or the model last set), and stores that again: as a knob's typed
// entry, Escape leaves the stored value as it was. The key goes no further then. With the text
// unchanged, Escape goes on to the field's window (a sheet closes).
class EscapeGivesBack final : public QObject {
public:
    // Property set on every field served, for the tests that look for fields without it.
    static constexpr const char* kMark = "escapeGivesBack";
    using StoreBack = std::function<void(const QString&)>;

    // `storeBack` writes the given-back text where typing stored it; empty for a field that stores
    // only when it is left (it then finds the text unmodified and stores nothing).
    static void serve(QLineEdit* field, StoreBack storeBack = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EscapeGivesBack(QLineEdit* field, StoreBack storeBack);

    QLineEdit* field_;
    StoreBack storeBack_;
    QString atFocus_;
};

}  // namespace veltro
