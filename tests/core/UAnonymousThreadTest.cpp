#include "core/UAnonymousThread.h"

#include <gtest/gtest.h>

#include "core/UTypes.h"

namespace {

struct TCustomFailure {};

TEST(AnonymousThread, FinishRunsOnUiThreadWithResult) {
    TQueuedUiThread ui;
    SetUiThread(&ui);
    std::thread::id finishedOn;
    int result = 0;
    TAnonymousThread<int>::Create([] { return 42; },
                                  [&](int value) {
                                      result = value;
                                      finishedOn = std::this_thread::get_id();
                                  });
    ASSERT_TRUE(ui.PumpUntil([&] { return result != 0; }, 5000));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(finishedOn, std::this_thread::get_id());
    EXPECT_TRUE(TTaskRegistry::Instance().WaitForAll(5000, [&] { ui.RunPending(); }));
    SetUiThread(nullptr);
}

TEST(AnonymousThread, ErrorsReachTheErrorProcedure) {
    TQueuedUiThread ui;
    SetUiThread(&ui);
    std::vector<std::string> messages;
    bool finished = false;
    auto onFinish = [&](bool) { finished = true; };
    auto onError = [&](const std::exception& e) { messages.emplace_back(e.what()); };
    TAnonymousThread<bool>::Create([]() -> bool { throw std::runtime_error("boom"); }, onFinish,
                                   onError);
    ASSERT_TRUE(ui.PumpUntil([&] { return messages.size() == 1; }, 5000));
    TAnonymousThread<bool>::Create([]() -> bool { throw TCustomFailure{}; }, onFinish, onError);
    ASSERT_TRUE(ui.PumpUntil([&] { return messages.size() == 2; }, 5000));
    EXPECT_EQ(messages[0], "boom");
    EXPECT_NE(messages[1].find("TCustomFailure"), std::string::npos);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(TTaskRegistry::Instance().WaitForAll(5000, [&] { ui.RunPending(); }));
    SetUiThread(nullptr);
}

TEST(AnonymousThread, NothingRunsOnceTerminating) {
    TQueuedUiThread ui;
    SetUiThread(&ui);
    bool finished = false;
    auto task = TAnonymousThread<bool>::Create([] { return true; }, [&](bool) { finished = true; },
                                               {}, true, false);
    ui.SetTerminating();
    task->Start();
    task->WaitFor();
    ui.RunPending();
    EXPECT_FALSE(finished);
    SetUiThread(nullptr);
}

TEST(Favorite, TextFormRoundTripsAndToleratesMissingParts) {
    TFavorite station{"Radio One", "Pop, Rock", "http://host/stream", "logo.png"};
    EXPECT_EQ(station.ToString(), "Radio One|http://host/stream|Pop, Rock|logo.png");
    EXPECT_EQ(TFavorite::FromString(station.ToString()), station);
    const TFavorite partial = TFavorite::FromString("Only Name|http://x");
    EXPECT_EQ(partial.Name, "Only Name");
    EXPECT_EQ(partial.Url, "http://x");
    EXPECT_EQ(partial.Description, "");
    EXPECT_EQ(partial.ThumbNail, "");
}

TEST(Favorite, BarInAFieldCannotBecomeTheAddressAndNamesComeBackExactly) {
    const TFavorite hostile{"X|http://evil/ 100%7C %25 \xC2\xA6 & \"q\" 'q'", "a|b%",
                            "http://host/s?a=1|2", "logo|1.png"};
    const TFavorite read = TFavorite::FromString(hostile.ToString());
    EXPECT_EQ(read.Name, hostile.Name);
    EXPECT_EQ(read.Description, hostile.Description);
    EXPECT_EQ(read.Url, "http://host/s?a=1%7C2");
    EXPECT_EQ(read.ThumbNail, "logo|1.png");
    // Records written before read as they always did: a lone '%' and the broken bar stay.
    const TFavorite old = TFavorite::FromString("100% Hits \xC2\xA6 x|http://old/|d|t");
    EXPECT_EQ(old.Name, "100% Hits \xC2\xA6 x");
    EXPECT_EQ(old.Url, "http://old/");
}

} // namespace
