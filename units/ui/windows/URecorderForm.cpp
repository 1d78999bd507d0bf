#include "ui/windows/URecorderForm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/UUrl.h"
#include "directory/UNetworkStreams.h"
#include "recording/UVCR.h"
#include "ui/controls/UDiagram.h"
#include "ui/controls/UNavigator.h"
#include "ui/controls/USimpleGrid.h"
#include "ui/windows/USchedulePanel.h"

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString Megabytes(double bytes) {
    return QString::asprintf("%0.2f MB", bytes / 1024.0 / 1024.0);
}

// The small "not available" picture of a recording that is not connected.
QPixmap NotAvailablePicture() {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xCC, 0x33, 0x33), 2));
    painter.drawEllipse(2, 2, 12, 12);
    painter.drawLine(4, 12, 12, 4);
    return picture;
}

std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace

TfrmRecorder::TfrmRecorder(TVCR& vcr, std::function<TMainRecording()> mainRecording,
                           std::function<void()> stopMainRecording, QWidget* parent)
    : QWidget(parent, Qt::Window), FVCR(vcr), FMainRecording(std::move(mainRecording)),
      FStopMainRecording(std::move(stopMainRecording)), FTexts(GetLanguageTable()) {
    setObjectName("frmRecorder");
    setWindowTitle(Q(WindowCaption(FTexts[lkRecorder])));
    resize(726, 454);

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    FNavigator = new TNavigator(this);
    FNavigator->setObjectName("FNavigator");
    FNavigator->setFixedHeight(28);
    FList = new QListWidget(this);
    FList->setObjectName("lbStations");
    FList->setAccessibleName(Q(FTexts[lkStations]));
    FList->setAccessibleDescription("A click on a station starts recording it in the background");
    FNavigator->setAccessibleName("Folders");
    FSourceTabs = new QTabBar(this);
    FSourceTabs->setObjectName("tbSources");
    FSourceTabs->setAccessibleName("Record from");
    FSourceTabs->addTab("Directory");
    FSourceTabs->addTab(Q(FTexts[lkFavorites]));
    FSourceTabs->addTab(Q(FTexts[lkHistory]));
    FSourceTabs->setExpanding(false);
    FMessage = new QLabel(this);
    FMessage->setObjectName("lblRecorderMessage");
    FMessage->setWordWrap(true);
    FMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FMessage->setContentsMargins(4, 4, 4, 4);
    FMessage->setStyleSheet("QLabel { background: #FFF4CE; color: #3B2F00; }");
    FMessage->hide();
    auto* addressRow = new QHBoxLayout;
    addressRow->setContentsMargins(2, 2, 2, 2);
    FAddress = new QLineEdit(this);
    FAddress->setObjectName("edAddress");
    FAddress->setPlaceholderText("Station address (http://\u2026)");
    FAddress->setAccessibleName("Address to record");
    FRecordAddress = new QPushButton("Record", this);
    FRecordAddress->setObjectName("btnRecordAddress");
    FRecordAddress->setAccessibleName("Record the address in the background");
    addressRow->addWidget(FAddress, 1);
    addressRow->addWidget(FRecordAddress);
    left->addWidget(FSourceTabs);
    left->addWidget(FNavigator);
    left->addWidget(FList, 1);
    left->addWidget(FMessage);
    left->addLayout(addressRow);

    auto* right = new QVBoxLayout;
    FRight = right;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    FGrid = new TSimpleGrid(this);
    FGrid->setObjectName("FGrid");
    FGrid->setAccessibleName(Q(FTexts[lkRecordings]));
    // Station and song share what the size and status leave, so neither is cut short while
    // the other has room to spare.
    FGrid->SetColumns({{150, Q(FTexts[lkStations])},
                       {150, Q(FTexts[lkCurrentSong])},
                       {90, Q(FTexts[lkReceived])},
                       {50, Q(FTexts[lkStatus])}});
    FGrid->SetAutoSizeColumns({0, 1});
    FGrid->SetRowHeight(20);
    FGrid->SetAlternatingRowBackground(true);
    FGrid->SetDrawFrame(false);
    FDiagram = new TDiagram(this);
    FDiagram->setObjectName("FDiagram");
    FDiagram->setAccessibleName(Q(FTexts[lkReceived]));
    FDiagram->setFixedHeight(150);
    FDiagram->SetMaxItems(20);
    right->addWidget(FGrid, 1);
    right->addWidget(FDiagram);

    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(1);
    columns->addLayout(left, 2);
    columns->addLayout(right, 3);

    const QPixmap notAvailable = NotAvailablePicture();
    FGrid->SetOnGetValue([this, notAvailable](int col, int row) -> TGridValue {
        if (row < FVCR.Count()) {
            const auto recording = FVCR.Item(row);
            if (!recording) {
                return {};
            }
            switch (col) {
            case 0:
                return Q(recording->Name());
            case 1: {
                // A recording that cannot write says why in place of its song.
                if (std::string error = recording->Error(); !error.empty()) {
                    return Q(error);
                }
                const auto last = recording->Last();
                return last ? Q(last->Artist + " - " + last->Title) : QString();
            }
            case 2:
                return Megabytes(static_cast<double>(recording->Recorded()));
            default:
                return recording->Connected() && recording->Error().empty()
                           ? TGridValue{}
                           : TGridValue{notAvailable};
            }
        }
        const TMainRecording main = FMainRecording ? FMainRecording() : TMainRecording{};
        switch (col) {
        case 0:
            return Q(main.Station);
        case 1:
            return Q(main.Song);
        case 2:
            return Megabytes(static_cast<double>(main.Size));
        default:
            return {};
        }
    });
    FGrid->SetOnClickColumn([this](int, int row, bool&) {
        const auto recording = FVCR.Item(row);
        if (recording && !recording->Connected()) {
            recording->Reconnect();
        }
    });
    FGrid->SetOnDoubleClick([this](int row) { AskDeleteRow(row); });

    connect(FList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item == nullptr) {
            return;
        }
        const int tag = item->data(Qt::UserRole).toInt();
        if (FSourceTabs->currentIndex() == rsDirectory) {
            if (FBrowser) {
                static_cast<void>(FBrowser->List().RowClicked(tag, NowMs()));
            }
            return;
        }
        if (tag >= 0 && static_cast<std::size_t>(tag) < FShownFavorites.size() &&
            FClicks.Accept(NowMs())) {
            Record(FShownFavorites[static_cast<std::size_t>(tag)]);
        }
    });
    connect(FSourceTabs, &QTabBar::currentChanged, this, [this](int index) { ShowSource(index); });
    connect(FRecordAddress, &QPushButton::clicked, this, [this] { RecordAddress(); });
    connect(FAddress, &QLineEdit::returnPressed, this, [this] { RecordAddress(); });
    connect(FNavigator, &TNavigator::ButtonClick, this, [this](int index) {
        if (FBrowser) {
            FBrowser->List().NavigatorClicked(index);
        }
    });
    FTimer = new QTimer(this);
    FTimer->setInterval(kRefreshMs);
    connect(FTimer, &QTimer::timeout, this, [this] { Refresh(); });
}

