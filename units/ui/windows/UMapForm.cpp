/*
 * Builds and runs the map window: a search box, a city label, two zoom buttons and the map widget,
 * fed from a TMapConfig read out of the settings. A map click looks the point up in the city table
 * built from the "Cities" resource. A search tries that table first; only for unknown names does
 * it start a network lookup on a std::jthread, whose answer comes back through a lifetime token to
 * PlaceFound. The first show may start the location service, which centres the map once. The
 * destructor blocks signals, ends the lifetime, then stops and joins the search, in that order.
 */
#include "ui/windows/UMapForm.h"

#include <QGeoPositionInfoSource>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/ULanguage.h"
#include "core/UResources.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UTrace.h"
#include "map/UMapTiles.h"
#include "ui/controls/UMapWidget.h"

namespace {

// Decodes the bytes as UTF-8 using the string's size, so the conversion does not stop at an
// embedded zero byte.
QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Views the resource's bytes as text without copying them; the view is only as valid as the bytes
// GetResource returned.
std::string_view ResourceText(std::string_view name) {
    const auto bytes = GetResource(name);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Zoom that shows a region around the start position.
constexpr int kStartZoom = 5;

} // namespace

// The tile template and cache size come from the map settings chosen by gmaps. The cache directory
// is always the default one; the place services and the location switch are read separately from
// the same ini file.
TMapConfig TMapConfig::FromSettings(bool gmaps) {
    const TIniFile& ini = GetIniFile();
    const TMapSettings map = ReadMapSettings(ini, gmaps);
    TMapConfig config;
    config.TileTemplate = map.TileTemplate;
    config.CacheDir = DefaultTileCacheDir();
    config.CacheBytes = map.CacheBytes;
    config.Places = ReadPlaceSearchSettings(ini);
    config.UseLocation = ReadSetting(ini, kSettingMapUseLocation);
    return config;
}

// FCities is parsed in the initializer list, so the city table is complete before any click or
// search can reach it.
TfrmMap::TfrmMap(TMapConfig config, QWidget* parent)
    : QWidget(parent, Qt::Window), FConfig(std::move(config)),
      FCities(TCities::FromText(ResourceText("Cities"))) {
    const TLanguageTable language = GetLanguageTable();
    setObjectName("frmMap");
    setWindowTitle(Q(language[lkMap]));
    setAccessibleName(Q(language[lkMap]));
    resize(900, 600);

    edPlace = new QLineEdit(this);
    edPlace->setObjectName("edPlace");
    edPlace->setPlaceholderText(Q(language[lkSearch]));
    edPlace->setClearButtonEnabled(true);
    edPlace->setAccessibleName("Search place");
    edPlace->setAccessibleDescription("Type a place and press Enter to move the map there");
    // The whole current text goes to SearchPlace, which ignores it when it is empty or only
    // spaces.
    connect(edPlace, &QLineEdit::returnPressed, this, [this] { SearchPlace(edPlace->text()); });

    btnZoomIn = new QToolButton(this);
    btnZoomIn->setObjectName("btnZoomIn");
    btnZoomIn->setText("+");
    btnZoomIn->setAccessibleName("Zoom in");
    btnZoomOut = new QToolButton(this);
    btnZoomOut->setObjectName("btnZoomOut");
    btnZoomOut->setText(QString::fromUtf8("\u2212"));
    btnZoomOut->setAccessibleName("Zoom out");

    lblCity = new QLabel(this);
    lblCity->setObjectName("lblCity");
    lblCity->setAccessibleName("Chosen city");

    FMaps = new TMapWidget(this);
    connect(btnZoomIn, &QToolButton::clicked, this, [this] { FMaps->SetZoom(FMaps->Zoom() + 1); });
    connect(btnZoomOut, &QToolButton::clicked, this, [this] { FMaps->SetZoom(FMaps->Zoom() - 1); });
    // The widget reports clicks as coordinates; MapsMapClick turns them into a city.
    connect(FMaps, &TMapWidget::MapClick, this, &TfrmMap::MapsMapClick);

    auto* bar = new QHBoxLayout;
    bar->addWidget(edPlace, 1);
    bar->addWidget(lblCity, 1);
    bar->addWidget(btnZoomOut);
    bar->addWidget(btnZoomIn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(FMaps, 1);
    // Tab goes from the search box straight to the map, past the label and zoom buttons.
    setTabOrder(edPlace, FMaps);

    std::shared_ptr<TTileCache> cache;
    // A cache is made only with both a positive byte budget and a directory; with CacheBytes 0 the
    // tile source gets a null cache.
    if (FConfig.CacheBytes > 0 && !FConfig.CacheDir.empty()) {
        cache = std::make_shared<TTileCache>(FConfig.CacheDir, FConfig.TileTemplate,
                                             FConfig.CacheBytes);
    }
    FMaps->SetTileSource(FConfig.TileTemplate, std::move(cache));
    FMaps->SetZoom(kStartZoom);
    // The start view is zoom 5 around the default position, which stays until the location service
    // reports one.
    FMaps->PanTo(FDefaultLatitude, FDefaultLongitude);
}

TfrmMap::~TfrmMap() {
    blockSignals(true); // the owner may be half destroyed already
    // Ended before the thread is joined, so a result the worker posts while it finishes is not
    // handed to this window.
    FLifetime.End();
    FPlaceSearch = {}; // asks the search to stop and waits for it
}

// Builds the whole marker list on each call, city markers first and then one per station, and
// hands it over in one SetMarkers call.
void TfrmMap::SetStationFolders(const std::unordered_set<std::string>& captions,
                                const std::vector<TStationPoint>& stations) {
    std::vector<TMapMarker> markers;
    for (const std::size_t index : CitiesWithStations(FCities, captions)) {
        const TCity& city = FCities.Rows()[index];
        markers.push_back({city.Latitude, city.Longitude, city.Name});
    }
    for (const TStationPoint& station : stations) {
        markers.push_back({station.Latitude, station.Longitude, station.Name});
    }
    FMaps->SetMarkers(std::move(markers));
}

void TfrmMap::MapsMapClick(double latitude, double longitude) {
    const TCity* city = FCities.CityAt(latitude, longitude);
    // A click far from every city clears the label and emits no CityChosen.
    if (city == nullptr) {
        lblCity->clear();
        return;
    }
    lblCity->setText(Q(city->Name));
    emit CityChosen(Q(city->Name));
}

void TfrmMap::SearchPlace(const QString& text) {
    const std::string value = text.trimmed().toStdString();
    if (value.empty()) {
        return;
    }
    // The city table answers at once and without the network; the place search services are
    // asked only for places it does not know.
    if (const TCity* city = FCities.FindByName(value)) {
        // Assigning an empty jthread stops and joins any search still running, so it does not go
        // on after the map has moved.
        FPlaceSearch = {};
        FMaps->PanTo(city->Latitude, city->Longitude);
        lblCity->setText(Q(city->Name));
        FMaps->setFocus();
        emit PlaceSearchDone(true);
        return;
    }
    // With neither host set the search ends at once as "not found", without starting a thread.
    if (FConfig.Places.Host.empty() && FConfig.Places.FallbackHost.empty()) {
        PlaceFound(std::nullopt, value);
        return;
    }
    // The token is taken on the UI thread before the worker starts; the worker uses it to post its
    // answer back.
    const TLifetimeToken token = FLifetime.Token();
    // Assigning stops and joins the previous search first.
    FPlaceSearch = std::jthread([this, token, value, settings = FConfig.Places,
                                 datapath = GetConfigDir()](std::stop_token stop) {
        // An empty optional means the lookup failed; an optional holding lines means it answered.
        std::optional<std::vector<std::string>> lines;
        // Every exception becomes an empty result, so none escapes the thread function, where it
        // would end the program.
        try {
            // The settings and the data path were captured by value, so the worker never reads
            // FConfig while it runs.
            TWeather weather(settings, datapath);
            lines = weather.GetLocation(value, stop);
        } catch (...) {
            lines.reset();
        }
        // The answer is handed to the token, which gets PlaceFound called with it together with
        // the searched text.
        token.PostValue(std::move(lines),
                        [this, value](std::optional<std::vector<std::string>> found) {
                            PlaceFound(found, value);
                        });
    });
}

// No lines, or lines without a usable point, give the "No place found" message with the text in
// quotes. PlaceSearchDone reports whether the map moved.
void TfrmMap::PlaceFound(const std::optional<std::vector<std::string>>& lines,
                         const std::string& text) {
    std::optional<TGeoPoint> point;
    if (lines) {
        point = FirstPlacePoint(*lines);
    }
    if (point) {
        FMaps->PanTo(point->Latitude, point->Longitude);
        lblCity->clear();
    } else {
        lblCity->setText("No place found for \u201C" + Q(text) + "\u201D");
    }
    FMaps->setFocus();
    emit PlaceSearchDone(point.has_value());
}

void TfrmMap::StartLocation() {
    // Runs once per window: the flag is set before the source is created, so a failed creation is
    // not tried again on later shows.
    if (FLocationAsked || !FConfig.UseLocation) {
        return;
    }
    FLocationAsked = true;
    // The source is made a child of the window, so Qt deletes it with the window.
    FLocation = QGeoPositionInfoSource::createDefaultSource(this);
    if (FLocation == nullptr) {
        Trace("Failed to create Location Sensor");
        return;
    }
    connect(FLocation, &QGeoPositionInfoSource::positionUpdated, this,
            &TfrmMap::ssLocationLocationChanged);
    // No location (service absent, refused, timed out): the map keeps its default centre.
    connect(FLocation, &QGeoPositionInfoSource::errorOccurred, this,
            [this](QGeoPositionInfoSource::Error) { FLocation->stopUpdates(); });
    // Reports arrive through positionUpdated; an error only stops the updates.
    FLocation->startUpdates();
}

// Updates are stopped on the first report. An invalid report leaves the defaults; a valid one
// replaces them and pans there.
void TfrmMap::ssLocationLocationChanged(const QGeoPositionInfo& info) {
    // One report is enough.
    FLocation->stopUpdates();
    if (!info.isValid()) {
        return;
    }
    const QGeoCoordinate coordinate = info.coordinate();
    FDefaultLatitude = coordinate.latitude();
    FDefaultLongitude = coordinate.longitude();
    FMaps->PanTo(FDefaultLatitude, FDefaultLongitude);
}

// Each show moves the focus to the map and emits VisibilityChanged(true); StartLocation acts only
// on the first show.
void TfrmMap::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    StartLocation();
    FMaps->setFocus();
    emit VisibilityChanged(true);
}

// Emitted after the base handling, as the mirror of showEvent.
void TfrmMap::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit VisibilityChanged(false);
}
