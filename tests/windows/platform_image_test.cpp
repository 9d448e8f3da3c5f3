#include <gtest/gtest.h>

#include <thread>

#include "platform/image.h"
#include "platform/windows/wide.h"

#include <objbase.h>

namespace vintrela {
namespace {

// 2x2, RGBA: opaque red, half-transparent green; transparent blue, a dim colour at alpha 64.
constexpr std::uint8_t kRgba[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d,
    0x24, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
    0x1f, 0x08, 0x1b, 0x18, 0x40, 0xb4, 0x80, 0x82, 0x81, 0x03, 0x00, 0x37, 0x21, 0x05, 0x1d, 0x77,
    0xf1, 0xb9, 0x99, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// 3x1, RGB without alpha.
constexpr std::uint8_t kRgb[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x94,
    0x82, 0x83, 0xe3, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60,
    0x64, 0x62, 0xfe, 0xf5, 0xfb, 0x4f, 0x83, 0x83, 0x02, 0x00, 0x11, 0x0b, 0x03, 0xd8, 0xaa,
    0xb6, 0x51, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(WinImage, PixelsComeOutAsStraightRgbaRowByRow) {
    const auto image = platform::decode_png(kRgba);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 2u);
    // Not premultiplied: the colour of a translucent pixel keeps its full value.
    const std::vector<std::uint8_t> expected = {255, 0, 0,   255, 0,  255, 0,  128,
                                                0,   0, 255, 0,   16, 32,  48, 64};
    EXPECT_EQ(image->rgba, expected);

    const auto rgb = platform::decode_png(kRgb);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->width, 3u);
    EXPECT_EQ(rgb->rgba,
              (std::vector<std::uint8_t>{1, 2, 3, 255, 250, 251, 252, 255, 128, 64, 32, 255}));
}

TEST(WinImage, WhatIsNoWholePngGivesNothing) {
    EXPECT_FALSE(platform::decode_png({}));
    const std::uint8_t text[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_FALSE(platform::decode_png(text));
    EXPECT_FALSE(platform::decode_png(std::span(kRgba).first(40)));
    // A BMP the system reads well is still not a PNG.
    std::uint8_t bmp[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                            0,   0,   0,  1, 0, 0, 0, 1, 0, 0, 0,  1, 0, 24, 0};
    bmp[54] = 0x10;
    EXPECT_FALSE(platform::decode_png(bmp));
}

TEST(WinImage, ComIsLeftAsTheThreadHadIt) {
    // On a fresh thread COM is stopped again after the call: the thread may still choose its
    // own model.
    HRESULT after = E_FAIL;
    std::thread([&] {
        ASSERT_TRUE(platform::decode_png(kRgba));
        after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(after)) CoUninitialize();
    }).join();
    EXPECT_EQ(after, S_OK);
    // A thread that runs COM in the other model already is served too, and keeps its model.
    std::thread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_TRUE(platform::decode_png(kRgb));
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    }).join();
}

TEST(WinImage, StandardIconSizeIsTheSystems) {
    EXPECT_EQ(platform::standard_icon_size(), GetSystemMetrics(SM_CXICON));
    EXPECT_GT(platform::standard_icon_size(), 0);
}

}  // namespace
}  // namespace vintrela
