#pragma once

#include <array>

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QWidget>

#include "core/ULanguage.h"
#include "visuals/UEqualizer.h"

// The "Equalizer" window: ten band sliders (turned so that -100 is at the top: negative values
// boost), the preset list, the range list and a preview of the curve. It works on the main
// window's equalizer state. One instance, shown modeless. UI thread only.
class TfrmEqualizer : public QWidget {
    Q_OBJECT
public:
    TfrmEqualizer(TEqualizerState& state, QWidget* parent = nullptr);

    // Shows the state's bands and range (as the window does each time it is shown).
    void LoadFromState();

    std::array<QSlider*, kEqualizerBandCount> FTrackbars{};
    QComboBox* ComboBox1 = nullptr; // presets
    QComboBox* cbRange = nullptr;   // "5" ... "15"
    QLabel* lblRange = nullptr;
    QLabel* Image1 = nullptr; // the preview curve

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowRange(std::int32_t range);
    void LoadBands(const TBands& values);
    void TrackBarsChange();
    void ComboBox1Change(int index);
    void cbRangeChange(int index);
    [[nodiscard]] bool NoEqualizer() const;
    void SelectMatchingPreset();
    void DrawPreview();

    TEqualizerState& FState;
    TLanguageTable FLanguage;
    bool FTrackbarUpdate = false;
};
