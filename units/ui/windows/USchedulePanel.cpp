/*
 * Builds and runs the panel for editing scheduled recordings and the alarm. The constructor lays
 * out two group boxes, connects each button and list signal to a private method, and ends by
 * syncing the repeat controls, the alarm fields and the list. Edits pass through Edited and
 * ChosenStation, which read the widgets into a TRecordingSchedule or TFavorite, and then go to
 * TSchedule's Add, Replace or Remove; alarm edits go to SetSettings and then the changed callback.
 * Refresh is the repeated step: it rebuilds the schedule list only when the schedule's version has
 * moved, rebuilds the log when it differs, and always redraws the alarm state.
 */
#include "ui/windows/USchedulePanel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/UUrl.h"
#include "player/UAlarmPlayer.h"
#include "player/USchedule.h"

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Indexed by weekday with Sunday as 0, the same order as the bits DayBits packs and the day arrays
// use.
constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// Seven boxes for the weekdays, Monday first as people read a week.
QHBoxLayout* DayRow(QWidget* parent, std::array<QCheckBox*, 7>& days, const QString& prefix) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // i runs from 1 to 7 and day = i % 7, so boxes are added Monday (1) through Saturday (6) and
    // then Sunday (7 % 7 = 0), while days[] stays indexed Sunday first.
    for (int i = 1; i <= 7; ++i) {
        const int day = i % 7;
        // The caption is the first three letters ("Mon"), and the object name is the prefix plus
        // the full name, e.g. "chkScheduleMonday".
        auto* box =
            new QCheckBox(QString(kDayNames[static_cast<std::size_t>(day)]).left(3), parent);
        box->setObjectName(prefix + kDayNames[static_cast<std::size_t>(day)]);
        box->setAccessibleName(kDayNames[static_cast<std::size_t>(day)]);
        days[static_cast<std::size_t>(day)] = box;
        row->addWidget(box);
    }
    return row;
}

// Bit d is set when weekday d is checked, Sunday being bit 0: Monday (d=1, 2) and Friday (d=5, 32)
// give 34. A result of 0 means no day is checked. Needs all seven boxes, so DayRow must have
// filled the array.
std::uint8_t DayBits(const std::array<QCheckBox*, 7>& days) {
    std::uint8_t bits = 0;
    for (std::size_t d = 0; d < days.size(); ++d) {
        if (days[d]->isChecked()) {
            bits = static_cast<std::uint8_t>(bits | (1U << d));
        }
    }
    return bits;
}

QTimeEdit* TimeBox(QWidget* parent, const char* name, const char* accessible) {
    auto* box = new QTimeEdit(parent);
    box->setObjectName(name);
    box->setAccessibleName(accessible);
    // Hours and minutes only, matching the Hour and Minute fields that Edited and SetAlarm read.
    box->setDisplayFormat("HH:mm");
    return box;
}

QSpinBox* NumberBox(QWidget* parent, const char* name, const char* accessible, int low, int high,
                    int value) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(accessible);
    // The range is set before the value, so a value outside low..high is clamped by QSpinBox.
    box->setRange(low, high);
    box->setValue(value);
    return box;
}

QComboBox* StationBox(QWidget* parent, const char* name, const char* accessible) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(accessible);
    // Editable with NoInsert: typed text never becomes a list item, which lets ChosenStation tell
    // a listed station from a typed address by comparing the text with the current item.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->setPlaceholderText("A favourite, or an address (http://\u2026)");
    box->lineEdit()->setAccessibleName(accessible);
    box->view()->setAccessibleName(accessible);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With AdjustToMinimumContentsLengthWithIcon the box is sized for 16 characters instead of
    // widening to the longest station name.
    box->setMinimumContentsLength(16);
    return box;
}

} // namespace

