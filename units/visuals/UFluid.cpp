#include "visuals/UFluid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "core/UTime.h"

namespace {

constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;
// The ring of forces turns about 2 radians a second.
constexpr double kPhasePerMs = 0.002;
constexpr float kQuietRadius = 8.0F;
constexpr float kBeatRadius = 15.0F;
constexpr float kBeatThreshold = 1.5F;
constexpr float kPushThreshold = 1.2F;
constexpr float kRenewThreshold = 1.5F;
constexpr float kMaxPush = 4.0F;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000;

} // namespace

std::uint32_t TVisualRandom::Next(std::uint32_t range) {
    // splitmix64, then a multiply-shift onto the range.
    FState += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = FState;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    z ^= z >> 31U;
    const std::uint64_t high = z >> 32U;
    return static_cast<std::uint32_t>((high * range) >> 32U);
}

TFluidField::TFluidField() {
    allocateArrays();
}

void TFluidField::allocateArrays() {
    const auto cells = static_cast<std::size_t>(size);
    u.assign(cells, 0.0F);
    u_prev.assign(cells, 0.0F);
    v.assign(cells, 0.0F);
    v_prev.assign(cells, 0.0F);
}

void TFluidField::update() {
    stepVelocity(u, v, u_prev, v_prev, dt);
}

float TFluidField::Lookup(const TFloatArray& field, float x, float y) const {
    // Anything outside the stored cells (or not a number) reads as still fluid.
    constexpr float kFar = 1.0e6F;
    if (!(std::fabs(x) < kFar) || !(std::fabs(y) < kFar)) {
        return 0.0F;
    }
    const auto i = static_cast<std::int32_t>(x);
    const auto j = static_cast<std::int32_t>(y);
    const std::int64_t centre = static_cast<std::int64_t>(j + 1) * rowSize + (i + 1);
    const std::int64_t right = centre + 1;
    const std::int64_t below = centre + rowSize;
    if (centre < 0 || right >= size || below >= size) {
        return 0.0F;
    }
    const float c = field[static_cast<std::size_t>(centre)];
    if (!interpolate) {
        return c;
    }
    const float r = field[static_cast<std::size_t>(right)];
    const float n = field[static_cast<std::size_t>(below)];
    const float fx = x - static_cast<float>(i);
    const float fy = y - static_cast<float>(j);
    // The cell's own value is weighted by fx and fy (not 1 − fx, 1 − fy): the visual's look.
    return (c * fx + (1.0F - fx) * r + c * fy + (1.0F - fy) * n) / 2.0F;
}

float TFluidField::getXVelocity(float x, float y) const {
    return Lookup(u, x, y);
}

float TFluidField::getYVelocity(float x, float y) const {
    return Lookup(v, x, y);
}

void TFluidField::setVelocity(std::int32_t x, std::int32_t y, float xv, float yv) {
    if (x < 0 || x >= Width || y < 0 || y >= Height) {
        return;
    }
    u[At(x + 1, y + 1)] = xv;
    v[At(x + 1, y + 1)] = yv;
}

void TFluidField::stepVelocity(TFloatArray& u0, TFloatArray& v0, TFloatArray& u0Prev,
                               TFloatArray& v0Prev, float step) {
    addSource(u0, u0Prev, step);
    addSource(v0, v0Prev, step);
    std::swap(u0, u0Prev);
    std::swap(v0, v0Prev);
    copyVelocity(u0, v0, u0Prev, v0Prev);
    projectVelocity(u0, v0, u0Prev, v0Prev);
    std::swap(u0, u0Prev);
    std::swap(v0, v0Prev);
    advect(1, u0, u0Prev, u0Prev, v0Prev, step);
    advect(2, v0, v0Prev, u0Prev, v0Prev, step);
    projectVelocity(u0, v0, u0Prev, v0Prev);
    for (std::size_t k = 0; k < u0.size(); ++k) {
        u0[k] *= damp;
        v0[k] *= damp;
    }
}

void TFluidField::addSource(TFloatArray& x, const TFloatArray& s, float step) const {
    for (std::size_t k = 0; k < x.size(); ++k) {
        x[k] += s[k] * step;
    }
}

