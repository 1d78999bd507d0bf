#include "ui/windows/UEqualizerForm.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TfrmEqualizer::TfrmEqualizer(TEqualizerState& state, QWidget* parent)
    : QWidget(parent, Qt::Window), FState(state), FLanguage(GetLanguageTable()) {
    setObjectName("frmEqualizer");
    setWindowTitle(Q(WindowCaption(FLanguage[lkEqualizer])));
    setAccessibleName(windowTitle());

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setAccessibleName("Preset");
    ComboBox1->view()->setAccessibleName("Preset");
    {
        const QSignalBlocker blocker(ComboBox1);
        for (const auto& preset : EqualizerPresets) {
            ComboBox1->addItem(Q(std::string(preset.Name)));
        }
        ComboBox1->setCurrentIndex(0);
    }
    lblRange = new QLabel(Q(FLanguage[lkRange]), this);
    lblRange->setObjectName("lblRange");
    cbRange = new QComboBox(this);
    cbRange->setObjectName("cbRange");
    cbRange->setAccessibleName(Q(FLanguage[lkRange]));
    cbRange->view()->setAccessibleName(Q(FLanguage[lkRange]));
    lblRange->setBuddy(cbRange);
    {
        const QSignalBlocker blocker(cbRange);
        for (int range = 5; range <= 15; ++range) {
            cbRange->addItem(QString::number(range));
        }
        cbRange->setCurrentIndex(0);
    }
    top->addWidget(ComboBox1, 1);
    top->addWidget(lblRange);
    top->addWidget(cbRange);
    layout->addLayout(top);

    auto* bands = new QGridLayout();
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        auto* slider = new QSlider(Qt::Vertical, this);
        slider->setObjectName(QString("TrackBar%1").arg(i + 1));
        slider->setRange(-100, 100);
        // Turned over: -100 (the largest boost) at the top.
        slider->setInvertedAppearance(true);
        slider->setInvertedControls(true);
        slider->setMinimumHeight(140);
        const QString label = Q(BandLabel(BandFrequencies[i]));
        slider->setAccessibleName(label + " Hz");
        auto* caption = new QLabel(label, this);
        caption->setObjectName(QString("lblBand%1").arg(100 + i));
        caption->setAlignment(Qt::AlignHCenter);
        const int column = static_cast<int>(i);
        bands->addWidget(slider, 0, column, Qt::AlignHCenter);
        bands->addWidget(caption, 1, column, Qt::AlignHCenter);
        FTrackbars[i] = slider;
        connect(slider, &QSlider::valueChanged, this, [this] { TrackBarsChange(); });
    }
    layout->addLayout(bands);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setAccessibleName("Equalizer curve");
    Image1->setFixedHeight(48);
    Image1->setMinimumWidth(200);
    layout->addWidget(Image1);

    connect(ComboBox1, &QComboBox::currentIndexChanged, this,
            [this](int index) { ComboBox1Change(index); });
    connect(cbRange, &QComboBox::currentIndexChanged, this,
            [this](int index) { cbRangeChange(index); });
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void TfrmEqualizer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    LoadFromState();
}

void TfrmEqualizer::LoadFromState() {
    LoadBands(FState.EqualizerBands());
    ShowRange(FState.EqualizerRange());
}

void TfrmEqualizer::ShowRange(std::int32_t range) {
    // Out-of-range values from a hand-edited settings file show no row; they are still used.
    const QSignalBlocker blocker(cbRange);
    cbRange->setCurrentIndex(range >= 5 && range <= 15 ? range - 5 : -1);
}

void TfrmEqualizer::LoadBands(const TBands& values) {
    FTrackbarUpdate = true;
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        FTrackbars[i]->setValue(values[i]);
    }
    SelectMatchingPreset();
    FTrackbarUpdate = false;
    DrawPreview();
}

void TfrmEqualizer::TrackBarsChange() {
    if (FTrackbarUpdate) {
        return;
    }
    TBands bands{};
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        bands[i] = static_cast<std::int8_t>(FTrackbars[i]->value());
    }
    FState.SetEqualizerBands(bands);
    FState.SetUseEqualizer(!NoEqualizer());
    DrawPreview();
}

void TfrmEqualizer::ComboBox1Change(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= EqualizerPresets.size()) {
        return;
    }
    LoadBands(EqualizerPresets[static_cast<std::size_t>(index)].Bands);
    TrackBarsChange();
}

void TfrmEqualizer::cbRangeChange(int index) {
    if (index < 0) {
        return;
    }
    FState.SetEqualizerRange(index + 5);
    TrackBarsChange();
}

bool TfrmEqualizer::NoEqualizer() const {
    for (const QSlider* slider : FTrackbars) {
        if (slider->value() != 0) {
            return false;
        }
    }
    return true;
}

void TfrmEqualizer::SelectMatchingPreset() {
    TBands bands{};
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        bands[i] = static_cast<std::int8_t>(FTrackbars[i]->value());
    }
    if (const auto preset = MatchingPreset(bands)) {
        const QSignalBlocker blocker(ComboBox1);
        ComboBox1->setCurrentIndex(static_cast<int>(*preset));
    }
}

void TfrmEqualizer::DrawPreview() {
    if (Image1->isHidden()) {
        return;
    }
    TBands bands{};
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        bands[i] = static_cast<std::int8_t>(FTrackbars[i]->value());
    }
    const TPreviewCurve curve = PreviewCurve(bands, Image1->width(), Image1->height());
    if (curve.Width <= 0 || curve.Height <= 0) {
        return;
    }
    QPixmap pixmap(curve.Width, curve.Height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QColor::fromRgba(kPreviewGridColor), 1));
    for (const float x : curve.GridX) {
        painter.drawLine(QPointF(x, 0), QPointF(x, curve.Height));
    }
    painter.setPen(QPen(QColor::fromRgba(kPreviewCurveColor), 1));
    QPolygonF line;
    for (const auto& point : curve.Points) {
        line << QPointF(point.X, point.Y);
    }
    painter.drawPolyline(line);
    painter.end();
    pixmap.setDevicePixelRatio(2.0);
    Image1->setPixmap(pixmap);
}
