// Dialog sizes from the text metrics: columns and lines to client pixels, the controls' places,
// clamping to the game screen.
#include <gtest/gtest.h>

#include "PLATFORM/CharsetKind.h"
#include "UI/CDialog.h"

using namespace velmora;

TEST(CDialog, SizesFollowTheMessage) {
    struct Case {
        std::string message;
        bool withCancel, withInput;
        int32_t screenW, screenH;
        int32_t width, height; // client
        bool hScroll, vScroll;
    };
    const std::string forty(40, 'x');
    const Case cases[] = {
        {forty, false, false, 640, 480, 420, 80, false, false},
        {"a\nb\nc\nd\ne", false, false, 640, 480, 240, 160, false, false}, // at least 22 columns
        {"short", true, false, 640, 480, 240, 80, false, false},
        {"", false, false, 640, 480, 240, 80, false, false}, // one empty line
        {forty + "\r\nsecond", true, false, 640, 480, 420, 100, false, false},
        // An input dialog keeps 22 columns: the message only counts its lines.
        {forty + "\nsecond", true, true, 640, 480, 240, 100, false, false},
        // Larger than the screen: clamped, so the box with its caption stays on the screen.
        {std::string(100, 'x'), false, false, 640, 480, 638, 80, true, false},
        {std::string(30, '\n'), false, false, 640, 480, 240, 480 - CDialog::kCaptionHeight - 2, false, true},
    };
    for (const Case& c : cases) {
        CDialog::CLayout l =
            CDialog::Measure(c.message, c.withCancel, c.withInput, c.screenW, c.screenH, CHARSET_UTF8);
        EXPECT_EQ(l.client.width, c.width) << c.message;
        EXPECT_EQ(l.client.height, c.height) << c.message;
        EXPECT_EQ(l.hScroll, c.hScroll) << c.message;
        EXPECT_EQ(l.vScroll, c.vScroll) << c.message;
        // Centred, and the caption never leaves the screen.
        EXPECT_EQ(l.client.x, (c.screenW - c.width) / 2) << c.message;
        EXPECT_GE(l.client.y - CDialog::kCaptionHeight - CDialog::kBorder, 0) << c.message;
        EXPECT_EQ(l.edit, (CRect{10, 10, c.width - 20, c.height - 60})) << c.message;
        EXPECT_EQ(l.ok.y, c.height - 40);
        EXPECT_EQ(l.ok.width, 100);
        EXPECT_EQ(l.ok.height, 30);
        if (c.withCancel) {
            EXPECT_EQ(l.ok.x, (c.width / 2 - 100) / 2);
            EXPECT_EQ(l.cancel.x, c.width / 2 + (c.width / 2 - 100) / 2);
        } else {
            EXPECT_EQ(l.ok.x, (c.width - 100) / 2);
            EXPECT_TRUE(l.cancel.IsEmpty());
        }
    }
    EXPECT_EQ(CDialog::Measure("", true, false, 640, 480, CHARSET_UTF8).client, (CRect{200, 200, 240, 80}));
}

TEST(CDialog, ColumnsCountDoubleWidthCharactersTwice) {
    EXPECT_EQ(CDialog::Columns("abc", CHARSET_UTF8), 3);
    EXPECT_EQ(CDialog::Columns("二行目", CHARSET_UTF8), 6);
    EXPECT_EQ(CDialog::Columns("ｱｲ", CHARSET_UTF8), 2); // half-width katakana
    EXPECT_EQ(CDialog::Columns("\x93\xf1\x8d\x73", CHARSET_SJIS), 4);
    // 25 double-width characters are 50 columns: 520 pixels.
    std::string wide;
    for (int i = 0; i < 25; ++i)
        wide += "あ";
    EXPECT_EQ(CDialog::Measure(wide, false, false, 640, 480, CHARSET_UTF8).client.width, 520);
}