void TFluidField::copyVelocity(TFloatArray& u0, TFloatArray& v0, const TFloatArray& u0Prev,
                               const TFloatArray& v0Prev) const {
    // Diffusion with zero viscosity is a plain copy of the interior.
    for (std::int32_t j = 1; j <= Height; ++j) {
        for (std::int32_t i = 1; i <= Width; ++i) {
            u0[At(i, j)] = u0Prev[At(i, j)];
            v0[At(i, j)] = v0Prev[At(i, j)];
        }
    }
    setBoundary(1, u0);
    setBoundary(2, v0);
}

void TFluidField::projectVelocity(TFloatArray& u0, TFloatArray& v0, TFloatArray& p,
                                  TFloatArray& div) const {
    const float scale = -0.5F / std::sqrt(static_cast<float>(Width * Height));
    for (std::int32_t j = 1; j <= Height; ++j) {
        for (std::int32_t i = 1; i <= Width; ++i) {
            div[At(i, j)] =
                scale * (u0[At(i + 1, j)] - u0[At(i - 1, j)] + v0[At(i, j + 1)] - v0[At(i, j - 1)]);
            p[At(i, j)] = 0.0F;
        }
    }
    setBoundary(0, div);
    setBoundary(0, p);
    solveLinear(0, p, div, 1, 4);
    const float halfWidth = static_cast<float>(Width) / 2.0F;
    const float halfHeight = static_cast<float>(Height) / 2.0F;
    for (std::int32_t j = 1; j <= Height; ++j) {
        for (std::int32_t i = 1; i <= Width; ++i) {
            u0[At(i, j)] -= (p[At(i + 1, j)] - p[At(i - 1, j)]) * halfWidth;
            v0[At(i, j)] -= (p[At(i, j + 1)] - p[At(i, j - 1)]) * halfHeight;
        }
    }
    setBoundary(1, u0);
    setBoundary(2, v0);
}

void TFluidField::setBoundary(std::int32_t b, TFloatArray& x) const {
    const float rowSign = b == 2 ? -1.0F : 1.0F;
    const float columnSign = b == 1 ? -1.0F : 1.0F;
    for (std::int32_t i = 1; i <= Width; ++i) {
        x[At(i, 0)] = rowSign * x[At(i, 1)];
        x[At(i, Height + 1)] = rowSign * x[At(i, Height)];
    }
    for (std::int32_t j = 1; j <= Height; ++j) {
        x[At(0, j)] = columnSign * x[At(1, j)];
        x[At(Width + 1, j)] = columnSign * x[At(Width, j)];
    }
    x[At(0, 0)] = 0.5F * (x[At(1, 0)] + x[At(0, 1)]);
    x[At(0, Height + 1)] = 0.5F * (x[At(1, Height + 1)] + x[At(0, Height)]);
    x[At(Width + 1, 0)] = 0.5F * (x[At(Width, 0)] + x[At(Width + 1, 1)]);
    x[At(Width + 1, Height + 1)] = 0.5F * (x[At(Width, Height + 1)] + x[At(Width + 1, Height)]);
}

void TFluidField::solveLinear(std::int32_t b, TFloatArray& x, const TFloatArray& x0, std::int32_t a,
                              std::int32_t c) const {
    // The sweep takes the neighbours of the cell left of the one it writes, and column 1 is never
    // written: a skewed relaxation that gives the visual its swirl. Kept as it is on purpose.
    const auto fa = static_cast<float>(a);
    const auto fc = static_cast<float>(c);
    for (std::int32_t k = 0; k < iterations; ++k) {
        for (std::int32_t j = 1; j <= Height; ++j) {
            float left = x[At(0, j)];
            for (std::int32_t i = 2; i <= Width; ++i) {
                const float value =
                    (fa * (left + x[At(i, j)] + x[At(i - 1, j - 1)] + x[At(i - 1, j + 1)]) +
                     x0[At(i, j)]) /
                    fc;
                x[At(i, j)] = value;
                left = value;
            }
        }
        setBoundary(b, x);
    }
}