TSchedulePanel::TSchedulePanel(TSchedule& schedule, TAlarmPlayer& alarm,
                               std::function<std::vector<TFavorite>()> stations,
                               std::function<void()> changed,
                               std::function<void(TPlayerCommand)> run, QWidget* parent)
    : QWidget(parent), FSchedule(schedule), FAlarm(alarm), FStations(std::move(stations)),
      FChanged(std::move(changed)), FRun(std::move(run)) {
    setObjectName("pnlSchedules");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* recordings = new QGroupBox("Scheduled recordings", this);
    auto* recordingsLayout = new QVBoxLayout(recordings);
    FList = new QListWidget(recordings);
    FList->setObjectName("lbSchedules");
    FList->setAccessibleName("Scheduled recordings");
    FList->setMaximumHeight(90);
    FStation = StationBox(recordings, "cbScheduleStation", "Station to record");
    FTime = TimeBox(recordings, "edScheduleTime", "Start time");
    // One minute up to a whole day (1440), 60 by default.
    FMinutes = NumberBox(recordings, "spScheduleMinutes", "Minutes to record", 1, 24 * 60, 60);
    FMinutes->setSuffix(" min");
    FRepeat = new QComboBox(recordings);
    FRepeat->setObjectName("cbScheduleRepeat");
    FRepeat->setAccessibleName("Repeat");
    // The item order must follow TRepeat's values: Edited and UpdateRepeat cast the index to
    // TRepeat, and ShowSchedule casts back.
    FRepeat->addItems({"Once", "Daily", "On weekdays"});
    FRepeat->view()->setAccessibleName("Repeat");
    FDate = new QDateEdit(QDate::currentDate(), recordings);
    FDate->setObjectName("edScheduleDate");
    FDate->setAccessibleName("Date");
    FDate->setDisplayFormat("yyyy-MM-dd");
    FDate->setCalendarPopup(true);
    auto* when = new QHBoxLayout;
    when->addWidget(FTime);
    when->addWidget(FMinutes);
    when->addWidget(FRepeat);
    when->addWidget(FDate);
    FAdd = new QPushButton("Add", recordings);
    FAdd->setObjectName("btnAddSchedule");
    FAdd->setAccessibleName("Add the scheduled recording");
    FSave = new QPushButton("Save Changes", recordings);
    FSave->setObjectName("btnSaveSchedule");
    FSave->setAccessibleName("Save the changes of the chosen scheduled recording");
    FDelete = new QPushButton("Delete", recordings);
    FDelete->setObjectName("btnDeleteSchedule");
    FDelete->setAccessibleName("Delete the chosen scheduled recording");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FAdd);
    buttons->addWidget(FSave);
    buttons->addWidget(FDelete);
    // Stays hidden until Add or Save fails, and is hidden again on the next success.
    FProblem = new QLabel(recordings);
    FProblem->setObjectName("lblScheduleProblem");
    FProblem->setStyleSheet("QLabel { color: #A00000; }");
    FProblem->hide();
    FLog = new QListWidget(recordings);
    FLog->setObjectName("lbScheduleLog");
    FLog->setAccessibleName("Messages of the scheduled recordings");
    FLog->setMaximumHeight(50);
    recordingsLayout->addWidget(FList);
    recordingsLayout->addWidget(FStation);
    recordingsLayout->addLayout(when);
    recordingsLayout->addLayout(DayRow(recordings, FDays, "chkSchedule"));
    recordingsLayout->addLayout(buttons);
    recordingsLayout->addWidget(FProblem);
    recordingsLayout->addWidget(FLog);

    auto* wake = new QGroupBox("Alarm", this);
    auto* wakeLayout = new QVBoxLayout(wake);
    FAlarmOn = new QCheckBox("Wake me", wake);
    FAlarmOn->setObjectName("chkAlarm");
    FAlarmOn->setAccessibleName("Alarm on");
    FAlarmTime = TimeBox(wake, "edAlarmTime", "Alarm time");
    FAlarmStation = StationBox(wake, "cbAlarmStation", "Station to wake with");
    // Ramp 0 to 3600 seconds, volume 1 to 100 percent, snooze 1 to 120 minutes.
    FAlarmRamp = NumberBox(wake, "spAlarmRamp", "Seconds the volume rises over", 0, 3600, 60);
    FAlarmRamp->setSuffix(" s rise");
    FAlarmVolume = NumberBox(wake, "spAlarmVolume", "Alarm volume in percent", 1, 100, 80);
    FAlarmVolume->setSuffix(" %");
    FAlarmSnoozeMinutes = NumberBox(wake, "spAlarmSnooze", "Snooze minutes", 1, 120, 9);
    FAlarmSnoozeMinutes->setSuffix(" min snooze");
    auto* alarmRow = new QHBoxLayout;
    alarmRow->addWidget(FAlarmOn);
    alarmRow->addWidget(FAlarmTime);
    alarmRow->addWidget(FAlarmRamp);
    alarmRow->addWidget(FAlarmVolume);
    alarmRow->addWidget(FAlarmSnoozeMinutes);
    FAlarmSet = new QPushButton("Set Alarm", wake);
    FAlarmSet->setObjectName("btnSetAlarm");
    FAlarmSet->setAccessibleName("Set the alarm");
    FSnooze = new QPushButton("Snooze", wake);
    FSnooze->setObjectName("btnSnooze");
    FSnooze->setAccessibleName("Snooze the alarm");
    FStopAlarm = new QPushButton("Stop Alarm", wake);
    FStopAlarm->setObjectName("btnStopAlarm");
    FStopAlarm->setAccessibleName("Stop the alarm");
    FAlarmState = new QLabel(wake);
    FAlarmState->setObjectName("lblAlarmState");
    auto* alarmButtons = new QHBoxLayout;
    alarmButtons->addWidget(FAlarmState, 1);
    alarmButtons->addWidget(FAlarmSet);
    alarmButtons->addWidget(FSnooze);
    alarmButtons->addWidget(FStopAlarm);
    wakeLayout->addLayout(alarmRow);
    wakeLayout->addLayout(DayRow(wake, FAlarmDays, "chkAlarm"));
    wakeLayout->addWidget(FAlarmStation);
    wakeLayout->addLayout(alarmButtons);

    layout->addWidget(recordings);
    layout->addWidget(wake);

    // Fills the schedule's box with no station chosen, so its edit text starts empty; ShowAlarm
    // below fills the alarm's box.
    FillStations(*FStation, {});
    connect(FRepeat, &QComboBox::currentIndexChanged, this, [this] { UpdateRepeat(); });
    // The row is -1 when the selection is cleared, which ShowSchedule turns into disabled Save and
    // Delete buttons.
    connect(FList, &QListWidget::currentRowChanged, this, [this](int row) { ShowSchedule(row); });
    // A click on the chosen row loads it again (after the fields were changed and not saved).
    connect(FList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ShowSchedule(FList->row(item)); });
    connect(FAdd, &QPushButton::clicked, this, [this] { AddSchedule(); });
    connect(FSave, &QPushButton::clicked, this, [this] { SaveSchedule(); });
    connect(FDelete, &QPushButton::clicked, this, [this] { DeleteSchedule(); });
    connect(FAlarmSet, &QPushButton::clicked, this, [this] { SetAlarm(); });
    // Snooze and Stop go out as player commands through run; the panel does not change FAlarm
    // itself.
    connect(FSnooze, &QPushButton::clicked, this, [this] { FRun(TPlayerCommand::pcAlarmSnooze); });
    connect(FStopAlarm, &QPushButton::clicked, this, [this] { FRun(TPlayerCommand::pcAlarmStop); });
    UpdateRepeat();
    ShowAlarm();
    // FListed starts at the largest size_t, so this first Refresh lists the schedule whenever
    // Version returns anything else.
    Refresh();
}

