#include "ui/windows/URecorderForm.h"

#include <chrono>
#include <cstdio>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/UUrl.h"
#include "directory/UNetworkStreams.h"
#include "recording/UVCR.h"
#include "ui/controls/UDiagram.h"
#include "ui/controls/UNavigator.h"
#include "ui/controls/USimpleGrid.h"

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
    setWindowTitle(Q(FTexts[lkRecorder]));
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
    left->addWidget(FNavigator);
    left->addWidget(FList, 1);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    FGrid = new TSimpleGrid(this);
    FGrid->setObjectName("FGrid");
    FGrid->setAccessibleName(Q(FTexts[lkRecordings]));
    FGrid->SetColumns({{150, Q(FTexts[lkStations])},
                       {100, Q(FTexts[lkCurrentSong])},
                       {100, Q(FTexts[lkReceived])},
                       {50, Q(FTexts[lkStatus])}});
    FGrid->SetAutoSizeColumn(1);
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
        if (FBrowser && item != nullptr) {
            static_cast<void>(
                FBrowser->List().RowClicked(item->data(Qt::UserRole).toInt(), NowMs()));
        }
    });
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

void TfrmRecorder::StreamSelected(const std::string& name, const std::string& description,
                                  const std::string& url) {
    if (HasScheme(url)) {
        static_cast<void>(FVCR.Add(name, description, url));
    }
    RebuildRecorder();
}

void TfrmRecorder::RebuildRecorder() {
    const bool main = FMainRecording && FMainRecording().Recording;
    FGrid->SetRowCount(FVCR.Count() + (main ? 1 : 0));
    FGrid->update();
}

void TfrmRecorder::Refresh() {
    RebuildRecorder();
    const TMainRecording main = FMainRecording ? FMainRecording() : TMainRecording{};
    float total = static_cast<float>(main.Size);
    for (std::int32_t i = 0; i < FVCR.Count(); ++i) {
        if (const auto recording = FVCR.Item(i)) {
            total += static_cast<float>(recording->Recorded());
        }
    }
    if (FLastSize > 0.0F) {
        const float delta = total - FLastSize;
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
        FDiagram->SetText(caption.arg(total / 1024.0 / 1024.0, 0, 'f', 2)
                              .arg(delta / 1024.0 / 1024.0 / kRefreshMs * 1000.0, 0, 'f', 2));
        FDiagram->Add(delta);
    }
    FLastSize = total;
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
