#include "map/UWorldOutline.h"

#include <array>

namespace {

constexpr std::array kNorthAmerica = {
    TOutlinePoint{-168.0F, 66.0F}, TOutlinePoint{-162.0F, 70.0F}, TOutlinePoint{-156.0F, 71.3F},
    TOutlinePoint{-141.0F, 69.6F}, TOutlinePoint{-128.0F, 70.0F}, TOutlinePoint{-115.0F, 68.5F},
    TOutlinePoint{-95.0F, 68.0F},  TOutlinePoint{-82.0F, 69.0F},  TOutlinePoint{-80.0F, 63.0F},
    TOutlinePoint{-94.0F, 59.0F},  TOutlinePoint{-92.0F, 57.0F},  TOutlinePoint{-82.0F, 55.0F},
    TOutlinePoint{-79.0F, 51.5F},  TOutlinePoint{-77.0F, 60.0F},  TOutlinePoint{-70.0F, 61.0F},
    TOutlinePoint{-64.0F, 60.0F},  TOutlinePoint{-61.0F, 56.0F},  TOutlinePoint{-56.0F, 52.0F},
    TOutlinePoint{-60.0F, 47.5F},  TOutlinePoint{-66.0F, 45.0F},  TOutlinePoint{-70.0F, 43.5F},
    TOutlinePoint{-70.0F, 41.5F},  TOutlinePoint{-74.0F, 40.5F},  TOutlinePoint{-76.0F, 37.0F},
    TOutlinePoint{-75.5F, 35.2F},  TOutlinePoint{-81.0F, 31.5F},  TOutlinePoint{-80.0F, 27.0F},
    TOutlinePoint{-80.5F, 25.2F},  TOutlinePoint{-82.0F, 26.5F},  TOutlinePoint{-83.0F, 29.5F},
    TOutlinePoint{-85.0F, 30.0F},  TOutlinePoint{-89.0F, 30.2F},  TOutlinePoint{-94.0F, 29.5F},
    TOutlinePoint{-97.0F, 27.5F},  TOutlinePoint{-97.5F, 22.0F},  TOutlinePoint{-96.0F, 19.0F},
    TOutlinePoint{-94.5F, 18.2F},  TOutlinePoint{-91.0F, 18.8F},  TOutlinePoint{-90.5F, 21.0F},
    TOutlinePoint{-87.0F, 21.5F},  TOutlinePoint{-88.0F, 16.0F},  TOutlinePoint{-84.0F, 15.5F},
    TOutlinePoint{-83.5F, 11.0F},  TOutlinePoint{-81.5F, 9.0F},   TOutlinePoint{-79.0F, 9.5F},
    TOutlinePoint{-77.5F, 8.5F},   TOutlinePoint{-80.0F, 7.3F},   TOutlinePoint{-83.0F, 8.3F},
    TOutlinePoint{-86.0F, 11.0F},  TOutlinePoint{-88.0F, 13.3F},  TOutlinePoint{-92.0F, 14.5F},
    TOutlinePoint{-96.0F, 15.7F},  TOutlinePoint{-101.0F, 17.2F}, TOutlinePoint{-105.5F, 20.0F},
    TOutlinePoint{-105.6F, 23.0F}, TOutlinePoint{-109.0F, 25.5F}, TOutlinePoint{-112.7F, 31.5F},
    TOutlinePoint{-114.8F, 31.8F}, TOutlinePoint{-112.0F, 27.5F}, TOutlinePoint{-110.0F, 23.0F},
    TOutlinePoint{-112.0F, 24.5F}, TOutlinePoint{-114.5F, 28.0F}, TOutlinePoint{-117.0F, 32.5F},
    TOutlinePoint{-120.5F, 34.5F}, TOutlinePoint{-123.8F, 39.5F}, TOutlinePoint{-124.5F, 42.5F},
    TOutlinePoint{-124.0F, 46.5F}, TOutlinePoint{-124.7F, 48.4F}, TOutlinePoint{-123.0F, 49.0F},
    TOutlinePoint{-128.0F, 51.0F}, TOutlinePoint{-130.5F, 54.5F}, TOutlinePoint{-136.0F, 58.0F},
    TOutlinePoint{-140.0F, 59.8F}, TOutlinePoint{-146.0F, 60.8F}, TOutlinePoint{-152.0F, 59.0F},
    TOutlinePoint{-157.0F, 57.0F}, TOutlinePoint{-162.0F, 55.5F}, TOutlinePoint{-158.0F, 58.5F},
    TOutlinePoint{-162.0F, 59.9F}, TOutlinePoint{-165.0F, 62.5F}, TOutlinePoint{-164.0F, 64.0F},
    TOutlinePoint{-168.0F, 66.0F}};

constexpr std::array kGreenland = {
    TOutlinePoint{-73.0F, 78.0F}, TOutlinePoint{-60.0F, 82.0F}, TOutlinePoint{-30.0F, 83.5F},
    TOutlinePoint{-18.0F, 81.5F}, TOutlinePoint{-20.0F, 75.0F}, TOutlinePoint{-22.0F, 70.0F},
    TOutlinePoint{-32.0F, 68.0F}, TOutlinePoint{-40.0F, 65.0F}, TOutlinePoint{-43.0F, 60.0F},
    TOutlinePoint{-49.0F, 61.5F}, TOutlinePoint{-53.0F, 66.0F}, TOutlinePoint{-55.0F, 70.0F},
    TOutlinePoint{-58.0F, 75.5F}, TOutlinePoint{-66.0F, 76.5F}, TOutlinePoint{-73.0F, 78.0F}};

constexpr std::array kBaffinIsland = {TOutlinePoint{-80.0F, 73.5F}, TOutlinePoint{-68.0F, 70.5F},
                                      TOutlinePoint{-61.5F, 66.5F}, TOutlinePoint{-65.0F, 62.5F},
                                      TOutlinePoint{-72.0F, 64.0F}, TOutlinePoint{-78.0F, 64.4F},
                                      TOutlinePoint{-74.0F, 67.5F}, TOutlinePoint{-81.0F, 69.5F},
                                      TOutlinePoint{-88.0F, 70.5F}, TOutlinePoint{-80.0F, 73.5F}};

constexpr std::array kCuba = {TOutlinePoint{-85.0F, 21.9F}, TOutlinePoint{-81.5F, 23.1F},
                              TOutlinePoint{-77.0F, 22.0F}, TOutlinePoint{-74.2F, 20.2F},
                              TOutlinePoint{-77.6F, 19.9F}, TOutlinePoint{-80.0F, 21.8F},
                              TOutlinePoint{-85.0F, 21.9F}};

constexpr std::array kHispaniola = {TOutlinePoint{-74.4F, 18.4F}, TOutlinePoint{-72.8F, 19.9F},
                                    TOutlinePoint{-69.9F, 19.6F}, TOutlinePoint{-68.4F, 18.5F},
                                    TOutlinePoint{-71.5F, 17.6F}, TOutlinePoint{-74.4F, 18.4F}};

constexpr std::array kSouthAmerica = {
    TOutlinePoint{-77.5F, 8.5F},   TOutlinePoint{-75.0F, 11.0F},  TOutlinePoint{-71.5F, 12.4F},
    TOutlinePoint{-70.0F, 11.5F},  TOutlinePoint{-64.0F, 10.6F},  TOutlinePoint{-61.0F, 10.7F},
    TOutlinePoint{-58.0F, 7.0F},   TOutlinePoint{-52.0F, 5.0F},   TOutlinePoint{-50.0F, 1.5F},
    TOutlinePoint{-48.0F, -1.0F},  TOutlinePoint{-44.0F, -2.5F},  TOutlinePoint{-39.0F, -3.5F},
    TOutlinePoint{-35.0F, -5.5F},  TOutlinePoint{-35.0F, -9.0F},  TOutlinePoint{-38.5F, -13.0F},
    TOutlinePoint{-39.0F, -17.5F}, TOutlinePoint{-41.0F, -22.0F}, TOutlinePoint{-44.0F, -23.0F},
    TOutlinePoint{-48.5F, -26.0F}, TOutlinePoint{-48.6F, -28.5F}, TOutlinePoint{-52.0F, -32.0F},
    TOutlinePoint{-53.5F, -34.0F}, TOutlinePoint{-56.0F, -34.9F}, TOutlinePoint{-57.5F, -36.5F},
    TOutlinePoint{-58.0F, -38.5F}, TOutlinePoint{-62.0F, -39.0F}, TOutlinePoint{-65.0F, -41.0F},
    TOutlinePoint{-63.5F, -42.5F}, TOutlinePoint{-65.5F, -45.0F}, TOutlinePoint{-67.5F, -46.5F},
    TOutlinePoint{-66.0F, -48.0F}, TOutlinePoint{-69.0F, -51.5F}, TOutlinePoint{-68.5F, -53.0F},
    TOutlinePoint{-66.0F, -55.0F}, TOutlinePoint{-70.0F, -55.0F}, TOutlinePoint{-73.5F, -53.0F},
    TOutlinePoint{-75.5F, -48.0F}, TOutlinePoint{-74.0F, -44.0F}, TOutlinePoint{-73.5F, -40.0F},
    TOutlinePoint{-73.5F, -37.0F}, TOutlinePoint{-71.5F, -32.0F}, TOutlinePoint{-71.5F, -28.0F},
    TOutlinePoint{-70.3F, -18.0F}, TOutlinePoint{-76.0F, -14.0F}, TOutlinePoint{-79.5F, -7.5F},
    TOutlinePoint{-81.2F, -4.5F},  TOutlinePoint{-80.0F, -2.0F},  TOutlinePoint{-80.0F, 1.0F},
    TOutlinePoint{-78.5F, 2.5F},   TOutlinePoint{-77.3F, 4.0F},   TOutlinePoint{-77.5F, 6.5F},
    TOutlinePoint{-77.5F, 8.5F}};

constexpr std::array kIceland = {TOutlinePoint{-22.5F, 63.9F}, TOutlinePoint{-24.0F, 65.5F},
                                 TOutlinePoint{-22.0F, 66.4F}, TOutlinePoint{-16.0F, 66.5F},
                                 TOutlinePoint{-13.6F, 65.1F}, TOutlinePoint{-18.0F, 63.4F},
                                 TOutlinePoint{-22.5F, 63.9F}};

constexpr std::array kGreatBritain = {
    TOutlinePoint{-5.7F, 50.0F}, TOutlinePoint{1.4F, 51.2F},  TOutlinePoint{1.7F, 52.7F},
    TOutlinePoint{0.2F, 53.5F},  TOutlinePoint{-1.6F, 55.6F}, TOutlinePoint{-2.0F, 57.6F},
    TOutlinePoint{-3.3F, 58.6F}, TOutlinePoint{-5.0F, 58.6F}, TOutlinePoint{-6.2F, 56.8F},
    TOutlinePoint{-4.9F, 55.0F}, TOutlinePoint{-3.0F, 54.0F}, TOutlinePoint{-4.6F, 53.3F},
    TOutlinePoint{-4.2F, 52.3F}, TOutlinePoint{-5.3F, 51.7F}, TOutlinePoint{-3.2F, 51.3F},
    TOutlinePoint{-5.7F, 50.0F}};

constexpr std::array kIreland = {
    TOutlinePoint{-6.0F, 52.1F},  TOutlinePoint{-6.2F, 54.0F},  TOutlinePoint{-5.9F, 55.2F},
    TOutlinePoint{-7.5F, 55.3F},  TOutlinePoint{-10.0F, 54.2F}, TOutlinePoint{-10.0F, 53.0F},
    TOutlinePoint{-10.5F, 51.7F}, TOutlinePoint{-8.5F, 51.6F},  TOutlinePoint{-6.0F, 52.1F}};

constexpr std::array kEurasia = {
    TOutlinePoint{-9.5F, 43.0F},  TOutlinePoint{-8.0F, 43.7F},  TOutlinePoint{-1.5F, 43.4F},
    TOutlinePoint{-1.2F, 46.0F},  TOutlinePoint{-4.5F, 47.8F},  TOutlinePoint{-1.6F, 48.7F},
    TOutlinePoint{1.5F, 50.2F},   TOutlinePoint{3.5F, 51.4F},   TOutlinePoint{4.7F, 53.0F},
    TOutlinePoint{8.5F, 53.5F},   TOutlinePoint{8.3F, 55.5F},   TOutlinePoint{10.5F, 57.7F},
    TOutlinePoint{10.5F, 54.3F},  TOutlinePoint{14.0F, 54.0F},  TOutlinePoint{18.5F, 54.7F},
    TOutlinePoint{21.0F, 56.8F},  TOutlinePoint{23.5F, 59.3F},  TOutlinePoint{29.5F, 60.0F},
    TOutlinePoint{22.5F, 60.3F},  TOutlinePoint{21.5F, 63.0F},  TOutlinePoint{25.3F, 65.2F},
    TOutlinePoint{21.5F, 65.5F},  TOutlinePoint{17.0F, 61.5F},  TOutlinePoint{18.7F, 60.0F},
    TOutlinePoint{16.5F, 57.0F},  TOutlinePoint{14.0F, 55.5F},  TOutlinePoint{12.5F, 56.2F},
    TOutlinePoint{11.8F, 58.0F},  TOutlinePoint{10.5F, 59.3F},  TOutlinePoint{8.0F, 58.0F},
    TOutlinePoint{5.5F, 58.8F},   TOutlinePoint{5.0F, 62.0F},   TOutlinePoint{10.0F, 64.0F},
    TOutlinePoint{14.0F, 67.5F},  TOutlinePoint{19.0F, 70.0F},  TOutlinePoint{25.0F, 71.0F},
    TOutlinePoint{30.0F, 70.0F},  TOutlinePoint{33.0F, 69.3F},  TOutlinePoint{41.0F, 67.5F},
    TOutlinePoint{44.0F, 68.5F},  TOutlinePoint{53.0F, 68.5F},  TOutlinePoint{58.0F, 68.7F},
    TOutlinePoint{66.0F, 69.5F},  TOutlinePoint{69.0F, 72.8F},  TOutlinePoint{73.0F, 72.0F},
    TOutlinePoint{77.0F, 72.5F},  TOutlinePoint{82.0F, 73.5F},  TOutlinePoint{87.0F, 75.0F},
    TOutlinePoint{100.0F, 78.0F}, TOutlinePoint{105.0F, 77.5F}, TOutlinePoint{113.0F, 73.6F},
    TOutlinePoint{120.0F, 73.0F}, TOutlinePoint{129.0F, 71.5F}, TOutlinePoint{140.0F, 72.5F},
    TOutlinePoint{150.0F, 71.5F}, TOutlinePoint{160.0F, 69.7F}, TOutlinePoint{170.0F, 70.0F},
    TOutlinePoint{180.0F, 69.0F}, TOutlinePoint{180.0F, 65.0F}, TOutlinePoint{177.0F, 62.5F},
    TOutlinePoint{170.0F, 60.0F}, TOutlinePoint{163.0F, 59.8F}, TOutlinePoint{162.0F, 57.8F},
    TOutlinePoint{156.7F, 51.0F}, TOutlinePoint{156.0F, 57.0F}, TOutlinePoint{160.0F, 61.0F},
    TOutlinePoint{155.0F, 59.3F}, TOutlinePoint{143.0F, 59.3F}, TOutlinePoint{137.0F, 54.0F},
    TOutlinePoint{141.0F, 52.5F}, TOutlinePoint{140.5F, 48.5F}, TOutlinePoint{135.0F, 43.3F},
    TOutlinePoint{131.0F, 42.5F}, TOutlinePoint{129.5F, 41.0F}, TOutlinePoint{129.4F, 36.0F},
    TOutlinePoint{126.5F, 34.5F}, TOutlinePoint{126.2F, 37.7F}, TOutlinePoint{124.7F, 39.6F},
    TOutlinePoint{121.5F, 40.0F}, TOutlinePoint{122.0F, 40.9F}, TOutlinePoint{119.0F, 39.3F},
    TOutlinePoint{118.0F, 39.2F}, TOutlinePoint{119.3F, 37.1F}, TOutlinePoint{122.5F, 37.0F},
    TOutlinePoint{120.0F, 35.0F}, TOutlinePoint{121.9F, 31.0F}, TOutlinePoint{122.0F, 29.8F},
    TOutlinePoint{119.6F, 25.5F}, TOutlinePoint{117.0F, 23.3F}, TOutlinePoint{113.5F, 22.2F},
    TOutlinePoint{110.0F, 21.0F}, TOutlinePoint{110.2F, 20.1F}, TOutlinePoint{108.0F, 21.5F},
    TOutlinePoint{106.7F, 20.0F}, TOutlinePoint{105.7F, 19.0F}, TOutlinePoint{106.5F, 17.5F},
    TOutlinePoint{108.8F, 15.3F}, TOutlinePoint{109.3F, 12.0F}, TOutlinePoint{107.0F, 10.5F},
    TOutlinePoint{104.8F, 8.7F},  TOutlinePoint{105.0F, 10.5F}, TOutlinePoint{103.0F, 11.0F},
    TOutlinePoint{100.9F, 12.7F}, TOutlinePoint{100.0F, 13.5F}, TOutlinePoint{99.2F, 10.0F},
    TOutlinePoint{100.3F, 7.0F},  TOutlinePoint{102.2F, 6.2F},  TOutlinePoint{103.5F, 4.0F},
    TOutlinePoint{104.2F, 1.4F},  TOutlinePoint{101.3F, 2.8F},  TOutlinePoint{98.3F, 8.0F},
    TOutlinePoint{98.5F, 12.0F},  TOutlinePoint{97.7F, 16.5F},  TOutlinePoint{94.3F, 16.2F},
    TOutlinePoint{94.2F, 19.0F},  TOutlinePoint{92.0F, 21.5F},  TOutlinePoint{90.5F, 22.8F},
    TOutlinePoint{88.5F, 21.7F},  TOutlinePoint{86.9F, 21.2F},  TOutlinePoint{85.0F, 19.5F},
    TOutlinePoint{82.3F, 16.6F},  TOutlinePoint{80.2F, 15.0F},  TOutlinePoint{79.9F, 10.3F},
    TOutlinePoint{77.5F, 8.1F},   TOutlinePoint{76.3F, 9.7F},   TOutlinePoint{74.5F, 14.7F},
    TOutlinePoint{72.8F, 19.0F},  TOutlinePoint{72.6F, 21.5F},  TOutlinePoint{70.0F, 22.4F},
    TOutlinePoint{68.5F, 23.5F},  TOutlinePoint{66.8F, 25.4F},  TOutlinePoint{61.6F, 25.2F},
    TOutlinePoint{57.3F, 25.8F},  TOutlinePoint{56.4F, 27.1F},  TOutlinePoint{54.0F, 26.7F},
    TOutlinePoint{51.5F, 27.9F},  TOutlinePoint{50.0F, 30.0F},  TOutlinePoint{48.5F, 29.9F},
    TOutlinePoint{48.0F, 29.5F},  TOutlinePoint{50.2F, 26.0F},  TOutlinePoint{51.6F, 25.3F},
    TOutlinePoint{51.6F, 24.0F},  TOutlinePoint{54.0F, 24.1F},  TOutlinePoint{56.1F, 26.0F},
    TOutlinePoint{56.3F, 24.9F},  TOutlinePoint{58.5F, 23.5F},  TOutlinePoint{59.8F, 22.4F},
    TOutlinePoint{58.5F, 20.4F},  TOutlinePoint{57.7F, 18.9F},  TOutlinePoint{55.3F, 17.3F},
    TOutlinePoint{52.2F, 15.6F},  TOutlinePoint{48.7F, 14.0F},  TOutlinePoint{45.0F, 12.8F},
    TOutlinePoint{43.5F, 12.7F},  TOutlinePoint{42.6F, 15.3F},  TOutlinePoint{42.7F, 16.7F},
    TOutlinePoint{40.9F, 19.5F},  TOutlinePoint{39.1F, 22.0F},  TOutlinePoint{38.5F, 23.7F},
    TOutlinePoint{36.9F, 26.0F},  TOutlinePoint{35.2F, 28.1F},  TOutlinePoint{34.6F, 28.1F},
    TOutlinePoint{34.2F, 31.2F},  TOutlinePoint{34.9F, 32.9F},  TOutlinePoint{35.9F, 35.5F},
    TOutlinePoint{36.2F, 36.6F},  TOutlinePoint{34.0F, 36.2F},  TOutlinePoint{32.5F, 36.1F},
    TOutlinePoint{30.0F, 36.3F},  TOutlinePoint{27.3F, 37.0F},  TOutlinePoint{26.3F, 38.5F},
    TOutlinePoint{26.2F, 40.0F},  TOutlinePoint{26.0F, 40.8F},  TOutlinePoint{23.7F, 40.2F},
    TOutlinePoint{22.6F, 40.2F},  TOutlinePoint{23.0F, 39.0F},  TOutlinePoint{24.0F, 38.2F},
    TOutlinePoint{22.8F, 37.5F},  TOutlinePoint{22.5F, 36.4F},  TOutlinePoint{21.7F, 36.8F},
    TOutlinePoint{21.1F, 38.3F},  TOutlinePoint{19.4F, 40.3F},  TOutlinePoint{19.4F, 41.8F},
    TOutlinePoint{18.5F, 42.4F},  TOutlinePoint{16.5F, 43.5F},  TOutlinePoint{15.0F, 44.2F},
    TOutlinePoint{13.7F, 45.2F},  TOutlinePoint{12.3F, 45.4F},  TOutlinePoint{12.4F, 44.2F},
    TOutlinePoint{13.6F, 43.5F},  TOutlinePoint{15.0F, 42.0F},  TOutlinePoint{16.2F, 41.8F},
    TOutlinePoint{18.5F, 40.1F},  TOutlinePoint{17.0F, 39.4F},  TOutlinePoint{16.6F, 38.8F},
    TOutlinePoint{16.0F, 38.0F},  TOutlinePoint{15.6F, 40.0F},  TOutlinePoint{14.3F, 40.6F},
    TOutlinePoint{12.6F, 41.5F},  TOutlinePoint{11.2F, 42.4F},  TOutlinePoint{10.5F, 43.5F},
    TOutlinePoint{8.8F, 44.4F},   TOutlinePoint{7.5F, 43.8F},   TOutlinePoint{6.2F, 43.1F},
    TOutlinePoint{4.3F, 43.4F},   TOutlinePoint{3.1F, 43.0F},   TOutlinePoint{3.2F, 41.9F},
    TOutlinePoint{0.8F, 41.0F},   TOutlinePoint{-0.3F, 39.5F},  TOutlinePoint{0.2F, 38.7F},
    TOutlinePoint{-0.7F, 37.6F},  TOutlinePoint{-2.1F, 36.7F},  TOutlinePoint{-4.4F, 36.7F},
    TOutlinePoint{-5.6F, 36.0F},  TOutlinePoint{-6.5F, 36.9F},  TOutlinePoint{-7.4F, 37.2F},
    TOutlinePoint{-8.9F, 37.0F},  TOutlinePoint{-8.8F, 38.7F},  TOutlinePoint{-9.5F, 39.4F},
    TOutlinePoint{-8.7F, 41.0F},  TOutlinePoint{-8.9F, 42.5F},  TOutlinePoint{-9.5F, 43.0F}};

constexpr std::array kChukotka = {TOutlinePoint{-180.0F, 68.5F}, TOutlinePoint{-175.0F, 67.5F},
                                  TOutlinePoint{-170.0F, 66.0F}, TOutlinePoint{-172.5F, 64.5F},
                                  TOutlinePoint{-177.0F, 65.0F}, TOutlinePoint{-180.0F, 65.0F}};

constexpr std::array kSicily = {TOutlinePoint{12.4F, 37.9F}, TOutlinePoint{15.6F, 38.2F},
                                TOutlinePoint{15.1F, 36.7F}, TOutlinePoint{12.4F, 37.9F}};

constexpr std::array kAfrica = {
    TOutlinePoint{-5.9F, 35.8F},  TOutlinePoint{-2.0F, 35.1F},  TOutlinePoint{1.0F, 36.5F},
    TOutlinePoint{3.6F, 36.9F},   TOutlinePoint{8.6F, 36.9F},   TOutlinePoint{10.3F, 37.3F},
    TOutlinePoint{11.0F, 36.8F},  TOutlinePoint{10.2F, 34.3F},  TOutlinePoint{11.1F, 33.2F},
    TOutlinePoint{15.2F, 32.3F},  TOutlinePoint{19.1F, 30.3F},  TOutlinePoint{20.0F, 32.0F},
    TOutlinePoint{22.0F, 32.9F},  TOutlinePoint{25.0F, 31.8F},  TOutlinePoint{29.0F, 30.9F},
    TOutlinePoint{32.3F, 31.3F},  TOutlinePoint{34.2F, 31.2F},  TOutlinePoint{34.9F, 29.5F},
    TOutlinePoint{33.6F, 27.5F},  TOutlinePoint{35.5F, 24.0F},  TOutlinePoint{37.2F, 21.0F},
    TOutlinePoint{38.4F, 18.0F},  TOutlinePoint{39.7F, 15.1F},  TOutlinePoint{41.2F, 14.5F},
    TOutlinePoint{43.3F, 12.5F},  TOutlinePoint{44.5F, 10.4F},  TOutlinePoint{51.1F, 11.9F},
    TOutlinePoint{51.0F, 10.5F},  TOutlinePoint{49.5F, 6.8F},   TOutlinePoint{48.0F, 4.5F},
    TOutlinePoint{46.5F, 2.3F},   TOutlinePoint{43.1F, -0.3F},  TOutlinePoint{40.3F, -2.6F},
    TOutlinePoint{39.2F, -4.7F},  TOutlinePoint{38.7F, -6.5F},  TOutlinePoint{39.4F, -8.0F},
    TOutlinePoint{40.4F, -10.5F}, TOutlinePoint{40.6F, -15.5F}, TOutlinePoint{36.7F, -18.8F},
    TOutlinePoint{35.3F, -21.5F}, TOutlinePoint{35.5F, -24.1F}, TOutlinePoint{32.6F, -25.9F},
    TOutlinePoint{32.9F, -28.0F}, TOutlinePoint{30.0F, -31.3F}, TOutlinePoint{27.5F, -33.2F},
    TOutlinePoint{25.0F, -34.0F}, TOutlinePoint{22.1F, -34.2F}, TOutlinePoint{20.0F, -34.8F},
    TOutlinePoint{18.4F, -34.1F}, TOutlinePoint{18.2F, -31.7F}, TOutlinePoint{16.3F, -28.6F},
    TOutlinePoint{15.2F, -26.8F}, TOutlinePoint{14.5F, -22.9F}, TOutlinePoint{11.7F, -17.5F},
    TOutlinePoint{12.2F, -14.4F}, TOutlinePoint{13.6F, -12.0F}, TOutlinePoint{13.1F, -9.5F},
    TOutlinePoint{12.3F, -6.1F},  TOutlinePoint{11.8F, -3.5F},  TOutlinePoint{9.4F, -0.5F},
    TOutlinePoint{9.8F, 3.1F},    TOutlinePoint{8.5F, 4.5F},    TOutlinePoint{5.8F, 4.3F},
    TOutlinePoint{4.5F, 6.3F},    TOutlinePoint{1.9F, 6.2F},    TOutlinePoint{-2.1F, 4.8F},
    TOutlinePoint{-4.6F, 5.2F},   TOutlinePoint{-7.5F, 4.4F},   TOutlinePoint{-9.0F, 5.0F},
    TOutlinePoint{-11.4F, 6.8F},  TOutlinePoint{-13.0F, 8.0F},  TOutlinePoint{-13.3F, 9.5F},
    TOutlinePoint{-15.0F, 10.9F}, TOutlinePoint{-16.7F, 12.4F}, TOutlinePoint{-17.4F, 14.7F},
    TOutlinePoint{-16.5F, 16.2F}, TOutlinePoint{-16.0F, 18.5F}, TOutlinePoint{-16.5F, 19.7F},
    TOutlinePoint{-17.0F, 21.0F}, TOutlinePoint{-14.8F, 24.8F}, TOutlinePoint{-12.7F, 27.5F},
    TOutlinePoint{-10.0F, 29.2F}, TOutlinePoint{-9.8F, 31.5F},  TOutlinePoint{-8.5F, 33.2F},
    TOutlinePoint{-6.8F, 34.1F},  TOutlinePoint{-5.9F, 35.8F}};

constexpr std::array kMadagascar = {TOutlinePoint{49.3F, -12.0F}, TOutlinePoint{50.5F, -15.5F},
                                    TOutlinePoint{49.5F, -17.5F}, TOutlinePoint{47.1F, -24.9F},
                                    TOutlinePoint{45.1F, -25.4F}, TOutlinePoint{43.7F, -23.3F},
                                    TOutlinePoint{44.1F, -20.0F}, TOutlinePoint{44.4F, -16.2F},
                                    TOutlinePoint{47.0F, -15.5F}, TOutlinePoint{49.3F, -12.0F}};

constexpr std::array kSriLanka = {TOutlinePoint{79.9F, 6.5F}, TOutlinePoint{80.0F, 9.8F},
                                  TOutlinePoint{81.3F, 8.5F}, TOutlinePoint{81.9F, 7.0F},
                                  TOutlinePoint{80.6F, 5.9F}, TOutlinePoint{79.9F, 6.5F}};

constexpr std::array kHonshu = {
    TOutlinePoint{130.0F, 31.3F}, TOutlinePoint{132.0F, 33.6F}, TOutlinePoint{135.0F, 34.6F},
    TOutlinePoint{136.8F, 34.4F}, TOutlinePoint{139.8F, 35.0F}, TOutlinePoint{141.0F, 36.8F},
    TOutlinePoint{141.5F, 38.5F}, TOutlinePoint{141.9F, 40.0F}, TOutlinePoint{141.3F, 41.4F},
    TOutlinePoint{140.0F, 40.5F}, TOutlinePoint{139.5F, 38.5F}, TOutlinePoint{136.7F, 37.0F},
    TOutlinePoint{135.5F, 35.6F}, TOutlinePoint{132.5F, 35.5F}, TOutlinePoint{130.8F, 34.0F},
    TOutlinePoint{130.0F, 31.3F}};

constexpr std::array kHokkaido = {TOutlinePoint{140.0F, 41.5F}, TOutlinePoint{143.2F, 42.0F},
                                  TOutlinePoint{145.5F, 43.3F}, TOutlinePoint{141.8F, 45.4F},
                                  TOutlinePoint{141.3F, 43.3F}, TOutlinePoint{140.0F, 41.5F}};

constexpr std::array kLuzon = {TOutlinePoint{120.6F, 18.5F}, TOutlinePoint{122.3F, 18.5F},
                               TOutlinePoint{122.0F, 16.2F}, TOutlinePoint{124.0F, 13.0F},
                               TOutlinePoint{120.8F, 13.9F}, TOutlinePoint{120.0F, 16.0F},
                               TOutlinePoint{120.6F, 18.5F}};

constexpr std::array kMindanao = {TOutlinePoint{122.0F, 7.0F}, TOutlinePoint{125.5F, 9.8F},
                                  TOutlinePoint{126.6F, 7.2F}, TOutlinePoint{125.2F, 5.7F},
                                  TOutlinePoint{123.6F, 7.8F}, TOutlinePoint{122.0F, 7.0F}};

constexpr std::array kBorneo = {
    TOutlinePoint{109.6F, 2.0F},  TOutlinePoint{111.0F, 1.5F},  TOutlinePoint{113.5F, 3.2F},
    TOutlinePoint{116.0F, 6.9F},  TOutlinePoint{119.2F, 5.3F},  TOutlinePoint{118.3F, 4.4F},
    TOutlinePoint{117.6F, 1.2F},  TOutlinePoint{116.5F, -2.5F}, TOutlinePoint{116.0F, -3.7F},
    TOutlinePoint{114.5F, -3.5F}, TOutlinePoint{111.0F, -3.0F}, TOutlinePoint{110.0F, -1.3F},
    TOutlinePoint{109.6F, 2.0F}};

constexpr std::array kSumatra = {
    TOutlinePoint{95.3F, 5.6F},   TOutlinePoint{97.5F, 5.2F},   TOutlinePoint{100.3F, 2.0F},
    TOutlinePoint{103.7F, -1.0F}, TOutlinePoint{106.0F, -3.2F}, TOutlinePoint{105.8F, -5.8F},
    TOutlinePoint{104.5F, -5.9F}, TOutlinePoint{102.3F, -4.0F}, TOutlinePoint{100.2F, -0.2F},
    TOutlinePoint{98.6F, 1.7F},   TOutlinePoint{95.3F, 5.6F}};

constexpr std::array kJava = {TOutlinePoint{105.2F, -6.8F}, TOutlinePoint{108.3F, -6.2F},
                              TOutlinePoint{111.0F, -6.4F}, TOutlinePoint{114.6F, -7.7F},
                              TOutlinePoint{114.4F, -8.7F}, TOutlinePoint{110.0F, -8.1F},
                              TOutlinePoint{106.4F, -7.4F}, TOutlinePoint{105.2F, -6.8F}};

constexpr std::array kNewGuinea = {
    TOutlinePoint{131.0F, -1.3F}, TOutlinePoint{134.0F, -0.9F},  TOutlinePoint{137.9F, -1.5F},
    TOutlinePoint{141.0F, -2.6F}, TOutlinePoint{144.5F, -3.8F},  TOutlinePoint{147.5F, -6.0F},
    TOutlinePoint{147.8F, -8.0F}, TOutlinePoint{150.0F, -10.5F}, TOutlinePoint{146.0F, -8.0F},
    TOutlinePoint{143.3F, -9.0F}, TOutlinePoint{141.0F, -9.1F},  TOutlinePoint{138.0F, -8.4F},
    TOutlinePoint{137.6F, -5.2F}, TOutlinePoint{134.0F, -4.0F},  TOutlinePoint{132.0F, -2.8F},
    TOutlinePoint{131.0F, -1.3F}};

constexpr std::array kAustralia = {
    TOutlinePoint{113.5F, -22.0F}, TOutlinePoint{114.0F, -26.5F}, TOutlinePoint{115.0F, -30.5F},
    TOutlinePoint{115.0F, -34.0F}, TOutlinePoint{118.0F, -35.0F}, TOutlinePoint{123.5F, -33.9F},
    TOutlinePoint{126.0F, -32.3F}, TOutlinePoint{131.0F, -31.5F}, TOutlinePoint{134.2F, -32.7F},
    TOutlinePoint{135.9F, -34.8F}, TOutlinePoint{137.8F, -32.5F}, TOutlinePoint{137.5F, -35.5F},
    TOutlinePoint{140.0F, -37.5F}, TOutlinePoint{143.5F, -38.8F}, TOutlinePoint{146.3F, -39.1F},
    TOutlinePoint{150.0F, -37.5F}, TOutlinePoint{151.3F, -33.8F}, TOutlinePoint{153.3F, -29.0F},
    TOutlinePoint{153.0F, -25.0F}, TOutlinePoint{150.8F, -22.5F}, TOutlinePoint{149.0F, -20.5F},
    TOutlinePoint{146.3F, -18.9F}, TOutlinePoint{145.4F, -15.0F}, TOutlinePoint{143.5F, -14.0F},
    TOutlinePoint{142.5F, -10.8F}, TOutlinePoint{141.7F, -13.5F}, TOutlinePoint{141.5F, -17.0F},
    TOutlinePoint{140.0F, -17.7F}, TOutlinePoint{137.0F, -15.8F}, TOutlinePoint{135.6F, -14.8F},
    TOutlinePoint{136.8F, -12.2F}, TOutlinePoint{132.7F, -11.5F}, TOutlinePoint{130.0F, -13.0F},
    TOutlinePoint{129.5F, -15.0F}, TOutlinePoint{127.0F, -14.0F}, TOutlinePoint{125.0F, -15.3F},
    TOutlinePoint{122.2F, -17.4F}, TOutlinePoint{121.0F, -19.5F}, TOutlinePoint{117.0F, -20.6F},
    TOutlinePoint{113.5F, -22.0F}};

constexpr std::array kTasmania = {TOutlinePoint{144.6F, -40.7F}, TOutlinePoint{148.3F, -40.9F},
                                  TOutlinePoint{148.0F, -43.2F}, TOutlinePoint{146.0F, -43.6F},
                                  TOutlinePoint{144.6F, -40.7F}};

constexpr std::array kNorthIsland = {TOutlinePoint{172.7F, -34.4F}, TOutlinePoint{174.8F, -36.8F},
                                     TOutlinePoint{178.5F, -37.7F}, TOutlinePoint{176.9F, -39.5F},
                                     TOutlinePoint{174.7F, -41.3F}, TOutlinePoint{174.5F, -39.5F},
                                     TOutlinePoint{172.7F, -34.4F}};

constexpr std::array kSouthIsland = {TOutlinePoint{172.7F, -40.5F}, TOutlinePoint{174.2F, -41.8F},
                                     TOutlinePoint{172.8F, -43.8F}, TOutlinePoint{171.2F, -44.5F},
                                     TOutlinePoint{169.2F, -46.6F}, TOutlinePoint{166.5F, -46.0F},
                                     TOutlinePoint{168.3F, -44.0F}, TOutlinePoint{172.7F, -40.5F}};

constexpr std::array kAntarctica = {
    TOutlinePoint{-180.0F, -84.0F}, TOutlinePoint{-180.0F, -78.0F}, TOutlinePoint{-160.0F, -78.0F},
    TOutlinePoint{-150.0F, -76.0F}, TOutlinePoint{-130.0F, -74.0F}, TOutlinePoint{-100.0F, -73.0F},
    TOutlinePoint{-80.0F, -73.0F},  TOutlinePoint{-62.0F, -64.0F},  TOutlinePoint{-57.0F, -63.5F},
    TOutlinePoint{-60.0F, -70.0F},  TOutlinePoint{-62.0F, -74.0F},  TOutlinePoint{-45.0F, -78.0F},
    TOutlinePoint{-30.0F, -78.0F},  TOutlinePoint{-20.0F, -74.0F},  TOutlinePoint{0.0F, -70.0F},
    TOutlinePoint{30.0F, -69.5F},   TOutlinePoint{55.0F, -67.0F},   TOutlinePoint{70.0F, -68.0F},
    TOutlinePoint{75.0F, -69.5F},   TOutlinePoint{90.0F, -66.5F},   TOutlinePoint{110.0F, -66.0F},
    TOutlinePoint{135.0F, -66.0F},  TOutlinePoint{160.0F, -70.0F},  TOutlinePoint{170.0F, -72.0F},
    TOutlinePoint{165.0F, -78.0F},  TOutlinePoint{180.0F, -78.0F},  TOutlinePoint{180.0F, -84.0F}};

const std::array kWorld = {
    TOutlinePolygon{"North America", kNorthAmerica},
    TOutlinePolygon{"Greenland", kGreenland},
    TOutlinePolygon{"Baffin Island", kBaffinIsland},
    TOutlinePolygon{"Cuba", kCuba},
    TOutlinePolygon{"Hispaniola", kHispaniola},
    TOutlinePolygon{"South America", kSouthAmerica},
    TOutlinePolygon{"Iceland", kIceland},
    TOutlinePolygon{"Great Britain", kGreatBritain},
    TOutlinePolygon{"Ireland", kIreland},
    TOutlinePolygon{"Eurasia", kEurasia},
    TOutlinePolygon{"Chukotka", kChukotka},
    TOutlinePolygon{"Sicily", kSicily},
    TOutlinePolygon{"Africa", kAfrica},
    TOutlinePolygon{"Madagascar", kMadagascar},
    TOutlinePolygon{"Sri Lanka", kSriLanka},
    TOutlinePolygon{"Honshu", kHonshu},
    TOutlinePolygon{"Hokkaido", kHokkaido},
    TOutlinePolygon{"Luzon", kLuzon},
    TOutlinePolygon{"Mindanao", kMindanao},
    TOutlinePolygon{"Borneo", kBorneo},
    TOutlinePolygon{"Sumatra", kSumatra},
    TOutlinePolygon{"Java", kJava},
    TOutlinePolygon{"New Guinea", kNewGuinea},
    TOutlinePolygon{"Australia", kAustralia},
    TOutlinePolygon{"Tasmania", kTasmania},
    TOutlinePolygon{"North Island", kNorthIsland},
    TOutlinePolygon{"South Island", kSouthIsland},
    TOutlinePolygon{"Antarctica", kAntarctica},
};

constexpr std::array kBlackSea = {
    TOutlinePoint{27.5F, 42.5F},  TOutlinePoint{28.0F, 41.3F}, TOutlinePoint{29.0F, 41.2F},
    TOutlinePoint{31.5F, 41.2F},  TOutlinePoint{33.5F, 42.0F}, TOutlinePoint{35.5F, 41.7F},
    TOutlinePoint{38.0F, 40.95F}, TOutlinePoint{41.5F, 41.5F}, TOutlinePoint{41.7F, 42.6F},
    TOutlinePoint{39.8F, 43.5F},  TOutlinePoint{38.0F, 44.5F}, TOutlinePoint{36.6F, 45.2F},
    TOutlinePoint{35.0F, 44.8F},  TOutlinePoint{33.5F, 44.5F}, TOutlinePoint{32.5F, 45.4F},
    TOutlinePoint{33.6F, 46.1F},  TOutlinePoint{31.5F, 46.6F}, TOutlinePoint{30.3F, 46.0F},
    TOutlinePoint{29.6F, 45.3F},  TOutlinePoint{28.7F, 44.3F}, TOutlinePoint{27.5F, 42.5F}};

constexpr std::array kCaspianSea = {
    TOutlinePoint{47.0F, 44.9F}, TOutlinePoint{49.0F, 46.5F}, TOutlinePoint{51.5F, 47.0F},
    TOutlinePoint{53.0F, 46.5F}, TOutlinePoint{53.0F, 45.2F}, TOutlinePoint{51.3F, 44.5F},
    TOutlinePoint{52.8F, 41.7F}, TOutlinePoint{53.0F, 40.0F}, TOutlinePoint{54.0F, 38.5F},
    TOutlinePoint{53.9F, 37.3F}, TOutlinePoint{51.0F, 36.8F}, TOutlinePoint{49.0F, 37.5F},
    TOutlinePoint{48.8F, 38.6F}, TOutlinePoint{49.5F, 40.3F}, TOutlinePoint{50.3F, 40.4F},
    TOutlinePoint{48.5F, 41.8F}, TOutlinePoint{47.5F, 43.0F}, TOutlinePoint{47.0F, 44.9F}};

const std::array kWaters = {
    TOutlinePolygon{"Black Sea", kBlackSea},
    TOutlinePolygon{"Caspian Sea", kCaspianSea},
};

} // namespace

std::span<const TOutlinePolygon> WorldOutline() {
    return kWorld;
}

std::span<const TOutlinePolygon> WorldWaters() {
    return kWaters;
}