void TFluidField::advect(std::int32_t b, TFloatArray& d, const TFloatArray& d0,
                         const TFloatArray& uf, const TFloatArray& vf, float step) const {
    const float dtx = static_cast<float>(Width) * step;
    const float dty = static_cast<float>(Height) * step;
    const float maxX = static_cast<float>(Width) + 0.5F;
    const float maxY = static_cast<float>(Height) + 0.5F;
    for (std::int32_t j = 1; j <= Height; ++j) {
        for (std::int32_t i = 1; i <= Width; ++i) {
            // A non-finite velocity would make the clamp meaningless: treat it as still.
            const float du = std::isfinite(uf[At(i, j)]) ? uf[At(i, j)] : 0.0F;
            const float dv = std::isfinite(vf[At(i, j)]) ? vf[At(i, j)] : 0.0F;
            const float x = std::clamp(static_cast<float>(i) - dtx * du, 0.5F, maxX);
            const float y = std::clamp(static_cast<float>(j) - dty * dv, 0.5F, maxY);
            const auto i0 = static_cast<std::int32_t>(x);
            const auto j0 = static_cast<std::int32_t>(y);
            const std::int32_t i1 = i0 + 1;
            const std::int32_t j1 = j0 + 1;
            const float s1 = x - static_cast<float>(i0);
            const float s0 = 1.0F - s1;
            const float t1 = y - static_cast<float>(j0);
            const float t0 = 1.0F - t1;
            d[At(i, j)] = s0 * (t0 * d0[At(i0, j0)] + t1 * d0[At(i0, j1)]) +
                          s1 * (t0 * d0[At(i1, j0)] + t1 * d0[At(i1, j1)]);
        }
    }
    setBoundary(b, d);
}

TFluid::TFluid(std::uint64_t seed, std::function<std::int64_t()> clockMs)
    : FParticles(static_cast<std::size_t>(kParticleCount)), FRandom(seed),
      FClockMs(clockMs ? std::move(clockMs) : std::function<std::int64_t()>(NowMs)) {
    for (std::int32_t i = 0; i < kParticleCount; ++i) {
        ResetParticle(i);
        // Spread the first deaths so the particles are not all reborn together.
        FParticles[static_cast<std::size_t>(i)].life =
            static_cast<std::int32_t>(FRandom.Next(static_cast<std::uint32_t>(FLifetime)));
    }
}

void TFluid::process(std::span<const float> pSamples) {
    FDetector.process(pSamples);
}

void TFluid::ResetParticle(std::int32_t i) {
    if (i < 0 || i >= kParticleCount) {
        return;
    }
    TParticle& particle = FParticles[static_cast<std::size_t>(i)];
    const float t = static_cast<float>(i) / static_cast<float>(kParticleCount);
    const float r = static_cast<float>(FRandom.Next(100)) / 100.0F + FRadius;
    particle.x = std::cos(kTwoPi * t) * r + static_cast<float>(FField.Width) * 0.5F;
    particle.y = std::sin(kTwoPi * t) * r + static_cast<float>(FField.Height) * 0.5F;
    particle.hue = t;
    particle.life = FLifetime;
}

void TFluid::RenewHue(float lo, float hi) {
    for (TParticle& particle : FParticles) {
        // One draw per particle whether it qualifies or not, so the sequence stays fixed.
        if (FRandom.Next(100) < 50 && lo < particle.hue && particle.hue < hi) {
            particle.life = FLifetime - static_cast<std::int32_t>(FRandom.Next(15));
        }
    }
}

void TFluid::ApplyBeat() {
    const double phase = static_cast<double>(FClockMs()) * kPhasePerMs;
    FRadius = FDetector.beatLikelihood > kBeatThreshold ? kBeatRadius : kQuietRadius;
    const double centreX = static_cast<double>(FField.Width) / 2.0;
    const double centreY = static_cast<double>(FField.Height) / 2.0;
    for (std::int32_t b = 0; b < FDetector.bands; ++b) {
        const double angle = static_cast<double>(b) / 10.0 * 2.0 * std::numbers::pi + phase;
        const auto cosA = static_cast<float>(std::cos(angle));
        const auto sinA = static_cast<float>(std::sin(angle));
        const auto px = static_cast<std::int32_t>(cosA * FRadius + centreX);
        const auto py = static_cast<std::int32_t>(sinA * FRadius + centreY);
        const float likelihood = FDetector.bandLikelihood[static_cast<std::size_t>(b)];
        if (likelihood > kPushThreshold) {
            const float strength = std::min(2.0F * likelihood, kMaxPush);
            const auto fx = static_cast<float>(px);
            const auto fy = static_cast<float>(py);
            FField.setVelocity(px, py, cosA * strength + FField.getXVelocity(fx, fy),
                               sinA * strength + FField.getYVelocity(fx, fy));
            if (likelihood > kRenewThreshold) {
                const float centre = static_cast<float>(b) / 10.0F;
                RenewHue(centre - 0.01F, centre + 0.01F);
            }
        }
    }
}

