#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QObject>
#include <QStringList>
#include <QWidget>

// Accessibility checks of the Qt window tests: what a screen reader would announce as a bare
// "button" or "slider". Works on the offscreen platform: the interfaces come from Qt's widget
// factories, not from the platform bridge.

// Roles a screen reader lets the user act on or move into; each needs a name of its own.
inline bool IsInteractiveRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::EditableText:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
        return true;
    default:
        return false;
    }
}

// "objectName (class, role)" of an interface, for failure messages.
inline QString DescribeAccessible(QAccessibleInterface* iface) {
    QObject* object = iface->object();
    QString name = object != nullptr ? object->objectName() : QString();
    if (name.isEmpty() && object != nullptr && object->parent() != nullptr) {
        name = "child of " + object->parent()->objectName();
    }
    const char* className = object != nullptr ? object->metaObject()->className() : "item";
    return QString("%1 (%2, role 0x%3)")
        .arg(name, className, QString::number(static_cast<int>(iface->role()), 16));
}

namespace accessibility_detail {

inline void CollectUnnamed(QAccessibleInterface* iface, int depth, QStringList& unnamed) {
    // Deeper than any window of ours: a cycle in a custom interface, not a real tree.
    constexpr int kMaxDepth = 64;
    if (iface == nullptr || !iface->isValid() || depth > kMaxDepth) {
        return;
    }
    const QAccessible::State state = iface->state();
    // Controls shown later (Pause while stopped, a progress box) count too: whatever the user
    // can reach at some point needs a name. Focusable custom widgets of no known role count as
    // controls.
    const bool interactive = IsInteractiveRole(iface->role()) ||
                             (state.focusable && iface->role() == QAccessible::Client && depth > 0);
    if (interactive && iface->text(QAccessible::Name).trimmed().isEmpty()) {
        unnamed << DescribeAccessible(iface);
    }
    const int count = iface->childCount();
    for (int i = 0; i < count; ++i) {
        CollectUnnamed(iface->child(i), depth + 1, unnamed);
    }
}

} // namespace accessibility_detail

// The controls of a window (and of its menu bar and item views) whose accessible name is empty,
// one description each; empty when every control is named.
inline QStringList UnnamedControls(QWidget* window) {
    QStringList unnamed;
    accessibility_detail::CollectUnnamed(QAccessible::queryAccessibleInterface(window), 0, unnamed);
    return unnamed;
}

// The accessible name a screen reader reads for a widget.
inline QString AccessibleName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}
