#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_set>

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include "core/ULifetime.h"
#include "map/UCities.h"
#include "map/UPlaceSearch.h"

class QGeoPositionInfo;
class QGeoPositionInfoSource;
class TMapWidget;

// What the map window is built from; FromSettings reads the program's settings.
struct TMapConfig {
    std::string TileTemplate; // empty: the outline drawing only
    std::filesystem::path CacheDir;
    std::uint64_t CacheBytes = 0;
    TPlaceSearchSettings Places;
    // Ask the system's location service for the start position.
    bool UseLocation = true;
    // gmaps: the other map service (the "gmaps" switch).
    [[nodiscard]] static TMapConfig FromSettings(bool gmaps);
};

// The map window (menu "Map"): the world map with a marker on every city that has stations, a
// place search box and zoom buttons. A click on the map finds the nearest city of the city
// table and reports it with CityChosen; typing a place and Enter moves the map there. At the
// first show the system's location service, when there is one, centres the map once.
// UI thread only; the place search runs on a thread of its own and comes back through IUiThread.
class TfrmMap : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMap(TMapConfig config, QWidget* parent = nullptr);
    ~TfrmMap() override;

    // Markers for the cities whose names are among the captions of station folders.
    // A dot for every city with stations and for every station with its own position.
    void SetStationFolders(const std::unordered_set<std::string>& captions,
                           const std::vector<TStationPoint>& stations = {});
    // The map-click handler: the nearest city within reach, or nothing.
    void MapsMapClick(double latitude, double longitude);
    // Looks text up in the city table, else with the place search services, and pans to the
    // first place found; says so beside the box when there is none.
    void SearchPlace(const QString& text);

    [[nodiscard]] TMapWidget& Maps() const { return *FMaps; }
    [[nodiscard]] const TMapConfig& Config() const { return FConfig; }
    [[nodiscard]] const TCities& Cities() const { return FCities; }
    [[nodiscard]] double DefaultLatitude() const { return FDefaultLatitude; }
    [[nodiscard]] double DefaultLongitude() const { return FDefaultLongitude; }

signals:
    // A click chose this city (its name as the directory's city folders are named).
    void CityChosen(const QString& name);
    // A place search ended; moved tells whether the map moved.
    void PlaceSearchDone(bool moved);
    // The window was shown or hidden (also by its close button).
    void VisibilityChanged(bool visible);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void StartLocation();
    void ssLocationLocationChanged(const QGeoPositionInfo& info);
    // The place search's answer for text: pans to the first place, or says none was found.
    void PlaceFound(const std::optional<std::vector<std::string>>& lines, const std::string& text);

    TMapConfig FConfig;
    TCities FCities;
    // The map's centre until the location service reports: the Eiffel Tower.
    double FDefaultLatitude = 48.85904;
    double FDefaultLongitude = 2.294297;
    TMapWidget* FMaps = nullptr;
    QLineEdit* edPlace = nullptr;
    QToolButton* btnZoomIn = nullptr;
    QToolButton* btnZoomOut = nullptr;
    QLabel* lblCity = nullptr;
    QGeoPositionInfoSource* FLocation = nullptr; // child object; null without a location service
    bool FLocationAsked = false;
    std::jthread FPlaceSearch;
    TLifetime FLifetime; // ends first: no search result reaches a window being destroyed
};
