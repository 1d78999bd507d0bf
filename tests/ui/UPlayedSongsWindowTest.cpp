#include <algorithm>
#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "core/ULanguage.h"
#include "ui/windows/UHistoryForm.h"

namespace {

QPixmap Picture(QColor color, QSize size = {60, 40}) {
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

TEST(PlayedSongsWindow, ListsHeadersSongsTimesAndPictures) {
    TfrmHistory form;
    EXPECT_EQ(form.windowTitle().toStdString(), GetLanguageTable()[lkPlayedSongs]);
    QListWidget* list = form.findChild<QListWidget*>("lvSongs");
    ASSERT_NE(list, nullptr);
    form.Add("Alpha FM", "Harbour Lights", "Mira Sol", "Mira+Sol+Harbour+Lights", Picture(Qt::red));
    form.Add("Alpha FM", "Harbour Lights", "Mira Sol", "Mira+Sol+Harbour+Lights", {});
    form.Add("Alpha FM", "News", "Alpha FM", "", {});
    form.Add("Beta", "", "Solo", "", {});
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(0)->text(), "Alpha FM");
    EXPECT_EQ(list->item(0)->data(TfrmHistory::rlKind).toInt(),
              static_cast<int>(TPlayedSongKind::pkHeader));
    EXPECT_FALSE(list->item(0)->flags().testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(list->item(1)->text(), "Mira Sol - Harbour Lights");
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d$")
                    .match(list->item(1)->data(TfrmHistory::rlDetail).toString())
                    .hasMatch());
    EXPECT_EQ(list->item(1)->data(TfrmHistory::rlUrl).toString(), "Mira+Sol+Harbour+Lights");
    EXPECT_FALSE(list->item(1)->data(Qt::DecorationRole).value<QPixmap>().isNull());
    EXPECT_EQ(list->item(2)->text(), "Beta");
    EXPECT_EQ(list->item(3)->text(), "Solo");
    EXPECT_EQ(form.LastStation(), "Beta");

    // Paints every kind of row without trouble.
    form.resize(360, 300);
    form.show();
    QPixmap shot(form.size());
    form.render(&shot);
    EXPECT_FALSE(shot.isNull());
}

TEST(PlayedSongsWindow, DoubleClickLooksUpTheSongButNotAHeader) {
    TfrmHistory form;
    std::vector<std::string> lookups;
    form.SetOnLookup([&](const std::string& text) { lookups.push_back(text); });
    form.Add("Alpha FM", "Harbour Lights", "Mira Sol", "Mira+Sol+Harbour+Lights", {});
    form.Add("Alpha FM", "Tides", "Mira Sol", "Mira+Sol+Tides", {});
    form.resize(360, 300);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QListWidget* list = form.lvSongs;
    const auto doubleClick = [&](int row) {
        const QPoint centre = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    };
    doubleClick(2);
    doubleClick(0);
    doubleClick(1);
    EXPECT_EQ(lookups, (std::vector<std::string>{"Mira+Sol+Tides", "Mira+Sol+Harbour+Lights"}));
}

// DAB services send long radio texts as titles: the rows fit the window and are cut short with
// an ellipsis, with no sideways scrolling, also once enough rows need the vertical scroll bar.
TEST(PlayedSongsWindow, LongTitlesFitTheWidthWithoutSidewaysScrolling) {
    // Songs arrive while the window is closed; it is opened later, and made narrower.
    TfrmHistory form;
    const std::string longText = "Now on air: the morning show with news, weather, traffic and "
                                 "the best music of the eighties, nineties and today";
    for (int i = 0; i < 12; ++i) {
        form.Add("DAB Ensemble " + std::to_string(i / 4), longText + " " + std::to_string(i),
                 "Radio Text", "", {});
    }
    QListWidget* list = form.lvSongs;
    for (const QSize size : {QSize(380, 520), QSize(300, 300)}) {
        form.resize(size);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(100);
        SCOPED_TRACE(size.width());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
        for (int row = 0; row < list->count(); ++row) {
            EXPECT_LE(list->visualItemRect(list->item(row)).right(), list->viewport()->width())
                << row;
        }
    }
    form.Add("DAB Ensemble 9", longText, "Radio Text", "", {});
    QTest::qWait(100);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}

} // namespace

// Every song keeps a thumbnail, not its artist picture: a title flood of large pictures would
// otherwise hold each one decoded (16 MiB apiece at the picture bound).
TEST(PlayedSongsWindow, KeepsThumbnailsNotWholePictures) {
    TfrmHistory form;
    QListWidget* list = form.findChild<QListWidget*>("lvSongs");
    ASSERT_NE(list, nullptr);
    form.Add("Alpha FM", "Harbour Lights", "Mira Sol", "", Picture(Qt::blue, {2048, 1024}));
    ASSERT_EQ(list->count(), 2);
    const QPixmap kept = list->item(1)->data(Qt::DecorationRole).value<QPixmap>();
    ASSERT_FALSE(kept.isNull());
    EXPECT_LE(std::min(kept.width(), kept.height()), 80);
    EXPECT_LE(std::max(kept.width(), kept.height()), 160);
}
