#include "ui/windows/UDabControls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/USettings.h"
#include "core/UTrace.h"
#include "dab/UBandPlan.h"
#include "directory/UVirtualTree.h"
#include "player/UPlaybackController.h"
#include "player/UStationDirectory.h"

TSignalIndicator::TSignalIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName("pthSignal");
    setFixedSize(18, 18);
}

void TSignalIndicator::SetColor(std::uint32_t argb) {
    if (argb != FColor) {
        FColor = argb;
        update();
    }
}

void TSignalIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(0xFF000000), 1.0));
    painter.setBrush(QColor::fromRgba(FColor));
    painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
}

TDabControls::TDabControls(QWidget* window, TPlaybackController& player, IPlayerView& view,
                           TDabPlayback* dab, const std::optional<TTunerSettings>& tunerSettings,
                           QMenu* scannerMenu, QTreeWidget* stationList,
                           const TLanguageTable& language)
    : FPlayer(player), FView(view), mnuScanner(scannerMenu), tvMain(stationList),
      FScannerString(language[lkScanProgress]), FTunerSettings(tunerSettings), FDab(dab) {
    rectScanner = new QWidget(window);
    rectScanner->setObjectName("rectScanner");
    rectScanner->setAttribute(Qt::WA_StyledBackground);
    rectScanner->setStyleSheet(
        "#rectScanner { background: #f2f2f2; border-top: 1px solid #d2d2d2; }");
    auto* layout = new QVBoxLayout(rectScanner);
    layout->setContentsMargins(12, 6, 12, 6);
    lblScanner = new QLabel(rectScanner);
    lblScanner->setObjectName("lblScanner");
    lblScanner->setAlignment(Qt::AlignCenter);
    auto* bar = new QHBoxLayout;
    pbProgress = new QProgressBar(rectScanner);
    pbProgress->setObjectName("pbProgress");
    pbProgress->setAccessibleName(QString::fromStdString(language[lkDabScanner]));
    pbProgress->setRange(0, 100);
    pbProgress->setTextVisible(false);
    lblProgress = new QLabel(rectScanner);
    lblProgress->setObjectName("lblProgress");
    lblProgress->setMinimumWidth(40);
    bar->addWidget(pbProgress, 1);
    bar->addWidget(lblProgress);
    layout->addWidget(lblScanner);
    layout->addLayout(bar);
    rectScanner->hide();
    pthSignal = new TSignalIndicator(window);
    pthSignal->setAccessibleName("Signal");
    pthSignal->hide();

    const auto plans = BandPlans();
    const auto actions = mnuScanner->actions();
    for (qsizetype i = 0; i < actions.size() && i < static_cast<qsizetype>(plans.size()); ++i) {
        const TBandPlan& plan = plans[static_cast<std::size_t>(i)];
        actions[i]->setObjectName(
            QString::fromUtf8(plan.MenuName.data(), static_cast<qsizetype>(plan.MenuName.size())));
        connect(actions[i], &QAction::triggered, this,
                [this, name = plan.Name] { ScanBand(name); });
    }
    mnuScanner->setEnabled(false);
}

TDabControls::~TDabControls() = default;

void TDabControls::DatabaseLoaded(TStationDirectory& directory) {
    FDirectory = &directory;
    if (!FDab) {
        mnuScanner->setEnabled(false);
        return;
    }
    mnuScanner->setEnabled(FTunerSettings && !FTunerSettings->Sources.empty() && !FDab->Scanning());
}

void TDabControls::Attach(TDabPlayback* dab, const std::optional<TTunerSettings>& tunerSettings) {
    if (FDab != nullptr || dab == nullptr) {
        return;
    }
    FDab = dab;
    FTunerSettings = tunerSettings;
    if (FDirectory != nullptr) {
        DatabaseLoaded(*FDirectory);
    }
}

void TDabControls::AddFolderTo(IVirtualTree& tree) {
    if (!FDab || FDab->Scanning()) {
        return;
    }
    FDab->LoadChannels();
    AddDabFolder(tree, FDab->List());
}

void TDabControls::UpdateFolder(const TDabServiceList& list) {
    if (FDirectory == nullptr) {
        return;
    }
    // A new snapshot: browsers amid a rebuild finish on the tree they started with.
    FDirectory->Tree().Edit([&list](IVirtualTree& tree) { AddDabFolder(tree, list); });
    if (FOnEdited) {
        FOnEdited();
    }
    // The breadcrumb bar starts again at the root, which now lists the new folder.
    FDirectory->List().NavigatorClicked(0);
}

void TDabControls::ScanBand(std::string_view planName) {
    const auto plan = FindBandPlan(planName);
    if (!FDab || !plan || FDab->Scanning()) {
        return;
    }
    if (FPlayer.ReloadFilename().find("DAB:") != std::string::npos) {
        FPlayer.StopVideo();
    }
    Trace("Scan DAB band");
    mnuScanner->setEnabled(false);
    tvMain->setEnabled(false);
    ScanProgress(
        TScanProgress{0, plan->Blocks.size(), 0, 0, std::string(plan->Blocks[0].Block), {}});
    rectScanner->show();
    const bool started = FDab->StartScan(
        plan->Blocks, [this](const TScanProgress& progress) { ScanProgress(progress); },
        [this](const TDabServiceList& list) { ScanDone(list); });
    if (!started) {
        tvMain->setEnabled(true);
        mnuScanner->setEnabled(true);
        HideScanner();
    }
}

void TDabControls::HideScanner() {
    rectScanner->hide();
    if (FOnScanShown) {
        FOnScanShown(false, {}, 100);
    }
}

void TDabControls::ScanProgress(const TScanProgress& progress) {
    const int percent = static_cast<int>(progress.Percent + 0.5);
    const std::string text = FormatScanText(FScannerString, progress);
    pbProgress->setValue(percent);
    lblProgress->setText(QString::number(percent) + "%");
    lblScanner->setText(QString::fromStdString(text).replace('\r', '\n'));
    if (FOnScanShown) {
        FOnScanShown(true, text, percent);
    }
}

void TDabControls::ScanDone(const TDabServiceList& list) {
    UpdateFolder(list);
    tvMain->setEnabled(true);
    mnuScanner->setEnabled(true);
    HideScanner();
}

void TDabControls::Tick() {
    const bool visible = FDab && FDab->CurrentService() != -1;
    pthSignal->setVisible(visible);
    if (!visible) {
        return;
    }
    pthSignal->SetColor(SignalColor(FDab->SignalQuality()));
    if (FPlayer.IsDAB() && !FPlayer.Tuning()) {
        FPlayer.ShowDabLabel(FDab->Label(), FDab->Artist(), FDab->Title());
        ShowSlide();
    }
}

void TDabControls::ShowSlide() {
    const std::uint64_t number = FDab->SlideNumber();
    if (number == FSlideNumber) {
        return;
    }
    FSlideNumber = number;
    const auto slide = FDab->Slide();
    if (!slide) {
        FSlideFile.clear();
        return;
    }
    const auto file = SaveSlide(std::filesystem::path(GetConfigDir()) / "Slides", *slide);
    FSlideFile = file.string();
    FView.ShowStationLogo(TStationLogo{FSlideFile, slide->Body});
}
