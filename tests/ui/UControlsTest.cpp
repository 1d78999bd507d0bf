#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QWidget>

#include "ui/controls/UFMPanel.h"
#include "ui/controls/UNavigator.h"
#include "ui/controls/UPixelImages.h"
#include "ui/controls/UScrollLabel.h"

namespace {

TEST(ScrollLabel, FittingTextNeverMovesAndSameTextKeepsThePause) {
    TScrollLabel label;
    label.resize(400, 30);
    label.SetText("Short");
    (void)label.TextWidth();
    for (int i = 0; i < 300; ++i) {
        label.Tick();
    }
    EXPECT_EQ(label.XOffset(), 0);

    label.resize(60, 30);
    label.SetText("A very long station name that cannot fit into sixty pixels");
    (void)label.TextWidth();
    EXPECT_EQ(label.PausedTicks(), label.MaxPause());
    for (int i = 0; i < 10; ++i) {
        label.Tick();
    }
    label.SetText("A very long station name that cannot fit into sixty pixels");
    EXPECT_EQ(label.PausedTicks(), label.MaxPause() - 10);
}

TEST(ScrollLabel, LongTextGlidesLeftThenTurnsBack) {
    TScrollLabel label;
    label.resize(60, 30);
    label.SetMaxPause(2);
    label.SetText("A very long station name that cannot fit into sixty pixels");
    const double width = label.TextWidth();
    double lowest = 0;
    for (int i = 0; i < 4000; ++i) {
        label.Tick();
        lowest = std::min(lowest, label.XOffset());
        EXPECT_LE(label.XOffset(), 0.5);
    }
    // It travels until the end of the text is within 90% of the control, then turns.
    EXPECT_LT(lowest + width, 0.9 * 60 + 1);
    EXPECT_GT(lowest + width, 0.9 * 60 - 2);
}

TEST(ScrollLabel, AnimatesOnlyWhileTheTextDoesNotFit) {
    QWidget window;
    window.resize(500, 60);
    TScrollLabel label(&window);
    window.show();
    label.resize(400, 30);
    label.SetText("Short");
    EXPECT_FALSE(label.Animating());
    label.resize(12, 30);
    EXPECT_TRUE(label.Animating());
    label.SetCanScroll(false);
    EXPECT_FALSE(label.Animating());
    label.SetCanScroll(true);
    label.SetText({});
    EXPECT_FALSE(label.Animating());
}

TEST(ScrollLabel, DraggingWithoutMovingLeavesTheText) {
    TScrollLabel label;
    label.resize(60, 30);
    label.SetMaxPause(0);
    label.SetText("A very long station name that cannot fit into sixty pixels");
    (void)label.TextWidth();
    for (int i = 0; i < 20; ++i) {
        label.Tick();
    }
    const double before = label.XOffset();
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(30, 15));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_EQ(label.XOffset(), before);
}

TEST(Navigator, GoBackKeepsTheRequestedItemsAndReportsClicks) {
    TNavigator bar;
    bar.resize(600, 28);
    for (const char* item : {"Root", "Countries", "Germany"}) {
        bar.Add(item);
    }
    bar.GoBack(0);
    EXPECT_EQ(bar.GetCount(), 1);
    bar.Add("Genres");
    bar.GoBack(-1);
    EXPECT_EQ(bar.GetCount(), 0);

    bar.Add("Root");
    bar.Add("Countries");
    int clicked = -2;
    QObject::connect(&bar, &TNavigator::ButtonClick, [&](int index) { clicked = index; });
    EXPECT_EQ(bar.ItemAt(1), 0);
    EXPECT_EQ(bar.ItemAt(5000), -1);
    const int secondX = [&] {
        for (int x = 0; x < 600; ++x) {
            if (bar.ItemAt(x) == 1) {
                return x + 2;
            }
        }
        return -1;
    }();
    ASSERT_GT(secondX, 0);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(secondX, 14));
    EXPECT_EQ(clicked, 1);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(590, 14));
    EXPECT_EQ(clicked, 1);
}

// Rows (top, bottom) of the image holding a light pixel within [x - half, x + half] in rows
// from .. to - 1; (-1, -1) when none.
std::pair<int, int> LightRows(const QImage& image, int x, int half, int from, int to) {
    int top = -1;
    int bottom = -1;
    for (int y = from; y < std::min(to, image.height()); ++y) {
        for (int dx = -half; dx <= half; ++dx) {
            const int px = x + dx;
            if (px >= 0 && px < image.width() && qGray(image.pixel(px, y)) > 128) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    return {top, bottom};
}

TEST(FMPanel, MarksAndNamesTheStationsAndTheNeedleStaysOnWhatPlays) {
    TFMPanel panel;
    panel.setAutoFillBackground(true);
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, Qt::black);
    panel.setPalette(palette);
    panel.resize(800, 60);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.Add("Lefty", 88'000'000);
    panel.Add("Playing", 97'000'000);
    panel.Add("Nowhere", 0);
    panel.Setfrequency(97'000'000);
    panel.SetStationName("Playing");
    EXPECT_EQ(panel.Dial().List().size(), 2u);

    const QImage image = panel.grab().toImage();
    const int x = static_cast<int>(panel.Dial().PositionOf(88.0));
    // Below the scale's middle: the mark, then the name in a readable size.
    const auto nameRows = LightRows(image, x, 20, 40, 60);
    const auto markRows = LightRows(image, x, 1, 32, nameRows.first < 0 ? 60 : nameRows.first);
    EXPECT_GE(markRows.first, 0) << "no mark";
    const auto [nameTop, nameBottom] = nameRows;
    ASSERT_GE(nameTop, 0) << "no name";
    EXPECT_GE(nameBottom - nameTop + 1, 8);

    // A release that tunes nothing puts the needle back on the station that plays.
    const int playing = static_cast<int>(panel.Dial().PositionOf(97.0));
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(playing, 30));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(playing - 30, 30));
    EXPECT_EQ(panel.frequency(), 97'000'000u);
}

} // namespace

namespace {

QByteArray Encoded(QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(0xFF3366AAU);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// Logos, artist pictures, slides and tiles are decoded only when their header stays within the
// pixel bound: a small file can announce a picture of hundreds of megabytes.
TEST(DecodePicture, RefusesPicturesBeyondThePixelBoundWithoutDecoding) {
    struct TCase {
        QSize Size;
        const char* Format;
        bool Decoded;
    };
    const TCase cases[] = {
        {{300, 300}, "PNG", true},    {{2048, 2048}, "JPEG", true},  {{4096, 1024}, "PNG", true},
        {{2049, 2048}, "PNG", false}, {{2100, 2100}, "JPEG", false}, {{8000, 600}, "JPEG", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Format) + " " + std::to_string(c.Size.width()) + "x" +
                     std::to_string(c.Size.height()));
        const QByteArray bytes = Encoded(c.Size, c.Format);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_LT(bytes.size(), 4 * 1024 * 1024); // each within the download bound
        const QImage image = DecodePicture(bytes);
        EXPECT_EQ(!image.isNull(), c.Decoded);
        if (c.Decoded) {
            EXPECT_EQ(image.size(), c.Size);
        }
    }
    EXPECT_TRUE(DecodePicture(QByteArray("<html>not found</html>")).isNull());
    EXPECT_TRUE(DecodePicture(Encoded({300, 300}, "PNG").left(40)).isNull());
    // A tile decoded at its drawn size.
    EXPECT_EQ(DecodePicture(Encoded({512, 512}, "PNG"), 512 * 512, QSize(256, 256)).size(),
              QSize(256, 256));
}
