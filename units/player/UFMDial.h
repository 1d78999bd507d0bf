#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One station on the frequency dial.
struct TRadioItem {
    std::int32_t frequency = 0; // Hz
    std::string Name;
};

// A station's place on the dial as painted: its mark at X and, when Shown, its name from Left
// (centred on X where it fits). Current: the station the needle is on (while dragging: the one a
// release tunes to). Marked is false only for the name of a playing station that is not on the
// scale.
struct TDialLabel {
    double X = 0;
    double Left = 0; // of the name, when Shown
    std::string Name;
    bool Shown = false;
    bool Current = false;
    bool Marked = true;
};

// The frequency dial's state and geometry without widgets: an FM scale from 86 to 108 MHz,
// scrolled so that the needle frequency sits in the middle, the listed stations, position to
// frequency, the nearest station and the drag. Units are the control's (logical pixels).
// The needle stands on the frequency of what plays (SetFrequency); only a drag moves it
// elsewhere, and the release puts it back until the tuned station plays.
// The widget (ui/controls/UFMPanel) paints from it and repaints when a call returns true. UI
// thread.
class TFMDial {
public:
    static constexpr double kFirstMHz = 86.0;
    static constexpr double kLastMHz = 108.0;

    // Geometry for a control of this size; scrolls.
    void Resize(double width, double height);
    // true when it changed (the needle scrolls to the middle).
    bool SetFrequency(std::uint32_t hz);
    [[nodiscard]] std::uint32_t Frequency() const { return FFrequency; }
    void SetStationName(std::string name) { FStationName = std::move(name); }
    [[nodiscard]] const std::string& StationName() const { return FStationName; }

    // Only a frequency in the FM band is listed (a station without one has none); false else.
    bool Add(const std::string& station, std::int32_t hz);
    void Clear() { FList.clear(); }
    // Ascending frequency; equal ones keep their order.
    void SortList();
    [[nodiscard]] const std::vector<TRadioItem>& List() const { return FList; }

    [[nodiscard]] double ScalerWidth() const { return FScalerWidth; }
    [[nodiscard]] double FrequencyStep() const { return FFrequencyStep; }
    [[nodiscard]] double FrequencyStartPos() const { return FFrequencyStartPos; }
    [[nodiscard]] double XOffset() const { return FXOffset; }
    [[nodiscard]] bool Dragging() const { return FMouseDown; }
    // Control x of a frequency (MHz) on the scale as scrolled now.
    [[nodiscard]] double PositionOf(double mhz) const;
    // Frequency (Hz) under control x.
    [[nodiscard]] std::int32_t FrequencyAt(double x) const;
    // The first listed station at the frequency, else the first nearest one within 100 MHz.
    [[nodiscard]] std::optional<TRadioItem> Nearest(std::int32_t hz) const;
    // A mark for every listed frequency inside the control (the first name of a frequency),
    // in scale order, and the names that fit: the current station's first, then the others
    // from left to right, each kept gap apart from those placed and inside the control. A
    // playing station that is not listed is named in the middle (unmarked). textWidth gives a
    // name's painted width.
    [[nodiscard]] std::vector<TDialLabel>
    Labels(const std::function<double(const std::string&)>& textWidth, double gap) const;

    // Mouse, only while enabled. Down starts a drag when stations are listed. Move drags the
    // scale with the pointer: the offset at the start minus the displacement since the start,
    // kept on the scale; the needle follows the pointer. Up ends the drag, puts the needle back
    // on what plays and returns the station to tune to when it differs from that.
    void MouseDown(double x);
    void MouseMove(double x);
    [[nodiscard]] std::optional<TRadioItem> MouseUp(double x);

private:
    void Scroll();

    double FWidth = 0;
    double FHeight = 0;
    double FScalerWidth = 0;
    double FFrequencyStep = 0;
    double FFrequencyStartPos = 0;
    bool FMouseDown = false;
    double FXOffset = 0;
    double FDragOffset = 0;
    double FDragStartXOffset = 0;
    std::uint32_t FFrequency = 0;
    std::string FStationName;
    std::uint32_t FOldFrequency = 0;
    std::vector<TRadioItem> FList;
};