TfrmRecorder::~TfrmRecorder() {
    // The browser's thread goes before the widgets its updates reach.
    FBrowser.reset();
}

void TfrmRecorder::LoadDatabase(TTreeSnapshot tree) {
    LoadDatabase(std::make_shared<const TTreeSnapshots>(std::move(tree)));
}

void TfrmRecorder::LoadDatabase(std::shared_ptr<const TTreeSnapshots> tree) {
    if (!isVisible() && !FBrowser) {
        FPendingTree = std::move(tree); // the browser is made when first shown
        return;
    }
    if (!FBrowser) {
        FBrowser = std::make_unique<TStationBrowser>(tree, *this);
        FBrowser->List().SetTexts(FTexts[lkStations], FTexts[lkRoot]);
        FBrowser->SetOnStation([this](const TNetworkItem& station, const TShownStations&) {
            StreamSelected(station.Caption, station.Description, station.Url);
        });
    }
    if (tree) {
        FBrowser->SetSource(std::move(tree));
    }
    FBrowser->ShowRoot();
}

void TfrmRecorder::SetSources(TRecorderSources sources) {
    FSources = std::move(sources);
    ShowSource(FSourceTabs->currentIndex());
}

void TfrmRecorder::StreamSelected(const std::string& name, const std::string& description,
                                  const std::string& url) {
    Record(TFavorite{name, description, url, {}});
}