void TSchedulePanel::FillStations(QComboBox& box, const std::string& url) {
    // Reads the stations again on each call and replaces FOffered, which ChosenStation searches
    // for whichever box was filled last.
    FOffered = FStations ? FStations() : std::vector<TFavorite>{};
    box.clear();
    int chosen = -1;
    for (std::size_t i = 0; i < FOffered.size(); ++i) {
        // An item shows the name, or the address when the name is empty, and carries the address
        // as its data.
        box.addItem(Q(FOffered[i].Name.empty() ? FOffered[i].Url : FOffered[i].Name),
                    Q(FOffered[i].Url));
        if (!url.empty() && FOffered[i].Url == url) {
            chosen = static_cast<int>(i);
        }
    }
    if (chosen >= 0) {
        box.setCurrentIndex(chosen);
    } else {
        box.setCurrentIndex(-1);
        box.setEditText(Q(url));
    }
}

TFavorite TSchedulePanel::ChosenStation(const QComboBox& box) const {
    const std::string text = box.currentText().trimmed().toStdString();
    const int index = box.currentIndex();
    // A listed station counts only when the trimmed text still equals the current item's caption;
    // editing the text after picking an item makes it a typed entry.
    if (index >= 0 && box.itemText(index).toStdString() == text) {
        const std::string url = box.itemData(index).toString().toStdString();
        for (const TFavorite& station : FOffered) {
            if (station.Url == url) {
                return station;
            }
        }
    }
    // A typed entry uses the trimmed text as both address and name; empty text gives an empty Url.
    TFavorite typed;
    typed.Url = text;
    typed.Name = text;
    return typed;
}

