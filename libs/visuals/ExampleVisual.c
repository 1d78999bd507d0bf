/* "Tunelark Bars": a small visualisation plug-in shipped with the player, as a demo of the
 * plug-in interface and as the fixture of its tests. Draws the spectrum as mirrored bars over
 * a dark background and the waveform as a line through the middle. The bins run on a
 * logarithmic scale across the width, as music keeps most of its energy in the lowest few
 * bins, and the levels on a square-root scale, so quiet bins still show. */
#include <math.h>
#include <stdint.h>
#include <string.h>

typedef struct {
    uint32_t TimeStamp;
    int8_t Waveform[2][512];
    uint8_t Spectrum[2][256];
} TVisData;

typedef struct {
    uint32_t Reserved;
    const char* PluginName;
    uint32_t Required;
    void (*InitializeProc)(void);
    uint8_t (*RenderProc)(uint32_t* video, int32_t width, int32_t height, int32_t pitch,
                          const TVisData* data);
    int32_t (*SaveSettingsProc)(const char* fileName);
    int32_t (*OpenSettingsProc)(const char* fileName);
    int32_t (*Deinit)(void);
    int32_t (*Clicked)(int32_t x, int32_t y, int32_t buttons);
    int32_t (*ReceiveQueryInterface)(void* queryInterface);
} TVisInfo;

static uint32_t Background(int32_t y, int32_t height) {
    const uint32_t shade = (uint32_t)(16 + 24 * y / (height > 0 ? height : 1));
    return (shade << 16) | (shade << 8) | (shade + 16);
}

static void Initialize(void) {}

static uint8_t Render(uint32_t* video, int32_t width, int32_t height, int32_t pitch,
                      const TVisData* data) {
    if (video == NULL || data == NULL || width <= 0 || height <= 0 || pitch < width) {
        return 0;
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            video[y * pitch + x] = Background(y, height);
        }
    }
    const int32_t middle = height / 2;
    const double bins = 256.0;
    for (int32_t x = 0; x < width; ++x) {
        /* Column x shows bins [first, last): 1 to 256 spread logarithmically, bin 0 (the
         * constant part) with the first column. */
        int32_t first = (int32_t)pow(bins, (double)x / width) - 1;
        int32_t last = (int32_t)pow(bins, (double)(x + 1) / width);
        if (first < 0) {
            first = 0;
        }
        if (last > 256) {
            last = 256;
        }
        if (last <= first) {
            last = first + 1;
        }
        int32_t peak = 0;
        for (int32_t bin = first; bin < last; ++bin) {
            const int32_t both = data->Spectrum[0][bin] + data->Spectrum[1][bin];
            if (both > peak) {
                peak = both;
            }
        }
        int32_t level = (int32_t)(sqrt(peak / 510.0) * middle);
        if (level > middle) {
            level = middle;
        }
        const uint32_t colour = 0x0020C0F0u + ((uint32_t)(level * 255 / (middle + 1)) << 16);
        for (int32_t dy = 0; dy < level; ++dy) {
            video[(middle - dy) * pitch + x] = colour;
            if (middle + dy < height) {
                video[(middle + dy) * pitch + x] = colour;
            }
        }
        const int32_t sample = data->Waveform[0][x * 512 / width];
        int32_t y = middle - sample * middle / 128;
        if (y < 0) {
            y = 0;
        }
        if (y >= height) {
            y = height - 1;
        }
        video[y * pitch + x] = 0x00FFFFFFu;
    }
    return 1;
}

static TVisInfo Info = {0, "Tunelark Bars", 3, Initialize, Render, NULL, NULL, NULL, NULL, NULL};

__attribute__((visibility("default"))) TVisInfo* QueryModule(void) {
    return &Info;
}