void TfrmRecorder::Record(const TFavorite& station) {
    TBackgroundRecord result;
    if (FSources.Record) {
        result = FSources.Record(station);
    } else if (HasScheme(station.Url)) {
        result.Recorded = FVCR.Add(station.Name, station.Description, station.Url);
    }
    FMessage->setText(Q(result.Message));
    FMessage->setVisible(!result.Message.empty());
    RebuildRecorder();
}

void TfrmRecorder::RecordAddress() {
    const QString address = FAddress->text().trimmed();
    if (address.isEmpty()) {
        return;
    }
    // Named after its host until the stream says more; the address stays as typed.
    const std::string url = address.toStdString();
    std::string name = url;
    if (const auto scheme = name.find("://"); scheme != std::string::npos) {
        name = name.substr(scheme + 3);
        name = name.substr(0, name.find_first_of("/?#"));
    }
    const int before = FVCR.Count();
    Record(TFavorite{name.empty() ? url : name, {}, url, {}});
    if (FVCR.Count() > before) {
        FAddress->clear();
    }
}

QString TfrmRecorder::Message() const {
    return FMessage->text();
}

void TfrmRecorder::ShowSource(int source) {
    FNavigator->setVisible(source == rsDirectory);
    if (source == rsDirectory) {
        FShownFavorites.clear();
        if (FBrowser) {
            ShowStationRows({}, FBrowser->List().Rows());
        } else {
            FList->clear();
        }
        return;
    }
    const auto& provider = source == rsFavorites ? FSources.Favorites : FSources.History;
    std::vector<TFavorite> stations = provider ? provider() : std::vector<TFavorite>{};
    // Newest first, as the other windows list them.
    FShownFavorites.assign(stations.rbegin(), stations.rend());
    FList->clear();
    for (std::size_t i = 0; i < FShownFavorites.size(); ++i) {
        const TFavorite& station = FShownFavorites[i];
        const std::string detail = TStationList::DetailText(
            station.Description.empty() ? station.Url : station.Description);
        auto* item = new QListWidgetItem(Q(station.Name) + "\n" + Q(detail), FList);
        item->setData(Qt::UserRole, static_cast<int>(i));
    }
    if (FList->count() > 0) {
        FList->setCurrentRow(0);
    }
}

void TfrmRecorder::RebuildRecorder() {
    const bool main = FMainRecording && FMainRecording().Recording;
    FGrid->SetRowCount(FVCR.Count() + (main ? 1 : 0));
    FGrid->update();
}

void TfrmRecorder::SetSchedule(TSchedule& schedule, TAlarmPlayer& alarm,
                               std::function<void()> changed,
                               std::function<void(TPlayerCommand)> run) {
    if (FSchedulePanel != nullptr) {
        return;
    }
    // The stations offered: the favourites first, then the history, newest first, once each.
    auto stations = [this] {
        std::vector<TFavorite> all;
        for (const auto& list : {FSources.Favorites, FSources.History}) {
            if (!list) {
                continue;
            }
            auto part = list();
            for (auto it = part.rbegin(); it != part.rend(); ++it) {
                if (std::none_of(all.begin(), all.end(),
                                 [&](const TFavorite& f) { return f.Url == it->Url; })) {
                    all.push_back(*it);
                }
            }
        }
        return all;
    };
    FSchedulePanel =
        new TSchedulePanel(schedule, alarm, stations, std::move(changed), std::move(run), this);
    FRight->insertWidget(1, FSchedulePanel);
}

