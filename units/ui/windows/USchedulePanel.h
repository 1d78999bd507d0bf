#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <QWidget>

#include "player/UFavorites.h"
#include "player/UPlayerCommands.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class TAlarmPlayer;
class TSchedule;
struct TRecordingSchedule;

// The recorder window's part for scheduled recordings and the alarm: the list of schedules
// with an editor below it (station, start time, minutes, once / daily / weekdays), the messages
// of missed schedules, and the alarm's settings with Snooze and Stop. UI thread only; the
// schedule and alarm outlive the panel.
class TSchedulePanel final : public QWidget {
public:
    // stations: what the station boxes offer (favourites and history), read when they open.
    // changed: the alarm changed (the settings are saved). run: gives Snooze and Stop as the
    // player's commands.
    TSchedulePanel(TSchedule& schedule, TAlarmPlayer& alarm,
                   std::function<std::vector<TFavorite>()> stations, std::function<void()> changed,
                   std::function<void(TPlayerCommand)> run, QWidget* parent = nullptr);

    // Lists again what changed and shows the alarm's state (the window's refresh).
    void Refresh();

    // The editor's parts, for keyboard paths and tests.
    [[nodiscard]] QListWidget& List() { return *FList; }
    [[nodiscard]] QComboBox& Station() { return *FStation; }
    [[nodiscard]] QTimeEdit& Time() { return *FTime; }
    [[nodiscard]] QSpinBox& Minutes() { return *FMinutes; }
    [[nodiscard]] QComboBox& Repeat() { return *FRepeat; }
    [[nodiscard]] QDateEdit& Date() { return *FDate; }
    // Sunday first, as tm_wday counts.
    [[nodiscard]] QCheckBox& Day(int weekday) { return *FDays[static_cast<std::size_t>(weekday)]; }
    [[nodiscard]] QPushButton& AddButton() { return *FAdd; }
    [[nodiscard]] QPushButton& SaveButton() { return *FSave; }
    [[nodiscard]] QPushButton& DeleteButton() { return *FDelete; }
    [[nodiscard]] QLabel& Problem() { return *FProblem; }
    [[nodiscard]] QListWidget& Log() { return *FLog; }

    [[nodiscard]] QCheckBox& AlarmOn() { return *FAlarmOn; }
    [[nodiscard]] QTimeEdit& AlarmTime() { return *FAlarmTime; }
    [[nodiscard]] QCheckBox& AlarmDay(int weekday) {
        return *FAlarmDays[static_cast<std::size_t>(weekday)];
    }
    [[nodiscard]] QComboBox& AlarmStation() { return *FAlarmStation; }
    [[nodiscard]] QSpinBox& AlarmRamp() { return *FAlarmRamp; }
    [[nodiscard]] QSpinBox& AlarmVolume() { return *FAlarmVolume; }
    [[nodiscard]] QSpinBox& AlarmSnoozeMinutes() { return *FAlarmSnoozeMinutes; }
    [[nodiscard]] QPushButton& AlarmSet() { return *FAlarmSet; }
    [[nodiscard]] QPushButton& Snooze() { return *FSnooze; }
    [[nodiscard]] QPushButton& StopAlarm() { return *FStopAlarm; }
    [[nodiscard]] QLabel& AlarmState() { return *FAlarmState; }

private:
    void FillStations(QComboBox& box, const std::string& url);
    // The station a box names: a listed station, or a typed address.
    [[nodiscard]] TFavorite ChosenStation(const QComboBox& box) const;
    [[nodiscard]] TRecordingSchedule Edited() const;
    void ShowSchedule(int row);
    void AddSchedule();
    void SaveSchedule();
    void DeleteSchedule();
    void SetAlarm();
    void ShowAlarm();
    void UpdateRepeat();

    TSchedule& FSchedule;
    TAlarmPlayer& FAlarm;
    std::function<std::vector<TFavorite>()> FStations;
    std::function<void()> FChanged;
    std::function<void(TPlayerCommand)> FRun;
    std::vector<TFavorite> FOffered;
    std::size_t FListed = static_cast<std::size_t>(-1); // the version the list shows
    QListWidget* FList = nullptr;
    QComboBox* FStation = nullptr;
    QTimeEdit* FTime = nullptr;
    QSpinBox* FMinutes = nullptr;
    QComboBox* FRepeat = nullptr;
    QDateEdit* FDate = nullptr;
    std::array<QCheckBox*, 7> FDays{};
    QPushButton* FAdd = nullptr;
    QPushButton* FSave = nullptr;
    QPushButton* FDelete = nullptr;
    QLabel* FProblem = nullptr;
    QListWidget* FLog = nullptr;
    QCheckBox* FAlarmOn = nullptr;
    std::array<QCheckBox*, 7> FAlarmDays{};
    QTimeEdit* FAlarmTime = nullptr;
    QComboBox* FAlarmStation = nullptr;
    QSpinBox* FAlarmRamp = nullptr;
    QSpinBox* FAlarmVolume = nullptr;
    QSpinBox* FAlarmSnoozeMinutes = nullptr;
    QPushButton* FAlarmSet = nullptr;
    QPushButton* FSnooze = nullptr;
    QPushButton* FStopAlarm = nullptr;
    QLabel* FAlarmState = nullptr;
};
