/*
 * Converts decoded frames of any FFmpeg sample format, rate and channel count to interleaved float
 * at a fixed rate and channel count through libswresample. TImpl keeps the converter along with
 * the input parameters it was built for. Convert rebuilds it whenever a frame arrives with
 * different parameters.
 */
#include "engine/platform/UResampler.h"

#include <algorithm>

#include "engine/platform/UFFmpegHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

struct TResampler::TImpl {
    std::uint32_t OutRate;
    std::uint32_t OutChans;
    TSwrPtr Swr;
    int InFormat = -1;
    std::uint32_t InRate = 0;
    std::uint32_t InChans = 0;
};

TResampler::TResampler(std::uint32_t outRate, std::uint32_t outChans)
    : FImpl(std::make_unique<TImpl>(TImpl{outRate, outChans, nullptr})) {}
TResampler::~TResampler() = default;

bool TResampler::Convert(const std::uint8_t* const* planes, int frames, int format,
                         std::uint32_t rate, std::uint32_t chans, std::vector<float>& out) {
    TImpl& impl = *FImpl;
    if (frames <= 0 || rate == 0 || chans == 0) {
        return false;
    }
    if (!impl.Swr || impl.InFormat != format || impl.InRate != rate || impl.InChans != chans) {
        // A format change mid-stream (chained Ogg, a new MP3 rate) rebuilds the converter.
        AVChannelLayout inLayout{};
        AVChannelLayout outLayout{};
        av_channel_layout_default(&inLayout, static_cast<int>(chans));
        av_channel_layout_default(&outLayout, static_cast<int>(impl.OutChans));
        SwrContext* swr = nullptr;
        const int made = swr_alloc_set_opts2(
            &swr, &outLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(impl.OutRate), &inLayout,
            static_cast<AVSampleFormat>(format), static_cast<int>(rate), 0, nullptr);
        // swr_alloc_set_opts2 copies the layouts, so they are released right after the call.
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        // The context is owned before the check so that a failed init frees it. Swr then stays
        // null, and the next call tries again.
        impl.Swr.reset(swr);
        if (made < 0 || swr_init(swr) < 0) {
            impl.Swr.reset();
            return false;
        }
        impl.InFormat = format;
        impl.InRate = rate;
        impl.InChans = chans;
    }
    // swr_get_out_samples gives an upper bound that includes samples held back from earlier calls.
    // For example, 1152 frames going from 48000 Hz to 44100 Hz allow about 1059 frames plus that
    // delay.
    const int room = swr_get_out_samples(impl.Swr.get(), frames);
    if (room <= 0) {
        return true;
    }
    const std::size_t before = out.size();
    out.resize(before + static_cast<std::size_t>(room) * impl.OutChans);
    auto* target = reinterpret_cast<std::uint8_t*>(out.data() + before);
    const int made = swr_convert(impl.Swr.get(), &target, room,
                                 const_cast<const std::uint8_t**>(planes), frames);
    // Space is reserved at the upper bound and then shrunk to the frames actually made, so a
    // failed conversion appends nothing.
    out.resize(before + static_cast<std::size_t>(std::max(made, 0)) * impl.OutChans);
    return made >= 0;
}