void TfrmRecorder::Refresh() {
    if (FSchedulePanel != nullptr) {
        FSchedulePanel->Refresh();
    }
    RebuildRecorder();
    // What each recording wrote since the last refresh; one that went (stopped, removed) takes
    // nothing back, so the total only grows. A count that started again (a new file of what
    // plays) counts from zero.
    const auto grown = [](std::uint64_t now, std::uint64_t before) {
        return static_cast<double>(now >= before ? now - before : now);
    };
    const TMainRecording main = FMainRecording ? FMainRecording() : TMainRecording{};
    const std::uint64_t mainBytes = main.Recording ? main.Size : 0;
    double delta = grown(mainBytes, FLastMainBytes);
    FLastMainBytes = mainBytes;
    TRecordedBytes seen;
    for (std::int32_t i = 0; i < FVCR.Count(); ++i) {
        if (const auto recording = FVCR.Item(i)) {
            const std::uint64_t bytes = recording->Recorded();
            const auto before = FLastBytes.find(recording);
            delta += grown(bytes, before != FLastBytes.end() ? before->second : 0);
            seen[recording] = bytes;
        }
    }
    FLastBytes = std::move(seen);
    // The first refresh that finds anything recorded only takes it as the start of the total.
    const bool started = FTotal > 0.0;
    FTotal += delta;
    if (started) {
        // The table's text holds two "%0.2f": megabytes, then megabytes per second.
        QString caption = QString::fromStdString(FTexts[lkRecorded]);
        const QString mark = "%0.2f";
        const int first = static_cast<int>(caption.indexOf(mark));
        if (first >= 0) {
            caption.replace(first, mark.size(), "%1");
        }
        const int second = static_cast<int>(caption.indexOf(mark));
        if (second >= 0) {
            caption.replace(second, mark.size(), "%2");
        }
        FDiagram->SetText(caption.arg(FTotal / 1024.0 / 1024.0, 0, 'f', 2)
                              .arg(delta / 1024.0 / 1024.0 / kRefreshMs * 1000.0, 0, 'f', 2));
        FDiagram->Add(static_cast<float>(delta));
    }
}

void TfrmRecorder::DeleteRow(int row) {
    if (row < 0) {
        return;
    }
    if (row < FVCR.Count()) {
        static_cast<void>(FVCR.Delete(row));
    } else if (FStopMainRecording) {
        FStopMainRecording();
    }
    RebuildRecorder();
}

void TfrmRecorder::AskDeleteRow(int row) {
    if (row < 0 || row >= FGrid->RowCount()) {
        return;
    }
    const bool background = row < FVCR.Count();
    QString name;
    if (background) {
        if (const auto recording = FVCR.Item(row)) {
            name = Q(recording->Name());
        }
    } else if (FMainRecording) {
        name = Q(FMainRecording().Station);
    }
    auto* box = new QMessageBox(
        QMessageBox::Question, "Stop Recording",
        QString(background ? "Stop recording \u201C%1\u201D and remove it from the list? The "
                             "files recorded so far are kept."
                           : "Stop recording what plays (\u201C%1\u201D)? The file recorded so "
                             "far is kept.")
            .arg(name),
        QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName("msgDeleteRecording");
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The row is looked up again on Yes: the list may have changed while the question showed.
    const std::string wanted = name.toStdString();
    connect(box, &QMessageBox::finished, this, [this, row, background, wanted](int result) {
        if (result != QMessageBox::Yes) {
            return;
        }
        if (background) {
            const auto recording = FVCR.Item(row);
            if (!recording || recording->Name() != wanted) {
                return;
            }
        }
        DeleteRow(row);
    });
    box->open();
}

void TfrmRecorder::ShowStationRows(const std::string&, const std::vector<TStationRow>& rows) {
    if (FSourceTabs->currentIndex() != rsDirectory) {
        return; // the browser's rows wait until its tab shows again
    }
    FList->clear();
    for (const TStationRow& row : rows) {
        auto* item = new QListWidgetItem(
            row.Detail.empty() ? Q(row.Title) : Q(row.Title) + "\n" + Q(row.Detail), FList);
        item->setData(Qt::UserRole, row.Tag);
    }
    if (FList->count() > 0) {
        FList->setCurrentRow(0);
    }
}

void TfrmRecorder::NavigatorAdd(const std::string& caption) {
    FNavigator->Add(Q(caption));
}

void TfrmRecorder::NavigatorGoBack(int index) {
    FNavigator->GoBack(index);
}

int TfrmRecorder::NavigatorCount() const {
    return FNavigator->GetCount();
}

void TfrmRecorder::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!FBrowser) {
        LoadDatabase(std::move(FPendingTree));
    }
    if (FSourceTabs->currentIndex() != rsDirectory) {
        ShowSource(FSourceTabs->currentIndex()); // the lists may have changed while hidden
    }
    RebuildRecorder();
    FTimer->start();
}

void TfrmRecorder::hideEvent(QHideEvent* event) {
    FTimer->stop();
    QWidget::hideEvent(event);
}

void TfrmRecorder::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        AskDeleteRow(FGrid->Selected());
        return;
    }
    QWidget::keyPressEvent(event);
}