void TFluid::MoveParticle(TParticle& particle, std::int32_t i) {
    const float fade = 1.0F - static_cast<float>(particle.life) / static_cast<float>(FLifetime);
    const float vx = FField.getXVelocity(particle.x, particle.y);
    const float vy = FField.getYVelocity(particle.x, particle.y);
    const float r1 = static_cast<float>(FRandom.Next(100));
    const float r2 = static_cast<float>(FRandom.Next(100));
    particle.x += (r1 / 100.0F - 0.5F) * fade + 10.0F * vx;
    particle.y += (r2 / 100.0F - 0.5F) * fade + 10.0F * vy;
    --particle.life;
    // NaN positions fail every comparison, so test for "inside" and reset otherwise.
    const bool inside = particle.x >= 1.0F && particle.x <= static_cast<float>(FField.Width) &&
                        particle.y >= 1.0F && particle.y <= static_cast<float>(FField.Height - 1);
    if (particle.life < 1 || !inside) {
        ResetParticle(i);
    }
}

void TFluid::Render(TPixelBuffer& display) {
    ApplyBeat();
    FField.update();
    for (std::int32_t i = 0; i < kParticleCount; ++i) {
        MoveParticle(FParticles[static_cast<std::size_t>(i)], i);
    }
    if (display.Valid()) {
        std::fill(display.Pixels.begin(), display.Pixels.end(), kOpaqueBlack);
        if (FShowParticles) {
            DrawParticles(display);
        }
    }
}

void TFluid::DrawParticles(TPixelBuffer& display) const {
    const float sx = static_cast<float>(display.Width) / static_cast<float>(FField.Width);
    const float sy = static_cast<float>(display.Height) / static_cast<float>(FField.Height);
    const auto lifetime = static_cast<float>(FLifetime);
    for (const TParticle& particle : FParticles) {
        const float fxPos = particle.x * sx;
        const float fyPos = particle.y * sy;
        if (!(fxPos >= 0.0F && fyPos >= 0.0F)) {
            continue;
        }
        const auto px = static_cast<std::int32_t>(std::min(fxPos, 1.0e9F));
        const auto py = static_cast<std::int32_t>(std::min(fyPos, 1.0e9F));
        if (px >= display.Width || py >= display.Height) {
            continue;
        }
        // Hue–saturation–value: saturation follows the life left, value its square, so a
        // particle is born bright and fades to black.
        const float h = particle.hue * 6.0F;
        const auto sector = static_cast<std::int32_t>(h);
        const float f = h - static_cast<float>(sector);
        const float s = static_cast<float>(particle.life) / lifetime;
        const float value = s * s;
        const float p = value * (1.0F - s);
        const float q = value * (1.0F - s * f);
        const float t = value * (1.0F - s * (1.0F - f));
        // (c1, c2, c3) by sector; c1 goes to blue, c2 to green, c3 to red.
        const std::array<std::array<float, 3>, 6> sectors{{{value, t, p},
                                                           {q, value, p},
                                                           {p, value, t},
                                                           {p, q, value},
                                                           {t, p, value},
                                                           {value, p, q}}};
        const auto& [c1, c2, c3] = sectors[static_cast<std::size_t>(((sector % 6) + 6) % 6)];
        const auto toByte = [](float c) {
            return static_cast<std::uint32_t>(std::clamp(c * 255.0F, 0.0F, 255.0F));
        };
        std::uint32_t& pixel = display.At(px, py);
        const std::uint32_t blue = std::min<std::uint32_t>((pixel & 0xFFU) + toByte(c1), 255U);
        const std::uint32_t green =
            std::min<std::uint32_t>(((pixel >> 8U) & 0xFFU) + toByte(c2), 255U);
        const std::uint32_t red =
            std::min<std::uint32_t>(((pixel >> 16U) & 0xFFU) + toByte(c3), 255U);
        pixel = 0xFF000000U | (red << 16U) | (green << 8U) | blue;
    }
}
