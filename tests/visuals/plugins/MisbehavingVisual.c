/* A plug-in that misbehaves on purpose, for the host's tests. Built three times:
 * CRASH_ON_QUERY crashes inside QueryModule, HANG_ON_RENDER never returns from a frame, and
 * without either it crashes on its third frame. */
#include <signal.h>
#include <stdint.h>
#include <stddef.h>
#include <unistd.h>

typedef struct {
    uint32_t Reserved;
    const char* PluginName;
    uint32_t Required;
    void (*InitializeProc)(void);
    uint8_t (*RenderProc)(uint32_t* video, int32_t width, int32_t height, int32_t pitch,
                          const void* data);
    void* Rest[5];
} TVisInfo;

static int Frames = 0;

static uint8_t Render(uint32_t* video, int32_t width, int32_t height, int32_t pitch,
                      const void* data) {
    (void)data;
#ifdef HANG_ON_RENDER
    for (;;) {
        pause();
    }
#endif
    if (++Frames >= 3) {
        raise(SIGSEGV);
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            video[y * pitch + x] = 0x00123456u;
        }
    }
    return 1;
}

static TVisInfo Info = {0, "Misbehaving", 3, NULL, Render, {NULL, NULL, NULL, NULL, NULL}};

__attribute__((visibility("default"))) TVisInfo* QueryModule(void) {
#ifdef CRASH_ON_QUERY
    raise(SIGSEGV);
#endif
    return &Info;
}