TRecordingSchedule TSchedulePanel::Edited() const {
    TRecordingSchedule s;
    const TFavorite station = ChosenStation(*FStation);
    // The label falls back to the address when the station has no name.
    s.Station = station.Name.empty() ? station.Url : station.Name;
    s.Url = station.Url;
    s.Hour = FTime->time().hour();
    s.Minute = FTime->time().minute();
    s.Minutes = FMinutes->value();
    s.Repeat = static_cast<TRepeat>(FRepeat->currentIndex());
    // Weekdays and Date are read whatever the repeat is, even while their widgets are disabled.
    s.Weekdays = DayBits(FDays);
    s.Date = FDate->date().toString("yyyy-MM-dd").toStdString();
    return s;
}

void TSchedulePanel::UpdateRepeat() {
    const auto repeat = static_cast<TRepeat>(FRepeat->currentIndex());
    // The date applies only to Once and the day boxes only to Weekdays; Daily disables both.
    FDate->setEnabled(repeat == TRepeat::Once);
    for (QCheckBox* day : FDays) {
        day->setEnabled(repeat == TRepeat::Weekdays);
    }
}

void TSchedulePanel::ShowSchedule(int row) {
    const auto& items = FSchedule.Items();
    // Save and Delete follow the selection before the range check, so a cleared selection disables
    // them and returns.
    FSave->setEnabled(row >= 0);
    FDelete->setEnabled(row >= 0);
    if (row < 0 || static_cast<std::size_t>(row) >= items.size()) {
        return;
    }
    const TRecordingSchedule& s = items[static_cast<std::size_t>(row)];
    FillStations(*FStation, s.Url);
    FTime->setTime(QTime(s.Hour, s.Minute));
    FMinutes->setValue(s.Minutes);
    // Setting the index emits currentIndexChanged, so UpdateRepeat enables the date or days to
    // match the loaded schedule.
    FRepeat->setCurrentIndex(static_cast<int>(s.Repeat));
    // Only Once schedules set the date; for other repeats the date field keeps its previous value.
    if (s.Repeat == TRepeat::Once) {
        FDate->setDate(QDate::fromString(Q(s.Date), "yyyy-MM-dd"));
    }
    for (std::size_t d = 0; d < FDays.size(); ++d) {
        FDays[d]->setChecked((s.Weekdays & (1U << d)) != 0);
    }
}

void TSchedulePanel::AddSchedule() {
    std::string problem;
    // On failure Add's message is shown and the fields are kept, so the user can correct them.
    if (!FSchedule.Add(Edited(), problem)) {
        FProblem->setText(Q(problem));
        FProblem->show();
        return;
    }
    FProblem->hide();
    Refresh();
    // Selecting the last row emits currentRowChanged (if the row changes), and ShowSchedule then
    // loads that row into the editor.
    FList->setCurrentRow(FList->count() - 1);
}

void TSchedulePanel::SaveSchedule() {
    const int row = FList->currentRow();
    std::string problem;
    // With no row chosen the short circuit skips Replace and shows its own message instead of
    // Add's or Replace's.
    if (row < 0 || !FSchedule.Replace(static_cast<std::size_t>(row), Edited(), problem)) {
        FProblem->setText(
            Q(row < 0 ? std::string("Choose a scheduled recording first.") : problem));
        FProblem->show();
        return;
    }
    FProblem->hide();
    Refresh();
}

void TSchedulePanel::DeleteSchedule() {
    const int row = FList->currentRow();
    // Nothing chosen means nothing happens and no message is shown. After a removal Refresh keeps
    // the same row index, clamped to the new count, so the following item becomes current.
    if (row >= 0) {
        FSchedule.Remove(static_cast<std::size_t>(row));
        Refresh();
    }
}

