/* A plug-in that misbehaves on purpose, for the host's tests. Built once per variant:
 * CRASH_ON_QUERY crashes inside QueryModule, HANG_ON_QUERY never returns from it, HANG_ON_RENDER
 * never returns from a frame, TRUNCATE_ON_RENDER shrinks the shared frame memory (fd 3 of the
 * helper) to nothing in every frame, FORK_ON_LOAD forks a child that sleeps for ever and writes its
 * process id to the file named by TUNELARK_TEST_CHILD_FILE, and without any it crashes on its third
 * frame. */
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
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
    (void)Frames;
#ifdef HANG_ON_RENDER
    for (;;) {
        pause();
    }
#endif
#ifdef TRUNCATE_ON_RENDER
    if (ftruncate(3, 0) == 0) {
        return 1;
    }
#elif !defined(FORK_ON_LOAD)
    if (++Frames >= 3) {
        raise(SIGSEGV);
    }
#endif
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            video[y * pitch + x] = 0x00123456u;
        }
    }
    return 1;
}

static void Initialize(void) {
#ifdef FORK_ON_LOAD
    const pid_t child = fork();
    if (child == 0) {
        for (;;) {
            pause();
        }
    }
    const char* name = getenv("TUNELARK_TEST_CHILD_FILE");
    FILE* file = name != NULL ? fopen(name, "w") : NULL;
    if (file != NULL) {
        fprintf(file, "%d\n", (int)child);
        fclose(file);
    }
#endif
}

static TVisInfo Info = {0, "Misbehaving", 3, Initialize, Render, {NULL, NULL, NULL, NULL, NULL}};

__attribute__((visibility("default"))) TVisInfo* QueryModule(void) {
#ifdef CRASH_ON_QUERY
    raise(SIGSEGV);
#endif
#ifdef HANG_ON_QUERY
    for (;;) {
        pause();
    }
#endif
    return &Info;
}
