#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

class QAbstractItemView;

// The plain window of screen-reader mode (the "jaws" switch): the main window's controls and
// its menu bar are moved here, and this window stands in for the main window, which stays
// hidden until the program ends. Screen readers read it through the platform's standard widget
// accessibility. UI thread only.
class TfrmScreenreader final : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmScreenreader(QWidget* parent = nullptr);

    // Takes form's central widget (with every control on it) and its menu bar, hides form and
    // shows this window at form's place. True when at least one control moved.
    [[nodiscard]] bool Copy(QMainWindow& form);
    // The station list taken over from the main window (the last item view found), or null.
    [[nodiscard]] QAbstractItemView* View() const { return FView; }

protected:
    // Closing this window ends the program.
    void closeEvent(QCloseEvent* event) override;
    // Tab and Shift+Tab, from any control of the window, go to the station list.
    bool focusNextPrevChild(bool next) override;

private:
    // Once, a second after creation: a nudge of the height so that the moved controls are laid
    // out and painted again in their new window.
    void Timer1Timer();

    QPointer<QAbstractItemView> FView;
    QTimer Timer1;
};

// Switches to screen-reader mode: creates the one plain window and moves form's content into
// it. Nothing when the mode is already active. The window lives as long as form; form's own
// destruction ends the mode (there is no way back to the main window before that).
void StartScreenreaderMode(QMainWindow& form);
// True while the plain window exists. The layout commands stay disabled and the layout setter
// does nothing while this holds.
[[nodiscard]] bool IsScreenreaderMode();
// The plain window, or null outside screen-reader mode.
[[nodiscard]] TfrmScreenreader* Screenreader();