void TSchedulePanel::ShowAlarm() {
    const TAlarmSettings& settings = FAlarm.Alarm().Settings();
    FAlarmOn->setChecked(settings.Enabled);
    FAlarmTime->setTime(QTime(settings.Hour, settings.Minute));
    FAlarmRamp->setValue(settings.RampSeconds);
    FAlarmVolume->setValue(settings.Volume);
    FAlarmSnoozeMinutes->setValue(settings.SnoozeMinutes);
    for (std::size_t d = 0; d < FAlarmDays.size(); ++d) {
        FAlarmDays[d]->setChecked((settings.Weekdays & (1U << d)) != 0);
    }
    FillStations(*FAlarmStation, settings.Url);
}

void TSchedulePanel::SetAlarm() {
    // Starting from the current settings keeps any field this panel does not edit.
    TAlarmSettings settings = FAlarm.Alarm().Settings();
    const TFavorite station = ChosenStation(*FAlarmStation);
    // Checked only when the alarm is on: turning it off is accepted without a station or days. On,
    // with a station but no day checked, shows "Choose at least one day." and stores nothing.
    if (FAlarmOn->isChecked() && (station.Url.empty() || DayBits(FAlarmDays) == 0)) {
        FAlarmState->setText(station.Url.empty() ? "Choose a station to wake with."
                                                 : "Choose at least one day.");
        return;
    }
    settings.Enabled = FAlarmOn->isChecked();
    settings.Hour = FAlarmTime->time().hour();
    settings.Minute = FAlarmTime->time().minute();
    // For a typed address the name is the typed text itself, as ChosenStation sets it.
    settings.Station = station.Name;
    settings.Url = station.Url;
    settings.RampSeconds = FAlarmRamp->value();
    settings.Volume = FAlarmVolume->value();
    settings.SnoozeMinutes = FAlarmSnoozeMinutes->value();
    settings.Weekdays = DayBits(FAlarmDays);
    FAlarm.Alarm().SetSettings(settings);
    if (FChanged) {
        FChanged();
    }
    Refresh();
}

void TSchedulePanel::Refresh() {
    if (FListed != FSchedule.Version()) {
        FListed = FSchedule.Version();
        const int row = FList->currentRow();
        // Blocking signals keeps clear, addItem and setCurrentRow from calling ShowSchedule, which
        // would overwrite unsaved edits in the fields.
        const QSignalBlocker block(FList);
        FList->clear();
        const auto& items = FSchedule.Items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            FList->addItem(Q(items[i].Station + " \u2013 " + ScheduleText(items[i]) +
                             (FSchedule.IsRecording(i) ? "  (recording)" : "")));
        }
        // The earlier row clamped to the new count: row 3 with two items gives min(3, 1) = 1, an
        // empty list gives -1, and no earlier selection stays at -1.
        FList->setCurrentRow(std::min(row, FList->count() - 1));
        FSave->setEnabled(FList->currentRow() >= 0);
        FDelete->setEnabled(FList->currentRow() >= 0);
    }
    const auto& log = FSchedule.Log();
    // The log keeps its latest lines: a new line may leave the count as it was.
    if (static_cast<std::size_t>(FLog->count()) != log.size() ||
        (!log.empty() && FLog->item(FLog->count() - 1)->text() != Q(log.back()))) {
        FLog->clear();
        for (const std::string& line : log) {
            FLog->addItem(Q(line));
        }
        FLog->scrollToBottom();
    }
    // Snooze works only while it rings; Stop works for as long as the alarm player reports it is
    // active.
    FSnooze->setEnabled(FAlarm.Ringing());
    FStopAlarm->setEnabled(FAlarm.Active());
    QString state;
    switch (FAlarm.Alarm().State()) {
    case TAlarm::TState::Ringing:
        // PlaysTone marks the fallback tone that plays when the station failed.
        state = FAlarm.PlaysTone() ? "Ringing (the station failed: alarm tone)" : "Ringing";
        break;
    case TAlarm::TState::Snoozed:
    case TAlarm::TState::Idle:
        // Snoozed and Idle both show the next time the alarm reports, worded by state, or "Off"
        // when there is none.
        if (const auto next = FAlarm.Alarm().Next()) {
            state =
                (FAlarm.Alarm().State() == TAlarm::TState::Snoozed ? "Snoozed until " : "Next: ") +
                Q(LocalText(*next));
        } else {
            state = "Off";
        }
        break;
    }
    FAlarmState->setText(state);
    // The accessible name is updated too, so screen readers report the current state and not the
    // label's first text.
    FAlarmState->setAccessibleName("Alarm: " + state);
}
